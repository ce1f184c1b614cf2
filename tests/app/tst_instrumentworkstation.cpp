// A workstation with a stored RTU-over-TCP connection and a wired instrument on it, run as the
// program runs: the instrument's values reach the history table, a restart finds the same
// channels, and a database outage in the middle of the polling loses no value.

#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 600;
constexpr int deviceId = 601;
constexpr int noValue = -32768;

// The serial "A1B2" on the wire: low register, low byte first.
const QVector<quint16> sensorSerial {0, 0, 0, 0xB2A1};

// A row of the history table.
struct Row
{
    qint64 id;
    qint64 time;
    int value;
};

// The simulated instrument behind an RTU-over-TCP line: one sensor with temperature and
// humidity.
struct Bench
{
    Bench()
        : simulator(ModbusSimulator::Link::RtuOverTcp),
          instrument(std::make_shared<VeltoInstrument>(1))
    {
        instrument->setSerial(0, sensorSerial);
        instrument->setDeviceRanges(0, -4000, 8000, 0, 10000);
        setValues(2150, 4530);
        simulator.addDevice(1, instrument);
    }
    void setValues(int temperature, int humidity)
    {
        instrument->setValues(0, qint16(temperature), qint16(humidity), 0x0201);
    }
    int dataReads() const { return simulator.requestTexts().count(QStringLiteral("3@0+7")); }

    ModbusSimulator simulator;
    std::shared_ptr<VeltoInstrument> instrument;
};

} // namespace

class TestInstrumentWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void valuesReachTheHistoryAndARestartFindsTheSameChannels();
    void databaseOutageWhilePollingLosesNoValue();

private:
    // A first run of the program makes the database with its schema and key rows; then the
    // connection to the bench and the instrument on it are stored, with the `extra` objects.
    bool prepare(const TestDatabase &db, const Station &station, const Bench &bench,
                 const QList<StoredObject> &extra = {});
    static QList<Row> rows(const TestDatabase &db, int channel);
    // The rows with a value (no break values, which every start and end writes).
    static QList<Row> measured(const TestDatabase &db, int channel);
    static QList<int> channelIds(const TestDatabase &db);

    QTemporaryDir m_dir;
};

void TestInstrumentWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(m_dir.isValid());
}

bool TestInstrumentWorkstation::prepare(const TestDatabase &db, const Station &station,
                                        const Bench &bench, const QList<StoredObject> &extra)
{
    if (!makeStationDatabase(db, station))
        return false;
    QList<StoredObject> objects {storedConnection(connectionId, bench.simulator),
                                 {deviceId,
                                  VeltoDevice::staticTypeName(),
                                  {{"device.name", "Прибор 1"},
                                   {"device.address", "1"},
                                   {"device.pollServiceID", QString::number(connectionId)},
                                   {"device.readTime", "300"}}}};
    if (!storeObjects(db, objects + extra)) {
        qWarning() << db.lastAdminError();
        return false;
    }
    return true;
}

QList<Row> TestInstrumentWorkstation::rows(const TestDatabase &db, int channel)
{
    QList<Row> result;
    const QList<QVariantMap> list = db.adminQuery(
        QStringLiteral("SELECT id, UNIX_TIMESTAMP(dt) AS t, newValue FROM `%1`.channelvalues "
                       "WHERE objectID = ? ORDER BY id")
            .arg(db.name()),
        {channel});
    for (const QVariantMap &row : list)
        result.append({row.value("id").toLongLong(), row.value("t").toLongLong(),
                       row.value("newValue").toInt()});
    return result;
}

QList<Row> TestInstrumentWorkstation::measured(const TestDatabase &db, int channel)
{
    QList<Row> values;
    for (const Row &row : rows(db, channel)) {
        if (row.value != noValue)
            values.append(row);
    }
    return values;
}

QList<int> TestInstrumentWorkstation::channelIds(const TestDatabase &db)
{
    QList<int> ids;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral(
                 "SELECT id FROM `%1`.objects WHERE objectType LIKE 'channel%' ORDER BY id")
                 .arg(db.name())))
        ids.append(row.value("id").toInt());
    return ids;
}

void TestInstrumentWorkstation::valuesReachTheHistoryAndARestartFindsTheSameChannels()
{
    TestDatabase db(QStringLiteral("instrument_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("InstrumentWs"));
    Bench bench;
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    QVERIFY(prepare(db, station, bench));

    // First run: the instrument's sensor is new, its two channels are made and stored, and
    // their first values reach the history.
    QList<int> ids;
    const auto bothStored = [&] {
        ids = channelIds(db);
        if (ids.size() != 2)
            return false;
        for (int id : ids) {
            if (measured(db, id).isEmpty())
                return false;
        }
        return true;
    };
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool stored = waitUntil(bothStored, 90000);
        QCOMPARE(stopProcess(run.get()), 0);
        QVERIFY2(stored, run->readAll().right(3000).constData());
    }
    const QList<QVariantMap> types = db.adminQuery(
        QStringLiteral("SELECT objectType FROM `%1`.objects WHERE id IN (?, ?) ORDER BY id")
            .arg(db.name()),
        {ids.at(0), ids.at(1)});
    QCOMPARE(types.size(), 2);
    QStringList typeNames {types.at(0).value("objectType").toString(),
                           types.at(1).value("objectType").toString()};
    typeNames.sort();
    QCOMPARE(typeNames, (QStringList {"channel_humidity", "channel_temperature"}));
    QList<int> firstValues;
    for (int id : ids)
        firstValues.append(measured(db, id).first().value);
    std::sort(firstValues.begin(), firstValues.end());
    QCOMPARE(firstValues, (QList<int> {2150, 4530}));

    // Second run: the stored channels are found again and go on writing; nothing new is made.
    bench.setValues(2200, 4600);
    QHash<int, int> before;
    for (int id : ids)
        before.insert(id, measured(db, id).size());
    const auto moreStored = [&] {
        for (int id : ids) {
            if (measured(db, id).size() <= before.value(id))
                return false;
        }
        return true;
    };
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool stored = waitUntil(moreStored, 90000);
        QCOMPARE(stopProcess(run.get()), 0);
        QVERIFY2(stored, run->readAll().right(3000).constData());
    }
    QCOMPARE(channelIds(db), ids);
    QList<int> lastValues;
    for (int id : ids)
        lastValues.append(measured(db, id).last().value);
    std::sort(lastValues.begin(), lastValues.end());
    QCOMPARE(lastValues, (QList<int> {2200, 4600}));
}

void TestInstrumentWorkstation::databaseOutageWhilePollingLosesNoValue()
{
    PrivateServer server(m_dir.path() + QStringLiteral("/mariadb"));
    QVERIFY(server.start());
    TestDatabase db(QStringLiteral("instrument_outage"), server.credentials());
    QVERIFY2(db.isValid(), qPrintable(db.lastAdminError()));
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("InstrumentOutage"));
    Bench bench;
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    // The instrument's two channels are stored already, with save periods of one and two
    // seconds.
    constexpr int temperatureId = 602;
    constexpr int humidityId = 603;
    QList<StoredObject> channels;
    for (int id : {temperatureId, humidityId}) {
        const int index = id - temperatureId;
        channels.append({id,
                         id == temperatureId ? QStringLiteral("channel_temperature")
                                             : QStringLiteral("channel_humidity"),
                         {{"channel.sensorIDStr", "A1B2"},
                          {"channel.deviceIDAndIndex", QString::number(deviceId << 8 | index)},
                          {"channel.minSavePeriod", "1"},
                          {"channel.maxSavePeriod", "2"}}});
    }
    QVERIFY(prepare(db, station, bench, channels));

    // The temperature moves every 200 ms: each save period calls for a new row.
    int temperature = 1000;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] { bench.setValues(++temperature, 5000); });
    mover.start(200);

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    const bool warm = waitUntil([&] { return measured(db, temperatureId).size() >= 5; }, 90000);
    QVERIFY2(warm, run->readAll().right(3000).constData());

    // The server goes away for 60 s: the polling goes on, every 5 s slice sees data reads.
    QVERIFY(server.stop());
    const qint64 outageStart = QDateTime::currentSecsSinceEpoch();
    QList<int> readsPerSlice;
    for (int slice = 0; slice < 12; ++slice) {
        const int reads = bench.dataReads();
        QTest::qWait(5000);
        readsPerSlice.append(bench.dataReads() - reads);
    }
    QVERIFY(server.start());
    const qint64 outageEnd = QDateTime::currentSecsSinceEpoch();
    QVERIFY(db.reopenAdmin());
    // The backlog is written and the values go on.
    const bool caughtUp = waitUntil(
        [&] {
            const QList<Row> stored = measured(db, temperatureId);
            return !stored.isEmpty()
                && stored.last().time >= QDateTime::currentSecsSinceEpoch() - 2;
        },
        60000);
    QTest::qWait(3000);
    mover.stop();
    // The end closes every channel's history with its current value and a break; those
    // rows are the end's, not the save periods'.
    const qint64 stoppedAt = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(stopProcess(run.get()), 0);
    QVERIFY(caughtUp);

    QString slices;
    for (int reads : qAsConst(readsPerSlice))
        slices += QString::number(reads) + QLatin1Char(' ');
    for (int reads : qAsConst(readsPerSlice))
        QVERIFY2(reads >= 3, qPrintable(QStringLiteral("data reads per 5 s: ") + slices));

    // Every save period is in the history, outage included: each row once and in time order
    // (a second later than the one before; the value only rises, and stands still for a
    // maximum save period only when the polling was slow), and no gap longer than the save
    // periods and a busy machine allow.
    const auto beforeTheEnd = [&db, stoppedAt](int channel) {
        QList<Row> kept;
        for (const Row &row : measured(db, channel)) {
            if (row.time < stoppedAt)
                kept.append(row);
        }
        return kept;
    };
    const QList<Row> stored = beforeTheEnd(temperatureId);
    QVERIFY(stored.size() > 60);
    int inOutage = 0;
    for (int i = 1; i < stored.size(); ++i) {
        const Row &a = stored.at(i - 1);
        const Row &b = stored.at(i);
        const QString where
            = QStringLiteral("row %1 (%2 at %3) after row %4 (%5 at %6), outage %7 to %8")
                  .arg(b.id)
                  .arg(b.value)
                  .arg(b.time)
                  .arg(a.id)
                  .arg(a.value)
                  .arg(a.time)
                  .arg(outageStart)
                  .arg(outageEnd);
        QVERIFY2(b.time > a.time && b.value >= a.value, qPrintable(where));
        QVERIFY2(b.time - a.time <= 5, qPrintable(where));
        if (b.time > outageStart && b.time < outageEnd)
            ++inOutage;
    }
    QVERIFY2(inOutage >= 40, qPrintable(QString::number(inOutage)));
    // The humidity stood still: its rows come once per maximum save period.
    const QList<Row> still = beforeTheEnd(humidityId);
    QVERIFY(still.size() > 30);
    for (const Row &row : still)
        QCOMPARE(row.value, 5000);
}

QTEST_GUILESS_MAIN(TestInstrumentWorkstation)

#include "tst_instrumentworkstation.moc"
