#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QObject;

// The workers that write report files, so that no report holds the GUI thread. A report is
// announced when it starts (its name is what the journal says if the program ends before it
// is written), written by a job on a worker, and finished when its answer is back. The answer
// of a job reaches the GUI thread by a queued call on a receiver; a receiver deleted meanwhile
// gets none.
class ReportWriterPool
{
public:
    using Ticket = quint64;

    // A report that is not written by the program's end, as the end journals it: its name
    // and the object the journal line goes under (0 for the user logged in).
    struct Unwritten
    {
        QString name;
        int owner = 0;
    };

    // A report that is being made, from its first step (a read, a snapshot) to its answer.
    // stop, when given, asks its write to end early at the program's end (between two blocks
    // of rows); the write then answers as not written.
    static Ticket announce(const QString &name, int owner = 0, std::function<void()> stop = {});
    // The report is done (written or failed): it no longer counts at the end of the program.
    static void finish(Ticket ticket);

    // Runs write on a worker; its result is handed to answer in the thread of receiver by a
    // queued call, after which the ticket is finished. Without a receiver (or once it is
    // gone) the ticket is finished when the write ends.
    static void run(Ticket ticket, std::function<bool()> write, QObject *receiver,
                    std::function<void(bool written)> answer);
    // The same for a write announced and run at once.
    static void run(const QString &name, std::function<bool()> write, QObject *receiver,
                    std::function<void(bool written)> answer);

    // The reports announced and not finished.
    static QStringList pending();
    // At the program's ordered end, the one wait for every report: waits for the writes
    // running and queued, asks those not ended by three quarters of timeoutMs to stop and
    // drops the ones not started, waits the rest of timeoutMs for the stopped ones to leave
    // their files, then refuses new writes and returns the reports that are not written
    // whole.
    static QVector<Unwritten> waitAtExit(int timeoutMs);
    // For tests: accepts writes again after waitAtExit.
    static void reopen();
};
