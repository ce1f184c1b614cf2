#pragma once

#include "graphs/graphaxisrangemodel.h"
#include "graphs/seriesmodel.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>

// A stored graph: the series drawn together (one per channel, of at most two channel kinds),
// one value axis per kind, and the settings of its automatic export and of its simplified
// reading-journal report. Graphs, series and axes live in the application's registry; the
// graph's two lists only point at them.
class GraphModel : public IDBParamContainer
{
    Q_OBJECT
public:
    GraphModel();
    ~GraphModel() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return graphName.value; }
    // Files the graph in the list of all graphs, then binds the series and axes that name it
    // and were there before it (load and import order is not the graphs' own).
    void addToTypeList() override;
    // Deletes the graph's series and axes through the application, each journaled; on a
    // client workstation only lets them go, as the server's own deletions follow.
    void afterDelete() override;
    void setOrder(int order) override { iOrder.setValue(order); }
    int getOrder() const override { return iOrder.value; }
    // The one side-list block of the graph, made on the first request.
    GuiItems getGuiItems() override;
    DBParamContainerList *typeList() override { return getList(); }
    // The one graph window, bound to this graph and shown.
    IBaseDialog *getDialog() override { return Windows::dialogFor(this); }
    virtual QString getInfo();

    // The one list of all graphs.
    static DBParamContainerListType<GraphModel> *getList();

    // How the side-list block and the graph window are made: the graph forms install them
    // (this folder does not know them). The dialog provider gives the one window; the bound
    // one binds it to the graph and shows it. Empty functions give none.
    using Windows = ObjectWindows<GraphModel>;
    using GuiItemMaker = Windows::GuiItemMaker;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(Windows::DialogProvider provider)
    {
        Windows::setDialogProvider(std::move(provider));
    }
    static void setBoundDialogProvider(Windows::BoundDialogProvider provider)
    {
        Windows::setBoundDialogProvider(std::move(provider));
    }
    // The one graph window, made on first use; null until the graph forms installed it.
    static IBaseDialog *getGraphForm() { return Windows::dialog(); }

    // Whether objects are being loaded, imported or mirrored from the serving workstation:
    // no binding deletes anything then.
    static bool objectsArriving();

    // Parameters; the journaled setters write the user-journal line in the current session.
    void setGraphName(const QString &name) { graphName.setValueByUser(name); }
    const QString &getGroupName() const { return groupName.value; }
    void setGroupName(const QString &name) { groupName.setValueByUser(name); }
    bool getAutoExportEnabled() const { return autoExportEnabled.value; }
    void setAutoExportEnabled(bool on) { autoExportEnabled.setValueByUser(on); }
    const QString &getAutoExportTemplate() const { return autoExportTemplate.value; }
    void setAutoExportTemplate(const QString &text) { autoExportTemplate.setValueByUser(text); }
    int getAutoExportPeriod() const { return autoExportPeriod.value; }
    void setAutoExportPeriod(int seconds) { autoExportPeriod.setValueByUser(seconds); }
    bool getAutoExportXlsx() const { return autoExportXlsx.value; }
    void setAutoExportXlsx(bool on) { autoExportXlsx.setValueByUser(on); }
    bool getAutoExportPdf() const { return autoExportPdf.value; }
    void setAutoExportPdf(bool on) { autoExportPdf.setValueByUser(on); }
    bool getShowPoint() const { return showPoint.value; }
    void setShowPoint(bool on) { showPoint.setValue(on); }
    const QString &getEReportDiffGraphName() const { return eReportDiffGraphName.value; }
    void setEReportDiffGraphName(const QString &text) { eReportDiffGraphName.setValue(text); }
    const QString &getEReportAddress() const { return eReportAddress.value; }
    void setEReportAddress(const QString &text) { eReportAddress.setValue(text); }
    const QString &getEReportResponsible() const { return eReportResponsible.value; }
    void setEReportResponsible(const QString &text) { eReportResponsible.setValue(text); }
    int getAutoExportDeltaDt() const { return autoExportDeltaDt.value; }
    void setAutoExportDeltaDt(int seconds) { autoExportDeltaDt.setValueByUser(seconds); }
    double getAutoExportDeltaValue() const { return autoExportDeltaValue.value; }
    void setAutoExportDeltaValue(double value) { autoExportDeltaValue.setValueByUser(value); }
    int getAutoExportEmailClients() const { return autoExportEmailClients.value; }
    void setAutoExportEmailClients(int id) { autoExportEmailClients.setValueByUser(id); }

    // Members of the session only.
    const QString &getLastExportFile() const { return lastExportFile; }
    void setLastExportFile(const QString &path) { lastExportFile = path; }
    const QString &getEasyReportPath() const { return easyReportPath; }
    void setEasyReportPath(const QString &path) { easyReportPath = path; }
    QTime getEasyReportTime1() const;
    void setEasyReportTime1(const QTime &time);
    QTime getEasyReportTime2() const;
    void setEasyReportTime2(const QTime &time);
    bool getEasyReportShowTimeMeasure() const { return easyReportShowTimeMeasure; }
    void setEasyReportShowTimeMeasure(bool on) { easyReportShowTimeMeasure = on; }

    // The export schedule (graphschedule.cpp). Times are seconds since the epoch; "now" is
    // the clock seam.
    QDateTime getAutoExportLastTime() const;
    // An invalid date-time is refused and logged.
    void setAutoExportLastTime(const QDateTime &time);
    // The end of the period due next: last + period, or, once two periods have passed, the
    // latest boundary not after now (the periods in between are not exported one by one).
    QDateTime getAutoExportNextTime() const;
    // last := time - period.
    void setAutoExportNextTime(const QDateTime &time);
    // Enabled, now at least last + period, and now not before the retry time (64-bit second
    // counts). A period below 1 second is never due.
    bool isAutoExportTime() const;
    // Whether the retry time lies after now.
    bool isAutoExportRetryPending() const;
    // The longest span one automatic export covers (31 days).
    static constexpr qint64 maxExportSpan = 2678400;
    // The end of the next piece to export: the next time, or, for a backlog longer than
    // maxExportSpan, last + m periods with m = max(1, maxExportSpan / period), so that the
    // backlog goes out in pieces in the schedule's phase and nothing older is lost.
    QDateTime getAutoExportPieceEnd() const;
    QDateTime getAutoExportRetryTime() const { return autoExportRetryTime; }
    void setAutoExportRetryTime(const QDateTime &time) { autoExportRetryTime = time; }

    // File names of the export (graphschedule.cpp). The template is a folder part (the text
    // before the first "%"), the fixed name pattern and ".xlsx" or ".xml".
    QString getAutoExportFolder() const;
    // The template of the folder (the stored template when empty). A relative folder is
    // resolved against the working directory, and that template is stored with the format
    // its suffix names; an absolute one is only returned, with the format of the flag.
    QString makeAutoExportTemplate(const QString &folder);
    // The table file of the export due now, every token replaced. Stores nothing.
    QString getAutoExportFileName() const;
    // The table file of the period [start, stop]: folder plus generated name.
    QString getAutoExportFileName(const QDateTime &start, const QDateTime &stop) const;
    // The resolved folder of the template, with a separator at its end: chosen by the user,
    // used as it is.
    QString getAutoExportFolderPath() const;
    // The generated part below the folder: graph name (one path component), period and
    // extension.
    QString getAutoExportGeneratedName(const QDateTime &start, const QDateTime &stop) const;
    // The folder that relative export folders are resolved against; the process's working
    // directory unless replaced (an empty function restores it).
    static void setWorkingDirSource(std::function<QString()> source);
    static const QString &namePattern();

    // Series and axes.
    DBParamContainerListType<SeriesModel> &getSeriesList() { return graphSeriesList; }
    DBParamContainerListType<GraphAxisRangeModel> &getAxisList() { return graphAxisList; }
    void addSeries(SeriesModel *series);
    void removeSeries(SeriesModel *series);
    // Adds the channel as a new series, with an axis of its kind when the graph has none.
    // Refused with a warning box: a channel already on the graph, a third kind. Null (and no
    // box) for an id that names no channel.
    SeriesModel *createSeries(int channelId);
    // As createSeries, without any box: the reason of a refusal goes to refusal.
    SeriesModel *createSeriesQuietly(int channelId, QString *refusal);
    bool canCreateAxis(const QString &kind) const;
    QList<int> getExcludeSeriesList() const;
    void addAxisRange(GraphAxisRangeModel *axis);
    // The graph's axis of the kind, made when there is none.
    GraphAxisRangeModel *getAxisRange(const QString &kind);
    // The axis of the series' channel kind; null when the channel is missing.
    GraphAxisRangeModel *getAxisRange(SeriesModel *series);

private:
    Params::graph_graphName graphName;
    Params::graph_groupName groupName;
    Params::graph_autoExportEnabled autoExportEnabled;
    Params::graph_autoExportTemplate autoExportTemplate;
    Params::graph_autoExportPeriod autoExportPeriod;
    Params::graph_autoExportLast autoExportLast;
    Params::graph_autoExportXlsx autoExportXlsx;
    Params::graph_autoExportPdf autoExportPdf;
    Params::graph_showPoint showPoint;
    Params::graph_eReportDiffGraphName eReportDiffGraphName;
    Params::graph_eReportAddress eReportAddress;
    Params::graph_eReportResponsible eReportResponsible;
    Params::graph_autoExportDeltaDt autoExportDeltaDt;
    Params::graph_autoExportDeltaValue autoExportDeltaValue;
    Params::graph_autoExportEmailClients autoExportEmailClients;
    Params::graph_iOrder iOrder;

    DBParamContainerListType<SeriesModel> graphSeriesList;
    DBParamContainerListType<GraphAxisRangeModel> graphAxisList;
    QString lastExportFile;
    QString easyReportPath;
    QString easyReportTime1 = QStringLiteral("08:00:00");
    QString easyReportTime2 = QStringLiteral("17:00:00");
    bool easyReportShowTimeMeasure = false;
    QDateTime autoExportRetryTime = QDateTime::fromSecsSinceEpoch(0);
    // Last, so that the block goes before the series list it shows.
    GuiItems guiItems;

    // The template of the text's folder part; relative says whether that folder was
    // resolved against the working directory.
    QString templateFor(const QString &text, bool xlsx, bool *relative) const;
};
