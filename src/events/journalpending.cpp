// What the journal writes when the database answers: new records, and the changes of stored
// ones (acknowledgements, returns to normal, comments). While the database is out of reach
// they wait here in the order they were made, and are written once when it answers again.

#include "events/wrapeventlogger.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/journalcommands.h"
#include "events/journalpendingfile.h"
#include "events/journalstatements.h"
#include "events/messages.h"
#include "events/modeltablelog.h"

#include <QElapsedTimer>
#include <QReadLocker>
#include <QTimer>
#include <QWriteLocker>

namespace {

using JournalValues::maxRecordId;
using JournalValues::takenIdAttempts;
// The share of the GUI thread one pass of waiting writes may take; the rest follows on the
// next turn of the event loop.
constexpr qint64 pendingSliceMs = 50;

} // namespace

int WrapEventLogger::storedId(int id) const
{
    return movedIds.value(id, id);
}

int WrapEventLogger::waitingTextId(const QString &text)
{
    for (auto it = waitingTexts.constBegin(); it != waitingTexts.constEnd(); ++it)
        if (it.value() == text)
            return it.key();
    const int id = -(waitingTexts.size() + 1);
    waitingTexts.insert(id, text);
    return id;
}

QString WrapEventLogger::messageText(int messageId) const
{
    if (messageId < 0)
        return waitingTexts.value(messageId);
    return Messages::getMessageText(messageId);
}

WrapEventLogger::StoreOutcome WrapEventLogger::storeNewRecord(SLog &record)
{
    const int kind = DBConnector::instance()->getKind();
    // A statement can also fail on an id that is free: another workstation's transaction held
    // it and let it go (a lock wait that timed out, a deadlock the server broke). That row was
    // never written, so the same id is tried again a few times before the row counts as refused.
    constexpr int freeIdAttempts = 3;
    int failedOnFreeId = 0;
    for (int attempt = 0; attempt < takenIdAttempts; ++attempt) {
        const Statement st = insertRecordStatement(kind, record);
        if (st.sql.isEmpty())
            return StoreOutcome::Refused;
        ManagedConnection mc(QStringLiteral("default"));
        if (mc.run(st.sql, st.bound))
            return StoreOutcome::Stored;
        if (mc.lastFailureLostServer())
            return StoreOutcome::Away;
        // Other workstations write into the same table: a plain insert never replaces their
        // row; when the id is taken, the next one past the table's maximum and past every id
        // this program handed out is tried.
        bool ok = false;
        bool away = false;
        const int maxNow = storedMaxId(&ok, &away);
        if (away)
            return StoreOutcome::Away;
        if (!ok)
            return StoreOutcome::Refused;
        if (maxNow < record.id) {
            if (++failedOnFreeId >= freeIdAttempts)
                return StoreOutcome::Refused; // the id is free: the row itself is refused
            JournalValues::pauseAfterTakenId();
            continue;
        }
        const int past = qMax(maxNow, lastLogId);
        if (past >= maxRecordId)
            return StoreOutcome::Exhausted;
        record.id = past + 1;
        lastLogId = record.id;
        JournalValues::pauseAfterTakenId();
    }
    return StoreOutcome::Refused;
}

void WrapEventLogger::keepForLater(SLog &record)
{
    int last = qMax(lastLogId, maxLoadedId);
    {
        QReadLocker locker(&lock);
        if (!fullLog.isEmpty())
            last = qMax(last, fullLog.lastKey());
    }
    if (last >= maxRecordId) {
        record.id = 0;
        return;
    }
    record.id = last + 1;
    lastLogId = record.id;
    PendingWrite write;
    write.kind = PendingKind::NewRecord;
    write.record = record;
    queuePending(write);
    writeDbLog(QStringLiteral("LOG record %1 kept until the database answers").arg(record.id));
}

WrapEventLogger::Statement WrapEventLogger::changeStatement(int kind, const PendingWrite &write,
                                                            int id)
{
    switch (write.kind) {
    case PendingKind::Ack:
        return ackStatement(kind, id, write.dt, write.sessionId);
    case PendingKind::Close:
        return closeStatement(kind, id, write.dt);
    case PendingKind::Comment:
        return commentStatement(kind, id, write.args, write.sessionId);
    case PendingKind::NewRecord:
        break;
    }
    return {};
}

QString WrapEventLogger::changeFailureLine(const PendingWrite &write)
{
    switch (write.kind) {
    case PendingKind::Ack:
        return QStringLiteral("Error acknowledge LOG record %1").arg(write.recordId);
    case PendingKind::Close:
        return QStringLiteral("Error close LOG record %1").arg(write.recordId);
    case PendingKind::Comment:
        return QStringLiteral("Error comment LOG record %1").arg(write.recordId);
    case PendingKind::NewRecord:
        break;
    }
    return QStringLiteral("Error write to LOG - kept record %1 not stored").arg(write.record.id);
}

QString WrapEventLogger::changeFailureLog(const PendingWrite &write)
{
    return write.kind == PendingKind::Comment ? QStringLiteral("Loger") : DebugLogs::db();
}

void WrapEventLogger::recordMoved(int from, const SLog &stored)
{
    movedIds.insert(from, stored.id);
    // Records that were handed out under the id it moved from follow it as well.
    for (auto it = movedIds.begin(); it != movedIds.end(); ++it)
        if (it.value() == from)
            it.value() = stored.id;
    writeDbLog(QStringLiteral("LOG record %1 stored as %2: its id was taken meanwhile")
                   .arg(from)
                   .arg(stored.id));
    SLog moved = stored;
    bool held = false;
    {
        QWriteLocker locker(&lock);
        auto found = fullLog.find(from);
        if (found != fullLog.end()) {
            // What changed in memory meanwhile stays; only the id is the stored one.
            moved = *found;
            moved.id = stored.id;
            dropRecord(found);
            holdRecord(moved);
            held = true;
        }
    }
    if (held && model && journalEnabled && model->rowOfId(from) >= 0)
        model->updateRowOfId(from, rowTexts(moved));
    LogerLoadPollCommand::sendNewLogRecords(moved);
}

bool WrapEventLogger::writeChange(int id, const RecordChange &change)
{
    if (!pending.isEmpty() && DBConnector::instance()->isConnected())
        writePending();
    PendingWrite write = change.write;
    write.recordId = id;
    const auto keep = [this, id, &write] {
        queuePending(write);
        writeDbLog(
            QStringLiteral("LOG change of record %1 kept until the database answers").arg(id));
    };
    // A change of a record whose write still waits, or of one written before other waiting
    // writes, goes after them.
    if (!pending.isEmpty()) {
        keep();
        return true;
    }
    const Statement st = changeStatement(DBConnector::instance()->getKind(), write, storedId(id));
    if (st.sql.isEmpty())
        return true;
    ManagedConnection mc(QStringLiteral("default"));
    if (mc.run(st.sql, st.bound))
        return true;
    if (mc.lastFailureLostServer()) {
        keep();
        return true;
    }
    writeDebugLog(changeFailureLine(write), changeFailureLog(write), 0);
    return false;
}

bool WrapEventLogger::writePending(bool inSlices)
{
    QElapsedTimer slice;
    slice.start();
    const int kind = DBConnector::instance()->getKind();
    while (!pending.isEmpty()) {
        if (inSlices && slice.elapsed() > pendingSliceMs) {
            QTimer::singleShot(0, this, [this] {
                if (DBConnector::instance()->isConnected())
                    writePending();
            });
            return false;
        }
        const PendingWrite &write = pending.first();
        if (write.kind != PendingKind::NewRecord) {
            // A change of a record the database refused has no row of its own to change.
            const int target = storedId(write.recordId);
            const Statement st = droppedIds.contains(write.recordId)
                ? Statement()
                : changeStatement(kind, write, target);
            if (!st.sql.isEmpty()) {
                ManagedConnection mc(QStringLiteral("default"));
                if (!mc.run(st.sql, st.bound)) {
                    if (mc.lastFailureLostServer())
                        return false;
                    writeDebugLog(changeFailureLine(write), changeFailureLog(write), 0);
                }
            }
            pendingDone(write, 0);
            continue;
        }
        SLog record = write.record;
        const int handedOut = record.id;
        if (record.messageID < 0) {
            const int textId = Messages::getMessageId(waitingTexts.value(record.messageID));
            if (textId < 1) {
                bool ok = false;
                bool away = false;
                storedMaxId(&ok, &away);
                if (away)
                    return false;
                writeDbLog(QStringLiteral("Error write to LOG - message not stored: %1")
                               .arg(waitingTexts.value(record.messageID)));
                droppedIds.insert(handedOut);
                pendingDone(write, 0);
                continue;
            }
            record.messageID = textId;
            // The held record and the table's row take the catalogue's id.
            QWriteLocker locker(&lock);
            auto held = fullLog.find(handedOut);
            if (held != fullLog.end())
                held->messageID = textId;
        }
        // A record of an earlier run may have been stored just before that run ended, before
        // the file could say so: it is recognised by its values and not stored again.
        StoreOutcome outcome = StoreOutcome::Refused;
        int copy = 0;
        if (write.recovered) {
            bool away = false;
            copy = storedCopyOf(record, qMax(handedOut, recoveredFloor + 1), &away);
            if (away)
                return false;
        }
        if (copy > 0) {
            record.id = copy;
            outcome = StoreOutcome::Stored;
            writeDbLog(QStringLiteral("LOG kept record %1 found stored as %2 already")
                           .arg(handedOut)
                           .arg(copy));
        } else {
            outcome = storeNewRecord(record);
        }
        switch (outcome) {
        case StoreOutcome::Away:
            return false;
        case StoreOutcome::Stored:
            lastLogId = qMax(lastLogId, record.id);
            if (write.recovered)
                recoveredFloor = qMax(recoveredFloor, record.id);
            if (record.id != handedOut)
                recordMoved(handedOut, record);
            break;
        case StoreOutcome::Refused:
        case StoreOutcome::Exhausted:
            writeDbLog(QStringLiteral("Error write to LOG - kept record %1 not stored (object %2)")
                           .arg(handedOut)
                           .arg(record.objectID));
            droppedIds.insert(handedOut);
            record.id = 0;
            break;
        }
        pendingDone(write, record.id);
    }
    return true;
}
