/*
 * Keeps the poll server's monitoring value in step with the device and channel lists. Signals from
 * the lists, their objects and the poll server meet in one timer, whose timeout walks both lists
 * afresh; a caller may also ask for the walk directly and take its tally. No running total is
 * kept, so a lost signal cannot skew later counts.
 */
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
    // Must come before the connects and followLists(), which use the application unchecked.
    if (!application)
        return;
    connect(application->getDeviceList(), &DBParamContainerList::updated, this,
            &AlarmCount::followLists);
    connect(application->getChannelList(), &DBParamContainerList::updated, this,
            &AlarmCount::followLists);
    // Switching the port on from the setup form commits the poll server's setting: the tools
    // read the count from then on, not 0 until the next tick.
    connect(PollServer::instance(), &IDBParamContainer::changed, this, &AlarmCount::scheduleUpdate);
    // Objects already in the lists are followed from here, without waiting for an updated()
    // signal.
    followLists();
}

int AlarmCount::count(IVeltoApplication *application)
{
    return tally(application).alarms;
}

AlarmCount::Tally AlarmCount::tally(IVeltoApplication *application)
{
    Tally counted;
    if (!application)
        return counted;
    // The two tests are independent: a device in state 2 that is not deleted adds to both alarms
    // and liveDevices.
    application->getDeviceList()->forEachType([&counted](IDevice *device) {
        if (device->getState() == 2)
            ++counted.alarms;
        if (!device->isDeleted())
            ++counted.liveDevices;
    });
    application->getChannelList()->forEachType([&counted](IChannel *channel) {
        const int state = channel->getDisplayState();
        if (state == 3 || state == 4)
            ++counted.alarms;
        if (!channel->isDeleted())
            ++counted.liveChannels;
    });
    return counted;
}

void AlarmCount::update()
{
    updateWithTally(nullptr);
}

bool AlarmCount::updateWithTally(Tally *walked)
{
    PollServer *server = PollServer::instance();
    // Asked before the walk; on false, walked is left untouched.
    if (!server->isPortMonitorActive())
        return false;
    const Tally counted = tally(application);
    server->setMonitoringValue(counted.alarms);
    if (walked)
        *walked = counted;
    return true;
}

void AlarmCount::scheduleUpdate()
{
    if (!pending->isActive())
        pending->start();
}

void AlarmCount::followLists()
{
    auto follow = [this](IDBParamContainer *object) {
        // Runs again at every list update, so objects already followed must not be connected
        // twice.
        connect(object, &IDBParamContainer::changed, this, &AlarmCount::scheduleUpdate,
                Qt::UniqueConnection);
    };
    application->getDeviceList()->forEachType(follow);
    application->getChannelList()->forEachType(follow);
    // An object that left the lists may have taken an alarm with it.
    scheduleUpdate();
}
