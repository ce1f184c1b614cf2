#pragma once

#include "mainwindow/ibasedialog.h"

#include <QDateTime>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <array>

class GraphModel;
class QSpacerItem;
class QStandardItem;
class QStandardItemModel;
class QTimer;
class QwtPlotGrid;
class QwtScaleDraw;
class SeriesModel;
class SSeriesRecord;

namespace Ui {
class GraphForm;
}

// The graph window: draws the series of one graph over the last hour (following the clock) or
// over a chosen period, on up to two value axes, with a grid and a legend of series labels;
// below the plot the graph's settings, its series, the period, the axes table and the
// automatic export. One window serves every graph.
class GraphForm : public IBaseDialog
{
    Q_OBJECT
public:
    explicit GraphForm(QWidget *parent = nullptr);
    ~GraphForm() override;

    // The program's one graph window, made on first use.
    static GraphForm *instance();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void save() override { }
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;
    // Whether the channel or channels of a drag over the plot may be dropped onto the graph.
    virtual bool dragSeriesEvent(QObject *watched, QEvent *event);
    // Adds the dropped channels that the graph can take as series.
    virtual void dropSeriesEvent(QEvent *event);

    // Binds the window to the graph and rebuilds it; null hides the window.
    void setGraphModel(GraphModel *graph, bool writeJournal);
    void buildGraphSerieses(bool writeJournal);
    QStandardItemModel *getRangeModel();
    void updateRangeTable();
    void clearGraph();
    void resetAxes();
    // The value axis of the kind: 0 left, 1 right, 4 when both hold other kinds.
    int getAxisForKind(const QString &kind);
    int getSeriesAxis(SeriesModel *series);
    QwtScaleDraw *makeKindScaleDraw(const QString &kind);
    void applyRights(bool editGraphs, bool editReports);

    QMap<int, SSeriesRecord *> &getSeriesRecords() { return seriesRecords; }
    GraphModel *getGraphModel() const { return graphModel; }
    bool isCurrentGraphMode() const { return currentGraphMode; }
    void setCurrentGraphMode(bool on) { currentGraphMode = on; }

    QDateTime getViewStart() const;
    QDateTime getViewEnd() const;
    // Shows the fixed period [from, to].
    void setDateRange(const QDateTime &from, const QDateTime &to);
    // Fits the step to the period and the scroll bar to the step (period mode only).
    void fitStep();
    // The time and the values under the canvas point.
    void showValuesAt(const QPoint &point);

public slots:
    void updateGraph();
    void onGraphDeleted();
    void moveCurrentGraph();
    // Shows the period with new records. True when every record is loaded on return; the
    // records' changed() tells when the others are, as nothing here waits for them.
    bool moveOtherGraph(const QDateTime &from, const QDateTime &to);
    void on_graphRangeStart_editingFinished();
    void on_graphRangeStop_editingFinished();
    void on_showGraphRangeButton_clicked();
    void on_graphStepCombo_currentIndexChanged(int index);
    void onItemChanged(QStandardItem *item);
    void on_graphScrollBar_valueChanged(int value);
    void on_graphNameEdit_editingFinished();
    void on_delGraphButton_clicked();
    void on_addButton_clicked();
    void on_seriesList_activated(const QModelIndex &index);
    void updateSeriesesList();
    void on_seriesList_clicked(const QModelIndex &index);
    void onSeriesUpdated();
    void onReplotGraph();
    void on_graphSetupTab_tabBarDoubleClicked(int index);
    void on_fastGraphDateSelect_currentIndexChanged(const QString &text);
    void on_fastGraphDateSelect_activated(int index);
    void on_chkShowPoint_clicked();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void showSeriesInEditor();
    bool hasSeriesOf(int channelId) const;
    int stepSeconds(int index) const;

    QSpacerItem *plotSpacer = nullptr;
    QMap<int, SSeriesRecord *> seriesRecords;
    Ui::GraphForm *ui = nullptr;
    bool currentGraphMode = true;
    // Guarded: a graph destroyed without its deletion signal must not be reached.
    QPointer<GraphModel> graphModel;
    std::array<QString, 4> axisKinds;
    QTimer *followTimer = nullptr;
    QDateTime lastFollowTime;
    QTimer *replotTimer = nullptr;
    QwtPlotGrid *grid = nullptr;
};
