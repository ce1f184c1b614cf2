#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QLabel>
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

    // The window's clock: the outage is found at 10:00:04 and ends at 10:01:24.
    const QDateTime found(QDate(2024, 6, 3), QTime(10, 0, 4));
    setClockOverride([found] { return found; });
    HintWindow *hint = HintWindow::instance();
    const auto lostRows = [hint, lost] {
        int n = 0;
        for (void *owner : hint->activeRows())
            n += owner == lost ? 1 : 0;
        return n;
    };
    QCOMPARE(lostRows(), 0);
    QVERIFY(server.stop());
    tick();
    // Shown at once: the pop-up's row with the alarm's sound, and the status line.
    QCOMPARE(lostRows(), 1);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->getSoundState(), int(HintWindow::SoundError));
    QCOMPARE(window.databaseLostSince(), found);
    auto *state = window.findChild<QLabel *>(QStringLiteral("dbStateLabel"));
    QVERIFY(state);
    QVERIFY(state->isVisibleTo(&window));
    QVERIFY2(state->text().contains(QStringLiteral("03.06.2024 10:00:04")),
             qPrintable(state->text()));
    setClockOverride([found] { return found.addSecs(8); });
    for (int i = 0; i < 2; ++i)
        tick();
    QVERIFY(!DBConnector::instance()->isConnected());
    QCOMPARE(lost->getState(), int(VeltoEvent::StateActive));
    QCOMPARE(restored->getState(), int(VeltoEvent::StateOff));
    QCOMPARE(lostEntries(), 1);
    QCOMPARE(lostRows(), 1);

    const QDateTime back = found.addSecs(80);
    setClockOverride([back] { return back; });
    QVERIFY(server.start());
    tick();
    tick();
    QVERIFY(DBConnector::instance()->isConnected());
    QCOMPARE(lost->getState(), int(VeltoEvent::StateOff));
    QVERIFY(VeltoEvent::isRaisedState(restored->getState()));
    QVERIFY(!window.databaseLostSince().isValid());
    QVERIFY(!state->isVisibleTo(&window));
    // Acknowledged by itself with the return: its row goes.
    QCOMPARE(lostRows(), 0);
    // The outage is in the journal once, opened when it was found and closed when it ended.
    ManagedConnection mc;
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT e.openDT, e.closeDT FROM events_log e JOIN messages m ON "
                                  "m.id = e.messageID WHERE m.messageText = ?"),
                   {lostText});
    QVERIFY(!mc.lastQueryFailed());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("openDT")).toDateTime(), found);
    QCOMPARE(rows.first().value(QStringLiteral("closeDT")).toDateTime(), back);
    setClockOverride({});
}

VELTONIMAR_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
