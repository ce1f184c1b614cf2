#include "polling/ipollservice.h"

#include "polling/idevice.h"

#include <QMutexLocker>

namespace {

bool &pollingEnabledFlag()
{
    static bool enabled = false;
    return enabled;
}

} // namespace

IPollService::IPollService()
{
    addParam(&nameConnection);
}

IPollService::~IPollService() = default;

const QString &IPollService::staticTypeName()
{
    static const QString name = QStringLiteral("poll");
    return name;
}

DBParamContainerListType<IPollService> *IPollService::pollServiceList()
{
    // Never destroyed: objects may still leave it while the program ends.
    static DBParamContainerListType<IPollService> *list
        = new DBParamContainerListType<IPollService>();
    return list;
}

void IPollService::enablePolling()
{
    pollingEnabledFlag() = true;
}

bool IPollService::isPollingEnabled()
{
    return pollingEnabledFlag();
}

const QString &IPollService::getTypeName() const
{
    return staticTypeName();
}

const QString &IPollService::getCaption() const
{
    return nameConnection.value;
}

void IPollService::afterDelete() { }

void IPollService::setOrder(int) { }

int IPollService::getOrder() const
{
    return -1;
}

DBParamContainerList *IPollService::typeList()
{
    return pollServiceList();
}

void IPollService::addDevice(IDevice *device)
{
    if (!device)
        return;
    {
        QMutexLocker lock(&deviceMutex);
        devices.append(device);
    }
    emit changed();
    scheduleChanged();
}

bool IPollService::removeDevice(IDevice *device)
{
    if (!device)
        return false;
    bool removed = false;
    bool empty = false;
    {
        QMutexLocker lock(&deviceMutex);
        for (int i = devices.size() - 1; i >= 0; --i) {
            // Places of destroyed devices go as well: they only hold the list open.
            const bool match = devices.at(i).data() == device;
            if (match || devices.at(i).isNull()) {
                removed = removed || match;
                devices.removeAt(i);
            }
        }
        empty = devices.isEmpty();
    }
    if (removed)
        scheduleChanged();
    if (empty)
        closeConnection();
    else
        emit changed();
    return removed;
}

void IPollService::detachAllDevices()
{
    QMutexLocker lock(&deviceMutex);
    closeConnection();
    while (!devices.isEmpty())
        devices.removeFirst();
    scheduleChanged();
}

int IPollService::getDeviceCount() const
{
    return liveDevices().size();
}

bool IPollService::containsDevice(IDevice *device) const
{
    return device && liveDevices().contains(device);
}

void IPollService::closeConnection()
{
    emit changed();
}

QList<IDevice *> IPollService::liveDevices() const
{
    QMutexLocker lock(&deviceMutex);
    QList<IDevice *> result;
    for (const QPointer<IDevice> &device : devices) {
        if (device)
            result.append(device.data());
    }
    return result;
}
