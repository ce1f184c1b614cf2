#include "base/clock.h"
#include "base/clockseconds.h"

#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <ctime>

namespace {
QMutex &clockMutex()
{
    static QMutex m;
    return m;
}
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> f;
    return f;
}
// Whether a clock function is set. The program runs on the system clock: a reading (one or
// more per polled request) then takes no lock; only a test that moves time pays for one.
std::atomic<bool> &clockOverridden()
{
    static std::atomic<bool> overridden {false};
    return overridden;
}
} // namespace

QDateTime clockNow()
{
    if (!clockOverridden().load(std::memory_order_acquire))
        return QDateTime::currentDateTime();
    QMutexLocker lock(&clockMutex());
    if (clockFunction())
        return clockFunction()();
    return QDateTime::currentDateTime();
}

qint64 clockSecondsNow()
{
    if (!clockOverridden().load(std::memory_order_acquire))
        return QDateTime::currentSecsSinceEpoch();
    QMutexLocker lock(&clockMutex());
    if (clockFunction())
        return clockFunction()().toSecsSinceEpoch();
    return QDateTime::currentSecsSinceEpoch();
}

LocalDayHour localDayHour(qint64 secondsSinceEpoch)
{
    // Zone offsets change on whole minutes: a time of the same minute has the same local
    // date and hour.
    thread_local qint64 minute = -1;
    thread_local LocalDayHour kept;
    const qint64 m
        = secondsSinceEpoch >= 0 ? secondsSinceEpoch / 60 : -1 - (-1 - secondsSinceEpoch) / 60;
    if (m != minute) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
        kept.julianDay = local.date().toJulianDay();
        kept.hour = local.time().hour();
        minute = m;
    }
    return kept;
}

QDateTime localDateTimeOfSeconds(qint64 secondsSinceEpoch)
{
    thread_local qint64 second = 0;
    thread_local QDateTime kept;
    if (!kept.isValid() || second != secondsSinceEpoch) {
        kept = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
        second = secondsSinceEpoch;
    }
    return kept;
}

namespace {

// The Julian day of 1970-01-01.
constexpr qint64 epochJulianDay = 2440588;

qint64 floorDivide(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -1 - (-1 - a) / b;
}

qint64 epochSecondsOfWallTime(qint64 wallSeconds)
{
    const qint64 day = floorDivide(wallSeconds, 86400);
    const int second = int(wallSeconds - day * 86400);
    return QDateTime(QDate::fromJulianDay(epochJulianDay + day),
                     QTime(second / 3600, second / 60 % 60, second % 60), Qt::LocalTime)
        .toSecsSinceEpoch();
}

} // namespace

qint64 wallClockSeconds(const QDateTime &dateTime)
{
    return (dateTime.date().toJulianDay() - epochJulianDay) * 86400
        + dateTime.time().msecsSinceStartOfDay() / 1000;
}

qint64 LocalWallSeconds::toEpoch(qint64 wallSeconds)
{
    const qint64 hour = floorDivide(wallSeconds, 3600);
    if (!m_known || hour != m_hour) {
        const qint64 start = hour * 3600;
        m_offset = epochSecondsOfWallTime(start) - start;
        m_steady = epochSecondsOfWallTime(start + 3599) - (start + 3599) == m_offset;
        m_hour = hour;
        m_known = true;
    }
    return m_steady ? wallSeconds + m_offset : epochSecondsOfWallTime(wallSeconds);
}

void setClockOverride(std::function<QDateTime()> now)
{
    QMutexLocker lock(&clockMutex());
    clockFunction() = std::move(now);
    clockOverridden().store(bool(clockFunction()), std::memory_order_release);
}

void pinLocalTimeZone()
{
    if (!qEnvironmentVariableIsEmpty("TZ"))
        return;
    // Without a zone file the C library takes UTC either way.
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
