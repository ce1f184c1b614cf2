// A serving workstation and a client workstation ("-client"), each the real program on its own
// database and its own virtual X display, used as an operator uses them: the server polls an
// instrument whose temperature crosses the program's upper threshold, both pop-ups show the
// alarm, and on the client the administrator acknowledges it from the pop-up with a reason.
// Within 5 s the server's journal holds the acknowledgement with the reason, and neither
// pop-up shows the alarm any more. Then, on the client's devices tab, the administrator opens
// the channel's window, lowers its upper threshold below the temperature and applies it:
// within 5 s the server's channel holds the new threshold, and both pop-ups show the alarm it
// raises. A scheme added on the client's schemes tab is made by the server, and the client
// reports no failure for it; its journal tab shows the server's records, its own start staying
// in its own table. A while later (15 minutes with
// VELTONIMAR_CLIENT_SOAK_SECONDS=900, and QTEST_FUNCTION_TIMEOUT above it in milliseconds, as
// QtTest stops a test function after 5 minutes) the client shows no raised event the server has
// not. Pictures of both screens are kept. What the administrator presses is found on the
// client's screen by what is written there, read back with tesseract, not at places of one
// layout.

#include "base/deploymentsecrets.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "testdb.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

bool raised(int state)
{
    return state == 1 || state == 3;
}

// The state of the oven's upper threshold event in a registry dump; -1 when it is not there.
int ovenAlarmState(const QString &dump)
{
    return readRegistryDump(dump)
        .value(OvenPlant::channelId)
        .value(QStringLiteral("events"))
        .toObject()
        .value(QStringLiteral("channel.progMaxEvent"))
        .toInt(-1);
}

// Puts the window at the top left with the size and waits until the window manager has it
// so: a request made while the program is still handing its window over is lost, and clicks
// meant for the window then land beside it. The window's place on the screen, or an empty
// rectangle.
QRect placeWindow(const VirtualDisplay &display, const QString &window, int width, int height)
{
    QRect place;
    waitUntil(
        [&] {
            display.xdotool({"windowmove", window, "0", "0"});
            display.xdotool(
                {"windowsize", window, QString::number(width), QString::number(height)});
            QTest::qWait(500);
            place = display.geometry(window);
            return place.width() == width && place.height() == height && place.x() < 10
                && place.y() < 40;
        },
        20000);
    return place.width() == width && place.height() == height ? place : QRect();
}
} // namespace

class TestClientWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theClientsAcknowledgementActsOnTheServerAndItRaisesNothingOfItsOwn();

private:
    QTemporaryDir dir;
    QString deploymentPath;
};

void TestClientWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import", "convert", "tesseract"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("a tool of the virtual display is missing");
    QVERIFY(dir.isValid());
    deploymentPath = dir.filePath(QStringLiteral("deployment.ini"));
    qputenv("VELTONIMAR_DEPLOYMENT", deploymentPath.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
}

void TestClientWindow::theClientsAcknowledgementActsOnTheServerAndItRaisesNothingOfItsOwn()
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

    // Each workstation on a screen of its own, as on two desks.
    VirtualDisplay serverDisplay;
    VirtualDisplay display;
    QVERIFY(serverDisplay.start(QStringLiteral("1280x900x24")));
    QVERIFY(display.start(QStringLiteral("1280x900x24")));
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    const auto picture = [&](const QString &name) {
        return pictures + QStringLiteral("/clientwindow-") + name + QStringLiteral(".png");
    };
    // Both rewrite their registry dumps every second.
    const QString serverDump = dir.filePath(QStringLiteral("server.json"));
    const QString clientDump = dir.filePath(QStringLiteral("client.json"));
    qputenv("VELTONIMAR_TEST_DUMP_EVERY_MS", "1000");
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", serverDump.toUtf8());
    std::unique_ptr<QProcess> server(serverDisplay.startProgram(QStringLiteral(VELTONIMAR_PROGRAM),
                                                                serverStation, deploymentPath, {}));
    StopsAtEnd serverStops(server.get());
    QVERIFY(server->waitForStarted());
    const QString serverWindow = serverDisplay.waitForWindow(
        server->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!serverWindow.isEmpty(), server->readAll().constData());
    QVERIFY(waitUntil([&] { return loopbackListens(port); }, 60000));
    qputenv("VELTONIMAR_TEST_DUMP_REGISTRY", clientDump.toUtf8());
    std::unique_ptr<QProcess> client(display.startProgram(
        QStringLiteral(VELTONIMAR_PROGRAM), clientStation, deploymentPath, {"-client"}));
    qunsetenv("VELTONIMAR_TEST_DUMP_REGISTRY");
    qunsetenv("VELTONIMAR_TEST_DUMP_EVERY_MS");
    StopsAtEnd clientStops(client.get());
    QVERIFY(client->waitForStarted());
    // The main window, once the load is done. The connection form before it is found by the
    // program's name too (the window manager's title carries it), so the window is told by
    // the title it shows.
    QString clientWindow;
    QVERIFY2(waitUntil(
                 [&] {
                     for (const QString &window : display.windows(client->processId()))
                         if (display.xdotool({"getwindowname", window})
                                 .contains(QStringLiteral("Вельтонимар ЗРВ - ")))
                             clientWindow = window;
                     return !clientWindow.isEmpty();
                 },
                 90000),
             client->readAll().constData());
    QVERIFY(!placeWindow(serverDisplay, serverWindow, 1280, 860).isEmpty());
    const QRect clientPlace = placeWindow(display, clientWindow, 1280, 860);
    QVERIFY2(!clientPlace.isEmpty(),
             qPrintable(display.xdotool({"getwindowgeometry", clientWindow})));
    QTest::qWait(2000);
    const auto pictures2 = [&](const QString &name) {
        QVERIFY(display.screenshot(picture(QStringLiteral("client-") + name)));
        QVERIFY(serverDisplay.screenshot(picture(QStringLiteral("server-") + name)));
    };
    // Each place on the client's screen is found as a person finds it, by what is written
    // there, read from a picture of the screen taken then (kept under the step's name): the
    // layout of the windows decides where things stand, not this test. The boxes of the text,
    // left to right, top to bottom among those in one column; empty when it does not show
    // within 30 s.
    const auto find = [&](const QString &step, const QString &text, const QRect &area = QRect()) {
        QVector<QRect> boxes;
        waitUntil(
            [&] {
                const QString path = picture(QStringLiteral("client-") + step);
                if (display.screenshot(path))
                    boxes = VirtualDisplay::textBoxes(path, text,
                                                      area.isEmpty() ? clientPlace : area);
                return !boxes.isEmpty();
            },
            30000);
        std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) {
            return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
        });
        return boxes;
    };
    const auto clickAt = [&](const QPoint &at) {
        display.xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        display.xdotool({"click", "1"});
        QTest::qWait(1000);
    };

    // The alarm on the server pops up on both.
    plant.setOverheated(true);
    QVERIFY(waitUntil([&] { return ovenAlarmRecords(serverDb).size() == 1; }, 30000));
    // Both pop-ups stand at the bottom right of their screens.
    QTest::qWait(3000);
    pictures2(QStringLiteral("raised"));

    // The row of the client's pop-up pressed, the reason typed into the question.
    // The pop-up is the window of that very title (a search by title answers with the main
    // window too).
    QString popup;
    QVERIFY(waitUntil(
        [&] {
            for (const QString &window : display.windows(client->processId()))
                if (display.xdotool({"getwindowname", window}) == QStringLiteral("Сообщения"))
                    popup = window;
            return !popup.isEmpty();
        },
        10000));
    QVector<QRect> found
        = find(QStringLiteral("find-popup"), QStringLiteral("Печь"), display.geometry(popup));
    QVERIFY(!found.isEmpty());
    clickAt(found.first().center());
    const QString question = display.waitForWindow(client->processId(),
                                                   QStringLiteral("Подтверждение события"), 10000);
    QVERIFY(!question.isEmpty());
    QTest::qWait(1000);
    display.xdotool({"type", "checked 42"});
    QTest::qWait(500);
    pictures2(QStringLiteral("reason"));
    display.xdotool({"key", "Return"});
    QVERIFY2(ovenAlarmAcknowledged(serverDb, 0, QStringLiteral("checked 42/127.0.0.1"), 5000),
             client->readAll().right(2000).constData());
    // Neither pop-up shows the alarm any more.
    QTest::qWait(2000);
    pictures2(QStringLiteral("acknowledged"));

    // The oven cools down: the acknowledged alarm ends on both.
    plant.setOverheated(false);
    QVERIFY(waitUntil(
        [&] { return ovenAlarmState(serverDump) == 0 && ovenAlarmState(clientDump) == 0; }, 30000));

    // On the client's devices tab the administrator presses the channel's row, goes to the
    // page of the program's thresholds and lowers the upper one below the temperature
    // (21.50) in the channel's window, then applies it. The side tabs stand left of everything
    // else that bears their names (the channel window has a "Журнал" page too).
    const auto sideTab = [&](const QString &name) {
        const QVector<QRect> boxes = find(QStringLiteral("find-") + name, name);
        return boxes.isEmpty() ? QPoint() : boxes.first().center();
    };
    const QPoint devicesTab = sideTab(QStringLiteral("Устройства"));
    QVERIFY(!devicesTab.isNull());
    clickAt(devicesTab);
    // The channel's row in its device's block, in the side list left of the pop-ups.
    found = find(QStringLiteral("find-oven"), QStringLiteral("Печь"));
    QVERIFY(!found.isEmpty());
    clickAt(found.first().center());
    found = find(QStringLiteral("find-page"), QStringLiteral("Программный порог"));
    QVERIFY(!found.isEmpty());
    clickAt(found.first().center());
    const int pageTop = found.first().bottom();
    // The thresholds stand below the two events of the page, out of the pane's sight: as a
    // person with the keyboard, the administrator puts the cursor into the first event's
    // message and goes on with Tab, and the pane follows the field that has the keyboard, until
    // the upper threshold ("до") is in sight below the page's tabs. Tab changes nothing on its
    // way (a wheel would turn the boxes it passes over).
    found = find(QStringLiteral("find-message"), QStringLiteral("Минимальный порог"));
    QVERIFY(!found.isEmpty());
    clickAt(found.first().center());
    const QRect pane(clientPlace.x(), pageTop, clientPlace.width(), clientPlace.bottom() - pageTop);
    const auto upperThreshold = [&] {
        const QString path = picture(QStringLiteral("client-find-upper"));
        const QVector<QRect> boxes = display.screenshot(path)
            ? VirtualDisplay::textBoxes(path, QStringLiteral("до"), pane)
            : QVector<QRect>();
        return boxes.isEmpty() ? QRect() : boxes.first();
    };
    QRect upper = upperThreshold();
    for (int tabs = 0; upper.isEmpty() && tabs < 16; ++tabs) {
        display.xdotool({"key", "Tab"});
        QTest::qWait(300);
        upper = upperThreshold();
    }
    QVERIFY(!upper.isEmpty());
    // Its field stands right of it.
    clickAt(QPoint(upper.right() + 40, upper.center().y()));
    display.xdotool({"key", "ctrl+a"});
    display.xdotool({"type", "20,00"});
    QTest::qWait(500);
    pictures2(QStringLiteral("threshold"));
    // The button under the pane, the lowest of what bears its name.
    found = find(QStringLiteral("find-apply"), QStringLiteral("Применить"));
    QVERIFY(!found.isEmpty());
    const QRect apply = *std::max_element(
        found.begin(), found.end(), [](const QRect &a, const QRect &b) { return a.y() < b.y(); });
    clickAt(apply.center());
    QVERIFY2(waitUntil(
                 [&] {
                     return serverDb.storedOption(OvenPlant::channelId,
                                                  QStringLiteral("range.maxWarning"))
                         == QLatin1String("2000");
                 },
                 5000),
             qPrintable(
                 serverDb.storedOption(OvenPlant::channelId, QStringLiteral("range.maxWarning"))));
    // The server's channel works with it: the alarm it raises pops up on both.
    QVERIFY(waitUntil(
        [&] {
            return readRegistryDump(serverDump)
                       .value(OvenPlant::channelId)
                       .value(QStringLiteral("params"))
                       .toObject()
                       .value(QStringLiteral("range.maxWarning"))
                       .toString()
                == QLatin1String("2000");
        },
        5000));
    QVERIFY(waitUntil([&] { return ovenAlarmRecords(serverDb).size() == 2; }, 30000));
    QVERIFY(waitUntil(
        [&] { return ovenAlarmState(serverDump) == 1 && ovenAlarmState(clientDump) == 1; }, 10000));
    QTest::qWait(2000);
    pictures2(QStringLiteral("lowered"));

    // On the schemes tab the administrator adds a scheme: the server makes it, the client
    // shows it, and the client reports no failure for a request that was answered.
    const QPoint schemesTab = sideTab(QStringLiteral("Схемы"));
    QVERIFY(!schemesTab.isNull());
    clickAt(schemesTab);
    found = find(QStringLiteral("find-add-scheme"), QStringLiteral("Добавить схему"));
    QVERIFY(!found.isEmpty());
    clickAt(found.first().center());
    const auto schemesNamed = [](const TestDatabase &db) {
        return db
            .adminQuery(QStringLiteral("SELECT COUNT(DISTINCT o.id) AS n FROM `%1`.objects o JOIN "
                                       "`%1`.options v ON v.objectID = o.id JOIN `%1`.optionsname "
                                       "n ON n.id = v.optionID WHERE o.objectType = 'scheme' AND "
                                       "n.shortName = 'scheme.schemeName' AND v.newValue = ?")
                            .arg(db.name()),
                        {QStringLiteral("Новая схема")})
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    };
    QVERIFY(waitUntil([&] { return schemesNamed(serverDb) == 1; }, 5000));
    QVERIFY(waitUntil(
        [&] {
            for (const QJsonObject &object : readRegistryDump(clientDump))
                if (object.value(QStringLiteral("type")).toString() == QLatin1String("scheme"))
                    return true;
            return false;
        },
        5000));
    QCOMPARE(schemesNamed(clientDb), 0);
    QTest::qWait(1000);
    pictures2(QStringLiteral("scheme"));
    const QByteArray clientOutput = client->readAll();
    QVERIFY2(!clientOutput.contains("New Schema not created"),
             clientOutput.right(2000).constData());

    // The client's journal tab shows the server's records; what the client journaled of its own
    // (its start) is in its own table, in the text of its own catalogue.
    const QPoint journalTab = sideTab(QStringLiteral("Журнал"));
    QVERIFY(!journalTab.isNull());
    clickAt(journalTab);
    const auto startRows = [](const TestDatabase &db) {
        return db
            .adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log l JOIN "
                                       "`%1`.messages m ON m.id = l.messageID WHERE "
                                       "m.messageText LIKE 'Программа Вельтонимар ЗРВ запущена%'")
                            .arg(db.name()))
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    };
    QVERIFY(startRows(clientDb) >= 1);
    QTest::qWait(1500);
    pictures2(QStringLiteral("journal"));

    // A while later (15 minutes when asked for) the client has raised no event the server
    // has not: it runs no loss checks of its own.
    const int soak = qEnvironmentVariableIntValue("VELTONIMAR_CLIENT_SOAK_SECONDS");
    QTest::qWait(qMax(20, soak) * 1000);
    const QMap<int, QJsonObject> served = readRegistryDump(serverDump);
    const QMap<int, QJsonObject> mirrored = readRegistryDump(clientDump);
    QVERIFY(!served.isEmpty() && !mirrored.isEmpty());
    QStringList onlyOnTheClient;
    for (auto it = mirrored.cbegin(); it != mirrored.cend(); ++it) {
        const QJsonObject events = it.value().value(QStringLiteral("events")).toObject();
        const QJsonObject own = served.value(it.key()).value(QStringLiteral("events")).toObject();
        for (auto event = events.begin(); event != events.end(); ++event) {
            if (raised(event.value().toInt()) && !raised(own.value(event.key()).toInt()))
                onlyOnTheClient << QStringLiteral("%1 %2").arg(it.key()).arg(event.key());
        }
    }
    QVERIFY2(onlyOnTheClient.isEmpty(), qPrintable(onlyOnTheClient.join(", ")));
    pictures2(QStringLiteral("later"));

    QCOMPARE(stopProcess(client.get()), 0);
    QCOMPARE(stopProcess(server.get()), 0);
}

QTEST_GUILESS_MAIN(TestClientWindow)
#include "tst_clientwindow.moc"
