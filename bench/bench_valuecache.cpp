// The value cache against the raw statements of the same server:
//  - values per second from CacheProcessor::addLastValue for many channels (single points,
//    as the channels hand them over) until every add is answered and its row stored,
//    against multi-row INSERTs of the same rows on a pooled connection;
//  - values per second from IChannel::setValue on the same channels (bound to a wired device,
//    the clock a minute further for every value, so that every value is written), the whole
//    value path up to the stored rows;
//  - the answer to a 30-day range request for one channel holding a year of minute
//    values (read from the table: the range starts before the held day), against the
//    bare forward-only SELECT of the same rows; and a range inside the held day, which
//    memory answers;
//  - after an outage in which every channel handed over one value a second, the time from
//    the server's return until the backlog is stored, against the same raw INSERTs.
// Usage: bench_valuecache [channels] [values per channel] [rounds]
//        (default 1000 channels, 20 values each, 3 rounds)

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/channelkinds.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "modelschema.h"
#include "testdb.h"
#include "testdevice.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

void report(const char *what, qint64 items, const char *unit, qint64 ns, double baselineMs = 0)
{
    const double ms = ns / 1e6;
    out << QString::asprintf("%-46s %8lld %-6s %9.1f ms %11.0f /s", what, items, unit, ms,
                             items / (ms / 1000.0));
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f of the time", ms / baselineMs);
    out << "\n";
    out.flush();
}

bool insertRows(ManagedConnection &mc, int channel0, int channels, int perChannel, qint64 t0,
                int step)
{
    QStringList marks;
    QVariantList bound;
    auto run = [&]() {
        if (marks.isEmpty())
            return true;
        const bool ok = mc.run(QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, "
                                              "newValue) VALUES ")
                                   + marks.join(QLatin1Char(',')),
                               bound);
        marks.clear();
        bound.clear();
        return ok;
    };
    // The floor: times converted once per distinct second, as the cache does.
    for (int k = 0; k < perChannel; ++k) {
        const QDateTime dt = QDateTime::fromSecsSinceEpoch(t0 + qint64(k) * step);
        for (int c = 0; c < channels; ++c) {
            marks << QStringLiteral("(?, ?, ?, ?)");
            bound << channel0 + c << k + 1 << dt << (k * 7 + c) % 3000;
            if (marks.size() >= 1000 && !run())
                return false;
        }
    }
    return run();
}

// Waits in the event loop until the predicate holds.
template<typename F> bool waitFor(F done, int limitMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Runs handOver, then waits until the cache has answered every one of values points and
// checks that they are all stored; the nanoseconds from the start (or, with fromHandedOver,
// from the end of handOver) to the last answer, or -1.
template<typename F>
qint64 timeUntilStored(TestDatabase &db, qint64 values, F handOver, bool fromHandedOver = false)
{
    qint64 answered = 0;
    bool failed = false;
    const QMetaObject::Connection c
        = QObject::connect(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite,
                           [&answered, &failed](QSharedPointer<SreqCach> r) {
                               ++answered;
                               failed = failed || r->writeFailed;
                           });
    QElapsedTimer t;
    t.start();
    handOver();
    if (fromHandedOver)
        t.restart();
    const bool done = waitFor([&answered, values]() { return answered >= values; });
    const qint64 elapsed = t.nsecsElapsed();
    QObject::disconnect(c);
    const QList<QVariantMap> stored
        = db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM channelvalues"));
    if (!done || failed || stored.isEmpty() || stored.first().value("n").toLongLong() != values)
        return -1;
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int channels = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 5000) : 1000;
    const int perChannel = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 1000) : 20;
    const int rounds = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 3;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchcache"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    const int rangeChannel = channels + 1;
    for (int first = 1; first <= rangeChannel; first += 1000) {
        QStringList rows;
        for (int id = first; id < first + 1000 && id <= rangeChannel; ++id)
            rows << QStringLiteral("(%1, 'channel_humidity')").arg(id);
        if (!db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES ")
                          + rows.join(QLatin1Char(',')))) {
            out << "objects not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    setClockOverride([now]() { return QDateTime::fromSecsSinceEpoch(now); });
    registerCacheRequestType();
    CacheProcessor::start();

    const qint64 values = qint64(channels) * perChannel;
    auto clearValues = [&db]() {
        forgetChannelValueIds();
        return db.adminExec(QStringLiteral("DELETE FROM channelvalues"));
    };

    // Writing.
    qint64 bestRaw = -1;
    qint64 bestCache = -1;
    for (int round = 0; round < rounds; ++round) {
        if (!clearValues())
            return 1;
        QElapsedTimer t;
        t.start();
        {
            ManagedConnection mc(QStringLiteral("default"));
            if (!insertRows(mc, 1, channels, perChannel, now - 86400, 60)) {
                out << "raw insert failed\n";
                return 1;
            }
        }
        const qint64 raw = t.nsecsElapsed();
        if (!clearValues())
            return 1;

        const qint64 cache = timeUntilStored(db, values, [&]() {
            for (int k = 0; k < perChannel; ++k) {
                for (int ch = 1; ch <= channels; ++ch) {
                    auto r = QSharedPointer<SreqCach>::create();
                    r->objectID = ch;
                    r->times = {double(now - 86400 + qint64(k) * 60)};
                    r->values = {double((k * 7 + ch) % 3000)};
                    CacheProcessor::addLastValue(r);
                }
            }
        });
        if (cache < 0) {
            out << "the cache did not store every value\n";
            return 1;
        }
        if (bestRaw < 0 || raw < bestRaw)
            bestRaw = raw;
        if (bestCache < 0 || cache < bestCache)
            bestCache = cache;
    }
    // The whole value path: setValue on channels of a wired device.
    qint64 bestPath = -1;
    {
        // A device holds up to 250 channels.
        std::vector<std::unique_ptr<TestDevice>> devices;
        std::vector<std::unique_ptr<HumidityChannel>> list;
        for (int ch = 1; ch <= channels; ++ch) {
            const int index = (ch - 1) % 250;
            if (index == 0)
                devices.push_back(
                    std::make_unique<TestDevice>(channels + 10 + int(devices.size())));
            list.push_back(std::make_unique<HumidityChannel>());
            list.back()->setId(ch);
            list.back()->setDevice(devices.back().get(), index);
        }
        for (int round = 0; round < rounds; ++round) {
            if (!clearValues())
                return 1;
            const qint64 base = now - 86400 + qint64(round) * perChannel * 60;
            const qint64 path = timeUntilStored(db, values, [&]() {
                for (int k = 0; k < perChannel; ++k) {
                    const qint64 at = base + qint64(k) * 60;
                    setClockOverride([at]() { return QDateTime::fromSecsSinceEpoch(at); });
                    for (int ch = 1; ch <= channels; ++ch)
                        list[size_t(ch - 1)]->setValue((k * 7 + ch) % 3000 + 1, true, 0);
                }
            });
            if (path < 0) {
                out << "the value path did not store every value\n";
                return 1;
            }
            if (bestPath < 0 || path < bestPath)
                bestPath = path;
        }
        setClockOverride([now]() { return QDateTime::fromSecsSinceEpoch(now); });
    }

    // An outage: every channel hands over a value a second while the server is stopped; timed
    // from the server's return (its start has finished) until the backlog is stored, retry
    // pause included.
    if (!clearValues())
        return 1;
    const qint64 outage = timeUntilStored(
        db, values,
        [&]() {
            server.stop();
            for (int k = 0; k < perChannel; ++k) {
                for (int ch = 1; ch <= channels; ++ch) {
                    auto r = QSharedPointer<SreqCach>::create();
                    r->objectID = ch;
                    r->times = {double(now - 7200 + k)};
                    r->values = {double((k * 7 + ch) % 3000)};
                    CacheProcessor::addLastValue(r);
                }
            }
            // Until the cache has found the server gone.
            QElapsedTimer down;
            down.start();
            waitFor([&down]() { return down.elapsed() > 5000; });
            if (server.start() && db.reopenAdmin())
                db.adminExec(QStringLiteral("USE `%1`").arg(db.name()));
        },
        true);
    if (outage < 0) {
        out << "the backlog of the outage was not stored whole\n";
        return 1;
    }
    // The connector's flag went down with the failed opens; in the program the main window's
    // periodic check raises it again.
    DBConnector::instance()->checkConnection();

    out << QString::asprintf("%d channels x %d values, best of %d rounds\n", channels, perChannel,
                             rounds);
    report("raw multi-row INSERT, 1000 rows a statement", values, "rows", bestRaw);
    report("CacheProcessor::addLastValue to stored rows", values, "values", bestCache,
           bestRaw / 1e6);
    report("IChannel::setValue to stored rows", values, "values", bestPath, bestRaw / 1e6);
    report("backlog of an outage, server back to stored", values, "values", outage, bestRaw / 1e6);

    // Reading: a year of minute values of one channel.
    if (!clearValues())
        return 1;
    const int yearMinutes = 365 * 24 * 60;
    {
        ManagedConnection mc(QStringLiteral("default"));
        mc.connection->transaction();
        if (!insertRows(mc, rangeChannel, 1, yearMinutes, now - qint64(yearMinutes) * 60 + 60,
                        60)) {
            out << "year of values not stored\n";
            return 1;
        }
        mc.connection->commit();
    }
    const QDateTime from = QDateTime::fromSecsSinceEpoch(now - 30 * 86400);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(now);
    auto rangeRequest = [&](const QDateTime &start, int &points) {
        auto r = QSharedPointer<SreqCach>::create();
        r->objectID = rangeChannel;
        r->from = start;
        r->to = to;
        bool got = false;
        const QMetaObject::Connection c
            = QObject::connect(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite,
                               [&got, r](QSharedPointer<SreqCach> a) { got = got || a == r; });
        QElapsedTimer t;
        t.start();
        CacheProcessor::getDataFromCache(r);
        waitFor([&got]() { return got; });
        const qint64 ns = t.nsecsElapsed();
        QObject::disconnect(c);
        QMutexLocker lock(&r->mutex);
        points = r->times.size();
        return ns;
    };
    int points = 0;
    rangeRequest(from, points); // loads the held day
    qint64 bestSelect = -1;
    qint64 bestRange = -1;
    qint64 bestMemory = -1;
    int rawRows = 0;
    int memoryPoints = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        {
            ManagedConnection mc(QStringLiteral("default"));
            QSqlQuery q(mc.connection->database());
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT dt, newValue FROM channelvalues WHERE objectID=? AND "
                                     "dt>=? AND dt<=? ORDER BY dt, id"));
            q.addBindValue(rangeChannel);
            q.addBindValue(from);
            q.addBindValue(to);
            q.exec();
            rawRows = 0;
            double sum = 0;
            while (q.next()) {
                sum += q.value(0).toDateTime().toSecsSinceEpoch() + q.value(1).toInt();
                ++rawRows;
            }
            Q_UNUSED(sum)
        }
        const qint64 raw = t.nsecsElapsed();
        const qint64 range = rangeRequest(from, points);
        const qint64 memory
            = rangeRequest(QDateTime::fromSecsSinceEpoch(now - 86400), memoryPoints);
        if (bestSelect < 0 || raw < bestSelect)
            bestSelect = raw;
        if (bestRange < 0 || range < bestRange)
            bestRange = range;
        if (bestMemory < 0 || memory < bestMemory)
            bestMemory = memory;
    }
    if (points != rawRows || points != 30 * 24 * 60 + 1) {
        out << "range answered " << points << " points, the SELECT read " << rawRows << "\n";
        return 1;
    }
    out << QString::asprintf("one channel, %d minute values stored\n", yearMinutes);
    report("raw SELECT of 30 days", rawRows, "rows", bestSelect);
    report("range request of 30 days (from the table)", points, "points", bestRange,
           bestSelect / 1e6);
    report("range request of the last day (from memory)", memoryPoints, "points", bestMemory,
           bestSelect / 1e6);

    CacheProcessor::stop();
    setClockOverride({});
    return 0;
}
