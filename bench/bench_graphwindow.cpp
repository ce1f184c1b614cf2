// The graph window against the plain parts it is made of, on a private MariaDB:
//  - a 30-day graph of one channel (43 200 points, a point a minute) and of 10 channels:
//    from binding the graph to the first paint of the plot with every series loaded through
//    the value cache, against the raw range SELECT of the same rows plus a plain
//    QwtPlotCurve per channel set to those points and painted on a plot of the same size
//    (goal for 10 channels: within 1.2 x);
//  - a follow tick of the live view of the 10 channels (each record appends the channel's
//    value, the plot repaints), against a plain replot and paint of the same curves.
//  - the reports of 31 days of the 10 channels: the xlsx table export of the window against a
//    plain libxlsxwriter loop writing the same grid, the PDF table blocks against QPdfWriter
//    drawing the same cells; "Экспорт" (xlsx, PDF, PNG) from the press to the last file closed
//    against the same writes done bare on one thread, and the longest stall of the GUI thread
//    (a 10 ms timer) across it and across an automatic export from its due time to its last
//    file; the reading journal of the 31 days from the request to its file, against its
//    SELECTs done bare, and its longest stall of the GUI thread.
// With --screenshot FILE [autoexport|export] it instead saves a PNG of the window showing a
// temperature and a humidity channel (two value axes, labels, grid), with the "Автоэкспорт"
// tab in front when asked, or of all channels over 31 days while "Экспорт" writes them, and
// ends.
// Usage: bench_graphwindow [rounds] | bench_graphwindow --screenshot FILE [autoexport|export]

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "graphbenchdata.h"
#include "graphs/forms/graphform.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesrecord.h"
#include "modelschema.h"
#include "recorders.h"
#include "reports/forms/autoreportform.h"
#include "reports/graphreportwriter.h"
#include "reports/reportsaverpdf.h"
#include "reports/xlsxwriterlibrary.h"
#include "testdb.h"
#include "users/user.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSqlQuery>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>
#include <vector>

namespace {

using namespace graphbench;

QTextStream out(stdout);

// A 10 ms timer of the GUI thread from construction to stop(): the longest gap between two of
// its ticks (and the last tick and the stop) is the longest time the thread did not come back
// to its event loop.
class StallWatch
{
public:
    StallWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        clock.start();
        timer.start(10);
    }
    qint64 stop()
    {
        tick();
        timer.stop();
        return longest;
    }

private:
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

void report(const char *what, qint64 ns, double baselineMs = 0)
{
    const double ms = ns / 1e6;
    out << QString::asprintf("%-52s %9.1f ms", what, ms);
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f of the baseline", ms / baselineMs);
    out << "\n";
    out.flush();
}

// Paints the widget now, as the window system would after an expose.
void paintNow(QwtPlot *plot)
{
    plot->replot();
    plot->canvas()->repaint();
}

// The raw floor of one channel's period: the SELECT, the points as the plot wants them.
void selectPoints(int channel, const QDateTime &from, const QDateTime &to, QVector<double> &x,
                  QVector<double> &y)
{
    ManagedConnection mc(QStringLiteral("default"));
    QSqlQuery q(mc.connection->database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT dt, newValue FROM channelvalues WHERE objectID=? AND dt>=? "
                             "AND dt<=? ORDER BY dt, id"));
    q.addBindValue(channel);
    q.addBindValue(from);
    q.addBindValue(to);
    q.exec();
    x.clear();
    y.clear();
    while (q.next()) {
        x.append(double(q.value(0).toDateTime().toSecsSinceEpoch()));
        const int v = q.value(1).toInt();
        y.append(v == -32768 ? std::nan("") : v / 100.0);
    }
}

// Of the best round: binding until every series was loaded.
qint64 loadedNs = 0;

// Binding to the first paint of the whole period, best of the rounds.
qint64 bindToPaint(GraphForm &form, GraphModel *graph, const QDateTime &from, const QDateTime &to,
                   int rounds)
{
    qint64 best = -1;
    qint64 bestLoaded = 0;
    for (int round = 0; round < rounds; ++round) {
        CacheProcessor::clearAllCache();
        // The period is chosen before the graph is bound, so that binding builds its records.
        form.setGraphModel(nullptr, false);
        form.setCurrentGraphMode(false);
        form.findChild<QDateTimeEdit *>(QStringLiteral("graphRangeStart"))->setDateTime(from);
        form.findChild<QDateTimeEdit *>(QStringLiteral("graphRangeStop"))->setDateTime(to);
        form.show();
        QElapsedTimer t;
        t.start();
        form.setGraphModel(graph, false);
        if (!waitLoaded(form))
            return -1;
        loadedNs = t.nsecsElapsed();
        form.onReplotGraph();
        form.findChild<QwtPlot *>(QStringLiteral("graphPlot"))->canvas()->repaint();
        const qint64 ns = t.nsecsElapsed();
        if (best < 0 || ns < best) {
            best = ns;
            bestLoaded = loadedNs;
        }
    }
    loadedNs = bestLoaded;
    return best;
}

qint64 rawToPaint(const QList<IChannel *> &channels, const QDateTime &from, const QDateTime &to,
                  const QSize &size, int rounds)
{
    qint64 best = -1;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        QwtPlot plot;
        plot.resize(size);
        plot.show();
        plot.enableAxis(QwtPlot::yRight, channels.size() > 1);
        std::vector<QwtPlotCurve *> curves;
        for (IChannel *c : channels) {
            QVector<double> x, y;
            selectPoints(c->getId(), from, to, x, y);
            auto *curve = new QwtPlotCurve;
            curve->setSamples(x, y);
            curve->attach(&plot);
        }
        paintNow(&plot);
        const qint64 ns = t.nsecsElapsed();
        best = best < 0 ? ns : std::min(best, ns);
    }
    return best;
}

int screenshot(const QString &file, const QList<IChannel *> &channels, bool autoExportTab,
               bool exporting)
{
    GraphForm form;
    form.resize(1000, 720);
    form.show();
    GraphModel *graph = makeGraph(channels);
    graph->setGraphName(QStringLiteral("Склад 2: температура и влажность"));
    graph->setShowPoint(false);
    form.setGraphModel(graph, false);
    const QDateTime now = clockNow();
    form.setDateRange(now.addDays(-2), now);
    if (!waitLoaded(form))
        return 1;
    form.onReplotGraph();
    if (autoExportTab) {
        graph->setAutoExportPdf(true);
        graph->setAutoExportPeriod(6 * 3600);
        graph->setAutoExportEnabled(true);
        form.refreshAutoExportPage();
        form.updateGraph();
        auto *tabs = form.findChild<QTabWidget *>(QStringLiteral("graphSetupTab"));
        tabs->setCurrentWidget(form.findChild<QWidget *>(QStringLiteral("autoExportPage")));
    }
    QTemporaryDir dir;
    MessageBoxRecorder boxes;
    if (exporting) {
        // "Экспорт" of the 31 days of every channel, the picture taken while it is written.
        form.setDateRange(now.addDays(-historyDays), now);
        if (!waitLoaded(form))
            return 1;
        form.onReplotGraph();
        form.findChild<QLineEdit *>(QStringLiteral("exportPathEdit"))->setText(dir.path());
        form.findChild<QPushButton *>(QStringLiteral("exportButton"))->click();
        QEventLoop loop;
        QTimer::singleShot(2500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
    if (!form.grab().save(file)) {
        out << "cannot write " << file << "\n";
        return 1;
    }
    out << "saved " << file << "\n";
    return 0;
}

// The same grid as the table export writes, by libxlsxwriter alone: a date and the values
// of every series per row, constant memory, the report's styles.
qint64 plainXlsx(const QString &file, const QVector<double> &times,
                 const QVector<QVector<double>> &columns)
{
    const XlsxWriterLibrary *lxw = XlsxWriterLibrary::instance();
    if (!lxw)
        return 0;
    QElapsedTimer t;
    t.start();
    const QByteArray name = QFile::encodeName(file);
    const QByteArray tmp = QFile::encodeName(QFileInfo(file).absolutePath());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *book = lxw->workbookNewOpt(name.constData(), &options);
    lxw_worksheet *sheet = lxw->workbookAddWorksheet(book, "Данные");
    lxw_format *date = lxw->workbookAddFormat(book);
    lxw->formatSetNumFormat(date, "yyyy.mm.dd hh:mm:ss");
    lxw->formatSetBorder(date, LXW_BORDER_THIN);
    lxw_format *value = lxw->workbookAddFormat(book);
    lxw->formatSetNumFormat(value, "0.00");
    lxw->formatSetBorder(value, LXW_BORDER_THIN);
    for (int r = 0; r < times.size(); ++r) {
        const lxw_row_t row = lxw_row_t(r + 4);
        lxw->worksheetWriteNumber(sheet, row, 0, 25569.0 + (times.at(r) + 10800) / 86400.0, date);
        for (int c = 0; c < columns.size(); ++c)
            lxw->worksheetWriteNumber(sheet, row, lxw_col_t(c + 1), columns.at(c).at(r), value);
    }
    lxw->workbookClose(book);
    return t.nsecsElapsed();
}

// The cells of the PDF table blocks drawn by QPdfWriter alone: the same rows, the same texts,
// a page per the same number of rows.
qint64 plainPdf(const QString &file, const QList<QVector<double>> &rowTimes,
                const QList<QVector<int>> &blocks, const QVector<double> &times,
                const QVector<QVector<double>> &columns, int rowsPerPage)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(file);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Arial"), 10));
    QTextOption option(Qt::AlignCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int h = painter.fontMetrics().height() * 5 / 4;
    const int unit = (writer.width() - 600) / 70;
    bool first = true;
    for (int b = 0; b < blocks.size(); ++b) {
        const QVector<int> &block = blocks.at(b);
        const int width = 60 / block.size() * unit;
        int y = 0;
        int onPage = rowsPerPage;
        int index = 0;
        for (double time : rowTimes.at(b)) {
            if (onPage == rowsPerPage) {
                if (!first)
                    writer.newPage();
                first = false;
                onPage = 0;
                y = 2800;
            }
            while (index < times.size() && times.at(index) < time)
                ++index;
            painter.drawRect(QRect(300, y, 70 * unit, h));
            painter.drawText(QRectF(300, y, 10 * unit, h),
                             QDateTime::fromSecsSinceEpoch(qint64(time))
                                 .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                             option);
            int left = 300 + 10 * unit;
            for (int c : block) {
                painter.drawText(QRectF(left, y, width, h),
                                 ReportSaverPdf::valueText(columns.at(c).value(index)), option);
                left += width;
            }
            y += h;
            ++onPage;
        }
    }
    painter.end();
    return t.nsecsElapsed();
}

// The goals of the reports written beside the polling: the GUI thread comes back to its
// event loop within 100 ms, and the writes on the workers take at most 1.2 times the same
// writes done bare. A goal missed is said and makes the bench fail.
constexpr double stallGoalMs = 100;
constexpr double ratioGoal = 1.2;
int goalsMissed = 0;

void expect(bool met, const char *what)
{
    if (met)
        return;
    ++goalsMissed;
    out << "GOAL MISSED: " << QString::fromUtf8(what) << "\n";
    out.flush();
}

void reportBench(const QList<IChannel *> &channels, const QDateTime &end)
{
    QTemporaryDir dir;
    const QDateTime from = end.addDays(-historyDays);
    GraphModel *graph = makeGraph(channels);
    graph->setGraphName(QStringLiteral("Отчет"));
    {
        GraphForm form;
        if (!showReportGraph(form, graph, from, end)) {
            out << "the report series did not load\n";
            ++goalsMissed;
            return;
        }
        // The grid the export writes: the merged sample times, a column per series.
        const QList<SSeriesRecord *> records = form.getSeriesRecords().values();
        QVector<double> times;
        for (SSeriesRecord *record : records)
            for (double t : qAsConst(record->times))
                if (t >= from.toSecsSinceEpoch() && t <= end.toSecsSinceEpoch())
                    times.append(t);
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        QVector<QVector<double>> columns;
        for (SSeriesRecord *record : records) {
            QVector<double> column;
            int hint = 0;
            for (double t : qAsConst(times))
                column.append(record->valueAtTime(t, hint));
            columns.append(column);
        }
        out << QString::asprintf("reports of %d days x %d series: %d rows\n", historyDays,
                                 int(records.size()), int(times.size()));

        QElapsedTimer t;
        t.start();
        // The table alone, written bare in this thread from the window's snapshot.
        {
            const GraphReportSnapshot table = form.takeReportSnapshot(
                dir.filePath(QStringLiteral("export.xlsx")), false, QString());
            writeGraphReport(table);
        }
        const qint64 xlsx = t.nsecsElapsed();
        const qint64 rawXlsx
            = plainXlsx(dir.filePath(QStringLiteral("plain.xlsx")), times, columns);
        report("  plain libxlsxwriter loop of the grid", rawXlsx);
        report("xlsx table export", xlsx, rawXlsx / 1e6);

        const QList<QVector<int>> blocks = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}};
        QList<QVector<double>> chosen;
        t.restart();
        int pages = 0;
        {
            ReportSaverPdf pdf(dir.filePath(QStringLiteral("export.pdf")));
            pdf.setDelta(graph->getAutoExportDeltaDt(), graph->getAutoExportDeltaValue());
            for (int b = 0; b < blocks.size(); ++b) {
                QStringList headers;
                for (int c : blocks.at(b))
                    headers << QStringLiteral("Серия %1").arg(c + 1);
                if (b > 0)
                    pdf.newPage();
                pdf.writeTable(headers, blocks.at(b), times, columns, QStringLiteral("Отчет"),
                               from.toSecsSinceEpoch(), end.toSecsSinceEpoch());
                chosen.append(pdf.getRowTimes());
            }
            pages = pdf.getPageNumber();
            pdf.finish();
        }
        const qint64 pdf = t.nsecsElapsed();
        int rows = 0;
        for (const QVector<double> &c : qAsConst(chosen))
            rows += c.size();
        const int rowsPerPage = pages > 0 ? std::max(1, rows / pages) : 1;
        const qint64 rawPdf = plainPdf(dir.filePath(QStringLiteral("plain.pdf")), chosen, blocks,
                                       times, columns, rowsPerPage);
        out << QString::asprintf("  %d table rows on %d pages\n", rows, pages);
        report("  plain QPdfWriter drawing the same cells", rawPdf);
        report("PDF table blocks", pdf, rawPdf / 1e6);

        // "Экспорт" (xlsx, PDF and PNG): the same writes done bare, snapshot and files on
        // this one thread, against the press with the event loop running until the last
        // file is closed.
        const QString bareFolder = dir.filePath(QStringLiteral("bare"));
        QDir().mkpath(bareFolder);
        t.restart();
        {
            const GraphReportSnapshot whole
                = form.takeReportSnapshot(bareFolder + QStringLiteral("/table.xlsx"), true,
                                          bareFolder + QStringLiteral("/img.png"));
            if (!writeGraphReport(whole).complete)
                expect(false, "the bare writes");
        }
        const qint64 bare = t.nsecsElapsed();
        report("  the export's files written bare on one thread", bare);

        MessageBoxRecorder boxes;
        form.findChild<QLineEdit *>(QStringLiteral("exportPathEdit"))
            ->setText(dir.filePath(QStringLiteral("button")));
        bool written = false;
        // The event loop sleeps between events, as the program's does: a loop that spun
        // would take a core from the worker.
        QEventLoop loop;
        QObject::connect(&form, &GraphForm::reportWritten, [&written, &loop] {
            written = true;
            loop.quit();
        });
        // The window as a person sees it before the press: painted and laid out, with the
        // paint of the series loaded above done (no event loop ran since).
        {
            QEventLoop settle;
            QTimer::singleShot(1000, &settle, &QEventLoop::quit);
            settle.exec();
        }
        StallWatch watch;
        t.restart();
        QTimer::singleShot(0, form.findChild<QPushButton *>(QStringLiteral("exportButton")),
                           &QPushButton::click);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 pressed = t.nsecsElapsed();
        const qint64 stall = watch.stop();
        if (!written || boxes.openedFolders.isEmpty())
            expect(false, "\"Экспорт\" writes its files");
        report("\"Экспорт\" from the press to the last file", pressed, bare / 1e6);
        report("longest GUI stall of \"Экспорт\" (10 ms timer)", stall);
        expect(pressed <= ratioGoal * bare, "\"Экспорт\" within 1.2 x its bare writes");
        expect(stall / 1e6 < stallGoalMs, "\"Экспорт\" holds the GUI thread under 100 ms");

        // The reading journal of the 31 days (08:00 and 17:00 of each day, the nearest reading
        // within an hour): its reads of the history and its xlsx, from the request to the last
        // file closed. Against the same SELECTs done bare on this thread, which is what the
        // GUI thread did before the reads moved to the cache thread.
        const QTime time1(8, 0);
        const QTime time2(17, 0);
        t.restart();
        {
            ManagedConnection mc(QStringLiteral("default"));
            const QString sql = QStringLiteral("SELECT id, dt, newValue FROM channelvalues WHERE "
                                               "objectID = ? AND dt >= ? AND dt <= ?");
            const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
            for (IChannel *channel : channels)
                for (QDate d = from.date(); d <= end.date(); d = d.addDays(1))
                    for (const QTime &time : {time1, time2}) {
                        const QDateTime at(d, time);
                        mc.query(sql,
                                 {channel->getId(), at.addSecs(-3600).toString(format),
                                  at.addSecs(3600).toString(format)});
                    }
        }
        const qint64 bareReads = t.nsecsElapsed();
        report("  the reading journal's SELECTs bare on this thread", bareReads);
        boxes.openedFolders.clear();
        QEventLoop journal;
        QTimer poll;
        // The folder is opened once the file is whole.
        QObject::connect(&poll, &QTimer::timeout, [&boxes, &journal] {
            if (!boxes.openedFolders.isEmpty())
                journal.quit();
        });
        StallWatch journalWatch;
        t.restart();
        form.on_easyReportNeedCreate(QStringLiteral("Завод"), QStringLiteral("Журнал"), QString(),
                                     QString(), dir.filePath(QStringLiteral("journal")),
                                     from.date().toString(QStringLiteral("dd.MM.yyyy")),
                                     end.date().toString(QStringLiteral("dd.MM.yyyy")),
                                     time1.toString(QStringLiteral("hh:mm:ss")),
                                     time2.toString(QStringLiteral("hh:mm:ss")), true);
        poll.start(5);
        QTimer::singleShot(300000, &journal, &QEventLoop::quit);
        journal.exec();
        const qint64 journalTotal = t.nsecsElapsed();
        const qint64 journalStall = journalWatch.stop();
        if (boxes.openedFolders.isEmpty())
            expect(false, "the reading journal is written");
        report("reading journal from the request to the last file", journalTotal, bareReads / 1e6);
        report("longest GUI stall of the reading journal (10 ms timer)", journalStall);
        expect(journalStall / 1e6 < stallGoalMs,
               "the reading journal holds the GUI thread under 100 ms");
        expect(journalTotal <= ratioGoal * bareReads,
               "the reading journal within 1.2 x its SELECTs done bare");
    }

    // An automatic export of the 31 days with the event loop running, from the due time to
    // the last file closed: the longest time the GUI thread did not come back to it.
    graph->setAutoExportXlsx(true);
    graph->setAutoExportPdf(true);
    graph->setAutoExportTemplate(
        graph->makeAutoExportTemplate(dir.filePath(QStringLiteral("auto"))));
    graph->setAutoExportPeriod(historyDays * day);
    graph->setAutoExportLastTime(from);
    graph->setAutoExportEnabled(true);
    AutoReportForm reports;
    bool autoWritten = false;
    QEventLoop loop;
    QObject::connect(&reports, &GraphForm::reportWritten, [&autoWritten, &loop] {
        autoWritten = true;
        loop.quit();
    });
    StallWatch watch;
    QTimer::singleShot(0, &reports, &AutoReportForm::onFindNewGraphTimer);
    QElapsedTimer total;
    total.start();
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 autoTotal = total.nsecsElapsed();
    const qint64 longest = watch.stop();
    if (!autoWritten || graph->getAutoExportLastTime() == from) {
        expect(false, "the automatic export writes its files");
        return;
    }
    int written = 0;
    QDirIterator files(dir.filePath(QStringLiteral("auto")),
                       {QStringLiteral("*.xlsx"), QStringLiteral("*.pdf"), QStringLiteral("*.png")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++written;
    }
    out << QString::asprintf("  automatic export wrote %d files\n", written);
    report("automatic export from the due time to the last file", autoTotal);
    report("longest GUI stall of an automatic export (10 ms timer)", longest);
    expect(longest / 1e6 < stallGoalMs, "an automatic export holds the GUI thread under 100 ms");
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const bool shot = argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--screenshot");
    const int rounds = !shot && argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;

    History history(QStringLiteral(VELTONIMAR_BENCH_DIR), QStringLiteral("benchgraph"), app);
    if (!history.error().isEmpty()) {
        out << history.error() << "\n";
        return 1;
    }
    const QDateTime end = history.end;
    const QList<IChannel *> channels = history.channels;

    if (shot)
        return screenshot(QString::fromLocal8Bit(argv[2]),
                          argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("export")
                              ? channels
                              : channels.mid(0, 2),
                          argc > 3
                              && QString::fromLocal8Bit(argv[3]) == QLatin1String("autoexport"),
                          argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("export"));

    out << QString::asprintf("%d points a channel over %d days; the graphs show the last 30, "
                             "best of %d rounds\n",
                             pointsPerChannel, historyDays, rounds);
    GraphForm form;
    form.resize(1000, 720);
    form.show();
    QCoreApplication::processEvents();
    const QSize plotSize = form.findChild<QwtPlot *>(QStringLiteral("graphPlot"))->size();
    const QDateTime from = end.addDays(-30);

    for (int n : {1, 10}) {
        const QList<IChannel *> shown = channels.mid(0, n);
        GraphModel *graph = makeGraph(shown);
        const qint64 window = bindToPaint(form, graph, from, end, rounds);
        const qint64 raw = rawToPaint(shown, from, end, plotSize, rounds);
        if (window < 0) {
            out << "the series did not load\n";
            return 1;
        }
        const QByteArray what
            = QStringLiteral("bind to first paint, %1 channel(s)").arg(n).toUtf8();
        report("  raw SELECT + plain curve paint", raw);
        report(what.constData(), window, raw / 1e6);
        report("    of it until every series was loaded", loadedNs);
        if (n == 10)
            expect(
                window <= ratioGoal * raw,
                "a graph of 10 channels to its first paint within 1.2 x the raw SELECTs and paint");
    }

    // Live view of the 10 channels: a tick appends each channel's value and repaints.
    GraphModel *graph = makeGraph(channels);
    form.setGraphModel(graph, false);
    auto *fast = form.findChild<QComboBox *>(QStringLiteral("fastGraphDateSelect"));
    fast->setCurrentIndex(0);
    emit fast->activated(0);
    if (!waitLoaded(form)) {
        out << "the live series did not load\n";
        return 1;
    }
    auto *plot = form.findChild<QwtPlot *>(QStringLiteral("graphPlot"));
    form.onReplotGraph();
    qint64 now = clockNow().toSecsSinceEpoch();
    const int ticks = 50;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < ticks; ++i) {
        now += 11;
        const qint64 at = now;
        setClockOverride([at] { return QDateTime::fromSecsSinceEpoch(at); });
        form.moveCurrentGraph();
        plot->canvas()->repaint();
    }
    const qint64 follow = t.nsecsElapsed() / ticks;
    setClockOverride({});
    t.restart();
    for (int i = 0; i < ticks; ++i)
        paintNow(plot);
    const qint64 plain = t.nsecsElapsed() / ticks;
    report("  plain replot + paint of the 10 curves", plain);
    report("follow tick of 10 channels (append, paint)", follow, plain / 1e6);
    form.setGraphModel(nullptr, false);

    reportBench(channels, end);
    return goalsMissed == 0 ? 0 : 1;
}
