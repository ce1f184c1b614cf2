#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QList>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>

class IDevice;

// The base of every connection: one way of reaching a group of devices. It keeps the list
// of the devices polled over it; the connection kinds add the link and the request cycle.
// Devices attach themselves; the connection never owns them, and a destroyed device
// leaves an empty guarded place that no walk hands out.
class IPollService : public IDBParamContainer
{
    Q_OBJECT
public:
    IPollService();
    ~IPollService() override;

    static const QString &staticTypeName(); // "poll"
    // The one list of all connections.
    static DBParamContainerListType<IPollService> *pollServiceList();

    // Lets the connections open their links; the start-up calls it once, after every object
    // is loaded. Until then a connection only waits.
    static void enablePolling();
    static bool isPollingEnabled();

    const QString &getTypeName() const override;
    // The value of "poll.nameConnection".
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    DBParamContainerList *typeList() override;

    // The device list. Every operation holds the device lock, which is recursive so that a
    // walk may call back into the connection.
    void addDevice(IDevice *device);
    // Takes every occurrence of the device out; a connection left without devices closes.
    // True when the device was there.
    bool removeDevice(IDevice *device);
    // Closes the connection and takes out every device, front first. Used before the
    // connection object is deleted.
    void detachAllDevices();
    int getDeviceCount() const;
    bool containsDevice(IDevice *device) const;

    // Closes the link and stops the timers; the base has neither, so it only tells the
    // views. The connection kinds close their own link first.
    virtual void closeConnection();

    Params::poll_nameConnection nameConnection;

protected:
    // The devices that are still alive, in the order they were added.
    QList<IDevice *> liveDevices() const;

private:
    mutable QRecursiveMutex deviceMutex;
    QList<QPointer<IDevice>> devices;
};
