// The exports of the graph window: statistics, the table report (xlsx or XML) with its PDF
// report, the picture, the print, and the export controls of the "Общие" tab.

#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "base/programdir.h"
#include "base/settingsfile.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "graphs/graphmodel.h"
#include "graphs/plotitems.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "reports/reportsaverexcel.h"
#include "reports/reportsaverpdf.h"
#include "reports/reportsaverxml.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_renderer.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const QString journalTime = QStringLiteral("dd.MM.yy-hh:mm");
// Qwt's symbol styles that draw a shape of their own: Ellipse to Hexagon. The later ones need
// a path, a pixmap or a graphic and draw nothing without.
const int drawnSymbolStyles = QwtSymbol::Hexagon + 1;

// The graph windows of the program: the one shown in the main window and the hidden one of
// the automatic export. Used in the GUI thread only.
QList<QPointer<GraphForm>> &graphWindows()
{
    static QList<QPointer<GraphForm>> windows;
    return windows;
}

// The progress of the reports being written, by graph, so that a window bound to a graph
// whose report another window writes (the hidden one of the automatic export) shows it.
QHash<int, std::weak_ptr<GraphReportProgress>> &reportsOfGraphs()
{
    static QHash<int, std::weak_ptr<GraphReportProgress>> reports;
    return reports;
}

QString eventTypeText(IChannel *channel, const char *key)
{
    VeltoEvent *event = channel ? channel->getEvent(QLatin1String(key)) : nullptr;
    return VeltoEvent::getTypeName(event ? event->getType() : 0);
}

// The plot renderer that keeps where it drew the canvas and with which scales, so that
// curves left out of its drawing can be drawn into the same place later.
class CanvasTakingRenderer : public QwtPlotRenderer
{
public:
    mutable QRectF canvasRect;
    mutable QTransform transform;
    mutable QwtScaleMap maps[QwtPlot::axisCnt];

    void renderCanvas(const QwtPlot *plot, QPainter *painter, const QRectF &rect,
                      const QwtScaleMap *scaleMaps) const override
    {
        canvasRect = rect;
        transform = painter->worldTransform();
        for (int i = 0; i < QwtPlot::axisCnt; ++i)
            maps[i] = scaleMaps[i];
        QwtPlotRenderer::renderCanvas(plot, painter, rect, scaleMaps);
    }
};

// The layout of the window's plot: a legend inserted for a drawing of the plot takes room in
// the drawing only. Left out of the widget's own layout, it leaves the canvas its size: a
// canvas resized loses its backing store and has every point of its curves drawn again in
// the GUI thread (a 31-day plot of ten series takes well over 100 ms), twice per drawing.
class DrawingLegendLayout : public QwtPlotLayout
{
public:
    void activate(const QwtPlot *plot, const QRectF &rect, Options options) override
    {
        // The renderer always lays out without scroll bars; the widget never asks so.
        if (!options.testFlag(IgnoreScrollbars))
            options |= IgnoreLegend;
        QwtPlotLayout::activate(plot, rect, options);
    }
};

QString setting(const char *key)
{
    return settingsStore()->value(QLatin1String(key)).toString();
}

// A copy of the curve's symbol, to be put back after drawing; null for none.
QwtSymbol *copySymbol(const QwtSymbol *symbol)
{
    if (!symbol)
        return nullptr;
    return new QwtSymbol(symbol->style(), symbol->brush(), symbol->pen(), symbol->size());
}
} // namespace

// Statistics.

void GraphForm::initStatisticValue(double lowA, double highA, double lowB, double highB,
                                   SStatistic *record)
{
    ::initStatisticValue(lowA, highA, lowB, highB, record);
}

void GraphForm::analizValue(double value, uint64_t time, SStatistic *record)
{
    ::analizValue(value, time, record);
}

void GraphForm::stopAnaliz(uint64_t time, SStatistic *record)
{
    ::stopAnaliz(time, record);
}

QString GraphForm::correctPathName(const QString *name)
{
    if (!name)
        return QString();
    QString result = *name;
    replaceSpecialChars(result);
    if (name->size() > 1 && name->at(1) == QLatin1Char(':'))
        result[1] = QLatin1Char(':');
    return result;
}

// Table, PDF and picture.

QList<SSeriesRecord *> GraphForm::orderedRecords() const
{
    return seriesRecords.values();
}

IChannel *GraphForm::channelOf(SSeriesRecord *record) const
{
    // Looked up again: a channel deleted while the window showed it is gone from the list.
    return record && record->series
        ? IChannel::getChannelList()->getById(record->series->getChannelID())
        : nullptr;
}

void GraphForm::setProgress(int value)
{
    if (progress && value != progressValue) {
        progressValue = value;
        progress->setValue(value);
    }
}

GraphReportSnapshot GraphForm::takeReportSnapshot(const QString &tableFile, bool withPdf,
                                                  const QString &pictureFile)
{
    GraphReportSnapshot snapshot;
    if (!graphModel)
        return snapshot;
    snapshot.graphId = graphModel->getId();
    snapshot.graphCaption = graphModel->getCaption();
    snapshot.from = QDateTime::fromSecsSinceEpoch(getViewStart().toSecsSinceEpoch());
    snapshot.to = QDateTime::fromSecsSinceEpoch(getViewEnd().toSecsSinceEpoch());
    snapshot.created = clockNow();
    snapshot.user = User::currentUser()->getCaption();
    snapshot.tableFile = tableFile;
    snapshot.deltaDt = graphModel->getAutoExportDeltaDt();
    snapshot.deltaValue = graphModel->getAutoExportDeltaValue();
    const QDate today = snapshot.created.date();
    for (SSeriesRecord *record : orderedRecords()) {
        GraphReportSeries series;
        IChannel *channel = channelOf(record);
        series.column = reportColumnOf(record->series);
        IVeltoRangeSetup *range = channel ? channel->getRangeSetup() : nullptr;
        // Without a range setup the limits read as not set.
        if (range) {
            series.lowA = range->getMinRangeDevice();
            series.highA = range->getMaxRangeDevice();
            series.lowB = range->getMinWarning();
            series.highB = range->getMaxWarning();
        }
        series.name = channel ? channel->getCaption() : series.column.caption;
        series.deviceMaxType
            = QStringLiteral("Аmax:") + eventTypeText(channel, "channel.deviceMaxEvent");
        series.progMaxType
            = QStringLiteral("Пmax:") + eventTypeText(channel, "channel.progMaxEvent");
        if (channel)
            series.sensorEntry = ReportSaverPdf::sensorEntry(channel, series.column.caption, today);
        // Shared copies: the window's own detach when they change.
        series.times = record->times;
        series.values = record->values;
        snapshot.series.append(series);
    }
    if (!tableFile.isEmpty() && (withPdf || graphModel->getAutoExportPdf())) {
        QString base = tableFile;
        if (base.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
            base.chop(5);
        else if (base.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            base.chop(4);
        snapshot.pdfFile = base + QStringLiteral("_.pdf");
        snapshot.enterprise = setting("Information/EnterpriseName");
        snapshot.address = setting("Information/FacilityLocation");
        const QRect r = graphReportPdfPlotRect();
        QPainter painter(&snapshot.pdfPlot.frame);
        renderGraph(&painter, false, r.width(), r.height(), r.x(), r.y(), true, &snapshot.pdfPlot);
    }
    if (!pictureFile.isEmpty()) {
        snapshot.pictureFile = pictureFile;
        snapshot.picturePlot = recordPicturePlot(true);
    }
    return snapshot;
}

GraphReportPlot GraphForm::recordPicturePlot(bool shownPeriod)
{
    QwtPlot *plot = ui->graphPlot;
    if (shownPeriod) {
        // The period of the range edits, as the picture report names it.
        plot->setAxisScale(QwtPlot::xBottom,
                           double(ui->graphRangeStart->dateTime().toSecsSinceEpoch()),
                           double(ui->graphRangeStop->dateTime().toSecsSinceEpoch()));
        plot->updateAxes();
    }
    GraphReportPlot recorded;
    QPainter painter(&recorded.frame);
    renderGraph(&painter, false, graphReportPictureSize.width(), graphReportPictureSize.height(), 0,
                0, false, &recorded);
    painter.end();
    return recorded;
}

void GraphForm::sayNotWritten(const QString &title, const QString &text,
                              const GraphReportResult &result)
{
    messageBoxes()->warning(
        nullptr, title, text + QStringLiteral(": ") + result.failedFiles.join(QStringLiteral(", ")),
        QMessageBox::Ok);
}

bool GraphForm::refuseWhileExporting()
{
    if (!exportBusy)
        return false;
    messageBoxes()->information(nullptr, QStringLiteral("Экспорт графика"),
                                QStringLiteral("Экспорт графика уже выполняется. Дождитесь его "
                                               "окончания."),
                                QMessageBox::Ok);
    return true;
}

bool GraphForm::startReport(GraphReportSnapshot snapshot,
                            std::function<void(const GraphReportResult &)> then)
{
    if (exportBusy) {
        writeDebugLog(QStringLiteral("GraphForm: export refused while another one runs"),
                      QStringLiteral("Graph"), 0);
        return false;
    }
    exportBusy = true;
    currentGraphMode = false;
    reportThen = std::move(then);
    reportProgress = std::make_shared<GraphReportProgress>();
    followedProgress.reset();
    showProgressBar();
    announceReport(snapshot.graphId);

    GraphReportJobs::start(std::move(snapshot), reportProgress, this,
                           [this](const GraphReportResult &result) { onReportFinished(result); });
    return true;
}

void GraphForm::showProgressBar()
{
    if (!progress) {
        progress = new QProgressBar(this);
        progress->setObjectName(QStringLiteral("exportProgress"));
        progress->setMaximum(100);
    }
    progress->setValue(0);
    placeProgressBar();
    progress->raise();
    progress->show();
    progressValue = 0;
    if (!progressTimer) {
        progressTimer = new QTimer(this);
        progressTimer->setObjectName(QStringLiteral("progressTimer"));
        progressTimer->setInterval(100);
        connect(progressTimer, &QTimer::timeout, this, &GraphForm::onProgressTimer);
    }
    progressTimer->start();
}

void GraphForm::placeProgressBar()
{
    // Over the bottom of the window rather than in its layout: a bar that made room for
    // itself would have the plot of many thousand points laid out and drawn again twice.
    // Placed again as the report goes on: the window may be shown or resized meanwhile.
    const int h = progress->sizeHint().height();
    const QRect place(0, std::max(0, height() - h), width(), h);
    if (progress->geometry() != place)
        progress->setGeometry(place);
}

void GraphForm::dropProgressBar()
{
    if (progressTimer)
        progressTimer->stop();
    delete progress;
    progress = nullptr;
    progressValue = -1;
}

void GraphForm::onProgressTimer()
{
    if (progress)
        placeProgressBar();
    if (reportProgress) {
        setProgress(reportProgress->percent());
        return;
    }
    const std::shared_ptr<GraphReportProgress> followed = followedProgress.lock();
    if (followed && graphModel && reportsOfGraphs().value(graphModel->getId()).lock() == followed) {
        setProgress(followed->percent());
        return;
    }
    followedProgress.reset();
    dropProgressBar();
}

void GraphForm::joinGraphWindows()
{
    graphWindows().append(this);
}

void GraphForm::leaveGraphWindows()
{
    graphWindows().removeAll(this);
    graphWindows().removeAll(nullptr);
    withdrawReport();
}

void GraphForm::announceReport(int graphId)
{
    reportsOfGraphs().insert(graphId, reportProgress);
    for (const QPointer<GraphForm> &window : qAsConst(graphWindows()))
        if (window && window != this)
            window->followReportOfGraph();
}

void GraphForm::withdrawReport()
{
    if (!reportProgress)
        return;
    for (auto it = reportsOfGraphs().begin(); it != reportsOfGraphs().end();) {
        if (it->lock() == reportProgress)
            it = reportsOfGraphs().erase(it);
        else
            ++it;
    }
}

void GraphForm::followReportOfGraph()
{
    // A window writing a report of its own shows that one.
    if (exportBusy)
        return;
    const std::shared_ptr<GraphReportProgress> running
        = graphModel ? reportsOfGraphs().value(graphModel->getId()).lock() : nullptr;
    if (!running) {
        if (progress) {
            followedProgress.reset();
            dropProgressBar();
        }
        return;
    }
    followedProgress = running;
    showProgressBar();
    setProgress(running->percent());
}

void GraphForm::onReportFinished(const GraphReportResult &result)
{
    withdrawReport();
    dropProgressBar();
    reportProgress.reset();
    exportBusy = false;
    statistics = result.statistics;
    lastWrittenFiles = result.files;
    if (!result.complete)
        writeDebugLog(QStringLiteral("GraphForm: export incomplete: %1")
                          .arg(result.failedFiles.join(QStringLiteral(", "))),
                      QStringLiteral("Graph"), 0);
    const auto then = std::move(reportThen);
    reportThen = nullptr;
    if (then)
        then(result);
    emit reportWritten(result.complete, result.files);
}

bool GraphForm::exportTable(const QString &fileName, bool withPdf, const QString &pictureFile)
{
    if (!graphModel || exportBusy)
        return false;
    return startReport(takeReportSnapshot(fileName, withPdf, pictureFile), nullptr);
}

void GraphForm::renderGraph(QPainter *painter, bool monochrome, int width, int height, int x, int y,
                            bool solidLines, GraphReportPlot *taken)
{
    if (!painter)
        return;
    QwtPlot *plot = ui->graphPlot;
    const QList<SSeriesRecord *> records = orderedRecords();
    if (!dynamic_cast<DrawingLegendLayout *>(plot->plotLayout()))
        plot->setPlotLayout(new DrawingLegendLayout);
    // A layout change asked for before the drawing is done now, in the plot and the widgets
    // above it; the ones the legend's coming and going ask for are dropped below.
    for (QWidget *w = plot; w; w = w->isWindow() ? nullptr : w->parentWidget())
        QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    // The looks changed for the drawing are put back before the window paints again: nothing
    // of it is to be replotted (a replot draws every point of the curves anew).
    const bool autoReplot = plot->autoReplot();
    plot->setAutoReplot(false);

    struct Changed
    {
        QwtPlotCurve *curve;
        QPen pen;
        QwtSymbol *symbol;
    };
    QList<Changed> changed;
    QList<QPair<QwtPlotCurve *, QPen>> solid;
    if (solidLines) {
        for (SSeriesRecord *record : records) {
            if (!record->curve)
                continue;
            QPen pen = record->curve->pen();
            solid.append({record->curve, pen});
            pen.setStyle(Qt::SolidLine);
            record->curve->setPen(pen);
        }
    }
    if (monochrome) {
        int k = 0;
        int w = 1;
        for (SSeriesRecord *record : records) {
            QwtPlotCurve *curves[] = {record->curve, record->maxDeviceLine, record->minDeviceLine,
                                      record->maxProgLine, record->minProgLine};
            for (QwtPlotCurve *curve : curves) {
                if (!curve)
                    continue;
                changed.append({curve, curve->pen(), copySymbol(curve->symbol())});
                // Styles repeat once Qwt's drawn shapes are used up; widths keep growing.
                curve->setSymbol(new QwtSymbol(QwtSymbol::Style(k % drawnSymbolStyles), QBrush(),
                                               QPen(Qt::black), QSize(5, 5)));
                curve->setPen(QPen(Qt::black, w, Qt::SolidLine));
                ++k;
                ++w;
            }
        }
    }

    // The series' curves to be drawn elsewhere: described from their looks as set above
    // and left out of this drawing.
    QList<QwtPlotCurve *> hidden;
    QVector<QPair<int, int>> hiddenAxes;
    if (taken) {
        int index = 0;
        for (SSeriesRecord *record : records) {
            QwtPlotCurve *curve = record->curve;
            if (curve && curve->isVisible() && curve->plot() == plot) {
                GraphReportCurve c;
                c.series = index;
                c.pen = curve->pen();
                c.antialiased = curve->testRenderHint(QwtPlotItem::RenderAntialiased);
                if (const QwtSymbol *symbol = curve->symbol()) {
                    c.hasSymbol = true;
                    c.symbolStyle = int(symbol->style());
                    c.symbolBrush = symbol->brush();
                    c.symbolPen = symbol->pen();
                    c.symbolSize = symbol->size();
                }
                taken->curves.append(c);
                hiddenAxes.append({curve->xAxis(), curve->yAxis()});
                curve->setVisible(false);
                hidden.append(curve);
            }
            ++index;
        }
    }

    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::ReadOnly);
    plot->insertLegend(legend, QwtPlot::BottomLegend, -1);

    const int left = x;
    const int right = x + width - 1;
    const int top = 3 * y + 39;
    const double r = double(width) / double(height - y - 39);
    const int bottom = r < 1 ? top + int(std::trunc(width * r)) - 1 : 2 * y + height - 1;
    CanvasTakingRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasBackground, true);
    renderer.render(plot, painter, QRectF(left, top, right - left + 1, bottom - top + 1));

    plot->insertLegend(nullptr);
    // The legend came and went as a child of the plot: Qt asks the plot and the widgets above
    // it to lay out again, and the splitter among them hands the plot new room, resizing the
    // canvas. A resized canvas draws every point of its curves again in the GUI thread. The
    // plot is as it was before the legend: nothing is to be laid out.
    for (QWidget *w = plot; w; w = w->isWindow() ? nullptr : w->parentWidget())
        QCoreApplication::removePostedEvents(w, QEvent::LayoutRequest);
    if (taken) {
        taken->canvasRect = renderer.canvasRect;
        taken->transform = renderer.transform;
        for (int i = 0; i < taken->curves.size(); ++i) {
            taken->curves[i].xMap = renderer.maps[hiddenAxes.at(i).first];
            taken->curves[i].yMap = renderer.maps[hiddenAxes.at(i).second];
        }
        for (QwtPlotCurve *curve : qAsConst(hidden))
            curve->setVisible(true);
    }

    for (const Changed &c : qAsConst(changed)) {
        c.curve->setSymbol(c.symbol);
        c.curve->setPen(c.pen);
    }
    for (const auto &c : qAsConst(solid))
        c.first->setPen(c.second);
    plot->setAutoReplot(autoReplot);
}

bool GraphForm::printGraph(std::shared_ptr<QPrinter> printer, bool monochrome)
{
    if (!graphModel || !printer || refuseWhileExporting())
        return false;
    const int w = printer->width();
    const int h = printer->height();
    // The plot is drawn here, where its widget lives; the printer gets the picture on a
    // worker (a PDF or the spooler's file takes its time).
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderGraph(&painter, monochrome, w, h, 0, 0, false);
    }
    const QString target
        = printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName();
    const QDateTime from = ui->graphRangeStart->dateTime();
    const QDateTime to = ui->graphRangeStop->dateTime();
    auto work = [printer, image, target](GraphReportProgress *) {
        GraphReportResult result;
        QPainter painter;
        if (painter.begin(printer.get())) {
            painter.drawImage(QRect(0, 0, image.width(), image.height()), image);
            result.complete = painter.end();
        }
        (result.complete ? result.files : result.failedFiles).append(target);
        return result;
    };
    exportBusy = true;
    reportProgress = std::make_shared<GraphReportProgress>();
    const QString caption = graphModel->getCaption();
    reportThen = [caption, from, to](const GraphReportResult &result) {
        if (!result.complete) {
            sayNotWritten(QStringLiteral("Печать графика"), QStringLiteral("Отчет не напечатан"),
                          result);
            return;
        }
        logProcessor.addLog(User::currentUser()->getId(),
                            QStringLiteral("Печать отчета по графику: ") + caption
                                + QLatin1Char(' ') + from.toString(journalTime)
                                + QStringLiteral(" - ") + to.toString(journalTime),
                            QJsonObject());
    };
    GraphReportJobs::start(graphModel->getId(), {target}, work, reportProgress, this,
                           [this](const GraphReportResult &result) { onReportFinished(result); });
    return true;
}

void GraphForm::journalPeriod(const QString &text, const QDateTime &from, const QDateTime &to)
{
    logProcessor.addLog(User::currentUser()->getId(),
                        text + graphModel->getCaption() + QLatin1Char(' ')
                            + from.toString(journalTime) + QStringLiteral(" - ")
                            + to.toString(journalTime),
                        QJsonObject());
}

void GraphForm::takeLiveHourAsRange()
{
    if (ui->fastGraphDateSelect->currentIndex() == 0) {
        const QDateTime now = clockNow();
        ui->graphRangeStop->setDateTime(now);
        ui->graphRangeStart->setDateTime(now.addSecs(-3600));
    }
}

void GraphForm::on_printGraphButton_clicked()
{
    if (!graphModel || !User::currentUser()->canEditReports())
        return;
    if (refuseWhileExporting())
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::ScreenResolution);
    printer->setPrinterName(ui->printersList->currentText());
    printer->setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(QString());
    if (dialog.exec() == QDialog::Accepted)
        printGraph(printer, ui->monochromePrint->isChecked());
}

// The "Общие" tab.

void GraphForm::on_graphSetupTab_currentChanged(int index)
{
    if (!graphModel || index != ui->graphSetupTab->indexOf(ui->mainPage))
        return;
    const QVariant stored = settingsStore()->value(QStringLiteral("General/ExportPath"));
    if (stored.isValid()) {
        ui->exportPathEdit->setText(stored.toString());
        return;
    }
    const QString caption = pathComponent(graphModel->getCaption());
    const QString name = correctPathName(&caption) + QLatin1Char('/')
        + getViewStart().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral(" - ")
        + getViewEnd().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    ui->exportPathEdit->setText(pathOrProgramDir(programDirPath()) + QStringLiteral("/Export/")
                                + name);
}

void GraphForm::on_selectPathButton_clicked()
{
    const QString folder
        = messageBoxes()->getExistingDirectory(nullptr, QString(), ui->exportPathEdit->text());
    if (folder.isEmpty())
        return;
    ui->exportPathEdit->setText(folder);
    // Kept for every later export, whoever logs in.
    settingsStore()->setValue(QStringLiteral("General/ExportPath"), folder);
}

void GraphForm::on_exportButton_clicked()
{
    if (seriesRecords.isEmpty() || !graphModel || !User::currentUser()->canEditReports())
        return;
    if (refuseWhileExporting())
        return;
    if (exportStatus)
        exportStatus->hide();
    takeLiveHourAsRange();
    journalPeriod(QStringLiteral("Экспорт отчета по графику: "), ui->graphRangeStart->dateTime(),
                  ui->graphRangeStop->dateTime());
    const QString folder = QDir::toNativeSeparators(ui->exportPathEdit->text()) + QDir::separator();
    QDir().mkpath(folder);
    // The picture is the plot as shown, without the texts of the picture report.
    GraphReportSnapshot snapshot
        = takeReportSnapshot(folder + QStringLiteral("table.xlsx"), true, QString());
    snapshot.pictureFile = folder + QStringLiteral("img.png");
    snapshot.picturePlot = recordPicturePlot(false);
    snapshot.pictureTexts = false;
    startReport(std::move(snapshot), [this, folder](const GraphReportResult &result) {
        if (result.complete) {
            showExportFolder(folder);
            messageBoxes()->openFolder(folder);
            return;
        }
        sayNotWritten(QStringLiteral("Экспорт графика"), QStringLiteral("Отчет не записан"),
                      result);
    });
}

void GraphForm::showExportFolder(const QString &folder)
{
    // Where the files went, under the button: opening the folder may show nothing (no file
    // manager), and the generated folder is not the one typed.
    if (!exportStatus) {
        exportStatus = new QLabel(this);
        exportStatus->setObjectName(QStringLiteral("exportStatus"));
        exportStatus->setWordWrap(true);
        exportStatus->setTextInteractionFlags(Qt::TextBrowserInteraction);
        connect(exportStatus, &QLabel::linkActivated, this,
                [](const QString &link) { messageBoxes()->openFolder(QUrl(link).toLocalFile()); });
        ui->gridLayout_2->addWidget(exportStatus, ui->gridLayout_2->rowCount(), 0, 1, -1);
    }
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    exportStatus->setText(
        QStringLiteral("Экспорт записан в папку <a href=\"%1\">%2</a>")
            .arg(QUrl::fromLocalFile(QDir::cleanPath(folder)).toString(), shown.toHtmlEscaped()));
    exportStatus->setToolTip(QStringLiteral("Щелчок открывает папку"));
    exportStatus->show();
}

bool GraphForm::isLive(GraphModel *graph)
{
    return graph && !graph->isDeleted() && GraphModel::getList()->getById(graph->getId()) == graph;
}

bool GraphForm::stillBound(GraphModel *graph) const
{
    return graph && graphModel == graph && !graph->isDeleted();
}

QString GraphForm::confirmTarget(const QString &name, const QString &filter, const QString &suffix)
{
    if (!QFileInfo(name).isFile())
        return name;
    const QMessageBox::StandardButton answer = messageBoxes()->warning(
        nullptr, QStringLiteral("Экспорт графика"),
        QStringLiteral("Файл уже присутствует на диске.\nВы уверены, что хотите перезаписать "
                       "файл %1")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        return name;
    if (answer != QMessageBox::No)
        return QString();
    QString chosenFilter;
    QString chosen = messageBoxes()->getSaveFileName(nullptr, QStringLiteral("Сохранить файл"),
                                                     QDir::currentPath(), filter, &chosenFilter);
    // A name typed without a suffix takes that of the chosen filter.
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty()
        && chosenFilter == filter.section(QStringLiteral(";;"), 0, 0))
        chosen += suffix;
    return chosen;
}

void GraphForm::currentExport()
{
    GraphModel *graph = graphModel;
    if (!graph || refuseWhileExporting())
        return;
    const QString generated = graph->getAutoExportGeneratedName(graph->getAutoExportLastTime(),
                                                                graph->getAutoExportNextTime());
    const QString name
        = QDir::toNativeSeparators(graph->getAutoExportFolderPath() + correctPathName(&generated));
    const QFileInfo info(name);
    const QString folder = info.absolutePath();
    const QString baseName = info.baseName();
    QDir().mkpath(folder);

    const QString table = confirmTarget(name, QStringLiteral("EXCEL (*.xlsx);;All files (*.*)"),
                                        QStringLiteral(".xlsx"));
    if (table.isEmpty() || !stillBound(graph))
        return;
    const QString picture
        = confirmTarget(QDir::toNativeSeparators(folder + QLatin1Char('/') + baseName + ".png"),
                        QStringLiteral("Images (*.png);;All files (*.*)"), QStringLiteral(".png"));
    if (picture.isEmpty() || !stillBound(graph))
        return;
    QPointer<GraphModel> kept(graph);
    startReport(takeReportSnapshot(table, false, picture),
                [this, kept, picture](const GraphReportResult &result) {
                    if (!result.complete) {
                        sayNotWritten(QStringLiteral("Экспорт графика"),
                                      QStringLiteral("Отчет не записан"), result);
                        return;
                    }
                    if (!isLive(kept))
                        return;
                    kept->setLastExportFile(picture);
                    logProcessor.addLog(kept->getId(),
                                        QStringLiteral("Создание графического отчета"),
                                        QJsonObject());
                    if (graphModel == kept)
                        refreshAutoExportPage();
                });
}
