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
//    the server's return until the backlog is stored, against the same raw INSERTs;
//  - the real cadence: 10 000 channels of 40 devices, each channel one value a second
//    through IChannel::setValue on the real clock, a device's 250 values every 25 ms: the
//    largest backlog of handed-over values not yet stored (in seconds of values, target
//    under 2 s) and the longest stall of the GUI thread meanwhile (a 5 ms timer's longest
//    gap, target under 50 ms).
// Usage: bench_valuecache [channels] [values per channel] [rounds] [cadence seconds]
//        (default 1000 channels, 20 values each, 3 rounds, 60 s of cadence; 0 leaves it out)
// With VELTONIMAR_STALL_TRACE=<ms> in the environment, a watchdog thread prints the stacks
// of every thread (through gdb) when the GUI thread's timer has not fired for that long
// during the cadence: where the GUI thread is during a stall.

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
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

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

// INSERT and SELECT statements the server has run so far (all connections, prepared or not).
qint64 statementsRun(TestDatabase &db)
{
    qint64 n = 0;
    for (const QVariantMap &row : db.adminQuery(QStringLiteral(
             "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_insert', 'Com_select')")))
        n += row.value(QStringLiteral("Value")).toLongLong();
    return n;
}

// Waits in the event loop until the predicate holds. The thread sleeps between events, as
// the program's GUI thread does in its event loop: processEvents with a time limit never
// blocks, and a thread spinning on it would take a core from the cache thread and the
// server. A 50 ms timer wakes it for the limit.
template<typename F> bool waitFor(F done, int limitMs = 600000)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// The watchdog of VELTONIMAR_STALL_TRACE: beat() from the GUI thread's timer; a stall
// longer than the limit has the stacks printed to stderr, again every 300 ms while it lasts
// (at most 12 traces in all).
class StallTracer
{
public:
    StallTracer()
    {
        limitMs = qEnvironmentVariableIntValue("VELTONIMAR_STALL_TRACE");
        if (limitMs <= 0)
            return;
        // gdb runs as a child of this process and attaches to it.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        clock.start();
        watcher = std::thread([this]() { watch(); });
    }
    ~StallTracer()
    {
        done = true;
        if (watcher.joinable())
            watcher.join();
    }
    void beat() { lastBeatMs = limitMs > 0 ? clock.elapsed() : 0; }
    void arm(bool on) { armed = on && limitMs > 0; }

private:
    void watch()
    {
        int traces = 0;
        qint64 tracedBeat = -1;
        qint64 lastTraceMs = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!armed || traces >= 12)
                continue;
            const qint64 beatAt = lastBeatMs;
            const qint64 now = clock.elapsed();
            if (now - beatAt < limitMs || (tracedBeat == beatAt && now - lastTraceMs < 300))
                continue;
            tracedBeat = beatAt;
            ++traces;
            const QByteArray command = QByteArray("gdb -p ") + QByteArray::number(qint64(getpid()))
                + " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40' 2>&1";
            fprintf(stderr, "=== GUI thread stalled for %lld ms (%.1f s into the run) ===\n",
                    now - beatAt, now / 1000.0);
            if (FILE *gdb = popen(command.constData(), "r")) {
                char line[4096];
                while (fgets(line, sizeof line, gdb))
                    fputs(line, stderr);
                pclose(gdb);
            }
            lastTraceMs = clock.elapsed();
        }
    }

    int limitMs = 0;
    QElapsedTimer clock;
    std::atomic<qint64> lastBeatMs {0};
    std::atomic<bool> armed {false};
    std::atomic<bool> done {false};
    std::thread watcher;
};

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int channels
        = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 10000) : 1000;
    const int perChannel = argc > 2 ? qBound(1, QString::fromLocal8Bit(argv[2]).toInt(), 1000) : 20;
    const int rounds = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 3;
    const int cadenceSeconds
        = argc > 4 ? qBound(0, QString::fromLocal8Bit(argv[4]).toInt(), 3600) : 60;
    constexpr int cadenceChannels = 10000;
    constexpr int cadenceFirstId = 20001;
    constexpr int channelsPerDevice = 250;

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
    auto storeObjects = [&db](int firstId, int lastId) {
        for (int first = firstId; first <= lastId; first += 1000) {
            QStringList rows;
            for (int id = first; id < first + 1000 && id <= lastId; ++id)
                rows << QStringLiteral("(%1, 'channel_humidity')").arg(id);
            if (!db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES ")
                              + rows.join(QLatin1Char(',')))) {
                out << "objects not stored: " << db.lastAdminError() << "\n";
                return false;
            }
        }
        return true;
    };
    if (!storeObjects(1, rangeChannel)
        || (cadenceSeconds > 0
            && !storeObjects(cadenceFirstId, cadenceFirstId + cadenceChannels - 1)))
        return 1;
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
    qint64 rawStatements = 0;
    qint64 pathStatements = 0;
    {
        // A device holds up to 250 channels.
        std::vector<std::unique_ptr<TestDevice>> devices;
        std::vector<std::unique_ptr<HumidityChannel>> list;
        for (int ch = 1; ch <= channels; ++ch) {
            const int index = (ch - 1) % channelsPerDevice;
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
            // The raw rows beside every round of the path too, so that both see the same
            // load of the machine.
            {
                const qint64 before = statementsRun(db);
                QElapsedTimer t;
                t.start();
                {
                    ManagedConnection mc(QStringLiteral("default"));
                    if (!insertRows(mc, 1, channels, perChannel, base, 60)) {
                        out << "raw insert failed\n";
                        return 1;
                    }
                }
                const qint64 raw = t.nsecsElapsed();
                rawStatements = statementsRun(db) - before;
                if (raw < bestRaw)
                    bestRaw = raw;
                if (!clearValues())
                    return 1;
            }
            const qint64 before = statementsRun(db);
            const qint64 path = timeUntilStored(db, values, [&]() {
                for (int k = 0; k < perChannel; ++k) {
                    // Made once and in UTC, whose seconds are read without a conversion: the
                    // program's clock reads the system's seconds, and a stand-in converting
                    // its time at every call would be timed instead of the value path.
                    const QDateTime at
                        = QDateTime::fromSecsSinceEpoch(base + qint64(k) * 60, Qt::UTC);
                    setClockOverride([at]() { return at; });
                    for (int ch = 1; ch <= channels; ++ch)
                        list[size_t(ch - 1)]->setValue((k * 7 + ch) % 3000 + 1, true, 0);
                }
            });
            if (path < 0) {
                out << "the value path did not store every value\n";
                return 1;
            }
            // Less the count of the stored rows.
            pathStatements = statementsRun(db) - before - 1;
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
    out << QString::asprintf("%-46s %8lld raw, %lld the value path\n",
                             "statements of the last round", rawStatements, pathStatements);
    report("backlog of an outage, server back to stored", values, "values", outage, bestRaw / 1e6);
    out << QString::asprintf("targets: setValue to stored within x%.2f of the raw time (0.85 of "
                             "its rate), the backlog within 500 ms + x2 = %.1f ms\n",
                             1 / 0.85, 500 + 2 * bestRaw / 1e6);

    if (cadenceSeconds > 0) {
        if (!clearValues())
            return 1;
        setClockOverride({});
        std::vector<std::unique_ptr<TestDevice>> devices;
        std::vector<std::unique_ptr<HumidityChannel>> list;
        for (int k = 0; k < cadenceChannels; ++k) {
            const int index = k % channelsPerDevice;
            if (index == 0)
                devices.push_back(std::make_unique<TestDevice>(cadenceFirstId + cadenceChannels
                                                               + int(devices.size())));
            list.push_back(std::make_unique<HumidityChannel>());
            list.back()->setId(cadenceFirstId + k);
            list.back()->setDevice(devices.back().get(), index);
            // Every value of a second written, as a channel set to save each second does.
            list.back()->minSavePeriod.value = 1;
        }
        const int deviceCount = int(devices.size());
        qint64 handedOver = 0;
        qint64 answered = 0;
        qint64 largestBacklog = 0;
        bool failed = false;
        const QMetaObject::Connection adds
            = QObject::connect(&cacheProcessor, &CacheProcessor::sigAddLastValue,
                               [&handedOver](QSharedPointer<SreqCach>) { ++handedOver; });
        const QMetaObject::Connection answers
            = QObject::connect(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite,
                               [&answered, &failed](QSharedPointer<SreqCach> r) {
                                   ++answered;
                                   failed = failed || r->writeFailed;
                               });
        // The GUI thread's stalls: the longest gap between two fires of a 5 ms timer.
        QElapsedTimer sinceFire;
        qint64 longestGapNs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(5);
        qint64 longestGapAtMs = 0;
        QElapsedTimer *runClock = nullptr;
        StallTracer tracer;
        // Every stall over 50 ms, with its time into the run: one stall or many.
        QStringList stalls;
        QObject::connect(&probe, &QTimer::timeout, [&]() {
            const qint64 gap = sinceFire.nsecsElapsed();
            const qint64 atMs = runClock ? runClock->elapsed() : 0;
            if (gap > longestGapNs) {
                longestGapNs = gap;
                longestGapAtMs = atMs;
            }
            if (gap > 50000000 && stalls.size() < 20)
                stalls << QString::asprintf("%.0f ms at %.1f s", gap / 1e6, atMs / 1000.0);
            tracer.beat();
            sinceFire.restart();
        });
        // Device answers on schedule: answer d of second s is due at s seconds plus d
        // fortieths; a late tick hands over every answer that is due.
        const qint64 answersDue = qint64(cadenceSeconds) * deviceCount;
        qint64 answersGiven = 0;
        QElapsedTimer clock;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1000 / deviceCount);
        qint64 longestTickNs = 0;
        QObject::connect(&ticks, &QTimer::timeout, [&]() {
            QElapsedTimer tick;
            tick.start();
            const qint64 due = qMin(answersDue, clock.elapsed() * deviceCount / 1000 + 1);
            for (; answersGiven < due; ++answersGiven) {
                const int second = int(answersGiven / deviceCount);
                const int device = int(answersGiven % deviceCount);
                for (int i = 0; i < channelsPerDevice; ++i) {
                    const int k = device * channelsPerDevice + i;
                    list[size_t(k)]->setValue((second * 7 + k) % 3000 + 1, true, 0);
                }
            }
            largestBacklog = qMax(largestBacklog, handedOver - answered);
            longestTickNs = qMax(longestTickNs, tick.nsecsElapsed());
            if (answersGiven >= answersDue)
                ticks.stop();
        });
        clock.start();
        runClock = &clock;
        sinceFire.start();
        tracer.beat();
        tracer.arm(true);
        probe.start();
        ticks.start();
        waitFor([&]() { return answersGiven >= answersDue; }, cadenceSeconds * 1000 + 60000);
        probe.stop();
        tracer.arm(false);
        QElapsedTimer drain;
        drain.start();
        waitFor([&]() { return answered >= handedOver; });
        const qint64 drainNs = drain.nsecsElapsed();
        QObject::disconnect(adds);
        QObject::disconnect(answers);
        const QList<QVariantMap> stored
            = db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM channelvalues"));
        if (failed || stored.isEmpty() || stored.first().value("n").toLongLong() != handedOver) {
            out << "the cadence values were not all stored\n";
            return 1;
        }
        const double perSecond = double(cadenceChannels);
        out << QString::asprintf("real cadence, %d channels x 1 value a second for %d s: %lld "
                                 "values stored\n",
                                 cadenceChannels, cadenceSeconds, handedOver);
        out << QString::asprintf("%-46s %8.2f s   (target under 2 s)\n",
                                 "largest backlog, in seconds of values",
                                 largestBacklog / perSecond);
        out << QString::asprintf("%-46s %8.1f ms  (target under 50 ms), %.1f s into the run\n",
                                 "longest GUI-thread stall (5 ms timer gap)", longestGapNs / 1e6,
                                 longestGapAtMs / 1000.0);
        out << QString::asprintf("%-46s %8.1f ms\n", "longest hand-over of due answers",
                                 longestTickNs / 1e6);
        out << QString::asprintf("%-46s %s\n", "stalls over 50 ms",
                                 stalls.isEmpty() ? "none"
                                                  : qPrintable(stalls.join(QStringLiteral(", "))));
        out << QString::asprintf("%-46s %8.1f ms\n", "rest stored after the last value",
                                 drainNs / 1e6);
        out.flush();
        setClockOverride([now]() { return QDateTime::fromSecsSinceEpoch(now); });
    }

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
    return bestPath * 0.85 <= bestRaw && outage <= 500000000 + 2 * bestRaw ? 0 : 1;
}
