/*
 * Keeps the picked channels in an ordered list without duplicates and hands out one program-wide
 * selection, either the installed object or a fallback built on first use.
 */
#include "channels/channelselection.h"

namespace {
ChannelSelection *installed = nullptr;
} // namespace

ChannelSelection::~ChannelSelection()
{
    // Only the installed object clears the pointer, so destroying another selection leaves the
    // current one in place.
    if (installed == this)
        installed = nullptr;
}

QList<IChannel *> ChannelSelection::channels() const
{
    return plain;
}

int ChannelSelection::indexOf(IChannel *channel) const
{
    return plain.indexOf(channel);
}

void ChannelSelection::append(IChannel *channel)
{
    if (channel && !plain.contains(channel))
        plain.append(channel);
}

void ChannelSelection::remove(IChannel *channel)
{
    plain.removeOne(channel);
}

void ChannelSelection::clear()
{
    plain.clear();
}

ChannelSelection *channelSelection()
{
    static ChannelSelection fallback;
    return installed ? installed : &fallback;
}

void setChannelSelection(ChannelSelection *selection)
{
    installed = selection;
}
