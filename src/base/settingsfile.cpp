#include "base/settingsfile.h"

#include "base/debuglog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <atomic>

namespace {

// The folder is the organisation's own; without an organisation name the file lies in
// the user's configuration root, which is not ours to change.
void makeOwnerOnly(const QSettings &settings)
{
#ifdef Q_OS_UNIX
    const QString fileName = settings.fileName();
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (!settings.organizationName().isEmpty() && QFileInfo(folder).isDir())
        QFile::setPermissions(folder,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    if (info.exists())
        QFile::setPermissions(
            fileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
#else
    Q_UNUSED(settings)
#endif
}

// Creates the folder and an empty file before anything is written, owner-only from
// the start: a later save keeps the permissions of the file it replaces.
void prepareOwnerOnlyFile(const QSettings &settings)
{
#ifdef Q_OS_UNIX
    const QString fileName = settings.fileName();
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    if (!QFileInfo::exists(fileName)) {
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                | QFile::WriteUser);
    }
    makeOwnerOnly(settings);
#else
    Q_UNUSED(settings)
#endif
}

struct TakeOver
{
    bool found = false;
    int keys = 0;
    bool saved = false;
    bool deleted = false;
};

TakeOver takeOverLegacyFile(QSettings &store)
{
    TakeOver result;
    const QString legacyPath = QString::fromLatin1(legacySettingsFileName());
    if (!QFileInfo(legacyPath).isFile())
        return result;
    result.found = true;
    {
        QSettings legacy(legacyPath, QSettings::IniFormat);
        const QStringList keys = legacy.allKeys();
        for (const QString &key : keys)
            store.setValue(key, legacy.value(key, QVariant()));
        result.keys = keys.size();
    }
    // The legacy file is the only copy of these values until the store is on disk.
    store.sync();
    makeOwnerOnly(store);
    result.saved = store.status() == QSettings::NoError;
    if (result.saved)
        result.deleted = QFile::remove(legacyPath);
    return result;
}

struct Store
{
    Store()
        : settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                   QCoreApplication::applicationName())
    {
        prepareOwnerOnlyFile(settings);
        takeOver = takeOverLegacyFile(settings);
    }
    QSettings settings;
    TakeOver takeOver;
};

// Outside the store's construction: the debug log reads the database name through the
// store, so it may only write once the store exists.
void reportTakeOver(const TakeOver &t, const QString &storeFile)
{
    if (!t.found)
        return;
    const QString legacyPath
        = QFileInfo(QString::fromLatin1(legacySettingsFileName())).absoluteFilePath();
    QString text = QStringLiteral("Settings taken over from %1 into %2: %3 keys")
                       .arg(legacyPath, storeFile)
                       .arg(t.keys);
    if (!t.saved)
        text += QStringLiteral("; the settings file could not be written, %1 is kept")
                    .arg(legacyPath);
    else if (!t.deleted)
        text += QStringLiteral("; %1 could not be deleted").arg(legacyPath);
    writeDebugLogByTypeAndQt(text, 1, logCategoryInfo());
}

Store &theStore()
{
    static Store store;
    return store;
}

} // namespace

QSettings *settingsStore()
{
    Store &store = theStore();
    static std::atomic<bool> reported {false};
    if (!reported.exchange(true))
        reportTakeOver(store.takeOver, store.settings.fileName());
    return &store.settings;
}

QString settingsStoreFileName()
{
    // The debug log asks this while it holds its lock: the report of a take-over is a log
    // line, so it waits for the next settingsStore() call, which is made outside the log.
    return theStore().settings.fileName();
}

void syncSettingsStore()
{
    QSettings *store = settingsStore();
    store->sync();
    makeOwnerOnly(*store);
}

QString dbNameSetting()
{
    return settingsStore()->value(QStringLiteral("DB/Values/name")).toString();
}
