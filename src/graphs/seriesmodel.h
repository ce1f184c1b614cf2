#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QColor>
#include <QPointer>
#include <QString>

class GraphModel;

// One line of a graph: one channel on one graph, drawn with a name, a colour and a pen
// style, with up to four threshold lines of the channel in colours of their own. Colours are
// ints 0x00BBGGRR. The series joins and leaves its graph's series list only through the
// validator of "series.seriesGraphID", which every write of the graph id passes (loading,
// import, the serving workstation's changes).
class SeriesModel : public IDBParamContainer
{
    Q_OBJECT
public:
    SeriesModel();
    ~SeriesModel() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return seriesName.value; }
    // Leaves the graph: the graph id becomes 0 (no journal line).
    void afterDelete() override;
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    // The one side-list row of the series, made on the first request.
    GuiItems getGuiItems() override;
    DBParamContainerList *typeList() override { return getList(); }

    // How the side-list row is made: the graph forms install it (this folder does not know
    // them).
    using Windows = ObjectWindows<SeriesModel>;
    using GuiItemMaker = Windows::GuiItemMaker;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }

    // Every series of the program.
    static DBParamContainerListType<SeriesModel> *getList();

    // A new registered series of the channel, bound to the graph; null when none was made.
    static SeriesModel *create(int channelId, int graphId);

    // The graph the series is bound to, or null.
    GraphModel *getGraph() const;
    int getGraphId() const { return seriesGraphID.value; }
    int getChannelID() const { return seriesChannelID.value; }

    // The setters journal the change in the current session; an unchanged value does nothing.
    void setName(const QString &name);
    QColor getColor() const;
    int getColorInt() const { return seriesColor.value; }
    void setColor(const QColor &color);
    void setColor(int color);
    int getTypeLine() const { return seriesTypeLine.value; }
    void setTypeLine(int style);
    bool getShowMinDeviceRange() const { return seriesShowMinDeviceRange.value; }
    void setShowMinDeviceRange(bool on);
    bool getShowMaxDeviceRange() const { return seriesShowMaxDeviceRange.value; }
    void setShowMaxDeviceRange(bool on);
    bool getShowMinProgRange() const { return seriesShowMinProgRange.value; }
    void setShowMinProgRange(bool on);
    bool getShowMaxProgRange() const { return seriesShowMaxProgRange.value; }
    void setShowMaxProgRange(bool on);
    QColor getColorMinDeviceRange() const;
    int getColorMinDeviceRangeInt() const { return seriesColorMinDeviceRange.value; }
    void setColorMinDeviceRange(const QColor &color);
    void setColorMinDeviceRange(int color);
    QColor getColorMaxDeviceRange() const;
    int getColorMaxDeviceRangeInt() const { return seriesColorMaxDeviceRange.value; }
    void setColorMaxDeviceRange(const QColor &color);
    void setColorMaxDeviceRange(int color);
    QColor getColorMinProgRange() const;
    int getColorMinProgRangeInt() const { return seriesColorMinProgRange.value; }
    void setColorMinProgRange(const QColor &color);
    void setColorMinProgRange(int color);
    QColor getColorMaxProgRange() const;
    int getColorMaxProgRangeInt() const { return seriesColorMaxProgRange.value; }
    void setColorMaxProgRange(const QColor &color);
    void setColorMaxProgRange(int color);

    // Threshold lines by kind: 0 device lower, 1 device upper, 2 program lower, 3 program
    // upper; other kinds false and 0.
    bool getShowRange(int kind) const;
    int getRangeColorInt(int kind) const;

    // Binds the series to the graph its stored id names, when that graph is registered
    // (the graph calls it when it registers after the series).
    void bindToStoredGraph();

private:
    void bindGraph(int graphId);

    QPointer<GraphModel> graph;
    Params::series_seriesName seriesName;
    Params::series_seriesChannelID seriesChannelID;
    Params::series_seriesGraphID seriesGraphID;
    Params::series_seriesColor seriesColor;
    Params::series_seriesTypeLine seriesTypeLine;
    Params::series_seriesShowMinDeviceRange seriesShowMinDeviceRange;
    Params::series_seriesShowMaxDeviceRange seriesShowMaxDeviceRange;
    Params::series_seriesShowMinProgRange seriesShowMinProgRange;
    Params::series_seriesShowMaxProgRange seriesShowMaxProgRange;
    Params::series_seriesColorMinDeviceRange seriesColorMinDeviceRange;
    Params::series_seriesColorMaxDeviceRange seriesColorMaxDeviceRange;
    Params::series_seriesColorMinProgRange seriesColorMinProgRange;
    Params::series_seriesColorMaxProgRange seriesColorMaxProgRange;
    GuiItems guiItems;
};

Q_DECLARE_METATYPE(SeriesModel *)
