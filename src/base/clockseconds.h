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

// The whole seconds of the calendar of a date and time since 1970-01-01 00:00, read off its
// wall clock whatever its zone: the form LocalWallSeconds takes.
qint64 wallClockSeconds(const QDateTime &dateTime);

// Seconds since the epoch of local wall-clock times given as whole seconds of their calendar
// since 1970-01-01 00:00 (as a database keeps a DATETIME), the same as a QDateTime of that
// local date and time gives. The rows of a range come in order, so the zone's offset is asked
// once per wall-clock hour; an hour in which the offset changes (a switch of summer time) is
// converted time by time. One per read: it keeps the zone's offset of the hour last asked.
class LocalWallSeconds
{
public:
    qint64 toEpoch(qint64 wallSeconds);

private:
    qint64 m_hour = 0;
    qint64 m_offset = 0;
    bool m_known = false;
    bool m_steady = false;
};
