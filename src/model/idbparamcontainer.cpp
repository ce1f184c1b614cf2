/*
 * Moves parameter values, links and change notices between objects in memory, table
 * objects_connector, JSON export records and the message maps of client workstations. Maps and
 * import records are matched against the parameters an object already has, nested containers
 * included, and takesOutsideValues decides whether a matched one takes the value. A link is two
 * entries, one in the parent's connections and one in the child's parents. linkObject and
 * unlinkObject change memory first, then the table, and announce the link last. scheduleChanged
 * hands the object to its thread's ChangeNotices, which emits changed() later; the two point at
 * each other, so whichever goes first has to clear the other's pointer.
 */
#include "model/idbparamcontainer.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "db/exportimportstream.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"
#include "model/idbparam.h"
#include "model/linkcommands.h"
#include "model/outsidevalues.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

namespace {
// One flag for the whole program, not a counter: a single resume ends any number of suspends. It
// stops new notices only; those already in a ChangeNotices list are still delivered.
bool s_changeNotifySuspended = false;
}

// The pending changed() signals of one thread's objects: each is due changeIntervalMs after
// the object's last change, so they fall due in the order of their last changes, and one
// timer waits for the first of them. Qt keeps a thread's running timers in one list that
// every start and stop walks, so a timer per object costs time in the number of objects.
class ChangeNotices : public QObject
{
public:
    // Created at a thread's first notice and destroyed when that thread ends. The timer belongs to
    // the thread that made it, so notices arrive only while that thread runs an event loop.
    static ChangeNotices *ofThisThread()
    {
        thread_local std::unique_ptr<ChangeNotices> notices;
        if (!notices)
            notices = std::make_unique<ChangeNotices>();
        return notices.get();
    }

    ChangeNotices()
    {
        // Single shot because deliver works out the next wait itself from the first notice left.
        timer.setSingleShot(true);
        // Never early: a notice is not due before its interval has passed.
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, &ChangeNotices::deliver);
        // Due times are milliseconds counted from this start, so they mean nothing outside this
        // instance.
        clock.start();
    }
    // Objects may outlive the thread's notices. Clearing their pointers keeps a later destructor
    // or dropPendingChange from calling cancel on a destroyed instance; the signals still pending
    // are dropped.
    ~ChangeNotices() override
    {
        for (const Notice &notice : order)
            notice.object->changeNotices = nullptr;
    }

    // Due changeIntervalMs from now; a notice pending already moves there.
    void schedule(IDBParamContainer *object)
    {
        // An object has at most one entry, so the old one goes before the new one is appended.
        cancel(object);
        // Appending keeps the list sorted because the interval is the same for all objects. With A
        // changed at 0 ms, B at 300 and A again at 500, the list holds B due at 1300, then A due
        // at 1500. The timer started at 0 fires at 1000, finds nothing due and is started again
        // for the remaining 300 ms.
        order.push_back({object, clock.elapsed() + IDBParamContainer::changeIntervalMs});
        where.insert(object, std::prev(order.end()));
        // This pointer is also what isChangePending reports, so it has to be set and cleared
        // together with the list entry.
        object->changeNotices = this;
        // A running timer needs no restart: the new entry is the last to fall due, so the timer
        // already ends no later than that.
        if (!timer.isActive())
            timer.start(IDBParamContainer::changeIntervalMs);
    }

    // Does nothing for an object without an entry. The timer keeps running even when the first
    // entry leaves; deliver then finds nothing due and waits for the next one, or stops when the
    // list is empty.
    void cancel(IDBParamContainer *object)
    {
        const auto it = where.find(object);
        if (it == where.end())
            return;
        // The list entry goes first, since its iterator is stored in the hash entry erased next.
        order.erase(it.value());
        where.erase(it);
        object->changeNotices = nullptr;
    }

private:
    // The object is held by plain pointer; its destructor cancels the entry, so the pointer does
    // not outlive the object.
    struct Notice
    {
        IDBParamContainer *object;
        qint64 due;
    };

    void deliver()
    {
        // Read once for the whole loop. A receiver that changes an object again schedules it a
        // full interval after this moment or later, so the loop cannot pick it up again and run
        // on.
        const qint64 now = clock.elapsed();
        // Taken off before the signal: a receiver may change or delete objects.
        while (!order.empty() && order.front().due <= now) {
            IDBParamContainer *object = order.front().object;
            order.pop_front();
            where.remove(object);
            // Cleared before the signal so that a receiver sees no pending change and can schedule
            // the object anew.
            object->changeNotices = nullptr;
            // The last use of the object in this round, because a receiver may have deleted it.
            // The loop reads the list afresh each time, so entries cancelled by a receiver are
            // gone as well.
            emit object->changed();
        }
        // For the first one left, also when a receiver scheduled one meanwhile.
        if (!order.empty())
            timer.start(int(qBound<qint64>(0, order.front().due - clock.elapsed(),
                                           IDBParamContainer::changeIntervalMs)));
    }

    // Sorted by due time, the earliest in front. A linked list is needed because its iterators
    // stay valid while other entries come and go.
    std::list<Notice> order;
    // Finds an object's entry without walking the list, which matters when thousands of objects
    // change at once.
    QHash<IDBParamContainer *, std::list<Notice>::iterator> where;
    QTimer timer;
    QElapsedTimer clock;
};

IDBParamContainer::IDBParamContainer() : QObject(nullptr) { }

// The pending notice must be withdrawn here, otherwise deliver would emit through a dangling
// pointer. The two link lists may still be null if no link was ever made, which delete accepts.
IDBParamContainer::~IDBParamContainer()
{
    if (changeNotices)
        changeNotices->cancel(this);
    delete connections;
    delete parents;
}

// A null parameter gives an empty map.
QVariantMap IDBParamContainer::paramToMap(IDBParam *param)
{
    QVariantMap map;
    if (!param)
        return map;
    map.insert(QStringLiteral("id"), param->optionId());
    // These maps go to client workstations: a password digest, a token or an access id
    // stays on the serving workstation.
    map.insert(QStringLiteral("value"),
               param->isSecret() ? QStringLiteral("***") : param->toString());
    map.insert(QStringLiteral("name"), param->getName());
    map.insert(QStringLiteral("caption"), param->getCaption());
    return map;
}

QVariantList &IDBParamContainer::getParamsList(QVariantList &list) const
{
    for (IDBParam *param : params)
        list.append(paramToMap(param));
    for (const IDBParamContainer *container : subContainers)
        container->getParamsList(list);
    return list;
}

// All containers write into one flat object keyed by parameter name, so a name that occurs twice
// keeps the value inserted last.
void IDBParamContainer::paramsToJson(QJsonObject &json) const
{
    for (IDBParam *param : params)
        json.insert(param->getName(), param->toString());
    for (const IDBParamContainer *container : subContainers)
        container->paramsToJson(json);
}

QVariantMap IDBParamContainer::getParamsIdInfo() const
{
    QVariantList list;
    auto append = [&list](const QList<IDBParam *> &from) {
        for (IDBParam *param : from) {
            QVariantMap entry;
            entry.insert(QStringLiteral("pName"), param->getName());
            entry.insert(QStringLiteral("id"), param->optionId());
            list.append(entry);
        }
    };
    append(params);
    // One level of nesting: that is what the clients take over.
    for (const IDBParamContainer *container : subContainers)
        append(container->getParams());
    QVariantMap map;
    map.insert(QStringLiteral("cName"), getTypeName());
    map.insert(QStringLiteral("params"), list);
    return map;
}

QVariantMap IDBParamContainer::getJsonObject()
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("cName"), getTypeName());
    map.insert(QStringLiteral("caption"), getCaption());
    map.insert(QStringLiteral("deleted"), deletedFlag);
    QVariantList list;
    map.insert(QStringLiteral("params"), getParamsList(list));
    QVariantList children;
    // Reading the pointer directly, not through getConnections, avoids creating a list for an
    // object without children; it then sends an empty one.
    if (connections)
        connections->forEachIndexed(
            [&children](IDBParamContainer *child, int) { children.append(child->getId()); });
    map.insert(QStringLiteral("connections"), children);
    return map;
}

// A map of another type is refused before anything is changed. The caption and the deleted flag in
// the map are not read here, and links are only added: a child missing from the map stays linked.
bool IDBParamContainer::setJsonObject(const QVariantMap &map)
{
    if (map.value(QStringLiteral("cName")).toString() != getTypeName())
        return false;
    // Also renumbers the nested containers. A single object that already has an id keeps it, yet
    // its parameters are still loaded below.
    setId(map.value(QStringLiteral("id")).toInt());
    const QVariantList list = map.value(QStringLiteral("params")).toList();
    // The parameter of each option id as findParamById finds it (the first in its order:
    // own parameters, then each sub-container's), from one walk instead of one per entry:
    // sorted by id, the walk's order kept among equal ids. The parameters of an object are
    // fixed once it is built.
    struct ById
    {
        int optionId;
        IDBParam *param;
        bool operator<(const ById &other) const { return optionId < other.optionId; }
    };
    std::vector<ById> byOptionId;
    byOptionId.reserve(size_t(list.size()));
    // A std::function, because a lambda held by auto could not call itself by name. Capturing it
    // by reference works since it is used only within this call.
    std::function<void(const IDBParamContainer *)> collect
        = [&byOptionId, &collect](const IDBParamContainer *container) {
              for (IDBParam *param : container->params) {
                  const int optionId = param->optionId();
                  // Unassigned ids stay out, so an entry without a readable id, which counts as 0
                  // below, matches nothing.
                  if (optionId >= 1)
                      byOptionId.push_back({optionId, param});
              }
              for (const IDBParamContainer *sub : container->subContainers)
                  collect(sub);
          };
    collect(this);
    // Stability decides between equal ids: if an own parameter and a nested one both have id 7,
    // the own one was collected first and remains the one lower_bound lands on.
    std::stable_sort(byOptionId.begin(), byOptionId.end());
    const QLatin1String idKey("id");
    const QLatin1String valueKey("value");
    for (const QVariant &element : list) {
        // One pass over the entry's few keys; of a key given twice, the one value() gives
        // (the first in the map's order) counts.
        const QVariantMap entry = element.toMap();
        // Both pointers refer into entry, which is why it is a const local that lives through the
        // whole iteration.
        const QVariant *idValue = nullptr;
        const QVariant *text = nullptr;
        for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
            if (!idValue && it.key() == idKey)
                idValue = &it.value();
            else if (!text && it.key() == valueKey)
                text = &it.value();
        }
        const int optionId = idValue ? idValue->toInt() : 0;
        const auto found
            = std::lower_bound(byOptionId.cbegin(), byOptionId.cend(), ById {optionId, nullptr});
        // lower_bound gives the first id that is not smaller, not necessarily an equal one: among
        // 3, 7 and 9 a search for 5 lands on 7, which this comparison rejects.
        if (found == byOptionId.cend() || found->optionId != optionId)
            continue;
        IDBParam *param = found->param;
        // An entry with an id but no value loads an empty string.
        if (takesOutsideValues(param))
            param->loadFromString(text ? text->toString() : QString());
    }
    const QVariantList children = map.value(QStringLiteral("connections")).toList();
    for (const QVariant &element : children) {
        // Only ids go over the wire, so a child that lookupObject does not find yet is passed
        // over. Parent objects should therefore be read after their children, or the link sent
        // separately.
        if (IDBParamContainer *child = lookupObject(element.toInt()))
            addConnection(child, -1);
    }
    scheduleChanged();
    return true;
}

void IDBParamContainer::exportData(ExportImportStream &stream)
{
    QJsonObject &json = stream.json();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("deleted"), deletedFlag);
    json.insert(QStringLiteral("type"), getTypeName());
    QJsonObject values;
    paramsToJson(values);
    json.insert(QStringLiteral("params"), values);
    if (connections) {
        QJsonObject children;
        // JSON keys are text, so the child id becomes the key and its order the value: child 12 at
        // order 3 is written as "12": 3. importData reads the pair back the same way.
        connections->forEachIndexed([&children](IDBParamContainer *child, int order) {
            children.insert(QString::number(child->getId()), order);
        });
        json.insert(QStringLiteral("connections"), children);
    }
}

// The id in the record is not read here, so the caller has to set the object's id first; the row
// is stored under it. A failure to store the row is logged and the import goes on.
void IDBParamContainer::importData(ExportImportStream &stream)
{
    const QJsonObject &json = stream.constJson();
    if (!saveObjectTypeToDB(id, getTypeName())) {
        const QString text
            = QStringLiteral("Import: object row %1 of %2 not stored").arg(id).arg(getTypeName());
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
    }
    // The flag is only raised: a record without it leaves an object already flagged as deleted as
    // it is.
    if (json.value(QStringLiteral("deleted")).toBool())
        deletedFlag = true;
    const QJsonObject values = json.value(QStringLiteral("params")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Names the object does not have are ignored, so a record with extra parameters can still
        // be read.
        IDBParam *param = findParam(it.key(), nullptr);
        if (param && takesOutsideValues(param))
            param->setFromString(it.value().toVariant().toString());
    }
    // Links of an earlier record that nobody took are dropped, so the list belongs to this record
    // alone.
    importedLinks.clear();
    const QJsonObject children = json.value(QStringLiteral("connections")).toObject();
    for (auto it = children.constBegin(); it != children.constEnd(); ++it) {
        bool ok = false;
        // Keys such as "abc" or "0" give no usable row id and are skipped, while the remaining
        // links are still read.
        const int childId = it.key().toInt(&ok);
        if (!ok || childId < 1) {
            qCDebug(logCategoryWarning())
                << "Import: object" << id << "names a link to" << it.key() << "- skipped";
            continue;
        }
        importedLinks.append(qMakePair(childId, it.value().toInt()));
    }
}

QList<QPair<int, int>> IDBParamContainer::takeImportedLinks()
{
    QList<QPair<int, int>> links;
    // The swap hands over the links and leaves the member empty, so a second call cannot make them
    // again.
    links.swap(importedLinks);
    return links;
}

// Creates the list on first use. Methods that only look should test the member instead, where null
// means no links.
DBParamContainerList *IDBParamContainer::getConnections()
{
    if (!connections)
        connections = new DBParamContainerList();
    return connections;
}

DBParamContainerList *IDBParamContainer::getParents()
{
    if (!parents)
        parents = new DBParamContainerList();
    return parents;
}

// Compares by id, not by pointer: another object with the same id counts as connected.
bool IDBParamContainer::hasConnection(IDBParamContainer *object) const
{
    if (!object || !connections)
        return false;
    return connections->getContainerById(object->getId()) != nullptr;
}

// The acceptance test comes before either list is touched, so a refusal leaves both sides
// unchanged. The parent's entry on the child's side carries no order of its own, hence the -1 in
// addParent.
bool IDBParamContainer::addConnection(IDBParamContainer *child, int order)
{
    if (!child || !acceptConnection(child))
        return false;
    getConnections()->addContainer(child, order);
    child->addParent(this);
    return true;
}

// Returns false when the child was not linked, which unlinkObject relies on to stop before the
// table is touched.
bool IDBParamContainer::removeConnection(IDBParamContainer *child)
{
    if (!child || !connections || !connections->getContainerById(child->getId()))
        return false;
    connections->removeById(child->getId());
    child->removeParent(this);
    return true;
}

void IDBParamContainer::addParent(IDBParamContainer *parent)
{
    if (parent)
        getParents()->addContainer(parent, -1);
}

void IDBParamContainer::removeParent(IDBParamContainer *parent)
{
    if (parent && parents)
        parents->removeContainer(parent);
}

bool IDBParamContainer::linkObject(IDBParamContainer *child, int order)
{
    if (!child)
        return false;
    // A pair already linked keeps its entry; a second insert would only fail on the key.
    if (hasConnection(child))
        return true;
    // A client's objects are the serving workstation's: the link is made there, and this
    // copy takes it from the broadcast.
    if (clientMode && id >= 1 && child->getId() >= 1)
        return LinkObjectPollCommand::requestLink(id, child->getId(), order);
    // Memory goes first because acceptConnection can still refuse the pair here, before a row is
    // written.
    if (!addConnection(child, order))
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    const bool stored = mc.run(
        QStringLiteral("INSERT INTO objects_connector(parentID, childID, idx) VALUES(%1, %2, %3)")
            .arg(id)
            .arg(child->getId())
            .arg(order));
    if (!stored) {
        // Memory follows the table: a link that was not stored would vanish at restart.
        removeConnection(child);
        const QString text = QStringLiteral("Link %1 -> %2 not stored").arg(id).arg(child->getId());
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
        return false;
    }
    // Sent only once the row is stored, so clients do not show a link that the table lacks.
    LinkObjectPollCommand::sendLink(id, child->getId(), order);
    return true;
}

bool IDBParamContainer::unlinkObject(IDBParamContainer *child)
{
    if (!child || !hasConnection(child))
        return false;
    // The request goes to the server only when both objects have an id; otherwise the link is
    // handled in this process.
    if (clientMode && id >= 1 && child->getId() >= 1)
        return UnlinkObjectPollCommand::requestUnlink(id, child->getId());
    // Read before the removal, while the child is still listed, so that a failed DELETE can put it
    // back with the same order.
    const int order = connections->orderOf(child);
    if (!removeConnection(child))
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    const bool stored
        = mc.run(QStringLiteral("DELETE FROM objects_connector WHERE parentID=%1 AND childID=%2")
                     .arg(id)
                     .arg(child->getId()));
    if (!stored) {
        addConnection(child, order);
        const QString text
            = QStringLiteral("Unlink %1 -> %2 not stored").arg(id).arg(child->getId());
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
        return false;
    }
    UnlinkObjectPollCommand::sendUnlink(id, child->getId());
    return true;
}

// Both ends are looked up by id, so the objects must be registered before this runs. Rows with an
// unknown end, or a pair the parent refuses, are passed over and do not make the result false.
bool IDBParamContainer::loadAllLinks()
{
    writeDbLog(QStringLiteral("TryLoadAllLinks"));
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT oc.parentID, oc.childID, oc.idx FROM objects_connector AS oc"));
    // Tells a failed statement from an empty table, since the row list alone cannot show the
    // difference.
    const bool failed = mc.lastQueryFailed();
    writeDbLog(QStringLiteral("EndLoadAllLinks"));
    for (const QVariantMap &row : rows) {
        IDBParamContainer *parent = lookupObject(row.value(QStringLiteral("parentID")).toInt());
        if (!parent)
            continue;
        IDBParamContainer *child = lookupObject(row.value(QStringLiteral("childID")).toInt());
        if (!child)
            continue;
        parent->addConnection(child, row.value(QStringLiteral("idx")).toInt());
    }
    return !failed;
}

void IDBParamContainer::addToTypeList()
{
    if (DBParamContainerList *list = typeList())
        list->addContainer(this, -1);
}

void IDBParamContainer::removeFromTypeList()
{
    DBParamContainerList *list = typeList();
    // Only this object leaves: another object filed under the same id stays.
    if (list && id > 0 && list->getContainerById(id) == this)
        list->removeById(id);
}

IDBParamContainer::GuiItems IDBParamContainer::getGuiItems()
{
    return GuiItems();
}

IBaseDialog *IDBParamContainer::getDialog()
{
    return nullptr;
}

void IDBParamContainer::updateEvents() { }

bool IDBParamContainer::isActive() const
{
    return true;
}

QVariant IDBParamContainer::getListBackground() const
{
    return QVariant();
}

DBParamContainerList *IDBParamContainer::typeList()
{
    return nullptr;
}

// The base refuses every child, so a type that is to have links must override this; otherwise
// addConnection returns false for it.
bool IDBParamContainer::acceptConnection(IDBParamContainer *)
{
    return false;
}

void IDBParamContainer::setId(int newId)
{
    // A single object with id 5 refuses 9 but lets 5 through, which passes the id on to its nested
    // containers once more. With id 0 it takes whatever comes.
    if (singleInstance && id > 0 && newId != id) {
        const QString text = QStringLiteral("Single object %1 keeps id %2, second id %3 refused")
                                 .arg(getTypeName())
                                 .arg(id)
                                 .arg(newId);
        writeDebugLogByTypeAndQt(text, 0, logCategoryWarning());
        return;
    }
    id = newId;
    for (IDBParamContainer *container : qAsConst(subContainers))
        container->setId(newId);
}

// Writes the member directly, because setId would refuse to change the id of a single object back
// to 0.
void IDBParamContainer::forgetId()
{
    id = 0;
    for (IDBParamContainer *container : qAsConst(subContainers))
        container->forgetId();
}

// Returns its argument, or null for null. The order of these calls is the order in which searches
// and message maps go through the parameters.
IDBParam *IDBParamContainer::addParam(IDBParam *param)
{
    if (!param)
        return nullptr;
    params.append(param);
    param->owner = this;
    return param;
}

IDBParamContainer *IDBParamContainer::addSubContainer(IDBParamContainer *container)
{
    if (!container)
        return nullptr;
    // A container that holds itself, directly or through its holders, would make every
    // search and setId recurse without end.
    for (const IDBParamContainer *holder = this; holder; holder = holder->parentContainer) {
        if (holder == container) {
            const QString text = QStringLiteral("Nested container refused for %1: it holds "
                                                "this object")
                                     .arg(getTypeName());
            writeDebugLogByTypeAndQt(text, 0, logCategoryWarning());
            return nullptr;
        }
    }
    // The id is not copied here: a container added after setId gets the object's id only at the
    // next setId.
    subContainers.append(container);
    container->parentContainer = this;
    return container;
}

void IDBParamContainer::addEvent(VeltoEvent *event, const QString &name)
{
    if (!event)
        return;
    // An event added under a name already in use replaces the earlier one in the map.
    events.insert(name, event);
    event->setOwner(this);
    event->setName(name);
}

VeltoEvent *IDBParamContainer::getEvent(const QString &name) const
{
    return events.value(name, nullptr);
}

void IDBParamContainer::forEachEvent(const EventCallback &fn) const
{
    // Calling an empty std::function would throw, so an empty callback ends the walk before it
    // starts.
    if (!fn)
        return;
    for (VeltoEvent *event : events)
        fn(event);
    for (const IDBParamContainer *container : subContainers)
        container->forEachEvent(fn);
}

IDBParam *IDBParamContainer::findParam(const QString &key, IDBParamContainer **holder) const
{
    for (IDBParam *param : params) {
        if (param->getName() == key) {
            // Names the container that has the parameter itself, which may be a nested one. It is
            // left untouched when nothing is found, so callers should start it at null.
            if (holder)
                *holder = const_cast<IDBParamContainer *>(this);
            return param;
        }
    }
    for (const IDBParamContainer *container : subContainers) {
        if (IDBParam *param = container->findParam(key, holder))
            return param;
    }
    return nullptr;
}

IDBParam *IDBParamContainer::findParamByName(const QString &key) const
{
    return findParam(key, nullptr);
}

IDBParam *IDBParamContainer::findParamById(int optionId) const
{
    if (optionId < 1)
        return nullptr;
    for (IDBParam *param : params) {
        if (param->optionId() == optionId)
            return param;
    }
    for (const IDBParamContainer *container : subContainers) {
        if (IDBParam *param = container->findParamById(optionId))
            return param;
    }
    return nullptr;
}

// The result says only that the parameter exists, not whether its value changed.
bool IDBParamContainer::setParamFromStringByName(const QString &key, const QString &text)
{
    IDBParam *param = findParam(key, nullptr);
    if (!param)
        return false;
    param->setFromString(text);
    return true;
}

bool IDBParamContainer::loadParamValueByName(const QString &key, const QString &text)
{
    IDBParamContainer *holder = nullptr;
    IDBParam *param = findParam(key, &holder);
    if (!param || !takesOutsideValues(param))
        return false;
    param->loadFromString(text);
    // The notice goes to the container that holds the parameter, so for a nested one it is that
    // container's changed() that fires.
    holder->scheduleChanged();
    return true;
}

bool IDBParamContainer::setParamValueByName(const QString &key, const QString &text,
                                            Session *session)
{
    IDBParam *param = findParam(key, nullptr);
    if (!param || !takesOutsideValues(param))
        return false;
    // Must be read before the set, as the log entry needs the old text next to the new one.
    const QString oldText = param->toString();
    // A result of 0 from the set writes no log entry, yet the method still returns true because
    // the parameter was found.
    if (param->setFromString(text) != 0)
        param->logChange(oldText, text, session, false);
    return true;
}

// Returns what loadFromString gives. A 0 can also mean that no parameter has the id or that it
// does not take outside values, so callers cannot tell these apart.
int IDBParamContainer::setParamValueById(int optionId, const QString &text, bool quiet)
{
    if (optionId >= 1) {
        for (IDBParam *param : qAsConst(params)) {
            if (param->optionId() == optionId)
                return takesOutsideValues(param) ? param->loadFromString(text) : 0;
        }
        for (IDBParamContainer *container : qAsConst(subContainers)) {
            // Nested calls are quiet, so a failed search is logged once, by the outermost object,
            // and not by each container on the way. A result of 0 lets the search go on to the
            // next container.
            const int result = container->setParamValueById(optionId, text, true);
            if (result != 0)
                return result;
        }
    }
    if (!quiet) {
        const QString text = QStringLiteral("Setup param value for %1. Havn't param with id= %2")
                                 .arg(getTypeName())
                                 .arg(optionId);
        writeDebugLogByTypeAndQt(text, 0, logCategoryInfo());
    }
    return 0;
}

// A change made while notices are suspended is dropped, not kept for the resume. Each call also
// moves the pending notice back by a full interval: changes every 500 ms hold changed() off until
// 1000 ms after the last one.
void IDBParamContainer::scheduleChanged()
{
    if (s_changeNotifySuspended)
        return;
    ChangeNotices::ofThisThread()->schedule(this);
}

void IDBParamContainer::dropPendingChange()
{
    if (changeNotices)
        changeNotices->cancel(this);
}

// Sends changed() at once, even when nothing was pending. The pending notice is cancelled first,
// or the same change would be announced a second time.
void IDBParamContainer::onChangeTimer()
{
    if (changeNotices)
        changeNotices->cancel(this);
    emit changed();
}

void IDBParamContainer::suspendChangeNotify()
{
    s_changeNotifySuspended = true;
}

void IDBParamContainer::resumeChangeNotify()
{
    s_changeNotifySuspended = false;
}

bool IDBParamContainer::isChangeNotifySuspended()
{
    return s_changeNotifySuspended;
}
