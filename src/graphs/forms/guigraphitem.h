#pragma once

#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/baseguiitemcaptionelement.h"

class GraphModel;

// The side-list block of a graph: the graph's caption and one row per series of the graph,
// in the display order of its series list. It declares no meta-object of its own, so that
// the side list's mouse handling sees its class name as that of the plain block.
class GuiGraphItem : public BaseGuiItemBlock
{
public:
    explicit GuiGraphItem(QWidget *parent = nullptr);

    // Binds the block to the graph and its series list; called once, by the graph that makes
    // the block.
    void setGraph(GraphModel *graph);

    // Graphs move up and down the graph list, for users who may edit graphs.
    DBParamContainerList *moveList() const override;
    bool mayMove() const override;
    QString moveUpText() const override;
    QString moveDownText() const override;
};

// The side-list row of a series: its caption in the series' colour. A press on the graph's
// block selects the row and highlights the series' channel (the graph draws that curve solid
// and wide); with Shift it toggles both.
class GuiSeriesItem : public BaseGuiItemCaptionElement
{
    Q_OBJECT
public:
    explicit GuiSeriesItem(QWidget *parent = nullptr);

    // The series' colour; black for an object that is not a series.
    QColor getColor() const override;

    // The series' channel, null when the channel is not known (or the row shows no series).
    IChannel *rowChannel() const override;

public slots:
    // The caption, and the colour as text colour or, when selected, as the colour of a
    // dashed border on light grey.
    void updateObject() override;
};
