/*
 * Writes the configuration to a folder of JSON files and reads such a folder back into the
 * database. Both directions gather their troubles as texts in one ExportAllResult and carry on
 * past a failed file, so that one run reports as much as it can. An export fills the JSON of a
 * stream, and the file is written when that stream is let go, so the block scopes decide when that
 * happens. An import passes a file's members to storeMembers, or the whole stream to the log
 * processor.
 */
#include "app/exportall.h"

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "db/exportimportstream.h"
#include "db/managedconnection.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "model/dbparamcontainerlisttype.h"
#include "users/session.h"
#include "users/user.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <functional>

namespace {

// A folder that already exists has its permissions narrowed too. A failure is logged and added to
// the problems but does not stop the caller, which goes on to its files.
void makeFolder(const QString &folder, QStringList &problems)
{
    if (QDir(folder).exists() || QDir().mkpath(folder)) {
        // The folder holds secrets: only its owner may look into it.
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return;
    }
    const QString text = QStringLiteral("ErrorMakePath ") + folder;
    qCDebug(logCategoryCritical()) << text;
    writeDebugLog(text, DebugLogs::error(), 0);
    problems.append(text);
}

// A file of the import that could not be read is a problem to report: it imports nothing.
ExportImportStream readFile(const QDir &dir, const QString &name, QStringList &problems)
{
    // The stream is returned even when it failed, so callers need no branch of their own: the
    // problem is already in the list.
    ExportImportStream stream = createFileImportStream(dir.filePath(name));
    if (stream.failed())
        problems.append(QStringLiteral("%1: %2").arg(stream.filePath(), stream.errorText()));
    return stream;
}

// Stores the members of one import file, each named by its id in decimal, in one
// transaction: the function stores one member and gives the reason when it cannot. A file
// of which anything fails leaves nothing behind and is named in the problems.
void storeMembers(const QString &fileName, const QJsonObject &all, QStringList &problems,
                  const std::function<QString(int, const QJsonValue &)> &store)
{
    // With 10 members the maximum grows by 10, and a full run makes 11 steps: one per member and a
    // closing one, which belongs to the stages the caller has counted.
    exportProgressAddMaximum(all.size());
    // Declared outside the lambda because the report needs the reason after the transaction has
    // ended.
    QString failure;
    ManagedConnection held(QStringLiteral("default"));
    const bool stored = held.inTransaction([&]() {
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok);
            // Ids start at 1, so the keys "0", "-3" and "abc" are refused without calling the
            // store function, as is a number too large for an int. An empty text means the member
            // was stored.
            failure
                = ok && id > 0 ? store(id, it.value()) : QStringLiteral("not an id: ") + it.key();
            // The first refusal ends the file: if the third of ten members fails, the first two
            // are undone and the other seven are not tried.
            if (!failure.isEmpty())
                return false;
            exportProgressAddValue(1);
        }
        return true;
    });
    // A file without members has nothing to lose, so a failed transaction is not reported for it.
    if (!all.isEmpty() && !stored)
        problems.append(reportRolledBackFile(fileName, failure, held.isValid()));
    exportProgressAddValue(1);
}

} // namespace

ExportAllResult exportAll(const QString &folder, QProgressBar *bar)
{
    ExportAllResult result;
    // Has to come before the first stream is made: the failed paths are read at the end, and they
    // must be those of this run alone.
    resetExportWriteFailures();
    setExportProgressBar(bar);
    // One for each stage: messages, sessions, journal and objects. Messages and sessions add their
    // own counts to the maximum later.
    exportProgressAddMaximum(4);
    makeFolder(folder, result.problems);
    const QDir dir(folder);
    writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Path ") + folder, 1,
                             logCategoryInfo());

    // Held to the end: messages.json is the last file written.
    ExportImportStream messages
        = createFileExportStream(dir.filePath(QStringLiteral("messages.json")));
    exportProgressAddMaximum(Messages::getMessageCount());
    Messages::forEachMessage([&messages](int id, const QString &text) {
        messages.json().insert(QString::number(id), text);
        exportProgressAddValue(1);
    });
    exportProgressAddValue(1);
    writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Messages"), 1, logCategoryInfo());

    if (exportSessions) {
        // Lives only in this block, so its file is written at the closing brace, before the
        // objects are exported.
        ExportImportStream sessions
            = createFileExportStream(dir.filePath(QStringLiteral("sessions.json")));
        const QMap<int, Session *> &all = Session::registry();
        exportProgressAddMaximum(all.size());
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            const Session *session = it.value();
            QJsonObject record;
            record.insert(QStringLiteral("user"), session->getUserId());
            record.insert(QStringLiteral("ip"), session->getAddress());
            // importAll parses these texts with the same Qt::TextDate, so both sides must change
            // together. The format keeps whole seconds only; an invalid time becomes an empty
            // text, which reads back as invalid.
            record.insert(QStringLiteral("cDT"), session->getConnectTime().toString(Qt::TextDate));
            record.insert(QStringLiteral("dDT"),
                          session->getDisconnectTime().toString(Qt::TextDate));
            sessions.json().insert(QString::number(it.key()), record);
            exportProgressAddValue(1);
        }
        exportProgressAddValue(1);
        writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Sessions"), 1, logCategoryInfo());
    } else {
        writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Sessions DISABLED"), 1,
                                 logCategoryInfo());
    }

    if (exportJournal) {
        ExportImportStream logs = createFileExportStream(dir.filePath(QStringLiteral("logs.json")));
        logProcessor.exportData(logs);
        exportProgressAddValue(1);
        writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Logs"), 1, logCategoryInfo());
    } else {
        writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Logs DISABLED"), 1,
                                 logCategoryInfo());
    }

    IVeltoApplication *app = getApplication();
    if (!app) {
        result.problems.append(QStringLiteral("no application object: objects not exported"));
    } else if (!app->exportObjects(dir)) {
        result.problems.append(app->lastExportImportErrors());
    }
    exportProgressAddValue(1);
    writeDebugLogByTypeAndQt(QStringLiteral("Export objects. Objects"), 1, logCategoryInfo());

    // Replacing the stream lets go of the old one and so writes messages.json now. Done after the
    // loop below, a failed write of this file would go unreported.
    messages = ExportImportStream();
    // Failed writes of every file of this export, the ones the object export already
    // reported included; a path is named once.
    for (const QString &path : exportWriteFailedPaths()) {
        const QString text = QStringLiteral("not written: ") + path;
        // Whole texts are compared, so a path the object export has reported is recognised only if
        // it was worded with the same prefix.
        if (!result.problems.contains(text))
            result.problems.append(text);
    }
    if (!result.ok())
        writeDebugLogByTypeAndQt(
            QStringLiteral("Export objects. Problems: %1").arg(result.problems.size()), 1,
            logCategoryInfo());
    return result;
}

// Messages come first, then the objects, then the sessions and the journal if importAllData is
// set. Messages and sessions have a transaction each, so refused sessions leave the stored
// messages in place.
ExportAllResult importAll(const QString &folder)
{
    ExportAllResult result;
    exportProgressAddMaximum(4);
    makeFolder(folder, result.problems);
    const QDir dir(folder);

    {
        const ExportImportStream messages
            = readFile(dir, QStringLiteral("messages.json"), result.problems);
        const QJsonObject &all = messages.constJson();
        writeDbLog(QStringLiteral("Import messages count = ") + QString::number(all.size()));
        storeMembers(QStringLiteral("messages.json"), all, result.problems,
                     [](int id, const QJsonValue &value) {
                         // The text returned is the reason storeMembers reports, so a single
                         // member such as "5": 12 rolls back the whole file.
                         if (!value.isString())
                             return QStringLiteral("message %1 is no text").arg(id);
                         const QString text = value.toString();
                         Messages::addMessageToCache(id, text);
                         if (!Messages::saveMessageToDb(id, text))
                             return QStringLiteral("message %1 refused").arg(id);
                         return QString();
                     });
    }

    IVeltoApplication *app = getApplication();
    if (!app)
        result.problems.append(QStringLiteral("no application object: objects not imported"));
    else if (!app->importObjects(dir))
        result.problems.append(app->lastExportImportErrors());
    exportProgressAddValue(1);

    if (importAllData) {
        const ExportImportStream sessions
            = readFile(dir, QStringLiteral("sessions.json"), result.problems);
        storeMembers(QStringLiteral("sessions.json"), sessions.constJson(), result.problems,
                     [](int id, const QJsonValue &value) {
                         const QJsonObject record = value.toObject();
                         // The database row takes this id straight from the record, while the
                         // session object gets the user that the list finds for it. A record
                         // without the member gives 0.
                         const int userId = record.value(QStringLiteral("user")).toInt();
                         const QDateTime connect = QDateTime::fromString(
                             record.value(QStringLiteral("cDT")).toString(), Qt::TextDate);
                         const QDateTime disconnect = QDateTime::fromString(
                             record.value(QStringLiteral("dDT")).toString(), Qt::TextDate);
                         const QString address = record.value(QStringLiteral("ip")).toString();
                         User *user = User::getUserList().getById(userId);
                         Session::create(user, address, connect, disconnect, id);
                         if (!insertSessionToDB(userId, address, connect, disconnect, id))
                             return QStringLiteral("session %1 refused").arg(id);
                         return QString();
                     });

        const ExportImportStream logs = readFile(dir, QStringLiteral("logs.json"), result.problems);
        logProcessor.importData(logs);
        exportProgressAddValue(1);
    }
    if (!result.ok())
        writeDbLog(QStringLiteral("Import problems: ")
                   + result.problems.join(QStringLiteral("; ")));
    return result;
}
