// The devices side list of the real program on a virtual X display, filtered as a person
// types: a plant of thirty instruments is imported, the devices tab opened, and a filter typed
// into its field; the instruments it names are read in the side list, the others are not, the
// ones below the sight show when scrolled to, and clearing the field brings the others back. Texts
// are found and read with tesseract.

#include "channels/ichannel.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "workstationprocess.h"

#include "app/exportall.h"

#include <QtTest>

class TestSideListFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedFilterShowsTheInstrumentsItNamesInTheSideList();

private:
    static bool exportPlant(const QString &folder);
    // Whether the text is read in the area of the picture.
    static bool reads(const QString &picture, const QString &text, const QRect &area)
    {
        return !VirtualDisplay::textBoxes(picture, text, area).isEmpty();
    }

    ProgramOnDisplay bed;
};

void TestSideListFilter::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    SKIP_WITHOUT_SCREEN_READING();
    const QString failed = bed.setUp(QStringLiteral("sidelistfilter"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestSideListFilter::cleanupTestCase()
{
    bed.tearDown();
}

bool TestSideListFilter::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    for (int d = 1; d <= 30; ++d) {
        auto *instrument
            = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
        auto *humidity
            = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
        if (!instrument || !humidity)
            return false;
        instrument->setName(QStringLiteral("Склад %1").arg(d));
        humidity->setName(QStringLiteral("Влажность %1").arg(d));
        humidity->deviceIDAndIndex.setValue(instrument->getId() << 8);
    }
    return exportAll(folder, nullptr).ok();
}

void TestSideListFilter::typedFilterShowsTheInstrumentsItNamesInTheSideList()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("sidelistfilter_station"),
                       QStringLiteral("SideListFilter"));
    const QString shown = bed.showPlant(plant, exportPlant);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();

    const QRect place = bed.enlarge(window, QSize(1280, 860));
    QVERIFY(!place.isEmpty());
    QTest::qWait(1000);
    QVector<QRect> found = bed.waitForText(QStringLiteral("sidelistfilter-find-devices"),
                                           QStringLiteral("Устройства"), place);
    QVERIFY2(!found.isEmpty(), "no devices tab");
    bed.press(found.first().center());
    // The side list stands at the left of the window: its texts are read there alone, each
    // block by its channel's row (the large captions are read in either case).
    const QRect sideList(place.topLeft() + QPoint(45, 10), QSize(310, 750));
    found = bed.waitForText(QStringLiteral("sidelistfilter-unfiltered"),
                            QStringLiteral("Влажность 1"), sideList);
    QVERIFY2(!found.isEmpty(), "the side list shows no instrument");

    // The person presses the filter's field, selects what it holds and types.
    // Its text, "Фильтр..", is read with one dot or two, or without them.
    const QString fieldPicture = bed.pictures + QStringLiteral("/sidelistfilter-find-field.png");
    found.clear();
    QElapsedTimer looking;
    looking.start();
    while (found.isEmpty() && looking.elapsed() < 30000) {
        QVERIFY(bed.display.screenshot(fieldPicture));
        for (const QString &text :
             {QStringLiteral("Фильтр.."), QStringLiteral("Фильтр."), QStringLiteral("Фильтр")})
            if (found.isEmpty())
                found = VirtualDisplay::textBoxes(fieldPicture, text, place);
    }
    QVERIFY2(!found.isEmpty(), "no filter field");
    bed.press(found.first().center());
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    bed.display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"),
                         QStringLiteral("Склад 2")});
    QTest::qWait(1000);
    found = bed.waitForText(QStringLiteral("sidelistfilter-filtered"),
                            QStringLiteral("Влажность 25"), sideList);
    QVERIFY2(!found.isEmpty(), "the filtered side list does not show Склад 25");
    const QString filtered = bed.pictures + QStringLiteral("/sidelistfilter-filtered.png");
    // The blocks of Склад 2 and Склад 20 to 25 are in sight, the others are not.
    QVERIFY(reads(filtered, QStringLiteral("Влажность 20"), sideList));
    QVERIFY(!reads(filtered, QStringLiteral("Влажность 13"), sideList));
    QVERIFY(!reads(filtered, QStringLiteral("Влажность 30"), sideList));

    // Scrolled down with the wheel, the blocks below the sight are shown as they come into it.
    const QPoint overTheList = found.first().center();
    bed.display.xdotool({QStringLiteral("mousemove"), QString::number(overTheList.x()),
                         QString::number(overTheList.y())});
    for (int turn = 0; turn < 15; ++turn)
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("5")});
    found = bed.waitForText(QStringLiteral("sidelistfilter-scrolled"),
                            QStringLiteral("Влажность 29"), sideList);
    QVERIFY2(!found.isEmpty(), "the filtered side list scrolled down does not show Склад 29");
    QVERIFY(reads(bed.pictures + QStringLiteral("/sidelistfilter-scrolled.png"),
                  QStringLiteral("Влажность 27"), sideList));

    // The field emptied and the list scrolled back up: the instruments the filter hid are
    // back in their order.
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("BackSpace")});
    QTest::qWait(500);
    for (int turn = 0; turn < 60; ++turn)
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("4")});
    found = bed.waitForText(QStringLiteral("sidelistfilter-cleared"), QStringLiteral("Влажность 1"),
                            sideList);
    QVERIFY2(!found.isEmpty(), "the emptied filter does not bring Склад 1 back");
    const QString cleared = bed.pictures + QStringLiteral("/sidelistfilter-cleared.png");
    // Those the filter hid, below the first (a figure of them may be read as a letter).
    int hidden = 0;
    for (int d = 3; d <= 7; ++d)
        hidden += reads(cleared, QStringLiteral("Влажность %1").arg(d), sideList) ? 1 : 0;
    QVERIFY2(hidden >= 2, qPrintable(QString::number(hidden)));
    QVERIFY(!reads(cleared, QStringLiteral("Влажность 25"), sideList));

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);
}

VELTONIMAR_TEST_MAIN(TestSideListFilter)
#include "tst_sidelistfilter.moc"
