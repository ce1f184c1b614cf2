/*
 * Keeps four maps in step behind an ordered object list: one finds an object by id, one holds the
 * display order, and two reverse maps give an object's order number and the id it was filed under.
 * Filing fills all four, and removal, bulk deletion and the destruction of a filed object each
 * clear the matching entries before the change is announced. Walks in display order run over
 * implicitly shared snapshots. Apart from callSignal, announcements pass through one switch shared
 * by all lists. The iterator at the end walks ids over a copy of its own.
 */
#include "model/dbparamcontainerlist.h"

#include "model/idbparamcontainer.h"

#include <QSet>

namespace {
// One flag for all lists in the program. While it is set, announcements are dropped rather than
// queued, so a view catches up only at the next updated() after resuming, for example through
// notifyUpdated().
bool s_updatesSuspended = false;
}

DBParamContainerList::DBParamContainerList() : QObject(nullptr) { }

DBParamContainerList::~DBParamContainerList() = default;

void DBParamContainerList::addContainer(IDBParamContainer *object, int order)
{
    if (!object)
        return;
    const int id = object->getId();
    // Both maps are checked because an object can report another id than the one it was filed
    // under; the id test alone would then file it twice.
    if (m_byId.contains(id) || m_filedIdOf.contains(object))
        return;
    m_byId.insert(id, object);
    m_filedIdOf.insert(object, id);
    // With id 7, an order of 0 files the object under 7, while an order of 3 files it under 3.
    fileOrder(object, order < 1 ? id : order);
    connect(object, &QObject::destroyed, this, &DBParamContainerList::onObjectDestroyed,
            Qt::UniqueConnection);
    emitUpdated();
}

bool DBParamContainerList::removeById(int id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return false;
    // The pointer is taken out before the erase, which invalidates the iterator.
    IDBParamContainer *object = it.value();
    m_byId.erase(it);
    m_filedIdOf.remove(object);
    unfileOrder(object);
    disconnect(object, &QObject::destroyed, this, &DBParamContainerList::onObjectDestroyed);
    emitUpdated();
    return true;
}

bool DBParamContainerList::removeContainer(IDBParamContainer *object)
{
    if (!object)
        return false;
    return removeById(object->getId());
}

void DBParamContainerList::deleteAll()
{
    // The maps are emptied before the first delete, so code that runs during a destructor and asks
    // this list finds it empty. The copy keeps the pointers for the loop, and views hear of the
    // whole change once, at the end.
    const QMap<int, IDBParamContainer *> filed = m_byId;
    m_byId.clear();
    m_byOrder.clear();
    m_orderOf.clear();
    m_filedIdOf.clear();
    QSet<IDBParamContainer *> destroyed;
    for (IDBParamContainer *object : filed) {
        if (destroyed.contains(object))
            continue;
        destroyed.insert(object);
        disconnect(object, &QObject::destroyed, this, &DBParamContainerList::onObjectDestroyed);
        delete object;
    }
    emitUpdated();
}

IDBParamContainer *DBParamContainerList::getContainerById(int id) const
{
    return m_byId.value(id, nullptr);
}

int DBParamContainerList::count() const
{
    return m_byId.size();
}

IDBParamContainer *DBParamContainerList::at(int index) const
{
    if (index < 0 || index >= m_byOrder.size())
        return nullptr;
    const QMultiMap<int, IDBParamContainer *> snapshot = m_byOrder;
    auto it = snapshot.cbegin();
    // Map iterators advance one entry at a time, so the cost grows with the index.
    std::advance(it, index);
    return it.value();
}

int DBParamContainerList::indexOf(int id) const
{
    const QMultiMap<int, IDBParamContainer *> snapshot = m_byOrder;
    int position = 0;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it, ++position) {
        // Compares the id the object reports now, not the key it is filed under in m_byId.
        if (it.value()->getId() == id)
            return position;
    }
    return -1;
}

void DBParamContainerList::forEach(const Callback &callback) const
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!callback)
        return;
    // A copy costs nothing unless the callback breaks its contract and changes the list;
    // then the walk stays well defined instead of running on invalidated iterators.
    const QMultiMap<int, IDBParamContainer *> snapshot = m_byOrder;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        callback(it.value());
}

void DBParamContainerList::forEachIndexed(const IndexedCallback &callback) const
{
    if (!callback)
        return;
    const QMultiMap<int, IDBParamContainer *> snapshot = m_byOrder;
    // The second argument is the order number, not the row: after a renumbering the first three
    // objects come with 2, 4 and 6.
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        callback(it.value(), it.key());
}

// Stops at the first match in display order, so when several objects share a type name or caption,
// the lookups built on this return the one shown first.
IDBParamContainer *DBParamContainerList::findIf(const Predicate &predicate) const
{
    if (!predicate)
        return nullptr;
    const QMultiMap<int, IDBParamContainer *> snapshot = m_byOrder;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (predicate(it.value()))
            return it.value();
    }
    return nullptr;
}

IDBParamContainer *DBParamContainerList::getContainerByName(const QString &typeName) const
{
    return findIf([&typeName](IDBParamContainer *o) { return o->getTypeName() == typeName; });
}

IDBParamContainer *DBParamContainerList::getContainerByCaption(const QString &caption) const
{
    return findIf([&caption](IDBParamContainer *o) { return o->getCaption() == caption; });
}

bool DBParamContainerList::getNameContainsTemplate(const QString &text,
                                                   Qt::CaseSensitivity cs) const
{
    return findIf([&](IDBParamContainer *o) { return o->getCaption().contains(text, cs); })
        != nullptr;
}

// Changes only the list's own filing: the object's setOrder is not called, nothing is announced
// and the order-changed flag stays as it is. False means that the object is not filed or already
// has this number.
bool DBParamContainerList::setOrder(IDBParamContainer *object, int order)
{
    auto it = m_orderOf.find(object);
    if (!object || it == m_orderOf.end() || it.value() == order)
        return false;
    unfileOrder(object);
    fileOrder(object, order);
    return true;
}

// Gives the objects the numbers 2, 4, 6 and so on in their present display order, and writes them
// to the objects too. Numbers such as 3, 3, 7 become 2, 4, 6, so ties are gone and the sequence
// stays the same.
void DBParamContainerList::renumber()
{
    const QMultiMap<int, IDBParamContainer *> previous = m_byOrder;
    QList<IDBParamContainer *> inOrder;
    inOrder.reserve(previous.size());
    for (auto it = previous.cbegin(); it != previous.cend(); ++it)
        inOrder.append(it.value());
    m_byOrder.clear();
    m_orderOf.clear();
    int number = 2;
    for (IDBParamContainer *object : qAsConst(inOrder)) {
        fileOrder(object, number);
        object->setOrder(number);
        number += 2;
    }
}

// Swaps the object with the one shown after it and returns its new number, or 0 when it did not
// move. With A at 2 and B at 4, moving A down files A under 4 and B under 2, and returns 4.
int DBParamContainerList::moveDown(int id)
{
    IDBParamContainer *object = m_byId.value(id, nullptr);
    if (!object || !m_orderOf.contains(object))
        return 0;
    // Distinct numbers are needed first: upperBound would skip a neighbour with an equal number,
    // and swapping equal numbers would not exchange the two.
    renumber();
    const int n = m_orderOf.value(object);
    if (n <= 1)
        return 0;
    auto next = m_byOrder.upperBound(n);
    if (next == m_byOrder.end())
        return 0;
    // Neighbour and number are read before the swap, which removes the entry this iterator points
    // to.
    IDBParamContainer *neighbour = next.value();
    const int m = next.key();
    swapOrders(object, neighbour);
    neighbour->setOrder(n);
    object->setOrder(m);
    m_orderChanged = true;
    emitUpdated();
    return m;
}

int DBParamContainerList::moveUp(int id)
{
    IDBParamContainer *object = m_byId.value(id, nullptr);
    if (!object || !m_orderOf.contains(object))
        return 0;
    renumber();
    const int n = m_orderOf.value(object);
    if (n <= 1)
        return 0;
    // After renumbering, lowerBound lands on the object's own entry. If that is the first, nothing
    // is above it; otherwise one step back is the neighbour.
    auto first = m_byOrder.lowerBound(n);
    if (first == m_byOrder.begin())
        return 0;
    --first;
    IDBParamContainer *neighbour = first.value();
    const int m = first.key();
    swapOrders(object, neighbour);
    object->setOrder(m);
    neighbour->setOrder(n);
    m_orderChanged = true;
    emitUpdated();
    return m;
}

void DBParamContainerList::swapOrders(IDBParamContainer *object, IDBParamContainer *neighbour)
{
    // Both numbers are read before unfiling, which removes them from m_orderOf.
    const int n = m_orderOf.value(object);
    const int m = m_orderOf.value(neighbour);
    unfileOrder(object);
    unfileOrder(neighbour);
    fileOrder(object, m);
    fileOrder(neighbour, n);
}

void DBParamContainerList::fileOrder(IDBParamContainer *object, int order)
{
    // QMultiMap puts a new entry before the entries already filed under its number.
    m_byOrder.insert(order, object);
    m_orderOf.insert(object, order);
}

void DBParamContainerList::unfileOrder(IDBParamContainer *object)
{
    // The number has to come from m_orderOf, as m_byOrder is keyed by it. Removing by number and
    // object leaves others under the same number in place.
    const int number = m_orderOf.take(object);
    m_byOrder.remove(number, object);
}

// Null leaves the selection as it was; setCurrentId(0) clears it.
void DBParamContainerList::setCurrent(IDBParamContainer *object)
{
    if (object)
        m_selectedId = object->getId();
}

IDBParamContainer *DBParamContainerList::getCurrent() const
{
    // A selected id that is not filed gives null. The first object in display order stands in only
    // when no id is selected.
    if (m_selectedId > 0)
        return m_byId.value(m_selectedId, nullptr);
    return m_byOrder.isEmpty() ? nullptr : m_byOrder.cbegin().value();
}

IDBParamContainer *DBParamContainerList::getPrevious() const
{
    IDBParamContainer *current = getCurrent();
    if (!current || !m_orderOf.contains(current))
        return nullptr;
    // A number appears here once per entry, so positions in this list match display positions.
    const QList<int> numbers = m_byOrder.keys();
    const int position = numbers.lastIndexOf(m_orderOf.value(current));
    if (position < 0)
        return nullptr;
    // The first position is clamped to itself: with 2, 4, 6 and the current object at 2, the
    // result is that same object, whereas getNext gives null at the end.
    return m_byOrder.value(numbers.at(qMax(position - 1, 0)), nullptr);
}

IDBParamContainer *DBParamContainerList::getNext() const
{
    IDBParamContainer *current = getCurrent();
    if (!current || !m_orderOf.contains(current))
        return nullptr;
    const QList<int> numbers = m_byOrder.keys();
    const int position = numbers.lastIndexOf(m_orderOf.value(current));
    if (position < 0 || position + 1 >= numbers.size())
        return nullptr;
    return m_byOrder.value(numbers.at(position + 1), nullptr);
}

void DBParamContainerList::suspendUpdateSignals()
{
    s_updatesSuspended = true;
}

void DBParamContainerList::resumeUpdateSignals()
{
    s_updatesSuspended = false;
}

bool DBParamContainerList::updateSignalsSuspended()
{
    return s_updatesSuspended;
}

// Emits even while updates are suspended, unlike emitUpdated.
void DBParamContainerList::callSignal()
{
    emit updated();
}

void DBParamContainerList::emitUpdated()
{
    if (!s_updatesSuspended)
        emit updated();
}

void DBParamContainerList::onObjectDestroyed(QObject *dying)
{
    // The object is past its own destructors: only its address is used here.
    const auto filed = m_filedIdOf.find(dying);
    if (filed == m_filedIdOf.end())
        return;
    // The id comes from the list's own record, since the dying object can no longer be asked for
    // it.
    const int id = filed.value();
    m_filedIdOf.erase(filed);
    IDBParamContainer *object = m_byId.take(id);
    if (object)
        unfileOrder(object);
    emitUpdated();
}

// A null list gives an empty snapshot, so hasNext() is false from the start.
DBParamContainerListIterator::DBParamContainerListIterator(DBParamContainerList *list)
    : m_list(list), m_snapshot(list ? list->idMap() : QMap<int, IDBParamContainer *>())
{
    m_position = m_snapshot.cbegin();
    m_last = m_snapshot.cend();
}

bool DBParamContainerListIterator::hasNext() const
{
    return m_position != m_snapshot.cend();
}

IDBParamContainer *DBParamContainerListIterator::next()
{
    if (m_position == m_snapshot.cend())
        return nullptr;
    m_last = m_position;
    m_hasLast = true;
    ++m_position;
    return m_last.value();
}

IDBParamContainer *DBParamContainerListIterator::value() const
{
    // Before the first next(), m_last is the end iterator and must not be dereferenced.
    return m_hasLast ? m_last.value() : nullptr;
}

void DBParamContainerListIterator::remove()
{
    // Only the list changes; the snapshot keeps its entry, so the iterators stay valid and the
    // walk can go on.
    if (m_hasLast && m_list)
        m_list->removeById(m_last.key());
}
