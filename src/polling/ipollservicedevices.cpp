// A connection's devices: the list it polls in turn, kept free of devices that are gone.

#include "polling/ipollservice.h"

#include "base/debuglog.h"
#include "polling/iphysicalcomm.h"
#include "polling/modbusdevice.h"

#include <QMutexLocker>

void IPollService::addDevice(IDevice *device)
{
    auto *modbus = qobject_cast<ModbusDevice *>(device);
    if (!modbus)
        return;
    {
        QMutexLocker lock(&deviceMutex);
        pruneDevices();
        devices.append(modbus);
        // A new device at the address of one that is gone starts its calibration afresh.
        sendDelays.remove(modbus);
        // A device destroyed without leaving must not stall the cycle or keep the link open.
        connect(modbus, &QObject::destroyed, this, [this]() {
            QMutexLocker innerLock(&deviceMutex);
            pruneDevices();
            if (devices.isEmpty()) {
                closeForEmptyList();
            } else if (!current) {
                // The device asked was this one: its request goes with it.
                sendPause.stop();
                answerWait.stop();
                currentRequest.clear();
                if (isConnected() && !isCycleRunning())
                    startIdle(getPackTimeoutMs());
            }
        });
        if (isTraceEnabled()) {
            writeDebugLogByType(QStringLiteral("AddDevice: ") + QString::number(modbus->getId()),
                                pollLogType, 0);
        }
        if (devices.size() == 1)
            timerReconnect->start(reconnectIntervalMs);
    }
    emit changed();
    scheduleChanged();
}

bool IPollService::removeDevice(IDevice *device)
{
    if (!device)
        return false;
    bool removed = false;
    {
        QMutexLocker lock(&deviceMutex);
        for (int i = devices.size() - 1; i >= 0; --i) {
            if (static_cast<IDevice *>(devices.at(i).data()) == device) {
                devices.removeAt(i);
                removed = true;
            }
        }
        if (removed) {
            disconnect(device, nullptr, this, nullptr);
            dropDevice(static_cast<ModbusDevice *>(device));
            scheduleChanged();
            pruneDevices();
            if (devices.isEmpty())
                closeForEmptyList();
        }
    }
    emit changed();
    return removed;
}

void IPollService::detachAllDevices()
{
    QMutexLocker lock(&deviceMutex);
    closeConnection();
    while (!devices.isEmpty()) {
        QPointer<ModbusDevice> device = devices.takeFirst();
        if (!device)
            continue;
        disconnect(device.data(), nullptr, this, nullptr);
        dropDevice(device.data());
        device->setPollServiceID(0);
    }
    sendDelays.clear();
    currentIndex = 0;
    scheduleChanged();
}

int IPollService::getDeviceCount() const
{
    return liveDevices().size();
}

bool IPollService::containsDevice(IDevice *device) const
{
    auto *modbus = qobject_cast<ModbusDevice *>(device);
    return modbus && liveDevices().contains(modbus);
}

ModbusDevice *IPollService::getDeviceByAddress(int address) const
{
    for (ModbusDevice *device : liveDevices()) {
        if (device->getAddress() == address)
            return device;
    }
    return nullptr;
}

void IPollService::forEachDevice(const std::function<void(ModbusDevice *)> &fn) const
{
    QMutexLocker lock(&deviceMutex);
    for (ModbusDevice *device : liveDevices())
        fn(device);
}

void IPollService::dropDevice(ModbusDevice *device)
{
    sendDelays.remove(device);
    if (current.data() != device)
        return;
    current = nullptr;
    sendPause.stop();
    answerWait.stop();
    currentRequest.clear();
    if (isConnected() && !isCycleRunning())
        startIdle(getPackTimeoutMs());
}

void IPollService::pruneDevices()
{
    QMutexLocker lock(&deviceMutex);
    bool removed = false;
    for (int i = devices.size() - 1; i >= 0; --i) {
        if (devices.at(i).isNull()) {
            devices.removeAt(i);
            removed = true;
        }
    }
    // An entry loses its device only here: a device that leaves otherwise takes its entry
    // along (dropDevice), so the entries are walked only when a place was emptied.
    if (!removed)
        return;
    for (auto it = sendDelays.begin(); it != sendDelays.end();) {
        bool present = false;
        for (const QPointer<ModbusDevice> &device : qAsConst(devices))
            present = present || device.data() == it.key();
        it = present ? std::next(it) : sendDelays.erase(it);
    }
}

QList<ModbusDevice *> IPollService::liveDevices() const
{
    QMutexLocker lock(&deviceMutex);
    QList<ModbusDevice *> result;
    for (const QPointer<ModbusDevice> &device : devices) {
        if (device)
            result.append(device.data());
    }
    return result;
}
