#pragma once

#include <QBasicTimer>
#include <QDeadlineTimer>
#include <Qt>

class QObject;
class QTimerEvent;

// One wait of a connection's request cycle: the pause before a request goes out, or the time
// allowed for its answer. It is timed by a basic timer of the connection, whose expiry reaches
// the connection's timerEvent() without a signal.
//
// A wait that ends early (the answer came) need not give its timer back to the event
// dispatcher: with `keepsTimer` the timer runs on, and the next wait of the same length,
// which ends later, is timed by it. Its expiry then checks the wait's own deadline and, when
// that has not come yet, sets the timer for the rest. So a request answered in time costs a
// clock reading instead of registering a timer and killing it, and every wait still ends at
// its deadline.
//
// A wait without `keepsTimer` (one that ends by expiring, as the pause before each request
// does) keeps its timer's id instead: the id is taken from the event dispatcher's pool once
// and the same id is registered for every wait, so a request does not take an id and give
// it back each time.
class PollWait
{
public:
    PollWait(QObject *owner, Qt::TimerType type, bool keepsTimer);
    ~PollWait();
    PollWait(const PollWait &) = delete;
    PollWait &operator=(const PollWait &) = delete;

    // Whether the wait runs: started and neither stopped nor expired.
    bool isActive() const { return m_active; }
    // The length of the last wait started, in milliseconds.
    int interval() const { return m_interval; }
    void setInterval(int ms) { m_interval = ms; }

    // Starts a wait of the interval (or of ms); a wait that runs starts over.
    void start();
    void start(int ms);
    // Ends the wait; it never expires.
    void stop();

    // The owner's timer event: false when it is another timer's. True when it is this wait's
    // timer; `expired` then says whether the wait ended now at its deadline.
    bool takeTimerEvent(const QTimerEvent *event, bool &expired);

private:
    // The timer of a wait without `keepsTimer`, under its kept id.
    void arm(int ms);
    void disarm();

    QObject *m_owner;
    Qt::TimerType m_type;
    bool m_keepsTimer;
    bool m_active = false;
    int m_interval = 0;
    QBasicTimer m_timer;
    // The kept id (0 until the first wait) and whether a timer runs under it.
    int m_id = 0;
    bool m_armed = false;
    // When the wait ends, and when the running timer fires next.
    QDeadlineTimer m_deadline;
    QDeadlineTimer m_firesAt;
};
