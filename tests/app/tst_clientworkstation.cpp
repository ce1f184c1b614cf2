// A serving workstation and a client workstation ("-client"), each the real program on its own
// database, sharing one deployment file: the client connects by itself, logs in, and its
// registry becomes the server's (secrets masked); it serves nothing, polls nothing and writes
// no break values of its own. When the server stops, the client counts down and tries again;
// once the server is back, a new load completes. With two clients at once, what changes on
// the server (values, parameters, objects, events) reaches both, and a request without the
// right changes nothing anywhere.

#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/switches.h"
#include "events/veltoevent.h"
#include "logfiles.h"
#include "modbussimulator.h"
#include "model/idbparam.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "polling/veltodevice.h"
#include "testdb.h"
#include "users/user.h"
#include "veltoinstrument.h"
#include "wirepeer.h"
#include "workstationprocess.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString administrator = QStringLiteral("Администратор");
// The server's temperature channel of the mirroring test.
constexpr int channelId = 702;

// The logs of a run lie beside the program, in a folder named after its database.
QString logText(const QString &dbName, const QString &logName)
{
    return readLogFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                         + QStringLiteral("/Logs_") + dbName + QLatin1Char('/') + logName);
}

void removeLogs(const QString &dbName)
{
    QDir(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath() + QStringLiteral("/Logs_")
         + dbName)
        .removeRecursively();
}

int objectIdOfType(const TestDatabase &db, const QString &type)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT id FROM `%1`.objects WHERE objectType = ? ORDER BY id")
            .arg(db.name()),
        {type});
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("id")).toInt();
}

int channelValueRows(const TestDatabase &db)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.channelvalues").arg(db.name()));
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

// A connection, an instrument on it and one channel bound to the instrument.
QList<StoredObject> plant(int firstId, const ModbusSimulator &bench, const QString &name)
{
    return {storedConnection(firstId, bench),
            {firstId + 1,
             VeltoDevice::staticTypeName(),
             {{"device.name", name},
              {"device.address", "1"},
              {"device.pollServiceID", QString::number(firstId)},
              {"device.readTime", "300"}}},
            {firstId + 2,
             QStringLiteral("channel_temperature"),
             {{"channel.sensorIDStr", "A1B2"},
              {"channel.deviceIDAndIndex", QString::number((firstId + 1) << 8)}}}};
}

} // namespace

class TestClientWorkstation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientSwitchAlsoTurnsThePollServerOff_data();
    void clientSwitchAlsoTurnsThePollServerOff();
    void clientMirrorsTheServerAndLoadsAgainWhenItIsBack();
    void twoClientsFollowTheServersChangesEventsAndValues();

private:
    QTemporaryDir dir;
    QString deploymentPath;
};

void TestClientWorkstation::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // The installation both workstations belong to; this process scrambles with it too.
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
    QVERIFY(QFileInfo::exists(deploymentPath));
}

void TestClientWorkstation::clientSwitchAlsoTurnsThePollServerOff_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("client");
    QTest::addColumn<bool>("noServer");
    QTest::newRow("none") << QStringList {"prog"} << false << false;
    QTest::newRow("-client") << QStringList {"prog", "-client"} << true << true;
    QTest::newRow("-nosrv alone") << QStringList {"prog", "-nosrv"} << false << true;
    QTest::newRow("-client among others")
        << QStringList {"prog", "-v=2", "-client", "-nolog"} << true << true;
}

void TestClientWorkstation::clientSwitchAlsoTurnsThePollServerOff()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, client);
    QFETCH(bool, noServer);
    clientMode = !client;
    readSwitches(arguments);
    QCOMPARE(clientMode, client);
    QCOMPARE(noPollServer, noServer);
    resetSwitchValues();
    QVERIFY(!clientMode);
    QVERIFY(!noPollServer);
}

void TestClientWorkstation::clientMirrorsTheServerAndLoadsAgainWhenItIsBack()
{
    TestDatabase serverDb(QStringLiteral("clientws_server"));
    TestDatabase clientDb(QStringLiteral("clientws_client"));
    QVERIFY(serverDb.isValid() && clientDb.isValid());
    Station serverStation(serverDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("ClientWsServer"));
    Station clientStation(clientDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("ClientWsClient"));
    QVERIFY(serverStation.isValid() && clientStation.isValid());
    QVERIFY(serverStation.shareDeployment(deploymentPath)
            && clientStation.shareDeployment(deploymentPath));
    QVERIFY(makeStationDatabase(serverDb, serverStation));
    QVERIFY(makeStationDatabase(clientDb, clientStation));

    // Each has a plant of its own; the client's bench must never be asked anything.
    ModbusSimulator serverBench(ModbusSimulator::Link::RtuOverTcp);
    ModbusSimulator clientBench(ModbusSimulator::Link::RtuOverTcp);
    QVERIFY2(serverBench.start(), qPrintable(serverBench.error()));
    QVERIFY2(clientBench.start(), qPrintable(clientBench.error()));
    QVERIFY2(storeObjects(serverDb, plant(700, serverBench, QStringLiteral("Сервер 1"))),
             qPrintable(serverDb.lastAdminError()));
    QVERIFY2(storeObjects(clientDb, plant(500, clientBench, QStringLiteral("Клиент 1"))),
             qPrintable(clientDb.lastAdminError()));
    // The first runs wrote the breaks of their start and end; the client's run writes none.
    QVERIFY(
        clientDb.adminExec(QStringLiteral("DELETE FROM `%1`.channelvalues").arg(clientDb.name())));

    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY(port != 0);
    const int serverObject = objectIdOfType(serverDb, QStringLiteral("server"));
    QVERIFY(serverObject > 0);
    QVERIFY2(storeValues(serverDb, serverObject,
                         {{"pollServer.active", "1"},
                          {"pollServer.port", QString::number(port)},
                          {"pollServer.hostAddress", "127.0.0.1"},
                          {"pollServer.serverID", "7A7A1"}}),
             qPrintable(serverDb.lastAdminError()));
    // A client that does not connect still polls nothing of its own plant and writes no
    // break values for its own channels, at its start or at its end.
    {
        const QString started
            = QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%");
        const int startsBefore = journalRecordCount(clientDb, started);
        std::unique_ptr<QProcess> idle(clientStation.start({QStringLiteral("-client")}));
        QVERIFY(idle->waitForStarted());
        QVERIFY(
            waitUntil([&] { return journalRecordCount(clientDb, started) > startsBefore; }, 90000));
        // Longer than a connection's first reconnect tick.
        QTest::qWait(12000);
        QCOMPARE(stopProcess(idle.get()), 0);
        QVERIFY(clientBench.requests().isEmpty());
        QCOMPARE(channelValueRows(clientDb), 0);
    }
    connectClientTo(clientStation, port);
    removeLogs(clientDb.name());
    const QString serverDump = dir.filePath(QStringLiteral("server.json"));
    const QString clientDump = dir.filePath(QStringLiteral("client.json"));

    // Both rewrite their dumps twice a second: the copy follows what changes on the server
    // after the load (a connection coming up) too.
    qputenv("VELTONIMAR_TEST_DUMP_EVERY_MS", "500");
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", serverDump.toUtf8());
    std::unique_ptr<QProcess> server(serverStation.start({}));
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", clientDump.toUtf8());
    std::unique_ptr<QProcess> client(clientStation.start({QStringLiteral("-client")}));
    qunsetenv("VELTONIMAR_TEST_DUMP_REGISTRY");
    qunsetenv("VELTONIMAR_TEST_DUMP_EVERY_MS");
    QVERIFY(client->waitForStarted());
    const auto loads = [&] {
        return logText(clientDb.name(), QStringLiteral("Client"))
            .count(QStringLiteral("Load complete"));
    };
    const bool loaded
        = waitUntil([&] { return loads() >= 1 && QFileInfo::exists(clientDump); }, 90000);
    QVERIFY2(loaded,
             (client->readAll().right(3000) + "\n"
              + logText(clientDb.name(), QStringLiteral("Client")).right(3000).toUtf8())
                 .constData());

    // The client's registry becomes the server's: every object with its type, caption,
    // links, deleted flag and parameters; a secret of the server, set or not, reaches the
    // client only as the mask.
    QMap<int, QJsonObject> served;
    QMap<int, QJsonObject> mirrored;
    int secrets = 0;
    const auto firstDifference = [&]() -> QString {
        secrets = 0;
        if (mirrored.keys() != served.keys())
            return QStringLiteral("the object ids differ");
        for (auto it = served.cbegin(); it != served.cend(); ++it) {
            const QJsonObject own = it.value();
            const QJsonObject copy = mirrored.value(it.key());
            const QString where = QStringLiteral("object %1 ").arg(it.key());
            for (const char *field : {"type", "caption", "links", "deleted"}) {
                if (copy.value(field) != own.value(field))
                    return where + QString::fromLatin1(field);
            }
            const QJsonObject ownParams = own.value("params").toObject();
            const QJsonObject copyParams = copy.value("params").toObject();
            if (copyParams.keys() != ownParams.keys())
                return where + QStringLiteral("parameter keys");
            for (const QString &key : ownParams.keys()) {
                const QString ownValue = ownParams.value(key).toString();
                const QString copyValue = copyParams.value(key).toString();
                if (IDBParam::isSecretKey(key)) {
                    secrets += ownValue == QLatin1String("(held)") ? 1 : 0;
                    if (copyValue != QLatin1String("***"))
                        return where + key + QLatin1Char('=') + copyValue;
                } else if (copyValue != ownValue) {
                    return where + key + QStringLiteral(": ") + copyValue + QStringLiteral(" != ")
                        + ownValue;
                }
            }
        }
        return QString();
    };
    const bool same = waitUntil(
        [&] {
            served = readRegistryDump(serverDump);
            mirrored = readRegistryDump(clientDump);
            return firstDifference().isEmpty();
        },
        30000);
    QVERIFY2(same, qPrintable(firstDifference()));
    QVERIFY(served.contains(701) && served.contains(702) && served.contains(serverObject));
    QCOMPARE(stopProcess(server.get()), 0);
    // At least the administrator's digest and salt.
    QVERIFY(secrets >= 2);

    // Server gone: the client does not take over its port (it mirrors the server's settings
    // without serving them), counts down and tries again, and fails.
    const auto attempts = [&] {
        return logText(clientDb.name(), QStringLiteral("Client"))
            .count(QStringLiteral("Try connect 127.0.0.1 ") + QString::number(port));
    };
    const int attemptsBefore = attempts();
    QVERIFY(attemptsBefore >= 1);
    const auto errors = [&] {
        return logText(clientDb.name(), QStringLiteral("Client")).count(QStringLiteral("Error: "));
    };
    // The loss itself, then the refused attempt of the countdown's end.
    QVERIFY2(waitUntil([&] { return attempts() > attemptsBefore && errors() >= 2; }, 60000),
             logText(clientDb.name(), QStringLiteral("Client")).right(3000).toUtf8().constData());
    QVERIFY(!loopbackListens(port));

    // Server back on the same port: the next attempt loads everything again.
    server.reset(serverStation.start({}));
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loads() >= 2; }, 90000),
             logText(clientDb.name(), QStringLiteral("Client")).right(3000).toUtf8().constData());

    const int clientStopped = stopProcess(client.get());
    const QByteArray clientOutput = client->readAll().right(3000);
    QCOMPARE(stopProcess(server.get()), 0);
    QVERIFY2(clientStopped == 0, clientOutput.constData());
    // The client polled nothing and wrote no break values, at its start or its end.
    QVERIFY(clientBench.requests().isEmpty());
    QCOMPARE(channelValueRows(clientDb), 0);
    // The server did poll its own plant, so the bench would have seen a client's polls.
    QVERIFY(!serverBench.requests().isEmpty());
    removeLogs(clientDb.name());
}

void TestClientWorkstation::twoClientsFollowTheServersChangesEventsAndValues()
{
    TestDatabase serverDb(QStringLiteral("mirror_server"));
    TestDatabase firstDb(QStringLiteral("mirror_client1"));
    TestDatabase secondDb(QStringLiteral("mirror_client2"));
    QVERIFY(serverDb.isValid() && firstDb.isValid() && secondDb.isValid());
    Station serverStation(serverDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("MirrorServer"));
    Station firstStation(firstDb, QStringLiteral(VELTONIMAR_PROGRAM),
                         QStringLiteral("MirrorClient1"));
    Station secondStation(secondDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("MirrorClient2"));
    for (const Station *station : {&serverStation, &firstStation, &secondStation}) {
        QVERIFY(station->isValid());
        QVERIFY(station->shareDeployment(deploymentPath));
    }
    QVERIFY(makeStationDatabase(serverDb, serverStation));
    QVERIFY(makeStationDatabase(firstDb, firstStation));
    QVERIFY(makeStationDatabase(secondDb, secondStation));

    // The server's plant: an instrument whose temperature crosses the program's upper
    // threshold (30.00) when the bench says so. A viewer may look but change nothing.
    OvenPlant plant;
    QVERIFY2(plant.bench.start(), qPrintable(plant.bench.error()));
    constexpr int viewerId = 710;
    const QString salt = QStringLiteral("c0ffee");
    QList<StoredObject> objects = plant.objects();
    objects.append({viewerId,
                    QStringLiteral("User"),
                    {{"user.name", "Наблюдатель"},
                     {"user.salt", salt},
                     {"user.pass", User::hashPassword(QStringLiteral("look4"), salt)}}});
    QVERIFY2(storeObjects(serverDb, objects), qPrintable(serverDb.lastAdminError()));
    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY(port != 0);
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    for (const Station *station : {&firstStation, &secondStation})
        connectClientTo(*station, port);

    // Every run rewrites its registry dump twice a second.
    const QString serverDump = dir.filePath(QStringLiteral("mirror_server.json"));
    const QStringList clientDumps {dir.filePath(QStringLiteral("mirror_client1.json")),
                                   dir.filePath(QStringLiteral("mirror_client2.json"))};
    qputenv("VELTONIMAR_TEST_DUMP_EVERY_MS", "500");
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", serverDump.toUtf8());
    std::unique_ptr<QProcess> server(serverStation.start({}));
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 2; ++i) {
        qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", clientDumps.at(i).toUtf8());
        clients.emplace_back((i == 0 ? firstStation : secondStation).start({"-client"}));
        QVERIFY(clients.back()->waitForStarted());
    }
    qunsetenv("VELTONIMAR_TEST_DUMP_REGISTRY");
    qunsetenv("VELTONIMAR_TEST_DUMP_EVERY_MS");

    // The condition holds in both clients' registries.
    const auto onBoth = [&](const std::function<bool(const QMap<int, QJsonObject> &)> &holds) {
        return waitUntil(
            [&] {
                return holds(readRegistryDump(clientDumps.at(0)))
                    && holds(readRegistryDump(clientDumps.at(1)));
            },
            60000);
    };
    const auto channelValue = [](const QMap<int, QJsonObject> &dump) {
        return dump.value(channelId).value(QStringLiteral("value")).toInt(-1);
    };
    const auto param = [](const QMap<int, QJsonObject> &dump, int id, const char *key) {
        return dump.value(id).value(QStringLiteral("params")).toObject().value(key).toString();
    };
    const auto eventState = [](const QMap<int, QJsonObject> &dump) {
        return dump.value(channelId)
            .value(QStringLiteral("events"))
            .toObject()
            .value(QStringLiteral("channel.progMaxEvent"))
            .toInt(-1);
    };
    const auto clientTail = [&] {
        return (logText(firstDb.name(), QStringLiteral("Client")).right(2000) + "\n"
                + logText(secondDb.name(), QStringLiteral("Client")).right(2000))
            .toUtf8();
    };

    // Live values of the polled instrument reach both clients.
    const auto channelEntries = [&] {
        QByteArray text;
        for (const QString &path : QStringList {serverDump} + clientDumps)
            text += QJsonDocument(readRegistryDump(path).value(channelId))
                        .toJson(QJsonDocument::Compact)
                + "\n";
        return text;
    };
    QVERIFY2(onBoth([&](const QMap<int, QJsonObject> &d) { return channelValue(d) == 2150; }),
             (channelEntries() + clientTail()).constData());
    plant.setTemperature(2345);
    QVERIFY(onBoth([&](const QMap<int, QJsonObject> &d) { return channelValue(d) == 2345; }));

    WirePeer admin;
    WirePeer viewer;
    QVERIFY(admin.connectTo(port) && viewer.connectTo(port));
    QCOMPARE(admin.login(administrator, DeploymentSecrets::defaultPassword())
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("complete"));
    QCOMPARE(viewer.login(QStringLiteral("Наблюдатель"), QStringLiteral("look4"))
                 .value(QStringLiteral("result"))
                 .toString(),
             QStringLiteral("complete"));

    // Without the right to edit devices the viewer's rename changes nothing; the
    // administrator's reaches both clients.
    viewer.request(QStringLiteral("PropertyChange"),
                   {{QStringLiteral("objID"), channelId},
                    {QStringLiteral("param"), "channel.name"},
                    {QStringLiteral("value"), "Чужое"}});
    admin.request(QStringLiteral("PropertyChange"),
                  {{QStringLiteral("objID"), channelId},
                   {QStringLiteral("param"), "channel.name"},
                   {QStringLiteral("value"), "Печь 1"}});
    const auto names = [&] {
        QString text;
        for (const QString &path : QStringList {serverDump} + clientDumps)
            text += param(readRegistryDump(path), channelId, "channel.name") + QLatin1Char(' ');
        return text.toUtf8();
    };
    QVERIFY2(onBoth([&](const QMap<int, QJsonObject> &d) {
                 return param(d, channelId, "channel.name") == QStringLiteral("Печь 1");
             }),
             names().constData());

    // An added object appears on both clients and a deleted one leaves both; the viewer's
    // addition and deletion do nothing.
    viewer.request(QStringLiteral("ObjectAdd"), {{QStringLiteral("type"), "channel_humidity"}});
    admin.request(QStringLiteral("ObjectAdd"), {{QStringLiteral("type"), "channel_humidity"}});
    const QVariantMap added = admin.waitForAnswer(QStringLiteral("ObjectAdd"));
    const int addedId = added.value(QStringLiteral("result")).toMap().value("id").toInt();
    QVERIFY(addedId > 0);
    QVERIFY(onBoth([&](const QMap<int, QJsonObject> &d) { return d.contains(addedId); }));
    viewer.request(QStringLiteral("ObjectDel"), {{QStringLiteral("id"), channelId}});
    admin.request(QStringLiteral("ObjectDel"), {{QStringLiteral("id"), addedId}});
    QVERIFY(onBoth([&](const QMap<int, QJsonObject> &d) { return !d.contains(addedId); }));
    // Only one addition came through, and the viewer's deletion reached nobody.
    QVERIFY(admin.waitForAnswer(QStringLiteral("ObjectAdd"), 2000).isEmpty());
    for (const QString &path : clientDumps) {
        const QMap<int, QJsonObject> dump = readRegistryDump(path);
        QVERIFY(dump.contains(channelId));
        QCOMPARE(param(dump, channelId, "channel.name"), QStringLiteral("Печь 1"));
    }

    // Over the threshold the event is raised on both; the viewer cannot acknowledge it, the
    // administrator can, and the return to normal puts it to rest everywhere.
    plant.setOverheated(true);
    const auto states = [&] {
        QString text;
        for (const QString &path : QStringList {serverDump} + clientDumps) {
            const QMap<int, QJsonObject> dump = readRegistryDump(path);
            text += QStringLiteral("%1/%2 ").arg(eventState(dump)).arg(channelValue(dump));
        }
        return text.toUtf8();
    };
    QVERIFY2(onBoth([&](const QMap<int, QJsonObject> &d) {
                 return eventState(d) == VeltoEvent::StateActive;
             }),
             states().constData());
    const QVariantMap ack {{QStringLiteral("objID"), channelId},
                           {QStringLiteral("evName"), QStringLiteral("channel.progMaxEvent")},
                           {QStringLiteral("evComment"), QStringLiteral("text")}};
    viewer.request(QStringLiteral("AckEvent"), ack);
    QTest::qWait(2000);
    for (const QString &path : clientDumps)
        QCOMPARE(eventState(readRegistryDump(path)), int(VeltoEvent::StateActive));
    admin.request(QStringLiteral("AckEvent"), ack);
    QVERIFY(onBoth(
        [&](const QMap<int, QJsonObject> &d) { return eventState(d) == VeltoEvent::StateAcked; }));
    plant.setOverheated(false);
    QVERIFY(onBoth([&](const QMap<int, QJsonObject> &d) {
        return eventState(d) == VeltoEvent::StateOff && channelValue(d) == 2150;
    }));
    const QList<QVariantMap> comments = serverDb.adminQuery(
        QStringLiteral("SELECT args FROM `%1`.events_log WHERE args LIKE ?").arg(serverDb.name()),
        {QStringLiteral("%text/127.0.0.1%")});
    QCOMPARE(comments.size(), 1);

    for (auto &client : clients) {
        const int stopped = stopProcess(client.get());
        QVERIFY2(stopped == 0, client->readAll().right(3000).constData());
    }
    QCOMPARE(stopProcess(server.get()), 0);
    // The server's own state agrees: renamed, nothing added left behind, the viewer's
    // attempts nowhere.
    const QMap<int, QJsonObject> served = readRegistryDump(serverDump);
    QCOMPARE(param(served, channelId, "channel.name"), QStringLiteral("Печь 1"));
    QVERIFY(!served.contains(addedId));
    // The clients wrote none of the server's values into their own tables.
    QCOMPARE(channelValueRows(firstDb), 0);
    QCOMPARE(channelValueRows(secondDb), 0);
    removeLogs(firstDb.name());
    removeLogs(secondDb.name());
}

QTEST_GUILESS_MAIN(TestClientWorkstation)
#include "tst_clientworkstation.moc"
