#include "base/debuglog.h"

#include "base/archivefile.h"
#include "base/clock.h"
#include "base/programdir.h"
#include "base/settingsfile.h"
#include "base/switches.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QTextCodec>
#include <QTextStream>

#include <atomic>

namespace {

constexpr qint64 rotationPeriodMs = 3600000;

// Set when the exit-time close has run; a line written later (by another static's
// destructor) must not touch the destroyed state.
std::atomic<bool> logsShutDown {false};

void closeAndArchive(QMap<QString, ArchiveFile *> &files, QMap<QString, QTextStream *> &streams);

void archiveLogsAtApplicationExit();

struct LogState
{
    LogState()
    {
        // Statics die in the reverse order of their construction. The close at exit runs
        // in our destructor and uses these, so they must be built before we are.
        clockNow();
        logCategoryCritical();
        QTextCodec::codecForName("IBM866");
        QTextCodec::codecForLocale();
        QFileInfo(QDir::tempPath()).exists();
        qAddPostRoutine(archiveLogsAtApplicationExit);
    }
    ~LogState()
    {
        // The process is ending: no other thread writes any more; no lock taken. Archiving
        // needs Qt's per-thread machinery, which is already gone at this point when the
        // application object has ended, so the files are only closed here; the first line
        // of the next run archives them. The regular archive at exit runs before: at the
        // end of the program's main function (finishDebugLogs), or when the application
        // object ends (archiveLogsAtApplicationExit).
        qDeleteAll(streams);
        streams.clear();
        qDeleteAll(files);
        files.clear();
        logsShutDown = true;
    }

    QMutex mutex; // not recursive: nothing under it writes a debug line
    QMap<QString, ArchiveFile *> files;
    QMap<QString, QTextStream *> streams;
    bool rotated = false; // the rotation clock runs once the first rotation happened
    QDateTime lastRotation;
    QString currentFileName;
};

LogState &logState()
{
    static LogState state;
    return state;
}

struct DbNameOverride
{
    QMutex mutex;
    bool active = false;
    QString name;
};

DbNameOverride &dbNameOverride()
{
    static DbNameOverride o;
    return o;
}

// Log names are program constants, but a name with a separator or made of dots only
// would still leave the log root; such names get the same treatment.
QString logFolderName(const QString &logName)
{
    QString name = safeFileNamePart(logName);
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name.fill(QLatin1Char('_'), qMax(1, name.size()));
    return name;
}

QString configuredDbName()
{
    DbNameOverride &o = dbNameOverride();
    {
        QMutexLocker lock(&o.mutex);
        if (o.active)
            return o.name;
    }
    // A private settings object on the same file: the shared store belongs to the GUI
    // thread, while lines are written from any thread. Qt shares the file's contents
    // between the objects, unsaved changes included.
    // Asked under the log lock: the accessor that never writes a line.
    QSettings settings(settingsStoreFileName(), QSettings::IniFormat);
    return settings.value(QStringLiteral("DB/Values/name")).toString();
}

void reportMakePath(const QString &path)
{
    // Under the log lock: a Qt message only, never a debug log line.
    qCDebug(logCategoryCritical).noquote() << QStringLiteral("ErrorMakePath ") + path;
}

void makeFolder(const QString &path)
{
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        reportMakePath(path);
}

void closeAndArchive(QMap<QString, ArchiveFile *> &files, QMap<QString, QTextStream *> &streams)
{
    qDeleteAll(streams); // flushes what they hold
    streams.clear();
    for (ArchiveFile *file : qAsConst(files)) {
        file->moveToZip();
        delete file;
    }
    files.clear();
}

// Archives what an earlier run left behind in the log folders directly below the root.
void sweep(const QString &root)
{
    const QDir rootDir(root);
    const QStringList folders
        = rootDir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        if (folder.startsWith(QLatin1Char('.')))
            continue;
        const QDir dir(rootDir.filePath(folder));
        const QStringList logs
            = dir.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &log : logs) {
            ArchiveFile file(dir.filePath(log));
            if (file.open(QIODevice::ReadOnly))
                file.moveToZip();
        }
    }
}

void rotate(LogState &s, const QDateTime &now)
{
    closeAndArchive(s.files, s.streams);
    s.rotated = true;
    s.lastRotation = now;
    s.currentFileName = now.toString(QStringLiteral("/yyyy_MM_dd_hh_mm_ss.log"));
    const QString root = debugLogRoot();
    makeFolder(root);
    sweep(root);
}

QTextStream *getLogStream(LogState &s, const QString &logName)
{
    const QDateTime now = clockNow();
    const qint64 elapsed = s.rotated ? s.lastRotation.msecsTo(now) : 0;
    // A clock set back must not hold the rotation off until it catches up again.
    if (!s.rotated || elapsed > rotationPeriodMs || elapsed < 0)
        rotate(s, now);

    if (QTextStream *stream = s.streams.value(logName))
        return stream;

    const QString folder = debugLogFolder(logName);
    makeFolder(folder);
    auto *file = new ArchiveFile(folder + s.currentFileName);
    // Append: a file of this name that exists already keeps its lines.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Append)) {
        delete file;
        return nullptr;
    }
    file->holdWhileWriting();
    auto *stream = new QTextStream(file);
    s.files.insert(logName, file);
    s.streams.insert(logName, stream);
    return stream;
}

} // namespace

// The database name comes from the settings file: whatever it holds must give one plain
// folder name inside the program directory, never a path.
QString safeFileNamePart(QString text)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    return text;
}

void writeDebugLog(const QString &message, const QString &logName, quint8 level)
{
    if (level > debugLogLevel || logsShutDown)
        return;
    LogState &s = logState();
    QMutexLocker lock(&s.mutex);
    // The end may have come while this thread waited for the lock.
    if (logsShutDown)
        return;
    QTextStream *stream = getLogStream(s, logName);
    if (!stream)
        return;
    *stream << clockNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz - ")) << message
            << QStringLiteral("\r\n");
    stream->flush();
}

QString debugLogNameByType(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("System");
    case 2:
        return QStringLiteral("Init");
    case 3:
        return QStringLiteral("Poll");
    case 4:
        return QStringLiteral("Devices");
    case 5:
        return QStringLiteral("Server");
    default:
        return QStringLiteral("TypeDefault");
    }
}

void writeDebugLogByType(const QString &message, int type, quint8 level)
{
    writeDebugLog(message, debugLogNameByType(type), level);
}

void writeDbLog(const QString &message, quint8 level)
{
    writeDebugLog(message, DebugLogs::db(), level);
}

void writeDebugLogAndQt(const QString &message, const QString &logName,
                        const QLoggingCategory &category, quint8 level)
{
    qCDebug(category).noquote() << message;
    writeDebugLog(message, logName, level);
}

void writeDebugLogByTypeAndQt(const QString &message, int type, const QLoggingCategory &category,
                              quint8 level)
{
    writeDebugLogAndQt(message, debugLogNameByType(type), category, level);
}

DebugLogPrefix::DebugLogPrefix(const QString &prefix, int type) : m_prefix(prefix), m_type(type) { }

void DebugLogPrefix::write(const QString &message, int type) const
{
    writeDebugLogByType(m_prefix + message, type != 0 ? type : m_type, 0);
}

void DebugLogPrefix::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
}

namespace {
// Runs while the application object is destroyed: the last point at which archiving
// can use all of Qt. Lines written after it (by destructors of statics) are dropped.
void archiveLogsAtApplicationExit()
{
    finishDebugLogs();
}

void closeLogs(bool last)
{
    if (logsShutDown)
        return;
    LogState &s = logState();
    // Taken so that a thread still writing cannot use a stream while it is destroyed.
    QMutexLocker lock(&s.mutex);
    if (logsShutDown)
        return;
    closeAndArchive(s.files, s.streams);
    // The next line begins a new hour: a file reopened under the old name would later
    // replace the archive just written.
    s.rotated = false;
    // Set under the lock: a writer that waited for it sees the end and opens no new file.
    if (last)
        logsShutDown = true;
}
} // namespace

void closeDebugLogs()
{
    closeLogs(false);
}

void finishDebugLogs()
{
    closeLogs(true);
}

QString debugLogRoot()
{
    return pathOrProgramDir(programDirPath()) + QStringLiteral("/Logs_")
        + safeFileNamePart(configuredDbName());
}

QString debugLogFolder(const QString &logName)
{
    return debugLogRoot() + QLatin1Char('/') + logFolderName(logName);
}

void setDebugLogDbNameOverride(const QString &name, bool active)
{
    DbNameOverride &o = dbNameOverride();
    QMutexLocker lock(&o.mutex);
    o.active = active;
    o.name = active ? name : QString();
}

// Each category lets every message type through (QtDebugMsg is the lowest).
const QLoggingCategory &logCategoryDebug()
{
    static QLoggingCategory category("Debug", QtDebugMsg);
    return category;
}

const QLoggingCategory &logCategoryInfo()
{
    static QLoggingCategory category("Info", QtDebugMsg);
    return category;
}

const QLoggingCategory &logCategoryWarning()
{
    static QLoggingCategory category("Warning", QtDebugMsg);
    return category;
}

const QLoggingCategory &logCategoryCritical()
{
    static QLoggingCategory category("Critical", QtDebugMsg);
    return category;
}
