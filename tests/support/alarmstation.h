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

// The administrator logs in as a person does: a right click on the side tab strip opens
// "Смена пользователя", the installation's default password and Return. True once the journal
// has the change of user.
inline bool logInAsAdministrator(const VirtualDisplay &display, qint64 pid, const QString &window,
                                 const TestDatabase &db)
{
    const QRect frame = display.geometry(window);
    display.xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + 28),
                     QString::number(frame.y() + 40)});
    display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    const QString login
        = display.waitForWindow(pid, QStringLiteral("Смена пользователя"), 20000, window);
    if (login.isEmpty())
        return false;
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    display.xdotool({QStringLiteral("type"), DeploymentSecrets::defaultPassword()});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    if (!waitForJournalRecord(db, QStringLiteral("Смена пользователя Администратор"), 20000))
        return false;
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(1000);
    return true;
}

// Every row of the pop-up acknowledged at once: its group button, and the reason typed into
// the box that asks for it. True once the box has taken the reason.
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

// The plant of an alarm test on a database server of the test's own, which the test may stop
// under the running program: the server in a temporary folder, the station's database made by
// a first run of the program, the alarming instrument's line stored, and the installation's
// file of secrets for the test and the runs.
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
        return QString();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PrivateServer> server;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Station> station;
    ModbusSimulator simulator {ModbusSimulator::Link::RtuOverTcp};
    std::shared_ptr<VeltoInstrument> instrument;
    QString deployment;

private:
    QString name;
    quint16 serial;
    int connectionId;
    int deviceId;
};

// Where a test keeps its picture of the name: the folder VELTONIMAR_SCREENSHOTS, else the
// test's temporary folder.
inline QString alarmPicturePath(const QString &test, const QString &name)
{
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    return pictures + QLatin1Char('/') + test + QLatin1Char('-') + name + QStringLiteral(".png");
}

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
