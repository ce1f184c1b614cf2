/*
 * Keeps one start moment, taken from the clock at the first read unless a valid one was set
 * before.
 */
#include "base/programstart.h"

#include "base/clock.h"

namespace {

QDateTime &startMoment()
{
    static QDateTime moment;
    return moment;
}

} // namespace

QDateTime programStartTime()
{
    if (!startMoment().isValid())
        startMoment() = clockNow();
    return startMoment();
}

void setProgramStartTime(const QDateTime &moment)
{
    startMoment() = moment;
}
