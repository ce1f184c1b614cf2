#pragma once

#include <QString>

// The program's automatic start with the user's desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/Veltonimar.desktop ($HOME/.config when the variable is unset).
QString autoStartFilePath();
// Whether the entry exists.
bool isAutoStartEnabled();
// Writes the entry starting the program by that path, or removes it; false with the reason
// in *error when the file could not be written or removed.
bool setAutoStartEnabled(bool on, const QString &programPath, QString *error);
// The path as one argument of an Exec line: in double quotes, with the characters the
// Desktop Entry rules reserve inside quotes ('"', '`', '$', '\') escaped by a backslash.
QString quotedExecArgument(const QString &path);
