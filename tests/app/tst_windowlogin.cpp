// The operator's window of the real program on a virtual X display, used as a person uses it:
// an export folder of a small plant (an instrument and a wireless gateway with channels, a
// light module, two graphs, a notification group, an operator) is imported (the closing box
// answered with Enter), then the program starts as the guest. A right press on the tab bar,
// "Смена пользователя", the administrator with the installation's default password and Enter,
// the warning answered: the journal holds the change of user and the settings tab opens. The
// main window stays the program's only window. A picture of each left tab is kept, and of
// the other settings, the system page and the connection manager opened from them. Started
// again beside a tray host (trayer, where installed), the program shows its icon in the tray
// and a right press on it opens the tray menu, of which a picture is kept too. On a screen of
// 1600 x 900 the journal tab shows records of the morning of each type, in their colours,
// with the dates of the current day; a picture of it is kept.
// A client workstation set to log in as the guest, against a serving workstation that does
// not serve the guest to others, shows a box that says so.

#include "alarmstation.h"
#include "channels/ichannel.h"
#include "graphs/graphmodel.h"
#include "informers/informerfilter.h"
#include "light/lightcontroldevice.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "programondisplay.h"
#include "serveduser.h"
#include "testapplication.h"
#include "users/user.h"
#include "workstationprocess.h"

#include "app/exportall.h"
#include "base/scrambler.h"
#include "net/server/pollserver.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <memory>

class TestWindowLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void administratorLogsInFromTheTabBarAndTheSettingsTabOpens();
    void journalTabShowsTodaysRecordsWholeAndInColour();
    void clientLoggingInAsTheGuestIsToldGuestsAreNotServed();

private:
    static bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestWindowLogin::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    const QString failed = bed.setUp(QStringLiteral("windowlogin"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestWindowLogin::cleanupTestCase()
{
    bed.tearDown();
}

bool TestWindowLogin::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    auto *instrument = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
    auto *gateway = qobject_cast<IDevice *>(app->createObject(VeltoRfDevice::staticTypeName()));
    auto *light = qobject_cast<IDevice *>(app->createObject(LightControlDevice::staticTypeName()));
    auto *humidity
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
    auto *temperature
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
    auto *node = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
    auto *store = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
    auto *office = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
    auto *group
        = qobject_cast<InformerFilter *>(app->createObject(InformerFilter::staticTypeName()));
    auto *operatorUser = qobject_cast<User *>(app->createObject(User::staticTypeName()));
    auto *modem = qobject_cast<IPollService *>(app->createObject(QStringLiteral("poll_gsm")));
    if (!modem)
        return false;
    modem->setNameConnection(QStringLiteral("Модем склада"));
    modem->setConnectionParams(QStringLiteral("0A1B2C3D4E5"), QStringLiteral("4080"));
    // A line and a network link beside it, for the editor's pages of their kinds; nothing
    // answers on either.
    auto *line = qobject_cast<IPollService *>(app->createObject(QStringLiteral("poll_com")));
    auto *link = qobject_cast<IPollService *>(app->createObject(QStringLiteral("poll_ip")));
    if (!line || !link)
        return false;
    line->setNameConnection(QStringLiteral("Линия котельной"));
    line->setConnectionParams(QStringLiteral("/dev/ttyS9"), QStringLiteral("9600"));
    link->setNameConnection(QStringLiteral("Сеть цеха"));
    link->setConnectionParams(QStringLiteral("127.0.0.1"), QStringLiteral("9"));
    if (!instrument || !gateway || !light || !humidity || !temperature || !node || !store || !office
        || !group || !operatorUser)
        return false;
    instrument->setName(QStringLiteral("Склад 1"));
    gateway->setName(QStringLiteral("Шлюз цеха"));
    light->setName(QStringLiteral("Освещение теплицы"));
    humidity->setName(QStringLiteral("Влажность склада"));
    temperature->setName(QStringLiteral("Температура склада"));
    node->setName(QStringLiteral("Влажность цеха"));
    // Bound as a device binds the channels it found: by the device's id and the index.
    humidity->deviceIDAndIndex.setValue(instrument->getId() << 8);
    temperature->deviceIDAndIndex.setValue((instrument->getId() << 8) | 1);
    node->deviceIDAndIndex.setValue(gateway->getId() << 8);
    store->setGraphName(QStringLiteral("Склад"));
    office->setGraphName(QStringLiteral("Цех"));
    store->createSeries(humidity->getId());
    store->createSeries(temperature->getId());
    office->createSeries(node->getId());
    group->setCaption(QStringLiteral("Дежурная смена"));
    operatorUser->setName(QStringLiteral("Оператор"));
    return exportAll(folder, nullptr).ok();
}

void TestWindowLogin::administratorLogsInFromTheTabBarAndTheSettingsTabOpens()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("windowlogin_station"),
                       QStringLiteral("WindowLogin"));
    const QString shown = bed.showPlant(plant, exportPlant);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    Station &station = plant.station;
    const QString &window = plant.window;
    QProcess *program = plant.program.get();
    QTest::qWait(1500);

    // The tab bar is the narrow column at the left of the panel; the first tab is at its top.
    const QRect at = bed.display.geometry(window);
    QVERIFY(at.isValid());
    const auto click = [&](int dx, int dy, int button) {
        bed.display.xdotool({QStringLiteral("mousemove"), QString::number(at.x() + dx),
                             QString::number(at.y() + dy)});
        bed.display.xdotool({QStringLiteral("click"), QString::number(button)});
        QTest::qWait(700);
    };
    // Pictures of the three side lists, for a person to look at.
    const QList<QPair<int, QString>> tabs {{40, QStringLiteral("graphs")},
                                           {130, QStringLiteral("schemes")},
                                           {220, QStringLiteral("devices")}};
    for (const auto &tab : tabs) {
        click(28, tab.first, 1);
        QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-") + tab.second
                                       + QStringLiteral(".png")));
    }

    // Right press on the tab bar: the menu of a change of user. The administrator comes first
    // in the list; the password field follows the list. The filled-in window is pictured.
    const QString login
        = logInAsAdministrator(bed.display, program->processId(), window, plant.db,
                               bed.pictures + QStringLiteral("/window-login-failed.png"),
                               bed.pictures + QStringLiteral("/window-login.png"));
    QVERIFY2(login.isEmpty(), qPrintable(login));

    // The settings tab is open to him now. The window as tall as the screen below it lets it
    // be: the settings pages below the tool box's buttons are in sight.
    bed.display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1032"), QStringLiteral("800")});
    QTest::qWait(1000);
    click(28, 400, 1);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-settings.png")));
    // The other settings, the system page and the connection manager.
    const auto clickInWindow = [&](int dx, int dy) {
        bed.display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                             QString::number(dx), QString::number(dy)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(1000);
    };
    clickInWindow(120, 758);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-othersetups.png")));
    clickInWindow(220, 254);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-facility.png")));
    clickInWindow(220, 749);
    const QString manager = bed.display.waitForWindow(
        program->processId(), QStringLiteral("Управление соединениями"), 20000, window);
    QVERIFY(!manager.isEmpty());
    QTest::qWait(3000);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-connections.png")));
    // The dialog over the window shows its list and its fields, not a black body.
    QVERIFY(bed.display.painted(bed.pictures + QStringLiteral("/window-connections.png"), manager));
    // Closed as a person closes it, by the window's close button through the desktop.
    bed.display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), manager});
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    QTest::qWait(1500);
    // The editor of the instrument, opened from its block in the devices list.
    click(28, 220, 1);
    clickInWindow(120, 51);
    QTest::qWait(1500);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-device-editor.png")));
    const QStringList windows = bed.display.windows(program->processId());
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first(), window);

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);

    // With a tray on the desktop the program, started again, shows its icon there; a right
    // press on the icon opens the tray menu. A desktop without a tray host gets no picture.
    if (!bed.display.startTray()) {
        qWarning("no tray host (trayer) on the display: no picture of the tray menu");
        return;
    }
    std::unique_ptr<QProcess> docked(bed.start(QStringLiteral(VELTONIMAR_PROGRAM), station, {}));
    QVERIFY(docked->waitForStarted());
    const QString again
        = bed.display.waitForWindow(docked->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!again.isEmpty(), docked->readAll().constData());
    QTest::qWait(2000);
    // The tray is as wide as its icons, and the program's is its only one.
    const QStringList trays = bed.display.windows(bed.display.trayPid());
    QVERIFY(!trays.isEmpty());
    const QRect trayAt = bed.display.geometry(trays.first());
    QVERIFY(trayAt.isValid());
    const int before = bed.display.windows(docked->processId()).size();
    bed.display.xdotool({QStringLiteral("mousemove"),
                         QString::number(trayAt.x() + trayAt.width() / 2),
                         QString::number(trayAt.y() + trayAt.height() / 2)});
    bed.display.xdotool({QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(1500);
    // The menu is a window of the program's own.
    QCOMPARE(bed.display.windows(docked->processId()).size(), before + 1);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/window-tray-menu.png")));
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    docked->terminate();
    QCOMPARE(finishProcess(docked.get(), 60000), 0);
}

void TestWindowLogin::journalTabShowsTodaysRecordsWholeAndInColour()
{
    // A screen as wide as an operator's desk.
    bed.display.stop();
    QVERIFY(bed.display.start(QStringLiteral("1600x900x24")));
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("windowlogin_journal"),
                       QStringLiteral("WindowJournal"));
    const QString imported = bed.importPlant(plant, exportPlant);
    QVERIFY2(imported.isEmpty(), qPrintable(imported));
    TestDatabase &db = plant.db;

    // Records of this morning of each type, on the instrument: an alarm acknowledged and
    // returned, a warning, information and an action with a long text.
    const QList<QVariantMap> devices = db.adminQuery(
        QStringLiteral("SELECT id FROM `%1`.objects WHERE objectType = ? ORDER BY id LIMIT 1")
            .arg(db.name()),
        {VeltoDevice::staticTypeName()});
    QVERIFY(!devices.isEmpty());
    const int device = devices.first().value(QStringLiteral("id")).toInt();
    struct Record
    {
        const char *text;
        const char *type;
        int minutesAgo;
    };
    const Record records[] = {
        {"Максимальный порог на устройстве(31.5 > 30)", "error", 50},
        {"Потеря связи с устройством", "warning", 40},
        {"Устройство найдено", "info", 30},
        {"Изменен параметр «Период опроса» устройства «Склад 1»: было 10 с, стало 30 с; "
         "изменение внесено с рабочего места диспетчера котельной",
         "user_log", 20},
    };
    int id = 1000000;
    for (const Record &record : records) {
        const QString text = QString::fromUtf8(record.text);
        QVERIFY2(
            db.adminExec(
                QStringLiteral("INSERT INTO `%1`.messages (messageText) VALUES (?)").arg(db.name()),
                {text}),
            qPrintable(db.lastAdminError()));
        QVERIFY2(
            db.adminExec(QStringLiteral("INSERT INTO `%1`.events_log (id, objectID, openDT, "
                                        "messageID, mesType, args) SELECT ?, ?, NOW() - "
                                        "INTERVAL ? MINUTE, MAX(id), ?, '' FROM `%1`.messages "
                                        "WHERE messageText = ?")
                             .arg(db.name()),
                         {++id, device, record.minutesAgo, QString::fromLatin1(record.type), text}),
            qPrintable(db.lastAdminError()));
    }
    QVERIFY(db.adminExec(QStringLiteral("UPDATE `%1`.events_log SET closeDT = NOW() - INTERVAL 45 "
                                        "MINUTE, ackDT = NOW() - INTERVAL 44 MINUTE WHERE id = ?")
                             .arg(db.name()),
                         {1000001}));

    const QString started = bed.startPlant(plant);
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();
    // The window over the whole screen, as an operator keeps it.
    bed.display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    bed.display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1600"), QStringLiteral("900")});
    QTest::qWait(1500);
    const QRect at = bed.display.geometry(window);
    QVERIFY(at.isValid());
    // The journal tab, the fourth of the tab bar at the left of the panel.
    bed.display.xdotool(
        {QStringLiteral("mousemove"), QString::number(at.x() + 28), QString::number(at.y() + 310)});
    bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(2000);
    const QString picture = bed.pictures + QStringLiteral("/window-journal.png");
    QVERIFY(bed.display.screenshot(picture));
    QVERIFY(bed.display.painted(picture, window));
    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

void TestWindowLogin::clientLoggingInAsTheGuestIsToldGuestsAreNotServed()
{
    // This process serves, and does not let a peer in as the guest (the default).
    AnonimousUser::registerGuest();
    AnonimousUser::instance()->setViewRole(true);
    PollServer::setRemoteGuestAllowed(false);
    QVERIFY(serveHereOnLoopback());
    PollServer *server = PollServer::instance();

    // A client workstation whose operator left the guest as the user to log in with.
    TestDatabase db(QStringLiteral("windowlogin_client"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("WindowLoginClient"));
    QVERIFY(station.isValid());
    QVERIFY(QDir().mkpath(station.workDir()));
    QVERIFY(makeStationDatabase(db, station));
    connectClientTo(station, quint16(server->listeningPort()));
    {
        QSettings ini(station.iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Client/defaultUser"), QStringLiteral("Гость"));
        ini.setValue(QStringLiteral("Client/pass"), scrambleText(QString()));
    }
    std::unique_ptr<QProcess> client(
        bed.start(QStringLiteral(VELTONIMAR_PROGRAM), station, {QStringLiteral("-client")}));
    QVERIFY(client->waitForStarted());
    // The refusal's box, over the connection form of the same title, says why: guests are
    // not served from another workstation.
    const QString title = QStringLiteral("Подключение к серверу");
    QByteArray output;
    const QByteArray told = QStringLiteral("Error authorization Гость - Вход гостя с другого "
                                           "рабочего места запрещен")
                                .toUtf8();
    QVERIFY2(waitUntil(
                 [&] {
                     output += client->readAll();
                     return output.contains(told)
                         && bed.display.windows(client->processId(), title).size() >= 2;
                 },
                 90000),
             output.right(3000).constData());
    // Without a count of attempts left: the guest has no password to get wrong.
    QVERIFY(!output.contains(told + ';'));
    QTest::qWait(1000);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/client-guest-refused.png")));
    const QString box = bed.display.windows(client->processId(), title).last();
    bed.display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    client->terminate();
    finishProcess(client.get(), 60000);
    server->stopServer();
}

VELTONIMAR_TEST_MAIN(TestWindowLogin)
#include "tst_windowlogin.moc"
