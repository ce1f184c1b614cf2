/*
 * Checks the labels, curves and picker of the plots against values worked out by hand. Curves are
 * painted onto a device whose engine stores the primitives instead of drawing them, and the stored
 * calls are compared with the pixels that fixed scale maps give. Small probe classes make
 * protected operations callable, so index ranges can be passed straight to a curve. The time
 * labels and tracker texts depend on the zone that initTestCase() sets before the other tests run.
 */
#include "graphs/plotitems.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>

#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Marks a missing value or a missing time in the samples below. It is unequal even to itself, so
// results are compared through lines, points and texts, never with this value.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// What a curve handed to the paint device: every drawLines, drawPoints and polyline call
// with its own list, and the pen colour each line call was made with.
struct Recording
{
    // Kept call by call, so a test can check not only which lines were drawn but also that each
    // came in a call of its own.
    QVector<QVector<QLine>> lineCalls;
    QVector<QColor> linePens;
    QVector<QVector<QPoint>> pointCalls;
    QVector<QPolygonF> polylines;
    // Counts the primitives that are neither lines, points nor open polylines, so a test can show
    // that nothing else was drawn.
    int otherCalls = 0;

    // Joins the calls in drawing order, for tests that do not care how the lines were grouped.
    QVector<QLine> lines() const
    {
        QVector<QLine> all;
        for (const auto &call : lineCalls)
            all += call;
        return all;
    }
    QVector<QPoint> points() const
    {
        QVector<QPoint> all;
        for (const auto &call : pointCalls)
            all += call;
        return all;
    }
};

// A paint engine that draws nothing and writes down what it is asked to draw. It claims
// every feature, so QPainter hands the primitives over as they were called instead of
// breaking them into paths.
class RecordingEngine : public QPaintEngine
{
public:
    explicit RecordingEngine(Recording *recording)
        : QPaintEngine(QPaintEngine::AllFeatures), m_recording(recording)
    { }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // No state is copied here: the line calls read the pen from the painter at the moment of
    // drawing.
    void updateState(const QPaintEngineState &) override { }
    Type type() const override { return QPaintEngine::User; }

    // QPainter may hand over integer or floating-point primitives, so both overloads are recorded,
    // in the same integer form.
    void drawLines(const QLine *lines, int lineCount) override
    {
        m_recording->lineCalls.append(QVector<QLine>(lines, lines + lineCount));
        m_recording->linePens.append(painter()->pen().color());
    }
    void drawLines(const QLineF *lines, int lineCount) override
    {
        QVector<QLine> call;
        // toLine() rounds to the nearest pixel. A curve that passed 10.9 on would be recorded as
        // 11, so the test for truncation can tell it from a curve that had cut it to 10.
        for (int i = 0; i < lineCount; ++i)
            call.append(lines[i].toLine());
        m_recording->lineCalls.append(call);
        m_recording->linePens.append(painter()->pen().color());
    }
    void drawPoints(const QPoint *points, int pointCount) override
    {
        m_recording->pointCalls.append(QVector<QPoint>(points, points + pointCount));
    }
    void drawPoints(const QPointF *points, int pointCount) override
    {
        QVector<QPoint> call;
        for (int i = 0; i < pointCount; ++i)
            call.append(points[i].toPoint());
        m_recording->pointCalls.append(call);
    }
    // A polyline comes through the polygon call with its own mode. The other modes close or fill
    // the shape and count as something a curve should not draw.
    void drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) override
    {
        if (mode == PolylineMode)
            m_recording->polylines.append(QPolygonF(QVector<QPointF>(points, points + pointCount)));
        else
            ++m_recording->otherCalls;
    }
    void drawPolygon(const QPoint *points, int pointCount, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < pointCount; ++i)
            polygon.append(points[i]);
        if (mode == PolylineMode)
            m_recording->polylines.append(polygon);
        else
            ++m_recording->otherCalls;
    }
    void drawPath(const QPainterPath &) override { ++m_recording->otherCalls; }
    void drawRects(const QRectF *, int) override { ++m_recording->otherCalls; }
    void drawEllipse(const QRectF &) override { ++m_recording->otherCalls; }
    void drawTextItem(const QPointF &, const QTextItem &) override { ++m_recording->otherCalls; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override
    {
        ++m_recording->otherCalls;
    }
    void drawImage(const QRectF &, const QImage &, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        ++m_recording->otherCalls;
    }

private:
    // Not owned: it points into the device that also holds this engine.
    Recording *m_recording;
};

class RecordingDevice : public QPaintDevice
{
public:
    RecordingDevice() : m_engine(&recording) { }
    ~RecordingDevice() override = default;
    QPaintEngine *paintEngine() const override { return &m_engine; }
    // Declared before the engine, so it exists when the engine gets its address and is still there
    // when the engine is destroyed.
    Recording recording;

protected:
    // The size matches the canvas of the scale maps, 1000 by 500. The device pixel ratio is 1,
    // also in Qt's scaled form, so coordinates reach the engine unscaled.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 1000;
        case PdmHeight:
            return 500;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Mutable because paintEngine() is const but has to return a pointer through which the painter
    // can change the engine.
    mutable RecordingEngine m_engine;
};

// The operation Qwt calls, within reach of the test.
class ProbeCurve : public DiscontinuousCurve
{
public:
    using DiscontinuousCurve::drawCurve;
};

// Makes the protected tracker text callable and takes over the constructors, so the picker under
// test is otherwise unchanged.
class ProbePicker : public VeltoPlotPicker
{
public:
    using VeltoPlotPicker::trackerTextF;
    using VeltoPlotPicker::VeltoPlotPicker;
};

// Ten pixels per unit across; a value axis from 0 at the bottom row 500 up to 10 at row 0.
QwtScaleMap map(double s1, double s2, double p1, double p2)
{
    // The paint interval may run backwards: with 500 to 0 for the values 0 to 10, the value 4
    // lands on row 300 and larger values lie higher.
    QwtScaleMap m;
    m.setScaleInterval(s1, s2);
    m.setPaintInterval(p1, p2);
    return m;
}
QwtScaleMap xMap()
{
    return map(0, 100, 0, 1000);
}
QwtScaleMap yMap()
{
    return map(0, 10, 500, 0);
}
const QRectF canvasRect(0, 0, 1000, 500);

// Sample i at time i, so its pixel is (10 i, 500 - 50 y) exactly.
QPoint at(int i, double y)
{
    // Sample 2 with the value 7 gives (20, 150). The cast cuts off fractions, so the test values
    // are chosen to land on whole pixels.
    return QPoint(10 * i, int(500 - 50 * y));
}

using Values = QVector<double>;
using Pairs = QVector<QPair<int, int>>;
using Indices = QVector<int>;

// Takes the index as the time, which is what at() counts on.
void setSamples(QwtPlotCurve &curve, const Values &ys)
{
    QVector<double> xs;
    for (int i = 0; i < ys.size(); ++i)
        xs.append(i);
    curve.setSamples(xs, ys);
}

} // namespace

// The test table stores its columns as QVariant, which needs these types declared. The alias Pairs
// also hides a comma that would split the macro's argument.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Pairs)
Q_DECLARE_METATYPE(Indices)

class TestPlotItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void timeLabelIsLocalSecondOnTwoLines_data();
    void timeLabelIsLocalSecondOnTwoLines();
    void discreteLabelNamesOnlyTheFourStates_data();
    void discreteLabelNamesOnlyTheFourStates();
    void discreteAxisNamesEveryState();

    void curveJoinsOnlyNeighboursWithValues_data();
    void curveJoinsOnlyNeighboursWithValues();
    void curveTruncatesPixelsTowardZeroAndUsesItsPen();
    void curveSkipsSamplesWithoutTime();
    void curveDrawsNothingForAnEmptyOrInvertedRange();

    void stepCurveDrawsAStaircaseAndASpanningThresholdLine();

    void pickerTrackerShowsTimeAndValue_data();
    void pickerTrackerShowsTimeAndValue();
    void pickerKeepsWhatItWasGiven();
};

void TestPlotItems::initTestCase()
{
    // A zone with summer time, written as a rule so that no zone file is needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // qputenv() changes only the environment; tzset() makes the C library read it before the first
    // conversion. The sign in the rule counts westward, so CET-1 is one hour ahead of UTC.
    tzset();
}

// The fraction is cut toward zero, not rounded down: -0.9 becomes second 0, shown as 01:00:00, and
// -1.5 becomes -1, shown as 00:59:59. What cannot be turned into a date gives an empty label.
void TestPlotItems::timeLabelIsLocalSecondOnTwoLines_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");

    // 2025-03-07 03:05:00 UTC is 04:05 in winter time; 2025-07-01 00:00 UTC is 02:00 in summer.
    QTest::newRow("winter") << 1741316700.0 << "07.03.2025\n04:05:00";
    QTest::newRow("fraction dropped") << 1741316700.9 << "07.03.2025\n04:05:00";
    QTest::newRow("last moment of a second") << 1741316759.999 << "07.03.2025\n04:05:59";
    QTest::newRow("summer") << 1751328000.0 << "01.07.2025\n02:00:00";
    QTest::newRow("epoch") << 0.0 << "01.01.1970\n01:00:00";
    QTest::newRow("before epoch, toward zero") << -0.9 << "01.01.1970\n01:00:00";
    QTest::newRow("before epoch, whole second") << -1.5 << "01.01.1970\n00:59:59";
    QTest::newRow("not a number") << NaN << QString();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
    QTest::newRow("beyond any date") << 1e300 << QString();
}

void TestPlotItems::timeLabelIsLocalSecondOnTwoLines()
{
    QFETCH(double, value);
    QFETCH(QString, label);
    TimeScaleDraw draw;
    QCOMPARE(draw.label(value).text(), label);
}

// State n sits at n / 100 on the axis. The label has to accept the rounding error of a computed
// tick, such as -0.01 + 3 * 0.01, but 0.0301 is already too far from 0.03 to get a name.
void TestPlotItems::discreteLabelNamesOnlyTheFourStates_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");

    QTest::newRow("0") << 0.0 << "н/а";
    QTest::newRow("-0") << -0.0 << "н/а";
    QTest::newRow("state 1 / 100") << 1 / 100.0 << "а";
    QTest::newRow("state 2 / 100") << 2 / 100.0 << "ф";
    QTest::newRow("state 3 / 100") << 3 / 100.0 << "ф+а";
    QTest::newRow("tick of state 2 off by rounding") << -0.01 + 3 * 0.01 << "ф";
    QTest::newRow("between two states") << 0.015 << QString();
    QTest::newRow("just above the last") << 0.0301 << QString();
    QTest::newRow("axis start") << -0.01 << QString();
    QTest::newRow("axis end") << 0.04 << QString();
    // The label goes by the position on the axis, so the plain number 1 is not state 1.
    QTest::newRow("state number itself") << 1.0 << QString();
    QTest::newRow("not a number") << NaN << QString();
}

void TestPlotItems::discreteLabelNamesOnlyTheFourStates()
{
    QFETCH(double, value);
    QFETCH(QString, label);
    DiscreteScaleDraw draw;
    QCOMPARE(draw.label(value).text(), label);
}

void TestPlotItems::discreteAxisNamesEveryState()
{
    // The axis of discrete states as the graph window sets it up.
    QwtPlot plot;
    // The plot takes ownership of the scale draw, so nothing here deletes it.
    plot.setAxisScaleDraw(QwtPlot::yLeft, new DiscreteScaleDraw);
    plot.setAxisScale(QwtPlot::yLeft, -0.01, 0.04);
    // The ticks are worked out only here; before this call the division read below would not yet
    // belong to the new range.
    plot.updateAxes();
    const QwtScaleDiv &division = plot.axisScaleDiv(QwtPlot::yLeft);
    QStringList labels;
    for (double tick : division.ticks(QwtScaleDiv::MajorTick))
        labels.append(plot.axisScaleDraw(QwtPlot::yLeft)->label(tick).text());
    // Ticks every 0.01 from -0.01 to 0.04 make six labels. The first and last are margins around
    // the four states and stay empty.
    QCOMPARE(labels, QStringList({QString(), "н/а", "а", "ф", "ф+а", QString()}));
}

// A sample with a value is joined to the one before it if that has a value too, even when that one
// lies before the range. It becomes a point only if it has no neighbour with a value on either
// side.
void TestPlotItems::curveJoinsOnlyNeighboursWithValues_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<Pairs>("lines");
    QTest::addColumn<Indices>("points");

    const Values twelve(14, 4.0);
    // Sample 0 has nothing before it and a gap after it, so it is a point. Sample 2 also follows
    // the gap, but sample 3 joins it by a line, so it needs no point.
    QTest::newRow("a gap cuts the line")
        << Values {5, NaN, 7, 8} << 0 << 3 << Pairs {{2, 3}} << Indices {0};
    QTest::newRow("all missing") << Values {NaN, NaN, NaN} << 0 << 2 << Pairs {} << Indices {};
    // The range starts at 10, yet the line from 9 to 10 is expected; otherwise a curve redrawn bit
    // by bit would show a break at every redraw.
    QTest::newRow("redraw of the newest joins the one before")
        << twelve << 10 << 12 << Pairs {{9, 10}, {10, 11}, {11, 12}} << Indices {};
    QTest::newRow("whole series") << Values {1, 2, 3} << 0 << 2 << Pairs {{0, 1}, {1, 2}}
                                  << Indices {};
    QTest::newRow("a long gap") << Values {1, 2, NaN, NaN, NaN, 3, 4} << 0 << 6
                                << Pairs {{0, 1}, {5, 6}} << Indices {};
    QTest::newRow("a value between gaps")
        << Values {NaN, 4, NaN, 5, 6} << 0 << 4 << Pairs {{3, 4}} << Indices {1};
    QTest::newRow("a single sample") << Values {5} << 0 << 0 << Pairs {} << Indices {0};
    QTest::newRow("redraw right after a gap")
        << Values {1, NaN, 3, 4} << 2 << 3 << Pairs {{2, 3}} << Indices {};
    // The last sample of this redraw has a neighbour after it: the next redraw joins them.
    QTest::newRow("redraw ends before a neighbour")
        << Values {1, NaN, 3, 4} << 0 << 2 << Pairs {} << Indices {0};
    QTest::newRow("redraw ends on a lonely value")
        << Values {1, NaN, 3, NaN} << 2 << 2 << Pairs {} << Indices {2};
    // The index 9 is cut back to the last sample, 1, so the curve does not read past its data.
    QTest::newRow("last index beyond the series")
        << Values {1, 2} << 0 << 9 << Pairs {{0, 1}} << Indices {};
}

void TestPlotItems::curveJoinsOnlyNeighboursWithValues()
{
    QFETCH(Values, values);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(Pairs, lines);
    QFETCH(Indices, points);

    ProbeCurve curve;
    setSamples(curve, values);
    RecordingDevice device;
    {
        // The inner block ends the painter before the recording is read.
        QPainter painter(&device);
        curve.drawCurve(&painter, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, from, to);
    }
    const Recording &r = device.recording;

    QVector<QLine> expectedLines;
    for (const auto &pair : lines)
        expectedLines.append(
            QLine(at(pair.first, values[pair.first]), at(pair.second, values[pair.second])));
    QCOMPARE(r.lines(), expectedLines);
    // Each call holds a single line, so separate pieces of the curve cannot be merged into one
    // primitive.
    for (const auto &call : r.lineCalls)
        QCOMPARE(call.size(), 1); // one call per line

    QVector<QPoint> expectedPoints;
    for (int i : points)
        expectedPoints.append(at(i, values[i]));
    QCOMPARE(r.points(), expectedPoints);
    // A polyline or any other primitive would mean that Qwt's own drawing ran as well.
    QVERIFY(r.polylines.isEmpty());
    QCOMPARE(r.otherCalls, 0);
}

void TestPlotItems::curveTruncatesPixelsTowardZeroAndUsesItsPen()
{
    // Drawn the way a plot draws it, with a style that would otherwise draw sticks.
    DiscontinuousCurve curve;
    // The curve is expected to ignore the style and draw its joined lines all the same.
    curve.setStyle(QwtPlotCurve::Sticks);
    curve.setPen(QPen(Qt::darkCyan));
    // x: -0.55 maps to -5.5, 1.09 to 10.9; y: 2.01 maps to 399.5, 7.99 to 100.5.
    curve.setSamples(QVector<double> {-0.55, 1.09, 3.0}, QVector<double> {2.01, 7.99, NaN});
    RecordingDevice device;
    {
        QPainter painter(&device);
        // The painter comes with another pen, so dark cyan in the recording proves that the curve
        // set its own.
        painter.setPen(Qt::red);
        // For drawSeries() a last index of -1 means up to the last sample.
        curve.drawSeries(&painter, xMap(), yMap(), canvasRect, 0, -1);
    }
    const Recording &r = device.recording;
    // -5.5 becomes -5, where rounding down would give -6, and 10.9 becomes 10. The third sample
    // has no value, so there is no second line.
    QCOMPARE(r.lines(), QVector<QLine> {QLine(-5, 399, 10, 100)});
    QCOMPARE(r.linePens, QVector<QColor> {QColor(Qt::darkCyan)});
    QVERIFY(r.points().isEmpty());
}

void TestPlotItems::curveSkipsSamplesWithoutTime()
{
    ProbeCurve curve;
    curve.setSamples(QVector<double> {NaN, 1, NaN, 2}, QVector<double> {9, 4, 9, 6});
    RecordingDevice device;
    {
        QPainter painter(&device);
        curve.drawCurve(&painter, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, 0, 3);
    }
    // A sample without a time is passed over and does not cut the curve: samples 1 and 3 are
    // joined from (10, 300) to (20, 200) across it. A missing value, by contrast, makes a gap.
    QCOMPARE(device.recording.lines(), QVector<QLine> {QLine(at(1, 4), at(2, 6))});
    QVERIFY(device.recording.points().isEmpty());
}

void TestPlotItems::curveDrawsNothingForAnEmptyOrInvertedRange()
{
    ProbeCurve curve;
    RecordingDevice device;
    QPainter painter(&device);
    const QPen pen(Qt::blue, 3);
    painter.setPen(pen);

    // No samples are set yet, so the range 0 to 5 covers nothing that exists.
    curve.drawCurve(&painter, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, 0, 5);
    setSamples(curve, Values(10, 1.0));
    // The last index below the sample before the first one.
    curve.drawCurve(&painter, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, 6, 4);
    // Here -1 is taken as it stands and makes an empty range, unlike in drawSeries(), where it
    // stands for the last sample.
    curve.drawCurve(&painter, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, 0, -1);
    // Without a painter the call has to return before it uses one.
    curve.drawCurve(nullptr, QwtPlotCurve::Lines, xMap(), yMap(), canvasRect, 0, 9);

    // The pen has to be as it was, so a call that draws nothing leaves no trace on the painter
    // either.
    QCOMPARE(painter.pen(), pen);
    painter.end();
    QVERIFY(device.recording.lineCalls.isEmpty());
    QVERIFY(device.recording.pointCalls.isEmpty());
}

void TestPlotItems::stepCurveDrawsAStaircaseAndASpanningThresholdLine()
{
    StepCurve stairs;
    stairs.setStyle(QwtPlotCurve::Steps);
    stairs.setSamples(QVector<double> {0, 10, 20}, QVector<double> {1, 2, 3});

    // A threshold line spans all times a plot can show; here one hour is shown.
    const double start = 1741316700;
    // Mapped to this hour, the threshold's ends lie hundreds of millions of pixels outside the
    // canvas: time 0 falls at about -483,700,000.
    const QwtScaleMap hour = map(start, start + 3600, 0, 1000);
    StepCurve threshold;
    threshold.setStyle(QwtPlotCurve::Steps);
    threshold.setSamples(QVector<double> {0, 4294967280.0}, QVector<double> {6, 6});

    // The canvas with a margin of ten pixels on each side, passed to both curves as the area to
    // draw in.
    const QRectF around(-10, -10, 1020, 520);
    RecordingDevice device;
    {
        QPainter painter(&device);
        stairs.drawSeries(&painter, xMap(), yMap(), around, 0, -1);
        threshold.drawSeries(&painter, hour, yMap(), around, 0, -1);
    }
    const Recording &r = device.recording;
    QCOMPARE(r.polylines.size(), 2);
    // Each value holds until the next sample, then the line rises to it.
    QCOMPARE(r.polylines[0], QPolygonF({{0, 450}, {100, 450}, {100, 400}, {200, 400}, {200, 350}}));

    const QPolygonF line = r.polylines[1];
    QVERIFY(!line.isEmpty());
    // The value 6 lies at 500 - 50 * 6 = 200. No point may leave that row, however the far ends
    // are cut.
    for (const QPointF &p : line)
        QCOMPARE(p.y(), 200.0);
    const QRectF spanned = line.boundingRect();
    // The line may reach beyond the canvas, but it must cover the full width from 0 to 1000.
    QVERIFY2(spanned.left() <= 0 && spanned.right() >= 1000,
             qPrintable(QStringLiteral("%1..%2").arg(spanned.left()).arg(spanned.right())));
}

// The first two lines are the axis label of the time, with the fraction dropped. The value follows
// with six significant digits, so 21.456789 becomes 21.4568 and a million turns to exponent form.
void TestPlotItems::pickerTrackerShowsTimeAndValue_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("text");

    const double t = 1741316700.9;
    QTest::newRow("six digits") << QPointF(t, 21.456789) << "07.03.2025\n04:05:00\n21.4568";
    QTest::newRow("short value") << QPointF(t, 21.5) << "07.03.2025\n04:05:00\n21.5";
    QTest::newRow("large value") << QPointF(t, 1e6) << "07.03.2025\n04:05:00\n1e+06";
    QTest::newRow("negative value") << QPointF(1751328000, -3.25) << "01.07.2025\n02:00:00\n-3.25";
    // Without a time the tracker shows the value alone, with no empty lines above it.
    QTest::newRow("no time") << QPointF(NaN, 2) << "2";
}

void TestPlotItems::pickerTrackerShowsTimeAndValue()
{
    QFETCH(QPointF, point);
    QFETCH(QString, text);
    QwtPlot plot;
    ProbePicker picker(QwtPlot::xBottom, QwtPlot::yLeft, nullptr, QwtPicker::NoRubberBand,
                       QwtPicker::AlwaysOn, plot.canvas());
    // The point is given in plot coordinates, so neither the axis ranges nor the size of the
    // canvas matter here.
    QCOMPARE(picker.trackerTextF(point).text(), text);
}

void TestPlotItems::pickerKeepsWhatItWasGiven()
{
    QwtPlot plot;
    // The picker takes ownership of the machine and deletes it, so the test must not.
    auto *machine = new QwtPickerDragRectMachine;
    VeltoPlotPicker picker(QwtPlot::xTop, QwtPlot::yRight, machine, QwtPicker::RectRubberBand,
                           QwtPicker::ActiveOnly, plot.canvas());
    // The axes differ from the usual bottom and left ones, so a picker that ignored its arguments
    // would fail. The cast is there because QCOMPARE wants the same type on both sides.
    QCOMPARE(picker.xAxis(), int(QwtPlot::xTop));
    QCOMPARE(picker.yAxis(), int(QwtPlot::yRight));
    QCOMPARE(picker.rubberBand(), QwtPicker::RectRubberBand);
    QCOMPARE(picker.trackerMode(), QwtPicker::ActiveOnly);
    QCOMPARE(picker.canvas(), plot.canvas());
    QCOMPARE(picker.plot(), &plot);
    QCOMPARE(picker.stateMachine(), machine);
}

// The plain Qt macro is enough, since these tests use no object of the application; it still
// provides the application object that the plot widgets need.
QTEST_MAIN(TestPlotItems)
#include "tst_plotitems.moc"
