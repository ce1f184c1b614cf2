#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Object tracker: a diagnosis aid that records objects by address while the debug level is
// at least 3, so that what was never released can be listed at the end. One thread only.

// Records the object; 1 when recorded, -1 when the tracker is inactive or the key is known.
int _addnewnew_(quint64 key, const QString &description);
// Forgets the object; 1 when it was recorded, -1 when inactive or unknown.
int trackerRemoveObject(quint64 key, const QString &description);
// Lists every recorded object as debug messages, whatever the debug level.
void trackerDumpObjects();
QMap<quint64, QString> &trackerObjects();

// Relay mode of a channel: 0 off, 1 range, 2 heating, 3 cooling.
QString releModeToKey(int mode);
int releModeFromKey(const QString &key);
QString releModeCaption(int mode);
const QStringList &releModeCaptions();

// A colour packed as 0x00BBGGRR; alpha is not kept.
QColor &setColorFromInt(QColor &color, int packed);
int colorToInt(const QColor &color);

// Size of the volume that holds the path and the space free to the current user, in KiB.
// False (outputs untouched) when the system cannot tell.
bool getDiskSpaceKb(const QString &path, double &total, double &free);

// Cleans a name or comment typed by the user: every character outside the digits, the Latin
// letters, the Russian letters (Ё and ё included) and "-._ ()!/\" becomes "_", except "№",
// which becomes "N". Works on UTF-16 units, so the length never changes. True when anything
// was replaced.
bool replaceSpecialChars(QString &text);

// The name as one component of a path: separators, a drive colon and control characters
// become "_", and a name that is empty or dots only gets a "_" in front, so that a stored name
// (graph names also come by import and from the serving workstation) can never lead a file
// out of the folder it is written into.
QString pathComponent(const QString &name);
