#pragma once

#include <QString>

// The program directory: base of the log, import and export folders. Empty until
// first use, when pathOrProgramDir fills it with the application's directory;
// tests assign a folder of their own to it.
QString &programDirPath();

// Returns path, first filling it with the application directory when it is empty.
QString pathOrProgramDir(QString &path);
