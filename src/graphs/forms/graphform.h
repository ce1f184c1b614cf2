#pragma once

#include "graphs/seriesstatistic.h"
#include "mainwindow/ibasedialog.h"
#include "reports/graphreportwriter.h"

#include <QDateTime>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>

class GraphModel;
class IChannel;
class IDevice;
class QLabel;
class QPainter;
class QPrinter;
class QProgressBar;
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
    bool currentUserMayEdit() const override;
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
    // The time axis labelled with dates and times.
    void setUpTimeAxis();
    // The time axis over the period chosen (getViewStart to getViewEnd).
    void showViewPeriod();
    void clearGraph();
    void resetAxes();
    // The value axis of the kind: 0 left, 1 right, 4 when both hold other kinds.
    int getAxisForKind(const QString &kind);
    int getSeriesAxis(SeriesModel *series);
    QwtScaleDraw *makeKindScaleDraw(const QString &kind);
    void applyRights(bool editGraphs, bool editReports);

    QMap<int, SSeriesRecord *> &getSeriesRecords() { return seriesRecords; }
    GraphModel *getGraphModel() const;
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

    // Exports (graphexports.cpp). Every report is taken as a snapshot of the shown period
    // here and written on a worker; reportWritten tells the end. The table report of the
    // shown period into the file (xlsx for the suffix "xlsx", else XML), with the PDF report
    // base + "_.pdf" when withPdf or the graph's PDF flag is set, and the picture report
    // when pictureFile is not empty. The names are used as given: callers clean the parts
    // they generate. True when the writing started; refused (false, with a box when asked)
    // while another export of the window runs.
    bool exportTable(const QString &fileName, bool withPdf, const QString &pictureFile = QString());
    // The files the last export wrote whole.
    const QStringList &getLastWrittenFiles() const { return lastWrittenFiles; }
    // The snapshot of a report of the shown period: the files as exportTable names them.
    GraphReportSnapshot takeReportSnapshot(const QString &tableFile, bool withPdf,
                                           const QString &pictureFile);
    // Writes the snapshot on a worker, moving the progress bar; then runs in this thread
    // with the answer, unless the window went meanwhile. False while an export runs.
    bool startReport(GraphReportSnapshot snapshot,
                     std::function<void(const GraphReportResult &)> then);
    // The plot of the picture report recorded for its 800 x 600, over the period of the range
    // edits when shownPeriod; the worker adds the white ground and the texts.
    GraphReportPlot recordPicturePlot(bool shownPeriod);
    // The plot with a legend at its bottom onto any paint device.
    // When taken is given, the series' curves are left out and described into it with the
    // place of the canvas, to be drawn from the samples elsewhere.
    void renderGraph(QPainter *painter, bool monochrome, int width, int height, int x, int y,
                     bool solidLines, GraphReportPlot *taken = nullptr);
    // The plot on the printer (landscape as chosen in the print dialog): drawn here, printed
    // on a worker, journaled once printed. False while an export runs.
    bool printGraph(std::shared_ptr<QPrinter> printer, bool monochrome);
    const QVector<SStatistic> &getStatistics() const { return statistics; }
    bool isExporting() const { return exportBusy; }
    // Whether a reading journal of the window is being written.
    bool isWritingEasyReport() const { return easyReportBusy; }
    // Says in a box that an export runs; true when one does.
    bool refuseWhileExporting();

    // Automatic export (graphautoexport.cpp).
    void refreshAutoExportPage();
    // One automatic export of the bound graph: the period from its last export to the end
    // of the next piece, taken when every series has answered. True when the writing
    // started; once the files are written whole the schedule moves on and they are mailed.
    bool autoExport();

signals:
    // An export of the window ended: whether every file was written whole, and those that
    // were.
    void reportWritten(bool complete, const QStringList &files);

public slots:
    // Archive channels handed on by the picker; they are not added to the graph.
    void archiveChanelAddToGraph(QVector<int> ids);
    // The reading journal (grapheasyreport.cpp).
    void on_easyReportNeedCreate(const QString &enterpriseName, const QString &graphName,
                                 const QString &address, const QString &responsible,
                                 const QString &folder, const QString &dateFrom,
                                 const QString &dateTo, const QString &time1, const QString &time2,
                                 bool showTimeMeasure);
    void on_easyReportDataReady(int channelId);
    // The reading journal of the graph (the one its form was opened for): stores the form's
    // texts on it, asks its channels (a client asks the serving workstation) and writes the
    // journal once all have answered.
    void requestEasyReport(GraphModel *graph, const QString &enterpriseName,
                           const QString &graphName, const QString &address,
                           const QString &responsible, const QString &folder,
                           const QString &dateFrom, const QString &dateTo, const QString &time1,
                           const QString &time2, bool showTimeMeasure);
    // Statistics of one series (seriesstatistic.h).
    void initStatisticValue(double lowA, double highA, double lowB, double highB,
                            SStatistic *record);

    void updateGraph();
    // The bound graph was deleted: the window lets it go (and every connection to it).
    virtual void onGraphDeleted();
    void moveCurrentGraph();
    // Shows the period with new records. True when every record is loaded on return; the
    // records' changed() tells when the others are, as nothing here waits for them.
    bool moveOtherGraph(const QDateTime &from, const QDateTime &to);
    // Opens the archive window, made at the first press and kept for the program's run.
    void on_btnAddArchiveChannel_clicked();
    void on_graphRangeStart_editingFinished();
    void on_graphRangeStop_editingFinished();
    void on_showGraphRangeButton_clicked();
    void on_graphStepCombo_currentIndexChanged(int index);
    void onItemChanged(QStandardItem *item);
    void on_graphScrollBar_valueChanged(int value);
    void on_graphNameEdit_editingFinished();
    void on_delGraphButton_clicked();
    void on_printGraphButton_clicked();
    void on_graphSetupTab_currentChanged(int index);
    void on_selectPathButton_clicked();
    void on_exportButton_clicked();
    void on_autoExportCancelButton_clicked();
    void on_exportNowButton_clicked();
    void on_autoExportNextTime_dateTimeChanged(const QDateTime &time);
    void on_autoReportAsXml_clicked();
    void on_autoReportAsExcel_clicked();
    void on_autoExportSaveButton_clicked();
    void on_autoExportTemplate_textChanged(const QString &text);
    void on_autoExportPeriod_valueChanged(int hours);
    void on_addButton_clicked();
    void on_seriesList_activated(const QModelIndex &index);
    void updateSeriesesList();
    void on_seriesList_clicked(const QModelIndex &index);
    void onSeriesUpdated();
    void onReplotGraph();
    void on_graphSetupTab_tabBarDoubleClicked(int index);
    void on_pushButtonNowExport_clicked();
    // Exports the shown period under the names of the graph's template, asking before a
    // file is overwritten.
    void currentExport();
    void analizValue(double value, uint64_t time, SStatistic *record);
    void stopAnaliz(uint64_t time, SStatistic *record);
    // The name with every character outside the name alphabet replaced ("№" becomes "N");
    // a drive colon in the second place stays.
    QString correctPathName(const QString *name);
    void on_fastGraphDateSelect_currentIndexChanged(const QString &text);
    void on_btnFilePath_clicked();
    void on_fastGraphDateSelect_activated(int index);
    void on_chkShowPoint_clicked();
    void on_btnEasyReport_clicked();
    void on_autoReportAsPdf_clicked();
    void on_edt_deltaDt_editingFinished();
    void on_edt_deltaValue_editingFinished();
    void on_fastReportBuild();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void followCurrentUser() override;

private:
    void showExportFolder(const QString &folder);
    // The controls as the current user's rights allow.
    void applyUserRights();
    void showSeriesInEditor();
    void onReportFinished(const GraphReportResult &result);
    // The box of a report not written whole: the text and the files that were not.
    static void sayNotWritten(const QString &title, const QString &text,
                              const GraphReportResult &result);
    // The series records in series order (ascending channel id).
    QList<SSeriesRecord *> orderedRecords() const;
    IChannel *channelOf(SSeriesRecord *record) const;
    // Whether the graph is still one of the program's (not deleted meanwhile).
    static bool isLive(GraphModel *graph);
    // Whether the graph bound when a dialog opened is still the bound, living one.
    bool stillBound(GraphModel *graph) const;
    // Asks before an existing file is overwritten: the name to write, empty to stop.
    QString confirmTarget(const QString &name, const QString &filter, const QString &suffix);
    void setProgress(int value);
    // The progress bar over the bottom of the window, made when missing and started at 0;
    // gone again.
    void showProgressBar();
    void placeProgressBar();
    void dropProgressBar();
    // Moves the bar with the report this window writes or follows; drops it once the
    // followed one is done or the window is bound to another graph.
    void onProgressTimer();
    // The program's graph windows know of each other: a report that one writes shows its
    // progress in every other window bound to the same graph, as the automatic export
    // writes in a window that is never shown.
    void joinGraphWindows();
    void leaveGraphWindows();
    void announceReport(int graphId);
    void withdrawReport();
    // Shows the progress of a report of the bound graph that another window writes, or
    // drops a bar that followed one; nothing while this window writes a report itself.
    void followReportOfGraph();
    // On the live hour the range edits take that hour, so that an export names it.
    void takeLiveHourAsRange();
    // The user-journal line of an export or print: the text, the caption and the period.
    void journalPeriod(const QString &text, const QDateTime &from, const QDateTime &to);
    bool hasSeriesOf(int channelId) const;
    // The series of the graph in the window's order, and their channels that are there.
    static QList<SeriesModel *> seriesOfGraph(GraphModel *graph);
    static QVector<IChannel *> channelsOfGraph(GraphModel *graph);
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

    // Exports.
    QVector<SStatistic> statistics;
    QStringList lastWrittenFiles;
    // Set while an export of the window is being written.
    bool exportBusy = false;
    QProgressBar *progress = nullptr;
    // Names the folder of the last "Экспорт", a link that opens it.
    QLabel *exportStatus = nullptr;
    int progressValue = -1;
    std::shared_ptr<GraphReportProgress> reportProgress;
    // The report of the bound graph that another window writes, while this one follows it.
    std::weak_ptr<GraphReportProgress> followedProgress;
    std::function<void(const GraphReportResult &)> reportThen;
    QTimer *progressTimer = nullptr;

    // Automatic export page.
    bool nextTimeEdited = false;

    // Reading journal.
    QTimer *easyReportTimer = nullptr;
    int easyReportExpected = 0;
    int easyReportAnswered = 0;
    // The channels asked and not answered yet: an answer of an earlier request given up on
    // is not counted for this one.
    QSet<int> easyReportPending;
    // The channels that answered, in the order of their answers; the records are theirs.
    QVector<QPointer<IChannel>> easyReportAnswers;
    QPointer<GraphModel> easyReportGraph;
    // From the request until its files are written, or until its answers are given up on.
    bool easyReportBusy = false;
};
