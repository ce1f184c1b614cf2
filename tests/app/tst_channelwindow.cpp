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

#include <QRegularExpression>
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
    bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestChannelWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString missing = ProgramOnDisplay::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is missing")));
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
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(exportPlant(folder.path()));

    TestDatabase db(QStringLiteral("channelwindow_station"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("ChannelWindow"));
    const QString prepared
        = bed.prepareStation(QStringLiteral(VELTONIMAR_PROGRAM), station, folder.path());
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));

    std::unique_ptr<QProcess> program;
    QString failure;
    const QString window
        = bed.startShown(QStringLiteral(VELTONIMAR_PROGRAM), station, program, &failure);
    QVERIFY2(!window.isEmpty(), qPrintable(failure));
    QVERIFY(waitForJournalRecord(
        db, QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"), 60000));
    QTest::qWait(1500);

    const QString geometry = bed.display.xdotool({QStringLiteral("getwindowgeometry"), window});
    const QRegularExpressionMatch at
        = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)")).match(geometry);
    QVERIFY2(at.hasMatch(), qPrintable(geometry));
    const int x = at.captured(1).toInt();
    const int y = at.captured(2).toInt();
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
    const QRegularExpressionMatch moved
        = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)"))
              .match(bed.display.xdotool({QStringLiteral("getwindowgeometry"), window}));
    QVERIFY(moved.hasMatch());
    const int mx = moved.captured(1).toInt();
    const int my = moved.captured(2).toInt();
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
    QCOMPARE(finishProcess(program.get(), 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestChannelWindow)
#include "tst_channelwindow.moc"
