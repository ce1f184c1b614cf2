/*
 * Turns operations on light schedules and channel history into SQL for one of two server dialects
 * and hands the rows back as structs or vectors. Inserts go through one helper that must also
 * bring back the new row's id; updates and deletions go through another that only reports success.
 * The readers run their queries one after another on a single connection and ask for the failure
 * state after each one, before the next query. No state is kept here between calls, and a database
 * failure is logged and reported through the return value. The two colour helpers at the end work
 * without the database.
 */
#include "db/lightschedulestore.h"

#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"

#include <QList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// Kind 1 selects the statements with TOP, OUTPUT and WITH; any other kind gets the MySQL form.
bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

// Runs the insert and reads the new row's id in the same step: OUTPUT INSERTED.id on SQL
// Server, LAST_INSERT_ID() of the same session on MySQL. A second "SELECT MAX(id)" would
// hand back the row of whoever inserted in between. Gives notStored when no id came back.
int insertRow(const QString &table, const QString &columns, int a, int b, int c, int notStored)
{
    // The same connection has to serve both the insert and the id query below, because
    // LAST_INSERT_ID() is kept per session.
    ManagedConnection mc(QStringLiteral("default"));
    QVariant idValue;
    if (isMsSql()) {
        // The two-string arg() fills %1 and %2 in one pass; the integers then take %3, %4 and %5,
        // since each single arg() replaces the lowest number left.
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("INSERT INTO %1(%2) OUTPUT INSERTED.id VALUES(%3, %4, %5)")
                           .arg(table, columns)
                           .arg(a)
                           .arg(b)
                           .arg(c));
        // Either query returns a single column, so the first map entry is the id whatever name the
        // driver gives the column.
        if (!mc.lastQueryFailed() && !rows.isEmpty() && !rows.first().isEmpty())
            idValue = rows.first().first();
    } else {
        if (mc.run(QStringLiteral("INSERT INTO %1(%2) VALUES(%3, %4, %5)")
                       .arg(table, columns)
                       .arg(a)
                       .arg(b)
                       .arg(c))) {
            const QList<QVariantMap> rows = mc.query(QStringLiteral("SELECT LAST_INSERT_ID();"));
            if (!mc.lastQueryFailed() && !rows.isEmpty() && !rows.first().isEmpty())
                idValue = rows.first().first();
        }
    }
    // A failed insert, a failed id query and an empty result all leave idValue invalid, and
    // toInt() then clears ok. One test therefore covers each of these paths as well as an id that
    // is not positive.
    bool ok = false;
    const int id = idValue.toInt(&ok);
    if (!ok || id <= 0) {
        writeDbLog(QStringLiteral("Insert into %1 failed: no new row id").arg(table));
        return notStored;
    }
    return id;
}

// True means that the statement ran. The number of rows it touched is not looked at, so a caller
// cannot conclude that the addressed row existed.
bool runStatement(const QString &sql)
{
    ManagedConnection mc(QStringLiteral("default"));
    const bool ok = mc.run(sql);
    if (!ok)
        writeDbLog(QStringLiteral("Statement failed: ") + sql);
    return ok;
}

// Used for log lines only; an invalid time gives an empty text.
QString dbDateText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

} // namespace

int insertDaySchedulePointToDB(int dayScheduleId, int offsetMin, int power)
{
    return insertRow(QStringLiteral("light_schedule_days"),
                     QStringLiteral("dayID, offsetMin, power"), dayScheduleId, offsetMin, power,
                     DaySchedulePointNotStored);
}

bool updateDaySchedulePointInDB(int dayScheduleId, int pointId, int offsetMin, int power)
{
    // Values are filled in by placeholder number, not by position in the text, so the arg() chain
    // must stay in the order id, offset, power, schedule although %4 stands before %2 in the first
    // form. Point 7 of schedule 3 with offset 90 and power 40 gives "SET offsetMin=90, power=40
    // WHERE id=7 AND dayID=3" on MySQL.
    const QString sql = isMsSql()
        ? QStringLiteral("With ctld As (SELECT TOP(1) offsetMin, power FROM light_schedule_days "
                         "WHERE (id=%1 AND dayID=%4))\n UPDATE ctld SET offsetMin=%2, power=%3;")
        : QStringLiteral("UPDATE light_schedule_days SET offsetMin=%2, power=%3 "
                         "WHERE id=%1 AND dayID=%4");
    return runStatement(sql.arg(pointId).arg(offsetMin).arg(power).arg(dayScheduleId));
}

bool deleteDaySchedulePointFromDB(int dayScheduleId, int pointId)
{
    return runStatement(QStringLiteral("DELETE FROM light_schedule_days WHERE id=%1 AND dayID=%2")
                            .arg(pointId)
                            .arg(dayScheduleId));
}

// The failure value differs from that of the point insert (-6 here, 0 there), so compare the
// result with the constant that belongs to this function.
int insertLightScheduleDayToDB(int lightScheduleId, int dayIndex, int dayScheduleId)
{
    return insertRow(QStringLiteral("light_schedule"),
                     QStringLiteral("scheduleID, dayIndex, dayScheduleID"), lightScheduleId,
                     dayIndex, dayScheduleId, LightScheduleDayNotStored);
}

bool updateLightScheduleDayInDB(int lightScheduleId, int recordId, int dayIndex,
                                int dayScheduleId)
{
    // In the first form the update goes through the WITH expression to the table row it selects,
    // and TOP(1) holds it to one row. The numbering rule is the same as for points: %1 record, %2
    // day index, %3 day schedule, %4 light schedule.
    const QString sql = isMsSql()
        ? QStringLiteral("With ctlr As (SELECT TOP(1) dayIndex, dayScheduleID FROM light_schedule "
                         "WHERE (id=%1 AND scheduleID=%4))\n UPDATE ctlr SET dayIndex=%2, "
                         "dayScheduleID=%3;")
        : QStringLiteral("UPDATE light_schedule SET dayIndex=%2, dayScheduleID=%3 "
                         "WHERE id=%1 AND scheduleID=%4");
    return runStatement(sql.arg(recordId).arg(dayIndex).arg(dayScheduleId).arg(lightScheduleId));
}

bool deleteLightScheduleDayFromDB(int lightScheduleId, int recordId)
{
    return runStatement(QStringLiteral("DELETE FROM light_schedule WHERE id=%1 AND scheduleID=%2")
                            .arg(recordId)
                            .arg(lightScheduleId));
}

bool loadLightSchedules(const std::function<void(const DaySchedulePointRow &)> &onPoint,
                        const std::function<void(const LightScheduleDayRow &)> &onDay)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> points
        = mc.query(QStringLiteral("SELECT dayID, id, offsetMin, power FROM light_schedule_days;"));
    // Saved now because the second query on this connection replaces the failure state.
    const bool pointsOk = !mc.lastQueryFailed();
    for (const QVariantMap &row : points) {
        DaySchedulePointRow p;
        p.dayId = row.value(QStringLiteral("dayID")).toInt();
        p.id = row.value(QStringLiteral("id")).toInt();
        p.offsetMin = row.value(QStringLiteral("offsetMin")).toInt();
        p.power = row.value(QStringLiteral("power")).toInt();
        // An empty callback is allowed and skips the rows. The callbacks run while this function
        // still holds its connection.
        if (onPoint)
            onPoint(p);
    }
    // Runs even when the first read failed, so the day rows still arrive.
    const QList<QVariantMap> days = mc.query(
        QStringLiteral("SELECT scheduleID, id, dayIndex, dayScheduleID FROM light_schedule;"));
    const bool daysOk = !mc.lastQueryFailed();
    for (const QVariantMap &row : days) {
        LightScheduleDayRow d;
        d.scheduleId = row.value(QStringLiteral("scheduleID")).toInt();
        d.id = row.value(QStringLiteral("id")).toInt();
        d.dayIndex = row.value(QStringLiteral("dayIndex")).toInt();
        d.dayScheduleId = row.value(QStringLiteral("dayScheduleID")).toInt();
        if (onDay)
            onDay(d);
    }
    if (!pointsOk || !daysOk)
        writeDbLog(QStringLiteral("loadLightSchedules: a read failed"));
    return pointsOk && daysOk;
}

namespace {

// Shared exit for the failures of loadDeletedChannels. The list is left as it stands, so it may
// hold channels that the final date check has not yet seen.
bool failDeleted()
{
    writeDbLog(QStringLiteral("Error function, return false"));
    return false;
}

// Returns 0 both when the query failed and when the key does not exist; ok tells the two apart.
int optionId(ManagedConnection &mc, const QString &shortName, bool &ok)
{
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?;"), {shortName});
    ok = !mc.lastQueryFailed();
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("id")).toInt();
}

} // namespace

// Works in three passes: collect the deleted channel ids, fill in name, serial and time span for
// each, then drop the entries without a valid span.
bool loadDeletedChannels(QVector<DeletedChannelInfo> &list)
{
    list.clear();
    writeDbLog(QStringLiteral("--------------------------"));
    writeDbLog(QStringLiteral("load Deleted objects. Send query"));
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> objects = mc.query(
        QStringLiteral("SELECT id, objectType FROM objects WHERE (deleted = 1) ORDER BY id;"));
    if (mc.lastQueryFailed())
        return failDeleted();
    for (const QVariantMap &row : objects) {
        bool ok = false;
        const int id = row.value(QStringLiteral("id")).toInt(&ok);
        if (!ok)
            continue;
        const QString type = row.value(QStringLiteral("objectType")).toString();
        // The prefix is tested here rather than in SQL, where LIKE would treat the underscore as a
        // wildcard. Case counts, so "Channel_" does not match.
        if (!type.startsWith(QLatin1String("channel_"), Qt::CaseSensitive))
            continue;
        DeletedChannelInfo info;
        info.id = id;
        list.append(info);
        writeDbLog(QStringLiteral("FounDelObject ") + QString::number(id) + QStringLiteral("; ")
                   + type);
    }
    // Leaves before the option keys are looked up, so missing keys are no failure when there is
    // nothing to describe.
    if (list.isEmpty())
        return true;
    writeDbLog(QStringLiteral("Found ") + QString::number(list.size())
               + QStringLiteral(" deleted channels"));

    bool nameOk = false, serialOk = false;
    const int chNameId = optionId(mc, QStringLiteral("channel.name"), nameOk);
    writeDbLog(QStringLiteral("chNameId options id=") + QString::number(chNameId));
    const int sensorIdStrId = optionId(mc, QStringLiteral("channel.sensorIDStr"), serialOk);
    if (!nameOk || !serialOk || chNameId == 0 || sensorIdStrId == 0)
        return failDeleted();

    // Several rows may exist for one option; ordering by id lets the code below take the last one
    // as the current value.
    const QString optionSql = QStringLiteral(
        "SELECT newValue FROM options WHERE (objectID=%1 AND optionID=%2) ORDER BY id;");
    const QString firstSql = isMsSql()
        ? QStringLiteral("SELECT TOP(1) dt FROM channelvalues WHERE objectID=%1 ORDER BY dt ASC;")
        : QStringLiteral("SELECT dt FROM channelvalues WHERE objectID=%1 ORDER BY dt ASC LIMIT 1;");
    const QString lastSql = isMsSql()
        ? QStringLiteral("SELECT TOP(1) dt FROM channelvalues WHERE objectID=%1 ORDER BY dt DESC;")
        : QStringLiteral(
            "SELECT dt FROM channelvalues WHERE objectID=%1 ORDER BY dt DESC LIMIT 1;");

    for (DeletedChannelInfo &info : list) {
        const QList<QVariantMap> names = mc.query(optionSql.arg(info.id).arg(chNameId));
        if (mc.lastQueryFailed())
            return failDeleted();
        info.name = names.isEmpty() ? QString()
                                    : names.last().value(QStringLiteral("newValue")).toString();
        writeDbLog(QStringLiteral("objid=%1; name=").arg(info.id) + info.name);

        const QList<QVariantMap> serials = mc.query(optionSql.arg(info.id).arg(sensorIdStrId));
        if (mc.lastQueryFailed())
            return failDeleted();
        // Each row overwrites the one before, so the last row decides, and an unreadable last row
        // clears an earlier serial. The stored decimal text "255" becomes "FF".
        for (const QVariantMap &row : serials) {
            bool ok = false;
            const qlonglong serial
                = row.value(QStringLiteral("newValue")).toString().toLongLong(&ok, 10);
            info.serial = ok ? QString::number(serial, 16).toUpper() : QString();
        }
        writeDbLog(QStringLiteral("objid=%1; serial=").arg(info.id) + info.serial);

        const QList<QVariantMap> first = mc.query(firstSql.arg(info.id));
        if (mc.lastQueryFailed())
            return failDeleted();
        // Without stored values the times stay invalid, which is what the last pass filters on.
        if (!first.isEmpty())
            info.from = first.first().value(QStringLiteral("dt")).toDateTime();
        const QList<QVariantMap> last = mc.query(lastSql.arg(info.id));
        if (mc.lastQueryFailed())
            return failDeleted();
        if (!last.isEmpty())
            info.to = last.first().value(QStringLiteral("dt")).toDateTime();
        writeDbLog(QStringLiteral("objid=%1; first=").arg(info.id) + dbDateText(info.from)
                   + QStringLiteral("; last=") + dbDateText(info.to));
    }

    // The index moves on only when an entry stays. After removeAt(0) the former entry 1 stands at
    // 0 and is checked next; a step in the loop header would skip it. The reference info must not
    // be used after the removal.
    for (int i = 0; i < list.size();) {
        const DeletedChannelInfo &info = list.at(i);
        const bool valid = info.from.isValid() && info.to.isValid();
        writeDbLog((valid ? QStringLiteral("Valid date from objid=")
                          : QStringLiteral("Invalid date from objid="))
                   + QString::number(info.id) + QStringLiteral("; from=") + dbDateText(info.from)
                   + QStringLiteral("; ") + dbDateText(info.to));
        if (valid)
            ++i;
        else
            list.removeAt(i);
    }
    return true;
}

bool loadChannelValuesFromDB(QVector<double> &times, QVector<double> &values, int channelId,
                             const QDateTime &from, const QDateTime &to, double &minimum,
                             double &maximum)
{
    // NaN serves both as "no minimum or maximum yet" and as the gap marker in the series.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    minimum = nan;
    maximum = nan;
    times.clear();
    values.clear();
    // The limits are bound as text in whole seconds, so milliseconds in from and to are dropped.
    const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT dt, newValue FROM channelvalues WHERE (objectID=%1 AND dt>=? AND "
                       "dt<=?) ORDER BY dt;")
            .arg(channelId),
        {from.toString(format), to.toString(format)});
    if (mc.lastQueryFailed()) {
        writeDbLog(
            QStringLiteral("loadChannelValuesFromDB: read of channel id=%1 failed").arg(channelId));
        return false;
    }
    times.reserve(rows.size());
    values.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const QDateTime dt = row.value(QStringLiteral("dt")).toDateTime();
        // The column holds hundredths: 2150 gives 21.5. Dividing 32768 by 100.0 yields the same
        // double as the literal 327.68, so the exact comparison below is reliable.
        double value = row.value(QStringLiteral("newValue")).toInt() / 100.0;
        // The stored values 32768 and -32768 mark a break in the series.
        if (value == 327.68 || value == -327.68) {
            // The gap keeps its place in both vectors, so their indexes stay paired, and it does
            // not touch minimum or maximum.
            value = nan;
        } else {
            // The NaN test lets the first number in; a comparison with NaN is false, so without it
            // minimum would stay NaN. The values 21.5 and 19 leave minimum 19 and maximum 21.5.
            if (std::isnan(minimum) || value < minimum)
                minimum = value;
            if (std::isnan(maximum) || value > maximum)
                maximum = value;
        }
        // The seconds pass through an unsigned 32-bit number, which covers times from 1970 to
        // early 2106.
        times.append(double(quint32(dt.toSecsSinceEpoch())));
        values.append(value);
    }
    return true;
}

// Red sits in the lowest byte, the reverse of the usual 0xRRGGBB order: 0xFF8010 gives
// "rgb(16,128,255)". Bits above 23 are ignored.
QString rgbStringFromInt(int color)
{
    return QStringLiteral("rgb(%1,%2,%3)")
        .arg(color & 0xff)
        .arg((color >> 8) & 0xff)
        .arg((color >> 16) & 0xff);
}

// The alpha component is dropped, so a translucent colour comes out opaque.
QString rgbStringFromColor(const QColor &color)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}
