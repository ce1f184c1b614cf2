#pragma once

#include <QString>

#include <functional>

class ChannelLabel;
class IBaseDialog;
class IChannel;
class QLabel;
class SchemeItemModel;

// The windows and scheme items a channel shows live above the channels. Their folders
// register the makers below when the program starts (static registrars in their own files);
// a channel asks here and never names the window classes' definitions.

// One new label of the kind (0 caption, 1 value, 2 virtual value) with no parent, seen both
// as the side lists' label and as the plain widget the channel sizes and lists.
struct MadeChannelLabel
{
    ChannelLabel *label = nullptr;
    QLabel *widget = nullptr;
};
using ChannelLabelMaker = std::function<MadeChannelLabel(IChannel *channel, int kind)>;
void setChannelLabelMaker(ChannelLabelMaker maker);
// Both null when no maker is registered.
MadeChannelLabel makeChannelLabel(IChannel *channel, int kind);

// The settings window of a channel kind ("channel", "discreteChannel"), bound to the channel.
using ChannelDialogMaker = std::function<IBaseDialog *(IChannel *channel)>;
void setChannelDialogMaker(const QString &kind, ChannelDialogMaker maker);
// Null when no maker of the kind is registered.
IBaseDialog *channelDialog(const QString &kind, IChannel *channel);

// A new scheme item of the type key bound to the channel, or null when the key makes no
// scheme item.
using ChannelSchemeItemMaker
    = std::function<SchemeItemModel *(const QString &typeKey, IChannel *channel)>;
void setChannelSchemeItemMaker(ChannelSchemeItemMaker maker);
SchemeItemModel *makeChannelSchemeItem(const QString &typeKey, IChannel *channel);
