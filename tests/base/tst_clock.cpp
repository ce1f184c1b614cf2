#include "base/clock.h"
#include "base/clockseconds.h"

#include <QtTest>

class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void pinnedZoneGivesTheSameLocalTimes();
    void aZoneGivenByTheUserIsKept();
    void cheapFormsAgreeWithTheClock_data();
    void cheapFormsAgreeWithTheClock();
};

void TestClock::pinnedZoneGivesTheSameLocalTimes()
{
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        QSKIP("no system zone file");
    qunsetenv("TZ");
    tzset();
    // A winter and a summer instant: both offsets must survive the pinning.
    const QDateTime winter = QDateTime::fromSecsSinceEpoch(1767225600); // 2026-01-01
    const QDateTime summer = QDateTime::fromSecsSinceEpoch(1782864000); // 2026-07-01
    const int winterOffset = winter.toLocalTime().offsetFromUtc();
    const int summerOffset = summer.toLocalTime().offsetFromUtc();
    pinLocalTimeZone();
    QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    QCOMPARE(winter.toLocalTime().offsetFromUtc(), winterOffset);
    QCOMPARE(summer.toLocalTime().offsetFromUtc(), summerOffset);
}

void TestClock::aZoneGivenByTheUserIsKept()
{
    qputenv("TZ", "Europe/Moscow");
    pinLocalTimeZone();
    QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Moscow"));
}

void TestClock::cheapFormsAgreeWithTheClock_data()
{
    QTest::addColumn<qint64>("seconds");
    // Berlin: summer time from 2026-03-29 01:00 UTC, the new year at 23:00 UTC; each row
    // follows one a second earlier, within the minute the kept conversion is of.
    QTest::newRow("before the switch to summer time") << qint64(1774745999);
    QTest::newRow("at the switch to summer time") << qint64(1774746000);
    QTest::newRow("the last second of the year") << qint64(1798757999);
    QTest::newRow("the first second of the year") << qint64(1798758000);
}

void TestClock::cheapFormsAgreeWithTheClock()
{
    QFETCH(qint64, seconds);
    qputenv("TZ", "Europe/Berlin");
    tzset();
    setClockOverride([seconds]() { return QDateTime::fromSecsSinceEpoch(seconds); });
    const QDateTime local = clockNow().toLocalTime();
    QCOMPARE(clockSecondsNow(), seconds);
    const LocalDayHour dayHour = localDayHour(clockSecondsNow());
    QCOMPARE(dayHour.julianDay, local.date().toJulianDay());
    QCOMPARE(dayHour.hour, local.time().hour());
    QCOMPARE(localDateTimeOfSeconds(seconds), local);
    QCOMPARE(localDateTimeOfSeconds(seconds).toString(Qt::ISODate), local.toString(Qt::ISODate));
    setClockOverride({});
    // The system clock: the same second as QDateTime gives, give or take the one between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 now = clockSecondsNow();
    QVERIFY(now >= before && now <= QDateTime::currentSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
