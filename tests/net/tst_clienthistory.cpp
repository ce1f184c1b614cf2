// A serving workstation, the real program on its own database with an hour of stored values
// of a channel, and a client workstation in this process (its client, value cache and graph
// records): the live hour of a graph on the client shows the points the server holds.

#include "base/deploymentsecrets.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/client/pollclient.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "workstationprocess.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int channelId = 702;

} // namespace

class TestClientHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void liveHourOnTheClientShowsTheServersPoints();

private:
    QTemporaryDir dir;
    QString deploymentPath;
};

void TestClientHistory::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    // The installation both workstations belong to: this process scrambles with it too.
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
}

void TestClientHistory::cleanupTestCase()
{
    CacheProcessor::stop();
    clientMode = false;
    noPollServer = false;
}

void TestClientHistory::liveHourOnTheClientShowsTheServersPoints()
{
    TestDatabase serverDb(QStringLiteral("clienthistory_server"));
    QVERIFY(serverDb.isValid());
    Station station(serverDb, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("HistoryServer"));
    QVERIFY(station.isValid());
    QVERIFY(station.shareDeployment(deploymentPath));
    QVERIFY(makeStationDatabase(serverDb, station));

    // A channel of its own (no device: nothing polls it meanwhile) with a point a minute over
    // the last hour and a few over the day before.
    QVERIFY2(storeObjects(serverDb, {{channelId, QStringLiteral("channel_temperature"), {}}}),
             qPrintable(serverDb.lastAdminError()));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList rows;
    int id = 0;
    for (int minute = 60; minute >= 0; --minute)
        rows << QStringLiteral("(%1, %2, FROM_UNIXTIME(%3), %4)")
                    .arg(channelId)
                    .arg(++id)
                    .arg(now - minute * 60)
                    .arg(2000 + (minute * 37) % 500);
    for (int hour = 20; hour >= 2; hour -= 6)
        rows << QStringLiteral("(%1, %2, FROM_UNIXTIME(%3), %4)")
                    .arg(channelId)
                    .arg(++id)
                    .arg(now - hour * 3600)
                    .arg(1500 + hour);
    QVERIFY(serverDb.adminExec(
        QStringLiteral("INSERT INTO `%1`.channelvalues (objectID, id, dt, newValue) VALUES ")
            .arg(serverDb.name())
        + rows.join(QLatin1Char(','))));

    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    std::unique_ptr<QProcess> server(station.start({}));
    // The server ends in order whatever the test's outcome.
    StopsAtEnd stop(server.get());
    QVERIFY(server->waitForStarted());
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());

    // This process is the client workstation.
    clientMode = true;
    noPollServer = true;
    CacheProcessor::start();
    PollClient *client = PollClient::instance();
    client->installClientSinks();
    QSignalSpy complete(client, &PollClient::loadSetupsComplete);
    client->connectToServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("Администратор"),
                            DeploymentSecrets::defaultPassword(),
                            QNetworkProxy(QNetworkProxy::NoProxy));
    QVERIFY2(waitUntil([&] { return complete.count() > 0; }, 60000),
             server->readAll().right(3000).constData());
    auto *channel = IChannel::getChannelList()->getById(channelId);
    QVERIFY(channel);

    // The live hour of a graph: the record asks for its span and draws what it gets.
    SeriesModel series;
    SSeriesRecord record(&series, channel, nullptr, 0, false);
    // An answer of the client's own cache may come first (its table holds nothing of the
    // channel); the record is redrawn when the server's points for the span arrive.
    QVERIFY(waitUntil([&] { return record.isLoaded() && record.times.size() >= 60; }, 20000));
    const QSharedPointer<SreqCach> asked = record.request;
    qint64 from = 0, to = 0;
    {
        QMutexLocker lock(&asked->mutex);
        from = asked->from.toSecsSinceEpoch();
        to = asked->to.toSecsSinceEpoch();
    }
    QVERIFY(to - from >= 3600);

    // What the server holds of that span, as its own graph draws it.
    QVector<double> times;
    QVector<double> values;
    for (const QVariantMap &row : serverDb.adminQuery(
             QStringLiteral("SELECT UNIX_TIMESTAMP(dt) AS t, newValue FROM `%1`.channelvalues "
                            "WHERE objectID = ? AND dt >= FROM_UNIXTIME(?) AND dt <= "
                            "FROM_UNIXTIME(?) ORDER BY dt, id")
                 .arg(serverDb.name()),
             {channelId, from, to})) {
        times << row.value(QStringLiteral("t")).toDouble();
        const double v = row.value(QStringLiteral("newValue")).toDouble();
        values << (v == -32768.0 ? std::nan("") : v / 100.0);
    }
    // A point a minute: the hour holds 60 of them at least.
    QVERIFY(times.size() >= 60);
    QCOMPARE(record.times, times);
    QCOMPARE(record.values.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        if (std::isnan(values.at(i)))
            QVERIFY(std::isnan(record.values.at(i)));
        else
            QCOMPARE(record.values.at(i), values.at(i));
    }

    client->socket()->abort();
    QCOMPARE(stopProcess(server.get()), 0);
}

VELTONIMAR_TEST_MAIN(TestClientHistory)
#include "tst_clienthistory.moc"
