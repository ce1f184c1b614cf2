#include "events/wrapeventlogger.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/journalcommands.h"
#include "events/journalpendingfile.h"
#include "events/journalstatements.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonDocument>
#include <QStringList>

#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>

int WrapEventLogger::lastLogId = 0;
bool WrapEventLogger::startupLoading = false;

namespace {

using JournalValues::argsObject;
using JournalValues::eventNameKey;
using JournalValues::indentedJson;
using JournalValues::maxRecordId;
using JournalValues::toSecond;

// The user on whose behalf a session acts: its own user (none for a session without one);
// without a session, the user of the current session or the current user.
User *actingUser(Session *session)
{
    if (session)
        return session->getUser();
    if (Session *current = Session::current())
        return current->getUser();
    return User::currentUser();
}

} // namespace

WrapEventLogger::WrapEventLogger() : QObject(nullptr)
{
    lastAccess = clockNow().toSecsSinceEpoch();
    if (!QMetaType::type("QVector<int>"))
        qRegisterMetaType<QVector<int>>("QVector<int>");
    if (!QMetaType::type("Qt::Orientation"))
        qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    rebuildTimer.setSingleShot(false);
    connect(&rebuildTimer, &QTimer::timeout, this, &WrapEventLogger::sltTmrNeedRebuilds);
    connect(this, &WrapEventLogger::sigBuildCurrentLogModel, this,
            &WrapEventLogger::buildCurrentLogModel,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

WrapEventLogger::~WrapEventLogger() = default;

int WrapEventLogger::storedMaxId(bool *ok, bool *away)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT MAX(id) AS maxId FROM events_log;"));
    *ok = mc.isValid() && !mc.lastQueryFailed();
    if (away)
        *away = !*ok && mc.lastFailureLostServer();
    if (rows.isEmpty())
        return 0;
    return rows.first().value(QStringLiteral("maxId")).toInt();
}

QString WrapEventLogger::objectName(int objectId)
{
    auto found = objectNames.find(objectId);
    if (found != objectNames.end() && !found->name.isEmpty())
        return found->name;
    ObjectName entry;
    if (IDBParamContainer *object = lookupAnyObject(objectId)) {
        entry.name = object->getCaption();
        entry.deleted = object->isDeleted();
    }
    objectNames.insert(objectId, entry);
    return entry.name;
}

void WrapEventLogger::saveUserLog(int objectID, QString text, QJsonObject args, int sessionId,
                                  QString mesType, void *sender)
{
    if (startupLoading)
        return;
    if (!journalEnabled) {
        writeDbLog(QStringLiteral("UserLogWriteIsDisabled"));
        return;
    }
    const auto refuse = [this, sender](int error, const QString &why) {
        writeDbLog(why);
        qCWarning(logCategoryWarning()) << why;
        if (sender)
            emit logIsAdded(sender, error);
    };

    SLog record;
    record.objectID = objectID != 0 ? objectID : User::currentUser()->getId();
    record.messageID = Messages::getMessageId(text);
    if (record.messageID < 1) {
        // A text new to the catalogue cannot be entered while the database is away: the
        // record waits with its text, and takes the catalogue's id when it is written.
        bool ok = false;
        bool away = false;
        storedMaxId(&ok, &away);
        if (!away) {
            refuse(MessageNotStored,
                   QStringLiteral("Error write to LOG - message not stored: %1").arg(text));
            return;
        }
        record.messageID = waitingTextId(text);
    }
    record.mesType = mesType.isEmpty() ? 3 : LogProcessor::mesTypeToCode(mesType);
    record.openDT = toSecond(clockNow());
    record.ackSession = sessionId;
    record.args = indentedJson(args);

    // An event's record names its event: a later run of the program finds by it the record
    // of a condition that was still raised when this run ended.
    if (sender && VeltoEvent::isLiveSender(sender)) {
        const QString name = static_cast<VeltoEvent *>(sender)->getName();
        if (!name.isEmpty()) {
            QJsonObject marked = args;
            marked.insert(eventNameKey(), name);
            record.args = indentedJson(marked);
        }
    }

    const int kind = DBConnector::instance()->getKind();
    if (kind != 0 && kind != 1) {
        refuse(WriteFailed, QStringLiteral("Error write to LOG - no statements for this database"));
        return;
    }
    // What waits from an outage goes first: the records keep the order they were made in.
    if (!pending.isEmpty() && DBConnector::instance()->isConnected())
        writePending();
    StoreOutcome outcome = StoreOutcome::Away;
    if (pending.isEmpty() && record.messageID > 0) {
        bool ok = true;
        bool away = false;
        if (lastLogId == 0)
            lastLogId = storedMaxId(&ok, &away);
        if (!ok && !away) {
            refuse(WriteFailed, QStringLiteral("Error write to LOG - no record id"));
            return;
        }
        if (ok) {
            if (lastLogId >= maxRecordId) {
                outcome = StoreOutcome::Exhausted;
            } else {
                record.id = lastLogId + 1;
                outcome = storeNewRecord(record);
            }
        }
    }
    if (outcome == StoreOutcome::Away)
        keepForLater(record);
    if (outcome == StoreOutcome::Exhausted || record.id < 1) {
        writeDbLog(QStringLiteral("Error write to LOG - very Big Logid"));
        if (sender)
            emit logIsAdded(sender, IdExhausted);
        return;
    }
    if (outcome == StoreOutcome::Refused) {
        refuse(WriteFailed,
               QStringLiteral("Error write to LOG - record not stored (object %1)")
                   .arg(record.objectID));
        return;
    }
    lastLogId = qMax(lastLogId, record.id);

    {
        QWriteLocker locker(&lock);
        objectName(record.objectID);
        // While older pages keep the table away from the newest end, a new record is not held:
        // the current journal reads it with the newest page when it is asked for again.
        if (!newestDropped)
            holdRecord(record);
        // A new record joins the table only when it belongs to the view the operator chose.
        if (!newestDropped && shows(record))
            addRowToModel(record, 0, false);
        // Past the bound the oldest go; the table follows with one rebuild.
        if (trimToBound() && model && !rebuildTimer.isActive()) {
            rebuildTimer.setInterval(500);
            rebuildTimer.start();
        }
        if (sender)
            emit logIsAdded(sender, record.id);
        updateStatistics();
    }
    LogerLoadPollCommand::sendNewLogRecords(record);
}

bool WrapEventLogger::applyRecordChange(int id, const RecordChange &change)
{
    if (!writeChange(id, change) && change.stopOnFailure)
        return false;
    SLog changed;
    {
        QWriteLocker locker(&lock);
        auto found = fullLog.find(storedId(id));
        if (found == fullLog.end())
            return false;
        change.updateRecord(*found);
        changed = *found;
    }
    if (change.updateRow)
        change.updateRow();
    else
        refreshRow(changed);
    if (change.broadcast)
        LogerLoadPollCommand::sendNewLogRecords(changed);
    return true;
}

void WrapEventLogger::ackRecord(int id, QDateTime dt, Session *session)
{
    const int sessionId = session ? session->getId() : 0;
    RecordChange change;
    change.write.kind = PendingKind::Ack;
    change.write.dt = dt;
    change.write.sessionId = sessionId;
    change.updateRecord = [&dt, sessionId](SLog &record) {
        record.ackDT = toSecond(dt);
        record.ackSession = sessionId;
    };
    applyRecordChange(id, change);
}

void WrapEventLogger::closeRecord(int id, QDateTime dt)
{
    RecordChange change;
    change.write.kind = PendingKind::Close;
    change.write.dt = dt;
    change.updateRecord = [&dt](SLog &record) {
        record.closeDT = toSecond(dt);
    };
    applyRecordChange(id, change);
}

QString WrapEventLogger::commentChange(int id, const QString &comment, Session *session,
                                       RecordChange &change)
{
    if (comment.isEmpty())
        return QString();
    QReadLocker locker(&lock);
    auto found = fullLog.constFind(storedId(id));
    if (found == fullLog.constEnd()) {
        writeDebugLog(QStringLiteral("Try to comment unknown record (id: %1)").arg(id),
                      QStringLiteral("Loger"), 0);
        return QString();
    }
    // Changing the journal is the right to confirm events; a comment without it (or
    // without any user behind the session) changes nothing.
    User *user = actingUser(session);
    if (!user || !user->canConfirmEvents()) {
        writeDebugLog(
            QStringLiteral("Comment refused: no right to confirm events (id: %1)").arg(id),
            QStringLiteral("Loger"), 0);
        return QString();
    }
    QJsonObject args = argsObject(found->args);
    const QString newComment = args.value(QStringLiteral("comment")).toString()
        + clockNow().toString(QStringLiteral("hh:mm:ss dd.MM.yyyy")) + QStringLiteral(" - ")
        + comment + QLatin1Char('\n');
    args.insert(QStringLiteral("comment"), newComment);
    const int sessionId = session ? session->getId() : 0;
    const QString newArgs = indentedJson(args);
    change.write.kind = PendingKind::Comment;
    change.write.args = newArgs;
    change.write.sessionId = sessionId;
    change.stopOnFailure = true;
    change.updateRecord = [newArgs, sessionId](SLog &record) {
        record.args = newArgs;
        record.ackSession = sessionId;
    };
    return newComment;
}

// The statement and the in-memory record only; addComment updates the table row and tells
// the clients as well.
QString WrapEventLogger::modifyCommentDB(int id, const QString &comment, Session *session)
{
    RecordChange change;
    const QString whole = commentChange(id, comment, session, change);
    if (whole.isEmpty())
        return QString();
    change.broadcast = false;
    return applyRecordChange(id, change) ? whole : QString();
}

void WrapEventLogger::addComment(int id, QString comment, Session *session)
{
    RecordChange change;
    const QString whole = commentChange(id, comment, session, change);
    if (whole.isEmpty())
        return;
    change.updateRow = [this, id, &whole, session] {
        updateModelComment(id, whole, session);
    };
    applyRecordChange(id, change);
}

void WrapEventLogger::newCommentNeedAdd(QString comment, int id)
{
    addComment(id, comment, Session::current());
}

void WrapEventLogger::exportData(ExportImportStream &stream)
{
    const int kind = DBConnector::instance()->getKind();
    int startId = maxRecordId;
    while (startId > 0) {
        const Statement st = pageStatement(kind, startId, 100);
        if (st.sql.isEmpty())
            return;
        const QVariantList rows = queryRows(st);
        startId = logProcessor.exportRecords(rows, stream);
    }
}

void WrapEventLogger::importData(ExportImportStream stream)
{
    const QJsonObject json = stream.constJson();
    exportProgressAddMaximum(json.size());
    const int kind = DBConnector::instance()->getKind();
    // The imported records are numbered after every id already used: by this process, by
    // the pages loaded, and in the table itself; a plain insert never replaces a row.
    bool ok = false;
    int next = qMax(qMax(maxLoadedId, lastLogId), storedMaxId(&ok));
    // The file's keys are the record ids it was written with: numbered in the order of
    // those numbers ("2" before "10"), the records keep their time order. A key that is no
    // number comes after them, in text order.
    QStringList keys = json.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        bool aNumber = false;
        bool bNumber = false;
        const qlonglong aId = a.toLongLong(&aNumber);
        const qlonglong bId = b.toLongLong(&bNumber);
        if (aNumber != bNumber)
            return aNumber;
        return aNumber && aId < bId;
    });
    for (const QString &key : qAsConst(keys)) {
        const QJsonObject entry = json.value(key).toObject();
        SLog record;
        record.objectID = entry.value(QStringLiteral("obj")).toInt();
        record.messageID = entry.value(QStringLiteral("mes")).toInt();
        bool timeOk = false;
        record.openDT = logProcessor.dateTimeFromText(
            entry.value(QStringLiteral("openDT")).toString(), timeOk);
        if (next >= maxRecordId) {
            writeDbLog(QStringLiteral("Error import LOG - very Big Logid"));
            return;
        }
        ++next; // a skipped member still uses up an id
        if (!timeOk) {
            exportProgressAddValue(1);
            continue;
        }
        record.mesType = LogProcessor::letterToCode(entry.value(QStringLiteral("type")).toString());
        if (entry.contains(QStringLiteral("args")))
            record.args
                = QString::fromUtf8(QJsonDocument(entry.value(QStringLiteral("args")).toObject())
                                        .toJson(QJsonDocument::Indented));
        if (entry.contains(QStringLiteral("closeDT")))
            record.closeDT = logProcessor.dateTimeFromText(
                entry.value(QStringLiteral("closeDT")).toString(), timeOk);
        if (entry.contains(QStringLiteral("ackDT")))
            record.ackDT = logProcessor.dateTimeFromText(
                entry.value(QStringLiteral("ackDT")).toString(), timeOk);
        const bool hasSession = entry.contains(QStringLiteral("ses"));
        record.ackSession = hasSession ? entry.value(QStringLiteral("ses")).toInt() : 0;

        bool stored = false;
        for (int attempt = 0; attempt < JournalValues::takenIdAttempts && !stored; ++attempt) {
            record.id = next;
            const Statement st = importStatement(kind, record, hasSession);
            if (st.sql.isEmpty())
                return;
            ManagedConnection mc(QStringLiteral("default"));
            stored = mc.run(st.sql, st.bound);
            if (stored)
                break;
            const int maxNow = storedMaxId(&ok);
            if (!ok || maxNow < next)
                break;
            next = maxNow + 1;
            JournalValues::pauseAfterTakenId();
        }
        if (!stored)
            writeDbLog(QStringLiteral("Error import LOG record %1 (object %2)")
                           .arg(key)
                           .arg(record.objectID));
        exportProgressAddValue(1);
        if (stored)
            lastLogId = qMax(lastLogId, record.id);
    }
}
