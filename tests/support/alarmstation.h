#pragma once

// What the tests of alarms at a running workstation share: an instrument that raises alarms as
// soon as the program reads it, on a line of its own, the plant on a database server of the
// test's own, the program's pop-up of messages and the steps an operator takes in it.

#include "base/deploymentsecrets.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <memory>

// Address 1 on the simulator's line: its temperature, -12.34, lies below the device's own
// minimum 0, so its channel raises an alarm and a warning.
inline std::shared_ptr<VeltoInstrument> addAlarmingInstrument(ModbusSimulator &simulator,
                                                              quint16 serial)
{
    auto instrument = std::make_shared<VeltoInstrument>(1);
    instrument->setSerial(0, {0, 0, 0, serial});
    instrument->setDeviceRanges(0, 0, 5000, 0, 10000);
    instrument->setValues(0, -1234, 4000, 0x0101);
    simulator.addDevice(1, instrument);
    return instrument;
}

// The line's connection and the polled device "Склад" at address 1, stored.
inline bool storeAlarmingLine(const TestDatabase &db, const ModbusSimulator &simulator,
                              int connectionId, int deviceId)
{
    return storeObjects(db,
                        {storedConnection(connectionId, simulator),
                         {deviceId,
                          VeltoDevice::staticTypeName(),
                          {{"device.name", "Склад"},
                           {"device.state", "1"},
                           {"device.address", "1"},
                           {"device.pollServiceID", QString::number(connectionId)}}}});
}

// The pop-up of messages while it is shown: the program's visible window of that very title
// (a search by title alone also answers with the main window); empty otherwise.
inline QString popupOf(const VirtualDisplay &display, qint64 pid)
{
    for (const QString &window : display.windows(pid))
        if (display.xdotool({QStringLiteral("getwindowname"), window})
            == QStringLiteral("Сообщения"))
            return window;
    return QString();
}

// Waits until the pop-up of messages shows; its window, or empty.
inline QString waitForPopup(const VirtualDisplay &display, qint64 pid, int ms)
{
    QString popup;
    waitUntil(
        [&] {
            popup = popupOf(display, pid);
            return !popup.isEmpty();
        },
        ms);
    return popup;
}

// Where a test keeps its picture of the name: the folder VELTONIMAR_SCREENSHOTS, else the
// test's temporary folder.
inline QString alarmPicturePath(const QString &test, const QString &name)
{
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    return pictures + QLatin1Char('/') + test + QLatin1Char('-') + name + QStringLiteral(".png");
}

// What the screen showed when a step of a test failed, for the failure's message: the titles
// of the program's windows and the picture of the screen taken then, at the path given.
inline QString screenAtFailure(const VirtualDisplay &display, qint64 pid, const QString &what,
                               const QString &picture)
{
    QStringList titles;
    for (const QString &shown : display.windows(pid))
        titles << QLatin1Char('"') + display.xdotool({QStringLiteral("getwindowname"), shown})
                + QLatin1Char('"');
    const QString pictured = display.screenshot(picture)
        ? QStringLiteral("the screen then: ") + picture
        : QStringLiteral("no picture of the screen could be taken");
    return what + QStringLiteral("; the program's windows: ") + titles.join(QStringLiteral(", "))
        + QStringLiteral("; ") + pictured;
}

// Waits until the program shows a window of the title that is none of those known; its id,
// or empty. A search by title also answers with the main window while a dialog stands over
// it.
inline QString waitForNewWindow(const VirtualDisplay &display, qint64 pid, const QString &title,
                                const QStringList &known, int ms)
{
    QString found;
    waitUntil(
        [&] {
            for (const QString &shown : display.windows(pid, title))
                if (!known.contains(shown)) {
                    found = shown;
                    return true;
                }
            return false;
        },
        ms);
    return found;
}

// The administrator logs in as a person does: a right press on the side tab strip opens its
// menu, whose "Смена пользователя" opens the window of that title; the administrator comes
// first in its list, Tab leads to the password field, where the installation's default
// password goes, and Return. The journal then has the change of user, and the warning about
// the default password is answered. On a loaded machine a window can be mapped before it
// takes the keyboard: each key waits until the display says the window that should take it
// has it. A failed step says what the screen showed and where its picture is.
class AdministratorLogin
{
public:
    // failurePicture: where the screen is pictured when a step fails.
    AdministratorLogin(const VirtualDisplay &display, qint64 pid, const QString &window,
                       const QString &failurePicture)
        : display(display), pid(pid), window(window), failurePicture(failurePicture)
    { }

    // Up to the press of Return in the filled-in window; where filledPicture is given, the
    // window is pictured there before, and it must show painted. Empty, else what failed.
    QString enter(const QString &filledPicture = QString())
    {
        const QStringList before = display.windows(pid);
        QString menu;
        for (int press = 0; press < 2 && menu.isEmpty(); ++press) {
            display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                             QStringLiteral("28"), QStringLiteral("40")});
            display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
            menu = waitForNewWindow(display, pid, QString(), before, 10000);
        }
        if (menu.isEmpty())
            return failed(QStringLiteral("the tab bar's menu did not open"));
        QTest::qWait(500);
        display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        login = waitForNewWindow(display, pid, QStringLiteral("Смена пользователя"),
                                 QStringList(before) << menu, 20000);
        if (login.isEmpty())
            return failed(QStringLiteral("\"Смена пользователя\" did not open"));
        QTest::qWait(1000);
        if (!display.focusWindow(login))
            return failed(QStringLiteral("\"Смена пользователя\" did not take the keyboard"));
        QTest::qWait(300);
        display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
        display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                         DeploymentSecrets::defaultPassword()});
        QTest::qWait(500);
        if (!filledPicture.isEmpty()) {
            QTest::qWait(1000);
            if (!display.screenshot(filledPicture) || !display.painted(filledPicture, login))
                return failed(QStringLiteral("the filled-in \"Смена пользователя\" is not "
                                             "painted in ")
                              + filledPicture);
        }
        // The keyboard may have gone elsewhere meanwhile (a pop-up of the program's own).
        if (!display.focusWindow(login))
            return failed(QStringLiteral("\"Смена пользователя\" lost the keyboard"));
        display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        return QString();
    }

    // After enter: until the journal has the change of user, then the warning about the
    // default password answered and the window gone. Empty, else what failed.
    QString confirm(const TestDatabase &db)
    {
        if (!waitForJournalRecord(db, QStringLiteral("Смена пользователя Администратор"), 30000)) {
            const bool refused = journalRecordCount(db,
                                                    QStringLiteral("Пароль для пользователя "
                                                                   "Администратор введен неверно"))
                > 0;
            return failed(
                QStringLiteral("the journal has no \"Смена пользователя "
                               "Администратор\"")
                + (refused ? QStringLiteral(" (it says the password was wrong)") : QString()));
        }
        const QString title = QStringLiteral("ВНИМАНИЕ!!!");
        const QString warning = waitForNewWindow(display, pid, title, {window, login}, 20000);
        if (warning.isEmpty())
            return failed(QStringLiteral("the warning about the default password did not show"));
        if (!display.pressReturnUntilClosed(pid, title, warning))
            return failed(QStringLiteral("the warning about the default password did not close"));
        if (!waitUntil([&] { return !display.windows(pid).contains(login); }, 10000))
            return failed(QStringLiteral("\"Смена пользователя\" did not close"));
        QTest::qWait(500);
        return QString();
    }

private:
    QString failed(const QString &what) const
    {
        return screenAtFailure(display, pid, what, failurePicture);
    }

    const VirtualDisplay &display;
    qint64 pid;
    QString window;
    QString failurePicture;
    QString login;
};

// The whole log-in of the administrator (AdministratorLogin; filledPicture as enter takes
// it): empty once the journal has the change of user and the warning is answered, else what
// failed.
inline QString logInAsAdministrator(const VirtualDisplay &display, qint64 pid,
                                    const QString &window, const TestDatabase &db,
                                    const QString &failurePicture,
                                    const QString &filledPicture = QString())
{
    AdministratorLogin login(display, pid, window, failurePicture);
    const QString failed = login.enter(filledPicture);
    return failed.isEmpty() ? login.confirm(db) : failed;
}

// Every row of the pop-up acknowledged at once: its group button, and the reason typed into
// the box that asks for it. True once the box has taken the reason.
// A reason the test checks afterwards is best given in Latin letters: xdotool types the others
// through a key mapped for the moment, which a loaded machine's program can read too late.
inline bool acknowledgeAllFromPopup(const VirtualDisplay &display, qint64 pid,
                                    const QString &window, const QString &reason)
{
    const QString popup = popupOf(display, pid);
    if (popup.isEmpty())
        return false;
    const QRect box = display.geometry(popup);
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), popup,
                     QString::number(box.width() / 2 + 36), QStringLiteral("38")});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    const QString asks = display.waitForWindow(
        pid, QStringLiteral("Групповое подтверждение событий"), 20000, window);
    if (asks.isEmpty())
        return false;
    QTest::qWait(1500);
    display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), asks});
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), asks});
    QTest::qWait(500);
    display.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), reason});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    return true;
}

// The catalogue text of the journal's record of a loss of the database.
inline const QString databaseLostText = QStringLiteral("База данных отключилась");

// The journal's records of the catalogue text, oldest first: "id", "openDT" and "closeDT".
inline QList<QVariantMap> journalRecordsOf(const TestDatabase &db, const QString &text)
{
    return db.adminQuery(QStringLiteral("SELECT e.id, e.openDT, e.closeDT FROM `%1`.events_log e "
                                        "JOIN `%1`.messages m ON m.id = e.messageID WHERE "
                                        "m.messageText = ? ORDER BY e.id")
                             .arg(db.name()),
                         {text});
}

// The plant of an alarm test on a database server of the test's own, which the test may stop
// under the running program: the server in a temporary folder, the station's database made by
// a first run of the program, the alarming instrument's line stored, the installation's file
// of secrets for the test and the runs, and a display as wide as an operator's desk.
class OwnServerAlarmPlant
{
public:
    // name: of the folder, the database and the station; serial: the instrument's.
    OwnServerAlarmPlant(const QString &name, quint16 serial, int connectionId, int deviceId)
        : name(name), serial(serial), connectionId(connectionId), deviceId(deviceId)
    { }

    // Empty when the plant stands, else what went wrong.
    QString prepare(const QString &program)
    {
        const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
        QDir().mkpath(base);
        dir.reset(new QTemporaryDir(base + QLatin1Char('/') + name.toLower() + "-XXXXXX"));
        if (!dir->isValid())
            return QStringLiteral("no temporary folder");
        server.reset(new PrivateServer(dir->path() + QStringLiteral("/mariadb")));
        if (!server->start())
            return QStringLiteral("the private server did not start");
        db.reset(new TestDatabase(name.toLower(), server->credentials()));
        if (!db->isValid())
            return db->lastAdminError();
        station.reset(new Station(*db, program, name));
        if (!station->isValid())
            return QStringLiteral("no station folder");
        instrument = addAlarmingInstrument(simulator, serial);
        if (!simulator.start())
            return simulator.error();
        if (!makeStationDatabase(*db, *station))
            return QStringLiteral("the first run did not make the database");
        if (!storeAlarmingLine(*db, simulator, connectionId, deviceId))
            return db->lastAdminError();
        deployment = station->configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
        qputenv("VELTONIMAR_DEPLOYMENT", deployment.toUtf8());
        if (!DeploymentSecrets::reload())
            return QStringLiteral("the installation's file is unreadable");
        if (!display.start(QStringLiteral("1600x900x24")))
            return QStringLiteral("the virtual display did not start");
        return QString();
    }

    // A run of the program (the one prepared with, or a copy of it) on the station and the
    // display.
    QProcess *start(const QString &program) const
    {
        return display.startProgram(program, *station, deployment, {});
    }

    // Where the test keeps its picture of the name.
    QString picture(const QString &pictureName) const
    {
        return alarmPicturePath(name.toLower(), pictureName);
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Station> station;
    ModbusSimulator simulator {ModbusSimulator::Link::RtuOverTcp};
    std::shared_ptr<VeltoInstrument> instrument;
    QString deployment;
    VirtualDisplay display;

private:
    QString name;
    quint16 serial;
    int connectionId;
    int deviceId;
};

// The program's main window once it shows, put at the top left of a 1600 x 900 display and
// given all of it; empty when it did not show.
inline QString mainWindowOnWholeDisplay(const VirtualDisplay &display, qint64 pid)
{
    const QString window = display.waitForWindow(pid, QStringLiteral("Вельтонимар ЗРВ"), 90000);
    if (window.isEmpty())
        return window;
    display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1600"), QStringLiteral("900")});
    QTest::qWait(1500);
    return window;
}
