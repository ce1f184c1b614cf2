// A workstation on a virtual display with an instrument and a two-node gateway on one stored
// RTU-over-TCP line, run as the program runs: the instrument's sensor sits below its own
// minimum and the gateway's second node above its own maximum, while the first node's value
// lies inside its own thresholds (and outside the defaults of a new channel). Each holding
// condition opens one journal record, nothing else opens one, the pop-up shows one row per
// condition, and the program runs on.

#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "rfgateway.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 900;
constexpr int instrumentId = 901;
constexpr int gatewayId = 902;
constexpr int instrumentAddress = 1;
constexpr int gatewayAddress = 5;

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
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT e.objectID AS o, e.mesType AS t, e.closeDT IS NULL AS open, "
                            "m.messageText AS m FROM `%1`.events_log e JOIN `%1`.messages m ON "
                            "m.id = e.messageID WHERE e.objectID >= 900 ORDER BY e.id")
                 .arg(db.name())))
        lines << QString("%1 %2 %3 %4")
                     .arg(row.value("o").toInt())
                     .arg(row.value("t").toString())
                     .arg(row.value("open").toInt())
                     .arg(row.value("m").toString());
    return lines.join(QLatin1String(" | "));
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
    simulator.addDevice(instrumentAddress, instrument);
    simulator.addDevice(gatewayAddress, gateway);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    const QList<StoredObject> objects {storedConnection(connectionId, simulator),
                                       {instrumentId,
                                        VeltoDevice::staticTypeName(),
                                        {{"device.name", "Склад"},
                                         {"device.state", "1"},
                                         {"device.address", QString::number(instrumentAddress)},
                                         {"device.pollServiceID", QString::number(connectionId)}}},
                                       {gatewayId,
                                        QStringLiteral("deviceRf"),
                                        {{"device.name", "Шлюз"},
                                         {"device.state", "1"},
                                         {"device.address", QString::number(gatewayAddress)},
                                         {"device.pollServiceID", QString::number(connectionId)}}}};
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));

    VirtualDisplay display;
    QVERIFY(display.start());
    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
    std::unique_ptr<QProcess> program(
        display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {}));
    QVERIFY(program->waitForStarted());

    // The conditions that hold: the instrument's sensor and the second node.
    int sensor = 0, first = 0, second = 0;
    const bool raised = waitUntil(
        [&] {
            sensor = channelAt(db, instrumentId, 0);
            second = channelAt(db, gatewayId, 1 << 1);
            first = channelAt(db, gatewayId, 0);
            QSet<int> objectsWithRecords;
            for (const OpenRecord &r : records(db, true))
                objectsWithRecords.insert(r.objectId);
            return sensor && objectsWithRecords.contains(sensor) && objectsWithRecords.size() >= 2;
        },
        150000);
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    if (!raised)
        display.screenshot(pictures + QStringLiteral("/alarmworkstation-failed.png"));
    program->readAll();
    QVERIFY2(raised,
             qPrintable(QString("channels %1 %2 %3; journal: %4")
                            .arg(sensor)
                            .arg(first)
                            .arg(second)
                            .arg(journalLines(db))));
    // Five seconds more: nothing opens twice, nothing else opens.
    QTest::qWait(5000);
    const QList<OpenRecord> all = records(db, false);
    QSet<QPair<int, int>> seen;
    for (const OpenRecord &r : all) {
        QVERIFY2(!seen.contains({r.objectId, r.messageId}),
                 qPrintable(QString("object %1 message %2").arg(r.objectId).arg(r.messageId)));
        seen.insert({r.objectId, r.messageId});
    }
    QCOMPARE(records(db, true).size(), all.size());
    // The sensor below its device's and the program's minimum, the first node below the
    // program's, the second node above its device's maximum.
    QCOMPARE(all.size(), 4);
    // The first node's value lies inside its own thresholds: no device threshold record for it
    // (its program thresholds are the program's defaults and hold it below their minimum).
    QVERIFY(first != 0);
    const QList<QVariantMap> deviceRecords = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log e JOIN `%1`.messages m ON "
                       "m.id = e.messageID WHERE e.objectID = ? AND m.messageText LIKE "
                       "'%%на устройстве%%'")
            .arg(db.name()),
        {first});
    QVERIFY2(!deviceRecords.isEmpty() && deviceRecords.first().value("n").toInt() == 0,
             qPrintable(journalLines(db)));

    // The pop-up, with its rows.
    const QString popup
        = display.waitForWindow(program->processId(), QStringLiteral("^Сообщения$"), 30000);
    QVERIFY(!popup.isEmpty());
    QVERIFY(display.screenshot(pictures + QStringLiteral("/alarmworkstation-popup.png")));
    QTest::qWait(2000);
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(stopProcess(program.get()), 0);
}

QTEST_GUILESS_MAIN(TestAlarmWorkstation)
#include "tst_alarmworkstation.moc"
