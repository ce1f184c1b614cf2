/*
 * Keeps a packed group of ordinary and virtual channels in two vectors of guarded pointers. A
 * removal takes the first matching pointer out of its vector, drops the channel's id from the
 * matching channel list and then schedules a change notice. The lookups scan the same vectors and
 * give a position or -1.
 */
#include "polling/veltodevicelist.h"

#include "base/debuglog.h"
#include "channels/ichannel.h"

namespace {

// Removes the first entry holding the channel, closing the gap.
void takeFirstOut(QList<QPointer<IChannel>> &vector, IChannel *channel)
{
    for (int i = 0; i < vector.size(); ++i) {
        if (vector.at(i).data() == channel) {
            // Every later index shifts down here, so the loop must end at once; a second entry for
            // the same channel stays.
            vector.removeAt(i);
            return;
        }
    }
}

int firstIndexOf(const QList<QPointer<IChannel>> &vector, IChannel *channel)
{
    // A QPointer reads as null once its object is gone, so a null argument would otherwise match
    // such an entry.
    if (!channel)
        return -1;
    for (int i = 0; i < vector.size(); ++i) {
        if (vector.at(i).data() == channel)
            return i;
    }
    return -1;
}

} // namespace

VeltoDeviceList::VeltoDeviceList() = default;

VeltoDeviceList::~VeltoDeviceList() = default;

const QString &VeltoDeviceList::staticTypeName()
{
    static const QString name = QStringLiteral("deviceList");
    return name;
}

const QString &VeltoDeviceList::getTypeName() const
{
    return staticTypeName();
}

void VeltoDeviceList::removeChannel(IChannel *channel)
{
    if (!channel)
        return;
    qCDebug(logCategoryInfo) << "Remove channel2 id=" << channel->getId();
    takeFirstOut(mainChannels, channel);
    getChannelList()->removeById(channel->getId());
    scheduleChanged();
}

void VeltoDeviceList::removeVirtualChannel(IChannel *channel)
{
    if (!channel)
        return;
    takeFirstOut(virtualChannels, channel);
    getVirtualChannelList()->removeById(channel->getId());
    scheduleChanged();
}

void VeltoDeviceList::clearChannels()
{
    mainChannels.clear();
    virtualChannels.clear();
}

int VeltoDeviceList::indexOfChannel(IChannel *channel) const
{
    return firstIndexOf(mainChannels, channel);
}

int VeltoDeviceList::indexOfVirtualChannel(IChannel *channel) const
{
    return firstIndexOf(virtualChannels, channel);
}
