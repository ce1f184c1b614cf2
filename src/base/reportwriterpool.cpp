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

struct PoolState
{
    QMutex mutex;
    // The reports announced and not finished; true once the file's write has ended, while its
    // answer may still be on its way to the GUI thread.
    QMap<ReportWriterPool::Ticket, QPair<QString, bool>> pending;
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

ReportWriterPool::Ticket ReportWriterPool::announce(const QString &name)
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    const Ticket ticket = s.nextTicket++;
    s.pending.insert(ticket, qMakePair(name, false));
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
    pool()->start(QRunnable::create([ticket, write, target, hasReceiver, answer] {
        const bool written = write ? write() : false;
        {
            PoolState &s = state();
            QMutexLocker lock(&s.mutex);
            auto it = s.pending.find(ticket);
            if (it != s.pending.end())
                it->second = true;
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
        names << entry.first;
    return names;
}

QStringList ReportWriterPool::waitAtExit(int timeoutMs)
{
    pool()->waitForDone(qMax(0, timeoutMs));
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    s.closed = true;
    QStringList names;
    for (const auto &entry : qAsConst(s.pending)) {
        if (!entry.second)
            names << entry.first;
    }
    return names;
}

void ReportWriterPool::reopen()
{
    PoolState &s = state();
    QMutexLocker lock(&s.mutex);
    s.closed = false;
    s.pending.clear();
}
