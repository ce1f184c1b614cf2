/*
 * Tests the polling logic of VeltoDevice on two levels. Some tests hand made-up answers straight
 * to parseAnswerData and look at the state, the failure count and the next request. Others use
 * Line, which joins a simulated instrument, a device with three bound channels and a poll service,
 * and runs over a serial link and over RTU in TCP. There the simulator's request log shows what
 * was sent and in which order. The held clock moves only when a test advances it, so the number of
 * reads can be compared exactly.
 */
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "heldclock.h"
#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "testapplication.h"
#include "testdb.h"
#include "veltoinstrument.h"

#include <QtTest>

#include <memory>

using Link = ModbusSimulator::Link;
// Lets QtTest carry the enum through its data columns and QFETCH. The macro has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Link)

namespace {

// An upper bound only: the QTRY macros go on as soon as their condition holds, so a passing test
// does not wait this long.
constexpr int waitMs = 20000;
constexpr int deviceAddress = 1;
const QDateTime startTime(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::UTC);

// Takes the request by value, so a const request can be answered and the start and signature set
// by buildNextRequest are kept. Setting done is what marks the answer as received.
ModbusDevice::SRequest answered(ModbusDevice::SRequest request, const QVector<int> &values)
{
    request.values = values;
    request.done = true;
    return request;
}

// An instrument with two sensors on a line of the link's kind, polled by a wired-instrument
// device whose three channels are known already (stored with the sensors' serials) and bound:
// temperature and humidity of sensor 0 at the channel indexes 0 and 1, temperature of sensor 1
// at index 2. The program clock is held.
struct Line
{
    // Members are built in the order of their declaration, not of this list. The clock is declared
    // ahead of the device and the channels, so time is already held when those are constructed.
    explicit Line(Link link)
        : link(link),
          clock(startTime),
          simulator(link),
          instrument(std::make_shared<VeltoInstrument>(2))
    {
        // Bits 4 and 5 carry the relay status of the first channel, bits 6 and 7 that of the
        // second. The word is 0x0201 + 0x10 + 0x80 = 0x0291, which gives t0 the status 1 and h0
        // the status 2.
        instrument->setValues(0, 2150, 4530, 0x0201 | 1 << 4 | 2 << 6);
        instrument->setSerial(0, {0x3412, 0x7856, 0xBC9A, 0xF0DE});
        instrument->setDeviceRanges(0, -1000, 5000, 1000, 9000);
        instrument->setRelaySetup(0, 0x008A);
        instrument->setValues(1, -550, 0, 0x0101 | 3 << 4);
        instrument->setSerial(1, {0, 0, 0, 0x0500});
        instrument->setDeviceRanges(1, -200, 300, 0, 0);
        instrument->setRelaySetup(1, 0x001B);
        simulator.addDevice(deviceAddress, instrument);

        device.setId(4301);
        device.addToTypeList();
        device.setAddress(deviceAddress);
        int index = 0;
        // These must equal the texts of the serial registers set above: 0x3412 reads as "1234"
        // with its bytes swapped, and 0x0500 as "05". With equal serials a full scan finds these
        // channels and makes no new ones.
        const QStringList serials {"123456789ABCDEF0", "123456789ABCDEF0", "05"};
        for (IChannel *channel : channels()) {
            channel->setId(4400 + index);
            channel->setSensorIdStr(serials.at(index));
            channel->addToTypeList();
            channel->getRangeSetup()->setType(1);
            // The index is increased here, in the last use of the loop body, so the id, the serial
            // and the channel index of one channel belong together: h0 gets id 4401, the second
            // serial and index 1.
            channel->setDevice(&device, index++);
        }
    }
    ~Line()
    {
        // The service was given the address of the device, so it has to go first; only then may
        // the channels and the device leave their lists and be destroyed.
        service.reset();
        for (IChannel *channel : channels())
            channel->removeFromTypeList();
        device.removeFromTypeList();
    }
    // The order is the order of the channel indexes; the constructor numbers the channels by it.
    QList<IChannel *> channels() { return {&t0, &h0, &t1}; }

    bool start()
    {
        if (!simulator.start()) {
            qWarning() << simulator.error();
            return false;
        }
        // The service type follows the link. The address and parameter are asked from the
        // simulator only after it has started, and are set last, when the device is already added
        // and reset.
        service.reset(qobject_cast<IPollService *>(objectFactoryRegistry()->createByType(
            link == Link::Serial ? QStringLiteral("poll_com") : QStringLiteral("poll_ip"))));
        if (!service)
            return false;
        service->addDevice(&device);
        // As after a reconnect: the next size answer leads into the full scan.
        device.resetPolling();
        service->setConnectionParams(simulator.address(), simulator.parameter());
        return true;
    }
    // "function@register+word" of every request: the count of a read, the value of a single
    // write.
    QStringList requests() const { return simulator.requestTexts(); }
    // Requests with function 3 are the reads; whatever else the device sent is kept in its
    // original order.
    QStringList writes() const
    {
        QStringList texts;
        for (const QString &text : requests()) {
            if (!text.startsWith(QLatin1String("3@")))
                texts.append(text);
        }
        return texts;
    }
    // Compares whole texts, so counting "3@0+4" does not pick up "3@0+10".
    int count(const QString &request) const { return requests().count(request); }

    Link link;
    HeldClock clock;
    ModbusSimulator simulator;
    // Shared with the simulator, so a test sees in this object what the device has written over
    // the line.
    std::shared_ptr<VeltoInstrument> instrument;
    VeltoDevice device;
    TemperatureChannel t0;
    HumidityChannel h0;
    TemperatureChannel t1;
    std::unique_ptr<IPollService> service;
};

} // namespace

class TestVeltoDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void statusWordGivesTheChannelKinds_data();
    void statusWordGivesTheChannelKinds();
    void relayWordIsBuiltFromTheBoundChannels();
    void serialNumberIsTheRegisterBytesInHex_data();
    void serialNumberIsTheRegisterBytesInHex();
    void sensorCountOutsideTheChannelIndexesIsRefused_data();
    void sensorCountOutsideTheChannelIndexesIsRefused();
    void instrumentWithoutSensorsReadsOnlyItsHeader();
    void repeatedFailuresStartOverWithAFullScan_data();
    void repeatedFailuresStartOverWithAFullScan();
    void changedSensorCountInTheValuesRebuildsTheTableAndCountsAsAFailure();

    void scanFeedsTheBoundChannelsAndWritesGoOutInOrder_data() { addLinks(); }
    void scanFeedsTheBoundChannelsAndWritesGoOutInOrder();
    void rescanComesSixSecondsPerChannelEntryAfterTheFirstWrite_data() { addLinks(); }
    void rescanComesSixSecondsPerChannelEntryAfterTheFirstWrite();

private:
    void addLinks();
    // Polls until the scan has put the first values into the channels.
    void scan(Line &line);

    // The channels keep their values in the program's database.
    TestDatabase db {QStringLiteral("veltodevice")};
};

void TestVeltoDevice::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // The ids and types must match the objects Line builds: 4301 for the device, 4400 to 4402 for
    // t0, h0 and t1.
    QVERIFY(insertObjectRow(db, 4301, "device"));
    QVERIFY(insertObjectRow(db, 4400, "channel_temperature"));
    QVERIFY(insertObjectRow(db, 4401, "channel_humidity"));
    QVERIFY(insertObjectRow(db, 4402, "channel_temperature"));
    IPollService::enablePolling();
}

void TestVeltoDevice::addLinks()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
}

void TestVeltoDevice::statusWordGivesTheChannelKinds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // In the rows up to 0x07F1 the high byte alone decides, and the low byte changes nothing. In
    // the last three rows both bytes count: high bytes 0x08, 0x0A and 0x0B go with humidity,
    // temperature and pressure, and low bytes 0x08, 0x0A and 0x0C with concentr, other and no
    // second channel.
    QTest::newRow("temperature and humidity") << 0x0200 << "temperature"
                                              << "humidity";
    QTest::newRow("two discrete inputs") << 0x0300 << "discrete"
                                         << "discrete";
    QTest::newRow("temperature only") << 0x0100 << "temperature"
                                      << "";
    QTest::newRow("light") << 0x0601 << "light"
                           << "";
    QTest::newRow("pressure") << 0x07F1 << "pressure"
                              << "";
    QTest::newRow("none") << 0x0000 << ""
                          << "";
    QTest::newRow("kind codes temperature and other") << 0x0A0A << "temperature"
                                                      << "other";
    QTest::newRow("kind codes humidity and concentration") << 0x0808 << "humidity"
                                                           << "concentr";
    QTest::newRow("kind codes pressure and none") << 0x0B0C << "pressure"
                                                  << "";
}

void TestVeltoDevice::statusWordGivesTheChannelKinds()
{
    QFETCH(int, status);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QCOMPARE(VeltoDevice::firstChannelKind(quint16(status)), first);
    QCOMPARE(VeltoDevice::secondChannelKind(quint16(status)), second);
}

void TestVeltoDevice::relayWordIsBuiltFromTheBoundChannels()
{
    TemperatureChannel first;
    HumidityChannel second;
    first.setReleActivity(2);
    first.setReleIndex(1);
    first.getRangeSetup()->setType(1);
    first.getRangeSetup()->setFlagFromDeviceReported(true);
    second.setReleActivity(0);
    second.setReleIndex(0);
    second.getRangeSetup()->setFlagFromDeviceReported(false);
    VeltoDevice::SSensor sensor;
    // A sensor without bound channels yields zero, so the word depends on the channels alone.
    QCOMPARE(sensor.buildRelayWord(), quint16(0));
    sensor.channel1 = &first;
    sensor.channel2 = &second;
    // 0x008A is 138 = 2 + 8 + 128: the relay activity 2 in the lowest bits, the relay index 1
    // times 8, and 128 with the second channel's device flag off. The word 0x001B used in Line
    // splits likewise into 3 + 3 * 8, activity 3 and index 3.
    QCOMPARE(sensor.buildRelayWord(), quint16(0x008A));
}

void TestVeltoDevice::serialNumberIsTheRegisterBytesInHex_data()
{
    QTest::addColumn<QVector<int>>("words");
    QTest::addColumn<QString>("text");
    QTest::newRow("full") << QVector<int> {0x3412, 0x7856, 0xBC9A, 0xF0DE} << "123456789ABCDEF0";
    // With the bytes swapped the registers give 0x0001 and 0x0023, the number 0x10023. Its five
    // digits get a leading zero so that whole bytes are shown.
    QTest::newRow("odd length gets a zero") << QVector<int> {0, 0, 0x0100, 0x2300} << "010023";
    QTest::newRow("one byte") << QVector<int> {0, 0, 0, 0x0500} << "05";
    // The number is treated as signed. The swapped bytes give 0xFF00000000000001, which is minus
    // 0xFFFFFFFFFFFFFF; the minus sign counts as a character, so the 15 characters are padded to
    // 16. Stored serials depend on this form.
    QTest::newRow("top bit set") << QVector<int> {0x00FF, 0, 0, 0x0100} << "0-FFFFFFFFFFFFFF";
}

void TestVeltoDevice::serialNumberIsTheRegisterBytesInHex()
{
    QFETCH(QVector<int>, words);
    QFETCH(QString, text);
    QCOMPARE(VeltoDevice::serialText(quint16(words.at(0)), quint16(words.at(1)),
                                     quint16(words.at(2)), quint16(words.at(3))),
             text);
}

void TestVeltoDevice::sensorCountOutsideTheChannelIndexesIsRefused_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("negative") << -1 << false;
    QTest::newRow("126") << 126 << false;
    QTest::newRow("1000") << 1000 << false;
    // The largest count accepted: with two indexes per sensor, 125 sensors use the channel indexes
    // 0 to 249.
    QTest::newRow("125") << 125 << true;
}

void TestVeltoDevice::sensorCountOutsideTheChannelIndexesIsRefused()
{
    QFETCH(int, count);
    QFETCH(bool, accepted);
    VeltoDevice device;
    const ModbusDevice::SRequest size = device.buildNextRequest();
    QCOMPARE(size.values.size(), 4);
    ModbusDevice::SRequest answer = answered(size, {0x4751, count, 0, 0});
    device.parseAnswerData(answer);
    // A refused count is one failure and leaves the state and the sensor table as they were, so
    // the size is asked for again.
    QCOMPARE(device.getFailureCount(), accepted ? 0 : 1);
    QCOMPARE(device.getRequestState(), accepted ? 1 : 0);
    QCOMPARE(device.getSensors().size(), accepted ? count : 0);
}

void TestVeltoDevice::instrumentWithoutSensorsReadsOnlyItsHeader()
{
    VeltoDevice device;
    ModbusDevice::SRequest answer = answered(device.buildNextRequest(), {0x4751, 0, 0, 0});
    device.parseAnswerData(answer);
    // With no sensors there are no relay words or serials to fetch, and the values read shrinks to
    // 4 + 3 * 0 registers. It looks like the size read, but carries the signature 0x4751 taken
    // from the first answer.
    const ModbusDevice::SRequest data = device.buildNextRequest();
    QCOMPARE(data.start, 0);
    QCOMPARE(data.values.size(), 4);
    QCOMPARE(data.signature, 0x4751);
    answer = answered(data, {0x4751, 0, 0, 0});
    device.parseAnswerData(answer);
    QCOMPARE(device.getFailureCount(), 0);
    QCOMPARE(device.getRequestState(), int(VeltoDevice::RequestNormal));
}

void TestVeltoDevice::repeatedFailuresStartOverWithAFullScan_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("state");
    QTest::newRow("four") << 4 << int(VeltoDevice::RequestSensorIds);
    QTest::newRow("five") << 5 << int(VeltoDevice::RequestSize);
}

void TestVeltoDevice::repeatedFailuresStartOverWithAFullScan()
{
    QFETCH(int, failures);
    QFETCH(int, state);
    VeltoDevice device;
    // The limit that the two rows lie on either side of: four failures keep the state, the fifth
    // sends the device back to the size request and sets the full rescan flag.
    QCOMPARE(device.getRepeatePackCount(), 5);
    ModbusDevice::SRequest answer = answered(device.buildNextRequest(), {0x4751, 2, 0, 0});
    device.parseAnswerData(answer);
    // Two relay words, one per sensor, complete the second step and bring the device to the
    // request for the serials.
    answer = answered(device.buildNextRequest(), {0, 0});
    device.parseAnswerData(answer);
    QCOMPARE(device.getRequestState(), int(VeltoDevice::RequestSensorIds));
    for (int i = 0; i < failures; ++i) {
        ModbusDevice::SRequest givenUp = device.buildNextRequest();
        QCOMPARE(givenUp.start, 300);
        // Eight registers for each of the two sensors. The same request must come back after every
        // failure below the limit.
        QCOMPARE(givenUp.values.size(), 16);
        givenUp.done = false;
        device.parseAnswerData(givenUp);
    }
    QCOMPARE(device.getRequestState(), state);
    QCOMPARE(device.getFullRescanFlag(), state == int(VeltoDevice::RequestSize));
}

void TestVeltoDevice::changedSensorCountInTheValuesRebuildsTheTableAndCountsAsAFailure()
{
    VeltoDevice device;
    // The four answers of a full scan for two sensors, in order: the 4 header registers, 2 relay
    // words, 16 registers from 300 on, and 4 + 3 * 2 = 10 registers with the values.
    const QList<QVector<int>> scan {
        {0x4751, 2, 0, 0}, {0, 0}, QVector<int>(16, 0), {0x4751, 2, 0, 0, 0, 0, 1, 0, 0, 1}};
    for (const QVector<int> &values : scan) {
        ModbusDevice::SRequest answer = answered(device.buildNextRequest(), values);
        device.parseAnswerData(answer);
    }
    QCOMPARE(device.getRequestState(), int(VeltoDevice::RequestNormal));
    QCOMPARE(device.getFailureCount(), 0);
    const ModbusDevice::SRequest data = device.buildNextRequest();
    QCOMPARE(data.values.size(), 10);
    QVector<int> values(10, 0);
    values[0] = 0x4751;
    // The answer keeps the ten registers that were asked for, but its header now reports three
    // sensors, so its length no longer fits its own count.
    values[1] = 3;
    ModbusDevice::SRequest answer = answered(data, values);
    device.parseAnswerData(answer);
    QCOMPARE(device.getSensors().size(), 3);
    QCOMPARE(device.getFailureCount(), 1);
    // No channels for three sensors: the size handling chose the full scan.
    QCOMPARE(device.getRequestState(), int(VeltoDevice::RequestFullScan));
    // One relay word per sensor is the first step of the full scan, now for three sensors.
    QCOMPARE(device.buildNextRequest().values.size(), 3);
}

void TestVeltoDevice::scan(Line &line)
{
    QVERIFY(line.start());
    // The channel of the last sensor is watched, and a negative value cannot be mistaken for a
    // starting value of zero.
    QTRY_COMPARE_WITH_TIMEOUT(line.t1.getValue(), -550, waitMs);
    QCOMPARE(line.device.getRequestState(), int(VeltoDevice::RequestNormal));
    // The first due read tick of the normal state reads the values again at once.
    QTRY_COMPARE_WITH_TIMEOUT(line.count(QStringLiteral("3@0+10")), 2, waitMs);
}

void TestVeltoDevice::scanFeedsTheBoundChannelsAndWritesGoOutInOrder()
{
    QFETCH(Link, link);
    Line line(link);
    scan(line);
    // A failed check inside scan() only returns from scan(), so each caller has to ask for itself
    // whether to go on.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(line.requests().mid(0, 4), (QStringList {"3@0+4", "3@500+2", "3@300+16", "3@0+10"}));

    // Values with the status bits of their channel.
    QCOMPARE(line.t0.getValue(), 2150);
    QCOMPARE(line.h0.getValue(), 4530);
    QCOMPARE(line.t0.getRelayStatus(), 1);
    QCOMPARE(line.h0.getRelayStatus(), 2);
    QCOMPARE(line.t1.getRelayStatus(), 3);
    // Relay settings of 0x008A and 0x001B, and the ranges kept in the instrument.
    QCOMPARE(line.t0.getReleActivity(), 2);
    QCOMPARE(line.t0.getReleIndex(), 1);
    QVERIFY(line.t0.getRangeSetup()->getFlagFromDevice());
    QCOMPARE(line.h0.getReleActivity(), 0);
    QVERIFY(!line.h0.getRangeSetup()->getFlagFromDevice());
    QCOMPARE(line.t1.getReleActivity(), 3);
    QCOMPARE(line.t1.getReleIndex(), 3);
    QVERIFY(line.t1.getRangeSetup()->getFlagFromDevice());
    const QList<QPair<IChannel *, QPair<int, int>>> ranges {
        {&line.t0, {-1000, 5000}}, {&line.h0, {1000, 9000}}, {&line.t1, {-200, 300}}};
    for (const auto &range : ranges) {
        QCOMPARE(range.first->getRangeSetup()->getMinRangeDevice(), range.second.first);
        QCOMPARE(range.first->getRangeSetup()->getMaxRangeDevice(), range.second.second);
    }
    QCOMPARE(line.device.getSensors().at(0).serial, QStringLiteral("123456789ABCDEF0"));
    QCOMPARE(line.device.getSensors().at(1).serial, QStringLiteral("05"));
    QVERIFY(line.writes().isEmpty());

    // A changed setup of sensor 0: its relay word, then its ranges from 300 + 4i.
    line.t0.setReleActivity(3);
    line.t0.getRangeSetup()->setMinRange(-500);
    line.t0.getRangeSetup()->setMaxRange(4000);
    line.h0.getRangeSetup()->setMinRange(2000);
    line.h0.getRangeSetup()->setMaxRange(8000);
    // One flag on t0 is enough for the whole sensor: the ranges of h0 are written too. It is set
    // last, after all the new values are in place.
    line.t0.getRangeSetup()->setRangeChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!line.t0.getRangeSetup()->isRangeChanged(), waitMs);
    // The activity going from 2 to 3 turns 138 into 139. The minimum of -500 travels as an
    // unsigned word, 65536 - 500 = 65036 or 0xFE0C.
    QCOMPARE(line.writes(),
             (QStringList {"6@500+139", "6@300+65036", "6@301+4000", "6@302+2000", "6@303+8000"}));
    QCOMPARE(line.instrument->relaySetup(0), quint16(0x008B));
    QCOMPARE(line.instrument->writtenRange(300), 0xFE0C);
    QCOMPARE(line.instrument->writtenRange(303), 8000);

    // Clearing the fixed alarm of sensor 1 writes its coil with 1.
    line.t1.clearFixed();
    QTRY_COMPARE_WITH_TIMEOUT(line.instrument->coilValue(1), 1, waitMs);
    // The first five writes belong to the setup change above. The coil number is the index of the
    // sensor.
    QCOMPARE(line.writes().mid(5), QStringList {"5@1+1"});
    // The instrument has the coil before the device has handled the reply, so the pending flag
    // needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!line.device.getSensors().at(1).clearFixedPending, waitMs);
}

void TestVeltoDevice::rescanComesSixSecondsPerChannelEntryAfterTheFirstWrite()
{
    QFETCH(Link, link);
    Line line(link);
    scan(line);
    if (QTest::currentTestFailed())
        return;
    const QString sizeRead = QStringLiteral("3@0+4");
    const QString dataRead = QStringLiteral("3@0+10");
    // Counts before the clock moves and expects exactly one read more, since a single jump of the
    // clock makes only one read due, however long it is.
    const auto nextDataRead = [&line, &dataRead](qint64 ms) {
        const int reads = line.count(dataRead);
        line.clock.advanceMs(ms);
        QTRY_COMPARE_WITH_TIMEOUT(line.count(dataRead), reads + 1, waitMs);
    };

    // No write yet: no rescan, however long the device polls.
    const int periodMs = 6000 * line.device.getChannels().size();
    nextDataRead(periodMs + 1000);
    nextDataRead(periodMs + 1000);
    QCOMPARE(line.count(sizeRead), 1);

    line.t1.getRangeSetup()->setRangeChanged();
    QTRY_VERIFY_WITH_TIMEOUT(!line.t1.getRangeSetup()->isRangeChanged(), waitMs);
    QCOMPARE(line.device.getFullRescanPeriodMs(), periodMs);

    // One second short of the period still brings only a values read. The next 1000 ms complete
    // 24000 ms and must bring the size read.
    nextDataRead(periodMs - 1000);
    QCOMPARE(line.count(sizeRead), 1);
    const int reads = line.count(dataRead);
    line.clock.advanceMs(1000);
    QTRY_COMPARE_WITH_TIMEOUT(line.count(sizeRead), 2, waitMs);
    // The channels still match the sensor count: the size answer leads straight back to the
    // values, and the next period brings the next rescan.
    QTRY_COMPARE_WITH_TIMEOUT(line.count(dataRead), reads + 1, waitMs);
    QCOMPARE(line.device.getRequestState(), int(VeltoDevice::RequestNormal));
    // Still the one relay word read of the first scan: a rescan that finds the count unchanged
    // skips the relay words and serials.
    QCOMPARE(line.count(QStringLiteral("3@500+2")), 1);
    line.clock.advanceMs(periodMs);
    QTRY_COMPARE_WITH_TIMEOUT(line.count(sizeRead), 3, waitMs);
}

VELTONIMAR_TEST_MAIN(TestVeltoDevice)
#include "tst_veltodevice.moc"
