/*
 * Decides where the program keeps its files and remembers the answer in one shared path. An
 * installed layout is recognised by the folder names around the program, which steers writing to
 * the user's data folder and lets missing files be copied there.
 */
#include "base/programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString &programDirPath()
{
    static QString path;
    return path;
}

QString installedDataDir(const QString &applicationDir)
{
    // Only a folder named exactly "bin" counts: /usr/bin leads to a folder under /usr/share, which
    // must also exist.
    if (applicationDir.isEmpty() || QFileInfo(applicationDir).fileName() != QLatin1String("bin"))
        return QString();
    const QString data = QDir::cleanPath(applicationDir + QStringLiteral("/../share/veltonimar"));
    return QFileInfo(data).isDir() ? data : QString();
}

QString writableProgramDir(const QString &applicationDir, const QString &dataDir)
{
    const QFileInfo program(applicationDir);
    if (program.isDir() && program.isWritable() && installedDataDir(applicationDir).isEmpty())
        return applicationDir;
    if (!dataDir.isEmpty() && (QFileInfo(dataDir).isDir() || QDir().mkpath(dataDir)))
        return dataDir;
    // Last resort when the data folder is unnamed or cannot be made, even if this folder is not
    // writable.
    return applicationDir;
}

QString pathOrProgramDir(QString &path)
{
    if (path.isEmpty()) {
        // The current folder is returned but not stored, so a later call with an application
        // object can still settle the real one.
        if (!QCoreApplication::instance())
            return QDir::currentPath();
        path
            = writableProgramDir(QCoreApplication::applicationDirPath(),
                                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }
    return path;
}

QString installedFolderCopy(const QString &name)
{
    if (!QCoreApplication::instance())
        return QString();
    const QString installed = installedDataDir(QCoreApplication::applicationDirPath());
    if (installed.isEmpty() || !QFileInfo(installed + QLatin1Char('/') + name).isDir())
        return QString();
    const QDir source(installed + QLatin1Char('/') + name);
    const QString target = QDir(pathOrProgramDir(programDirPath())).filePath(name);
    QDir().mkpath(target);
    for (const QString &file : source.entryList(QDir::Files)) {
        const QString copy = QDir(target).filePath(file);
        // Files already there are kept, so the user's changes to them survive the next call.
        if (!QFileInfo::exists(copy))
            QFile::copy(source.filePath(file), copy);
    }
    return target;
}
