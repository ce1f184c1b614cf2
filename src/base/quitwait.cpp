#include "base/quitwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitWhileQuitting(const std::function<bool()> &done, int waitMs)
{
    QDeadlineTimer deadline(qMax(0, waitMs));
    // Wakes the wait at the deadline when nothing else comes in.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(qMax(0, waitMs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
