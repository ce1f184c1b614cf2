#pragma once

#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QString>

class IChannel;

// The base of the items of a plant scheme that show a channel. The channel is bound by its
// id in "schItem.channelID" (0 for none); the concrete item kinds give the type name.
class SchemeItemModel : public IDBParamContainer
{
    Q_OBJECT
public:
    SchemeItemModel();
    ~SchemeItemModel() override;

    // The bound channel's caption; empty when none is bound or it is not loaded.
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;

    // Binds the item to the channel (null unbinds) through the parameter's plain set.
    virtual void setChannel(IChannel *channel);
    int getChannelId() const { return channelID.value; }
    // The bound channel from the list of all channels, or null.
    IChannel *getChannel() const;

protected:
    Params::schItem_channelID channelID;
    int order = -1;
};
