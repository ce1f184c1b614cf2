// The channel settings window in the real program on a virtual X display, as a person reaches
// it: a plant of an instrument with two channels is imported (the boxes answered with Enter),
// the program starts, the devices list opens and a press on a channel of the instrument shows
// the device editor with the channel's window below it; each of its seven tabs is pressed and
// pictured, and the page it shows is read on the screen. What is pressed is found by its text,
// read back with tesseract, not at places of one layout.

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
    SKIP_WITHOUT_SCREEN_READING();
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

    // The person gives the window the screen's width and presses the row in the instrument's
    // block, both found by what is written there: the device editor opens with the
    // channel window below it.
    const QString pressed = bed.pressRowOfTheDevicesTab(QStringLiteral("channel"), window,
                                                        QStringLiteral("Температура склада"));
    QVERIFY2(pressed.isEmpty(), qPrintable(pressed));
    QTest::qWait(700);
    // The device editor, with the channel window's pages below it: each page's caption pressed,
    // and a text that only this page shows read below them.
    const QString failed = bed.pressEachPage(
        QStringLiteral("channel"), window, QStringLiteral("Программный порог"),
        {
            {QStringLiteral("basic"), QStringLiteral("Основные"), QStringLiteral("Номер датчика")},
            {QStringLiteral("hardware"), QStringLiteral("Аппаратный порог"),
             QStringLiteral("Событие минимального порога")},
            {QStringLiteral("program"), QStringLiteral("Программный порог"),
             QStringLiteral("Событие МИНимального порога")},
            {QStringLiteral("valuesaving"), QStringLiteral("Соединение"),
             QStringLiteral("Время потери датчика")},
            {QStringLiteral("sensorlog"), QStringLiteral("Журнал"),
             QStringLiteral("Опции журнала доступны только")},
            {QStringLiteral("colours"), QStringLiteral("Цвета"), QStringLiteral("Цвет шрифта")},
            {QStringLiteral("comment"), QStringLiteral("Комментарий"),
             QStringLiteral("У северной стены")},
        });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The channel window lives in the main window: the program shows no window of its own.
    const QStringList windows = bed.display.windows(program->processId());
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first(), window);

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestChannelWindow)
#include "tst_channelwindow.moc"
