/*
 * Draws intervals with values as bars with raised edges on a Qwt plot, each rising or falling from
 * a common baseline. New data or a new color is stored and reported with itemChanged, after which
 * the plot can ask for the bounds to scale its axes and for the drawing. Drawing turns each
 * interval and value into whole pixels and hands the bar's rectangle on, with the color carried by
 * the painter's pen.
 */
#include "light/forms/histogramitem.h"

#include <QPainter>
#include <QPen>

#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <algorithm>

namespace {

// The pixel of a value on an axis: the map's position truncated toward zero. Positions far
// off the canvas (a huge value, or not a number) are held to a range that an int and the
// painter take without harm.
int pixelOf(const QwtScaleMap &map, double value)
{
    // Bounded while still a double, because converting one outside the range of int is undefined.
    // A position of 10.9 gives pixel 10.
    const double position = map.transform(value);
    return int(qBound(-1.0e6, position, 1.0e6));
}

QPen edgePen(const QColor &color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

QRectF HistogramItem::IntervalData::boundingRect() const
{
    const int n = size();
    // The negative size marks the rectangle as invalid, which Qwt takes as having no bounds.
    if (n <= 0)
        return QRectF(1.0, 1.0, -2.0, -2.0);

    // Both ends of an interval are compared for either bound, so one given with its ends swapped
    // still counts in full.
    double minX = qMin(intervals[0].minValue(), intervals[0].maxValue());
    double maxX = qMax(intervals[0].minValue(), intervals[0].maxValue());
    double minY = values[0];
    double maxY = values[0];
    for (int i = 1; i < n; ++i) {
        minX = std::min({minX, intervals[i].minValue(), intervals[i].maxValue()});
        maxX = std::max({maxX, intervals[i].minValue(), intervals[i].maxValue()});
        minY = qMin(minY, values[i]);
        maxY = qMax(maxY, values[i]);
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// Created with the item and deleted by its destructor. The baseline is a value on the y axis, not
// a pixel.
struct HistogramItem::PrivateData
{
    IntervalData data;
    QColor color;
    double baseline = 0.0;
};

HistogramItem::HistogramItem(const QString &title) : QwtPlotItem(QwtText(title)), d(new PrivateData)
{
    // With AutoScale the plot includes this item's boundingRect when it works out its axes.
    setItemAttribute(QwtPlotItem::AutoScale, true);
    setItemAttribute(QwtPlotItem::Legend, true);
    setZ(20.0);
}

HistogramItem::~HistogramItem()
{
    delete d;
}

void HistogramItem::setData(const IntervalData &data)
{
    d->data = data;
    itemChanged();
}

const HistogramItem::IntervalData &HistogramItem::data() const
{
    return d->data;
}

void HistogramItem::setColor(const QColor &color)
{
    if (d->color == color)
        return;
    d->color = color;
    itemChanged();
}

QColor HistogramItem::color() const
{
    return d->color;
}

int HistogramItem::rtti() const
{
    return QwtPlotItem::Rtti_PlotHistogram;
}

QRectF HistogramItem::boundingRect() const
{
    QRectF rect = d->data.boundingRect();
    // The invalid rectangle of empty data has to come back unchanged: stretched to the baseline it
    // could pass for real bounds.
    if (rect.width() <= 0.0 || rect.height() <= 0.0)
        return rect;

    // QRectF's top is the smaller value here: the plot's y axis grows upwards.
    if (d->baseline > rect.top() + rect.height())
        rect.setBottom(d->baseline);
    else if (rect.top() > d->baseline)
        rect.setTop(d->baseline);
    return rect;
}

void HistogramItem::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                         const QRectF &) const
{
    const IntervalData &data = d->data;
    painter->setPen(QPen(d->color));

    const int y0 = pixelOf(yMap, d->baseline);
    const int n = data.size();
    for (int i = 0; i < n; ++i) {
        const int y2 = pixelOf(yMap, data.values[i]);
        // A bar whose value falls on the baseline's pixel has no height, and its edge lines would
        // still leave a mark.
        if (y2 == y0)
            continue;

        int x1 = pixelOf(xMap, data.intervals[i].minValue());
        // An inverted axis or a swapped interval puts the ends in reverse order; the gap test
        // below needs x2 on the right.
        int x2 = pixelOf(xMap, data.intervals[i].maxValue());
        if (x1 > x2)
            std::swap(x1, x2);

        if (i < n - 2) {
            const int xx1 = pixelOf(xMap, data.intervals[i + 1].minValue());
            const int xx2 = pixelOf(xMap, data.intervals[i + 1].maxValue());
            // Bars at pixels 10 to 20 and 20 to 30 meet here, and the first is then drawn from 10
            // to 19. Bars on opposite sides of the baseline keep their full width.
            if (x2 == qMin(xx1, xx2)) {
                const int yy2 = pixelOf(yMap, data.values[i + 1]);
                if (yy2 != y0 && ((yy2 < y0 && y2 < y0) || (yy2 > y0 && y2 > y0)))
                    x2--; // touching bars that rise the same way stay one pixel apart
            }
        }

        // The height is negative when the bar's end has the smaller pixel number; drawBar
        // normalizes the rectangle.
        drawBar(painter, Qt::Vertical, QRect(x1, y0, x2 - x1, y2 - y0));
    }
}

void HistogramItem::drawBar(QPainter *painter, Qt::Orientation, const QRect &rect) const
{
    // Without the save and restore, the next bar would read the last edge pen as its color and
    // come out darker than this one.
    painter->save();

    // Read before the pen is switched off below, since that replaces its color.
    const QColor color = painter->pen().color();
    const QRect r = rect.normalized();
    const QColor light = color.lighter(125);
    const QColor dark = color.darker(125);

    painter->setPen(Qt::NoPen);
    // The fill stays one pixel inside the rectangle to leave room for the edges.
    QwtPainter::fillRect(painter, QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() - 2),
                         QBrush(color, Qt::SolidPattern));

    painter->setBrush(Qt::NoBrush);

    // QRect's right() is left + width - 1, so right() + 1 is the bar's far side: left 10 and width
    // 8 give 17 and 18.
    painter->setPen(edgePen(light, 2));
    QwtPainter::drawLine(painter, r.left() + 1, r.top() + 2, r.right() + 1, r.top() + 2);

    painter->setPen(edgePen(dark, 2));
    QwtPainter::drawLine(painter, r.left() + 1, r.bottom(), r.right() + 1, r.bottom());

    // The inner line of each side is one pixel shorter at both ends than the outer one, which
    // slants the corners. Light at the top and left and dark at the bottom and right make the bar
    // look raised.
    painter->setPen(edgePen(light, 1));
    QwtPainter::drawLine(painter, r.left(), r.top() + 1, r.left(), r.bottom());
    QwtPainter::drawLine(painter, r.left() + 1, r.top() + 2, r.left() + 1, r.bottom() - 1);

    painter->setPen(edgePen(dark, 1));
    QwtPainter::drawLine(painter, r.right() + 1, r.top() + 1, r.right() + 1, r.bottom());
    QwtPainter::drawLine(painter, r.right(), r.top() + 2, r.right(), r.bottom() - 1);

    painter->restore();
}
