// The exports of the graph window with channels of the test database and the real value
// cache: the table report (xlsx and XML) with its statistics and PDF report, the picture,
// the print, the "Экспорт" button, "Экспорт текущего" with its questions, and the names a
// caption with "№" and ":" gives.

#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "graphs/plotitems.h"
#include "graphs/seriesrecord.h"
#include "journalspy.h"
#include "recorders.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/graphreportwriter.h"
#include "reports/reportsaverexcel.h"
#include "reports/reportsaverxml.h"
#include "testapplication.h"
#include "testfiles.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QUrl>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

#include <cmath>
#include <memory>

// QTest::addColumn and QFETCH carry the series of a data row in a QVariant, which needs this type
// declared as a metatype first.
Q_DECLARE_METATYPE(QVector<GraphReportSeries>)

namespace {
// Both sides are reduced to single spaces before the search, so a phrase that the PDF text breaks
// over two lines or pads with blanks is still found.
bool has(const QString &page, const QString &text)
{
    return page.simplified().contains(text.simplified());
}

// Whether the pixel is a grey (black, white or between): no colour of its own.
bool grey(QRgb p)
{
    // Neighbouring channels may differ by up to 15, which leaves room for rounding in smoothed
    // edges: (100, 110, 120) counts as grey, (100, 120, 120) does not.
    return std::abs(qRed(p) - qGreen(p)) < 16 && std::abs(qGreen(p) - qBlue(p)) < 16;
}

// The table report written in one go, row by row, as the window wrote it in its own thread:
// the reference a report written from a snapshot must equal.
bool writeDirectly(const GraphReportSnapshot &snapshot)
{
    const bool xlsx = snapshot.tableFile.endsWith(QLatin1String(".xlsx"));
    std::unique_ptr<ReportSaverBase> saver;
    if (xlsx)
        saver = std::make_unique<ReportSaverExcel>(snapshot.tableFile);
    else
        saver = std::make_unique<ReportSaverXml>(snapshot.tableFile);
    saver->setMaking(snapshot.created, snapshot.user);
    QVector<ReportColumnInfo> columns;
    for (const GraphReportSeries &series : snapshot.series)
        columns.append(series.column);
    saver->beginWithStatistics(snapshot.graphCaption, columns, snapshot.from, snapshot.to);
    const double from = double(snapshot.from.toSecsSinceEpoch());
    const double to = double(snapshot.to.toSecsSinceEpoch());
    // The time axis is the union of the sample times of all series, with both ends of the period
    // included. Samples at 0 and 600 in one series and at 300 and 600 in another give the rows 0,
    // 300, 600: sorting comes first because std::unique drops only neighbouring duplicates.
    QVector<double> axis;
    for (const GraphReportSeries &series : snapshot.series)
        for (double t : series.times)
            if (t >= from && t <= to)
                axis.append(t);
    std::sort(axis.begin(), axis.end());
    axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
    QVector<QVector<double>> values;
    // Each series is read at the times of the whole axis, not just at its own, so its statistics
    // also take in the moments that only another series sampled.
    for (const GraphReportSeries &series : snapshot.series) {
        SStatistic statistic;
        initStatisticValue(series.lowA, series.highA, series.lowB, series.highB, &statistic);
        QVector<double> column;
        // The search hint starts again at 0 for each series, since a position reached in one list
        // of times means nothing in another.
        int hint = 0;
        for (double t : qAsConst(axis)) {
            const double v = SSeriesRecord::valueAtTime(series.times, series.values, t, hint);
            column.append(v);
            analizValue(v, uint64_t(t), &statistic);
        }
        // The statistics are closed at the last time of the axis. With no sample inside the period
        // there is no such time, and last() must not be called on an empty vector.
        if (!axis.isEmpty())
            stopAnaliz(uint64_t(axis.last()), &statistic);
        values.append(column);
        // The flag goes with the kind of limit: false with the text of the device maximum, true
        // with that of the program maximum. Each series therefore has two rows, also when it has
        // no values.
        saver->writeStatisticsRows(series.name, false, statistic, series.deviceMaxType);
        saver->writeStatisticsRows(series.name, true, statistic, series.progMaxType);
    }
    // One buffer serves all the rows. It has a cell per series in the order of the columns, and
    // each pass of the outer loop overwrites every cell.
    QVector<double> row(values.size());
    for (int k = 0; k < axis.size(); ++k) {
        for (int i = 0; i < values.size(); ++i)
            row[i] = values.at(i).at(k);
        saver->writeDataRows(axis.at(k), row);
    }
    return saver->finish();
}

// Builds a series without the database or the window. All series share the same limits and maximum
// texts, so the data rows differ only in captions, channels and samples. A channelId of 0 makes a
// column without a channel; 11 gives the sensor "SN11" and the channel index 11 % 4 = 3.
GraphReportSeries seriesOf(const QString &caption, int channelId, const QVector<double> &times,
                           const QVector<double> &values)
{
    GraphReportSeries series;
    series.column.caption = caption;
    series.column.channelId = channelId;
    series.column.hasChannel = channelId != 0;
    series.column.sensorId = QStringLiteral("SN%1").arg(channelId);
    series.column.channelIndex = channelId % 4;
    series.name = caption;
    series.lowA = 1000;
    series.highA = 3000;
    series.lowB = 1500;
    series.highB = 2500;
    series.deviceMaxType = QStringLiteral("Аmax:Авария");
    series.progMaxType = QStringLiteral("Пmax:Предупреждение");
    series.times = times;
    series.values = values;
    return series;
}
} // namespace

// Most tests bind a graph with boundGraph(), wait for its series, start an export and let the
// event loop run until isExporting() is false; only then do they read the files back. Message
// boxes, file dialogs and opened folders go through a MessageBoxRecorder with prepared answers,
// and journal entries through a JournalSpy. The last test leaves the window out and compares
// GraphReportJobs with writeDirectly(). Each test has its own window, made in setUpTest() and
// deleted in tearDownTest().
class TestGraphExports : public ReportTestCase
{
    Q_OBJECT
public:
    TestGraphExports() : ReportTestCase(QStringLiteral("graphexports")) { }
    static void initMain()
    {
        // The expected texts and file names hold local times such as 08:05:00, so they match only
        // in one fixed time zone.
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_graphexports"));
    }

private slots:
    void tableReportWithStatisticsAndPdf();
    void xmlTableReport();
    void pictureIs800x600WithItsTwoTexts();
    void printGoesToThePrinterAndTheJournal();
    void monochromeRenderOfTwentyCurvesRestoresTheirLooks();
    void exportButtonWritesTheFolderAndShowsIt();
    void exportLeavesThePaintedPlotAsItIs();
    void currentExportNamesTheFilesAfterTheTemplate();
    void currentExportAsksBeforeOverwriting();
    void defaultExportFolderNamesTheCaptionAsOneFolder();
    void correctPathNameKeepsTheDriveColon_data();
    void correctPathNameKeepsTheDriveColon();
    void secondExportWhileOneRunsIsRefusedWithABox();
    void snapshotDecidesWhatIsWritten_data();
    void snapshotDecidesWhatIsWritten();
    void failedExportSaysSoAndOpensNoFolder();
    void chosenExportFolderIsKept();
    void reportOfASnapshotEqualsTheDirectWrite_data();
    void reportOfASnapshotEqualsTheDirectWrite();

private:
    void setUpCase() override;
    void setUpTest() override;
    void tearDownTest() override;
    // Three channels with a day of values every 10 minutes, bound in the window for the day.
    GraphModel *boundGraph(const QString &caption);
    template<class W> W *widget(const char *name) const
    {
        return form->findChild<W *>(QLatin1String(name));
    }
    // The period is the 24 hours that end at the start time of the fixture, 06.03.2025 08:05 to
    // 07.03.2025 08:05, as the expected headings and journal texts spell it.
    QDateTime from() const { return ReportFixture::start().addDays(-1); }
    QDateTime to() const { return ReportFixture::start(); }

    GraphForm *form = nullptr;
    QList<IChannel *> channels;
};

void TestGraphExports::setUpCase()
{
    // The company and the address that the first page of the PDF report must show.
    setInformation(QStringLiteral("Завод «Север»"), QStringLiteral("Склад 2"));
}

void TestGraphExports::setUpTest()
{
    // Several tests store a folder under this key. Left there, it would take the place of the
    // default folder that a later test expects.
    settingsStore()->remove(QStringLiteral("General/ExportPath"));
    // Assigns and checks in one step; the inner parentheses mark the assignment as meant.
    QVERIFY((form = shownGraphForm()));
}

void TestGraphExports::tearDownTest()
{
    // The pointer is reset so that nothing can reach the deleted window. The channels are only
    // forgotten here, not deleted.
    delete form;
    form = nullptr;
    channels.clear();
}

// Gives nullptr, with nothing bound, when the values cannot be stored. The series are not loaded
// yet on return: a test that exports has to call waitSeriesLoaded() first, while one that only
// reads the folder name need not.
GraphModel *TestGraphExports::boundGraph(const QString &caption)
{
    channels
        = {fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"),
                           QStringLiteral("A1B2C3")),
           fixture.channel(app(), "channel_humidity", QStringLiteral("В1"), QStringLiteral("0F1E")),
           fixture.channel(app(), "channel_temperature", QStringLiteral("Т2"))};
    // Т1 climbs from 5 to about 33 degrees, В1 stays at 50 % with a break, Т2 has no data.
    QList<QPair<QDateTime, int>> t1, h1;
    // The raw values are hundredths: 500 is 5.0 and 500 + 20 * 144 = 3380 is 33.8. The 145 samples
    // of Т1 run from the first to the last second of the period. Those of В1 lie 300 s later, so
    // the last one falls outside and 144 remain; the raw -32768 at i = 10 is its break.
    for (int i = 0; i <= 144; ++i) {
        const QDateTime at = from().addSecs(600 * i);
        t1.append({at, 500 + 20 * i});
        h1.append({at.addSecs(300), i == 10 ? -32768 : 5000});
    }
    if (!fixture.store(channels.at(0)->getId(), t1) || !fixture.store(channels.at(1)->getId(), h1))
        return nullptr;
    // The graph is made only after the values are stored, so the window finds them when it loads
    // the period.
    GraphModel *graph = fixture.graph(app(), caption, channels);
    form->setGraphModel(graph, false);
    form->setDateRange(from(), to());
    return graph;
}

void TestGraphExports::tableReportWithStatisticsAndPdf()
{
    GraphModel *graph = boundGraph(QStringLiteral("Склад"));
    QVERIFY(graph);
    QVERIFY(waitSeriesLoaded(form));
    const QString file = path(QStringLiteral("table.xlsx"));
    // The second argument asks for the PDF report beside the table. The call only starts the work,
    // so the files may be read only after isExporting() has turned false.
    QVERIFY(form->exportTable(file, true));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    // The PDF takes the name of the table with "_" before the suffix, and it comes after the table
    // in the list.
    QCOMPARE(form->getLastWrittenFiles(), (QStringList {file, path(QStringLiteral("table_.pdf"))}));
    QVERIFY(!form->isCurrentGraphMode());

    // Т1's statistics over the day: below 10 until the value leaves it, above 30 from there.
    const QVector<SStatistic> statistics = form->getStatistics();
    QCOMPARE(statistics.size(), 3);
    const SStatistic &t1 = statistics.at(0);
    QCOMPARE(t1.minValue, 5.0);
    QCOMPARE(t1.maxValue, 33.8);
    // 5 + 0.2 i > 10 first at i = 26 (a sample every 600 s; the axis holds В1's times too).
    QCOMPARE(t1.lowDuration, uint64_t(26 * 600));
    // Т2 has no samples, and 32768 is what its minimum reads then: a value for "nothing seen", not
    // a temperature.
    QCOMPARE(statistics.at(2).minValue, 32768.0);

    const QJsonObject book = readXlsx(file);
    const QJsonArray sheets = book.value(QStringLiteral("sheets")).toArray();
    QCOMPARE(sheets.size(), 2);
    const QJsonObject data = sheets.at(0).toObject().value(QStringLiteral("cells")).toObject();
    const QJsonObject stats = sheets.at(1).toObject().value(QStringLiteral("cells")).toObject();
    // 145 times of Т1 and the 144 of В1 inside the period, merged, from row 5 on.
    QVERIFY(data.contains(QStringLiteral("A293")));
    QVERIFY(!data.contains(QStringLiteral("A294")));
    // Column A holds the times, and B, C and D the channels in the order they were bound. Row 5 is
    // the start of the period, row 6 is 300 s later, where В1 has its first sample.
    QCOMPARE(data.value(QStringLiteral("B5")).toObject().value(QStringLiteral("value")).toDouble(),
             5.0);
    // В1 has no sample before its first time: a " " there.
    QCOMPARE(data.value(QStringLiteral("C5")).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral(" "));
    QCOMPARE(data.value(QStringLiteral("C6")).toObject().value(QStringLiteral("value")).toDouble(),
             50.0);
    QCOMPARE(data.value(QStringLiteral("D6")).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral(" "));
    // The statistics also start at row 5 and take two rows per channel, the device limits first
    // and the program limits second: Т1 has 5 and 6, В1 has 7 and 8, Т2 has 9 and 10.
    QCOMPARE(stats.value(QStringLiteral("A5")).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral("Т1"));
    QVERIFY(stats.value(QStringLiteral("B5"))
                .toObject()
                .value(QStringLiteral("value"))
                .toString()
                .startsWith(QStringLiteral("Аmax:")));
    QVERIFY(stats.value(QStringLiteral("B6"))
                .toObject()
                .value(QStringLiteral("value"))
                .toString()
                .startsWith(QStringLiteral("Пmax:")));
    // Row 9 is the first of Т2, where a dash text stands for the value that does not exist.
    QCOMPARE(stats.value(QStringLiteral("C9")).toObject().value(QStringLiteral("value")).toString(),
             QStringLiteral("---"));

    const QString pdf = path(QStringLiteral("table_.pdf"));
    const QMap<QString, QString> info = pdfInfo(pdf);
    QVERIFY(info.value(QStringLiteral("Page size")).contains(QStringLiteral("(A4)")));
    const int pages = info.value(QStringLiteral("Pages")).toInt();
    // The checks below look at the first two and the last two pages; with fewer than four these
    // would overlap.
    QVERIFY(pages >= 4);
    QVERIFY(pdfFonts(pdf).contains(QStringLiteral("LiberationSans")));
    const QStringList text = pdfPagesText(pdf);
    QCOMPARE(text.size(), pages);
    QVERIFY2(has(text.at(0),
                 QStringLiteral("Файл экспорта графика Вельтонимар ЗРВ. Склад: Дата "
                                "создания:07.03.2025 08:05:00. №______")),
             qPrintable(text.at(0)));
    QVERIFY(has(text.at(0), QStringLiteral("Предприятие: Завод «Север»")));
    QVERIFY(has(text.at(0), QStringLiteral("Адрес: Склад 2")));
    QVERIFY(has(text.at(0),
                QStringLiteral("Отчетный период c: 06.03.2025 08:05:00 по: 07.03.2025 "
                               "08:05:00")));
    QVERIFY(has(text.at(0), QStringLiteral("Пользователь: Администратор")));
    QVERIFY(has(text.at(0), QStringLiteral("Страница 1.")));
    QVERIFY(has(text.at(1), QStringLiteral("Страница 2.")));
    QVERIFY(has(text.at(1), QStringLiteral("---")));
    // The statistics come after the data pages, so these two are counted from the end and the test
    // does not depend on how many pages the rows fill.
    QVERIFY(has(text.at(pages - 2), QStringLiteral("СТРАНИЦА СТАТИСТИКИ")));
    QVERIFY(has(text.at(pages - 1), QStringLiteral("СТРАНИЦА СТАТИСТИКИ ДАТЧИКОВ")));
    // The sensor was created with the id A1B2C3; the report prints its bytes in reverse order,
    // C3B2A1.
    QVERIFY(has(text.at(pages - 1), QStringLiteral("Датчик: Т1 : SN= / C3B2A1")));
    QVERIFY(has(text.at(pages - 1), QStringLiteral("Страница %1 из %1.").arg(pages)));
    QCOMPARE(pdfPageImages(pdf).size(), pages);
}

void TestGraphExports::xmlTableReport()
{
    QVERIFY(boundGraph(QStringLiteral("Склад")));
    QVERIFY(waitSeriesLoaded(form));
    const QString file = path(QStringLiteral("table.xml"));
    QVERIFY(form->exportTable(file, false));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(form->getLastWrittenFiles(), QStringList {file});
    QByteArray said;
    // The complaint of the checker is shown when the file is not well formed.
    QVERIFY2(xmllintClean(file, &said), said.constData());
    const QByteArray xml = readFile(file);
    // The same 289 merged times as in the xlsx report, and two statistics for each of the three
    // channels.
    QCOMPARE(xml.count("<Row>"), 289);
    QCOMPARE(xml.count("<Statistic>"), 6);
    // В1's break and the times before its first sample are not valid; Т2 has no value at all.
    QCOMPARE(xml.count("<Column index=\"2\" valid=\"0\"/>"), 289);
    // A missing value has to be left out and marked; a NaN printed as text would not be a number
    // for a reader of the file.
    QVERIFY(!xml.contains("nan"));
}

void TestGraphExports::pictureIs800x600WithItsTwoTexts()
{
    QVERIFY(boundGraph(QStringLiteral("Склад")));
    QVERIFY(waitSeriesLoaded(form));
    const QString file = path(QStringLiteral("picture.png"));
    // With an empty table name and a picture name, the picture is the only file written.
    QVERIFY(form->exportTable(QString(), false, file));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(form->getLastWrittenFiles(), QStringList {file});
    const QImage image(file);
    QCOMPARE(image.size(), QSize(800, 600));
    QCOMPARE(image.pixel(799, 0), qRgb(255, 255, 255));
    // Looks for one dark pixel. QRect::bottom() and right() are inclusive, so QRect(0, 39, 800,
    // 561) covers y 39 to 599 and x 0 to 799 and stays inside the image. The limit of 100 passes
    // over pale smoothing and light grid lines.
    auto inkIn = [&image](const QRect &area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    // "Дата создания ..." from x 10 and the signature line from x 200, both above y 12; the
    // plot below y 39.
    QVERIFY(inkIn(QRect(10, 0, 150, 12)));
    QVERIFY(inkIn(QRect(200, 0, 300, 12)));
    // The empty band, y 14 to 37, shows that the texts and the plot do not run into each other.
    QVERIFY(!inkIn(QRect(0, 14, 800, 24)));
    QVERIFY(inkIn(QRect(0, 39, 800, 561)));
}

void TestGraphExports::printGoesToThePrinterAndTheJournal()
{
    GraphModel *graph = boundGraph(QStringLiteral("Склад"));
    QVERIFY(waitSeriesLoaded(form));
    // The spy starts after the graph is bound and loaded, so the journal list below has to hold
    // the entry of the print and nothing else.
    JournalSpy journal;
    const QString file = path(QStringLiteral("print.pdf"));
    // The output goes to a PDF file, so no real printer is needed. The printer is held by a shared
    // pointer, as the printing goes on after printGraph() has returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::ScreenResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Landscape);
    QVERIFY(form->printGraph(printer, true));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    const QMap<QString, QString> info = pdfInfo(file);
    QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
    // A4 across: 842 × 595 points, which poppler may print rounded or not.
    QVERIFY2(info.value(QStringLiteral("Page size"))
                 .contains(QRegularExpression(QStringLiteral("^84[12]"))),
             qPrintable(info.value(QStringLiteral("Page size"))));
    const QStringList images = pdfPageImages(file, 30);
    QCOMPARE(images.size(), 1);
    const QImage page(images.first());
    // The rendered page is checked as well as its stated size: wider than high means that
    // landscape reached the drawing.
    QVERIFY(page.width() > page.height());
    QCOMPARE(journal.texts(),
             QStringList {QStringLiteral("Печать отчета по графику: %1 06.03.25-08:05 - "
                                         "07.03.25-08:05")
                              .arg(graph->getCaption())});
}

void TestGraphExports::monochromeRenderOfTwentyCurvesRestoresTheirLooks()
{
    QList<IChannel *> many;
    // Each channel gets 25 hourly samples at its own level: the raw base goes up by 50 per
    // channel, and k % 5 adds 0 to 160, so the curves are not flat and do not coincide.
    for (int i = 0; i < 20; ++i) {
        IChannel *c = fixture.channel(app(), "channel_temperature", QStringLiteral("Т%1").arg(i));
        QList<QPair<QDateTime, int>> points;
        for (int k = 0; k <= 24; ++k)
            points.append({from().addSecs(3600 * k), 1000 + 50 * i + (k % 5) * 40});
        QVERIFY(fixture.store(c->getId(), points));
        many.append(c);
    }
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Много"), many);
    // Shows a second curve for each series, the line of the device maximum, so its look has to be
    // restored too: 20 series give the 40 pens counted below.
    graph->getSeriesList().forEachType([](SeriesModel *s) { s->setShowMaxDeviceRange(true); });
    form->setGraphModel(graph, false);
    form->setDateRange(from(), to());
    QVERIFY(waitSeriesLoaded(form));
    QMap<QwtPlotCurve *, QPen> pens;
    QMap<QwtPlotCurve *, int> symbols;
    for (SSeriesRecord *record : form->getSeriesRecords()) {
        for (QwtPlotCurve *curve : {static_cast<QwtPlotCurve *>(record->curve),
                                    static_cast<QwtPlotCurve *>(record->maxDeviceLine)}) {
            QVERIFY(curve);
            pens.insert(curve, curve->pen());
            // -2 stands for a curve without a symbol object. QwtSymbol::NoSymbol is -1, so the two
            // cases stay apart.
            symbols.insert(curve, curve->symbol() ? int(curve->symbol()->style()) : -2);
        }
    }
    QCOMPARE(pens.size(), 40);
    QImage image(1200, 900, QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the fill, both the colour check and the ink count
    // would read chance values.
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        form->renderGraph(&painter, true, 1200, 900, 0, 0, false);
    }
    // Black and greys only; and something was drawn.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            QVERIFY2(grey(p), qPrintable(QStringLiteral("colour at %1,%2").arg(x).arg(y)));
            ink += qGray(p) < 128 ? 1 : 0;
        }
    // An image left blank would pass the grey check, so a minimum of dark pixels is asked for as
    // well.
    QVERIFY(ink > 1000);
    // The monochrome drawing changes the curves of the window itself for a while; afterwards each
    // pen and each symbol style must be what it was before.
    for (auto it = pens.cbegin(); it != pens.cend(); ++it) {
        QCOMPARE(it.key()->pen(), it.value());
        QCOMPARE(it.key()->symbol() ? int(it.key()->symbol()->style()) : -2,
                 symbols.value(it.key()));
    }
    // The plot of the window has no legend after the drawing either.
    QVERIFY(!form->findChild<QwtPlot *>()->legend());
}

void TestGraphExports::exportButtonWritesTheFolderAndShowsIt()
{
    MessageBoxRecorder boxes;
    GraphModel *graph = boundGraph(QStringLiteral("Склад"));
    QVERIFY(waitSeriesLoaded(form));
    const QString folder = path(QStringLiteral("button"));
    // The answer for the folder dialog has to be in place before the click that opens it.
    boxes.folders = QStringList {folder};
    widget<QPushButton>("selectPathButton")->click();
    QCOMPARE(widget<QLineEdit>("exportPathEdit")->text(), folder);
    // Created after the folder is chosen, so that the list holds only what the export itself
    // writes to the journal: one entry for all three files.
    JournalSpy journal;
    widget<QPushButton>("exportButton")->click();
    // Nothing is shown before the files are whole.
    QVERIFY(boxes.openedFolders.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    for (const char *name : {"table.xlsx", "table_.pdf", "img.png"})
        QVERIFY2(QFileInfo(folder + "/" + name).size() > 0, name);
    QCOMPARE(QImage(folder + "/img.png").size(), QSize(800, 600));
    QCOMPARE(boxes.openedFolders, QStringList {folder + "/"});
    QCOMPARE(journal.texts(),
             QStringList {QStringLiteral("Экспорт отчета по графику: %1 06.03.25-08:05 - "
                                         "07.03.25-08:05")
                              .arg(graph->getCaption())});
    // The window names the folder, and a click on the name opens it again.
    auto *status = form->findChild<QLabel *>(QStringLiteral("exportStatus"));
    QVERIFY(status);
    QVERIFY(status->isVisibleTo(form));
    QVERIFY2(status->text().contains(QDir::toNativeSeparators(folder)), qPrintable(status->text()));
    // Emits the signal a click on the link would give, so the test does not depend on where the
    // link lies in the label.
    emit status->linkActivated(QUrl::fromLocalFile(folder).toString());
    QCOMPARE(boxes.openedFolders.size(), 2);
    // The window may open the folder with or without a closing slash; QDir brings both to the same
    // path.
    QCOMPARE(QDir(boxes.openedFolders.last()).absolutePath(), QDir(folder).absolutePath());
}

void TestGraphExports::exportLeavesThePaintedPlotAsItIs()
{
    MessageBoxRecorder boxes;
    boundGraph(QStringLiteral("Склад"));
    QVERIFY(waitSeriesLoaded(form));
    widget<QLineEdit>("exportPathEdit")->setText(path(QStringLiteral("kept")));
    auto *canvas = qobject_cast<QwtPlotCanvas *>(widget<QwtPlot>("graphPlot")->canvas());
    QVERIFY(canvas);
    // The window painted and laid out as a person sees it before the press: its axes take
    // their widths from the labels of the data loaded, a paint or two later (on a loaded
    // machine more): the size counts as settled once it held for a whole second.
    QSize size = canvas->size();
    int steady = 0;
    // Five equal readings 200 ms apart make the second; the loop gives up after 100 rounds, about
    // 20 s, and the check of steady below then fails.
    for (int i = 0; i < 100 && steady < 5; ++i) {
        QTest::qWait(200);
        steady = canvas->size() == size ? steady + 1 : 0;
        size = canvas->size();
    }
    QCOMPARE(steady, 5);
    QVERIFY(canvas->backingStore() && !canvas->backingStore()->isNull());
    // The cache key of a pixmap changes when something is painted into it, so an equal key later
    // means that the curves were not drawn again.
    const qint64 painted = canvas->backingStore()->cacheKey();
    widget<QPushButton>("exportButton")->click();
    // While the files are written (the end of the export may set the window's period anew,
    // which is no drawing of the press)...
    QElapsedTimer waited;
    waited.start();
    // Watches the first 300 ms at most and stops earlier if the export ends. Events are handled in
    // slices of up to 20 ms, so any repaint caused by the press gets its chance.
    while (form->isExporting() && waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // ...the drawings for the files left the plot's size and its painted curves alone: the
    // window did not draw every point again.
    QCOMPARE(canvas->size(), size);
    QCOMPARE(canvas->backingStore()->cacheKey(), painted);
    // The window is deleted in the teardown, so the export is waited for even though its files are
    // not looked at here.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
}

void TestGraphExports::currentExportNamesTheFilesAfterTheTemplate()
{
    GraphModel *graph = boundGraph(QStringLiteral("Склад №1: север"));
    QVERIFY(waitSeriesLoaded(form));
    graph->setAutoExportPdf(true);
    graph->setAutoExportXlsx(true);
    // The template is made from the folder and the caption of the graph: "№" becomes "N" and ":"
    // becomes "_" in the folder name.
    graph->setAutoExportTemplate(graph->makeAutoExportTemplate(path(QStringLiteral("auto"))));
    // The file names come from this time: 07.03.2025 08:05 gives 2025_03_07_08_05.
    graph->setAutoExportLastTime(ReportFixture::at(2025, 3, 7, 8, 5));
    JournalSpy journal;
    form->currentExport();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    const QString folder = path(QStringLiteral("auto/Склад N1_ север"));
    for (const char *name :
         {"2025_03_07_08_05.xlsx", "2025_03_07_08_05_.pdf", "2025_03_07_08_05.png"})
        QVERIFY2(QFileInfo(folder + "/" + name).size() > 0, qPrintable(folder + "/" + name));
    // The graph remembers the picture, not the table or the PDF.
    QCOMPARE(graph->getLastExportFile(), folder + "/2025_03_07_08_05.png");
    QCOMPARE(journal.texts(), QStringList {QStringLiteral("Создание графического отчета")});
}

void TestGraphExports::currentExportAsksBeforeOverwriting()
{
    MessageBoxRecorder boxes;
    GraphModel *graph = boundGraph(QStringLiteral("Склад"));
    QVERIFY(waitSeriesLoaded(form));
    graph->setAutoExportXlsx(true);
    graph->setAutoExportTemplate(graph->makeAutoExportTemplate(path(QStringLiteral("ask"))));
    graph->setAutoExportLastTime(ReportFixture::at(2025, 3, 7, 8, 5));
    const QString table = path(QStringLiteral("ask/Склад/2025_03_07_08_05.xlsx"));
    // Only the table exists beforehand, so in the first rounds there is just one file to ask
    // about.
    QVERIFY(writeFile(table, "old"));

    // Cancel: nothing is written.
    boxes.answers = {QMessageBox::Cancel};
    form->currentExport();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(readFile(table), QByteArray("old"));
    // A single question: Cancel ends the whole export and does not go on to the picture.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Экспорт графика"));
    QCOMPARE(boxes.boxes.at(0).text,
             QStringLiteral("Файл уже присутствует на диске.\nВы уверены, что хотите перезаписать "
                            "файл %1")
                 .arg(table));
    // With No as the default, a hasty Enter does not overwrite the file.
    QCOMPARE(boxes.boxes.at(0).defaultButton, QMessageBox::No);

    // No: the table goes where the dialog says, its suffix from the chosen filter; the
    // picture is new and written without a question.
    boxes.boxes.clear();
    boxes.answers = {QMessageBox::No};
    const QString other = path(QStringLiteral("elsewhere"));
    // The name has no suffix on purpose; the export must add ".xlsx" itself.
    boxes.saveFiles = QStringList {other};
    form->currentExport();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(boxes.asked.at(0).caption, QStringLiteral("Сохранить файл"));
    QCOMPARE(boxes.asked.at(0).filter, QStringLiteral("EXCEL (*.xlsx);;All files (*.*)"));
    QVERIFY(QFileInfo(other + ".xlsx").size() > 0);
    QCOMPARE(readFile(table), QByteArray("old"));
    QVERIFY(QFileInfo(path(QStringLiteral("ask/Склад/2025_03_07_08_05.png"))).size() > 0);

    // Yes for both: overwritten.
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    form->currentExport();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    // An xlsx file is a ZIP archive, and those start with "PK"; the old text is gone.
    QVERIFY(readFile(table).startsWith("PK"));
}

void TestGraphExports::defaultExportFolderNamesTheCaptionAsOneFolder()
{
    // The slashes in the caption would make several folders, with ".." climbing out of one. They
    // become "_", and the whole caption stays a single folder name.
    boundGraph(QStringLiteral("Склад №1/../x"));
    auto *tabs = widget<QTabWidget>("graphSetupTab");
    // The folder is filled in when the first tab is entered. Setting the index that is already
    // current changes nothing, so the other tab is chosen first.
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    QCOMPARE(widget<QLineEdit>("exportPathEdit")->text(),
             programDirPath()
                 + QStringLiteral("/Export/Склад N1_.._x/20250306_080500 - "
                                  "20250307_080500"));
    // A stored folder replaces the default completely: no caption and no period is added to it.
    settingsStore()->setValue(QStringLiteral("General/ExportPath"), QStringLiteral("/srv/отчеты"));
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    QCOMPARE(widget<QLineEdit>("exportPathEdit")->text(), QStringLiteral("/srv/отчеты"));
}

void TestGraphExports::correctPathNameKeepsTheDriveColon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("corrected");
    // Only the colon at the second place, after a drive letter, is kept. The later one in the same
    // name becomes "_", and so does the one in "ab:c", at the third place.
    QTest::newRow("drive and number sign") << QStringLiteral("C:\\Отчёты\\Склад №1: север")
                                           << QStringLiteral("C:\\Отчёты\\Склад N1_ север");
    QTest::newRow("other characters") << QStringLiteral("a&b+c'd,e") << QStringLiteral("a_b_c_d_e");
    QTest::newRow("colon elsewhere") << QStringLiteral("ab:c") << QStringLiteral("ab_c");
}

void TestGraphExports::correctPathNameKeepsTheDriveColon()
{
    QFETCH(QString, name);
    QTEST(form->correctPathName(&name), "corrected");
}

void TestGraphExports::secondExportWhileOneRunsIsRefusedWithABox()
{
    MessageBoxRecorder boxes;
    QVERIFY(boundGraph(QStringLiteral("Склад")));
    QVERIFY(waitSeriesLoaded(form));
    widget<QLineEdit>("exportPathEdit")->setText(path(QStringLiteral("second")));
    // No events are handled between this start and the two further attempts, so the first export
    // cannot report its end in between.
    QVERIFY(form->exportTable(path(QStringLiteral("first.xml")), false));
    QVERIFY(form->isExporting());
    // The answer of the first comes through the event loop, so it is still running here.
    QVERIFY(!form->exportTable(path(QStringLiteral("again.xml")), false));
    widget<QPushButton>("exportButton")->click();
    // The two refused attempts together show one box.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Экспорт графика"));
    QCOMPARE(boxes.boxes.at(0).text,
             QStringLiteral("Экспорт графика уже выполняется. Дождитесь его окончания."));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(form->getLastWrittenFiles(), QStringList {path(QStringLiteral("first.xml"))});
    // A refused export leaves no trace: neither the file of the second call nor the folder of the
    // button exists.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("again.xml"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("second"))));
}

void TestGraphExports::snapshotDecidesWhatIsWritten_data()
{
    QTest::addColumn<QString>("meanwhile");
    // What happens to the window's graph between the start of the export and its end; the file has
    // to be the same in all three cases.
    QTest::newRow("nothing") << QStringLiteral("nothing");
    QTest::newRow("another graph bound") << QStringLiteral("rebound");
    QTest::newRow("graph deleted") << QStringLiteral("deleted");
}

void TestGraphExports::snapshotDecidesWhatIsWritten()
{
    QFETCH(QString, meanwhile);
    GraphModel *graph = boundGraph(QStringLiteral("Склад"));
    QVERIFY(graph);
    QVERIFY(waitSeriesLoaded(form));
    // The same graph exported undisturbed is the measure for the export that is disturbed
    // afterwards.
    const QString reference = path(QStringLiteral("reference.xml"));
    QVERIFY(form->exportTable(reference, false));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);

    const QString file = path(QStringLiteral("meanwhile.xml"));
    QVERIFY(form->exportTable(file, false));
    // The change is made right after the start, before the event loop runs again, so the export is
    // still under way in the window's eyes.
    if (meanwhile == QLatin1String("rebound")) {
        GraphModel *other = fixture.graph(app(), QStringLiteral("Цех"), {channels.at(2)});
        form->setGraphModel(other, false);
        QCOMPARE(form->getGraphModel(), other);
    } else if (meanwhile == QLatin1String("deleted")) {
        app()->delObjectNoSession(graph);
        // The window lets go of a deleted graph at once, so the rest of the export has to manage
        // with the data already taken.
        QVERIFY(!form->getGraphModel());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QCOMPARE(form->getLastWrittenFiles(), QStringList {file});
    const QByteArray written = readFile(file);
    QVERIFY(written.contains("<Graph name=\"Склад\""));
    QCOMPARE(written, readFile(reference));
}

void TestGraphExports::failedExportSaysSoAndOpensNoFolder()
{
    MessageBoxRecorder boxes;
    QVERIFY(boundGraph(QStringLiteral("Склад")));
    QVERIFY(waitSeriesLoaded(form));
    // The folder is below a file: nothing can be made there.
    const QString blocked = path(QStringLiteral("blocked"));
    // A plain file stands where the path needs a folder, which makes creating "inner" fail on any
    // system and for any user.
    QVERIFY(writeFile(blocked, "x"));
    widget<QLineEdit>("exportPathEdit")->setText(blocked + QStringLiteral("/inner"));
    widget<QPushButton>("exportButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
    QVERIFY(boxes.openedFolders.isEmpty());
    auto *status = form->findChild<QLabel *>(QStringLiteral("exportStatus"));
    QVERIFY(!status || !status->isVisibleTo(form));
    // The button asks for three files, yet the failure is told in one box, and that box names the
    // table.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Экспорт графика"));
    QVERIFY2(boxes.boxes.at(0).text.startsWith(QStringLiteral("Отчет не записан: ")),
             qPrintable(boxes.boxes.at(0).text));
    QVERIFY(boxes.boxes.at(0).text.contains(QStringLiteral("table.xlsx")));
}

void TestGraphExports::chosenExportFolderIsKept()
{
    MessageBoxRecorder boxes;
    QVERIFY(boundGraph(QStringLiteral("Склад")));
    const QString folder = path(QStringLiteral("chosen"));
    boxes.folders = QStringList {folder};
    widget<QPushButton>("selectPathButton")->click();
    // The folder is stored as soon as it is chosen, without an export.
    QCOMPARE(settingsStore()->value(QStringLiteral("General/ExportPath")).toString(), folder);
    // Another window (another user's) starts from it.
    delete form;
    QVERIFY((form = shownGraphForm()));
    boundGraph(QStringLiteral("Цех"));
    auto *tabs = widget<QTabWidget>("graphSetupTab");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    QCOMPARE(widget<QLineEdit>("exportPathEdit")->text(), folder);
}

void TestGraphExports::reportOfASnapshotEqualsTheDirectWrite_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QVector<GraphReportSeries>>("series");
    QTest::addColumn<int>("days");
    // The samples start exactly at the beginning of the snapshot's period, so the first one lies
    // on its edge and must be included.
    const double start = double(from().toSecsSinceEpoch());
    QVector<double> times;
    QVector<double> values;
    QVector<double> withGaps;
    // 745 hourly samples, and the last, 744 hours on, falls exactly on the end of 31 days.
    for (int i = 0; i <= 24 * 31; ++i) {
        times.append(start + 3600.0 * i);
        values.append(20.0 + (i % 50) / 10.0);
        // NaN goes first: i = 77 divides by both 7 and 11 and is NaN. i = 11 gives the break value
        // -32768, and i = 12 gives 15 + 12 = 27.
        withGaps.append(i % 7 == 0 ? std::nan("") : i % 11 == 0 ? -32768.0 : 15.0 + i % 20);
    }
    const QVector<GraphReportSeries> one = {seriesOf(QStringLiteral("Т1"), 11, times, values)};
    const QVector<GraphReportSeries> empty
        = {seriesOf(QStringLiteral("Т1"), 11, times.mid(0, 25), values.mid(0, 25)),
           seriesOf(QStringLiteral("Т2"), 12, {}, {}), seriesOf(QString(), 0, {}, {})};
    const QVector<GraphReportSeries> gaps
        = {seriesOf(QStringLiteral("В1"), 13, times.mid(0, 25), withGaps.mid(0, 25))};
    QVector<GraphReportSeries> many;
    // The series take turns: the even ones have gaps, the odd ones are complete.
    for (int i = 0; i < 10; ++i)
        many.append(
            seriesOf(QStringLiteral("Т%1").arg(i + 1), 20 + i, times, i % 2 ? values : withGaps));
    for (const char *suffix : {"xml", "xlsx"}) {
        const QString s = QLatin1String(suffix);
        QTest::newRow(qPrintable(s + ": empty series")) << s << empty << 1;
        QTest::newRow(qPrintable(s + ": NaN and breaks")) << s << gaps << 1;
        QTest::newRow(qPrintable(s + ": one series, 31 days")) << s << one << 31;
        QTest::newRow(qPrintable(s + ": 10 series, 31 days")) << s << many << 31;
    }
}

void TestGraphExports::reportOfASnapshotEqualsTheDirectWrite()
{
    QFETCH(QString, suffix);
    QFETCH(QVector<GraphReportSeries>, series);
    QFETCH(int, days);
    GraphReportSnapshot snapshot;
    snapshot.graphCaption = QStringLiteral("Склад");
    snapshot.from = from();
    snapshot.to = from().addDays(days);
    // A fixed time of creation, the same for both files; the current time would make them differ.
    snapshot.created = to();
    snapshot.user = QStringLiteral("Администратор");
    snapshot.series = series;
    snapshot.tableFile = path(QStringLiteral("direct.") + suffix);
    QVERIFY(writeDirectly(snapshot));
    // Kept before tableFile is pointed at the second file; the two reports share everything else
    // in the snapshot.
    const QString direct = snapshot.tableFile;
    snapshot.tableFile = path(QStringLiteral("worker.") + suffix);
    auto progress = std::make_shared<GraphReportProgress>();
    QObject receiver;
    bool answered = false;
    GraphReportResult result;
    // The answer arrives through the event loop and writes to the local variables by reference, so
    // the test has to wait for it in this function.
    GraphReportJobs::start(snapshot, progress, &receiver, [&](const GraphReportResult &answer) {
        answered = true;
        result = answer;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    QVERIFY(result.complete);
    QCOMPARE(result.files, QStringList {snapshot.tableFile});
    // One result for each series, including those without samples.
    QCOMPARE(result.statistics.size(), series.size());
    QCOMPARE(progress->percent(), 100);
    if (suffix == QLatin1String("xml")) {
        // XML is compared byte for byte. For xlsx the parsed content is compared, as the packed
        // archive may differ in details that are no part of the report.
        QCOMPARE(readFile(snapshot.tableFile), readFile(direct));
    } else {
        const QJsonObject a = readXlsx(snapshot.tableFile);
        // Two unreadable books would both come back empty and look equal, so an empty one is ruled
        // out first.
        QVERIFY(!a.isEmpty());
        QCOMPARE(a, readXlsx(direct));
    }
}

VELTONIMAR_TEST_MAIN(TestGraphExports)
#include "tst_graphexports.moc"
