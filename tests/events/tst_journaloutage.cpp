// The journal across a stopped and restarted database server: what is journaled, acknowledged,
// returned to normal and commented while the server is away is written when it is back, with
// the times it happened, in order and once; a record whose id another workstation took
// meanwhile is stored under a free one and its changes follow it.

#include "app/iveltoapplication.h"
#include "base/clock.h"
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

private:
    int write(int objectId, const QString &text);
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

VELTONIMAR_TEST_MAIN(TestJournalOutage)

#include "tst_journaloutage.moc"
