// What a start of the program does with the records the journal holds open: a record that
// names its event is taken over by it; one written by an earlier program, which names no
// event, is matched to its object's event by its text, taken over when that event takes it,
// closed with the start when it is an event's record no event can take (a second record of
// one condition, a record of an object that is gone, a notice too), and left as it is when
// no event of its object raises with its text (a notice that has no end). The previous run's end is
// closed with the start. The open records are read through the index of open records.

#include "app/iveltoapplication.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "events/eventcommands.h"
#include "events/journalrestart.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"
#include "events/wrapeventlogger.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString belowText = QStringLiteral("Ниже минимума %{Value}%");
const QString lostText = QStringLiteral("Нет связи с датчиком");
const QString noticeText = QStringLiteral("Прибор с адресом %{Address}% не из этой серии");
const QString startText = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
const QString endText = QStringLiteral("Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%");
const QString dbLostText = QStringLiteral("База данных отключилась");

} // namespace

class TestJournalRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void openRecordsAreTakenOverMatchedClosedOrLeftAsTheyAre();
    void openRecordsAreReadThroughTheirIndex();

private:
    // Inserts an open record; the marker names the event, none for a record of an earlier
    // program.
    int insertRecord(int objectId, const QString &text, const QString &type, bool acked,
                     const QString &marker = QString());
    QVariantMap row(int id) const;

    std::unique_ptr<TestDatabase> db;
    QTemporaryDir programDir;
    TestContainer camera {QStringLiteral("testObject"), QStringLiteral("Камера")};
    // Two events of a range share their text, as a channel's minimum and maximum do.
    VeltoEvent minEvent {VeltoEvent::TypeError, belowText, true, QString(), true};
    VeltoEvent maxEvent {VeltoEvent::TypeError, belowText, true, QString(), true};
    VeltoEvent lostEvent {VeltoEvent::TypeWarning, lostText, true, QString(), true};
    int nextId = 1;
};

void TestJournalRestart::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(programDir.isValid());
    programDirPath() = programDir.path();
    db.reset(new TestDatabase(QStringLiteral("journalrestart")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    for (int id : {1, 5, 9})
        QVERIFY(insertObjectRow(*db, id, "testObject"));
    camera.setId(1);
    camera.addEvent(&minEvent, QStringLiteral("test.minEvent"));
    camera.addEvent(&maxEvent, QStringLiteral("test.maxEvent"));
    camera.addEvent(&lostEvent, QStringLiteral("test.lostEvent"));
    getApplication()->addObject(&camera);
    QVERIFY(db->openConnector());
    logProcessor.start();
    WrapEventLogger::startupLoading = false;
    journalEnabled = true;
    Messages::loadMessages();
    for (const QString &text : {belowText, lostText, noticeText, startText, endText, dbLostText})
        QVERIFY(Messages::getMessageId(text) > 0);
}

void TestJournalRestart::cleanupTestCase()
{
    db.reset();
}

int TestJournalRestart::insertRecord(int objectId, const QString &text, const QString &type,
                                     bool acked, const QString &marker)
{
    const QString args = marker.isEmpty()
        ? QStringLiteral("{\n    \"Value\": -12.34\n}\n")
        : QStringLiteral("{\n    \"Value\": -12.34,\n    \"evName\": \"%1\"\n}\n").arg(marker);
    const int id = nextId++;
    const bool ok = db->adminExec(
        QStringLiteral("INSERT INTO events_log (id, objectID, openDT, ackDT, messageID, mesType, "
                       "args) VALUES (?, ?, NOW() - INTERVAL 1 HOUR, %1, ?, ?, ?)")
            .arg(acked ? QStringLiteral("NOW() - INTERVAL 50 MINUTE") : QStringLiteral("NULL")),
        {id, objectId, Messages::findMessageId(text), type, args});
    return ok ? id : -1;
}

QVariantMap TestJournalRestart::row(int id) const
{
    return db->adminQuery(QStringLiteral("SELECT * FROM events_log WHERE id = ?"), {id}).value(0);
}

void TestJournalRestart::openRecordsAreTakenOverMatchedClosedOrLeftAsTheyAre()
{
    // Oldest first, as an upgraded installation holds them.
    const int olderBelow = insertRecord(1, belowText, QStringLiteral("error"), true);
    const int olderLost = insertRecord(1, lostText, QStringLiteral("warning"), false);
    const int goneObject = insertRecord(9, lostText, QStringLiteral("warning"), false);
    const int goneNotice = insertRecord(9, noticeText, QStringLiteral("warning"), false);
    const int below = insertRecord(1, belowText, QStringLiteral("error"), true);
    const int notice = insertRecord(1, noticeText, QStringLiteral("warning"), false);
    const int applicationLoss = insertRecord(5, dbLostText, QStringLiteral("error"), false);
    const int userAction = insertRecord(1, lostText, QStringLiteral("user_log"), false);
    const int end = insertRecord(5, endText, QStringLiteral("user_log"), false);
    // Written by this program: names its event.
    const int lost = insertRecord(1, lostText, QStringLiteral("warning"), false,
                                  QStringLiteral("test.lostEvent"));
    for (int id :
         {olderBelow, olderLost, goneObject, below, notice, applicationLoss, userAction, end, lost})
        QVERIFY2(id > 0, qPrintable(db->lastAdminError()));

    const QDateTime start = QDateTime::currentDateTime().addSecs(-5);
    const QDateTime startSecond = start.addMSecs(-start.time().msec());
    const JournalRestart::Outcome outcome
        = JournalRestart::takeOverOpenRecords(start, startText, endText);
    QCoreApplication::processEvents();

    // Taken over: the named record by its event; the record of an earlier program by the
    // first of the two events raising with its text, acknowledged as it was; the loss of
    // the database by the application's event.
    QCOMPARE(lostEvent.getRecordIds(), QList<int> {lost});
    QCOMPARE(lostEvent.getState(), int(VeltoEvent::StateActive));
    QCOMPARE(maxEvent.getRecordIds(), QList<int> {below});
    QCOMPARE(maxEvent.getState(), int(VeltoEvent::StateAcked));
    QCOMPARE(minEvent.getState(), int(VeltoEvent::StateOff));
    VeltoEvent *loss = findEventByObject(0, QStringLiteral("application.db.lost"));
    QVERIFY(loss);
    QCOMPARE(loss->getRecordIds(), QList<int> {applicationLoss});
    for (int id : {lost, below, applicationLoss})
        QVERIFY2(row(id).value(QStringLiteral("closeDT")).isNull(),
                 qPrintable(QString::number(id)));
    // Closed once with the start: older records of conditions taken over, the records of an
    // object that is gone, the previous run's end.
    for (int id : {olderBelow, olderLost, goneObject, goneNotice, end})
        QCOMPARE(row(id).value(QStringLiteral("closeDT")).toDateTime(), startSecond);
    // A notice no event raises with and a user's action stay as they are.
    QVERIFY(row(notice).value(QStringLiteral("closeDT")).isNull());
    QVERIFY(row(userAction).value(QStringLiteral("closeDT")).isNull());
    QCOMPARE(outcome.takenOver, 3);
    QCOMPARE(outcome.closed, 4);
    QCOMPARE(outcome.unnamed, 7);
    QCOMPARE(outcome.leftOpen, 1);
    QVERIFY(outcome.endRecordClosed);
}

void TestJournalRestart::openRecordsAreReadThroughTheirIndex()
{
    // A journal of closed records and user actions, a few of them open.
    QVERIFY(db->adminExec(QStringLiteral(
        "INSERT INTO events_log (id, objectID, openDT, closeDT, messageID, mesType, args) SELECT "
        "seq + 1000, 1, NOW(), IF(seq % 2 = 0, NOW(), NULL), 1, IF(seq % 2 = 0, 'error', "
        "'user_log'), '' FROM seq_1_to_20000")));
    const QList<QVariantMap> plan
        = db->adminQuery(QStringLiteral("EXPLAIN ") + JournalRestart::openEventRecordsSql(0));
    QVERIFY(!plan.isEmpty());
    QCOMPARE(plan.first().value(QStringLiteral("key")).toString(),
             QStringLiteral("events_log_open"));
    QVERIFY2(plan.first().value(QStringLiteral("rows")).toInt() < 100,
             qPrintable(plan.first().value(QStringLiteral("rows")).toString()));
}

VELTONIMAR_TEST_MAIN(TestJournalRestart)

#include "tst_journalrestart.moc"
