#pragma once

#include <QDateTime>
#include <QString>

// What a run of the program finds in the journal when it starts: the records the previous
// run left open. An event raised when that run ended is still the same condition: it takes
// its record over instead of opening a second one, with its acknowledgement; the first check
// of this run closes it if the condition is gone. A record of an event that no longer exists
// (its object deleted, its type switched off) can never be closed by an event: it is closed
// with the time of this start, once. So is the previous run's end-of-program record, which
// then tells how long the program was stopped.
namespace JournalRestart {

struct Outcome
{
    int takenOver = 0;
    int closed = 0;
    bool endRecordClosed = false;
};

// startText and endText are the catalogue texts of the program's start and end records.
Outcome takeOverOpenRecords(const QDateTime &startTime, const QString &startText,
                            const QString &endText);

} // namespace JournalRestart
