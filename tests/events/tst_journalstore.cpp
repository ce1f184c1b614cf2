/*
 * Drives the event journal store against a real MySQL test database and checks the table row, the
 * records held in memory, the table model and the messages sent to clients against each other. The
 * set-up for the whole run creates the database, the objects and the sessions; the set-up before a
 * test function or data row makes a new store and resets the process-wide switches. Rows in the
 * journal table outlive a test, so tests that count on particular ids empty the table first. Most
 * records go in through one helper that turns the store's signal into a return value. Two of the
 * slots are bodies for a second process, which the tests on shared databases start from this same
 * executable.
 */
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/exportimportstream.h"
#include "db/managedconnection.h"
#include "events/journalcommands.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "events/wrapeventlogger.h"
#include "logfiles.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/session.h"
#include "users/user.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The user of sessions 11 and 13. Comments made with its session pass the right check, so a
// refusal for this user has some other cause.
class ConfirmingUser : public User
{
public:
    bool canConfirmEvents() const override { return true; }
};

// The user of session 12. It has a stored session like the confirming user, so a refused comment
// can only come from the missing right.
class ViewingUser : public User
{
public:
    bool canConfirmEvents() const override { return false; }
};

// Only the addresses matter: the pointer goes in as the opaque sender and comes back unchanged in
// logIsAdded, where it is compared.
int sender1 = 0;
int sender2 = 0;

} // namespace

// Qt Test calls the private slots in the order they are declared, initTestCase() once at the start
// and init() before every test function and every data row. A test that attaches a local model to
// the store has to detach it before returning, because the store is a member and lives longer.
class TestJournalStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { closeDebugLogs(); }
    void init();

    void entryIsWrittenAsRowAndAnsweredWithItsId();
    void entryWithoutStoredSessionIsWrittenWithNullSession_data();
    void entryWithoutStoredSessionIsWrittenWithNullSession();
    void idTakenByAnotherWorkstationIsNeverOverwritten();
    void twoWorkstationsOnOneDatabaseLoseNoRecord();
    // A slot although it is no test by itself: Qt Test can run a single slot named on the command
    // line, and that is how the child process reaches it. In an ordinary run the environment
    // variable is not set and it skips.
    void writesOfAnotherWorkstation();
    void idHeldByAnotherWorkstationsTransactionIsTakenOnceItIsLetGo();
    // Started by name in a child process in the same way as writesOfAnotherWorkstation().
    void holdsAnIdOfAnotherWorkstation();
    void failedWriteIsAnsweredNegativeAndKeptOutOfMemory();
    void exhaustedIdIsRefusedWithMinusThree();
    void disabledJournalAndStartupLoadingWriteNothing();
    void pagesOf500AreLoadedNewestFirstUntilTheOldest();
    void acknowledgementAndCloseUpdateRowAndMemory();
    void commentsAddLinesAfterTheRightCheck();
    void commentOfUnknownRecordOrEmptyTextChangesNothing();
    void clientEntryNeedsSessionKnownObjectAndType_data();
    void clientEntryNeedsSessionKnownObjectAndType();
    void pageRequestIsAnsweredOnceByToBeforeCurrent_data();
    void pageRequestIsAnsweredOnceByToBeforeCurrent();
    void currentModelShowsNewestRecordFirst();
    void filteredModelFollowsTypesAndObjects();
    void liveRecordsJoinOnlyTheViewTheyBelongTo_data();
    void liveRecordsJoinOnlyTheViewTheyBelongTo();
    void acknowledgementReturnAndCommentRefreshTheirRowAtOnce();
    void selectionAndClientRecordsReachTheTableInBatches();
    void trimKeepsWindowAndRebuildsLater();
    void heldJournalIsBoundedAndItsFiguresFollow();
    void olderPagesGoOnPastTheBoundAndTheCurrentJournalComesBack();
    void clientRecordsOfAPageAreSentAndReadBack();
    void exportAndImportIntoEmptyDatabaseKeepRecords();

private:
    QVariantMap row(int id) const;
    // The defaults describe the plainest record: no members, no session, and an empty type, which
    // the store writes as a user action.
    int write(int objectId, const QString &text, const QJsonObject &args = {}, int session = 0,
              const QString &type = QString(), void *sender = &sender1);
    void clearJournal();
    bool insertMinuteRecords(int count);

    // Declared before the store, so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WrapEventLogger> store;
    // What the store and the commands send to clients, in order of sending. The sink set in
    // initTestCase() fills it and init() empties it, so a test sees its own messages.
    QList<QVariantMap> sent;
    QTemporaryDir programDir;
    // Objects 1 and 2 of the database. Their captions are what the object column of the model and
    // the client's name table are checked against.
    TestContainer camera {QStringLiteral("testObject"), QStringLiteral("Камера")};
    TestContainer oven {QStringLiteral("testObject"), QStringLiteral("Печь")};
    ConfirmingUser boss;
    ViewingUser viewer;
    // Sessions 11, 12 and 13. The first two have rows in the sessions table; 13 exists in memory
    // alone, to show what happens when the reference from the journal row would point to nothing.
    Session *bossSession = nullptr;
    Session *viewerSession = nullptr;
    Session *unstoredSession = nullptr;
};

// Later steps lean on earlier ones: the database is created before the schema, the objects get
// rows before the sessions that name their users, and the ids given to the C++ objects have to
// match those rows.
void TestJournalStore::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(programDir.isValid());
    // programDirPath() returns a reference, so this assignment redirects the program's directory
    // to the temporary one for the rest of the run.
    programDirPath() = programDir.path();
    setDebugLogDbNameOverride(QStringLiteral("journaltest"));
    db.reset(new TestDatabase(QStringLiteral("journalstore")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    // Journal rows refer to objects, and users are objects too, so the two containers (1, 2) and
    // the two users (5, 6) need rows before anything can be journaled for them.
    for (int id : {1, 2, 5, 6})
        QVERIFY(insertObjectRow(*db, id, "testObject"));
    camera.setId(1);
    oven.setId(2);
    boss.setId(5);
    viewer.setId(6);
    // The casts give the braces one element type, which the loop needs to deduce its list.
    // Registering the objects lets the application find them by id.
    for (IDBParamContainer *o :
         {static_cast<IDBParamContainer *>(&camera), static_cast<IDBParamContainer *>(&oven),
          static_cast<IDBParamContainer *>(&boss)})
        getApplication()->addObject(o);
    // Ids 11 and 12 belong to users 5 and 6 and are repeated in the Session objects below. Id 13
    // is left out here on purpose.
    QVERIFY(db->adminExec(QStringLiteral(
        "INSERT INTO sessions (id, userID, connectDT, fromIP) VALUES (11, 5, NOW(), 'local'), "
        "(12, 6, NOW(), 'local')")));
    const QDateTime now = QDateTime::currentDateTime();
    bossSession = Session::create(&boss, QStringLiteral("local"), now, QDateTime(), 11);
    viewerSession = Session::create(&viewer, QStringLiteral("local"), now, QDateTime(), 12);
    unstoredSession = Session::create(&boss, QStringLiteral("local"), now, QDateTime(), 13);
    // Stands in for the network: the message is kept and the receiving client ignored, so tests
    // can count answers and look inside them without a connection.
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *) { sent.append(map); });
    Messages::loadMessages();
}

// lastLogId, startupLoading, the journal switch, the clock and the current session are shared by
// the whole process, so a new store alone would not isolate a test. The rows of events_log, the
// held limit and the client resolver are not reset here; a test that changes these has to see to
// them itself.
void TestJournalStore::init()
{
    store.reset(new WrapEventLogger);
    WrapEventLogger::lastLogId = 0;
    WrapEventLogger::startupLoading = false;
    journalEnabled = true;
    setClockOverride({});
    sent.clear();
    Session::setCurrent(bossSession);
}

// A failing QVERIFY leaves this helper alone, not the test that called it. lastLogId is not
// touched: after init() it is 0, so on an emptied table the next record gets id 1.
void TestJournalStore::clearJournal()
{
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM events_log")));
}

// Records 1..count, a minute apart from 2024-03-01 00:01 on.
bool TestJournalStore::insertMinuteRecords(int count)
{
    // One statement inserts all the rows. A single arg() call fills both places of %1, so the id
    // is also the number of minutes: record 131 opens at 02:11 and record 330 at 05:30.
    QStringList values;
    for (int id = 1; id <= count; ++id)
        values.append(
            QStringLiteral("(%1, 1, '2024-03-01 00:00:00' + INTERVAL %1 MINUTE, 1, 'info', '')")
                .arg(id));
    return db->adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, "
                                        "messageID, mesType, args) VALUES ")
                         + values.join(QLatin1Char(',')));
}

// Gives an empty map when there is no such row, so isEmpty() on the result means the record was
// not stored. A column that is NULL is still present as a key.
QVariantMap TestJournalStore::row(int id) const
{
    const auto rows = db->adminQuery(QStringLiteral("SELECT * FROM events_log WHERE id = ?"), {id});
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

// Returns the second argument of logIsAdded: the new id, or a negative code when the write was
// refused. -100 is this helper's own value for a call that did not give exactly one signal, which
// is how a journal that stays silent is told from one that reports a failure. The signal has to
// come during saveUserLog(), since the spy is read straight after it.
int TestJournalStore::write(int objectId, const QString &text, const QJsonObject &args, int session,
                            const QString &type, void *sender)
{
    QSignalSpy added(store.get(), &WrapEventLogger::logIsAdded);
    store->saveUserLog(objectId, text, args, session, type, sender);
    if (added.count() != 1)
        return -100;
    return added.first().at(1).toInt();
}

void TestJournalStore::entryIsWrittenAsRowAndAnsweredWithItsId()
{
    clearJournal();
    const QJsonObject args {{QStringLiteral("ConnectName"), QStringLiteral("COM3")}};
    QSignalSpy added(store.get(), &WrapEventLogger::logIsAdded);
    // The text goes in as a template with its placeholder. The row keeps the template's message id
    // and the values apart, as the checks below show; they are joined when the record is
    // displayed.
    store->saveUserLog(1, QStringLiteral("Обрыв соединения %{ConnectName}%"), args, 11,
                       QStringLiteral("warning"), &sender1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().at(0).value<void *>(), static_cast<void *>(&sender1));
    QCOMPARE(added.first().at(1).toInt(), 1); // empty table: MAX(id) is NULL
    const QVariantMap stored = row(1);
    QCOMPARE(stored.value(QStringLiteral("objectID")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("mesType")).toString(), QStringLiteral("warning"));
    QCOMPARE(stored.value(QStringLiteral("ackSession")).toInt(), 11);
    QVERIFY(stored.value(QStringLiteral("closeDT")).isNull());
    // Both sides are compared as parsed objects, so spacing or order of members in the stored JSON
    // text makes no difference.
    QCOMPARE(QJsonDocument::fromJson(stored.value(QStringLiteral("args")).toByteArray()).object(),
             args);
    QCOMPARE(Messages::getMessageText(stored.value(QStringLiteral("messageID")).toInt()),
             QStringLiteral("Обрыв соединения %{ConnectName}%"));
    // Empty type is a user action, "log" an error; no members store empty text.
    QCOMPARE(write(2, QStringLiteral("Вход"), {}, 11, QString()), 2);
    QCOMPARE(row(2).value(QStringLiteral("mesType")).toString(), QStringLiteral("user_log"));
    QCOMPARE(row(2).value(QStringLiteral("args")).toString(), QString());
    QCOMPARE(write(2, QStringLiteral("Журнал"), {}, 11, QStringLiteral("log")), 3);
    QCOMPARE(row(3).value(QStringLiteral("mesType")).toString(), QStringLiteral("error"));
    QCOMPARE(store->getFullLogSize(), 3);
    // Every connected client hears of each record.
    QCOMPARE(sent.last().value(QStringLiteral("answer")).toString(), QStringLiteral("LogerLoad"));
    QCOMPARE(sent.last().value(QStringLiteral("logs")).toList().first().toMap().value("id").toInt(),
             3);
}

// None of these three can be referred to from the row. Session 13 is the subtle one: it is a valid
// positive number with a Session object in memory, yet the sessions table has no row for it.
void TestJournalStore::entryWithoutStoredSessionIsWrittenWithNullSession_data()
{
    QTest::addColumn<int>("session");
    QTest::newRow("none") << 0;
    QTest::newRow("negative") << -4;
    QTest::newRow("session without a row") << 13;
}

void TestJournalStore::entryWithoutStoredSessionIsWrittenWithNullSession()
{
    QFETCH(int, session);
    const int id = write(1, QStringLiteral("Без сессии"), {}, session);
    QVERIFY(id > 0);
    // row() returns an empty map for a missing record, and a missing key also reads as null.
    // Checking for the column first proves that the null below comes from the stored row.
    QVERIFY(row(id).contains(QStringLiteral("ackSession")));
    QVERIFY(row(id).value(QStringLiteral("ackSession")).isNull());
    // Memory keeps the number the caller passed, even where the row had to be written with NULL.
    QCOMPARE(store->fullLogSnapshot().value(id).ackSession, session);
}

// The store last used id 1 and would go on with 2, but the table has moved on to 3 behind its
// back. The record must end up as 4, with rows 2 and 3 left as the other workstation wrote them.
void TestJournalStore::idTakenByAnotherWorkstationIsNeverOverwritten()
{
    clearJournal();
    QCOMPARE(write(1, QStringLiteral("Первая")), 1);
    // Another workstation writes ids 2 and 3 meanwhile.
    QVERIFY(db->adminExec(QStringLiteral(
        "INSERT INTO events_log (id, objectID, openDT, messageID, mesType, args) VALUES "
        "(2, 2, NOW(), 1, 'info', 'чужая'), (3, 2, NOW(), 1, 'info', 'чужая')")));
    QCOMPARE(write(1, QStringLiteral("Вторая")), 4);
    QCOMPARE(row(2).value(QStringLiteral("args")).toString(), QStringLiteral("чужая"));
    QCOMPARE(row(3).value(QStringLiteral("objectID")).toInt(), 2);
    // The shared counter has to follow to the id really used, or the next write would start from a
    // taken one again.
    QCOMPARE(WrapEventLogger::lastLogId, 4);
}

void TestJournalStore::twoWorkstationsOnOneDatabaseLoseNoRecord()
{
    // Another workstation, a process with a journal store of its own, journals into the same
    // table at the same time as this one: every record of both is stored, each under an id
    // of its own.
    clearJournal();
    // Large enough for the two writers to overlap for a while; both sides together must leave 600
    // rows.
    constexpr int each = 300;
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process learns from these two variables which database to write into and how many
    // records to write. Without the first it would skip.
    env.insert(QStringLiteral("VELTONIMAR_JOURNAL_TARGET"), db->name());
    env.insert(QStringLiteral("VELTONIMAR_JOURNAL_RECORDS"), QString::number(each));
    other.setProcessEnvironment(env);
    // Joins the child's error output to its standard output, so that one readAll() gives
    // everything it said for the failure message.
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("writesOfAnotherWorkstation")});
    QVERIFY(other.waitForStarted());
    // Counts rows by their message text, which is what tells the two writers apart, as both write
    // for object 1. A query without a result gives -1, which matches no expected count.
    const auto count = [this](const QString &text) {
        const auto rows = db->adminQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM events_log e JOIN messages m ON "
                           "m.id = e.messageID WHERE m.messageText = ?"),
            {text});
        return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
    };
    // Waits for the child's first stored row before this side starts. Otherwise this loop could be
    // over while the child is still setting up, and the two would never compete for an id.
    QVERIFY2(QTest::qWaitFor([&] { return count(QStringLiteral("Другое место")) > 0; }, 60000),
             other.readAll().constData());
    for (int i = 0; i < each; ++i)
        QVERIFY(write(1, QStringLiteral("Это место")) > 0);
    QVERIFY(other.waitForFinished(120000));
    // What the other said, less the statements refused for a taken id.
    QStringList said;
    // Two writers picking the same next id is expected here, and the server's refusal then shows
    // up in the child's output. Those lines are dropped so that a real failure stands out.
    for (const QString &line : QString::fromUtf8(other.readAll()).split(QLatin1Char('\n')))
        if (!line.contains(QLatin1String("Duplicate entry")))
            said << line;
    QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0,
             qPrintable(said.join(QLatin1Char('\n'))));
    QCOMPARE(count(QStringLiteral("Это место")), each);
    QCOMPARE(count(QStringLiteral("Другое место")), each);
    // The two counts by text could both be right while strange rows are present; the total rules
    // that out.
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 2 * each);
}

void TestJournalStore::writesOfAnotherWorkstation()
{
    // The other workstation of twoWorkstationsOnOneDatabaseLoseNoRecord, run in a process of
    // its own.
    const QString target = qEnvironmentVariable("VELTONIMAR_JOURNAL_TARGET");
    // In an ordinary run of the whole test the variable is not set, and there is nothing to do
    // here.
    if (target.isEmpty())
        QSKIP("the other workstation of twoWorkstationsOnOneDatabaseLoseNoRecord");
    const ServerCredentials server = ServerCredentials::shared();
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
    // Qt Test has already run initTestCase() in this process too, so the connector is opened anew
    // on the parent's database. Object 1, used below, has its row there from the parent's own
    // set-up.
    QVERIFY(DBConnector::instance()->open(QStringLiteral("127.0.0.1"), server.port, target,
                                          server.user, server.password, false));
    // Message ids belong to a database, so they are loaded again after the switch to the parent's
    // one.
    Messages::loadMessages();
    WrapEventLogger::lastLogId = 0;
    // An unset or unreadable variable gives 0, and then no record is written.
    const int records = qEnvironmentVariableIntValue("VELTONIMAR_JOURNAL_RECORDS");
    for (int i = 0; i < records; ++i)
        QVERIFY(write(1, QStringLiteral("Другое место")) > 0);
}

void TestJournalStore::idHeldByAnotherWorkstationsTransactionIsTakenOnceItIsLetGo()
{
    // Another workstation's transaction inserts the next id and rolls back after a while: this
    // workstation's insert waits for the id's lock, times out, and finds the id free. The row
    // was never written, so it is written under that id once the lock is let go, not dropped.
    clearJournal();
    // Takes id 1, so the next id this store tries is 2, the very one the child is told to hold.
    QCOMPARE(write(1, QStringLiteral("Перед")), 1);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELTONIMAR_JOURNAL_TARGET"), db->name());
    env.insert(QStringLiteral("VELTONIMAR_JOURNAL_HOLD"), QStringLiteral("2"));
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("holdsAnIdOfAnotherWorkstation")});
    QVERIFY(other.waitForStarted());
    QByteArray said;
    // The output may arrive in pieces, so it is collected in one buffer before searching it. A
    // child that has ended stops the wait early, which is why the marker is checked once more
    // afterwards.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     said += other.readAll();
                     return said.contains("id held") || other.state() == QProcess::NotRunning;
                 },
                 60000),
             said.constData());
    QVERIFY2(said.contains("id held"), said.constData());
    {
        // The journal's statements run on this holder's connection, which waits a second
        // for a lock instead of the server's default.
        ManagedConnection held(QStringLiteral("default"));
        QVERIFY(held.run(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
        // The child keeps the lock for 1.5 seconds and a statement here gives up after one. The
        // first attempt therefore runs into the timeout, and a later one finds the id free after
        // the rollback.
        const int id = write(1, QStringLiteral("После отката"));
        // The timeout is put back before the id is compared: a failing QCOMPARE returns at once
        // and would leave the short timeout on the connection.
        QVERIFY(held.run(QStringLiteral("SET SESSION innodb_lock_wait_timeout = DEFAULT")));
        QCOMPARE(id, 2);
    }
    QVERIFY(other.waitForFinished(60000));
    said += other.readAll();
    QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0, said.constData());
    // Row 2 could also have come from the child had its transaction been committed. The text shows
    // that it is this side's record.
    QCOMPARE(Messages::getMessageText(row(2).value(QStringLiteral("messageID")).toInt()),
             QStringLiteral("После отката"));
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 2);
}

void TestJournalStore::holdsAnIdOfAnotherWorkstation()
{
    // The other workstation of idHeldByAnotherWorkstationsTransactionIsTakenOnceItIsLetGo, run
    // in a process of its own: it holds an id in a transaction for a second and a half.
    const QString target = qEnvironmentVariable("VELTONIMAR_JOURNAL_TARGET");
    const int id = qEnvironmentVariableIntValue("VELTONIMAR_JOURNAL_HOLD");
    // Needs the id to hold as well as the database, so it also skips when just the database name
    // has been passed.
    if (target.isEmpty() || id <= 0)
        QSKIP(
            "the other workstation of idHeldByAnotherWorkstationsTransactionIsTakenOnceItIsLetGo");
    const ServerCredentials server = ServerCredentials::shared();
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
    QVERIFY(DBConnector::instance()->open(QStringLiteral("127.0.0.1"), server.port, target,
                                          server.user, server.password, false));
    ManagedConnection mc(QStringLiteral("default"));
    bool inserted = false;
    // QVERIFY cannot be used inside the lambda, since it returns without a value where the lambda
    // returns a bool. The result of the insert is carried out in a variable and checked after the
    // transaction.
    mc.inTransaction([&] {
        inserted = mc.run(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, "
                                         "mesType, args) VALUES (?, 2, NOW(), 1, 'info', '')"),
                          {id});
        // Printed after the insert, so the parent starts writing when the lock is really held.
        // Qt::endl flushes; without that the line could sit in the buffer until the process ends.
        QTextStream(stdout) << "id held" << Qt::endl;
        // Has to be longer than the one second the parent waits for a lock, or the parent's insert
        // would succeed without ever timing out.
        QThread::msleep(1500);
        return false; // rolled back
    });
    QVERIFY(inserted);
}

// A refused record must leave no trace on either side: the number of records in memory is
// unchanged and no row stands under the id after the last one used.
void TestJournalStore::failedWriteIsAnsweredNegativeAndKeptOutOfMemory()
{
    const int before = store->getFullLogSize();
    // Object 77 has no row: the reference refuses the record.
    QCOMPARE(write(77, QStringLiteral("Неизвестный объект")), int(WrapEventLogger::WriteFailed));
    QCOMPARE(store->getFullLogSize(), before);
    const int last = WrapEventLogger::lastLogId;
    QVERIFY(row(last + 1).isEmpty());
    // Object 0 stands for the current user; the guest has no row either.
    Session::setCurrent(nullptr);
    QVERIFY(write(0, QStringLiteral("Гость")) < 0);
}

// 2147483647 is the largest 32-bit int, so there is no next id: adding one would overflow. The
// store answers with a code of its own and keeps nothing in memory.
void TestJournalStore::exhaustedIdIsRefusedWithMinusThree()
{
    WrapEventLogger::lastLogId = 2147483647;
    QCOMPARE(write(1, QStringLiteral("Слишком много")), -3);
    QCOMPARE(store->getFullLogSize(), 0);
}

// Both switches make the store stay silent: -100 from write() means that no signal came at all,
// unlike a failed write, which is answered with a negative code.
void TestJournalStore::disabledJournalAndStartupLoadingWriteNothing()
{
    clearJournal();
    journalEnabled = false;
    QCOMPARE(write(1, QStringLiteral("Выключен")), -100);
    journalEnabled = true;
    WrapEventLogger::startupLoading = true;
    QCOMPARE(write(1, QStringLiteral("Запуск")), -100);
    // Put back although init() would do it as well, so that the query below runs in the normal
    // state.
    WrapEventLogger::startupLoading = false;
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 0);
}

// Pages are taken from the newest id downwards. The calls have the same arguments each time; the
// store goes on from the lowest id it holds.
void TestJournalStore::pagesOf500AreLoadedNewestFirstUntilTheOldest()
{
    clearJournal();
    // An empty table: no rebuild, nothing sent.
    QSignalSpy rebuild(store.get(), &WrapEventLogger::sigBuildCurrentLogModel);
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(rebuild.count(), 0);
    QVERIFY(sent.isEmpty());
    QCOMPARE(store->getVisibleSize(), 700);

    QStringList values;
    // The object alternates with the id: odd ids give 2, even ids give 1. Record 7, looked at
    // below, therefore belongs to object 7 % 2 + 1 = 2.
    for (int id = 1; id <= 600; ++id)
        values.append(QStringLiteral("(%1, %2, '2024-03-01 10:00:00', 1, 'info', '')")
                          .arg(id)
                          .arg(id % 2 + 1));
    QVERIFY(db->adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, "
                                         "messageID, mesType, args) VALUES ")
                          + values.join(QLatin1Char(','))));
    // 600 rows and pages of 500: the first page holds ids 101 to 600, the second the remaining 1
    // to 100.
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(store->getFullLogSize(), 500);
    QCOMPARE(store->getMinId(), 101);
    QCOMPARE(store->getMaxId(), 600);
    QCOMPARE(store->getMaxLoadedId(), 600);
    QCOMPARE(rebuild.count(), 1);
    QCOMPARE(sent.size(), 1); // the page goes to every client
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(store->getFullLogSize(), 600);
    QCOMPARE(store->getMinId(), 1);
    const int visible = store->getVisibleSize();
    // With id 1 already held the page is empty, and an empty page must not change the visible
    // size.
    store->loadMore(2147483647, 0, 500); // nothing older than id 1
    QCOMPARE(store->getVisibleSize(), visible);
    const WrapEventLogger::SLog record = store->fullLogSnapshot().value(7);
    QCOMPARE(record.objectID, 2);
    QCOMPARE(record.mesType, 0);
    QCOMPARE(record.openDT, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    // A NULL in the table becomes an invalid QDateTime in memory, which is how an open record is
    // recognised.
    QVERIFY(!record.closeDT.isValid());
}

// Acknowledging and closing change three places that have to agree: the row, the record in memory
// and the copy sent to the clients.
void TestJournalStore::acknowledgementAndCloseUpdateRowAndMemory()
{
    clearJournal();
    const int id = write(1, QStringLiteral("Тревога"), {}, 11, QStringLiteral("error"));
    QVERIFY(id > 0);
    const QDateTime ackTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    store->ackRecord(id, ackTime, viewerSession);
    QCOMPARE(row(id).value(QStringLiteral("ackDT")).toDateTime(), ackTime);
    QCOMPARE(row(id).value(QStringLiteral("ackSession")).toInt(), 12);
    QCOMPARE(store->fullLogSnapshot().value(id).ackDT, ackTime);
    QCOMPARE(sent.last().value("logs").toList().first().toMap().value("ackDT").toString(),
             QStringLiteral("2024-05-06T07:08:09"));
    // Without a session the row refers to none (no session 0 exists).
    store->ackRecord(id, ackTime, nullptr);
    QVERIFY(row(id).value(QStringLiteral("ackSession")).isNull());
    QCOMPARE(store->fullLogSnapshot().value(id).ackSession, 0);

    // The half second is there to be lost: the row must read back as 08:00:01, with the fraction
    // cut off and not rounded up to 08:00:02.
    const QDateTime closeTime(QDate(2024, 5, 6), QTime(8, 0, 1, 500));
    store->closeRecord(id, closeTime);
    QCOMPARE(row(id).value(QStringLiteral("closeDT")).toDateTime(),
             QDateTime(QDate(2024, 5, 6), QTime(8, 0, 1)));
    QVERIFY(store->fullLogSnapshot().value(id).closeDT.isValid());
    // A record that is not in memory still gets its row updated.
    QVERIFY(db->adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, "
                                         "messageID, mesType, args) VALUES (900, 1, NOW(), 1, "
                                         "'info', '')")));
    // Record 900 was inserted past the store, so memory does not know it. Closing works on the row
    // by id and must not depend on the record being loaded.
    store->closeRecord(900, closeTime);
    QVERIFY(!row(900).value(QStringLiteral("closeDT")).isNull());
}

void TestJournalStore::commentsAddLinesAfterTheRightCheck()
{
    clearJournal();
    ModelTableLog model;
    store->setModelTableLog(&model);
    const int id = write(1, QStringLiteral("Комментируемая"), {}, 11);
    QVERIFY(id > 0);
    QCOMPARE(model.rowCount(), 1);
    // Fixes the time stamp put in front of a comment, so the whole stored text can be compared.
    setClockOverride([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });

    // A user without the right to confirm events changes nothing.
    store->addComment(id, QStringLiteral("нельзя"), viewerSession);
    QCOMPARE(row(id).value(QStringLiteral("args")).toString(), QString());
    QCOMPARE(model.data(model.index(0, 5)).toString(), QString());

    store->addComment(id, QStringLiteral("первый"), bossSession);
    store->addComment(id, QStringLiteral("второй"), bossSession);
    // Comments are added, not replaced: each one is a line with its time, date and text, closed by
    // a line break, the older one first.
    const QString expected = QStringLiteral("03:04:05 02.01.2024 - первый\n"
                                            "03:04:05 02.01.2024 - второй\n");
    const QJsonObject args
        = QJsonDocument::fromJson(row(id).value(QStringLiteral("args")).toByteArray()).object();
    QCOMPARE(args.value(QStringLiteral("comment")).toString(), expected);
    // A comment is not an acknowledgement; the session stored with the record stays as it was.
    QCOMPARE(row(id).value(QStringLiteral("ackSession")).toInt(), 11);
    QCOMPARE(model.data(model.index(0, 5)).toString(), expected);
    QCOMPARE(model.data(model.index(0, 1)).toString(), boss.getCaption());

    // A remote comment reaches the store with the client's session only, and only when
    // that session's user may confirm events.
    IPollServerCommand *command
        = IPollServerCommand::findCommand(QStringLiteral("LogerAddComment"));
    QVERIFY(command);
    logProcessor.start();
    // The command goes through the global log processor, which has a store of its own. That store
    // is kept off any model so that it cannot touch the one checked here.
    logProcessor.getStore()->setModelTableLog(nullptr);
    QSignalSpy asked(&logProcessor, &LogProcessor::sigAddComment);
    // Made-up addresses that tell the clients apart. The resolver below compares them and does not
    // follow them.
    auto *client = reinterpret_cast<SPollServerClient *>(quintptr(0x20));
    auto *watcher = reinterpret_cast<SPollServerClient *>(quintptr(0x40));
    // Maps one address to the session with the right to confirm, one to the session without it,
    // and any other to no session.
    IPollServerCommand::setClientResolver([this, client, watcher](SPollServerClient *c) {
        Session *session = c == client ? bossSession : c == watcher ? viewerSession : nullptr;
        return PollServerClientInfo {session, QString()};
    });
    command->parseRequest({{QStringLiteral("id"), id}, {QStringLiteral("comment"), "x"}}, client);
    QCOMPARE(asked.count(), 1);
    // The spy keeps the argument in a QVariant, and constData() points to the value held there.
    // That value is itself a Session pointer, hence the pointer to a pointer.
    QCOMPARE(*static_cast<Session *const *>(asked.first().at(2).constData()), bossSession);
    // A client without a known session is refused, though the user logged in here may
    // confirm events; so is a client whose user may not.
    QtMessageRecorder log;
    // The resolver knows neither this address nor any like it, so the client has no session. The
    // current session here is the confirming user's, and it must not be used in its place.
    auto *stranger = reinterpret_cast<SPollServerClient *>(quintptr(0x30));
    command->parseRequest({{QStringLiteral("id"), id}, {QStringLiteral("comment"), "y"}}, stranger);
    command->parseRequest({{QStringLiteral("id"), id}, {QStringLiteral("comment"), "z"}}, watcher);
    // Still one: neither of the two refused requests reached the log processor.
    QCOMPARE(asked.count(), 1);
    QVERIFY(log.contains(QStringLiteral("LogerAddComment refused: no session")));
    QVERIFY(log.contains(QStringLiteral("LogerAddComment refused: no right to confirm events")));
    // The resolver holds this test's object and outlives the function, so it is taken out for the
    // tests that follow.
    IPollServerCommand::setClientResolver({});
    store->setModelTableLog(nullptr);
}

// modifyCommentDB() returns the new comment text; an empty string means that nothing was changed,
// either because no such record exists or because there was no text to add.
void TestJournalStore::commentOfUnknownRecordOrEmptyTextChangesNothing()
{
    QCOMPARE(store->modifyCommentDB(424242, QStringLiteral("x"), bossSession), QString());
    clearJournal();
    const int id = write(1, QStringLiteral("Пусто"), {}, 11);
    QCOMPARE(store->modifyCommentDB(id, QString(), bossSession), QString());
    QCOMPARE(row(id).value(QStringLiteral("args")).toString(), QString());
}

// Just two types are accepted from a client, "user_log" and the empty one, and the comparison
// respects case. Object 0 is replaced by the user of the client's session, here 5.
void TestJournalStore::clientEntryNeedsSessionKnownObjectAndType_data()
{
    QTest::addColumn<bool>("knownClient");
    QTest::addColumn<int>("oid");
    QTest::addColumn<QString>("messtype");
    QTest::addColumn<int>("journaledObject"); // 0: refused
    QTest::newRow("entry of a logged-in client") << true << 2 << "user_log" << 2;
    QTest::newRow("empty type is a user action") << true << 1 << "" << 1;
    QTest::newRow("object 0 is the client's user") << true << 0 << "" << 5;
    QTest::newRow("client without a session") << false << 2 << "user_log" << 0;
    QTest::newRow("unknown object") << true << 424242 << "user_log" << 0;
    QTest::newRow("unknown type") << true << 2 << "alarm" << 0;
    QTest::newRow("type of the workstation's own events") << true << 2 << "warning" << 0;
    QTest::newRow("type differing in case") << true << 2 << "User_log" << 0;
}

void TestJournalStore::clientEntryNeedsSessionKnownObjectAndType()
{
    QFETCH(bool, knownClient);
    QFETCH(int, oid);
    QFETCH(QString, messtype);
    QFETCH(int, journaledObject);
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("LogerLoad"));
    QVERIFY(command);
    auto *client = reinterpret_cast<SPollServerClient *>(quintptr(0x20));
    // With nullptr as the client the comparison fails and no session is found, which is how the
    // rows with an unknown client work.
    IPollServerCommand::setClientResolver([this, client](SPollServerClient *c) {
        return PollServerClientInfo {c == client ? bossSession : nullptr, QString()};
    });
    QSignalSpy entries(&logProcessor, &LogProcessor::sigAddLog);
    QtMessageRecorder log;
    // The session id the client names is never taken; the logged-in session is.
    command->parseRequest({{QStringLiteral("userLog"), 1},
                           {QStringLiteral("oid"), oid},
                           {QStringLiteral("mes"), QStringLiteral("Запись клиента")},
                           {QStringLiteral("args"), QVariantMap {{QStringLiteral("a"), 1}}},
                           {QStringLiteral("userId"), 12},
                           {QStringLiteral("messtype"), messtype}},
                          knownClient ? client : nullptr);
    // Removed before the checks, because the branch for refused entries returns early and would
    // skip a clean-up at the end.
    IPollServerCommand::setClientResolver({});
    if (journaledObject == 0) {
        QCOMPARE(entries.count(), 0);
        QVERIFY(log.contains(QStringLiteral("Client journal entry refused")));
        return;
    }
    QCOMPARE(entries.count(), 1);
    const QList<QVariant> entry = entries.first();
    QCOMPARE(entry.at(0).toInt(), journaledObject);
    QCOMPARE(entry.at(1).toString(), QStringLiteral("Запись клиента"));
    QCOMPARE(entry.at(2).toJsonObject().value(QStringLiteral("a")).toInt(), 1);
    // Session 11 of the resolved client, not the 12 sent in the request.
    QCOMPARE(entry.at(3).toInt(), bossSession->getId());
    QCOMPARE(entry.at(4).toString(), messtype);
}

void TestJournalStore::pageRequestIsAnsweredOnceByToBeforeCurrent_data()
{
    // A page by "current" is answered at once from what the journal holds; one by "to" is
    // read from the table later, as one read of an older page.
    QTest::addColumn<QVariantMap>("request");
    QTest::addColumn<int>("answers");
    QTest::addColumn<int>("olderReads");
    // When both keys are present "to" wins: the request leads to a read of an older page and gets
    // no immediate answer.
    QTest::newRow("to and current") << QVariantMap {{"to", 0}, {"current", 0}} << 0 << 1;
    QTest::newRow("current") << QVariantMap {{"current", 0}} << 1 << 0;
    // Has to stay the last row: init() does not clear the trace folder, so once this line is
    // written the rows above would find it there as well.
    QTest::newRow("neither") << QVariantMap {{"userLog", 2}} << 0 << 0;
}

void TestJournalStore::pageRequestIsAnsweredOnceByToBeforeCurrent()
{
    QFETCH(QVariantMap, request);
    QFETCH(int, answers);
    QFETCH(int, olderReads);
    QtMessageRecorder log;
    QSignalSpy reads(&logProcessor, &LogProcessor::sigReadOlderPage);
    // The request is handled during this call, so both counters can be read straight after it.
    IPollServerCommand::findCommand(QStringLiteral("LogerLoad"))->parseRequest(request, nullptr);
    QCOMPARE(sent.size(), answers);
    QCOMPARE(reads.count(), olderReads);
    // The sum is 0 just for the request with neither key. The comparison therefore demands the
    // line in that case and its absence in the other two.
    QCOMPARE(log.contains(QStringLiteral("Very strange request log - no to, no current")),
             answers + olderReads == 0);
    // The same line, with the time, in the client/server trace.
    const QString trace = readLogFolder(debugLogRoot() + QStringLiteral("/Client"));
    QCOMPARE(trace.contains(QRegularExpression(QStringLiteral(
                 "Very strange request log - no to, no current \\d\\d\\.\\d\\d\\.\\d{4} "
                 "\\d\\d:\\d\\d:\\d\\d\\)"))),
             answers + olderReads == 0);
}

// Columns are addressed by number here: 0 object, 1 user, 2 time, 3 description, 4 type, 5
// comment, 6 id.
void TestJournalStore::currentModelShowsNewestRecordFirst()
{
    clearJournal();
    // Given in the order of the question marks in the statement: message and args of record 1,
    // then the message of record 2. Record 1 has close and acknowledgement times, record 2 has
    // neither, to cover both forms of the time column.
    const QVariantList bound {
        Messages::getMessageId(QStringLiteral("Обрыв соединения %{ConnectName}%")),
        QStringLiteral("{\"ConnectName\": \"COM7\"}"),
        Messages::getMessageId(QStringLiteral("Запуск"))};
    QVERIFY(db->adminExec(
        QStringLiteral(
            "INSERT INTO events_log (id, objectID, openDT, closeDT, ackDT, messageID, mesType, "
            "args, ackSession) VALUES (1, 1, '2024-02-01 10:00:00', '2024-02-01 10:05:00', "
            "'2024-02-01 10:06:00', ?, 'error', ?, 11), (2, 2, '2024-02-01 11:00:00', NULL, "
            "NULL, ?, 'info', '', NULL)"),
        bound));
    ModelTableLog model;
    // Watches the model's signals and checks the rules of QAbstractItemModel at each change, so a
    // wrong begin or end call fails the test even if the final contents are right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    store->setModelTableLog(&model);
    QSignalSpy statistics(store.get(), &WrapEventLogger::statisticLogUpdate);
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(model.rowCount(), 0); // the rebuild is queued
    // The event loop has to turn before the queued rebuild runs, which QTRY_COMPARE sees to.
    QTRY_COMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(0, 6)).toString(), QStringLiteral("2"));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("Печь"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 4)).toString(), QStringLiteral("Информация"));
    // The template and the stored args come together here: %{ConnectName}% is replaced by COM7.
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("Обрыв соединения COM7"));
    QCOMPARE(
        model.data(model.index(1, 2)).toString(),
        QStringLiteral("01.02.2024 10:00:00 - 01.02.2024 10:05:00 (подтв: 01.02.2024 10:06:00)"));
    QCOMPARE(model.data(model.index(1, 1)).toString(),
             QStringLiteral("%1 (5)").arg(boss.getCaption()));
    QCOMPARE(model.data(model.index(1, 4)).toString(), QStringLiteral("Авария"));
    // The statistics signal carries the oldest time, the newest time and the number of records, in
    // that order.
    QCOMPARE(statistics.last().at(2).toInt(), 2);
    QCOMPARE(statistics.last().at(0).toDateTime(), QDateTime(QDate(2024, 2, 1), QTime(10, 0)));
    // A new record lands on top.
    QVERIFY(write(1, QStringLiteral("Новая")) > 0);
    // No waiting this time: a single new record is put into the model during the write itself.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("Новая"));
    store->setModelTableLog(nullptr);
}

// The three records differ in object, type and session, so each filter has its own expected count.
void TestJournalStore::filteredModelFollowsTypesAndObjects()
{
    clearJournal();
    ModelTableLog model;
    store->setModelTableLog(&model);
    write(1, QStringLiteral("И"), {}, 11, QStringLiteral("info"));
    write(2, QStringLiteral("П"), {}, 12, QStringLiteral("warning"));
    write(1, QStringLiteral("А"), {}, 11, QStringLiteral("error"));
    // A day to either side keeps the time range from deciding anything; the filters under test are
    // the others.
    const QDateTime from = QDateTime::currentDateTime().addDays(-1);
    const QDateTime to = QDateTime::currentDateTime().addDays(1);
    // An empty object list means no restriction by object, 15 takes in all four types, and nullptr
    // any user. A mask of 0 takes in no type, so the next call gives an empty table.
    store->getSelectLog({}, from, to, 15, nullptr);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("А"));
    store->getSelectLog({}, from, to, 0, nullptr);
    QCOMPARE(model.rowCount(), 0);
    store->getSelectLog({1}, from, to, 15, nullptr);
    QCOMPARE(model.rowCount(), 2);
    store->getSelectLog({}, from, to, 2, nullptr);
    QCOMPARE(model.rowCount(), 1);
    // The user filter goes by the record's session: session 12 belongs to the viewer and was given
    // to the warning alone.
    store->getSelectLog({}, from, to, 15, &viewer);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("П"));
    store->setModelTableLog(nullptr);
}

void TestJournalStore::liveRecordsJoinOnlyTheViewTheyBelongTo_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("shown");
    // -1: the current journal ("Текущие"), every record.
    QTest::newRow("current, action") << -1 << QString() << true;
    QTest::newRow("current, information") << -1 << QStringLiteral("info") << true;
    QTest::newRow("alarms and warnings, action") << 6 << QString() << false;
    QTest::newRow("alarms and warnings, information") << 6 << QStringLiteral("info") << false;
    QTest::newRow("alarms and warnings, alarm") << 6 << QStringLiteral("error") << true;
    QTest::newRow("alarms and warnings, warning") << 6 << QStringLiteral("warning") << true;
    QTest::newRow("actions, action") << 8 << QString() << true;
    QTest::newRow("actions, alarm") << 8 << QStringLiteral("error") << false;
}

void TestJournalStore::liveRecordsJoinOnlyTheViewTheyBelongTo()
{
    QFETCH(int, mask);
    QFETCH(QString, type);
    QFETCH(bool, shown);
    clearJournal();
    ModelTableLog model;
    store->setModelTableLog(&model);
    // An alarm that is there before the view is built. It shows under the masks -1 and 6 but not
    // under 8, so the count before the new record is 1 or 0.
    QVERIFY(write(1, QStringLiteral("Старая"), {}, 11, QStringLiteral("error")) > 0);
    const QDateTime now = QDateTime::currentDateTime();
    if (mask < 0)
        store->buildCurrentLogModel();
    else
        store->getSelectLog({}, now.addDays(-1), now.addDays(1), mask, nullptr);
    const int before = model.rowCount();
    // Created after the view is built, so it counts what the new record causes. One signal for one
    // row also shows that the table was not rebuilt.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(write(1, QStringLiteral("Новая"), {}, 11, type) > 0);
    QCOMPARE(model.rowCount(), before + (shown ? 1 : 0));
    QCOMPARE(inserted.count(), shown ? 1 : 0);
    if (shown)
        QCOMPARE(model.text(0, ModelTableLog::ColumnDescription), QStringLiteral("Новая"));
    store->setModelTableLog(nullptr);
}

// Three kinds of change to one record, each expected to repaint its row during the call and not
// through a later rebuild.
void TestJournalStore::acknowledgementReturnAndCommentRefreshTheirRowAtOnce()
{
    clearJournal();
    ModelTableLog model;
    store->setModelTableLog(&model);
    store->buildCurrentLogModel();
    const int id = write(1, QStringLiteral("Тревога"), {}, 11, QStringLiteral("error"));
    QVERIFY(id > 0);
    // Puts a newer record on top, so that the one under test sits in row 1. A change wrongly sent
    // to row 0 would then be noticed.
    QVERIFY(write(2, QStringLiteral("Позже")) > 0);
    QCOMPARE(model.rowOfId(id), 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    store->ackRecord(id, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), viewerSession);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
    QVERIFY2(model.text(1, ModelTableLog::ColumnTime)
                 .endsWith(QStringLiteral(" (подтв: 06.05.2024 07:08:09)")),
             qPrintable(model.text(1, ModelTableLog::ColumnTime)));
    // The acknowledging user replaces the one who was named when the record was written: the
    // viewer, whose id 6 stands in brackets.
    QCOMPARE(model.text(1, ModelTableLog::ColumnUser),
             QStringLiteral("%1 (6)").arg(viewer.getCaption()));
    // The closing time goes between the opening time and the acknowledgement, which stays in the
    // text.
    store->closeRecord(id, QDateTime(QDate(2024, 5, 6), QTime(8, 0, 1)));
    QCOMPARE(changed.count(), 2);
    QVERIFY(model.text(1, ModelTableLog::ColumnTime)
                .contains(QStringLiteral(" - 06.05.2024 08:00:01 (подтв: ")));
    store->addComment(id, QStringLiteral("Проверено"), bossSession);
    QVERIFY(model.text(1, ModelTableLog::ColumnComment).contains(QStringLiteral("Проверено")));
    // The row of the other record stayed as it was.
    QCOMPARE(model.text(0, ModelTableLog::ColumnDescription), QStringLiteral("Позже"));
    store->setModelTableLog(nullptr);
}

void TestJournalStore::selectionAndClientRecordsReachTheTableInBatches()
{
    clearJournal();
    const int records = 40;
    // Written before a model is attached, so the selection below starts from an empty table.
    for (int i = 0; i < records; ++i)
        QCOMPARE(write(1, QStringLiteral("Запись")), i + 1);
    ModelTableLog model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    store->setModelTableLog(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const QDateTime now = QDateTime::currentDateTime();
    store->getSelectLog({}, now.addDays(-1), now.addDays(1), 15, nullptr);
    QCOMPARE(model.rowCount(), records);
    // Forty rows in one insertion: a view would otherwise have to lay itself out forty times.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(removed.count(), 0);
    store->getSelectLog({}, now.addDays(-1), now.addDays(1), 15, nullptr);
    QCOMPARE(model.rowCount(), records);
    // Repeating the selection takes the old rows out in one step and puts the new ones in with
    // another, so the totals become one removal and two insertions.
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(removed.count(), 1);
    store->setModelTableLog(nullptr);

    // A client workstation: each record sent by the server changes only its own row.
    QVariantList out;
    store->getFormattedLogToSendReverse(2147483647, records, out);
    QVariantList first;
    QVariantMap newest;
    QVariantMap fifth;
    // Splits the 40 records into the newest (id 40) and the other 39, and keeps a copy of record 5
    // to be sent again with a change.
    for (const QVariant &item : qAsConst(out)) {
        const QVariantMap map = item.toMap();
        const int id = map.value(QStringLiteral("id")).toInt();
        if (id == records)
            newest = map;
        else
            first.append(map);
        if (id == 5)
            fifth = map;
    }
    QCOMPARE(first.size(), records - 1);
    // A second store that receives records from the server's list and writes none itself.
    WrapEventLogger client;
    ModelTableLog clientModel;
    QAbstractItemModelTester clientTester(&clientModel,
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
    client.setModelTableLog(&clientModel);
    QSignalSpy clientInserted(&clientModel, &QAbstractItemModel::rowsInserted);
    QSignalSpy clientRemoved(&clientModel, &QAbstractItemModel::rowsRemoved);
    QSignalSpy clientChanged(&clientModel, &QAbstractItemModel::dataChanged);
    client.insertClientRecords(first);
    QCOMPARE(clientModel.rowCount(), records - 1);
    QCOMPARE(clientInserted.count(), 1);
    QCOMPARE(clientModel.text(0, ModelTableLog::ColumnId), QString::number(records - 1));
    client.insertClientRecords({newest});
    QCOMPARE(clientModel.rowCount(), records);
    QCOMPARE(clientInserted.count(), 2);
    // rowsInserted carries the parent, the first row and the last row: 0 and 0 mean a single row
    // at the top.
    QCOMPARE(clientInserted.last().at(1).toInt(), 0);
    QCOMPARE(clientInserted.last().at(2).toInt(), 0);
    QCOMPARE(clientModel.text(0, ModelTableLog::ColumnId), QString::number(records));
    // The same id with one more field. The client has to recognise the record it already holds and
    // update it; a second insertion would show it twice.
    fifth.insert(QStringLiteral("ackDT"), QStringLiteral("2024-05-06T07:08:09"));
    client.insertClientRecords({fifth});
    QCOMPARE(clientInserted.count(), 2);
    QCOMPARE(clientRemoved.count(), 0);
    QCOMPARE(clientChanged.count(), 1);
    // With the newest first, ids 40 to 1 stand in rows 0 to 39, so record 5 is in row 35.
    const int fifthRow = clientModel.rowOfId(5);
    QCOMPARE(clientChanged.last().at(0).toModelIndex().row(), fifthRow);
    QVERIFY(clientModel.text(fifthRow, ModelTableLog::ColumnTime)
                .endsWith(QStringLiteral("(подтв: 06.05.2024 07:08:09)")));
    // The model was declared after the store and is destroyed before it, so the store must let go
    // of it first.
    client.setModelTableLog(nullptr);
}

// Records are trimmed when the journal has not been looked at for a while and holds more than the
// visible size with a margin of 10.
void TestJournalStore::trimKeepsWindowAndRebuildsLater()
{
    clearJournal();
    QStringList values;
    for (int id = 1; id <= 211; ++id)
        values.append(QStringLiteral("(%1, 1, '2024-03-01 10:00:00', 1, 'info', '')").arg(id));
    QVERIFY(db->adminExec(QStringLiteral("INSERT INTO events_log (id, objectID, openDT, "
                                         "messageID, mesType, args) VALUES ")
                          + values.join(QLatin1Char(','))));
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(store->getFullLogSize(), 211);
    QVERIFY(!store->fullogchksize()); // just used
    const qint64 now = clockNow().toSecsSinceEpoch();
    // Moves the last use ten minutes back instead of waiting. With 200 visible, 211 records are
    // more than 200 + 10 and are cut to 190, ids 22 to 211.
    store->setLastAccess(now - 600);
    QVERIFY(store->fullogchksize());
    QCOMPARE(store->getVisibleSize(), 200);
    QCOMPARE(store->getFullLogSize(), 190);
    QCOMPARE(store->getMinId(), 22);
    store->resetSizeLogToVisible();
    store->setLastAccess(now - 600);
    QVERIFY(!store->fullogchksize()); // 190 <= 199 + 10

    // A trim caused by a new row rebuilds the model half a second later.
    ModelTableLog model;
    store->setModelTableLog(&model);
    store->setLastAccess(now - 600);
    // Writing does not count as use, so the old access time stays in force. 190 records grow to
    // 210, more than 199 + 10, and are cut to 199 - 10 = 189.
    for (int i = 0; i < 20; ++i)
        write(1, QStringLiteral("Ещё"));
    // The rebuild is still to come here, while memory is already trimmed; the model catches up in
    // the wait below.
    QVERIFY(store->isRebuildPending());
    QCOMPARE(store->getFullLogSize(), 189);
    QTRY_COMPARE(model.rowCount(), 189);
    store->setModelTableLog(nullptr);
}

void TestJournalStore::heldJournalIsBoundedAndItsFiguresFollow()
{
    // The operator looks at the journal all the time (no trim for lack of use), and records
    // keep coming: what is held stays within the bound, and the oldest go first.
    clearJournal();
    const int limit = 200;
    // The limit is shared by all stores of the process and init() does not reset it, so it goes
    // back to the default at the end.
    WrapEventLogger::setHeldLimit(limit);
    QVERIFY(insertMinuteRecords(330));
    ModelTableLog model;
    store->setModelTableLog(&model);
    QSignalSpy statistics(store.get(), &WrapEventLogger::statisticLogUpdate);
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(store->getFullLogSize(), limit);
    // 330 records less the newest 200 leave 131 as the oldest, opened 131 minutes after midnight,
    // which is the 02:11 expected below.
    QCOMPARE(store->getMinId(), 131);
    QTRY_COMPARE(model.rowCount(), limit);
    QCOMPARE(statistics.last().at(0).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(2, 11)));
    QCOMPARE(statistics.last().at(1).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(5, 30)));
    QCOMPARE(statistics.last().at(2).toInt(), limit);

    // Each new record: the figures at once, the bound with some slack, the model with it.
    const QDateTime now(QDate(2024, 3, 2), QTime(9, 0));
    setClockOverride([now] { return now; });
    for (int i = 0; i < limit; ++i) {
        // Marks the journal as just used before each write, so the trim for lack of use stays out
        // of it and the bound alone is tested.
        store->setLastAccess(clockNow().toSecsSinceEpoch());
        QVERIFY(write(1, QStringLiteral("Ещё")) > 0);
        QCOMPARE(statistics.last().at(1).toDateTime(), now);
        QCOMPARE(statistics.last().at(2).toInt(), store->getFullLogSize());
        // The bound may be passed by up to half of itself, here to 300, so the oldest records need
        // not be removed at each write. 200 more records on top of 200 go beyond that, so a cut
        // must happen within the loop.
        QVERIFY(store->getFullLogSize() <= WrapEventLogger::heldLimit() + limit / 2);
    }
    QVERIFY(store->getMinId() > 131);
    const QMap<int, WrapEventLogger::SLog> held = store->fullLogSnapshot();
    // The map is ordered by id, so its first entry is the oldest record held, and the reported
    // start has to move along with it.
    QCOMPARE(statistics.last().at(0).toDateTime(), held.first().openDT);
    QTRY_COMPARE(model.rowCount(), store->getFullLogSize());
    setClockOverride({});
    store->setModelTableLog(nullptr);
    WrapEventLogger::setHeldLimit(WrapEventLogger::defaultHeldLimit);
}

void TestJournalStore::olderPagesGoOnPastTheBoundAndTheCurrentJournalComesBack()
{
    // The operator presses "Подгрузить еще данные" again and again: every page asked for is
    // shown, the bound dropping the newest records instead, at the other end of the table.
    clearJournal();
    // Room for two pages. The third page already forces records out, and the loop checks that they
    // are not taken from the page just loaded.
    const int limit = 1000;
    WrapEventLogger::setHeldLimit(limit);
    QVERIFY(insertMinuteRecords(2400));
    ModelTableLog model;
    store->setModelTableLog(&model);
    store->loadMore(2147483647, 0, 500);
    QCOMPARE(store->getMinId(), 1901);
    int oldest = 1901;
    while (oldest > 1) {
        store->loadMore(2147483647, 0, 500);
        // The pages start at 1401, 901, 401 and then 1, where qMax stops the last one from going
        // below the first id.
        const int pageFrom = qMax(1, oldest - 500);
        const QMap<int, WrapEventLogger::SLog> held = store->fullLogSnapshot();
        QCOMPARE(held.firstKey(), pageFrom);
        for (int id = pageFrom; id < oldest; ++id)
            QVERIFY2(held.contains(id), qPrintable(QString::number(id)));
        QVERIFY(held.size() <= limit + 100);
        oldest = pageFrom;
    }
    QVERIFY(store->isNewestDropped());
    QTRY_COMPARE(model.rowCount(), store->getFullLogSize());
    QCOMPARE(model.data(model.index(model.rowCount() - 1, 6)).toString(), QStringLiteral("1"));

    // A record written meanwhile is stored; the table the operator pages through stays.
    const int newest = write(1, QStringLiteral("Новая"));
    QCOMPARE(newest, 2401);
    QVERIFY(!row(newest).isEmpty());
    QVERIFY(!store->fullLogSnapshot().contains(newest));

    // "Текущие": the newest records again, the new one on top.
    store->returnToNewest();
    QVERIFY(!store->isNewestDropped());
    QCOMPARE(store->getMaxId(), newest);
    // One page of 500 ending with the new record: ids 1902 to 2401.
    QCOMPARE(store->getMinId(), newest - 499);
    QTRY_COMPARE(model.rowCount(), 500);
    QCOMPARE(model.data(model.index(0, 6)).toString(), QString::number(newest));
    store->setModelTableLog(nullptr);
    WrapEventLogger::setHeldLimit(WrapEventLogger::defaultHeldLimit);
}

void TestJournalStore::clientRecordsOfAPageAreSentAndReadBack()
{
    clearJournal();
    for (int i = 0; i < 10; ++i)
        QCOMPARE(write(1, QStringLiteral("Запись")), i + 1);
    QVariantList out;
    // Starts the list at id 4. Ids 4 to 10 would be seven records, but with 0 as the second
    // argument six are expected, and nine of ten below; passing 10 there gives all ten.
    store->getFormattedLogToSendReverse(4, 0, out);
    QCOMPARE(out.size(), 6);
    QCOMPARE(out.first().toMap().value("id").toInt(), 4);
    out.clear();
    store->getFormattedLogToSendReverse(2147483647, 0, out);
    QCOMPARE(out.size(), 9);
    QCOMPARE(out.first().toMap().value("id").toInt(), 1);
    out.clear();
    store->getFormattedLogToSendReverse(2147483647, 10, out);
    QCOMPARE(out.size(), 10);
    const QVariantMap first = out.first().toMap();
    // A missing time travels as an empty string and has to come back as an invalid QDateTime, not
    // as some default date.
    QCOMPARE(first.value("closeDT").toString(), QString());
    QCOMPARE(first.value("ackDT").toString(), QString());

    WrapEventLogger client;
    client.insertClientRecords(out);
    QCOMPARE(client.getFullLogSize(), 10);
    const WrapEventLogger::SLog back = client.fullLogSnapshot().value(1);
    QVERIFY(!back.closeDT.isValid());
    QCOMPARE(back.openDT, store->fullLogSnapshot().value(1).openDT);
    QCOMPARE(back.objectID, 1);

    QVariantList names;
    store->getFormattedTableName(names);
    // The name table follows the records: they were all written for object 1, so the second object
    // is not in it.
    QCOMPARE(names.size(), 1);
    QCOMPARE(names.first().toMap().value("name").toString(), QStringLiteral("Камера"));
}

void TestJournalStore::exportAndImportIntoEmptyDatabaseKeepRecords()
{
    clearJournal();
    const QJsonObject args {{QStringLiteral("v"), 5}};
    QCOMPARE(write(1, QStringLiteral("Экспорт"), args, 11, QStringLiteral("warning")), 1);
    QCOMPARE(write(2, QStringLiteral("Экспорт 2"), {}, 0, QStringLiteral("info")), 2);
    store->closeRecord(1, QDateTime(QDate(2024, 4, 1), QTime(1, 2, 3)));
    // Goes past 100 so that the file has keys of one, two and three digits. Sorted as text, "10"
    // would come before "2" and mix up the order on import.
    for (int id = 3; id <= 150; ++id)
        QVERIFY(write(1, QStringLiteral("Много")) == id);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs.json"));
    {
        ExportImportStream stream = createFileExportStream(path);
        store->exportData(stream);
        QCOMPARE(stream.json().size(), 150);
        const QJsonObject one = stream.json().value(QStringLiteral("1")).toObject();
        QCOMPARE(one.value(QStringLiteral("type")).toString(), QStringLiteral("W"));
        QCOMPARE(one.value(QStringLiteral("ses")).toInt(), 11);
        QCOMPARE(one.value(QStringLiteral("args")).toObject(), args);
        QVERIFY(one.contains(QStringLiteral("closeDT")));
        // The second record was written with session 0, and the key is left out instead of being
        // exported as 0.
        QVERIFY(!stream.json().value(QStringLiteral("2")).toObject().contains("ses"));
    }

    TestDatabase target(QStringLiteral("journalimport"));
    QVERIFY(target.create());
    QVERIFY(createModelSchema(target));
    // The new database needs whatever the records refer to: objects 1 and 2, and user 5 as the
    // owner of session 11.
    for (int id : {1, 2, 5})
        QVERIFY(insertObjectRow(target, id, "testObject"));
    QVERIFY(target.adminExec(QStringLiteral(
        "INSERT INTO sessions (id, userID, connectDT, fromIP) VALUES (11, 5, NOW(), 'local')")));
    WrapEventLogger fresh;
    // The counter still stands at 150 from the writes above. It is shared by the process, so it is
    // reset to import as a newly started program would.
    WrapEventLogger::lastLogId = 0;
    ExportImportStream in = createFileImportStream(path);
    QVERIFY(!in.failed());
    fresh.importData(in);
    const auto rows = target.adminQuery(QStringLiteral("SELECT * FROM events_log ORDER BY id"));
    QCOMPARE(rows.size(), 150);
    // The file's keys are numbered in the order of their numbers ("2" before "10"), so the
    // records keep their order: the second record is the second again.
    QCOMPARE(rows.at(0).value(QStringLiteral("mesType")).toString(), QStringLiteral("warning"));
    QCOMPARE(rows.at(1).value(QStringLiteral("mesType")).toString(), QStringLiteral("info"));
    QCOMPARE(Messages::getMessageText(rows.at(1).value(QStringLiteral("messageID")).toInt()),
             QStringLiteral("Экспорт 2"));
    // The first two records are checked one by one above; the other 148 share one text.
    for (int i = 2; i < rows.size(); ++i)
        QCOMPARE(Messages::getMessageText(rows.at(i).value(QStringLiteral("messageID")).toInt()),
                 QStringLiteral("Много"));
    QCOMPARE(rows.at(0).value(QStringLiteral("ackSession")).toInt(), 11);
    QCOMPARE(rows.at(0).value(QStringLiteral("closeDT")).toDateTime(),
             QDateTime(QDate(2024, 4, 1), QTime(1, 2, 3)));
    QCOMPARE(QJsonDocument::fromJson(rows.at(0).value("args").toByteArray()).object(), args);
    QCOMPARE(WrapEventLogger::lastLogId, 150);

    // A second import never replaces a row: it numbers after every id in use.
    fresh.importData(createFileImportStream(path));
    QCOMPARE(target.adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 300);
    QCOMPARE(target.adminQuery(QStringLiteral("SELECT MAX(id) AS m FROM events_log"))
                 .first()
                 .value("m")
                 .toInt(),
             300);
    // The imports above went into the second database through the shared connector. It is opened
    // on the first one again before the second goes out of scope.
    QVERIFY(db->openConnector());
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the code that moc
// generates for it has to be included below.
VELTONIMAR_TEST_MAIN(TestJournalStore)

#include "tst_journalstore.moc"
