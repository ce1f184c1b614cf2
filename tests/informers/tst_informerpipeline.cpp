// The notification pipeline against the test database: events of this process raise and
// return through the event layer's sink into notification groups, which filter and park
// them; recipients gather batches and hand them to an informer that records them; every
// message handed over has its row in logmessages with its outcome.

#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "informers/smsinformer.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "testapplication.h"

#include <QtTest>

namespace {
// An informer of a kind of the test's own ("U" in the log): records every batch and reports
// the outcome it is told to.
class RecordingInformer : public IInformer
{
public:
    // The name lives in a function-local static because getTypeName() returns a reference, which
    // has to stay valid after the call.
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("RecordingInformer");
        return name;
    }
    const QString &getTypeName() const override { return staticTypeName(); }
    void sendInfo(IInformerClient *, const QList<InformerMessage> &messages) override
    {
        // The batch is stored whole, so a test can check both what was sent and how the messages
        // were grouped. The outcome is reported within the same call, with an empty reason when
        // the delivery counts as done.
        batches.append(messages);
        setMessageOutcome(messages, deliver, deliver ? QString() : failure);
    }
    // One string per batch in order of arrival, the texts inside it joined by '|'. A batch of "1",
    // "2", "3" followed by a batch of "4" gives {"1|2|3", "4"}, so the grouping and the order can
    // be compared in one step.
    QStringList batchTexts() const
    {
        QStringList all;
        for (const QList<InformerMessage> &batch : batches) {
            QStringList texts;
            for (const InformerMessage &message : batch)
                texts.append(message.getText());
            all.append(texts.join(QLatin1Char('|')));
        }
        return all;
    }

    QList<QList<InformerMessage>> batches;
    bool deliver = true;
    QString failure;
};

// Base of the held times. Working periods count minutes after midnight, so this moment is minute
// 600 there.
const QDateTime tenOClock(QDate(2026, 3, 2), QTime(10, 0, 0));

// Takes an offset from ten o'clock, not a time of day: at(5) is 10:05 and at(13 * 60) is 23:00.
QDateTime at(int minute, int second = 0)
{
    return tenOClock.addSecs(minute * 60 + second);
}

// logRows() fills this by position, so the order of the fields matters. The five strings share one
// type, and swapping two of them would still compile while mixing up the columns.
struct LogRow
{
    QString informer, mestype, client, message, errMess;
    int validate;
};
} // namespace

// The class is defined in a .cpp file and carries Q_OBJECT, which is why the moc output is
// included at the end.
class TestInformerPipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    // QtTest runs the private slots as test functions in the order of declaration. A slot with the
    // suffix _data is not a test: it fills the table whose rows the slot of the same name then
    // runs through, one run per row.
    void messagesTakeRisingIdsAndCopiesKeepThem();
    void typeFlagsGoByTheEffectiveType_data();
    void typeFlagsGoByTheEffectiveType();
    void delayedGroupParksDropsAndSends_data();
    void delayedGroupParksDropsAndSends();
    void groupPassesOnlyWithinItsWorkingPeriod_data();
    void groupPassesOnlyWithinItsWorkingPeriod();
    void recipientInTwoGroupsTakesAMessageOnce();
    void filterTextsAreNormalised_data();
    void filterTextsAreNormalised();
    void filtersMatchDevicesAndChannels_data();
    void filtersMatchDevicesAndChannels();
    void batchWindowAndOnePerLetter();
    void recipientFindsItsInformerWhenItSendsAndClampsItsDelay();
    void logRowsCarryKindTypeTextAndOutcome();

private:
    IVeltoApplication *app() const { return getApplication(); }
    RecordingInformer *informer();
    IInformerClient *client(IInformer *informer, const QString &caption);
    InformerFilter *group(int delayMinutes);
    QList<LogRow> logRows() const;

    // One database serves the whole run: set up in initTestCase(), emptied by cleanup() between
    // tests and released in cleanupTestCase().
    ModelFixture fixture;
};

void TestInformerPipeline::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("informerpipeline"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    // Without the sink an event raised by a test would not reach the notification groups. The
    // installation holds for the whole process, so cleanupTestCase() takes it out again.
    InformerFilter::installNotifySink();
    // A minute of a group's delay lasts 120 ms, a second of a recipient's 10 ms.
    InformerFilter::setDelaySecondMs(2);
    // In real time a group's delay of 5 minutes is 5 * 60 * 2 = 600 ms and one of 10 minutes is
    // 1200 ms, while a recipient's window of 10 seconds is 100 ms. The waits in the tests are
    // chosen against these figures and have to change with them.
    IInformerClient::setDelaySecondMs(10);
}

// Runs after each test function and after each data row, so a row starts without the groups and
// recipients of the one before. Emptying logmessages is what lets tests compare the number of log
// rows with fixed values.
void TestInformerPipeline::cleanup()
{
    fixture.deleteObjects(app());
    for (const char *table :
         {"actualoptions", "options", "objects", "objects_connector", "logmessages"})
        QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
}

void TestInformerPipeline::cleanupTestCase()
{
    VeltoEvent::setNotifySink({});
    InformerFilter::setDelaySecondMs(0);
    IInformerClient::setDelaySecondMs(0);
    fixture.tearDown();
}

// The informer has to be registered with the application, since recipients keep an informer's id
// and look it up by that. The caller gets a plain pointer to use within the test; the object
// itself is left to cleanup().
RecordingInformer *TestInformerPipeline::informer()
{
    auto *made = new RecordingInformer;
    app()->addObject(made);
    return made;
}

// Makes a recipient with no gathering delay; a test that needs a batch window sets its own
// afterwards. A null informer leaves the recipient without an informer id, which is enough for
// tests of filters that send nothing. The result is null if the application can't create the
// object.
IInformerClient *TestInformerPipeline::client(IInformer *informer, const QString &caption)
{
    auto *made = qobject_cast<IInformerClient *>(app()->createObject("InformerClient"));
    if (!made)
        return nullptr;
    made->setCaption(caption);
    made->setContactInfo(caption + QStringLiteral("@contact"));
    made->setSendDelay(0);
    if (informer)
        made->setInformerID(informer->getId());
    return made;
}

// The delay is in minutes, and 0 makes a group that passes messages on without parking them.
// Everything else stays as a new group has it, and some tests check those defaults before relying
// on them.
InformerFilter *TestInformerPipeline::group(int delayMinutes)
{
    auto *made = qobject_cast<InformerFilter *>(app()->createObject("InformerFilter"));
    if (made)
        made->setSendDelay(delayMinutes);
    return made;
}

// Sorting by id returns the rows in the order they were written, so tests can address them by
// index. The query lists validate before errMess, but the values are read by name and placed in
// the field order of LogRow.
QList<LogRow> TestInformerPipeline::logRows() const
{
    QList<LogRow> rows;
    for (const QVariantMap &row : fixture.db->adminQuery(
             QStringLiteral("SELECT informer, mestype, client, message, validate, errMess "
                            "FROM logmessages ORDER BY id")))
        rows.append({row.value("informer").toString(), row.value("mestype").toString(),
                     row.value("client").toString(), row.value("message").toString(),
                     row.value("errMess").toString(), row.value("validate").toInt()});
    return rows;
}

void TestInformerPipeline::messagesTakeRisingIdsAndCopiesKeepThem()
{
    const InformerMessage first(nullptr, QStringLiteral("a"));
    const InformerMessage second(nullptr, QStringLiteral("b"));
    const InformerMessage copy = first;
    // The difference of exactly one holds because no other message is constructed between the two.
    // The copy made in between keeps the id of its source and uses up no number; recipients depend
    // on that to recognise a message they already took.
    QCOMPARE(second.getId(), first.getId() + 1);
    QCOMPARE(copy.getId(), first.getId());
    QCOMPARE(InformerMessage::lastId(), second.getId());
    // A message without an event has type 0 and no owner, and is named as a test message.
    QCOMPARE(first.getType(), 0);
    QVERIFY(!first.getOwner());
    QCOMPARE(first.getNotifyTypeName(), QStringLiteral("Тест"));
}

void TestInformerPipeline::typeFlagsGoByTheEffectiveType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("levelType");
    QTest::addColumn<bool>("errors");
    QTest::addColumn<bool>("warnings");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("passes");

    // In the rows of types 5, 4, 3 and 2 the event's own type decides, so the level type is just
    // 0. In the rows of type 1 the event takes the type of its level event instead.
    QTest::newRow("alarm, default flags") << 5 << 0 << true << true << true << true;
    QTest::newRow("warning, default flags") << 4 << 0 << true << true << true << true;
    QTest::newRow("info, default flags") << 3 << 0 << true << true << true << true;
    QTest::newRow("journal never") << 2 << 0 << true << true << true << false;
    QTest::newRow("alarm without its flag") << 5 << 0 << false << true << true << false;
    QTest::newRow("warning without its flag") << 4 << 0 << true << false << true << false;
    QTest::newRow("info without its flag") << 3 << 0 << true << true << false << false;
    QTest::newRow("default following an alarm level") << 1 << 5 << true << true << true << true;
    // This row and the next differ in the level alone. With alarms off and warnings on, level 5 is
    // dropped and level 4 passes, so the flag is picked by the level's type and not by the event's
    // own type 1.
    QTest::newRow("default following an alarm level, alarms off")
        << 1 << 5 << false << true << true << false;
    QTest::newRow("default following a warning level, alarms off")
        << 1 << 4 << false << true << true << true;
    QTest::newRow("default following a journal level") << 1 << 2 << true << true << true << false;
}

void TestInformerPipeline::typeFlagsGoByTheEffectiveType()
{
    QFETCH(int, type);
    QFETCH(int, levelType);
    QFETCH(bool, errors);
    QFETCH(bool, warnings);
    QFETCH(bool, info);
    QFETCH(bool, passes);

    RecordingInformer *service = informer();
    InformerFilter *filter = group(0);
    filter->setSendErrorsFlag(errors);
    filter->setSendWarningsFlag(warnings);
    filter->setSendInfoFlag(info);
    filter->addClient(client(service, QStringLiteral("Оператор")));

    // Declared before the event that points to it: locals are destroyed in reverse order, so the
    // level outlives the event.
    VeltoEvent level(levelType, QStringLiteral("level"), true, QString(), false);
    VeltoEvent event(type, QStringLiteral("Порог"), true, QStringLiteral("Норма"), true);
    event.setDefaultEvent(&level);
    event.setActive(true, QJsonObject {{"x", 1}}, 0);
    // Where nothing is expected this check succeeds at once, as the count is 0 from the start. The
    // wait and the second comparison below are what would catch a batch that should not come, or a
    // second one.
    QTRY_COMPARE_WITH_TIMEOUT(service->batches.size(), passes ? 1 : 0, 2000);
    QTest::qWait(50);
    QCOMPARE(service->batches.size(), passes ? 1 : 0);
    // The event returns to normal after the count has been compared, so a message about the return
    // can't disturb the result.
    event.acknowledge(nullptr, true);
    event.setActive(false, QJsonObject(), 0);
}

void TestInformerPipeline::delayedGroupParksDropsAndSends_data()
{
    QTest::addColumn<bool>("acknowledge");
    QTest::addColumn<bool>("returns");
    QTest::addColumn<int>("sent");

    // Raised at 10:00 in a group with a delay of 5 minutes; the return comes at 10:03 (after
    // an acknowledgement at 10:01 where asked).
    QTest::newRow("still raised at the deadline") << false << false << 1;
    QTest::newRow("a return drops the parked message") << false << true << 0;
    QTest::newRow("an acknowledged event that returns is still sent") << true << true << 1;
}

void TestInformerPipeline::delayedGroupParksDropsAndSends()
{
    QFETCH(bool, acknowledge);
    QFETCH(bool, returns);
    QFETCH(int, sent);

    // The clock stands at 10:00 until the test moves it, while timers go on in real time. The test
    // therefore sets the time of the deadline and then still has to wait for the group's timer.
    HeldClock clock(tenOClock);
    RecordingInformer *service = informer();
    InformerFilter *filter = group(5);
    filter->addClient(client(service, QStringLiteral("Оператор")));
    // The group must accept returns; otherwise the rows with a return would say nothing about what
    // a return does to a parked message.
    QVERIFY(filter->getSendNormalStateFlag());

    VeltoEvent event(VeltoEvent::TypeError, QStringLiteral("Авария"), true, QStringLiteral("Норма"),
                     true);
    event.setActive(true, QJsonObject {{"x", 1}}, 0);
    QCOMPARE(filter->parkedCount(), 1);
    if (acknowledge) {
        clock.set(at(1));
        QVERIFY(event.acknowledge(nullptr, true));
    }
    if (returns) {
        clock.set(at(3));
        event.setActive(false, QJsonObject(), 0);
    }
    // The condition reads as (returns && !acknowledge) ? 0 : 1. A plain return empties the park,
    // while a return after an acknowledgement leaves the message there, as does no return at all.
    QCOMPARE(filter->parkedCount(), returns && !acknowledge ? 0 : 1);
    clock.set(at(5));
    QTRY_COMPARE_WITH_TIMEOUT(filter->parkedCount(), 0, 5000);
    // Long enough for a message that should not come: the whole delay once more.
    QTest::qWait(700);
    // Batches are counted, so in the acknowledged row the return at 10:03 must not add a batch of
    // its own to the one with the alarm.
    QCOMPARE(service->batches.size(), sent);
    if (sent)
        QVERIFY(service->batchTexts().first().contains(QStringLiteral("Авария")));
    if (!returns) {
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
    }
}

void TestInformerPipeline::groupPassesOnlyWithinItsWorkingPeriod_data()
{
    QTest::addColumn<QList<int>>("period"); // mode, from, to (minutes after midnight)
    QTest::addColumn<int>("raisedAt"); // minutes after 10:00
    QTest::addColumn<int>("returnedAt");
    QTest::addColumn<QStringList>("sent");

    const QStringList both {"Авария", "Норма"};
    // The first number is the mode: 1 passes at any time, 0 at none, 2 within the range. The row
    // "off" spans the whole day, 0 to 1440, so that the mode alone must block the messages.
    QTest::newRow("always, as a new group") << QList<int> {1, 0, 0} << 0 << 5 << both;
    QTest::newRow("off") << QList<int> {0, 0, 1440} << 0 << 5 << QStringList();
    QTest::newRow("within 8:00-17:00") << QList<int> {2, 480, 1020} << 0 << 5 << both;
    QTest::newRow("raised at the end of the range, which is not in it")
        << QList<int> {2, 480, 600} << 0 << 5 << QStringList();
    // The alarm and its return are checked separately, each at its own time. The alarm comes at
    // minute 600, inside 480-603, and passes; the return comes at 605 and is dropped.
    QTest::newRow("returned after the range: the return is not sent")
        << QList<int> {2, 480, 603} << 0 << 5 << QStringList {"Авария"};
    // A start later than the end means a range over midnight: it holds from 1320 on or before 360.
    // Minute 600 meets neither condition, while 23:00 in the next row is minute 1380 and passes.
    QTest::newRow("over midnight 22:00-6:00, at ten in the morning")
        << QList<int> {2, 1320, 360} << 0 << 5 << QStringList();
    QTest::newRow("over midnight 22:00-6:00, at eleven at night")
        << QList<int> {2, 1320, 360} << 13 * 60 << 13 * 60 + 5 << both;
}

void TestInformerPipeline::groupPassesOnlyWithinItsWorkingPeriod()
{
    QFETCH(QList<int>, period);
    QFETCH(int, raisedAt);
    QFETCH(int, returnedAt);
    QFETCH(QStringList, sent);

    HeldClock clock(at(raisedAt));
    RecordingInformer *service = informer();
    InformerFilter *filter = group(0);
    filter->addClient(client(service, QStringLiteral("Оператор")));
    // A new group is in mode 1, so the first row of the table sets what is there already and
    // stands for an untouched group.
    QCOMPARE(filter->workingPeriod.getType(), 1);
    filter->workingPeriod.setType(period.at(0));
    filter->workingPeriod.setFromMin(period.at(1));
    filter->workingPeriod.setToMin(period.at(2));

    VeltoEvent event(VeltoEvent::TypeError, QStringLiteral("Авария"), true, QStringLiteral("Норма"),
                     true);
    event.setActive(true, QJsonObject {{"x", 1}}, 0);
    clock.set(at(returnedAt));
    event.setActive(false, QJsonObject(), 0);
    // Collects single messages across the batches, because whether the alarm and its return share
    // a batch is not the point of this test.
    auto texts = [service] {
        QStringList all;
        for (const QList<InformerMessage> &batch : qAsConst(service->batches))
            for (const InformerMessage &message : batch)
                all.append(message.getText());
        return all;
    };
    QTRY_COMPARE_WITH_TIMEOUT(texts().size(), sent.size(), 2000);
    // Long enough for a message that should not come.
    QTest::qWait(50);
    const QStringList got = texts();
    // Besides the count itself, this protects the loop below, which indexes got by the positions
    // of sent.
    QCOMPARE(got.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(got.at(i).contains(sent.at(i)), qPrintable(got.join(QLatin1Char('|'))));
    // A group without a delay must leave nothing parked, whether the message passed or was turned
    // away by the period.
    QCOMPARE(filter->parkedCount(), 0);
}

void TestInformerPipeline::recipientInTwoGroupsTakesAMessageOnce()
{
    HeldClock clock(tenOClock);
    RecordingInformer *service = informer();
    IInformerClient *operatorClient = client(service, QStringLiteral("Оператор"));
    InformerFilter *atOnce = group(0);
    // This group gets the same event but parks it for ten minutes, so its copy reaches the
    // recipient long after the one from the first group.
    InformerFilter *later = group(10);
    atOnce->addClient(operatorClient);
    later->addClient(operatorClient);

    VeltoEvent event(VeltoEvent::TypeError, QStringLiteral("Авария"), true, QStringLiteral("Норма"),
                     true);
    event.setActive(true, QJsonObject {{"x", 1}}, 0);
    QTRY_COMPARE_WITH_TIMEOUT(service->batches.size(), 1, 2000);
    QCOMPARE(later->parkedCount(), 1);
    clock.set(at(10));
    // The parked message leaves at its deadline, after about 1200 ms of real time. The recipient
    // has already taken a message with this id, so the number of batches stays at one.
    QTRY_COMPARE_WITH_TIMEOUT(later->parkedCount(), 0, 5000);
    QTest::qWait(100);
    QCOMPARE(service->batches.size(), 1);
    QVERIFY(service->batchTexts().first().contains(QStringLiteral("Авария")));

    // The return is a message of its own: both groups pass the normal state on at once, and
    // the recipient takes it once.
    event.setActive(false, QJsonObject(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(service->batches.size(), 2, 2000);
    QTest::qWait(100);
    QCOMPARE(service->batches.size(), 2);
    QCOMPARE(service->batches.last().size(), 1);
    // Different ids are the reason the return gets through although the recipient has already
    // taken the alarm of the same event.
    QVERIFY(service->batches.last().first().getId() != service->batches.first().first().getId());
}

void TestInformerPipeline::filterTextsAreNormalised_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("devices");
    QTest::addColumn<QString>("stored");

    // The text is split at semicolons, and a part is kept if it is the wanted capital letter
    // followed by a number. The number is written anew, so "D+4" is stored as D4, while the empty
    // part, "x", "C3" and the bare "D" fall out.
    QTest::newRow("devices, mixed parts") << "D5;;x;D12;C3;D+4;D" << true << ";D5;D12;D4";
    QTest::newRow("channels, lower case dropped") << "C3;c4" << false << ";C3";
    // Each kept part is stored with a semicolon before it. Nothing is sorted or merged: D007 and
    // D7 end up as the same text and both stay.
    QTest::newRow("leading zeros, order and repeats kept") << ";D007;D2;D7" << true << ";D7;D2;D7";
    QTest::newRow("nothing valid") << "x;;D;Dx" << true << "";
}

void TestInformerPipeline::filterTextsAreNormalised()
{
    QFETCH(QString, input);
    QFETCH(bool, devices);
    QFETCH(QString, stored);

    // Normalising needs no informer, as the text is read back through the getter and nothing is
    // sent.
    IInformerClient *recipient = client(nullptr, QStringLiteral("Оператор"));
    if (devices)
        recipient->setDeviceListFiltre(input);
    else
        recipient->setChannelListFiltre(input);
    QCOMPARE(devices ? recipient->getDeviceListFiltre() : recipient->getChannelListFiltre(),
             stored);
}

void TestInformerPipeline::filtersMatchDevicesAndChannels_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QString>("channels");
    // The event's owner: "channel" (a channel of device 12), "other" (a channel of device 13),
    // "none" (no owner), "test" (the group's test message); "channel test text" is an event of
    // the channel whose text reads as the test message.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("passes");

    // OWNER_D, OWNER_C and OTHER_C are placeholders for ids that exist only once the test has
    // created its channels.
    QTest::newRow("no filter") << ""
                               << ""
                               << "other" << true;
    QTest::newRow("the channel's device") << "D12"
                                          << ""
                                          << "channel" << true;
    QTest::newRow("another device") << "D12"
                                    << ""
                                    << "other" << false;
    QTest::newRow("the owner itself as device") << "OWNER_D"
                                                << ""
                                                << "channel" << true;
    QTest::newRow("the channel") << ""
                                 << "OWNER_C"
                                 << "channel" << true;
    QTest::newRow("another channel") << ""
                                     << "OWNER_C"
                                     << "other" << false;
    // The two lists are alternatives: device 13 is not in the device list, but its channel is in
    // the channel list, and one match is enough.
    QTest::newRow("device or channel") << "D12"
                                       << "OTHER_C"
                                       << "other" << true;
    // An event without an owner counts as belonging to device 0, so D0 matches it and D5 does not.
    QTest::newRow("no owner matches D0 only") << "D0"
                                              << ""
                                              << "none" << true;
    QTest::newRow("no owner and another device") << "D5"
                                                 << ""
                                                 << "none" << false;
    QTest::newRow("test message passes any filter") << "D5"
                                                    << "C7"
                                                    << "test" << true;
    // The text alone does not make a test message. Here an event stands behind it, so the filters
    // apply; the row above has the same text without an event and passes.
    QTest::newRow("an event reading as the test message is filtered")
        << "D5"
        << "C7"
        << "channel test text" << false;
    QTest::newRow("an event reading as the test message, its device")
        << "OWNER_D"
        << ""
        << "channel test text" << true;
}

void TestInformerPipeline::filtersMatchDevicesAndChannels()
{
    QFETCH(QString, devices);
    QFETCH(QString, channels);
    QFETCH(QString, owner);
    QFETCH(bool, passes);

    auto *onDevice12 = dynamic_cast<IChannel *>(app()->createObject("channel_temperature"));
    auto *onDevice13 = dynamic_cast<IChannel *>(app()->createObject("channel_temperature"));
    QVERIFY(onDevice12 && onDevice13);
    // The device id sits above the low eight bits, which hold the index. 12 << 8 is 3072, meaning
    // device 12 with index 0.
    QVERIFY(onDevice12->loadParamValueByName("channel.deviceIDAndIndex", QString::number(12 << 8)));
    QVERIFY(onDevice13->loadParamValueByName("channel.deviceIDAndIndex", QString::number(13 << 8)));
    // The placeholders must be replaced before the setters are called, since normalising would
    // drop them as invalid parts.
    devices.replace("OWNER_D", "D" + QString::number(onDevice12->getId()));
    channels.replace("OWNER_C", "C" + QString::number(onDevice12->getId()));
    channels.replace("OTHER_C", "C" + QString::number(onDevice13->getId()));

    IInformerClient *recipient = client(nullptr, QStringLiteral("Оператор"));
    recipient->setDeviceListFiltre(devices);
    recipient->setChannelListFiltre(channels);
    VeltoEvent orphan(VeltoEvent::TypeError, QStringLiteral("x"), true, QString(), false);
    // The text is chosen before the owner is shortened. "channel test text" sets testText and then
    // becomes "channel", so the message gets a real event together with the test wording.
    const bool testText = owner == "test" || owner.endsWith("test text");
    if (owner.endsWith("test text"))
        owner = owner.section(' ', 0, 0);
    // The owner "test" falls through to a null event. The owner "none" is a different case: an
    // event exists but belongs to no channel.
    VeltoEvent *event = owner == "channel" ? onDevice12->getEvent("channel.progMaxEvent")
        : owner == "other"                 ? onDevice13->getEvent("channel.progMaxEvent")
        : owner == "none"                  ? &orphan
                                           : nullptr;
    const InformerMessage message(
        event, testText ? QStringLiteral("Проверка связи") : QStringLiteral("Порог"));
    // The filter is asked directly, so neither a group nor a timer takes part.
    QCOMPARE(InformerFilter::passesFilter(recipient, message), passes);
}

void TestInformerPipeline::batchWindowAndOnePerLetter()
{
    RecordingInformer *service = informer();
    IInformerClient *recipient = client(service, QStringLiteral("Оператор"));
    // Ten seconds are 100 ms here, long enough for the three calls below to fall into one window.
    recipient->setSendDelay(10);

    // Messages within the window of the first leave together, in order of arrival; the next
    // one after the expiry opens a new batch.
    recipient->acceptMessage(InformerMessage(nullptr, "1"));
    recipient->acceptMessage(InformerMessage(nullptr, "2"));
    recipient->acceptMessage(InformerMessage(nullptr, "3"));
    QTRY_COMPARE_WITH_TIMEOUT(service->batches.size(), 1, 3000);
    QCOMPARE(service->batchTexts(), QStringList {"1|2|3"});
    const InformerMessage fourth(nullptr, "4");
    // The same message object is offered twice and so carries the same id; the second offer is
    // ignored, and the batch holds "4" and not "4|4".
    recipient->acceptMessage(fourth);
    recipient->acceptMessage(fourth);
    QTRY_COMPARE_WITH_TIMEOUT(service->batches.size(), 2, 3000);
    QCOMPARE(service->batchTexts().last(), QStringLiteral("4"));

    // One message per letter: each leaves at once, alone.
    recipient->setEachMessageInSeveralLetter(true);
    recipient->acceptMessage(InformerMessage(nullptr, "5"));
    recipient->acceptMessage(InformerMessage(nullptr, "6"));
    // Compared without waiting, because in this mode a message is sent within acceptMessage(). The
    // first two batches are skipped, leaving the two new ones.
    QCOMPARE(service->batchTexts().mid(2), (QStringList {"5", "6"}));

    // An inactive recipient neither queues nor remembers the message.
    recipient->setActive(false);
    const InformerMessage seventh(nullptr, "7");
    recipient->acceptMessage(seventh);
    // The four batches so far are "1|2|3", "4", "5" and "6".
    QCOMPARE(service->batches.size(), 4);
    recipient->setActive(true);
    // Offered again with its old id. It would be refused as a repeat if the inactive recipient had
    // remembered it.
    recipient->acceptMessage(seventh);
    QCOMPARE(service->batchTexts().last(), QStringLiteral("7"));
}

void TestInformerPipeline::recipientFindsItsInformerWhenItSendsAndClampsItsDelay()
{
    // The recipient's stored informer id arrives before the informer is there, as in an
    // id-ordered load.
    auto *recipient = qobject_cast<IInformerClient *>(app()->createObject("InformerClient"));
    QVERIFY(recipient);
    QVERIFY(recipient->loadParamValueByName("informerClient.informerID", "900"));
    QVERIFY(recipient->loadParamValueByName("informerClient.sendDelay", "100000"));
    // Loading clamps the value without failing: 100000 becomes the maximum and -20 becomes 0. The
    // latter is also the delay with which the messages below are sent.
    QCOMPARE(recipient->getSendDelay(), IInformerClient::maxSendDelay);
    QVERIFY(recipient->loadParamValueByName("informerClient.sendDelay", "-20"));
    QCOMPARE(recipient->getSendDelay(), 0);
    // While no object with the id 900 exists, the recipient reports no informer and the id 0. The
    // loaded id is kept all the same, as the end of the test shows.
    QVERIFY(!recipient->getInformer());
    QCOMPARE(recipient->getInformerID(), 0);

    // Still missing when the batch leaves: the messages are logged as undelivered.
    recipient->acceptMessage(InformerMessage(nullptr, "lost"));
    QTRY_COMPARE_WITH_TIMEOUT(recipient->queuedCount(), 0, 2000);
    QList<LogRow> rows = logRows();
    QCOMPARE(rows.size(), 1);
    // With no informer to ask for its kind, the row still gets a letter, the same "U" as for the
    // test's own informer.
    QCOMPARE(rows.at(0).informer, QStringLiteral("U"));
    QCOMPARE(rows.at(0).validate, 0);
    QCOMPARE(rows.at(0).errMess, IInformer::missingReason());

    auto *late = new RecordingInformer;
    // The id is set before the object is added, so that it is registered under the number the
    // recipient was loaded with.
    late->setId(900);
    app()->addObject(late);
    recipient->acceptMessage(InformerMessage(nullptr, "found"));
    QTRY_COMPARE_WITH_TIMEOUT(late->batches.size(), 1, 2000);
    // Nobody assigned the informer again: the recipient looked up its stored id when sending and
    // now reports it.
    QCOMPARE(recipient->getInformerID(), 900);
    QCOMPARE(late->batchTexts(), QStringList {"found"});
}

void TestInformerPipeline::logRowsCarryKindTypeTextAndOutcome()
{
    RecordingInformer *service = informer();
    IInformerClient *recipient = client(service, QStringLiteral("Оператор"));
    const QString longContact = QString(300, QLatin1Char('c'));
    recipient->setContactInfo(longContact);
    // A Cyrillic letter takes two bytes in UTF-8, so this text shows that the limit on the message
    // counts characters and not bytes.
    const QString longText = QString(300, QChar(0x0416));

    VeltoEvent warning(VeltoEvent::TypeWarning, QStringLiteral("w"), true, QString(), false);
    // This test makes no group, so raising the event sends nothing by itself. The first four rows
    // come from the direct calls of logMessage().
    warning.setActive(true, QJsonObject {{"x", 1}}, 0);
    QList<InformerMessage> batch {InformerMessage(&warning, QStringLiteral("Предупреждение 1")),
                                  InformerMessage(nullptr, longText),
                                  InformerMessage(nullptr, QStringLiteral("Проверка связи"))};
    // Logging has to come before the outcome: it writes one row per message and leaves the row's
    // id in the message, and setMessageOutcome() is given nothing else to find the rows by.
    service->logMessage(recipient, batch);
    for (const InformerMessage &message : batch)
        QVERIFY(message.logRowId() > 0);
    warning.acknowledge(nullptr, true);
    // The event is the same warning, but this message is made after the acknowledgement and is
    // logged as information.
    QList<InformerMessage> acked {InformerMessage(&warning, QStringLiteral("после"))};
    service->logMessage(recipient, acked);
    IInformer::setMessageOutcome(batch, true, QString());
    IInformer::setMessageOutcome(acked, false, QString(400, QLatin1Char('e')));

    QList<LogRow> rows = logRows();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).mestype, QStringLiteral("Предупреждение"));
    QCOMPARE(rows.at(1).mestype, QStringLiteral("Тест"));
    QCOMPARE(rows.at(3).mestype, QStringLiteral("Информация"));
    // Texts too long for the log are cut and not refused: the message to 249 characters, the
    // contact and the error text to 250 each.
    QCOMPARE(rows.at(1).message, longText.left(249));
    QCOMPARE(rows.at(2).message, QStringLiteral("Проверка связи"));
    for (const LogRow &row : rows) {
        QCOMPARE(row.informer, QStringLiteral("U"));
        QCOMPARE(row.client, longContact.left(250));
    }
    QCOMPARE(rows.at(0).validate, 1);
    QCOMPARE(rows.at(2).validate, 1);
    QCOMPARE(rows.at(2).errMess, QString());
    QCOMPARE(rows.at(3).validate, 0);
    QCOMPARE(rows.at(3).errMess, QString(250, QLatin1Char('e')));

    // The SMS kind writes "S"; an inactive informer delivers nothing and says why.
    auto *sms = qobject_cast<SmsInformer *>(app()->createObject("SmsRuInformer"));
    QVERIFY(sms);
    // A blocked informer still leaves a row. The message is logged with validate 0 and the reason,
    // so the loss can be seen in the log.
    sms->setActive(false);
    recipient->setInformerID(sms->getId());
    recipient->setContactInfo(QStringLiteral("+79990001122"));
    recipient->acceptMessage(InformerMessage(nullptr, QStringLiteral("заблокировано")));
    // The table already holds four rows, so the fifth marks the arrival of the blocked message.
    QTRY_COMPARE_WITH_TIMEOUT(logRows().size(), 5, 2000);
    const LogRow blocked = logRows().last();
    QCOMPARE(blocked.informer, QStringLiteral("S"));
    QCOMPARE(blocked.client, QStringLiteral("+79990001122"));
    QCOMPARE(blocked.validate, 0);
    QCOMPARE(blocked.errMess, IInformer::inactiveReason());
    warning.setActive(false, QJsonObject(), 0);
}

VELTONIMAR_TEST_MAIN(TestInformerPipeline)
#include "tst_informerpipeline.moc"
