#pragma once

#include <QList>
#include <QMap>
#include <QStringList>

class VeltoFile;

// What a channel that shows a picture per state offers to the plant scheme and to its
// settings window. The lists of names and icons share one order of states.
class IChannelIcon
{
public:
    virtual ~IChannelIcon() = default;

    // The icon of the current state, or null when there is none to show.
    virtual VeltoFile *getStateIcon() = 0;
    virtual QStringList getStateNames() const = 0;
    virtual QList<VeltoFile *> getStateIcons() = 0;
    // Takes a new icon set; the result tells what the store did (see the implementations).
    virtual int setStateIcons(const QList<VeltoFile *> &icons) = 0;

    // The icon interface of every channel in the list of all channels, by channel id.
    // The scheme's state-icon items look their channel up here. GUI thread only, no lock.
    static QMap<int, IChannelIcon *> &iconChannels()
    {
        static QMap<int, IChannelIcon *> channels;
        return channels;
    }
};
