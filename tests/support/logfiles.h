#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

// Everything the debug log files under the folder hold (archives left out), in the order
// the directory gives them.
inline QString readLogFolder(const QString &folder)
{
    QString text;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}
