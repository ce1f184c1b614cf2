#include "events/journalrestart.h"

#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/eventcommands.h"
#include "events/journalstatements.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"

#include <QJsonObject>
#include <QSet>

namespace JournalRestart {

namespace {

using JournalValues::argsObject;
using JournalValues::eventNameKey;

// The open records of events, newest first. Only events' records are ever closed; they are
// the ones that name their event.
QList<QVariantMap> openEventRecords(int kind)
{
    if (kind != 0 && kind != 1)
        return {};
    ManagedConnection mc(QStringLiteral("default"));
    return mc.query(QStringLiteral("SELECT id, objectID, args, ackDT FROM events_log WHERE "
                                   "closeDT IS NULL AND mesType <> 'user_log' AND args LIKE ? "
                                   "ORDER BY id DESC;"),
                    {QStringLiteral("%\"") + eventNameKey() + QStringLiteral("\"%")});
}

// The newest record of a start or an end of the program, as a row; empty when there is none.
QVariantMap lastStartOrEnd(int kind, int startId, int endId)
{
    ManagedConnection mc(QStringLiteral("default"));
    if (kind == 0)
        return mc.queryRow(QStringLiteral("SELECT id, messageID, closeDT FROM events_log WHERE "
                                          "messageID IN (?, ?) ORDER BY id DESC LIMIT 1;"),
                           {startId, endId});
    if (kind == 1)
        return mc.queryRow(QStringLiteral("SELECT TOP 1 id, messageID, closeDT FROM events_log "
                                          "WHERE messageID IN (?, ?) ORDER BY id DESC;"),
                           {startId, endId});
    return {};
}

// The event a record names: an object's event, or one of the application's own, whose
// records are those of the user who was current.
VeltoEvent *namedEvent(int objectId, const QString &name)
{
    if (VeltoEvent *event = findEventByObject(objectId, name))
        return event;
    return findEventByObject(0, name);
}

} // namespace

} // namespace JournalRestart

// Defined beside its one caller: the record is taken over at start only.
bool VeltoEvent::takeOverRecord(int recordId, bool acknowledged, const QJsonObject &args)
{
    if (recordId < 0 || getEffectiveType() < TypeLog)
        return false;
    if (isRaisedState(state) && !recordIds.isEmpty())
        return false;
    // Raised already in this run before the journal took entries: the record is its raise.
    const bool raisedNow = isRaisedState(state);
    delayTimer.stop();
    state = acknowledged || state == StateAcked ? StateAcked : StateActive;
    recordIds = QList<int> {recordId};
    if (!raisedNow) {
        arguments = args;
        raiseArguments = args;
    }
    registerActive();
    scheduleOwnerChanged();
    broadcastState();
    if (state == StateActive)
        showActiveHint();
    else
        removeHints();
    return true;
}

namespace JournalRestart {

Outcome takeOverOpenRecords(const QDateTime &startTime, const QString &startText,
                            const QString &endText)
{
    Outcome outcome;
    const int kind = DBConnector::instance()->getKind();
    QSet<VeltoEvent *> taken;
    for (const QVariantMap &row : openEventRecords(kind)) {
        const int id = row.value(QStringLiteral("id")).toInt();
        QJsonObject args = argsObject(row.value(QStringLiteral("args")).toString());
        const QString name = args.value(eventNameKey()).toString();
        // The comment lines and the name belong to the record, not to the condition.
        args.remove(eventNameKey());
        args.remove(QStringLiteral("comment"));
        VeltoEvent *event = namedEvent(row.value(QStringLiteral("objectID")).toInt(), name);
        const bool acknowledged = !row.value(QStringLiteral("ackDT")).isNull();
        // Newest first: an older open record of an event already served is a second record
        // of one condition (left by an earlier fault); it is closed like an orphan.
        if (event && !taken.contains(event) && event->takeOverRecord(id, acknowledged, args)) {
            taken.insert(event);
            ++outcome.takenOver;
            continue;
        }
        logProcessor.closeRecord(id, startTime);
        ++outcome.closed;
    }

    const int startId = Messages::findMessageId(startText);
    const int endId = Messages::findMessageId(endText);
    if (endId > 0) {
        // The previous run's end, when no start came after it: closed with this start.
        const QVariantMap last = lastStartOrEnd(kind, startId > 0 ? startId : endId, endId);
        if (!last.isEmpty() && last.value(QStringLiteral("messageID")).toInt() == endId
            && last.value(QStringLiteral("closeDT")).isNull()) {
            logProcessor.closeRecord(last.value(QStringLiteral("id")).toInt(), startTime);
            outcome.endRecordClosed = true;
        }
    }
    writeDbLog(
        QStringLiteral("Open journal records at start: %1 taken over, %2 closed%3")
            .arg(outcome.takenOver)
            .arg(outcome.closed)
            .arg(outcome.endRecordClosed ? QStringLiteral(", the last end closed") : QString()));
    return outcome;
}

} // namespace JournalRestart
