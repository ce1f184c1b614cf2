// A serving workstation and a client workstation ("-client"), each the real program on its own
// database, sharing one deployment file: the client connects by itself, logs in, and its
// registry becomes the server's (secrets masked); it serves nothing, polls nothing and writes
// no break values of its own. When the server stops, the client counts down and tries again;
// once the server is back, a new load completes.

#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/switches.h"
#include "logfiles.h"
#include "modbussimulator.h"
#include "model/idbparam.h"
#include "modelschema.h"
#include "polling/veltodevice.h"
#include "testdb.h"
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

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool somebodyListens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// The registry dump of a run, by object id.
QMap<int, QJsonObject> readDump(const QString &path)
{
    QMap<int, QJsonObject> byId;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return byId;
    for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array())
        byId.insert(entry.toObject().value(QStringLiteral("id")).toInt(), entry.toObject());
    return byId;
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

private:
    // The station's deployment file is the one of this test.
    bool shareDeployment(const Station &station) const;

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

bool TestClientWorkstation::shareDeployment(const Station &station) const
{
    const QString folder = station.configDir() + QStringLiteral("/KorvathWorks");
    return QDir().mkpath(folder)
        && QFile::link(deploymentPath, folder + QStringLiteral("/deployment.ini"));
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
    QVERIFY(shareDeployment(serverStation) && shareDeployment(clientStation));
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

    const quint16 port = freePort();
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
    {
        QSettings ini(clientStation.iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Client/address"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("Client/port"), port);
        ini.setValue(QStringLiteral("Client/autorun"), true);
        ini.setValue(QStringLiteral("Client/defaultUser"), administrator);
        ini.setValue(QStringLiteral("Client/pass"),
                     scrambleText(DeploymentSecrets::defaultPassword()));
    }
    removeLogs(clientDb.name());
    const QString serverDump = dir.filePath(QStringLiteral("server.json"));
    const QString clientDump = dir.filePath(QStringLiteral("client.json"));

    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", serverDump.toUtf8());
    std::unique_ptr<QProcess> server(serverStation.start({}));
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return somebodyListens(port); }, 60000),
             server->readAll().right(3000).constData());
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", clientDump.toUtf8());
    std::unique_ptr<QProcess> client(clientStation.start({QStringLiteral("-client")}));
    qunsetenv("VELTONIMAR_TEST_DUMP_REGISTRY");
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

    // The server's registry as it stands now, written by its ordered stop.
    QCOMPARE(stopProcess(server.get()), 0);
    QVERIFY(QFileInfo::exists(serverDump));
    const QMap<int, QJsonObject> served = readDump(serverDump);
    const QMap<int, QJsonObject> mirrored = readDump(clientDump);
    QVERIFY(served.contains(701) && served.contains(702) && served.contains(serverObject));
    QCOMPARE(mirrored.keys(), served.keys());
    int secrets = 0;
    for (auto it = served.cbegin(); it != served.cend(); ++it) {
        const QJsonObject own = it.value();
        const QJsonObject copy = mirrored.value(it.key());
        const QString where = QStringLiteral("object %1").arg(it.key());
        QVERIFY2(copy.value("type") == own.value("type"), qPrintable(where));
        QVERIFY2(copy.value("caption") == own.value("caption"), qPrintable(where));
        QVERIFY2(copy.value("links") == own.value("links"), qPrintable(where));
        QVERIFY2(copy.value("deleted") == own.value("deleted"), qPrintable(where));
        const QJsonObject ownParams = own.value("params").toObject();
        const QJsonObject copyParams = copy.value("params").toObject();
        QCOMPARE(copyParams.keys(), ownParams.keys());
        for (const QString &key : ownParams.keys()) {
            const QString ownValue = ownParams.value(key).toString();
            const QString copyValue = copyParams.value(key).toString();
            if (IDBParam::isSecretKey(key)) {
                // A secret of the server, set or not, reaches the client only as the mask.
                secrets += ownValue == QLatin1String("(held)") ? 1 : 0;
                QVERIFY2(copyValue == QLatin1String("***"),
                         qPrintable(where + QLatin1Char(' ') + key + QLatin1Char('=') + copyValue));
            } else {
                QVERIFY2(copyValue == ownValue,
                         qPrintable(where + QLatin1Char(' ') + key + QStringLiteral(": ")
                                    + copyValue + QStringLiteral(" != ") + ownValue));
            }
        }
    }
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
    QVERIFY(!somebodyListens(port));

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

QTEST_GUILESS_MAIN(TestClientWorkstation)
#include "tst_clientworkstation.moc"
