#include "channels/channelhistory.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "net/ipollservercommand.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace {

QMutex &idMutex()
{
    static QMutex m;
    return m;
}

// Per channel: the id after the last one handed out in this process.
QHash<int, qint64> &nextIds()
{
    static QHash<int, qint64> ids;
    return ids;
}

// Channels whose largest stored value id is read again before their next batch, although
// they took ids here before: a batch of theirs was refused, perhaps on ids that another
// writer of the table took meanwhile. Guarded by idMutex().
QSet<int> &idsToReadAgain()
{
    static QSet<int> channels;
    return channels;
}

// The channels whose largest stored value id is to be read: those that took no ids here
// yet and those of a refused batch. For the others the ids handed out here lie above every
// row of theirs, so that the read would not change the ids they take.
QVector<int> channelsToReadIdsOf(const QVector<int> &channels)
{
    QMutexLocker lock(&idMutex());
    QVector<int> result;
    for (int c : channels) {
        if (!nextIds().contains(c) || idsToReadAgain().contains(c))
            result.append(c);
    }
    return result;
}

const QString devicesLog = QStringLiteral("Devices");

bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

// Date-times are bound in local time with whole seconds.
QDateTime wholeSeconds(const QDateTime &dt)
{
    return dt.isValid() ? QDateTime::fromSecsSinceEpoch(dt.toSecsSinceEpoch()) : QDateTime();
}

QString timeText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
}

// The time of record i of a pack whose first record is at firstSecs; defined below.
QDateTime recordTime(qint64 firstSecs, int i, int intervalSeconds);

// The number of records a pack really carries: the count it claims, but never more than
// its values (a short pack must not be read past its end).
int recordsOfPack(const QString &what, int channelId, unsigned count, int available)
{
    if (qint64(count) != qint64(available)) {
        writeDebugLog(QStringLiteral("%1: pack of channel %2 claims %3 records and carries %4")
                          .arg(what)
                          .arg(channelId)
                          .arg(count)
                          .arg(available),
                      devicesLog, 0);
    }
    return int(qMin<qint64>(count, available));
}

struct ValueRow
{
    int objectId;
    qint64 id;
    QDateTime dt;
    int value;
};

struct LogRow
{
    int objectId;
    int id;
    qint64 record;
    QDateTime dt;
    QDateTime written;
    int value;
    int rssi;
};

// The rows of one write: rows up to end (exclusive) in its table's list belong to it.
struct WritePart
{
    QString what;
    int end;
};

QString valueRowsHead()
{
    return QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) VALUES ");
}

QString logRowsHead()
{
    return QStringLiteral("INSERT INTO logchannelvalues (objectID, id, logId, dt, dtWrite, "
                          "newValue, rssi) VALUES ");
}

// Rows a statement within the placeholder limits of both servers.
int valueChunk()
{
    return isMsSql() ? 500 : 1000;
}

int logChunk()
{
    return isMsSql() ? 250 : 1000;
}

void bindRow(QVariantList &bound, const ValueRow &r)
{
    bound << r.objectId << r.id << r.dt << r.value;
}

void bindRow(QVariantList &bound, const LogRow &r)
{
    bound << r.objectId << r.id << r.record << r.dt << r.written << r.value << r.rssi;
}

// The rows' values as the text of the statement, for MySQL: a portion's thousand rows then
// cost the server and the driver no thousands of placeholders to describe, convert and
// bind. Only numbers and date-times of our own are written, never text from outside.
void appendField(QByteArray &sql, qint64 v)
{
    char digits[24];
    char *p = digits + sizeof digits;
    quint64 u = v < 0 ? 0 - quint64(v) : quint64(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        *--p = '-';
    sql.append(p, int(digits + sizeof digits - p));
}

void appendDigits(char *p, int value, int width)
{
    for (int k = width - 1; k >= 0; --k) {
        p[k] = char('0' + value % 10);
        value /= 10;
    }
}

// 'yyyy-MM-dd hh:mm:ss' of the local date-time, as a bound date-time is stored; NULL, which
// the columns refuse, for a time that has none.
void appendField(QByteArray &sql, const QDateTime &dt)
{
    const QDate date = dt.isValid() ? dt.date() : QDate();
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
        sql += "NULL";
        return;
    }
    const QTime time = dt.time();
    char text[21] = "'0000-00-00 00:00:00";
    appendDigits(text + 1, date.year(), 4);
    appendDigits(text + 6, date.month(), 2);
    appendDigits(text + 9, date.day(), 2);
    appendDigits(text + 12, time.hour(), 2);
    appendDigits(text + 15, time.minute(), 2);
    appendDigits(text + 18, time.second(), 2);
    sql.append(text, 20);
    sql += '\'';
}

// "(a,b,...)" of the fields.
template<class... Fields> void appendRow(QByteArray &sql, const Fields &...fields)
{
    char separator = '(';
    ((sql += separator, separator = ',', appendField(sql, fields)), ...);
    sql += ')';
}

void appendRow(QByteArray &sql, const ValueRow &r)
{
    appendRow(sql, qint64(r.objectId), r.id, r.dt, qint64(r.value));
}

void appendRow(QByteArray &sql, const LogRow &r)
{
    appendRow(sql, qint64(r.objectId), qint64(r.id), r.record, r.dt, r.written, qint64(r.value),
              qint64(r.rssi));
}

// Multi-row inserts of rows in chunks of at most `chunk`; failed(start, end) is told of
// every chunk not stored. Returns the rows stored.
template<class Row, class Failed>
int insertRows(ManagedConnection &mc, const QString &head, const QString &rowMarks, int columns,
               int chunk, const QVector<Row> &rows, Failed failed)
{
    int stored = 0;
    for (int start = 0; start < rows.size(); start += chunk) {
        const int end = qMin(rows.size(), start + chunk);
        if (!isMsSql()) {
            QByteArray sql = head.toLatin1();
            sql.reserve(sql.size() + (end - start) * 8 * (columns + 2));
            for (int i = start; i < end; ++i) {
                if (i > start)
                    sql += ',';
                appendRow(sql, rows.at(i));
            }
            if (mc.run(QString::fromLatin1(sql)))
                stored += end - start;
            else
                failed(start, end);
            continue;
        }
        QString sql;
        sql.reserve(head.size() + (end - start) * (rowMarks.size() + 1));
        sql += head;
        QVariantList bound;
        bound.reserve((end - start) * columns);
        for (int i = start; i < end; ++i) {
            if (i > start)
                sql += QLatin1Char(',');
            sql += rowMarks;
            bindRow(bound, rows.at(i));
        }
        if (mc.run(sql, bound))
            stored += end - start;
        else
            failed(start, end);
    }
    return stored;
}

void logValueRowsLost(const QString &what, const QVector<ValueRow> &rows, int start, int end)
{
    writeDbLog(QStringLiteral("%1: %2 values of channel %3 from %4 not stored")
                   .arg(what)
                   .arg(end - start)
                   .arg(rows.at(start).objectId)
                   .arg(timeText(rows.at(start).dt)));
}

void logLogRowsLost(const QVector<LogRow> &rows, int start, int end)
{
    writeDbLog(QStringLiteral("setLogValue: records %1..%2 of channel %3 not stored")
                   .arg(rows.at(start).record)
                   .arg(rows.at(end - 1).record)
                   .arg(rows.at(start).objectId));
}

// Every write whose rows lie in [start, end) is told of its rows there.
template<class Tell>
void forEachPartIn(const QVector<WritePart> &parts, int start, int end, Tell tell)
{
    int from = 0;
    for (const WritePart &part : parts) {
        const int a = qMax(from, start);
        const int b = qMin(part.end, end);
        if (a < b)
            tell(part, a, b);
        from = part.end;
    }
}

// "?,?,?": one placeholder for each channel, whose id is bound.
QString channelMarks(const QVector<int> &channels, QVariantList &bound)
{
    QStringList marks;
    for (int c : channels) {
        marks << QStringLiteral("?");
        bound << c;
    }
    return marks.join(QLatin1Char(','));
}

thread_local HistoryWriteBatch *openBatch = nullptr;

} // namespace

struct HistoryWriteBatch::Data
{
    QVector<ValueRow> values;
    QVector<WritePart> valueParts;
    QVector<LogRow> log;
    QVector<WritePart> logParts;

    // What readValueState() read.
    bool stateRead = false;
    QDateTime first;
    QDateTime last;
    QSet<int> channels;
    QHash<int, qint64> largest;
    QHash<int, QSet<qint64>> times;

    // The times of the portion's records, converted to local time once for all the writes
    // that share the first record's time and the interval.
    qint64 timesFrom = 0;
    int timesInterval = 0;
    QVector<QDateTime> recordTimes;
};

HistoryWriteBatch::HistoryWriteBatch() : d(new Data), outer(openBatch)
{
    openBatch = this;
}

HistoryWriteBatch::~HistoryWriteBatch()
{
    openBatch = outer;
}

HistoryWriteBatch *HistoryWriteBatch::current()
{
    return openBatch;
}

bool HistoryWriteBatch::readValueState(ManagedConnection &mc, const QVector<int> &channels,
                                       const QDateTime &first, const QDateTime &last)
{
    d->stateRead = false;
    d->largest.clear();
    d->times.clear();
    if (channels.isEmpty())
        return false;
    const QVector<int> unknown = channelsToReadIdsOf(channels);
    if (!unknown.isEmpty()) {
        QVariantList bound;
        const QList<QVariantMap> ids = mc.query(
            QStringLiteral("SELECT objectID, MAX(id) AS maxId FROM channelvalues WHERE objectID "
                           "IN (%1) GROUP BY objectID")
                .arg(channelMarks(unknown, bound)),
            bound);
        if (mc.lastQueryFailed())
            return false;
        for (const QVariantMap &row : ids) {
            bool ok = false;
            const qint64 largest = row.value(QStringLiteral("maxId")).toLongLong(&ok);
            if (!ok)
                return false;
            d->largest.insert(row.value(QStringLiteral("objectID")).toInt(), largest);
        }
        QMutexLocker lock(&idMutex());
        for (int c : unknown)
            idsToReadAgain().remove(c);
    }
    QVariantList bound;
    const QString in = channelMarks(channels, bound);
    const QDateTime from = wholeSeconds(first);
    const QDateTime to = wholeSeconds(last);
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT objectID, dt FROM channelvalues WHERE objectID IN (%1) AND dt>=? "
                       "AND dt<=?")
            .arg(in),
        bound + QVariantList {from, to});
    if (mc.lastQueryFailed())
        return false;
    for (const QVariantMap &row : rows) {
        d->times[row.value(QStringLiteral("objectID")).toInt()].insert(
            row.value(QStringLiteral("dt")).toDateTime().toSecsSinceEpoch());
    }
    d->channels = QSet<int>(channels.begin(), channels.end());
    d->first = from;
    d->last = to;
    d->stateRead = true;
    return true;
}

bool HistoryWriteBatch::flush(ManagedConnection &mc)
{
    const int values = insertRows(
        mc, valueRowsHead(), QStringLiteral("(?, ?, ?, ?)"), 4, valueChunk(), d->values,
        [this](int start, int end) {
            forEachPartIn(d->valueParts, start, end, [this](const WritePart &part, int a, int b) {
                logValueRowsLost(part.what, d->values, a, b);
            });
        });
    const int log = insertRows(mc, logRowsHead(), QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"), 7,
                               logChunk(), d->log, [this](int start, int end) {
                                   forEachPartIn(d->logParts, start, end,
                                                 [this](const WritePart &, int a, int b) {
                                                     logLogRowsLost(d->log, a, b);
                                                 });
                               });
    const bool all = values == d->values.size() && log == d->log.size();
    if (!all) {
        QMutexLocker lock(&idMutex());
        for (int c : qAsConst(d->channels))
            idsToReadAgain().insert(c);
    }
    *d = Data();
    return all;
}

namespace {

QDateTime recordTime(qint64 firstSecs, int i, int intervalSeconds)
{
    const qint64 secs = firstSecs + qint64(i) * intervalSeconds;
    HistoryWriteBatch *batch = HistoryWriteBatch::current();
    if (!batch || i < 0 || i >= 4096)
        return QDateTime::fromSecsSinceEpoch(secs);
    HistoryWriteBatch::Data &d = batch->data();
    if (d.timesFrom != firstSecs || d.timesInterval != intervalSeconds) {
        d.timesFrom = firstSecs;
        d.timesInterval = intervalSeconds;
        d.recordTimes.resize(0);
    }
    while (d.recordTimes.size() <= i)
        d.recordTimes.append(QDateTime::fromSecsSinceEpoch(
            firstSecs + qint64(d.recordTimes.size()) * intervalSeconds));
    return d.recordTimes.at(i);
}

// Multi-row inserts into channelvalues, or the rows handed to the open batch. Returns the
// rows stored (or handed over); failures are logged.
int insertValueRows(ManagedConnection &mc, const QVector<ValueRow> &rows, const QString &what)
{
    if (HistoryWriteBatch *batch = HistoryWriteBatch::current()) {
        HistoryWriteBatch::Data &d = batch->data();
        d.values += rows;
        d.valueParts.append({what, d.values.size()});
        return rows.size();
    }
    return insertRows(mc, valueRowsHead(), QStringLiteral("(?, ?, ?, ?)"), 4, valueChunk(), rows,
                      [&](int start, int end) { logValueRowsLost(what, rows, start, end); });
}

// The largest id of the channels' value rows (0 when there are none), or false when it
// cannot be read.
bool largestValueId(ManagedConnection &mc, const QVector<int> &channels, qint64 &largest,
                    QVariant &raw)
{
    if (HistoryWriteBatch *batch = HistoryWriteBatch::current()) {
        const HistoryWriteBatch::Data &d = batch->data();
        bool known = d.stateRead && !channels.isEmpty();
        for (int c : channels)
            known = known && d.channels.contains(c);
        if (known) {
            largest = 0;
            for (int c : channels)
                largest = qMax(largest, d.largest.value(c, 0));
            raw = largest;
            return true;
        }
    }
    QVariantList bound;
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT MAX(id) AS maxId FROM channelvalues WHERE objectID IN (%1)")
            .arg(channelMarks(channels, bound)),
        bound);
    if (mc.lastQueryFailed() || rows.isEmpty())
        return false;
    raw = rows.first().value(QStringLiteral("maxId"));
    if (raw.isNull()) {
        largest = 0;
        return true;
    }
    bool ok = false;
    largest = raw.toLongLong(&ok);
    return ok;
}

// The times, in seconds since the epoch, of the channel's value rows from first to last,
// both included: a pack leaves out the records that the channel holds at these times.
QSet<qint64> storedValueTimes(ManagedConnection &mc, int channelId, const QDateTime &first,
                              const QDateTime &last)
{
    if (HistoryWriteBatch *batch = HistoryWriteBatch::current()) {
        const HistoryWriteBatch::Data &d = batch->data();
        // The times read for the whole portion: those outside this span are never asked.
        if (d.stateRead && d.channels.contains(channelId) && first >= d.first && last <= d.last)
            return d.times.value(channelId);
    }
    QSet<qint64> times;
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT dt FROM channelvalues WHERE objectID=? AND dt>=? AND dt<=?"),
        {channelId, first, last});
    for (const QVariantMap &row : rows)
        times.insert(row.value(QStringLiteral("dt")).toDateTime().toSecsSinceEpoch());
    return times;
}

// The channel's held series is stale after its history was rewritten: the cache drops
// it and the client workstations drop theirs.
void tellCacheAndClients(int channelId)
{
    CacheProcessor::findAndClearCache(channelId);
    broadcastCacheUpdate(channelId);
}

} // namespace

void broadcastCacheUpdate(int channelId)
{
    if (IPollServerCommand *command
        = IPollServerCommand::findCommand(QStringLiteral("ChNeedCacheUpdate")))
        command->parseRequest(QVariantMap {{QStringLiteral("chID"), channelId}}, nullptr);
}

int reserveChannelValueIds(const QVector<int> &objectIds, int largestStored, int count)
{
    QMutexLocker lock(&idMutex());
    qint64 first = qint64(largestStored) + 1;
    for (int id : objectIds)
        first = qMax(first, nextIds().value(id, 1));
    for (int id : objectIds)
        nextIds().insert(id, first + qMax(0, count));
    return int(first);
}

int takeNextChannelValueIds(int objectId, int count)
{
    QMutexLocker lock(&idMutex());
    const auto it = nextIds().find(objectId);
    if (it == nextIds().end())
        return -1;
    const qint64 first = it.value();
    it.value() = first + qMax(0, count);
    return int(first);
}

void forgetChannelValueIds()
{
    QMutexLocker lock(&idMutex());
    nextIds().clear();
    idsToReadAgain().clear();
}

int clampStoredValue(double value, bool *clamped)
{
    int result;
    bool changed = false;
    if (!std::isfinite(value)) {
        result = -32768;
        changed = true;
    } else if (value == -32768.0) {
        result = -32768;
    } else if (value > 32767.0) {
        result = 32767;
        changed = true;
    } else if (value < -32767.0) {
        // Never the no-value mark: a value below the range stays a value.
        result = -32767;
        changed = true;
    } else {
        result = int(std::lround(value));
    }
    if (clamped)
        *clamped = changed;
    return result;
}

namespace ChannelHistory {

int setLogValue(int channelId, ChannelLogIds &ids, int packId, const QVector<short> &values,
                const QDateTime &first, unsigned firstRecord, unsigned count, int rssi,
                int intervalSeconds, ManagedConnection &connection)
{
    if (packId != channelId) {
        writeDebugLog(QStringLiteral("setLogValue invalid channel ID not equal in pack!! idPack=")
                          + QString::number(packId) + QStringLiteral(" idSens=")
                          + QString::number(channelId),
                      devicesLog, 0);
        return 0;
    }
    int lastId = getEnd_Id_InLogDb(channelId, ids);
    qint64 lastLogId = getEnd_logId_Db(channelId, ids);

    const int n = recordsOfPack(QStringLiteral("setLogValue"), channelId, count, values.size());
    const QDateTime start = wholeSeconds(first);
    const qint64 startSecs = start.toSecsSinceEpoch();
    if (n == 0 || !start.isValid())
        return 0;
    const QDateTime end = start.addSecs(qint64(n - 1) * intervalSeconds);

    if (replaceOverlappingHistory) {
        const QVariantList span {channelId, start, end};
        const QList<QVariantMap> inside = connection.query(
            QStringLiteral("SELECT id FROM logchannelvalues WHERE objectID=? AND dt>? AND dt<?"),
            span);
        if (!inside.isEmpty()) {
            writeDbLog(QStringLiteral("Delete intersection data log 1, Obj=%1 from %2  to %3; "
                                      "intersectionCols=%4")
                           .arg(channelId)
                           .arg(timeText(start), timeText(end))
                           .arg(inside.size()));
            connection.run(
                QStringLiteral("DELETE FROM logchannelvalues WHERE objectID=? AND dt>? AND dt<?"),
                span);
            writeDbLog(QStringLiteral("End Delete intersection data log 2"));
            ids.lastLogIdInDb = -1;
        }
    }

    if (qint64(firstRecord) + qint64(count) <= lastLogId && !replaceOverlappingHistory)
        return 0;

    const QDateTime dtWrite = wholeSeconds(clockNow());
    ids.lastLogIdInDb = -1;
    const int storedRssi = clampStoredValue(rssi);
    // Plain multi-row inserts: a row that cannot be stored is an error to see in the log,
    // not a record to skip silently.
    QVector<LogRow> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const qint64 record = qint64(firstRecord) + i;
        if (lastLogId != 0 && record <= lastLogId)
            continue;
        ids.lastIdInLogDb = -1;
        ++lastId;
        rows.append({channelId, lastId, record, recordTime(startSecs, i, intervalSeconds), dtWrite,
                     int(values.at(i)), storedRssi});
        // The last record written, not a count: a log that starts again at record 0 is
        // written whole, record 1 included.
        lastLogId = record;
    }
    if (HistoryWriteBatch *batch = HistoryWriteBatch::current()) {
        HistoryWriteBatch::Data &d = batch->data();
        d.log += rows;
        d.logParts.append({QString(), d.log.size()});
        if (!rows.isEmpty()) {
            // What the two queries answer once the rows are stored.
            ids.lastIdInLogDb = lastId;
            ids.lastLogIdInDb = int(lastLogId);
        }
        return rows.size();
    }
    return insertRows(connection, logRowsHead(), QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"), 7,
                      logChunk(), rows,
                      [&rows](int start, int end) { logLogRowsLost(rows, start, end); });
}

int setLogValueToLastChannelValuesTable(int channelId, int packId, const QVector<short> &values,
                                        const QDateTime &first, unsigned firstRecord,
                                        unsigned count, int intervalSeconds,
                                        ManagedConnection &connection)
{
    Q_UNUSED(firstRecord)
    if (packId != channelId) {
        writeDebugLog(QStringLiteral("setLogValueToLastChannelValuesTable invalid channel ID not "
                                     "equal in pack!! idPack=")
                          + QString::number(packId) + QStringLiteral(" idSens=")
                          + QString::number(channelId),
                      devicesLog, 0);
        return 0;
    }
    const int n = recordsOfPack(QStringLiteral("setLogValueToLastChannelValuesTable"), channelId,
                                count, values.size());
    const QDateTime start = wholeSeconds(first);
    const qint64 startSecs = start.toSecsSinceEpoch();
    if (!start.isValid())
        return 0;
    const QDateTime end = start.addSecs(qint64(qMax(0, n - 1)) * intervalSeconds);

    if (replaceOverlappingHistory && n > 0) {
        const QVariantList span {channelId, start, end};
        const QList<QVariantMap> inside = connection.query(
            QStringLiteral("SELECT id, dt FROM channelvalues WHERE objectID=? AND dt>? AND dt<?"),
            span);
        if (!inside.isEmpty()) {
            writeDbLog(
                QStringLiteral("Delete intersection data 2, Obj=%1 from %2  to %3; interNumber=%4")
                    .arg(channelId)
                    .arg(timeText(start), timeText(end))
                    .arg(inside.size()));
            connection.run(
                QStringLiteral("DELETE FROM channelvalues WHERE objectID=? AND dt>? AND dt<?"),
                span);
            writeDbLog(QStringLiteral("Delete intersection data 2"));
        }
    }

    qint64 largest = 0;
    QVariant raw;
    if (!largestValueId(connection, {channelId}, largest, raw)) {
        qCDebug(logCategoryWarning).noquote() << "ErrorGetMaxId " << raw.toString();
        return 0;
    }
    int written = 0;
    if (n > 0) {
        const QSet<qint64> stored = storedValueTimes(connection, channelId, start, end);
        const qint64 firstId = reserveChannelValueIds({channelId}, int(largest), n);
        QVector<ValueRow> rows;
        rows.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QDateTime dt = recordTime(startSecs, i, intervalSeconds);
            if (!stored.contains(dt.toSecsSinceEpoch()))
                rows.append({channelId, firstId + i, dt, int(values.at(i))});
        }
        written = insertValueRows(connection, rows,
                                  QStringLiteral("setLogValueToLastChannelValuesTable"));
    }
    tellCacheAndClients(channelId);
    return written;
}

int setLogValueToLastChannelValuesTable(int channelId, int packId, const QVector<short> &values,
                                        const QDateTime &first, unsigned firstRecord,
                                        unsigned count, int secondId,
                                        const QVector<short> &secondValues, int intervalSeconds,
                                        ManagedConnection &connection)
{
    Q_UNUSED(firstRecord)
    if (packId != channelId) {
        writeDebugLog(QStringLiteral("setLogValueToLastChannelValuesTable invalid channel ID not "
                                     "equal in pack!! idPack=")
                          + QString::number(packId) + QStringLiteral(" idSens=")
                          + QString::number(channelId),
                      devicesLog, 0);
        return 0;
    }
    const int n = recordsOfPack(QStringLiteral("setLogValueToLastChannelValuesTable"), channelId,
                                count, qMin(values.size(), secondValues.size()));
    const QDateTime start = wholeSeconds(first);
    const qint64 startSecs = start.toSecsSinceEpoch();
    if (!start.isValid())
        return 0;
    const QDateTime end = start.addSecs(qint64(qMax(0, n - 1)) * intervalSeconds);

    // Stored rows are measured values: only the switch that asks for it replaces them.
    if (replaceOverlappingHistory && n > 0) {
        const QVariantList span {channelId, secondId, start, end};
        const QList<QVariantMap> inside = connection.query(
            QStringLiteral("SELECT id, dt FROM channelvalues WHERE objectID IN (?, ?) AND dt>? "
                           "AND dt<?"),
            span);
        if (!inside.isEmpty()) {
            writeDbLog(
                QStringLiteral("Delete intersection data 3, Obj=%1 from %2  to %3; interNumber=%4")
                    .arg(channelId)
                    .arg(timeText(start), timeText(end))
                    .arg(inside.size()));
            connection.run(QStringLiteral("DELETE FROM channelvalues WHERE objectID IN (?, ?) AND "
                                          "dt>? AND dt<?"),
                           span);
            writeDbLog(QStringLiteral("Delete intersection data 3"));
        }
    }

    qint64 largest = 0;
    QVariant raw;
    if (!largestValueId(connection, {channelId, secondId}, largest, raw)) {
        qCDebug(logCategoryWarning).noquote() << "ErrorGetMaxId " << raw.toString();
        return 0;
    }
    int written = 0;
    if (n > 0) {
        // Each channel leaves out the records at times it holds already; the two rows of a
        // point keep one id either way.
        const QSet<qint64> stored = storedValueTimes(connection, channelId, start, end);
        const QSet<qint64> storedSecond = storedValueTimes(connection, secondId, start, end);
        const qint64 firstId = reserveChannelValueIds({channelId, secondId}, int(largest), n);
        QVector<ValueRow> rows;
        rows.reserve(2 * n);
        int points = 0;
        for (int i = 0; i < n; ++i) {
            const QDateTime dt = recordTime(startSecs, i, intervalSeconds);
            const qint64 t = dt.toSecsSinceEpoch();
            const int before = rows.size();
            if (!stored.contains(t))
                rows.append({channelId, firstId + i, dt, int(values.at(i))});
            if (!storedSecond.contains(t))
                rows.append({secondId, firstId + i, dt, int(secondValues.at(i))});
            points += rows.size() > before ? 1 : 0;
        }
        const int inserted = insertValueRows(connection, rows,
                                             QStringLiteral("setLogValueToLastChannelValuesTable"));
        // A point counts when something of it was to be stored and every row was.
        written = inserted == rows.size() ? points : 0;
    }
    CacheProcessor::findAndClearCache(channelId);
    CacheProcessor::findAndClearCache(secondId);
    broadcastCacheUpdate(channelId);
    broadcastCacheUpdate(secondId);
    return written;
}

int getIdBeforeTime(int channelId, int a, int b, int c)
{
    if (a < 1 || b < 1 || unsigned(c) > 65000u)
        return -1;
    const QDateTime t = wholeSeconds(clockNow()).addSecs(-(qint64(c) + qint64(a) * b));
    ManagedConnection mc(QStringLiteral("default"));
    const QVariantMap row = mc.queryRow(
        QStringLiteral("SELECT MAX(id) AS maxId FROM logchannelvalues WHERE objectID=? AND dt<?"),
        {channelId, t});
    bool ok = false;
    const int id = row.value(QStringLiteral("maxId")).toInt(&ok);
    return ok ? id : 0;
}

int getLogIdById(int channelId, int rowId)
{
    if (channelId == 0)
        return -1;
    ManagedConnection mc(QStringLiteral("default"));
    const QString sql = isMsSql()
        ? QStringLiteral("SELECT TOP(1) logId FROM logchannelvalues WHERE objectID=? AND id=?")
        : QStringLiteral("SELECT logId FROM logchannelvalues WHERE objectID=? AND id=? LIMIT 1");
    const QList<QVariantMap> rows = mc.query(sql, {channelId, rowId});
    if (rows.isEmpty())
        return 0;
    return rows.first().value(QStringLiteral("logId")).toInt();
}

int getEnd_logId_Db(int channelId, ChannelLogIds &ids)
{
    if (ids.lastLogIdInDb != -1)
        return ids.lastLogIdInDb;
    ManagedConnection mc(QStringLiteral("default"));
    const QString sql = isMsSql()
        ? QStringLiteral(
            "SELECT TOP(1) logId FROM logchannelvalues WHERE objectID=? ORDER BY id DESC")
        : QStringLiteral(
            "SELECT logId FROM logchannelvalues WHERE objectID=? ORDER BY id DESC LIMIT 1");
    const QList<QVariantMap> rows = mc.query(sql, {channelId});
    int result = -1;
    if (!rows.isEmpty()) {
        bool ok = false;
        const int value = rows.first().value(QStringLiteral("logId")).toInt(&ok);
        if (ok) {
            result = value;
        } else {
            qCDebug(logCategoryWarning).noquote() << "Error getEnd_logId_Db()=-1";
        }
    }
    ids.lastLogIdInDb = result;
    return result;
}

int getEnd_Id_InLogDb(int channelId, ChannelLogIds &ids)
{
    if (ids.lastIdInLogDb != -1)
        return ids.lastIdInLogDb;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT MAX(id) AS maxId FROM logchannelvalues WHERE objectID=?"),
                   {channelId});
    if (mc.lastQueryFailed() || rows.isEmpty()) {
        qCDebug(logCategoryWarning).noquote() << "Error getEnd_Id_InLogDb()=0";
        return 0;
    }
    const QVariant value = rows.first().value(QStringLiteral("maxId"));
    if (value.isNull()) {
        ids.lastIdInLogDb = 1;
        return 1;
    }
    bool ok = false;
    const int id = value.toInt(&ok);
    if (!ok) {
        qCDebug(logCategoryWarning).noquote() << "Error getEnd_Id_InLogDb()=0";
        return 0;
    }
    ids.lastIdInLogDb = id == -1 ? 1 : id;
    return ids.lastIdInLogDb;
}

int nextLogId(int channelId, ChannelLogIds &ids)
{
    const int r = getEnd_Id_InLogDb(channelId, ids);
    ids.lastLogIdInDb = 0;
    ids.lastIdInLogDb = r + 1;
    return r + 1;
}

int RemoveAllRecords(int channelId, ChannelLogIds &ids, int logId)
{
    if (channelId == 0)
        return 1;
    writeDbLog(
        QStringLiteral("Warning! RemoveAllRecords ID obj=%1 logid=%2").arg(channelId).arg(logId));
    ManagedConnection mc(QStringLiteral("default"));
    mc.run(QStringLiteral("DELETE FROM logchannelvalues WHERE objectID=? AND logId>?"),
           {channelId, logId});
    // The cached answers describe rows that are gone; without forgetting them the
    // records read again would all count as stored already.
    ids.lastLogIdInDb = -1;
    ids.lastIdInLogDb = -1;
    return 1;
}

bool readRssiHistory(int channelId, const QDateTime &from, const QDateTime &to,
                     QVector<double> &times, QVector<double> &levels)
{
    times.resize(0);
    levels.resize(0);
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return false;
    // The reading times are compared as the text of whole seconds, so that a range of whole
    // days takes the rows of its last second.
    const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    mc.connection->queryDtValues(
        QStringLiteral("SELECT %1, rssi FROM logchannelvalues "
                       "WHERE objectID = ? AND dt >= ? AND dt <= ?")
            .arg(mc.connection->calendarSecondsOf(QStringLiteral("dtWrite"))),
        times, levels, {channelId, from.toString(format), to.toString(format)});
    if (mc.lastQueryFailed()) {
        times.resize(0);
        levels.resize(0);
        return false;
    }
    return true;
}

} // namespace ChannelHistory
