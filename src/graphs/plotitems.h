#pragma once

// The program's own items of the graph plots: the labels of the time axis and of the axis of
// discrete states, the series curve that breaks at missing values, the threshold line and a
// picker whose tracker shows the time and the value under the mouse. None holds data of its
// own; each changes one operation of its Qwt base.

#include <qwt_plot_curve.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

class QwtPickerMachine;

// Labels a time axis, whose values are seconds since 1970-01-01 00:00:00 UTC, with the local
// date and time on two lines, "dd.MM.yyyy" over "hh:mm:ss". The fraction of a second is
// dropped, never rounded, so a tick always names the second it lies in. A value that is no
// time (not a number, or beyond what a date can hold) gets an empty label.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    TimeScaleDraw() = default;
    ~TimeScaleDraw() override;

    QwtText label(double value) const override;
};

// Labels the axis of discrete states. A series of a discrete channel holds its state number
// divided by 100, so the states sit at 0, 0.01, 0.02 and 0.03: "н/а", "а", "ф" and "ф+а". A tick
// is taken as a state when it differs from it only by the rounding of the tick computation;
// every other tick, and one between two states, stays without a label.
class DiscreteScaleDraw : public QwtScaleDraw
{
public:
    DiscreteScaleDraw() = default;
    ~DiscreteScaleDraw() override;

    QwtText label(double value) const override;
};

// The curve of a drawn series. A missing value is NaN and cuts the line: every pair of
// neighbouring samples that both have a value is joined by one line, drawn with the curve's
// pen on whole pixels; a sample with a value whose neighbours both have none is drawn as a
// single point, so that it stays visible. The curve style set on it does not change this.
class DiscontinuousCurve : public QwtPlotCurve
{
public:
    explicit DiscontinuousCurve(const QString &title = QString());
    ~DiscontinuousCurve() override;

protected:
    // Draws the samples from..to (both inclusive) and the line into sample from, so that a
    // redraw of the newest samples joins them to the curve already drawn.
    void drawCurve(QPainter *painter, int style, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                   const QRectF &canvasRect, int from, int to) const override;
};

// A threshold line of a drawn series, which its creator sets to the style QwtPlotCurve::Steps:
// each value holds from its sample to the next one.
class StepCurve : public QwtPlotCurve
{
public:
    explicit StepCurve(const QString &title = QString());
    ~StepCurve() override;
};

// A plot picker whose tracker shows the point under the mouse as the local date, the time and
// the value, one per line.
class VeltoPlotPicker : public QwtPlotPicker
{
    Q_OBJECT

public:
    // The state machine says what a selection is (a point, a rectangle, a polygon); the picker
    // takes it over. Without one the picker only tracks.
    VeltoPlotPicker(int xAxis, int yAxis, QwtPickerMachine *machine, RubberBand rubberBand,
                    DisplayMode trackerMode, QWidget *canvas);
    ~VeltoPlotPicker() override;

protected:
    QwtText trackerTextF(const QPointF &pos) const override;
};
