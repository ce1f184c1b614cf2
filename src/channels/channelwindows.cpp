/*
 * Holds the registered maker functions and forwards a channel's requests to them, answering with
 * null results where no maker is set.
 */
#include "channels/channelwindows.h"

#include <QMap>

namespace {
struct Makers
{
    ChannelLabelMaker label;
    QMap<QString, ChannelDialogMaker> dialogs;
    ChannelSchemeItemMaker schemeItem;
};

Makers &makers()
{
    // Built on the first call, so registrars running during static initialisation in other files
    // find it ready.
    static Makers m;
    return m;
}
} // namespace

void setChannelLabelMaker(ChannelLabelMaker maker)
{
    makers().label = std::move(maker);
}

MadeChannelLabel makeChannelLabel(IChannel *channel, int kind)
{
    return makers().label ? makers().label(channel, kind) : MadeChannelLabel();
}

void setChannelDialogMaker(const QString &kind, ChannelDialogMaker maker)
{
    makers().dialogs.insert(kind, std::move(maker));
}

IBaseDialog *channelDialog(const QString &kind, IChannel *channel)
{
    // An unregistered kind yields an empty function, which tests false below.
    const ChannelDialogMaker maker = makers().dialogs.value(kind);
    return maker ? maker(channel) : nullptr;
}

void setChannelSchemeItemMaker(ChannelSchemeItemMaker maker)
{
    makers().schemeItem = std::move(maker);
}

SchemeItemModel *makeChannelSchemeItem(const QString &typeKey, IChannel *channel)
{
    return makers().schemeItem ? makers().schemeItem(typeKey, channel) : nullptr;
}
