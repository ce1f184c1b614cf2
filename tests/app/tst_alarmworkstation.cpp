// A workstation on a virtual display of 1600 x 900, used as an operator uses it: an instrument,
// a two-node gateway and a light-control module on one stored RTU-over-TCP line, all stored
// with their monitoring switched off as new devices are, and a notification group whose mail
// goes to a port where nothing listens. The instrument's sensor sits below its own minimum,
// the gateway's second node above its own maximum, the first node inside its own thresholds
// (and outside the defaults of a new channel); the module refuses the sequence table, so the
// upload it is owed is dropped. The administrator logs in from the tab bar and switches each
// device on from its editor: each holding condition opens one journal record, nothing else
// opens one. The pop-up shows the rows with the mail failure line among them; its
// acknowledge-all button, pressed, acknowledges every record and the program runs on. Pictures
// of the pop-up and of the journal tab are kept.

#include "alarmstation.h"
#include "base/deploymentsecrets.h"
#include "lightmodule.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "rfgateway.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 900;
constexpr int instrumentId = 901;
constexpr int gatewayId = 902;
constexpr int instrumentAddress = 1;
constexpr int gatewayAddress = 5;
constexpr int lightId = 903;
constexpr int lightAddress = 7;
constexpr int scheduleId = 910;
constexpr int dayId = 911;
constexpr int mailInformerId = 920;
constexpr int mailClientId = 921;
constexpr int groupId = 922;
// Where the program draws the devices list's blocks and the monitoring switch of the editor
// in the central area, inside the main window.
constexpr int blockX = 120;
constexpr int blockTop = 51;
constexpr int blockStep = 199;
constexpr int firstPageX = 407;
constexpr int firstPageY = 36;
constexpr int lightPageX = 653;
constexpr int uploadX = 1462;
constexpr int uploadY = 200;
constexpr int switchX = 1477;
constexpr int switchY = 112;
// The sensor below its device's and the program's minimum, the first node below the
// program's, the second node above its device's maximum, the module's tables unlike its
// schedule and the dropped upload.
constexpr int expectedRecords = 6;

QVector<quint16> serialWords(quint16 last)
{
    return {0, 0, 0, last};
}

struct OpenRecord
{
    int objectId;
    int messageId;
};

// Records of alarms and warnings: (object, message) of each, the open ones only when asked.
QList<OpenRecord> records(const TestDatabase &db, bool openOnly)
{
    QList<OpenRecord> result;
    const QString sql
        = QStringLiteral("SELECT objectID, messageID FROM `%1`.events_log WHERE mesType IN "
                         "('warning', 'error')%2 ORDER BY id")
              .arg(db.name(), openOnly ? QStringLiteral(" AND closeDT IS NULL") : QString());
    for (const QVariantMap &row : db.adminQuery(sql))
        result.append({row.value("objectID").toInt(), row.value("messageID").toInt()});
    return result;
}

// The journal's records of objects, for a failure message.
QString journalLines(const TestDatabase &db)
{
    QStringList lines;
    for (const QVariantMap &row :
         db.adminQuery(QStringLiteral(
                           "SELECT e.objectID AS o, e.mesType AS t, e.closeDT IS NULL AS open, "
                           "m.messageText AS m FROM `%1`.events_log e JOIN `%1`.messages m ON "
                           "m.id = e.messageID WHERE e.objectID >= 900 AND e.mesType <> 'user_log' "
                           "ORDER BY e.id")
                           .arg(db.name())))
        lines << QString("%1 %2 %3 %4")
                     .arg(row.value("o").toInt())
                     .arg(row.value("t").toString())
                     .arg(row.value("open").toInt())
                     .arg(row.value("m").toString());
    return lines.join(QLatin1String(" | "));
}

// "object text" of each open record of an alarm or a warning.
QStringList openRecordTexts(const TestDatabase &db)
{
    QStringList texts;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT e.objectID AS o, m.messageText AS m FROM `%1`.events_log e "
                            "JOIN `%1`.messages m ON m.id = e.messageID WHERE e.mesType IN "
                            "('warning', 'error') AND e.closeDT IS NULL AND e.objectID >= 900")
                 .arg(db.name())))
        texts << row.value("o").toString() + QLatin1Char(' ') + row.value("m").toString();
    return texts;
}

// Open records of alarms and warnings without an acknowledgement; -1 when unreadable.
int unacknowledged(const TestDatabase &db)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log WHERE mesType IN ('warning', "
                       "'error') AND closeDT IS NULL AND ackDT IS NULL AND objectID >= 900")
            .arg(db.name()));
    return rows.isEmpty() ? -1 : rows.first().value("n").toInt();
}

// The channel the device bound at that index, by its stored binding.
int channelAt(const TestDatabase &db, int deviceId, int index)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT a.objectID AS id FROM `%1`.actualoptions a "
                       "JOIN `%1`.options v ON v.id = a.curID "
                       "JOIN `%1`.optionsname n ON n.id = a.optionID "
                       "JOIN `%1`.objects o ON o.id = a.objectID "
                       "WHERE o.deleted = 0 AND n.shortName = 'channel.deviceIDAndIndex' "
                       "AND v.newValue = ?")
            .arg(db.name()),
        {QString::number((deviceId << 8) | index)});
    return rows.isEmpty() ? 0 : rows.first().value("id").toInt();
}

} // namespace

class TestAlarmWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachHoldingConditionOpensOneRecordAndTheProgramRunsOn();
};

void TestAlarmWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing")));
}

void TestAlarmWorkstation::eachHoldingConditionOpensOneRecordAndTheProgramRunsOn()
{
    TestDatabase db(QStringLiteral("alarm_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("AlarmWs"));
    QVERIFY(station.isValid());
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    auto instrument = std::make_shared<VeltoInstrument>(1);
    instrument->setSerial(0, serialWords(0xA1C1));
    // -12.34 below its own minimum 0.
    instrument->setValues(0, -1234, 4000, 0x0101);
    instrument->setDeviceRanges(0, 0, 5000, 0, 10000);
    auto gateway = std::make_shared<RfGatewaySimulator>(2);
    gateway->setSensorSerial(0, serialWords(0xEA21));
    gateway->setValues(0, -550, 0, 0x0101);
    gateway->setThresholds(0, 1000, -3000, 0, 0);
    gateway->setRfStatus(0, 60, 60, 300, -70, 3);
    gateway->setSensorSerial(1, serialWords(0xEA22));
    gateway->setValues(1, 2500, 0, 0x0101);
    gateway->setThresholds(1, 2000, -3000, 0, 0);
    gateway->setRfStatus(1, 60, 60, 300, -70, 3);
    gateway->setVersions(1, 2, 1, 10, 0);
    // The light module takes the profile table and refuses the sequence table: the upload
    // the program owes it at start is given up after its tries.
    auto light = std::make_shared<LightModule>();
    light->setPower(4000, 150);
    light->setLightLevel(700);
    light->setRefuseTableB(true);
    simulator.addDevice(instrumentAddress, instrument);
    simulator.addDevice(gatewayAddress, gateway);
    simulator.addDevice(lightAddress, light);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    // Nothing listens on the mail port: each mail fails and leaves its line in the pop-up.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // Every device as a new one is: its monitoring switched off.
    const QList<StoredObject> objects {
        storedConnection(connectionId, simulator),
        {instrumentId,
         VeltoDevice::staticTypeName(),
         {{"device.name", "Склад"},
          {"device.state", "0"},
          {"device.address", QString::number(instrumentAddress)},
          {"device.pollServiceID", QString::number(connectionId)}}},
        {gatewayId,
         QStringLiteral("deviceRf"),
         {{"device.name", "Шлюз"},
          {"device.state", "0"},
          {"device.address", QString::number(gatewayAddress)},
          {"device.pollServiceID", QString::number(connectionId)}}},
        {lightId,
         QStringLiteral("LightControlDevice"),
         {{"device.name", "Теплица"},
          {"device.state", "0"},
          {"device.address", QString::number(lightAddress)},
          {"device.pollServiceID", QString::number(connectionId)},
          {"lightDevice.scheduleID", QString::number(scheduleId)}}},
        {scheduleId, QStringLiteral("LightSchedule"), {{"lightSchedule.caption", "Теплица"}}},
        {dayId, QStringLiteral("DaySchedule"), {{"lightDaySchedule.caption", "Утро и вечер"}}},
        {mailInformerId,
         QStringLiteral("MailInformer"),
         {{"informer.caption", "Почта"},
          {"mailInformer.address", "127.0.0.1"},
          {"mailInformer.port", QString::number(closedPort)},
          {"mailInformer.useSsl", "0"},
          {"mailInformer.from", "station@example.org"}}},
        {mailClientId,
         QStringLiteral("InformerClient"),
         {{"informerClient.caption", "Дежурный"},
          {"informerClient.contactInfo", "duty@example.org"},
          {"informerClient.informerID", QString::number(mailInformerId)},
          {"informerClient.sendDelay", "0"}}},
        {groupId, QStringLiteral("InformerFilter"), {{"informerFilter.caption", "Смена"}}}};
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));
    QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO `%1`.objects_connector(parentID, childID, "
                                         "idx) VALUES(?, ?, 0)")
                              .arg(db.name()),
                          {groupId, mailClientId}),
             qPrintable(db.lastAdminError()));
    const QString days = QStringLiteral("INSERT INTO `%1`.light_schedule_days (dayID, offsetMin, "
                                        "power) VALUES (?, ?, ?)")
                             .arg(db.name());
    QVERIFY(db.adminExec(days, {dayId, 360, 5000}) && db.adminExec(days, {dayId, 1080, 0}));
    QVERIFY(db.adminExec(QStringLiteral("INSERT INTO `%1`.light_schedule (scheduleID, dayIndex, "
                                        "dayScheduleID) VALUES (?, 1, ?)")
                             .arg(db.name()),
                         {scheduleId, dayId}));

    // This process reads the installation's default password from the program's file.
    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
    qputenv("VELTONIMAR_DEPLOYMENT", deployment.toUtf8());
    QVERIFY(DeploymentSecrets::reload());

    // A screen as wide as an operator's desk.
    VirtualDisplay display;
    QVERIFY(display.start(QStringLiteral("1600x900x24")));
    const QRect screen(0, 0, 1600, 900);
    std::unique_ptr<QProcess> program(
        display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {}));
    QVERIFY(program->waitForStarted());
    const QString window
        = display.waitForWindow(program->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!window.isEmpty(), program->readAll().constData());
    QVERIFY(waitForJournalRecord(
        db, QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"), 60000));
    display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1600"), QStringLiteral("900")});
    QTest::qWait(1500);
    const QRect frame = display.geometry(window);
    QVERIFY(frame.isValid());
    const auto click = [&](int dx, int dy, int button) {
        display.xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + dx),
                         QString::number(frame.y() + dy)});
        display.xdotool({QStringLiteral("click"), QString::number(button)});
        QTest::qWait(1000);
    };
    const auto clickInWindow = [&](int dx, int dy) {
        display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(dx), QString::number(dy)});
        display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(1000);
    };
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    const auto picture = [&](const QString &name) {
        return pictures + QStringLiteral("/alarmworkstation-") + name + QStringLiteral(".png");
    };

    // The administrator logs in: a right press on the tab bar, "Смена пользователя", the
    // default password, the warning about it answered.
    click(28, 40, 3);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    const QString login = display.waitForWindow(
        program->processId(), QStringLiteral("Смена пользователя"), 20000, window);
    QVERIFY(!login.isEmpty());
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    display.xdotool({QStringLiteral("type"), DeploymentSecrets::defaultPassword()});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitForJournalRecord(db, QStringLiteral("Смена пользователя Администратор"), 20000));
    QTest::qWait(1000);
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(1000);

    // Each device switched on from its editor: its block in the devices list opens the
    // editor in the central area, whose switch turns the monitoring on.
    const QList<int> devices {instrumentId, gatewayId, lightId};
    click(28, 220, 1);
    QVERIFY(display.screenshot(picture(QStringLiteral("devices"))));
    const auto switchedOn = [&] {
        QSet<int> on;
        for (int id : devices)
            if (db.storedOption(id, QStringLiteral("device.state")) == QLatin1String("1"))
                on.insert(id);
        return on;
    };
    for (int i = 0; i < devices.size(); ++i) {
        clickInWindow(blockX, blockTop + i * blockStep);
        QTest::qWait(1000);
        QVERIFY(display.screenshot(picture(QStringLiteral("editor-%1").arg(i))));
        // The light module's editor opens on its own page; the switch is on the first.
        clickInWindow(firstPageX, firstPageY);
        clickInWindow(switchX, switchY);
        QVERIFY2(waitUntil([&] { return switchedOn().size() == i + 1; }, 15000),
                 qPrintable(QString("device %1 of the list was not switched on").arg(i)));
    }
    // The light module's schedule written to it from its settings page: the module refuses
    // the sequence table, and the upload is given up after its tries.
    clickInWindow(lightPageX, firstPageY);
    clickInWindow(uploadX, uploadY);
    QVERIFY(display.screenshot(picture(QStringLiteral("upload"))));

    // One open record per condition, each within a few seconds of its cause: the sensor
    // below its device's and the program's minimum, the first node below the program's, the
    // second node above its device's maximum, and the light module's dropped upload.
    const QString writeError = QStringLiteral("Ошибка записи графика освещения");
    int sensor = 0, first = 0, second = 0;
    const auto openTexts = [&] {
        return openRecordTexts(db);
    };
    const bool raised = waitUntil(
        [&] {
            sensor = channelAt(db, instrumentId, 0);
            second = channelAt(db, gatewayId, 1 << 1);
            first = channelAt(db, gatewayId, 0);
            const QStringList open = openTexts();
            return sensor && first && second
                && open.count(QString::number(lightId) + ' ' + writeError) >= 1 && open.size() >= 5;
        },
        90000);
    if (!raised)
        display.screenshot(picture(QStringLiteral("failed")));
    program->readAll();
    QVERIFY2(raised,
             qPrintable(QString("channels %1 %2 %3; light writes %5; journal: %4")
                            .arg(sensor)
                            .arg(first)
                            .arg(second)
                            .arg(journalLines(db))
                            .arg(light->refusedWrites())));
    // Five seconds more: no condition holds two open records, nothing else opens. Each given-up
    // try of the upload leaves a closed record of the write error; no other record closes.
    QTest::qWait(5000);
    const QStringList open = openTexts();
    QVERIFY2(open.size() == QSet<QString>(open.cbegin(), open.cend()).size(),
             qPrintable(journalLines(db)));
    QVERIFY2(open.count(QString::number(lightId) + ' ' + writeError) == 1,
             qPrintable(journalLines(db)));
    QVERIFY2(open.size() == expectedRecords, qPrintable(journalLines(db)));
    const int closed = records(db, false).size() - records(db, true).size();
    const QList<QVariantMap> pulses = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log e JOIN `%1`.messages m ON "
                       "m.id = e.messageID WHERE e.objectID = ? AND m.messageText = ? AND "
                       "e.closeDT IS NOT NULL")
            .arg(db.name()),
        {lightId, writeError});
    QVERIFY2(!pulses.isEmpty() && pulses.first().value("n").toInt() == closed,
             qPrintable(journalLines(db)));
    // The first node's value lies inside its own thresholds: no device threshold record for it.
    const QList<QVariantMap> deviceRecords = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log e JOIN `%1`.messages m ON "
                       "m.id = e.messageID WHERE e.objectID = ? AND m.messageText LIKE "
                       "'%%на устройстве%%'")
            .arg(db.name()),
        {first});
    QVERIFY2(!deviceRecords.isEmpty() && deviceRecords.first().value("n").toInt() == 0,
             qPrintable(journalLines(db)));

    // The pop-up, with its rows and the mail failure line among them, inside the screen.
    QString popup;
    QVERIFY(waitUntil(
        [&] {
            popup = popupOf(display, program->processId());
            return !popup.isEmpty();
        },
        30000));
    QTest::qWait(3000);
    QVERIFY(display.screenshot(picture(QStringLiteral("popup"))));
    const QRect box = display.geometry(popup);
    QVERIFY2(
        screen.contains(box),
        qPrintable(
            QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));

    // Acknowledge all: the button right of the middle of the pop-up's head.
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), popup,
                     QString::number(box.width() / 2 + 36), QStringLiteral("38")});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    // Alarms are acknowledged with a reason: the program asks for one.
    const QString reason = display.waitForWindow(
        program->processId(), QStringLiteral("Групповое подтверждение событий"), 20000, window);
    QVERIFY(!reason.isEmpty());
    QTest::qWait(1500);
    display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), reason});
    display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), reason});
    QTest::qWait(500);
    display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                     QStringLiteral("Проверка датчиков")});
    display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(2000);
    QCOMPARE(program->state(), QProcess::Running);
    // Every record of the raised events carries its acknowledgement.
    QVERIFY2(waitUntil([&] { return unacknowledged(db) == 0; }, 20000),
             qPrintable(QString("pop-up %1,%2 %3x%4; ")
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())
                        + journalLines(db)));

    // The rows went with the acknowledgement, the mail failure lines with them: the pop-up
    // is no longer shown.
    QVERIFY(waitUntil([&] { return popupOf(display, program->processId()).isEmpty(); }, 10000));
    // The window below paints the place the pop-up left after a moment.
    QTest::qWait(1500);
    QVERIFY(display.screenshot(picture(QStringLiteral("acknowledged"))));

    // The journal tab: today's records, whole and in colour.
    click(28, 310, 1);
    QTest::qWait(2000);
    QVERIFY(display.screenshot(picture(QStringLiteral("journal"))));
    QVERIFY(display.painted(picture(QStringLiteral("journal")), window));
    QTest::qWait(2000);
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(stopProcess(program.get()), 0);
}

QTEST_GUILESS_MAIN(TestAlarmWorkstation)
#include "tst_alarmworkstation.moc"
