/*
 * Serves the time from a replaceable function, shared under one mutex.
 */
#include "app/clock.h"

#include <QMutex>

namespace {
QMutex &clockMutex()
{
    static QMutex m;
    return m;
}
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> f;
    return f;
}
} // namespace

QDateTime clockNow()
{
    QMutexLocker lock(&clockMutex());
    // Runs with the mutex held, so the override must not itself ask this clock: QMutex is not
    // recursive.
    if (clockFunction())
        return clockFunction()();
    return QDateTime::currentDateTime();
}

void setClockOverride(std::function<QDateTime()> now)
{
    QMutexLocker lock(&clockMutex());
    clockFunction() = std::move(now);
}
