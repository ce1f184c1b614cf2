#include "scheme/schemeitemmodel.h"

#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "model/applicationhooks.h"

SchemeItemModel::SchemeItemModel()
{
    addParam(&channelID);
}

SchemeItemModel::~SchemeItemModel() = default;

const QString &SchemeItemModel::getCaption() const
{
    static const QString none;
    const IChannel *channel = getChannel();
    return channel ? channel->getCaption() : none;
}

void SchemeItemModel::afterDelete() { }

void SchemeItemModel::setOrder(int newOrder)
{
    order = newOrder;
}

int SchemeItemModel::getOrder() const
{
    return order;
}

void SchemeItemModel::setChannel(IChannel *channel)
{
    channelID.setValue(channel ? channel->getId() : 0);
}

IChannel *SchemeItemModel::getChannel() const
{
    return channelID.value > 0 ? IChannel::getChannelList()->getById(channelID.value) : nullptr;
}

namespace {
// Channels make their scheme items here: a new registered object of the type key, bound to
// the channel.
const bool schemeItemMakerRegistered = [] {
    setChannelSchemeItemMaker([](const QString &typeKey, IChannel *channel) -> SchemeItemModel * {
        if (!hasApplicationHooks())
            return nullptr;
        auto *item = qobject_cast<SchemeItemModel *>(createApplicationObject(typeKey));
        if (item)
            item->setChannel(channel);
        return item;
    });
    return true;
}();
} // namespace
