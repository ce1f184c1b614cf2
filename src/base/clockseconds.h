#pragma once

#include <QDateTime>

// Cheap forms of the clock seam for the value path, which asks with every value; defined
// beside clockNow() in clock.cpp and following its override the same way.

// clockNow() in seconds since the epoch, without the conversion to local time that a
// QDateTime of the system clock costs.
qint64 clockSecondsNow();

// The local date and hour of a time in seconds since the epoch. Zone offsets change on whole
// minutes, so the conversion of the last minute asked for is kept per thread: the channels
// of one answer share their minute.
struct LocalDayHour
{
    qint64 julianDay = 0;
    int hour = 0;
};
LocalDayHour localDayHour(qint64 secondsSinceEpoch);

// A local QDateTime of seconds since the epoch; the last one made is kept per thread.
QDateTime localDateTimeOfSeconds(qint64 secondsSinceEpoch);
