#pragma once

#include "base/clock.h"

#include <QDateTime>

// Holds the program's clock (clockNow) at a moment the test moves by hand, for as long as it
// lives; the system clock comes back when it goes, also when a check fails half-way.
class HeldClock
{
public:
    explicit HeldClock(const QDateTime &start) : moment(start)
    {
        setClockOverride([this] { return moment; });
    }
    ~HeldClock() { setClockOverride({}); }
    HeldClock(const HeldClock &) = delete;
    HeldClock &operator=(const HeldClock &) = delete;

    const QDateTime &now() const { return moment; }
    void set(const QDateTime &t) { moment = t; }
    void advanceMs(qint64 ms) { moment = moment.addMSecs(ms); }

private:
    QDateTime moment;
};
