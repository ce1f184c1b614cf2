/*
 * Splits a number of seconds into days, hours, minutes and seconds by successive remainders and
 * joins them into one Russian text.
 */
#include "base/durationtext.h"

QString uptimeText(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("0");
    if (seconds < 0)
        return QStringLiteral("Некорретное значение");
    const int days = seconds / 86400;
    int rest = seconds % 86400;
    const int hours = rest / 3600;
    rest %= 3600;
    const int minutes = rest / 60;
    const int secs = rest % 60;
    QString text;
    if (days > 0)
        text += QString::number(days) + QStringLiteral("дн. ");
    // Once a larger unit is written, a zero below it is written too: 3605 gives "1час. 0мин.
    // 5сек.", while 59 gives only "59сек.".
    if (hours > 0)
        text += QString::number(hours) + QStringLiteral("час. ");
    else if (!text.isEmpty())
        text += QStringLiteral("0час. ");
    if (minutes > 0)
        text += QString::number(minutes) + QStringLiteral("мин. ");
    else if (!text.isEmpty())
        text += QStringLiteral("0мин. ");
    text += QString::number(secs) + QStringLiteral("сек.");
    return text;
}
