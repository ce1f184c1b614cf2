// Item models of the object lists, for combo boxes and views.

#include "app/iveltoapplication.h"

#include "app/listorder.h"
#include "channels/ichannel.h"
#include "channels/iveltographrange.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"

#include <QFont>
#include <QSet>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {

// The role under which the rows named by the caller's id list carry 0.
constexpr int markedRole = 255;
// On the font weight scale from 0 to 99, where normal text is 50.
constexpr int boldWeight = 75;

// A caption "Boiler" with id 12 gives "Boiler (12)", which keeps objects with equal captions
// apart.
QString rowText(const IDBParamContainer *object)
{
    return object->getCaption() + QStringLiteral(" (") + QString::number(object->getId())
        + QLatin1Char(')');
}

// The id travels under Qt::UserRole as an unsigned number, so a selection can be traced to its
// object without parsing the text. The item has no owner until it is appended to a model.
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

// Rows without the mark hold no value under this role, and an invalid QVariant also converts to 0,
// so a reader has to test whether the value is valid, not what number it is.
void markRow(QStandardItem *item)
{
    item->setData(0, markedRole);
}

// The model gets no parent and no pointer to it is kept here, so it belongs to the caller.
QStandardItemModel *captionModel(const QList<IDBParamContainer *> &objects)
{
    auto *model = new QStandardItemModel();
    for (IDBParamContainer *object : objects)
        model->appendRow(objectItem(object, object->getCaption()));
    return model;
}

} // namespace

// The result is a flat list: devices in bold first, then the channels that are not virtual.
// Deleted or unused objects appear struck out, and only with includeDeleted; ids marks channel
// rows alone.
QStandardItemModel *IVeltoApplication::getDeviceChannelTreeModel(bool includeDeleted,
                                                                 const QList<int> &ids)
{
    // Both tree methods share this pointer, so a call to either one destroys the model the other
    // returned last.
    delete lastTreeModel.data();
    auto *model = new QStandardItemModel();

    // Objects deleted during this run have left the lists of their kind; the registry of
    // deleted objects still knows them, and the operator may still want their records.
    QList<IDevice *> deletedDevices;
    QList<IChannel *> deletedChannels;
    if (includeDeleted) {
        // The registry is indexed by id and has empty places; both casts give null for those, so
        // they drop out.
        for (IDBParamContainer *object : qAsConst(listDeletedObject)) {
            if (auto *device = qobject_cast<IDevice *>(object))
                deletedDevices.append(device);
            else if (auto *channel = qobject_cast<IChannel *>(object))
                deletedChannels.append(channel);
        }
    }

    // One set serves devices and channels because they share one range of ids. Live lists are
    // added first, so for an id found twice the row from the live list stays.
    QSet<int> listed;
    const auto addDevice = [model, &listed](IDevice *device, bool deleted) {
        if (listed.contains(device->getId()))
            return;
        listed.insert(device->getId());
        QStandardItem *item = objectItem(device, rowText(device));
        item->setData(rowFont(true, deleted), Qt::FontRole);
        model->appendRow(item);
    };
    for (IDevice *device : inDisplayOrder<IDevice>(getDeviceList())) {
        const bool deleted = device->isDeleted();
        if (deleted && !includeDeleted)
            continue;
        addDevice(device, deleted);
    }
    // These follow the live devices in order of id, outside the display order.
    for (IDevice *device : qAsConst(deletedDevices))
        addDevice(device, true);

    const auto addChannel = [model, &ids, &listed](IChannel *channel, bool outOfUse) {
        if (listed.contains(channel->getId()))
            return;
        listed.insert(channel->getId());
        QStandardItem *item = objectItem(channel, rowText(channel));
        if (outOfUse)
            item->setData(rowFont(false, true), Qt::FontRole);
        if (ids.contains(channel->getId()))
            markRow(item);
        model->appendRow(item);
    };
    for (IChannel *channel : inDisplayOrder<IChannel>(IChannel::getChannelList())) {
        if (channel->getIsVirtual())
            continue;
        // delObject takes the device away from the channels of a deleted polled device, so those
        // channels count as out of use although they are not deleted themselves.
        const bool outOfUse = channel->isDeleted() || !channel->getDevice();
        if (outOfUse && !includeDeleted)
            continue;
        addChannel(channel, outOfUse);
    }
    // The registry was collected without regard to virtual channels, so they are filtered out
    // here.
    for (IChannel *channel : qAsConst(deletedChannels))
        if (!channel->getIsVirtual())
            addChannel(channel, true);

    lastTreeModel = model;
    return model;
}

// Here each device is followed directly by its own channels, still as top-level rows, and devices
// come in order of id. The flag marks every device row, while ids marks channels; a channel
// without a device does not appear.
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
            // A device's channel list may hold empty places.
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
    // Collected as base class pointers because captionModel takes that list type, and a QList of a
    // derived pointer does not convert to it.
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
