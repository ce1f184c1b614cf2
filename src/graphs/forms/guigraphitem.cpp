/*
 * Gives the side list its graph blocks and series rows, leaving the handling of the shown object
 * to the base classes. A block is bound through setGraph, which passes on the graph and its series
 * list. A row asks its object for caption, colour and channel at each call and keeps no copy, so
 * updateObject must run again before a change shows.
 */
#include "graphs/forms/guigraphitem.h"

#include "channels/ichannel.h"
#include "db/lightschedulestore.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "users/user.h"

GuiGraphItem::GuiGraphItem(QWidget *parent) : BaseGuiItemBlock(parent) { }

void GuiGraphItem::setGraph(GraphModel *graph)
{
    setObject(graph);
    // Without a graph there is no list of rows either.
    setChildList(graph ? &graph->getSeriesList() : nullptr);
}

DBParamContainerList *GuiGraphItem::moveList() const
{
    return GraphModel::getList();
}

bool GuiGraphItem::mayMove() const
{
    return User::currentUser()->canEditGraphs();
}

QString GuiGraphItem::moveUpText() const
{
    return QStringLiteral("Переместить график выше в списке");
}

QString GuiGraphItem::moveDownText() const
{
    return QStringLiteral("Переместить график ниже в списке");
}

GuiSeriesItem::GuiSeriesItem(QWidget *parent) : BaseGuiItemCaptionElement(parent) { }

QColor GuiSeriesItem::getColor() const
{
    if (auto *series = qobject_cast<SeriesModel *>(object()))
        return series->getColor();
    return QColor(Qt::black);
}

void GuiSeriesItem::updateObject()
{
    IDBParamContainer *shown = object();
    // A row without an object keeps its last look.
    if (!shown)
        return;
    showCaption(shown->getCaption());
    const QString color = rgbStringFromColor(getColor());
    if (isSelected())
        setStyleSheet(QStringLiteral("background-color: lightGrey; color: black; border : 2px "
                                     "dashed ")
                      + color + QStringLiteral(";"));
    else
        setStyleSheet(QStringLiteral("color : ") + color + QStringLiteral("; border : 0px none"));
}

IChannel *GuiSeriesItem::rowChannel() const
{
    auto *series = qobject_cast<SeriesModel *>(object());
    // The channel is looked up by its id each time, so no pointer is held between calls.
    return series ? IChannel::getChannelList()->getById(series->getChannelID()) : nullptr;
}
