/*
 * Tests how a histogram item turns intervals and values into bars, and how a scale draw turns
 * seconds into a time of day. Most bar tests paint the item into a small image through fixed scale
 * maps, then look either at the rectangles caught on the way to drawBar or at single pixels. The
 * table-driven tests get their rows from the slot of the same name ending in _data. The last test
 * puts an item on a shown plot, where the axis scales come from the item's bounding rectangle.
 */
#include "light/forms/histogramitem.h"
#include "light/forms/timescaledrawtime.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <limits>

using Rects = QVector<QRect>;
// Lets the type be a test data column. It has to stand at global scope, outside the unnamed
// namespace. Rects needs no such line, as Qt handles a QVector of a type it already knows.
Q_DECLARE_METATYPE(HistogramItem::IntervalData)

namespace {

// Keeps the rectangles handed to drawBar and counts the change announcements, and still
// paints through the real drawBar.
class ProbeItem : public HistogramItem
{
public:
    using HistogramItem::HistogramItem;
    // Counts first, then passes the notice on, so an attached item would still reach its plot.
    void itemChanged() override
    {
        ++changes;
        HistogramItem::itemChanged();
    }
    // Mutable because drawBar is const and has to record its rectangles here.
    mutable Rects bars;
    int changes = 0;

protected:
    void drawBar(QPainter *painter, Qt::Orientation orientation, const QRect &rect) const override
    {
        bars.append(rect);
        HistogramItem::drawBar(painter, orientation, rect);
    }
};

// Intervals keep the order of their bounds: {30, 10} arrives with minimum 30 and maximum 10, which
// QwtInterval does not sort. The two lists may differ in length, which some rows rely on.
HistogramItem::IntervalData bars(std::initializer_list<std::pair<double, double>> intervals,
                                 std::initializer_list<double> values)
{
    HistogramItem::IntervalData data;
    for (const auto &i : intervals)
        data.intervals.append(QwtInterval(i.first, i.second));
    data.values = values;
    return data;
}

// One pixel per unit across, and a vertical axis from 0 at pixel row 200 up to 200 at row 0.
QwtScaleMap xMap()
{
    QwtScaleMap map;
    map.setPaintInterval(0, 1000);
    map.setScaleInterval(0, 1000);
    return map;
}

QwtScaleMap yMap()
{
    QwtScaleMap map;
    // The paint interval runs backwards because pixel rows grow downwards. A value of 50 lands on
    // row 150 and -40 on row 240.
    map.setPaintInterval(200, 0);
    map.setScaleInterval(0, 200);
    return map;
}

// The colours of a bar as they land in the image (lighter() and darker() answer in another
// colour model than the pixels, so colours are compared as RGB values).
struct BarColors
{
    // For Qt::darkCyan, (0, 128, 128), the light edge is (0, 160, 160) and the dark edge (0, 102,
    // 102), so the three samples cannot be confused.
    explicit BarColors(const QColor &color)
        : fill(color.rgb()), light(color.lighter(125).rgb()), dark(color.darker(125).rgb())
    { }
    QRgb fill, light, dark;
    QRgb white = QColor(Qt::white).rgb();
};

// The image has no alpha and starts white, so an untouched pixel equals BarColors::white. The
// baseline at row 200 leaves 40 rows for bars that hang down. The painter ends before the image is
// handed back.
QImage paint(const HistogramItem &item)
{
    QImage image(120, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    item.draw(&painter, xMap(), yMap(), QRectF(image.rect()));
    painter.end();
    return image;
}

} // namespace

class TstScheduleGraph : public QObject
{
    Q_OBJECT

private slots:
    void labelIsTimeOfDay_data();
    void labelIsTimeOfDay();
    void barsHandedToDrawBar_data();
    void barsHandedToDrawBar();
    void paintedBarHasFillAndEdges();
    void touchingBarsKeepBothEdges();
    void boundingRectReachesBaseline_data();
    void boundingRectReachesBaseline();
    void itemKindAttributesAndChangeNotices();
    void barsOnPlotScaleDownToZero();
};

void TstScheduleGraph::labelIsTimeOfDay_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("label");
    QTest::newRow("midnight") << 0.0 << "00:00";
    QTest::newRow("one hour") << 3600.0 << "01:00";
    // 12 hours are 43200 s and 34 minutes 2040 s. The remaining 56.7 s are cut off, not rounded up
    // to 12:35.
    QTest::newRow("fraction of a second") << 45296.7 << "12:34";
    QTest::newRow("last second of the day") << 86399.0 << "23:59";
    // Cut to milliseconds this is 86399.999 and still inside the day. Rounding would give 86400,
    // whose label is empty.
    QTest::newRow("last millisecond of the day") << 86399.9999 << "23:59";
    QTest::newRow("under a millisecond below 0 truncates to 0") << -0.0004 << "00:00";
    QTest::newRow("end of the day") << 86400.0 << "";
    QTest::newRow("one second before midnight") << -1.0 << "";
    QTest::newRow("a day and a half") << 129600.0 << "";
    // C++ leaves the conversion of such a value to an integer undefined, and the same holds for
    // the two rows below. All three expect an empty label.
    QTest::newRow("beyond any integer") << 1.0e300 << "";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "";
}

void TstScheduleGraph::labelIsTimeOfDay()
{
    QFETCH(double, seconds);
    QFETCH(QString, label);
    const TimeScaleDrawTime draw;
    QCOMPARE(draw.label(seconds).text(), label);
}

void TstScheduleGraph::barsHandedToDrawBar_data()
{
    QTest::addColumn<HistogramItem::IntervalData>("data");
    QTest::addColumn<Rects>("expected");

    // Rectangles start at the baseline row 200; a negative height rises upwards on the screen.
    QTest::newRow("no bars") << HistogramItem::IntervalData() << Rects();
    // The left edge is 10, the width 30 - 10 = 20 and the height 150 - 200 = -50.
    QTest::newRow("one bar") << bars({{10, 30}}, {50}) << Rects {{10, 200, 20, -50}};
    QTest::newRow("bounds in descending order")
        << bars({{30, 10}}, {50}) << Rects {{10, 200, 20, -50}};
    // The bar of value 0 leaves no empty rectangle behind; it is missing from the list.
    QTest::newRow("bar at the baseline is not drawn")
        << bars({{0, 10}, {10, 30}}, {0, 50}) << Rects {{10, 200, 20, -50}};
    // The first bar meets the second at 30 and gives up one pixel: 19 instead of 20. The second
    // ends at 50, short of 60, and keeps its width.
    QTest::newRow("touching bars rising upwards")
        << bars({{10, 30}, {30, 50}, {60, 70}}, {50, 60, 40})
        << Rects {{10, 200, 19, -50}, {30, 200, 20, -60}, {60, 200, 10, -40}};
    QTest::newRow("touching bars hanging downwards")
        << bars({{10, 30}, {30, 50}, {60, 70}}, {-50, -60, 40})
        << Rects {{10, 200, 19, 50}, {30, 200, 20, 60}, {60, 200, 10, -40}};
    // The bounds 50 and 30 must be put in order before the comparison, or the contact at 30 would
    // be missed.
    QTest::newRow("touching neighbour given in descending order")
        << bars({{10, 30}, {50, 30}, {60, 70}}, {50, 60, 40})
        << Rects {{10, 200, 19, -50}, {30, 200, 20, -60}, {60, 200, 10, -40}};
    QTest::newRow("touching neighbour at the baseline keeps the full width")
        << bars({{10, 30}, {30, 50}, {60, 70}}, {50, 0, 40})
        << Rects {{10, 200, 20, -50}, {60, 200, 10, -40}};
    // The bars meet only at the baseline, on opposite sides of it, so no edge needs protecting.
    QTest::newRow("touching neighbour rising the other way")
        << bars({{10, 30}, {30, 50}, {60, 70}}, {50, -40, 40})
        << Rects {{10, 200, 20, -50}, {30, 200, 20, 40}, {60, 200, 10, -40}};
    QTest::newRow("neighbour not touching")
        << bars({{10, 30}, {31, 50}, {60, 70}}, {50, 60, 40})
        << Rects {{10, 200, 20, -50}, {31, 200, 19, -60}, {60, 200, 10, -40}};
    // The third bar touches the fourth at 70 and is still 20 wide, while the first two shrink to
    // 19.
    QTest::newRow("the last two bars are never shortened")
        << bars({{10, 30}, {30, 50}, {50, 70}, {70, 90}}, {50, 60, 40, 30})
        << Rects {{10, 200, 19, -50}, {30, 200, 19, -60}, {50, 200, 20, -40}, {70, 200, 20, -30}};
    // Two values make two bars. They touch at 30, but as the last two they both keep 20 pixels.
    QTest::newRow("more intervals than values") << bars({{10, 30}, {30, 50}, {50, 70}}, {50, 60})
                                                << Rects {{10, 200, 20, -50}, {30, 200, 20, -60}};
    QTest::newRow("more values than intervals")
        << bars({{10, 30}}, {50, 60, 70}) << Rects {{10, 200, 20, -50}};
}

void TstScheduleGraph::barsHandedToDrawBar()
{
    QFETCH(HistogramItem::IntervalData, data);
    QFETCH(Rects, expected);
    ProbeItem item;
    item.setColor(Qt::darkCyan);
    item.setData(data);
    // The returned image is dropped; painting is needed just to fill item.bars. The comparison
    // below also fixes the order of the bars.
    paint(item);
    QCOMPARE(item.bars, expected);
}

void TstScheduleGraph::paintedBarHasFillAndEdges()
{
    const QColor color(Qt::darkCyan);
    const BarColors bar(color);
    HistogramItem item;
    item.setColor(color);
    item.setData(bars({{10, 40}}, {100})); // pixel columns 10 to 39, rows 100 to 199
    const QImage image = paint(item);

    QCOMPARE(image.pixel(25, 150), bar.fill);
    QCOMPARE(image.pixel(10, 150), bar.light);
    // The dark right edge covers column 40, one past the rectangle's last column 39.
    QCOMPARE(image.pixel(40, 150), bar.dark);

    // Down the middle: the light top edge, the fill, the dark bottom edge; nothing above.
    QVector<QRgb> column;
    // Stops at row 199, the last one above the baseline, so that row has to be the dark bottom
    // edge.
    for (int y = 0; y < 200; ++y) {
        const QRgb c = image.pixel(25, y);
        if (c == bar.white)
            continue;
        QVERIFY2(y >= 100, qPrintable(QStringLiteral("paint above the bar at row %1").arg(y)));
        column.append(c);
    }
    // Guards first() and last() against an empty column and asks for more than two edges of two
    // pixels.
    QVERIFY(column.size() > 4);
    QCOMPARE(column.first(), bar.light);
    QCOMPARE(column.last(), bar.dark);

    // Nothing beside the bar.
    for (int y = 0; y < image.height(); ++y) {
        QCOMPARE(image.pixel(8, y), bar.white);
        QCOMPARE(image.pixel(42, y), bar.white);
    }
}

void TstScheduleGraph::touchingBarsKeepBothEdges()
{
    // The left bar ends one pixel early, so its two-pixel dark edge is not painted over by the
    // light edge of its neighbour.
    const QColor color(Qt::darkCyan);
    const BarColors bar(color);
    HistogramItem item;
    item.setColor(color);
    // The third bar is needed: the last two are never shortened, so with two bars the left one
    // would keep its full width. Here it covers columns 10 to 38 and its dark edge 38 and 39.
    item.setData(bars({{10, 40}, {40, 70}, {90, 100}}, {100, 100, 50}));
    const QImage image = paint(item);

    QCOMPARE(image.pixel(37, 150), bar.fill);
    QCOMPARE(image.pixel(38, 150), bar.dark);
    QCOMPARE(image.pixel(39, 150), bar.dark);
    QCOMPARE(image.pixel(40, 150), bar.light);
    QCOMPARE(image.pixel(41, 150), bar.light);
    QCOMPARE(image.pixel(42, 150), bar.fill);
}

void TstScheduleGraph::boundingRectReachesBaseline_data()
{
    QTest::addColumn<HistogramItem::IntervalData>("data");
    QTest::addColumn<QRectF>("expected");
    // Rectangles are in plot coordinates, with y as the smallest value. Values from 20 to 80 are
    // extended to 0, giving y 0 and height 80.
    QTest::newRow("positive values reach down to 0")
        << bars({{0, 10}, {10, 30}}, {20, 80}) << QRectF(0, 0, 30, 80);
    QTest::newRow("negative values reach up to 0")
        << bars({{0, 10}, {10, 30}}, {-80, -20}) << QRectF(0, -80, 30, 80);
    QTest::newRow("values around 0 stay")
        << bars({{0, 10}, {10, 30}}, {-10, 30}) << QRectF(0, -10, 30, 40);
    QTest::newRow("bounds in descending order")
        << bars({{10, 0}, {30, 10}}, {20, 80}) << QRectF(0, 0, 30, 80);
    // The flat rectangle stays at 50 and is not stretched to the baseline.
    QTest::newRow("equal values keep the data rectangle")
        << bars({{0, 10}, {10, 30}}, {50, 50}) << QRectF(0, 50, 30, 0);
    QTest::newRow("one zero-width interval keeps the data rectangle")
        << bars({{5, 5}}, {30}) << QRectF(5, 30, 0, 0);
    // The third interval has no value, so its bound 500 does not widen the rectangle.
    QTest::newRow("only as many bars as values")
        << bars({{0, 10}, {10, 30}, {30, 500}}, {20, 80}) << QRectF(0, 0, 30, 80);
}

void TstScheduleGraph::boundingRectReachesBaseline()
{
    QFETCH(HistogramItem::IntervalData, data);
    QFETCH(QRectF, expected);
    HistogramItem item;
    item.setData(data);
    QCOMPARE(item.boundingRect(), expected);
}

void TstScheduleGraph::itemKindAttributesAndChangeNotices()
{
    // Calls made inside the base constructor do not reach the override, so the counter starts at 0
    // here.
    ProbeItem item(QStringLiteral("Schedule"));
    QCOMPARE(item.rtti(), int(QwtPlotItem::Rtti_PlotHistogram));
    QCOMPARE(item.title().text(), QStringLiteral("Schedule"));
    QVERIFY(item.testItemAttribute(QwtPlotItem::AutoScale));
    QVERIFY(item.testItemAttribute(QwtPlotItem::Legend));
    QCOMPARE(item.z(), 20.0);
    QVERIFY(!item.color().isValid());
    // Without bars the rectangle is invalid, so the plot's automatic scaling leaves it out.
    QVERIFY(item.boundingRect().width() < 0);

    item.setColor(Qt::darkRed);
    QCOMPARE(item.changes, 1);
    // Setting the same colour again announces nothing.
    item.setColor(QColor(Qt::darkRed));
    QCOMPARE(item.changes, 1);
    item.setColor(Qt::darkGreen);
    QCOMPARE(item.changes, 2);
    item.setData(bars({{0, 1}}, {10}));
    QCOMPARE(item.changes, 3);
    QCOMPARE(item.data().size(), 1);
}

void TstScheduleGraph::barsOnPlotScaleDownToZero()
{
    QwtPlot plot;
    plot.resize(400, 300);
    auto *item = new HistogramItem(QStringLiteral("Days"));
    item->setColor(Qt::darkCyan);
    item->setData(bars({{0, 1}, {1, 8}, {8, 15}, {15, 115}}, {20, 40, 60, 80}));
    item->attach(&plot); // the plot owns its items
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // The axes take their scales from the items during a replot, so this comes before the scales
    // are read.
    plot.replot();

    const QwtScaleDiv &yDiv = plot.axisScaleDiv(QwtPlot::yLeft);
    // The values run from 20 to 80. The axis gets down to 0 through the baseline in the bounding
    // rectangle.
    QVERIFY2(yDiv.lowerBound() <= 0.0, qPrintable(QString::number(yDiv.lowerBound())));
    QVERIFY2(yDiv.upperBound() >= 80.0, qPrintable(QString::number(yDiv.upperBound())));

    const QImage image = plot.canvas()->grab().toImage();
    const QwtScaleMap x = plot.canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = plot.canvasMap(QwtPlot::yLeft);
    const qreal ratio = image.devicePixelRatio();
    // The maps give logical canvas coordinates while the grabbed image is in device pixels, hence
    // the ratio. At a ratio of 2, position 100 is pixel 200.
    auto at = [&](double vx, double vy) {
        return image.pixel(int(x.transform(vx) * ratio), int(y.transform(vy) * ratio));
    };
    const QRgb fill = QColor(Qt::darkCyan).rgb();
    QCOMPARE(at(60, 40), fill); // inside the last bar
    // The middle of the bar [8, 15], at half its height of 60 and so away from its edges.
    QCOMPARE(at(11.5, 30), fill);
    QVERIFY(at(4.5, 70) != fill); // above the bar [1, 8] of height 40
}

QTEST_MAIN(TstScheduleGraph)
#include "tst_schedulegraph.moc"
