// The graph range's intervals: they tile [0, end) in the order appended, the look-up finds
// the interval holding a value, and what lies outside finds nothing.

#include "graphs/simplegraphrange.h"

#include <QtTest>

class TestSimpleGraphRange : public QObject
{
    Q_OBJECT

private slots:
    void typeCaptionAndOrder();
    void intervalsTileFromZero();
    void findInterval_data();
    void findInterval();
    void intervalAtOutOfRangeIsNone();
};

void TestSimpleGraphRange::typeCaptionAndOrder()
{
    // A range without intervals has an upper bound of 0, and even a look-up of 0 finds nothing.
    SimpleGraphRange range;
    QCOMPARE(range.getTypeName(), QStringLiteral("GraphRange"));
    QCOMPARE(range.getCaption(), QString());
    range.setCaption(QStringLiteral("Зима"));
    QCOMPARE(range.getCaption(), QStringLiteral("Зима"));
    // Has no effect: the order stays -1 whatever is set.
    range.setOrder(5);
    QCOMPARE(range.getOrder(), -1);
    QCOMPARE(range.upperBound(), 0);
    QCOMPARE(range.intervalCount(), 0);
    QCOMPARE(range.findInterval(0), nullptr);
}

void TestSimpleGraphRange::intervalsTileFromZero()
{
    SimpleGraphRange range;
    // Only the end is passed, followed by the range limits and the warning limits; the start is
    // the end of the interval before, or 0 for the first.
    range.appendInterval(10, 1, 2, 3, 4);
    range.appendInterval(20, 5, 6, 7, 8);
    range.appendInterval(30, 9, 10, 11, 12);
    QCOMPARE(range.intervalCount(), 3);
    QCOMPARE(range.upperBound(), 30);
    const GraphRangeSegment *second = range.intervalAt(1);
    QVERIFY(second);
    QCOMPARE(QList<int>({second->from, second->to, second->minRange, second->maxRange,
                         second->minWarning, second->maxWarning}),
             QList<int>({10, 20, 5, 6, 7, 8}));
    QCOMPARE(range.intervalAt(0)->from, 0);
    QCOMPARE(range.intervalAt(2)->from, 20);
}

void TestSimpleGraphRange::findInterval_data()
{
    // Each interval includes its start and excludes its end: with ends 10, 20 and 30, the value 10
    // belongs to the second and 30 to none.
    QTest::addColumn<QList<int>>("ends");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index"); // -1: none
    const QList<int> tens {10, 20, 30};
    QTest::newRow("0 is in the first") << tens << 0 << 0;
    QTest::newRow("9 is in the first") << tens << 9 << 0;
    QTest::newRow("10 is in the second") << tens << 10 << 1;
    QTest::newRow("29 is in the last") << tens << 29 << 2;
    QTest::newRow("30 is past the end") << tens << 30 << -1;
    QTest::newRow("-1 finds none") << tens << -1 << -1;
    // An end below the previous one makes an interval that holds nothing; the next one
    // starts at that lower end.
    QTest::newRow("empty interval is skipped") << QList<int>({10, 5, 20}) << 12 << 2;
    // The intervals are 0 to 10 and 10 to 5. 12 is past the first, and the second holds nothing.
    QTest::newRow("value in no interval") << QList<int>({10, 5}) << 12 << -1;
    QTest::newRow("no intervals") << QList<int>() << 0 << -1;
}

void TestSimpleGraphRange::findInterval()
{
    QFETCH(QList<int>, ends);
    QFETCH(int, value);
    QFETCH(int, index);
    SimpleGraphRange range;
    for (int end : ends)
        range.appendInterval(end, end, 0, 0, 0);
    const GraphRangeSegment *found = range.findInterval(value);
    // Compares addresses, so the look-up must return the stored interval itself. For the rows with
    // -1, intervalAt() gives null, which makes "none" the expected result.
    QCOMPARE(found, range.intervalAt(index));
    // The range setup asks through findSegment: the same look-up.
    QCOMPARE(range.findSegment(value), found);
}

void TestSimpleGraphRange::intervalAtOutOfRangeIsNone()
{
    SimpleGraphRange range;
    range.appendInterval(10, 0, 0, 0, 0);
    // Both sides of the only valid index, 0, are tried: below it, and at the count itself.
    QCOMPARE(range.intervalAt(-1), nullptr);
    QCOMPARE(range.intervalAt(1), nullptr);
    QVERIFY(range.intervalAt(0));
}

QTEST_GUILESS_MAIN(TestSimpleGraphRange)
#include "tst_simplegraphrange.moc"
