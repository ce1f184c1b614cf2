/*
 * Keeps the points of one day's light profile, mirrors them to their database rows and to JSON
 * maps, and turns them into a flat number table. The same point objects sit in two containers: a
 * map for finding them by id and a list sorted by offset, so both have to change together. An edit
 * by the user writes its row and then drops the built table and announces the change. The table is
 * made again only when buildTable is next called, so that call must come before the table or its
 * error text is read.
 */
#include "light/dayschedule.h"

#include "db/lightschedulestore.h"
#include "model/ibaseobjectfactory.h"

#include <QSet>
#include <QVariantList>

#include <cmath>

namespace {
NewObjectFactory<DaySchedule> __DayScheduleFactory;

const QString &offsetRangeError()
{
    static const QString text = QStringLiteral("Время вышло за диапазон");
    return text;
}

const QString &powerRangeError()
{
    static const QString text = QStringLiteral("Мощность вышла за диапазон");
    return text;
}
} // namespace

DaySchedule::DaySchedule()
{
    // The points are no parameters: they travel as a list of their own in getJsonObject and
    // setJsonObject.
    addParam(&caption);
}

DaySchedule::~DaySchedule()
{
    // The type list does not own its objects; a destroyed one must not stay findable.
    removeFromTypeList();
    clearPoints();
}

const QString &DaySchedule::staticTypeName()
{
    static const QString key = QStringLiteral("DaySchedule");
    return key;
}

DBParamContainerListType<DaySchedule> &DaySchedule::getList()
{
    return DBParamContainerListType<DaySchedule>::instance();
}

int DaySchedule::offsetOfTime(const QTime &time)
{
    if (!time.isValid())
        return 0;
    if (time > QTime(23, 59))
        return maxOffset;
    // Whole division drops the seconds: 08:30:59 gives 510. 23:59:00 exactly still gives 1439,
    // while anything later was turned into 1440 above.
    return time.msecsSinceStartOfDay() / 60000;
}

// otherThanId lets a point that is being edited keep its own offset without counting as a clash
// with itself.
bool DaySchedule::isOffsetTaken(int offset, int otherThanId) const
{
    for (const SPoint *point : pointsByOffset)
        if (point->offset == offset && point->id != otherThanId)
            return true;
    return false;
}

QTime DaySchedule::timeOfOffset(int offset)
{
    // 1440 minutes would be 24:00, which QTime cannot hold, so the end of the day needs a value of
    // its own.
    if (offset >= maxOffset)
        return QTime(23, 59, 59);
    return QTime::fromMSecsSinceStartOfDay(qMax(offset, 0) * 60000);
}

int DaySchedule::powerFromPercent(double percent)
{
    // Rounding infinity or a NaN to an integer has no defined result, so such input becomes 0.
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(std::lround(percent * 100.0));
}

const QString &DaySchedule::getTypeName() const
{
    return staticTypeName();
}

const QString &DaySchedule::getCaption() const
{
    return caption.value;
}

QVariantMap DaySchedule::getJsonObject()
{
    QVariantMap map = IDBParamContainer::getJsonObject();
    // An empty map from the base class is passed on as it is, without a point list.
    if (map.isEmpty())
        return map;
    QVariantList list;
    for (const SPoint *point : qAsConst(pointsByOffset)) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), point->id);
        entry.insert(QStringLiteral("offset"), point->offset);
        entry.insert(QStringLiteral("power"), point->power);
        list.append(entry);
    }
    map.insert(QStringLiteral("schedule"), list);
    return map;
}

bool DaySchedule::setJsonObject(const QVariantMap &map)
{
    // Checked before anything is replaced: a map of another object must not wipe the points.
    if (map.value(QStringLiteral("cName")).toString() != getTypeName())
        return false;
    // The points are gathered in a local list first, so a duplicate id found at the last entry
    // still leaves the schedule untouched. A map without "schedule" reads as an empty list and
    // removes the points.
    QList<SPoint> incoming;
    QSet<int> ids;
    const QVariantList list = map.value(QStringLiteral("schedule")).toList();
    for (const QVariant &element : list) {
        const QVariantMap entry = element.toMap();
        SPoint point;
        point.id = entry.value(QStringLiteral("id")).toInt();
        point.offset = entry.value(QStringLiteral("offset")).toInt();
        point.power = entry.value(QStringLiteral("power")).toInt();
        if (ids.contains(point.id))
            return false;
        ids.insert(point.id);
        incoming.append(point);
    }
    // The map mirrors points another workstation has stored: no rows are written here.
    clearPoints();
    for (const SPoint &point : qAsConst(incoming))
        insertPoint(new SPoint(point));
    tableChanged();
    return IDBParamContainer::setJsonObject(map);
}

void DaySchedule::afterDelete() { }

// A day schedule keeps no order: the number given is ignored and getOrder answers -1.
void DaySchedule::setOrder(int) { }

int DaySchedule::getOrder() const
{
    return -1;
}

DBParamContainerList *DaySchedule::typeList()
{
    return &getList();
}

IBaseDialog *DaySchedule::getDialog()
{
    return Windows::dialogFor(this);
}

void DaySchedule::setCaption(const QString &text)
{
    if (text != caption.value)
        caption.setValueByUser(text);
}

void DaySchedule::setPoint(int id, int offset, int power)
{
    if (SPoint *point = pointsById.value(id)) {
        // A known id is a change of that point: its offset capped at the end of the day (a
        // negative one is kept and shown as an error by the build).
        changePoint(point, qMin(offset, maxOffset), power);
        return;
    }
    // An id not held yet goes in without writing a row, which suits both callers: points read at
    // start-up and addPoint, whose row exists by then.
    insertPoint(new SPoint {id, offset, power});
    tableChanged();
}

// The row comes first because storing it yields the point's id. The plain "id" passed to the store
// is the schedule's own.
int DaySchedule::addPoint(const QTime &time, int power)
{
    const int offset = offsetOfTime(time);
    const int newId = insertDaySchedulePointToDB(id, offset, power);
    if (newId == DaySchedulePointNotStored)
        return newId; // logged by the store; a point without a row would vanish on restart
    setPoint(newId, offset, power);
    return newId;
}

void DaySchedule::updatePoint(int pointId, const QTime &time, int power)
{
    SPoint *point = pointsById.value(pointId);
    // The point added here gets a new id from the store; the unknown one is not reused.
    if (!point) {
        addPoint(time, power);
        return;
    }
    changePoint(point, offsetOfTime(time), power);
}

void DaySchedule::changePoint(SPoint *point, int offset, int power)
{
    point->power = power;
    point->offset = offset;
    // removeOne compares pointers, so it finds the point although its offset has already changed.
    // The point must be out of the list before placeByOffset runs, which relies on the rest being
    // sorted.
    pointsByOffset.removeOne(point);
    placeByOffset(point);
    updateDaySchedulePointInDB(id, point->id, point->offset, point->power);
    tableChanged();
}

bool DaySchedule::removePoint(int pointId)
{
    // Looking the id up first keeps the row of another schedule from being deleted. The point
    // leaves both containers before it is freed, and the change is announced last, when no trace
    // of it is left.
    SPoint *point = pointsById.take(pointId);
    if (!point)
        return false;
    deleteDaySchedulePointFromDB(id, pointId);
    pointsByOffset.removeOne(point);
    delete point;
    tableChanged();
    return true;
}

void DaySchedule::forEachPoint(const std::function<void(SPoint)> &fn) const
{
    // Calling an empty std::function would throw.
    if (!fn)
        return;
    QList<SPoint> copy;
    for (const SPoint *point : pointsByOffset)
        copy.append(*point);
    for (const SPoint &point : qAsConst(copy))
        fn(point);
}

// An empty table means "not built"; a built one holds at least the count, even without points.
// Points 480/5000 and 1200/0 give 2, 480, 5000, 1200, 0. A point out of range still enters the
// table, and the error text names the first problem found.
void DaySchedule::buildTable()
{
    if (!m_dayTable.isEmpty())
        return;
    m_dayTableError.clear();
    m_dayTable.append(0);
    for (const SPoint *point : qAsConst(pointsByOffset)) {
        m_dayTable.append(point->offset);
        m_dayTable.append(point->power);
        // Every point goes to the module as two 16-bit words, so every one is checked.
        if (m_dayTableError.isEmpty()) {
            if (point->offset < 0 || point->offset > maxOffset)
                m_dayTableError = offsetRangeError();
            else if (point->power < 0 || point->power > maxPower)
                m_dayTableError = powerRangeError();
        }
    }
    m_dayTable[0] = (m_dayTable.size() - 1) / 2;
}

// Takes ownership of the point. A point held under the same id is removed from both containers and
// freed, so an id stands for one object.
void DaySchedule::insertPoint(SPoint *point)
{
    if (SPoint *old = pointsById.take(point->id)) {
        pointsByOffset.removeOne(old);
        delete old;
    }
    pointsById.insert(point->id, point);
    placeByOffset(point);
}

// Searches from the end and stops at an equal offset: with 60, 480, 480, 1200 in the list, a new
// 480 lands at index 3, after its equals.
void DaySchedule::placeByOffset(SPoint *point)
{
    int at = pointsByOffset.size();
    while (at > 0 && pointsByOffset.at(at - 1)->offset > point->offset)
        --at;
    pointsByOffset.insert(at, point);
}

// Frees the points through the map, which holds each one once; the list only shares the pointers.
// Announces nothing, so a caller that keeps the schedule alive calls tableChanged itself.
void DaySchedule::clearPoints()
{
    pointsByOffset.clear();
    qDeleteAll(pointsById);
    pointsById.clear();
    m_dayTable.clear();
}

void DaySchedule::tableChanged()
{
    // Cleared before the announcement, so a listener that calls buildTable at once gets the new
    // points.
    m_dayTable.clear();
    scheduleChanged();
}
