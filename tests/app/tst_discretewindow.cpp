// The window of discrete channels in the real program on a virtual X display, as a person
// reaches it: a plant of an instrument with a discrete input is imported, the program starts,
// the devices list opens and a press on the input shows the device editor with the discrete
// window below it. Its basic, events and icons pages are pictured, the icons page with the
// five state pictures.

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

namespace {
// Where the person presses, from the main window's corner once the device editor shows.
constexpr int tabBarY = 480;
constexpr int eventsTabX = 590;
constexpr int iconsTabX = 859;
} // namespace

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
    QTest::qWait(1500);

    const auto position = [&] {
        return bed.display.geometry(window).topLeft();
    };
    const auto click = [&](const QPoint &origin, int dx, int dy) {
        bed.display.xdotool({QStringLiteral("mousemove"), QString::number(origin.x() + dx),
                             QString::number(origin.y() + dy)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(800);
    };
    // The devices list, then the input in the instrument's block: the device editor opens
    // with the discrete window below it, and the main window grows to hold it.
    click(position(), 28, 220);
    // The list made the main window grow: the input's label, from where the window is now.
    click(position(), 108, 208);
    const QRect grown = bed.display.geometry(window);
    QVERIFY(grown.isValid());
    const QPoint moved = grown.topLeft();
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/discrete-basic.png")));
    // The tab bar of the discrete window: "События", then "Иконки".
    click(moved, eventsTabX, tabBarY);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/discrete-events.png")));
    click(moved, iconsTabX, tabBarY);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/discrete-icons.png")));

    // The discrete window lives in the main window: the program shows no window of its own.
    const QStringList windows = bed.display.windows(program->processId());
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first(), window);

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestDiscreteWindow)
#include "tst_discretewindow.moc"
