#pragma once

#include <QDateTime>
#include <functional>

// The one seam for "now": everything whose behaviour depends on the wall clock
// (log rotation, history time stamps, schedules) asks here, so tests can move time.
QDateTime clockNow();

// Replaces the clock; an empty function restores the system clock.
void setClockOverride(std::function<QDateTime()> now);

// Names the system's zone file in TZ when TZ is not set, so that the C library reads the
// zone once instead of looking at the file again on every local-time conversion (each
// value, each history row). Daylight saving time still follows the zone's rules; a change
// of the system's zone is seen after a restart. Call before any thread starts.
void pinLocalTimeZone();
