#include "polling/idevice.h"

#include "base/clock.h"
#include "channels/ichannel.h"

namespace {
// Seconds since 1970 as the device keeps its answer times: a 32-bit unsigned time value.
qint64 nowSeconds()
{
    return qint64(quint32(clockNow().toSecsSinceEpoch()));
}
} // namespace

IDevice::IDevice()
{
    addParam(&name);
    addParam(&state);
    addParam(&lostTime);
    addParam(&lostEventType);
    addParam(&lostMessage);
    addParam(&lostEvent);
    addParam(&fwWersion);
    addParam(&showAkbLevel);
    updated();
}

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

namespace {
QList<IChannel *> compactList(const QList<QPointer<IChannel>> &list)
{
    QList<IChannel *> result;
    for (const QPointer<IChannel> &channel : list) {
        if (channel)
            result.append(channel.data());
    }
    return result;
}
} // namespace

QList<IChannel *> IDevice::getVirtualChannels() const
{
    return compactList(virtualChannels);
}

void IDevice::setChannel(IChannel *channel, int position)
{
    if (position < 0 || !channel || channel->getIsVirtual())
        return;
    while (mainChannels.size() < position + 1)
        mainChannels.append(QPointer<IChannel>());
    mainChannels[position] = channel;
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

// Placeholder bodies: the rest of the device base comes next.
const QString &IDevice::getCaption() const
{
    return name.value;
}
void IDevice::afterDelete() { }
void IDevice::setOrder(int) { }
int IDevice::getOrder() const
{
    return -1;
}
void IDevice::updateEvents() { }
void IDevice::removeDevice() { }
void IDevice::setName(const QString &text)
{
    name.setValue(text);
}
DBParamContainerListType<IChannel> *IDevice::getChannelList()
{
    return &mainChannelList;
}
DBParamContainerListType<IChannel> *IDevice::getVirtualChannelList()
{
    return &virtualChannelList;
}
void IDevice::setChannels(const QList<IChannel *> &) { }
void IDevice::setVirtualChannels(const QList<IChannel *> &) { }
IChannel *IDevice::getChannel(int index) const
{
    return index >= 0 && index < mainChannels.size() ? mainChannels.at(index).data() : nullptr;
}
IChannel *IDevice::getVirtualChannel(int index) const
{
    return index >= 0 && index < virtualChannels.size() ? virtualChannels.at(index).data()
                                                        : nullptr;
}
IChannel *IDevice::findChannelById(int) const
{
    return nullptr;
}
IChannel *IDevice::findVirtualChannelById(int) const
{
    return nullptr;
}
void IDevice::setVirtualChannel(IChannel *, int) { }
void IDevice::removeVirtualChannel(IChannel *) { }
void IDevice::forEachChannel(const std::function<void(IChannel *)> &fn) const
{
    for (IChannel *channel : compactList(mainChannels))
        fn(channel);
}
void IDevice::switchOn()
{
    state.setValue(1);
}
void IDevice::switchOff()
{
    state.setValue(0);
}
void IDevice::setShowAkbLevel(bool on)
{
    showAkbLevel.setValue(on);
}
bool IDevice::getShowAkbLevel() const
{
    return showAkbLevel.value;
}
int IDevice::getLostTime() const
{
    return lostTime.value;
}
void IDevice::setLostTime(int seconds)
{
    lostTime.setValue(seconds);
}
void IDevice::checkLost() { }
void IDevice::updated()
{
    lastAnswerTime = nowSeconds();
    if (state.value == 2)
        state.setValue(1);
}
bool IDevice::isLostTimeout() const
{
    return nowSeconds() - lastAnswerTime > qint64(lostTime.value);
}
QString IDevice::getInfo()
{
    return QStringLiteral("IDevice::getInfo()\n");
}
IChannel *IDevice::getConnectedVirtualChannel(IChannel *)
{
    return nullptr;
}
void IDevice::slRemoveDevice()
{
    removeDevice();
}
