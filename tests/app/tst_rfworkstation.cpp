// A workstation with a stored RTU-over-TCP connection and a wireless gateway on it, run as the
// program runs: the gateway's nodes get their channels (and the computed dew point of the
// temperature and humidity node), the node logs are caught up into both value tables record
// for record, a restart finds everything in place, and a database outage in the middle of a
// log pass loses and doubles no record while the polling goes on.

#include "channels/psychrometrics.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltorfdevice.h"
#include "rfgateway.h"
#include "testdb.h"
#include "workstationprocess.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int connectionId = 700;
constexpr int gatewayId = 701;
constexpr int settingsId = 702;
constexpr int gatewayAddress = 1;
constexpr int interval = 60;
// The node logs end two hours ago: their rows lie well before the values the running
// program saves, so the two never meet in the value table.
constexpr int newestAge = 7200;
constexpr int dewPointMode = 2;

// One node's log as the simulator holds it.
struct NodeLog
{
    quint32 start = 0;
    QVector<qint16> values1;
    QVector<qint16> values2;
    qint64 newestAt = 0; // measuring time of the newest record, seconds since the epoch

    int size() const { return values1.size(); }
    qint64 timeOf(int k) const { return newestAt - qint64(size() - 1 - k) * interval; }
};

// The gateway with two nodes: node 0 measures temperature and humidity, node 1 temperature.
// Both report a measuring interval of 60 s and keep logs of the sizes given.
struct Bench
{
    Bench(int records0, int records1)
        : simulator(ModbusSimulator::Link::RtuOverTcp),
          gateway(std::make_shared<RfGatewaySimulator>(2))
    {
        gateway->setLogsAge(true);
        gateway->setSensorSerial(0, {0, 0, 0, 0xB2A1}); // "A1B2"
        gateway->setSensorSerial(1, {0, 0, 0, 0xD4C3}); // "C3D4"
        gateway->setValues(0, 2150, 4530, 0x0201);
        gateway->setValues(1, 1830, 0, 0x0101);
        for (int node : {0, 1})
            gateway->setRfStatus(node, 60, interval, 300, -70, 3);
        gateway->setVersions(1, 2, 1, 10, 0);
        for (int k = 0; k < records0; ++k) {
            logs[0].values1.append(qint16(1500 + k % 700));
            logs[0].values2.append(qint16(3000 + (k * 7) % 5000));
        }
        logs[0].start = 1000;
        for (int k = 0; k < records1; ++k)
            logs[1].values1.append(qint16(-2000 + k));
        logs[1].start = 50000;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int node : {0, 1}) {
            gateway->setLog(node, logs[node].start, logs[node].values1, logs[node].values2,
                            newestAge, interval);
            logs[node].newestAt = now - newestAge;
        }
        simulator.addDevice(gatewayAddress, gateway);
    }

    int requestsOf(quint8 function) const
    {
        int count = 0;
        for (const QByteArray &request : simulator.requests()) {
            if (request.size() > 1 && quint8(request.at(1)) == function)
                ++count;
        }
        return count;
    }
    // Log reads from the first record of a node's log among the requests from `from` on.
    int readsFromLogStart(int from) const
    {
        int count = 0;
        const QList<QByteArray> all = simulator.requests();
        for (int i = from; i < all.size(); ++i) {
            const QByteArray &r = all.at(i);
            if (r.size() < 10 || quint8(r.at(1)) != 0x42)
                continue;
            const int node = quint8(r.at(2)) << 8 | quint8(r.at(3));
            const quint32 first = quint32(quint8(r.at(4))) << 24 | quint32(quint8(r.at(5))) << 16
                | quint32(quint8(r.at(6))) << 8 | quint8(r.at(7));
            if (node >= 0 && node < 2 && first == logs[node].start)
                ++count;
        }
        return count;
    }
    int valueReads() const { return simulator.requestTexts().count(QStringLiteral("3@4+6")); }

    ModbusSimulator simulator;
    std::shared_ptr<RfGatewaySimulator> gateway;
    NodeLog logs[2];
};

// The channels the program made for the nodes, by the object ids it gave them.
struct Channels
{
    int temperature0 = 0;
    int humidity0 = 0;
    int dewPoint0 = 0;
    int temperature1 = 0;

    QList<int> all() const { return {temperature0, humidity0, dewPoint0, temperature1}; }
};

struct LogRow
{
    int logId;
    qint64 time;
    int value;
};

struct ValueRow
{
    qint64 id;
    qint64 time;
    int value;
};

// The current stored parameter values of an object, by key.
QMap<QString, QString> storedValues(const TestDatabase &db, int objectId)
{
    QMap<QString, QString> values;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT n.shortName AS k, o.newValue AS v FROM `%1`.actualoptions a "
                            "JOIN `%1`.options o ON o.id = a.curID "
                            "JOIN `%1`.optionsname n ON n.id = a.optionID WHERE a.objectID = ?")
                 .arg(db.name()),
             {objectId}))
        values.insert(row.value("k").toString(), row.value("v").toString());
    return values;
}

bool isSet(const QString &flag)
{
    return flag == QLatin1String("1")
        || flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QList<QVariantMap> channelObjects(const TestDatabase &db)
{
    return db.adminQuery(QStringLiteral("SELECT id, objectType FROM `%1`.objects WHERE objectType "
                                        "LIKE 'channel%' AND deleted = 0 ORDER BY id")
                             .arg(db.name()));
}

// Finds the four channels by their gateway index and virtual flag; empty when all are there
// once, else what is wrong.
QString findChannels(const TestDatabase &db, Channels *found)
{
    const QList<QVariantMap> objects = channelObjects(db);
    if (objects.size() != 4)
        return QStringLiteral("%1 channels stored").arg(objects.size());
    Channels c;
    for (const QVariantMap &object : objects) {
        const int id = object.value("id").toInt();
        const QString type = object.value("objectType").toString();
        const QMap<QString, QString> values = storedValues(db, id);
        const int where = values.value("channel.deviceIDAndIndex").toInt();
        if (where >> 8 != gatewayId)
            return QStringLiteral("channel %1 is bound to %2").arg(id).arg(where);
        const int index = where & 0xFF;
        const bool computed = isSet(values.value("channel.iIsVirtual"));
        int *slot = nullptr;
        if (computed && index == 1 && type == QLatin1String("channel_temperature"))
            slot = &c.dewPoint0;
        else if (!computed && index == 0 && type == QLatin1String("channel_temperature"))
            slot = &c.temperature0;
        else if (!computed && index == 1 && type == QLatin1String("channel_humidity"))
            slot = &c.humidity0;
        else if (!computed && index == 2 && type == QLatin1String("channel_temperature"))
            slot = &c.temperature1;
        if (!slot || *slot != 0)
            return QStringLiteral("unexpected channel %1: %2 at index %3, virtual %4")
                .arg(id)
                .arg(type)
                .arg(index)
                .arg(computed);
        *slot = id;
    }
    *found = c;
    return QString();
}

QList<LogRow> logRows(const TestDatabase &db, int channel)
{
    QList<LogRow> rows;
    for (const QVariantMap &row :
         db.adminQuery(QStringLiteral("SELECT logId, UNIX_TIMESTAMP(dt) AS t, newValue FROM "
                                      "`%1`.logchannelvalues WHERE objectID = ? ORDER BY logId, id")
                           .arg(db.name()),
                       {channel}))
        rows.append({row.value("logId").toInt(), row.value("t").toLongLong(),
                     row.value("newValue").toInt()});
    return rows;
}

// The channel's rows of the value table that belong to the log: those measured before the
// program ran.
QList<ValueRow> loggedValueRows(const TestDatabase &db, int channel, const NodeLog &log)
{
    QList<ValueRow> rows;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT id, UNIX_TIMESTAMP(dt) AS t, newValue FROM `%1`.channelvalues "
                            "WHERE objectID = ? AND dt < FROM_UNIXTIME(?) ORDER BY dt, id")
                 .arg(db.name()),
             {channel, log.newestAt + newestAge / 2}))
        rows.append({row.value("id").toLongLong(), row.value("t").toLongLong(),
                     row.value("newValue").toInt()});
    return rows;
}

int rowCount(const TestDatabase &db, const QString &table, int channel)
{
    const QList<QVariantMap> rows
        = db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.%2 WHERE objectID = ?")
                            .arg(db.name(), table),
                        {channel});
    return rows.isEmpty() ? -1 : rows.first().value("n").toInt();
}

// Whether both tables hold as many rows of the log's channels as the logs have records
// (never fewer: extra rows are looked for afterwards).
bool logsStored(const TestDatabase &db, const Channels &c, const Bench &bench)
{
    const QList<QPair<int, int>> wanted {{c.temperature0, bench.logs[0].size()},
                                         {c.humidity0, bench.logs[0].size()},
                                         {c.temperature1, bench.logs[1].size()}};
    for (const auto &w : wanted) {
        if (rowCount(db, QStringLiteral("logchannelvalues"), w.first) < w.second)
            return false;
    }
    for (const auto &w : wanted) {
        const NodeLog &log = bench.logs[w.first == c.temperature1 ? 1 : 0];
        if (loggedValueRows(db, w.first, log).size() < w.second)
            return false;
    }
    return loggedValueRows(db, c.dewPoint0, bench.logs[0]).size() >= bench.logs[0].size();
}

// Compares a channel's rows in both tables with the node log's channel: every record once,
// in order, with its number, its value and the time it was measured. Each portion is timed
// from the moment its answer arrived, which lies a little after the node computed its ages
// (later still when the answer is slow): its times may lie a few seconds late, never early,
// and a portion's first record a few seconds off the interval after the record before it.
// Empty when they agree.
QString compareWithLog(const TestDatabase &db, int channel, const NodeLog &log,
                       const QVector<qint16> &values)
{
    const QList<LogRow> logged = logRows(db, channel);
    if (logged.size() != values.size())
        return QStringLiteral("channel %1: %2 log rows for %3 records")
            .arg(channel)
            .arg(logged.size())
            .arg(values.size());
    for (int k = 0; k < logged.size(); ++k) {
        const LogRow &row = logged.at(k);
        const qint64 late = row.time - log.timeOf(k);
        if (row.logId != int(log.start) + k || row.value != values.at(k) || late < 0 || late > 3)
            return QStringLiteral("channel %1: log row %2 is record %3 = %4, %5 s late; expected "
                                  "record %6 = %7")
                .arg(channel)
                .arg(k)
                .arg(row.logId)
                .arg(row.value)
                .arg(late)
                .arg(log.start + k)
                .arg(values.at(k));
        if (k > 0 && qAbs(row.time - logged.at(k - 1).time - interval) > 3)
            return QStringLiteral("channel %1: records %2 and %3 are %4 s apart")
                .arg(channel)
                .arg(row.logId - 1)
                .arg(row.logId)
                .arg(row.time - logged.at(k - 1).time);
    }
    const QList<ValueRow> history = loggedValueRows(db, channel, log);
    if (history.size() != values.size())
        return QStringLiteral("channel %1: %2 value rows for %3 records")
            .arg(channel)
            .arg(history.size())
            .arg(values.size());
    for (int k = 0; k < history.size(); ++k) {
        if (history.at(k).value != values.at(k) || history.at(k).time != logged.at(k).time)
            return QStringLiteral("channel %1: value row %2 (id %3) is %4 at %5; the log has %6 "
                                  "at %7")
                .arg(channel)
                .arg(k)
                .arg(history.at(k).id)
                .arg(history.at(k).value)
                .arg(history.at(k).time)
                .arg(values.at(k))
                .arg(logged.at(k).time);
    }
    return QString();
}

// The computed channel has one value row per record of node 0, at the humidity's times and
// with the humidity's row ids, holding the dew point of the record's temperature and
// humidity.
QString compareDewPoints(const TestDatabase &db, const Channels &c, const NodeLog &log)
{
    const QList<ValueRow> dew = loggedValueRows(db, c.dewPoint0, log);
    const QList<ValueRow> humidity = loggedValueRows(db, c.humidity0, log);
    if (dew.size() != log.size() || humidity.size() != log.size())
        return QStringLiteral("%1 dew-point rows, %2 humidity rows for %3 records")
            .arg(dew.size())
            .arg(humidity.size())
            .arg(log.size());
    for (int k = 0; k < dew.size(); ++k) {
        const int expected = calcDewPoint(log.values1.at(k), log.values2.at(k), dewPointMode);
        if (dew.at(k).time != humidity.at(k).time || dew.at(k).id != humidity.at(k).id
            || dew.at(k).value != expected)
            return QStringLiteral("dew-point row %1 (id %2) is %3 at %4; expected %5 at %6 (id %7)")
                .arg(k)
                .arg(dew.at(k).id)
                .arg(dew.at(k).value)
                .arg(dew.at(k).time)
                .arg(expected)
                .arg(humidity.at(k).time)
                .arg(humidity.at(k).id);
    }
    return QString();
}

} // namespace

class TestRfWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nodeLogsReachBothTablesAndARestartAddsNothing();
    void databaseOutageDuringALogPassLosesAndDoublesNoRecord();

private:
    // A first run makes the database; then the connection, the gateway and the dew-point
    // setting are stored.
    bool prepare(const TestDatabase &db, const Station &station, const Bench &bench);
    // Every channel's rows agree with the logs, and the links of the computed channel.
    void verifyStored(const TestDatabase &db, const Channels &c, const Bench &bench);

    QTemporaryDir m_dir;
};

void TestRfWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(m_dir.isValid());
}

bool TestRfWorkstation::prepare(const TestDatabase &db, const Station &station, const Bench &bench)
{
    if (!makeStationDatabase(db, station))
        return false;
    StoredObject connection = storedConnection(connectionId, bench.simulator);
    // Room for the held log answers of the outage run.
    connection.values.append(
        qMakePair(QStringLiteral("poll.packTimeoutMs"), QStringLiteral("10000")));
    const QList<StoredObject> objects {connection,
                                       {gatewayId,
                                        QStringLiteral("deviceRf"),
                                        {{"device.name", "Шлюз 1"},
                                         {"device.address", QString::number(gatewayAddress)},
                                         {"device.pollServiceID", QString::number(connectionId)}}}};
    if (!storeObjects(db, objects)) {
        qWarning() << db.lastAdminError();
        return false;
    }
    // The program's settings object, made by the first run or stored here.
    const QList<QVariantMap> settings = db.adminQuery(
        QStringLiteral("SELECT id FROM `%1`.objects WHERE objectType = 'appSettings' AND "
                       "deleted = 0")
            .arg(db.name()));
    const QList<QPair<QString, QString>> dewPoint {
        {"appsetup.dewPointIsEnable", QString::number(dewPointMode)}};
    const bool stored = settings.isEmpty()
        ? storeObjects(db, {{settingsId, QStringLiteral("appSettings"), dewPoint}})
        : storeValues(db, settings.first().value("id").toInt(), dewPoint);
    if (!stored)
        qWarning() << db.lastAdminError();
    return stored;
}

void TestRfWorkstation::verifyStored(const TestDatabase &db, const Channels &c, const Bench &bench)
{
    // The computed channel and its two sources name each other.
    const QMap<QString, QString> dew = storedValues(db, c.dewPoint0);
    QCOMPARE(dew.value("channel.idVirtualDepT").toInt(), c.temperature0);
    QCOMPARE(dew.value("channel.idVirtualDepH").toInt(), c.humidity0);
    for (int source : {c.temperature0, c.humidity0})
        QCOMPARE(storedValues(db, source).value("channel.idVirtualChannelConnected").toInt(),
                 c.dewPoint0);
    QCOMPARE(storedValues(db, c.temperature1).value("channel.idVirtualChannelConnected").toInt(),
             0);
    // The dew point has no log of its own.
    QCOMPARE(rowCount(db, QStringLiteral("logchannelvalues"), c.dewPoint0), 0);

    QString mismatch = compareWithLog(db, c.temperature0, bench.logs[0], bench.logs[0].values1);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = compareWithLog(db, c.humidity0, bench.logs[0], bench.logs[0].values2);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = compareWithLog(db, c.temperature1, bench.logs[1], bench.logs[1].values1);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = compareDewPoints(db, c, bench.logs[0]);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestRfWorkstation::nodeLogsReachBothTablesAndARestartAddsNothing()
{
    TestDatabase db(QStringLiteral("rf_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("RfWs"));
    // Node 0 is caught up in one pass (252 and 48 records), node 1 in two (252 and 252, 96).
    Bench bench(300, 600);
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    QVERIFY(prepare(db, station, bench));

    // First run: the channels are made and the logs are read into both tables; a further
    // counter pass of both nodes then finds nothing more to read.
    Channels c;
    QString missing;
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool stored = waitUntil(
            [&] {
                missing = findChannels(db, &c);
                return missing.isEmpty() && logsStored(db, c, bench);
            },
            150000);
        const int counters = bench.requestsOf(0x41);
        const bool counted
            = waitUntil([&] { return bench.requestsOf(0x41) >= counters + 2; }, 60000);
        QCOMPARE(stopProcess(run.get()), 0);
        QVERIFY2(stored, qPrintable(missing + QLatin1Char('\n') + run->readAll().right(3000)));
        QVERIFY(counted);
    }
    verifyStored(db, c, bench);
    if (QTest::currentTestFailed())
        return;

    // Second run: the same channels are found, the counter passes find the logs stored and
    // no log is read again.
    const int portions = bench.requestsOf(0x42);
    const int counters = bench.requestsOf(0x41);
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool counted
            = waitUntil([&] { return bench.requestsOf(0x41) >= counters + 4; }, 90000);
        QCOMPARE(stopProcess(run.get()), 0);
        QVERIFY2(counted, run->readAll().right(3000).constData());
    }
    Channels again;
    missing = findChannels(db, &again);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(again.all(), c.all());
    QCOMPARE(bench.requestsOf(0x42), portions);
    verifyStored(db, c, bench);
}

void TestRfWorkstation::databaseOutageDuringALogPassLosesAndDoublesNoRecord()
{
    PrivateServer server(m_dir.path() + QStringLiteral("/mariadb"));
    QVERIFY(server.start());
    TestDatabase db(QStringLiteral("rf_outage"), server.credentials());
    QVERIFY2(db.isValid(), qPrintable(db.lastAdminError()));
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("RfOutage"));
    // Three passes for node 0 (five portions), two for node 1 (four portions).
    Bench bench(1200, 900);
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    QVERIFY(prepare(db, station, bench));

    // The server goes away, on a thread of its own, as soon as the third portion of the first
    // pass has been answered: that portion's writes meet the stop, the fourth is read while
    // it is away.
    std::atomic<bool> stopped {false};
    std::atomic<bool> stopFailed {false};
    struct Aside
    {
        std::thread thread;
        ~Aside()
        {
            if (thread.joinable())
                thread.join();
        }
    } aside;
    int answered = 0;
    QObject::connect(&bench.simulator, &ModbusSimulator::answerSent, [&](const QByteArray &wire) {
        if (wire.size() > 1 && quint8(wire.at(1)) == 0x42 && ++answered == 3) {
            aside.thread = std::thread([&] {
                stopFailed = !server.stop();
                stopped = true;
            });
        }
    });

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    const bool down = waitUntil([&] { return stopped.load(); }, 150000);
    if (aside.thread.joinable())
        aside.thread.join();
    QVERIFY2(down, run->readAll().right(3000).constData());
    QVERIFY(!stopFailed);

    // From now on the node answers its log slowly, as a gateway on a slow line does.
    bench.simulator.setFault(ModbusSimulator::Fault::Delay, 600, 0x42);

    // 60 s without the server: the gateway's values are read in every 5 s slice.
    QList<int> readsPerSlice;
    for (int slice = 0; slice < 12; ++slice) {
        const int reads = bench.valueReads();
        QTest::qWait(5000);
        readsPerSlice.append(bench.valueReads() - reads);
    }
    // The server comes back while a log read built without it (from the log's first record)
    // is under way: the node holds its log answers for 8 s, the server is started, on a thread
    // of its own, as soon as such a read has come, and the portion then arrives with the
    // server back. Its first records were stored before the stop.
    bench.simulator.setFault(ModbusSimulator::Fault::Delay, 8000, 0x42);
    const int beforeHold = bench.simulator.requests().size();
    QVERIFY(waitUntil([&] { return bench.readsFromLogStart(beforeHold) > 0; }, 30000));
    std::atomic<bool> started {false};
    std::atomic<bool> startFailed {false};
    aside.thread = std::thread([&] {
        startFailed = !server.start();
        started = true;
    });
    QVERIFY(waitUntil([&] { return started.load(); }, 150000));
    aside.thread.join();
    QVERIFY(!startFailed);
    bench.simulator.setFault(ModbusSimulator::Fault::None);
    QVERIFY(db.reopenAdmin());
    const int portionsBeforeReturn = bench.requestsOf(0x42);

    // The rest of the logs comes in; a further counter pass finds nothing more to read.
    Channels c;
    QString missing;
    const bool stored = waitUntil(
        [&] {
            missing = findChannels(db, &c);
            return missing.isEmpty() && logsStored(db, c, bench);
        },
        150000);
    const int counters = bench.requestsOf(0x41);
    const bool counted = waitUntil([&] { return bench.requestsOf(0x41) >= counters + 2; }, 60000);
    QCOMPARE(stopProcess(run.get()), 0);
    QVERIFY2(stored, qPrintable(missing + QLatin1Char('\n') + run->readAll().right(3000)));
    QVERIFY(counted);

    QString slices;
    for (int reads : qAsConst(readsPerSlice))
        slices += QString::number(reads) + QLatin1Char(' ');
    qInfo().noquote() << "value reads per 5 s slice of the outage:" << slices;
    qInfo().noquote() << "log portions read before the return:" << portionsBeforeReturn
                      << "after it:" << bench.requestsOf(0x42) - portionsBeforeReturn;
    for (int reads : qAsConst(readsPerSlice))
        QVERIFY2(reads >= 2, qPrintable(QStringLiteral("value reads per 5 s: ") + slices));
    // The pass was under way: portions were still read after the server came back.
    QVERIFY(bench.requestsOf(0x42) > portionsBeforeReturn);
    verifyStored(db, c, bench);
}

QTEST_GUILESS_MAIN(TestRfWorkstation)

#include "tst_rfworkstation.moc"
