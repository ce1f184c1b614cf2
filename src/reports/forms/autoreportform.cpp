/*
 * Exports due graphs one after another, driven by two single-shot timers. findTimer leads either
 * to the search for a due graph or to the export itself; checkTimer polls in between until the
 * bound graph's series have loaded. reportGraph() sits at the centre: it postpones the graph, or
 * binds it for its period and starts the polling. Every way out of a slot must arm one of the
 * timers again, mostly through search(), or the cycle would stop for good. currentState only
 * reports where the cycle stands; nothing here branches on it.
 */
#include "reports/forms/autoreportform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "polling/idevice.h"

#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace {
// 15 minutes, used both when device logs are still incomplete and when binding gave no series
// records.
const qint64 postponeSeconds = 900;
} // namespace

AutoReportForm::AutoReportForm(QWidget *parent) : GraphForm(parent)
{
    setObjectName(QStringLiteral("AutoReportForm"));
    hide();
    findTimer = new QTimer(this);
    findTimer->setObjectName(QStringLiteral("findTimer"));
    findTimer->setSingleShot(true);
    // The first look for a due graph comes a full search interval after construction, not at once.
    search();
}

AutoReportForm::~AutoReportForm()
{
    findTimer->stop();
    stopChecking();
}

GraphModel *AutoReportForm::reportedGraph() const
{
    return reportGraphModel.data();
}

// One timer serves two slots, so the former connection is dropped before the new one is made.
// Otherwise a timeout meant for the export would also run the search.
void AutoReportForm::runFindTimer(void (AutoReportForm::*slot)(), int ms)
{
    findTimer->stop();
    disconnect(findTimer, nullptr, this, nullptr);
    connect(findTimer, &QTimer::timeout, this, slot, Qt::UniqueConnection);
    findTimer->start(ms);
}

void AutoReportForm::search()
{
    currentState = State::Searching;
    runFindTimer(&AutoReportForm::onFindNewGraphTimer, searchIntervalMs);
}

// May be called with no check running. The pointer is nulled because reportGraph() makes a new
// timer only when it finds none.
void AutoReportForm::stopChecking()
{
    if (checkTimer) {
        checkTimer->stop();
        delete checkTimer;
        checkTimer = nullptr;
    }
}

void AutoReportForm::onFindNewGraphTimer()
{
    findTimer->stop();
    // One export at a time: the next due graph is looked for once this one is written.
    if (isExporting()) {
        search();
        return;
    }
    QList<GraphModel *> graphs;
    GraphModel::getList()->forEachType([&graphs](GraphModel *graph) { graphs.append(graph); });
    // By id, whatever order the user gave the list.
    std::sort(graphs.begin(), graphs.end(),
              [](GraphModel *a, GraphModel *b) { return a->getId() < b->getId(); });
    for (GraphModel *graph : qAsConst(graphs)) {
        if (!graph->isDeleted() && graph->isAutoExportTime()) {
            qCDebug(logCategoryInfo()).noquote() << graph->getCaption() << " NeedCreate REPORT";
            // Only the first due graph is taken. reportGraph() arms the next timer itself, so
            // search() must not follow here.
            reportGraph(graph);
            return;
        }
    }
    search();
}

bool AutoReportForm::chkDataIsLoadedFromDevices(GraphModel *graph, QString &channelName)
{
    bool ok = true;
    if (!graph)
        return ok;
    QList<SeriesModel *> series;
    graph->getSeriesList().forEachType([&series](SeriesModel *s) { series.append(s); });
    std::sort(series.begin(), series.end(),
              [](SeriesModel *a, SeriesModel *b) { return a->getId() < b->getId(); });
    for (SeriesModel *s : qAsConst(series)) {
        IChannel *channel = IChannel::getChannelList()->getById(s->getChannelID());
        if (!channel)
            continue;
        IDevice *device = channel->getDevice();
        if (!device || device->getTypeName() != QLatin1String("deviceRf"))
            continue;
        const int percent = channel->getLogPercentLoaded();
        const int state = channel->getDisplayState();
        // 99 percent is enough, and display state 4 passes whatever the percentage. The loop goes
        // on after a failure, so each incomplete channel is logged and the last one by series id
        // gives the name.
        if (percent > 98 || state == 4)
            continue;
        qCDebug(logCategoryInfo()).noquote()
            << "CH " << channel->getCaption() << "procent array loaded= " << percent
            << "; state=" << state;
        channelName = channel->getCaption();
        ok = false;
    }
    return ok;
}

void AutoReportForm::reportGraph(GraphModel *graph)
{
    if (!graph) {
        search();
        return;
    }
    qCDebug(logCategoryInfo()).noquote() << "  >>Function reportGraph " << graph->getCaption();
    QString channelName;
    if (!chkDataIsLoadedFromDevices(graph, channelName)) {
        graph->setAutoExportRetryTime(clockNow().addSecs(postponeSeconds));
        qCDebug(logCategoryWarning()) << "------ Not all data device - restart after 15 minut";
        logProcessor.addLog(graph->getId(),
                            QStringLiteral("Отчет не создан, ") + channelName
                                + QStringLiteral(": данные не все загружены из прибора."),
                            QJsonObject());
        search();
        return;
    }
    qCDebug(logCategoryInfo()) << "------ Build Graph ALL data OK ------------";
    if (graph->getAutoExportLastTime().toSecsSinceEpoch() == 0) {
        // Never exported: the schedule starts now instead of exporting since 1970.
        graph->setAutoExportLastTime(clockNow());
        search();
        return;
    }
    setCurrentGraphMode(false);
    const QDateTime from = graph->getAutoExportLastTime();
    const QDateTime to = graph->getAutoExportPieceEnd();
    // The period is set first, so that binding builds the records for it once.
    if (getGraphModel() != graph)
        setGraphModel(nullptr, false);
    setDateRange(from, to);
    setGraphModel(graph, false);
    if (getGraphModel() != graph) {
        // Refused: an export of this window is still running.
        search();
        return;
    }
    reportGraphModel = graph;
    hide();
    // Allows ten more waits after the first check: the count runs from 9 down to -1, and the
    // eleventh check, about 33 s after binding, goes on to the export even when some series have
    // not loaded.
    checkCountdown = 9;
    if (!checkTimer) {
        checkTimer = new QTimer(this);
        checkTimer->setObjectName(QStringLiteral("checkTimer"));
        checkTimer->setSingleShot(true);
        checkTimer->setInterval(checkIntervalMs);
        connect(checkTimer, &QTimer::timeout, this, &AutoReportForm::onCheckSeriesReadyTimer,
                Qt::UniqueConnection);
    }
    currentState = State::Checking;
    checkTimer->start(checkIntervalMs);
}

void AutoReportForm::onGraphDeleted()
{
    GraphForm::onGraphDeleted();
    stopChecking();
    reportGraphModel = nullptr;
    // Points findTimer back at the search, so an export already waiting out its delay is dropped
    // with the graph.
    search();
}

void AutoReportForm::onCheckSeriesReadyTimer()
{
    if (checkTimer)
        checkTimer->stop();
    // The weak pointer is null once the graph object is destroyed; a graph merely marked as
    // deleted still exists and needs the second test.
    if (!reportGraphModel || reportGraphModel->isDeleted()) {
        stopChecking();
        reportGraphModel = nullptr;
        search();
        return;
    }
    const QMap<int, SSeriesRecord *> &records = getSeriesRecords();
    if (records.isEmpty()) {
        reportGraphModel->setAutoExportRetryTime(clockNow().addSecs(postponeSeconds));
        stopChecking();
        search();
        return;
    }
    // An answer without data counts as an answer: the series is reported empty.
    int loaded = 0;
    for (SSeriesRecord *record : records)
        loaded += record->isLoaded() ? 1 : 0;
    if (loaded != records.size() && checkCountdown >= 0) {
        --checkCountdown;
        checkTimer->start(checkIntervalMs);
        return;
    }
    stopChecking();
    currentState = State::Exporting;
    runFindTimer(&AutoReportForm::onReportTimer, exportDelayMs);
}

void AutoReportForm::onReportTimer()
{
    qCDebug(logCategoryInfo()) << "AutoReportForm::onReportTimer()+++";
    findTimer->stop();
    // If the window was bound to another graph during the delay, nothing is exported and the
    // search simply goes on.
    if (reportGraphModel && getGraphModel() == reportGraphModel)
        autoExport();
    search();
    qCDebug(logCategoryInfo()) << "AutoReportForm::onReportTimer()---";
}
