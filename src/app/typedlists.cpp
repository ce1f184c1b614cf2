// The typed object lists as the application hands them out: accessors, look-ups, walks
// and counters. Every walk runs in ascending id on a snapshot of its list.

#include "app/iveltoapplication.h"

#include "app/listorder.h"
#include "channels/ichannel.h"
#include "channels/iveltographrange.h"
#include "graphs/graphmodel.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "scheme/schememodel.h"
#include "users/user.h"

#include <QStringList>

#include <algorithm>

namespace {

// Counted on the list's own map, without a typed copy of it: the status line asks at every
// tick of the main window, for thousands of channels.
template<class T> int countLive(const DBParamContainerList *list)
{
    // The list must not be null, and neither may its entries: isDeleted() is called on each one
    // unchecked.
    int live = 0;
    // QMap is implicitly shared, so this copy duplicates no nodes, and being const it is not
    // detached by the range-based loop.
    const QMap<int, IDBParamContainer *> objects = list->idMap();
    // An entry counts when it is not marked deleted and really is a T: five devices with one
    // marked deleted give 4.
    for (IDBParamContainer *object : objects)
        if (!object->isDeleted() && dynamic_cast<T *>(object))
            ++live;
    return live;
}

} // namespace

// Passes on the pointer that the class itself gives out; nothing is copied here. The other list
// accessors below work the same way.
DBParamContainerListType<IDevice> *IVeltoApplication::getDeviceList()
{
    return IDevice::getDeviceList();
}

DBParamContainerListType<IPollService> *IVeltoApplication::getPollServiceList()
{
    return IPollService::pollServiceList();
}

DBParamContainerListType<IChannel> *IVeltoApplication::getChannelList()
{
    return IChannel::getChannelList();
}

DBParamContainerListType<IVeltoGraphRange> *IVeltoApplication::getGraphRangeList()
{
    return IVeltoGraphRange::getGraphRangeList();
}

DBParamContainerListType<GraphModel> *IVeltoApplication::getGraphList()
{
    return GraphModel::getList();
}

DBParamContainerListType<SeriesModel> *IVeltoApplication::getSeriesList()
{
    return SeriesModel::getList();
}

GraphModel *IVeltoApplication::getGraph(int id)
{
    // The id is not checked here, so the answer for an unknown id is whatever getById() gives.
    return getGraphList()->getById(id);
}

SeriesModel *IVeltoApplication::getSeries(int id)
{
    return getSeriesList()->getById(id);
}

QString IVeltoApplication::getGraphInfo()
{
    QString text;
    // Every entry ends with a line break, the last one included; an empty list gives an empty
    // string.
    getGraphList()->forEachType(
        [&text](GraphModel *graph) { text += graph->getInfo() + QLatin1Char('\n'); });
    return text;
}

DBParamContainerListType<SchemeModel> *IVeltoApplication::getSchemeList()
{
    // This list comes as a reference, unlike the others, hence the address operator.
    return &SchemeModel::getList();
}

SchemeModel *IVeltoApplication::getScheme(int id)
{
    return getSchemeList()->getById(id);
}

QString IVeltoApplication::getSchemeInfo()
{
    QString text;
    getSchemeList()->forEachType(
        [&text](SchemeModel *scheme) { text += scheme->getInfo() + QLatin1Char('\n'); });
    return text;
}

int IVeltoApplication::getActualDeviceCount()
{
    // Walks the whole map at each call and keeps no cached number, so a device marked deleted
    // drops out at the next call.
    return countLive<IDevice>(getDeviceList());
}

int IVeltoApplication::getActualChannelCount()
{
    return countLive<IChannel>(getChannelList());
}

IDevice *IVeltoApplication::getDevice(int id)
{
    return getDeviceList()->getById(id);
}

IChannel *IVeltoApplication::getChannel(int id)
{
    return getChannelList()->getById(id);
}

void IVeltoApplication::getUserNames(QStringList *names)
{
    if (!names)
        return;
    // Appends to what the caller's list already holds and does not clear it; users with equal
    // captions each get their own entry.
    for (User *user : inIdOrder<User>(&getUserList()))
        names->append(user->getCaption());
}

int IVeltoApplication::getPollServiceDeviceCount(IPollService *service)
{
    // A null service counts as having no devices.
    return service ? service->getDeviceCount() : 0;
}

void IVeltoApplication::forEachPollService(const std::function<void(IPollService *)> &fn)
{
    // An empty function would throw when called, so it makes the walk a no-op.
    if (!fn)
        return;
    // Because the walk uses a snapshot, a service that fn adds to the list is not visited in this
    // pass.
    for (IPollService *service : inIdOrder<IPollService>(getPollServiceList()))
        fn(service);
}

void IVeltoApplication::forEachDevice(const std::function<void(IDevice *)> &fn)
{
    if (!fn)
        return;
    for (IDevice *device : inIdOrder<IDevice>(getDeviceList()))
        fn(device);
}

void IVeltoApplication::checkDevicesLost()
{
    // Runs one check per device in the caller's thread, so the call returns after the last device
    // is done.
    forEachDevice([](IDevice *device) { device->checkLost(); });
}

IChannel *IVeltoApplication::getChannelBySerial(const QString &serial)
{
    // A linear search with an exact, case-sensitive comparison. If channels 3 and 8 share a
    // serial, the ascending order makes 3 the answer. An empty serial is not rejected: it matches
    // the first channel whose sensor id text is empty.
    for (IChannel *channel : inIdOrder<IChannel>(getChannelList())) {
        if (channel->getSensorIdStr() == serial)
            return channel;
    }
    return nullptr;
}
