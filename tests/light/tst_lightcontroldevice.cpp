/*
 * Checks LightControlDevice, which drives a light module over Modbus: it reads one register block,
 * decodes it into parameters and a light channel, and writes clock and power settings when asked.
 * Requests for work are collected as pending bits; buildNextRequest turns a bit into a register
 * write or falls back to the block read, and parseAnswerData takes the answered request back and
 * clears the bit. The tests play the module by filling in requests themselves and use HeldClock to
 * fix the time. Around this they check event rebuilding, schedule binding, user rights and the
 * tooltip text. Objects made through the helpers are deleted by cleanup after each data row, so
 * rows can reuse the same ids.
 */
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "db/exportimportstream.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "journalspy.h"
#include "light/dayschedule.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <time.h>

namespace {

// Caption of a light channel as long as its device has no name; once there is one, it follows in
// brackets.
const QString channelName = QStringLiteral("Уровень освещения");

bool raised(VeltoEvent *event)
{
    return VeltoEvent::isRaisedState(event->getState());
}

// The rights a test user holds.
enum Right { EditDevices = 1, EditSchedules = 2, ModifyDay = 4 };

// One way a value reaches a parameter from outside the object: the device, the key and the
// key's option id.
using Apply = std::function<void(LightControlDevice *, const QString &key, int optionId)>;

// The register block as the module answers it: registers 100-111 in order.
ModbusDevice::SRequest blockAnswer(const QVector<int> &registers)
{
    // The constructor arguments make it the very read the device sends. Tests that need a
    // non-matching answer change one field of the result afterwards.
    ModbusDevice::SRequest request(LightControlDevice::blockStart, LightControlDevice::blockCount,
                                   LightControlDevice::signature);
    // The values are taken as given, without a length check, so a row can pass a block that is too
    // short.
    request.values = registers;
    request.done = true;
    return request;
}

// A block whose clock reads `clock` (seconds since 2000) and whose settings are 4000 and 150.
QVector<int> moduleRegisters(quint32 clock)
{
    // The index is the register number minus 100, so r[6] is register 106. Registers not set below
    // stay zero.
    QVector<int> r(12, 0);
    r[0] = 0x4476;
    // The 32-bit clock is split with the low word first: 86400 is 0x15180, which gives 0x5180
    // (20864) in r[1] and 1 in r[2].
    r[1] = int(clock & 0xFFFF);
    r[2] = int(clock >> 16);
    r[6] = 4000;
    r[7] = 150;
    // This value must come back as the light channel's value, and the 2 in r[11] as the software
    // version.
    r[9] = 321;
    r[11] = 2;
    return r;
}

} // namespace

// QtTest passes columns through QVariant, so types used in addColumn and QFETCH have to be
// declared as metatypes, at global scope and before their first use.
Q_DECLARE_METATYPE(Apply)
Q_DECLARE_METATYPE(ModbusDevice::SRequest)

class TestLightControlDevice : public QObject
{
    Q_OBJECT

public:
    // The module counts local wall-clock time: the zone is fixed, with a summer time.
    static void initMain()
    {
        // The expected seconds depend on the zone's offset and its summer-time rule, so the
        // machine's own setting must not matter. tzset makes the C library take up the changed
        // variable.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

private slots:
    void initTestCase();
    void cleanup();

    void requestWordAddsPendingBitsAndStaysZero_data();
    void requestWordAddsPendingBitsAndStaysZero();
    void outsideValuesStartNoWork_data();
    void outsideValuesStartNoWork();
    void uploadRequestClearsTheCompletionAndKeepsAStandingError();
    void channelIsMadeOnceAndNamedAfterTheDevice();
    void givenChannelIsKeptAtIndexZero();
    void secondsSince2000CountTheLocalWallClock_data();
    void secondsSince2000CountTheLocalWallClock();
    void olderEventPairsRebuildTheirEvents_data();
    void olderEventPairsRebuildTheirEvents();
    void scheduleIdBindsTheSchedule();
    void rightsCheckedOperationsFollowTheRights_data();
    void rightsCheckedOperationsFollowTheRights();
    void uploadOfTablesThatDoNotFitIsRefused();
    void onlyTheBlockReadIsDecoded_data();
    void onlyTheBlockReadIsDecoded();
    void automaticSyncFollowsItsPeriod_data();
    void automaticSyncFollowsItsPeriod();
    void clockWriteCarriesTheMomentItIsBuilt();
    void powerWriteWithoutSettingsIsDropped();
    void channelToolTipShowsScheduleClockAndRelay_data();
    void channelToolTipShowsScheduleClockAndRelay();

private:
    LightControlDevice *newDevice(int id);
    User *newUser(int rights);

    TestDatabase db {QStringLiteral("lightcontroldevice")};
    // QPointer turns null when an object is destroyed elsewhere, for instance together with its
    // parent, so cleanup cannot delete it a second time.
    QList<QPointer<QObject>> owned;
    // Ids for users only. They start above the fixed ids the tests give to devices and schedules,
    // which reach 6051.
    int nextId = 6100;
};

void TestLightControlDevice::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
}

// QtTest calls this after each test function and, for data-driven ones, after each row, even when
// the row failed. That is why objects are handed to the list at creation instead of being deleted
// at the end of a test.
void TestLightControlDevice::cleanup()
{
    for (const QPointer<QObject> &object : qAsConst(owned))
        delete object.data();
    owned.clear();
}

// The id is set before the device is put on its type list. The caller gets a plain pointer that
// stays valid until cleanup, so it must not delete the device.
LightControlDevice *TestLightControlDevice::newDevice(int id)
{
    auto *device = new LightControlDevice;
    device->setId(id);
    device->addToTypeList();
    // A switched-off device raises no events.
    device->switchOn();
    owned.append(device);
    return device;
}

User *TestLightControlDevice::newUser(int rights)
{
    // The rights mask is turned into separate roles; a nonzero masked value counts as true. The
    // mask also goes into the name, so a journal line shows which user it came from.
    auto *user = new User;
    user->setId(nextId++);
    user->setName(QStringLiteral("operator%1").arg(rights));
    user->setEditDeviceRole(rights & EditDevices);
    user->setEditScheduleRole(rights & EditSchedules);
    user->setEditDayModifyRole(rights & ModifyDay);
    owned.append(user);
    return user;
}

void TestLightControlDevice::requestWordAddsPendingBitsAndStaysZero_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<quint32>("pending");
    // 5 is 4 + 1, so a single value can ask for two jobs at once.
    QTest::newRow("upload and clock at once") << QStringList {"5"} << quint32(5);
    QTest::newRow("bits add up") << QStringList {"1", "8"} << quint32(9);
    // Bits are combined with OR, not summed: offering 4 twice leaves 4, not 8.
    QTest::newRow("the same bit twice") << QStringList {"4", "4"} << quint32(4);
}

void TestLightControlDevice::requestWordAddsPendingBitsAndStaysZero()
{
    QFETCH(QStringList, offered);
    QFETCH(quint32, pending);
    LightControlDevice *device = newDevice(6001);
    IDBParam *word = device->findParamByName(QStringLiteral("lightDevice.communicateFlags"));
    QVERIFY(word);
    // The word is a request and not a setting, so it must not reach the database; a stored bit
    // would start the work again after a restart.
    QVERIFY(!word->storeInDb);
    // Switching the new device on notified a change of its own.
    QTRY_VERIFY(!device->isChangePending());
    QSignalSpy changed(device, &IDBParamContainer::changed);
    for (const QString &value : offered)
        QCOMPARE(word->setFromString(value), 0);
    QCOMPARE(device->getPendingFlags(), pending);
    QCOMPARE(word->toString(), QStringLiteral("0"));
    QVERIFY(!device->isChangePending());
    QVERIFY(changed.isEmpty());
}

void TestLightControlDevice::outsideValuesStartNoWork_data()
{
    QTest::addColumn<Apply>("apply");
    // The value 13 is used on all five paths. As a request word it would set the bits 8, 4 and 1;
    // as a clock tolerance it is an ordinary number, so one value serves both parameters.
    QTest::newRow("import") << Apply([](LightControlDevice *d, const QString &key, int) {
        ExportImportStream stream;
        QJsonObject params;
        params.insert(key, QStringLiteral("13"));
        stream.json().insert(QStringLiteral("params"), params);
        d->importData(stream);
    });
    // This path and the stored row address the parameter by option id, the other three by its key.
    // That is why Apply carries both.
    QTest::newRow("message map") << Apply([](LightControlDevice *d, const QString &, int id) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("value"), QStringLiteral("13"));
        QVariantMap map;
        map.insert(QStringLiteral("cName"), d->getTypeName());
        map.insert(QStringLiteral("id"), d->getId());
        map.insert(QStringLiteral("params"), QVariantList {entry});
        // QVERIFY only leaves the lambda here; the test function goes on, but the failure is still
        // recorded for the row.
        QVERIFY(d->setJsonObject(map));
    });
    QTest::newRow("client mirror") << Apply([](LightControlDevice *d, const QString &key, int) {
        d->loadParamValueByName(key, QStringLiteral("13"));
    });
    QTest::newRow("change by key") << Apply([](LightControlDevice *d, const QString &key, int) {
        d->setParamValueByName(key, QStringLiteral("13"), nullptr);
    });
    QTest::newRow("stored row") << Apply([](LightControlDevice *d, const QString &, int id) {
        d->setParamValueById(id, QStringLiteral("13"), true);
    });
}

// The same path sets an ordinary setting, so the path itself works; the request word takes
// nothing from it.
void TestLightControlDevice::outsideValuesStartNoWork()
{
    QFETCH(Apply, apply);
    // The option table is not loaded in this test program, so the two ids are set by hand for the
    // paths that look parameters up by id. They are static, shared by all devices, and therefore
    // go back to -1 before the first check can leave the function.
    Params::lightDevice_communicateFlags::staticOptionId() = 9101;
    Params::lightDevice_maxDeltaDT::staticOptionId() = 9102;
    LightControlDevice *device = newDevice(6002);
    apply(device, QStringLiteral("lightDevice.communicateFlags"), 9101);
    apply(device, QStringLiteral("lightDevice.maxDeltaDT"), 9102);
    Params::lightDevice_communicateFlags::staticOptionId() = -1;
    Params::lightDevice_maxDeltaDT::staticOptionId() = -1;
    QCOMPARE(device->getPendingFlags(), quint32(0));
    QCOMPARE(device->getMaxDeltaDT(), 13);
}

void TestLightControlDevice::uploadRequestClearsTheCompletionAndKeepsAStandingError()
{
    LightControlDevice *device = newDevice(6003);
    // Both events are raised by hand, as if an earlier upload had succeeded and another had
    // failed, so the test can see which of them a new request ends.
    device->getWriteCompleteEvent()->setActive(true, QJsonObject());
    device->getWriteErrorEvent()->setActive(true, QJsonObject());
    QVERIFY(raised(device->getWriteCompleteEvent()));
    QVERIFY(raised(device->getWriteErrorEvent()));
    device->requestScheduleUpload();
    QVERIFY(!raised(device->getWriteCompleteEvent()));
    // The error's return says the schedule is written: only a write that goes through ends it.
    QVERIFY(raised(device->getWriteErrorEvent()));
    QCOMPARE(device->getPendingFlags(), quint32(LightControlDevice::PendingScheduleUpload));
}

void TestLightControlDevice::channelIsMadeOnceAndNamedAfterTheDevice()
{
    LightControlDevice *device = newDevice(6004);
    device->ensureLightChannel();
    // Fetched again through the getter, because ensureLightChannel hands nothing back to the
    // caller.
    IChannel *channel = device->getLightChannel();
    // The application owns the channel it made.
    QVERIFY(channel);
    QCOMPARE(channel->getTypeName(), QStringLiteral("LightPowerChannel"));
    QCOMPARE(channel->getCaption(), channelName);
    QCOMPARE(device->getChannel(0), channel);
    QCOMPARE(channel->getDevice(), device);

    // The rename must reach the caption of the existing channel. The same pointer and a count of
    // one show that no second channel was made for the new name.
    device->setName(QStringLiteral("Теплица 3"));
    QCOMPARE(device->getLightChannel(), channel);
    QCOMPARE(channel->getCaption(), QStringLiteral("Уровень освещения (Теплица 3)"));
    QCOMPARE(device->getChannels().size(), 1);
}

void TestLightControlDevice::givenChannelIsKeptAtIndexZero()
{
    LightControlDevice *device = newDevice(6005);
    auto *channel = new LightPowerChannel;
    channel->setId(6006);
    owned.append(channel);
    // The index passed in is 3, yet the channel is expected at 0: the device has a single light
    // channel, and its place is fixed whatever the caller asks for.
    device->setChannel(channel, 3);
    QCOMPARE(device->getChannel(0), channel);
    QCOMPARE(device->getChannels().size(), 1);
    // The device that has its channel makes no second one on a rename.
    device->setName(QStringLiteral("Цех"));
    QCOMPARE(device->getLightChannel(), channel);
    QCOMPARE(device->getChannels().size(), 1);
    QCOMPARE(channel->getCaption(), QStringLiteral("Уровень освещения (Цех)"));
}

void TestLightControlDevice::secondsSince2000CountTheLocalWallClock_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<bool>("roundTrip");
    const auto local = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    };
    QTest::newRow("the start") << local(2000, 1, 1, 0, 0) << quint32(0) << true;
    QTest::newRow("one day on") << local(2000, 1, 2, 0, 0) << quint32(86400) << true;
    // 85 days and 3 hours of wall clock, though only 2 hours passed since 00:00 that day.
    QTest::newRow("after the summer-time change")
        << local(2000, 3, 26, 3, 0) << quint32(85 * 86400 + 3 * 3600) << true;
    // Berlin is one hour ahead of UTC in winter, so 23:00 UTC on January 1 is local midnight of
    // January 2, exactly one day after the start.
    QTest::newRow("given in UTC") << QDateTime(QDate(2000, 1, 1), QTime(23, 0), Qt::UTC)
                                  << quint32(86400) << false;
    // The result is unsigned, so a time before 2000 has to become 0; a plain subtraction would
    // wrap round to a huge number.
    QTest::newRow("before 2000") << local(1999, 12, 31, 23, 59) << quint32(0) << false;
    QTest::newRow("invalid") << QDateTime() << quint32(0) << false;
}

void TestLightControlDevice::secondsSince2000CountTheLocalWallClock()
{
    QFETCH(QDateTime, time);
    QFETCH(quint32, seconds);
    QFETCH(bool, roundTrip);
    QCOMPARE(LightControlDevice::toSecondsSince2000(time), seconds);
    // Only for rows that can be reversed: 0 also stands for times before 2000 and for invalid
    // ones, and these cannot be recovered from it.
    if (roundTrip)
        QCOMPARE(LightControlDevice::fromSecondsSince2000(seconds), time);
}

void TestLightControlDevice::olderEventPairsRebuildTheirEvents_data()
{
    QTest::addColumn<QString>("typeKey");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("type");
    // The number is an index into the events array of the test, so the order there and here must
    // stay the same.
    QTest::addColumn<int>("event"); // 0 settings, 1 start, 2 schedule
    // Each older pair consists of a level word and a message. The word is mapped to a numeric
    // event type: info to 2, warning to 4, error to 5.
    QTest::newRow("settings as warning") << "lightDevice.setupEventType"
                                         << "lightDevice.setupMessage"
                                         << "warning" << 4 << 0;
    QTest::newRow("start as info") << "lightDevice.startEventType"
                                   << "lightDevice.startMessage"
                                   << "info" << 2 << 1;
    QTest::newRow("schedule as error") << "lightDevice.scheduleEventType"
                                       << "lightDevice.scheduleMessage"
                                       << "error" << 5 << 2;
}

void TestLightControlDevice::olderEventPairsRebuildTheirEvents()
{
    QFETCH(QString, typeKey);
    QFETCH(QString, messageKey);
    QFETCH(QString, level);
    QFETCH(int, type);
    QFETCH(int, event);
    LightControlDevice *device = newDevice(6007);
    // Setting the two parameters only stores them; the event itself is rebuilt from them by
    // updateEvents further down.
    QVERIFY(device->setParamFromStringByName(typeKey, level));
    QVERIFY(device->setParamFromStringByName(messageKey, QStringLiteral("Свой текст")));
    VeltoEvent *const events[]
        = {device->getWrongSetupEvent(), device->getStartEvent(), device->getWrongScheduleEvent()};
    // These three events have no older pair. Their setup is taken as text before and after, so a
    // change to any part of it that the setup string holds would show.
    VeltoEvent *const others[] = {device->getBigTimeDeltaEvent(), device->getWriteCompleteEvent(),
                                  device->getWriteErrorEvent()};
    QList<QString> othersBefore;
    for (VeltoEvent *other : others)
        othersBefore << other->toSetupString();
    device->updateEvents();
    VeltoEvent *rebuilt = events[event];
    QCOMPARE(rebuilt->getType(), type);
    QCOMPARE(rebuilt->getMessage(), QStringLiteral("Свой текст"));
    // The older pair knows no return message and no deactivation, so the rebuilt event must have
    // neither, whatever the event's default setup says.
    QCOMPARE(rebuilt->getReturnMessage(), QString());
    QVERIFY(!rebuilt->isDeactivateEnabled());
    QList<QString> othersAfter;
    for (VeltoEvent *other : others)
        othersAfter << other->toSetupString();
    QCOMPARE(othersAfter, othersBefore);
}

void TestLightControlDevice::scheduleIdBindsTheSchedule()
{
    // The schedule must have its id and be on the type list before the device looks for it, since
    // binding goes by id alone.
    auto *schedule = new LightSchedule;
    schedule->setId(6010);
    schedule->addToTypeList();
    owned.append(schedule);
    LightControlDevice *device = newDevice(6011);
    QCOMPARE(device->setScheduleId(6010), 2);
    QCOMPARE(device->getSchedule(), schedule);
    // No schedule has the id 6999. The call still returns 2, so the return value does not tell
    // whether a schedule was found; an unknown id drops the earlier binding instead of keeping it.
    QCOMPARE(device->setScheduleId(6999), 2);
    QCOMPARE(device->getSchedule(), nullptr);
    // Loading the stored value binds as well.
    QVERIFY(device->loadParamValueByName(QStringLiteral("lightDevice.scheduleID"),
                                         QStringLiteral("6010")));
    QCOMPARE(device->getSchedule(), schedule);
    // A deleted device keeps what it has.
    device->flagDeleted();
    QCOMPARE(device->setScheduleId(0), 2);
    QCOMPARE(device->getSchedule(), schedule);
}

void TestLightControlDevice::rightsCheckedOperationsFollowTheRights_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("rights");
    QTest::addColumn<bool>("noActor");
    QTest::addColumn<bool>("allowed");
    const struct
    {
        const char *operation;
        // The rights an operation needs, as a mask. The upload is the only one that needs two at
        // once, which is why it gets two extra rows after the loop.
        int needed;
    } operations[] = {{"upload", EditDevices | EditSchedules},
                      {"sync", EditDevices},
                      {"day", ModifyDay},
                      {"power", EditDevices}};
    for (const auto &op : operations) {
        const QString name = QString::fromLatin1(op.operation);
        // The mask 7 is not used in this row: without an actor no user is created, and the
        // operation must be refused.
        QTest::newRow(qPrintable(name + QStringLiteral(" without an actor")))
            << name << 7 << true << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" without rights")))
            << name << 0 << false << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" with its rights")))
            << name << op.needed << false << true;
        // The complement within the three rights: for the sync, 7 without 1 leaves 6. The
        // operation must be refused however many unrelated rights the user holds.
        QTest::newRow(qPrintable(name + QStringLiteral(" with the other rights")))
            << name << (7 & ~op.needed) << false << false;
    }
    QTest::newRow("upload with devices only") << "upload" << int(EditDevices) << false << false;
    QTest::newRow("upload with schedules only") << "upload" << int(EditSchedules) << false << false;
}

void TestLightControlDevice::rightsCheckedOperationsFollowTheRights()
{
    QFETCH(QString, operation);
    QFETCH(int, rights);
    QFETCH(bool, noActor);
    QFETCH(bool, allowed);
    User *user = noActor ? nullptr : newUser(rights);
    LightControlDevice *device = newDevice(6020);
    device->setName(QStringLiteral("Модуль"));
    const QDateTime start(QDate(2026, 5, 1), QTime(0, 0), Qt::LocalTime);
    // Made before the operation, so that the journal line it writes is caught.
    JournalSpy journal;
    QString error;
    bool result = false;
    quint32 expectedBits = 0;
    if (operation == QLatin1String("upload")) {
        // No schedule is bound to this device, and the upload is still accepted: with the rights
        // in place, a missing schedule is no reason to refuse.
        result = device->uploadSchedule(user, &error);
        expectedBits = LightControlDevice::PendingScheduleUpload;
    } else if (operation == QLatin1String("sync")) {
        result = device->syncClock(user, &error);
        expectedBits = LightControlDevice::PendingTimeSync;
    } else if (operation == QLatin1String("day")) {
        // Setting the day leaves expectedBits at 0: it stores the start in a parameter of its own
        // and asks for none of the pending jobs.
        result = device->setStartDay(user, start, &error);
    } else {
        result = device->requestPowerWrite(user, &error);
        expectedBits = LightControlDevice::PendingPowerWrite;
    }
    QCOMPARE(result, allowed);
    QCOMPARE(error.isEmpty(), allowed);
    if (!allowed)
        QVERIFY2(error.contains(QStringLiteral("Недостаточно прав")), qPrintable(error));
    // A refused operation must leave no trace: no pending bit, no start day and no journal line.
    // An allowed one leaves exactly one line, naming the user and the device.
    QCOMPARE(device->getPendingFlags(), allowed ? expectedBits : 0u);
    const bool dayWritten = allowed && operation == QLatin1String("day");
    QCOMPARE(device->getWriteStartDTSeconds(),
             dayWritten ? LightControlDevice::toSecondsSince2000(start) : 0u);
    const QList<QJsonObject> lines = journal.argsOf(QStringLiteral("%{UserName}%"));
    QCOMPARE(lines.size(), allowed ? 1 : 0);
    if (allowed) {
        QCOMPARE(lines.first().value(QStringLiteral("UserName")).toString(), user->getName());
        QCOMPARE(lines.first().value(QStringLiteral("DeviceName")).toString(),
                 QStringLiteral("Модуль"));
    }
}

void TestLightControlDevice::uploadOfTablesThatDoNotFitIsRefused()
{
    auto *schedule = new LightSchedule;
    schedule->setId(6030);
    schedule->addToTypeList();
    owned.append(schedule);
    auto *day = new DaySchedule;
    day->setId(6031);
    day->addToTypeList();
    owned.append(day);
    // The day needs a point of its own, and it must be on the type list before the schedule refers
    // to it by id.
    day->setPoint(1, 60, 100);
    // One record repeated for 300 days: more than a table word's 8 bits hold.
    schedule->setRecord(1, 1, 6031);
    schedule->setRecord(2, 301, 6031);
    LightControlDevice *device = newDevice(6032);
    QCOMPARE(device->setScheduleId(6030), 2);
    // The user holds both rights, so the refusal can only come from the tables: from day 1 to day
    // 301 the record covers 300 days, and 8 bits end at 255.
    User *user = newUser(EditDevices | EditSchedules);
    QString error;
    // Must stand before the call that logs the message. QtTest also fails the test when an
    // announced message does not appear, so this line checks the log as well.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("do not fit the module"));
    QVERIFY(!device->uploadSchedule(user, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(device->getPendingFlags(), 0u);
    // The refusal is reported through the same event as a failed write, although nothing was sent
    // to the module.
    QVERIFY(raised(device->getWriteErrorEvent()));
}

void TestLightControlDevice::onlyTheBlockReadIsDecoded_data()
{
    QTest::addColumn<ModbusDevice::SRequest>("request");
    QTest::addColumn<bool>("decoded");
    // One day after the start, so a decoded clock is easy to tell from the untouched 0. The
    // refused rows carry the same registers and differ from the good one in a single property.
    const QVector<int> registers = moduleRegisters(86400);
    QTest::newRow("the block read") << blockAnswer(registers) << true;
    ModbusDevice::SRequest write = blockAnswer(registers);
    // Kind 2 is a write and kind 1 a read. A write answer with the same start and count must not
    // be taken for measured values.
    write.kind = 2;
    QTest::newRow("a write of the same registers") << write << false;
    ModbusDevice::SRequest shifted = blockAnswer(registers);
    shifted.start = 101;
    QTest::newRow("another start") << shifted << false;
    // The last register, which holds the software version, is cut off. A short block must be
    // dropped whole, not decoded as far as it goes.
    QTest::newRow("eleven registers") << blockAnswer(registers.mid(0, 11)) << false;
    ModbusDevice::SRequest givenUp = blockAnswer(registers);
    givenUp.done = false;
    QTest::newRow("a read given up") << givenUp << false;
}

// Anything but the answered block read (a late write answer, a read given up) changes no
// parameter, makes no channel and counts as no answer.
void TestLightControlDevice::onlyTheBlockReadIsDecoded()
{
    QFETCH(ModbusDevice::SRequest, request);
    QFETCH(bool, decoded);
    LightControlDevice *device = newDevice(6040);
    device->parseAnswerData(request);
    // With nothing decoded the clock parameter stays at 0, which converts to the start of 2000,
    // and the maximum power stays at its default -1.
    QCOMPARE(device->getCurrentDT(), LightControlDevice::fromSecondsSince2000(decoded ? 86400 : 0));
    QCOMPARE(device->getMaxLightPower(), decoded ? 4000 : -1);
    QCOMPARE(device->getLightChannel() != nullptr, decoded);
    if (decoded)
        QCOMPARE(device->getLightChannel()->getValue(), 321);
    QCOMPARE(device->getSoftVersion(), decoded ? 2u : 0u);
}

void TestLightControlDevice::automaticSyncFollowsItsPeriod_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QList<int>>("readsAtMinutes");
    QTest::addColumn<QList<bool>>("syncAsked");
    // The request at minute 60 starts a new period: 119 is 59 minutes later and too early, 121 is
    // 61 minutes later and due. Counting in fixed steps from the start would give 120 as the next
    // moment instead.
    QTest::newRow("every 60 minutes")
        << 60 << QList<int> {59, 60, 61, 119, 121} << QList<bool> {false, true, false, false, true};
    QTest::newRow("switched off") << 0 << QList<int> {59, 60, 600}
                                  << QList<bool> {false, false, false};
}

// The first read 60 minutes or more after the device was made asks for a clock write, then
// the first read 60 minutes or more after that request; with period 0 none does.
void TestLightControlDevice::automaticSyncFollowsItsPeriod()
{
    QFETCH(int, period);
    QFETCH(QList<int>, readsAtMinutes);
    QFETCH(QList<bool>, syncAsked);
    const QDateTime made(QDate(2026, 6, 1), QTime(8, 0), Qt::LocalTime);
    // The clock has to be held before the device is made, because the first period counts from the
    // device's creation.
    HeldClock clock(made);
    LightControlDevice *device = newDevice(6041);
    device->setAutoSyncDTPeriod(period);
    for (int i = 0; i < readsAtMinutes.size(); ++i) {
        clock.set(made.addSecs(60 * readsAtMinutes.at(i)));
        // The module is made to report exactly the held time, so there is no deviation and the
        // period alone is under test.
        const quint32 now = LightControlDevice::toSecondsSince2000(clock.now());
        ModbusDevice::SRequest read = blockAnswer(moduleRegisters(now));
        device->parseAnswerData(read);
        const bool asked = device->getPendingFlags() & LightControlDevice::PendingTimeSync;
        QVERIFY2(asked == syncAsked.at(i), qPrintable(QString::number(readsAtMinutes.at(i))));
        if (!asked)
            continue;
        // The clock write goes out and succeeds.
        ModbusDevice::SRequest write = device->buildNextRequest();
        QCOMPARE(write.start, int(LightControlDevice::clockRegister));
        write.done = true;
        device->parseAnswerData(write);
        QCOMPARE(device->getPendingFlags(), 0u);
    }
}

void TestLightControlDevice::clockWriteCarriesTheMomentItIsBuilt()
{
    HeldClock clock(QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::LocalTime));
    LightControlDevice *device = newDevice(6042);
    device->requestTimeSync();
    for (int step = 0; step < 2; ++step) {
        // The time moves by 65 seconds before each round, so a value kept from the time of the
        // request or from the round before would differ from the expected one.
        clock.advanceMs(65000);
        const quint32 now = LightControlDevice::toSecondsSince2000(clock.now());
        ModbusDevice::SRequest write = device->buildNextRequest();
        QCOMPARE(write.kind, 2);
        QCOMPARE(write.start, 101);
        // Low word first, the same order in which the module reports its clock in registers 101
        // and 102.
        QCOMPARE(write.values, (QVector<int> {int(now & 0xFFFF), int(now >> 16)}));
        // Given up: the write is built again on the next turn after a read, with the time of
        // that moment.
        device->parseAnswerData(write);
        QCOMPARE(device->buildNextRequest().start, int(LightControlDevice::blockStart));
    }
}

// A negative setting means "take the module's value": its 16-bit form would set the module
// to full scale, so the write is not made; nor is one beyond the register.
void TestLightControlDevice::powerWriteWithoutSettingsIsDropped()
{
    LightControlDevice *device = newDevice(6043);
    User *user = newUser(EditDevices);
    // The request itself is accepted even though both settings are still negative. They are judged
    // only when the write is built, so settings entered in between would still count.
    QVERIFY(device->requestPowerWrite(user));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("no power write"));
    // The dropped write costs no turn: the same call goes on to the ordinary block read. The bit
    // is cleared too, so the device does not try and log again on the following turns.
    const ModbusDevice::SRequest next = device->buildNextRequest();
    QCOMPARE(next.kind, 1);
    QCOMPARE(next.start, int(LightControlDevice::blockStart));
    QCOMPARE(device->getPendingFlags(), 0u);
    device->setMaxLightPower(5000);
    device->setReleOnLightPower(200);
    QVERIFY(device->requestPowerWrite(user));
    const ModbusDevice::SRequest write = device->buildNextRequest();
    QCOMPARE(write.start, int(LightControlDevice::powerRegister));
    QCOMPARE(write.values, (QVector<int> {5000, 200}));
    ModbusDevice::SRequest answered = write;
    answered.done = true;
    // Ends the successful write, so its bit does not mix with the request made next.
    device->parseAnswerData(answered);

    // Beyond the 16-bit register the module would get the low bits, another power.
    device->setMaxLightPower(70000);
    QVERIFY(device->requestPowerWrite(user));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("no power write"));
    const ModbusDevice::SRequest beyond = device->buildNextRequest();
    QVERIFY(beyond.kind != 2);
    QCOMPARE(device->getPendingFlags(), 0u);
}

void TestLightControlDevice::channelToolTipShowsScheduleClockAndRelay_data()
{
    QTest::addColumn<bool>("withSchedule");
    QTest::addColumn<bool>("wrongSchedule");
    QTest::addColumn<unsigned>("version");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    // The same in each row, because the clock parameter is fixed in the test and the deviation is
    // never set.
    const QString clock = QStringLiteral("\nТекущее время 12:30:00 05.01.2000"
                                         "\nОтклонение времени: 0 сек.");
    // Up to version 1 the relay state is worked out from the light level. With the setting at
    // 1500, level 1600 reads as on and 1599 in the next row as off. Without a schedule the line
    // with the current day is left out as well.
    QTest::newRow("no schedule, old firmware, level above the relay threshold")
        << false << false << 1u << 0u << 1600
        << QStringLiteral("\nРасписание не задано!") + clock
            + QStringLiteral("\nВыходное реле - ВКЛЮЧЕНО");
    QTest::newRow("wrong schedule, old firmware, level at the threshold")
        << true << true << 0u << 0u << 1599
        << QStringLiteral("\nТекущее расписание: Теплица - Расписание не соответствует!"
                          "\nТекущий день: 3")
            + clock + QStringLiteral("\nВыходное реле - ОТКЛ.");
    // From version 2 on the relay state comes from the status flags, where 16 means closed, and
    // the text says "real". The levels are chosen to contradict it: 0 with a closed relay here,
    // 9000 with an open one below.
    QTest::newRow("schedule, new firmware, relay closed")
        << true << false << 2u << 16u << 0
        << QStringLiteral("\nТекущее расписание: Теплица\nТекущий день: 3") + clock
            + QStringLiteral("\nВыходное реле - real ВКЛЮЧЕНО");
    QTest::newRow("schedule, new firmware, relay open")
        << true << false << 3u << 0u << 9000
        << QStringLiteral("\nТекущее расписание: Теплица\nТекущий день: 3") + clock
            + QStringLiteral("\nВыходное реле - real ОТКЛ.");
}

void TestLightControlDevice::channelToolTipShowsScheduleClockAndRelay()
{
    QFETCH(bool, withSchedule);
    QFETCH(bool, wrongSchedule);
    QFETCH(unsigned, version);
    QFETCH(unsigned, flags);
    QFETCH(int, level);
    QFETCH(QString, expected);
    // Made in every row but bound only when the row asks for it, so the "no schedule" row also
    // shows that an unbound schedule is not picked up.
    auto *schedule = new LightSchedule;
    schedule->setId(6050);
    schedule->addToTypeList();
    schedule->setCaption(QStringLiteral("Теплица"));
    owned.append(schedule);
    LightControlDevice *device = newDevice(6051);
    // The channel is not attached to the device: the function gets both as arguments, so no id or
    // binding is needed here.
    auto *channel = new LightPowerChannel;
    owned.append(channel);
    if (withSchedule)
        device->setScheduleId(6050);
    const auto set = [device](const char *key, const QString &value) {
        QVERIFY(device->setParamFromStringByName(QString::fromLatin1(key), value));
    };
    // Day 1 began on 2000-01-03 at 00:00; the module's clock reads 2000-01-05 12:30.
    set("lightDevice.startTime", QString::number(2 * 86400));
    set("lightDevice.currentDT", QString::number(4 * 86400 + 12 * 3600 + 30 * 60));
    set("lightDevice.softVersion", QString::number(version));
    set("lightDevice.deviceStatusFlags", QString::number(flags));
    set("lightDevice.releOnLightPower", QStringLiteral("1500"));
    // The remark that the schedule does not match is driven by this event being raised, not by
    // comparing tables while the text is built.
    device->getWrongScheduleEvent()->setActive(wrongSchedule, QJsonObject());
    channel->setValueRaw(level);
    QCOMPARE(LightControlDevice::channelToolTipLines(channel, device), expected);
    // Without a device there is nothing to describe, so the result is empty and not a partial
    // text.
    QCOMPARE(LightControlDevice::channelToolTipLines(channel, nullptr), QString());
}

VELTONIMAR_TEST_MAIN(TestLightControlDevice)
#include "tst_lightcontroldevice.moc"
