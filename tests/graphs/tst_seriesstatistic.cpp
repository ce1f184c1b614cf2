// The threshold statistics of a series: extremes and the time spent at or beyond each limit
// of the two bands, fed sample by sample as the table export does.

#include "graphs/seriesstatistic.h"

#include <QtTest>

#include <cmath>

namespace {
struct Sample
{
    // In whole units, unlike the limits, which are given in hundredths: 35 here is compared with a
    // limit of 3000.
    double value;
    uint64_t time;
};
} // namespace
// Lets the vector be a test data column and be fetched back; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(QVector<Sample>)

class TestSeriesStatistic : public QObject
{
    Q_OBJECT
private slots:
    void runsAndExtremes_data();
    void runsAndExtremes();
    void limitsComeInHundredthsAndRunsStartEmpty();
};

void TestSeriesStatistic::runsAndExtremes_data()
{
    QTest::addColumn<QVector<double>>("limits"); // A low, A high, B low, B high (hundredths)
    QTest::addColumn<QVector<Sample>>("samples");
    QTest::addColumn<uint64_t>("end");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<uint64_t>("low");
    QTest::addColumn<uint64_t>("high");
    QTest::addColumn<uint64_t>("warnLow");
    QTest::addColumn<uint64_t>("warnHigh");
    QTest::addColumn<bool>("highOpen");

    // In units: low at 10 or less, high at 30 or more, with warnings at 15 or less and 25 or more.
    const QVector<double> band10to30 = {1000, 3000, 1500, 2500};
    // The 5 at 100 opens both low runs. The 15 at 160 ends the outer one after 60 s but is still
    // at the warning limit, so that run lasts until 220, 120 s. The 35 then opens both high runs,
    // which the end at 400 closes after 180 s.
    QTest::newRow("below, inside, above until the end")
        << band10to30 << QVector<Sample> {{5, 100}, {15, 160}, {35, 220}} << uint64_t(400) << 5.0
        << 35.0 << uint64_t(60) << uint64_t(180) << uint64_t(120) << uint64_t(180) << false;
    QTest::newRow("a sample at the lower limit opens a low run")
        << band10to30 << QVector<Sample> {{10, 100}, {20, 130}} << uint64_t(200) << 10.0 << 20.0
        << uint64_t(30) << uint64_t(0) << uint64_t(30) << uint64_t(0) << false;
    // The 50 is skipped for its time of 0, the others for their value. Only 20 and 40 count, and
    // the 40 runs from 200 to 300.
    QTest::newRow("samples without value change nothing")
        << band10to30
        << QVector<Sample> {{-32768.0, 50}, {-327.68, 60}, {-400, 70},      {std::nan(""), 80},
                            {50, 0},        {20, 100},     {-32768.0, 150}, {40, 200}}
        << uint64_t(300) << 20.0 << 40.0 << uint64_t(0) << uint64_t(100) << uint64_t(0)
        << uint64_t(100) << false;
    // The run lasts from 100 to the next valid sample at 400, so 300 s and not 100.
    QTest::newRow("a gap in the data does not end a run")
        << band10to30 << QVector<Sample> {{5, 100}, {std::nan(""), 200}, {20, 400}} << uint64_t(500)
        << 5.0 << 20.0 << uint64_t(300) << uint64_t(0) << uint64_t(300) << uint64_t(0) << false;
    QTest::newRow("no valid sample: extremes stay, nothing counted")
        << band10to30 << QVector<Sample> {{-32768.0, 100}} << uint64_t(300) << 32768.0 << -32768.0
        << uint64_t(0) << uint64_t(0) << uint64_t(0) << uint64_t(0) << false;
    QTest::newRow("equal limits: high run open, low run closed after zero seconds")
        << QVector<double> {2000, 2000, 2000, 2000} << QVector<Sample> {{20, 100}} << uint64_t(0)
        << 20.0 << 20.0 << uint64_t(0) << uint64_t(0) << uint64_t(0) << uint64_t(0) << true;
    QTest::newRow("end at time 0 leaves open runs uncounted")
        << band10to30 << QVector<Sample> {{35, 100}} << uint64_t(0) << 35.0 << 35.0 << uint64_t(0)
        << uint64_t(0) << uint64_t(0) << uint64_t(0) << true;
    // 12 is above 10 but not above 15, so only the warning run counts, from 100 to 160; 28 does
    // the same on the high side from 200 to 260.
    QTest::newRow("the bands count apart: warning only")
        << band10to30 << QVector<Sample> {{12, 100}, {20, 160}, {28, 200}} << uint64_t(260) << 12.0
        << 28.0 << uint64_t(0) << uint64_t(0) << uint64_t(60) << uint64_t(60) << false;
}

void TestSeriesStatistic::runsAndExtremes()
{
    QFETCH(QVector<double>, limits);
    QFETCH(QVector<Sample>, samples);
    QFETCH(uint64_t, end);
    SStatistic s;
    // Limits first, then the samples in order of time, then the end: a run adds to its duration
    // only when it is closed, by a later sample or by stopAnaliz().
    initStatisticValue(limits[0], limits[1], limits[2], limits[3], &s);
    for (const Sample &sample : samples)
        analizValue(sample.value, sample.time, &s);
    stopAnaliz(end, &s);
    QTEST(s.minValue, "min");
    QTEST(s.maxValue, "max");
    // Both bands see the same samples, so their extremes agree.
    QCOMPARE(s.warnMinValue, s.minValue);
    QCOMPARE(s.warnMaxValue, s.maxValue);
    QTEST(s.lowDuration, "low");
    QTEST(s.highDuration, "high");
    QTEST(s.warnLowDuration, "warnLow");
    QTEST(s.warnHighDuration, "warnHigh");
    QTEST(s.isHigh, "highOpen");
    // Only an end of 0 may leave a low run open.
    QVERIFY(!s.isLow || end == 0);
}

void TestSeriesStatistic::limitsComeInHundredthsAndRunsStartEmpty()
{
    SStatistic s;
    // Leftovers of an earlier use, to show which fields the initialisation resets.
    s.lowDuration = 77;
    s.isHigh = true;
    s.lowSince = 1234;
    initStatisticValue(-32768, 32768, 1050, 2575, &s);
    QCOMPARE(s.lowLimit, -327.68);
    QCOMPARE(s.highLimit, 327.68);
    QCOMPARE(s.warnLowLimit, 10.5);
    QCOMPARE(s.warnHighLimit, 25.75);
    QCOMPARE(s.lowDuration, uint64_t(0));
    QVERIFY(!s.isHigh);
    // The start of a run is only meaningful while it is open; it is left as it was.
    QCOMPARE(s.lowSince, uint64_t(1234));
    // The extremes start inverted, so the first valid sample replaces both.
    QCOMPARE(s.minValue, 32768.0);
    QCOMPARE(s.maxValue, -32768.0);
}

QTEST_APPLESS_MAIN(TestSeriesStatistic)
#include "tst_seriesstatistic.moc"
