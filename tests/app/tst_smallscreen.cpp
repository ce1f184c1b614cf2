// The real program on a virtual X display of an operator's laptop, 1280 x 800: a small plant
// (an instrument with two channels, a light module, a graph, an operator, a serial line) is
// imported, the administrator logs in from the tab bar and the window is maximised by a double
// click on its title. The editors the side lists open stay within the window, and what they
// show is read back with tesseract, where installed: their captions and buttons are whole.
// A picture of each is kept, also of the window at the size it starts with.

#include "base/deploymentsecrets.h"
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
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

struct Placed
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

} // namespace

class TestSmallScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void maximisedWindowShowsItsEditorsWhole();

private:
    bool exportPlant(const QString &folder);
    Placed placed(const QString &window);

    ProgramOnDisplay bed;
};

void TestSmallScreen::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString missing = ProgramOnDisplay::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is missing")));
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

Placed TestSmallScreen::placed(const QString &window)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(bed.display.xdotool({QStringLiteral("getwindowgeometry"), window}));
    if (!match.hasMatch())
        return Placed();
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
            match.captured(4).toInt()};
}

void TestSmallScreen::maximisedWindowShowsItsEditorsWhole()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(exportPlant(folder.path()));
    TestDatabase db(QStringLiteral("smallscreen_station"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("SmallScreen"));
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
    bed.display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QTest::qWait(700);
    const auto shot = [&](const QString &name) {
        const QString path
            = bed.pictures + QStringLiteral("/small-") + name + QStringLiteral(".png");
        return bed.display.screenshot(path) ? path : QString();
    };
    Placed at = placed(window);
    qInfo() << "started at" << at.x << at.y << at.width << at.height;
    const auto click = [&](int dx, int dy, int button = 1) {
        bed.display.xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x + dx), QString::number(at.y + dy)});
        bed.display.xdotool({QStringLiteral("click"), QString::number(button)});
        QTest::qWait(1000);
    };

    // The administrator, from the menu of a right press on the tab bar.
    click(28, 40, 3);
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    QTest::qWait(500);
    const QString login = bed.display.waitForWindow(
        program->processId(), QStringLiteral("Смена пользователя"), 20000, window);
    QVERIFY(!login.isEmpty());
    QTest::qWait(1000);
    bed.display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), login});
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    bed.display.xdotool({QStringLiteral("type"), DeploymentSecrets::defaultPassword()});
    QTest::qWait(500);
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY(waitForJournalRecord(db, QStringLiteral("Смена пользователя Администратор"), 20000));
    QTest::qWait(700);
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTest::qWait(700);

    // At the size it starts with: the device editor.
    click(28, 220);
    click(120, 51);
    QTest::qWait(1500);
    QVERIFY(!shot(QStringLiteral("startup-device")).isEmpty());

    // Maximised by a double click on the title above the window. The position xdotool tells
    // of a framed window is some twenty pixels below its body's top; the title is above that.
    bed.display.xdotool({QStringLiteral("mousemove"), QString::number(at.x + at.width / 3),
                         QString::number(at.y - 31)});
    bed.display.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("1")});
    QTest::qWait(2000);
    at = placed(window);
    qInfo() << "maximised at" << at.x << at.y << at.width << at.height;
    // The screen's width, its height less the title's.
    QVERIFY2(at.x == 0 && at.width == 1280, "the window was not maximised");
    QVERIFY(at.height <= 800 - 16);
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
    QCOMPARE(finishProcess(program.get(), 60000), 0);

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
