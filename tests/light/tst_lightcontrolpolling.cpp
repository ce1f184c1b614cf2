/*
 * Runs a light-control device against a simulated Modbus module, over a serial line and over RTU
 * in TCP, and checks what goes over the wire as well as what the device makes of it. A Line joins
 * the two ends: the poll service sends the device's requests to the simulator, which answers from
 * a LightModule the test can change at will. Time is held, so a further periodic read comes when
 * nextRead() moves the clock. Settings and pending writes meant for the first exchange must be in
 * place before start(). Tests then wait on request texts, device state or events, since polling
 * runs alongside them.
 */
#include "channels/ichannel.h"
#include "events/forms/hintwindow.h"
#include "events/veltoevent.h"
#include "heldclock.h"
#include "journalspy.h"
#include "light/dayschedule.h"
#include "light/lightcontroldevice.h"
#include "light/lightschedule.h"
#include "lightmodule.h"
#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testdb.h"

#include <QLabel>
#include <QtTest>

#include <memory>
#include <time.h>

using Link = ModbusSimulator::Link;
// The data tables store the link in a typed column and QFETCH reads it back, which needs the type
// to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(Link)

namespace {

// Upper bound for one wait in real time. The QTRY macros return as soon as the condition holds, so
// a large value costs time just when a test fails.
constexpr int waitMs = 20000;
constexpr int moduleAddress = 3;
// Request texts read as function, first register and register count. The leading 3 is the Modbus
// function for reading registers, not moduleAddress, which has the same value by coincidence;
// writes begin with 16 although they go to the same module.
const QString blockRead = QStringLiteral("3@100+12");

bool raised(VeltoEvent *event)
{
    return VeltoEvent::isRaisedState(event->getState());
}

// A light-control module on a line of the link's kind, polled by its device, with the
// program clock held. The schedule (two day profiles in three records) is made on request.
struct Line
{
    // The module gets known power and light values here, and the device a fixed id that must match
    // the objects row inserted in initTestCase(). Nothing is polled yet, so a test can still
    // change either side before start().
    explicit Line(Link link)
        : clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::LocalTime)),
          simulator(link),
          module(std::make_shared<LightModule>())
    {
        module->setPower(4000, 150);
        module->setLightLevel(777);
        simulator.addDevice(moduleAddress, module);
        device.setId(7301);
        device.addToTypeList();
        device.setAddress(moduleAddress);
        device.switchOn();
    }
    ~Line()
    {
        // The service goes first because it was given a pointer to the device, which the next
        // steps take apart.
        service.reset();
        // The application owns the channel the device made.
        if (IChannel *channel = device.getLightChannel())
            channel->releaseDevice();
        device.removeFromTypeList();
    }

    // Returns false when the simulator cannot start or the factory yields no poll service. The
    // simulator has to run first because its address and parameter are handed to the service at
    // the end, after the device has been added.
    bool start()
    {
        if (!simulator.start()) {
            qWarning() << simulator.error();
            return false;
        }
        // The cast turns a missing or unsuitable factory object into null, which the check below
        // catches.
        service.reset(qobject_cast<IPollService *>(objectFactoryRegistry()->createByType(
            link() == Link::Serial ? QStringLiteral("poll_com") : QStringLiteral("poll_ip"))));
        if (!service)
            return false;
        service->addDevice(&device);
        device.resetPolling();
        service->setConnectionParams(simulator.address(), simulator.parameter());
        return true;
    }
    Link link() const { return linkKind; }

    // Points are given as id, minute of the day and power: 360 is 06:00 and 1080 is 18:00. Records
    // are given as id, day number and profile id, so days 1 and 9 share the morning profile and
    // day 4 uses the evening one. The returned schedule belongs to the Line.
    LightSchedule *bindSchedule()
    {
        morning.setId(7310);
        morning.addToTypeList();
        morning.setPoint(1, 360, 5000);
        morning.setPoint(2, 1080, 0);
        evening.setId(7311);
        evening.addToTypeList();
        evening.setPoint(3, 1020, 8000);
        schedule.setId(7312);
        schedule.addToTypeList();
        schedule.setRecord(1, 1, 7310);
        schedule.setRecord(2, 4, 7311);
        schedule.setRecord(3, 9, 7310);
        device.setScheduleId(7312);
        return &schedule;
    }

    QStringList requests() const { return simulator.requestTexts(); }
    // Keeps the requests that are not register reads, in the order they arrived, so a test can
    // compare both content and sequence. A frame sent again appears again.
    QStringList writes() const
    {
        QStringList texts;
        for (const QString &text : requests()) {
            if (!text.startsWith(QLatin1String("3@")))
                texts.append(text);
        }
        return texts;
    }
    int count(const QString &request) const { return requests().count(request); }
    // Lets the next periodic read come.
    void nextRead() { clock.advanceMs(device.getReadTime()); }

    // The constructor passes its argument to the simulator alone; makeLine() stores the link here,
    // and it has to do so before start() chooses the service by it.
    Link linkKind = Link::Serial;
    // Declared before the simulator and the device, so time is already held when they are
    // constructed and still held while they are destroyed.
    HeldClock clock;
    ModbusSimulator simulator;
    // Shared with the simulator, so a value the test sets here shows up in the answer to a later
    // read.
    std::shared_ptr<LightModule> module;
    DaySchedule morning;
    DaySchedule evening;
    LightSchedule schedule;
    LightControlDevice device;
    // Declared after the device and therefore destroyed before it, even without the explicit reset
    // in the destructor.
    std::unique_ptr<IPollService> service;
};

// The Line lives on the heap because the service keeps working with the address of its device
// member, so the object must not move.
std::unique_ptr<Line> makeLine(Link link)
{
    auto line = std::make_unique<Line>(link);
    line->linkKind = link;
    return line;
}

// Journal lines raised by that event.
int raisesOf(const JournalSpy &journal, VeltoEvent *event)
{
    int count = 0;
    // Argument 5 of a recorded line is the address of the sending event, so events are told apart
    // by identity and not by text. Counting starts when the test creates its JournalSpy.
    for (const QList<QVariant> &line : journal.spy) {
        if (line.at(5).value<void *>() == event)
            ++count;
    }
    return count;
}

} // namespace

// Each data row gets a Line of its own, so pending flags and request lists start empty. The
// database, the journal processor and the pop-up window are shared by the whole run, which is why
// the test using the pop-up clears it before and after.
class TestLightControlPolling : public QObject
{
    Q_OBJECT

public:
    // Fixes the local time zone, so the held 10:00 and the conversions to seconds since 2000 do
    // not depend on the machine. tzset() makes the C library take over the changed variable.
    static void initMain()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

private slots:
    void initTestCase();

    void newModuleAdoptsItsSettingsAndFeedsTheLightLevel_data() { addLinks(); }
    void newModuleAdoptsItsSettingsAndFeedsTheLightLevel();
    void clockDeviationAboveTheLimitRaisesTheEventAndSyncWritesTheClock_data();
    void clockDeviationAboveTheLimitRaisesTheEventAndSyncWritesTheClock();
    void uploadWritesTableAThenBAndTheModuleMatches_data() { addLinks(); }
    void uploadWritesTableAThenBAndTheModuleMatches();
    void pendingWritesGoOutByPriority_data() { addLinks(); }
    void pendingWritesGoOutByPriority();
    void droppedUploadLeavesOneOpenErrorRecord_data() { addLinks(); }
    void droppedUploadLeavesOneOpenErrorRecord();
    void refusedWritesAreDroppedAfterFiveTriesAndReadsGoOn_data();
    void refusedWritesAreDroppedAfterFiveTriesAndReadsGoOn();

private:
    void addLinks();

    TestDatabase db {QStringLiteral("lightcontrolpolling")};
};

void TestLightControlPolling::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // The id is the one the Line constructor gives its device.
    QVERIFY(insertObjectRow(db, 7301, "LightControlDevice"));
    // Comes last, so polling stays off if any earlier step has failed and ended this function.
    IPollService::enablePolling();
}

// Serves the tests whose only variable is the link. The column name must equal the variable name
// used in QFETCH.
void TestLightControlPolling::addLinks()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
}

void TestLightControlPolling::newModuleAdoptsItsSettingsAndFeedsTheLightLevel()
{
    QFETCH(Link, link);
    auto line = makeLine(link);
    // 9000 whole days are 777600000 seconds, which still fits an int. Counted from 2000 this is a
    // day in August 2024, well before the held clock.
    line->module->setStartTime(86400 * 9000);
    JournalSpy journal;
    // -1 stands for a setting not yet known, so the 4000 found later can only have come from the
    // module.
    QCOMPARE(line->device.getMaxLightPower(), -1);
    QVERIFY(line->start());
    // The device creates its channel in the course of polling, so the pointer has to be awaited
    // before it is used.
    QTRY_VERIFY_WITH_TIMEOUT(line->device.getLightChannel(), waitMs);
    IChannel *channel = line->device.getLightChannel();
    // The plain comparisons below rely on this wait: once the level has arrived, the answer that
    // also carried the settings has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(channel->getValue(), 777, waitMs);
    QCOMPARE(line->requests().first(), blockRead);
    QCOMPARE(line->device.getChannel(0), channel);
    QCOMPARE(line->device.getMaxLightPower(), 4000);
    QCOMPARE(line->device.getReleOnLightPower(), 150);
    QCOMPARE(line->device.getCurrentMaxLightPowerSetup(), 4000);
    QCOMPARE(line->device.getSoftVersion(), 2u);
    QVERIFY(!raised(line->device.getWrongSetupEvent()));
    // No schedule is bound: the module's schedule counts as wrong.
    QVERIFY(raised(line->device.getWrongScheduleEvent()));
    QCOMPARE(line->device.getStartTime(), LightControlDevice::fromSecondsSince2000(86400 * 9000));
    QCOMPARE(raisesOf(journal, line->device.getStartEvent()), 1);

    // The next read finds the same start and a new level; the settings now differ.
    line->module->setLightLevel(500);
    // The first read adopted 4000 because the device had no value of its own. Now it has one, so
    // 3000 is reported as a wrong setup, the device keeps 4000 and no write is sent to correct the
    // module.
    line->module->setPower(3000, 150);
    line->nextRead();
    QTRY_COMPARE_WITH_TIMEOUT(channel->getValue(), 500, waitMs);
    QCOMPARE(raisesOf(journal, line->device.getStartEvent()), 1);
    QVERIFY(raised(line->device.getWrongSetupEvent()));
    QCOMPARE(line->device.getMaxLightPower(), 4000);
    QVERIFY(line->writes().isEmpty());
}

void TestLightControlPolling::clockDeviationAboveTheLimitRaisesTheEventAndSyncWritesTheClock_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("tooFar");
    const QList<QPair<QByteArray, Link>> links {{"serial", Link::Serial},
                                                {"rtu over tcp", Link::RtuOverTcp}};
    for (const auto &link : links) {
        const QByteArray &name = link.first;
        // The limit itself is still accepted: 120 seconds in either direction raises nothing, 121
        // does.
        QTest::newRow((name + ", 120 s ahead").constData()) << link.second << 120 << false;
        QTest::newRow((name + ", 120 s behind").constData()) << link.second << -120 << false;
        QTest::newRow((name + ", 121 s ahead").constData()) << link.second << 121 << true;
        QTest::newRow((name + ", 121 s behind").constData()) << link.second << -121 << true;
    }
}

void TestLightControlPolling::clockDeviationAboveTheLimitRaisesTheEventAndSyncWritesTheClock()
{
    QFETCH(Link, link);
    QFETCH(int, offset);
    QFETCH(bool, tooFar);
    auto line = makeLine(link);
    line->module->setClockOffset(offset);
    QVERIFY(line->start());
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 1, waitMs);
    // The request is counted when the simulator receives it, which is before the device has worked
    // through the answer; hence this second wait before the event is checked.
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getCurrentDeltaDT(), offset, waitMs);
    QCOMPARE(raised(line->device.getBigTimeDeltaEvent()), tooFar);
    // With an offset of 121 the held 10:00:00 must appear as 10:02:01.
    QCOMPARE(line->device.getBigTimeDeltaEvent()->getArguments().value("DeviceDT").toString(),
             line->clock.now().addSecs(offset).toString(Qt::TextDate));

    // The sync is requested in the rows within the limit too, so the write does not depend on the
    // event being raised.
    line->device.requestTimeSync();
    QTRY_COMPARE_WITH_TIMEOUT(line->writes(), QStringList {"16@101+2"}, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, waitMs);
    QCOMPARE(line->module->clockOffset(), 0);
    // The deviation is worked out from a read, so the event can return only after another one, and
    // that needs the clock to move.
    line->nextRead();
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 2, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getCurrentDeltaDT(), 0, waitMs);
    QVERIFY(!raised(line->device.getBigTimeDeltaEvent()));
}

void TestLightControlPolling::uploadWritesTableAThenBAndTheModuleMatches()
{
    QFETCH(Link, link);
    auto line = makeLine(link);
    LightSchedule *schedule = line->bindSchedule();
    // The expected sizes, words and check value below come from these tables, so they must be
    // built and accepted before anything is compared with them.
    schedule->buildTables();
    QVERIFY(schedule->tablesAccepted());
    QVERIFY(line->start());
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 1, waitMs);
    // The module does not hold this schedule yet. Waiting for the event also makes sure the first
    // answer has been handled before the upload is requested.
    QTRY_VERIFY_WITH_TIMEOUT(raised(line->device.getWrongScheduleEvent()), waitMs);

    // Created after the first read so that the journal lines of that read are not counted.
    JournalSpy journal;
    line->device.requestScheduleUpload();
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, waitMs);
    // Table A, the profiles, goes out before table B, the sequence, although its register address
    // is the higher one. The number after the plus sign is the table's word count.
    const QStringList expected {
        QStringLiteral("16@11000+%1").arg(schedule->profileTable().size()),
        QStringLiteral("16@10000+%1").arg(schedule->sequenceTable().size())};
    QCOMPARE(line->writes(), expected);
    // The module keeps 16-bit words and the schedule ints; the words are widened so that QCOMPARE
    // gets two vectors of one type.
    QVector<int> a, b;
    for (quint16 word : line->module->tableAWords())
        a << word;
    for (quint16 word : line->module->tableBWords())
        b << word;
    QCOMPARE(a, schedule->profileTable());
    QCOMPARE(b, schedule->sequenceTable());
    QCOMPARE(raisesOf(journal, line->device.getWriteCompleteEvent()), 1);
    // The completion event leaves one journal line but does not stay raised. The later read must
    // not add a second line either, which the last check of this test covers.
    QVERIFY(!raised(line->device.getWriteCompleteEvent()));
    QVERIFY(!raised(line->device.getWriteErrorEvent()));

    // The module's own check value of what it holds matches the schedule's on the next read.
    QCOMPARE(line->module->checkValue(), schedule->checkValue());
    line->nextRead();
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 2, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!raised(line->device.getWrongScheduleEvent()), waitMs);
    QCOMPARE(line->device.getDeviceCheckValue(), schedule->checkValue());
    QCOMPARE(raisesOf(journal, line->device.getWriteCompleteEvent()), 1);
}

// All writes are queued before polling starts, so the device has to choose among them and the
// order of the frames shows its priorities.
void TestLightControlPolling::pendingWritesGoOutByPriority()
{
    QFETCH(Link, link);
    auto line = makeLine(link);
    line->bindSchedule();
    // Both values differ from the module's 4000 and 150, so registers 106 and 107 tell at the end
    // whether the write took effect.
    line->device.setMaxLightPower(4200);
    line->device.setReleOnLightPower(300);
    const QDateTime start(QDate(2026, 2, 20), QTime(0, 0), Qt::LocalTime);
    line->device.setWriteStartDT(start);
    line->device.requestScheduleUpload();
    line->device.requestTimeSync();
    line->device.findParamByName(QStringLiteral("lightDevice.communicateFlags"))
        ->setFromString("8");
    // 13 is 8 + 4 + 1: the bit set through the parameter joined the bits already pending instead
    // of replacing them.
    QCOMPARE(line->device.getPendingFlags(), 13u);
    QVERIFY(line->start());
    // Four jobs make five frames because the schedule upload needs one for each table.
    QTRY_COMPARE_WITH_TIMEOUT(line->writes().size(), 5, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 1, waitMs);
    const QStringList texts = line->writes();
    QCOMPARE(texts.at(0), QStringLiteral("16@103+2"));
    QCOMPARE(texts.at(1), QStringLiteral("16@101+2"));
    QVERIFY(texts.at(2).startsWith(QLatin1String("16@11000+")));
    QVERIFY(texts.at(3).startsWith(QLatin1String("16@10000+")));
    QCOMPARE(texts.at(4), QStringLiteral("16@106+2"));
    // The reads come back after the last write.
    QCOMPARE(line->requests().last(), blockRead);
    QCOMPARE(line->device.getPendingFlags(), 0u);
    // A written start time is reset to 0, so it is not pending any more.
    QCOMPARE(line->device.getWriteStartDTSeconds(), 0u);
    QCOMPARE(line->module->startTime(), LightControlDevice::toSecondsSince2000(start));
    QCOMPARE(line->module->registerValue(106), quint16(4200));
    QCOMPARE(line->module->registerValue(107), quint16(300));
}

void TestLightControlPolling::refusedWritesAreDroppedAfterFiveTriesAndReadsGoOn_data()
{
    QTest::addColumn<Link>("link");
    // False requests the clock write, true the schedule upload. The refusal handling is the same
    // for both, but just the upload raises the write error event.
    QTest::addColumn<bool>("upload");
    QTest::newRow("serial, clock write") << Link::Serial << false;
    QTest::newRow("serial, upload") << Link::Serial << true;
    QTest::newRow("rtu over tcp, clock write") << Link::RtuOverTcp << false;
    QTest::newRow("rtu over tcp, upload") << Link::RtuOverTcp << true;
}

void TestLightControlPolling::refusedWritesAreDroppedAfterFiveTriesAndReadsGoOn()
{
    QFETCH(Link, link);
    QFETCH(bool, upload);
    auto line = makeLine(link);
    line->bindSchedule();
    line->module->setRefuseWrites(true);
    // One frame per try: every refused frame waits out its answer time.
    line->device.setRepeatePackCount(1);
    QVERIFY(line->start());
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 1, waitMs);
    // Must be registered before the message appears. Qt Test also fails the test if the message
    // never comes, so this line checks that the device gave up.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("given up 5 times in a row"));
    if (upload)
        line->device.requestScheduleUpload();
    else
        line->device.requestTimeSync();
    // Longer than the other waits because each of the five tries has to run into its answer
    // timeout.
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, 3 * waitMs);
    QCOMPARE(raised(line->device.getWriteErrorEvent()), upload);
    // The read after the last try, before any further one of the clock's.
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), LightControlDevice::writeRetryLimit + 1,
                              waitMs);

    // Every try was given up on its own, and the module was read between the tries.
    const QString write = upload ? QStringLiteral("16@11000+") : QStringLiteral("16@101+2");
    // Reduces the requests to an alternating list: repeated frames of one try, with no read
    // between them, count once. Read, write, write, read becomes read, write, read.
    QStringList tries;
    for (const QString &text : line->requests()) {
        if (text == blockRead)
            tries << QStringLiteral("read");
        else if (text.startsWith(write) && (tries.isEmpty() || tries.last() != write))
            tries << write;
    }
    QCOMPARE(tries.count(write), LightControlDevice::writeRetryLimit);
    // Five tries give 2 * 5 + 1 = 11 entries, a leading read and five pairs of write and read.
    // Later entries are cut off.
    QCOMPARE(tries.mid(0, 2 * LightControlDevice::writeRetryLimit + 1).join(','),
             (QStringList {"read", write, "read", write, "read", write, "read", write, "read",
                           write, "read"})
                 .join(','));
    QVERIFY(line->device.getState() != 2);

    // Reads go on as the clock allows, without another write.
    const int writes = line->writes().size();
    const int reads = line->count(blockRead);
    line->nextRead();
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), reads + 1, waitMs);
    QCOMPARE(line->writes().size(), writes);
}

// The module takes table A and refuses table B: the error event is raised at the first refusal
// and stays raised through every try, with one open record, and the pop-up shows that one row,
// not the error's return message "График освещения записан", since nothing was written. An
// upload that goes through later returns it.
void TestLightControlPolling::droppedUploadLeavesOneOpenErrorRecord()
{
    QFETCH(Link, link);
    auto line = makeLine(link);
    line->bindSchedule();
    line->module->setRefuseTableB(true);
    line->device.setRepeatePackCount(1);
    VeltoEvent *event = line->device.getWriteErrorEvent();
    JournalSpy journal;
    QSignalSpy closed(&logProcessor, &LogProcessor::sigCloseRecord);
    // The journal's answers are held until the upload is dropped.
    QList<QPair<void *, int>> answers;
    // Incremented before use, so the first answer carries 5001.
    int nextId = 5000;
    // Context object of the connection below. It is declared after the variables the lambda
    // captures by reference, so it is destroyed first and the connection ends while they still
    // exist.
    QObject listening;
    connect(&logProcessor, &LogProcessor::sigAddLog, &listening,
            [&](int, QString, QJsonObject, int, QString, void *sender) {
                if (sender == event)
                    answers.append({sender, ++nextId});
            });
    // The pop-up is one instance for the whole process and may still show messages of an earlier
    // row.
    HintWindow::instance()->removeAllMessages();
    QVERIFY(line->start());
    QTRY_COMPARE_WITH_TIMEOUT(line->count(blockRead), 1, waitMs);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("given up 5 times in a row"));
    line->device.requestScheduleUpload();
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, 3 * waitMs);
    QVERIFY(line->module->refusedWrites() >= LightControlDevice::writeRetryLimit);
    QCOMPARE(raisesOf(journal, event), 1);
    // The journal answers now, after the upload was dropped. The event must still take the record
    // number and keep that record open.
    for (const auto &answer : qAsConst(answers))
        logProcessor.logAddedToLog(answer.first, answer.second);
    QCOMPARE(event->getState(), int(VeltoEvent::StateActive));
    QCOMPARE(event->getRecordIds(), QList<int> {5001});
    for (const QList<QVariant> &call : qAsConst(closed))
        QVERIFY(call.at(0).toInt() != 5001);
    // What the pop-up holds: the error, and nothing that says the schedule was written.
    const auto popupTexts = [] {
        // Lets posted events run first, so that rows added through the event loop are included.
        QCoreApplication::processEvents();
        QStringList texts;
        HintWindow *popup = HintWindow::instance();
        for (const HintWindow::RowMap *rows : {&popup->activeRows(), &popup->otherRows()})
            for (QTrayButton *row : rows->keys())
                texts << row->getLabel()->text();
        return texts;
    };
    QTRY_VERIFY(popupTexts().join('|').contains(QStringLiteral("Ошибка записи графика освещения")));
    QVERIFY2(!popupTexts().join('|').contains(QStringLiteral("График освещения записан")),
             qPrintable(popupTexts().join('|')));
    // Asked again while the module still refuses, the error stands as it is.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("given up 5 times in a row"));
    line->device.requestScheduleUpload();
    // Checked right after the request, before any frame can be answered: asking again must not
    // return the error by itself.
    QCOMPARE(event->getState(), int(VeltoEvent::StateActive));
    QVERIFY(!popupTexts().join('|').contains(QStringLiteral("График освещения записан")));
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, 3 * waitMs);
    QCOMPARE(raisesOf(journal, event), 1);
    // The module takes the tables again: the upload goes through and the error returns.
    line->module->setRefuseTableB(false);
    // The same request as before, but now both tables are accepted, and this success is what ends
    // the active state.
    line->device.requestScheduleUpload();
    QTRY_COMPARE_WITH_TIMEOUT(line->device.getPendingFlags(), 0u, 3 * waitMs);
    QVERIFY(event->getState() != int(VeltoEvent::StateActive));
    QTRY_VERIFY(popupTexts().join('|').contains(QStringLiteral("График освещения записан")));
    event->acknowledge(nullptr, true);
    // Leaves the shared pop-up empty for the next data row.
    HintWindow::instance()->removeAllMessages();
}

VELTONIMAR_TEST_MAIN(TestLightControlPolling)
#include "tst_lightcontrolpolling.moc"
