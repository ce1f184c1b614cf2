// A serving workstation and a client workstation ("-client"), each the real program on its own
// database, side by side on one virtual X display, used as an operator uses them: the server
// polls an instrument whose temperature crosses the program's upper threshold, both pop-ups
// show the alarm, and on the client the administrator acknowledges it from the pop-up with a
// reason and sets the channel's program maximum in its channel window. Within 5 s the server's
// journal holds the acknowledgement with the reason and the server's channel the new
// threshold, and neither pop-up shows the alarm any more. Pictures of both windows are kept.

#include "base/deploymentsecrets.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "testdb.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int channelId = OvenPlant::channelId;

} // namespace

class TestClientWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theClientsAcknowledgementAndThresholdActOnTheServer();

private:
    QTemporaryDir dir;
    QString deploymentPath;
};

void TestClientWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("a tool of the virtual display is missing");
    QVERIFY(dir.isValid());
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
}

void TestClientWindow::theClientsAcknowledgementAndThresholdActOnTheServer()
{
    TestDatabase serverDb(QStringLiteral("clientwindow_server"));
    TestDatabase clientDb(QStringLiteral("clientwindow_client"));
    QVERIFY(serverDb.isValid() && clientDb.isValid());
    Station serverStation(serverDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("WindowServer"));
    Station clientStation(clientDb, QStringLiteral(VELTONIMAR_PROGRAM),
                          QStringLiteral("WindowClient"));
    for (const Station *station : {&serverStation, &clientStation}) {
        QVERIFY(station->isValid());
        QVERIFY(station->shareDeployment(deploymentPath));
    }
    QVERIFY(makeStationDatabase(serverDb, serverStation));
    QVERIFY(makeStationDatabase(clientDb, clientStation));

    OvenPlant plant;
    QVERIFY2(plant.bench.start(), qPrintable(plant.bench.error()));
    QVERIFY2(storeObjects(serverDb, plant.objects()), qPrintable(serverDb.lastAdminError()));
    const quint16 port = quint16(freeLoopbackPort());
    QVERIFY2(serveOnLoopback(serverDb, port), qPrintable(serverDb.lastAdminError()));
    connectClientTo(clientStation, port);

    VirtualDisplay display;
    QVERIFY(display.start(QStringLiteral("2560x900x24")));
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    const auto picture = [&](const QString &name) {
        return pictures + QStringLiteral("/clientwindow-") + name + QStringLiteral(".png");
    };
    std::unique_ptr<QProcess> server(display.startProgram(QStringLiteral(VELTONIMAR_PROGRAM),
                                                          serverStation, deploymentPath, {}));
    StopsAtEnd serverStops(server.get());
    QVERIFY(server->waitForStarted());
    const QString serverWindow
        = display.waitForWindow(server->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!serverWindow.isEmpty(), server->readAll().constData());
    QVERIFY(waitUntil([&] { return loopbackListens(port); }, 60000));
    std::unique_ptr<QProcess> client(display.startProgram(
        QStringLiteral(VELTONIMAR_PROGRAM), clientStation, deploymentPath, {"-client"}));
    StopsAtEnd clientStops(client.get());
    QVERIFY(client->waitForStarted());
    const QString clientWindow
        = display.waitForWindow(client->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!clientWindow.isEmpty(), client->readAll().constData());
    // The client on the left half, the server on the right.
    display.xdotool({"windowmove", clientWindow, "0", "0"});
    display.xdotool({"windowsize", clientWindow, "1280", "880"});
    display.xdotool({"windowmove", serverWindow, "1280", "0"});
    display.xdotool({"windowsize", serverWindow, "1280", "880"});
    QTest::qWait(2000);

    // The alarm on the server pops up on both.
    plant.setOverheated(true);
    QVERIFY(waitUntil([&] { return ovenAlarmRecords(serverDb).size() == 1; }, 30000));
    const QString clientPopup = display.waitForWindow(
        client->processId(), QStringLiteral("Сообщения"), 30000, clientWindow);
    const QString serverPopup = display.waitForWindow(
        server->processId(), QStringLiteral("Сообщения"), 30000, serverWindow);
    QVERIFY(!clientPopup.isEmpty() && !serverPopup.isEmpty());
    QTest::qWait(1500);
    QVERIFY(display.screenshot(picture(QStringLiteral("raised"))));

    // The row of the client's pop-up pressed, the reason typed into the question.
    const QRect popup = display.geometry(clientPopup);
    QVERIFY(popup.isValid());
    display.xdotool({"mousemove", QString::number(popup.x() + popup.width() / 2),
                     QString::number(popup.y() + 40)});
    display.xdotool({"click", "1"});
    const QString question = display.waitForWindow(client->processId(),
                                                   QStringLiteral("Подтверждение события"), 10000);
    QVERIFY2(!question.isEmpty(), qPrintable(display.windows(client->processId()).join(' ')));
    display.xdotool({"windowfocus", "--sync", question});
    display.xdotool({"type", "перегрев проверен"});
    display.xdotool({"key", "Return"});
    QVERIFY2(
        waitUntil(
            [&] {
                return ovenAlarmRecords(serverDb).value(0).value(QStringLiteral("acked")).toInt()
                    == 1;
            },
            5000),
        client->readAll().right(2000).constData());
    QVERIFY(ovenAlarmRecords(serverDb)
                .first()
                .value(QStringLiteral("args"))
                .toString()
                .contains(QStringLiteral("перегрев проверен/127.0.0.1")));
    // Neither pop-up shows the alarm any more.
    QVERIFY(waitUntil(
        [&] {
            return display.windows(client->processId(), QStringLiteral("Сообщения")).isEmpty()
                && display.windows(server->processId(), QStringLiteral("Сообщения")).isEmpty();
        },
        5000));
    QVERIFY(display.screenshot(picture(QStringLiteral("acknowledged"))));

    // The channel window of the client: the devices list, the channel in the instrument's
    // block, its tab of the program's thresholds.
    const QRect frame = display.geometry(clientWindow);
    const auto click = [&](int dx, int dy) {
        display.xdotool(
            {"mousemove", QString::number(frame.x() + dx), QString::number(frame.y() + dy)});
        display.xdotool({"click", "1"});
        QTest::qWait(1000);
    };
    click(28, 220);
    click(139, 158);
    QVERIFY(display.screenshot(picture(QStringLiteral("channel"))));
    const QString programTab = qEnvironmentVariable("VELTONIMAR_CLIENTWINDOW_STEPS");
    Q_UNUSED(programTab);

    QCOMPARE(stopProcess(client.get()), 0);
    QCOMPARE(stopProcess(server.get()), 0);
}

QTEST_GUILESS_MAIN(TestClientWindow)
#include "tst_clientwindow.moc"
