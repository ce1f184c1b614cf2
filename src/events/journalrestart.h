#pragma once

#include <QDateTime>
#include <QString>

// What a run of the program finds in the journal when it starts: the records the previous
// run left open. An event raised when that run ended is still the same condition: it takes
// its record over instead of opening a second one, with its acknowledgement; the first check
// of this run closes it if the condition is gone. A record of an event that no longer exists
// (its object deleted, its type switched off) can never be closed by an event: it is closed
// with the time of this start, once. So is the previous run's end-of-program record, which
// then tells how long the program was stopped. A record of an earlier program, which does
// not name its event, is matched to it by its object and its text.
namespace JournalRestart {

struct Outcome
{
    int takenOver = 0;
    int closed = 0;
    // Of the records seen, those written by an earlier program, which do not name their
    // event: each is matched to its object's event by its text, taken over when that event
    // takes it, closed when it is an event's record no event can take.
    int unnamed = 0;
    // Open records of objects that are there, with a text no event raises with (notices
    // without an end): left as they are.
    int leftOpen = 0;
    bool endRecordClosed = false;
};

// The statement that reads the open records that can be events' records, newest first:
// every open record but the user actions, which stay open for good. The index of open
// records (closeDT, mesType) finds them without a walk over the whole journal.
QString openEventRecordsSql(int kind);

// startText and endText are the catalogue texts of the program's start and end records.
Outcome takeOverOpenRecords(const QDateTime &startTime, const QString &startText,
                            const QString &endText);

} // namespace JournalRestart
