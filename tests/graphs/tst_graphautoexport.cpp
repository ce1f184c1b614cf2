// The "Автоэкспорт" tab of the graph window and one automatic export of the bound graph, on
// the offscreen platform with channels of the test database: what the tab shows and stores,
// who may store it, the names of the files, what is written when a series has not answered
// and what the mailer gets.

#include "app/autoreports.h"
#include "base/reportwriterpool.h"
#include "informers/emailreportsender.h"
#include "journalspy.h"
#include "recorders.h"
#include "reportfixture.h"
#include "reports/forms/autoreportform.h"
#include "reports/graphreportwriter.h"
#include "reports/reportsatexit.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

// Binds graphs with a fixed schedule to a graph window and checks both halves of the automatic
// export: the tab that shows and stores the schedule, and the run that writes picture, table and
// PDF. The usual path is dueGraph() for a graph due at the fixture's 08:05, bindForExport() for
// the piece to export, waitSeriesLoaded() for the answers and autoExport() to start the writing.
// isExporting() is then polled until it ends, and only after that are files, journal, mail queue
// and schedule compared. The window is new for each test, while the mail sender is shared by them
// all.
class TestGraphAutoExport : public ReportTestCase
{
    Q_OBJECT
public:
    TestGraphAutoExport() : ReportTestCase(QStringLiteral("graphautoexport")) { }
    // Local times are part of what is compared, such as 2025_03_07_07_05 in the file names and
    // 07.03.25-06:05 in the journal, so the time zone is fixed first. The settings name differs
    // from that of tst_grapheasyreport.cpp, which keeps the two programs' settings apart.
    static void initMain()
    {
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_graphautoexport"));
    }

private slots:
    void pageShowsTheSchedule_data();
    void pageShowsTheSchedule();
    void saveStoresPeriodFirstThenTheNextTime();
    void saveIsForEditorsOnly();
    void instantControlsStoreAtOnce();
    void folderButtonPutsTheChosenFolderIntoTheTemplate();
    void exportOfTheShownPeriodJournalsItAndKeepsTheRange();
    void autoExportNamesFilesAndMailsWhatItWrote();
    void equalCaptionsGetTheGraphIdInTheirNames();
    void shownWindowOfTheGraphShowsTheProgressOfItsAutomaticExport_data();
    void shownWindowOfTheGraphShowsTheProgressOfItsAutomaticExport();
    void seriesWithoutAnswerWriteNothingAndRetryLater();
    void seriesAnsweredEmptyAreWrittenAndJournaled();
    void fileThatCannotBeWrittenKeepsTheSchedule();
    void graphDeletedWhileWrittenKeepsItsFilesOnly();
    void clientWorkstationMakesNoAutomaticExport_data();
    void clientWorkstationMakesNoAutomaticExport();
    void endOfProgramJournalsAReportNotWritten();

private:
    void setUpCase() override;
    void setUpTest() override;
    void tearDownTest() override;
    template<class W> W *widget(const char *name) const
    {
        return form->findChild<W *>(QLatin1String(name));
    }
    // A graph of a temperature channel with values over the last day, exported automatically
    // into the folder every hour; last export at 07:05, so due at 08:05.
    GraphModel *dueGraph(const QString &caption, const QString &folder, bool withValues = true);
    void bindForExport(GraphModel *graph);

    GraphForm *form = nullptr;
};

void TestGraphAutoExport::setUpCase()
{
    // An interval of an hour, in milliseconds, leaves the queue alone while the tests run, so
    // pendingReports() still holds what an export put there. The sender outlives each test, so
    // each mailing test uses a client number of its own: 4242, 4343, 4444 or 4545.
    EmailReportSender::instance()->setInterval(3600 * 1000);
}

void TestGraphAutoExport::setUpTest()
{
    QVERIFY((form = shownGraphForm()));
}

void TestGraphAutoExport::tearDownTest()
{
    delete form;
    form = nullptr;
}

// Prepares a graph that is due right now: last export 3600 s before 08:05, period 3600 s, so the
// next time is 07:05 + 1 h = 08:05. With values, the channel gets one every 300 s from 07:05 to
// 08:05, starting at 2000 and rising by 10. Without them the series is still answered, but with no
// points. Returns nullptr if the ramp cannot be stored.
GraphModel *TestGraphAutoExport::dueGraph(const QString &caption, const QString &folder,
                                          bool withValues)
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    if (withValues
        && !fixture.storeRamp(t->getId(), ReportFixture::start().addSecs(-3600),
                              ReportFixture::start(), 300, 2000, 10))
        return nullptr;
    GraphModel *graph = fixture.graph(app(), caption, {t});
    graph->setAutoExportXlsx(true);
    graph->setAutoExportPdf(true);
    // Binding a graph lets an extension in the template overrule the table flag, as
    // pageShowsTheSchedule_data() shows, so flag and template have to agree.
    graph->setAutoExportTemplate(graph->makeAutoExportTemplate(folder));
    graph->setAutoExportPeriod(3600);
    graph->setAutoExportLastTime(ReportFixture::start().addSecs(-3600));
    graph->setAutoExportEnabled(true);
    return graph;
}

// Points the window at the piece that is due, from the last export to getAutoExportPieceEnd(),
// here 07:05 to 08:05. Both ends are read from the graph, so its schedule must be set before. The
// test with the hidden AutoReportForm makes the same three calls in the same order.
void TestGraphAutoExport::bindForExport(GraphModel *graph)
{
    form->setCurrentGraphMode(false);
    form->setDateRange(graph->getAutoExportLastTime(), graph->getAutoExportPieceEnd());
    form->setGraphModel(graph, false);
}

// Each row gives a stored schedule and what the page must make of it. An extension in the template
// decides the table format and corrects the flag in the graph; a template that is only a folder
// leaves the flag as it is. Times are counted from the fixture's 08:05, so start - 600 is 07:55.
void TestGraphAutoExport::pageShowsTheSchedule_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<bool>("xlsxFlag");
    QTest::addColumn<int>("period");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<bool>("excelChecked");
    QTest::addColumn<bool>("xlsxAfter");
    QTest::addColumn<int>("hours");
    QTest::addColumn<qint64>("lastAfter");
    const qint64 start = ReportFixture::start().toSecsSinceEpoch();
    QTest::newRow("an .xml template switches to xml and clears the flag")
        << QStringLiteral("/srv/a/%GRAPH_NAME%/x.xml") << true << 7200 << start - 600 << false
        << false << 2 << start - 600;
    QTest::newRow("an .xlsx template switches to Excel")
        << QStringLiteral("/srv/a/%GRAPH_NAME%/x.xlsx") << false << 86400 << start - 600 << true
        << true << 24 << start - 600;
    // 1200 s is a third of an hour and would be 0 in whole hours; the page shows 1 instead.
    QTest::newRow("a period below an hour shows one hour")
        << QStringLiteral("/srv/a/") << false << 1200 << start - 600 << false << false << 1
        << start - 600;
    // A last time of 0 means never exported. Binding replaces it with the present, so the first
    // export falls one period later, at 09:05, and does not reach back to 1970.
    QTest::newRow("never exported: the last export becomes now")
        << QStringLiteral("/srv/a/") << true << 3600 << qint64(0) << true << true << 1 << start;
}

void TestGraphAutoExport::pageShowsTheSchedule()
{
    QFETCH(QString, templateText);
    QFETCH(bool, xlsxFlag);
    QFETCH(int, period);
    QFETCH(qint64, last);
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t});
    graph->setAutoExportTemplate(templateText);
    graph->setAutoExportXlsx(xlsxFlag);
    graph->setAutoExportPeriod(period);
    graph->setAutoExportLastTime(QDateTime::fromSecsSinceEpoch(last));
    graph->setAutoExportEnabled(true);
    form->setGraphModel(graph, false);
    QTEST(widget<QRadioButton>("autoReportAsExcel")->isChecked(), "excelChecked");
    QCOMPARE(widget<QRadioButton>("autoReportAsXml")->isChecked(),
             !widget<QRadioButton>("autoReportAsExcel")->isChecked());
    QTEST(graph->getAutoExportXlsx(), "xlsxAfter");
    QTEST(widget<QSpinBox>("autoExportPeriod")->value(), "hours");
    // Read from the graph and not from a widget: binding may write a corrected flag or last time
    // back into the model.
    QTEST(graph->getAutoExportLastTime().toSecsSinceEpoch(), "lastAfter");
    QCOMPARE(widget<QLineEdit>("autoExportTemplate")->text(), QStringLiteral("/srv/a/"));
    QVERIFY(widget<QLineEdit>("autoExportTemplate")->isReadOnly());
    QCOMPARE(widget<QDateTimeEdit>("autoExportNextTime")->dateTime(),
             graph->getAutoExportNextTime());
    // Day, month and year in Russian order, never the English names of Qt's own text form.
    QCOMPARE(widget<QLabel>("autoExportLastDT")->text(),
             graph->getAutoExportLastTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    QCOMPARE(widget<QCheckBox>("autoExportEnabled")->styleSheet(),
             QStringLiteral("background-color: rgb(204,255,215);"));
    // Filling the controls from the graph must not count as an edit, or Save would be offered as
    // soon as a graph is bound.
    QVERIFY(!widget<QPushButton>("autoExportSaveButton")->isEnabled());
}

void TestGraphAutoExport::saveStoresPeriodFirstThenTheNextTime()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t});
    graph->setAutoExportLastTime(ReportFixture::start().addDays(-1));
    form->setGraphModel(graph, false);
    auto *save = widget<QPushButton>("autoExportSaveButton");
    QVERIFY(!save->isEnabled());
    widget<QSpinBox>("autoExportPeriod")->setValue(6);
    QVERIFY(save->isEnabled());
    const QDateTime next = ReportFixture::at(2025, 3, 8, 12, 0);
    widget<QDateTimeEdit>("autoExportNextTime")->setDateTime(next);
    widget<QCheckBox>("autoExportEnabled")->setChecked(false);
    save->click();
    QCOMPARE(graph->getAutoExportPeriod(), 6 * 3600);
    // The next time is stored as a last time one period earlier: 12:00 on 8 March less 6 h gives
    // 06:00. The period therefore has to be stored first; with the old one still in place the last
    // time would be off and the next export would miss 12:00.
    QCOMPARE(graph->getAutoExportLastTime(), next.addSecs(-6 * 3600));
    QVERIFY(!graph->getAutoExportEnabled());
    QVERIFY(!save->isEnabled());
    // Cancel shows what is stored again.
    widget<QSpinBox>("autoExportPeriod")->setValue(9);
    widget<QPushButton>("autoExportCancelButton")->click();
    QCOMPARE(widget<QSpinBox>("autoExportPeriod")->value(), 6);
    QVERIFY(!save->isEnabled());
}

// The right is checked twice. Without it Save stays disabled even after an edit, and the slots
// refuse as well, because a call by name reaches them past a disabled button.
void TestGraphAutoExport::saveIsForEditorsOnly()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t});
    graph->setAutoExportPeriod(3600);
    User::logout();
    QVERIFY(!User::currentUser()->canEditGraphs());
    form->setGraphModel(graph, false);
    widget<QSpinBox>("autoExportPeriod")->setValue(5);
    QVERIFY(!widget<QPushButton>("autoExportSaveButton")->isEnabled());
    // However the slot is reached, nothing is stored without the right.
    QMetaObject::invokeMethod(form, "on_autoExportSaveButton_clicked");
    QCOMPARE(graph->getAutoExportPeriod(), 3600);
    QMetaObject::invokeMethod(form, "on_autoReportAsPdf_clicked");
    QVERIFY(!graph->getAutoExportPdf());
}

// These controls have no Save step: a click on a format or on PDF, and the end of editing in a
// delta field, go straight into the graph. The user must be allowed to edit graphs, as the PDF
// slot stores nothing otherwise.
void TestGraphAutoExport::instantControlsStoreAtOnce()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t});
    form->setGraphModel(graph, false);
    widget<QRadioButton>("autoReportAsXml")->click();
    QVERIFY(!graph->getAutoExportXlsx());
    widget<QRadioButton>("autoReportAsExcel")->click();
    QVERIFY(graph->getAutoExportXlsx());
    widget<QCheckBox>("autoReportAsPdf")->click();
    QCOMPARE(graph->getAutoExportPdf(), widget<QCheckBox>("autoReportAsPdf")->isChecked());
    widget<QTimeEdit>("edt_deltaDt")->setTime(QTime(1, 30));
    // setTime() and setValue() do not emit editingFinished, which comes from Enter or a loss of
    // focus, so the signal is raised by hand. 1 h 30 min is stored as 5400 s.
    QMetaObject::invokeMethod(widget<QTimeEdit>("edt_deltaDt"), "editingFinished");
    QCOMPARE(graph->getAutoExportDeltaDt(), 5400);
    widget<QDoubleSpinBox>("edt_deltaValue")->setValue(0.5);
    QMetaObject::invokeMethod(widget<QDoubleSpinBox>("edt_deltaValue"), "editingFinished");
    QCOMPARE(graph->getAutoExportDeltaValue(), 0.5);
    widget<QPushButton>("exportNowButton")->click();
    QCOMPARE(widget<QDateTimeEdit>("autoExportNextTime")->dateTime(), ReportFixture::start());
}

void TestGraphAutoExport::folderButtonPutsTheChosenFolderIntoTheTemplate()
{
    MessageBoxRecorder boxes;
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Склад"), {t});
    form->setGraphModel(graph, false);
    const QString folder = path(QStringLiteral("chosen"));
    // The recorder answers the folder dialog from this list, so the folder must be in it before
    // the click.
    boxes.folders = QStringList {folder};
    widget<QPushButton>("btnFilePath")->click();
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.at(0).caption, QStringLiteral("Выбор папки для автоэкспорта отчетов"));
    QCOMPARE(boxes.asked.at(0).dir, graph->getAutoExportFolder());
    QCOMPARE(widget<QLineEdit>("autoExportTemplate")->text(), folder);
    QVERIFY(widget<QPushButton>("autoExportSaveButton")->isEnabled());
    widget<QPushButton>("autoExportSaveButton")->click();
    QCOMPARE(graph->getAutoExportTemplate(),
             folder + QStringLiteral("/") + GraphModel::namePattern() + QStringLiteral(".xlsx"));
}

// Exports by button over a range that differs from the schedule: 06:05 to 07:35 against a piece
// from 07:05 to 08:05. The journal names the range shown, while the files are named after the
// graph's last export, 07:05. The range fields must come through unchanged.
void TestGraphAutoExport::exportOfTheShownPeriodJournalsItAndKeepsTheRange()
{
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("now")));
    const QDateTime from = ReportFixture::start().addSecs(-7200);
    const QDateTime to = ReportFixture::start().addSecs(-1800);
    form->setGraphModel(graph, false);
    form->setDateRange(from, to);
    QVERIFY(waitSeriesLoaded(form));
    // Made after loading and just before the click, so the exact comparison below sees no lines
    // from the setup.
    JournalSpy journal;
    widget<QPushButton>("pushButtonNowExport")->click();
    // The end of the writing reaches the window through the event loop, which this macro keeps
    // running. Files and journal may be compared only once isExporting() is false.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QVERIFY(QFileInfo(path(QStringLiteral("now/Склад/2025_03_07_07_05.xlsx"))).size() > 0);
    QCOMPARE(widget<QDateTimeEdit>("graphRangeStart")->dateTime(), from);
    QCOMPARE(widget<QDateTimeEdit>("graphRangeStop")->dateTime(), to);
    QCOMPARE(journal.texts(),
             (QStringList {QStringLiteral("Экспорт по графику: Склад 07.03.25-06:05 - "
                                          "07.03.25-07:35"),
                           QStringLiteral("Создание графического отчета")}));
    QCOMPARE(widget<QLineEdit>("lineEdit_2")->text(),
             path(QStringLiteral("now/Склад/2025_03_07_07_05.png")));
}

// In the folder name № becomes N and the colon becomes an underscore, while the mail queue keeps
// the caption as it is. The PDF has an underscore before its extension.
void TestGraphAutoExport::autoExportNamesFilesAndMailsWhatItWrote()
{
    GraphModel *graph = dueGraph(QStringLiteral("Склад №1: север"), path(QStringLiteral("auto")));
    graph->setAutoExportEmailClients(4242);
    // An older table of the same name in another format must not be mailed.
    const QString folder = path(QStringLiteral("auto/Склад N1_ север"));
    QVERIFY(writeFile(folder + "/2025_03_07_07_05.xml", "stale"));
    bindForExport(graph);
    QVERIFY(waitSeriesLoaded(form));
    JournalSpy journal;
    QVERIFY(form->autoExport());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    // The mail lists and attaches them as it always does: picture, table, PDF.
    const QStringList files = {folder + "/2025_03_07_07_05.png", folder + "/2025_03_07_07_05.xlsx",
                               folder + "/2025_03_07_07_05_.pdf"};
    for (const QString &file : files)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    // The queue is keyed by client number and then by caption. Comparing the whole list also
    // proves that the stale .xml is not in it.
    QCOMPARE(EmailReportSender::instance()->pendingReports().value(4242).value(graph->getCaption()),
             files);
    // A finished export moves the last time to the end of the piece, from 07:05 to 08:05, which
    // makes the next one due at 09:05.
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start());
    QCOMPARE(graph->getLastExportFile(), files.first());
    // Unlike the export by button, the automatic one journals no line with the range.
    QCOMPARE(journal.texts(), QStringList {QStringLiteral("Создание графического отчета")});
    // The schedule moved on: not due again until the next hour.
    QVERIFY(!graph->isAutoExportTime());
}

void TestGraphAutoExport::shownWindowOfTheGraphShowsTheProgressOfItsAutomaticExport_data()
{
    QTest::addColumn<bool>("boundBefore");
    QTest::newRow("window bound to the graph before the export") << true;
    QTest::newRow("window bound to the graph while the export is written") << false;
}

// Two windows take part: the shown one under test and a hidden one that does the writing. The
// progress follows the graph and not the window, so the shown window finds it whether it was bound
// before the export or while it runs.
void TestGraphAutoExport::shownWindowOfTheGraphShowsTheProgressOfItsAutomaticExport()
{
    QFETCH(bool, boundBefore);
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("shown")));
    QVERIFY(graph);
    IChannel *h = fixture.channel(app(), "channel_humidity", QStringLiteral("В1"));
    GraphModel *other = fixture.graph(app(), QStringLiteral("Цех"), {h});
    form->setGraphModel(boundBefore ? graph : other, false);
    // The automatic export writes in its own window, which nobody sees.
    AutoReportForm hidden;
    hidden.setCurrentGraphMode(false);
    hidden.setDateRange(graph->getAutoExportLastTime(), graph->getAutoExportPieceEnd());
    hidden.setGraphModel(graph, false);
    QVERIFY(waitSeriesLoaded(&hidden));
    // The bar is there only during an export, so it is looked up afresh each time; a pointer kept
    // from one check could not show that it has gone.
    const auto bar = [this] {
        return form->findChild<QProgressBar *>(QStringLiteral("exportProgress"));
    };
    QVERIFY(!bar());
    QVERIFY(hidden.autoExport());
    if (!boundBefore) {
        // A window of another graph shows nothing of it, until it is bound to the graph.
        QVERIFY(!bar());
        form->setGraphModel(graph, false);
    }
    QVERIFY(bar());
    QVERIFY(bar()->isVisible());
    // Showing the progress of another window must not make this one count as exporting.
    QVERIFY(!form->isExporting());
    QTRY_VERIFY_WITH_TIMEOUT(!hidden.isExporting(), 60000);
    // The bar goes with the export.
    QTRY_VERIFY_WITH_TIMEOUT(!bar(), 10000);
    QCOMPARE(hidden.getLastWrittenFiles().size(), 3);
}

// Two graphs with one caption and one folder would write to the same paths, and the second export
// would replace the files of the first. The id keeps them apart: with an id of 12 the table is
// same/Склад/2025_03_07_07_05(12).xlsx. All three graphs exist before the first export, so the
// first of the pair gets its id too, while a caption used once stays plain.
void TestGraphAutoExport::equalCaptionsGetTheGraphIdInTheirNames()
{
    GraphModel *first = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("same")));
    GraphModel *second = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("same")));
    GraphModel *unique = dueGraph(QStringLiteral("Цех"), path(QStringLiteral("same")));
    for (GraphModel *graph : {first, second}) {
        bindForExport(graph);
        QVERIFY(waitSeriesLoaded(form));
        QVERIFY(form->autoExport());
        QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
        const QString base
            = path(QStringLiteral("same/Склад/2025_03_07_07_05(%1)")).arg(graph->getId());
        for (const char *suffix : {".xlsx", "_.pdf", ".png"})
            QVERIFY2(QFileInfo(base + QLatin1String(suffix)).size() > 0,
                     qPrintable(base + QLatin1String(suffix)));
    }
    bindForExport(unique);
    QVERIFY(waitSeriesLoaded(form));
    QVERIFY(form->autoExport());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QVERIFY(QFileInfo(path(QStringLiteral("same/Цех/2025_03_07_07_05.xlsx"))).size() > 0);
}

// No answer means that the data is unknown, not that there is none. autoExport() therefore returns
// false, makes no folder and leaves the last time at 07:05, so the same piece is tried again
// later.
void TestGraphAutoExport::seriesWithoutAnswerWriteNothingAndRetryLater()
{
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("late")));
    // The cache thread does not run: no record gets its answer.
    QVERIFY(CacheProcessor::stop());
    // The cache thread has to be stopped before this binding, or it could answer first. There is
    // no waitSeriesLoaded() here, as the series would never be loaded.
    bindForExport(graph);
    JournalSpy journal;
    QVERIFY(!form->autoExport());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("late/Склад"))));
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start().addSecs(-3600));
    // The next try is set 900 s ahead, to 08:20. Until then the graph is not due, although its
    // next time, 08:05, has come.
    QCOMPARE(graph->getAutoExportRetryTime(), ReportFixture::start().addSecs(900));
    QVERIFY(!graph->isAutoExportTime());
    QCOMPARE(journal.texts(),
             QStringList {QStringLiteral("Отчет не создан, График Т1: данные не получены.")});
    // Retried before the time comes: refused at once.
    QVERIFY(!form->autoExport());
    // Exactly at 08:20 the graph is due again, so the bound is inclusive. It is the fixture's
    // clock that moves; the test does not wait.
    fixture.clock->advanceMs(900 * 1000);
    QVERIFY(graph->isAutoExportTime());
}

// The counterpart of the test above: the cache answers, but with no points. That is a valid
// result, so the files are written, the schedule moves on to 08:05 and the journal gets a second
// line that names the empty series.
void TestGraphAutoExport::seriesAnsweredEmptyAreWrittenAndJournaled()
{
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("empty")), false);
    graph->setAutoExportEmailClients(4343);
    bindForExport(graph);
    QVERIFY(waitSeriesLoaded(form));
    JournalSpy journal;
    QVERIFY(form->autoExport());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QVERIFY(QFileInfo(path(QStringLiteral("empty/Склад/2025_03_07_07_05.xlsx"))).size() > 0);
    QCOMPARE(journal.texts(),
             (QStringList {QStringLiteral("Создание графического отчета"),
                           QStringLiteral("В отчете нет данных графика График Т1")}));
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start());
}

// autoExport() returns true here because it tells that the writing has started, not that it
// succeeded. The failure comes with the end of the writing and is then treated like a missing
// answer: last time 07:05 kept, retry at 08:20, nothing queued for the mail.
void TestGraphAutoExport::fileThatCannotBeWrittenKeepsTheSchedule()
{
    // The graph's folder is a file: nothing can be made below it.
    const QString blocked = path(QStringLiteral("blocked"));
    QVERIFY(writeFile(blocked, "x"));
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), blocked);
    graph->setAutoExportEmailClients(4444);
    bindForExport(graph);
    QVERIFY(waitSeriesLoaded(form));
    JournalSpy journal;
    // The writing starts and fails: the schedule stays and the failure is journaled.
    QVERIFY(form->autoExport());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(journal.texts().size(), 1);
    QVERIFY2(journal.texts().at(0).startsWith(QStringLiteral("Отчет не создан: файл ")),
             qPrintable(journal.texts().at(0)));
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start().addSecs(-3600));
    QCOMPARE(graph->getAutoExportRetryTime(), ReportFixture::start().addSecs(900));
    QVERIFY(!EmailReportSender::instance()->pendingReports().contains(4444));
}

// The writing can finish without the graph, but the steps after it must notice that the graph has
// gone. Once the graph is deleted the test does not use its pointer either and checks by path and
// by client number.
void TestGraphAutoExport::graphDeletedWhileWrittenKeepsItsFilesOnly()
{
    GraphModel *graph = dueGraph(QStringLiteral("Склад"), path(QStringLiteral("gone")));
    graph->setAutoExportEmailClients(4545);
    bindForExport(graph);
    QVERIFY(waitSeriesLoaded(form));
    QVERIFY(form->autoExport());
    JournalSpy journal;
    app()->delObjectNoSession(graph);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    // What the snapshot held is written whole; nothing is mailed or journaled for the graph.
    const QString xlsx = path(QStringLiteral("gone/Склад/2025_03_07_07_05.xlsx"));
    QVERIFY(QFileInfo(xlsx).size() > 0);
    QVERIFY(!EmailReportSender::instance()->pendingReports().contains(4545));
    QVERIFY(!journal.texts().contains(QStringLiteral("Создание графического отчета")));
}

void TestGraphAutoExport::clientWorkstationMakesNoAutomaticExport_data()
{
    QTest::addColumn<bool>("client");
    QTest::newRow("serving workstation") << false;
    QTest::newRow("client workstation") << true;
}

// installAutoReports() returns the form on a serving workstation and nullptr on a client. Counting
// the top-level forms also proves that none was made without being returned. The form is deleted
// at the end, or the client row would count the one of the row before.
void TestGraphAutoExport::clientWorkstationMakesNoAutomaticExport()
{
    QFETCH(bool, client);
    AutoReportForm *installed = installAutoReports(app(), client);
    QCOMPARE(installed != nullptr, !client);
    int forms = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        forms += qobject_cast<AutoReportForm *>(w) ? 1 : 0;
    QCOMPARE(forms, client ? 0 : 1);
    delete installed;
}

// Two kinds of unfinished report meet the program's end: a write that has started and a journal
// that is only announced. Both count as pending and both must be named.
void TestGraphAutoExport::endOfProgramJournalsAReportNotWritten()
{
    JournalSpy journal;
    auto progress = std::make_shared<GraphReportProgress>();
    QObject receiver;
    bool answered = false;
    GraphReportResult answer;
    // A graph report's writing that only a stop ends.
    GraphReportJobs::start(
        77, {path(QStringLiteral("slow.xlsx"))},
        [](GraphReportProgress *p) {
            while (!p->cancel)
                QThread::msleep(5);
            GraphReportResult result;
            result.cancelled = true;
            return result;
        },
        progress, &receiver,
        [&](const GraphReportResult &result) {
            // The callback writes to locals by reference, so the test has to wait for it before it
            // returns.
            answered = true;
            answer = result;
        });
    // Beside it a journal report still reading its rows, under the user logged in.
    const ReportWriterPool::Ticket reading
        = ReportWriterPool::announce(QStringLiteral("События_01.04.2024"));
    QCOMPARE(ReportWriterPool::pending().size(), 2);
    // The one wait of the program's end covers both and journals each once, in one text.
    const QStringList named = finishReportsAtExit(200);
    QVERIFY(progress->cancel);
    QCOMPARE(named.size(), 2);
    const QStringList expected
        = {QStringLiteral("Отчет не создан: программа завершена, файл %1 не записан.")
               .arg(path(QStringLiteral("slow.xlsx"))),
           QStringLiteral("Отчет не создан: программа завершена, файл События_01.04.2024 не "
                          "записан.")};
    // The order of the two lines is not part of the check, so both lists are sorted before they
    // are compared.
    QStringList texts = journal.texts();
    texts.sort();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(texts, sorted);
    // The graph's line goes under the graph.
    for (const QList<QVariant> &line : journal.spy)
        if (line.at(1).toString() == expected.at(0))
            QCOMPARE(line.at(0).toInt(), 77);
    // The stopped write answers as not written.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
    QVERIFY(answer.cancelled);
    QVERIFY(!answer.complete);
    ReportWriterPool::finish(reading);
    ReportWriterPool::reopen();
}

VELTONIMAR_TEST_MAIN(TestGraphAutoExport)
#include "tst_graphautoexport.moc"
