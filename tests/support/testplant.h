#pragma once

#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/veltoevent.h"
#include "testdevice.h"

#include <memory>
#include <vector>

// Devices of the device list with real channels in chosen display states, for tests of what
// is built from the live plant (status texts, answers of the Telegram bot).

// A channel of a kind in one of the five display states: 0 off, 1 normal, 2 warning,
// 3 alarm, 4 lost, reached the way the channel itself reaches them.
template<class Kind = TemperatureChannel>
std::unique_ptr<IChannel> makePlantChannel(const QString &name, int value, int displayState,
                                           int rssi = IChannel::noValue,
                                           int battery = IChannel::noValue)
{
    std::unique_ptr<IChannel> channel(new Kind);
    channel->name.value = name;
    channel->rfRssi.value = rssi;
    channel->rfBatteryValue.value = battery;
    if (displayState == 4)
        channel->setValue(value, false, 0);
    else
        channel->setValueRaw(value);
    if (displayState == 0)
        channel->state.value = 0;
    if (displayState == 2 || displayState == 3) {
        VeltoEvent *event = channel->getEvent(QStringLiteral("channel.deviceMaxEvent"));
        *event = VeltoEvent(displayState == 3 ? 5 : 4, QStringLiteral("x"), true, QString(), false);
        event->applyRemoteState(VeltoEvent::StateActive);
    }
    return channel;
}

// A device of the device list in the given state (0 off, 1 on, 2 lost).
class StateDevice : public TestDevice
{
public:
    StateDevice(int id, const QString &caption, int deviceState)
        : TestDevice(id, IDevice::sensorDeviceTypeKey(), caption)
    {
        state.value = deviceState;
    }
};

// Devices in the device list with their channels, gone with the plant.
struct TestPlant
{
    TestDevice *addDevice(int id, const QString &caption, int state = 1)
    {
        devices.push_back(std::make_unique<StateDevice>(id, caption, state));
        return devices.back().get();
    }
    IChannel *addChannel(TestDevice *device, int index, std::unique_ptr<IChannel> channel)
    {
        device->setChannel(channel.get(), index);
        channels.push_back(std::move(channel));
        return channels.back().get();
    }
    ~TestPlant()
    {
        for (auto &device : devices) {
            for (auto &channel : channels)
                device->removeChannel(channel.get());
        }
        channels.clear();
        devices.clear();
    }
    std::vector<std::unique_ptr<TestDevice>> devices;
    std::vector<std::unique_ptr<IChannel>> channels;
};
