#include "base/reportwriterpool.h"

#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace {

struct Pending
{
    QString name;
    int owner = 0;
    std::function<void()> stop;
    // The write ended with every file written, while its answer may still be on its way to
    // the GUI thread.
    bool written = false;
};

struct PoolState
{
    QMutex mutex;
    // The reports announced and not finished.
    QMap<ReportWriterPool::Ticket, Pending> pending;
    ReportWriterPool::Ticket nextTicket = 1;
    bool closed = false;
};

PoolState &state()
{
    static PoolState one;
    return one;
}

// Never destroyed: at the end of the program a write that did not end in the time given
// must not hold the exit in the pool's destructor.
QThreadPool *pool()
{
    static QThreadPool *one = [] {
        auto *made = new QThreadPool;
        // Two writes at once: a PDF and a CSV of a journal, or a report beside an export,
        // while the other cores poll and paint.
        made->setMaxThreadCount(2);
        made->setExpiryTimeout(60000);
        return made;
    }();
    return one;
}

} // namespace

ReportWriterPool::Ticket ReportWriterPool::announce(const QString &name, int owner,
                                                    std::function<void()> stop)
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    const Ticket ticket = s.nextTicket++;
    Pending entry;
    entry.name = name;
    entry.owner = owner;
    entry.stop = std::move(stop);
    s.pending.insert(ticket, entry);
    return ticket;
}

void ReportWriterPool::finish(Ticket ticket)
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    s.pending.remove(ticket);
}

void ReportWriterPool::run(Ticket ticket, std::function<bool()> write, QObject *receiver,
                           std::function<void(bool written)> answer)
{
    {
        PoolState &s = state();
        QMutexLocker lock(&s.mutex);
        if (s.closed) {
            // The program is ending: the report stays among the ones not written.
            return;
        }
    }
    QPointer<QObject> target(receiver);
    const bool hasReceiver = receiver != nullptr;
    pool()->start(QRunnable::create([ticket, write, target, hasReceiver, answer]() mutable {
        const bool written = write ? write() : false;
        // What the write held (a document, a printer, the rows) is freed here, not in the
        // GUI thread.
        write = nullptr;
        {
            PoolState &s = state();
            QMutexLocker lock(&s.mutex);
            auto it = s.pending.find(ticket);
            if (it != s.pending.end())
                it->written = written;
        }
        QObject *to = target.data();
        if (!hasReceiver || !to) {
            finish(ticket);
            return;
        }
        QMetaObject::invokeMethod(
            to,
            [ticket, answer, written] {
                finish(ticket);
                if (answer)
                    answer(written);
            },
            Qt::QueuedConnection);
    }));
}

void ReportWriterPool::run(const QString &name, std::function<bool()> write, QObject *receiver,
                           std::function<void(bool written)> answer)
{
    run(announce(name), std::move(write), receiver, std::move(answer));
}

QStringList ReportWriterPool::pending()
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    QStringList names;
    for (const auto &entry : qAsConst(s.pending))
        names << entry.name;
    return names;
}

QVector<ReportWriterPool::Unwritten> ReportWriterPool::waitAtExit(int timeoutMs)
{
    const int total = qMax(0, timeoutMs);
    const int untilStop = total * 3 / 4;
    if (!pool()->waitForDone(untilStop)) {
        // The writes not started are dropped; those running are asked to end early.
        pool()->clear();
        QList<std::function<void()>> stops;
        {
            PoolState &s = state();
            QMutexLocker lock(&s.mutex);
            for (const Pending &entry : qAsConst(s.pending))
                if (!entry.written && entry.stop)
                    stops << entry.stop;
        }
        for (const auto &stop : qAsConst(stops))
            stop();
        pool()->waitForDone(total - untilStop);
    }
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    s.closed = true;
    QVector<Unwritten> reports;
    for (const Pending &entry : qAsConst(s.pending)) {
        if (!entry.written)
            reports.append({entry.name, entry.owner});
    }
    return reports;
}

void ReportWriterPool::reopen()
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    s.closed = false;
    s.pending.clear();
}
