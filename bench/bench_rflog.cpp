// One log portion of a wireless node as the gateway stores it, against the server's floor:
//  - VeltoRfDevice::storeLogPortion with a portion of 252 records of a temperature and
//    humidity node whose computed dew-point channel is linked: both channels' records into
//    logchannelvalues, both channels' values and the dew points into channelvalues, in one
//    transaction;
//  - the same rows (2 x 252 log rows, 3 x 252 value rows) as two raw multi-row INSERTs in one
//    transaction on a pooled connection, into the same tables of the same server, for three
//    other channel ids.
// The two alternate, each portion the next 252 records of the node's log. Every round checks
// that the rows of the portion are all stored.
// Usage: bench_rflog [rounds] [records per portion]   (default 10 rounds, 252 records)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/channelkinds.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/gappsettings.h"
#include "modelschema.h"
#include "polling/veltorfdevice.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace {

QTextStream out(stdout);

// Seconds between neighbouring records. Row times, the channels' measuring interval and the span
// of the log all use it, so consecutive portions join without a gap: 252 records cover 15120 s.
constexpr int interval = 60;

// The raw form of a portion: every row in two multi-row statements.
bool insertRaw(ManagedConnection &mc, const int ids[3], int round, int records, qint64 firstTime,
               int firstRecord, const QVector<qint16> &t, const QVector<qint16> &h)
{
    // The lambda reports failure as soon as one statement fails, so the value rows are not tried
    // after failed log rows.
    return mc.inTransaction([&]() {
        const QDateTime written = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
        QStringList marks;
        QVariantList bound;
        for (int k = 0; k < records; ++k) {
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(firstTime + qint64(k) * interval);
            // Row ids start at 1 and run on across the rounds, so a channel never gets the same id
            // twice: with 252 records, round 1 begins at 253. This needs the same record count in
            // every round.
            const int rowId = round * records + k + 1;
            for (int c = 0; c < 2; ++c) {
                marks << QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
                // The values must follow the column list, seven to a mark. 252 records of two
                // channels make 504 rows and 3528 bound values. The last value equals the rssi
                // that main gives the gateway's node.
                bound << ids[c] << rowId << firstRecord + k << dt << written
                      << int(c == 0 ? t.at(k) : h.at(k)) << -70;
            }
        }
        if (!mc.run(QStringLiteral("INSERT INTO logchannelvalues (objectID, id, logId, dt, "
                                   "dtWrite, newValue, rssi) VALUES ")
                        + marks.join(QLatin1Char(',')),
                    bound))
            return false;
        // Both lists are reused for the second statement; leftover marks or values would no longer
        // fit its four columns.
        marks.clear();
        bound.clear();
        for (int k = 0; k < records; ++k) {
            const QDateTime dt = QDateTime::fromSecsSinceEpoch(firstTime + qint64(k) * interval);
            const int rowId = round * records + k + 1;
            marks << QStringLiteral("(?, ?, ?, ?)") << QStringLiteral("(?, ?, ?, ?)")
                  << QStringLiteral("(?, ?, ?, ?)");
            // One record adds three rows, twelve values in the order of the three marks above. The
            // third channel gets the filler 1000 + k, so the raw side stores as many rows as the
            // gateway but computes no dew point.
            bound << ids[0] << rowId << dt << int(t.at(k)) << ids[1] << rowId << dt << int(h.at(k))
                  << ids[2] << rowId << dt << 1000 + k;
        }
        return mc.run(
            QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) VALUES ")
                + marks.join(QLatin1Char(',')),
            bound);
    });
}

// The rows of the channel from the record number (log table) or the time (value table) on.
int count(const TestDatabase &db, const QString &table, int channel, qint64 from)
{
    // The table name decides how `from` is read: a record number for logchannelvalues, epoch
    // seconds otherwise. There is no upper bound, so the result equals one portion only while that
    // portion is the newest of its channel.
    const QString sql = table == QLatin1String("logchannelvalues")
        ? QStringLiteral(
            "SELECT COUNT(*) AS n FROM logchannelvalues WHERE objectID = ? AND logId >= ?")
        : QStringLiteral("SELECT COUNT(*) AS n FROM channelvalues WHERE objectID = ? AND dt >= "
                         "FROM_UNIXTIME(?)");
    const QList<QVariantMap> rows = db.adminQuery(sql, {channel, from});
    // An empty result gives -1, which can never equal the expected record count, as that is at
    // least 1.
    return rows.isEmpty() ? -1 : rows.first().value("n").toInt();
}

// Takes a copy, so sorting leaves the caller's round order alone. The vector must not be empty.
// For ten rounds the result is the mean of sorted elements 4 and 5, and dividing by 2.0 keeps the
// half.
double median(QVector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2.0;
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    // Qt reads the platform name when the application object is constructed, so it has to be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    // Text that is not a number converts to 0 and is raised to 1, so it gives one round and not
    // the default ten.
    const int rounds = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 1000) : 10;
    const int records = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 255) : 252;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchrflog"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    registerCacheRequestType();
    // Both sides write into the same tables, and separate ids keep their rows apart: the checks on
    // channels 1 to 3 never count raw rows.
    const int gatewayIds[3] = {1, 2, 3};
    const int rawIds[3] = {11, 12, 13};
    for (int id : {1, 2, 3, 11, 12, 13}) {
        // Ids 2 and 12 become humidity objects, the other four temperature ones, including 3 and
        // 13 for the dew points.
        if (!insertObjectRow(db, id, id % 10 == 2 ? "channel_humidity" : "channel_temperature")) {
            out << "objects not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }

    // The node: temperature on channel 1, humidity on channel 2, the computed dew point
    // linked to the humidity, as the gateway binds them.
    GAppSettings *settings = GAppSettings::current();
    if (!settings) {
        out << "no settings object\n";
        return 1;
    }
    settings->setDewPointIsEnable(2);
    TemperatureChannel temperature;
    HumidityChannel humidity;
    TemperatureChannel dewPoint;
    temperature.setId(gatewayIds[0]);
    humidity.setId(gatewayIds[1]);
    dewPoint.setId(gatewayIds[2]);
    dewPoint.setIsVirtual(true);
    dewPoint.setIdVirtualDepT(gatewayIds[0]);
    dewPoint.setIdVirtualDepH(gatewayIds[1]);
    for (IChannel *c : {static_cast<IChannel *>(&temperature), static_cast<IChannel *>(&humidity),
                        static_cast<IChannel *>(&dewPoint)}) {
        c->setIntervalMeasure(interval, 0);
        // The list is keyed by id, so the ids are set before this loop.
        IChannel::getChannelList()->addContainer(c, c->getId());
    }
    // The link goes both ways: the dew point names its two sources above, and each source names
    // the dew point here.
    temperature.setIdVirtualChannelConnected(dewPoint.getId());
    humidity.setIdVirtualChannelConnected(dewPoint.getId());
    VeltoRfDevice gateway;
    gateway.nodeTable().resize(1);
    gateway.nodeTable()[0].channel1 = &temperature;
    gateway.nodeTable()[0].channel2 = &humidity;
    gateway.nodeTable()[0].rssi = -70;

    QVector<qint16> t;
    QVector<qint16> h;
    for (int k = 0; k < records; ++k) {
        // Runs from 1500 to 2199 and wraps: k = 233 gives 2199, k = 234 gives 1502. Every round
        // stores the same values, so the rounds differ only in times and numbers.
        t.append(qint16(1500 + (k * 3) % 700));
        h.append(qint16(3000 + (k * 7) % 5000));
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With the clock held at `now`, an age counted from `now` means the same instant however long
    // the rounds take.
    setClockOverride([now]() { return QDateTime::fromSecsSinceEpoch(now); });
    // The log spans every round's portion and ends an hour ago.
    const qint64 logStart = now - 3600 - qint64(rounds) * records * interval;
    const int firstNumber = 1000;

    QVector<qint64> gatewayNs;
    QVector<qint64> rawNs;
    for (int round = 0; round < rounds; ++round) {
        const int firstRecord = firstNumber + round * records;
        const qint64 firstTime = logStart + qint64(round) * records * interval;
        VeltoRfDevice::SLogPortion portion;
        portion.node = 0;
        // Start and count describe the whole log, while firstRecord places this portion in it.
        // With the defaults, round 1 has start 1000, count 2520 and first record 1252.
        portion.logStartId = firstNumber;
        portion.logCount = rounds * records;
        // Age in seconds of the portion's oldest record. With the defaults it is 154800 in round 0
        // and 139680 in round 1.
        portion.firstAge = quint32(now - firstTime);
        portion.firstRecord = firstRecord;
        portion.channels = 2;
        portion.values1 = t;
        portion.values2 = h;

        QElapsedTimer timer;
        timer.start();
        const bool stored = gateway.storeLogPortion(0, portion);
        // The time is taken before the counting queries, so they do not burden the gateway's
        // figure.
        gatewayNs.append(timer.nsecsElapsed());
        if (!stored || count(db, QStringLiteral("logchannelvalues"), 1, firstRecord) != records
            || count(db, QStringLiteral("logchannelvalues"), 2, firstRecord) != records
            || count(db, QStringLiteral("channelvalues"), 1, firstTime) != records
            || count(db, QStringLiteral("channelvalues"), 2, firstTime) != records
            || count(db, QStringLiteral("channelvalues"), 3, firstTime) != records) {
            out << "round " << round << ": the gateway's portion is not stored whole\n";
            return 1;
        }

        timer.restart();
        {
            // The inner block ends before the clock is read, so both taking and giving up the
            // connection count towards the raw time.
            ManagedConnection mc(QStringLiteral("default"));
            if (!insertRaw(mc, rawIds, round, records, firstTime, firstRecord, t, h)) {
                out << "raw insert failed\n";
                return 1;
            }
        }
        rawNs.append(timer.nsecsElapsed());
    }
    const QList<QVariantMap> dew = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM channelvalues WHERE objectID = 3 AND newValue "
                       "<> -32768"));
    // Checked once over all rounds: a dew-point row holding -32768 counts as not computed, so the
    // defaults need 2520 other values.
    if (dew.isEmpty() || dew.first().value("n").toInt() != rounds * records) {
        out << "the dew points were not computed\n";
        return 1;
    }

    // Five rows per record, two in the log table and three in the value table: 252 records make
    // 1260 rows.
    const qint64 rows = qint64(records) * 5;
    const double gatewayMedian = median(gatewayNs) / 1e6;
    const double rawMedian = median(rawNs) / 1e6;
    const double gatewayBest = *std::min_element(gatewayNs.begin(), gatewayNs.end()) / 1e6;
    const double rawBest = *std::min_element(rawNs.begin(), rawNs.end()) / 1e6;
    out << QString::asprintf("portion of %d records of a two-channel node with its dew point "
                             "(%lld rows), %d rounds\n",
                             records, rows, rounds);
    out << QString::asprintf("%-40s %9s %9s %11s\n", "", "median", "best", "rows/s");
    out << QString::asprintf("%-40s %6.1f ms %6.1f ms %11.0f\n", "raw multi-row INSERTs", rawMedian,
                             rawBest, rows / (rawMedian / 1000.0));
    out << QString::asprintf("%-40s %6.1f ms %6.1f ms %11.0f   x%.2f of the raw time "
                             "(target <= 1.15)\n",
                             "VeltoRfDevice::storeLogPortion", gatewayMedian, gatewayBest,
                             rows / (gatewayMedian / 1000.0), gatewayMedian / rawMedian);
    out.flush();
    BenchGoals goals(out);
    // Only the medians are judged; the best times are printed for information.
    goals.expect(gatewayMedian <= 1.15 * rawMedian,
                 QStringLiteral("the gateway's portion within x1.15 of the raw INSERTs "
                                "(medians)"));

    // The shared list holds pointers to locals of main, so they are taken out before those objects
    // are destroyed.
    for (IChannel *c : {static_cast<IChannel *>(&temperature), static_cast<IChannel *>(&humidity),
                        static_cast<IChannel *>(&dewPoint)})
        IChannel::getChannelList()->removeContainer(c);
    CacheProcessor::stop();
    setClockOverride({});
    return goals.exitCode();
}
