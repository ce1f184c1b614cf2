/*
 * Writes a graph's report from a snapshot: a table as xlsx or XML, a PDF and a picture, each only
 * when its file name is given. writeGraphReport() merges the sample times of the series into one
 * axis, brings each series onto it as a column of equal length, and feeds the table and the PDF
 * from these columns. Rows done and the wish to stop pass through the atomics of
 * GraphReportProgress. GraphReportJobs hands the work to ReportWriterPool and passes the filled
 * result to the answer. Plots are a recorded frame with the curves drawn afresh from the samples.
 */
#include "reports/graphreportwriter.h"

#include "base/reportwriterpool.h"
#include "graphs/plotitems.h"
#include "graphs/seriesrecord.h"
#include "reports/reportsaverexcel.h"
#include "reports/reportsaverpdf.h"
#include "reports/reportsaverxml.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>

#include <qwt_symbol.h>

#include <algorithm>

namespace {
const int rowsPerProgressStep = 256;
const QString pdfTime = QStringLiteral("dd.MM.yyyy hh:mm:ss");
const int pdfResolution = 1200;

// How much larger the PDF's units are than those of a picture recorded on this machine: the
// picture is played at the PDF's resolution.
double pdfScale()
{
    // An empty picture has the DPI of recordings made here; at 96 DPI the factor is 1200 / 96 =
    // 12.5. The lower bound of 1 prevents a division by zero.
    QPicture picture;
    return double(pdfResolution) / std::max(1, picture.logicalDpiX());
}

// The samples of a curve that the plot draws; 0 for a curve of no series of the snapshot.
int curvePoints(const GraphReportCurve &c, const QVector<GraphReportSeries> &series)
{
    if (c.series < 0 || c.series >= series.size())
        return 0;
    const GraphReportSeries &s = series.at(c.series);
    // The shorter array counts, so drawing never reads past the end of either.
    return std::min(s.times.size(), s.values.size());
}

// Must agree with what drawPlot() reports, since the progress total is built from this sum: a
// curve without a series adds 0 here and is skipped there.
int plotPoints(const GraphReportPlot &plot, const QVector<GraphReportSeries> &series)
{
    int points = 0;
    for (const GraphReportCurve &c : plot.curves)
        points += curvePoints(c, series);
    return points;
}

// The plot: its recorded frame, then the curves of the series from their samples, scale
// times larger than the recording's units. curveDrawn, when given, hears the samples of each
// curve once it is drawn.
void drawPlot(QPainter *painter, const GraphReportPlot &plot,
              const QVector<GraphReportSeries> &series, double scale,
              const std::function<void(int points)> &curveDrawn = {})
{
    // Playing a picture adapts it to the device's resolution by itself, so the scale for the
    // curves is set only afterwards.
    painter->save();
    painter->drawPicture(0, 0, plot.frame);
    painter->restore();
    painter->save();
    painter->scale(scale, scale);
    // Combined with the scale: a point passes through the plot's transform first and is then
    // enlarged. The clip below is therefore in the plot's own units; it keeps the curves inside
    // the canvas.
    painter->setWorldTransform(plot.transform, true);
    painter->setClipRect(plot.canvasRect);
    for (const GraphReportCurve &c : plot.curves) {
        if (c.series < 0 || c.series >= series.size())
            continue;
        const GraphReportSeries &s = series.at(c.series);
        DiscontinuousCurve curve;
        curve.setPen(c.pen);
        curve.setRenderHint(QwtPlotItem::RenderAntialiased, c.antialiased);
        if (c.hasSymbol)
            curve.setSymbol(new QwtSymbol(QwtSymbol::Style(c.symbolStyle), c.symbolBrush,
                                          c.symbolPen, c.symbolSize));
        const int n = curvePoints(c, series);
        // The curve refers to the snapshot's arrays without copying them, so they must outlive it;
        // it is gone at the end of this pass.
        curve.setRawSamples(s.times.constData(), s.values.constData(), n);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, c.antialiased);
        curve.draw(painter, c.xMap, c.yMap, plot.canvasRect);
        painter->restore();
        if (curveDrawn)
            curveDrawn(n);
    }
    painter->restore();
}

// The picture report drawn from its recording.
QImage pictureOf(const GraphReportSnapshot &snapshot)
{
    QImage image(graphReportPictureSize, QImage::Format_RGB32);
    // At the recording's resolution the picture plays one to one.
    const QPicture probe;
    // Dots per inch to dots per metre: 96 / 0.0254 rounds to 3780.
    image.setDotsPerMeterX(qRound(probe.logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(probe.logicalDpiY() / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    drawPlot(&painter, snapshot.picturePlot, snapshot.series, 1.0);
    if (snapshot.pictureTexts) {
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Arial")));
        painter.drawText(QPoint(10, 10),
                         QStringLiteral("Дата создания ")
                             + snapshot.created.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
        painter.drawText(QPoint(200, 10),
                         QStringLiteral("ФИО оператора ________________   ________________"));
    }
    painter.end();
    return image;
}

void addDone(GraphReportProgress *progress, int rows)
{
    if (progress)
        progress->done.fetch_add(rows, std::memory_order_relaxed);
}

// Work without a progress object cannot be stopped. The flag is only polled, so a stop takes
// effect at the next place that asks.
bool cancelled(GraphReportProgress *progress)
{
    return progress && progress->cancel.load(std::memory_order_relaxed);
}

} // namespace

// The result is in the recording's units, hence the division by the scale: at 96 DPI, 600 becomes
// 48, 800 becomes 64 and the A4 width between the margins about 697.
QRect graphReportPdfPlotRect()
{
    const QRect page
        = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0))
              .paintRectPixels(pdfResolution);
    const double k = pdfScale();
    // A margin of 600 each side, 800 from the top, as the report's first page has it.
    return QRect(int(600 / k), int(800 / k), int((page.width() - 1200) / k),
                 int(page.height() / k));
}

int GraphReportProgress::percent() const
{
    // The bound of 1 covers a total not yet set. The product is taken in 64 bits, since an int
    // would overflow above 21474836 rows.
    const int t = std::max(1, total.load(std::memory_order_relaxed));
    return int(std::min<qint64>(100, qint64(done.load(std::memory_order_relaxed)) * 100 / t));
}

// Gives the distinct sample times within the period, both ends included, in ascending order. Times
// 10, 20, 30 and 20, 25 with the period 10 to 25 give 10, 20, 25. The sort must precede unique(),
// which drops only neighbouring repeats.
QVector<double> graphReportTimes(const QVector<GraphReportSeries> &series, double from, double to)
{
    QVector<double> axis;
    int total = 0;
    for (const GraphReportSeries &s : series)
        total += s.times.size();
    axis.reserve(total);
    for (const GraphReportSeries &s : series)
        for (double t : s.times)
            if (t >= from && t <= to)
                axis.append(t);
    std::sort(axis.begin(), axis.end());
    axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
    return axis;
}

GraphReportResult writeGraphReport(const GraphReportSnapshot &snapshot,
                                   GraphReportProgress *progress)
{
    GraphReportResult result;
    const double from = double(snapshot.from.toSecsSinceEpoch());
    const double to = double(snapshot.to.toSecsSinceEpoch());
    const QVector<double> axis = graphReportTimes(snapshot.series, from, to);
    const int t = axis.size();
    const int s = snapshot.series.size();
    // Six series share a PDF block, rounded up: 13 series give (13 + 5) / 6 = 3 blocks, the last
    // with one column.
    const int blocks = (s + 5) / 6;
    if (progress) {
        // Rows of the table, the samples the PDF's plot draws, rows of each PDF block (told page
        // by page), and the picture as one row.
        const int tableRows = snapshot.tableFile.isEmpty() ? 0 : t;
        const int pdfRows = snapshot.pdfFile.isEmpty()
            ? 0
            : t * blocks + plotPoints(snapshot.pdfPlot, snapshot.series);
        // With 7 series, 1000 times, both files and 7000 plotted samples: 7 + 1000 + (1000 * 2 +
        // 7000) + 1 = 10008.
        progress->total = std::max(1, s + tableRows + pdfRows + 1);
    }

    std::unique_ptr<ReportSaverBase> saver;
    if (!snapshot.tableFile.isEmpty()) {
        // The letter case of the suffix does not matter; a suffix other than xlsx gives XML.
        if (QFileInfo(snapshot.tableFile)
                .suffix()
                .compare(QLatin1String("xlsx"), Qt::CaseInsensitive)
            == 0)
            saver = std::make_unique<ReportSaverExcel>(snapshot.tableFile);
        else
            saver = std::make_unique<ReportSaverXml>(snapshot.tableFile);
        saver->setMaking(snapshot.created, snapshot.user);
        QVector<ReportColumnInfo> columns;
        for (const GraphReportSeries &series : snapshot.series)
            columns.append(series.column);
        saver->beginWithStatistics(snapshot.graphCaption, columns, snapshot.from, snapshot.to);
    }

    // Sampling goes series by series but the table row by row, so the columns must be complete
    // before the first data row. The statistics rows reach the saver during the sampling, ahead of
    // the data.
    QVector<QVector<double>> columns(s);
    for (int i = 0; i < s; ++i) {
        const GraphReportSeries &series = snapshot.series.at(i);
        SStatistic statistic;
        initStatisticValue(series.lowA, series.highA, series.lowB, series.highB, &statistic);
        QVector<double> &column = columns[i];
        column.reserve(t);
        // The hint belongs to one series' arrays, so it starts again at 0 for the next. The times
        // are asked for in ascending order.
        int hint = 0;
        for (int k = 0; k < t; ++k) {
            const double at = axis.at(k);
            const double v = SSeriesRecord::valueAtTime(series.times, series.values, at, hint);
            column.append(v);
            analizValue(v, uint64_t(at), &statistic);
        }
        // Closes the statistics at the last axis time; an empty axis has no last element.
        if (!axis.isEmpty())
            stopAnaliz(uint64_t(axis.last()), &statistic);
        result.statistics.append(statistic);
        if (saver) {
            saver->writeStatisticsRows(series.name, false, statistic, series.deviceMaxType);
            saver->writeStatisticsRows(series.name, true, statistic, series.progMaxType);
        }
        addDone(progress, 1);
    }

    if (saver) {
        QVector<double> row(s);
        for (int k = 0; k < t; ++k) {
            for (int i = 0; i < s; ++i)
                row[i] = columns.at(i).at(k);
            saver->writeDataRows(axis.at(k), row);
            // Of 1000 rows, 768 are counted here in three steps and the other 232 after the loop.
            if ((k + 1) % rowsPerProgressStep == 0) {
                addDone(progress, rowsPerProgressStep);
                if (cancelled(progress))
                    break;
            }
        }
        addDone(progress, t % rowsPerProgressStep);
    }

    // Declared outside the block because finish() is called further down, once it is known whether
    // the write was stopped. It stays null when the stop came before the PDF.
    std::unique_ptr<ReportSaverPdf> document;
    if (!snapshot.pdfFile.isEmpty() && !cancelled(progress)) {
        document = std::make_unique<ReportSaverPdf>(snapshot.pdfFile);
        ReportSaverPdf &pdf = *document;
        pdf.setMaking(snapshot.created, snapshot.user, snapshot.enterprise, snapshot.address);
        pdf.setX(300);
        pdf.setY(1400);
        pdf.setUnitWidth((pdf.pageWidth() - 600) / 70);
        pdf.writeLines({QStringLiteral("Файл экспорта графика Вельтонимар ЗРВ. ")
                            + snapshot.graphCaption + QStringLiteral(": Дата создания:")
                            + snapshot.created.toString(pdfTime) + QStringLiteral(". №______"),
                        QStringLiteral("Предприятие: ") + snapshot.enterprise,
                        QStringLiteral("Адрес: ") + snapshot.address,
                        QStringLiteral("Отчетный период c: ") + snapshot.from.toString(pdfTime)
                            + QStringLiteral(" по: ") + snapshot.to.toString(pdfTime),
                        QStringLiteral("Пользователь: ") + snapshot.user});
        // The samples count even when there is no painter to draw them on, or the bar would fall
        // short of its total.
        if (pdf.isActive())
            drawPlot(pdf.getPainter(), snapshot.pdfPlot, snapshot.series, pdfScale(),
                     [progress](int points) { addDone(progress, points); });
        else
            addDone(progress, plotPoints(snapshot.pdfPlot, snapshot.series));
        pdf.setPageNumber(0);
        pdf.drawFooter(pdf.getPageNumber() + 1, 0);
        pdf.newPage();
        pdf.setPageNumber(1);
        pdf.setDelta(snapshot.deltaDt, snapshot.deltaValue);
        for (int g = 0; g < blocks && !cancelled(progress); ++g) {
            QStringList headers;
            QVector<int> indexes;
            // The indexes point into columns, in step with the headers: with 13 series, block 1
            // takes 6 to 11 and block 2 only 12.
            for (int i = g * 6; i < std::min(s, g * 6 + 6); ++i) {
                headers.append(snapshot.series.at(i).column.caption);
                indexes.append(i);
            }
            if (g > 0)
                pdf.newPage();
            // The block counts as the snapshot's rows, moved on page by page: a block of a
            // month takes several seconds, and the bar would stand still meanwhile.
            int counted = 0;
            pdf.writeTable(headers, indexes, axis, columns, snapshot.graphCaption, from, to,
                           [&](int written, int rows) {
                               // The part of the axis rows this block has reached: with 1000
                               // times, 100 of 400 written rows give 250. Only the growth since
                               // the last call is added.
                               const int share = rows > 0 ? int(qint64(t) * written / rows) : t;
                               addDone(progress, share - counted);
                               counted = share;
                               return !cancelled(progress);
                           });
            // Brings the block to exactly t rows, also after a stop or when fewer were reported.
            addDone(progress, t - counted);
        }
        pdf.newPage();
        pdf.statisticsPageHeader(snapshot.graphCaption, from, to);
        for (int i = 0; i < s && i < result.statistics.size(); ++i) {
            const GraphReportSeries &series = snapshot.series.at(i);
            pdf.writeStatisticRow(series.name, false, result.statistics.at(i),
                                  series.deviceMaxType);
            pdf.writeStatisticRow(series.name, true, result.statistics.at(i), series.progMaxType);
        }
        pdf.drawFooter(pdf.getPageNumber(), 0);
        pdf.newPage();
        QStringList entries;
        for (const GraphReportSeries &series : snapshot.series)
            if (!series.sensorEntry.isEmpty())
                entries.append(series.sensorEntry);
        pdf.sensorsPage(snapshot.graphCaption, entries);
        pdf.drawFooter(pdf.getPageNumber(), pdf.getPageNumber());
    }
    // A stopped write leaves its files, marked as not written.
    const bool stop = cancelled(progress);
    bool complete = !stop;
    if (!snapshot.pdfFile.isEmpty()) {
        // finish() stands before the test for a stop, so a stopped document is finished too but
        // listed as failed.
        if (document && document->finish() && !stop)
            result.files.append(snapshot.pdfFile);
        else {
            complete = false;
            result.failedFiles.append(snapshot.pdfFile);
        }
    }
    if (saver) {
        // Prepending keeps the lists in the order table, PDF, picture although the PDF is finished
        // first.
        if (saver->finish() && !stop)
            result.files.prepend(snapshot.tableFile);
        else {
            complete = false;
            result.failedFiles.prepend(snapshot.tableFile);
        }
    }
    if (!snapshot.pictureFile.isEmpty()) {
        const QByteArray format = QFileInfo(snapshot.pictureFile).suffix().toLower().toLatin1();
        if (!stop
            && pictureOf(snapshot).save(snapshot.pictureFile,
                                        format.isEmpty() ? "png" : format.constData()))
            result.files.append(snapshot.pictureFile);
        else {
            complete = false;
            result.failedFiles.append(snapshot.pictureFile);
        }
    }
    // The picture's one row counts even when none was asked for, as the total includes it in any
    // case.
    addDone(progress, 1);
    result.complete = complete;
    result.cancelled = stop;
    return result;
}

namespace GraphReportJobs {

void start(int graphId, const QStringList &files,
           std::function<GraphReportResult(GraphReportProgress *)> work,
           std::shared_ptr<GraphReportProgress> progress, QObject *receiver, Answer answer)
{
    // The cancel action below needs an object to set, even when the caller gave none.
    if (!progress)
        progress = std::make_shared<GraphReportProgress>();
    // Shared by the work, which fills it, and the answer, which reads it; the pool's bool is
    // ignored because the result already tells whether the write was complete.
    auto result = std::make_shared<GraphReportResult>();
    const ReportWriterPool::Ticket ticket = ReportWriterPool::announce(
        files.join(QStringLiteral(", ")), graphId, [progress] { progress->cancel = true; });
    ReportWriterPool::run(
        ticket,
        [work = std::move(work), progress, result]() mutable {
            *result = work(progress.get());
            // What the work held (a PDF document, a printer) goes with the worker.
            work = nullptr;
            return result->complete;
        },
        receiver,
        [result, answer = std::move(answer)](bool) {
            if (answer)
                answer(*result);
        });
}

void start(GraphReportSnapshot snapshot, std::shared_ptr<GraphReportProgress> progress,
           QObject *receiver, Answer answer)
{
    QStringList files;
    for (const QString &name : {snapshot.tableFile, snapshot.pdfFile, snapshot.pictureFile})
        if (!name.isEmpty())
            files.append(name);
    // The id and the names are taken before the snapshot is moved from.
    const int graphId = snapshot.graphId;
    // A std::function must be copyable; through the shared pointer its copies use one snapshot.
    auto shared = std::make_shared<GraphReportSnapshot>(std::move(snapshot));
    start(
        graphId, files, [shared](GraphReportProgress *p) { return writeGraphReport(*shared, p); },
        std::move(progress), receiver, std::move(answer));
}

} // namespace GraphReportJobs
