#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Program-wide values set by the command-line switches. They are written once, on the
// main thread, while the switches are read and before any other thread exists.
extern bool importAllData;
extern quint8 debugLogLevel;
extern bool showAllUsers;
extern bool fixDbVersion;
extern bool noPushMessages;
extern bool msSqlPortInServer;
extern bool resetAdminPassword;
extern bool removeDuplicateChannels;
extern bool removeChannelsWithoutDevice;
extern bool journalEnabled;
extern bool noPollServer;
// "-client": the workstation is a client of a serving workstation (and serves nothing itself).
extern bool clientMode;
extern bool replaceOverlappingHistory;
extern bool emulateChannels;
extern int emulationPeriodSeconds;
extern int emulationWriteIntervalSeconds;
extern bool exportSessions;
extern bool exportJournal;

// What the switches decide for the start-up itself rather than for the whole program.
struct StartupSwitches
{
    QString importFolder; // empty: no import
    bool debugMode = false; // "-dbg" / "-gdb": the Qt message log is written
    int sessionCount = 400; // sessions loaded at start, 10..10000
    int startDelay = 0; // seconds, 0..300; 0 lets the settings decide
};

// Gives every program-wide switch value above its default. The application name is not
// touched: main sets it.
void resetSwitchValues();

// The process arguments as the switches are read from them: every argument in order,
// the program path first, each converted from the local 8-bit encoding.
QStringList switchArguments(int argc, char **argv);

// Reads the switches from the argument list (program path first): first gives the
// program-wide values their defaults, then sets them and the application name ("-ini=")
// as the arguments say, and returns the start-up's own values. Invalid values get their
// fallback and one Qt message; unknown arguments are ignored.
StartupSwitches readSwitches(const QStringList &arguments);
