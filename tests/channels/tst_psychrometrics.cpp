/*
 * Checks calcDewPoint and the two vapour pressure tables, with temperature, humidity and result
 * all given as ints in hundredths. Mode 1 asks for the frost point over ice and mode 2 for the dew
 * point over water; the other modes tried give zero for valid input. Two data-driven tests feed
 * rows to calcDewPoint, one for computed values and one for inputs that must give dewPointInvalid.
 * The rest cover the switched-off modes, the table used above zero, a sweep at full saturation,
 * and the tables' sizes and end entries.
 */
#include "channels/psychrometrics.h"

#include <QtTest>

class TstPsychrometrics : public QObject
{
    Q_OBJECT

private slots:
    void dewAndFrostPointFollowTheTables_data();
    void dewAndFrostPointFollowTheTables();
    void inputsOutsideTheRangeOrTablesGiveTheInvalidValue_data();
    void inputsOutsideTheRangeOrTablesGiveTheInvalidValue();
    void switchedOffComputationGivesZeroForValidInputs();
    void frostSettingAboveZeroUsesTheWaterTable();
    void saturatedAirGivesItsOwnTemperatureOverTheWholeTable();
    void tablesHoldTheirEndEntries();
};

void TstPsychrometrics::dewAndFrostPointFollowTheTables_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("humidity");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");

    QTest::newRow("saturated 20 °C") << 2000 << 10000 << 2 << 2000;
    QTest::newRow("saturated 0.01 °C lands one hundredth short") << 1 << 10000 << 2 << 0;
    QTest::newRow("saturated 0.03 °C lands one hundredth short") << 3 << 10000 << 2 << 2;
    QTest::newRow("20 °C, 50 %: between 9 and 10 °C") << 2000 << 5000 << 2 << 926;
    // The same air is run in both modes: 80 % at -10 °C gives -12.49 over ice but -12.79 over
    // water, so mixing up the tables shows.
    QTest::newRow("-10 °C, 80 %, frost point over ice") << -1000 << 8000 << 1 << -1249;
    QTest::newRow("-10 °C, 80 %, dew point over water") << -1000 << 8000 << 2 << -1279;
    QTest::newRow("20 °C, 1 %: exactly the entry of -38 °C") << 2000 << 100 << 2 << -3800;
    QTest::newRow("-20 °C, 50 %, frost point over ice") << -2000 << 5000 << 1 << -2701;
    QTest::newRow("-20 °C, 50 %, dew point over water") << -2000 << 5000 << 2 << -2778;
    QTest::newRow("99.99 °C, 50 %: the last degree of the water table")
        << 9999 << 5000 << 2 << 8165;
}

void TstPsychrometrics::dewAndFrostPointFollowTheTables()
{
    QFETCH(int, temperature);
    QFETCH(int, humidity);
    QFETCH(int, mode);
    QFETCH(int, expected);
    // Compared without tolerance: a change of rounding by one hundredth fails.
    QCOMPARE(calcDewPoint(temperature, humidity, mode), expected);
}

void TstPsychrometrics::inputsOutsideTheRangeOrTablesGiveTheInvalidValue_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("humidity");
    QTest::addColumn<int>("mode");

    QTest::newRow("humidity 0") << 2000 << 0 << 2;
    QTest::newRow("humidity 100.01 %") << 2000 << 10001 << 2;
    QTest::newRow("temperature 120.01 °C") << 12001 << 5000 << 2;
    QTest::newRow("temperature below -50 °C") << -5001 << 5000 << 1;
    // The range check comes before the mode: with valid humidity mode 0 would give 0, here it must
    // give the invalid value.
    QTest::newRow("humidity 0 with the computation off") << 2000 << 0 << 0;
    // Admitted by the range check, but past the ends of the tables.
    QTest::newRow("exactly 100 °C") << 10000 << 5000 << 2;
    QTest::newRow("110 °C") << 11000 << 10000 << 2;
    QTest::newRow("120 °C") << 12000 << 10000 << 2;
    QTest::newRow("exactly -50 °C over water") << -5000 << 5000 << 2;
    QTest::newRow("exactly -50 °C over ice") << -5000 << 5000 << 1;
    // Vapour pressure below the first entry: dew point below -50 °C.
    QTest::newRow("0 °C at 1 %") << 0 << 100 << 2;
    QTest::newRow("-30 °C at 5 % over ice") << -3000 << 500 << 1;
    QTest::newRow("-49.5 °C at 50 % over water") << -4950 << 5000 << 2;
}

void TstPsychrometrics::inputsOutsideTheRangeOrTablesGiveTheInvalidValue()
{
    QFETCH(int, temperature);
    QFETCH(int, humidity);
    QFETCH(int, mode);
    QCOMPARE(calcDewPoint(temperature, humidity, mode), dewPointInvalid);
}

// The inputs must be valid here, as bad ones give dewPointInvalid in mode 0 too. A zero result
// alone does not mean "off": saturated air at 0.01 °C also gives 0.
void TstPsychrometrics::switchedOffComputationGivesZeroForValidInputs()
{
    QCOMPARE(calcDewPoint(2000, 5000, 0), 0);
    QCOMPARE(calcDewPoint(-1000, 8000, 0), 0);
    QCOMPARE(calcDewPoint(2000, 5000, 3), 0);
}

void TstPsychrometrics::frostSettingAboveZeroUsesTheWaterTable()
{
    // 5 °C at 30 % has its dew point below zero; above 0 °C the frost setting still
    // searches the water table.
    const int frost = calcDewPoint(500, 3000, 1);
    QCOMPARE(frost, calcDewPoint(500, 3000, 2));
    // The bounds keep the case meaningful: the dew point must be below zero, yet still inside the
    // table.
    QVERIFY(frost < 0);
    QVERIFY(frost > -5000);
}

void TstPsychrometrics::saturatedAirGivesItsOwnTemperatureOverTheWholeTable()
{
    // At 100 % the result is the temperature or one hundredth closer to zero, in both
    // tables, from the first interpolable hundredth to the last.
    for (int mode : {1, 2}) {
        // A step of 7 shares no factor with 100, so the sweep meets every hundredth within a
        // degree; its last value is 9995.
        for (int t = -4999; t < 10000; t += 7) {
            const int r = calcDewPoint(t, 10000, mode);
            QVERIFY2(r == t || r == (t > 0 ? t - 1 : t + 1),
                     qPrintable(QStringLiteral("mode %1, T %2 gave %3").arg(mode).arg(t).arg(r)));
        }
    }
}

void TstPsychrometrics::tablesHoldTheirEndEntries()
{
    // The index counts whole degrees up from -50 °C: entry 50 is 0 °C and entry 150 is 100 °C. The
    // ice table ends at 0 °C.
    QCOMPARE(waterVapourTableSize(), 151);
    QCOMPARE(iceVapourTableSize(), 51);
    // One per cent of entry 50 is 6.1165, less than this first entry, so 0 °C at 1 % has no dew
    // point in the table.
    QCOMPARE(waterVapourPressure(0), 6.453);
    QCOMPARE(waterVapourPressure(50), 611.65);
    QCOMPARE(waterVapourPressure(150), 101359.8);
    QCOMPARE(iceVapourPressure(0), 3.924);
    QCOMPARE(iceVapourPressure(50), 611.66);
    // One index past the end and one before the start: both must yield 0.0.
    QCOMPARE(waterVapourPressure(151), 0.0);
    QCOMPARE(iceVapourPressure(-1), 0.0);
}

QTEST_GUILESS_MAIN(TstPsychrometrics)
#include "tst_psychrometrics.moc"
