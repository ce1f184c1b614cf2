/*
 * Tests channels from creation by type key through storage, device binding, value text, alarm
 * events and dew point to the poll-server commands, with a real test database behind them. The
 * slots build channels and recording devices on the stack, then read results back through the
 * channel, the device's channel list, the global channel list or SQL. Binding finds devices by
 * number, so the slots use device ids of their own. initTestCase must come first: it creates the
 * schema, gives parameters their option ids and diverts command answers into one shared list,
 * which the slots that inspect it clear beforehand. Tables of cases come from the functions ending
 * in _data.
 */
#include "app/appstartup.h"
#include "channels/cacheprocessor.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "channels/psychrometrics.h"
#include "events/eventlevelsetup.h"
#include "events/veltoevent.h"
#include "model/gappsettings.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"
#include "testcontainer.h"
#include "testdb.h"
#include "testdevice.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A device with a type key of the test's choice that counts the setup flags it was asked for.
// A device that records which channels it was asked to write again.
class RecordingDevice : public TestDevice
{
public:
    // The id is the number a channel's binding value is matched against, so the device has to
    // exist before a test sets a binding that should find it.
    explicit RecordingDevice(int id, const QString &type = IDevice::sensorDeviceTypeKey(),
                             bool keepsSensorRecords = true)
        : TestDevice(id, type), keepsRecords(keepsSensorRecords)
    { }
    // Notes the pointer without using the channel, and reports true as a device that keeps sensor
    // records would. With keepsRecords false it returns false and the list stays as it was.
    bool flagChannelSetupChanged(IChannel *channel) override
    {
        if (!keepsRecords)
            return false;
        flagged.append(channel);
        return true;
    }

    bool keepsRecords;
    // Not owned. Entries keep call order and repeats, so comparing with a one-element list also
    // proves that there was exactly one call.
    QList<IChannel *> flagged;
};

// Packs a binding as channels store it: the device id above the low byte, the index inside it. For
// device 501 and index 2 that is 501 * 256 + 2 = 128258. An index above 255 would spill into the
// id bits.
int bindingValue(int deviceId, int index)
{
    return (deviceId << 8) | index;
}

} // namespace

class TestChannel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void everyKindIsCreatedFromItsTypeKey_data();
    void everyKindIsCreatedFromItsTypeKey();
    void typeKeyWithoutFactoryCreatesNothing();
    void newChannelHasDefaultsParamsInOrderAndSevenEvents();
    void channelEventsFollowTheLevelEvents();
    void runtimeParamsWriteNoOptionRowsButStoredOnesDo();

    void bindingValidatorDecides_data();
    void bindingValidatorDecides();
    void computedChannelNeverChangesDeviceThroughBinding();
    void deletedChannelOrDeviceBindsNothing();
    void assignDeviceEntersChannelAtIndexPlusOne();
    void assignDeviceToSecondDeviceOnlyInNormalState_data();
    void assignDeviceToSecondDeviceOnlyInNormalState();
    void assignDeviceMovesChannelOutOfTheOldDevice();
    void rebindDeviceRemembersAndForgets();
    void linkToDeviceFollowsTheBindingValue();
    void linkToDeviceWithNonDeviceIdLeavesIndexAlone();
    void isActiveNeedsAnActiveDeviceAndState();
    void deletedDeviceLeavesNoDanglingBinding();

    void valueTextShowsValueAndUnit_data();
    void valueTextShowsValueAndUnit();
    void nodeSerialText_data();
    void nodeSerialText();
    void bytePairReversal_data();
    void bytePairReversal();
    void sensorSerialForDisplayFollowsInversionAndBindSetting();
    void swapBytes64ReversesEightBytes();
    void displayStateFollowsOwnEventTypes_data();
    void displayStateFollowsOwnEventTypes();
    void dewPointFollowsTheDewPointSetting_data();
    void dewPointFollowsTheDewPointSetting();
    void alarmDelaysArmTheirOwnThresholdEvents_data();
    void alarmDelaysArmTheirOwnThresholdEvents();
    void alarmDelayTheEventsCannotHoldIsRefused_data();
    void alarmDelayTheEventsCannotHoldIsRefused();

    void clearFixedAsksTheSensorDevice();
    void clearFixedIgnoresOtherDevices();
    void prepareVirtualChannelSwitchesDeviceEventsOff();
    void nodeSettingFlagsSetAndClearOnce();
    void logPercentOutsideRangeIsStoredAsZero();
    void channelListFollowsTypeListCalls();
    void channelCommandsAreRegistered();
    void lastValueCommandSendsChannelValue();
    void cacheUpdateCommandBroadcastsKnownChannelsOnlyAndNeverForAClient();
    void startBreakValueSkipsGatewaysAndUnboundChannels();

private:
    // A member, so that the one database and its connection serve every slot from initTestCase on.
    TestDatabase db {QStringLiteral("channel")};
    // Answers in the order they were sent, each with the client it was meant for; a null client is
    // what the tests see when no client made the request. Shared by the slots, hence the clear()
    // before each use.
    QList<QPair<QVariantMap, SPollServerClient *>> sent;
};

void TestChannel::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The order is fixed: the database has to exist before the connector opens it, and the schema
    // has to exist before option ids can be given.
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // Every channel key gets its option id, as the start-up gives them.
    IChannel channel;
    // Filled in on failure so that the message can name the parameter key next to the database
    // error.
    QString failedKey;
    QVERIFY2(giveOptionIds(db, channel.getParams(), &failedKey),
             qPrintable(failedKey + " " + db.lastAdminError()));
    // From here on answers land in the list instead of going out. The sink is static and captures
    // this, so it has to be taken away again in cleanupTestCase.
    IPollServerCommand::setSendSink([this](const QVariantMap &map, SPollServerClient *client) {
        sent.append({map, client});
    });
}

void TestChannel::cleanupTestCase()
{
    // The installed lambda points at this test object, so an empty sink replaces it before the
    // object goes away.
    IPollServerCommand::setSendSink({});
}

void TestChannel::everyKindIsCreatedFromItsTypeKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("kindKey");
    QTest::addColumn<QString>("caption");
    // The unit carries its own leading space where one is wanted, because the value text is simply
    // the number followed by the unit.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<QString>("valueText");

    QTest::newRow("other") << "channel_other"
                           << "channel_other"
                           << "other" << QStringLiteral("Базовый") << "" << 6 << "23.5";
    QTest::newRow("temperature") << "channel_temperature"
                                 << "channel_temperature"
                                 << "temperature" << QStringLiteral("Температура")
                                 << QStringLiteral(" °C") << 7 << QStringLiteral("23.5 °C");
    QTest::newRow("humidity") << "channel_humidity"
                              << "channel_humidity"
                              << "humidity" << QStringLiteral("Влажность") << " %" << 8 << "23.5 %";
    QTest::newRow("pressure") << "channel_pressure"
                              << "channel_pressure"
                              << "pressure" << QStringLiteral("Давление") << "" << 9 << "23.5";
    QTest::newRow("concentration")
        << "channel_concentr"
        << "channel_concentr"
        << "concentr" << QStringLiteral("Концентрация") << "" << 9 << "23.5";
    // A virtual channel keeps its own type name but answers with the temperature kind key, type
    // code 7 and degrees, so it is drawn with temperatures.
    QTest::newRow("virtual on the temperature axis")
        << "channel_virtual"
        << "channel_virtual"
        << "temperature" << QStringLiteral("Точка инея/росы") << QStringLiteral(" °C") << 7
        << QStringLiteral("23.5 °C");
    // Type code 9 is shared by pressure, concentration and light power, so the code alone does not
    // tell these kinds apart; the kind key does.
    QTest::newRow("light power") << "LightPowerChannel"
                                 << "LightPowerChannel"
                                 << "light_power" << QStringLiteral("Освещенность") << " %" << 9
                                 << "23.5 %";
    // Discrete channels read state codes, not hundredths: tst_discretechannel.
}

void TestChannel::everyKindIsCreatedFromItsTypeKey()
{
    QFETCH(QString, key);
    QFETCH(QString, typeName);
    QFETCH(QString, kindKey);
    QFETCH(QString, caption);
    QFETCH(QString, unit);
    QFETCH(int, typeCode);
    QFETCH(QString, valueText);

    // Same path as loading from the database: the registry finds the factory by its exact key and
    // the factory builds the object, known only by its base type.
    IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(key);
    QVERIFY(factory);
    QCOMPARE(factory->getTypeName(), key);
    // The created object belongs to the caller. The dynamic_cast pointer below only borrows it.
    std::unique_ptr<IDBParamContainer> object(factory->create());
    auto *channel = dynamic_cast<IChannel *>(object.get());
    QVERIFY(channel);
    QCOMPARE(channel->getTypeName(), typeName);
    QCOMPARE(channel->getKindKey(), kindKey);
    QCOMPARE(channel->getKindCaption(), caption);
    QCOMPARE(channel->getUnit(), unit);
    QCOMPARE(channel->getTypeCode(), typeCode);
    // Before the first value the number is replaced by three dashes, yet the unit still follows,
    // as in "--- %" for humidity.
    QCOMPARE(channel->getValueText(1), QStringLiteral("---") + unit);
    // Values are whole hundredths: 2350 is 23.50, shown with one decimal as 23.5.
    channel->setValue(2350, true, 0);
    QCOMPARE(channel->getValueText(1), valueText);
    QCOMPARE(channel->constantOne(), 1);
    QCOMPARE(channel->getOrder(), -1);
    QCOMPARE(channel->getDisplayState(), 1);
    QCOMPARE(channel->isFixedButton(), false);
}

void TestChannel::typeKeyWithoutFactoryCreatesNothing()
{
    // The lookup is case sensitive: the capital T keeps this from matching channel_temperature.
    QVERIFY(!objectFactoryRegistry()->findFactory(QStringLiteral("channel_Temperature")));
    // An unknown key gives a null object rather than a fallback of the base kind.
    QVERIFY(!objectFactoryRegistry()->createByType(QStringLiteral("channel_unknown")));
}

void TestChannel::newChannelHasDefaultsParamsInOrderAndSevenEvents()
{
    TemperatureChannel channel;
    QCOMPARE(channel.getCaption(), QStringLiteral("Канал..."));
    QCOMPARE(channel.state.value, 1);
    // -32768 is the marker for "no value", which the text below shows as dashes. The current state
    // starts from the same number, until a display state is worked out.
    QCOMPARE(channel.getValue(), -32768);
    QCOMPARE(channel.curState.value, -32768);
    QCOMPARE(channel.getValueText(2), QStringLiteral("--- °C"));
    QCOMPARE(channel.getNodePollCounter(), INT_MAX);
    QCOMPARE(channel.getNodeIntervalMeasure(), INT_MIN);
    QCOMPARE(channel.getNodeIntervalRf(), INT_MIN);
    QCOMPARE(channel.getDevice(), nullptr);
    QCOMPARE(channel.getRfLogCountRecordToTransmit(), 252);
    QCOMPARE(channel.colorAlarmBkg.value, 0xFFFF7878u);
    QCOMPARE(channel.colorNormalFnt.value, 0xFF000000u);
    QVERIFY(channel.getInverseSensorID());
    QVERIFY(channel.getRssiHistory());
    QVERIFY(!channel.getEasyReportData()->from.isValid());

    // The number and order of the parameters are pinned at a few positions. Inserting one in the
    // middle shifts the later checks, and adding one anywhere changes the total of 78.
    const QList<IDBParam *> &params = channel.getParams();
    QCOMPARE(params.size(), 78);
    QCOMPARE(params.first()->getName(), QStringLiteral("channel.name"));
    QCOMPARE(params.at(5)->getName(), QStringLiteral("channel.deviceIDAndIndex"));
    QCOMPARE(params.at(29)->getName(), QStringLiteral("channel.curState"));
    QCOMPARE(params.at(30)->getName(), QStringLiteral("channel.deviceMinEvent"));
    QCOMPARE(params.last()->getName(), QStringLiteral("channel.ChannelComment"));
    for (IDBParam *param : params)
        QVERIFY2(param->getName().startsWith(QLatin1String("channel.")),
                 qPrintable(param->getName()));

    // Ten of the 78 are runtime-only, which leaves 68 that write option rows. A new parameter with
    // the wrong storeInDb shows up in this count.
    int notStored = 0;
    for (IDBParam *param : params)
        notStored += param->storeInDb ? 0 : 1;
    QCOMPARE(notStored, 10);
    QVERIFY(!channel.curState.storeInDb);
    QVERIFY(!channel.AlarmTimerProcent.storeInDb);
    QVERIFY(!channel.julDateCheckValidate.storeInDb);
    QVERIFY(channel.name.storeInDb);

    // The list comparison is order sensitive, so the keys stand in ascending order. Seven belong
    // to the channel itself; the four range.* ones report changes to the range setup.
    const QStringList eventKeys = {"channel.dateEndValidateEvent", "channel.deviceMaxEvent",
                                   "channel.deviceMinEvent",       "channel.lostEvent",
                                   "channel.lowPowerEvent",        "channel.progMaxEvent",
                                   "channel.progMinEvent",         "range.changeMaxSetup",
                                   "range.changeMaxSetupUnset",    "range.changeMinSetup",
                                   "range.changeMinSetupUnset"};
    QCOMPARE(channel.getEvents().keys(), eventKeys);
    // The lookup returns the address of the event inside the parameter, not a copy, so changing an
    // event found by key changes the channel.
    QCOMPARE(channel.getEvent("channel.lostEvent"), &channel.lostEvent.value);
    QVERIFY(channel.lostEvent.value
            == VeltoEvent(QStringLiteral("EW|Потеря датчика|D|Датчик найден")));
    QCOMPARE(channel.lostEvent.value.getType(), 5);
}

// Compares addresses, not contents: a channel event refers to the very event held by the shared
// level setup. The minimum and maximum of a range share one default, so four range events lead to
// only two level events.
void TestChannel::channelEventsFollowTheLevelEvents()
{
    IChannel channel;
    EventLevelSetup *levels = EventLevelSetup::instance();
    QCOMPARE(channel.deviceMinEvent.value.getDefaultEvent(), &levels->deviceRangeEvent.value);
    QCOMPARE(channel.deviceMaxEvent.value.getDefaultEvent(), &levels->deviceRangeEvent.value);
    QCOMPARE(channel.progMinEvent.value.getDefaultEvent(), &levels->progRangeEvent.value);
    QCOMPARE(channel.progMaxEvent.value.getDefaultEvent(), &levels->progRangeEvent.value);
    QCOMPARE(channel.lostEvent.value.getDefaultEvent(), &levels->lostSensorEvent.value);
    QCOMPARE(channel.lowPowerEvent.value.getDefaultEvent(), &levels->lowPowerRangeEvent.value);
    QCOMPARE(channel.dateEndValidateEvent.value.getDefaultEvent(),
             &levels->dateEndValidateEvent.value);
}

void TestChannel::runtimeParamsWriteNoOptionRowsButStoredOnesDo()
{
    const int channelId = 40;
    // The object row goes in before any parameter is set, so that an option row written later
    // refers to an existing object.
    QVERIFY(insertObjectRow(db, channelId, "channel_humidity"));
    HumidityChannel channel;
    channel.setId(channelId);
    // Reads the table through the admin connection, past the channel, so it sees what was really
    // written and not what the object remembers.
    auto rows = [&](IDBParam &param) {
        return db.adminQuery(QStringLiteral("SELECT newValue FROM options WHERE objectID = ? AND "
                                            "optionID = ?"),
                             {channelId, param.optionId()});
    };
    // A result of 2 means the new value was taken. The runtime parameters report it just like
    // stored ones, so only the missing rows below tell the two sorts apart.
    QCOMPARE(channel.setAlarmTimerProcent(50), 2);
    QCOMPARE(channel.getDisplayState(), 1);
    QCOMPARE(channel.setJulDateCheckValidate(2460000), 2);
    QCOMPARE(channel.setLogPercentLoaded(30), 2);
    QCOMPARE(rows(channel.AlarmTimerProcent).size(), 0);
    QCOMPARE(rows(channel.curState).size(), 0);
    QCOMPARE(rows(channel.julDateCheckValidate).size(), 0);
    QCOMPARE(rows(channel.logPercentLoaded).size(), 0);

    // The counterpart: a stored parameter writes its row at once, exactly one, and the Cyrillic
    // text comes back from the database unchanged.
    QCOMPARE(channel.setComment(QStringLiteral("у окна")), 2);
    const auto commentRows = rows(channel.ChannelComment);
    QCOMPARE(commentRows.size(), 1);
    QCOMPARE(commentRows.first().value("newValue").toString(), QStringLiteral("у окна"));
}

void TestChannel::bindingValidatorDecides_data()
{
    QTest::addColumn<int>("newValue");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("storedValue");
    QTest::addColumn<int>("boundDeviceId");
    // Position in the device's channel list, which is the index plus one; -1 stands for rows where
    // no device is expected and the position is not looked at.
    QTest::addColumn<int>("place");

    // The channel starts bound to device 501 at index 2 (place 3).
    QTest::newRow("index 251 refused")
        << bindingValue(502, 251) << 0 << bindingValue(501, 2) << 501 << 3;
    // 250 is the highest index accepted, and it puts the channel at position 251. One more is
    // refused with result 0, leaving both the value and the device as they were.
    QTest::newRow("index 250 accepted")
        << bindingValue(502, 250) << 2 << bindingValue(502, 250) << 502 << 251;
    // With device id 0 the value is still stored, here plain 4, but the channel leaves its device.
    QTest::newRow("device id 0 unbinds")
        << bindingValue(0, 4) << 2 << bindingValue(0, 4) << 0 << -1;
    // The value is kept even though no device 777 exists; only the pointer becomes null. That lets
    // a binding be loaded before its device.
    QTest::newRow("unknown device unbinds")
        << bindingValue(777, 1) << 2 << bindingValue(777, 1) << 0 << -1;
    // While the device stays the same the channel is not entered anew: the stored index becomes 7
    // but the list position remains 3.
    QTest::newRow("same device, other index")
        << bindingValue(501, 7) << 2 << bindingValue(501, 7) << 501 << 3;
}

void TestChannel::bindingValidatorDecides()
{
    QFETCH(int, newValue);
    QFETCH(int, result);
    QFETCH(int, storedValue);
    QFETCH(int, boundDeviceId);
    QFETCH(int, place);

    RecordingDevice first(501);
    RecordingDevice second(502);
    IChannel channel;
    // Setting the value is enough to bind: the validator finds the live device by id and enters
    // the channel in its list.
    QCOMPARE(channel.deviceIDAndIndex.setValue(bindingValue(501, 2)), 2);
    QCOMPARE(channel.getDevice(), &first);
    QCOMPARE(first.getChannels().value(3), &channel);

    QCOMPARE(channel.deviceIDAndIndex.setValue(newValue), result);
    QCOMPARE(channel.deviceIDAndIndex.value, storedValue);
    IDevice *expected = boundDeviceId == 501 ? static_cast<IDevice *>(&first)
        : boundDeviceId == 502               ? static_cast<IDevice *>(&second)
                                             : nullptr;
    QCOMPARE(channel.getDevice(), expected);
    if (expected)
        QCOMPARE(expected->getChannels().indexOf(&channel), place);
    // A channel that moved or was unbound must not stay behind in the first device's list, or that
    // device would go on treating it as its own.
    if (expected != &first)
        QVERIFY(!first.getChannels().contains(&channel));
}

void TestChannel::computedChannelNeverChangesDeviceThroughBinding()
{
    RecordingDevice device(511);
    IChannel channel;
    // Has to be set before the binding value, because the validator looks at it while deciding.
    // The value is then accepted with result 2, yet no device is taken and the device's list stays
    // without the channel.
    QCOMPARE(channel.setIsVirtual(true), 2);
    QCOMPARE(channel.deviceIDAndIndex.setValue(bindingValue(511, 1)), 2);
    QCOMPARE(channel.getDevice(), nullptr);
    QVERIFY(!device.getChannels().contains(&channel));
}

void TestChannel::deletedChannelOrDeviceBindsNothing()
{
    RecordingDevice device(521);
    // Flagged while still alive, so the id can still belong to a live object; the flag alone has
    // to keep the channel from binding.
    device.flagDeleted();
    IChannel channel;
    QCOMPARE(channel.deviceIDAndIndex.setValue(bindingValue(521, 1)), 2);
    QCOMPARE(channel.getDevice(), nullptr);

    RecordingDevice alive(522);
    IChannel deletedChannel;
    deletedChannel.flagDeleted();
    QCOMPARE(deletedChannel.deviceIDAndIndex.setValue(bindingValue(522, 1)), 2);
    QCOMPARE(deletedChannel.getDevice(), nullptr);
    // Refusing on the channel's side must leave no trace on the device's side either.
    QVERIFY(alive.getChannels().isEmpty());
}

void TestChannel::assignDeviceEntersChannelAtIndexPlusOne()
{
    RecordingDevice device(531);
    IChannel channel;
    // Index 3 goes to list position 4, so the list grows to five entries. The binding value
    // becomes 531 * 256 + 3 = 135939.
    channel.assignDevice(&device, 3);
    QCOMPARE(channel.getDevice(), &device);
    QCOMPARE(channel.deviceIDAndIndex.value, bindingValue(531, 3));
    QCOMPARE(channel.getDeviceId(), 531);
    QCOMPARE(channel.getChannelIndex(), 3);
    QCOMPARE(channel.getSubChannel(), 1);
    QCOMPARE(device.getChannels().size(), 5);
    QCOMPARE(device.getChannels().at(4), &channel);

    // Without a device the id part is zero, so the binding value is just the index: 6.
    channel.assignDevice(nullptr, 6);
    QCOMPARE(channel.getDevice(), nullptr);
    QCOMPARE(channel.deviceIDAndIndex.value, 6);
}

void TestChannel::assignDeviceToSecondDeviceOnlyInNormalState_data()
{
    // Type of the lost-sensor event to raise before the move; -1 means raise nothing.
    QTest::addColumn<int>("lostType");
    QTest::addColumn<bool>("moves");
    QTest::newRow("alarm stays") << 5 << false;
    QTest::newRow("warning stays") << 4 << false;
    // Being raised is not enough to hold a channel: only warning (4) and alarm (5) do, while type
    // 1 still counts as the normal state.
    QTest::newRow("raised type 1 counts as normal and moves") << 1 << true;
    QTest::newRow("normal moves") << -1 << true;
}

void TestChannel::assignDeviceToSecondDeviceOnlyInNormalState()
{
    QFETCH(int, lostType);
    QFETCH(bool, moves);
    RecordingDevice first(541);
    RecordingDevice second(542);
    IChannel channel;
    channel.assignDevice(&first, 0);
    if (lostType >= 0) {
        // The event is replaced first and activated afterwards; the other way round the
        // replacement would bring its own inactive state.
        channel.lostEvent.setValue(
            VeltoEvent(lostType, QStringLiteral("Потеря"), true, QString(), false));
        channel.lostEvent.value.applyRemoteState(VeltoEvent::StateActive);
    }
    // In alarm or warning the whole call is without effect, index included: the binding stays 541
    // * 256 + 0 = 138496 and does not pick up the new index 1.
    channel.assignDevice(&second, 1);
    QCOMPARE(channel.getDevice(), moves ? &second : &first);
    QCOMPARE(channel.deviceIDAndIndex.value, moves ? bindingValue(542, 1) : bindingValue(541, 0));
}

void TestChannel::assignDeviceMovesChannelOutOfTheOldDevice()
{
    // Bound by loading the binding value, then assigned to another device at start-up.
    RecordingDevice first(551);
    RecordingDevice second(552);
    IChannel channel;
    // Binding through the value enters the channel in the first list at position 1, just as
    // assignDevice would, so the move below has something to remove.
    channel.deviceIDAndIndex.setValue(bindingValue(551, 0));
    QCOMPARE(first.getChannels().value(1), &channel);
    channel.assignDevice(&second, 0);
    QCOMPARE(channel.getDevice(), &second);
    // Each device must list only its own channels, so moving takes the channel out of the old list
    // as well as entering it in the new one.
    QVERIFY(!first.getChannels().contains(&channel));
    QCOMPARE(second.getChannels().value(1), &channel);
}

void TestChannel::rebindDeviceRemembersAndForgets()
{
    RecordingDevice first(561);
    RecordingDevice second(562);
    IChannel channel;
    // An index without a device. rebindDevice takes the index from here and adds the id: 561 * 256
    // + 2 = 143618.
    channel.deviceIDAndIndex.setValue(2);
    channel.rebindDevice(&first);
    QCOMPARE(channel.getDevice(), &first);
    QCOMPARE(channel.deviceIDAndIndex.value, bindingValue(561, 2));

    // A null device first clears the device, keeping the remembered one and the binding.
    channel.rebindDevice(nullptr);
    QCOMPARE(channel.getDevice(), nullptr);
    QCOMPARE(channel.deviceIDAndIndex.value, bindingValue(561, 2));
    // Coming back to the remembered device restores the pointer, with the binding value unchanged
    // all along.
    channel.rebindDevice(&first);
    QCOMPARE(channel.getDevice(), &first);

    // In alarm the remembered device holds on.
    channel.deviceMaxEvent.value.applyRemoteState(VeltoEvent::StateActive);
    QCOMPARE(channel.deviceMaxEvent.value.getType(), 5);
    // The maximum event is raised with type 5, so the request for another device is turned down
    // and the current state reads 3, alarm.
    channel.rebindDevice(&second);
    QCOMPARE(channel.getDevice(), &first);
    QCOMPARE(channel.curState.value, 3);
    // Once the event is off the same request succeeds, and index 2 is carried over to the new
    // device.
    channel.deviceMaxEvent.value.applyRemoteState(VeltoEvent::StateOff);
    channel.rebindDevice(&second);
    QCOMPARE(channel.getDevice(), &second);
    QCOMPARE(channel.deviceIDAndIndex.value, bindingValue(562, 2));

    // Two steps: the first null call clears only the pointer, the second also forgets the
    // remembered device and strips its id from the binding, leaving index 2.
    channel.rebindDevice(nullptr);
    channel.rebindDevice(nullptr);
    QCOMPARE(channel.getDevice(), nullptr);
    QCOMPARE(channel.deviceIDAndIndex.value, 2);
    // A third null call finds nothing more to forget; the index survives however often it is
    // repeated.
    channel.rebindDevice(nullptr);
    QCOMPARE(channel.deviceIDAndIndex.value, 2);
}

void TestChannel::linkToDeviceFollowsTheBindingValue()
{
    RecordingDevice device(571);
    IChannel channel;
    // As the loader does: the value comes first, while the device may not exist yet.
    channel.deviceIDAndIndex.loadFromString(QString::number(bindingValue(571, 1)));
    // Here the device already exists, so this drops any link the load has made. A single null call
    // keeps the binding value, which linkToDevice then resolves.
    channel.rebindDevice(nullptr);
    channel.linkToDevice();
    QCOMPARE(channel.getDevice(), &device);
    QCOMPARE(device.getChannels().count(&channel), 1);
    // Linking again must not enter the channel a second time, hence the count instead of a plain
    // contains.
    channel.linkToDevice();
    QCOMPARE(device.getChannels().count(&channel), 1);
}

void TestChannel::linkToDeviceWithNonDeviceIdLeavesIndexAlone()
{
    // A live object with id 581 that is no device, so finding the id is not enough: the object's
    // type has to be right too.
    TestContainer notADevice(QStringLiteral("graph"));
    notADevice.setId(581);
    IChannel channel;
    // Written straight into the field, past the validator, so that linkToDevice is the one that
    // has to deal with the wrong id. It drops the id and keeps index 3.
    channel.deviceIDAndIndex.value = bindingValue(581, 3);
    channel.linkToDevice();
    QCOMPARE(channel.getDevice(), nullptr);
    QCOMPARE(channel.deviceIDAndIndex.value, 3);
}

void TestChannel::isActiveNeedsAnActiveDeviceAndState()
{
    IChannel channel;
    QVERIFY(!channel.isActive());
    RecordingDevice device(591);
    channel.assignDevice(&device, 0);
    QVERIFY(channel.isActive());
    device.setState(0);
    QVERIFY(!channel.isActive());
    QCOMPARE(device.getStateText(), QStringLiteral("Выключен"));
    // The device is switched on again, so the last check fails or passes on the channel's own
    // state alone.
    device.setState(1);
    channel.setState(0);
    QCOMPARE(channel.getDisplayState(), 0);
    QVERIFY(!channel.isActive());
}

void TestChannel::deletedDeviceLeavesNoDanglingBinding()
{
    IChannel channel;
    {
        // The inner block ends the device's life before the channel's. Its destruction has to
        // reset the channel's pointer, as nothing else here does.
        RecordingDevice device(595);
        channel.assignDevice(&device, 0);
        QCOMPARE(channel.getDevice(), &device);
    }
    QCOMPARE(channel.getDevice(), nullptr);
    // With a stale pointer this call and the next would reach into a destroyed device.
    channel.clearFixed();
    QVERIFY(!channel.isActive());

    // The opposite order: the channel dies first, and its place in the list of the surviving
    // device must read as null.
    RecordingDevice device(596);
    {
        IChannel shortLived;
        shortLived.assignDevice(&device, 0);
    }
    QCOMPARE(device.getChannels().value(1), nullptr);
}

void TestChannel::valueTextShowsValueAndUnit_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::newRow("no value") << -32768 << 1 << QStringLiteral("--- °C");
    QTest::newRow("one decimal") << 2350 << 1 << QStringLiteral("23.5 °C");
    QTest::newRow("two decimals") << 2345 << 2 << QStringLiteral("23.45 °C");
    // 23.50 is rounded, not cut off, so no decimals give 24.
    QTest::newRow("no decimals rounds") << 2350 << 0 << QStringLiteral("24 °C");
    // -5.12 with one decimal is -5.1; the sign is kept and the digits are rounded as for positive
    // values.
    QTest::newRow("negative") << -512 << 1 << QStringLiteral("-5.1 °C");
    QTest::newRow("zero") << 0 << 2 << QStringLiteral("0.00 °C");
    // A negative precision is treated as 0, so 12.34 is shown as 12.
    QTest::newRow("negative precision reads as none") << 1234 << -3 << QStringLiteral("12 °C");
}

void TestChannel::valueTextShowsValueAndUnit()
{
    QFETCH(int, value);
    QFETCH(int, precision);
    QFETCH(QString, text);
    TemperatureChannel channel;
    // Only the number is set, with no validity or time given, so the text depends on value,
    // precision and unit alone.
    channel.setValueRaw(value);
    QCOMPARE(channel.getValueText(precision), text);
}

void TestChannel::nodeSerialText_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QVector<quint16>() << QString();
    // A serial made only of zeros counts as absent and gives empty text.
    QTest::newRow("all zero") << QVector<quint16> {0, 0} << QString();
    // Every word takes four upper-case hex digits and a dot, the last word included.
    QTest::newRow("one word") << QVector<quint16> {0x00FF} << QStringLiteral("00FF.");
    QTest::newRow("two words") << QVector<quint16> {0x0012, 0xABCD} << QStringLiteral("0012.ABCD.");
    // A zero word is kept when another word is not zero, so positions within the serial stay
    // readable.
    QTest::newRow("leading zero word") << QVector<quint16> {0, 1} << QStringLiteral("0000.0001.");
}

void TestChannel::nodeSerialText()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(QString, text);
    IChannel channel;
    channel.setNodeSerialNumber(words);
    QCOMPARE(channel.getNodeSerialNumberText(), text);
    QCOMPARE(channel.getNodeSerialNumber(), text);
}

void TestChannel::bytePairReversal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reversed");
    QTest::newRow("empty") << QString() << QString();
    // A single character comes back as it is, without the padding that longer odd lengths get.
    QTest::newRow("one") << "A"
                         << "A";
    QTest::newRow("two unchanged") << "AB"
                                   << "AB";
    // An odd length is filled up with a leading 0 first: ABC becomes 0ABC, the pairs are 0A and
    // BC, and reversed they give BC0A.
    QTest::newRow("three") << "ABC"
                           << "BC0A";
    QTest::newRow("five") << "ABCDE"
                          << "DEBC0A";
    // Pairs change places but the two characters inside a pair keep their order: A1 B2 C3 becomes
    // C3 B2 A1.
    QTest::newRow("six") << "A1B2C3"
                         << "C3B2A1";
}

void TestChannel::bytePairReversal()
{
    QFETCH(QString, text);
    QFETCH(QString, reversed);
    QCOMPARE(IChannel::reverseBytePairs(text), reversed);
}

void TestChannel::sensorSerialForDisplayFollowsInversionAndBindSetting()
{
    IChannel channel;
    channel.setSensorIdStr(QStringLiteral("A1B2C3"));
    QCOMPARE(channel.setSensorIdStrReal(QStringLiteral("0102")), 2);
    QCOMPARE(channel.sensorIDStrReal.value, QStringLiteral("0102"));
    // The settings object is shared by the whole program, so the value is kept here and put back
    // at the end.
    const bool bind = GAppSettings::instance()->getBindToNodeSerial();
    GAppSettings::instance()->setBindToNodeSerial(false);
    // Inversion is on in a new channel, so both serials appear with their bytes reversed while
    // binding to the node serial is off.
    QCOMPARE(channel.getSensorIdStrForDisplay(), QStringLiteral("C3B2A1"));
    QCOMPARE(channel.getSensorIdStrRealForDisplay(), QStringLiteral("0201"));
    // Binding to the node serial stops the reversal of the sensor id only; the real id is still
    // reversed.
    GAppSettings::instance()->setBindToNodeSerial(true);
    QCOMPARE(channel.getSensorIdStrForDisplay(), QStringLiteral("A1B2C3"));
    QCOMPARE(channel.getSensorIdStrRealForDisplay(), QStringLiteral("0201"));
    // With inversion off neither serial is reversed, whatever applied before.
    channel.setInverseSensorID(false);
    GAppSettings::instance()->setBindToNodeSerial(false);
    QCOMPARE(channel.getSensorIdStrForDisplay(), QStringLiteral("A1B2C3"));
    QCOMPARE(channel.getSensorIdStrRealForDisplay(), QStringLiteral("0102"));
    GAppSettings::instance()->setBindToNodeSerial(bind);
}

void TestChannel::swapBytes64ReversesEightBytes()
{
    IChannel channel;
    QCOMPARE(channel.swapBytes64(Q_UINT64_C(0x0102030405060708)), Q_UINT64_C(0x0807060504030201));
    QCOMPARE(channel.swapBytes64(0), Q_UINT64_C(0));
}

void TestChannel::displayStateFollowsOwnEventTypes_data()
{
    QTest::addColumn<QString>("eventKey");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("displayState");
    QTest::newRow("nothing raised") << QString() << 0 << true << 1;
    QTest::newRow("device max alarm") << "channel.deviceMaxEvent" << 5 << true << 3;
    QTest::newRow("program min warning") << "channel.progMinEvent" << 4 << true << 2;
    QTest::newRow("lost alarm") << "channel.lostEvent" << 5 << true << 3;
    // Raised event types below warning leave the channel in its normal display state 1.
    QTest::newRow("raised info is normal") << "channel.progMaxEvent" << 2 << true << 1;
    // The low-battery event is left out of the display state, even at alarm type 5.
    QTest::newRow("low battery does not count") << "channel.lowPowerEvent" << 5 << true << 1;
    // Validity is judged first: an invalid value shows 4 although an alarm of type 5 is raised at
    // the same time.
    QTest::newRow("invalid value shows lost") << "channel.deviceMaxEvent" << 5 << false << 4;
}

void TestChannel::displayStateFollowsOwnEventTypes()
{
    QFETCH(QString, eventKey);
    QFETCH(int, type);
    QFETCH(bool, valid);
    QFETCH(int, displayState);
    IChannel channel;
    if (!eventKey.isEmpty()) {
        // The pointer leads into the channel itself, so the assignment below replaces the
        // channel's own event, and it is activated afterwards.
        VeltoEvent *event = channel.getEvent(eventKey);
        QVERIFY(event);
        *event = VeltoEvent(type, QStringLiteral("x"), true, QString(), false);
        event->applyRemoteState(VeltoEvent::StateActive);
    }
    // The third argument plays no part in the cases here; the valid flag is what separates the
    // last row from the rest.
    channel.setValue(1000, valid, 0);
    QCOMPARE(channel.getDisplayState(), displayState);
    QCOMPARE(channel.curState.value, displayState);
}

void TestChannel::dewPointFollowsTheDewPointSetting_data()
{
    // Setting 0 is off, 1 works over ice below zero and over water above it, 2 works over water
    // throughout. Temperatures and humidity are hundredths, so 926 means 9.26 °C.
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("humidity");
    QTest::addColumn<int>("expected");

    // Worked by hand from the vapour pressure tables.
    QTest::newRow("dew: 20 °C, 50 %") << 2 << 2000 << 5000 << 926;
    QTest::newRow("dew: -10 °C, 80 % over water") << 2 << -1000 << 8000 << -1279;
    // Same air as the row before, but another setting: -12.49 °C over ice against -12.79 °C over
    // water.
    QTest::newRow("frost: -10 °C, 80 % over ice") << 1 << -1000 << 8000 << -1249;
    QTest::newRow("frost: 50 °C, 30 % over water") << 1 << 5000 << 3000 << 2763;
    // Off is not an error: valid inputs give 0, whereas inputs out of range give dewPointInvalid
    // even with setting 0.
    QTest::newRow("off: valid inputs give 0") << 0 << 2000 << 5000 << 0;
    QTest::newRow("unknown setting: valid inputs give 0") << 3 << 2000 << 5000 << 0;

    // The ends of the tables: the last hundredths they interpolate, and the first they cannot.
    QTest::newRow("dew: saturated 99.99 °C") << 2 << 9999 << 10000 << 9999;
    // At 100 % humidity the result must equal the air temperature, which checks the last usable
    // hundredth of the table in both directions.
    QTest::newRow("frost: saturated -49.99 °C") << 1 << -4999 << 10000 << -4999;
    QTest::newRow("dew: exactly 100 °C") << 2 << 10000 << 5000 << dewPointInvalid;
    QTest::newRow("frost: exactly -50 °C") << 1 << -5000 << 5000 << dewPointInvalid;
    // The temperature itself is inside the table, but at 50 % humidity the result would lie below
    // its lower end, so there is no answer.
    QTest::newRow("frost: dew point below the ice table") << 1 << -4999 << 5000 << dewPointInvalid;

    // Outside the admitted range, whatever the setting.
    for (int setting : {0, 1, 2}) {
        // Just outside each limit: humidity has to be above 0 and at most 10000, the temperature
        // between -5000 and 12000. addRow formats like printf, so a literal percent sign is
        // doubled.
        QTest::addRow("setting %d: humidity 0", setting) << setting << 2000 << 0 << dewPointInvalid;
        QTest::addRow("setting %d: humidity 100.01 %%", setting)
            << setting << 2000 << 10001 << dewPointInvalid;
        QTest::addRow("setting %d: 120.01 °C", setting)
            << setting << 12001 << 5000 << dewPointInvalid;
        QTest::addRow("setting %d: -50.01 °C", setting)
            << setting << -5001 << 5000 << dewPointInvalid;
    }
}

void TestChannel::dewPointFollowsTheDewPointSetting()
{
    QFETCH(int, setting);
    QFETCH(int, temperature);
    QFETCH(int, humidity);
    QFETCH(int, expected);

    GAppSettings *settings = GAppSettings::current();
    QVERIFY(settings);
    const int before = settings->getDewPointIsEnable();
    settings->setDewPointIsEnable(setting);
    // Confirms that the setting is kept as given, the unknown 3 included; otherwise that row would
    // test some other setting.
    QCOMPARE(settings->getDewPointIsEnable(), setting);
    // Every kind computes alike and reads nothing of its own.
    TemperatureChannel temperatureChannel;
    // An unrelated own value, so a calculation that read the channel instead of its arguments
    // would give a different result.
    temperatureChannel.setValueRaw(-1234);
    IChannel plain;
    QCOMPARE(temperatureChannel.calcDewPoint(temperature, humidity), expected);
    QCOMPARE(plain.calcDewPoint(temperature, humidity), expected);
    // Restored because the settings are shared with the other slots.
    settings->setDewPointIsEnable(before);
}

void TestChannel::alarmDelaysArmTheirOwnThresholdEvents_data()
{
    QTest::addColumn<int>("deviceDelay");
    QTest::addColumn<int>("programDelay");

    QTest::newRow("no delays: both raised at once") << 0 << 0;
    QTest::newRow("device delay only") << 30 << 0;
    QTest::newRow("program delay only") << 0 << 45;
    QTest::newRow("a day and ten minutes") << 86400 << 600;
}

void TestChannel::alarmDelaysArmTheirOwnThresholdEvents()
{
    QFETCH(int, deviceDelay);
    QFETCH(int, programDelay);

    TestDevice device(621);
    IChannel channel;
    channel.assignDevice(&device, 0);
    QCOMPARE(channel.getHWoutAlarmDelay(), 0);
    QCOMPARE(channel.getSWoutAlarmDelay(), 0);
    // Asks only for a positive result, since some rows set the 0 that is already there and need
    // not report a change.
    QVERIFY(channel.setHWoutAlarmDelay(deviceDelay) > 0);
    QVERIFY(channel.setSWoutAlarmDelay(programDelay) > 0);
    QCOMPARE(channel.getHWoutAlarmDelay(), deviceDelay);
    QCOMPARE(channel.getSWoutAlarmDelay(), programDelay);
    // Journal-only events: raised without pop-up or sound.
    for (VeltoEvent *event : {&channel.deviceMaxEvent.value, &channel.progMaxEvent.value})
        event->setType(VeltoEvent::TypeLog);
    // The device range is 5.00 to 40.00 and the program's upper warning lies at 30.00, so one
    // value can cross both upper limits.
    channel.setRangeFromDevice(500, 4000);
    channel.getRangeSetup()->setMaxWarning(3000);

    // 41.00 is above 40.00 and 30.00 alike, so both maximum events are triggered by one call and
    // only their delays can make them differ.
    channel.processValueEvents(4100);
    // QCOMPARE leaves just the function it stands in. Inside the lambda a failure is recorded, but
    // the second check below still runs.
    auto check = [](const VeltoEvent &event, int delay) {
        if (delay == 0) {
            QCOMPARE(event.getState(), int(VeltoEvent::StateActive));
            QVERIFY(!event.isDelayRunning());
        } else {
            // With a delay the event is armed but not yet raised. Delays are set in seconds and
            // the timer counts milliseconds: 45 becomes 45000.
            QCOMPARE(event.getState(), int(VeltoEvent::StateOff));
            QCOMPARE(event.getDelayInterval(), delay * 1000);
        }
    };
    check(channel.deviceMaxEvent.value, deviceDelay);
    check(channel.progMaxEvent.value, programDelay);
}

void TestChannel::alarmDelayTheEventsCannotHoldIsRefused_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stored");

    QTest::newRow("negative") << -1 << 0 << 30;
    QTest::newRow("longer than a timer holds") << int(VeltoEvent::maxDelaySeconds) + 1 << 0 << 30;
    // The cast gives the cell the exact type int, since QTest checks each cell against the type of
    // its column.
    QTest::newRow("the longest") << int(VeltoEvent::maxDelaySeconds) << 2
                                 << int(VeltoEvent::maxDelaySeconds);
    QTest::newRow("none") << 0 << 2 << 0;
}

void TestChannel::alarmDelayTheEventsCannotHoldIsRefused()
{
    QFETCH(int, seconds);
    QFETCH(int, result);
    QFETCH(int, stored);

    IChannel channel;
    // A known starting value, so a refused delay shows as an untouched 30 and not as a default.
    QCOMPARE(channel.setHWoutAlarmDelay(30), 2);
    QCOMPARE(channel.setSWoutAlarmDelay(30), 2);
    QCOMPARE(channel.setHWoutAlarmDelay(seconds), result);
    QCOMPARE(channel.setSWoutAlarmDelay(seconds), result);
    QCOMPARE(channel.getHWoutAlarmDelay(), stored);
    QCOMPARE(channel.getSWoutAlarmDelay(), stored);
    // Loading a stored text is refused alike.
    QCOMPARE(channel.HWoutAlarmDelay.loadFromString(QString::number(seconds)), result ? 1 : 0);
    // Loading follows the same limits but reports them differently: 1 for a text that fits, 0 for
    // a refused one, with the stored delay left alone.
    QCOMPARE(channel.getHWoutAlarmDelay(), stored);
}

void TestChannel::clearFixedAsksTheSensorDevice()
{
    for (const QString &key : {QStringLiteral("device"), QStringLiteral("deviceRf")}) {
        // Built anew on each pass, so id 601 is free again when the second type key takes it.
        RecordingDevice device(601, key);
        IChannel channel;
        // Without a device the call has to do nothing; the single entry expected below proves that
        // only the later call was passed on.
        channel.clearFixed();
        channel.assignDevice(&device, 0);
        channel.clearFixed();
        QCOMPARE(device.flagged, QList<IChannel *> {&channel});
    }
}

void TestChannel::clearFixedIgnoresOtherDevices()
{
    // Bound in the same way as a sensor device, so only the type key can explain why it is not
    // asked.
    RecordingDevice light(611, QStringLiteral("LightControlDevice"));
    IChannel channel;
    channel.assignDevice(&light, 0);
    channel.clearFixed();
    QVERIFY(light.flagged.isEmpty());
}

void TestChannel::prepareVirtualChannelSwitchesDeviceEventsOff()
{
    VirtualChannel channel;
    // Relay activity is set as a number and stored as a word: 2 is releHeat, 0 is releOff.
    channel.setReleActivity(2);
    QCOMPARE(channel.releActivity.value, QStringLiteral("releHeat"));
    QCOMPARE(channel.getReleActivity(), 2);
    // Device thresholds mean nothing for a computed channel, so both device events go to type 0
    // with no message and the relay is switched off. The program's maximum event keeps type 4.
    channel.prepareVirtualChannel();
    QCOMPARE(channel.deviceMinEvent.value.getType(), 0);
    QCOMPARE(channel.deviceMaxEvent.value.getType(), 0);
    QVERIFY(channel.deviceMaxEvent.value.getMessage().isEmpty());
    QCOMPARE(channel.progMaxEvent.value.getType(), 4);
    QCOMPARE(channel.releActivity.value, QStringLiteral("releOff"));
    QCOMPARE(channel.getReleActivity(), 0);
    // Numbers without a word of their own, such as 4, are refused with result 0.
    QCOMPARE(channel.setReleActivity(4), 0);
}

void TestChannel::nodeSettingFlagsSetAndClearOnce()
{
    IChannel channel;
    QVERIFY(!channel.getRfSettingsNodeRangeChanged());
    channel.setRfSettingsNodeRangeChanged();
    QVERIFY(channel.getRfSettingsNodeRangeChanged());
    // A single flag is enough to mark the channel as having a change pending.
    QVERIFY(channel.isChangePending());
    channel.clearRfSettingsNodeRangeChanged();
    QVERIFY(!channel.getRfSettingsNodeRangeChanged());
    // The flags are independent: setting the other three must not bring back the range flag
    // cleared just before.
    channel.setRfSettingsNodeIntervalChanged();
    channel.setRfSettingsNodeIntervalMeasureChanged();
    channel.setRfSettingsNodeRelayModeChanged();
    QVERIFY(channel.getRfSettingsNodeIntervalChanged());
    QVERIFY(channel.getRfSettingsNodeIntervalMeasureChanged());
    QVERIFY(channel.getRfSettingsNodeRelayModeChanged());
    QVERIFY(!channel.getRfSettingsNodeRangeChanged());
}

void TestChannel::logPercentOutsideRangeIsStoredAsZero()
{
    IChannel channel;
    QSignalSpy spy(&channel, &IChannel::logUpdated);
    channel.setLogPercentLoaded(70);
    QCOMPARE(channel.getLogPercentLoaded(), 70);
    // Out of range is not refused here as it is with the binding index: 101 and -1 are both
    // replaced by 0.
    channel.setLogPercentLoaded(101);
    QCOMPARE(channel.getLogPercentLoaded(), 0);
    channel.setLogPercentLoaded(-1);
    QCOMPARE(channel.getLogPercentLoaded(), 0);
    // One signal per call, including the last one, where the stored 0 was replaced by 0 again.
    QCOMPARE(spy.count(), 3);
}

void TestChannel::channelListFollowsTypeListCalls()
{
    HumidityChannel channel;
    channel.setId(620);
    QCOMPARE(channel.typeList(), IChannel::getChannelList());
    // Setting an id does not list a channel; this call does, and the list then finds it by id
    // until it is removed.
    channel.addToTypeList();
    QCOMPARE(IChannel::getChannelList()->getById(620), &channel);
    channel.removeFromTypeList();
    QCOMPARE(IChannel::getChannelList()->getById(620), nullptr);
}

void TestChannel::channelCommandsAreRegistered()
{
    for (const char *name :
         {"ChGetCacheValue", "ChLastValue", "ChNeedCacheUpdate", "ChGetRssi", "ChGetEasyReport"})
        QVERIFY2(IPollServerCommand::findCommand(QString::fromLatin1(name)), name);
}

void TestChannel::lastValueCommandSendsChannelValue()
{
    TemperatureChannel channel;
    channel.setId(630);
    // The command looks channels up in the global list, so the channel has to be there before the
    // request.
    channel.addToTypeList();
    channel.setValue(2345, true, 0);
    sent.clear();
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("ChLastValue"));
    QVERIFY(command);
    // The cache flag is only passed back in the answer; the value sent is the raw hundredths, 2345
    // for 23.45.
    command->parseRequest({{"chID", 630}, {"cache", true}}, nullptr);
    QCOMPARE(sent.size(), 1);
    const QVariantMap &map = sent.first().first;
    QCOMPARE(map.value("answer").toString(), QStringLiteral("ChLastValue"));
    QCOMPARE(map.value("chID").toInt(), 630);
    QCOMPARE(map.value("cache").toBool(), true);
    QCOMPARE(map.value("chValue").toInt(), 2345);
    QCOMPARE(sent.first().second, nullptr);

    sent.clear();
    // No channel has id 631, so the request goes unanswered instead of drawing an error reply.
    command->parseRequest({{"chID", 631}, {"cache", false}}, nullptr);
    QVERIFY(sent.isEmpty());
    // The list keeps a plain pointer to this stack object, so it is taken out before the slot
    // returns.
    channel.removeFromTypeList();
}

void TestChannel::cacheUpdateCommandBroadcastsKnownChannelsOnlyAndNeverForAClient()
{
    IChannel channel;
    channel.setId(640);
    channel.addToTypeList();
    sent.clear();
    IPollServerCommand *command
        = IPollServerCommand::findCommand(QStringLiteral("ChNeedCacheUpdate"));
    QVERIFY(command);
    command->parseRequest({{"chID", 640}}, nullptr);
    // Text that is no number matches no channel, so nothing is broadcast.
    command->parseRequest({{"chID", "x"}}, nullptr);
    // Only this workstation announces it: a client's request makes nobody drop anything.
    command->parseRequest({{"chID", 640}}, reinterpret_cast<SPollServerClient *>(quintptr(0x40)));
    // Of three requests only the first counts: the second names no known channel and the third
    // comes with a client.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first.value("answer").toString(), QStringLiteral("ChNeedCacheUpdate"));
    QCOMPARE(sent.first().first.value("chID").toInt(), 640);
    channel.removeFromTypeList();
}

// The generated main needs only the class declaration, so it can stand before the last slot's
// body.
QTEST_MAIN(TestChannel)
void TestChannel::startBreakValueSkipsGatewaysAndUnboundChannels()
{
    RecordingDevice plain(701, QStringLiteral("device"));
    RecordingDevice gateway(702, QStringLiteral("deviceRf"));
    TemperatureChannel onPlain;
    TemperatureChannel onGateway;
    TemperatureChannel unbound;
    // Same order as the channel array below, so 711 is the channel on the plain device, 712 the
    // one on the gateway and 713 the unbound one.
    const int ids[] = {711, 712, 713};
    TemperatureChannel *channels[] = {&onPlain, &onGateway, &unbound};
    for (int i = 0; i < 3; ++i) {
        // All three get an object row, so a value row missing for two of them is the result of the
        // skip and not of a missing object.
        QVERIFY(insertObjectRow(db, ids[i], "channel_temperature"));
        channels[i]->setId(ids[i]);
    }
    onPlain.assignDevice(&plain, 0);
    onGateway.assignDevice(&gateway, 0);

    // Started only after ids and devices are in place, since the break values queued below depend
    // on both.
    CacheProcessor::start();
    // Seconds since the Unix epoch, the form in which UNIX_TIMESTAMP returns the time for the
    // comparison at the end.
    const quint32 start = 1765000000;
    for (TemperatureChannel *channel : channels)
        markChannelDataAsNotValid(channel, start);
    // The orderly stop writes everything queued.
    QVERIFY(CacheProcessor::stop());
    // Read only after the stop, because until then the value may still be waiting in the queue.
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT objectID, newValue, UNIX_TIMESTAMP(dt) AS t FROM channelvalues "
                       "WHERE objectID IN (711, 712, 713)"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("objectID").toInt(), 711);
    // A break is stored as an ordinary value row holding the "no value" marker, at exactly the
    // time passed in.
    QCOMPARE(rows.first().value("newValue").toInt(), -32768);
    QCOMPARE(rows.first().value("t").toLongLong(), qint64(start));
}

#include "tst_channel.moc"
