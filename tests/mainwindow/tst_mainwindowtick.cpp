// What the main window does on its own: the 4000 ms tick in its order (database, alarm count,
// further work, status line, keep-awake, inactivity), the status line and title, the journal
// trim and the automatic log-out of idle users, the low-memory line, closing and hiding by the
// user's rights and the tray's menu. The clock, the pointer and the memory status are the
// test's; users and the journal are real.

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/freememory.h"
#include "base/settingsfile.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "logfiles.h"
#include "mainwindow/keepawake.h"
#include "mainwindow/mainwindow.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "recorders.h"
#include "testapplication.h"
#include "users/user.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

// Drives real MainWindow objects by calling their tick steps directly, then reads the result from
// the title, the status label, the journal's signals, the log folder and the current user. The
// database fixture is set up once and serves every test, and the current user, the settings, the
// memory file and the clock value outlive a single test. For that reason init puts the guest, the
// hide setting and the memory figures back before each run, and cleanup removes the objects a test
// created. The clock value is not reset there, so a test that moves it turns it back itself.
class TestMainWindowTick : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these four slots by name: the TestCase pair runs once around the whole class,
    // init and cleanup run around every test and, for a data-driven test, around every row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // A slot ending in _data fills the table for the slot of the same name without the suffix,
    // which Qt Test then runs once per row.
    void workingTimeText_data();
    void workingTimeText();
    void statusLineShowsVersionDateFreeMemoryAndWorkingTime();
    void titleTakesTheApplicationsCounts();
    void tickRunsItsStepsInOrderAndAsksToStayAwakeOnce();
    void journalShrinksAfter152IdleTicksThenEvery151WhoeverIsLoggedIn();
    void idleUserIsLoggedOutAfter15TicksPerMinute_data();
    void idleUserIsLoggedOutAfter15TicksPerMinute();
    void fallBackToTheGuestIsJournaledShownAndNamedInTheTitleAtOnce();
    void keyPressesKeepATypingUserLoggedIn();
    void titleNamesTheUserAtOnceAfterALogin();
    void lowMemoryIsLoggedOncePerDistinctValue();
    void closingFollowsTheRightAndTheHideSetting_data();
    void closingFollowsTheRightAndTheHideSetting();
    void stopEndsWhateverTheRightAndTheHideSetting();
    void trayMenuOffersItsFiveEntriesAndOneLoginForm();

private:
    void writeMeminfo(qint64 totalKb, qint64 availableKb);
    User *userWith(const QString &name, bool mayClose, int autoExitMinutes);
    // Reads the log from disk at each call, so a caller that wants only its own lines has to
    // compare two readings.
    static QString systemLog() { return readLogFolder(debugLogRoot() + QStringLiteral("/System")); }

    ModelFixture fixture;
    // Stands in for the system's memory file. It is a member because the file has to exist, under
    // one name, for as long as setMeminfoPath points to it.
    QTemporaryFile meminfo;
    // The time the clock override hands out. It moves only when a test assigns it, so expected
    // times can be written as literals.
    QDateTime now;
};

void TestMainWindowTick::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp reports failure as a text and success as an empty string, so the text itself becomes
    // the failure message.
    const QString failed = fixture.setUp(QStringLiteral("mainwindowtick"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    logProcessor.start();
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
    // A QTemporaryFile has no file name until it is opened, so this comes before setMeminfoPath.
    QVERIFY(meminfo.open());
    setMeminfoPath(meminfo.fileName());
    // Replaces the real keep-awake request for the whole run, so that ticks in these tests do not
    // reach the system.
    KeepAwake::setRequest([] { return -1; });
    now = QDateTime(QDate(2025, 3, 7), QTime(8, 0));
    // The lambda reads the member at each call, so assigning now moves the clock at once. It holds
    // this, which is why cleanupTestCase clears the override before the object goes.
    setClockOverride([this] { return now; });
}

void TestMainWindowTick::init()
{
    QVERIFY(AnonimousUser::instance()->login(QString()));
    // With the key removed, a test starts from the setting's default, whatever an earlier closing
    // test stored there.
    settingsStore()->remove(QStringLiteral("StartAndClose/HideWhenClosed"));
    // 8 GB in total with 4 GB available is half in use, which keeps the low-memory line out of
    // tests that are not about it.
    writeMeminfo(8 * 1024 * 1024, 4 * 1024 * 1024);
}

void TestMainWindowTick::cleanup()
{
    // The guest takes over first, so that a user created by the test is no longer the current one
    // when the objects are deleted. The guest and the administrator are then registered again for
    // the next test, with the password the tests log in with.
    AnonimousUser::instance()->login(QString());
    fixture.deleteObjects(getApplication());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("Пароль1"));
}

void TestMainWindowTick::cleanupTestCase()
{
    setClockOverride({});
    setMeminfoPath(QString());
    KeepAwake::setRequest({});
    fixture.tearDown();
}

// Rewrites the file from the start in the layout of Linux's /proc/meminfo, with both figures in
// kB. MemFree is a token 1 kB, so a reader that took it instead of MemAvailable would fail the
// expected figures.
void TestMainWindowTick::writeMeminfo(qint64 totalKb, qint64 availableKb)
{
    QFile file(meminfo.fileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        QStringLiteral("MemTotal:       %1 kB\nMemFree:        1 kB\nMemAvailable:   %2 kB\n")
            .arg(totalKb)
            .arg(availableKb)
            .toLatin1());
}

// Creates a user through the application, so that cleanup can delete it with the other objects.
// The password is reset to the default, which is what callers pass to login. Returns null if no
// User could be created, and callers check for that. An autoExitMinutes of 0 means the user is
// never logged out for idleness.
User *TestMainWindowTick::userWith(const QString &name, bool mayClose, int autoExitMinutes)
{
    auto *user = qobject_cast<User *>(getApplication()->createObject(User::staticTypeName()));
    if (!user)
        return nullptr;
    user->setName(name);
    user->setEditCanCloseProgRole(mayClose);
    user->setAutoExitMinutes(unsigned(autoExitMinutes));
    user->resetPasswordToDefault();
    return user;
}

void TestMainWindowTick::workingTimeText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64(0) << QStringLiteral("0дн. 00:00:00");
    QTest::newRow("one second") << qint64(1) << QStringLiteral("0дн. 00:00:01");
    // 86399 is the last second before the day count changes: the hours reach 23 and the days stay
    // at 0.
    QTest::newRow("a day less a second") << qint64(86399) << QStringLiteral("0дн. 23:59:59");
    // The days are not limited to two digits, while hours, minutes and seconds are padded to two:
    // 3:04:05 becomes 03:04:05.
    QTest::newRow("100 days 3:04:05")
        << qint64(100 * 86400 + 3 * 3600 + 4 * 60 + 5) << QStringLiteral("100дн. 03:04:05");
}

void TestMainWindowTick::workingTimeText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::workingTimeText(seconds), text);
}

void TestMainWindowTick::statusLineShowsVersionDateFreeMemoryAndWorkingTime()
{
    // The window is built at this time, and the working time is counted from there.
    const QDateTime start = now;
    MainWindow window;
    window.setVersionNumber(QStringLiteral("2.8.2"));
    // 512 * 1024 kB is the 512 МБ expected in the line.
    writeMeminfo(8 * 1024 * 1024, 512 * 1024);
    // 100 days after 7 March is 15 June, so the date and the working time in the expected text
    // both follow from this one step.
    now = start.addSecs(100 * 86400 + 3 * 3600 + 4 * 60 + 5);
    window.updateStatusLine();
    auto *label = window.findChild<QLabel *>(QStringLiteral("versionLabel"));
    QVERIFY(label);
    // The start was at 08:00 on 7 March; the line carries the date of now.
    QCOMPARE(label->text(),
             QStringLiteral(" Версия 2.8.2. Дата:15.06.2025. Свободно:512 МБ. "
                            "Отработано: 100дн. 03:04:05"));
    // Later tests count on 08:00 on 7 March, such as the closing test with its journaled end time.
    now = start;
}

void TestMainWindowTick::titleTakesTheApplicationsCounts()
{
    MainWindow window;
    // Nearly every count has its own value, so two figures swapped in the title would show up in
    // the comparison.
    window.setStatusCountsSource([] {
        MainWindow::StatusCounts counts;
        counts.databaseName = QStringLiteral("velto");
        counts.clients = 2;
        counts.connections = 3;
        counts.graphs = 4;
        counts.series = 5;
        counts.autoExportGraphs = 1;
        counts.activeDevices = 6;
        counts.activeChannels = 48;
        return counts;
    });
    window.updateStatusLine();
    QCOMPARE(
        window.windowTitle(),
        QStringLiteral("velto: Вельтонимар ЗРВ - Гость. Клиентов подключено: 2. Соединений: 3. "
                       "Графиков/линий/автоэкспорт: 4/5/1. Приборов: 6. Каналов: 48"));
    // The counts stay the same, so only the user's name differs in the second title.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    window.updateStatusLine();
    QVERIFY(
        window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Администратор.")));
}

void TestMainWindowTick::tickRunsItsStepsInOrderAndAsksToStayAwakeOnce()
{
    int requests = 0;
    // Counts the requests in a local variable captured by reference. The stub has to be replaced
    // before this function returns, which the last line does.
    KeepAwake::setRequest([&requests] {
        ++requests;
        return -1;
    });
    MainWindow window;
    QStringList steps;
    // The trace names each step as the tick reaches it, while the two work callbacks record that
    // they were really called.
    window.setTickTrace([&steps](const char *step) { steps << QString::fromLatin1(step); });
    QStringList work;
    window.setAlarmCountWork([&work] { work << QStringLiteral("alarm count"); });
    window.setTickWork([&work] { work << QStringLiteral("export"); });
    window.runTick();
    // The further work comes last, after the inactivity check, so it already runs under the guest
    // if that check has just logged the user out.
    QCOMPARE(steps, QStringList({"database", "alarms", "status", "awake", "inactivity", "work"}));
    QCOMPARE(work, QStringList({"alarm count", "export"}));
    window.runTick();
    window.runTick();
    // Three ticks have run by now, and only one of them made the request.
    QCOMPARE(requests, 1);
    KeepAwake::setRequest([] { return -1; });
}

// At 4 seconds a tick, 151 ticks are 604 seconds, about ten minutes. The guest is logged in here,
// so the trim does not depend on a user with a log-out limit.
void TestMainWindowTick::journalShrinksAfter152IdleTicksThenEvery151WhoeverIsLoggedIn()
{
    MainWindow window;
    const QPoint still(100, 100);
    window.setCursorPositionSource([still] { return still; });
    QSignalSpy shrink(&logProcessor, &LogProcessor::sigResetSizeLogToVisible);
    QList<int> at;
    // 460 ticks are enough for three trims: 152, then 152 + 151 = 303, then 303 + 151 = 454.
    // Comparing the count before and after each check gives the tick at which the signal came.
    for (int tick = 1; tick <= 460; ++tick) {
        const int before = shrink.count();
        window.checkInactivity();
        if (shrink.count() > before)
            at << tick;
    }
    QCOMPARE(at, QList<int>({152, 303, 454}));
    // A moved pointer starts the count again.
    QPoint moved(5, 5);
    window.setCursorPositionSource([&moved] { return moved; });
    moved = QPoint(6, 6);
    window.checkInactivity();
    window.setCursorPositionSource([still] { return still; });
    // Drops the three trims seen so far, so the counts below belong to the run after the move.
    shrink.clear();
    for (int tick = 1; tick <= 151; ++tick)
        window.checkInactivity();
    QCOMPARE(shrink.count(), 0);
    window.checkInactivity();
    QCOMPARE(shrink.count(), 1);
}

void TestMainWindowTick::idleUserIsLoggedOutAfter15TicksPerMinute_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("loggedOutAt");
    // Fifteen ticks of 4 seconds make a minute, and the log-out comes one tick after the limit is
    // full: 3 * 15 + 1 = 46, and for one minute 15 + 1 = 16. A value of -1 stands for no log-out
    // within the 200 ticks the test runs.
    QTest::newRow("three minutes") << QStringLiteral("user") << 3 << 46;
    QTest::newRow("one minute") << QStringLiteral("user") << 1 << 16;
    QTest::newRow("never (0)") << QStringLiteral("user") << 0 << -1;
    QTest::newRow("the guest") << QStringLiteral("guest") << 3 << -1;
}

void TestMainWindowTick::idleUserIsLoggedOutAfter15TicksPerMinute()
{
    QFETCH(QString, who);
    QFETCH(int, minutes);
    QFETCH(int, loggedOutAt);
    User *user = AnonimousUser::instance();
    if (who == QLatin1String("user")) {
        user = userWith(QStringLiteral("Смена 1"), false, minutes);
        QVERIFY(user);
        QVERIFY(user->login(User::defaultPassword()));
    }
    MainWindow window;
    window.setCursorPositionSource([] { return QPoint(1, 1); });
    // The spy is set after the login, so what it counts comes from the checks and shows that the
    // user who left reported a change.
    QSignalSpy changed(user, &IDBParamContainer::changed);
    int at = -1;
    // Stops at the first tick that finds the guest in place of the user; at keeps -1 if that never
    // happens.
    for (int tick = 1; tick <= 200 && at < 0; ++tick) {
        window.checkInactivity();
        if (user != AnonimousUser::instance() && User::currentUser() == AnonimousUser::instance())
            at = tick;
    }
    QCOMPARE(at, loggedOutAt);
    if (at > 0)
        QVERIFY(changed.count() > 0);
}

void TestMainWindowTick::fallBackToTheGuestIsJournaledShownAndNamedInTheTitleAtOnce()
{
    User *user = userWith(QStringLiteral("Смена 2"), false, 1);
    QVERIFY(user && user->login(User::defaultPassword()));
    MainWindow window;
    window.setStatusCountsSource([] {
        MainWindow::StatusCounts counts;
        counts.databaseName = QStringLiteral("velto");
        return counts;
    });
    window.setCursorPositionSource([] { return QPoint(1, 1); });
    window.updateStatusLine();
    auto *label = window.findChild<QLabel *>(QStringLiteral("versionLabel"));
    QVERIFY(label);
    // Kept for comparison: everything before the working time has to be the same after the
    // log-out.
    const QString line = label->text();
    // Created after the login, so that the login's own journal entry is not counted.
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    // The hour shows in the notice, which has to carry 09:00, the time of the log-out and not of
    // the window's start. The date stays 7 March, so the first part of the line does not change.
    now = now.addSecs(3600);
    // A limit of one minute is passed at the 16th check, so the log-out falls on the last turn of
    // the loop.
    for (int tick = 1; tick <= 16; ++tick)
        window.checkInactivity();

    // QCOMPARE needs both sides to be of one type, hence the cast to User.
    QCOMPARE(User::currentUser(), static_cast<User *>(AnonimousUser::instance()));
    // Journaled as a change of user, under the user who left.
    QCOMPARE(journal.count(), 1);
    QCOMPARE(journal.first().at(0).toInt(), user->getId());
    QCOMPARE(journal.first().at(1).toString(), QStringLiteral("Смена пользователя Гость"));
    // The title names the guest at once, and the status line says why.
    QVERIFY2(window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Гость.")),
             qPrintable(window.windowTitle()));
    // The comparison ends where the working time begins, since that part has grown by an hour.
    QVERIFY(label->text().startsWith(line.left(line.indexOf(QStringLiteral("Отработано")))));
    QVERIFY2(label->text().endsWith(
                 QStringLiteral("\n09:00: бездействие, Смена 2 вышел, вход как Гость")),
             qPrintable(label->text()));
    // The notice stands through the ticks until the next change of user.
    window.updateStatusLine();
    QVERIFY(label->text().contains(QStringLiteral("бездействие")));
    // This login runs without a tick, so the notice and the title have to be updated by the change
    // of user itself.
    QVERIFY(user->login(User::defaultPassword()));
    QVERIFY(!label->text().contains(QStringLiteral("бездействие")));
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Смена 2.")));
    now = now.addSecs(-3600);
}

void TestMainWindowTick::keyPressesKeepATypingUserLoggedIn()
{
    User *user = userWith(QStringLiteral("Наборщик"), false, 1);
    QVERIFY(user && user->login(User::defaultPassword()));
    MainWindow window;
    window.setCursorPositionSource([] { return QPoint(1, 1); });
    window.show();
    // The window has to be on screen before key presses are sent to its field.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edtFiltreDevices"));
    QVERIFY(edit);
    // The pointer stands still while the user types, a key between every two checks.
    for (int tick = 1; tick <= 40; ++tick) {
        QTest::keyClick(edit, Qt::Key_A);
        window.checkInactivity();
    }
    QCOMPARE(User::currentUser(), user);
    QCOMPARE(window.inactiveChecks(), 0);
    // Once the typing stops, the limit counts from the last key.
    int at = -1;
    for (int tick = 1; tick <= 20 && at < 0; ++tick) {
        window.checkInactivity();
        if (User::currentUser() != user)
            at = tick;
    }
    QCOMPARE(at, 16);
}

void TestMainWindowTick::titleNamesTheUserAtOnceAfterALogin()
{
    MainWindow window;
    window.setStatusCountsSource([] {
        MainWindow::StatusCounts counts;
        counts.databaseName = QStringLiteral("velto");
        return counts;
    });
    window.updateStatusLine();
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Гость.")));
    // No tick runs between the login and the look at the title.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    QVERIFY2(
        window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Администратор.")),
        qPrintable(window.windowTitle()));
    // The same check for a second way in, localLogin, which returns a result value where login
    // gives a yes or no.
    User *user = userWith(QStringLiteral("Смена 3"), false, 0);
    QVERIFY(user && user->localLogin(User::defaultPassword()) == User::LocalLoginResult::LoggedIn);
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("velto: Вельтонимар ЗРВ - Смена 3.")));
}

void TestMainWindowTick::lowMemoryIsLoggedOncePerDistinctValue()
{
    MainWindow window;
    // The lines of this test only: the log holds those of the tests before it too, archived
    // ones included.
    const auto count = [](const QString &text) {
        return systemLog().count(text);
    };
    // 3413 MB in total less 500 MB leaves 2913 MB in use, 85.35 percent, shown as 85. With 400 MB
    // free it is 3013 MB, 88.28 percent, shown as 88.
    const QString line = QStringLiteral("Warning!!! FreeMemory = 500MB - (Used 85%)");
    const QString lower = QStringLiteral("Warning!!! FreeMemory = 400MB - (Used 88%)");
    const QString any = QStringLiteral("Warning!!! FreeMemory");
    const int lineBefore = count(line);
    const int lowerBefore = count(lower);
    const int anyBefore = count(any);
    // 85 % in use with 500 MB free: one line, however many ticks.
    writeMeminfo(3413 * 1024, 500 * 1024);
    for (int i = 0; i < 3; ++i)
        window.updateStatusLine();
    QCOMPARE(count(line) - lineBefore, 1);
    writeMeminfo(3413 * 1024, 400 * 1024);
    window.updateStatusLine();
    window.updateStatusLine();
    QCOMPARE(count(line) - lineBefore, 1);
    QCOMPARE(count(lower) - lowerBefore, 1);
    // Enough memory again: nothing.
    writeMeminfo(8 * 1024 * 1024, 4 * 1024 * 1024);
    window.updateStatusLine();
    // Two warnings in all, one for 500 MB and one for 400 MB; the reading with 4 GB available has
    // added none.
    QCOMPARE(count(any) - anyBefore, 2);
}

void TestMainWindowTick::closingFollowsTheRightAndTheHideSetting_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("hideWhenClosed");
    QTest::addColumn<bool>("byTray");
    QTest::addColumn<QString>("outcome");
    // Each case runs both ways, since the window's own close and the tray's entry have to lead to
    // the same outcome.
    for (bool tray : {false, true}) {
        const QByteArray way = tray ? " by the tray" : " by the window";
        // newRow copies the tag, so the temporary QByteArray may go at the end of the statement.
        QTest::newRow(("guest" + way).constData()) << "guest" << false << tray << "refused";
        QTest::newRow(("user with the right" + way).constData())
            << "closer" << false << tray << "ended";
        QTest::newRow(("administrator" + way).constData()) << "admin" << false << tray << "ended";
        // Hiding comes before the right to close: the guest, refused without the setting, is
        // hidden here, and the administrator is hidden instead of ending the program.
        QTest::newRow(("guest, hidden" + way).constData()) << "guest" << true << tray << "hidden";
        QTest::newRow(("administrator, hidden" + way).constData())
            << "admin" << true << tray << "hidden";
    }
}

void TestMainWindowTick::closingFollowsTheRightAndTheHideSetting()
{
    QFETCH(QString, who);
    QFETCH(bool, hideWhenClosed);
    QFETCH(bool, byTray);
    QFETCH(QString, outcome);
    if (who == QLatin1String("closer")) {
        User *closer = userWith(QStringLiteral("Закрывающий"), true, 0);
        QVERIFY(closer && closer->login(User::defaultPassword()));
    } else if (who == QLatin1String("admin")) {
        QVERIFY(AdminUser::instance()->login(QStringLiteral("Пароль1")));
    }
    settingsStore()->setValue(QStringLiteral("StartAndClose/HideWhenClosed"), hideWhenClosed);
    MessageBoxRecorder boxes;
    MainWindow window;
    window.setCursorPositionSource([] { return QPoint(40, 40); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy ended(&window, &MainWindow::closeAccepted);
    // Set after the login above, so the journal holds only what the closing attempt writes.
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    if (byTray) {
        QAction *exit = window.trayMenu()->actions().last();
        QCOMPARE(exit->text(), QStringLiteral("Выход"));
        exit->trigger();
    } else {
        window.close();
    }
    QStringList texts;
    // Argument 1 of the signal is the entry's text and argument 2 its values as JSON.
    for (const QList<QVariant> &entry : qAsConst(journal))
        texts << entry.at(1).toString();
    // The header of the journal table is kept for the next start whatever happens.
    QVERIFY(settingsStore()->contains(QStringLiteral("StartAndClose/LogTableStructure")));
    QVERIFY(settingsStore()->contains(QStringLiteral("StartAndClose/LogTableGeometry")));
    if (outcome == QLatin1String("ended")) {
        QCOMPARE(ended.count(), 1);
        QVERIFY(!window.isVisible());
        QVERIFY(boxes.bubbles.isEmpty());
    } else if (outcome == QLatin1String("hidden")) {
        QCOMPARE(ended.count(), 0);
        // Offscreen there is no system tray: the window is minimised instead of hidden.
        QVERIFY(!window.isVisible() || window.isMinimized());
    } else {
        QCOMPARE(ended.count(), 0);
        QVERIFY(window.isVisible());
        QCOMPARE(boxes.bubbles.size(), 1);
        QCOMPARE(boxes.bubbles.first().second,
                 QStringLiteral("Только Администратор может закрыть программу."));
        // The text keeps its placeholder, and the time travels separately in the values under the
        // same name.
        QCOMPARE(texts, QStringList({"Попытка закрытия программы %{ProgramEndTime}%"}));
        QCOMPARE(journal.first().at(2).toJsonObject().value("ProgramEndTime").toString(),
                 QStringLiteral("07.03.25 08:00:00"));
    }
}

void TestMainWindowTick::stopEndsWhateverTheRightAndTheHideSetting()
{
    // The guest may not close the program; the system's stop ends it all the same, with no
    // bubble, no attempt in the journal and no hiding, shown or in the tray.
    MessageBoxRecorder boxes;
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    // Four cases, with the setting on and off and the window shown or not, each with a new window
    // and a single closeAccepted.
    for (bool hideWhenClosed : {true, false}) {
        settingsStore()->setValue(QStringLiteral("StartAndClose/HideWhenClosed"), hideWhenClosed);
        for (bool shown : {true, false}) {
            MainWindow window;
            if (shown) {
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
            }
            QSignalSpy ended(&window, &MainWindow::closeAccepted);
            window.closeForStop();
            QCOMPARE(ended.count(), 1);
            QVERIFY(!window.isVisible());
            // Without a system tray, hiding minimises the window, so this tells a real end from a
            // hide.
            QVERIFY(!window.isMinimized());
        }
    }
    QVERIFY(boxes.bubbles.isEmpty());
    QCOMPARE(journal.count(), 0);
}

void TestMainWindowTick::trayMenuOffersItsFiveEntriesAndOneLoginForm()
{
    MainWindow window;
    QVERIFY(window.trayIcon());
    QVERIFY(!window.trayIcon()->icon().isNull());
    QStringList entries;
    for (QAction *action : window.trayMenu()->actions())
        entries << action->text();
    QCOMPARE(
        entries,
        QStringList({"Сообщения", "Сменить пользователя", "Свернуть", "Восстановить", "Выход"}));
    // The menu checked above has to be the very one the icon opens.
    QCOMPARE(window.trayIcon()->contextMenu(), window.trayMenu());

    // A click and a double click show the window; another reason does not.
    window.hide();
    // Context is the reason for opening the menu, which must not bring the window up as well.
    emit window.trayIcon()->activated(QSystemTrayIcon::Context);
    QVERIFY(!window.isVisible());
    emit window.trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    window.hide();
    emit window.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window.isVisible());

    // "Сообщения" shows the alarm pop-up, also with the window in the tray.
    window.hide();
    window.trayMenu()->actions().at(0)->trigger();
    QVERIFY(HintWindow::instance()->isVisible());
    // The pop-up is a shared instance, so it is closed here and does not stay open for the steps
    // that follow.
    HintWindow::instance()->close();
    window.showMainWindow();

    // One login form at a time: a second choice closes the first.
    int made = 0;
    // The factory puts a plain dialog in place of the real login form and counts how many are
    // made.
    window.setLoginDialogFactory([&made](QWidget *parent) -> QDialog * {
        ++made;
        return new QDialog(parent);
    });
    QSignalSpy ended(&window, &MainWindow::closeAccepted);
    window.trayMenu()->actions().at(1)->trigger();
    // QPointer turns null when its object is deleted, so the check after the second choice proves
    // the first form is gone and not merely hidden.
    QPointer<QDialog> first = window.trayLoginForm();
    QVERIFY(first && first->isVisible());
    window.trayMenu()->actions().at(1)->trigger();
    QVERIFY(!first);
    QVERIFY(window.trayLoginForm() && window.trayLoginForm()->isVisible());
    QCOMPARE(made, 2);
    // With the window in the tray, closing that form ends nothing.
    window.hide();
    window.trayLoginForm()->close();
    // Waits with the event loop running, as the form need not be gone the moment close returns.
    QTRY_VERIFY(!window.trayLoginForm());
    QCOMPARE(ended.count(), 0);
}

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included at the end for
// its meta-object code to be built.
VELTONIMAR_TEST_MAIN(TestMainWindowTick)
#include "tst_mainwindowtick.moc"
