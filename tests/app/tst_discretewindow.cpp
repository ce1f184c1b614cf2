// The window of discrete channels in the real program on a virtual X display, as a person
// reaches it: a plant of an instrument with a discrete input is imported, the program starts,
// the devices list opens and a press on the input shows the device editor with the discrete
// window below it. Its basic, events and icons pages are pressed, pictured and read on the
// screen, the icons page with the five state pictures. What is pressed is found by its text,
// read back with tesseract, not at places of one layout.

#include "channels/discretechannel.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "users/user.h"
#include "workstationprocess.h"

#include "app/exportall.h"

#include <QtTest>

#include <memory>

class TestDiscreteWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void discreteWindowAndItsIconsAreShownBelowTheDeviceEditor();

private:
    static bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestDiscreteWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    SKIP_WITHOUT_SCREEN_READING();
    const QString failed = bed.setUp(QStringLiteral("discretewindow"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestDiscreteWindow::cleanupTestCase()
{
    bed.tearDown();
}

bool TestDiscreteWindow::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    auto *instrument = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
    auto *input
        = qobject_cast<DiscreteChannel *>(app->createObject(DiscreteChannel::staticTypeName()));
    if (!instrument || !input)
        return false;
    // The person at the screen, the guest, may edit devices here.
    AnonimousUser::registerGuest();
    AnonimousUser::instance()->setEditDeviceRole(true);
    instrument->setName(QStringLiteral("Цех 3"));
    input->setName(QStringLiteral("Дверь цеха"));
    input->setComment(QStringLiteral("Концевой выключатель"));
    input->deviceIDAndIndex.setValue(instrument->getId() << 8);
    return exportAll(folder, nullptr).ok();
}

void TestDiscreteWindow::discreteWindowAndItsIconsAreShownBelowTheDeviceEditor()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("discretewindow_station"),
                       QStringLiteral("DiscreteWindow"));
    const QString shown = bed.showPlant(plant, exportPlant);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();

    // The person gives the window the screen's width and presses the row in the instrument's
    // block, both found by what is written there: the device editor opens with the
    // discrete window below it.
    const QString pressed = bed.pressRowOfTheDevicesTab(QStringLiteral("discrete"), window,
                                                        QStringLiteral("Дверь цеха"));
    QVERIFY2(pressed.isEmpty(), qPrintable(pressed));
    // The device editor, with the discrete window's pages below it: each page's caption pressed,
    // and a text that only this page shows read below them.
    const QString failed = bed.pressEachPage(
        QStringLiteral("discrete"), window, QStringLiteral("События"),
        {
            {QStringLiteral("basic"), QStringLiteral("Основные"), QStringLiteral("Номер датчика")},
            {QStringLiteral("events"), QStringLiteral("События"),
             QStringLiteral("Событие активности датчика")},
            {QStringLiteral("icons"), QStringLiteral("Иконки"), QStringLiteral("Потеря")},
        });
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The discrete window lives in the main window: the program shows no window of its own.
    const QStringList windows = bed.display.windows(program->processId());
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first(), window);

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestDiscreteWindow)
#include "tst_discretewindow.moc"
