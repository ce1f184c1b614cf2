// The wireless gateway's channels and node logs against the gateway simulator on loopback and
// the test database: channels found, restored or made during a full read, the computed
// dew-point channel, conflicts with other devices, the values passed on, and the node logs
// brought into both value tables.

#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "db/objectstore.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "journalspy.h"
#include "modbussimulator.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "recorders.h"
#include "rfgateway.h"
#include "testapplication.h"
#include "testfiles.h"
#include "veltoinstrument.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int waitMs = 20000;
constexpr int gatewayAddress = 7;
constexpr int gatewayId = 7100;
constexpr quint16 temperatureAndHumidity = 0x0231; // valid, channel 1 state 3
constexpr quint16 humidityAndTemperature = 0x0905; // valid, the two kinds the other way
constexpr quint16 temperatureOnly = 0x0A0D;        // valid, no channel 2

QVector<quint16> serialWords(quint16 number)
{
    return {0, 0, 0, quint16((number & 0xFF) << 8 | number >> 8)};
}

// The serial text of serialWords(number).
QString serialOf(quint16 number)
{
    return VeltoDevice::serialText(0, 0, 0, quint16((number & 0xFF) << 8 | number >> 8));
}

// The log reads (0x42) of node 0 in each pass, from the requests on the line: a pass starts
// with its run of log counter requests (0x41, too short for the simulator's text of a read).
QList<int> logReadsOfNodeZeroPerPass(const QStringList &requests)
{
    QList<int> reads;
    bool inCounters = false;
    for (const QString &text : requests) {
        if (text == QStringLiteral("short")) {
            if (!inCounters)
                reads.append(0);
            inCounters = true;
        } else {
            inCounters = false;
            if (text.startsWith(QStringLiteral("66@0+")) && !reads.isEmpty())
                ++reads.last();
        }
    }
    return reads;
}

// The gateway simulator behind an RTU-over-TCP line and a gateway of the program polling it.
struct Rig
{
    explicit Rig(int nodes)
        : simulator(ModbusSimulator::Link::RtuOverTcp),
          node(std::make_shared<RfGatewaySimulator>(nodes)), gateway(new VeltoRfDevice)
    {
        simulator.addDevice(gatewayAddress, node);
        setUpGateway();
    }
    ~Rig() { stop(); }

    // The program started again: a new gateway object of the same id, which knows nothing
    // yet of the nodes.
    void restartGateway()
    {
        stop();
        gateway.reset(new VeltoRfDevice);
        setUpGateway();
    }
    void setUpGateway()
    {
        gateway->setId(gatewayId);
        gateway->addToTypeList();
        gateway->setState(1);
        gateway->setAddress(gatewayAddress);
    }

    bool start()
    {
        if (!simulator.start())
            return false;
        service.reset(qobject_cast<IPollService *>(
            objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
        if (!service)
            return false;
        service->addDevice(gateway.get());
        service->setConnectionParams(simulator.address(), simulator.parameter());
        return true;
    }
    void stop() { service.reset(); }

    // The first full read is through (both of its passes) once the cycle reaches the log.
    bool waitForFullRead()
    {
        return QTest::qWaitFor(
            [this] {
                return !gateway->getNodes().isEmpty()
                    && gateway->getRequestState() >= VeltoRfDevice::ReqGetNodeCounterLog;
            },
            waitMs);
    }

    // Waits until the cycle has gone round through the log states `passes` more times.
    bool waitForLogPasses(int passes)
    {
        // Counted by the gateway: the log state may begin and end inside one turn of the
        // event loop, when the answer before it is followed by the next request at once.
        const quint64 target = gateway->getLogPassCount() + quint64(passes);
        return QTest::qWaitFor([this, target] { return gateway->getLogPassCount() >= target; },
                               waitMs * passes);
    }

    // A node with a sensor of that short serial, its values and status word, and the radio
    // status of a node a minute apart in both intervals.
    void setNode(int i, quint16 serial, qint16 value1, qint16 value2, quint16 status,
                 qint16 rssi = -70)
    {
        node->setSensorSerial(i, serialWords(serial));
        node->setValues(i, value1, value2, status);
        node->setRfStatus(i, 60, 60, 300, rssi, 3);
    }

    IChannel *channel(int i, int n) const
    {
        if (i >= gateway->getNodes().size())
            return nullptr;
        return n == 0 ? gateway->getNodes().at(i).channel1 : gateway->getNodes().at(i).channel2;
    }

    ModbusSimulator simulator;
    std::shared_ptr<RfGatewaySimulator> node;
    std::unique_ptr<VeltoRfDevice> gateway;
    std::unique_ptr<IPollService> service;
};

} // namespace

class TestRfChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void nodesGetTheirChannelsAndTheComputedChannel_data();
    void nodesGetTheirChannelsAndTheComputedChannel();
    void channelsAreKeyedByTheNodeSerialOnlyOnTheRadioGateway_data();
    void channelsAreKeyedByTheNodeSerialOnlyOnTheRadioGateway();
    void deletedChannelOfTheSensorIsRestoredFromTheDatabase();
    void sensorOfALiveChannelOfAnotherDeviceIsAConflict();
    void liveChannelsOfAPolledInstrumentStayWithItWhateverTheirIndex_data();
    void liveChannelsOfAPolledInstrumentStayWithItWhateverTheirIndex();
    void channelRememberedByAnotherDeviceIsTakenOverAndJournaled();
    void valuesAndStatesReachTheChannels();
    void startWithEveryKindOfPendingNodeWriteKeepsTheChannelsBound();
    void pendingNodeIntervalIsWrittenAndNotReplacedByTheReportedOne_data();
    void pendingNodeIntervalIsWrittenAndNotReplacedByTheReportedOne();
    void logReadStartsAfterWhatIsStored_data();
    void logReadStartsAfterWhatIsStored();
    void logShareLoaded_data();
    void logShareLoaded();
    void logPortionOfTheWrongLengthIsNotTaken();
    void nodeLogsComeIntoBothTablesWithTheDewPoint();
    void failedWriteStoresNothingAndIsReadAgain();
    void restartedNodeLogIsStoredAfterTheOldOne();
    void portionFromRecordZeroKeepsTheStoredRecordZeroOnce();
    void logRecordsTimedBeforeTheDevicesOriginOrAfterNowAreRefused_data();
    void logRecordsTimedBeforeTheDevicesOriginOrAfterNowAreRefused();
    void nodeLogClaimingACenturyOfAgeWritesNoRow();
    void logPortionOverlappingStoredTimesDeletesNoRow();
    void refusedNodeLogIsAskedAgainOnlyAfterAFullReadAndAMinute_data();
    void refusedNodeLogIsAskedAgainOnlyAfterAFullReadAndAMinute();
    void thresholdsOfTheNodeCheckTheUnchangedValueAgain();
    void firstContactChecksOnlyAgainstTheNodesOwnThresholds();
    void nodeWithoutMeasuringIntervalHasItsLogPassedOver();

private:
    IVeltoApplication *app() const { return getApplication(); }
    int rows(const QString &sql, const QVariantList &bound) const
    {
        const QList<QVariantMap> found = fixture.db->adminQuery(sql, bound);
        return found.isEmpty() ? -1 : found.first().first().toInt();
    }
    int logRows(int channel) const
    {
        return rows(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID = ?"),
                    {channel});
    }
    int valueRows(int channel) const
    {
        return rows(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID = ?"),
                    {channel});
    }
    // A one-channel node whose log holds one record, 600 s old: polled until that record is
    // stored, then the polling stops. t is the node's channel.
    bool storeFirstRecordAndStop(Rig &rig, quint16 serial, IChannel *&t) const
    {
        rig.setNode(0, serial, 2150, 0, temperatureOnly);
        rig.node->setLog(0, 0, QVector<qint16>(1, 1500), {}, 600, 60);
        if (!rig.start() || !rig.waitForFullRead())
            return false;
        t = rig.channel(0, 0);
        if (!t || !QTest::qWaitFor([&] { return logRows(t->getId()) == 1; }, waitMs)
            || !rig.waitForLogPasses(1))
            return false;
        rig.stop();
        return true;
    }
    int storedObjects(const QString &type) const
    {
        const QList<QVariantMap> rows = fixture.db->adminQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM objects WHERE objectType = ?"), {type});
        return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
    }

    ModelFixture fixture;
};

void TestRfChannels::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("rfchannels"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    // Parameter values are stored under their option ids, as after the program's start.
    QVERIFY(loadOptionsID());
    IPollService::enablePolling();
}

void TestRfChannels::cleanup()
{
    GAppSettings::instance()->setDewPointIsEnable(0);
    GAppSettings::instance()->setBindToNodeSerial(false);
    fixture.deleteObjects(app());
    // Ids of deleted objects are handed out again: their history goes with them.
    fixture.db->adminExec(QStringLiteral("DELETE FROM channelvalues"));
    fixture.db->adminExec(QStringLiteral("DELETE FROM logchannelvalues"));
}

void TestRfChannels::cleanupTestCase()
{
    fixture.tearDown();
}

void TestRfChannels::nodesGetTheirChannelsAndTheComputedChannel_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("dewPoint");
    QTest::addColumn<QString>("kind1");
    QTest::addColumn<QString>("kind2");
    QTest::addColumn<int>("sourceOrder"); // -1: no computed channel
    QTest::newRow("temperature and humidity, dew point")
        << int(temperatureAndHumidity) << 2 << "temperature" << "humidity" << 0;
    QTest::newRow("humidity and temperature, dew point")
        << int(humidityAndTemperature) << 2 << "humidity" << "temperature" << 1;
    QTest::newRow("temperature and humidity, no dew point")
        << int(temperatureAndHumidity) << 0 << "temperature" << "humidity" << -1;
    QTest::newRow("temperature only, dew point") << int(temperatureOnly) << 2 << "temperature"
                                                 << QString() << -1;
}

void TestRfChannels::nodesGetTheirChannelsAndTheComputedChannel()
{
    QFETCH(int, status);
    QFETCH(int, dewPoint);
    QFETCH(QString, kind1);
    QFETCH(QString, kind2);
    QFETCH(int, sourceOrder);
    GAppSettings::instance()->setDewPointIsEnable(dewPoint);
    Rig rig(2);
    // Node 0 has no sensor of interest here; node 1 carries the channels under test.
    rig.node->setSensorSerial(0, serialWords(0x0A01));
    rig.node->setValues(0, 1000, 0, temperatureOnly);
    rig.node->setSensorSerial(1, serialWords(0xB2C3));
    rig.node->setValues(1, 2150, 4530, quint16(status));
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();

    IChannel *c1 = rig.channel(1, 0);
    IChannel *c2 = rig.channel(1, 1);
    QVERIFY(c1);
    QCOMPARE(c1->getKindKey(), kind1);
    QCOMPARE(c1->getChannelIndex(), 2);
    QCOMPARE(c1->getDevice(), rig.gateway.get());
    QCOMPARE(c1->getSensorIdStr(), serialOf(0xB2C3));
    QCOMPARE(c1->getCaption(), c1->getKindCaption() + ' ' + c1->getSensorIdStrForDisplay());
    QVERIFY(c1->getId() > 0);
    QCOMPARE(bool(c2), !kind2.isEmpty());
    if (c2) {
        QCOMPARE(c2->getKindKey(), kind2);
        QCOMPARE(c2->getChannelIndex(), 3);
        QCOMPARE(rig.gateway->getChannel(4), c2);
    }
    QCOMPARE(rig.gateway->getChannel(3), c1);

    const QVector<QPointer<IChannel>> &computed = rig.gateway->getComputedChannels();
    if (sourceOrder < 0) {
        QVERIFY(computed.isEmpty());
        if (c2)
            QCOMPARE(c2->getIdVirtualChannelConnected(), 0);
        return;
    }
    QCOMPARE(computed.size(), 1);
    IChannel *v = computed.first();
    QVERIFY(v && v->getIsVirtual());
    QCOMPARE(v->getTypeName(), QStringLiteral("channel_temperature"));
    QCOMPARE(v->getChannelIndex(), 3);
    QCOMPARE(v->getDevice(), rig.gateway.get());
    QCOMPARE(c1->getIdVirtualChannelConnected(), v->getId());
    QCOMPARE(c2->getIdVirtualChannelConnected(), v->getId());
    QCOMPARE(v->getVirtualSource(), sourceOrder);
    IChannel *t = sourceOrder == 0 ? c1 : c2;
    IChannel *h = sourceOrder == 0 ? c2 : c1;
    QCOMPARE(v->getIdVirtualDepT(), t->getId());
    QCOMPARE(v->getIdVirtualDepH(), h->getId());
    // The computed value follows the two measured ones.
    QCOMPARE(v->getValue(), v->calcDewPoint(t->getValue(), h->getValue()));
    // The computed channel is no channel of the gateway's vector.
    QVERIFY(!rig.gateway->getChannels().contains(v));

    // With the mode switched off, the next full read unlinks the computed channel from
    // channel 2 only.
    GAppSettings::instance()->setDewPointIsEnable(0);
    rig.gateway->requestFullUpdate();
    QVERIFY(rig.start());
    QVERIFY(QTest::qWaitFor([&] { return c2->getIdVirtualChannelConnected() == 0; }, waitMs));
    rig.stop();
    QCOMPARE(c1->getIdVirtualChannelConnected(), v->getId());
}

void TestRfChannels::channelsAreKeyedByTheNodeSerialOnlyOnTheRadioGateway_data()
{
    QTest::addColumn<int>("signature");
    QTest::addColumn<bool>("byNode");
    QTest::newRow("radio gateway") << 0x4752 << true;
    QTest::newRow("mini-M") << 0x4753 << false;
}

void TestRfChannels::channelsAreKeyedByTheNodeSerialOnlyOnTheRadioGateway()
{
    QFETCH(int, signature);
    QFETCH(bool, byNode);
    GAppSettings::instance()->setBindToNodeSerial(true);
    Rig rig(1);
    rig.node = std::make_shared<RfGatewaySimulator>(1, quint16(signature));
    rig.simulator.addDevice(gatewayAddress, rig.node);
    // The gateway takes the setting when it is made.
    rig.gateway.reset(new VeltoRfDevice);
    rig.gateway->setId(gatewayId);
    rig.gateway->addToTypeList();
    rig.gateway->setState(1);
    rig.gateway->setAddress(gatewayAddress);
    rig.node->setSensorSerial(0, serialWords(0xB2C3));
    rig.node->setNodeSerial(0, {0x12AB, 1, 2, 3, 4, 0xFFFF});
    rig.node->setValues(0, 2150, 0, temperatureOnly);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();
    IChannel *c1 = rig.channel(0, 0);
    QVERIFY(c1);
    QCOMPARE(c1->getSensorIdStr(),
             byNode ? QStringLiteral("12AB.0001.0002.0003.0004.FFFF.") : serialOf(0xB2C3));
    QCOMPARE(c1->sensorIDStrReal.value, serialOf(0xB2C3));
}

void TestRfChannels::deletedChannelOfTheSensorIsRestoredFromTheDatabase()
{
    // A sensor of its own: the channels other tests made stay stored, and the search would
    // find theirs.
    Rig rig(1);
    rig.node->setSensorSerial(0, serialWords(0xD4E5));
    rig.node->setValues(0, 2150, 4530, temperatureAndHumidity);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();
    QPointer<IChannel> humidity = rig.channel(0, 1);
    QVERIFY(humidity);
    const int id = humidity->getId();
    const int storedBefore = storedObjects(QStringLiteral("channel_humidity"));

    // The operator deletes the channel; the sensor is still on the gateway. The program
    // keeps the deleted object for the names of its history, fed by no device.
    humidity->releaseDevice();
    app()->delObject(humidity, nullptr);
    QVERIFY(!rig.gateway->findChannelById(id));

    rig.gateway->requestFullUpdate();
    QVERIFY(rig.start());
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.channel(0, 1) && rig.channel(0, 1) != humidity.data(); }, waitMs));
    rig.stop();
    IChannel *restored = rig.channel(0, 1);
    QCOMPARE(restored->getId(), id);
    QVERIFY(!restored->isDeleted());
    QCOMPARE(restored->getDevice(), rig.gateway.get());
    QCOMPARE(storedObjects(QStringLiteral("channel_humidity")), storedBefore);
    const QList<QVariantMap> rows = fixture.db->adminQuery(
        QStringLiteral("SELECT deleted FROM objects WHERE id = ?"), {id});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("deleted")).toInt(), 0);

    // One object of the id in the program, the restored one: the export of all data lists it
    // once, as a live object, and its file is the restored channel's.
    QCOMPARE(app()->getAnyObject(id), static_cast<IDBParamContainer *>(restored));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(app()->exportObjects(QDir(folder.path())));
    QFile index(folder.filePath(QStringLiteral("AllObjects.json")));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QJsonArray ids = QJsonDocument::fromJson(index.readAll())
                               .object()
                               .value(QStringLiteral("channel_humidity"))
                               .toArray();
    QCOMPARE(std::count(ids.begin(), ids.end(), QJsonValue(id)), 1);
    QCOMPARE(std::count(ids.begin(), ids.end(), QJsonValue(-id)), 0);
    QFile file(folder.filePath(QStringLiteral("Object_%1.json").arg(id)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("deleted")),
             QJsonValue(false));
}

void TestRfChannels::sensorOfALiveChannelOfAnotherDeviceIsAConflict()
{
    // A wired instrument that measures with the same sensor, live.
    VeltoDevice other;
    other.setId(7200);
    other.addToTypeList();
    other.setState(1);
    auto *owned = dynamic_cast<IChannel *>(createApplicationObject(QStringLiteral("channel_temperature")));
    QVERIFY(owned);
    owned->setSensorIdStr(serialOf(0xB2C3));
    owned->setDevice(&other, 0);
    owned->setValue(1900, true, 0);
    QCOMPARE(owned->getDevice(), &other);

    Rig rig(1);
    rig.node->setSensorSerial(0, serialWords(0xB2C3));
    rig.node->setValues(0, 2150, 0, temperatureOnly);
    VeltoEvent &event = *rig.gateway->getEvent(QStringLiteral("deviceRf.sensorIDConflictEvent"));
    const VeltoEvent configured = event;
    JournalSpy journal;
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    // A second full read meets the conflict again.
    rig.gateway->requestFullUpdate();
    QVERIFY(rig.waitForLogPasses(2));
    rig.stop();

    QCOMPARE(rig.channel(0, 0), owned);
    // The channel stays with its device, its value made invalid, and is fed by nobody else.
    QCOMPARE(owned->getDevice(), &other);
    QVERIFY(owned->hasSerialConflict());
    QCOMPARE(owned->getValue(), -32768);
    QVERIFY(!rig.gateway->getChannels().contains(owned));
    // Raised once, with the configured setup kept and the conflict in its arguments.
    QCOMPARE(event.getState() == 1 || event.getState() == 3, true);
    QCOMPARE(event.getType(), configured.getType());
    QCOMPARE(event.getMessage(), configured.getMessage());
    const QString text = event.getArguments().value(QStringLiteral("text")).toString();
    QVERIFY2(text.startsWith(QStringLiteral("Конфликт серийных номеров, дублирование. Датчик с "
                                            "номером ")),
             qPrintable(text));
    QVERIFY(text.contains(other.getCaption()));
    // One journal line of the raise, which carries the same arguments.
    const QList<QJsonObject> lines = journal.argsOf(configured.getMessage());
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(QStringLiteral("text")).toString(), text);
}

void TestRfChannels::liveChannelsOfAPolledInstrumentStayWithItWhateverTheirIndex_data()
{
    QTest::addColumn<bool>("secondSensor"); // the sensor is the instrument's second one
    QTest::addColumn<int>("nodeStatus");
    QTest::addColumn<bool>("dewPoint");
    // The instrument's channel has the index of the node's channel.
    QTest::newRow("temperature at index 0") << false << int(temperatureOnly) << false;
    // Its channels sit at 2 and 3, the node's at 0 and 1.
    QTest::newRow("humidity at index 3") << true << int(temperatureAndHumidity) << false;
    // A node of temperature and humidity would get a dew point made of the two.
    QTest::newRow("humidity at index 3, dew point on")
        << true << int(temperatureAndHumidity) << true;
}

void TestRfChannels::liveChannelsOfAPolledInstrumentStayWithItWhateverTheirIndex()
{
    QFETCH(bool, secondSensor);
    QFETCH(int, nodeStatus);
    QFETCH(bool, dewPoint);
    GAppSettings::instance()->setDewPointIsEnable(dewPoint ? 2 : 0);
    // A wired instrument on a line of its own measures with the sensor that the gateway's
    // node reports as well.
    constexpr int wiredAddress = 3;
    constexpr quint16 shared = 0xF0C1;
    const int s = secondSensor ? 1 : 0;
    ModbusSimulator wiredLine(ModbusSimulator::Link::RtuOverTcp);
    auto instrument = std::make_shared<VeltoInstrument>(s + 1);
    if (secondSensor) {
        instrument->setSerial(0, serialWords(0xF001));
        instrument->setValues(0, 2000, 4000, 0x0201);
    }
    instrument->setSerial(s, serialWords(shared));
    instrument->setValues(s, 1900, 5100, secondSensor ? 0x0201 : 0x0101);
    wiredLine.addDevice(wiredAddress, instrument);
    QVERIFY2(wiredLine.start(), qPrintable(wiredLine.error()));
    VeltoDevice wired;
    wired.setId(7400);
    wired.addToTypeList();
    wired.setState(1);
    wired.setAddress(wiredAddress);
    std::unique_ptr<IPollService> wiredService(qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
    QVERIFY(wiredService);
    wiredService->addDevice(&wired);
    wiredService->setConnectionParams(wiredLine.address(), wiredLine.parameter());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QVector<VeltoDevice::SSensor> &sensors = wired.getSensors();
            return sensors.size() > s && sensors.at(s).channel1
                && sensors.at(s).channel1->getValue() == 1900;
        },
        waitMs));
    QList<QPointer<IChannel>> owned {wired.getSensors().at(s).channel1};
    if (secondSensor)
        owned.append(wired.getSensors().at(s).channel2);
    QList<int> bindings;
    for (IChannel *channel : owned) {
        QVERIFY(channel);
        bindings.append(channel->deviceIDAndIndex.value);
    }
    QCOMPARE(owned.last()->getChannelIndex(), secondSensor ? 3 : 0);

    Rig rig(1);
    rig.setNode(0, shared, 2150, 4530, quint16(nodeStatus));
    // The node's log is the node's: it goes into no channel of the instrument.
    rig.node->setLog(0, 0, QVector<qint16>(10, 2100),
                     secondSensor ? QVector<qint16>(10, 4100) : QVector<qint16>(), 30, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    // A second full read meets the sensor again.
    rig.gateway->requestFullUpdate();
    QVERIFY(rig.waitForLogPasses(2));
    QCOMPARE(rig.channel(0, 0), owned.first().data());
    // The instrument goes on feeding its channels, and only it.
    instrument->setValues(s, 1950, 5150, secondSensor ? 0x0201 : 0x0101);
    QTRY_COMPARE_WITH_TIMEOUT(owned.first()->getValue(), 1950, waitMs);
    rig.stop();
    wiredService.reset();

    for (int k = 0; k < owned.size(); ++k) {
        IChannel *channel = owned.at(k);
        QVERIFY(channel);
        QCOMPARE(channel->getDevice(), &wired);
        QCOMPARE(channel->deviceIDAndIndex.value, bindings.at(k));
        QCOMPARE(wired.getChannel(channel->getChannelIndex() + 1), channel);
        QVERIFY(!rig.gateway->getChannels().contains(channel));
        QCOMPARE(logRows(channel->getId()), 0);
        // Nor is it linked to a dew point of the gateway's making.
        QCOMPARE(channel->getIdVirtualChannelConnected(), 0);
    }
    QVERIFY(rig.gateway->getComputedChannels().isEmpty());
    QCOMPARE(owned.first()->getValue(), 1950);
    QVERIFY(owned.first()->hasSerialConflict());
    VeltoEvent &event = *rig.gateway->getEvent(QStringLiteral("deviceRf.sensorIDConflictEvent"));
    QVERIFY(event.getState() == 1 || event.getState() == 3);
}

void TestRfChannels::channelRememberedByAnotherDeviceIsTakenOverAndJournaled()
{
    VeltoDevice other;
    other.setId(7300);
    other.addToTypeList();
    other.setName(QStringLiteral("Старый прибор"));
    auto *channel
        = dynamic_cast<IChannel *>(createApplicationObject(QStringLiteral("channel_temperature")));
    QVERIFY(channel);
    channel->setSensorIdStr(serialOf(0xB2C3));
    // Bound to the other device, which no longer feeds it.
    channel->setDevice(&other, 4);
    channel->rebindDevice(nullptr);
    QVERIFY(!channel->getDevice());
    QCOMPARE(channel->getDeviceId(), 7300);

    Rig rig(1);
    rig.node->setSensorSerial(0, serialWords(0xB2C3));
    rig.node->setValues(0, 2150, 0, temperatureOnly);
    JournalSpy journal;
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();
    QCOMPARE(rig.channel(0, 0), channel);
    QCOMPARE(channel->getDevice(), rig.gateway.get());
    QCOMPARE(channel->getChannelIndex(), 0);
    const QList<QJsonObject> moves = journal.argsOf(QStringLiteral("передан от устройства"));
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves.first().value(QStringLiteral("Serial")).toString(), serialOf(0xB2C3));
    QCOMPARE(moves.first().value(QStringLiteral("FromId")).toInt(), 7300);
    QCOMPARE(moves.first().value(QStringLiteral("FromName")).toString(), other.getCaption());
    QCOMPARE(moves.first().value(QStringLiteral("ToId")).toInt(), gatewayId);
}

void TestRfChannels::valuesAndStatesReachTheChannels()
{
    Rig rig(1);
    rig.node->setSensorSerial(0, serialWords(0xB2C3));
    // Channel 1 in state 2, channel 2 in state 1.
    rig.node->setValues(0, 2150, 4530, 0x0261);
    rig.node->setRfStatus(0, 120, 60, 280, -90, 5);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *c1 = rig.channel(0, 0);
    IChannel *c2 = rig.channel(0, 1);
    QVERIFY(c1 && c2);
    QTRY_COMPARE_WITH_TIMEOUT(c1->getValue(), 2150, waitMs);
    QCOMPARE(c2->getValue(), 4530);
    QCOMPARE(c1->getRelayStatus(), 2);
    QCOMPARE(c2->getRelayStatus(), 1);
    // The radio status of the node, on both channels.
    for (IChannel *c : {c1, c2}) {
        QCOMPARE(c->getIntervalRf(), 120);
        QCOMPARE(c->getIntervalMeasure(), 60);
        QCOMPARE(c->getRfBatteryValue(), 280);
        QCOMPARE(c->getRfRssi(), -90);
    }
    // A regular cycle whose value is unchanged does not set it again.
    QSignalSpy updates(c1, &IChannel::valueUpdated);
    QVERIFY(rig.waitForLogPasses(2));
    QCOMPARE(updates.count(), 0);
    rig.node->setValues(0, 2200, 4530, 0x0261);
    QTRY_COMPARE_WITH_TIMEOUT(c1->getValue(), 2200, waitMs);
    rig.stop();
}

void TestRfChannels::startWithEveryKindOfPendingNodeWriteKeepsTheChannelsBound()
{
    Rig rig(2);
    rig.setNode(0, 0xE601, 2150, 4530, temperatureAndHumidity);
    rig.node->setLog(0, 0, QVector<qint16>(20, 2100), QVector<qint16>(20, 4100), 30, 60);
    rig.setNode(1, 0xE602, 1800, 0, temperatureOnly, -80);
    rig.node->setLog(1, 0, QVector<qint16>(10, 1800), {}, 30, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();
    const QList<QPointer<IChannel>> channels {rig.channel(0, 0), rig.channel(0, 1),
                                              rig.channel(1, 0)};
    const QList<int> indexes {0, 1, 2};
    for (IChannel *channel : channels)
        QVERIFY(channel);

    // What the operator changed and the program had not written when it was ended: every
    // kind of node write, on every node.
    for (int k = 0; k < channels.size(); ++k) {
        IChannel *channel = channels.at(k);
        channel->intervalRf.setValue(90);
        channel->intervalMeasure.setValue(45);
        channel->setRfSettingsNodeIntervalChanged();
        channel->setRfSettingsNodeIntervalMeasureChanged();
        channel->getRangeSetup()->setMinRange(-1000 - k);
        channel->getRangeSetup()->setMaxRange(4000 + k);
        channel->setRfSettingsNodeRangeChanged();
        channel->setReleActivityByUser(2);
        channel->setReleIndexByUser(1);
        channel->setRfSettingsNodeRelayModeChanged();
    }
    const auto pending = [&channels] {
        for (IChannel *channel : channels) {
            if (channel->getRfSettingsNodeIntervalChanged()
                || channel->getRfSettingsNodeIntervalMeasureChanged()
                || channel->getRfSettingsNodeRangeChanged()
                || channel->getRfSettingsNodeRelayModeChanged())
                return true;
        }
        return false;
    };

    rig.restartGateway();
    QtMessageRecorder messages;
    QVERIFY(rig.start());
    QVERIFY(QTest::qWaitFor([&] { return !pending(); }, 3 * waitMs));
    // The cycle goes on with the channels: values, radio status and the logs.
    rig.node->setValues(1, 1850, 0, temperatureOnly);
    QTRY_COMPARE_WITH_TIMEOUT(channels.at(2)->getValue(), 1850, waitMs);
    QVERIFY(rig.waitForLogPasses(2));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return logRows(channels.at(0)->getId()) == 20 && logRows(channels.at(2)->getId()) == 10;
        },
        waitMs));
    rig.stop();

    for (int k = 0; k < channels.size(); ++k) {
        IChannel *channel = channels.at(k);
        const QString row = channel->getCaption();
        QVERIFY2(channel->getDevice() == rig.gateway.get(), qPrintable(row));
        QCOMPARE(channel->deviceIDAndIndex.value, gatewayId << 8 | indexes.at(k));
        QCOMPARE(rig.gateway->getChannel(indexes.at(k) + 1), channel);
        QCOMPARE(channel->getIntervalRf(), 90);
        QCOMPARE(channel->getIntervalMeasure(), 45);
        QCOMPARE(channel->getReleActivity(), 2);
        QCOMPARE(channel->getReleIndex(), 1);
    }
    QCOMPARE(rig.channel(0, 0), channels.at(0).data());
    QCOMPARE(rig.channel(0, 1), channels.at(1).data());
    QCOMPARE(rig.channel(1, 0), channels.at(2).data());
    // Each write reached the node with the operator's values.
    for (int node : {0, 1}) {
        QCOMPARE(int(rig.node->registerValue(0x8000 + 8 * node)), 90);
        QCOMPARE(int(rig.node->registerValue(0x8001 + 8 * node)), 45);
    }
    // Relay mode 2 and relay 1 on each channel: bits 0-4 for channel 1, 5-9 for channel 2.
    QCOMPARE(int(rig.node->registerValue(0xC000)), 2 | 1 << 3 | 2 << 5 | 1 << 8);
    QCOMPARE(int(rig.node->registerValue(0xC001)), 2 | 1 << 3);
    QCOMPARE(rig.node->writtenThreshold(0x4000), 0xFFFF & -1000);
    QCOMPARE(rig.node->writtenThreshold(0x4001), 4000);
    QCOMPARE(rig.node->writtenThreshold(0x4002), 0xFFFF & -1001);
    QCOMPARE(rig.node->writtenThreshold(0x4003), 4001);
    QCOMPARE(rig.node->writtenThreshold(0x4004), 0xFFFF & -1002);
    QCOMPARE(rig.node->writtenThreshold(0x4005), 4002);
    QVERIFY(!messages.contains(QStringLiteral("Error numberChannel Log Statistic")));
}

void TestRfChannels::pendingNodeIntervalIsWrittenAndNotReplacedByTheReportedOne_data()
{
    QTest::addColumn<bool>("measure");
    QTest::addColumn<int>("pendingValue");
    QTest::addColumn<int>("reg");
    QTest::newRow("radio interval") << false << 90 << 0x8000;
    QTest::newRow("measuring interval") << true << 45 << 0x8001;
}

void TestRfChannels::pendingNodeIntervalIsWrittenAndNotReplacedByTheReportedOne()
{
    QFETCH(bool, measure);
    QFETCH(int, pendingValue);
    QFETCH(int, reg);
    Rig rig(1);
    rig.setNode(0, measure ? 0xE702 : 0xE701, 2150, 0, temperatureOnly);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    rig.stop();
    QPointer<IChannel> channel = rig.channel(0, 0);
    QVERIFY(channel);
    // Stored with its pending flag, as an edit before the restart leaves it.
    if (measure) {
        channel->intervalMeasure.setValue(pendingValue);
        channel->setRfSettingsNodeIntervalMeasureChanged();
    } else {
        channel->intervalRf.setValue(pendingValue);
        channel->setRfSettingsNodeIntervalChanged();
    }
    const auto flagged = [&] {
        return measure ? channel->getRfSettingsNodeIntervalMeasureChanged()
                       : channel->getRfSettingsNodeIntervalChanged();
    };
    const auto setting = [&] {
        return measure ? channel->getIntervalMeasure() : channel->getIntervalRf();
    };
    // The setting is watched: the node's old value must never take its place.
    QList<int> seen;
    QObject watcher;
    connect(channel.data(), &IDBParamContainer::changed, &watcher, [&] { seen.append(setting()); });

    rig.restartGateway();
    QVERIFY(rig.start());
    QVERIFY(QTest::qWaitFor([&] { return !flagged(); }, waitMs));
    QVERIFY(rig.waitForLogPasses(1));
    rig.stop();
    QCOMPARE(int(rig.node->registerValue(reg)), pendingValue);
    const QString written = QStringLiteral("6@%1+%2").arg(reg).arg(pendingValue);
    QVERIFY2(rig.simulator.requestTexts().contains(written), qPrintable(written));
    for (const QString &text : rig.simulator.requestTexts())
        QVERIFY2(!text.startsWith(QStringLiteral("6@%1+").arg(reg)) || text == written,
                 qPrintable(text));
    QCOMPARE(setting(), pendingValue);
    QVERIFY2(!seen.contains(60), qPrintable(QString::number(seen.size())));
    // The other interval is the node's.
    QCOMPARE(measure ? channel->getIntervalRf() : channel->getIntervalMeasure(), 60);
}

void TestRfChannels::logReadStartsAfterWhatIsStored_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("perRead");
    QTest::addColumn<int>("first"); // -1: no read
    QTest::addColumn<int>("records");
    QTest::newRow("partly stored") << 100 << 50 << 129 << 252 << 130 << 20;
    QTest::newRow("all stored") << 100 << 50 << 149 << 252 << -1 << 0;
    QTest::newRow("restarted below what is stored") << 0 << 10 << 500 << 252 << 0 << 10;
    QTest::newRow("nothing stored, long log") << 0 << 600 << -1 << 252 << 0 << 252;
    QTest::newRow("stored before the log's start") << 1000 << 40 << 10 << 252 << 1000 << 40;
    QTest::newRow("smaller reads") << 0 << 600 << 99 << 20 << 100 << 20;
    QTest::newRow("empty log") << 0 << 0 << -1 << 252 << -1 << 0;
    QTest::newRow("counters not read yet") << -1 << -1 << -1 << 252 << -1 << 0;
}

void TestRfChannels::logReadStartsAfterWhatIsStored()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, stored);
    QFETCH(int, perRead);
    QFETCH(int, first);
    QFETCH(int, records);
    auto *channel = dynamic_cast<IChannel *>(createApplicationObject(QStringLiteral("channel_temperature")));
    QVERIFY(channel);
    channel->setIntervalMeasure(60, 0);
    channel->setRfLogCountRecordToTransmit(perRead);
    VeltoRfDevice gateway;
    gateway.nodeTable().resize(1);
    VeltoRfDevice::SSensor &node = gateway.nodeTable()[0];
    node.channel1 = channel;
    node.logStartId = start;
    node.logCount = count;
    node.logLastInDb = stored;
    const ModbusDevice::SRequest request = gateway.nextLogRequest();
    if (first < 0) {
        QCOMPARE(request.kind, 0);
        return;
    }
    QCOMPARE(request.kind, 66);
    QCOMPARE(request.start, 0);
    QCOMPARE(request.values.at(0), first);
    QCOMPARE(request.values.at(1), records);
}

void TestRfChannels::logShareLoaded_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << 1 << 200 << 100 << 50;
    QTest::newRow("empty log") << 1 << 0 << 100 << 0;
    QTest::newRow("nothing stored") << 0 << 200 << -1 << 0;
    QTest::newRow("more than the log") << 1 << 200 << 500 << 100;
    QTest::newRow("cut, not rounded") << 0 << 3 << 1 << 66;
}

void TestRfChannels::logShareLoaded()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, stored);
    QFETCH(int, percent);
    QCOMPARE(VeltoRfDevice::logPercentLoaded(start, count, stored), percent);
}

void TestRfChannels::logPortionOfTheWrongLengthIsNotTaken()
{
    auto *t = dynamic_cast<IChannel *>(createApplicationObject(QStringLiteral("channel_temperature")));
    auto *h = dynamic_cast<IChannel *>(createApplicationObject(QStringLiteral("channel_humidity")));
    QVERIFY(t && h);
    VeltoRfDevice gateway;
    gateway.nodeTable().resize(1);
    gateway.nodeTable()[0].channel1 = t;
    gateway.nodeTable()[0].channel2 = h;
    gateway.setLogNode(0);
    // Node 0, log 0..2, age 60 s, first record 0, three records: three pairs want 31 values.
    QVector<int> values {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 60, 0, 0, 0, 0, 3};
    values += QVector<int>(10, 0);
    QtMessageRecorder messages;
    // No answer at all is a failed request.
    QVERIFY(!gateway.parseAnswerFor(VeltoRfDevice::ReqGetNodeLog,
                                    ModbusDevice::SRequest(0, 0)));
    QCOMPARE(gateway.getLogNode(), 0);
    // An answer that cannot be taken puts the node's log aside: the pass goes on with the next
    // node.
    ModbusDevice::SRequest answer;
    answer.values = values;
    answer.done = true;
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetNodeLog, answer));
    QVERIFY(messages.contains(QStringLiteral("2channel - PackCount data not valid 3 <> 2")));
    QCOMPARE(gateway.getLogNode(), 1);
    // Another node's answer is not taken either.
    gateway.setLogNode(0);
    answer.values = QVector<int> {0, 1} + values.mid(2) + QVector<int>(2, 0);
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetNodeLog, answer));
    QVERIFY(messages.contains(QStringLiteral("not equal sensNimber answer and request")));
    QCOMPARE(gateway.getLogNode(), 1);
    QCOMPARE(logRows(t->getId()), 0);
}

void TestRfChannels::nodeLogsComeIntoBothTablesWithTheDewPoint()
{
    GAppSettings::instance()->setDewPointIsEnable(2);
    Rig rig(2);
    rig.setNode(0, 0xE101, 2150, 4530, temperatureAndHumidity);
    rig.setNode(1, 0xE102, 1800, 0, temperatureOnly, -80);
    QVector<qint16> t0;
    QVector<qint16> h0;
    for (int k = 0; k < 600; ++k) {
        t0.append(qint16(2000 + k % 50));
        h0.append(qint16(4000 + k % 70));
    }
    rig.node->setLog(0, 0, t0, h0, 30, 60);
    rig.node->setLog(1, 5000, QVector<qint16>(30, 1234), {}, 10, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *t = rig.channel(0, 0);
    IChannel *h = rig.channel(0, 1);
    IChannel *single = rig.channel(1, 0);
    QVERIFY(t && h && single);
    QCOMPARE(rig.gateway->getComputedChannels().size(), 1);
    IChannel *dew = rig.gateway->getComputedChannels().first();

    // Each portion is stored whole: the counts seen step by portions only.
    QSet<int> seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen.insert(logRows(t->getId()));
            return logRows(t->getId()) == 600 && logRows(single->getId()) == 30;
        },
        waitMs));
    rig.stop();
    QVERIFY2((seen - QSet<int> {0, 252, 504, 600}).isEmpty(), qPrintable(QString::number(seen.size())));

    // Two portions of the node in the first pass, the rest in the next: 252, 252, 96.
    const QList<int> portionsOfNode0 = logReadsOfNodeZeroPerPass(rig.simulator.requestTexts());
    QVERIFY(portionsOfNode0.size() >= 2);
    QCOMPARE(portionsOfNode0.mid(0, 2), QList<int>({2, 1}));

    // Both tables hold every record once, in order, a measuring interval apart.
    for (IChannel *channel : {t, h}) {
        const QList<QVariantMap> log = fixture.db->adminQuery(
            QStringLiteral("SELECT id, logId, dt, newValue FROM logchannelvalues WHERE objectID = "
                           "? ORDER BY id"),
            {channel->getId()});
        QCOMPARE(log.size(), 600);
        const QVector<qint16> &expected = channel == t ? t0 : h0;
        for (int k = 0; k < 600; ++k) {
            // The rows of all portions are numbered on without a gap.
            QCOMPARE(log.at(k).value("id").toInt(), log.at(0).value("id").toInt() + k);
            QCOMPARE(log.at(k).value("logId").toInt(), k);
            QCOMPARE(log.at(k).value("newValue").toInt(), int(expected.at(k)));
            if (k == 0)
                continue;
            // Each portion is timed from its own answer: its first record may lie a second
            // off the last one of the portion before.
            const qint64 step
                = log.at(k - 1).value("dt").toDateTime().secsTo(log.at(k).value("dt").toDateTime());
            if (k % 252 == 0)
                QVERIFY(qAbs(step - 60) <= 1);
            else
                QCOMPARE(step, qint64(60));
        }
        QCOMPARE(valueRows(channel->getId()), 600);
    }
    QCOMPARE(valueRows(dew->getId()), 600);
    QCOMPARE(valueRows(single->getId()), 30);
    QCOMPARE(logRows(dew->getId()), 0);
    // The dew point of each record, at its time.
    const QList<QVariantMap> points = fixture.db->adminQuery(
        QStringLiteral("SELECT a.newValue AS t, b.newValue AS h, c.newValue AS d, a.id AS ta, "
                       "b.id AS hi, c.id AS di FROM channelvalues a JOIN channelvalues b ON "
                       "b.objectID = ? AND b.dt = a.dt JOIN channelvalues c ON c.objectID = ? AND "
                       "c.dt = a.dt WHERE a.objectID = ? ORDER BY a.dt"),
        {h->getId(), dew->getId(), t->getId()});
    QCOMPARE(points.size(), 600);
    for (int k = 0; k < points.size(); ++k) {
        const QVariantMap &point = points.at(k);
        QCOMPARE(point.value("d").toInt(),
                 dew->calcDewPoint(point.value("t").toInt(), point.value("h").toInt()));
        // The humidity and its dew point share the id of their point; the ids of both
        // channels rise with the time, portion after portion.
        QCOMPARE(point.value("di").toInt(), point.value("hi").toInt());
        if (k > 0) {
            QVERIFY(point.value("ta").toInt() > points.at(k - 1).value("ta").toInt());
            QVERIFY(point.value("hi").toInt() > points.at(k - 1).value("hi").toInt());
        }
    }
    // The newest record is 30 s old.
    const QDateTime newest = fixture.db->adminQuery(
        QStringLiteral("SELECT MAX(dt) AS m FROM channelvalues WHERE objectID = ?"), {t->getId()})
                                 .first().value("m").toDateTime();
    QVERIFY(qAbs(newest.secsTo(QDateTime::currentDateTime()) - 30) <= 5);
    QCOMPARE(t->getLogPercentLoaded(), 100);
    QCOMPARE(t->getLogNodeLastRecordNumInDb(), 599);
}

void TestRfChannels::failedWriteStoresNothingAndIsReadAgain()
{
    Rig rig(1);
    rig.setNode(0, 0xE201, 2150, 4530, temperatureAndHumidity);
    QVector<qint16> t0(300, 2100);
    QVector<qint16> h0(300, 4100);
    rig.node->setLog(0, 0, t0, h0, 30, 60);
    // The log table is away: every portion fails at its second table.
    QVERIFY(fixture.db->adminExec(QStringLiteral("RENAME TABLE logchannelvalues TO logaway")));
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    QVERIFY(rig.waitForLogPasses(2));
    IChannel *t = rig.channel(0, 0);
    QVERIFY(t);
    // Nothing of the failed portions is in the value table either.
    QCOMPARE(valueRows(t->getId()), 0);
    QVERIFY(fixture.db->adminExec(QStringLiteral("RENAME TABLE logaway TO logchannelvalues")));
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 300; }, waitMs));
    QVERIFY(rig.waitForLogPasses(1));
    rig.stop();
    QCOMPARE(valueRows(t->getId()), 300);
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(DISTINCT dt) FROM channelvalues WHERE objectID = ?"),
                  {t->getId()}),
             300);
}

void TestRfChannels::restartedNodeLogIsStoredAfterTheOldOne()
{
    Rig rig(1);
    rig.setNode(0, 0xE401, 2150, 0, temperatureOnly);
    rig.node->setLog(0, 0, QVector<qint16>(20, 1500), {}, 600, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *t = rig.channel(0, 0);
    QVERIFY(t);
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 20; }, waitMs));
    // The node's log starts again from record 0, below the 19 stored.
    rig.node->setLog(0, 0, QVector<qint16>(10, 1600), {}, 30, 60);
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 30; }, waitMs));
    QVERIFY(rig.waitForLogPasses(2));
    rig.stop();
    QCOMPARE(logRows(t->getId()), 30);
    QCOMPARE(valueRows(t->getId()), 30);
    QCOMPARE(t->getEnd_logId_Db(), 9);
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID = ? AND "
                                 "newValue = 1600"),
                  {t->getId()}),
             10);
}

void TestRfChannels::portionFromRecordZeroKeepsTheStoredRecordZeroOnce()
{
    Rig rig(1);
    IChannel *t = nullptr;
    QVERIFY(storeFirstRecordAndStop(rig, 0xE501, t));
    // A read built while the last stored number was unknown (a database outage) asks from
    // the log's first record again: record 0 is stored, record 1 is new.
    VeltoRfDevice::SLogPortion portion;
    portion.node = 0;
    portion.logStartId = 0;
    portion.logCount = 2;
    // Record 0 as old as when it was read, record 1 a measuring interval later.
    portion.firstAge = 600;
    portion.firstRecord = 0;
    portion.channels = 1;
    portion.values1 = {1500, 1501};
    QVERIFY(rig.gateway->storeLogPortion(0, portion));
    QCOMPARE(logRows(t->getId()), 2);
    QCOMPARE(valueRows(t->getId()), 2);
}

void TestRfChannels::logRecordsTimedBeforeTheDevicesOriginOrAfterNowAreRefused_data()
{
    // The age of the first record: a number of seconds, or -1 for 90 s more than the time
    // since 2000-01-01 00:00 (so the first two records fall before it).
    QTest::addColumn<qint64>("firstAge");
    QTest::addColumn<int>("firstKept");
    QTest::addColumn<int>("kept");
    QTest::newRow("all in time") << qint64(300) << 1 << 5;
    QTest::newRow("an age of 3 000 000 000 s") << qint64(3000000000) << 0 << 0;
    QTest::newRow("the newest two after now") << qint64(120) << 1 << 3;
    QTest::newRow("the oldest two before 2000") << qint64(-1) << 3 << 3;
}

void TestRfChannels::logRecordsTimedBeforeTheDevicesOriginOrAfterNowAreRefused()
{
    QFETCH(qint64, firstAge);
    QFETCH(int, firstKept);
    QFETCH(int, kept);
    Rig rig(1);
    IChannel *t = nullptr;
    QVERIFY(storeFirstRecordAndStop(rig, 0xE601, t));
    QCOMPARE(t->getIntervalMeasure(), 60);

    if (firstAge < 0) {
        const QDateTime origin(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
        firstAge = origin.secsTo(QDateTime::currentDateTime()) + 90;
    }
    // Records 1 to 5 of the node's log, a minute apart.
    VeltoRfDevice::SLogPortion portion;
    portion.node = 0;
    portion.logStartId = 0;
    portion.logCount = 6;
    portion.firstAge = quint32(firstAge);
    portion.firstRecord = 1;
    portion.channels = 1;
    portion.values1 = {1501, 1502, 1503, 1504, 1505};
    const int linesBefore
        = debugLogText(QStringLiteral("Devices")).count(QStringLiteral("log records 1..5 refused"));
    int refused = -1;
    QVERIFY(rig.gateway->storeLogPortion(0, portion, &refused));
    QCOMPARE(refused, 5 - kept);
    QCOMPARE(
        debugLogText(QStringLiteral("Devices")).count(QStringLiteral("log records 1..5 refused")),
        linesBefore + (kept < 5 ? 1 : 0));

    // The records kept are there in both tables, in their own time, and nothing before 2000
    // or after now.
    QCOMPARE(logRows(t->getId()), 1 + kept);
    QCOMPARE(valueRows(t->getId()), 1 + kept);
    const QList<QVariantMap> log = fixture.db->adminQuery(
        QStringLiteral("SELECT logId, newValue, dt FROM logchannelvalues WHERE objectID = ? AND "
                       "logId > 0 ORDER BY logId"),
        {t->getId()});
    QCOMPARE(log.size(), kept);
    for (int k = 0; k < kept; ++k) {
        QCOMPARE(log.at(k).value("logId").toInt(), firstKept + k);
        QCOMPARE(log.at(k).value("newValue").toInt(), 1500 + firstKept + k);
        const QDateTime dt = log.at(k).value("dt").toDateTime();
        QVERIFY2(dt.date().year() >= 2000 && dt <= QDateTime::currentDateTime(),
                 qPrintable(dt.toString(Qt::ISODate)));
    }
}

void TestRfChannels::nodeLogClaimingACenturyOfAgeWritesNoRow()
{
    Rig rig(1);
    rig.setNode(0, 0xE701, 2150, 4530, temperatureAndHumidity);
    // Twenty records whose first one claims to be 3 000 000 000 s old.
    rig.node->setLog(0, 0, QVector<qint16>(20, 2100), QVector<qint16>(20, 4100),
                     3000000000u - 19 * 60, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *t = rig.channel(0, 0);
    IChannel *h = rig.channel(0, 1);
    QVERIFY(t && h);
    QVERIFY(rig.waitForLogPasses(3));
    rig.stop();
    for (IChannel *channel : {t, h}) {
        QCOMPARE(logRows(channel->getId()), 0);
        QCOMPARE(valueRows(channel->getId()), 0);
    }
    // One line for the portion; the node is not asked again at once.
    QCOMPARE(debugLogText(QStringLiteral("Devices"))
                 .count(QStringLiteral("sensor 0: 20 of the log records 0..19 refused")),
             1);
    QCOMPARE(logReadsOfNodeZeroPerPass(rig.simulator.requestTexts()).mid(0, 3),
             QList<int>({1, 0, 0}));
}

void TestRfChannels::logPortionOverlappingStoredTimesDeletesNoRow()
{
    GAppSettings::instance()->setDewPointIsEnable(2);
    Rig rig(1);
    rig.setNode(0, 0xE801, 2150, 4530, temperatureAndHumidity);
    // 20 records a minute apart, the newest 10 minutes old.
    rig.node->setLogsAge(true);
    rig.node->setLog(0, 0, QVector<qint16>(20, 2100), QVector<qint16>(20, 4100), 600, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *t = rig.channel(0, 0);
    IChannel *h = rig.channel(0, 1);
    QVERIFY(t && h);
    QCOMPARE(rig.gateway->getComputedChannels().size(), 1);
    IChannel *dew = rig.gateway->getComputedChannels().first();
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 20 && logRows(h->getId()) == 20; },
                            waitMs));
    const auto times = [this](IChannel *channel) {
        QList<QDateTime> all;
        for (const QVariantMap &row : fixture.db->adminQuery(
                 QStringLiteral("SELECT dt FROM channelvalues WHERE objectID = ? ORDER BY dt"),
                 {channel->getId()}))
            all.append(row.value("dt").toDateTime());
        return all;
    };
    const QList<QDateTime> before = times(t);
    QCOMPARE(before.size(), 20);
    QCOMPARE(times(h), before);
    QCOMPARE(times(dew), before);

    // The node's log starts again; its records lie between the stored ones in time.
    rig.node->setLog(0, 0, QVector<qint16>(10, 2200), QVector<qint16>(10, 4200), 630, 60);
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 30 && logRows(h->getId()) == 30; },
                            waitMs));
    QVERIFY(rig.waitForLogPasses(1));
    rig.stop();
    // Every stored row is still there, on all three channels, and the channels agree.
    for (IChannel *channel : {t, h, dew}) {
        const QList<QDateTime> after = times(channel);
        QCOMPARE(after.size(), 30);
        for (const QDateTime &dt : before)
            QVERIFY2(after.contains(dt), qPrintable(dt.toString(Qt::ISODate)));
        QCOMPARE(after, times(t));
    }
}

void TestRfChannels::refusedNodeLogIsAskedAgainOnlyAfterAFullReadAndAMinute_data()
{
    QTest::addColumn<int>("rescanSeconds");
    QTest::addColumn<int>("stepSeconds");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("fullReads"); // after the first
    QTest::addColumn<int>("reads"); // of the refused node, the first included
    QTest::newRow("minutes go by, no full read") << 600 << 61 << 3 << 0 << 1;
    QTest::newRow("a read after each full read") << 600 << 301 << 4 << 2 << 3;
    QTest::newRow("full reads under a minute apart") << 10 << 25 << 5 << 5 << 2;
}

void TestRfChannels::refusedNodeLogIsAskedAgainOnlyAfterAFullReadAndAMinute()
{
    QFETCH(int, rescanSeconds);
    QFETCH(int, stepSeconds);
    QFETCH(int, steps);
    QFETCH(int, fullReads);
    QFETCH(int, reads);
    HeldClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0), Qt::UTC));
    Rig rig(2);
    rig.gateway->setFullRescanTime(rescanSeconds);
    QCOMPARE(rig.gateway->getFullRescanTime(), rescanSeconds);
    // Node 0 measures temperature and humidity, but its log holds one value a record.
    rig.setNode(0, 0xE901, 2150, 4530, temperatureAndHumidity);
    rig.node->setLog(0, 0, QVector<qint16>(20, 2100), {}, 30, 60);
    rig.setNode(1, 0xE902, 1800, 0, temperatureOnly, -80);
    rig.node->setLog(1, 0, QVector<qint16>(10, 1800), {}, 30, 60);
    QtMessageRecorder messages;
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    const int signatureReads = rig.simulator.requestTexts().count(QStringLiteral("3@0+4"));
    // Many passes go by within the same second of the clock.
    QVERIFY(rig.waitForLogPasses(4));
    for (int k = 0; k < steps; ++k) {
        clock.advanceMs(qint64(stepSeconds) * 1000);
        // The pass under way, a full read when one is due, and a pass after it.
        QVERIFY(rig.waitForLogPasses(3));
    }
    rig.stop();
    IChannel *t0 = rig.channel(0, 0);
    IChannel *t1 = rig.channel(1, 0);
    QVERIFY(t0 && t1);
    // The other node's log comes in; the refused one stores nothing.
    QCOMPARE(logRows(t1->getId()), 10);
    QCOMPARE(logRows(t0->getId()), 0);
    const QStringList requests = rig.simulator.requestTexts();
    int readsOfNode0 = 0;
    for (const QString &text : requests)
        readsOfNode0 += text.startsWith(QStringLiteral("66@0+")) ? 1 : 0;
    QCOMPARE(readsOfNode0, reads);
    // The refusals never start the cycle over: only the timed full reads read the signature.
    QCOMPARE(requests.count(QStringLiteral("3@0+4")), signatureReads + fullReads);
    // One warning a refusal.
    QCOMPARE(messages.count(QStringLiteral("2channel - PackCount data not valid")), reads);
}

void TestRfChannels::thresholdsOfTheNodeCheckTheUnchangedValueAgain()
{
    Rig rig(1);
    // -5.5 degrees, below the default lower threshold of 0 and inside the node's -20..50.
    rig.setNode(0, 0xEA01, -550, 0, temperatureOnly);
    rig.node->setThresholds(0, 5000, -2000, 0, 0);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *t = rig.channel(0, 0);
    QVERIFY(t);
    QCOMPARE(t->getValue(), -550);
    QCOMPARE(t->getRangeSetup()->getActualMinRange(), -2000);
    VeltoEvent &low = *t->getEvent(QStringLiteral("channel.deviceMinEvent"));
    VeltoEvent &high = *t->getEvent(QStringLiteral("channel.deviceMaxEvent"));
    QVERIFY2(!VeltoEvent::isRaisedState(low.getState()),
             qPrintable(QString::number(low.getState())));

    // The node's upper threshold drops below the value, which stays as it is.
    rig.node->setThresholds(0, -1000, -2000, 0, 0);
    rig.gateway->requestFullUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(t->getRangeSetup()->getActualMaxRange(), -1000, waitMs);
    QVERIFY(VeltoEvent::isRaisedState(high.getState()));
    QCOMPARE(t->getValue(), -550);
    // And back above it.
    rig.node->setThresholds(0, 5000, -2000, 0, 0);
    rig.gateway->requestFullUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(t->getRangeSetup()->getActualMaxRange(), 5000, waitMs);
    QVERIFY(!VeltoEvent::isRaisedState(high.getState()));
    rig.stop();
    QVERIFY(!VeltoEvent::isRaisedState(low.getState()));
}

// At first contact the node's value comes before its thresholds: nothing is checked against
// the defaults the new channel holds, so no alarm opens and closes, and the pop-up stays
// empty. Node 1 reports -5.50 with its own -30.00 .. 10.00; node 2 sits above its own 20.00.
void TestRfChannels::firstContactChecksOnlyAgainstTheNodesOwnThresholds()
{
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    Rig rig(2);
    rig.setNode(0, 0xEA11, -550, 0, temperatureOnly);
    rig.node->setThresholds(0, 1000, -3000, 0, 0);
    rig.setNode(1, 0xEA12, 2500, 0, temperatureOnly);
    rig.node->setThresholds(1, 2000, -3000, 0, 0);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    IChannel *first = rig.channel(0, 0);
    IChannel *second = rig.channel(1, 0);
    QVERIFY(first && second);
    QCOMPARE(first->getValue(), -550);
    QVERIFY(first->hasDeviceRange());
    QCOMPARE(first->getRangeSetup()->getActualMinRange(), -3000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QList<void *> senders;
    for (const QList<QVariant> &line : qAsConst(journal))
        senders.append(line.at(5).value<void *>());
    for (const char *key : {"channel.deviceMinEvent", "channel.deviceMaxEvent"}) {
        VeltoEvent *event = first->getEvent(QString::fromLatin1(key));
        QVERIFY2(!senders.contains(event), key);
        QVERIFY(!HintWindow::instance()->activeRows().values().contains(event));
        QVERIFY(!HintWindow::instance()->otherRows().values().contains(event));
    }
    // The condition that holds by the node's own thresholds is alarmed, once.
    VeltoEvent *high = second->getEvent(QStringLiteral("channel.deviceMaxEvent"));
    QCOMPARE(high->getState(), int(VeltoEvent::StateActive));
    QCOMPARE(senders.count(high), 1);
    QVERIFY(!senders.contains(second->getEvent(QStringLiteral("channel.deviceMinEvent"))));
    high->acknowledge(nullptr, true);
    rig.stop();

    // A wired instrument's sensor likewise: -12.34 inside its own -30.00 .. 50.00.
    ModbusSimulator wiredLine(ModbusSimulator::Link::RtuOverTcp);
    auto instrument = std::make_shared<VeltoInstrument>(1);
    instrument->setSerial(0, serialWords(0xF0D1));
    instrument->setValues(0, -1234, 4000, 0x0101);
    instrument->setDeviceRanges(0, -3000, 5000, 0, 10000);
    wiredLine.addDevice(3, instrument);
    QVERIFY2(wiredLine.start(), qPrintable(wiredLine.error()));
    VeltoDevice wired;
    wired.setId(7410);
    wired.addToTypeList();
    wired.setState(1);
    wired.setAddress(3);
    std::unique_ptr<IPollService> wiredService(qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
    QVERIFY(wiredService);
    wiredService->addDevice(&wired);
    wiredService->setConnectionParams(wiredLine.address(), wiredLine.parameter());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QVector<VeltoDevice::SSensor> &sensors = wired.getSensors();
            return !sensors.isEmpty() && sensors.at(0).channel1
                && sensors.at(0).channel1->hasDeviceRange();
        },
        waitMs));
    IChannel *sensor = wired.getSensors().at(0).channel1;
    QCOMPARE(sensor->getValue(), -1234);
    QCOMPARE(sensor->getRangeSetup()->getActualMinRange(), -3000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    VeltoEvent *low = sensor->getEvent(QStringLiteral("channel.deviceMinEvent"));
    for (const QList<QVariant> &line : qAsConst(journal))
        QVERIFY(line.at(5).value<void *>() != low);
    QVERIFY(!HintWindow::instance()->otherRows().values().contains(low));
}

void TestRfChannels::nodeWithoutMeasuringIntervalHasItsLogPassedOver()
{
    Rig rig(1);
    rig.node->setSensorSerial(0, serialWords(0xE301));
    rig.node->setValues(0, 2150, 0, temperatureOnly);
    // The node reports no measuring interval: its records would all get one time.
    rig.node->setRfStatus(0, 60, 0, 300, -70, 3);
    rig.node->setLog(0, 0, QVector<qint16>(20, 1500), {}, 30, 60);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(rig.waitForFullRead());
    QVERIFY(rig.waitForLogPasses(3));
    IChannel *t = rig.channel(0, 0);
    QVERIFY(t);
    QCOMPARE(logRows(t->getId()), 0);
    for (const QString &text : rig.simulator.requestTexts())
        QVERIFY(!text.startsWith(QStringLiteral("66@")));
    // Once it reports one, the next full read gives it to the channel and the log comes in.
    rig.node->setRfStatus(0, 60, 60, 300, -70, 3);
    rig.gateway->requestFullUpdate();
    QVERIFY(QTest::qWaitFor([&] { return logRows(t->getId()) == 20; }, waitMs));
    rig.stop();
}

VELTONIMAR_TEST_MAIN(TestRfChannels)
#include "tst_rfchannels.moc"
