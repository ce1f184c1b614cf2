// The statements WrapEventLogger runs on events_log, with their bound values, and the record
// read back from a row.

#include "events/journalstatements.h"

#include "db/managedconnection.h"
#include "events/logprocessor.h"
#include "events/wrapeventlogger.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

namespace JournalValues {

// Blocks the calling thread for 200 to 1999 microseconds. The length is random so that two writers
// that met on one id do not try again in step.
void pauseAfterTakenId()
{
    QThread::usleep(QRandomGenerator::global()->bounded(200u, 2000u));
}

// The key is stored in the args of journal rows. With another key, rows already written would
// count at the next start as records that name no event.
QString eventNameKey()
{
    return QStringLiteral("evName");
}

// Cuts the milliseconds off without rounding: 12:00:05.987 becomes 12:00:05. An invalid time comes
// back as it is. Writing and searching both go through here, so that equal times compare equal in
// the database.
QDateTime toSecond(const QDateTime &dt)
{
    if (!dt.isValid())
        return dt;
    QDateTime copy = dt;
    copy.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return copy;
}

// An empty object gives a null text, not "{}"; argsObject turns it back into an empty object.
QString indentedJson(const QJsonObject &object)
{
    if (object.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Text that is no JSON, or JSON that is no object, such as an array, gives an empty object, just
// as empty arguments do.
QJsonObject argsObject(const QString &args)
{
    if (args.isEmpty())
        return QJsonObject();
    return QJsonDocument::fromJson(args.toUtf8()).object();
}

} // namespace JournalValues

namespace {

using JournalValues::toSecond;

// An invalid time is bound as a NULL that still has the date type. In an UPDATE this clears the
// column, which is why pendingFromLine refuses an acknowledgement or a close without a readable
// time.
QVariant timeValue(const QDateTime &dt)
{
    return dt.isValid() ? QVariant(toSecond(dt)) : QVariant(QVariant::DateTime);
}

// Ids below 1 become NULL. Compared with NULL, the subselect below finds no session, so the column
// gets NULL too.
QVariant sessionValue(int sessionId)
{
    return sessionId > 0 ? QVariant(sessionId) : QVariant(QVariant::Int);
}

// A session is written only when its row exists: a journal row never refers to a session
// that was not stored (no session, id 0, a session of a failed login).
const char *const storedSessionSql = "(SELECT s.id FROM sessions s WHERE s.id = ?)";

// The column takes no NULL: empty arguments are written as empty text.
QVariant argsValue(const QString &args)
{
    // Qt binds a null QString as NULL, so null text is the one case replaced.
    return args.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(args);
}

} // namespace

// A column the row lacks reads as 0, an invalid time or empty text, so the names here must match
// the columns pageStatement selects. A NULL closeDT becomes an invalid time.
WrapEventLogger::SLog WrapEventLogger::recordFromRow(const QVariantMap &row)
{
    SLog record;
    record.id = row.value(QStringLiteral("id")).toInt();
    record.objectID = row.value(QStringLiteral("objectID")).toInt();
    record.messageID = row.value(QStringLiteral("messageID")).toInt();
    record.ackSession = row.value(QStringLiteral("ackSession")).toInt();
    const auto time = [&row](const char *key) {
        const QVariant v = row.value(QLatin1String(key));
        return v.isNull() ? QDateTime() : v.toDateTime();
    };
    record.openDT = time("openDT");
    record.closeDT = time("closeDT");
    record.ackDT = time("ackDT");
    record.mesType = LogProcessor::mesTypeToCode(row.value(QStringLiteral("mesType")).toString());
    record.args = row.value(QStringLiteral("args")).toString();
    return record;
}

// For a kind other than 0 and 1 the statement comes back empty, as with the other builders here.
WrapEventLogger::Statement WrapEventLogger::insertRecordStatement(int kind, const SLog &record)
{
    if (kind != 0 && kind != 1)
        return {};
    // The bound values follow the order of the question marks. The one for the session sits inside
    // the subselect put in for %1, so the session comes last.
    return {
        QStringLiteral("INSERT INTO events_log (id, objectID, messageID, openDT, mesType, args, "
                       "ackSession) VALUES (?, ?, ?, ?, ?, ?, %1);")
            .arg(QLatin1String(storedSessionSql)),
        {record.id, record.objectID, record.messageID, timeValue(record.openDT),
         LogProcessor::codeToMesType(record.mesType), argsValue(record.args),
         sessionValue(record.ackSession)}};
}

WrapEventLogger::Statement WrapEventLogger::ackStatement(int kind, int id, const QDateTime &dt,
                                                         int sessionId)
{
    if (kind != 0 && kind != 1)
        return {};
    // Here the subselect stands before the WHERE, so the session is bound between the time and the
    // id. A session without a row sets ackSession to NULL, even over an earlier value.
    return {QStringLiteral("UPDATE events_log SET ackDT = ?, ackSession = %1 WHERE id = ?;")
                .arg(QLatin1String(storedSessionSql)),
            {timeValue(dt), sessionValue(sessionId), id}};
}

WrapEventLogger::Statement WrapEventLogger::closeStatement(int kind, int id, const QDateTime &dt)
{
    if (kind != 0 && kind != 1)
        return {};
    // Does not look at the present closeDT, so running the same close twice leaves the same row.
    return {QStringLiteral("UPDATE events_log SET closeDT = ? WHERE id = ?;"), {timeValue(dt), id}};
}

// Replaces the whole args text, so args must hold everything the record is to keep, the event's
// name included, and not just the new comment.
WrapEventLogger::Statement WrapEventLogger::commentStatement(int kind, int id, const QString &args,
                                                             int sessionId)
{
    if (kind != 0 && kind != 1)
        return {};
    return {QStringLiteral("UPDATE events_log SET args = ?, ackSession = %1 WHERE id = ?;")
                .arg(QLatin1String(storedSessionSql)),
            {argsValue(args), sessionValue(sessionId), id}};
}

// Reads backwards from startId, which is itself left out. If a page from 100 with count 3 gives
// 99, 97 and 96, the next page starts from 96.
WrapEventLogger::Statement WrapEventLogger::pageStatement(int kind, int startId, int count)
{
    const QString columns = QStringLiteral(
        "id, objectID, openDT, closeDT, ackDT, messageID, mesType, args, ackSession");
    if (kind == 0)
        return {QStringLiteral("SELECT %1 FROM events_log WHERE id < ? ORDER BY id DESC LIMIT ?;")
                    .arg(columns),
                {startId, count}};
    // TOP stands before the WHERE, so the count is bound first here, the reverse of the LIMIT
    // form.
    if (kind == 1)
        return {QStringLiteral("SELECT TOP (?) %1 FROM events_log WHERE id < ? ORDER BY id DESC;")
                    .arg(columns),
                {count, startId}};
    return {};
}

// Unlike insertRecordStatement, this writes a record with its close and acknowledgement times in
// one go. Times that are not valid are left out of the column list.
WrapEventLogger::Statement WrapEventLogger::importStatement(int kind, const SLog &record,
                                                            bool hasSession)
{
    if (kind != 0 && kind != 1)
        return {};
    QStringList columns {QStringLiteral("id"),      QStringLiteral("objectID"),
                         QStringLiteral("openDT"),  QStringLiteral("messageID"),
                         QStringLiteral("mesType"), QStringLiteral("args")};
    QStringList values;
    for (int i = 0; i < columns.size(); ++i)
        values.append(QStringLiteral("?"));
    QVariantList bound {record.id,
                        record.objectID,
                        timeValue(record.openDT),
                        record.messageID,
                        LogProcessor::codeToMesType(record.mesType),
                        argsValue(record.args)};
    // Column, placeholder and value are added together, which keeps the three lists in step. A
    // closed record without acknowledgement or session has seven columns and seven bound values;
    // the session's subselect also holds exactly one question mark.
    const auto add = [&](const char *column, const QString &placeholder, const QVariant &value) {
        columns.append(QLatin1String(column));
        values.append(placeholder);
        bound.append(value);
    };
    if (record.closeDT.isValid())
        add("closeDT", QStringLiteral("?"), timeValue(record.closeDT));
    if (record.ackDT.isValid())
        add("ackDT", QStringLiteral("?"), timeValue(record.ackDT));
    if (hasSession)
        add("ackSession", QLatin1String(storedSessionSql), sessionValue(record.ackSession));
    return {QStringLiteral("INSERT INTO events_log (%1) VALUES (%2);")
                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
            bound};
}

// Each row is wrapped as a QVariant holding a map, the form recordFromRow takes once unwrapped.
QVariantList WrapEventLogger::queryRows(const Statement &st)
{
    QVariantList rows;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> result = mc.query(st.sql, st.bound);
    for (const QVariantMap &row : result)
        rows.append(row);
    return rows;
}
