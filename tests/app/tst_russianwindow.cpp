// The real program on a virtual X display as a new operator meets it: the journal's save
// dialog and the graph window's period row speak Russian (Qt's own buttons and labels, the
// Russian dates). Pictures of both are kept and read back with tesseract, where installed.

#include "channels/ichannel.h"
#include "graphs/graphmodel.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "programondisplay.h"
#include "testapplication.h"
#include "workstationprocess.h"

#include "app/exportall.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// Qt's English texts of a file dialog and of dates, and the journal's own English caption and
// filter, which the window shows in Russian.
const QStringList englishTexts
    = {"Cancel",        "Look in",  "File name", "Files of type", "Detail View",
       "Date Modified", "December", "Save as",   "HyperText",     "Markup"};

} // namespace

class TestRussianWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void journalSaveDialogAndGraphPeriodSpeakRussian();

private:
    bool exportPlant(const QString &folder);

    ProgramOnDisplay bed;
};

void TestRussianWindow::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString missing = ProgramOnDisplay::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is missing")));
    // The small screen of an operator's laptop: the window with every page fits it.
    const QString failed
        = bed.setUp(QStringLiteral("russianwindow"), QStringLiteral("1280x800x24"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestRussianWindow::cleanupTestCase()
{
    bed.tearDown();
}

bool TestRussianWindow::exportPlant(const QString &folder)
{
    IVeltoApplication *app = getApplication();
    auto *instrument = qobject_cast<IDevice *>(app->createObject(VeltoDevice::staticTypeName()));
    auto *temperature
        = qobject_cast<IChannel *>(app->createObject(QStringLiteral("channel_temperature")));
    auto *graph = qobject_cast<GraphModel *>(app->createObject(GraphModel::staticTypeName()));
    if (!instrument || !temperature || !graph)
        return false;
    instrument->setName(QStringLiteral("Склад 1"));
    temperature->setName(QStringLiteral("Температура склада"));
    temperature->deviceIDAndIndex.setValue(instrument->getId() << 8);
    graph->setGraphName(QStringLiteral("Склад"));
    graph->createSeries(temperature->getId());
    return exportAll(folder, nullptr).ok();
}

void TestRussianWindow::journalSaveDialogAndGraphPeriodSpeakRussian()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(exportPlant(folder.path()));
    TestDatabase db(QStringLiteral("russianwindow_station"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("RussianWindow"));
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
    QTest::qWait(1000);
    const auto clickInWindow = [&](int dx, int dy) {
        bed.display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                             QString::number(dx), QString::number(dy)});
        bed.display.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTest::qWait(1000);
    };
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/russian-window.png")));

    // The journal's "Сохранить в файл HTML/CSV": Qt's save dialog, in Russian.
    // The journal tab, then its "Сохранить в файл HTML/CSV".
    clickInWindow(30, 310);
    QVERIFY(bed.display.screenshot(bed.pictures + QStringLiteral("/russian-journal-tab.png")));
    clickInWindow(234, 603);
    const QString save = bed.display.waitForWindow(program->processId(),
                                                   QStringLiteral("Сохранить как"), 20000, window);
    QVERIFY(!save.isEmpty());
    QTest::qWait(1500);
    const QString savePicture = bed.pictures + QStringLiteral("/russian-journal-save.png");
    QVERIFY(bed.display.screenshot(savePicture));
    QVERIFY(bed.display.painted(savePicture, save));
    const QRegularExpressionMatch placed
        = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(bed.display.xdotool({QStringLiteral("getwindowgeometry"), save}));
    QVERIFY(placed.hasMatch());
    bed.display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), save});
    bed.display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QTest::qWait(1000);
    const QString saveText = ProgramOnDisplay::readPicture(
        savePicture,
        QStringLiteral("%1x%2+%3+%4")
            .arg(placed.captured(3), placed.captured(4), placed.captured(1), placed.captured(2)));
    qInfo().noquote() << "save dialog read:" << saveText;

    // The graphs tab and the graph's block in its list: the graph window with its period row.
    clickInWindow(30, 50);
    const QString graphPagePicture = bed.pictures + QStringLiteral("/russian-graph-page.png");
    clickInWindow(127, 100);
    QTest::qWait(2000);
    QVERIFY(bed.display.screenshot(graphPagePicture));
    // The whole window, the graph page with it, is on the screen.
    const QRegularExpressionMatch mainPlaced
        = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                             QRegularExpression::DotMatchesEverythingOption)
              .match(bed.display.xdotool({QStringLiteral("getwindowgeometry"), window}));
    QVERIFY(mainPlaced.hasMatch());
    qInfo().noquote() << "main window with the graph page:" << mainPlaced.captured(0);
    QVERIFY(mainPlaced.captured(1).toInt() >= 0 && mainPlaced.captured(2).toInt() >= 0);
    QVERIFY(mainPlaced.captured(1).toInt() + mainPlaced.captured(3).toInt() <= 1280);
    QVERIFY(mainPlaced.captured(2).toInt() + mainPlaced.captured(4).toInt() <= 800);
    clickInWindow(676, 377); // its tab "Диапазон дат"
    QTest::qWait(2000);
    const QString graphPicture = bed.pictures + QStringLiteral("/russian-graph-period.png");
    QVERIFY(bed.display.screenshot(graphPicture));
    // The tab's rows below the plot: the period choice, its start and end.
    const QString graphText
        = ProgramOnDisplay::readPicture(graphPicture, QStringLiteral("1280x420+0+380"));
    qInfo().noquote() << "graph window read:" << graphText;

    program->terminate();
    QCOMPARE(finishProcess(program.get(), 60000), 0);

    if (saveText.isEmpty())
        QSKIP("tesseract or ImageMagick is missing: the pictures are kept unread");
    for (const QString &english : englishTexts) {
        QVERIFY2(!saveText.contains(english), qPrintable(english));
        QVERIFY2(!graphText.contains(english), qPrintable(english));
    }
    // What the reader makes out of the small print differs from run to run: some of the
    // Russian words are enough.
    const auto readsOneOf = [](const QString &text, const QStringList &words) {
        for (const QString &word : words)
            if (text.contains(word, Qt::CaseInsensitive))
                return true;
        return false;
    };
    QVERIFY2(readsOneOf(saveText,
                        {"Отмена", "Сохранить", "Имя файла", "Файл HTML", "Размер",
                         "Дата изменения", "Компьютер", "Перейти"}),
             qPrintable(saveText));
    QVERIFY2(readsOneOf(graphText, {"Начало", "Конец", "Текущие"}), qPrintable(graphText));
}

VELTONIMAR_TEST_MAIN(TestRussianWindow)
#include "tst_russianwindow.moc"
