// The journal across a stopped and restarted database server: what is journaled, acknowledged,
// returned to normal and commented while the server is away is written when it is back, with
// the times it happened, in order and once; a record whose id another workstation took
// meanwhile is stored under a free one and its changes follow it. What waits is on the disk
// as well: a program that ends (or is killed) while the server is away leaves it in its
// pending file, and the next run writes it, once, also a record the killed run had stored
// just before it ended; a broken file loses nothing else.

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/zrwdbconnection.h"
#include "events/messages.h"
#include "events/wrapeventlogger.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/session.h"
#include "users/user.h"

#include "logfiles.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

class ConfirmingUser : public User
{
public:
    bool canConfirmEvents() const override { return true; }
};

int entrySender = 0;

} // namespace

class TestJournalOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void changesMadeWhileTheServerIsAwayAreWrittenInOrderOnceItIsBack();
    void recordWhoseIdWasTakenMeanwhileMovesAndItsChangesFollow();
    void keptWritesOutliveTheProgramAndAreWrittenOnceByTheNextRun();
    void recordStoredJustBeforeAKillIsNotStoredAgain_data();
    void recordStoredJustBeforeAKillIsNotStoredAgain();
    void brokenPendingFileLosesNothingElse_data();
    void brokenPendingFileLosesNothingElse();

private:
    int write(int objectId, const QString &text);
    // A new store, as the next run of the program has, on the pending file.
    void restartStore(const QString &path);
    int rowsWithText(const QString &text) const;
    QString pendingPath() const;
    QVariantMap row(int id) const;
    bool stopServer();
    bool startServer();
    bool reopenAdmin();

    std::unique_ptr<QTemporaryDir> dir;
    QTemporaryDir programDir;
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<WrapEventLogger> store;
    TestContainer camera {QStringLiteral("testObject"), QStringLiteral("Камера")};
    ConfirmingUser boss;
    Session *bossSession = nullptr;
};

void TestJournalOutage::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(programDir.isValid());
    programDirPath() = programDir.path();
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QVERIFY(QDir().mkpath(base));
    // A server of this test's own: it is stopped while the shared one serves the others.
    dir.reset(new QTemporaryDir(base + QStringLiteral("/journaloutage-XXXXXX")));
    QVERIFY(dir->isValid());
    server.reset(new PrivateServer(dir->path() + QStringLiteral("/mariadb")));
    QVERIFY(server->start());
    db.reset(new TestDatabase(QStringLiteral("journaloutage"), server->credentials()));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    for (int id : {1, 5})
        QVERIFY(insertObjectRow(*db, id, "testObject"));
    camera.setId(1);
    boss.setId(5);
    getApplication()->addObject(&camera);
    QVERIFY(db->adminExec(QStringLiteral(
        "INSERT INTO sessions (id, userID, connectDT, fromIP) VALUES (11, 5, NOW(), 'local')")));
    bossSession = Session::create(&boss, QStringLiteral("local"), QDateTime::currentDateTime(),
                                  QDateTime(), 11);
    Session::setCurrent(bossSession);
    QVERIFY(db->openConnector());
    Messages::loadMessages();
    // Statements of the GUI thread give up at once while the server is away.
    DB::ZrwDbConnection::setReconnectPauseMs(50);
    DB::ZrwDbConnection::setGuiReconnectLimitMs(0);
}

void TestJournalOutage::cleanupTestCase()
{
    setClockOverride({});
    store.reset();
    db.reset();
    if (server)
        server->stop();
}

void TestJournalOutage::init()
{
    if (!DBConnector::instance()->checkConnection())
        QVERIFY(startServer());
    QFile::remove(pendingPath());
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM events_log")));
    store.reset(new WrapEventLogger);
    WrapEventLogger::lastLogId = 0;
    WrapEventLogger::startupLoading = false;
    journalEnabled = true;
    setClockOverride({});
}

int TestJournalOutage::write(int objectId, const QString &text)
{
    QSignalSpy added(store.get(), &WrapEventLogger::logIsAdded);
    store->saveUserLog(objectId, text, QJsonObject(), 11, QStringLiteral("error"), &entrySender);
    return added.count() == 1 ? added.first().at(1).toInt() : -100;
}

void TestJournalOutage::restartStore(const QString &path)
{
    store.reset(new WrapEventLogger);
    WrapEventLogger::lastLogId = 0;
    QVERIFY(store->openPendingFile(path));
}

int TestJournalOutage::rowsWithText(const QString &text) const
{
    return db
        ->adminQuery(QStringLiteral("SELECT e.id FROM events_log e JOIN messages m ON m.id = "
                                    "e.messageID WHERE m.messageText = ?"),
                     {text})
        .size();
}

QString TestJournalOutage::pendingPath() const
{
    return programDir.filePath(QStringLiteral("JournalPending_test/journaloutage.jsonl"));
}

QVariantMap TestJournalOutage::row(int id) const
{
    const auto rows = db->adminQuery(QStringLiteral("SELECT * FROM events_log WHERE id = ?"), {id});
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

bool TestJournalOutage::stopServer()
{
    // The window's periodic check finds the server gone.
    return server->stop() && !DBConnector::instance()->checkConnection();
}

bool TestJournalOutage::startServer()
{
    return server->start() && reopenAdmin() && DBConnector::instance()->checkConnection();
}

bool TestJournalOutage::reopenAdmin()
{
    return db->reopenAdmin() && db->adminExec(QStringLiteral("USE `%1`").arg(db->name()));
}

void TestJournalOutage::changesMadeWhileTheServerIsAwayAreWrittenInOrderOnceItIsBack()
{
    const QDateTime day(QDate(2024, 5, 6), QTime(10, 0));
    setClockOverride([day] { return day; });
    const int before = write(1, QStringLiteral("До сбоя"));
    QCOMPARE(before, 1);

    QVERIFY(stopServer());
    // A raise while the server is away: answered at once, with the time it happened.
    const QDateTime raised = day.addSecs(30);
    setClockOverride([raised] { return raised; });
    const int during = write(1, QStringLiteral("Во время сбоя"));
    QCOMPARE(during, 2);
    QCOMPARE(store->fullLogSnapshot().value(during).openDT, raised);
    // The earlier record acknowledged and commented, the new one returned to normal.
    const QDateTime acked = day.addSecs(40);
    store->ackRecord(before, acked, bossSession);
    store->addComment(before, QStringLiteral("Причина известна"), bossSession);
    const QDateTime returned = day.addSecs(50);
    store->closeRecord(during, returned);
    // The journal tab shows it all already.
    QCOMPARE(store->fullLogSnapshot().value(before).ackDT, acked);
    QCOMPARE(store->fullLogSnapshot().value(during).closeDT, returned);
    QCOMPARE(store->pendingWrites(), 4);
    QVERIFY(!store->writePending());
    QCOMPARE(store->pendingWrites(), 4);

    QVERIFY(startServer());
    QVERIFY(store->writePending());
    QCOMPARE(store->pendingWrites(), 0);
    const QVariantMap first = row(before);
    QCOMPARE(first.value(QStringLiteral("ackDT")).toDateTime(), acked);
    QCOMPARE(first.value(QStringLiteral("ackSession")).toInt(), 11);
    QVERIFY(QJsonDocument::fromJson(first.value(QStringLiteral("args")).toByteArray())
                .object()
                .value(QStringLiteral("comment"))
                .toString()
                .endsWith(QStringLiteral(" - Причина известна\n")));
    const QVariantMap second = row(during);
    QCOMPARE(second.value(QStringLiteral("openDT")).toDateTime(), raised);
    QCOMPARE(second.value(QStringLiteral("closeDT")).toDateTime(), returned);
    QCOMPARE(Messages::getMessageText(second.value(QStringLiteral("messageID")).toInt()),
             QStringLiteral("Во время сбоя"));
    // Written once: nothing is left to write again, and the next record follows them.
    QVERIFY(store->writePending());
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 2);
    setClockOverride([day] { return day.addSecs(60); });
    QCOMPARE(write(1, QStringLiteral("После сбоя")), 3);
}

void TestJournalOutage::recordWhoseIdWasTakenMeanwhileMovesAndItsChangesFollow()
{
    QCOMPARE(write(1, QStringLiteral("До сбоя")), 1);
    QVERIFY(stopServer());
    const int kept = write(1, QStringLiteral("Во время сбоя"));
    QCOMPARE(kept, 2);
    const QDateTime returned(QDate(2024, 5, 7), QTime(8, 0));
    store->closeRecord(kept, returned);

    QVERIFY(server->start());
    QVERIFY(reopenAdmin());
    // Another workstation on the same database wrote id 2 first.
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, mesType, args) "
                       "VALUES (2, 1, NOW(), 1, 'info', 'чужая')")));
    QVERIFY(DBConnector::instance()->checkConnection());
    QVERIFY(store->writePending());
    QCOMPARE(store->storedId(kept), 3);
    QCOMPARE(row(2).value(QStringLiteral("args")).toString(), QStringLiteral("чужая"));
    QVERIFY(row(2).value(QStringLiteral("closeDT")).isNull());
    QCOMPARE(row(3).value(QStringLiteral("closeDT")).toDateTime(), returned);
    QVERIFY(store->fullLogSnapshot().contains(3));
    QVERIFY(!store->fullLogSnapshot().contains(2));
    // A later change made under the id it was handed out with reaches the stored record.
    const QDateTime acked = returned.addSecs(5);
    store->ackRecord(kept, acked, bossSession);
    QCOMPARE(row(3).value(QStringLiteral("ackDT")).toDateTime(), acked);
    QVERIFY(row(2).value(QStringLiteral("ackDT")).isNull());
}

void TestJournalOutage::keptWritesOutliveTheProgramAndAreWrittenOnceByTheNextRun()
{
    const QString path = pendingPath();
    QVERIFY(store->openPendingFile(path));
    const QDateTime day(QDate(2024, 6, 3), QTime(9, 0));
    setClockOverride([day] { return day; });
    const int before = write(1, QStringLiteral("До сбоя"));
    QCOMPARE(before, 1);
    // Nothing waits while the server answers: no file.
    QVERIFY(!QFile::exists(path));

    QVERIFY(stopServer());
    const QDateTime raised = day.addSecs(30);
    setClockOverride([raised] { return raised; });
    const int during = write(1, QStringLiteral("Тревога во время сбоя"));
    QCOMPARE(during, 2);
    const QDateTime acked = day.addSecs(40);
    store->ackRecord(before, acked, bossSession);
    store->addComment(before, QStringLiteral("Известно"), bossSession);
    const QDateTime returned = day.addSecs(50);
    store->closeRecord(during, returned);
    QCOMPARE(store->pendingWrites(), 4);
    // Each on the disk as it was made, for the owner only.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), 4);
    file.close();
    QCOMPARE(QFileInfo(path).permissions() & 0x0777,
             QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0777,
             QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

    // The program ends while the server is still away; the next run starts while it is away
    // too: it takes up the waiting writes, and what it journals itself follows them.
    restartStore(path);
    QCOMPARE(store->pendingWrites(), 4);
    QVERIFY(!store->writePending());
    const QDateTime later = day.addSecs(70);
    setClockOverride([later] { return later; });
    QCOMPARE(write(1, QStringLiteral("Запуск во время сбоя")), 3);
    QCOMPARE(store->pendingWrites(), 5);

    // A third run, the server back at last.
    restartStore(path);
    QCOMPARE(store->pendingWrites(), 5);
    QVERIFY(startServer());
    QVERIFY(store->writePending());
    QCOMPARE(store->pendingWrites(), 0);
    QVERIFY(!QFile::exists(path));
    const QVariantMap first = row(before);
    QCOMPARE(first.value(QStringLiteral("ackDT")).toDateTime(), acked);
    QCOMPARE(first.value(QStringLiteral("ackSession")).toInt(), 11);
    QCOMPARE(first.value(QStringLiteral("args")).toString().count(QStringLiteral("Известно")), 1);
    const QVariantMap second = row(during);
    QCOMPARE(second.value(QStringLiteral("openDT")).toDateTime(), raised);
    QCOMPARE(second.value(QStringLiteral("closeDT")).toDateTime(), returned);
    QCOMPARE(Messages::getMessageText(second.value(QStringLiteral("messageID")).toInt()),
             QStringLiteral("Тревога во время сбоя"));
    QCOMPARE(row(3).value(QStringLiteral("openDT")).toDateTime(), later);
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 3);

    // Nothing is left for a fourth run to write again.
    restartStore(path);
    QCOMPARE(store->pendingWrites(), 0);
    QVERIFY(store->writePending());
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), 3);
}

void TestJournalOutage::recordStoredJustBeforeAKillIsNotStoredAgain_data()
{
    QTest::addColumn<bool>("idTaken");
    QTest::addColumn<int>("storedAs");
    QTest::newRow("under its own id") << false << 2;
    QTest::newRow("under the next id, another workstation took its own") << true << 3;
}

void TestJournalOutage::recordStoredJustBeforeAKillIsNotStoredAgain()
{
    QFETCH(bool, idTaken);
    QFETCH(int, storedAs);
    const QString path = pendingPath();
    QVERIFY(store->openPendingFile(path));
    QCOMPARE(write(1, QStringLiteral("До сбоя")), 1);
    QVERIFY(stopServer());
    const int kept = write(1, QStringLiteral("Сработка во время сбоя"));
    QCOMPARE(kept, 2);
    const QDateTime returned(QDate(2024, 6, 4), QTime(7, 30));
    store->closeRecord(kept, returned);
    // The file as a kill leaves it between the insert of the record and the line that
    // says it is written.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray atTheKill = file.readAll();
    file.close();

    QVERIFY(server->start());
    QVERIFY(reopenAdmin());
    if (idTaken)
        QVERIFY(db->adminExec(
            QStringLiteral("INSERT INTO events_log (id, objectID, openDT, messageID, mesType, "
                           "args) VALUES (2, 1, NOW(), 1, 'info', 'чужая')")));
    QVERIFY(DBConnector::instance()->checkConnection());
    // Only the insert of the record goes in before the kill.
    QVERIFY(store->writePending());
    QVERIFY(db->adminExec(QStringLiteral("UPDATE events_log SET closeDT = NULL WHERE id = ?"),
                          {storedAs}));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(atTheKill);
    file.close();

    restartStore(path);
    QCOMPARE(store->pendingWrites(), 2);
    QVERIFY(store->writePending());
    QCOMPARE(rowsWithText(QStringLiteral("Сработка во время сбоя")), 1);
    QCOMPARE(store->storedId(kept), storedAs);
    QCOMPARE(row(storedAs).value(QStringLiteral("closeDT")).toDateTime(), returned);
    if (idTaken) {
        QCOMPARE(row(2).value(QStringLiteral("args")).toString(), QStringLiteral("чужая"));
        QVERIFY(row(2).value(QStringLiteral("closeDT")).isNull());
    }
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM events_log")).size(), idTaken ? 3 : 2);
}

void TestJournalOutage::brokenPendingFileLosesNothingElse_data()
{
    // The file holds a new record, its acknowledgement and its return, one a line; the
    // damage is done to one of them, or to all.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("returned");
    QTest::newRow("the last line cut short by a kill") << "cut last" << 2 << true << false;
    QTest::newRow("a line in the middle damaged") << "damage middle" << 2 << false << true;
    QTest::newRow("a line that tells no write") << "unknown middle" << 2 << false << true;
    QTest::newRow("noise in place of every line") << "noise" << 0 << false << false;
}

void TestJournalOutage::brokenPendingFileLosesNothingElse()
{
    QFETCH(QString, damage);
    QFETCH(int, waiting);
    QFETCH(bool, acknowledged);
    QFETCH(bool, returned);
    const QString path = pendingPath();
    QVERIFY(store->openPendingFile(path));
    QVERIFY(stopServer());
    const int kept = write(1, QStringLiteral("Сработка в повреждённом файле"));
    QCOMPARE(kept, 1);
    store->ackRecord(kept, QDateTime(QDate(2024, 6, 5), QTime(8, 0)), bossSession);
    store->closeRecord(kept, QDateTime(QDate(2024, 6, 5), QTime(8, 5)));
    store.reset();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QCOMPARE(lines.size(), 4); // three lines and the empty text after the last line end
    if (damage == QLatin1String("cut last"))
        lines[2] = lines[2].left(lines[2].size() / 2), lines.removeLast();
    else if (damage == QLatin1String("damage middle"))
        lines[1] = "{\"seq\":2,\"op\":\"ack\",\"id\":1,\"dt\":\"2024-06-";
    else if (damage == QLatin1String("unknown middle"))
        lines[1] = "{\"seq\":2,\"op\":\"erase\",\"id\":1}";
    else
        lines = {QByteArray("\x01\x02\xff garbage"), QByteArray("}{"), QByteArray("[1,2]")};
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join('\n'));
    file.close();

    QVERIFY(startServer());
    restartStore(path);
    QCOMPARE(store->pendingWrites(), waiting);
    QVERIFY(store->writePending());
    const QVariantMap stored = row(kept);
    QCOMPARE(stored.isEmpty(), waiting == 0);
    QCOMPARE(!stored.value(QStringLiteral("ackDT")).isNull(), acknowledged);
    QCOMPARE(!stored.value(QStringLiteral("closeDT")).isNull(), returned);
    // The log tells it, and the file as it was is kept beside for a person to look at.
    QVERIFY(readLogFolder(debugLogFolder(DebugLogs::db()))
                .contains(QStringLiteral("unreadable lines left out")));
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile::remove(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first());
}

VELTONIMAR_TEST_MAIN(TestJournalOutage)

#include "tst_journaloutage.moc"
