#include "base/clock.h"

#include <QtTest>

class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void pinnedZoneGivesTheSameLocalTimes();
    void aZoneGivenByTheUserIsKept();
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

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
