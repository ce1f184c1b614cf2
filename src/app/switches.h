#pragma once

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
extern bool replaceOverlappingHistory;
extern bool emulateChannels;
extern int emulationPeriodSeconds;
extern int emulationWriteIntervalSeconds;
extern bool exportSessions;
extern bool exportJournal;
