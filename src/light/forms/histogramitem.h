#pragma once

#include <QColor>
#include <QRect>
#include <QVector>

#include <qwt_interval.h>
#include <qwt_plot_item.h>

class QPainter;
class QString;
class QwtScaleMap;

// A plot item that draws a series of intervals with one value each as raised bars, rising
// from the baseline 0. Two bars that touch and rise the same way are kept one pixel apart, so
// that each stays visible on its own.
class HistogramItem : public QwtPlotItem
{
public:
    // The bars: interval i on the horizontal axis with value i as its height. The two vectors
    // may differ in length; the shorter one says how many bars there are.
    struct IntervalData
    {
        IntervalData() = default;
        IntervalData(const QVector<QwtInterval> &intervals, const QVector<double> &values)
            : intervals(intervals), values(values)
        { }

        int size() const { return qMin(intervals.size(), values.size()); }
        // From the smallest to the largest interval bound, and from the smallest to the
        // largest value; an invalid rectangle (negative size) without bars.
        QRectF boundingRect() const;

        QVector<QwtInterval> intervals;
        QVector<double> values;
    };

    explicit HistogramItem(const QString &title = QString());
    ~HistogramItem() override;
    HistogramItem(const HistogramItem &) = delete;
    HistogramItem &operator=(const HistogramItem &) = delete;

    void setData(const IntervalData &data);
    const IntervalData &data() const;

    void setColor(const QColor &color);
    QColor color() const;

    int rtti() const override;
    // The data's rectangle, stretched to reach the baseline.
    QRectF boundingRect() const override;
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

protected:
    // Draws one bar in the painter's pen colour, with a light upper and left edge and a dark
    // lower and right edge. The orientation is not used: bars always stand upright.
    virtual void drawBar(QPainter *painter, Qt::Orientation orientation, const QRect &rect) const;

private:
    struct PrivateData;
    PrivateData *d;
};
