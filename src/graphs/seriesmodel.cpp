/*
 * Keeps one graph series as a set of registered parameters and keeps its membership in a graph in
 * step with the stored graph id. A write to that id runs the validator, which hands the new id to
 * bindGraph; that looks the graph up and moves the series from the old graph's list to the new
 * one. The appearance setters go through setValueByUser, while creation and deletion use setValue.
 * Since a series may exist before its graph, bindToStoredGraph repeats the lookup later from the
 * stored id.
 */
#include "graphs/seriesmodel.h"

#include "base/helpers.h"
#include "graphs/graphmodel.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

#include <QMetaType>

namespace {
NewObjectFactory<SeriesModel> graphSeriesFactory;

QColor colorOf(int packed)
{
    QColor color;
    return setColorFromInt(color, packed);
}
} // namespace

SeriesModel::SeriesModel()
{
    qRegisterMetaType<SeriesModel *>("SeriesModel*");
    addParam(&seriesName);
    addParam(&seriesChannelID);
    addParam(&seriesGraphID);
    addParam(&seriesColor);
    addParam(&seriesTypeLine);
    addParam(&seriesShowMinDeviceRange);
    addParam(&seriesShowMaxDeviceRange);
    addParam(&seriesShowMinProgRange);
    addParam(&seriesShowMaxProgRange);
    addParam(&seriesColorMinDeviceRange);
    addParam(&seriesColorMaxDeviceRange);
    addParam(&seriesColorMinProgRange);
    addParam(&seriesColorMaxProgRange);
    // Used for its side effect: it returns true for every id, so an id without a registered graph
    // is accepted and merely leaves the series unbound.
    seriesGraphID.validator = [this](const int &graphId) {
        if (!isDeleted())
            bindGraph(graphId);
        return true;
    };
}

SeriesModel::~SeriesModel()
{
    // The QPointer is null once the graph has been destroyed, so either of the two may go first.
    if (graph)
        graph->removeSeries(this);
}

const QString &SeriesModel::staticTypeName()
{
    static const QString name = QStringLiteral("series");
    return name;
}

DBParamContainerListType<SeriesModel> *SeriesModel::getList()
{
    static auto *list = new DBParamContainerListType<SeriesModel>();
    return list;
}

IDBParamContainer::GuiItems SeriesModel::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

SeriesModel *SeriesModel::create(int channelId, int graphId)
{
    auto *series = qobject_cast<SeriesModel *>(createApplicationObject(staticTypeName()));
    if (!series)
        return nullptr;
    // The channel is set before the graph id, because writing the id adds the series to the graph,
    // which then already finds the channel in place.
    series->seriesChannelID.setValue(channelId);
    series->seriesGraphID.setValue(graphId);
    return series;
}

// An id of 0 or below, or one not in the graph list, gives a null target, which only takes the
// series out of its present graph. Going from graph 5 to 7 removes it from 5, then adds it to 7.
void SeriesModel::bindGraph(int graphId)
{
    GraphModel *target = graphId > 0 ? GraphModel::getList()->getById(graphId) : nullptr;
    // Writing the same id again must not add the series to the list twice.
    if (target == graph)
        return;
    if (graph)
        graph->removeSeries(this);
    // Assigned before addSeries, so getGraph already answers with the new graph during that call.
    graph = target;
    if (graph)
        graph->addSeries(this);
}

void SeriesModel::bindToStoredGraph()
{
    if (!isDeleted())
        bindGraph(seriesGraphID.value);
}

void SeriesModel::afterDelete()
{
    if (seriesGraphID.value == 0)
        return;
    // The validator skips deleted objects: the series leaves its graph here itself.
    if (graph)
        graph->removeSeries(this);
    // Cleared so that the destructor does not remove the series a second time.
    graph = nullptr;
    seriesGraphID.setValue(0);
}

void SeriesModel::setName(const QString &name)
{
    seriesName.setValueByUser(name);
}

QColor SeriesModel::getColor() const
{
    return colorOf(seriesColor.value);
}

void SeriesModel::setColor(const QColor &color)
{
    seriesColor.setValueByUser(colorToInt(color));
}

void SeriesModel::setColor(int color)
{
    seriesColor.setValueByUser(color);
}

// SSeriesRecord casts the number to Qt::PenStyle unchecked: 1 is a solid line, 2 a dashed one.
void SeriesModel::setTypeLine(int style)
{
    seriesTypeLine.setValueByUser(style);
}

void SeriesModel::setShowMinDeviceRange(bool on)
{
    seriesShowMinDeviceRange.setValueByUser(on);
}

void SeriesModel::setShowMaxDeviceRange(bool on)
{
    seriesShowMaxDeviceRange.setValueByUser(on);
}

void SeriesModel::setShowMinProgRange(bool on)
{
    seriesShowMinProgRange.setValueByUser(on);
}

void SeriesModel::setShowMaxProgRange(bool on)
{
    seriesShowMaxProgRange.setValueByUser(on);
}

QColor SeriesModel::getColorMinDeviceRange() const
{
    return colorOf(seriesColorMinDeviceRange.value);
}

void SeriesModel::setColorMinDeviceRange(const QColor &color)
{
    seriesColorMinDeviceRange.setValueByUser(colorToInt(color));
}

void SeriesModel::setColorMinDeviceRange(int color)
{
    seriesColorMinDeviceRange.setValueByUser(color);
}

QColor SeriesModel::getColorMaxDeviceRange() const
{
    return colorOf(seriesColorMaxDeviceRange.value);
}

void SeriesModel::setColorMaxDeviceRange(const QColor &color)
{
    seriesColorMaxDeviceRange.setValueByUser(colorToInt(color));
}

void SeriesModel::setColorMaxDeviceRange(int color)
{
    seriesColorMaxDeviceRange.setValueByUser(color);
}

QColor SeriesModel::getColorMinProgRange() const
{
    return colorOf(seriesColorMinProgRange.value);
}

void SeriesModel::setColorMinProgRange(const QColor &color)
{
    seriesColorMinProgRange.setValueByUser(colorToInt(color));
}

void SeriesModel::setColorMinProgRange(int color)
{
    seriesColorMinProgRange.setValueByUser(color);
}

QColor SeriesModel::getColorMaxProgRange() const
{
    return colorOf(seriesColorMaxProgRange.value);
}

void SeriesModel::setColorMaxProgRange(const QColor &color)
{
    seriesColorMaxProgRange.setValueByUser(colorToInt(color));
}

void SeriesModel::setColorMaxProgRange(int color)
{
    seriesColorMaxProgRange.setValueByUser(color);
}

bool SeriesModel::getShowRange(int kind) const
{
    switch (kind) {
    case 0:
        return seriesShowMinDeviceRange.value;
    case 1:
        return seriesShowMaxDeviceRange.value;
    case 2:
        return seriesShowMinProgRange.value;
    case 3:
        return seriesShowMaxProgRange.value;
    default:
        return false;
    }
}

// The 0 for an unknown kind is also packed black, so the result alone does not tell them apart.
int SeriesModel::getRangeColorInt(int kind) const
{
    switch (kind) {
    case 0:
        return seriesColorMinDeviceRange.value;
    case 1:
        return seriesColorMaxDeviceRange.value;
    case 2:
        return seriesColorMinProgRange.value;
    case 3:
        return seriesColorMaxProgRange.value;
    default:
        return 0;
    }
}

GraphModel *SeriesModel::getGraph() const
{
    return graph.data();
}
