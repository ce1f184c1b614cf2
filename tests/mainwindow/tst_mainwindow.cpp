#include "app/iveltoapplication.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The main window's fall-back to the guest (after the user's inactivity time, not while he
// types; on a client also handed to the serving workstation) and its database check.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void guestTakesOverAfterInactivityButNotWhileTyping_data();
    void guestTakesOverAfterInactivityButNotWhileTyping();
    void lostDatabaseIsRaisedOnceAndJournaledWhenTheServerIsBack();

private:
    std::unique_ptr<TestDatabase> db;
};

void TestMainWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    db.reset(new TestDatabase(QStringLiteral("mainwindow")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
}

void TestMainWindow::guestTakesOverAfterInactivityButNotWhileTyping_data()
{
    QTest::addColumn<bool>("client");
    QTest::newRow("workstation of its own") << false;
    QTest::newRow("client workstation") << true;
}

void TestMainWindow::guestTakesOverAfterInactivityButNotWhileTyping()
{
    QFETCH(bool, client);
    QList<QPair<QString, QString>> handed;
    // The hook goes with the test, also when a check fails half-way.
    struct HandoffReset
    {
        ~HandoffReset() { User::setClientLoginHandoff({}); }
    } reset;
    if (client)
        User::setClientLoginHandoff([&handed](const QString &name, const QString &password) {
            handed.append({name, password});
        });
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    AdminUser *admin = AdminUser::instance();
    QVERIFY(admin->login(QStringLiteral("Пароль1")));
    admin->setAutoExitMinutes(1);
    QCOMPARE(User::currentUser(), admin);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // One minute is 15 checks of 4 s; the 16th without activity hands over.
    for (int i = 0; i < 15; ++i)
        window.checkInactivity();
    QCOMPARE(User::currentUser(), admin);
    // A key press is activity, as a moved pointer is: the count starts again.
    QTest::keyClick(&window, Qt::Key_A);
    window.checkInactivity();
    QCOMPARE(window.inactiveChecks(), 0);
    for (int i = 0; i < 15; ++i)
        window.checkInactivity();
    QCOMPARE(User::currentUser(), admin);
    QVERIFY(handed.isEmpty());
    window.checkInactivity();
    // The local fall-back holds on a client too, until the server's answer.
    QCOMPARE(User::currentUser(), AnonimousUser::instance());
    const QList<QPair<QString, QString>> expected = client
        ? QList<QPair<QString, QString>> {{QStringLiteral("Гость"), QString()}}
        : QList<QPair<QString, QString>> {};
    QCOMPARE(handed, expected);
    // The guest is not handed again while nobody else is current.
    for (int i = 0; i < 20; ++i)
        window.checkInactivity();
    QCOMPARE(handed, expected);
}

void TestMainWindow::lostDatabaseIsRaisedOnceAndJournaledWhenTheServerIsBack()
{
    // A server of this test's own: it is stopped under the running check, while the shared
    // one serves the other tests.
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QVERIFY(QDir().mkpath(base));
    QTemporaryDir dir(base + QStringLiteral("/dblost-XXXXXX"));
    QVERIFY(dir.isValid());
    PrivateServer server(dir.path() + QStringLiteral("/mariadb"));
    QVERIFY(server.start());
    TestDatabase db(QStringLiteral("dblost"), server.credentials());
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // Entries of the application's events are the current user's.
    QVERIFY(insertObjectRow(db, User::currentUser()->getId(), "user"));
    logProcessor.start();
    // Statements of the GUI thread give up soon while the server is away.
    DB::ZrwDbConnection::setReconnectPauseMs(50);
    DB::ZrwDbConnection::setGuiReconnectLimitMs(200);

    VeltoEvent *lost = getApplication()->getDbLostEvent();
    VeltoEvent *restored = getApplication()->getDbRestoreEvent();
    const QString lostText = lost->getMessage();
    MainWindow window;
    window.setDatabaseEvents(lost, restored);
    QSignalSpy entries(&logProcessor, &LogProcessor::sigAddLog);
    const auto lostEntries = [&entries, &lostText] {
        int n = 0;
        for (const QList<QVariant> &entry : qAsConst(entries))
            n += entry.at(1).toString() == lostText ? 1 : 0;
        return n;
    };
    const auto tick = [&window] {
        window.checkDatabase();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    tick();
    QVERIFY(DBConnector::instance()->isConnected());
    QCOMPARE(lost->getState(), int(VeltoEvent::StateOff));
    QVERIFY(VeltoEvent::isRaisedState(restored->getState()));

    QVERIFY(server.stop());
    for (int i = 0; i < 3; ++i)
        tick();
    QVERIFY(!DBConnector::instance()->isConnected());
    QCOMPARE(lost->getState(), int(VeltoEvent::StateActive));
    QCOMPARE(restored->getState(), int(VeltoEvent::StateOff));
    QCOMPARE(lostEntries(), 1);

    QVERIFY(server.start());
    tick();
    tick();
    QVERIFY(DBConnector::instance()->isConnected());
    QCOMPARE(lost->getState(), int(VeltoEvent::StateOff));
    QVERIFY(VeltoEvent::isRaisedState(restored->getState()));
    // The outage is in the journal once, and closed.
    ManagedConnection mc;
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT e.closeDT FROM events_log e JOIN messages m ON m.id = e.messageID "
                       "WHERE m.messageText = ?"),
        {lostText});
    QVERIFY(!mc.lastQueryFailed());
    QCOMPARE(rows.size(), 1);
    QVERIFY(!rows.first().value(QStringLiteral("closeDT")).isNull());
}

VELTONIMAR_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
