#pragma once

#include "base/debuglog.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

// The whole content of a file; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a file whole, creating its folder; false when any of it fails.
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Everything the named debug log holds so far, over all its files.
inline QString debugLogText(const QString &logName)
{
    QString text;
    QDirIterator it(debugLogRoot() + QLatin1Char('/') + logName, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        text += QString::fromUtf8(readFile(it.next()));
    return text;
}
