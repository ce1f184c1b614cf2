// The PDF graph report as poppler reads it: A4 pages of PDF/A-1b with the Liberation "Arial"
// embedded, heading lines, "---" for missing values, numbered footers, statistics and sensors
// pages that continue on new pages, and the thinning of the table rows.

#include "base/settingsfile.h"
#include "reportfixture.h"
#include "reportreaders.h"
#include "reports/graphreportwriter.h"
#include "reports/reportsaverpdf.h"
#include "testapplication.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <cmath>

namespace {
// pdftotext lays the words out again: blanks between them are compared as one.
bool has(const QString &page, const QString &text)
{
    // Both sides are simplified, so a line break inside a long heading, or the two blanks before
    // "Подпись" in a footer, match a single blank.
    return page.simplified().contains(text.simplified());
}
} // namespace

// The tests that read pages back keep the writer in an inner block, so the PDF is closed before
// poppler opens it. Page numbers and row counts are copied out of the block first, because they
// live in the writer.
class TestReportSaverPdf : public ReportTestCase
{
    Q_OBJECT
public:
    TestReportSaverPdf() : ReportTestCase(QStringLiteral("reportsaverpdf")) { }
    static void initMain()
    {
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_reportsaverpdf"));
    }

private slots:
    void reportAsPopplerReadsIt();
    void rowsAreThinnedByTimeAndChange_data();
    void rowsAreThinnedByTimeAndChange();
    void statisticsAndSensorsContinueOnNewPages();
    void everyPageTakesARowUnderATallHeader();
    void tableTellsEachPageAsItIsWritten_data();
    void tableTellsEachPageAsItIsWritten();
    void graphReportMovesItsProgressWhileThePdfIsWritten_data();
    void graphReportMovesItsProgressWhileThePdfIsWritten();
    void footerTexts_data();
    void footerTexts();
    void valueTexts_data();
    void valueTexts();

private:
    void setUpCase() override;
};

void TestReportSaverPdf::setUpCase()
{
    // The two texts come back in the heading of the table pages, as the "Предприятие" and "Адрес"
    // lines.
    setInformation(QStringLiteral("Завод «Север»"), QStringLiteral("Склад 2"));
}

void TestReportSaverPdf::reportAsPopplerReadsIt()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"),
                                  QStringLiteral("A1B2C3"));
    // The battery value is in hundredths of a volt: 365 is printed as "3.65В".
    t->setRfBatteryValue(365);
    t->setDateEndValidateEnabled(true);
    // Yesterday is one day overdue. The other channel below ends today and must still count as
    // valid, with 0 days left, so the two cover both sides of the boundary.
    t->setDateEndValidate(ReportFixture::start().date().addDays(-1).toString("dd.MM.yyyy"));
    IChannel *h = fixture.channel(app(), "channel_humidity", QStringLiteral("В1"));
    h->setDateEndValidateEnabled(true);
    h->setDateEndValidate(ReportFixture::start().date().toString("dd.MM.yyyy"));

    // A day a minute: every value changes by more than the deviation, so every sample is a
    // row and the block runs over several pages.
    const double from = double(ReportFixture::start().addDays(-1).toSecsSinceEpoch());
    QVector<double> times;
    QVector<QVector<double>> values(2);
    for (int i = 0; i < 200; ++i) {
        times.append(from + 60 * i);
        // The first column alone makes each sample a row: it alternates between 20 and 21 and
        // jumps to -32768 at i = 3, 10, 17 and so on. NaN in the second column makes no row by
        // itself, so it could not be relied on for the count of 200.
        values[0].append(i % 7 == 3 ? -32768.0 : 20 + i % 2);
        values[1].append(i % 11 == 5 ? std::nan("") : 50 + (i % 3));
    }
    SStatistic s;
    initStatisticValue(1000, 3000, 1500, 2500, &s);
    // The arguments are the value and its time. The value 5 is below the limit of 10.00 and holds
    // until the next sample, so the time below the minimum is 3825 - 100 = 3725 s, printed as
    // "1:2:5". The second value becomes the maximum, "23,45".
    analizValue(5, 100, &s);
    analizValue(23.45, 3825, &s);
    stopAnaliz(4000, &s);

    const QString file = path(QStringLiteral("report_.pdf"));
    int pages = 0;
    {
        ReportSaverPdf pdf(file);
        QVERIFY(pdf.isActive());
        QCOMPARE(pdf.getUnitWidth(), (pdf.pageWidth() - 600) / 70);
        pdf.writeLines({QStringLiteral("Титульная страница")});
        pdf.setPageNumber(0);
        // Page 0 gets no footer, so the title page passes 0 + 1 to be numbered 1.
        pdf.drawFooter(pdf.getPageNumber() + 1, 0);
        pdf.newPage();
        // writeTable counts its first page itself: starting from 1, the first table page is footed
        // as page 2. Setting the number after newPage makes this independent of what newPage does
        // to it.
        pdf.setPageNumber(1);
        pdf.setDelta(900, 0.3);
        pdf.writeTable({QStringLiteral("Т1"), QStringLiteral("В1")}, {0, 1}, times, values,
                       QStringLiteral("Склад"), from, from + 86400);
        // The row times are still there after the table is drawn, which lets the thinning be
        // checked apart from the text.
        QCOMPARE(pdf.getRowTimes().size(), 200);
        // No footer is drawn here, because writeTable foots each of its pages, the last one
        // included. The statistics and sensors pages leave their last footer to the caller.
        pdf.newPage();
        pdf.statisticsPageHeader(QStringLiteral("Склад"), from, from + 86400);
        pdf.writeStatisticRow(QStringLiteral("Т1"), false, s, QStringLiteral("Аmax:Авария"));
        pdf.writeStatisticRow(QStringLiteral("Т1"), true, s, QStringLiteral("Пmax:Журнал"));
        pdf.drawFooter(pdf.getPageNumber(), 0);
        pdf.newPage();
        // A null channel is skipped together with its name: "пропавший" must not turn up on the
        // page.
        pdf.sensorsPage(QStringLiteral("Склад"), {t, h, nullptr},
                        {QStringLiteral("График Т1"), QStringLiteral("График В1"),
                         QStringLiteral("пропавший")});
        pages = pdf.getPageNumber();
        // The total is known only now, so this last footer alone reads "из"; the earlier ones
        // passed 0 as the total.
        pdf.drawFooter(pages, pages);
        QVERIFY(pdf.finish());
    }
    // The title, statistics and sensors take a page each, so more than 4 means that the table ran
    // over at least two.
    QVERIFY(pages > 4);

    const QMap<QString, QString> info = pdfInfo(file);
    QVERIFY2(info.value(QStringLiteral("Page size")).contains(QStringLiteral("(A4)")),
             qPrintable(info.value(QStringLiteral("Page size"))));
    QCOMPARE(info.value(QStringLiteral("Pages")).toInt(), pages);
    // PDF/A-1 is built on PDF 1.4, so a higher version would contradict the metadata checked
    // below.
    QCOMPARE(info.value(QStringLiteral("PDF version")), QStringLiteral("1.4"));
    const QString meta = info.value(QStringLiteral("meta"));
    // The pattern skips whatever stands between the name and the number, so the XMP may hold the
    // part as an element or as an attribute.
    QVERIFY2(meta.contains(QRegularExpression(QStringLiteral("pdfaid:part[^0-9]*1"))),
             qPrintable(meta));
    QVERIFY2(meta.contains(QRegularExpression(QStringLiteral("pdfaid:conformance[^A-Z]*B"))),
             qPrintable(meta));
    const QString fonts = pdfFonts(file);
    QVERIFY2(fonts.contains(QStringLiteral("LiberationSans")), qPrintable(fonts));
    // The first two lines of the font listing are its column titles and a rule of dashes.
    for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2))
        if (!line.trimmed().isEmpty())
            QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line)); // embedded

    const QStringList text = pdfPagesText(file);
    QCOMPARE(text.size(), pages);
    QVERIFY(has(text.at(0), QStringLiteral("Страница 1.  Подпись ___________")));
    const QString table = text.at(1);
    QVERIFY2(has(table,
                 QStringLiteral("Файл экспорта Таблицы Вельтонимар ЗРВ. Склад: Дата "
                                "создания:07.03.2025 08:05:00. №______")),
             qPrintable(table));
    QVERIFY(has(table, QStringLiteral("Предприятие: Завод «Север»")));
    QVERIFY(has(table, QStringLiteral("Адрес: Склад 2")));
    QVERIFY2(has(table,
                 QStringLiteral("Отчетный период c: 06.03.2025 08:05:00 по: 07.03.2025 "
                                "08:05:00; Макс. время=900сек.; Мин. отклонение "
                                "значения= 0.3")),
             qPrintable(table));
    QVERIFY(has(table, QStringLiteral("Дата")));
    QVERIFY(has(table, QStringLiteral("06.03.2025 08:05:00")));
    QVERIFY(has(table, QStringLiteral("---")));
    QVERIFY(has(table, QStringLiteral("Страница 2.  Подпись ___________")));
    // Every table page repeats the heading and counts itself.
    for (int p = 1; p < pages - 2; ++p) {
        QVERIFY2(has(text.at(p), QStringLiteral("Файл экспорта Таблицы")), qPrintable(text.at(p)));
        QVERIFY(has(text.at(p), QStringLiteral("Страница %1.").arg(p + 1)));
    }
    const QString statistics = text.at(pages - 2);
    QVERIFY(has(statistics, QStringLiteral("СТРАНИЦА СТАТИСТИКИ")));
    QVERIFY(has(statistics, QStringLiteral("Пользователь: Администратор")));
    QVERIFY(has(statistics, QStringLiteral("1:2:5")));
    QVERIFY(has(statistics, QStringLiteral("23,45"))); // the locale's separator
    const QString sensors = text.at(pages - 1);
    QVERIFY(has(sensors, QStringLiteral("СТРАНИЦА СТАТИСТИКИ ДАТЧИКОВ")));
    QVERIFY2(has(sensors, QStringLiteral("Батарея 3.65В")), qPrintable(sensors));
    QVERIFY(has(sensors, QStringLiteral("Поверка просрочена на 1 дней ! ! !")));
    QVERIFY(has(sensors, QStringLiteral("До поверки осталось: 0 дней")));
    QVERIFY(!sensors.contains(QStringLiteral("пропавший")));
    // Both %1 are replaced by the one arg, as page and total are equal on the last page.
    QVERIFY(has(sensors, QStringLiteral("Страница %1 из %1.  Подпись ___________").arg(pages)));

    const QStringList images = pdfPageImages(file);
    QCOMPARE(images.size(), pages);
    for (const QString &image : images) {
        const QImage page(image);
        QVERIFY(!page.isNull());
        // Portrait A4 at 40 dpi, and something drawn on it.
        QVERIFY(std::abs(page.width() - 331) <= 1);
        QVERIFY(page.height() > page.width());
        bool ink = false;
        // Every second pixel in each direction is looked at, and both loops stop at the first dark
        // one.
        for (int y = 0; y < page.height() && !ink; y += 2)
            for (int x = 0; x < page.width() && !ink; x += 2)
                ink = qGray(page.pixel(x, y)) < 128;
        QVERIFY2(ink, qPrintable(image));
    }
}

void TestReportSaverPdf::rowsAreThinnedByTimeAndChange_data()
{
    QTest::addColumn<int>("deltaDt");
    QTest::addColumn<double>("deltaValue");
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<double>>("rows");
    const double nan = std::nan("");
    // 1900 is 900 s after 1000, which is not more than deltaDt, so it is dropped. 2801 is 901 s
    // after that sample and becomes a row.
    QTest::newRow("a gap of exactly deltaDt makes no row, one second more does")
        << 900 << 0.3 << QVector<double> {1000, 1900, 2801} << QVector<double> {5, 5, 5}
        << QVector<double> {1000, 2801};
    // Half of 0.3 is 0.15, and 5.15 must not count as a change from 5. A plain comparison of
    // doubles would keep it, since 5.15 - 5 comes out slightly above 0.15. The step to 5.31 is
    // larger than the half and makes a row.
    QTest::newRow("a change of exactly half deltaValue is none")
        << 900 << 0.3 << QVector<double> {1000, 1060, 1120} << QVector<double> {5, 5.15, 5.31}
        << QVector<double> {1000, 1120};
    // The comparison is with the last value that made a row: 5.01 at 1120 equals the row at 1060
    // and is dropped, while the return to 5 at 1180 is a change again.
    QTest::newRow("deltaValue 0: every change is a row")
        << 900 << 0.0 << QVector<double> {1000, 1060, 1120, 1180}
        << QVector<double> {5, 5.01, 5.01, 5} << QVector<double> {1000, 1060, 1180};
    // Neither the step into NaN nor the step back out of it is a change, so only the first sample
    // remains.
    QTest::newRow("NaN never makes a row by itself")
        << 900 << 0.3 << QVector<double> {1000, 1060, 1120} << QVector<double> {5, nan, 5}
        << QVector<double> {1000};
    QTest::newRow("no samples, no rows")
        << 900 << 0.3 << QVector<double> {} << QVector<double> {} << QVector<double> {};
}

void TestReportSaverPdf::rowsAreThinnedByTimeAndChange()
{
    QFETCH(int, deltaDt);
    QFETCH(double, deltaValue);
    QFETCH(QVector<double>, times);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, rows);
    ReportSaverPdf pdf(path(QStringLiteral("thin.pdf")));
    pdf.setDelta(deltaDt, deltaValue);
    // buildRows only picks the row times from the samples; nothing of the table has to be drawn
    // for this check.
    pdf.buildRows(times, {values}, {0});
    QCOMPARE(pdf.getRowTimes(), rows);
}

void TestReportSaverPdf::statisticsAndSensorsContinueOnNewPages()
{
    QVector<IChannel *> channels;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // The serial is i + 1 as six hex digits, so that sensor 40 has 000028 and no two are
        // alike.
        IChannel *c
            = fixture.channel(app(), "channel_temperature", QStringLiteral("Датчик %1").arg(i + 1),
                              QStringLiteral("%1").arg(i + 1, 6, 16, QLatin1Char('0')));
        c->setNodeSerialNumber({quint16(0x1200 + i), 0x34});
        channels.append(c);
        names.append(QStringLiteral("График %1").arg(i + 1));
    }
    SStatistic s;
    initStatisticValue(1000, 3000, 1500, 2500, &s);
    analizValue(20, 100, &s);
    stopAnaliz(200, &s);
    const QString file = path(QStringLiteral("many_.pdf"));
    int pages = 0;
    {
        ReportSaverPdf pdf(file);
        pdf.setPageNumber(0);
        // The header call counts its page, so starting from 0 the first statistics page is number
        // 1.
        pdf.statisticsPageHeader(QStringLiteral("Склад"), 0, 86400);
        for (const QString &name : qAsConst(names)) {
            pdf.writeStatisticRow(name, false, s, QStringLiteral("Аmax:"));
            pdf.writeStatisticRow(name, true, s, QStringLiteral("Пmax:"));
        }
        pdf.drawFooter(pdf.getPageNumber(), 0);
        const int statisticsPages = pdf.getPageNumber();
        QVERIFY2(statisticsPages > 1, "80 statistics rows fill more than a page");
        pdf.newPage();
        pdf.sensorsPage(QStringLiteral("Склад"), channels, names);
        pages = pdf.getPageNumber();
        // A single sensors page would give exactly statisticsPages + 1, so one more proves that
        // the list went on to a new page.
        QVERIFY2(pages > statisticsPages + 1, "40 sensors fill more than a page");
        pdf.drawFooter(pages, pages);
        QVERIFY(pdf.finish());
    }
    const QStringList text = pdfPagesText(file);
    QCOMPARE(text.size(), pages);
    const QString all = text.join(QChar(0x0C));
    for (int i = 1; i <= 40; ++i) {
        // Each name is expected three times: in its two statistics rows and once in the sensors
        // list. The lookahead keeps "График 1" from also counting "График 10" to "График 19".
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("График %1(?!\\d)").arg(i))), 3);
        QVERIFY(has(all, QStringLiteral("Датчик %1 : SN=").arg(i)));
    }
    for (int p = 0; p < pages; ++p) {
        // Pages that are continued get their footers from the writer, without a total; only the
        // last page was footed by the test with one.
        const QString footer = p + 1 == pages ? QStringLiteral("Страница %1 из %1.").arg(pages)
                                              : QStringLiteral("Страница %1.").arg(p + 1);
        QVERIFY2(has(text.at(p), footer), qPrintable(text.at(p)));
        QVERIFY(has(text.at(p), QStringLiteral("СТРАНИЦА СТАТИСТИКИ")));
    }
}

// A header that leaves no room must not keep rows off the page. If the writer waited for free
// space it would turn page after page without moving on, so each page has to take at least one
// row: 3 rows make exactly 3 pages.
void TestReportSaverPdf::everyPageTakesARowUnderATallHeader()
{
    // Names so long that the header row alone reaches the bottom of the page.
    const QString longName = QStringLiteral("очень длинное название ").repeated(400);
    QVector<double> times;
    QVector<QVector<double>> values(1);
    for (int i = 0; i < 3; ++i) {
        times.append(1000.0 + 3600 * i);
        values[0].append(i);
    }
    const QString file = path(QStringLiteral("tall.pdf"));
    int pages = 0;
    {
        ReportSaverPdf pdf(file);
        pdf.setPageNumber(0);
        // The number starts at 0 and the table counts each page it opens, so getPageNumber
        // afterwards is the count of pages.
        pdf.writeTable({longName}, {0}, times, values, QStringLiteral("Г"), 0, 10000);
        pages = pdf.getPageNumber();
        QVERIFY(pdf.finish());
    }
    QCOMPARE(pages, 3);
    const QStringList text = pdfPagesText(file, false);
    QCOMPARE(text.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(text.at(i).contains(QDateTime::fromSecsSinceEpoch(1000 + 3600 * i)
                                         .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))),
                 qPrintable(text.at(i).right(300)));
}

void TestReportSaverPdf::tableTellsEachPageAsItIsWritten_data()
{
    QTest::addColumn<bool>("stopAtFirst");
    QTest::newRow("every page told") << false;
    QTest::newRow("stopped after the first page") << true;
}

// The callback gets the rows written so far and the total after a page, and returns whether to go
// on. Returning false ends the table after the page in hand, but the document can still be
// finished.
void TestReportSaverPdf::tableTellsEachPageAsItIsWritten()
{
    QFETCH(bool, stopAtFirst);
    // A new value every hour: every row is kept, over several pages.
    QVector<double> times;
    QVector<QVector<double>> values(1);
    for (int i = 0; i < 300; ++i) {
        times.append(1000.0 + 3600 * i);
        values[0].append(i);
    }
    QList<QPair<int, int>> heard;
    int rows = 0;
    int pages = 0;
    {
        ReportSaverPdf pdf(
            path(stopAtFirst ? QStringLiteral("stopped.pdf") : QStringLiteral("told.pdf")));
        pdf.setPageNumber(0);
        pdf.writeTable({QStringLiteral("Т1")}, {0}, times, values, QStringLiteral("Г"), 0, 2000000,
                       [&](int written, int all) {
                           heard.append({written, all});
                           return !stopAtFirst;
                       });
        // All 300 rows are chosen before drawing starts, so the count is the same when the table
        // is stopped after its first page.
        rows = pdf.getRowTimes().size();
        pages = pdf.getPageNumber();
        QVERIFY(pdf.finish());
    }
    QCOMPARE(rows, 300);
    QVERIFY(!heard.isEmpty());
    for (int i = 0; i < heard.size(); ++i) {
        QCOMPARE(heard.at(i).second, rows);
        // Each report must be higher than the one before, and the first above zero, so a progress
        // bar fed from it never stands still or goes back.
        QVERIFY(heard.at(i).first > (i > 0 ? heard.at(i - 1).first : 0));
    }
    if (stopAtFirst) {
        QCOMPARE(heard.size(), 1);
        QVERIFY(heard.first().first < rows);
        QCOMPARE(pages, 1);
    } else {
        QVERIFY(heard.size() > 2);
        // The last page is told too, and brings the count to the full number of rows.
        QCOMPARE(heard.last().first, rows);
    }
}

void TestReportSaverPdf::graphReportMovesItsProgressWhileThePdfIsWritten_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("curves");
    QTest::addColumn<int>("least");
    // Without curves the steps have to come from the table pages alone. In the next row ten hours
    // of table rows give next to no steps, so they have to come from drawing 20 curves of 6000
    // samples each.
    QTest::newRow("a hundred pages of rows") << 6000 << 0 << 10;
    QTest::newRow("a page of rows under a plot of many samples") << 10 << 20 << 5;
}

void TestReportSaverPdf::graphReportMovesItsProgressWhileThePdfIsWritten()
{
    QFETCH(int, hours);
    QFETCH(int, curves);
    QFETCH(int, least);
    // A PDF written on a thread as the report workers write it, while this thread reads its
    // progress as the window's bar does. The series has a sample an hour, 6000 of them; the
    // report covers the first hours; the plot draws every sample of each curve, with symbols.
    GraphReportSnapshot snapshot;
    snapshot.graphId = 1;
    snapshot.graphCaption = QStringLiteral("Склад");
    snapshot.from = QDateTime::fromSecsSinceEpoch(1000);
    snapshot.to = QDateTime::fromSecsSinceEpoch(1000 + 3600 * qint64(hours));
    snapshot.created = ReportFixture::start();
    snapshot.user = QStringLiteral("Администратор");
    GraphReportSeries series;
    series.column.caption = QStringLiteral("Т1");
    series.name = QStringLiteral("Т1");
    for (int i = 0; i < 6000; ++i) {
        series.times.append(1000.0 + 3600 * i);
        series.values.append(i % 2 ? 2150 : 2250);
    }
    snapshot.series = {series};
    snapshot.pdfPlot.canvasRect = QRectF(0, 0, 1000, 500);
    for (int i = 0; i < curves; ++i) {
        GraphReportCurve curve;
        curve.series = 0;
        curve.pen = QPen(Qt::red);
        curve.hasSymbol = true;
        curve.symbolBrush = QBrush(Qt::blue);
        curve.symbolPen = QPen(Qt::black);
        curve.symbolSize = QSize(5, 5);
        // The scale covers all 6000 samples whatever period the report has, so the work of the
        // plot does not shrink with the hours.
        curve.xMap.setScaleInterval(1000, 1000 + 3600 * 6000.0);
        curve.xMap.setPaintInterval(0, 1000);
        curve.yMap.setScaleInterval(2100, 2300);
        // The paint interval runs from 500 down to 0, because y grows downwards on the canvas and
        // larger values belong higher up.
        curve.yMap.setPaintInterval(500, 0);
        snapshot.pdfPlot.curves.append(curve);
    }
    snapshot.pdfFile = path(QStringLiteral("progress-%1.pdf").arg(curves));
    // The lambda takes these and the snapshot by reference, so they have to outlive the thread.
    // The result is read only after wait; the progress is the one object read while the writer
    // still runs.
    GraphReportProgress progress;
    GraphReportResult result;
    std::unique_ptr<QThread> writer(
        QThread::create([&] { result = writeGraphReport(snapshot, &progress); }));
    writer->start();
    QSet<int> seen;
    while (!writer->isFinished()) {
        // The set keeps each percentage once, so its size tells how many different steps were
        // seen, however often the loop turns.
        seen.insert(progress.percent());
        QThread::yieldCurrentThread();
    }
    writer->wait();
    QVERIFY(result.complete);
    QCOMPARE(progress.percent(), 100);
    // The bar moves on while the PDF is written, not from nothing to all at its end.
    QList<int> between;
    for (int percent : qAsConst(seen))
        if (percent > 0 && percent < 99)
            between.append(percent);
    QVERIFY2(between.size() >= least, qPrintable(QString::number(between.size())));
}

void TestReportSaverPdf::footerTexts_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    // Page 0 stays without a footer even when a total is given.
    QTest::newRow("page 0 draws nothing") << 0 << 5 << QString();
    QTest::newRow("no total") << 3 << 0 << QStringLiteral("Страница 3.  Подпись ___________");
    QTest::newRow("with total") << 7 << 7
                                << QStringLiteral("Страница 7 из 7.  Подпись ___________");
}

void TestReportSaverPdf::footerTexts()
{
    QFETCH(int, page);
    QFETCH(int, total);
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("footer.pdf"));
    {
        // The page is written out when the writer is destroyed, without a call to finish.
        ReportSaverPdf pdf(file);
        pdf.drawFooter(page, total);
    }
    // value(0) gives an empty string if no page text was read, which is what the row for page 0
    // expects, where at(0) would stop the test.
    const QString read = pdfPagesText(file, false).value(0).simplified();
    QCOMPARE(read, text.simplified());
}

void TestReportSaverPdf::valueTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("NaN") << std::nan("") << QStringLiteral("---");
    // Three markers share the text "---": NaN, the smallest int and -32768.
    QTest::newRow("int minimum") << -2147483648.0 << QStringLiteral("---");
    QTest::newRow("no value") << -32768.0 << QStringLiteral("---");
    // Six significant digits, not six decimals: 21.456789 becomes 21.4568, and 1234567 needs an
    // exponent. The separator here is a point, unlike the comma in the statistics rows.
    QTest::newRow("six digits") << 21.456789 << QStringLiteral("21.4568");
    QTest::newRow("large") << 1234567.0 << QStringLiteral("1.23457e+06");
}

void TestReportSaverPdf::valueTexts()
{
    QFETCH(double, value);
    QTEST(ReportSaverPdf::valueText(value), "text");
}

// As the class is declared in this .cpp, its moc file has to be included below.
VELTONIMAR_TEST_MAIN(TestReportSaverPdf)
#include "tst_reportsaverpdf.moc"
