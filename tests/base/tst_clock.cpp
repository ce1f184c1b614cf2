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
    void wallSecondsGiveWhatQDateTimeGives_data();
    void wallSecondsGiveWhatQDateTimeGives();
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

void TestClock::wallSecondsGiveWhatQDateTimeGives_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<int>("step");
    // Wall-clock times in order (as the rows of a range come) across the zone's switches,
    // some of them on other than whole hours, and in zones behind and ahead of UTC.
    QTest::newRow("Berlin, to summer time")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 3, 30), QTime(22, 0)) << 60;
    QTest::newRow("Berlin, to winter time, every 7 s")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2024, 10, 26), QTime(23, 0)) << 7;
    QTest::newRow("New York, to summer time")
        << QByteArray("America/New_York") << QDateTime(QDate(2024, 3, 9), QTime(22, 0)) << 60;
    QTest::newRow("Lord Howe, half an hour back")
        << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2024, 4, 6), QTime(22, 0)) << 60;
    QTest::newRow("Lord Howe, half an hour forward")
        << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2024, 10, 5), QTime(22, 0)) << 60;
    QTest::newRow("Moscow, before the epoch")
        << QByteArray("Europe/Moscow") << QDateTime(QDate(1969, 12, 31), QTime(20, 0)) << 59;
    QTest::newRow("UTC") << QByteArray("UTC") << QDateTime(QDate(2024, 2, 28), QTime(20, 0)) << 600;
}

void TestClock::wallSecondsGiveWhatQDateTimeGives()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, from);
    QFETCH(int, step);
    const QByteArray kept = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 start = (from.date().toJulianDay() - epochDay) * 86400
        + from.time().msecsSinceStartOfDay() / 1000;
    LocalWallSeconds wall;
    for (qint64 w = start; w <= start + 8 * 3600; w += step) {
        // The calendar's date and time of the wall seconds, then QDateTime's conversion.
        const qint64 day = w >= 0 ? w / 86400 : -1 - (-1 - w) / 86400;
        const QDateTime t(QDate::fromJulianDay(epochDay + day),
                          QTime(0, 0).addSecs(int(w - day * 86400)), Qt::LocalTime);
        QCOMPARE(wall.toEpoch(w), t.toSecsSinceEpoch());
    }
    qputenv("TZ", kept);
    tzset();
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
