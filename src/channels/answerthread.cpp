#include "channels/answerthread.h"

#include "base/debuglog.h"
#include "base/threadweight.h"
#include "db/zrwdbconnection.h"

#include <QMutex>
#include <QObject>
#include <QThread>

namespace {

// Trivially destructible: the cache's own end at the program's exit may come after the
// statics of this file are gone.
QBasicMutex lock;
QThread *thread = nullptr;
QObject *context = nullptr; // lives in the thread; the jobs are queued to it

constexpr int stopWaitMs = 30000;

// How long one statement of a read waits for a lost server, as on the cache thread: the
// client asks again.
constexpr int reconnectLimitMs = 2000;

// Ten nice values below the GUI thread: about a tenth of a core's time against it when both are
// busy; in long turns, so that the GUI thread waking for a live value takes the core at once.
void prepareThread()
{
    DB::ZrwDbConnection::setThreadReconnectLimitMs(reconnectLimitMs);
    makeCallingThreadBackground(10);
}

} // namespace

namespace AnswerThread {

void start()
{
    QMutexLocker locker(&lock);
    if (thread)
        return;
    thread = new QThread;
    context = new QObject;
    context->moveToThread(thread);
    QObject::connect(thread, &QThread::started, context, &prepareThread, Qt::DirectConnection);
    thread->start();
}

void stop()
{
    QThread *stopping = nullptr;
    QObject *queue = nullptr;
    {
        QMutexLocker locker(&lock);
        std::swap(stopping, thread);
        std::swap(queue, context);
    }
    if (!stopping)
        return;
    stopping->quit();
    if (!stopping->wait(stopWaitMs)) {
        // A job that does not end is left with its thread rather than freed under it.
        writeDebugLogAndQt(
            QStringLiteral("Answer thread still running after %1 ms at the stop").arg(stopWaitMs),
            DebugLogs::db(), logCategoryWarning());
        return;
    }
    delete queue; // its queued jobs with it
    delete stopping;
}

bool run(std::function<void()> job)
{
    QMutexLocker locker(&lock);
    if (!context || !job)
        return false;
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
    return true;
}

} // namespace AnswerThread
