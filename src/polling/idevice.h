#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QList>
#include <QPointer>
#include <QString>

class IChannel;

// The base of every device: the object that polls sensors, owns the list of its channels
// and hands them their values. Channels reach their device through this interface only.
//
// The channel places are guarded pointers, so a deleted channel leaves an empty place
// instead of a dangling one.
class IDevice : public IDBParamContainer
{
    Q_OBJECT
public:
    IDevice();
    ~IDevice() override;

    // Type keys of the two sensor devices.
    static const QString &sensorDeviceTypeKey(); // "device"
    static const QString &rfDeviceTypeKey(); // "deviceRf"

    // The one list of all devices, searched by object id.
    static DBParamContainerListType<IDevice> *getDeviceList();
    // The device of that id in the device list; null when there is none.
    static IDevice *findDevice(int id);

    DBParamContainerList *typeList() override;

    // True while "device.state" is not 0.
    bool isActive() const override;
    // "device.state": 1 switched on, 0 switched off, 2 connection lost.
    virtual int getState() const;
    // "Выключен", "Включен", "Потеря связи", else "Неизвестное состояние".
    virtual QString getStateText() const;
    void setState(int newState);

    // A copy of the main channel list; empty places are null.
    QList<IChannel *> getChannels() const;
    // Stores the channel at the position (growing the list); nothing for a negative
    // position, a null or a computed channel.
    void setChannel(IChannel *channel, int position);
    // Empties the channel's place and takes it out of the device's lists.
    void removeChannel(IChannel *channel);
    QList<IChannel *> getVirtualChannels() const;
    // The most channels a device of this kind can hold; the base knows only its current
    // main channel list (empty places counted).
    virtual int getMaxChannelCount() const;
    QList<IChannel *> getOtherChannels() const;

    // Flags the sensor record that holds the channel as changed, so that the device writes
    // the sensor's settings again. False when this device keeps no such records (the base).
    virtual bool flagChannelSetupChanged(IChannel *channel);

protected:
    // Added to the parameter list by each device class, in its own order.
    Params::device_state state;

private:
    static QList<IChannel *> compact(const QList<QPointer<IChannel>> &list);
    QList<QPointer<IChannel>> mainChannels;
    QList<QPointer<IChannel>> virtualChannels;
    QList<QPointer<IChannel>> otherChannels;
};
