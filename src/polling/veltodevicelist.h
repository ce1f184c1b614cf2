#pragma once

#include "polling/veltodevice.h"

// A group of channels rather than an instrument: the channels the operator selected
// together, to which the channel editors apply an edit and which a drag carries. Its
// vectors are packed, so taking a channel out closes the gap. It has no connection and is
// never polled; the application makes one and keeps it for the whole run.
class VeltoDeviceList : public VeltoDevice
{
    Q_OBJECT
public:
    VeltoDeviceList();
    ~VeltoDeviceList() override;

    static const QString &staticTypeName(); // "deviceList"
    const QString &getTypeName() const override;

    // Takes out the first entry holding the channel; later channels move up one place.
    void removeChannel(IChannel *channel) override;
    void removeVirtualChannel(IChannel *channel) override;
    // Empties both vectors; the channel lists stay as they are.
    void clearChannels();
    // The position of the channel's first entry, -1 when it holds none.
    int indexOfChannel(IChannel *channel) const;
    int indexOfVirtualChannel(IChannel *channel) const;
};
