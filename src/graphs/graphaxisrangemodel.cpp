#include "graphs/graphaxisrangemodel.h"

#include "base/debuglog.h"
#include "graphs/graphmodel.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

namespace {
NewObjectFactory<GraphAxisRangeModel> graphAxisRangeFactory;
} // namespace

GraphAxisRangeModel::GraphAxisRangeModel()
{
    addParam(&axisGraphID);
    addParam(&axisType);
    addParam(&axisIsAuto);
    addParam(&axisMin);
    addParam(&axisMax);
    // Attached last, so that the defaults bind nothing and every later value passes here.
    axisGraphID.validator = [this](const int &graphId) {
        if (!axisType.value.isEmpty() && graphId > 0)
            bindToGraph(graphId, axisType.value);
        return true;
    };
    axisType.validator = [this](const QString &type) {
        if (!type.isEmpty() && axisGraphID.value > 0)
            bindToGraph(axisGraphID.value, type);
        return true;
    };
}

GraphAxisRangeModel::~GraphAxisRangeModel() = default;

const QString &GraphAxisRangeModel::staticTypeName()
{
    static const QString name = QStringLiteral("axis");
    return name;
}

DBParamContainerListType<GraphAxisRangeModel> *GraphAxisRangeModel::getList()
{
    static auto *list = new DBParamContainerListType<GraphAxisRangeModel>();
    return list;
}

const QString &GraphAxisRangeModel::getCaption() const
{
    // Kept only once bound: the application asks for the caption when it registers the
    // object, before its type and graph are set, and that answer must not stick.
    static const QString unknown = QStringLiteral("Unknown axis");
    if (axisCaption.isEmpty() && axisGraph)
        axisCaption = QStringLiteral("Axis %1 for %2").arg(axisType.value, axisGraph->getCaption());
    return axisCaption.isEmpty() ? unknown : axisCaption;
}

GraphAxisRangeModel *GraphAxisRangeModel::create(const QString &kind, int graphId)
{
    auto *axis = dynamic_cast<GraphAxisRangeModel *>(createApplicationObject(staticTypeName()));
    if (!axis)
        return nullptr;
    axis->axisType.setValue(kind);
    axis->axisGraphID.setValue(graphId);
    if (kind == QLatin1String("discrete")) {
        axis->setIsAuto(false);
        axis->setMin(-0.01);
        axis->setMax(0.04);
    }
    return axis;
}

void GraphAxisRangeModel::bindToGraph(int graphId, const QString &type)
{
    axisGraph = GraphModel::getList()->getById(graphId);
    if (isDeleted())
        return;
    bool numeric = false;
    type.toInt(&numeric, 10);
    if (!numeric && axisGraph) {
        axisGraph->addAxisRange(this);
        return;
    }
    axisGraph = nullptr;
    const QString why = numeric ? QStringLiteral("its type \"%1\" is a number").arg(type)
                                : QStringLiteral("graph %1 is missing").arg(graphId);
    if (GraphModel::objectsArriving()) {
        // Which object of a load comes first is no reason to lose one: the axis waits.
        writeDebugLog(
            QStringLiteral("Axis %1 stays unbound while objects arrive: %2").arg(getId()).arg(why),
            QStringLiteral("Graphs"), 1);
        return;
    }
    writeDebugLog(QStringLiteral("Axis %1 deleted: %2").arg(getId()).arg(why),
                  QStringLiteral("Graphs"), 1);
    removeApplicationObject(this);
}

GraphModel *GraphAxisRangeModel::getGraph() const
{
    return axisGraph.data();
}
