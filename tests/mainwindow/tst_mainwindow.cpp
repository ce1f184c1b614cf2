#include "app/iveltoapplication.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QtTest>

#include <memory>

// The main window's fall-back to the guest: after the user's inactivity time, not while he
// types.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void guestTakesOverAfterInactivityButNotWhileTyping();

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

void TestMainWindow::guestTakesOverAfterInactivityButNotWhileTyping()
{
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
    window.checkInactivity();
    QCOMPARE(User::currentUser(), AnonimousUser::instance());
}

VELTONIMAR_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
