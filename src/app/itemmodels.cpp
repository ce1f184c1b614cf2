// Item models of the object lists, for combo boxes and views.

#include "app/iveltoapplication.h"

#include "app/listorder.h"
#include "channels/ichannel.h"
#include "channels/iveltographrange.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"

#include <QFont>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {

// The role under which the rows named by the caller's id list carry 0.
constexpr int markedRole = 255;
constexpr int boldWeight = 75;

QString rowText(const IDBParamContainer *object)
{
    return object->getCaption() + QStringLiteral(" (") + QString::number(object->getId())
        + QLatin1Char(')');
}

QStandardItem *objectItem(const IDBParamContainer *object, const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setData(QVariant(uint(object->getId())), Qt::UserRole);
    return item;
}

QFont rowFont(bool bold, bool struckOut)
{
    QFont font;
    if (bold)
        font.setWeight(boldWeight);
    font.setStrikeOut(struckOut);
    return font;
}

void markRow(QStandardItem *item)
{
    item->setData(0, markedRole);
}

QStandardItemModel *captionModel(const QList<IDBParamContainer *> &objects)
{
    auto *model = new QStandardItemModel();
    for (IDBParamContainer *object : objects)
        model->appendRow(objectItem(object, object->getCaption()));
    return model;
}

} // namespace

QStandardItemModel *IVeltoApplication::getDeviceChannelTreeModel(bool includeDeleted,
                                                                 const QList<int> &ids)
{
    delete lastTreeModel.data();
    auto *model = new QStandardItemModel();

    for (IDevice *device : inDisplayOrder<IDevice>(getDeviceList())) {
        const bool deleted = device->isDeleted();
        if (deleted && !includeDeleted)
            continue;
        QStandardItem *item = objectItem(device, rowText(device));
        item->setData(rowFont(true, deleted), Qt::FontRole);
        model->appendRow(item);
    }

    for (IChannel *channel : inDisplayOrder<IChannel>(IChannel::getChannelList())) {
        if (channel->getIsVirtual())
            continue;
        const bool outOfUse = channel->isDeleted() || !channel->getDevice();
        if (outOfUse && !includeDeleted)
            continue;
        QStandardItem *item = objectItem(channel, rowText(channel));
        if (outOfUse)
            item->setData(rowFont(false, true), Qt::FontRole);
        if (ids.contains(channel->getId()))
            markRow(item);
        model->appendRow(item);
    }

    lastTreeModel = model;
    return model;
}

QStandardItemModel *IVeltoApplication::getDeviceTreeModel(bool flag, const QList<int> &ids)
{
    delete lastTreeModel.data();
    auto *model = new QStandardItemModel();

    for (IDevice *device : inIdOrder<IDevice>(getDeviceList())) {
        QStandardItem *deviceItem = objectItem(device, rowText(device));
        deviceItem->setData(rowFont(true, false), Qt::FontRole);
        if (flag)
            markRow(deviceItem);
        model->appendRow(deviceItem);

        for (IChannel *channel : device->getChannels()) {
            if (!channel || channel->getIsVirtual())
                continue;
            QStandardItem *item = objectItem(channel, rowText(channel));
            if (ids.contains(channel->getId()))
                markRow(item);
            model->appendRow(item);
        }
    }

    lastTreeModel = model;
    return model;
}

QStandardItemModel *IVeltoApplication::getPollServiceModel()
{
    QList<IDBParamContainer *> objects;
    for (IPollService *service : inIdOrder<IPollService>(getPollServiceList()))
        objects.append(service);
    return captionModel(objects);
}

QStandardItemModel *IVeltoApplication::getGraphRangeModel()
{
    QList<IDBParamContainer *> objects;
    for (IVeltoGraphRange *range : inIdOrder<IVeltoGraphRange>(getGraphRangeList()))
        objects.append(range);
    return captionModel(objects);
}
