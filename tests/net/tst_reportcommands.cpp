/*
 * Checks a channel's simplified report, which gives for each day of a span the reading nearest to
 * two times of day, at most maxDelta seconds away. The tests store rows in channelvalues, then
 * either ask the channel directly and wait for cacheEasyReportReady, or send ChGetEasyReport
 * through a WirePeer and read the parallel lists v1, v2, t1 and t2. They share one running server,
 * one database and a block of channel ids: data rows of the first test count up from
 * firstReportChannel, the other tests take fixed ids at the top, so the block must be large enough
 * to keep the two apart.
 */
#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "channels/answerthread.h"
#include "channels/cacheprocessor.h"
#include "channels/channelcommands.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "heldclock.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "polling/connectionloadstatisticpollcommand.h"
#include "polling/gsmdispatch.h"
#include "recorders.h"
#include "scriptedpolling.h"
#include "servedchannelsfixture.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using Request = QSharedPointer<SreqCach>;
using namespace ServedChannels;

class TestReportCommands : public ServedChannelsFixture
{
    Q_OBJECT

public:
    TestReportCommands() : ServedChannelsFixture(QStringLiteral("reportcommands")) { }

private slots:
    void initTestCase() { startServing(); }
    // Runs after each data row as well as after each test, so a connection from one row is gone
    // before the next one logs in.
    void cleanup() { waitUntilPeersAreGone(); }
    void cleanupTestCase() { stopServing(); }

    void reportDaysTakeTheNearestReadingWithinTheWindow_data();
    void reportDaysTakeTheNearestReadingWithinTheWindow();
    void servedReportIsTheNearestReadingOfEachWindow_data();
    void servedReportIsTheNearestReadingOfEachWindow();
    void reportAcrossClockChangesTakesTheNearestReadingOfEachWindow_data();
    void reportAcrossClockChangesTakesTheNearestReadingOfEachWindow();
    void reportSpanIsCappedAt366Days();
    void reportIsReadOnTheCacheThread();
    void reportOverTheNetworkSendsTimesOfDayWithoutSeconds();
    void reportWindowOverAnHourIsRefused_data();
    void reportWindowOverAnHourIsRefused();
};

void TestReportCommands::reportDaysTakeTheNearestReadingWithinTheWindow_data()
{
    QTest::addColumn<QStringList>("readings"); // "yyyy-MM-dd hh:mm:ss=value", in stored order
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QTime>("time1");
    QTest::addColumn<QTime>("time2");
    QTest::addColumn<int>("maxDelta");
    // One text per day: the reading for time1, a space, the reading for time2, each as
    // value@hh:mm:ss, or "-" for a window without a reading.
    QTest::addColumn<QStringList>("days");

    const QDate day(2025, 4, 10);
    const QTime eight(8, 0);
    const QTime twenty(20, 0);
    // 07:50:00 is 600 seconds before 08:00 and counts; 20:10:01 is 601 seconds after 20:00 and
    // does not.
    QTest::newRow("exactly maxDelta away counts, a second further does not")
        << QStringList {"2025-04-10 07:50:00=11", "2025-04-10 20:10:01=22"} << day << day << eight
        << twenty << 600 << QStringList {"11@07:50:00 -"};
    // Around 08:00 the distances are 480, 60 and 540 seconds, so 2 wins; around 20:00 they are 120
    // and 180, so 4 wins.
    QTest::newRow("the nearest reading wins")
        << QStringList {"2025-04-10 07:52:00=1", "2025-04-10 08:01:00=2", "2025-04-10 08:09:00=3",
                        "2025-04-10 19:58:00=4", "2025-04-10 20:03:00=5"}
        << day << day << eight << twenty << 600 << QStringList {"2@08:01:00 4@19:58:00"};
    // All four are 300 seconds away. The lower row id decides, not the side: 31 lies after its
    // target, 41 before it.
    QTest::newRow("of equally near readings the one stored first")
        << QStringList {"2025-04-10 08:05:00=31", "2025-04-10 07:55:00=32",
                        "2025-04-10 19:55:00=41", "2025-04-10 20:05:00=42"}
        << day << day << eight << twenty << 600 << QStringList {"31@08:05:00 41@19:55:00"};
    // 23:50 of 9 April is 600 seconds from midnight and within 900. The day's entry keeps only the
    // time of day, so the text does not show that the reading is from the day before.
    QTest::newRow("a target at midnight takes the day before")
        << QStringList {"2025-04-09 23:50:00=51", "2025-04-10 12:00:00=52"} << day << day
        << QTime(0, 0) << QTime(12, 0) << 900 << QStringList {"51@23:50:00 52@12:00:00"};
    // The window is a single second, so 61 is found although 62 was stored before it, and 20:00:01
    // is already outside.
    QTest::newRow("maxDelta 0 takes the exact second only")
        << QStringList {"2025-04-10 08:00:01=62", "2025-04-10 08:00:00=61",
                        "2025-04-10 20:00:01=63"}
        << day << day << eight << twenty << 0 << QStringList {"61@08:00:00 -"};
    // The window would begin after it ends, so even readings on the exact second are left out.
    QTest::newRow("a negative maxDelta finds nothing")
        << QStringList {"2025-04-10 08:00:00=71", "2025-04-10 20:00:00=72"} << day << day << eight
        << twenty << -1 << QStringList {"- -"};
    // The rows are stored out of date order on purpose: the order of the days must come from the
    // span, not from the table.
    QTest::newRow("days in date order, a day without readings shows the gap")
        << QStringList {"2025-04-12 08:00:00=83", "2025-04-10 08:00:00=81",
                        "2025-04-10 20:00:00=82"}
        << day << day.addDays(2) << eight << twenty << 60
        << QStringList {"81@08:00:00 82@20:00:00", "- -", "83@08:00:00 -"};
    // An empty span is still answered: the test waits for the signal and then finds no days.
    QTest::newRow("to before from gives no day")
        << QStringList {"2025-04-10 08:00:00=91"} << day << day.addDays(-1) << eight << twenty
        << 600 << QStringList();
    // From 08:00:30 the readings are 30 and 20 seconds away, so 96 wins. With the seconds dropped,
    // 95 would win at distance 0.
    QTest::newRow("seconds of the time of day count locally")
        << QStringList {"2025-04-10 08:00:00=95", "2025-04-10 08:00:50=96"} << day << day
        << QTime(8, 0, 30) << twenty << 600 << QStringList {"96@08:00:50 -"};
    // 08:05 is 300 seconds from both 08:00 and 08:10, and being used for the first time does not
    // take it from the second. 07:40 is 1200 seconds from 08:00 and out of reach.
    QTest::newRow("one reading nearest to both times counts for both")
        << QStringList {"2025-04-10 08:05:00=101", "2025-04-10 07:40:00=102"} << day << day << eight
        << QTime(8, 10) << 600 << QStringList {"101@08:05:00 101@08:05:00"};
    // Both readings lie in the 23:30 window of the 10th and in the 00:30 window of the 11th. 23:50
    // is 1200 seconds from the first target and 2400 from the second, 00:10 the other way round,
    // so each window takes a different one.
    QTest::newRow("windows across midnight, of the day before and the day after")
        << QStringList {"2025-04-10 23:50:00=111", "2025-04-11 00:10:00=112"} << day
        << day.addDays(1) << QTime(0, 30) << QTime(23, 30) << 3600
        << QStringList {"- 111@23:50:00", "112@00:10:00 -"};
    // The times are not sorted: the first entry belongs to time1 even when that is the later one.
    QTest::newRow("a second time before the first")
        << QStringList {"2025-04-10 08:00:00=121", "2025-04-10 20:00:00=122"} << day << day
        << twenty << eight << 60 << QStringList {"122@20:00:00 121@08:00:00"};
}

// Stores the row's readings under ids 1, 2, 3 and so on, so "stored first" means earlier in the
// list, then asks the channel directly, without the network.
void TestReportCommands::reportDaysTakeTheNearestReadingWithinTheWindow()
{
    QFETCH(QStringList, readings);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QTime, time1);
    QFETCH(QTime, time2);
    QFETCH(int, maxDelta);
    QFETCH(QStringList, days);
    // The counter lives across data rows, so every row gets a channel of its own and never sees
    // the readings of another.
    static int next = firstReportChannel;
    const int id = next++;
    QVERIFY(id < firstReportChannel + reportChannels);
    int rowId = 0;
    for (const QString &reading : readings) {
        const QStringList parts = reading.split(QLatin1Char('='));
        QVERIFY(storeValue(id, ++rowId, parts.at(0), parts.at(1).toInt()));
    }
    ListedChannel listed(id);
    const EasyReportRequest request = reportRequest(id, from, to, time1, time2, maxDelta);
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    // Fetched once before any report: the channel fills this same record on each run, so the
    // pointer shows the new days after every signal.
    EasyReportData *record = listed.channel.getEasyReportData();
    // Twice: the second run replaces the days of the first.
    for (int run = 1; run <= 2; ++run) {
        listed.channel.getEasyReportValues(request);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), run, 10000);
        QCOMPARE(ready.last().first().toInt(), id);
        QCOMPARE(record->channelId, id);
        QCOMPARE(record->from, from);
        QCOMPARE(record->time1, time1);
        QCOMPARE(record->time2, time2);
        QCOMPARE(daysText(record->days), days);
    }
}

void TestReportCommands::servedReportIsTheNearestReadingOfEachWindow_data()
{
    QTest::addColumn<QString>("time1");
    QTest::addColumn<QString>("time2");
    QTest::addColumn<int>("maxDelta");
    QTest::newRow("08:00 and 20:00 within an hour") << "08:00"
                                                    << "20:00" << 3600;
    // The 00:00 window starts at 23:00 of the day before and the 23:30 window ends at 00:30 of the
    // day after, so each needs rows outside its own date.
    QTest::newRow("windows across midnight") << "00:00"
                                             << "23:30" << 3600;
    // The windows are 07:30 to 08:30 and 08:00 to 09:00, so readings of the shared half hour may
    // serve either time or both.
    QTest::newRow("overlapping windows of one day") << "08:00"
                                                    << "08:30" << 1800;
    QTest::newRow("the exact second only") << "12:00"
                                           << "12:00" << 0;
}

// Compares the served report with one plain query per window over the same rows, so the expected
// days do not come from the code that is tested.
void TestReportCommands::servedReportIsTheNearestReadingOfEachWindow()
{
    QFETCH(QString, time1);
    QFETCH(QString, time2);
    QFETCH(int, maxDelta);
    // Forty days of readings at irregular times, some at the same second (the one stored
    // first counts), some on whole minutes, and days without any; stored once for all rows.
    const int id = firstReportChannel + reportChannels - 5;
    const QDate from(2025, 2, 20);
    const QDate to(2025, 3, 31);
    // All data rows use the same channel, so only the first one to run fills it.
    if (rows(QStringLiteral("channelvalues"), id) == 0) {
        // A fixed seed with arithmetic that wraps at 32 bits gives the same readings on every run,
        // so a failure can be repeated. Starting at 22:00 the day before and running through the
        // day after covers windows that reach past either end of the span.
        quint32 noise = 11;
        QDateTime at(from.addDays(-1), QTime(22, 0));
        QStringList values;
        for (int rowId = 1; at.date() <= to.addDays(1); ++rowId) {
            values << QStringLiteral("(%1, %2, '%3', %4)")
                          .arg(id)
                          .arg(rowId)
                          .arg(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                          .arg(int(noise >> 20) % 3000);
            noise = noise * 1103515245u + 12345u;
            // About one step in seven is 0 and repeats the second, about one in five of the others
            // is 60 seconds, and the rest are 1 to 1700 seconds.
            const int step = (noise >> 16) % 7 == 0 ? 0
                : (noise >> 16) % 5 == 0            ? 60
                                                    : 1 + int((noise >> 8) % 1700);
            at = at.addSecs(step);
            // Jumps before the next row is written, so the generated rows leave the 3rd and the
            // 17th empty, and also the first two hours of the day after each.
            if (at.date().day() == 3 || at.date().day() == 17)
                at = QDateTime(at.date().addDays(1), QTime(2, 0));
        }
        // Readings at a target's second, twice, and at the ends of windows.
        values << QStringLiteral("(%1, 900001, '2025-03-05 12:00:00', 4001)").arg(id)
               << QStringLiteral("(%1, 900000, '2025-03-05 12:00:00', 4002)").arg(id)
               << QStringLiteral("(%1, 900002, '2025-03-03 07:00:00', 4003)").arg(id)
               << QStringLiteral("(%1, 900003, '2025-03-03 21:00:00', 4004)").arg(id)
               << QStringLiteral("(%1, 900004, '2025-03-17 07:29:59', 4005)").arg(id);
        // On the emptied days the rows written by hand decide. 07:00:00 and 21:00:00 on 3 March
        // are exactly 3600 seconds from 08:00 and 20:00 and count; 07:29:59 on 17 March is 1801
        // seconds from 08:00 and misses the window of 1800. At noon on 5 March 4002 beats 4001
        // through its lower id, although it comes later in the statement.
        QVERIFY(db->adminExec(
            QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) VALUES ")
            + values.join(QLatin1Char(','))));
    }
    // What each window gives, one statement per time of day as a reading of the window.
    const auto nearest = [&](const QDate &day, const QString &time) {
        const QDateTime target(day, QTime::fromString(time, QStringLiteral("hh:mm")));
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        // Sorting by distance and then by id makes the tie rule explicit. TIME_FORMAT returns the
        // time as text, so it is compared as stored, without a conversion on the way.
        const QList<QVariantMap> found = db->adminQuery(
            QStringLiteral("SELECT newValue, TIME_FORMAT(dt, '%H:%i:%s') AS t FROM channelvalues "
                           "WHERE objectID = ? AND dt >= ? AND dt <= ? ORDER BY "
                           "ABS(TIMESTAMPDIFF(SECOND, ?, dt)), id LIMIT 1"),
            {id, target.addSecs(-maxDelta).toString(format),
             target.addSecs(maxDelta).toString(format), target.toString(format)});
        return found.isEmpty() ? QStringLiteral("-")
                               : QStringLiteral("%1@%2")
                                     .arg(found.first().value("newValue").toInt())
                                     .arg(found.first().value("t").toString());
    };
    QStringList expected;
    for (QDate day = from; day <= to; day = day.addDays(1))
        expected << nearest(day, time1) + QLatin1Char(' ') + nearest(day, time2);

    ListedChannel listed(id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.send(request(QStringLiteral("ChGetEasyReport"),
                      {{"chID", id},
                       {"fromDT", from.toString(QStringLiteral("dd.MM.yyyy"))},
                       {"toDT", to.toString(QStringLiteral("dd.MM.yyyy"))},
                       {"Time1", time1},
                       {"Time2", time2},
                       {"maxDelta", maxDelta}}));
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    // Entry i of all four lists belongs to day i after fromDT, so the lists must have the same
    // length before they are read side by side.
    const QVariantList v1 = answer.value("v1").toList();
    const QVariantList v2 = answer.value("v2").toList();
    const QVariantList t1 = answer.value("t1").toList();
    const QVariantList t2 = answer.value("t2").toList();
    QCOMPARE(v1.size(), expected.size());
    QCOMPARE(v2.size(), v1.size());
    QCOMPARE(t1.size(), v1.size());
    QCOMPARE(t2.size(), v1.size());
    // Turns each entry back into an EasyReportDay, so that dayText writes served days in the same
    // form as the expected ones.
    QStringList served;
    for (int i = 0; i < v1.size(); ++i) {
        EasyReportDay day;
        day.value1 = v1.at(i).toInt();
        day.value2 = v2.at(i).toInt();
        day.time1 = t1.at(i).toTime();
        day.time2 = t2.at(i).toTime();
        served << dayText(day);
    }
    QCOMPARE(served, expected);
    // Windows without readings are among them.
    QVERIFY(served.join(QLatin1Char(' ')).split(QLatin1Char(' ')).contains(QStringLiteral("-")));
}

void TestReportCommands::reportAcrossClockChangesTakesTheNearestReadingOfEachWindow_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QTime>("time1");
    QTest::addColumn<QTime>("time2");
    // 02:30 is missing on 30 March; the windows of an hour around the times cross the changes.
    QTest::newRow("summer time begins") << QDate(2025, 3, 29) << QTime(2, 30) << QTime(1, 45);
    // The hour from 02:00 to 03:00 comes twice on 26 October. The window of 03:15 reaches back
    // into it and the window of 01:45 forward into it.
    QTest::newRow("summer time ends") << QDate(2025, 10, 25) << QTime(3, 15) << QTime(1, 45);
}

// Checks that distance is counted in real seconds, not in the difference between two wall clock
// times, when the clock changes inside a window.
void TestReportCommands::reportAcrossClockChangesTakesTheNearestReadingOfEachWindow()
{
    QFETCH(QDate, from);
    QFETCH(QTime, time1);
    QFETCH(QTime, time2);
    // In Berlin the clock goes from 02:00 to 03:00 on 30 March 2025 and from 03:00 back to
    // 02:00 on 26 October 2025.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // An unset TZ and an empty one both come back as an empty array, which is why hadZone is kept
    // beside it.
    const QByteArray zone = qgetenv("TZ");
    // A failed QVERIFY or QCOMPARE returns from the function, so the zone is put back by a guard.
    // It is declared before the channel and the spy and therefore runs after they are destroyed.
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", "Europe/Berlin");
    // TZ belongs to the whole process, so the cache thread works in Berlin time as well. tzset
    // makes the C library read the new value.
    tzset();
    const int id = firstReportChannel + reportChannels - 6;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Readings about every ten minutes of real time around both changes, stored as the time
    // of the wall clock; none in the hour that comes twice, whose stored times would not say
    // which of the two they were.
    if (rows(QStringLiteral("channelvalues"), id) == 0) {
        QStringList values;
        int rowId = 0;
        // In UTC the doubled hour is one stretch of two: 02:00 to 03:00 summer time is 00:00 to
        // 01:00 UTC, and 02:00 to 03:00 winter time is 01:00 to 02:00 UTC.
        const QDateTime twiceFrom(QDate(2025, 10, 26), QTime(0, 0), Qt::UTC);
        const QDateTime twiceTo(QDate(2025, 10, 26), QTime(2, 0), Qt::UTC);
        for (const QDate &day : {QDate(2025, 3, 29), QDate(2025, 10, 25)}) {
            // addDays counts calendar days, so the end is local midnight after three days,
            // although these last 71 real hours in March and 73 in October.
            const QDateTime end = QDateTime(day, QTime(0, 0)).addDays(3);
            // The step varies from 600 to 678 seconds, so the readings drift against the full
            // minutes and lie at changing distances from the targets.
            for (QDateTime at(day, QTime(0, 0)); at < end; at = at.addSecs(600 + rowId % 7 * 13)) {
                ++rowId;
                // Comparing a local time with a UTC time compares the instants, so both passes of
                // the doubled hour are skipped. rowId has already moved on, which leaves a gap in
                // the ids.
                if (at >= twiceFrom && at < twiceTo)
                    continue;
                // Both periods together give fewer than 1000 ids, so rowId % 1000 never repeats
                // and a value in a failed comparison names its row.
                values << QStringLiteral("(%1, %2, '%3', %4)")
                              .arg(id)
                              .arg(rowId)
                              .arg(at.toString(format))
                              .arg(rowId % 1000);
            }
        }
        QVERIFY(db->adminExec(
            QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) VALUES ")
            + values.join(QLatin1Char(','))));
    }
    // The change falls on the middle day of three, with an ordinary day on either side.
    const QDate to = from.addDays(2);
    const int maxDelta = 3600;
    // Each window read by itself: the rows between the times of the wall clock an hour either
    // side, the nearest by real time, of equally near ones the one stored first.
    const auto nearest = [&](const QDateTime &target) {
        if (!target.isValid())
            return QStringLiteral("-");
        // addSecs moves in real time, so the limits follow the change: 3600 seconds after 01:45 on
        // 30 March the wall clock shows 03:45, and rows up to there must be read.
        const QList<QVariantMap> rows = db->adminQuery(
            QStringLiteral("SELECT id, dt, newValue FROM channelvalues WHERE objectID = ? AND "
                           "dt >= ? AND dt <= ?"),
            {id, target.addSecs(-maxDelta).toString(format),
             target.addSecs(maxDelta).toString(format)});
        qint64 best = -1;
        qint64 bestId = 0;
        QString found = QStringLiteral("-");
        for (const QVariantMap &row : rows) {
            const QDateTime dt = row.value("dt").toDateTime();
            if (!dt.isValid())
                continue;
            // Seconds since the epoch give the real distance: on 30 March 01:45 and 03:15 are 1800
            // seconds apart, not 5400.
            const qint64 distance = qAbs(dt.toSecsSinceEpoch() - target.toSecsSinceEpoch());
            const qint64 rowNumber = row.value("id").toLongLong();
            // The query has no ORDER BY, so equal distances are settled here by the lower id. A
            // negative best means that no row has been taken yet.
            if (best < 0 || distance < best || (distance == best && rowNumber < bestId)) {
                best = distance;
                bestId = rowNumber;
                found = QStringLiteral("%1@%2")
                            .arg(row.value("newValue").toInt())
                            .arg(dt.time().toString(QStringLiteral("hh:mm:ss")));
            }
        }
        return found;
    };
    QStringList expected;
    for (int i = 0; i <= from.daysTo(to); ++i) {
        // The targets step with addDays from the first day instead of being built for each date,
        // since Qt may treat the missing 02:30 of 30 March differently in the two cases.
        expected << nearest(QDateTime(from, time1).addDays(i)) + QLatin1Char(' ')
                + nearest(QDateTime(from, time2).addDays(i));
    }

    ListedChannel listed(id);
    const EasyReportRequest request = reportRequest(id, from, to, time1, time2, maxDelta);
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    listed.channel.getEasyReportValues(request);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    const QStringList days = daysText(listed.channel.getEasyReportData()->days);
    QCOMPARE(days, expected);
    // The day of the change has readings in its windows.
    QVERIFY(days.at(1) != QLatin1String("- -"));
}

void TestReportCommands::reportSpanIsCappedAt366Days()
{
    const int id = firstReportChannel + reportChannels - 1;
    // The only reading is on the last day of the longest span, so the check of the last entry
    // shows that the days are calculated to the end and not just counted.
    QVERIFY(storeValue(id, 1, QStringLiteral("2024-12-31 08:00:00"), 5));
    ListedChannel listed(id);
    EasyReportRequest report;
    report.channelId = id;
    report.dateFrom = QDate(2024, 1, 1);
    report.time1 = QTime(8, 0);
    report.time2 = QTime(20, 0);
    report.maxDelta = 60;
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    EasyReportData *record = listed.channel.getEasyReportData();

    // A leap year, first to last day: 366 days.
    report.dateTo = QDate(2024, 12, 31);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(record->days.size(), 366);
    QCOMPARE(dayText(record->days.last()), QStringLiteral("5@08:00:00 -"));

    // One day more is refused: nothing calculated, the record as it was, no signal.
    QtMessageRecorder messages;
    // Both ends count: 1 January 2024 to 1 January 2025 is 366 days of the leap year and one more,
    // 367.
    report.dateTo = QDate(2025, 1, 1);
    listed.channel.getEasyReportValues(report);
    QVERIFY(messages.contains(
        QStringLiteral("Simplified report of channel %1 refused: 367 days").arg(id)));
    // Nothing was queued: the next report's answer is the next signal.
    report.dateTo = QDate(2024, 1, 2);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 10000);
    QCOMPARE(record->days.size(), 2);
    // After a report of two days the longest span must fill the record again, so neither the
    // refusal nor the short report leaves a limit behind.
    report.dateTo = QDate(2024, 12, 31);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 3, 10000);
    QCOMPARE(record->days.size(), 366);

    // Over the network the same span gets no answer.
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    // Drops what arrived during login, so take(1) can only return an answer to the requests below.
    peer.answers.clear();
    QVariantMap asked {{"chID", id},       {"fromDT", "01.01.2024"}, {"toDT", "01.01.2025"},
                       {"Time1", "08:00"}, {"Time2", "20:00"},       {"maxDelta", 60}};
    peer.send(request(QStringLiteral("ChGetEasyReport"), asked));
    // The same request with a later first day covers two days. Its fromDT in the answer shows
    // which of the two requests was served.
    asked.insert(QStringLiteral("fromDT"), QStringLiteral("31.12.2024"));
    peer.send(request(QStringLiteral("ChGetEasyReport"), asked));
    const QList<QVariantMap> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("fromDT").toString(), QStringLiteral("31.12.2024"));
    // A day without a reading travels as INT_MIN: 5 is for 31 December, the second entry for 1
    // January.
    QCOMPARE(got.first().value("v1").toList(), QVariantList({5, INT_MIN}));
}

void TestReportCommands::reportIsReadOnTheCacheThread()
{
    const int id = firstReportChannel + reportChannels - 3;
    QVERIFY(storeValue(id, 1, QStringLiteral("2025-06-02 08:00:00"), 777));
    ListedChannel listed(id);
    // Held by pointer, so that it can be deleted in the middle of the test while its report is
    // still waiting.
    auto gone = std::make_unique<ListedChannel>(id - 1);
    EasyReportRequest report;
    report.channelId = id;
    report.dateFrom = QDate(2025, 6, 1);
    report.dateTo = QDate(2025, 6, 3);
    report.time1 = QTime(8, 0);
    report.time2 = QTime(20, 0);
    report.maxDelta = 60;
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);

    // The cache thread is held busy: the request returns with nothing read yet.
    QSemaphore held;
    // The job blocks until the release below, so both reports queue behind it. The semaphore is
    // captured by reference and has to outlive the job.
    QVERIFY(CacheProcessor::runOnCacheThread([&held] { held.acquire(); }));
    listed.channel.getEasyReportValues(report);
    EasyReportRequest ofGone = report;
    ofGone.channelId = id - 1;
    gone->channel.getEasyReportValues(ofGone);
    // Delivers signals already queued for this thread; without it a report that was ready too
    // early could go unnoticed in the check that follows.
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(listed.channel.getEasyReportData()->days.isEmpty());

    // A channel deleted while its days are read gets no answer, and nothing breaks.
    gone.reset();
    // Released only after the channel is gone, so its report is certain to run against a deleted
    // channel and not just likely to.
    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(daysText(listed.channel.getEasyReportData()->days),
             (QStringList {"- -", "777@08:00:00 -", "- -"}));
}

void TestReportCommands::reportOverTheNetworkSendsTimesOfDayWithoutSeconds()
{
    const int id = firstReportChannel + reportChannels - 2;
    QVERIFY(storeValue(id, 1, QStringLiteral("2025-05-20 08:00:00"), 1001));
    QVERIFY(storeValue(id, 2, QStringLiteral("2025-05-20 08:00:50"), 1002));
    // Readings 1001 and 1002 are on either side of 08:00:30 and show which target the server used;
    // 1003 gives the second day a value for 20:00 only.
    QVERIFY(storeValue(id, 3, QStringLiteral("2025-05-21 19:59:00"), 1003));
    ListedChannel listed(id);
    EasyReportRequest asked;
    asked.channelId = id;
    asked.dateFrom = QDate(2025, 5, 20);
    asked.dateTo = QDate(2025, 5, 21);
    asked.time1 = QTime(8, 0, 30);
    asked.time2 = QTime(20, 0);
    asked.maxDelta = 600;

    // What the client sends.
    QList<QVariantMap> sent;
    // While the sink is set it collects the request maps. It refers to a local list, so it is
    // taken out again right after the one request.
    IPollServerCommand::setRequestSink([&sent](const QVariantMap &map) { sent.append(map); });
    listed.channel.requestEasyReportFromServer(asked);
    IPollServerCommand::setRequestSink({});
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first(),
             QVariantMap({{"request", "ChGetEasyReport"},
                          {"chID", id},
                          {"fromDT", "20.05.2025"},
                          {"toDT", "21.05.2025"},
                          {"Time1", "08:00"},
                          {"Time2", "20:00"},
                          {"maxDelta", 600}}));

    // The server calculates for 08:00, not 08:00:30.
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    // The captured map goes out unchanged, so the server is tested with exactly the keys and
    // formats that the client writes.
    peer.send(sent.first());
    QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    QCOMPARE(answer.value("chID").toInt(), id);
    QCOMPARE(answer.value("fromDT").toString(), QStringLiteral("20.05.2025"));
    QCOMPARE(answer.value("time1").toString(), QStringLiteral("08:00"));
    QCOMPARE(answer.value("time2").toString(), QStringLiteral("20:00"));
    // The answer names only the first day; how many days follow is given by the length of the
    // lists.
    QVERIFY(!answer.contains("toDT"));
    // 1001 lies exactly on 08:00. For 08:00:30 it would be 30 seconds away and lose to 1002, which
    // is 20 seconds away.
    QCOMPARE(answer.value("v1").toList(), QVariantList({1001, INT_MIN}));
    QCOMPARE(answer.value("v2").toList(), QVariantList({INT_MIN, 1003}));
    QCOMPARE(answer.value("t1").toList(), QVariantList({QTime(8, 0), QTime()}));
    QCOMPARE(answer.value("t2").toList(), QVariantList({QTime(), QTime(19, 59)}));

    // The client fills its copy's record from it.
    answer.insert(QStringLiteral("chID"), clientChannel);
    QSignalSpy ready(&client->channel, &IChannel::cacheEasyReportReady);
    ChannelGetEasyReportValueFromNetPollCommand::instance().parseAnswer(answer);
    // Checked without waiting: parseAnswer must fill the record and emit the signal before it
    // returns.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toInt(), clientChannel);
    const EasyReportData *record = client->channel.getEasyReportData();
    QCOMPARE(record->channelId, clientChannel);
    QCOMPARE(record->from, QDate(2025, 5, 20));
    QCOMPARE(record->time1, QTime(8, 0));
    QCOMPARE(daysText(record->days), (QStringList {"1001@08:00:00 -", "- 1003@19:59:00"}));

    // "to" a day before "from": an answer with four empty lists.
    QVariantMap none = sent.first();
    none.insert(QStringLiteral("toDT"), QStringLiteral("19.05.2025"));
    peer.send(none);
    answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    for (const char *key : {"v1", "v2", "t1", "t2"}) {
        // A missing key would also read as an empty list, so its presence is checked separately.
        QVERIFY(answer.contains(QLatin1String(key)));
        QVERIFY(answer.value(QLatin1String(key)).toList().isEmpty());
    }
}

void TestReportCommands::reportWindowOverAnHourIsRefused_data()
{
    QTest::addColumn<int>("maxDelta");
    QTest::addColumn<bool>("answered");
    QTest::newRow("an hour, as the graph window asks") << 3600 << true;
    QTest::newRow("a second more") << 3601 << false;
    // 366 days of 86400 seconds.
    QTest::newRow("a year") << 31622400 << false;
}

void TestReportCommands::reportWindowOverAnHourIsRefused()
{
    QFETCH(int, maxDelta);
    QFETCH(bool, answered);
    // This channel may hold the reading of an earlier test from June 2025. The dates asked for are
    // in March, and only whether an answer comes is checked.
    const int id = firstReportChannel + reportChannels - 3;
    ListedChannel listed(id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    peer.send(request(QStringLiteral("ChGetEasyReport"),
                      {{"chID", id},
                       {"fromDT", "01.03.2025"},
                       {"toDT", "02.03.2025"},
                       {"Time1", "08:00"},
                       {"Time2", "20:00"},
                       {"maxDelta", maxDelta}}));
    // A request every user is answered, sent after it: once it is in, the report's answer
    // would be too.
    peer.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
    // With 3600 the report's answer comes first and ChGetRssi second. With 3601 the first answer
    // to arrive is already that of ChGetRssi, which proves the refusal without waiting for a
    // timeout.
    const QList<QVariantMap> got = peer.take(answered ? 2 : 1);
    QCOMPARE(got.size(), answered ? 2 : 1);
    QCOMPARE(got.first().value("answer").toString(),
             answered ? QStringLiteral("ChGetEasyReport") : QStringLiteral("ChGetRssi"));
}

VELTONIMAR_TEST_MAIN(TestReportCommands)
#include "tst_reportcommands.moc"
