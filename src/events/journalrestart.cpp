#include "events/journalrestart.h"

#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/eventcommands.h"
#include "events/journalstatements.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"

#include <QJsonObject>
#include <QPair>
#include <QSet>

namespace JournalRestart {

QString openEventRecordsSql(int kind)
{
    if (kind != 0 && kind != 1)
        return QString();
    return QStringLiteral("SELECT id, objectID, messageID, args, ackDT FROM events_log WHERE "
                          "closeDT IS NULL AND mesType IN ('log', 'info', 'warning', 'error') "
                          "ORDER BY id DESC;");
}

namespace {

using JournalValues::argsObject;
using JournalValues::eventNameKey;

QList<QVariantMap> openEventRecords(int kind)
{
    const QString sql = openEventRecordsSql(kind);
    if (sql.isEmpty())
        return {};
    ManagedConnection mc(QStringLiteral("default"));
    return mc.query(sql);
}

// The newest open record of an end of the program (a user action, found through the same
// index); 0 when there is none.
int lastOpenEnd(int kind, int endId)
{
    ManagedConnection mc(QStringLiteral("default"));
    QVariantMap row;
    if (kind == 0)
        row = mc.queryRow(QStringLiteral("SELECT id FROM events_log WHERE closeDT IS NULL AND "
                                         "mesType = 'user_log' AND messageID = ? ORDER BY id "
                                         "DESC LIMIT 1;"),
                          {endId});
    else if (kind == 1)
        row = mc.queryRow(QStringLiteral("SELECT TOP 1 id FROM events_log WHERE closeDT IS NULL "
                                         "AND mesType = 'user_log' AND messageID = ? ORDER BY id "
                                         "DESC;"),
                          {endId});
    return row.value(QStringLiteral("id")).toInt();
}

// Whether a start of the program was journaled after the record id: the records past it
// are read by the key, they are only those written since.
bool startAfter(int kind, int id, int startId)
{
    if (startId < 1)
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    if (kind == 0)
        return !mc.queryRow(QStringLiteral("SELECT id FROM events_log WHERE id > ? AND messageID "
                                           "= ? LIMIT 1;"),
                            {id, startId})
                    .isEmpty();
    return !mc.queryRow(QStringLiteral("SELECT TOP 1 id FROM events_log WHERE id > ? AND "
                                       "messageID = ?;"),
                        {id, startId})
                .isEmpty();
}

// The event a record names: an object's event, or one of the application's own, whose
// records are those of the user who was current.
VeltoEvent *namedEvent(int objectId, const QString &name)
{
    if (VeltoEvent *event = findEventByObject(objectId, name))
        return event;
    return findEventByObject(0, name);
}

bool raisesWith(const VeltoEvent *event, int messageId)
{
    return !event->getMessage().isEmpty()
        && Messages::findMessageId(event->getMessage()) == messageId;
}

// The events whose raise a record of the object with that text can be: the object's events
// with that text, else the application's own (their records are those of the user who was
// current).
QList<VeltoEvent *> eventsRaisingWith(const IDBParamContainer *object, int messageId)
{
    QList<VeltoEvent *> found;
    if (object)
        object->forEachEvent([&found, messageId](VeltoEvent *event) {
            if (raisesWith(event, messageId))
                found.append(event);
        });
    if (found.isEmpty())
        for (VeltoEvent *event : applicationEvents())
            if (event && raisesWith(event, messageId))
                found.append(event);
    return found;
}

// The texts events raise with, of every object (asked only when a record names no event).
class EventTexts
{
public:
    // Whether the text is one an event raises with: one of the object's, of any other
    // object's or of the application's.
    bool contains(const IDBParamContainer *object, int messageId)
    {
        if (!eventsRaisingWith(object, messageId).isEmpty())
            return true;
        if (!filled) {
            filled = true;
            forEachApplicationObject([this](IDBParamContainer *each) {
                each->forEachEvent([this](VeltoEvent *event) {
                    if (!event->getMessage().isEmpty())
                        ids.insert(Messages::findMessageId(event->getMessage()));
                });
            });
        }
        return ids.contains(messageId);
    }

private:
    bool filled = false;
    QSet<int> ids;
};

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
    // The conditions (object and text) whose record is taken over: an older open record of
    // one of them is a second record of one condition, left by an earlier fault.
    QSet<QPair<int, int>> takenConditions;
    EventTexts eventTexts;
    for (const QVariantMap &row : openEventRecords(kind)) {
        const int id = row.value(QStringLiteral("id")).toInt();
        const int objectId = row.value(QStringLiteral("objectID")).toInt();
        const QPair<int, int> condition(objectId, row.value(QStringLiteral("messageID")).toInt());
        QJsonObject args = argsObject(row.value(QStringLiteral("args")).toString());
        const bool named = args.contains(eventNameKey());
        const QString name = args.value(eventNameKey()).toString();
        // The comment lines and the name belong to the record, not to the condition.
        args.remove(eventNameKey());
        args.remove(QStringLiteral("comment"));
        const bool acknowledged = !row.value(QStringLiteral("ackDT")).isNull();
        QList<VeltoEvent *> candidates;
        if (named) {
            if (VeltoEvent *event = namedEvent(objectId, name))
                candidates.append(event);
        } else {
            // A record of an earlier program names no event: it is the raise of the object's
            // event that raises with its text. Events that share one text (the minimum and
            // the maximum of a range) hold one condition between them at a time.
            ++outcome.unnamed;
            if (!takenConditions.contains(condition))
                candidates = eventsRaisingWith(lookupObject(objectId), condition.second);
        }
        bool takenOver = false;
        for (VeltoEvent *event : qAsConst(candidates)) {
            // Newest first: an older open record of an event already served is a second
            // record of one condition; it is closed like an orphan.
            if (!taken.contains(event) && event->takeOverRecord(id, acknowledged, args)) {
                taken.insert(event);
                takenConditions.insert(condition);
                takenOver = true;
                break;
            }
        }
        if (takenOver) {
            ++outcome.takenOver;
            continue;
        }
        // A record without a name of an object that is still there is an event's record when
        // its text is one an event raises with; its other open records (notices that have no
        // end) stay as they are. Nothing can close a record of an object that is gone.
        const IDBParamContainer *object = lookupObject(objectId);
        if (!named && candidates.isEmpty() && !takenConditions.contains(condition) && object
            && !eventTexts.contains(object, condition.second)) {
            ++outcome.leftOpen;
            continue;
        }
        logProcessor.closeRecord(id, startTime);
        ++outcome.closed;
    }

    const int endId = Messages::findMessageId(endText);
    if (endId > 0) {
        // The previous run's end, when no start came after it: closed with this start.
        const int end = lastOpenEnd(kind, endId);
        if (end > 0 && !startAfter(kind, end, Messages::findMessageId(startText))) {
            logProcessor.closeRecord(end, startTime);
            outcome.endRecordClosed = true;
        }
    }
    writeDbLog(
        QStringLiteral("Open journal records at start: %1 taken over, %2 closed, %3 without an "
                       "event's name, %4 left open%5")
            .arg(outcome.takenOver)
            .arg(outcome.closed)
            .arg(outcome.unnamed)
            .arg(outcome.leftOpen)
            .arg(outcome.endRecordClosed ? QStringLiteral(", the last end closed") : QString()));
    return outcome;
}

} // namespace JournalRestart
