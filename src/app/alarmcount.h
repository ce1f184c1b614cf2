#pragma once

#include <QObject>

class IVeltoApplication;
class QTimer;

// The count that outside tools read from the monitoring port: the devices that lost their
// connection plus the channels that show an alarm or are lost. While the poll server's
// monitoring port is switched on, the count goes to the poll server at every tick of the
// main window and, so that a tool does not read a stale count for a tick, as soon as a
// device or channel reports a change (changes of one pass of the event loop are counted
// once). With the port off nothing is counted and the port keeps the count it had.
class AlarmCount : public QObject
{
    Q_OBJECT
public:
    explicit AlarmCount(IVeltoApplication *application, QObject *parent = nullptr);

    // Devices in state 2 (connection lost) of the application's device list plus channels of
    // its channel list whose display state is 3 (alarm) or 4 (lost).
    static int count(IVeltoApplication *application);
    // The same walk counts the devices and channels that are not deleted, which the status
    // line shows: one walk of both lists serves both steps of a tick.
    struct Tally
    {
        int alarms = 0;
        int liveDevices = 0;
        int liveChannels = 0;
    };
    static Tally tally(IVeltoApplication *application);
    // update() of a tick: false with the port off (nothing counted), else the walk's tally.
    bool updateWithTally(Tally *walked);

public slots:
    // While the monitoring port is on: counts and hands the count to the poll server.
    void update();
    // update() once the current pass of the event loop is done.
    void scheduleUpdate();

private slots:
    // Follows the changed() signal of every device and channel the lists hold now.
    void followLists();

private:
    IVeltoApplication *application;
    QTimer *pending = nullptr;
};
