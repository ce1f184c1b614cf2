#pragma once

#include <qwt_scale_draw.h>
#include <qwt_text.h>

// Labels an axis whose values are seconds since midnight with the time of day, "hh:mm".
// A value outside the day (negative, or 86400 and more) gets an empty label.
class TimeScaleDrawTime : public QwtScaleDraw
{
public:
    TimeScaleDrawTime() = default;

    QwtText label(double value) const override;
};
