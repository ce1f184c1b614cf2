// A workstation on a virtual display whose stored instrument is set to the address of a
// wireless gateway on its RTU-over-TCP line, run as the program runs: every read of the
// instrument's header finds the gateway's signature, over and over. The operator is told
// once: one journal record, and the warning on the instrument's block in the devices list.
// A picture of the screen is kept.

#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "rfgateway.h"
#include "testdb.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int connectionId = 700;
constexpr int instrumentId = 701;
constexpr int sharedAddress = 5;
// Where the program draws the tab of the devices list, inside the main window.
constexpr int devicesTabX = 32;
constexpr int devicesTabY = 240;

const QString otherFamilyRecord = QStringLiteral(
    "Прибор с адресом %{Address}% не является 'Вельтонимар'\n Данный прибор является прибором "
    "'Вельтонимар-RF или Вельтонимар-М'");

} // namespace

class TestFamilyWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void instrumentAtAGatewaysAddressIsReportedOnce();
};

void TestFamilyWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString missing = ProgramOnDisplay::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is missing")));
}

void TestFamilyWorkstation::instrumentAtAGatewaysAddressIsReportedOnce()
{
    TestDatabase db(QStringLiteral("family_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("FamilyWs"));
    QVERIFY(station.isValid());
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    simulator.addDevice(sharedAddress, std::make_shared<RfGatewaySimulator>(1));
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    QVERIFY(makeStationDatabase(db, station));
    const QList<StoredObject> objects {storedConnection(connectionId, simulator),
                                       {instrumentId,
                                        VeltoDevice::staticTypeName(),
                                        {{"device.name", "Склад"},
                                         {"device.address", QString::number(sharedAddress)},
                                         {"device.pollServiceID", QString::number(connectionId)},
                                         {"device.readTime", "300"}}}};
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));

    VirtualDisplay display;
    QVERIFY(display.start());
    const QString deployment = station.configDir() + QStringLiteral("/KorvathWorks/deployment.ini");
    std::unique_ptr<QProcess> program(
        display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM), station, deployment, {}));
    QVERIFY(program->waitForStarted());
    const QString window
        = display.waitForWindow(program->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!window.isEmpty(), program->readAll().constData());
    QVERIFY(waitForJournalRecord(db, otherFamilyRecord, 60000));

    // The instrument goes on asking for its header, and each answer names the gateway.
    const auto headerReads = [&] {
        int reads = 0;
        for (const QString &text : simulator.requestTexts())
            reads += text.startsWith(QStringLiteral("3@0+")) ? 1 : 0;
        return reads;
    };
    const int readsAtFirstRecord = headerReads();
    QVERIFY(waitUntil([&] { return headerReads() >= readsAtFirstRecord + 10; }, 60000));
    QCOMPARE(journalRecordCount(db, otherFamilyRecord), 1);

    display.xdotool(
        {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
    display.xdotool(
        {QStringLiteral("windowsize"), window, QStringLiteral("1280"), QStringLiteral("900")});
    QTest::qWait(1500);
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    const QString journalPicture = pictures + QStringLiteral("/familyworkstation-journal.png");
    QVERIFY(display.screenshot(journalPicture));
    QVERIFY(display.painted(journalPicture, window));
    // The devices list: the instrument's block carries the warning.
    display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QString::number(devicesTabX), QString::number(devicesTabY)});
    display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(1500);
    const QString picture = pictures + QStringLiteral("/familyworkstation-devices.png");
    QVERIFY(display.screenshot(picture));
    QVERIFY(display.painted(picture, window));

    QCOMPARE(stopProcess(program.get()), 0);
    QCOMPARE(journalRecordCount(db, otherFamilyRecord), 1);
}

QTEST_GUILESS_MAIN(TestFamilyWorkstation)
#include "tst_familyworkstation.moc"
