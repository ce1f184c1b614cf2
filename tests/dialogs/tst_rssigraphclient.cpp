// A serving workstation, the real program on its own database with three days of a wireless
// node's log, and a client workstation in this process with a database of its own: the
// radio-signal graph of the client's basic page draws the rows the server holds, asked over
// loopback, and not the rows of the client's own table.

#include "base/deploymentsecrets.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/rssigraphdialog.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/client/pollclient.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "workstationprocess.h"

#include <QDateEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <memory>

namespace {

// Both databases log under this one id, so rows taken from the wrong one would fit the channel and
// the range and differ only in their levels.
constexpr int channelId = 702;

// Node-log rows of the channel: one every 20 minutes over the days, half a minute between
// reading and writing, levels from the seed.
bool storeNodeLog(const TestDatabase &db, const QDate &first, int days, int seed)
{
    QStringList rows;
    int id = 0;
    // At 20-minute steps a day gives 72 rows. Minute 1460, for example, splits into day 1 and 20
    // minutes, so its reading time is 00:20 on the second day.
    for (int minute = 0; minute < days * 24 * 60; minute += 20) {
        const QDateTime dt(first.addDays(minute / 1440), QTime(0, 0).addSecs((minute % 1440) * 60));
        ++id;
        // The row number fills both id and logId. Levels stay within 40 to 119: row 73 with seed 7
        // gives 511 % 80 = 31, so 71, while row 1 with seed 13 gives 53.
        rows << QStringLiteral("(%1, %2, %2, '%3', '%4', 2150, %5)")
                    .arg(channelId)
                    .arg(id)
                    .arg(dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(dt.addSecs(30).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(40 + (id * seed) % 80);
    }
    // All rows go in as one statement, so days must be at least 1 for the VALUES list to have an
    // entry. The table is qualified with the database name, which keeps the two logs apart.
    return db.adminExec(QStringLiteral("INSERT INTO `%1`.logchannelvalues (objectID, id, logId, "
                                       "dt, dtWrite, newValue, rssi) VALUES ")
                            .arg(db.name())
                        + rows.join(QLatin1Char(',')));
}

} // namespace

class TestRssiGraphClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clientDrawsTheServersNodeLog();

private:
    QTemporaryDir dir;
    QString deploymentPath;
};

void TestRssiGraphClient::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(dir.isValid());
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    // The variable has to be set before reload() runs. The same path later goes to the station, so
    // both workstations work from one deployment file.
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
}

void TestRssiGraphClient::cleanupTestCase()
{
    // Runs even when a failed check has left the test early, so the process-wide switches are put
    // back either way.
    CacheProcessor::stop();
    clientMode = false;
    noPollServer = false;
}

void TestRssiGraphClient::clientDrawsTheServersNodeLog()
{
    TestDatabase serverDb(QStringLiteral("rssigraphclient_server"));
    QVERIFY(serverDb.isValid());
    Station station(serverDb, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("RssiServer"));
    QVERIFY(station.isValid());
    QVERIFY(station.shareDeployment(deploymentPath));
    QVERIFY(makeStationDatabase(serverDb, station));
    QVERIFY2(
        storeObjects(
            serverDb,
            {{channelId, QStringLiteral("channel_temperature"), {{"channel.name", "Узел 4"}}}}),
        qPrintable(serverDb.lastAdminError()));
    const QDate first(2025, 6, 2);
    // Five days from the day before the first, 360 rows in all, so the log reaches past both ends
    // of the three days asked for and a range that is too wide shows up.
    QVERIFY2(storeNodeLog(serverDb, first.addDays(-1), 5, 7),
             qPrintable(serverDb.lastAdminError()));

    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    std::unique_ptr<QProcess> server(station.start({}));
    // Declared after the process pointer and therefore destroyed before it, on an early return
    // too.
    StopsAtEnd stop(server.get());
    QVERIFY(server->waitForStarted());
    // A started process may not be listening yet, so the client waits for the port itself. On a
    // timeout the tail of the server's output becomes the failure message.
    QVERIFY2(waitUntil([&] { return loopbackListens(port); }, 60000),
             server->readAll().right(3000).constData());

    // This process is the client workstation, on a database of its own whose node log holds
    // other rows of the same channel id.
    TestDatabase clientDb(QStringLiteral("rssigraphclient_client"));
    QVERIFY(clientDb.create());
    QVERIFY2(createModelSchema(clientDb), qPrintable(clientDb.lastAdminError()));
    QVERIFY(clientDb.openConnector());
    QVERIFY(insertObjectRow(clientDb, channelId, "channel_temperature"));
    // The same three days and times as the server's rows in the range, 216 of them, but with
    // another seed: a count could not tell the two logs apart, the levels do.
    QVERIFY2(storeNodeLog(clientDb, first, 3, 13), qPrintable(clientDb.lastAdminError()));
    clientMode = true;
    noPollServer = true;
    CacheProcessor::start();
    PollClient *client = PollClient::instance();
    client->installClientSinks();
    // The spy exists before the connection is made, so the signal cannot be missed.
    QSignalSpy complete(client, &PollClient::loadSetupsComplete);
    client->connectToServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("Администратор"),
                            DeploymentSecrets::defaultPassword(),
                            QNetworkProxy(QNetworkProxy::NoProxy));
    QVERIFY2(waitUntil([&] { return complete.count() > 0; }, 60000),
             server->readAll().right(3000).constData());
    // Nothing in this test builds the channel object, so it is looked up only once the setups have
    // loaded.
    IChannel *channel = IChannel::getChannelList()->getById(channelId);
    QVERIFY(channel);

    BaseChannelDialog page;
    page.setChannel(channel);
    page.show();
    page.openRssiGraph();
    RssiGraphDialog *graph = page.rssiGraphWindow();
    QVERIFY(graph);
    graph->findChild<QDateEdit *>(QStringLiteral("dtFrom"))->setDate(first);
    graph->findChild<QDateEdit *>(QStringLiteral("dtTo"))->setDate(first.addDays(2));
    QTest::mouseClick(graph->findChild<QPushButton *>(QStringLiteral("btnSelectNewRssiDataTime")),
                      Qt::LeftButton);

    // What the server holds of the three days, as its own graph draws it.
    QList<QPair<double, double>> expected;
    // Rows are chosen by reading time but placed at write time, so the first point lies at
    // 00:00:30 with level 71.
    for (const QVariantMap &row : serverDb.adminQuery(
             QStringLiteral("SELECT UNIX_TIMESTAMP(dtWrite) AS t, rssi FROM "
                            "`%1`.logchannelvalues WHERE objectID = ? AND dt >= ? AND dt <= ? "
                            "ORDER BY id")
                 .arg(serverDb.name()),
             {channelId, QDateTime(first, QTime(0, 0)),
              QDateTime(first.addDays(2), QTime(23, 59, 59))}))
        expected.append({row.value("t").toDouble(), row.value("rssi").toDouble()});
    QCOMPARE(expected.size(), 3 * 72);

    QwtPlotCurve *curve = graph->curve();
    // The answer comes over the network after the click has returned, so the curve is polled until
    // it holds points.
    QVERIFY2(waitUntil([&] { return curve->dataSize() > 0; }, 20000),
             server->readAll().right(3000).constData());
    QList<QPair<double, double>> drawn;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        drawn.append({curve->sample(int(i)).x(), curve->sample(int(i)).y()});
    // Pairs sort by time first, which matches the id order of the query because ids grow with
    // time.
    std::sort(drawn.begin(), drawn.end());
    QCOMPARE(drawn, expected);

    client->socket()->abort();
    QCOMPARE(stopProcess(server.get()), 0);
}

VELTONIMAR_TEST_MAIN(TestRssiGraphClient)
#include "tst_rssigraphclient.moc"
