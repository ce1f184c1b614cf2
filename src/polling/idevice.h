#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

class IChannel;
class VeltoEvent;

// The base of every device: the object that polls sensors, owns the lists of its channels
// and hands them their values. It decides when a device counts as lost and keeps its
// channel lists in step with the sensors the device reports. Channels reach their device
// through this interface only.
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

    // "device.name".
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    // Rebuilds "device.lostEvent" from "device.lostEventType" and "device.lostMessage".
    void updateEvents() override;
    // True while "device.state" is not 0.
    bool isActive() const override;
    // The device switched on: its channels check the values they hold at once, so that a
    // condition that holds already is alarmed without waiting for the value to move.
    void paramChanged(IDBParam *param) override;
    DBParamContainerList *typeList() override;

    // Detaches the channels and deletes the device through the application.
    virtual void removeDevice();
    // Journaled as the user's change; a device with its own channel names it after itself.
    virtual void setName(const QString &name);

    // Copies of the channel vectors, indexed by channel index; empty places are null.
    QList<IChannel *> getChannels() const;
    QList<IChannel *> getVirtualChannels() const;
    // The device's own lists of its measuring and its computed channels; they emit updated()
    // when a channel comes or goes (the side list's device block follows the first).
    DBParamContainerListType<IChannel> *getChannelList();
    DBParamContainerListType<IChannel> *getVirtualChannelList();
    // Brings a list in step with the channels the device reports: detaches the ones that
    // went, binds the new ones, and flags as deleted those it let go that no device holds.
    void setChannels(const QList<IChannel *> &reported);
    void setVirtualChannels(const QList<IChannel *> &reported);
    // The entry at the index; null for a negative index or one past the end.
    IChannel *getChannel(int index) const;
    IChannel *getVirtualChannel(int index) const;
    IChannel *findChannelById(int id) const;
    IChannel *findVirtualChannelById(int id) const;
    // Stores the channel at the index (growing the vector); nothing for a negative index, a
    // null or a computed channel. A device with a fixed channel place may override the index.
    virtual void setChannel(IChannel *channel, int index);
    void setVirtualChannel(IChannel *channel, int index);
    // Empties the channel's place and takes it out of the device's list.
    virtual void removeChannel(IChannel *channel);
    virtual void removeVirtualChannel(IChannel *channel);
    // Every non-null entry of the main vector, in index order.
    void forEachChannel(const std::function<void(IChannel *)> &fn) const;

    // "device.state": 1 switched on, 0 switched off, 2 connection lost.
    virtual int getState() const;
    // "Выключен", "Включен", "Потеря связи", else "Неизвестное состояние".
    virtual QString getStateText() const;
    void setState(int newState);
    void switchOn();
    void switchOff();
    void setShowAkbLevel(bool on);
    bool getShowAkbLevel() const;
    int getLostTime() const;
    void setLostTime(int seconds);

    // Raises the lost event, sets state 2 and invalidates the channel values once no answer
    // came for more than "device.lostTime" seconds; clears the event otherwise.
    virtual void checkLost();
    // An answer was accepted: the last answer time is now, a lost device is on again.
    virtual void updated();
    bool isLostTimeout() const;

    // The next frame to send (empty: nothing now) and the answer to the last one (an empty
    // answer is a time-out); true when the exchange may go on.
    virtual QByteArray buildRequestFrame() = 0;
    virtual bool parseAnswer(QSharedPointer<QByteArray> answer) = 0;
    virtual QString getInfo();
    // The device model shown as the device type.
    virtual QString getDeviceTypeName() const = 0;

    // The most channels a device of this kind can hold; the base knows only its current
    // main channel vector (empty places counted).
    virtual int getMaxChannelCount() const;
    // Flags the sensor record that holds the channel as changed, so that the device writes
    // the sensor's settings again. False when this device keeps no such records (the base).
    virtual bool flagChannelSetupChanged(IChannel *channel);

    // The computed channel linked to a measuring channel while the dew-point mode is on.
    static IChannel *getConnectedVirtualChannel(IChannel *channel);

signals:
    void sigRemoveDevice();

public slots:
    void slRemoveDevice();

protected:
    // A channel found for one of this device's sensors was fed by another device that is off
    // or lost, or is still remembered by one: that device lets it go. The move is journaled
    // with both devices and the serial, since the channel's history goes on under this one.
    void takeOverChannel(IChannel *channel, const QString &serial);
    // The journal line and the "Devices" log line of a sensor's channel that came over to
    // this device from the device of that id and name.
    void journalTakeOver(const QString &serial, int previousId, const QString &previousName);
    // The sensor's serial is on a live channel of `owner`: the conflict is logged and the
    // device's conflict event is raised and cleared at once.
    void reportSensorIdConflict(VeltoEvent &event, IDevice *owner);

    Params::device_name name;
    Params::device_state state;
    Params::device_lostTime lostTime;
    Params::device_lostEventType lostEventType;
    Params::device_lostMessage lostMessage;
    Params::device_lostEvent lostEvent;
    Params::device_fwWersion fwWersion;
    Params::device_showAkbLevel showAkbLevel;
    // Indexed by channel index; a device of its own channel group keeps them packed.
    QList<QPointer<IChannel>> mainChannels;
    QList<QPointer<IChannel>> virtualChannels;

private:
    qint64 lastAnswerTime = 0;
    DBParamContainerListType<IChannel> mainChannelList;
    DBParamContainerListType<IChannel> virtualChannelList;
};
