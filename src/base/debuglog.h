#pragma once

#include <QLoggingCategory>
#include <QString>

// Named, rotating debug logs. Each log is a folder under the log root
// (program directory + "/Logs_" + database name); all logs opened during one hour share
// one file name; every hour, and at the first line of a run, open and leftover files are
// packed into zip archives in the "zip" subfolder of their log folder.

// Appends one line to the named log when level <= debugLogLevel (level 0 always passes).
// Thread-safe; never writes a line from inside itself.
void writeDebugLog(const QString &message, const QString &logName, quint8 level = 0);

// writeDebugLog into the typed log: 0 "TypeDefault", 1 "System", 2 "Init", 3 "Poll",
// 4 "Devices", 5 "Server", any other number "TypeDefault".
void writeDebugLogByType(const QString &message, int type, quint8 level = 0);
QString debugLogNameByType(int type);

// The named logs besides the typed ones. Every file names them through these, so that one
// spelling reaches one folder.
namespace DebugLogs {
// "DB": connections, statements, the object store, history rows.
inline QString db()
{
    return QStringLiteral("DB");
}
// "error": what could not be done (missing objects, factories).
inline QString error()
{
    return QStringLiteral("error");
}
// "Messages": the message catalogue and tray messages.
inline QString messages()
{
    return QStringLiteral("Messages");
}
} // namespace DebugLogs

// writeDebugLog into the "DB" log.
void writeDbLog(const QString &message, quint8 level = 0);

// The line into the named (or typed) log and the same text as a Qt message of the category,
// for what both the log files and the Qt message log must show.
void writeDebugLogAndQt(const QString &message, const QString &logName,
                        const QLoggingCategory &category, quint8 level = 0);
void writeDebugLogByTypeAndQt(const QString &message, int type, const QLoggingCategory &category,
                              quint8 level = 0);

// A prefix and a log type that tag all lines of one job, e.g. a schema upgrade.
class DebugLogPrefix
{
public:
    DebugLogPrefix(const QString &prefix, int type);
    // Writes prefix + message at level 0 into the given type, or the record's own type
    // when type is 0.
    void write(const QString &message, int type = 0) const;
    void setPrefix(const QString &prefix);
    QString prefix() const { return m_prefix; }
    int type() const { return m_type; }

private:
    QString m_prefix;
    int m_type;
};

// Closes and archives every open log; a later line opens a new file.
void closeDebugLogs();

// The program's ordered end: closes and archives every open log, and lines written later
// are dropped, so no log file is left unarchived. Called by the program's main function
// before it returns and, for a program that ends with its application object, when that
// object is destroyed.
void finishDebugLogs();

// The root folder of the logs as it would be computed now.
QString debugLogRoot();

// The text as one plain file or folder name (no separator, no control character): names
// taken from the settings, such as the database name, never make a path.
QString safeFileNamePart(QString text);

// The folder that the log logName is written to, as it would be computed now (the root and
// the log's own folder below it): what a message that sends a person to the log names.
QString debugLogFolder(const QString &logName);

// Overrides the database name part of the log root; an empty optional (the default)
// reads "DB/Values/name" from the settings store at each use.
void setDebugLogDbNameOverride(const QString &name, bool active = true);

// The four categories under which the program files its own Qt messages.
const QLoggingCategory &logCategoryDebug();
const QLoggingCategory &logCategoryInfo();
const QLoggingCategory &logCategoryWarning();
const QLoggingCategory &logCategoryCritical();
