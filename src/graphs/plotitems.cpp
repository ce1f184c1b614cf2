#include "graphs/plotitems.h"

#include <QDateTime>
#include <QLine>
#include <QPainter>
#include <QPoint>

#include <qwt_picker_machine.h>
#include <qwt_scale_map.h>

#include <cmath>

namespace {

// The local date-time of a time-axis value, seconds since the epoch with the fraction cut off
// toward zero (1.9 is 1, -0.9 is 0), in the given format. Empty for a value that names no
// time: the conversion to whole seconds is only made where it is defined.
QString localTimeText(double seconds, const QString &format)
{
    constexpr double secondsBound = 1e14; // some three million years either way
    if (!(std::fabs(seconds) < secondsBound))
        return QString();
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(qint64(std::trunc(seconds)));
    return dt.isValid() ? dt.toString(format) : QString();
}

// A mapped position on the whole pixel it lies in, truncated toward zero as the curve has
// always drawn. A sample far outside the shown period can map beyond the range of int, where
// the conversion is undefined: such positions are held at a bound far outside every canvas.
// A position that is not a number (a missing value) is pixel 0.
int pixel(double position)
{
    constexpr double pixelBound = 1 << 30;
    if (std::isnan(position))
        return 0;
    if (position > pixelBound)
        return int(pixelBound);
    if (position < -pixelBound)
        return -int(pixelBound);
    return int(position);
}

// Restores the painter on every way out of a drawing operation.
class PainterStateSaver
{
public:
    explicit PainterStateSaver(QPainter *painter) : m_painter(painter) { m_painter->save(); }
    ~PainterStateSaver() { m_painter->restore(); }
    PainterStateSaver(const PainterStateSaver &) = delete;
    PainterStateSaver &operator=(const PainterStateSaver &) = delete;

private:
    QPainter *m_painter;
};

} // namespace

TimeScaleDraw::~TimeScaleDraw() = default;

QwtText TimeScaleDraw::label(double value) const
{
    return QwtText(localTimeText(value, QStringLiteral("dd.MM.yyyy\nhh:mm:ss")));
}

DiscreteScaleDraw::~DiscreteScaleDraw() = default;

QwtText DiscreteScaleDraw::label(double value) const
{
    // Qwt places the ticks by adding steps to the start of the axis, so a tick meant for a
    // state can miss it by a rounding error: from -0.01 in steps of 0.01 the tick of state 2 is
    // 0.019999999999999997, and an exact comparison would never name that state. A tick
    // within a billionth of a state is that state; one between two states, or off by a
    // ten-thousandth, stays unlabelled. -0.0 is state 0; NaN is none.
    auto is = [value](double state) {
        return std::fabs(value - state) < 1e-9;
    };
    if (is(0.0))
        return QwtText(QStringLiteral("н/а"));
    if (is(0.01))
        return QwtText(QStringLiteral("а"));
    if (is(0.02))
        return QwtText(QStringLiteral("ф"));
    if (is(0.03))
        return QwtText(QStringLiteral("ф+а"));
    return QwtText(QString());
}

DiscontinuousCurve::DiscontinuousCurve(const QString &title) : QwtPlotCurve(title) { }

DiscontinuousCurve::~DiscontinuousCurve() = default;

void DiscontinuousCurve::drawCurve(QPainter *painter, int /*style*/, const QwtScaleMap &xMap,
                                   const QwtScaleMap &yMap, const QRectF & /*canvasRect*/, int from,
                                   int to) const
{
    const int size = int(dataSize());
    if (!painter || size <= 0)
        return;
    // Qwt hands in indices of the series; a caller of its own may not, and a sample outside
    // the series must never be read.
    from = qMax(from, 0);
    to = qMin(to, size - 1);
    const int start = from > 0 ? from - 1 : from;
    if (to < start)
        return;

    PainterStateSaver saver(painter);

    // Samples without a time take no part at all: they neither draw nor cut the line.
    auto nextTimed = [this](int i, int last) {
        while (i <= last && std::isnan(sample(size_t(i)).x()))
            ++i;
        return i;
    };
    auto position = [&xMap, &yMap](const QPointF &s) {
        return QPoint(pixel(xMap.transform(s.x())),
                      std::isnan(s.y()) ? 0 : pixel(yMap.transform(s.y())));
    };

    int i = nextTimed(start, to);
    if (i > to)
        return;
    QPointF previous = sample(size_t(i));
    QPoint previousPixel = position(previous);
    // A sample with a value that has no neighbour with a value draws a point; whether it has
    // one after it is known only at the next timed sample. The first sample of a redraw that
    // begins after the start of the series belongs to the earlier redraw, which decided on it.
    bool lonely = !std::isnan(previous.y()) && i >= from;

    for (i = nextTimed(i + 1, to); i <= to; i = nextTimed(i + 1, to)) {
        const QPointF current = sample(size_t(i));
        if (std::isnan(current.y())) {
            if (lonely)
                painter->drawPoints(&previousPixel, 1);
            lonely = false;
            previous.setY(current.y());
            continue;
        }
        const QPoint currentPixel = position(current);
        if (!std::isnan(previous.y())) {
            const QLine line(previousPixel, currentPixel);
            painter->drawLines(&line, 1);
            lonely = false;
        } else {
            lonely = true;
        }
        previous = current;
        previousPixel = currentPixel;
    }
    if (lonely) {
        // The neighbour after the last drawn sample lies beyond this redraw.
        const int after = nextTimed(to + 1, size - 1);
        if (after >= size || std::isnan(sample(size_t(after)).y()))
            painter->drawPoints(&previousPixel, 1);
    }
}

StepCurve::StepCurve(const QString &title) : QwtPlotCurve(title)
{
    // A step holds each value until the next sample and rises there. Qwt 6 draws the steps of
    // a curve in its default orientation the other way round, reaching each value already at
    // the sample before; the inverted attribute turns them back.
    setCurveAttribute(QwtPlotCurve::Inverted, true);
}

StepCurve::~StepCurve() = default;

VeltoPlotPicker::VeltoPlotPicker(int xAxis, int yAxis, QwtPickerMachine *machine,
                                 RubberBand rubberBand, DisplayMode trackerMode, QWidget *canvas)
    : QwtPlotPicker(xAxis, yAxis, rubberBand, trackerMode, canvas)
{
    if (machine)
        setStateMachine(machine);
}

VeltoPlotPicker::~VeltoPlotPicker() = default;

QwtText VeltoPlotPicker::trackerTextF(const QPointF &pos) const
{
    return QwtText(localTimeText(pos.x(), QStringLiteral("dd.MM.yyyy\nhh:mm:ss\n"))
                   + QString::number(pos.y(), 'g', 6));
}
