/*
 * Ties a graph to its series and value axes: binds those that were loaded before it, creates new
 * series within the limits of one per channel and two channel kinds, and takes its series and axes
 * along when it is deleted. Adding a series runs from createSeries through createSeriesQuietly,
 * which checks the request, then makes the axis, the series, its colour and its name. In client
 * mode the server owns the objects, so a new series is only requested and a deletion only empties
 * the graph's own lists. The group list also refers to the graph and has to follow its
 * construction, change of group and removal.
 */
#include "graphs/graphmodel.h"

#include "base/debuglog.h"
#include "base/durationtext.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "channels/ichannel.h"
#include "events/wrapeventlogger.h"
#include "graphs/graphcreateseriespollcommand.h"
#include "graphs/veltogrouplist.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"

#include <QSet>

namespace {
NewObjectFactory<GraphModel> graphFactory;

const QString timeFormat = QStringLiteral("hh:mm:ss");

// Null when no channel has the id. A series can outlive its channel, so the result is tested at
// each use here.
IChannel *channelOf(int channelId)
{
    return IChannel::getChannelList()->getById(channelId);
}

// The colours of new series, the first one no series of the graph has.
const Qt::GlobalColor seriesColors[] = {
    Qt::red,     Qt::green,     Qt::blue,     Qt::cyan,     Qt::magenta,     Qt::yellow,
    Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow,
};
} // namespace

GraphModel::GraphModel()
{
    // Parameters are handed over by address, so they have to remain members that live as long as
    // the graph.
    addParam(&graphName);
    addParam(&groupName);
    addParam(&autoExportEnabled);
    addParam(&autoExportTemplate);
    addParam(&autoExportPeriod);
    addParam(&autoExportLast);
    addParam(&autoExportXlsx);
    addParam(&autoExportPdf);
    addParam(&showPoint);
    addParam(&eReportDiffGraphName);
    addParam(&eReportAddress);
    addParam(&eReportResponsible);
    addParam(&autoExportDeltaDt);
    addParam(&autoExportDeltaValue);
    addParam(&autoExportEmailClients);
    addParam(&iOrder);
    VeltoGroupList::instance()->addGraph(this, groupName.value);
    // Used for its side effect, since it accepts any name. It counts on running before the value
    // changes: groupName.value is still the old group, and name is the new one.
    groupName.validator = [this](const QString &name) {
        VeltoGroupList::instance()->moveGraph(this, groupName.value, name);
        return true;
    };
}

GraphModel::~GraphModel()
{
    // Repeats the removal made in afterDelete, for graphs destroyed without going through it.
    // After a normal deletion the group list is therefore asked twice.
    VeltoGroupList::instance()->removeGraph(this, groupName.value);
}

const QString &GraphModel::staticTypeName()
{
    static const QString name = QStringLiteral("graph");
    return name;
}

DBParamContainerListType<GraphModel> *GraphModel::getList()
{
    // Never deleted, so the list remains usable while other static objects are being destroyed at
    // program exit.
    static auto *list = new DBParamContainerListType<GraphModel>();
    return list;
}

IDBParamContainer::GuiItems GraphModel::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

bool GraphModel::objectsArriving()
{
    // The start-up load and import, the client's object load (change signals suspended),
    // and a client workstation, whose objects are the server's.
    return WrapEventLogger::startupLoading || IDBParamContainer::isChangeNotifySuspended()
        || clientMode;
}

void GraphModel::addToTypeList()
{
    IDBParamContainer::addToTypeList();
    if (getId() <= 0)
        return;
    const int graphId = getId();
    // Only series that name this graph's id but point to another graph object, or to none, are
    // bound. A second call therefore leaves bound series alone.
    SeriesModel::getList()->forEachType([this, graphId](SeriesModel *series) {
        if (series->getGraphId() == graphId && series->getGraph() != this)
            series->bindToStoredGraph();
    });
    // Axes follow the same rule, except that one without a type is passed over, because the type
    // is what tells the axes of a graph apart.
    GraphAxisRangeModel::getList()->forEachType([this, graphId](GraphAxisRangeModel *axis) {
        if (axis->getGraphId() == graphId && axis->getGraph() != this
            && !axis->getAxisType().isEmpty())
            axis->bindToGraph(graphId, axis->getAxisType());
    });
}

void GraphModel::afterDelete()
{
    VeltoGroupList::instance()->removeGraph(this, groupName.value);
    const bool mirrored = clientMode;
    // Copied first because the loop below takes series out of the graph, and graphSeriesList must
    // not change while forEachType walks it.
    const QList<SeriesModel *> seriesSnapshot = [this] {
        QList<SeriesModel *> all;
        graphSeriesList.forEachType([&all](SeriesModel *series) { all.append(series); });
        return all;
    }();
    for (SeriesModel *series : seriesSnapshot) {
        // Disconnected before the removal, so that signals a series sends on its way out no longer
        // reach the graph being deleted.
        QObject::disconnect(series, nullptr, this, nullptr);
        if (mirrored)
            removeSeries(series);
        else
            removeApplicationObject(series);
    }
    const QList<GraphAxisRangeModel *> axisSnapshot = [this] {
        QList<GraphAxisRangeModel *> all;
        graphAxisList.forEachType([&all](GraphAxisRangeModel *axis) { all.append(axis); });
        return all;
    }();
    for (GraphAxisRangeModel *axis : axisSnapshot) {
        if (mirrored)
            graphAxisList.removeById(axis->getId());
        else
            removeApplicationObject(axis);
    }
}

QTime GraphModel::getEasyReportTime1() const
{
    // Text that does not fit the format gives an invalid QTime, so callers have to be ready for
    // one.
    return QTime::fromString(easyReportTime1, timeFormat);
}

void GraphModel::setEasyReportTime1(const QTime &time)
{
    // An invalid time is stored as empty text and reads back as invalid.
    easyReportTime1 = time.toString(timeFormat);
}

QTime GraphModel::getEasyReportTime2() const
{
    return QTime::fromString(easyReportTime2, timeFormat);
}

void GraphModel::setEasyReportTime2(const QTime &time)
{
    easyReportTime2 = time.toString(timeFormat);
}

void GraphModel::addSeries(SeriesModel *series)
{
    graphSeriesList.addContainer(series, -1);
}

void GraphModel::removeSeries(SeriesModel *series)
{
    if (!series)
        return;
    QObject::disconnect(series, nullptr, this, nullptr);
    graphSeriesList.removeById(series->getId());
}

SeriesModel *GraphModel::createSeries(int channelId)
{
    QString refusal;
    // Null does not always mean a refusal: in client mode it also comes back after the request was
    // sent, and no box is shown then.
    SeriesModel *series = createSeriesQuietly(channelId, &refusal);
    if (!series && !refusal.isEmpty()) {
        const QStringList parts = refusal.split(QLatin1Char('\n'));
        messageBoxes()->warning(nullptr, parts.value(0), parts.value(1), QMessageBox::Ok);
    }
    return series;
}

SeriesModel *GraphModel::createSeriesQuietly(int channelId, QString *refusal)
{
    // An unknown channel returns before refusal is written, so the caller should pass in an empty
    // string to tell this case from the refusals below.
    IChannel *channel = channelOf(channelId);
    if (!channel)
        return nullptr;
    bool present = false;
    graphSeriesList.forEachType([&present, channelId](SeriesModel *series) {
        if (channelOf(series->getChannelID()) && series->getChannelID() == channelId)
            present = true;
    });
    if (present) {
        if (refusal)
            *refusal = QStringLiteral("Ошибка добавления датчика\n"
                                      "Данный датчик уже присутствует на графике");
        return nullptr;
    }
    const QString kind = channel->getKindKey();
    // Checked ahead of the client branch, so a client turns down a duplicate or a third kind from
    // its own copy without asking the server.
    if (!canCreateAxis(kind)) {
        if (refusal)
            *refusal = QStringLiteral(
                "Ошибка добавления графика\n"
                "Одновременно на графике может быть только два типа данных (температура, "
                "влажность и т.д). Вы пытаетесь добавить третий тип. Создайте новый график и "
                "добавьте туда требуемый элемент.");
        return nullptr;
    }
    // A client's graphs are its serving workstation's: the series is made there and reaches
    // this copy with the server's broadcasts.
    if (clientMode) {
        GraphCreateSeriesPollCommand::requestSeries(getId(), channelId);
        return nullptr;
    }
    // Called for its side effect: the axis of this kind is found or made before the series that
    // will be drawn against it.
    getAxisRange(kind);
    SeriesModel *series = SeriesModel::create(channelId, getId());
    if (!series)
        return nullptr;
    // With red and green taken, the new series becomes blue. Once all twelve colours are in use,
    // the loop ends without a match and the series keeps the colour it was created with.
    QSet<int> used;
    graphSeriesList.forEachType([&used](SeriesModel *each) { used.insert(each->getColorInt()); });
    for (Qt::GlobalColor candidate : seriesColors) {
        const QColor color(candidate);
        if (!used.contains(colorToInt(color))) {
            series->setColor(color);
            break;
        }
    }
    series->setName(QStringLiteral("График ") + channel->getCaption());
    return series;
}

bool GraphModel::canCreateAxis(const QString &kind) const
{
    // Counts the kinds of the series, not the axes, and ignores series whose channel is gone. With
    // three series of kinds A, A and B the set has two entries: another A or B passes, while C is
    // refused.
    QSet<QString> kinds;
    graphSeriesList.forEachType([&kinds](SeriesModel *series) {
        if (IChannel *channel = channelOf(series->getChannelID()))
            kinds.insert(channel->getKindKey());
    });
    return kinds.contains(kind) || kinds.size() < 2;
}

QList<int> GraphModel::getExcludeSeriesList() const
{
    QList<int> ids;
    graphSeriesList.forEachType(
        [&ids](SeriesModel *series) { ids.append(series->getChannelID()); });
    return ids;
}

void GraphModel::addAxisRange(GraphAxisRangeModel *axis)
{
    if (!axis)
        return;
    const QString type = axis->getAxisType();
    // One axis per type: a second axis of a known type is not added, and the first one stays.
    const bool known = graphAxisList.findIfType(
        [&type](GraphAxisRangeModel *each) { return each->getAxisType() == type; });
    if (!known)
        graphAxisList.addContainer(axis, -1);
}

GraphAxisRangeModel *GraphModel::getAxisRange(const QString &kind)
{
    // More than a lookup: for a kind without an axis it creates one, so asking for a range can
    // change the graph.
    if (GraphAxisRangeModel *axis = graphAxisList.findIfType(
            [&kind](GraphAxisRangeModel *each) { return each->getAxisType() == kind; }))
        return axis;
    return GraphAxisRangeModel::create(kind, getId());
}

GraphAxisRangeModel *GraphModel::getAxisRange(SeriesModel *series)
{
    // Without a channel there is no kind, so null is returned rather than creating an axis for an
    // unknown one.
    IChannel *channel = series ? channelOf(series->getChannelID()) : nullptr;
    return channel ? getAxisRange(channel->getKindKey()) : nullptr;
}

QString GraphModel::getInfo()
{
    QString text;
    text += QStringLiteral("Имя графика: ") + getCaption() + QStringLiteral(" (")
        + QString::number(getId()) + QStringLiteral(")\n");
    text += QStringLiteral("Автоэкспорт ")
        + (autoExportEnabled.value ? QStringLiteral("Включен") : QStringLiteral("Выключен"))
        + QStringLiteral(")\n");
    text += QStringLiteral("Путь автоэкспорта: ") + getAutoExportFolder() + QStringLiteral("\n");
    text += QStringLiteral("Формат экспорта: ")
        + (autoExportPdf.value ? QStringLiteral("PDF") : QString())
        + (autoExportXlsx.value ? QStringLiteral(" XLS") : QString()) + QStringLiteral("\n");
    text += QStringLiteral("Интервал отчета: ") + uptimeText(autoExportPeriod.value)
        + QStringLiteral("\n");
    text += QStringLiteral("Учитываемые отклонения по времени сек. ")
        + QString::number(autoExportDeltaDt.value) + QStringLiteral("\n");
    // Six significant digits at most: 0.5 is shown as 0.5, and 1234567 as 1.23457e+06.
    text += QStringLiteral("Учитываемые отклонения по значению +/- ")
        + QString::number(autoExportDeltaValue.value, 'g', 6) + QStringLiteral("\n");
    text += QStringLiteral("Список датчиков на графике:\n");
    // The number in brackets is the channel's id, not the series' own.
    graphSeriesList.forEachType([&text](SeriesModel *series) {
        text += QStringLiteral("    ") + series->getCaption() + QStringLiteral(" (")
            + QString::number(series->getChannelID()) + QStringLiteral(")\n");
    });
    return text;
}
