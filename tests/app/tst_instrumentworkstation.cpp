// A workstation with a stored RTU-over-TCP connection and a wired instrument on it, run as the
// program runs: the instrument's values reach the history table, a restart finds the same
// channels, and a database outage in the middle of the polling loses no value.

#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "channels/ichannel.h"
#include "mainwindow/mainwindow.h"
#include "modbussimulator.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "startupsettings.h"
#include "testapplication.h"
#include "testdb.h"
#include "veltoinstrument.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int connectionId = 600;
constexpr int deviceId = 601;

// The serial "A1B2" on the wire: low register, low byte first.
const QVector<quint16> sensorSerial {0, 0, 0, 0xB2A1};

IVeltoApplication *app()
{
    return static_cast<IVeltoApplication *>(qApp);
}

// Values the operator's save periods call for, as the history table holds them.
struct Row
{
    qint64 id;
    qint64 time;
    int value;
};

// Runs the program once; `tick` is called every 100 ms while it runs and closes the window by
// returning true. The run is given up after `limitMs`.
int runWorkstation(const QString &ini, const std::function<bool()> &tick, int limitMs)
{
    QTimer watch;
    watch.setInterval(100);
    bool closing = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closing || !mainWindowExists())
            return;
        if (tick()) {
            closing = true;
            QTimer::singleShot(0, [] { getMainWindow()->close(); });
        }
    });
    watch.start();
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] {
        if (mainWindowExists())
            getMainWindow()->close();
    });
    limit.start(limitMs);
    int result = -1;
    appMainStart(app(), result, {QStringLiteral("veltonimar"), QStringLiteral("-ini=") + ini});
    return closing ? result : -2;
}

// The simulated instrument behind an RTU-over-TCP line: one sensor with temperature and
// humidity.
struct Bench
{
    Bench() : simulator(ModbusSimulator::Link::RtuOverTcp), instrument(std::make_shared<VeltoInstrument>(1))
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
public:
    static void initMain();

private slots:
    void initTestCase();
    void valuesReachTheHistoryAndARestartFindsTheSameChannels();
    void databaseOutageWhilePollingLosesNoValue();

private:
    // Makes the database with its schema (an import run of nothing) and stores the
    // connection to the bench and the instrument on it, with `extra` objects and values.
    bool prepare(const TestDatabase &db, const Bench &bench, const QString &ini,
                 const QList<QPair<int, QString>> &extraObjects = {},
                 const QList<std::tuple<int, QString, QString>> &extraValues = {});
    static QList<Row> rows(const TestDatabase &db, int channel);
    static QList<int> channelIds(const TestDatabase &db);

    QTemporaryDir m_dir;
};

void TestInstrumentWorkstation::initMain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("VeltonimarInstrumentWorkstationTest"));
}

void TestInstrumentWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(m_dir.isValid());
}

bool TestInstrumentWorkstation::prepare(const TestDatabase &db, const Bench &bench,
                                        const QString &ini,
                                        const QList<QPair<int, QString>> &extraObjects,
                                        const QList<std::tuple<int, QString, QString>> &extraValues)
{
    QTemporaryDir folder;
    for (const char *name : {"AllObjects.json", "messages.json"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("{}");
    }
    setDatabaseDialogRunner([&db] {
        writeDatabaseSettings(settingsStore(), db);
        return true;
    });
    {
        MessageBoxRecorder boxes;
        int result = -1;
        appMainStart(app(), result,
                     {QStringLiteral("veltonimar"), QStringLiteral("-ini=") + ini,
                      QStringLiteral("-import"), folder.path()});
        if (result != 0)
            return false;
    }
    const QString insertObject
        = QStringLiteral("INSERT INTO `%1`.objects (id, objectType, deleted) VALUES (?, ?, 0)")
              .arg(db.name());
    const QString insertValue
        = QStringLiteral("INSERT INTO `%1`.options (dt, objectID, optionID, newValue) "
                         "SELECT NOW(), ?, id, ? FROM `%1`.optionsname WHERE shortName = ?")
              .arg(db.name());
    QList<QPair<int, QString>> objects {{connectionId, QStringLiteral("poll_ip")},
                                        {deviceId, VeltoDevice::staticTypeName()}};
    objects += extraObjects;
    QList<std::tuple<int, QString, QString>> values {
        {connectionId, "poll.addressConnection", bench.simulator.address()},
        {connectionId, "poll.paramConnection", bench.simulator.parameter()},
        {connectionId, "poll.nameConnection", "Линия 1"},
        {deviceId, "device.name", "Прибор 1"},
        {deviceId, "device.address", "1"},
        {deviceId, "device.pollServiceID", QString::number(connectionId)},
        {deviceId, "device.readTime", "300"}};
    values += extraValues;
    for (const auto &object : objects) {
        if (!db.adminExec(insertObject, {object.first, object.second})) {
            qWarning() << db.lastAdminError();
            return false;
        }
    }
    for (const auto &v : values) {
        if (!db.adminExec(insertValue, {std::get<0>(v), std::get<2>(v), std::get<1>(v)})) {
            qWarning() << db.lastAdminError();
            return false;
        }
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

QList<int> TestInstrumentWorkstation::channelIds(const TestDatabase &db)
{
    QList<int> ids;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT id FROM `%1`.objects WHERE objectType LIKE 'channel%' ORDER BY id")
                 .arg(db.name())))
        ids.append(row.value("id").toInt());
    return ids;
}

void TestInstrumentWorkstation::valuesReachTheHistoryAndARestartFindsTheSameChannels()
{
    TestDatabase db(QStringLiteral("instrument_ws"));
    QVERIFY(db.isValid());
    Bench bench;
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    QVERIFY(prepare(db, bench, QStringLiteral("InstrumentWsMake")));

    // First run: the instrument's sensor is new, its two channels are made; the run ends once
    // both channels have a row in the history.
    QList<int> ids;
    const auto bothStored = [&] {
        ids = channelIds(db);
        if (ids.size() != 2)
            return false;
        for (int id : ids) {
            if (rows(db, id).isEmpty())
                return false;
        }
        return true;
    };
    QCOMPARE(runWorkstation(QStringLiteral("InstrumentWsRun"), bothStored, 90000), 0);
    QCOMPARE(ids.size(), 2);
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
        firstValues.append(rows(db, id).first().value);
    std::sort(firstValues.begin(), firstValues.end());
    QCOMPARE(firstValues, (QList<int> {2150, 4530}));

    // Second run: the stored channels are found again and go on writing; nothing new is made.
    bench.setValues(2200, 4600);
    QHash<int, int> before;
    for (int id : ids)
        before.insert(id, rows(db, id).size());
    const auto moreStored = [&] {
        for (int id : ids) {
            if (rows(db, id).size() <= before.value(id))
                return false;
        }
        return true;
    };
    QCOMPARE(runWorkstation(QStringLiteral("InstrumentWsRestart"), moreStored, 90000), 0);
    QCOMPARE(channelIds(db), ids);
    QList<int> lastValues;
    for (int id : ids)
        lastValues.append(rows(db, id).last().value);
    std::sort(lastValues.begin(), lastValues.end());
    QCOMPARE(lastValues, (QList<int> {2200, 4600}));
    setDatabaseDialogRunner(DatabaseDialogRunner());
}

void TestInstrumentWorkstation::databaseOutageWhilePollingLosesNoValue()
{
    PrivateServer server(m_dir.path() + QStringLiteral("/mariadb"));
    QVERIFY(server.start());
    TestDatabase db(QStringLiteral("instrument_outage"), server.credentials());
    QVERIFY2(db.isValid(), qPrintable(db.lastAdminError()));
    Bench bench;
    QVERIFY2(bench.simulator.start(), qPrintable(bench.simulator.error()));
    // The instrument's two channels are stored already, with save periods of one and two
    // seconds.
    constexpr int temperatureId = 602;
    constexpr int humidityId = 603;
    QList<std::tuple<int, QString, QString>> values;
    for (int id : {temperatureId, humidityId}) {
        const int index = id - temperatureId;
        values += {{id, "channel.sensorIDStr", "A1B2"},
                   {id, "channel.deviceIDAndIndex", QString::number(deviceId << 8 | index)},
                   {id, "channel.minSavePeriod", "1"},
                   {id, "channel.maxSavePeriod", "2"}};
    }
    QVERIFY(prepare(db, bench, QStringLiteral("InstrumentOutageMake"),
                    {{temperatureId, "channel_temperature"}, {humidityId, "channel_humidity"}},
                    values));

    // The temperature moves every 200 ms: each save period calls for a new row.
    int temperature = 1000;
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] { bench.setValues(++temperature, 5000); });
    mover.start(200);

    enum Phase { Warming, Outage, Back, Done };
    Phase phase = Warming;
    QElapsedTimer phaseTime;
    phaseTime.start();
    qint64 outageStart = 0;
    qint64 outageEnd = 0;
    int readsAtOutage = 0;
    // Data reads seen in each 5 s slice of the outage, and what the channel showed.
    QList<int> readsPerSlice;
    QList<int> shownPerSlice;
    int sliceReads = 0;
    QPointer<IChannel> channel;
    bool serverRestarted = true;
    bool adminBack = false;
    const auto tick = [&] {
        if (!channel)
            channel = dynamic_cast<IChannel *>(app()->getObject(temperatureId));
        switch (phase) {
        case Warming:
            if (!channel || rows(db, temperatureId).size() < 5)
                return false;
            // The server goes away: nothing on the polling path may wait for it.
            serverRestarted = false;
            if (!server.stop())
                return true;
            outageStart = QDateTime::currentSecsSinceEpoch();
            readsAtOutage = bench.dataReads();
            sliceReads = readsAtOutage;
            phase = Outage;
            phaseTime.restart();
            return false;
        case Outage:
            if (phaseTime.elapsed() >= 5000 * (readsPerSlice.size() + 1)) {
                readsPerSlice.append(bench.dataReads() - sliceReads);
                sliceReads = bench.dataReads();
                shownPerSlice.append(channel ? channel->getValue() : 0);
            }
            if (phaseTime.elapsed() < 60000)
                return false;
            serverRestarted = server.start();
            outageEnd = QDateTime::currentSecsSinceEpoch();
            phase = Back;
            phaseTime.restart();
            return !serverRestarted;
        case Back:
            // Written up to now, backlog included.
            if (!adminBack)
                adminBack = db.reopenAdmin();
            if (!adminBack)
                return false;
            if (rows(db, temperatureId).isEmpty()
                || rows(db, temperatureId).last().time < QDateTime::currentSecsSinceEpoch() - 3)
                return false;
            if (phaseTime.elapsed() < 5000)
                return false;
            phase = Done;
            return true;
        case Done:
            return true;
        }
        return true;
    };
    QCOMPARE(runWorkstation(QStringLiteral("InstrumentOutageRun"), tick, 240000), 0);
    mover.stop();
    QVERIFY(serverRestarted);
    QCOMPARE(int(phase), int(Done));

    // The polling went on during the outage: every 5 s slice saw data reads, and the channel
    // followed the moving value.
    QString slices;
    for (int reads : qAsConst(readsPerSlice))
        slices += QString::number(reads) + QLatin1Char(' ');
    qInfo().noquote() << "data reads per 5 s of the outage:" << slices;
    QCOMPARE(readsPerSlice.size(), 12);
    for (int i = 0; i < readsPerSlice.size(); ++i) {
        QVERIFY2(readsPerSlice.at(i) >= 3, qPrintable(QStringLiteral("slice %1: %2 reads")
                                                          .arg(i)
                                                          .arg(readsPerSlice.at(i))));
        if (i > 0)
            QVERIFY(shownPerSlice.at(i) > shownPerSlice.at(i - 1));
    }

    // Every save period is in the history, outage included: rows once each, in time order,
    // with the moving value rising, and no gap longer than the maximum save period allows.
    const QList<Row> stored = rows(db, temperatureId);
    QVERIFY(stored.size() > 60);
    int inOutage = 0;
    for (int i = 1; i < stored.size(); ++i) {
        const Row &a = stored.at(i - 1);
        const Row &b = stored.at(i);
        QVERIFY2(b.time > a.time, qPrintable(QStringLiteral("row %1 at %2 after %3")
                                                 .arg(b.id)
                                                 .arg(b.time)
                                                 .arg(a.time)));
        QVERIFY(b.value > a.value);
        QVERIFY2(b.time - a.time <= 3, qPrintable(QStringLiteral("gap of %1 s before row %2")
                                                      .arg(b.time - a.time)
                                                      .arg(b.id)));
        if (b.time > outageStart && b.time < outageEnd)
            ++inOutage;
    }
    QVERIFY2(inOutage >= 40, qPrintable(QString::number(inOutage)));
    // The humidity stood still: its rows come once per maximum save period.
    const QList<Row> still = rows(db, humidityId);
    QVERIFY(still.size() > 30);
    for (const Row &row : still)
        QCOMPARE(row.value, 5000);
    setDatabaseDialogRunner(DatabaseDialogRunner());
}

// The start-up under test installs the application object itself.
VELTONIMAR_TEST_MAIN_UNINSTALLED(TestInstrumentWorkstation)

#include "tst_instrumentworkstation.moc"
