#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A 10 ms timer of the GUI thread running across an operation: the longest gap between two of
// its ticks, from start to stop, is the longest time the thread did not come back to its event
// loop (a figure that grows with any stall, the operation's own first call included).
class StallWatch
{
public:
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start(10);
    }
    // The longest stall in milliseconds.
    qint64 stop()
    {
        tick();
        timer.stop();
        QObject::disconnect(&timer, nullptr, nullptr, nullptr);
        return longest;
    }

private:
    void tick()
    {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
    }
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0;
    qint64 longest = 0;
};
