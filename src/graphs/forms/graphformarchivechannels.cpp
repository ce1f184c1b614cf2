/*
 * Shows the stored values of deleted channels and writes them out as a report. The table rows and
 * the channels list share one index: a selection becomes records through chosenChannels, and both
 * drawing and reports start from these. Drawing loads each channel on its own and makes one curve
 * for it, while the xlsx and pdf reports load all the chosen channels onto one common time grid.
 * The png report loads nothing and renders the plot as it stands. The period is read from the two
 * date edits at each action, so a report can cover another period than the graph drawn before it.
 */
#include "graphs/forms/graphformarchivechannels.h"
#include "ui_graphformarchivechannels.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/programdir.h"
#include "graphs/forms/archivechanneldialog.h"
#include "graphs/plotitems.h"
#include "graphs/seriesrecord.h"
#include "reports/reportsaverexcel.h"
#include "reports/reportsaverpdf.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <qwt_legend.h>
#include <qwt_plot_renderer.h>

#include <algorithm>
#include <cmath>

namespace {

const QString reportTitle = QStringLiteral("Сохранение архивного отчета");

} // namespace

GraphFormArchiveChannels::GraphFormArchiveChannels(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::GraphFormArchiveChannels>())
{
    // setupUi also connects the slots by their names, on_<widget>_<signal>, so renaming a slot or
    // its widget breaks the connection without a compile error.
    ui->setupUi(this);
    // The plot takes ownership of the scale draw and deletes it; the member is a borrowed pointer
    // and must not be deleted here.
    timeScaleDraw = new TimeScaleDraw();
    ui->archPlot->setAxisScaleDraw(QwtPlot::xBottom, timeScaleDraw);
    ui->archPlot->setTitle(QStringLiteral("Архивные значения"));
    ui->archPlot->enableAxis(QwtPlot::xBottom);
    // Opened, the window shows a period of its own in the edits and on the time axis, the
    // last day until a chosen channel proposes its own: never the edits' 01.01.2000 nor the
    // axis' default beginning of 1970.
    const QDateTime now = clockNow();
    ui->edtDtToArchChannel->setDateTime(now);
    ui->edtDtFromArchChannel->setDateTime(now.addDays(-1));
    ui->archPlot->setAxisScale(QwtPlot::xBottom,
                               double(ui->edtDtFromArchChannel->dateTime().toSecsSinceEpoch()),
                               double(ui->edtDtToArchChannel->dateTime().toSecsSinceEpoch()));
    selectedRowsBefore = 0;
    fillArchiveTable();
}

GraphFormArchiveChannels::~GraphFormArchiveChannels()
{
    // Runs in the destructor's body, while the plot still exists: the members go after the body
    // and the child widgets later still, in the base destructor.
    dropCurves();
}

void GraphFormArchiveChannels::dropCurves()
{
    // Our curves leave the plot before it deletes what else it holds, so nothing is freed
    // twice.
    for (DiscontinuousCurve *curve : qAsConst(curves)) {
        curve->detach();
        delete curve;
    }
    // Emptied so that a second call, such as the destructor's after a refill, meets no freed
    // pointers.
    curves.clear();
    ui->archPlot->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
}

void GraphFormArchiveChannels::fillArchiveTable()
{
    // The list and the table are refilled together, since a row number is used as an index into
    // the list. A failed read is logged, and the channels read up to then are still shown.
    channels.clear();
    if (!loadDeletedChannels(channels))
        writeDebugLogByType(QStringLiteral("Archive channels: the deleted channels could not be "
                                           "read whole, %1 found")
                                .arg(channels.size()),
                            0);
    ArchiveChannelDialog::fillTable(ui->tableArchChannels, channels);
    // The refilled table counts as having no row chosen, so the next click on a single row
    // proposes a period again.
    selectedRowsBefore = 0;
    dropCurves();
}

QVector<DeletedChannelInfo> GraphFormArchiveChannels::chosenChannels() const
{
    QVector<DeletedChannelInfo> chosen;
    // The selection holds one item per cell, so only column 0 counts. Two rows chosen in a table
    // of three columns give six items but two records. The bounds check drops rows that have no
    // record.
    for (const QTableWidgetItem *item : ui->tableArchChannels->selectedItems())
        if (item->column() == 0 && item->row() >= 0 && item->row() < channels.size())
            chosen.append(channels.at(item->row()));
    return chosen;
}

void GraphFormArchiveChannels::on_tableArchChannels_cellClicked(int row, int)
{
    // At least 1, as the number of selected cells is divided by it to get the number of rows.
    const int columns = qMax(1, ui->tableArchChannels->columnCount());
    const int selected = ui->tableArchChannels->selectedItems().size() / columns;
    // Only a click that goes from no chosen row to one proposes a period. Adding a second row, or
    // moving from one row to another, leaves the dates as they are, so a period typed by hand
    // survives.
    if (selected == 1 && selectedRowsBefore == 0 && row >= 0 && row < channels.size()) {
        const DeletedChannelInfo &channel = channels.at(row);
        const QDateTime monthBefore = channel.to.addMonths(-1);
        ui->edtDtToArchChannel->setDateTime(channel.to);
        // The last month of the channel's life, cut at its beginning. For a channel of 10.03 to
        // 25.03 the month before is 25.02, earlier than its start, so the period begins on 10.03;
        // had it started on 01.01, the period would begin on 25.02.
        ui->edtDtFromArchChannel->setDateTime(
            monthBefore.toSecsSinceEpoch() < channel.from.toSecsSinceEpoch() ? channel.from
                                                                             : monthBefore);
    }
    selectedRowsBefore = ui->tableArchChannels->selectedItems().size() / columns;
}

void GraphFormArchiveChannels::on_btnShowArchGraph_clicked()
{
    static const QVector<Qt::GlobalColor> colours {
        Qt::red,       Qt::green,    Qt::blue,     Qt::cyan,        Qt::magenta,    Qt::darkRed,
        Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow, Qt::black};
    // The old curves go before the selection is looked at, so they are gone even when no row is
    // chosen.
    dropCurves();
    const QVector<DeletedChannelInfo> chosen = chosenChannels();
    if (chosen.isEmpty())
        return;
    const QDateTime from = ui->edtDtFromArchChannel->dateTime();
    const QDateTime to = ui->edtDtToArchChannel->dateTime();
    // The limits start crossed. If no channel yields an extreme they stay so, which the check
    // after the loop takes as no data.
    double lower = 327.68;
    double upper = -327.68;
    for (int i = 0; i < chosen.size(); ++i) {
        auto *curve = new DiscontinuousCurve(chosen.at(i).name);
        // Listed as soon as it is made: dropCurves frees the curves through this list.
        curves.append(curve);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        QVector<double> times;
        QVector<double> values;
        // NaN stands for a missing extreme; a channel that ends with it has no say in the value
        // axis.
        double minimum = std::nan("");
        double maximum = std::nan("");
        // A failed read is logged and the loop goes on, so the other channels are still drawn and
        // the curves keep the order of the chosen records.
        if (!loadChannelValuesFromDB(times, values, chosen.at(i).id, from, to, minimum, maximum))
            writeDebugLogByType(
                QStringLiteral("Archive channels: the values of channel %1 could not be read")
                    .arg(chosen.at(i).id),
                0);
        curve->setSamples(times, values);
        // Colour and width run in step: channel 0 is red and 2 wide, channel 1 green and 3,
        // channel 2 blue and 4, channel 3 cyan and 2 again. With twelve colours and three widths,
        // channel 12 gets the same pen as channel 0.
        curve->setPen(QPen(colours.at(i % colours.size()), i % 3 + 2));
        curve->attach(ui->archPlot);
        if (!std::isnan(minimum) && minimum < lower)
            lower = minimum;
        if (!std::isnan(maximum) && maximum > upper)
            upper = maximum;
    }
    auto *legend = new QwtLegend();
    legend->setDefaultItemMode(QwtLegendData::ReadOnly);
    // The plot owns the legend and deletes the one of the previous drawing when it gets the new
    // one.
    ui->archPlot->insertLegend(legend, QwtPlot::BottomLegend);
    ui->archPlot->setAxisScale(QwtPlot::xBottom, double(from.toSecsSinceEpoch()),
                               double(to.toSecsSinceEpoch()));
    if (lower > upper) {
        // No chosen channel has a value in the period: the axis finds its own range.
        ui->archPlot->setAxisAutoScale(QwtPlot::yLeft);
    } else {
        // A constant value is widened first, then gets the common margin: 20 alone gives an axis
        // of 19 to 21, while 18 to 24 gives 17.5 to 24.5.
        if (lower == upper) {
            lower -= 0.5;
            upper += 0.5;
        }
        ui->archPlot->setAxisScale(QwtPlot::yLeft, lower - 0.5, upper + 0.5);
    }
    ui->archPlot->replot();
}

void GraphFormArchiveChannels::buildCommonGrid(const QVector<QVector<double>> &times,
                                               const QVector<QVector<double>> &values,
                                               QVector<double> &grid,
                                               QVector<QVector<double>> &gridValues)
{
    // Joins all the time lists, sorts them and removes repeats: 10, 20 and 15, 20 become 10, 15,
    // 20. Each channel then gets a column as long as the grid, so gridValues[c][r] belongs to
    // grid[r]. The values must have one list for each list of times.
    grid.clear();
    for (const QVector<double> &own : times)
        grid += own;
    std::sort(grid.begin(), grid.end());
    // unique removes only equal neighbours, so the sort has to come first.
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    gridValues.clear();
    for (int c = 0; c < times.size(); ++c) {
        QVector<double> column;
        column.reserve(grid.size());
        int start = 0;
        for (double t : qAsConst(grid))
            column.append(SSeriesRecord::valueAtTime(times.at(c), values.at(c), t, start));
        gridValues.append(column);
    }
}

void GraphFormArchiveChannels::loadGrid(const QVector<DeletedChannelInfo> &chosen,
                                        QVector<double> &grid,
                                        QVector<QVector<double>> &gridValues) const
{
    QVector<QVector<double>> times(chosen.size());
    QVector<QVector<double>> values(chosen.size());
    for (int i = 0; i < chosen.size(); ++i) {
        // The extremes are taken because the call wants them; the reports do not use them.
        double minimum = 0;
        double maximum = 0;
        if (!loadChannelValuesFromDB(times[i], values[i], chosen.at(i).id,
                                     ui->edtDtFromArchChannel->dateTime(),
                                     ui->edtDtToArchChannel->dateTime(), minimum, maximum))
            writeDebugLogByType(
                QStringLiteral("Archive channels: the values of channel %1 could not be read")
                    .arg(chosen.at(i).id),
                0);
    }
    // A channel that could not be read keeps its place, so column c of the grid still belongs to
    // chosen[c].
    buildCommonGrid(times, values, grid, gridValues);
}

void GraphFormArchiveChannels::on_btnMakeArchReport_clicked()
{
    const QVector<DeletedChannelInfo> chosen = chosenChannels();
    if (chosen.isEmpty())
        return;
    const QString proposed = pathOrProgramDir(programDirPath()) + QStringLiteral("/archive_")
        + ui->edtDtFromArchChannel->dateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm_"))
        + ui->edtDtToArchChannel->dateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm"));
    QString filter;
    QString fileName = messageBoxes()->getSaveFileName(
        this, QStringLiteral("Выбор папки для сохранения отчетов"), proposed,
        tr("Excel files (*.xlsx);; Graphic Files(*.png);; PDF files(*.pdf)"), &filter);
    // An empty name means the dialog was cancelled, which ends the report without a message.
    if (fileName.isEmpty())
        return;
    // Lower case, so "report.XLSX" counts as xlsx. "report" with the PDF filter becomes
    // "report.pdf", while "report.txt" is refused rather than renamed.
    QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix != QLatin1String("xlsx") && suffix != QLatin1String("png")
        && suffix != QLatin1String("pdf")) {
        // A name typed without one of the three: the kind chosen in the filter.
        const QString chosenKind = filter.contains(QLatin1String("*.png")) ? QStringLiteral("png")
            : filter.contains(QLatin1String("*.pdf"))                      ? QStringLiteral("pdf")
                                                                           : QStringLiteral("xlsx");
        if (!suffix.isEmpty()) {
            messageBoxes()->warning(this, reportTitle,
                                    QStringLiteral("Отчет не сохранен: файл должен быть xlsx, png "
                                                   "или pdf:\n")
                                        + fileName);
            return;
        }
        suffix = chosenKind;
        fileName += QLatin1Char('.') + suffix;
    }
    // From here the suffix is one of the three kinds, so the last branch can only be pdf. The
    // writers report failure by their result, and one warning serves them all.
    bool written = false;
    if (suffix == QLatin1String("xlsx"))
        written = writeSpreadsheet(fileName, chosen);
    else if (suffix == QLatin1String("png"))
        written = writePicture(fileName);
    else
        written = writePdf(fileName, chosen);
    if (!written)
        messageBoxes()->warning(this, reportTitle,
                                QStringLiteral("Отчет не сохранен в файл ") + fileName);
}

bool GraphFormArchiveChannels::writeSpreadsheet(const QString &fileName,
                                                const QVector<DeletedChannelInfo> &chosen)
{
    ReportSaverExcel saver(fileName);
    QVector<double> grid;
    QVector<QVector<double>> gridValues;
    loadGrid(chosen, grid, gridValues);
    QStringList names;
    QStringList serials;
    for (const DeletedChannelInfo &channel : chosen) {
        names << channel.name;
        serials << channel.serial;
    }
    // The period the operator chose, which the rows are of.
    saver.beginDataOnly(QStringLiteral("Архивный"), names, serials,
                        ui->edtDtFromArchChannel->dateTime(), ui->edtDtToArchChannel->dateTime());
    // The grid is stored by channel but written by time, so one row is gathered across the
    // columns. Two channels on three times give three rows of two values, in the order of names
    // and serials.
    QVector<double> row(chosen.size());
    for (int r = 0; r < grid.size(); ++r) {
        for (int c = 0; c < chosen.size(); ++c)
            row[c] = gridValues.at(c).at(r);
        saver.writeDataRows(grid.at(r), row);
    }
    return saver.finish();
}

bool GraphFormArchiveChannels::writePicture(const QString &fileName)
{
    QImage picture(800, 600, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the picture before
        // it is saved.
        QPainter painter(&picture);
        QwtPlotRenderer renderer;
        // The plot's own background is left out, so the white fill shows through.
        renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
        renderer.render(ui->archPlot, &painter, QRectF(0, 0, 800, 600));
    }
    // The format name comes from the suffix; the temporary bytes it points into live until save
    // returns.
    return picture.save(fileName, QFileInfo(fileName).suffix().toUpper().toLatin1().constData());
}

bool GraphFormArchiveChannels::writePdf(const QString &fileName,
                                        const QVector<DeletedChannelInfo> &chosen)
{
    ReportSaverPdf pdf(fileName);
    // Leaves before the channel values are loaded when the document could not be started.
    if (!pdf.isActive())
        return false;
    pdf.setDelta(15, 0.15);
    QVector<double> grid;
    QVector<QVector<double>> gridValues;
    loadGrid(chosen, grid, gridValues);
    const double from = double(ui->edtDtFromArchChannel->dateTime().toSecsSinceEpoch());
    const double to = double(ui->edtDtToArchChannel->dateTime().toSecsSinceEpoch());
    // Six channels to a table: fourteen give tables of six, six and two. A new page is begun
    // before each table but the first, so the document does not open with an empty one.
    for (int first = 0; first < chosen.size(); first += 6) {
        if (first > 0)
            pdf.newPage();
        QStringList headers;
        QVector<int> columns;
        for (int c = first; c < qMin(int(chosen.size()), first + 6); ++c) {
            headers << chosen.at(c).name;
            // Column numbers count over all the chosen channels, not within the page, because the
            // whole grid is passed each time; every table thus has the same times.
            columns << c;
        }
        pdf.writeTable(headers, columns, grid, gridValues, QStringLiteral("Архивный отчет"), from,
                       to);
    }
    return pdf.finish();
}

void GraphFormArchiveChannels::on_btnArchCancel_clicked()
{
    close();
}
