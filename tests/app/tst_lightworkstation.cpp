// A workstation with a stored RTU-over-TCP connection and a light-control module on it, run as
// the program runs: the module gets its light-level channel, the level reaches the value
// table, the module's settings are adopted and stored, and a restart finds the channel again
// instead of making a second one. The module's schedule is stored as rows: a module that
// holds other tables raises the schedule alarm, and after a restart the reloaded points and
// records match the tables the module holds, so the alarm stays quiet.

#include "lightmodule.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "testdb.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 800;
constexpr int moduleId = 801;
constexpr int moduleAddress = 4;
constexpr int scheduleId = 810;
constexpr int morningEveningId = 811;
constexpr int noonId = 812;
const QString wrongSchedule = QStringLiteral("График освещения не соответствует");
constexpr int lightLevel = 777;
const QString blockRead = QStringLiteral("3@100+12");

// The light-level channels stored for the module.
QList<int> moduleChannels(const TestDatabase &db)
{
    QList<int> ids;
    for (const QVariantMap &row : db.adminQuery(
             QStringLiteral("SELECT o.id AS id FROM `%1`.objects o "
                            "JOIN `%1`.actualoptions a ON a.objectID = o.id "
                            "JOIN `%1`.options v ON v.id = a.curID "
                            "JOIN `%1`.optionsname n ON n.id = a.optionID "
                            "WHERE o.objectType = 'LightPowerChannel' AND o.deleted = 0 "
                            "AND n.shortName = 'channel.deviceIDAndIndex' AND v.newValue = ?")
                 .arg(db.name()),
             {QString::number(moduleId << 8)}))
        ids.append(row.value("id").toInt());
    return ids;
}

int valueRows(const TestDatabase &db, int channel, int value)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.channelvalues WHERE objectID = ? AND "
                       "newValue = ?")
            .arg(db.name()),
        {channel, value});
    return rows.isEmpty() ? -1 : rows.first().value("n").toInt();
}

QString storedValue(const TestDatabase &db, int objectId, const QString &key)
{
    const QList<QVariantMap> rows
        = db.adminQuery(QStringLiteral("SELECT o.newValue AS v FROM `%1`.actualoptions a "
                                       "JOIN `%1`.options o ON o.id = a.curID "
                                       "JOIN `%1`.optionsname n ON n.id = a.optionID "
                                       "WHERE a.objectID = ? AND n.shortName = ?")
                            .arg(db.name()),
                        {objectId, key});
    return rows.isEmpty() ? QString() : rows.first().value("v").toString();
}

// The module takes tables the way the program writes them: write-multiple from the table's
// first register.
void writeTable(LightModule &module, int start, const QVector<quint16> &words)
{
    QByteArray frame;
    frame.append(char(moduleAddress)).append(char(0x10));
    frame.append(char(start >> 8)).append(char(start & 0xFF));
    frame.append(char(words.size() >> 8)).append(char(words.size() & 0xFF));
    frame.append(char(words.size() * 2));
    for (quint16 word : words)
        frame.append(char(word >> 8)).append(char(word & 0xFF));
    module.answer(frame);
}

bool storeScheduleRows(const TestDatabase &db)
{
    // Days 1-5 and 8 run the morning-evening profile, days 6-7 the noon one.
    const QString days = QStringLiteral("INSERT INTO `%1`.light_schedule_days (dayID, offsetMin, "
                                        "power) VALUES (?, ?, ?)")
                             .arg(db.name());
    const QString records = QStringLiteral("INSERT INTO `%1`.light_schedule (scheduleID, "
                                           "dayIndex, dayScheduleID) VALUES (?, ?, ?)")
                                .arg(db.name());
    return db.adminExec(days, {morningEveningId, 360, 5000})
        && db.adminExec(days, {morningEveningId, 1080, 0}) && db.adminExec(days, {noonId, 420, 10000})
        && db.adminExec(records, {scheduleId, 1, morningEveningId})
        && db.adminExec(records, {scheduleId, 6, noonId})
        && db.adminExec(records, {scheduleId, 8, morningEveningId});
}

} // namespace

class TestLightWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lightLevelReachesTheValueTableAndARestartKeepsTheChannel();
};

void TestLightWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
}

void TestLightWorkstation::lightLevelReachesTheValueTableAndARestartKeepsTheChannel()
{
    TestDatabase db(QStringLiteral("light_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("LightWs"));
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    auto module = std::make_shared<LightModule>();
    module->setPower(4000, 150);
    module->setLightLevel(lightLevel);
    simulator.addDevice(moduleAddress, module);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    const QList<StoredObject> objects {
        storedConnection(connectionId, simulator),
        {moduleId,
         QStringLiteral("LightControlDevice"),
         {{"device.name", "Теплица"},
          {"device.state", "1"},
          {"device.address", QString::number(moduleAddress)},
          {"device.pollServiceID", QString::number(connectionId)},
          {"lightDevice.scheduleID", QString::number(scheduleId)}}},
        {scheduleId, QStringLiteral("LightSchedule"), {{"lightSchedule.caption", "Теплица"}}},
        {morningEveningId,
         QStringLiteral("DaySchedule"),
         {{"lightDaySchedule.caption", "Утро и вечер"}}},
        {noonId, QStringLiteral("DaySchedule"), {{"lightDaySchedule.caption", "Полдень"}}}};
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));
    QVERIFY2(storeScheduleRows(db), qPrintable(db.lastAdminError()));

    // First run: the channel is made, bound at index 0, and its level stored.
    int channel = 0;
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool stored = waitUntil(
            [&] {
                const QList<int> ids = moduleChannels(db);
                if (ids.size() != 1)
                    return false;
                channel = ids.first();
                return valueRows(db, channel, lightLevel) > 0;
            },
            150000);
        const int stopped = stopProcess(run.get());
        const QByteArray output = run->readAll().right(3000);
        QVERIFY2(stored, output.constData());
        // The module holds no tables yet: the schedule alarm is up, and the system's stop
        // still ends the program with its pop-up on the screen.
        QVERIFY2(stopped == 0, output.constData());
    }
    QVERIFY(journalRecordCount(db, wrongSchedule) > 0);
    QCOMPARE(storedValue(db, moduleId, QStringLiteral("lightDevice.maxLightPower")),
             QStringLiteral("4000"));
    QCOMPARE(storedValue(db, moduleId, QStringLiteral("lightDevice.releOnLightPower")),
             QStringLiteral("150"));
    QVERIFY(simulator.requestTexts().contains(blockRead));

    // Second run: the module now holds the stored schedule's tables (check value 0xE2C4). It
    // is read again, keeps the one channel it has, and the reloaded schedule matches it.
    writeTable(*module, LightModule::tableA, {9, 2, 360, 5000, 1080, 0, 1, 420, 10000});
    writeTable(*module, LightModule::tableB, {3, 5, 258, 1});
    QCOMPARE(module->checkValue(), quint16(0xE2C4));
    const int alarms = journalRecordCount(db, wrongSchedule);
    const int reads = simulator.requestTexts().count(blockRead);
    {
        std::unique_ptr<QProcess> run(station.start({}));
        QVERIFY(run->waitForStarted());
        const bool read = waitUntil(
            [&] { return simulator.requestTexts().count(blockRead) >= reads + 2; }, 90000);
        const int stopped = stopProcess(run.get());
        const QByteArray output = run->readAll().right(3000);
        QVERIFY2(read, output.constData());
        QVERIFY2(stopped == 0, output.constData());
    }
    QCOMPARE(journalRecordCount(db, wrongSchedule), alarms);
    QCOMPARE(moduleChannels(db), QList<int> {channel});
    const QList<QVariantMap> all
        = db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.objects WHERE objectType = "
                                       "'LightPowerChannel' AND deleted = 0")
                            .arg(db.name()));
    QCOMPARE(all.first().value("n").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestLightWorkstation)
#include "tst_lightworkstation.moc"
