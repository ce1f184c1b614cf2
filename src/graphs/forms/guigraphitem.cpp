#include "graphs/forms/guigraphitem.h"

#include "channels/ichannel.h"
#include "db/lightschedulestore.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"

#include <QMouseEvent>

GuiGraphItem::GuiGraphItem(QWidget *parent) : BaseGuiItemBlock(parent) { }

void GuiGraphItem::setGraph(GraphModel *graph)
{
    setObject(graph);
    setChildList(graph ? &graph->getSeriesList() : nullptr);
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
    if (!shown)
        return;
    setText(shown->getCaption());
    const QString color = rgbStringFromColor(getColor());
    if (selected)
        setStyleSheet(QStringLiteral("background-color: lightGrey; color: black; border : 2px "
                                     "dashed ")
                      + color + QStringLiteral(";"));
    else
        setStyleSheet(QStringLiteral("color : ") + color + QStringLiteral("; border : 0px none"));
}

void GuiSeriesItem::mousePressEvent(QMouseEvent *event)
{
    auto *series = qobject_cast<SeriesModel *>(object());
    IChannel *channel
        = series ? IChannel::getChannelList()->getById(series->getChannelID()) : nullptr;
    if (!channel) {
        // A row without a channel to highlight is left as it is.
        BaseGuiItemCaptionElement::mousePressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        selected = !selected;
    else
        selected = true;
    channel->setSeriesSelected(selected);
    updateObject();
    event->accept();
}
