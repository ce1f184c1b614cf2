/*
 * Defines the switch variables with the values that hold when no switch changes them; constant
 * initialisers make them ready before any dynamically initialised global could read them.
 */
#include "app/switches.h"

bool importAllData = false;
quint8 debugLogLevel = 0;
bool showAllUsers = false;
bool fixDbVersion = false;
bool noPushMessages = false;
bool msSqlPortInServer = false;
bool resetAdminPassword = false;
bool removeDuplicateChannels = false;
bool removeChannelsWithoutDevice = false;
bool journalEnabled = true;
bool noPollServer = false;
bool replaceOverlappingHistory = false;
bool emulateChannels = false;
int emulationPeriodSeconds = 3600;
int emulationWriteIntervalSeconds = 60;
bool exportSessions = false;
bool exportJournal = false;
