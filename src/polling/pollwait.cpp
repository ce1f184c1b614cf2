#include "polling/pollwait.h"

#include <QTimerEvent>

PollWait::PollWait(QObject *owner, Qt::TimerType type, bool keepsTimer)
    : m_owner(owner), m_type(type), m_keepsTimer(keepsTimer)
{ }

void PollWait::start()
{
    start(m_interval);
}

void PollWait::start(int ms)
{
    m_interval = ms;
    m_active = true;
    if (!m_keepsTimer) {
        m_timer.start(ms, m_type, m_owner);
        return;
    }
    m_deadline = QDeadlineTimer(qint64(qMax(0, ms)), m_type);
    // A timer that fires before the deadline times this wait too: at its expiry the rest
    // is set. One that fires later is set again.
    if (m_timer.isActive() && m_firesAt <= m_deadline)
        return;
    m_timer.start(ms, m_type, m_owner);
    m_firesAt = m_deadline;
}

void PollWait::stop()
{
    m_active = false;
    if (!m_keepsTimer)
        m_timer.stop();
}

bool PollWait::takeTimerEvent(const QTimerEvent *event, bool &expired)
{
    expired = false;
    if (!m_timer.isActive() || event->timerId() != m_timer.timerId())
        return false;
    if (m_keepsTimer && m_active && !m_deadline.hasExpired()) {
        // The timer of an earlier, shorter wait: the rest of this one is timed afresh, and
        // precisely, so that it does not come back before the deadline once more.
        const qint64 rest = qMax<qint64>(1, m_deadline.remainingTime());
        m_timer.start(int(rest), Qt::PreciseTimer, m_owner);
        m_firesAt = m_deadline;
        return true;
    }
    m_timer.stop();
    expired = m_active;
    m_active = false;
    return true;
}
