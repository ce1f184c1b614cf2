#include "scheme/schemeitemmodel.h"

#include "channels/ichannel.h"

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
