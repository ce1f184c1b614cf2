// A workstation run as the program runs, with a polled instrument, a notification group, a
// recipient and the SMS informer stored in its database: the instrument's value crosses the
// channel's threshold, the event of the default type follows its level, and the SMS reaches
// a local gateway with the template's path and query, the texts intact, the identifier
// masked in the log and the outcome in the sent-message log.

#include "httpresponder.h"
#include "logfiles.h"
#include "modbussimulator.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "veltoinstrument.h"
#include "workstationprocess.h"

#include <QtTest>

#include <memory>

namespace {
// The ids are fixed in advance because the stored objects refer to one another by them: the device
// to its connection, the channel to the device, the recipient to the informer.
constexpr int connectionId = 600;
constexpr int deviceId = 601;
constexpr int channelId = 602;
constexpr int informerId = 610;
constexpr int recipientId = 611;
constexpr int groupId = 612;

// Plus, percent and ampersand each have a meaning in a query string, so this value comes back
// whole from the form decoder only if it was encoded. The phone tests the same with its plus,
// spaces and brackets.
const QString apiId = QStringLiteral("K+y%7&z");
const QString phone = QStringLiteral("+7 (999) 000-11-22");

// The logs are looked for beside the program's executable, not beside the test's, in a folder that
// carries the database name: the log smsRu is in Logs_<database>/smsRu.
QString logText(const QString &dbName, const QString &logName)
{
    return readLogFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                         + QStringLiteral("/Logs_") + dbName + QLatin1Char('/') + logName);
}
} // namespace

class TestSmsWorkstation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void raisedEventReachesTheGatewayAsOneSms();
};

void TestSmsWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
}

void TestSmsWorkstation::raisedEventReachesTheGatewayAsOneSms()
{
    TestDatabase db(QStringLiteral("sms_ws"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("SmsWs"));
    QVERIFY(station.isValid());
    ModbusSimulator bench(ModbusSimulator::Link::RtuOverTcp);
    // The unit address 1 has to agree in three places: here, in addDevice() and in the stored
    // device.address.
    auto instrument = std::make_shared<VeltoInstrument>(1);
    // The channel names its sensor as "A1B2", which is the last word 0xB2A1 written with its low
    // byte first. The two must be changed together.
    instrument->setSerial(0, {0, 0, 0, 0xB2A1});
    instrument->setDeviceRanges(0, -4000, 8000, 0, 10000);
    // 35.00 °C, above the channel's upper threshold of 30.00 °C from the first poll on.
    instrument->setValues(0, 3500, 4530, 0x0201);
    bench.addDevice(1, instrument);
    // Simulator and gateway are started before the objects are stored, because the stored
    // connection is made from the running simulator and the template contains the gateway's base
    // URL.
    QVERIFY2(bench.start(), qPrintable(bench.error()));
    HttpResponder gateway;
    QVERIFY(gateway.start());

    QVERIFY(makeStationDatabase(db, station));
    // Values are stored as text, as the database holds them. The channel's deviceIDAndIndex is the
    // device id moved up by eight bits with a zero low byte: 601 << 8 = 153856. Temperatures are
    // in hundredths of a degree, so maxWarning 3000 is 30.00 °C and the polled 3500 lies above it.
    const QList<StoredObject> objects {
        storedConnection(connectionId, bench),
        {deviceId,
         VeltoDevice::staticTypeName(),
         {{"device.name", "Прибор 1"},
          {"device.address", "1"},
          {"device.pollServiceID", QString::number(connectionId)},
          {"device.readTime", "300"},
          {"device.state", "1"}}},
        {channelId,
         QStringLiteral("channel_temperature"),
         {{"channel.name", "Печь"},
          {"channel.sensorIDStr", "A1B2"},
          {"channel.deviceIDAndIndex", QString::number(deviceId << 8)},
          {"range.type", "1"},
          {"range.minRange", "-4000"},
          {"range.maxRange", "8000"},
          {"range.minWarning", "-3000"},
          {"range.maxWarning", "3000"},
          // Of the default type: it follows the program-wide level of program thresholds,
          // a warning.
          {"channel.progMaxEvent", "DM|Перегрев 50% + пар|E|Норма"}}},
        {informerId,
         QStringLiteral("SmsRuInformer"),
         {{"informer.caption", "Шлюз"},
          {"smsInformer.apiID", apiId},
          {"smsInformer.requestTemplate",
           gateway.baseUrl() + "/sms/send?api_id=__API_ID__&to=__CLIENT_PHONE__&text=__TEXT__"}}},
        {recipientId,
         QStringLiteral("InformerClient"),
         {{"informerClient.caption", "Дежурный"},
          {"informerClient.contactInfo", phone},
          {"informerClient.informerID", QString::number(informerId)},
          {"informerClient.sendDelay", "0"}}},
        // Information (such as the database's return at start-up) is not sent by this group.
        {groupId,
         QStringLiteral("InformerFilter"),
         {{"informerFilter.caption", "Котельная"}, {"informerFilter.sendInfoFlag", "0"}}}};
    QVERIFY2(storeObjects(db, objects), qPrintable(db.lastAdminError()));
    // Membership of the group is not a property of either object but a row of this table, with the
    // group 612 as parent and the recipient 611 as child.
    QVERIFY2(db.adminExec(QStringLiteral("INSERT INTO `%1`.objects_connector(parentID, childID, "
                                         "idx) VALUES(?, ?, -1)")
                              .arg(db.name()),
                          {groupId, recipientId}),
             qPrintable(db.lastAdminError()));

    std::unique_ptr<QProcess> run(station.start({}));
    QVERIFY(run->waitForStarted());
    // The result is kept and checked later, so that the program is stopped first and its output
    // can be shown if no SMS came.
    const bool sent = waitUntil([&] { return !gateway.requests().isEmpty(); }, 90000);
    const auto loggedRows = [&] {
        return db.adminQuery(QStringLiteral("SELECT informer, mestype, client, message, "
                                            "validate, errMess FROM `%1`.logmessages")
                                 .arg(db.name()));
    };
    // Waiting for the outcome makes sense only once a request was seen. If none came, the second
    // wait is skipped and the failure is reported without its 30 seconds.
    const bool settled
        = sent
        && waitUntil(
              [&] {
                  const QList<QVariantMap> rows = loggedRows();
                  return !rows.isEmpty() && rows.first().value("validate").toInt() == 1;
              },
              30000);
    // The value stays above the threshold and polling goes on, so a second SMS for the same event
    // would have time to appear.
    QTest::qWait(1000);
    // The program is stopped before the log files are read, so nothing more is written to them.
    // Zero as the exit code also shows an orderly end.
    QCOMPARE(stopProcess(run.get()), 0);
    QVERIFY2(sent, run->readAll().right(3000).constData());
    QVERIFY(settled);

    QCOMPARE(gateway.requests().size(), 1);
    const HttpResponder::Request request = gateway.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QByteArray("/sms/send"));
    const QList<QPair<QString, QString>> items = request.formItems();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), qMakePair(QStringLiteral("api_id"), apiId));
    QCOMPARE(items.at(1), qMakePair(QStringLiteral("to"), phone));
    QCOMPARE(items.at(2).first, QStringLiteral("text"));
    const QString text = items.at(2).second;
    // The event has the default type, so the heading "warning" can only come from the level it
    // follows.
    QVERIFY2(text.startsWith(QStringLiteral("Предупреждение. ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Перегрев 50% + пар")), qPrintable(text));
    // A batch of one message has no count at its end, so the text closes with a full stop and a
    // space.
    QVERIFY2(text.endsWith(QStringLiteral(". ")), qPrintable(text));

    const QList<QVariantMap> rows = loggedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("informer").toString(), QStringLiteral("S"));
    QCOMPARE(rows.first().value("mestype").toString(), QStringLiteral("Предупреждение"));
    QCOMPARE(rows.first().value("client").toString(), phone);
    QCOMPARE(rows.first().value("validate").toInt(), 1);
    QVERIFY(rows.first().value("message").toString().contains(QStringLiteral("Перегрев")));

    const QString log = logText(db.name(), QStringLiteral("smsRu"));
    QVERIFY2(log.contains(QStringLiteral("Шлюз - http://127.0.0.1")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("api_id=***&")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Шлюз - complete")), qPrintable(log));
    // The identifier is searched for twice, since its plus sign would be %2B in a logged URL: once
    // as stored, once as encoded.
    QVERIFY(!log.contains(QStringLiteral("K+y")));
    QVERIFY(!log.contains(QStringLiteral("K%2By")));
}

QTEST_GUILESS_MAIN(TestSmsWorkstation)
#include "tst_smsworkstation.moc"
