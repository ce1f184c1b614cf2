#pragma once

#include <QString>

class QSettings;

// The program's one settings store: INI format, user scope, named after the
// organisation and application names in force at the first call. Never null.
//
// At the first call of a run, the keys of an older "velto.ini" in the working directory
// are taken over into the store (replacing values of the same keys), the store is
// written, and "velto.ini" is deleted. Later calls do not look for it again.
//
// On Linux the file and its folder are kept owner-only (0600 / 0700): the store holds
// the database password.
QSettings *settingsStore();

// The file name of the store, made at the first call like settingsStore(), but never writing
// a log line: for the debug log, which must not write a line of its own while it writes one.
// The take-over of "velto.ini" is then logged by the next settingsStore() call.
QString settingsStoreFileName();

// Writes the store to disk and keeps the file owner-only. Use it instead of
// QSettings::sync on the store.
void syncSettingsStore();

// The database name of the settings ("DB/Values/name"); empty when it is not set.
QString dbNameSetting();

// The name of the legacy settings file looked for in the working directory.
inline const char *legacySettingsFileName()
{
    return "velto.ini";
}
