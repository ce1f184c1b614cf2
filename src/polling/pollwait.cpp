#include "polling/pollwait.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QTimerEvent>

PollWait::PollWait(QObject *owner, Qt::TimerType type, bool keepsTimer)
    : m_owner(owner), m_type(type), m_keepsTimer(keepsTimer)
{ }

PollWait::~PollWait()
{
    // The id goes back to the pool with its timer, if one runs.
    if (m_id != 0)
        m_owner->killTimer(m_id);
}

void PollWait::arm(int ms)
{
    if (m_id == 0) {
        m_id = m_owner->startTimer(qMax(0, ms), m_type);
        m_armed = m_id != 0;
        return;
    }
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    if (m_armed)
        dispatcher->unregisterTimer(m_id);
    dispatcher->registerTimer(m_id, qMax(0, ms), m_type, m_owner);
    m_armed = true;
}

void PollWait::disarm()
{
    if (!m_armed)
        return;
    m_armed = false;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->unregisterTimer(m_id);
}

void PollWait::start()
{
    start(m_interval);
}

void PollWait::start(int ms)
{
    m_interval = ms;
    m_active = true;
    if (!m_keepsTimer) {
        arm(ms);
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
        disarm();
}

bool PollWait::takeTimerEvent(const QTimerEvent *event, bool &expired)
{
    expired = false;
    if (!m_keepsTimer) {
        if (!m_armed || event->timerId() != m_id)
            return false;
        disarm();
        expired = m_active;
        m_active = false;
        return true;
    }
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
