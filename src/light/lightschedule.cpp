/*
 * Keeps the records of a light schedule in two containers, by id and in day order, and turns them
 * into the two word tables and their check value. Both containers hold the same SRecord pointers,
 * and recordsById is the one that owns them. Changes to the records end in tablesChanged, which
 * empties the tables and calls scheduleChanged; queued signals from linked day schedules empty
 * them too. Nothing is rebuilt until buildTables is called, so call it before reading the tables,
 * the check value or the table errors.
 */
#include "light/lightschedule.h"

#include "db/lightschedulestore.h"
#include "model/ibaseobjectfactory.h"
#include "polling/modbusprotocol.h"

#include <QHash>
#include <QSet>
#include <QVariantList>

namespace {
NewObjectFactory<LightSchedule> __LightScheduleFactory;

DaySchedule *findDaySchedule(int id)
{
    return DaySchedule::getList().getById(id);
}
} // namespace

QString LightSchedule::SRecord::errorText() const
{
    // This text comes from the last buildTables run, whereas the day schedule below is asked
    // afresh.
    if (!error.isEmpty())
        return error;
    if (day) {
        day->buildTable();
        return day->dayTableError();
    }
    return QString();
}

LightSchedule::LightSchedule()
{
    addParam(&caption);
}

LightSchedule::~LightSchedule()
{
    // The type list does not own its objects; a destroyed one must not stay findable.
    removeFromTypeList();
    clearRecords();
}

const QString &LightSchedule::staticTypeName()
{
    static const QString key = QStringLiteral("LightSchedule");
    return key;
}

DBParamContainerListType<LightSchedule> &LightSchedule::getList()
{
    return DBParamContainerListType<LightSchedule>::instance();
}

const QString &LightSchedule::getTypeName() const
{
    return staticTypeName();
}

const QString &LightSchedule::getCaption() const
{
    return caption.value;
}

QVariantMap LightSchedule::getJsonObject()
{
    QVariantMap map = IDBParamContainer::getJsonObject();
    if (map.isEmpty())
        return map;
    QVariantList list;
    for (const SRecord *record : qAsConst(recordsById)) {
        if (!record->day)
            continue;
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), record->id);
        entry.insert(QStringLiteral("dayindex"), record->dayIndex);
        entry.insert(QStringLiteral("dayid"), record->id);
        entry.insert(QStringLiteral("daySheduleId"), record->day->getId());
        list.append(entry);
    }
    // Without the key, setJsonObject reads an empty list and ends up with no records.
    if (!list.isEmpty())
        map.insert(QStringLiteral("plightschedule"), list);
    return map;
}

bool LightSchedule::setJsonObject(const QVariantMap &map)
{
    // Checked before anything is replaced: a map of another object must not wipe the records.
    if (map.value(QStringLiteral("cName")).toString() != getTypeName())
        return false;
    struct Incoming
    {
        int id, dayIndex, dayScheduleId;
    };
    QList<Incoming> incoming;
    QSet<int> ids;
    const QVariantList list = map.value(QStringLiteral("plightschedule")).toList();
    for (const QVariant &element : list) {
        const QVariantMap entry = element.toMap();
        // A missing or non-numeric value becomes 0, so two entries without an id count as
        // duplicates.
        const Incoming record {entry.value(QStringLiteral("id")).toInt(),
                               entry.value(QStringLiteral("dayindex")).toInt(),
                               entry.value(QStringLiteral("daySheduleId")).toInt()};
        if (ids.contains(record.id))
            return false;
        ids.insert(record.id);
        incoming.append(record);
    }
    // The map mirrors records another workstation has stored: no rows are written here.
    clearRecords();
    // With the containers empty and the ids unique, each call takes setRecord's insert branch. A
    // repeated id would go on to updateRecord, which writes a row.
    for (const Incoming &record : qAsConst(incoming))
        setRecord(record.id, record.dayIndex, record.dayScheduleId);
    // Needed for an empty list, where no setRecord call has announced the change.
    tablesChanged();
    return IDBParamContainer::setJsonObject(map);
}

void LightSchedule::afterDelete() { }

void LightSchedule::setOrder(int) { }

int LightSchedule::getOrder() const
{
    return -1;
}

DBParamContainerList *LightSchedule::typeList()
{
    return &getList();
}

IBaseDialog *LightSchedule::getDialog()
{
    return Windows::dialogFor(this);
}

void LightSchedule::setCaption(const QString &text)
{
    if (text != caption.value)
        caption.setValueByUser(text);
}

// A new id is taken into memory only, so addRecord stores the row first. A known id goes through
// updateRecord and does write its row.
void LightSchedule::setRecord(int recordId, int dayIndex, int dayScheduleId)
{
    if (recordsById.contains(recordId)) {
        updateRecord(recordId, dayIndex, dayScheduleId);
        return;
    }
    DaySchedule *day = findDaySchedule(dayScheduleId);
    SRecord *record = new SRecord;
    record->id = recordId;
    record->dayIndex = dayIndex;
    record->day = day;
    if (day)
        linkDay(day);
    recordsById.insert(recordId, record);
    placeByDay(record);
    tablesChanged();
}

int LightSchedule::addRecord(int dayIndex, int dayScheduleId)
{
    // The row comes first because the store supplies the id; if that fails, the records in memory
    // stay unchanged.
    const int newId = insertLightScheduleDayToDB(id, dayIndex, dayScheduleId);
    if (newId == LightScheduleDayNotStored)
        return newId; // logged by the store; a record without a row would vanish on restart
    setRecord(newId, dayIndex, dayScheduleId);
    return newId;
}

void LightSchedule::updateRecord(int recordId, int dayIndex, int dayScheduleId)
{
    SRecord *record = recordsById.value(recordId);
    if (!record) {
        // The new record gets the id the store returns, not recordId.
        addRecord(dayIndex, dayScheduleId);
        return;
    }
    // Must leave the list before placeByDay inserts it again, or it would stand there twice.
    recordsByDay.removeOne(record);
    record->dayIndex = dayIndex;
    DaySchedule *day = findDaySchedule(dayScheduleId);
    if (day != record->day.data()) {
        DaySchedule *old = record->day.data();
        record->day = day;
        // The record is out of recordsByDay at this point, so releaseDay judges by the other
        // records alone.
        if (old)
            releaseDay(old);
        if (day)
            linkDay(day);
    }
    placeByDay(record);
    updateLightScheduleDayInDB(id, recordId, dayIndex, dayScheduleId);
    tablesChanged();
}

bool LightSchedule::removeRecord(int recordId)
{
    SRecord *record = recordsById.take(recordId);
    if (!record)
        return false;
    deleteLightScheduleDayFromDB(id, recordId);
    // Has to precede releaseDay, which would otherwise find this record and keep the connection.
    recordsByDay.removeOne(record);
    if (record->day)
        releaseDay(record->day.data());
    delete record;
    tablesChanged();
    return true;
}

void LightSchedule::forEachRecord(const std::function<void(SRecord)> &fn) const
{
    if (!fn)
        return;
    // The walk covers the records as they were at the start, even if fn removes some. A day
    // schedule destroyed meanwhile reads as null through its QPointer.
    QList<SRecord> copy;
    for (const SRecord *record : recordsByDay)
        copy.append(*record);
    for (const SRecord &record : qAsConst(copy))
        fn(record);
}

// Leaves the check value and error texts of the last build in place until buildTables runs again.
void LightSchedule::dayChanged()
{
    m_profileTable.clear();
    m_sequenceTable.clear();
}

void LightSchedule::buildTables()
{
    // A built table has at least its count word, even without records, so an empty one means it is
    // out of date.
    if (!m_profileTable.isEmpty() && !m_sequenceTable.isEmpty())
        return;
    // The leading 0 reserves the place of the count, which is filled in after the loop.
    m_profileTable = {0};
    m_sequenceTable = {0};
    m_tablesError.clear();
    m_tablesAccepted = true;

    QHash<DaySchedule *, int> profiles;
    int nextProfile = 0;
    for (int i = 0; i < recordsByDay.size(); ++i) {
        SRecord *record = recordsByDay.at(i);
        // Records at days 0, 3 and 5 give repeats 3, 2 and 1; the last one has no successor and
        // counts once. Two records on the same day give the earlier one 0, which is reported
        // below.
        const int repeat
            = i + 1 < recordsByDay.size() ? recordsByDay.at(i + 1)->dayIndex - record->dayIndex : 1;
        record->error.clear();
        if (repeat < 1)
            record->error = QStringLiteral("Количество повторов должно быть больше 0");
        else if (repeat > maxFieldValue)
            record->error = QStringLiteral("Количество повторов должно быть не больше %1")
                                .arg(maxFieldValue);

        int profile = 0;
        DaySchedule *day = record->day.data();
        // Day schedules A, B, A get profiles 0, 1, 0, and A's day table is appended just once.
        if (day && profiles.contains(day)) {
            profile = profiles.value(day);
        } else if (day) {
            profile = nextProfile++;
            profiles.insert(day, profile);
            day->buildTable();
            m_profileTable += day->dayTable();
            if (profile > maxFieldValue && record->error.isEmpty())
                record->error = QStringLiteral("Номер профиля должен быть не больше %1")
                                    .arg(maxFieldValue);
            // Later records sharing this day schedule skip this branch; errorText still finds its
            // range error for them.
            if (!day->dayTableError().isEmpty() && record->error.isEmpty())
                record->error = day->dayTableError();
        }
        // A field wider than its 8 bits would spill into the neighbouring field.
        if (repeat > maxFieldValue || profile > maxFieldValue)
            m_tablesAccepted = false;
        // Repeat 3 with profile 1 gives 3 + 256 = 259.
        m_sequenceTable.append(repeat | (profile << 8));
        // Names only the first row in error, counted from 1.
        if (!record->error.isEmpty() && m_tablesError.isEmpty())
            m_tablesError = QStringLiteral("Ошибка в строке %1.").arg(i + 1);
    }
    // This count includes its own word, the sequence count does not: 10 words of day tables give
    // 11, three records give 3.
    m_profileTable[0] = m_profileTable.size();
    m_sequenceTable[0] = m_sequenceTable.size() - 1;

    quint16 crc = 0xFFFF;
    auto feed = [&crc](const QVector<int> &table) {
        for (const int word : table) {
            // Word 259 (0x0103) is fed as 0x03, then 0x01.
            const quint8 bytes[2] = {static_cast<quint8>(word & 0xFF),
                                     static_cast<quint8>((word >> 8) & 0xFF)};
            crc = ModBusProtocol::crc16Update(crc, bytes, 2);
        }
    };
    // Both count words must be final by now, as they are part of the check value. The captured crc
    // runs on from the first table into the second, so their order matters.
    feed(m_sequenceTable);
    feed(m_profileTable);
    m_checkValue = crc;
}

// Expects a sorted list without this record. It searches from the end and stops at an equal day,
// so a new day 3 in 0, 3, 5 lands after the existing 3.
void LightSchedule::placeByDay(SRecord *record)
{
    int at = recordsByDay.size();
    while (at > 0 && recordsByDay.at(at - 1)->dayIndex > record->dayIndex)
        --at;
    recordsByDay.insert(at, record);
}

void LightSchedule::linkDay(DaySchedule *day)
{
    // Records may share a day schedule, and UniqueConnection keeps that to one connection. Being
    // queued, dayChanged runs from the event loop, not inside the day schedule's own change.
    connect(day, &IDBParamContainer::changed, this, &LightSchedule::dayChanged,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
}

// One connection serves all records of a day schedule, so it may go only with the last of them.
// Callers first take their record out of recordsByDay.
void LightSchedule::releaseDay(DaySchedule *day)
{
    for (const SRecord *record : qAsConst(recordsByDay)) {
        if (record->day.data() == day)
            return;
    }
    disconnect(day, nullptr, this, nullptr);
}

// Does not call scheduleChanged, so callers that replace records announce the change themselves.
void LightSchedule::clearRecords()
{
    recordsByDay.clear();
    qDeleteAll(recordsById);
    recordsById.clear();
    m_profileTable.clear();
    m_sequenceTable.clear();
}

// The tables are emptied before scheduleChanged, so a buildTables call made in response rebuilds
// them instead of returning early.
void LightSchedule::tablesChanged()
{
    m_profileTable.clear();
    m_sequenceTable.clear();
    scheduleChanged();
}
