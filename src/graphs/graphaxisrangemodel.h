#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QPointer>
#include <QString>

class GraphModel;

// The value scale of one graph for one kind of channel values ("axis.axisType" is the kind
// key of the channels drawn against it). The axis binds itself to its graph through the
// validators of its graph id and type, whichever of the two is set second; a graph that is
// registered later binds the axes that wait for it (GraphModel::addToTypeList).
class GraphAxisRangeModel : public IDBParamContainer
{
public:
    GraphAxisRangeModel();
    ~GraphAxisRangeModel() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    // "Axis <type> for <graph caption>", computed once the axis is bound and kept from then on
    // (a later rename of the graph does not change it); "Unknown axis" while unbound.
    const QString &getCaption() const override;
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    DBParamContainerList *typeList() override { return getList(); }

    // Every axis, bound or not: the graphs look here for the axes that wait for them.
    static DBParamContainerListType<GraphAxisRangeModel> *getList();

    // A new registered axis of the kind, bound to the graph; a "discrete" axis gets the fixed
    // scale -0.01 .. 0.04. Null when none could be made.
    static GraphAxisRangeModel *create(const QString &kind, int graphId);

    const QString &getAxisType() const { return axisType.value; }
    int getGraphId() const { return axisGraphID.value; }
    GraphModel *getGraph() const;
    bool getIsAuto() const { return axisIsAuto.value; }
    void setIsAuto(bool on) { axisIsAuto.setValue(on); }
    double getMin() const { return axisMin.value; }
    void setMin(double value) { axisMin.setValue(value); }
    double getMax() const { return axisMax.value; }
    void setMax(double value) { axisMax.setValue(value); }

    // Binds the axis to the graph of the id. An axis whose graph is missing or whose type is
    // a whole number is deleted, except while objects load, are imported or arrive from the
    // serving workstation: then it stays unbound (a graph registered later still binds it).
    void bindToGraph(int graphId, const QString &type);

    // The data extremes the graph window found so far; they start crossed.
    double dataMin = 32000.0;
    double dataMax = -32000.0;

private:
    Params::axis_axisGraphID axisGraphID;
    Params::axis_axisType axisType;
    Params::axis_axisIsAuto axisIsAuto;
    Params::axis_axisMin axisMin;
    Params::axis_axisMax axisMax;

    QPointer<GraphModel> axisGraph;
    mutable QString axisCaption;
};
