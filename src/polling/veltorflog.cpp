// The node logs of the wireless gateway: every node keeps its measurements numbered, so that
// what it measured while the radio link or this program was down is read afterwards and
// stored in the value history with the time it was measured.

#include "polling/veltorfdevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "channels/psychrometrics.h"
#include "db/managedconnection.h"

#include <QSet>

#include <optional>

namespace {

// The answer's record count is one byte.
constexpr int maxRecordsPerRead = 255;
// Least time between two reads of a node log that keeps being refused, and so between two
// warnings about it.
constexpr qint64 refusedLogRetrySeconds = 60;

QVector<short> shorts(const QVector<qint16> &values, int from, int count)
{
    QVector<short> result;
    result.reserve(count);
    for (int k = from; k < from + count && k < values.size(); ++k)
        result.append(values.at(k));
    return result;
}

// The devices count their time from 2000-01-01 00:00, local time: nothing a node logged lies
// before it.
QDateTime nodeTimeOrigin()
{
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// The records k (0 to n - 1) of a portion, the first measured at firstSecs and each one an
// interval after the one before, whose time lies from earliestSecs to nowSecs: [from, to).
void recordsInTime(qint64 firstSecs, int interval, qint64 earliestSecs, qint64 nowSecs, int n,
                   int *from, int *to)
{
    interval = qMax(1, interval);
    qint64 first = 0;
    if (firstSecs < earliestSecs)
        first = (earliestSecs - firstSecs + interval - 1) / interval;
    const qint64 end = firstSecs > nowSecs ? 0 : (nowSecs - firstSecs) / interval + 1;
    *from = qMax(*from, int(qMin<qint64>(first, n)));
    *to = qMin(*to, int(qMin<qint64>(end, n)));
}

} // namespace

int VeltoRfDevice::logPercentLoaded(int logStartId, int logCount, int logLastInDb)
{
    if (logCount <= 0)
        return 0;
    const double share = double(qint64(logLastInDb) - logStartId + 1) / logCount * 100.0;
    return qBound(0, int(share), 100);
}

bool VeltoRfDevice::parseLogCounter(const QVector<int> &values)
{
    SLogCounter counter;
    if (!decodeLogCounter(values, &counter) || counter.node != logNode)
        return false;
    if (counter.node >= nodes.size() || nodes.isEmpty()) {
        // The table shrank since the pass began: the next pass starts at the first node.
        logNode = 0;
        selectNextState();
        return true;
    }
    logCounterNode = counter.node;
    SSensor &record = nodes[logNode];
    record.logCount = counter.logCount;
    record.logStartId = counter.logStartId;
    if (record.channel1) {
        record.logLastInDb = record.channel1->getEnd_logId_Db();
        const int percent = logPercentLoaded(record.logStartId, record.logCount, record.logLastInDb);
        for (IChannel *channel : {record.channel1.data(), record.channel2.data()}) {
            if (channel)
                channel->setLogNodeCounters(record.logCount, record.logStartId,
                                            record.logLastInDb, unsigned(percent));
        }
    } else {
        // A node slot without a sensor is passed over; the nodes after it still have logs
        // to be counted.
        qCDebug(logCategoryCritical()).noquote() << QStringLiteral("Dev: ") + QString::number(getId())
                + QStringLiteral(" Error numberChannel Log Statistic");
    }
    if (logCounterNode < nodes.size() - 1) {
        ++logNode;
    } else {
        logNode = 0;
        selectNextState();
    }
    return true;
}

bool VeltoRfDevice::logReadHeldBack(const SSensor &record) const
{
    const auto refusal = logRefusals.constFind(record.sensorSerial);
    if (refusal == logRefusals.constEnd())
        return false;
    // A clock set back counts as the minute gone.
    const qint64 elapsed = clockNow().toSecsSinceEpoch() - refusal->atSeconds;
    return fullReadsStarted == refusal->fullReadsAt
        || (elapsed >= 0 && elapsed < refusedLogRetrySeconds);
}

ModbusDevice::SRequest VeltoRfDevice::nextLogRequest()
{
    for (;; ++logNode, logReadsOfNode = 0) {
        if (logNode < 0)
            logNode = 0;
        if (logNode >= nodes.size()) {
            logNode = 0;
            logReadsOfNode = 0;
            return SRequest();
        }
        SSensor &record = nodes[logNode];
        IChannel *c1 = record.channel1;
        IChannel *c2 = record.channel2;
        // The log of a node whose sensor another device measures goes into none of that
        // device's channels.
        if (!c1 || isFedByAnotherDevice(c1) || isFedByAnotherDevice(c2))
            continue;
        if (logReadHeldBack(record))
            continue;
        // The records of a portion are spaced by the measuring interval: without one of a
        // second or more they would run backwards or stack on one time.
        if (c1->getIntervalMeasure() < 1 || (c2 && c2->getIntervalMeasure() < 1)) {
            if (!logSkippedNodes.contains(logNode)) {
                logSkippedNodes.append(logNode);
                writeDebugLogByType(QStringLiteral("Device %1: sensor %2: log not read, no "
                                                   "measuring interval")
                                        .arg(getId())
                                        .arg(logNode),
                                    4, 0);
            }
            continue;
        }
        logSkippedNodes.removeAll(logNode);
        const qint64 end = qint64(record.logStartId) + record.logCount;
        if (end == qint64(record.logLastInDb) + 1 || end - 1 < 0)
            continue;
        const int perRead = qMin(c1->getRfLogCountRecordToTransmit(), maxRecordsPerRead);
        qint64 first;
        qint64 n;
        if (end - 1 < record.logLastInDb) {
            qCDebug(logCategoryInfo()).noquote()
                << QStringLiteral("Device ") + QString::number(getId()) + QStringLiteral(": Sensor ")
                    + QString::number(logNode) + QStringLiteral(": NewLogDetected !!!");
            first = record.logStartId;
            n = qMin<qint64>(perRead, record.logCount);
            c1->nextLogId();
            if (c2)
                c2->nextLogId();
            record.logRestarted = true;
        } else {
            first = qMax<qint64>(qint64(record.logLastInDb) + 1, record.logStartId);
            const qint64 left = end == first ? 1 : end - first;
            n = qMin<qint64>(perRead, left);
        }
        if (n > 0)
            return requestLogRead(logNode, int(first), int(n));
    }
}

void VeltoRfDevice::holdLogBack()
{
    if (logRefusals.size() >= maxNodeCount) {
        // Sensors gone from the table keep no entry.
        QSet<QString> present;
        for (const SSensor &node : qAsConst(nodes))
            present.insert(node.sensorSerial);
        for (auto it = logRefusals.begin(); it != logRefusals.end();)
            it = present.contains(it.key()) ? std::next(it) : logRefusals.erase(it);
    }
    logRefusals.insert(nodes.at(logNode).sensorSerial,
                       {clockNow().toSecsSinceEpoch(), fullReadsStarted});
    ++logNode;
    logReadsOfNode = 0;
}

bool VeltoRfDevice::parseLogPortion(const QVector<int> &values)
{
    if (values.isEmpty())
        return false;
    const QString device = QStringLiteral("Dev: ") + QString::number(getId());
    if (logNode < 0 || logNode >= nodes.size() || !nodes.at(logNode).channel1) {
        qCDebug(logCategoryWarning()).noquote()
            << device + QStringLiteral(" answerRequestLogFromNode fail - Sens no have Channel 1");
        return true;
    }
    // A portion the gateway answered but that cannot be taken would come the same at once,
    // and a run of refusals would start the whole cycle over: the node is passed over until
    // the next full read, and at least a minute (logReadHeldBack). Its one line a refusal
    // says why.
    const auto putAside = [this](const QString &line) {
        qCDebug(logCategoryWarning()).noquote() << line;
        holdLogBack();
        return true;
    };
    if (values.size() < 19)
        return putAside(device
                        + QStringLiteral(" answerRequestLogFromNode fail - Error Length pack"));
    SSensor &record = nodes[logNode];
    const int node = (values.at(0) & 0xFF) << 8 | (values.at(1) & 0xFF);
    if (node != logNode)
        return putAside(device
                        + QStringLiteral(" answerRequestLogFromNode fail - not equal sensNimber "
                                         "answer and request"));
    const int n = values.at(18) & 0xFF;
    const int bytes = values.size() - 19;
    if (record.channel2 && bytes / 4 != n)
        return putAside(QStringLiteral("2channel - PackCount data not valid ") + QString::number(n)
                        + QStringLiteral(" <> ") + QString::number(bytes / 4));
    if (!record.channel2 && bytes / 2 != n)
        return putAside(QStringLiteral("1channel - PackCount data not valid ") + QString::number(n)
                        + QStringLiteral(" <> ") + QString::number(bytes / 2));
    SLogPortion portion;
    // A length that fits neither layout exactly (a stray byte after the records).
    if (!decodeLogPortion(values, &portion))
        return putAside(device
                        + QStringLiteral(" answerRequestLogFromNode fail - Error Length pack"));
    // The node's answers are taken again.
    logRefusals.remove(record.sensorSerial);
    if (portion.logStartId != record.logStartId || portion.logCount != record.logCount) {
        record.logStartId = portion.logStartId;
        record.logCount = portion.logCount;
    }
    if (n == 0) {
        ++logNode;
        logReadsOfNode = 0;
        return true;
    }
    int refused = 0;
    if (!storeLogPortion(logNode, portion, &refused)) {
        // Nothing of the portion is stored and the counters stay: the same records are read
        // again in the next pass. While the database stays away this repeats every pass, so
        // only the first failure of a run is logged.
        if (logStoreFailures++ == 0)
            writeDebugLogByType(QStringLiteral("Device %1: sensor %2: log records %3..%4 not "
                                               "stored, read again later")
                                    .arg(getId())
                                    .arg(logNode)
                                    .arg(portion.firstRecord)
                                    .arg(qint64(portion.firstRecord) + n - 1),
                                4, 0);
        // What the channels remember of the log may describe the rolled-back rows (a new
        // log begun for this portion): the next pass asks the database again.
        for (IChannel *channel : {record.channel1.data(), record.channel2.data()}) {
            if (channel)
                channel->forgetLogIds();
        }
        record.logRestarted = false;
        ++logNode;
        logReadsOfNode = 0;
        return true;
    }
    if (logStoreFailures > 0) {
        writeDebugLogByType(QStringLiteral("Device %1: log records stored again after %2 failed "
                                           "portions")
                                .arg(getId())
                                .arg(logStoreFailures),
                            4, 0);
        logStoreFailures = 0;
    }
    record.logRestarted = false;
    IChannel *c1 = record.channel1;
    IChannel *c2 = record.channel2;
    record.logLastInDb = c1->getEnd_logId_Db();
    if (record.logLastInDb < 0) {
        record.logLastInDb = c1->getEnd_logId_Db();
        // Only numbers both channels really have are compared: a number that could not be
        // read must never delete records.
        const int second = c2 ? c2->getEnd_logId_Db() : -1;
        if (c2 && record.logLastInDb >= 0 && second >= 0 && second != record.logLastInDb) {
            if (record.logLastInDb < second)
                c2->RemoveAllRecords(record.logLastInDb);
            else
                c1->RemoveAllRecords(second);
        }
    }
    const int percent = logPercentLoaded(record.logStartId, record.logCount, record.logLastInDb);
    for (IChannel *channel : {c1, c2}) {
        if (!channel)
            continue;
        channel->setLogNodeLastRecordNumInDb(record.logLastInDb);
        channel->setLogPercentLoaded(percent);
    }
    // Refused records that the next read would ask for again (the newest ones, or a portion
    // refused whole) come the same at once: the node waits as after a refused answer.
    if (refused > 0 && qint64(record.logLastInDb) < qint64(portion.firstRecord) + n - 1) {
        holdLogBack();
        return true;
    }
    if (logReadsOfNode >= 1) {
        ++logNode;
        logReadsOfNode = 0;
    } else {
        ++logReadsOfNode;
    }
    return true;
}

bool VeltoRfDevice::storeLogPortion(int node, const SLogPortion &portion, int *refused)
{
    if (refused)
        *refused = 0;
    if (node < 0 || node >= nodes.size() || !nodes.at(node).channel1)
        return false;
    const SSensor &record = nodes.at(node);
    IChannel *c1 = record.channel1;
    IChannel *c2 = record.channel2;
    const int n = portion.values1.size();
    if (n == 0)
        return true;
    if (c2 && portion.values2.size() != n)
        return false;
    const QDateTime now = clockNow();
    const QDateTime firstTime = now.addSecs(-qint64(portion.firstAge));
    // A node's word on the age of its records is not taken blindly: a record that would lie
    // before the node could have logged it, or after now, is refused; the others are kept.
    int keptFrom = 0;
    int keptTo = n;
    for (IChannel *c : {c1, c2}) {
        if (c)
            recordsInTime(firstTime.toSecsSinceEpoch(), c->getIntervalMeasure(),
                          nodeTimeOrigin().toSecsSinceEpoch(), now.toSecsSinceEpoch(), n, &keptFrom,
                          &keptTo);
    }
    if (keptTo < keptFrom)
        keptTo = keptFrom;
    if (refused)
        *refused = n - (keptTo - keptFrom);
    if (keptTo - keptFrom < n) {
        const qint64 firstNumber = portion.firstRecord;
        const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        writeDebugLogByType(
            QStringLiteral("Device %1: sensor %2: %3 of the log records %4..%5 refused, their "
                           "times from %6 to %7 lie before %8 or after now; %9 kept")
                .arg(getId())
                .arg(node)
                .arg(n - (keptTo - keptFrom))
                .arg(firstNumber)
                .arg(firstNumber + n - 1)
                .arg(firstTime.toString(timeFormat),
                     firstTime.addSecs(qint64(n - 1) * c1->getIntervalMeasure())
                         .toString(timeFormat),
                     nodeTimeOrigin().toString(timeFormat))
                .arg(keptTo - keptFrom),
            4, 0);
    }
    if (keptTo == keptFrom)
        return true;
    ManagedConnection connection(QStringLiteral("default"));
    if (!connection.isValid())
        return false;
    IChannel *computed
        = c2 && dewPointOn() ? channelById(c2->getIdVirtualChannelConnected()) : nullptr;
    // The rows of the portion go to the server as one statement per table. Writes that
    // replace stored history, or channels named twice, write one after the other, each
    // seeing what the one before it stored.
    QVector<int> channels {c1->getId()};
    for (IChannel *c : {c2, computed}) {
        if (c)
            channels.append(c->getId());
    }
    const bool batched = !replaceOverlappingHistory
        && QSet<int>(channels.begin(), channels.end()).size() == channels.size();
    const bool stored = connection.inTransaction([&]() {
        std::optional<HistoryWriteBatch> batch;
        if (batched)
            batch.emplace();
        // Records the database holds already are left out, whatever the request asked for:
        // a read built while the server was away starts at the log's first record. A log
        // that started again is new below the stored numbers and is written whole.
        const int last = record.logRestarted ? -1 : c1->getEnd_logId_Db();
        int skip = keptFrom;
        if (last >= 0 && qint64(portion.firstRecord) <= last)
            skip = qMax(skip, int(qMin<qint64>(n, qint64(last) - portion.firstRecord + 1)));
        if (skip >= keptTo)
            return true;
        const int count = keptTo - skip;
        const unsigned first = unsigned(portion.firstRecord + skip);
        const QDateTime start = firstTime.addSecs(qint64(skip) * c1->getIntervalMeasure());
        if (batch) {
            const int interval = qMax(c1->getIntervalMeasure(), c2 ? c2->getIntervalMeasure() : 0);
            batch->readValueState(connection, channels, start,
                                  start.addSecs(qint64(count - 1) * interval));
        }
        const QVector<short> a = shorts(portion.values1, skip, count);
        c1->setLogValueToLastChannelValuesTable(c1->getId(), a, start, first, unsigned(count),
                                                connection);
        if (c2) {
            const QVector<short> b = shorts(portion.values2, skip, count);
            if (computed) {
                const bool temperatureSecond = computed->getVirtualSource() == 1;
                QVector<short> dew;
                dew.reserve(count);
                for (int k = 0; k < count; ++k) {
                    const int t = temperatureSecond ? b.at(k) : a.at(k);
                    const int h = temperatureSecond ? a.at(k) : b.at(k);
                    const int point = t == -32768 || h == -32768
                        ? dewPointInvalid
                        : computed->calcDewPoint(t, h);
                    // No dew point is stored as no value, not as the largest value.
                    dew.append(short(point == dewPointInvalid ? -32768 : clampStoredValue(point)));
                }
                c2->setLogValueToLastChannelValuesTable(c2->getId(), b, start, first,
                                                        unsigned(count), computed->getId(), dew,
                                                        connection);
            } else {
                c2->setLogValueToLastChannelValuesTable(c2->getId(), b, start, first,
                                                        unsigned(count), connection);
            }
            c1->setLogValue(c1->getId(), a, start, first, unsigned(count), record.rssi, connection);
            c2->setLogValue(c2->getId(), b, start, first, unsigned(count), record.rssi, connection);
        } else {
            c1->setLogValue(c1->getId(), a, start, first, unsigned(count), record.rssi, connection);
        }
        // Any statement that failed rolls the whole portion back.
        return !batch || batch->flush(connection);
    });
    if (!stored) {
        // What the channels remember of their logs may describe the rolled-back rows.
        for (IChannel *channel : {c1, c2}) {
            if (channel)
                channel->forgetLogIds();
        }
    }
    return stored;
}
