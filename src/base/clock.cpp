#include "base/clock.h"

#include <QFileInfo>
#include <QMutex>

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
} // namespace

QDateTime clockNow()
{
    QMutexLocker lock(&clockMutex());
    if (clockFunction())
        return clockFunction()();
    return QDateTime::currentDateTime();
}

void setClockOverride(std::function<QDateTime()> now)
{
    QMutexLocker lock(&clockMutex());
    clockFunction() = std::move(now);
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
