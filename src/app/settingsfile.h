#pragma once

class QSettings;

// The program's one settings store: INI format, user scope, named after the
// organisation and application names in force at the first call.
QSettings *settingsStore();
