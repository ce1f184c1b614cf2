#pragma once

#include <QDateTime>
#include <functional>

// The one seam for "now": everything whose behaviour depends on the wall clock
// (log rotation, history time stamps, schedules) asks here, so tests can move time.
QDateTime clockNow();

// Replaces the clock; an empty function restores the system clock.
void setClockOverride(std::function<QDateTime()> now);
