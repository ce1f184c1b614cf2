#include "app/alarmcount.h"

#include "app/iveltoapplication.h"
#include "channels/ichannel.h"
#include "model/dbparamcontainerlisttype.h"
#include "net/server/pollserver.h"
#include "polling/idevice.h"

#include <QTimer>

AlarmCount::AlarmCount(IVeltoApplication *application, QObject *parent)
    : QObject(parent), application(application), pending(new QTimer(this))
{
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, &AlarmCount::update);
    if (!application)
        return;
    connect(application->getDeviceList(), &DBParamContainerList::updated, this,
            &AlarmCount::followLists);
    connect(application->getChannelList(), &DBParamContainerList::updated, this,
            &AlarmCount::followLists);
    // Switching the port on from the setup form commits the poll server's setting: the tools
    // read the count from then on, not 0 until the next tick.
    connect(PollServer::instance(), &IDBParamContainer::changed, this, &AlarmCount::scheduleUpdate);
    followLists();
}

int AlarmCount::count(IVeltoApplication *application)
{
    if (!application)
        return 0;
    int total = 0;
    application->getDeviceList()->forEachType([&total](IDevice *device) {
        if (device->getState() == 2)
            ++total;
    });
    application->getChannelList()->forEachType([&total](IChannel *channel) {
        const int state = channel->getDisplayState();
        if (state == 3 || state == 4)
            ++total;
    });
    return total;
}

void AlarmCount::update()
{
    PollServer *server = PollServer::instance();
    if (!server->isPortMonitorActive())
        return;
    server->setMonitoringValue(count(application));
}

void AlarmCount::scheduleUpdate()
{
    if (!pending->isActive())
        pending->start();
}

void AlarmCount::followLists()
{
    auto follow = [this](IDBParamContainer *object) {
        connect(object, &IDBParamContainer::changed, this, &AlarmCount::scheduleUpdate,
                Qt::UniqueConnection);
    };
    application->getDeviceList()->forEachType(follow);
    application->getChannelList()->forEachType(follow);
    // An object that left the lists may have taken an alarm with it.
    scheduleUpdate();
}
