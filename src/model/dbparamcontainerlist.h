#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <functional>

class IDBParamContainer;

// An ordered list of stored objects that does not own them. Each object is filed under its
// id and under an order number; the display order is ascending by number, and among equal
// numbers the object filed last comes first. Views follow the list through updated().
//
// A filed object that is destroyed behind the list's back leaves it at once (the list
// follows QObject::destroyed), so the list never hands out a dangling pointer.
class DBParamContainerList : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(IDBParamContainer *)>;
    using IndexedCallback = std::function<void(IDBParamContainer *, int order)>;
    using Predicate = std::function<bool(IDBParamContainer *)>;

    DBParamContainerList();
    ~DBParamContainerList() override;

    // Filing and removing.
    // Files the object under its id; an order below 1 becomes the id. A null object, an id
    // already filed, or an object already filed (under an older id) changes nothing.
    void addContainer(IDBParamContainer *object, int order);
    bool removeById(int id);
    bool removeContainer(IDBParamContainer *object);
    // Empties the list, then destroys every object that was filed, once, in ascending id.
    void deleteAll();

    // Lookup and traversal.
    IDBParamContainer *getContainerById(int id) const;
    int count() const;
    IDBParamContainer *at(int index) const;
    int indexOf(int id) const;
    void forEach(const Callback &callback) const;
    void forEachIndexed(const IndexedCallback &callback) const;
    IDBParamContainer *findIf(const Predicate &predicate) const;
    IDBParamContainer *getContainerByName(const QString &typeName) const;
    IDBParamContainer *getContainerByCaption(const QString &caption) const;
    bool getNameContainsTemplate(const QString &text, Qt::CaseSensitivity cs) const;

    // Order.
    bool setOrder(IDBParamContainer *object, int order);
    int moveUp(int id);
    int moveDown(int id);
    bool isOrderChanged() const { return m_orderChanged; }
    void setOrderChanged(bool changed) { m_orderChanged = changed; }
    // The number under which the object is filed, 0 when it is not filed.
    int orderOf(IDBParamContainer *object) const { return m_orderOf.value(object, 0); }

    // Selection and neighbours.
    void setCurrent(IDBParamContainer *object);
    void setCurrentId(int id) { m_selectedId = id; }
    int currentId() const { return m_selectedId; }
    IDBParamContainer *getCurrent() const;
    IDBParamContainer *getPrevious() const;
    IDBParamContainer *getNext() const;

    // Signals and their program-wide suspension (an on/off switch, not a counter).
    void notifyUpdated() { emitUpdated(); }
    static void suspendUpdateSignals();
    static void resumeUpdateSignals();
    static bool updateSignalsSuspended();

    // Snapshots of the maps (implicitly shared: free unless the list changes meanwhile).
    QMap<int, IDBParamContainer *> idMap() const { return m_byId; }
    QMultiMap<int, IDBParamContainer *> orderMap() const { return m_byOrder; }

signals:
    void updated();

public slots:
    void callSignal();

protected:
    void emitUpdated();

private:
    void renumber();
    void fileOrder(IDBParamContainer *object, int order);
    void unfileOrder(IDBParamContainer *object);
    void swapOrders(IDBParamContainer *object, IDBParamContainer *neighbour);
    void onObjectDestroyed(QObject *object);

    QMap<int, IDBParamContainer *> m_byId;
    QMultiMap<int, IDBParamContainer *> m_byOrder;
    QMap<IDBParamContainer *, int> m_orderOf;
    // The id each object is filed under, by its QObject address: found again when the
    // object is destroyed without leaving the list.
    QHash<const QObject *, int> m_filedIdOf;
    int m_selectedId = 0;
    bool m_orderChanged = false;
};

// Walks a list in ascending id over a snapshot taken at its start.
class DBParamContainerListIterator
{
public:
    explicit DBParamContainerListIterator(DBParamContainerList *list);

    bool hasNext() const;
    IDBParamContainer *next();
    IDBParamContainer *value() const;
    // Removes the object passed last from the list (by the id it is filed under).
    void remove();

private:
    DBParamContainerList *m_list;
    QMap<int, IDBParamContainer *> m_snapshot;
    QMap<int, IDBParamContainer *>::const_iterator m_position;
    QMap<int, IDBParamContainer *>::const_iterator m_last;
    bool m_hasLast = false;
};
