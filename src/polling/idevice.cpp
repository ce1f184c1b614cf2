#include "polling/idevice.h"

#include "channels/ichannel.h"

// "device.state" joins the parameter list in the subclass, at its place in the device's
// own order.
IDevice::IDevice() = default;

IDevice::~IDevice() = default;

const QString &IDevice::sensorDeviceTypeKey()
{
    static const QString key = QStringLiteral("device");
    return key;
}

const QString &IDevice::rfDeviceTypeKey()
{
    static const QString key = QStringLiteral("deviceRf");
    return key;
}

DBParamContainerListType<IDevice> *IDevice::getDeviceList()
{
    static DBParamContainerListType<IDevice> *list = new DBParamContainerListType<IDevice>();
    return list;
}

IDevice *IDevice::findDevice(int id)
{
    if (id == 0)
        return nullptr;
    return getDeviceList()->getById(id);
}

DBParamContainerList *IDevice::typeList()
{
    return getDeviceList();
}

bool IDevice::isActive() const
{
    return getState() != 0;
}

int IDevice::getState() const
{
    return state.value;
}

QString IDevice::getStateText() const
{
    switch (getState()) {
    case 0:
        return QStringLiteral("Выключен");
    case 1:
        return QStringLiteral("Включен");
    case 2:
        return QStringLiteral("Потеря связи");
    default:
        return QStringLiteral("Неизвестное состояние");
    }
}

void IDevice::setState(int newState)
{
    state.setValue(newState);
}

QList<IChannel *> IDevice::getChannels() const
{
    QList<IChannel *> result;
    result.reserve(mainChannels.size());
    for (const QPointer<IChannel> &channel : mainChannels)
        result.append(channel.data());
    return result;
}

QList<IChannel *> IDevice::compact(const QList<QPointer<IChannel>> &list)
{
    QList<IChannel *> result;
    for (const QPointer<IChannel> &channel : list) {
        if (channel)
            result.append(channel.data());
    }
    return result;
}

QList<IChannel *> IDevice::getVirtualChannels() const
{
    return compact(virtualChannels);
}

QList<IChannel *> IDevice::getOtherChannels() const
{
    return compact(otherChannels);
}

void IDevice::setChannel(IChannel *channel, int position)
{
    if (position < 0 || !channel || channel->getIsVirtual())
        return;
    while (mainChannels.size() < position + 1)
        mainChannels.append(QPointer<IChannel>());
    mainChannels[position] = channel;
    QList<QPointer<IChannel>> &kindList = channel->getTypeName() == QLatin1String("channel_virtual")
        ? virtualChannels
        : otherChannels;
    if (!kindList.contains(channel))
        kindList.append(channel);
    scheduleChanged();
}

void IDevice::removeChannel(IChannel *channel)
{
    if (!channel)
        return;
    for (QPointer<IChannel> &place : mainChannels) {
        if (place == channel)
            place = nullptr;
    }
    virtualChannels.removeAll(channel);
    otherChannels.removeAll(channel);
    scheduleChanged();
}

int IDevice::getMaxChannelCount() const
{
    return mainChannels.size();
}

bool IDevice::flagChannelSetupChanged(IChannel *)
{
    return false;
}
