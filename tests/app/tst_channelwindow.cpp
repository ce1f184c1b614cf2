// The channel settings window in the real program on a virtual X display, as a person reaches
// it: a plant of an instrument with two channels is imported (the boxes answered with Enter),
// the program starts, the devices list opens and a press on a channel of the instrument shows
// the device editor with the channel's window below it; each of its seven tabs is pressed and
// pictured.

#include "channels/ichannel.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "workstationprocess.h"

#include "app/exportall.h"

#include <QtTest>

#include <memory>

class TestChannelWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTabOfTheChannelWindowIsShownBelowTheDeviceEditor();

private:
    static bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestChannelWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    const QString failed = bed.setUp(QStringLiteral("channelwindow"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestChannelWindow::cleanupTestCase()
{
    bed.tearDown();
}

bool TestChannelWindow::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    auto *instrument = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
    auto *temperature
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
    auto *humidity
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
    if (!instrument || !temperature || !humidity)
        return false;
    instrument->setName(QStringLiteral("Склад 1"));
    temperature->setName(QStringLiteral("Температура склада"));
    humidity->setName(QStringLiteral("Влажность склада"));
    temperature->setComment(QStringLiteral("У северной стены"));
    temperature->deviceIDAndIndex.setValue(instrument->getId() << 8);
    humidity->deviceIDAndIndex.setValue((instrument->getId() << 8) | 1);
    return exportAll(folder, nullptr).ok();
}

void TestChannelWindow::everyTabOfTheChannelWindowIsShownBelowTheDeviceEditor()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("channelwindow_station"),
                       QStringLiteral("ChannelWindow"));
    const QString shown = bed.showPlant(plant, exportPlant);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();
    QTest::qWait(1500);

    const QRect at = bed.display.geometry(window);
    QVERIFY(at.isValid());
    const int x = at.x();
    const int y = at.y();
    const auto click = [&](int dx, int dy) {
        bed.display.xdotool(
            {QStringLiteral("mousemove"), QString::number(x + dx), QString::number(y + dy)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(800);
    };
    // The devices list, then the temperature channel in the instrument's block: the device
    // editor opens with the channel's window below it, and the main window grows to hold it.
    click(28, 220);
    click(139, 158);
    const QRect moved = bed.display.geometry(window);
    QVERIFY(moved.isValid());
    const int mx = moved.x();
    const int my = moved.y();
    // The tab bar of the channel window, left to right.
    const QList<QPair<int, QString>> tabs {
        {500, QStringLiteral("basic")},      {625, QStringLiteral("hardware")},
        {790, QStringLiteral("program")},    {921, QStringLiteral("valuesaving")},
        {1016, QStringLiteral("sensorlog")}, {1089, QStringLiteral("colours")},
        {1160, QStringLiteral("comment")}};
    for (const auto &tab : tabs) {
        bed.display.xdotool({QStringLiteral("mousemove"), QString::number(mx + tab.first),
                             QString::number(my + 480)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(800);
        QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/channel-") + tab.second
                                       + QStringLiteral(".png")));
    }
    // The channel window lives in the main window: the program shows no window of its own.
    const QStringList windows = bed.display.windows(program->processId());
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first(), window);

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestChannelWindow)
#include "tst_channelwindow.moc"
