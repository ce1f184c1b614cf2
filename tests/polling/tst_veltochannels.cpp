/*
 * Checks how the sensors a polled instrument reports are tied to channel objects: created for a
 * new serial, found again, taken over from another device, or bound by index from stored channels.
 * No poll service is involved; runScan carries requests from a VeltoDevice to a VeltoInstrument
 * and hands back the answers until the values are parsed. The tests then compare the device's
 * sensor table with its channel vector. The channel list belongs to the whole program and channels
 * outlive their device, so the tests keep to separate ids and serials and compare channel counts
 * with one taken beforehand.
 */
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "heldclock.h"
#include "journalspy.h"
#include "model/applicationhooks.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "veltoinstrument.h"

#include <QtTest>

#include <memory>

namespace {

const QDateTime startTime(QDate(2026, 5, 4), QTime(8, 0, 0), Qt::UTC);

// The serial text "A1B2"-style of a short serial: the low register carries it, low byte first.
QVector<quint16> serialWords(quint16 number)
{
    // For 0xA1B2 this is 0xB2 << 8 | 0xA1 = 0xB2A1 in the last register; swapping its two bytes
    // back gives the text "A1B2". The three zero registers leave no digits in the text.
    return {0, 0, 0, quint16((number & 0xFF) << 8 | number >> 8)};
}

// Answers the device's requests from the instrument's registers until a values answer has
// gone in, as a link without losses would.
bool runScan(VeltoDevice &device, VeltoInstrument &instrument)
{
    // A full scan takes four requests (size, relay words, serials, values), so twelve steps are
    // ample and only bound a device that keeps repeating itself.
    for (int step = 0; step < 12; ++step) {
        ModbusDevice::SRequest request = device.buildNextRequest();
        if (request.values.isEmpty())
            return false;
        for (int i = 0; i < request.values.size(); ++i)
            request.values[i] = instrument.registerValue(request.start + i);
        request.done = true;
        // The size read and the values read both start at register 0 and differ in length: 4
        // header registers against 4 plus 3 per sensor, so 7 for one sensor and 10 for two. With
        // no sensors the lengths are equal, and runScan would return false.
        const bool values = request.start == 0 && request.values.size() > 4;
        device.parseAnswerData(request);
        if (values)
            return device.getRequestState() == VeltoDevice::RequestNormal;
    }
    return false;
}

// A wired instrument registered with the program, with the id given. Its channel vector has
// a place before index 0, as every device's has.
std::unique_ptr<VeltoDevice> makeDevice(int id)
{
    auto device = std::make_unique<VeltoDevice>();
    device->setId(id);
    device->addToTypeList();
    // Switched on, as a polled device is: a device that is off raises no events.
    device->setState(1);
    return device;
}

int channelCount()
{
    return IChannel::getChannelList()->count();
}

} // namespace

class TestVeltoChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newSensorGetsItsChannelsCreatedAndFoundAgain();
    void sensorOnAChannelOfAnotherDevice_data();
    void sensorOnAChannelOfAnotherDevice();
    void conflictEndsWhenTheOwnerIsLost();
    void sensorChannelsWithoutAChannel_data();
    void sensorChannelsWithoutAChannel();
    void normalStartBindsTheStoredChannelsByIndex();
    void channelThatLeavesTheDeviceTakesNoMoreValues();

private:
    TestDatabase db {QStringLiteral("veltochannels")};
};

void TestVeltoChannels::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
}

void TestVeltoChannels::newSensorGetsItsChannelsCreatedAndFoundAgain()
{
    auto device = makeDevice(5101);
    VeltoInstrument instrument(2);
    instrument.setSerial(0, serialWords(0xA1B2));
    instrument.setValues(0, 2150, 4530, 0x0201);
    instrument.setSerial(1, serialWords(0xC3D4));
    instrument.setValues(1, -550, 0, 0x0101);
    // The high byte of the status word selects the kinds: 0x02 gives temperature and humidity,
    // 0x01 temperature alone. These two sensors must therefore add three channels to the list.
    const int before = channelCount();
    QVERIFY(runScan(*device, instrument));

    const QVector<VeltoDevice::SSensor> &sensors = device->getSensors();
    QCOMPARE(sensors.at(0).serial, QStringLiteral("A1B2"));
    IChannel *t0 = sensors.at(0).channel1;
    IChannel *h0 = sensors.at(0).channel2;
    IChannel *t1 = sensors.at(1).channel1;
    QVERIFY(t0 && h0 && t1);
    QVERIFY(!sensors.at(1).channel2);
    QCOMPARE(channelCount(), before + 3);
    // Sensor i uses the channel indexes 2i and 2i + 1. Sensor 0 fills 0 and 1, and the temperature
    // of sensor 1 gets index 2; index 3 stays free because that sensor has no second kind.
    const QList<std::tuple<IChannel *, QString, QString, int>> expected {
        {t0, "channel_temperature", "A1B2", 0},
        {h0, "channel_humidity", "A1B2", 1},
        {t1, "channel_temperature", "C3D4", 2}};
    for (const auto &row : expected) {
        IChannel *channel = std::get<0>(row);
        QCOMPARE(channel->getTypeName(), std::get<1>(row));
        QCOMPARE(channel->getSensorIdStr(), std::get<2>(row));
        QCOMPARE(channel->getCaption(), channel->getKindCaption() + ' ' + channel->getSensorIdStrForDisplay());
        QCOMPARE(channel->getChannelIndex(), std::get<3>(row));
        QCOMPARE(channel->getDevice(), device.get());
        QVERIFY(channel->getId() > 0);
    }
    QCOMPARE(t0->getKindCaption(), QStringLiteral("Температура"));
    // A channel's place in the vector is its index plus one, so t1 with index 2 stands in place 3
    // behind the null entry.
    QCOMPARE(device->getChannels(), (QList<IChannel *> {nullptr, t0, h0, t1}));
    QCOMPARE(t0->getValue(), 2150);
    QCOMPARE(h0->getValue(), 4530);
    QCOMPARE(t1->getValue(), -550);

    // The next full scan finds the same channels: nothing is made twice.
    device->resetPolling();
    QVERIFY(runScan(*device, instrument));
    QCOMPARE(channelCount(), before + 3);
    QCOMPARE(device->getChannels(), (QList<IChannel *> {nullptr, t0, h0, t1}));

    // A new device object of the same id (the program started again) finds them as well.
    device.reset();
    // The old device is gone before its id is used again, and the new one is on the type list
    // before the channels link to it. The three channel pointers stay usable throughout, because
    // destroying the device does not destroy its channels.
    auto restarted = makeDevice(5101);
    for (IChannel *channel : {t0, h0, t1})
        channel->linkToDevice();
    QVERIFY(runScan(*restarted, instrument));
    QCOMPARE(channelCount(), before + 3);
    QCOMPARE(restarted->getChannels(), (QList<IChannel *> {nullptr, t0, h0, t1}));
}

void TestVeltoChannels::sensorOnAChannelOfAnotherDevice_data()
{
    QTest::addColumn<QString>("ownerChannel");
    QTest::addColumn<bool>("sensorValid");
    QTest::addColumn<bool>("takenOver");
    QTest::addColumn<bool>("conflict");
    QTest::newRow("switched off") << "off" << true << true << false;
    QTest::newRow("lost") << "lost" << true << true << false;
    QTest::newRow("live") << "live" << true << false << true;
    // A sensor whose reading is not valid may neither take the channel nor report a conflict, so
    // both expectations are false in this row alone.
    QTest::newRow("live, sensor not valid") << "live" << false << false << false;
}

void TestVeltoChannels::sensorOnAChannelOfAnotherDevice()
{
    QFETCH(QString, ownerChannel);
    QFETCH(bool, sensorValid);
    QFETCH(bool, takenOver);
    QFETCH(bool, conflict);
    // Being static, the number grows from row to row, 0x1101 to 0x1104. With a repeated serial the
    // scan could find a channel that an earlier row left in the program's list.
    static quint16 serial = 0x1100;
    ++serial;
    auto owner = makeDevice(5201);
    owner->setName(QStringLiteral("Склад 2"));
    auto device = makeDevice(5202);
    VeltoInstrument instrument(1);
    instrument.setSerial(0, serialWords(serial));
    // Bit 0 of the status word says whether the reading is valid. The type in the high byte stays
    // 0x02 either way, so the sensor has two channels in every row.
    instrument.setValues(0, 1800, 5000, sensorValid ? 0x0201 : 0x0200);
    const QString serialText = VeltoDevice::serialText(0, 0, 0, serialWords(serial).at(3));

    // The owner's channel of that sensor's temperature, registered like a loaded one.
    auto *channel = dynamic_cast<IChannel *>(createApplicationObject("channel_temperature"));
    QVERIFY(channel);
    channel->setSensorIdStr(serialText);
    // Index 4 is deliberately not the index the sensor has on the second device. After a takeover
    // the channel must show index 0, which proves that it was renumbered and not merely given a
    // new device.
    channel->setDevice(owner.get(), 4);
    // The three owner states differ in how the channel is left: state 0 displays as 0, a value
    // stored with false displays as 4 (lost), and one stored with true displays as 1 (live).
    if (ownerChannel == QLatin1String("off"))
        channel->setState(0);
    else
        channel->setValue(1700, ownerChannel == QLatin1String("live"), 0);
    QCOMPARE(channel->getDisplayState(),
             ownerChannel == QLatin1String("off") ? 0 : ownerChannel == QLatin1String("lost") ? 4 : 1);

    // The recorders start after the owner's channel is set up, so they hold only what the scan
    // itself raises.
    JournalSpy journal;
    QtMessageRecorder messages;
    QVERIFY(runScan(*device, instrument));

    const VeltoDevice::SSensor &sensor = device->getSensors().at(0);
    QCOMPARE(sensor.channel1 == channel, takenOver);
    QCOMPARE(channel->getDevice(), takenOver ? device.get() : owner.get());
    QCOMPARE(owner->getChannels().contains(channel), !takenOver);
    QCOMPARE(device->getChannels().contains(channel), takenOver);
    if (takenOver) {
        QCOMPARE(channel->getChannelIndex(), 0);
        QCOMPARE(channel->getValue(), 1800);
    }
    // The sensor's second channel had no channel anywhere: it is made in every case.
    QVERIFY(sensor.channel2);

    const QList<QJsonObject> moves = journal.argsOf(QStringLiteral("передан"));
    QCOMPARE(moves.size(), takenOver ? 1 : 0);
    if (takenOver) {
        QCOMPARE(moves.first().value("Serial").toString(), serialText);
        QCOMPARE(moves.first().value("FromId").toInt(), 5201);
        QCOMPARE(moves.first().value("FromName").toString(), QStringLiteral("Склад 2"));
        QCOMPARE(moves.first().value("ToId").toInt(), 5202);
    }
    QCOMPARE(messages.contains(QStringLiteral("Warning! Cross Serial number sensor!.\n This sensor "
                                              "use in other devices (id: 5201, name: 'Склад 2')")),
             conflict);
    // The conflict event was raised with the owner's name and id, and cleared again.
    const QList<QJsonObject> raised = journal.argsOf(QStringLiteral("Конфликт идентификаторов"));
    QCOMPARE(!raised.isEmpty(), conflict);
    if (conflict) {
        QCOMPARE(raised.first().value("chName").toString(), QStringLiteral("Склад 2"));
        QCOMPARE(raised.first().value("chId").toInt(), 5201);
    }
}

void TestVeltoChannels::conflictEndsWhenTheOwnerIsLost()
{
    HeldClock clock(startTime);
    auto owner = makeDevice(5301);
    auto device = makeDevice(5302);
    VeltoInstrument first(1);
    first.setSerial(0, serialWords(0x5A5A));
    first.setValues(0, 1000, 2000, 0x0201);
    QVERIFY(runScan(*owner, first));
    IChannel *channel = owner->getSensors().at(0).channel1;
    QVERIFY(channel);
    // Called while the clock stands at startTime, so that the silence further down is measured
    // from a known moment.
    owner->updated();
    const int channels = channelCount();

    // The second instrument reports the same sensor while the first one is live.
    VeltoInstrument second(1);
    second.setSerial(0, serialWords(0x5A5A));
    second.setValues(0, 1100, 2100, 0x0201);
    QtMessageRecorder messages;
    QVERIFY(runScan(*device, second));
    // The owner holds both the temperature and the humidity channel of this sensor, and each one
    // refused gives a warning. No replacement channels are made for them, hence the empty vector
    // and the unchanged count.
    QCOMPARE(messages.count(QStringLiteral("Warning! Cross Serial number sensor!")), 2);
    QVERIFY(device->getChannels().isEmpty());
    QCOMPARE(channelCount(), channels);
    QCOMPARE(channel->getValue(), 1000);

    // The first instrument falls silent and is lost: the next full scan takes the sensor over.
    clock.advanceMs(qint64(owner->getLostTime() + 1) * 1000);
    owner->checkLost();
    QCOMPARE(channel->getDisplayState(), 4);
    device->resetPolling();
    QVERIFY(runScan(*device, second));
    QCOMPARE(device->getSensors().at(0).channel1.data(), channel);
    QCOMPARE(channel->getDevice(), device.get());
    QCOMPARE(channel->getValue(), 1100);
    QCOMPARE(channelCount(), channels);
    QVERIFY(!owner->getChannels().contains(channel));
    // The former owner must drop the pointer from its sensor table as well as from its channel
    // vector; otherwise its next values answer could still reach a channel that now belongs to the
    // other device.
    QVERIFY(!owner->getSensors().at(0).channel1);
}

void TestVeltoChannels::sensorChannelsWithoutAChannel_data()
{
    QTest::addColumn<quint16>("status");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    // No channel type is registered for the kind "light".
    QTest::newRow("light") << quint16(0x0601) << false << false;
    // The low byte 0x01 only marks the reading as valid; a high byte of 0 names no kind, so
    // nothing is created.
    QTest::newRow("no kind") << quint16(0x0001) << false << false;
    QTest::newRow("temperature only") << quint16(0x0101) << true << false;
}

void TestVeltoChannels::sensorChannelsWithoutAChannel()
{
    QFETCH(quint16, status);
    QFETCH(bool, first);
    QFETCH(bool, second);
    static quint16 serial = 0x2200;
    ++serial;
    auto device = makeDevice(5401);
    VeltoInstrument instrument(1);
    instrument.setSerial(0, serialWords(serial));
    instrument.setValues(0, 100, 200, status);
    const int before = channelCount();
    QVERIFY(runScan(*device, instrument));
    const VeltoDevice::SSensor &sensor = device->getSensors().at(0);
    QCOMPARE(bool(sensor.channel1), first);
    QCOMPARE(bool(sensor.channel2), second);
    // The bools count as 0 or 1, so the row "temperature only" expects one new channel and the two
    // others none.
    QCOMPARE(channelCount(), before + int(first) + int(second));
}

void TestVeltoChannels::normalStartBindsTheStoredChannelsByIndex()
{
    // Channels stored on the device at the indexes 7 and 8: ten places, as for 5 sensors.
    auto device = makeDevice(5501);
    // Both channels are declared after the device and so are destroyed before it, which means the
    // device still exists when they go.
    TemperatureChannel at7;
    TemperatureChannel at8;
    at7.setSensorIdStr(QStringLiteral("77"));
    at8.setSensorIdStr(QStringLiteral("88"));
    // Index 7 is 2 * 3 + 1, the second channel of sensor 3, and index 8 is 2 * 4, the first
    // channel of sensor 4. Index 8 stands in place 9, which makes the vector ten long.
    at7.setDevice(device.get(), 7);
    at8.setDevice(device.get(), 8);
    QCOMPARE(device->getChannels().size(), 10);
    const int before = channelCount();

    ModbusDevice::SRequest size = device->buildNextRequest();
    // Five sensors fit the ten places, so this single answer leads straight to the normal state.
    // No serials have been read from the instrument by then; the ones checked below come from the
    // bound channels.
    size.values = {0x4751, 5, 0, 0};
    size.done = true;
    device->parseAnswerData(size);
    QCOMPARE(device->getRequestState(), int(VeltoDevice::RequestNormal));
    const QVector<VeltoDevice::SSensor> &sensors = device->getSensors();
    QCOMPARE(sensors.size(), 5);
    QCOMPARE(sensors.at(3).channel2.data(), &at7);
    QCOMPARE(sensors.at(3).serial, QStringLiteral("77"));
    QCOMPARE(sensors.at(4).channel1.data(), &at8);
    QCOMPARE(sensors.at(4).serial, QStringLiteral("88"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!sensors.at(i).channel1 && !sensors.at(i).channel2);
        QVERIFY(sensors.at(i).serial.isEmpty());
    }
    QCOMPARE(channelCount(), before);
}

void TestVeltoChannels::channelThatLeavesTheDeviceTakesNoMoreValues()
{
    auto device = makeDevice(5601);
    VeltoInstrument instrument(1);
    instrument.setSerial(0, serialWords(0x6161));
    instrument.setValues(0, 1200, 3300, 0x0201);
    QVERIFY(runScan(*device, instrument));
    IChannel *humidity = device->getSensors().at(0).channel2;
    QVERIFY(humidity);

    // The sensor now reports a type without a second channel.
    instrument.setValues(0, 1300, 3400, 0x0101);
    device->resetPolling();
    QVERIFY(runScan(*device, instrument));
    QVERIFY(!device->getSensors().at(0).channel2);
    QVERIFY(!device->getChannels().contains(humidity));
    // The instrument now holds 3400 in the second value. The old 3300 shows that the channel is
    // only unbound: it still exists, but the device no longer feeds it.
    QCOMPARE(humidity->getValue(), 3300);
    QCOMPARE(device->getSensors().at(0).channel1->getValue(), 1300);
}

VELTONIMAR_TEST_MAIN(TestVeltoChannels)
#include "tst_veltochannels.moc"
