/*
 * Writes the schema routines' log lines, passing the same text on to one optional observer, and
 * converts decimal sensor numbers to hexadecimal.
 */
#include "db/schemalog.h"

#include "base/debuglog.h"

namespace {

std::function<void(const QString &)> &logObserver()
{
    // Created at first use, so it exists whenever a line is logged.
    static std::function<void(const QString &)> observer;
    return observer;
}

void notifyObserver(const QString &line)
{
    if (logObserver())
        logObserver()(line);
}

} // namespace

void schemaLogLine(const QString &text)
{
    writeDebugLogByType(text, 2);
    notifyObserver(text);
}

void schemaLogStep(const QString &text)
{
    const DebugLogPrefix prefix(QStringLiteral("DB. Change db version."), 2);
    prefix.write(text);
    notifyObserver(prefix.prefix() + text);
}

void setSchemaLogObserver(std::function<void(const QString &)> observer)
{
    logObserver() = std::move(observer);
}

QString sensorNumberToHex(const QString &text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok || number < 0)
        return QString();
    // A full byte takes two digits: 1000 gives 3E8 and becomes 03E8, while 255 stays FF.
    QString hex = QString::number(number, 16).toUpper();
    if (hex.size() % 2 != 0)
        hex.prepend(QLatin1Char('0'));
    return hex;
}
