#pragma once

#include <QString>

// The program directory: base of the log, import and export folders ("AllData",
// "Logs_<database>", "Export", "AutoExport", "AppReports", ...). Empty until first use, when
// pathOrProgramDir fills it with writableProgramDir's answer for this program. Tests assign a
// folder of their own to it.
QString &programDirPath();

// Returns path, first filling it with the program folder when it is empty.
QString pathOrProgramDir(QString &path);

// The folder for the files the program writes beside itself: applicationDir for a program run
// from its build or unpacked folder; dataDir (the user's data folder, made when missing) for
// a program whose folder cannot be written or that is installed (its read-only files lie in
// share/veltonimar beside its bin folder, where no one should write, not even root).
QString writableProgramDir(const QString &applicationDir, const QString &dataDir);

// <prefix>/share/veltonimar for a program installed as <prefix>/bin/veltonimar; empty for
// one run from its build or unpacked folder.
QString installedDataDir(const QString &applicationDir);

// For an installed program, the folder name (e.g. "Sounds") below the program folder, made
// and given the files of the installed one that it lacks, so that the program finds its
// files there and may add its own; empty for a program run from its own folder.
QString installedFolderCopy(const QString &name);
