#include "base/quitwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitWhileQuitting(const std::function<bool()> &done, int waitMs)
{
    QDeadlineTimer deadline(qMax(0, waitMs), Qt::PreciseTimer);
    // Wakes the wait at the deadline when nothing else comes in. Armed anew for what is left
    // before each wait: a timer may fire a little early, and the wait would then sleep on.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
