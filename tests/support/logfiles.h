#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>

// Everything the open debug log files under the folder hold, oldest file first. The
// archives of earlier runs (the zip folders) are left out: a test compares what was written
// before and after a step, and binary archive bytes behind the text would shift it.
inline QString readLogFolder(const QString &folder)
{
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    // The file names are the times the files were begun.
    std::sort(paths.begin(), paths.end());
    QString text;
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}
