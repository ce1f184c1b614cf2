#pragma once

#include <functional>

class IVeltoApplication;

#include <QCoreApplication>
#include <QStringList>

// The whole start-up of the workstation and its event loop, with the switches read from
// the arguments (program path first). Writes the program's result into result on every
// path: 1 when another instance runs or the operator gives up in the database dialog, 0
// after "-rsp", 0 after an import of all data (1 when the import reported problems),
// otherwise what the event loop returns. After "-rsp" and an import the event loop never
// runs: the caller ends the process.
void appMainStart(IVeltoApplication *application, int &result,
                  const QStringList &arguments = QCoreApplication::arguments());

class IChannel;
class MainWindow;

// Hands the main window what it shows and does for the application: the graph and device
// lists of its tabs, the maker of a new graph (named and journaled), the login and password
// dialogs of its tab-bar menu, the announcer of reordered side lists and the application's
// signal of a changed order.
void installMainWindowHooks(IVeltoApplication *application, MainWindow *window);
// What the main window does for the poll server of a serving workstation: the alarm count of
// the monitoring port at every tick, whose walk of the lists the status line shares.
void installAlarmCount(IVeltoApplication *application, MainWindow *window);

// The program's version number, "2.8.2".
QString programVersionText();

// The break value of one channel at the start: a no-value point at startTime (seconds since
// the epoch) in its history, so that graphs do not join the values across the pause.
// Channels without a device and channels of a wireless gateway ("deviceRf") get none.
void markChannelDataAsNotValid(IChannel *channel, quint32 startTime);
// Binds every channel of the channel list to the device its binding value names, once all
// objects and links are loaded. A channel whose device is not loaded stays unlinked and
// keeps its stored binding. Returns how many channels were linked.
int linkChannelsToDevices(IVeltoApplication *application);
// Whether the channel's history gets the breaks of the start and the end: it has a device
// and that device is no wireless gateway.
bool channelGetsHistoryBreaks(IChannel *channel);
// Hands one point (seconds since the epoch, stored value) of the channel to the value cache.
void addHistoryPoint(int channelId, double time, double value);

// Runs the database settings dialog: true when the operator applied new values. The
// program shows DBSetupDialog; tests answer with a function of their own.
using DatabaseDialogRunner = std::function<bool()>;
void setDatabaseDialogRunner(DatabaseDialogRunner runner);
bool runDatabaseDialog();

// Pause before the settings dialog is offered again after the database could not be
// opened on a server that answered (milliseconds; tests shorten it).
void setDatabaseRetryPauseMs(int ms);
