#pragma once

#include "graphs/forms/graphform.h"

#include <QPointer>

class GraphModel;
class QTimer;

// The automatic export of graphs: a graph window that is never shown. Every 30 s it looks
// for the first graph (lowest id) whose export is due, shows the period to export in itself,
// waits for the series to load (checks every 3 s) and exports one step (1 s) later. Graphs
// with wireless sensors whose stored logs have not all reached the database are postponed by
// 15 minutes. A backlog goes out in pieces of at most 31 days, oldest first.
class AutoReportForm : public GraphForm
{
    Q_OBJECT
public:
    enum class State { Searching, Checking, Exporting };

    explicit AutoReportForm(QWidget *parent = nullptr);
    ~AutoReportForm() override;

    void save() override { }
    // Binds the graph for the period of its next piece and starts the data check.
    void reportGraph(GraphModel *graph);
    // True when no wireless channel of the graph lacks log data; otherwise false with the
    // caption of the last incomplete channel in channelName.
    bool chkDataIsLoadedFromDevices(GraphModel *graph, QString &channelName);
    State state() const { return currentState; }
    GraphModel *reportedGraph() const;

    static const int searchIntervalMs = 30000;
    static const int checkIntervalMs = 3000;
    static const int exportDelayMs = 1000;

public slots:
    void onFindNewGraphTimer();
    void onReportTimer();
    void onCheckSeriesReadyTimer();

    // The graph went while its data were awaited: nothing of it is exported.
    void onGraphDeleted() override;

private:
    void search();
    void stopChecking();
    // The cycle timer, now leading to the slot after the interval.
    void runFindTimer(void (AutoReportForm::*slot)(), int ms);

    QTimer *findTimer = nullptr;
    QTimer *checkTimer = nullptr;
    int checkCountdown = 0;
    QPointer<GraphModel> reportGraphModel;
    State currentState = State::Searching;
};
