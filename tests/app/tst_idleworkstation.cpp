// The fall-back to the guest after the inactivity time, in the real program on a virtual X
// display, as an operator meets it: the administrator (a limit of one minute) logs in from the
// tab bar into the maximised window and the title names him at once. He types into a filter
// without touching the mouse for longer than the limit and stays logged in. Once he stops, the
// guest takes over: the change of user is journaled, the title names the guest at once, the
// status line says why, and the window is still maximised. A picture of it is kept.

#include "alarmstation.h"
#include "modelschema.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "workstationprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QString guestTakesOver = QStringLiteral("Смена пользователя Гость");

} // namespace

class TestIdleWorkstation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typingAdministratorStaysAndTheIdleOneFallsBackToTheGuestInPlain();

private:
    QString title(const QString &window) const
    {
        return bed.display.xdotool({QStringLiteral("getwindowname"), window});
    }
    // A press of the button at the place in the window (its client area).
    void clickInWindow(const QString &window, int x, int y, int button = 1)
    {
        bed.display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                             QString::number(x), QString::number(y)});
        bed.display.xdotool({QStringLiteral("click"), QString::number(button)});
        QTest::qWait(700);
    }

    ProgramOnDisplay bed;
};

void TestIdleWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    const QString failed = bed.setUp(QStringLiteral("idleworkstation"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestIdleWorkstation::cleanupTestCase()
{
    bed.tearDown();
}

void TestIdleWorkstation::typingAdministratorStaysAndTheIdleOneFallsBackToTheGuestInPlain()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM),
                       QStringLiteral("idleworkstation_station"), QStringLiteral("IdleStation"));
    TestDatabase &db = plant.db;
    Station &station = plant.station;
    QVERIFY(db.isValid() && station.isValid());
    QVERIFY(station.shareDeployment(bed.deploymentPath));
    QVERIFY(makeStationDatabase(db, station));
    // The administrator falls back to the guest after one minute without activity.
    const int admin = db.adminQuery(QStringLiteral("SELECT id FROM `%1`.objects WHERE "
                                                   "objectType = 'admin'")
                                        .arg(db.name()))
                          .value(0)
                          .value(QStringLiteral("id"))
                          .toInt();
    QVERIFY(admin > 0);
    QVERIFY2(storeValues(db, admin, {{"user.autoExitMinutes", "1"}}),
             qPrintable(db.lastAdminError()));

    const QString started = bed.startPlant(plant);
    StopsAtEnd stops(plant.program.get());
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();
    QTest::qWait(1500);

    // Maximised as a person does it: a double click on the title bar of its frame.
    const QRect normal = bed.display.geometry(window);
    QVERIFY(!normal.isEmpty());
    bed.display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QStringLiteral("300"), QStringLiteral("-10")});
    bed.display.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("1")});
    QVERIFY(QTest::qWaitFor([&] { return bed.display.geometry(window).width() >= 1270; }, 10000));
    const QRect maximised = bed.display.geometry(window);

    // The administrator logs in from the tab bar's menu; the warning about the installation's
    // default password is answered.
    AdministratorLogin login(bed.display, program->processId(), window,
                             bed.pictures + QStringLiteral("/idle-login-failed.png"));
    const QString entered = login.enter();
    QVERIFY2(entered.isEmpty(), qPrintable(entered));
    // The title names him at once: long before the next tick of the status line.
    QVERIFY(QTest::qWaitFor(
        [&] { return title(window).contains(QStringLiteral("Вельтонимар ЗРВ - Администратор.")); },
        3000));
    const QString confirmed = login.confirm(db);
    QVERIFY2(confirmed.isEmpty(), qPrintable(confirmed));

    // He types into the devices' filter for 80 s, the mouse left where it is.
    clickInWindow(window, 28, 220);
    clickInWindow(window, 120, maximised.height() - 72);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/idle-typing.png")));
    QElapsedTimer typing;
    typing.start();
    while (typing.elapsed() < 80000) {
        bed.display.xdotool({QStringLiteral("type"), QStringLiteral("а")});
        QTest::qWait(5000);
    }
    QCOMPARE(journalRecordCount(db, guestTakesOver), 0);
    QVERIFY2(title(window).contains(QStringLiteral("Вельтонимар ЗРВ - Администратор.")),
             qPrintable(title(window)));

    // Left alone, he is followed by the guest within the limit and a tick.
    QVERIFY(waitForJournalRecord(db, guestTakesOver, 90000));
    QVERIFY(QTest::qWaitFor(
        [&] { return title(window).contains(QStringLiteral("Вельтонимар ЗРВ - Гость.")); }, 3000));
    QTest::qWait(1000);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/idle-guest.png")));
    // Still maximised, where it was.
    QCOMPARE(bed.display.geometry(window), maximised);
    // Journaled under the administrator, who left.
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT e.objectID AS objectID FROM `%1`.events_log e JOIN `%1`.messages "
                       "m ON m.id = e.messageID WHERE m.messageText = ?")
            .arg(db.name()),
        {guestTakesOver});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("objectID")).toInt(), admin);
    QCOMPARE(stopProcess(program), 0);
}

VELTONIMAR_TEST_MAIN(TestIdleWorkstation)

#include "tst_idleworkstation.moc"
