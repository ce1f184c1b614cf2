#pragma once

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include <quazip.h>
#include <quazipfile.h>

// Everything the debug log files under the folder hold, oldest file first, whether a file is
// still open or was packed into its log folder's "zip" archive (at an hour's end, at the
// program's end): each archive holds one file under its own name, and its text stands where
// the file stood, so that what a test read before a step stays the beginning of what it
// reads after it.
inline QString readLogFolder(const QString &folder)
{
    // Sorted by the path the file has (or had) in its log folder: the file names are the
    // times the files were begun.
    QMap<QString, QByteArray> files;
    QDirIterator logs(folder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString path = logs.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files[path] += file.readAll();
    }
    QDirIterator zips(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (zips.hasNext()) {
        const QString path = zips.next();
        const QFileInfo info(path);
        if (info.dir().dirName() != QLatin1String("zip"))
            continue;
        const QString logFolder = QFileInfo(info.absolutePath()).absolutePath();
        QuaZip zip(path);
        zip.setFileNameCodec("IBM866");
        if (!zip.open(QuaZip::mdUnzip))
            continue;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            const QString key = logFolder + QLatin1Char('/') + zip.getCurrentFileName();
            QuaZipFile entry(&zip);
            if (entry.open(QIODevice::ReadOnly))
                files[key].prepend(entry.readAll());
        }
    }
    QString text;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        text += QString::fromUtf8(it.value());
    return text;
}
