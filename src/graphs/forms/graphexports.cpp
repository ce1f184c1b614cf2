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

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSettings>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const QString journalTime = QStringLiteral("dd.MM.yy-hh:mm");
const QString pdfTime = QStringLiteral("dd.MM.yyyy hh:mm:ss");
// Qwt's symbol styles that draw a shape of their own: Ellipse to Hexagon. The later ones need
// a path, a pixmap or a graphic and draw nothing without.
const int drawnSymbolStyles = QwtSymbol::Hexagon + 1;

// Sets the flag for the scope of one export.
class BusyScope
{
public:
    explicit BusyScope(bool &flag) : flag(flag) { flag = true; }
    ~BusyScope() { flag = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &flag;
};

QString eventTypeText(IChannel *channel, const char *key)
{
    VeltoEvent *event = channel ? channel->getEvent(QLatin1String(key)) : nullptr;
    return VeltoEvent::getTypeName(event ? event->getType() : 0);
}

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

bool GraphForm::exportTable(const QString &fileName, bool withPdf)
{
    if (!graphModel)
        return false;
    if (exportBusy) {
        writeDebugLog(QStringLiteral("GraphForm: export refused while another one runs"),
                      QStringLiteral("Graph"), 0);
        return false;
    }
    BusyScope busy(exportBusy);
    lastWrittenFiles.clear();

    const QList<SSeriesRecord *> records = orderedRecords();
    QList<SeriesModel *> series;
    QStringList captions;
    for (SSeriesRecord *record : records) {
        series.append(record->series);
        captions.append(record->series ? record->series->getCaption() : QString());
    }
    const bool xlsx
        = QFileInfo(fileName).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
    std::unique_ptr<ReportSaverBase> saver;
    if (xlsx)
        saver = std::make_unique<ReportSaverExcel>(fileName);
    else
        saver = std::make_unique<ReportSaverXml>(fileName);
    QString base = fileName;
    if (base.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        base.chop(5);
    else if (base.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        base.chop(4);

    const QDateTime fromTime = QDateTime::fromSecsSinceEpoch(getViewStart().toSecsSinceEpoch());
    const QDateTime toTime = QDateTime::fromSecsSinceEpoch(getViewEnd().toSecsSinceEpoch());
    const double from = double(fromTime.toSecsSinceEpoch());
    const double to = double(toTime.toSecsSinceEpoch());
    saver->beginWithStatistics(graphModel->getCaption(), series, fromTime, toTime);
    currentGraphMode = false;
    statistics.clear();

    // The common time axis: every sample time of the period once, ascending.
    QVector<double> axis;
    int total = 0;
    for (SSeriesRecord *record : records)
        total += record->times.size();
    axis.reserve(total);
    for (SSeriesRecord *record : records)
        for (double t : qAsConst(record->times))
            if (t >= from && t <= to)
                axis.append(t);
    std::sort(axis.begin(), axis.end());
    axis.erase(std::unique(axis.begin(), axis.end()), axis.end());

    auto *bar = new QProgressBar(this);
    bar->setMaximum(100);
    bar->setValue(0);
    ui->verticalLayout->addWidget(bar);
    bar->show();
    progress = bar;
    progressValue = 0;

    const int t = axis.size();
    const int s = records.size();
    QVector<QVector<double>> columns(s);
    for (int i = 0; i < s; ++i) {
        SSeriesRecord *record = records.at(i);
        IChannel *channel = channelOf(record);
        IVeltoRangeSetup *range = channel ? channel->getRangeSetup() : nullptr;
        SStatistic statistic;
        // Without a range setup the limits read as not set.
        initStatisticValue(range ? range->getMinRangeDevice() : -32768,
                           range ? range->getMaxRangeDevice() : -32768,
                           range ? range->getMinWarning() : -32768,
                           range ? range->getMaxWarning() : -32768, &statistic);
        QVector<double> &column = columns[i];
        column.reserve(t);
        int hint = 0;
        for (int k = 0; k < t; ++k) {
            const double at = axis.at(k);
            const double v = record->valueAtTime(at, hint);
            column.append(v);
            analizValue(v, uint64_t(at), &statistic);
        }
        setProgress(int(20.0 * (i + 1) / s));
        if (!axis.isEmpty())
            stopAnaliz(uint64_t(axis.last()), &statistic);
        statistics.append(statistic);
        const QString name = channel ? channel->getCaption() : captions.at(i);
        saver->writeStatisticsRows(name, false, statistic,
                                   QStringLiteral("Аmax:")
                                       + eventTypeText(channel, "channel.deviceMaxEvent"));
        saver->writeStatisticsRows(name, true, statistic,
                                   QStringLiteral("Пmax:")
                                       + eventTypeText(channel, "channel.progMaxEvent"));
    }
    QVector<double> row(s);
    for (int k = 0; k < t; ++k) {
        for (int i = 0; i < s; ++i)
            row[i] = columns.at(i).at(k);
        saver->writeDataRows(axis.at(k), row);
        if ((k & 1023) == 0)
            setProgress(int(k * 40.0 / t + 20));
    }

    bool complete = true;
    if (withPdf || graphModel->getAutoExportPdf()) {
        const QString pdfName = base + QStringLiteral("_.pdf");
        if (writePdfReport(pdfName, axis, columns, fromTime, toTime))
            lastWrittenFiles.append(pdfName);
        else
            complete = false;
    }
    progress = nullptr;
    delete bar;
    if (saver->finish())
        lastWrittenFiles.prepend(fileName);
    else
        complete = false;
    if (!complete)
        writeDebugLog(QStringLiteral("GraphForm: export to %1 incomplete").arg(fileName),
                      QStringLiteral("Graph"), 0);
    return complete;
}

bool GraphForm::writePdfReport(const QString &fileName, const QVector<double> &times,
                               const QVector<QVector<double>> &columns, const QDateTime &from,
                               const QDateTime &to)
{
    const QList<SSeriesRecord *> records = orderedRecords();
    QStringList captions;
    QVector<IChannel *> channels;
    for (SSeriesRecord *record : records) {
        captions.append(record->series ? record->series->getCaption() : QString());
        channels.append(channelOf(record));
    }
    const QString caption = graphModel->getCaption();
    ReportSaverPdf pdf(fileName);
    pdf.setX(300);
    pdf.setY(1400);
    pdf.setUnitWidth((pdf.pageWidth() - 600) / 70);
    pdf.writeLines({QStringLiteral("Файл экспорта графика Вельтонимар ЗРВ. ") + caption
                        + QStringLiteral(": Дата создания:") + clockNow().toString(pdfTime)
                        + QStringLiteral(". №______"),
                    QStringLiteral("Предприятие: ") + setting("Information/EnterpriseName"),
                    QStringLiteral("Адрес: ") + setting("Information/FacilityLocation"),
                    QStringLiteral("Отчетный период c: ") + from.toString(pdfTime)
                        + QStringLiteral(" по: ") + to.toString(pdfTime),
                    QStringLiteral("Пользователь: ") + User::currentUser()->getCaption()});
    if (pdf.isActive())
        renderGraph(pdf.getPainter(), false, pdf.pageWidth() - 1200, pdf.pageHeight(), 600, 800,
                    true);
    pdf.setPageNumber(0);
    pdf.drawFooter(pdf.getPageNumber() + 1, 0);
    pdf.newPage();
    pdf.setPageNumber(1);
    pdf.setDelta(graphModel->getAutoExportDeltaDt(), graphModel->getAutoExportDeltaValue());

    const int n = records.size();
    const int blocks = (n + 5) / 6;
    const double fromSeconds = double(from.toSecsSinceEpoch());
    const double toSeconds = double(to.toSecsSinceEpoch());
    for (int g = 0; g < blocks; ++g) {
        setProgress(int(g * 40.0 / blocks + 60));
        QStringList headers;
        QVector<int> indexes;
        for (int i = g * 6; i < std::min(n, g * 6 + 6); ++i) {
            headers.append(captions.at(i));
            indexes.append(i);
        }
        if (g > 0)
            pdf.newPage();
        pdf.writeTable(headers, indexes, times, columns, caption, fromSeconds, toSeconds);
    }
    pdf.newPage();
    pdf.statisticsPageHeader(caption, fromSeconds, toSeconds);
    for (int i = 0; i < n && i < statistics.size(); ++i) {
        IChannel *channel = channels.at(i);
        const QString name = channel ? channel->getCaption() : captions.at(i);
        pdf.writeStatisticRow(name, false, statistics.at(i),
                              QStringLiteral("Аmax:")
                                  + eventTypeText(channel, "channel.deviceMaxEvent"));
        pdf.writeStatisticRow(name, true, statistics.at(i),
                              QStringLiteral("Пmax:")
                                  + eventTypeText(channel, "channel.progMaxEvent"));
    }
    pdf.drawFooter(pdf.getPageNumber(), 0);
    pdf.newPage();
    pdf.sensorsPage(caption, channels, captions);
    pdf.drawFooter(pdf.getPageNumber(), pdf.getPageNumber());
    return pdf.finish();
}

void GraphForm::renderGraph(QPainter *painter, bool monochrome, int width, int height, int x, int y,
                            bool solidLines)
{
    if (!painter)
        return;
    QwtPlot *plot = ui->graphPlot;
    const QList<SSeriesRecord *> records = orderedRecords();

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

    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::ReadOnly);
    plot->insertLegend(legend, QwtPlot::BottomLegend, -1);

    const int left = x;
    const int right = x + width - 1;
    const int top = 3 * y + 39;
    const double r = double(width) / double(height - y - 39);
    const int bottom = r < 1 ? top + int(std::trunc(width * r)) - 1 : 2 * y + height - 1;
    QwtPlotRenderer renderer;
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasBackground, true);
    renderer.render(plot, painter, QRectF(left, top, right - left + 1, bottom - top + 1));

    plot->insertLegend(nullptr);

    for (const Changed &c : qAsConst(changed)) {
        c.curve->setSymbol(c.symbol);
        c.curve->setPen(c.pen);
    }
    for (const auto &c : qAsConst(solid))
        c.first->setPen(c.second);
}

bool GraphForm::writePicture(const QString &fileName)
{
    QPixmap pixmap(800, 600);
    pixmap.fill(Qt::white);
    QwtPlot *plot = ui->graphPlot;
    plot->setAxisScale(QwtPlot::xBottom, double(ui->graphRangeStart->dateTime().toSecsSinceEpoch()),
                       double(ui->graphRangeStop->dateTime().toSecsSinceEpoch()));
    plot->replot();
    {
        QPainter painter(&pixmap);
        renderGraph(&painter, false, 800, 600, 0, 0, false);
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Arial")));
        painter.drawText(QPoint(10, 10),
                         QStringLiteral("Дата создания ")
                             + clockNow().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
        painter.drawText(QPoint(200, 10),
                         QStringLiteral("ФИО оператора ________________   ________________"));
    }
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    return pixmap.save(fileName, format.isEmpty() ? "png" : format.constData());
}

void GraphForm::printGraph(QPrinter *printer, bool monochrome)
{
    if (!graphModel || !printer)
        return;
    const int w = printer->width();
    const int h = printer->height();
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        renderGraph(&painter, monochrome, w, h, 0, 0, false);
    }
    QPainter painter;
    if (!painter.begin(printer))
        return;
    painter.drawPixmap(QRect(0, 0, w, h), pixmap);
    painter.end();
    journalPeriod(QStringLiteral("Печать отчета по графику: "), ui->graphRangeStart->dateTime(),
                  ui->graphRangeStop->dateTime());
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
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPrinterName(ui->printersList->currentText());
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QString());
    if (dialog.exec() == QDialog::Accepted)
        printGraph(&printer, ui->monochromePrint->isChecked());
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
    if (!folder.isEmpty())
        ui->exportPathEdit->setText(folder);
}

void GraphForm::on_exportButton_clicked()
{
    if (seriesRecords.isEmpty() || !graphModel || !User::currentUser()->canEditReports())
        return;
    takeLiveHourAsRange();
    journalPeriod(QStringLiteral("Экспорт отчета по графику: "), ui->graphRangeStart->dateTime(),
                  ui->graphRangeStop->dateTime());
    const QString folder = QDir::toNativeSeparators(ui->exportPathEdit->text()) + QDir::separator();
    QDir().mkpath(folder);
    exportTable(folder + QStringLiteral("table.xlsx"), true);
    QPixmap pixmap(800, 600);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        renderGraph(&painter, false, 800, 600, 0, 0, false);
    }
    pixmap.save(folder + QStringLiteral("img.png"), "png");
    messageBoxes()->openFolder(folder);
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
    if (!graph)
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
    exportTable(table, false);
    const QString picture
        = confirmTarget(QDir::toNativeSeparators(folder + QLatin1Char('/') + baseName + ".png"),
                        QStringLiteral("Images (*.png);;All files (*.*)"), QStringLiteral(".png"));
    if (picture.isEmpty() || !stillBound(graph))
        return;
    writePicture(picture);
    graph->setLastExportFile(picture);
    logProcessor.addLog(graph->getId(), QStringLiteral("Создание графического отчета"),
                        QJsonObject());
}
