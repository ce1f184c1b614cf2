/*
 * Checks the device base class against a test database: its parameters and events, the lost state,
 * the journal, how reported channels are matched and let go, and removal. Tests build devices and
 * channels through two helpers that register them with the application and note them in a list
 * shared with the fixture. Most then make a report or a call and look at the binding on both
 * sides, the device's lists and the channel's own device. Cleanup runs between tests, so objects
 * do not pass from one to the next. Where a change notice matters, the pending one is dropped just
 * before the call under test.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "model/gappsettings.h"
#include "model/idbparam.h"
#include "modelfixture.h"
#include "modelschema.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A device as its factory makes it: nothing set after construction.
class FreshDevice : public ModbusDevice
{
public:
    using IDevice::lostEventType;
    using IDevice::lostMessage;
    const QString &getTypeName() const override { return type; }
    QString getDeviceTypeName() const override { return QStringLiteral("Fresh"); }
    // The tests with this class exchange no data, so the polling overrides do nothing.
    SRequest buildNextRequest() override { return SRequest(); }
    void parseAnswerData(SRequest &) override { }
    void resetPolling() override { }
    // getTypeName() returns a reference, so the string has to live as long as the device; a
    // temporary would leave the caller with a dangling reference.
    const QString type = IDevice::sensorDeviceTypeKey();
};

// A test device whose pending change notification the test can drop, so that it sees whether
// a call schedules a change notice again.
class SettlingDevice : public TestDevice
{
public:
    using TestDevice::TestDevice;
    // Call this after the set-up and before the call under test. Otherwise isChangePending() would
    // still report the notice that the set-up itself scheduled.
    void settle() { dropPendingChange(); }
};

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data supplies the rows
// for the slot of the same name, and cleanup() runs after each row, which lets rows reuse the same
// object ids.
class TstIDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void newDeviceHasItsParametersInOrderAndFollowsTheLevelEvent();
    void stateTextNamesEveryState_data();
    void stateTextNamesEveryState();
    void lostCheckWaitsForMoreThanTheLostTime_data();
    void lostCheckWaitsForMoreThanTheLostTime();
    void switchingJournalsTheStateTexts();
    void linkedComputedChannelIsReachedOnlyInDewPointMode_data();
    void linkedComputedChannelIsReachedOnlyInDewPointMode();
    void reportedSameSensorsChangeNothing();
    void reportedNewChannelIsListedAndBound();
    void emptyReportDetachesAndDeletesOnlyWhatTheDeviceLetGo();
    void vanishedChannelTakesItsLinkedComputedChannelAlong();
    void virtualReportDetachesEveryUnmatchedChannel();
    void placingRefusesComputedChannelsAndNegativeIndexes();
    void searchesSkipEmptyPlaces();
    void removalSignalRemovesOnlyFromTheEventLoop();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Makes a channel that is registered but has no device yet. Only the low part of
    // deviceIDAndIndex is filled, with the index; the device id is added above it when a device
    // takes the channel. Registration comes before use because links between channels are ids that
    // are looked up.
    template<class T> T *channel(int id, const QString &sensor, int index)
    {
        auto *made = new T;
        made->setId(id);
        made->setSensorIdStr(sensor);
        made->deviceIDAndIndex.value = index;
        app()->addObject(made);
        owned.append(made);
        return made;
    }
    // A registered device in the device list.
    SettlingDevice *device(int id);

    // Declared before the two references below, which are bound to its members. The list holds
    // QPointers, so an entry turns null if its object is destroyed before cleanup.
    ModelFixture fixture;
    std::unique_ptr<TestDatabase> &db = fixture.db;
    QList<QPointer<QObject>> &owned = fixture.owned;
};

void TstIDevice::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // An empty string means the set-up worked; anything else is the reason, shown as the failure
    // text.
    const QString failed = fixture.setUp(QStringLiteral("idevice"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstIDevice::cleanup()
{
    fixture.deleteObjects(app());
}

void TstIDevice::cleanupTestCase()
{
    fixture.tearDown();
}

// The device starts without channels and without a poll service; a test adds what it needs.
SettlingDevice *TstIDevice::device(int id)
{
    auto *made = new SettlingDevice(id, IDevice::sensorDeviceTypeKey(), QString(), false);
    app()->addObject(made);
    owned.append(made);
    return made;
}

void TstIDevice::newDeviceHasItsParametersInOrderAndFollowsTheLevelEvent()
{
    FreshDevice fresh;
    QStringList keys;
    for (IDBParam *param : fresh.getParams())
        keys.append(param->getName());
    // The lists are compared in order, so a parameter that is added, renamed or moved in the
    // device class has to be changed here too.
    QCOMPARE(keys,
             QStringList({"device.name", "device.state", "device.lostTime", "device.lostEventType",
                          "device.lostMessage", "device.lostEvent", "device.fwWersion",
                          "device.showAkbLevel", "device.pollServiceID", "device.address",
                          "device.lostRequestPeriod", "device.repeatePackCount"}));
    QCOMPARE(fresh.getState(), 0);
    QCOMPARE(fresh.getStateText(), QStringLiteral("Выключен"));
    QCOMPARE(fresh.getLostTime(), 300);
    QCOMPARE(fresh.getCaption(), QStringLiteral("Новое устройство"));
    QCOMPARE(fresh.getRepeatePackCount(), 5);
    VeltoEvent *lost = fresh.getEvent(QStringLiteral("device.lostEvent"));
    QVERIFY(lost);
    QCOMPARE(lost->toSetupString(),
             VeltoEvent(QStringLiteral("EM|Потеря устройства")).toSetupString());
    // This compares addresses: the device's event refers to the shared setting itself, not to a
    // copy with equal contents.
    QCOMPARE(lost->getDefaultEvent(), &EventLevelSetup::instance()->lostDeviceEvent.value);
    QVERIFY(fresh.getChannels().isEmpty());
    QCOMPARE(fresh.getChannel(0), nullptr);
    QCOMPARE(fresh.findChannelById(5), nullptr);
    QVERIFY(!fresh.isLostTimeout());

    // The lost event is rebuilt from its level name and message.
    fresh.lostEventType.value = QStringLiteral("warning");
    fresh.lostMessage.value = QStringLiteral("Нет ответа");
    fresh.updateEvents();
    // The pointer fetched before updateEvents() is still the one to ask: the event is changed in
    // place, and holders of it see the new type and message.
    QCOMPARE(lost->getType(), 4);
    QCOMPARE(lost->getMessage(), QStringLiteral("Нет ответа"));
}

void TstIDevice::stateTextNamesEveryState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("off") << 0 << QStringLiteral("Выключен");
    QTest::newRow("on") << 1 << QStringLiteral("Включен");
    QTest::newRow("lost") << 2 << QStringLiteral("Потеря связи");
    // 7 stands for a number without a text of its own; setState() accepts it and the text falls
    // back to the unknown one.
    QTest::newRow("other") << 7 << QStringLiteral("Неизвестное состояние");
}

void TstIDevice::stateTextNamesEveryState()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    FreshDevice fresh;
    fresh.setState(state);
    QCOMPARE(fresh.getStateText(), text);
}

void TstIDevice::lostCheckWaitsForMoreThanTheLostTime_data()
{
    QTest::addColumn<int>("initialState");
    // The event of a switched-off device is raised from the call after the one that found it
    // lost: the event follows its owner's activity, which the lost state brings.
    QTest::addColumn<bool>("raisedAtOnce");
    QTest::newRow("switched on") << 1 << true;
    QTest::newRow("switched off") << 0 << false;
}

void TstIDevice::lostCheckWaitsForMoreThanTheLostTime()
{
    QFETCH(int, initialState);
    QFETCH(bool, raisedAtOnce);
    // Time stands still except for advanceMs(), so the limit can be tested to the second. The
    // clock has to be held before updated() is called, as the silence is counted from there.
    HeldClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0), Qt::UTC));
    // The id differs between the rows (701 and 700) and is part of the log line searched for
    // below, so a line written for one row cannot be taken for the other's.
    SettlingDevice *silent = device(700 + initialState);
    silent->setState(initialState);
    silent->updated();
    auto *first = channel<TemperatureChannel>(710 + initialState, QStringLiteral("A1"), 0);
    first->assignDevice(silent, 0);
    // Index 0 is found at place 1: a channel bound through its device index sits one place above
    // that index.
    QCOMPARE(silent->getChannel(1), first);
    first->setValue(2150, true, 0);
    QCOMPARE(first->getValue(), 2150);
    VeltoEvent *lost = silent->getEvent(QStringLiteral("device.lostEvent"));
    const QString line = QStringLiteral("Device %1; %2; is lost.\r\n")
                             .arg(silent->getId())
                             .arg(silent->getCaption());

    // Exactly 300 s of silence equals the default lost time and is not yet a loss, because the
    // limit has to be exceeded. State, event, value and log must all be untouched.
    clock.advanceMs(300 * 1000);
    silent->checkLost();
    QCOMPARE(silent->getState(), initialState);
    QVERIFY(!VeltoEvent::isRaisedState(lost->getState()));
    QCOMPARE(first->getValue(), 2150);
    QVERIFY(!debugLogText(QStringLiteral("Devices")).contains(line));

    // Now 301 s have passed, which is more than 300. The device goes to state 2 and its channel's
    // 2150 is replaced by noValue, so that an old reading is not shown as current.
    clock.advanceMs(1000);
    silent->checkLost();
    QCOMPARE(silent->getState(), 2);
    QCOMPARE(silent->getStateText(), QStringLiteral("Потеря связи"));
    QCOMPARE(VeltoEvent::isRaisedState(lost->getState()), raisedAtOnce);
    QCOMPARE(first->getValue(), int(IChannel::noValue));
    QVERIFY(debugLogText(QStringLiteral("Devices")).contains(line));
    // A repeated check keeps state 2. By this second call the event is raised in both rows.
    silent->checkLost();
    QCOMPARE(silent->getState(), 2);
    QVERIFY(VeltoEvent::isRaisedState(lost->getState()));

    // The next accepted answer brings the device back on, whatever it was before.
    silent->updated();
    // Here updated() turned 2 into 1, while the same call at the start left the switched-off row
    // at 0. An answer thus ends the lost state but does not switch on a device that is off.
    QCOMPARE(silent->getState(), 1);
    silent->checkLost();
    QVERIFY(!VeltoEvent::isRaisedState(lost->getState()));
}

void TstIDevice::switchingJournalsTheStateTexts()
{
    SettlingDevice *switched = device(715);
    switched->setState(2);
    QStringList lines;
    // The handle is kept so that the connection can be cut before the function ends: the lambda
    // holds a reference to the local list, while the context object, the test itself, lives on.
    QMetaObject::Connection seen = connect(
        &logProcessor, &LogProcessor::sigAddLog, this,
        [&lines](int, const QString &, const QJsonObject &args) {
            lines.append(args.value(QStringLiteral("OldValue")).toString() + QStringLiteral(" -> ")
                         + args.value(QStringLiteral("NewValue")).toString());
        });
    switched->switchOn();
    switched->switchOn();
    switched->switchOff();
    disconnect(seen);

    // Three calls give two lines. The first switchOn() leaves the lost state, yet the old value is
    // journalled as the text for off; the second finds the device on already and adds nothing;
    // switchOff() adds the last line.
    QCOMPARE(lines, QStringList({"Выключен -> Включен", "Включен -> Выключен"}));
    QCOMPARE(switched->getState(), 0);
    QVERIFY(!switched->isActive());
}

void TstIDevice::linkedComputedChannelIsReachedOnlyInDewPointMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("found");
    QTest::newRow("dew point") << 2 << 717 << true;
    QTest::newRow("off") << 0 << 717 << false;
    // The mode is not 0 here, so the off case of the row above is not what makes the search fail;
    // the link 0 names no channel.
    QTest::newRow("no link") << 1 << 0 << false;
}

void TstIDevice::linkedComputedChannelIsReachedOnlyInDewPointMode()
{
    QFETCH(int, mode);
    QFETCH(int, link);
    QFETCH(bool, found);
    auto *measured = channel<TemperatureChannel>(716, QStringLiteral("Z1"), 0);
    auto *computed = channel<VirtualChannel>(717, QStringLiteral("Z1"), 0);
    measured->setIdVirtualChannelConnected(link);
    GAppSettings *settings = GAppSettings::current();
    // The settings object is shared by the whole process, so the old mode is kept for putting
    // back.
    const int before = settings->getDewPointIsEnable();
    settings->setDewPointIsEnable(mode);

    IChannel *reached = IDevice::getConnectedVirtualChannel(measured);
    // Restored before the comparison: a failing QCOMPARE returns from the function at once and
    // would leave the changed mode to the tests that follow.
    settings->setDewPointIsEnable(before);

    QCOMPARE(reached, found ? computed : nullptr);
}

void TstIDevice::reportedSameSensorsChangeNothing()
{
    SettlingDevice *polled = device(720);
    auto *humidity = channel<HumidityChannel>(721, QStringLiteral("B7"), 1);
    auto *temperature = channel<TemperatureChannel>(722, QStringLiteral("B7"), 0);
    // Both channels carry the sensor id B7, so the sensor id alone does not tell them apart; their
    // class and index differ.
    polled->setChannels({humidity, temperature});
    QCOMPARE(polled->getChannelList()->count(), 2);
    QCOMPARE(humidity->getDevice(), polled);

    // Another report of the same sensor channels, as other objects.
    auto *sameHumidity = channel<HumidityChannel>(723, QStringLiteral("B7"), 3);
    auto *sameTemperature = channel<TemperatureChannel>(724, QStringLiteral("B7"), 2);
    polled->settle();
    // The second report has other objects, other ids, other indexes, the reverse order and a null
    // entry. None of this counts as a change: 723 is taken for 721 and 724 for 722, and the null
    // is passed over.
    polled->setChannels({sameTemperature, nullptr, sameHumidity});

    QVERIFY(!polled->isChangePending());
    QCOMPARE(polled->getChannelList()->count(), 2);
    QCOMPARE(polled->getChannelList()->getById(721), humidity);
    // The device keeps the objects it already had; the reported twin is left without a device.
    QCOMPARE(sameHumidity->getDevice(), nullptr);
    QVERIFY(!humidity->isDeleted());
}

void TstIDevice::reportedNewChannelIsListedAndBound()
{
    SettlingDevice *polled = device(730);
    auto *kept = channel<TemperatureChannel>(731, QStringLiteral("C1"), 0);
    polled->setChannels({kept});
    auto *added = channel<TemperatureChannel>(732, QStringLiteral("C2"), 2);
    polled->settle();

    polled->setChannels({kept, added});

    QVERIFY(polled->isChangePending());
    QCOMPARE(added->getDevice(), polled);
    // The device id goes above the low byte and the index into it: 730 * 256 + 2 = 186882. The
    // index 2 that the channel brought along is kept.
    QCOMPARE(added->deviceIDAndIndex.value, (730 << 8) | 2);
    QCOMPARE(polled->getChannelList()->orderOf(added), 2);
    QCOMPARE(polled->findChannelById(732), added);
    // The order in the list is the index, 2, but the place is one higher, 3, as for a channel
    // bound with assignDevice().
    QCOMPARE(polled->getChannel(3), added);
}

void TstIDevice::emptyReportDetachesAndDeletesOnlyWhatTheDeviceLetGo()
{
    SettlingDevice *polled = device(740);
    SettlingDevice *other = device(741);
    auto *first = channel<TemperatureChannel>(742, QStringLiteral("D1"), 0);
    auto *second = channel<HumidityChannel>(743, QStringLiteral("D1"), 1);
    polled->setChannels({first, second});
    auto *othersChannel = channel<TemperatureChannel>(744, QStringLiteral("E1"), 0);
    other->setChannels({othersChannel});
    // A channel whose device is not bound yet (loaded, waiting for its device).
    auto *waiting = channel<TemperatureChannel>(745, QStringLiteral("F1"), 0);
    QCOMPARE(waiting->getDevice(), nullptr);

    // An empty report means that none of the device's sensors is there any more, so both of its
    // channels have to go.
    polled->setChannels({});

    // The casts give the braced list one element type; pointers to two different channel classes
    // would not let it be deduced.
    for (IChannel *gone : {static_cast<IChannel *>(first), static_cast<IChannel *>(second)}) {
        QCOMPARE(gone->getDevice(), nullptr);
        // Deletion here is a mark on the object. The object itself still exists, which is why it
        // can be asked after the device has let it go.
        QVERIFY(gone->isDeleted());
        QVERIFY(!polled->getChannels().contains(gone));
    }
    QCOMPARE(polled->getChannelList()->count(), 0);
    // This channel has no device, just like the two that were let go. A missing device is
    // therefore not enough to delete a channel; it must have been detached by this very report.
    QVERIFY(!waiting->isDeleted());
    QVERIFY(!othersChannel->isDeleted());
    QCOMPARE(othersChannel->getDevice(), other);
}

void TstIDevice::vanishedChannelTakesItsLinkedComputedChannelAlong()
{
    SettlingDevice *polled = device(750);
    auto *measured = channel<TemperatureChannel>(751, QStringLiteral("G1"), 0);
    auto *dewPoint = channel<VirtualChannel>(752, QStringLiteral("G1"), 0);
    auto *heldDewPoint = channel<VirtualChannel>(753, QStringLiteral("G2"), 0);
    auto *measuredHeld = channel<TemperatureChannel>(754, QStringLiteral("G2"), 2);
    dewPoint->setIsVirtual(true);
    heldDewPoint->setIsVirtual(true);
    // A computed channel that still has its sources stays.
    heldDewPoint->setIdVirtualDepT(754);
    // The links are set before the channels vanish, since a vanishing channel leads to its
    // computed channel through this id.
    measured->setIdVirtualChannelConnected(752);
    measuredHeld->setIdVirtualChannelConnected(753);
    polled->setChannels({measured, measuredHeld});
    polled->setVirtualChannels({dewPoint, heldDewPoint});
    QCOMPARE(dewPoint->getDevice(), polled);

    // Channels 751 and 754 both vanish. 751 leads to 752, which has no source and is detached and
    // deleted. 754 leads to 753, which still names 754 as its source: it loses its device but is
    // not deleted.
    polled->setChannels({});

    QCOMPARE(dewPoint->getDevice(), nullptr);
    QVERIFY(dewPoint->isDeleted());
    QCOMPARE(heldDewPoint->getDevice(), nullptr);
    QVERIFY(!heldDewPoint->isDeleted());
    QVERIFY(measured->isDeleted());
}

void TstIDevice::virtualReportDetachesEveryUnmatchedChannel()
{
    SettlingDevice *polled = device(760);
    auto *kept = channel<VirtualChannel>(761, QStringLiteral("H1"), 0);
    auto *dropped = channel<VirtualChannel>(762, QStringLiteral("H2"), 0);
    kept->setIsVirtual(true);
    dropped->setIsVirtual(true);
    // With a source id set, a computed channel outlived the loss of its measured channel in the
    // test above. Here it is deleted all the same, because the report of computed channels itself
    // leaves it out.
    dropped->setIdVirtualDepT(1);
    polled->setVirtualChannels({kept, dropped});
    QCOMPARE(polled->getVirtualChannelList()->count(), 2);
    polled->settle();

    polled->setVirtualChannels({kept});

    // The notice can only come from dropping 762, as the earlier one was cleared and 761 was
    // already bound.
    QVERIFY(polled->isChangePending());
    QCOMPARE(dropped->getDevice(), nullptr);
    QVERIFY(dropped->isDeleted());
    QCOMPARE(kept->getDevice(), polled);
    QCOMPARE(polled->getVirtualChannelList()->count(), 1);
    QVERIFY(!kept->isDeleted());
}

void TstIDevice::placingRefusesComputedChannelsAndNegativeIndexes()
{
    SettlingDevice *polled = device(770);
    auto *computed = channel<VirtualChannel>(771, QStringLiteral("J1"), 0);
    computed->setIsVirtual(true);
    auto *plain = channel<TemperatureChannel>(772, QStringLiteral("J2"), 0);
    polled->settle();

    // Three calls that must leave no trace: a channel marked as computed, a negative place and a
    // null channel. One check of the lists and of the change notice afterwards covers them
    // together.
    polled->setChannel(computed, 0);
    polled->setChannel(plain, -1);
    polled->setChannel(nullptr, 0);
    QVERIFY(polled->getChannels().isEmpty());
    QCOMPARE(polled->getChannelList()->count(), 0);
    QVERIFY(!polled->isChangePending());

    polled->setChannel(plain, 4);
    // Place 4 makes the array grow to five places, 0 to 4, of which only the last is filled; the
    // channel list counts channels and not places.
    QCOMPARE(polled->getChannels().size(), 5);
    // setChannel() uses the given place as it is, without the step of one seen when a channel is
    // bound through its index.
    QCOMPARE(polled->getChannel(4), plain);
    // Asking beyond the last place gives null, so callers need not check the size first.
    QCOMPARE(polled->getChannel(5), nullptr);
    QCOMPARE(polled->getChannelList()->orderOf(plain), 4);
    polled->removeChannel(plain);
    QCOMPARE(polled->getChannel(4), nullptr);
    QCOMPARE(polled->getChannelList()->count(), 0);
}

void TstIDevice::searchesSkipEmptyPlaces()
{
    SettlingDevice *polled = device(780);
    auto *early = channel<VirtualChannel>(781, QStringLiteral("K1"), 0);
    auto *late = channel<VirtualChannel>(782, QStringLiteral("K2"), 1);
    polled->setVirtualChannel(early, 0);
    // Places 0 and 2 leave a hole at 1. The place comes from the argument, not from the index 1
    // that this channel was made with.
    polled->setVirtualChannel(late, 2);
    QCOMPARE(polled->getVirtualChannels().size(), 3);
    QCOMPARE(polled->getVirtualChannel(1), nullptr);

    polled->removeVirtualChannel(early);

    QCOMPARE(polled->getVirtualChannel(0), nullptr);
    QCOMPARE(polled->findVirtualChannelById(781), nullptr);
    // Places 0 and 1 are both empty now, so the search has to step over two null entries before it
    // reaches 782 at place 2.
    QCOMPARE(polled->findVirtualChannelById(782), late);
    QCOMPARE(polled->findVirtualChannelById(-1), nullptr);
    QCOMPARE(polled->getVirtualChannelList()->count(), 1);
}

void TstIDevice::removalSignalRemovesOnlyFromTheEventLoop()
{
    SettlingDevice *removed = device(790);
    // Removal also marks the object's row in the database, so a row with this id has to exist
    // beforehand.
    QVERIFY(insertObjectRow(*db, 790, "device"));
    auto *service = new IPollService;
    service->setId(791);
    app()->addObject(service);
    owned.append(service);
    removed->setAddress(4);
    // A result other than 0 means the poll service was accepted.
    QVERIFY(removed->setPollServiceID(791) != 0);
    auto *measured = channel<TemperatureChannel>(792, QStringLiteral("L1"), 0);
    removed->setChannels({measured});
    QCOMPARE(measured->getDevice(), removed);

    emit removed->sigRemoveDevice();
    // Right after the signal nothing has changed yet. The removal waits for the event loop, so the
    // code that emits the signal still finds its device registered when the emit returns.
    QCOMPARE(app()->getDevice(790), removed);
    QCOMPARE(measured->getDevice(), removed);

    // QTRY_COMPARE keeps the event loop running until the device is gone from the application or
    // its time limit is reached.
    QTRY_COMPARE(app()->getDevice(790), nullptr);
    QCOMPARE(measured->getDevice(), nullptr);
    QVERIFY(!service->containsDevice(removed));
    // The device has left the application, its channel and its poll service, but the object still
    // exists and can be read; cleanup disposes of it through the shared list.
    QCOMPARE(removed->getPollService(), nullptr);
    // The row is not erased: it stays in the table with its deleted column set to 1.
    const auto rows = db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id=790"));
    QCOMPARE(rows.value(0).value(QStringLiteral("deleted")).toInt(), 1);
}

VELTONIMAR_TEST_MAIN(TstIDevice)
#include "tst_idevice.moc"
