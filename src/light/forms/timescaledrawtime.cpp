#include "light/forms/timescaledrawtime.h"

#include <QTime>

#include <cmath>

QwtText TimeScaleDrawTime::label(double value) const
{
    // Whole milliseconds, truncated toward zero: 86399.9999 is still 23:59. The check is made
    // on the double, so that values far outside the day (or not a number) never reach an
    // integer conversion.
    const double msecs = std::trunc(value * 1000.0);
    if (!(msecs >= 0.0 && msecs < 86400000.0))
        return QwtText();
    return QwtText(QTime::fromMSecsSinceStartOfDay(int(msecs)).toString(QStringLiteral("hh:mm")));
}
