/*
 * Shows one graph at a time: binds a graph model to the window, draws a curve record for each of
 * its channels on a Qwt plot and lets the user edit the series, axis ranges and export settings.
 * setGraphModel is the entry point: it wires the model's signals, fills the controls, and has
 * buildGraphSerieses create the records and applyUserRights set what may be edited. Later changes
 * of the model or of a record start a short timer, and onReplotGraph then scales the axes and
 * repaints. The records, the table of axis kinds and the grid are shared state that clearGraph
 * must empty before each rebuild. Drags of channels onto the plot arrive through an event filter
 * on the application.
 */
#include "graphs/forms/graphform.h"

#include "ui_graphform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/helpers.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "graphs/forms/graphformarchivechannels.h"
#include "graphs/graphaxisrangemodel.h"
#include "graphs/graphmodel.h"
#include "graphs/plotitems.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "model/applicationhooks.h"
#include "users/user.h"

#include <QApplication>
#include <QCursor>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>

#include <algorithm>
#include <cmath>

namespace {
const QString channelMime = QStringLiteral("application/x-channel");
const QString graphLog = QStringLiteral("Graph");
const QString journalTimeFormat = QStringLiteral("hh:mm:ss dd.MM.yyyy");

// Times on the plot's bottom axis are whole seconds since 1970 in an unsigned 32-bit number, which
// reaches to early 2106. Both the view period and the period given to a record go through here, so
// they share one scale.
uint seconds(const QDateTime &t)
{
    return uint(t.toSecsSinceEpoch());
}

// The channel id of a drag: the bytes as ASCII up to the first zero byte, as a decimal number.
int mimeNumber(const QMimeData *data, bool *empty)
{
    // Null data and a missing channel format both end as an empty array, reported through the
    // flag. The flag is needed because the number alone cannot tell the cases apart: toInt gives 0
    // for empty text, for text that is no number and for a real "0". The bytes "12", zero, "7"
    // give 12.
    QByteArray bytes = data ? data->data(channelMime) : QByteArray();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    *empty = bytes.isEmpty();
    return QString::fromLatin1(bytes).toInt();
}

} // namespace

GraphForm::GraphForm(QWidget *parent) : IBaseDialog(parent), ui(new Ui::GraphForm)
{
    ui->setupUi(this);
    // Each settings tab scrolls across when the window is narrower than its rows, so the graph
    // page never makes the main window wider than a small screen; its rows keep their height
    // (they fit a small screen's height beside the plot). The scroll areas show the tab's own
    // background.
    for (QScrollArea *area : ui->graphSetupTab->findChildren<QScrollArea *>()) {
        // The viewport and the widget inside it each paint their own background, so both have to
        // be turned off before the tab shows through.
        area->viewport()->setAutoFillBackground(false);
        if (!area->widget())
            continue;
        area->widget()->setAutoFillBackground(false);
        // With the vertical bar off, rows that don't fit could not be reached, so the minimum
        // height below must cover them. It adds the horizontal bar's height because that bar takes
        // its room from the viewport: rows of 120 pixels and a bar of 15 need 135.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setMinimumHeight(area->widget()->minimumSizeHint().height()
                               + area->horizontalScrollBar()->sizeHint().height());
    }
    resetAxes();
    // Painted before a graph is bound, the plot shows the live hour it starts with.
    setUpTimeAxis();
    showViewPeriod();
    setAcceptDrops(true);
    // Drags count over the plot and its canvas only: they take the drag events there, all
    // other parts of the window leave them to the window, which takes none.
    ui->graphPlot->setAcceptDrops(true);
    ui->graphPlot->canvas()->setAcceptDrops(true);

    // This layout lies on top of the plot and holds the value labels of the records. The spacer
    // has to stay its last item: it takes up the free height and so keeps the labels at the top.
    auto *legend = new QVBoxLayout;
    legend->setContentsMargins(0, 30, 20, 0);
    plotSpacer = new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Expanding);
    legend->addItem(plotSpacer);
    ui->graphPlot->setLayout(legend);

    // Installed on the application, the filter sees the events of all its widgets, not just this
    // form's. That is why eventFilter compares the watched object before it acts.
    qApp->installEventFilter(this);

    // There is no series list until a graph is bound; setGraphModel puts the graph's own list
    // here. The channel combo doesn't depend on the graph and is filled once.
    ui->seriesList->setContainerList(nullptr);
    ui->sensorsCombo->setContainerList(IChannel::getChannelList());

    followTimer = new QTimer(this);
    followTimer->setObjectName(QStringLiteral("followTimer"));
    connect(followTimer, &QTimer::timeout, this, &GraphForm::moveCurrentGraph,
            Qt::UniqueConnection);
    followTimer->start(5000);

    ui->printersList->clear();
    ui->printersList->addItems(QPrinterInfo::availablePrinterNames());

    lastFollowTime = QDateTime::fromSecsSinceEpoch(0);
    ui->btnAddArchiveChannel->hide();
    // Being single-shot and restarted by each start call, this timer merges a burst of changes
    // into one redraw: with 500 ms, signals at 0, 200 and 400 ms lead to a single onReplotGraph at
    // about 900 ms.
    replotTimer = new QTimer(this);
    replotTimer->setObjectName(QStringLiteral("replotTimer"));
    replotTimer->setSingleShot(true);
    connect(replotTimer, &QTimer::timeout, this, &GraphForm::onReplotGraph, Qt::UniqueConnection);

    easyReportTimer = new QTimer(this);
    easyReportTimer->setObjectName(QStringLiteral("easyReportTimer"));
    easyReportTimer->setSingleShot(true);
    joinGraphWindows();
}

// The order matters: clearGraph works on the plot through ui, so ui has to be deleted after it.
GraphForm::~GraphForm()
{
    leaveGraphWindows();
    // The application drops the event filter by itself; the one window may go while the
    // application object is being destroyed.
    clearGraph();
    delete grid;
    delete ui;
}

GraphForm *GraphForm::instance()
{
    return IBaseDialog::sharedInstance<GraphForm>();
}

// An object that is not a GraphModel becomes null in the cast, and setGraphModel then hides the
// form. The second argument is not used. Opening a graph this way counts as a viewing and goes
// into the journal.
void GraphForm::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setGraphModel(qobject_cast<GraphModel *>(object), true);
}

GraphModel *GraphForm::getGraphModel() const
{
    return graphModel;
}

// Binds the form to a graph, or hides it for null. It is also called again for the graph already
// bound, when its series list changes, so each step must bear repeating: the old connections are
// cut first, and the controls are refilled from the model. writeJournal tells whether this binding
// is to be logged as a viewing.
void GraphForm::setGraphModel(GraphModel *graph, bool writeJournal)
{
    if (graphModel) {
        // Cuts the connections of the graph and of its series list separately, as they are two
        // senders. Otherwise a graph shown earlier would go on triggering updates of the form.
        disconnect(graphModel, nullptr, this, nullptr);
        disconnect(&graphModel->getSeriesList(), nullptr, this, nullptr);
    }
    graphModel = graph;
    if (!graphModel) {
        hide();
        return;
    }
    connect(graphModel, &IDBParamContainer::changed, this, &GraphForm::updateGraph,
            Qt::UniqueConnection);
    connect(graphModel, &IDBParamContainer::deleted, this, &GraphForm::onGraphDeleted,
            Qt::UniqueConnection);
    connect(&graphModel->getSeriesList(), &DBParamContainerList::updated, this,
            &GraphForm::updateSeriesesList, Qt::UniqueConnection);

    ui->seriesList->setContainerList(&graphModel->getSeriesList());
    // The editor is emptied because the series it held may belong to the graph bound before, or
    // may just have been removed from this one.
    ui->seriesEdit->setSeries(nullptr);

    refreshAutoExportPage();
    updateRangeTable();
    on_graphSetupTab_currentChanged(ui->graphSetupTab->currentIndex());
    // The model keeps the interval as seconds, the editor shows a time of day: 90 becomes
    // 00:01:30. QTime wraps at midnight, so 90000 seconds would show as 01:00:00.
    ui->edt_deltaDt->setTime(QTime(0, 0).addSecs(graphModel->getAutoExportDeltaDt()));
    ui->edt_deltaValue->setValue(graphModel->getAutoExportDeltaValue());

    // The slot is called by hand because the scroll bar's value has not changed here, so the bar
    // itself sends no signal for the newly bound graph.
    if (!currentGraphMode)
        on_graphScrollBar_valueChanged(ui->graphScrollBar->value());

    buildGraphSerieses(writeJournal);
    updateGraph();

    applyUserRights();
    followReportOfGraph();
}

// Splits the controls between two rights. applyRights handles the editing page; the printing and
// export controls here follow the report right, except the export path, which belongs to the
// graph's settings and follows the graph right.
void GraphForm::applyUserRights()
{
    User *user = User::currentUser();
    const bool editGraphs = user->canEditGraphs();
    const bool editReports = user->canEditReports();
    applyRights(editGraphs, editReports);
    for (QWidget *w :
         {static_cast<QWidget *>(ui->btnEasyReport), static_cast<QWidget *>(ui->exportButton),
          static_cast<QWidget *>(ui->printGraphButton), static_cast<QWidget *>(ui->monochromePrint),
          static_cast<QWidget *>(ui->selectPathButton), static_cast<QWidget *>(ui->printersList)})
        w->setEnabled(editReports);
    ui->exportPathEdit->setEnabled(editGraphs);
}

bool GraphForm::currentUserMayEdit() const
{
    return User::currentUser()->canEditGraphs();
}

void GraphForm::followCurrentUser()
{
    // A window bound under the user before shows the rights of the one now logged in.
    if (graphModel)
        applyUserRights();
}

// Rebuilds the plot from nothing: old records go, axes are handed out again in the order of the
// series, and each series with a known channel and a free axis gets a record. Without a graph it
// leaves an empty plot with a time axis and a grid.
void GraphForm::buildGraphSerieses(bool writeJournal)
{
    clearGraph();
    QwtPlot *plot = ui->graphPlot;
    setUpTimeAxis();

    const QDateTime startTime = getViewStart();
    const QDateTime endTime = getViewEnd();
    const uint start = seconds(startTime);
    const uint end = seconds(endTime);

    if (graphModel) {
        // A return inside this lambda skips just the one series; the others are still drawn.
        graphModel->getSeriesList().forEachType([&](SeriesModel *series) {
            IChannel *channel = IChannel::getChannelList()->getById(series->getChannelID());
            if (!channel) {
                writeDebugLog(QStringLiteral("GraphForm::selectGraph. Have not channel id=%1 for "
                                             "graph=%2")
                                  .arg(series->getChannelID())
                                  .arg(graphModel->getId()),
                              graphLog, 0);
                return;
            }
            const QString kind = channel->getKindKey();
            const int axis = getAxisForKind(kind);
            // 4 is one past Qwt's last axis number and means that no axis is left. The plot has
            // two value axes, so a series of a third channel kind is logged and left out.
            if (axis == 4) {
                writeDebugLog(QStringLiteral("MainWindow::selectGraph. To much different types of "
                                             "axis for graph with id=%1")
                                  .arg(graphModel->getId()),
                              graphLog, 0);
                return;
            }
            // A fixed range can be set at once, since it doesn't depend on the data. An automatic
            // one has to wait for values. The extremes start inverted, so that any value between
            // -32000 and 32000 replaces both; while dataMin is still above dataMax, onReplotGraph
            // knows that no value has come.
            if (GraphAxisRangeModel *range = graphModel->getAxisRange(kind)) {
                if (!range->getIsAuto())
                    plot->setAxisScale(axis, range->getMin(), range->getMax());
                range->dataMin = 32000.0;
                range->dataMax = -32000.0;
            }
            plot->enableAxis(axis, true);

            const int yAxis = getSeriesAxis(series);
            const bool showPoints = graphModel->getShowPoint();
            // The live view creates the record without a period, the period view passes the bounds
            // in seconds.
            SSeriesRecord *record = currentGraphMode
                ? new SSeriesRecord(series, channel, plot, yAxis, showPoints, nullptr)
                : new SSeriesRecord(series, channel, start, end, plot, yAxis, showPoints, nullptr);
            // A record that changes asks for a delayed redraw through onSeriesUpdated. This is the
            // way new values reach the axis scaling.
            connect(record, &SSeriesRecord::changed, this, &GraphForm::onSeriesUpdated,
                    Qt::UniqueConnection);

            QLayout *legend = plot->layout();
            // Taking the spacer out and adding it again after the label keeps it last. removeItem
            // doesn't delete it, so the same object can be reused for each series.
            legend->removeItem(plotSpacer);
            if (record->valueLabel) {
                legend->addWidget(record->valueLabel);
                record->valueLabel->show();
                legend->setAlignment(record->valueLabel, Qt::AlignRight | Qt::AlignTop);
            }
            legend->addItem(plotSpacer);

            // A second series of the same channel takes the entry; the first is deleted.
            delete seriesRecords.value(channel->getId());
            seriesRecords[channel->getId()] = record;
        });
    }

    // Rebuilds caused by a change of the series list pass false here, so the journal records
    // viewings and not each edit.
    if (graphModel && writeJournal) {
        LogProcessor *log = &logProcessor;
        if (currentGraphMode) {
            log->addLog(graphModel->getId(), QStringLiteral("Просмотр графика за последний час"),
                        QJsonObject());
        } else {
            QJsonObject args;
            args.insert(QStringLiteral("FromDT"), startTime.toString(journalTimeFormat));
            args.insert(QStringLiteral("ToDT"), endTime.toString(journalTimeFormat));
            log->addLog(graphModel->getId(),
                        QStringLiteral("Просмотр графика с %{FromDT}% по %{ToDT}%"), args);
        }
    }
    if (currentGraphMode)
        ui->graphScrollBar->hide();
    else
        fitStep();

    // The records set the time axis to their period once their answers are in. Until then,
    // and for good without a record, the axis shows the period chosen, never its default
    // beginning of 1970: the live hour, or in period mode the first step of the period (or
    // all of it without a record, as there is nothing to page through).
    if (currentGraphMode || seriesRecords.isEmpty())
        showViewPeriod();
    // clearGraph has deleted the previous grid, so a new one is attached with each build.
    grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->setMajorPen(QPen(Qt::black, 0, Qt::DotLine));
    grid->setMinorPen(QPen(Qt::gray, 0, Qt::DotLine));
    grid->attach(plot);
    plot->replot();
}

// Safe to repeat: the plot owns its scale draw and deletes the previous one when a new one is set.
void GraphForm::setUpTimeAxis()
{
    QwtPlot *plot = ui->graphPlot;
    plot->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw);
    plot->setAxisLabelRotation(QwtPlot::xBottom, -50.0);
    plot->setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft);
}

void GraphForm::showViewPeriod()
{
    ui->graphPlot->setAxisScale(QwtPlot::xBottom, seconds(getViewStart()), seconds(getViewEnd()));
}

// Takes everything off the plot and forgets the axes and records. It must run before a graph's
// series disappear, because the records are built on them.
void GraphForm::clearGraph()
{
    // The false stops Qwt from deleting the items it detaches. The grid is one of them and is
    // deleted below, so automatic deletion would free it twice.
    ui->graphPlot->detachItems(QwtPlotItem::Rtti_PlotItem, false);
    resetAxes();
    // The map is emptied before the records are destroyed, so code that runs during their
    // destruction finds no pointer to a dead record in it.
    const QList<SSeriesRecord *> records = seriesRecords.values();
    seriesRecords.clear();
    qDeleteAll(records);
    delete grid;
    grid = nullptr;
}

// Frees both value axes for the next build. The right one is switched off because a graph with a
// single channel kind doesn't need it; buildGraphSerieses switches it on again for a second kind.
void GraphForm::resetAxes()
{
    ui->graphPlot->enableAxis(QwtPlot::yRight, false);
    for (QString &kind : axisKinds)
        kind.clear();
}

// Returns the axis of a channel kind and claims a free one on first use, so the call changes
// state. The first kind gets 0 (left), the second 1 (right), a repeated kind its earlier axis, and
// a third kind gets 4, meaning none. The order of the series thus decides which kind stands on the
// left.
int GraphForm::getAxisForKind(const QString &kind)
{
    if (axisKinds[0].isEmpty()) {
        axisKinds[0] = kind;
        ui->graphPlot->setAxisScaleDraw(QwtPlot::yLeft, makeKindScaleDraw(kind));
        return 0;
    }
    if (axisKinds[0] == kind)
        return 0;
    if (!axisKinds[1].isEmpty())
        return axisKinds[1] == kind ? 1 : 4;
    axisKinds[1] = kind;
    ui->graphPlot->setAxisScaleDraw(QwtPlot::yRight, makeKindScaleDraw(kind));
    return 1;
}

// Looks up the axis without claiming one, unlike getAxisForKind, which therefore has to run first
// for the same kind. The result is 4 when the channel is unknown or its kind has no axis.
int GraphForm::getSeriesAxis(SeriesModel *series)
{
    IChannel *channel = IChannel::getChannelList()->getById(series->getChannelID());
    if (!channel) {
        writeDebugLogByType(QStringLiteral("GraphForm.AddHistory.Wrong channel %1 for series %2.")
                                .arg(series->getChannelID())
                                .arg(series->getId()),
                            0, 0);
        return 4;
    }
    for (int axis = 0; axis < 4; ++axis)
        if (axisKinds[axis] == channel->getKindKey())
            return axis;
    writeDebugLogByType(QStringLiteral("GraphForm.AddHistory.Have not axis for channel %1, series "
                                       "%2.")
                            .arg(series->getChannelID())
                            .arg(series->getId()),
                        0, 0);
    return 4;
}

// Returns a new object that the caller must hand to the plot, which then owns it.
QwtScaleDraw *GraphForm::makeKindScaleDraw(const QString &kind)
{
    if (kind == QLatin1String("discrete"))
        return new DiscreteScaleDraw;
    return new QwtScaleDraw;
}

// Copies the graph's settings into the controls, on binding and after each change of the model. It
// doesn't rebuild the records; it just schedules a redraw.
void GraphForm::updateGraph()
{
    if (!graphModel)
        return;
    ui->graphNameEdit->setText(graphModel->getCaption());
    ui->graphPlot->setTitle(graphModel->getCaption());
    ui->chkShowPoint->setChecked(graphModel->getShowPoint());
    ui->autoReportAsPdf->setChecked(graphModel->getAutoExportPdf());
    ui->edt_deltaDt->setTime(QTime(0, 0).addSecs(graphModel->getAutoExportDeltaDt()));
    ui->edt_deltaValue->setValue(graphModel->getAutoExportDeltaValue());
    ui->edt_deltaDt->setVisible(true);
    ui->edt_deltaValue->setVisible(true);

    // The notification groups, found in the registry by their type name: the notifications
    // stand beside the graphs, not below them.
    QHash<int, QString> groups;
    forEachApplicationObject([&groups](IDBParamContainer *object) {
        if (object->getTypeName() == QLatin1String("InformerFilter"))
            groups.insert(object->getId(), object->getCaption());
    });
    QComboBox *combo = ui->cmbReportEmailClients;
    combo->clear();
    // Id 0 stands for no mailing and sits at index 0. The groups come from a hash, in no fixed
    // order, so the stored choice is found by its id. If the stored group is gone, say 7 when just
    // 3 and 5 exist, the combo falls back to index 0.
    combo->addItem(QStringLiteral("Нет рассылки"), 0);
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
        combo->addItem(it.value(), it.key());
    const int chosen = graphModel->getAutoExportEmailClients();
    combo->setCurrentIndex(groups.contains(chosen) ? combo->findData(chosen, Qt::UserRole) : 0);

    replotTimer->start(500);
}

void GraphForm::onGraphDeleted()
{
    // The graph took its series with it: no record may keep pointing at them.
    clearGraph();
    setGraphModel(nullptr, true);
}

// Binds the same graph again, which rebuilds the records and the range table to match the new
// list. The false keeps this out of the viewing journal.
void GraphForm::updateSeriesesList()
{
    setGraphModel(graphModel, false);
}

void GraphForm::onSeriesUpdated()
{
    replotTimer->start(500);
}

// Fits the axes to what the records hold now, then repaints. Kinds with a fixed range keep the
// scale set in buildGraphSerieses or onItemChanged; automatic ones are computed here from all
// records of the kind.
void GraphForm::onReplotGraph()
{
    replotTimer->stop();
    if (!graphModel)
        return;
    QwtPlot *plot = ui->graphPlot;
    if (seriesRecords.isEmpty())
        showViewPeriod();
    const QMap<int, SSeriesRecord *> records = seriesRecords;
    for (SSeriesRecord *record : records) {
        if (!record->channel)
            continue;
        const QString kind = record->channel->getKindKey();
        GraphAxisRangeModel *range = graphModel->getAxisRange(kind);
        // Each record sets the time axis in turn, so the last one decides. The map runs in rising
        // channel id, which makes that the record with the highest id.
        plot->setAxisScale(QwtPlot::xBottom, record->periodFrom, record->periodTo);
        if (range && range->getIsAuto()) {
            const int axis = getAxisForKind(kind);
            // Records of one kind share an axis, so their extremes are merged in the range model.
            // They are not reset here but in buildGraphSerieses, so between rebuilds the merged
            // range can grow but this code doesn't shrink it.
            if (record->minValue < range->dataMin)
                range->dataMin = record->minValue;
            if (record->maxValue > range->dataMax)
                range->dataMax = record->maxValue;
            if (range->dataMin > range->dataMax) {
                // No value in the period: the axis keeps the range it is given, the right
                // way up, instead of the "nothing seen" extremes.
                const bool given = range->getMin() < range->getMax();
                plot->setAxisScale(axis, given ? range->getMin() : 0.0,
                                   given ? range->getMax() : 100.0);
            } else {
                // A fortieth of the span is left free on each side, so that curves don't touch the
                // edge: values from 10 to 50 give a margin of 1 and an axis from 9 to 51.
                const double margin = (range->dataMax - range->dataMin) / 40.0;
                plot->setAxisScale(axis, range->dataMin - margin, range->dataMax + margin);
            }
        }
    }
    plot->replot();
}

// Builds one row per channel kind, not per series, because series of the same kind share an axis
// and its range. A kind without a range model shows 0 to 100, the scale onItemChanged also uses in
// that case. The caller takes care of the model that the table held before.
QStandardItemModel *GraphForm::getRangeModel()
{
    auto *model = new QStandardItemModel(0, 4, this);
    model->setHorizontalHeaderLabels({QStringLiteral("Ось"), QStringLiteral("Авто"),
                                      QStringLiteral("Минимум"), QStringLiteral("Максимум")});
    if (graphModel) {
        QStringList kinds;
        graphModel->getSeriesList().forEachType([&](SeriesModel *series) {
            IChannel *channel = IChannel::getChannelList()->getById(series->getChannelID());
            if (!channel || kinds.contains(channel->getKindKey()))
                return;
            kinds.append(channel->getKindKey());
            auto *name = new QStandardItem(channel->getKindCaption());
            name->setEditable(false);
            // The series id is the way back from a row to its kind: onItemChanged goes from this
            // id to the series, its channel and the channel's kind. Any series of the kind would
            // do.
            name->setData(series->getId(), Qt::UserRole);
            GraphAxisRangeModel *range = graphModel->getAxisRange(channel->getKindKey());
            // A check box, never the words "true" and "false" of a bool shown as text.
            auto *isAuto = new QStandardItem;
            isAuto->setEditable(false);
            isAuto->setCheckable(true);
            isAuto->setCheckState(range && range->getIsAuto() ? Qt::Checked : Qt::Unchecked);
            auto *min = new QStandardItem;
            min->setData(range ? range->getMin() : 0.0, Qt::EditRole);
            auto *max = new QStandardItem;
            max->setData(range ? range->getMax() : 100.0, Qt::EditRole);
            model->appendRow({name, isAuto, min, max});
        });
    }
    // Connected after the rows are filled, so that filling them cannot be taken for an edit by the
    // user.
    connect(model, &QStandardItemModel::itemChanged, this, &GraphForm::onItemChanged,
            Qt::UniqueConnection);
    return model;
}

// The view doesn't delete a replaced model or its selection model, so both are remembered and
// deleted here, after the new model is in place. On the first call both are null, which delete
// allows.
void GraphForm::updateRangeTable()
{
    QAbstractItemModel *old = ui->diapTable->model();
    QItemSelectionModel *oldSelection = ui->diapTable->selectionModel();
    ui->diapTable->setModel(getRangeModel());
    delete oldSelection;
    delete old;
}

// Carries an edit in the range table over to the range model and the plot. An edit is dropped when
// the row's series or channel no longer exists.
void GraphForm::onItemChanged(QStandardItem *item)
{
    if (!graphModel || !item || !item->model())
        return;
    QStandardItemModel *model = item->model();
    const int row = item->row();
    const int seriesId = model->item(row, 0)->data(Qt::UserRole).toInt();
    SeriesModel *series = graphModel->getSeriesList().getById(seriesId);
    IChannel *channel
        = series ? IChannel::getChannelList()->getById(series->getChannelID()) : nullptr;
    if (!channel)
        return;
    const QString kind = channel->getKindKey();
    // The index in axisKinds is also the Qwt axis number. A kind that got no axis ends as 4; its
    // range is still stored below, but no scale is set for it.
    const auto found = std::find(axisKinds.begin(), axisKinds.end(), kind);
    const int axis = found == axisKinds.end() ? 4 : int(found - axisKinds.begin());
    GraphAxisRangeModel *range = graphModel->getAxisRange(kind);
    QwtPlot *plot = ui->graphPlot;

    bool isAuto;
    double min;
    double max;
    // The discrete kind has a fixed scale: whatever was edited in its row, the range is stored as
    // not automatic, from -0.01 to 0.04.
    if (kind == QLatin1String("discrete")) {
        isAuto = false;
        min = -0.01;
        max = 0.04;
        if (!range) {
            plot->setAxisScale(axis, min, max);
            plot->replot();
            return;
        }
    } else if (!range) {
        plot->setAxisScale(axis, 0, 100);
        plot->replot();
        return;
    } else {
        isAuto = range->getIsAuto();
        min = range->getMin();
        max = range->getMax();
        // The edit of a bound clears "Авто" of the row; the signal of that change comes back
        // here with the row's values already taken.
        const QSignalBlocker block(model);
        switch (item->column()) {
        case 1:
            isAuto = item->checkState() == Qt::Checked;
            break;
        case 2:
            // Bounds are kept as whole numbers, with halves rounded away from zero: 2.5 is stored
            // as 3 and -2.5 as -3. Entering a bound also ends automatic scaling, since the two
            // exclude each other.
            min = std::round(item->data(Qt::EditRole).toDouble());
            isAuto = false;
            model->item(row, 1)->setCheckState(Qt::Unchecked);
            break;
        case 3:
            max = std::round(item->data(Qt::EditRole).toDouble());
            isAuto = false;
            model->item(row, 1)->setCheckState(Qt::Unchecked);
            break;
        default:
            break;
        }
    }
    range->setIsAuto(isAuto);
    range->setMin(min);
    range->setMax(max);
    if (axis < 4) {
        // The current bounds are set first and automatic scaling is switched on after that,
        // because setAxisScale turns it off. It lasts until the next onReplotGraph, which sets
        // explicit bounds with a margin.
        if (isAuto) {
            const QwtScaleDiv div = plot->axisScaleDiv(axis);
            plot->setAxisScale(axis, div.lowerBound(), div.upperBound());
            plot->setAxisAutoScale(axis, true);
        } else {
            plot->setAxisScale(axis, min, max);
        }
    }
    plot->replot();
}

// Starting an export for a range of dates needs the report right; changing the graph or its
// automatic export needs the graph right. The name is made read-only instead of disabled, so its
// text can still be selected. The template field is read-only for everyone.
void GraphForm::applyRights(bool editGraphs, bool editReports)
{
    for (QWidget *w :
         {static_cast<QWidget *>(ui->graphRangeStart), static_cast<QWidget *>(ui->graphRangeStop),
          static_cast<QWidget *>(ui->pushButtonNowExport)})
        w->setEnabled(editReports);
    for (QWidget *w :
         {static_cast<QWidget *>(ui->delGraphButton), static_cast<QWidget *>(ui->sensorsCombo),
          static_cast<QWidget *>(ui->addButton), static_cast<QWidget *>(ui->seriesEdit),
          static_cast<QWidget *>(ui->diapTable), static_cast<QWidget *>(ui->chkShowPoint),
          static_cast<QWidget *>(ui->autoExportEnabled),
          static_cast<QWidget *>(ui->autoReportAsExcel),
          static_cast<QWidget *>(ui->autoReportAsXml), static_cast<QWidget *>(ui->autoReportAsPdf),
          static_cast<QWidget *>(ui->autoExportPeriod),
          static_cast<QWidget *>(ui->autoExportNextTime),
          static_cast<QWidget *>(ui->exportNowButton),
          static_cast<QWidget *>(ui->autoExportCancelButton),
          static_cast<QWidget *>(ui->edt_deltaDt), static_cast<QWidget *>(ui->edt_deltaValue),
          static_cast<QWidget *>(ui->btnFilePath)})
        w->setEnabled(editGraphs);
    ui->graphNameEdit->setReadOnly(!editGraphs);
    ui->autoExportTemplate->setReadOnly(true);
    // "Сохранить" follows the edits of the page: nothing is edited right after binding.
    ui->autoExportSaveButton->setEnabled(false);
}

// Receives events of the whole application, so each case first checks the target. Apart from the
// wheel case, events are passed on to the base class even after they were handled here.
bool GraphForm::eventFilter(QObject *watched, QEvent *event)
{
    QwtPlot *plot = ui->graphPlot;
    QWidget *canvas = plot->canvas();
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == canvas) {
            const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
            if (QRect(QPoint(0, 0), plot->size()).contains(pos))
                showValuesAt(pos);
        }
        break;
    case QEvent::Wheel:
        // Returning true ends the event here, so turning the wheel over this widget doesn't reach
        // it.
        if (watched == ui->fastGraphDateSelect)
            return true;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Accepting the event tells Qt that a drop is possible at this place. Enter and move
        // events can share the cast because QDragEnterEvent derives from QDragMoveEvent.
        if ((watched == plot || watched == canvas) && dragSeriesEvent(watched, event))
            static_cast<QDragMoveEvent *>(event)->accept();
        break;
    case QEvent::Drop:
        if ((watched == plot || watched == canvas) && plot->isVisible())
            dropSeriesEvent(event);
        break;
    default:
        break;
    }
    return IBaseDialog::eventFilter(watched, event);
}

// Turns the horizontal position into a time for the legend and lets each record with a channel
// show its value there. The axis gives fractions of a second, which are cut off: 100.9 becomes
// 100.
void GraphForm::showValuesAt(const QPoint &point)
{
    const double t = ui->graphPlot->invTransform(QwtPlot::xBottom, point.x());
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(std::trunc(t)));
    // The program's locale (Russian), which the operator's machine had as its own; the
    // machine's here may be another.
    ui->dtLegend->setText(QLocale().toString(time, QLocale::LongFormat));
    for (SSeriesRecord *record : qAsConst(seriesRecords))
        if (record->channel)
            record->showValueAt(point, record->channel->getUnit());
}

// Channels dropped onto the plot, the series list and the graph itself.

bool GraphForm::hasSeriesOf(int channelId) const
{
    return graphModel && graphModel->getSeriesList().findIfType([channelId](SeriesModel *series) {
        return series->getChannelID() == channelId;
    });
}

// Decides whether a drag may be dropped. With fewer than two channels selected, the dragged number
// is a channel id, and the channel must exist, be new to the graph and fit on an axis. With more
// selected, the number has to equal the size of the selection: four selected channels need a
// dragged 4.
bool GraphForm::dragSeriesEvent(QObject *, QEvent *event)
{
    if (!graphModel || !User::currentUser()->canEditGraphs())
        return false;
    bool empty = false;
    const int number = mimeNumber(static_cast<QDropEvent *>(event)->mimeData(), &empty);
    if (empty)
        return false;
    const int n = channelSelection()->count();
    if (n < 2) {
        IChannel *channel = IChannel::getChannelList()->getById(number);
        return channel && !hasSeriesOf(number) && graphModel->canCreateAxis(channel->getKindKey());
    }
    return number == n;
}

void GraphForm::dropSeriesEvent(QEvent *event)
{
    auto *drop = static_cast<QDropEvent *>(event);
    bool empty = false;
    const int number = mimeNumber(drop->mimeData(), &empty);
    if (empty) {
        drop->ignore();
        return;
    }
    if (!graphModel)
        return;
    // The drag carries just one number, so for several channels the selection itself says which
    // ones to add.
    const QList<IChannel *> selection = channelSelection()->channels();
    const int n = selection.size();
    if (n < 2) {
        IChannel *channel = IChannel::getChannelList()->getById(number);
        if (channel && !hasSeriesOf(number) && graphModel->canCreateAxis(channel->getKindKey()))
            graphModel->createSeries(number);
    } else {
        for (int i = 0; i < n; ++i) {
            IChannel *channel = selection.at(i);
            // Both checks are made again for each channel, because a series created earlier in the
            // loop can change their outcome. Channels that fail are skipped and the rest are still
            // added.
            if (!channel || hasSeriesOf(channel->getId()))
                continue;
            if (graphModel->canCreateAxis(channel->getKindKey()))
                graphModel->createSeries(channel->getId());
        }
    }
    drop->acceptProposedAction();
}

void GraphForm::on_addButton_clicked()
{
    if (!graphModel)
        return;
    // When no series is created, the list and the editor keep what they show.
    if (SeriesModel *series = graphModel->createSeries(ui->sensorsCombo->getCurrentId())) {
        ui->seriesList->setCurrentObject(series);
        ui->seriesEdit->setSeries(series);
    }
}

// Shared by clicking and activating a row. The enabled state is set after the series, so the
// user's right has the last word on it.
void GraphForm::showSeriesInEditor()
{
    SeriesModel *series = SeriesModel::getList()->getById(ui->seriesList->getCurrentId());
    ui->seriesEdit->setSeries(series);
    ui->seriesEdit->setEnabled(User::currentUser()->canEditGraphs());
}

void GraphForm::on_seriesList_activated(const QModelIndex &)
{
    showSeriesInEditor();
}

void GraphForm::on_seriesList_clicked(const QModelIndex &)
{
    showSeriesInEditor();
}

// Tied to the click and not to the change of state: updateGraph sets the box from the model, and
// that must not be written back as an edit.
void GraphForm::on_chkShowPoint_clicked()
{
    if (graphModel)
        graphModel->setShowPoint(ui->chkShowPoint->isChecked());
}

void GraphForm::on_graphNameEdit_editingFinished()
{
    if (!graphModel)
        return;
    QString text = ui->graphNameEdit->text();
    // The call changes the text in place and reports whether it did. The field is then rewritten,
    // so that it shows the same name as the graph stores.
    if (replaceSpecialChars(text)) {
        QToolTip::showText(QCursor::pos(),
                           QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание."));
        ui->graphNameEdit->setText(text);
    }
    graphModel->setGraphName(text);
}

// Nothing is cleaned up here: when the graph is deleted, its deleted signal leads to
// onGraphDeleted, which clears the plot and hides the form.
void GraphForm::on_delGraphButton_clicked()
{
    if (graphModel)
        confirmDeleteApplicationObject(graphModel);
}

// Folds the settings away to leave more room for the plot, or opens them again. A height up to 100
// counts as folded; the folded height is limited to 20, about the tab bar alone. The index is
// negative when the double click hits no tab.
void GraphForm::on_graphSetupTab_tabBarDoubleClicked(int index)
{
    if (index < 0)
        return;
    QTabWidget *tabs = ui->graphSetupTab;
    if (tabs->height() <= 100) {
        tabs->setMaximumHeight(10000);
    } else {
        tabs->setMaximumHeight(20);
        tabs->setToolTip(QString());
    }
}

void GraphForm::on_btnAddArchiveChannel_clicked()
{
    // One window serves all calls. The guarded pointer turns null if the window is destroyed, and
    // the next click then creates a new one.
    static QPointer<GraphFormArchiveChannels> archive;
    if (!archive)
        archive = new GraphFormArchiveChannels();
    archive->setWindowModality(Qt::WindowModal);
    archive->show();
    archive->raise();
}

void GraphForm::archiveChanelAddToGraph(QVector<int>) { }
