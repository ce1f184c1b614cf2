// The real program on a virtual X display of an operator's laptop, 1280 x 800: a small plant
// (an instrument with two channels, a light module, a graph, an operator, a serial line) is
// imported, the administrator logs in from the tab bar and the window is maximised by a double
// click on its title. The editors the side lists open stay within the window, and what they
// show is read back with tesseract, where installed: their captions and buttons are whole.
// A picture of each is kept, also of the window at the size it starts with.

#include "alarmstation.h"
#include "channels/ichannel.h"
#include "graphs/graphmodel.h"
#include "light/lightcontroldevice.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "users/user.h"
#include "workstationprocess.h"

#include "app/exportall.h"

#include <QProcess>
#include <QtTest>

#include <memory>

class TestSmallScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void maximisedWindowShowsItsEditorsWhole();

private:
    static bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestSmallScreen::initTestCase()
{
    REQUIRE_TEST_SERVER();
    SKIP_WITHOUT_DISPLAY_TOOLS();
    const QString failed = bed.setUp(QStringLiteral("smallscreen"), QStringLiteral("1280x800x24"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestSmallScreen::cleanupTestCase()
{
    bed.tearDown();
}

bool TestSmallScreen::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    auto *instrument = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
    auto *light = qobject_cast<IDevice *>(app->createObject(LightControlDevice::staticTypeName()));
    auto *humidity
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_humidity")));
    auto *temperature
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
    auto *graph = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
    auto *operatorUser = qobject_cast<User *>(app->createObject(User::staticTypeName()));
    auto *line = qobject_cast<IPollService *>(app->createObject(QStringLiteral("poll_com")));
    if (!instrument || !light || !humidity || !temperature || !graph || !operatorUser || !line)
        return false;
    instrument->setName(QStringLiteral("Склад 1"));
    light->setName(QStringLiteral("Освещение теплицы"));
    humidity->setName(QStringLiteral("Влажность склада"));
    temperature->setName(QStringLiteral("Температура склада"));
    humidity->deviceIDAndIndex.setValue(instrument->getId() << 8);
    temperature->deviceIDAndIndex.setValue((instrument->getId() << 8) | 1);
    graph->setGraphName(QStringLiteral("Склад"));
    graph->createSeries(humidity->getId());
    graph->createSeries(temperature->getId());
    operatorUser->setName(QStringLiteral("Оператор"));
    line->setNameConnection(QStringLiteral("Линия котельной"));
    line->setConnectionParams(QStringLiteral("/dev/ttyS9"), QStringLiteral("9600"));
    return exportAll(folder, nullptr).ok();
}

void TestSmallScreen::maximisedWindowShowsItsEditorsWhole()
{
    PlantStation plant(QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("smallscreen_station"),
                       QStringLiteral("SmallScreen"));
    const QString shown = bed.showPlant(plant, exportPlant);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    const QString &window = plant.window;
    QProcess *program = plant.program.get();
    QTest::qWait(1500);
    bed.display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QTest::qWait(700);
    const auto shot = [&](const QString &name) {
        const QString path
            = bed.pictures + QStringLiteral("/small-") + name + QStringLiteral(".png");
        return bed.display.screenshot(path) ? path : QString();
    };
    QRect at = bed.display.geometry(window);
    qInfo() << "started at" << at;
    const auto click = [&](int dx, int dy) {
        bed.display.xdotool({QStringLiteral("mousemove"), QString::number(at.x() + dx),
                             QString::number(at.y() + dy)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(1000);
    };

    // The administrator, from the menu of a right press on the tab bar.
    const QString login
        = logInAsAdministrator(bed.display, program->processId(), window, plant.db,
                               bed.pictures + QStringLiteral("/small-login-failed.png"));
    QVERIFY2(login.isEmpty(), qPrintable(login));

    // At the size it starts with: the device editor.
    click(28, 220);
    click(120, 51);
    QTest::qWait(1500);
    QVERIFY(!shot(QStringLiteral("startup-device")).isEmpty());

    // Maximised by a double click on the title above the window. The position xdotool tells
    // of a framed window is some twenty pixels below its body's top; the title is above that.
    bed.display.xdotool({QStringLiteral("mousemove"), QString::number(at.x() + at.width() / 3),
                         QString::number(at.y() - 31)});
    bed.display.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("1")});
    QTest::qWait(2000);
    at = bed.display.geometry(window);
    qInfo() << "maximised at" << at;
    // The screen's width, its height less the title's.
    QVERIFY2(at.x() == 0 && at.width() == 1280, "the window was not maximised");
    QVERIFY(at.height() <= 800 - 16);
    const QString device = shot(QStringLiteral("device"));
    QVERIFY(!device.isEmpty());
    click(130, 114);
    QTest::qWait(1500);
    const QString channel = shot(QStringLiteral("channel"));
    click(190, 252);
    QTest::qWait(1500);
    const QString light = shot(QStringLiteral("light"));
    click(28, 32);
    click(150, 40);
    QTest::qWait(1500);
    const QString graph = shot(QStringLiteral("graph"));
    click(28, 292);
    QTest::qWait(1500);
    const QString journal = shot(QStringLiteral("journal"));
    click(28, 382);
    QTest::qWait(1500);
    const QString settings = shot(QStringLiteral("settings"));
    QVERIFY(!channel.isEmpty() && !light.isEmpty() && !graph.isEmpty() && !journal.isEmpty()
            && !settings.isEmpty());

    program->terminate();
    QCOMPARE(finishProcess(program, 60000), 0);

    // What the editors show right of the side panel, and the panel's own last page.
    const QString editors = QStringLiteral("930x781+350+19");
    const QStringList read {
        ProgramOnDisplay::readPicture(device, editors),
        ProgramOnDisplay::readPicture(channel, editors),
        ProgramOnDisplay::readPicture(light, editors),
        ProgramOnDisplay::readPicture(graph, editors),
        ProgramOnDisplay::readPicture(settings, QStringLiteral("350x781+0+19"))};
    for (const QString &text : read)
        qInfo().noquote() << "read:" << text;
    if (read.first().isEmpty())
        QSKIP("tesseract or ImageMagick is missing: the pictures are kept unread");
    // The last words of the rows and of the tab bars, those a cut would take first; what the
    // reader makes out of the small print differs from run to run, some of them are enough.
    const QList<QStringList> expected {
        {"Применить", "Обновить конфигурацию прибора", "нормализации", "Удалить", "Включить"},
        {"Комментарий", "Выключить", "Цвета", "Серия DS", "Применить"},
        {"Текущий график", "Сохранить", "Записать", "милисек"},
        {"Удалить график", "Автоэкспорт", "Выбрать", "Черно/белая печать"},
        {"Другие настройки", "Оповещение.Сервисы", "Добавить"}};
    for (int picture = 0; picture < expected.size(); ++picture) {
        int found = 0;
        for (const QString &word : expected[picture])
            found += read[picture].contains(word, Qt::CaseInsensitive) ? 1 : 0;
        QVERIFY2(found >= 2, qPrintable(expected[picture].join(", ")));
    }
}

VELTONIMAR_TEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
