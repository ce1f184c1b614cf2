// The automatic-export schedule of a graph and the names of its export files, with the clock
// seam, a working folder of the test's own and a fixed time zone.

#include "graphs/graphmodel.h"
#include "heldclock.h"
#include "testapplication.h"

#include <QtTest>

#include <memory>

namespace {
// Periods reach the model as int seconds, which is why rows built from this qint64 cast it back to
// int.
constexpr qint64 day = 86400;
// 2025-01-10 00:00:00 UTC, a boundary of the daily periods that start at 0.
constexpr qint64 base = 1736467200;
} // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts from a fresh GraphModel
// and cannot see the times another row set.
class TestGraphSchedule : public QObject
{
    Q_OBJECT
public:
    // The zone has to be set before the first local time is worked out, since the expected file
    // names hold the local hour: base is 03:00 here, not 00:00.
    static void initMain()
    {
        // Local time is Moscow's (UTC+3 all year) for every name the test computes.
        qputenv("TZ", "Europe/Moscow");
    }

private slots:
    void init();
    void cleanup();
    void dueAndNextFollowThePeriods_data();
    void dueAndNextFollowThePeriods();
    void backlogEndsInPiecesOfWholePeriods_data();
    void backlogEndsInPiecesOfWholePeriods();
    void nextTimeSetsTheLastTimeOnePeriodBefore();
    void invalidLastTimeIsRefused();
    void defaultTemplateNamesTheFileOfThePeriodStart();
    void fileNameTakesTheFormatOfTheFlagAndStoresNothing_data();
    void fileNameTakesTheFormatOfTheFlagAndStoresNothing();
    void templateOfAFolderGetsSeparatorAndExtension_data();
    void templateOfAFolderGetsSeparatorAndExtension();
    void graphNameIsOneFolderWithItsTokensReplaced_data();
    void graphNameIsOneFolderWithItsTokensReplaced();

private:
    std::unique_ptr<GraphModel> graph;
    QString workDir = QStringLiteral("/home/operator/velto");
};

void TestGraphSchedule::init()
{
    graph.reset(new GraphModel);
    graph->setGraphName(QStringLiteral("Склад"));
    // The source is set on the class, not on this graph, and the lambda reads workDir through
    // this. cleanup() therefore has to replace it, or it would outlive the test object.
    GraphModel::setWorkingDirSource([this] { return workDir; });
}

void TestGraphSchedule::cleanup()
{
    GraphModel::setWorkingDirSource({});
    graph.reset();
}

// The expected next time is last plus the whole periods that have passed, and at least one. An
// export is due once that time is reached, if the schedule is on, the retry time has come and the
// period is positive.
void TestGraphSchedule::dueAndNextFollowThePeriods_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("period");
    QTest::addColumn<qint64>("retry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("due");
    QTest::addColumn<qint64>("next");

    const int p = 3600;
    QTest::newRow("one second early")
        << base + p - 1 << base << p << qint64(0) << true << false << base + p;
    QTest::newRow("at the boundary")
        << base + p << base << p << qint64(0) << true << true << base + p;
    // 7205 seconds have passed, which is two whole periods, so next is base + 7200; the boundary
    // at base + 3600 is not made up for separately.
    QTest::newRow("two periods and a bit: the latest boundary")
        << base + 2 * p + 5 << base << p << qint64(0) << true << true << base + 2 * p;
    QTest::newRow("many periods skipped")
        << base + 10 * p + 7 << base << p << qint64(0) << true << true << base + 10 * p;
    // Counting daily periods from 0 lands on midnight UTC, which is 03:00 in the test's zone, so
    // the schedule does not follow local midnight.
    QTest::newRow("last 0, daily: last midnight UTC")
        << base + 5 * 3600 << qint64(0) << int(day) << qint64(0) << true << true << base;
    // Switching off stops the export from being due, but the next time is still worked out as if
    // it were on.
    QTest::newRow("switched off") << base + 2 * p << base << p << qint64(0) << false << false
                                  << base + 2 * p;
    // The retry time, 900 seconds after the boundary, only holds the export back; next stays at
    // the boundary.
    QTest::newRow("before the retry time")
        << base + p << base << p << base + p + 900 << true << false << base + p;
    QTest::newRow("at the retry time")
        << base + p + 900 << base << p << base + p + 900 << true << true << base + p;
    // Without a positive period there is nothing to add or divide by, and next falls back to the
    // last time itself.
    QTest::newRow("period 0 is never due")
        << base + p << base << 0 << qint64(0) << true << false << base;
    QTest::newRow("negative period is never due")
        << base + p << base << -5 << qint64(0) << true << false << base;
    // Second counts beyond 32 bits must not wrap into "due on every pass".
    QTest::newRow("last before 1970: due, next the latest boundary")
        << base + 30 << qint64(-3 * p) << p << qint64(0) << true << true
        << base + 30 - ((base + 30 + 3 * p) % p);
    // The last time lies ahead of the clock, so no period has passed and next is 4294967196 + 3600
    // = 4294970796, which no longer fits in 32 unsigned bits.
    QTest::newRow("last near the end of 32 bits: not due, next last + period")
        << base << qint64(4294967296LL - 100) << p << qint64(0) << true << false
        << qint64(4294967296LL - 100) + p;
}

void TestGraphSchedule::dueAndNextFollowThePeriods()
{
    QFETCH(qint64, now);
    QFETCH(qint64, last);
    QFETCH(int, period);
    QFETCH(qint64, retry);
    QFETCH(bool, enabled);
    QFETCH(bool, due);
    QFETCH(qint64, next);
    HeldClock clock(QDateTime::fromSecsSinceEpoch(now));
    graph->setAutoExportEnabled(enabled);
    graph->setAutoExportPeriod(period);
    graph->setAutoExportLastTime(QDateTime::fromSecsSinceEpoch(last));
    graph->setAutoExportRetryTime(QDateTime::fromSecsSinceEpoch(retry));
    QCOMPARE(graph->isAutoExportTime(), due);
    QCOMPARE(graph->getAutoExportNextTime().toSecsSinceEpoch(), next);
    // Seconds since the epoch are the same for a UTC and a local QDateTime, so the comparison
    // above cannot tell them apart and the time spec needs its own check.
    QCOMPARE(graph->getAutoExportNextTime().timeSpec(), Qt::LocalTime);
}

// A piece ends at the next time unless that is more than 31 days after the last time. Then it ends
// after as many whole periods as fit into 31 days, but never fewer than one.
void TestGraphSchedule::backlogEndsInPiecesOfWholePeriods_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("period");
    QTest::addColumn<qint64>("end");
    QTest::newRow("no backlog: the next time") << base + day + 5 << base << int(day) << base + day;
    QTest::newRow("40 days daily: 31 days first")
        << base + 40 * day + 7 << base << int(day) << base + 31 * day;
    QTest::newRow("the rest of it: up to the next time")
        << base + 40 * day + 7 << base + 31 * day << int(day) << base + 40 * day;
    // 31 days are 744 hours. Counting them from the last time keeps the half-hour offset of 1800
    // seconds, so later pieces still meet the schedule's boundaries.
    QTest::newRow("hourly: 744 hours, in the schedule's phase")
        << base + 40 * day + 7 << base + 1800 << 3600 << base + 1800 + 744 * 3600;
    // No whole period fits into 31 days, so the piece is one period of 40 days, although two have
    // passed.
    QTest::newRow("a period over 31 days goes out whole, one at a time")
        << base + 80 * day << base << int(40 * day) << base + 40 * day;
}

void TestGraphSchedule::backlogEndsInPiecesOfWholePeriods()
{
    QFETCH(qint64, now);
    QFETCH(qint64, last);
    QFETCH(int, period);
    HeldClock clock(QDateTime::fromSecsSinceEpoch(now));
    graph->setAutoExportPeriod(period);
    graph->setAutoExportLastTime(QDateTime::fromSecsSinceEpoch(last));
    QTEST(graph->getAutoExportPieceEnd().toSecsSinceEpoch(), "end");
}

void TestGraphSchedule::nextTimeSetsTheLastTimeOnePeriodBefore()
{
    // The period goes in first because the last time is worked out from it: base - 7200 =
    // 1736460000.
    graph->setAutoExportPeriod(7200);
    graph->setAutoExportNextTime(QDateTime::fromSecsSinceEpoch(base));
    QCOMPARE(graph->getAutoExportLastTime().toSecsSinceEpoch(), base - 7200);
}

void TestGraphSchedule::invalidLastTimeIsRefused()
{
    graph->setAutoExportLastTime(QDateTime::fromSecsSinceEpoch(base));
    graph->setAutoExportLastTime(QDateTime());
    QCOMPARE(graph->getAutoExportLastTime().toSecsSinceEpoch(), base);
    graph->setAutoExportEnabled(true);
    // Ten seconds after the kept last time nothing should be due. The period is not set here, so
    // this relies on the model's default.
    HeldClock clock(QDateTime::fromSecsSinceEpoch(base + 10));
    QVERIFY(!graph->isAutoExportTime());
}

void TestGraphSchedule::defaultTemplateNamesTheFileOfThePeriodStart()
{
    // Binding the graph makes the default template absolute and takes xlsx from its suffix.
    QVERIFY(!graph->getAutoExportXlsx());
    // An empty folder stands for the default one. The call also stores its result and switches the
    // format flag, so the getters below are read after it.
    const QString made = graph->makeAutoExportTemplate(QString());
    QCOMPARE(made,
             workDir + QStringLiteral("/AutoExport/") + GraphModel::namePattern()
                 + QStringLiteral(".xlsx"));
    QCOMPARE(graph->getAutoExportTemplate(), made);
    QVERIFY(graph->getAutoExportXlsx());
    QCOMPARE(graph->getAutoExportFolder(), workDir + QStringLiteral("/AutoExport/"));

    const QDateTime last(QDate(2025, 3, 7), QTime(8, 5), Qt::LocalTime);
    graph->setAutoExportLastTime(last);
    // The clock stands at 09:05 while the expected name says 08_05: the name comes from the last
    // time, where the period starts.
    HeldClock clock(last.addSecs(3600));
    QCOMPARE(graph->getAutoExportFileName(),
             workDir + QStringLiteral("/AutoExport/Склад/2025_03_07_08_05.xlsx"));
    // Absolute now: a second binding changes nothing.
    QCOMPARE(graph->makeAutoExportTemplate(QString()), made);
}

// The suffix in each stored template differs from the flag or agrees with it, and the expected
// name follows the flag either way.
void TestGraphSchedule::fileNameTakesTheFormatOfTheFlagAndStoresNothing_data()
{
    QTest::addColumn<QString>("storedTemplate");
    QTest::addColumn<bool>("xlsx");
    QTest::addColumn<QString>("fileName");
    const QString pattern = GraphModel::namePattern();
    QTest::newRow("absolute, xml") << QStringLiteral("/data/exp/") + pattern + ".xlsx" << false
                                   << "/data/exp/Склад/2025_03_07_08_05.xml";
    QTest::newRow("absolute, xlsx") << QStringLiteral("/data/exp/") + pattern + ".xml" << true
                                    << "/data/exp/Склад/2025_03_07_08_05.xlsx";
    QTest::newRow("relative before any binding keeps the flag")
        << QStringLiteral("./AutoExport/") + pattern + ".xlsx" << true
        << "/home/operator/velto/AutoExport/Склад/2025_03_07_08_05.xlsx";
    QTest::newRow("parent folder is resolved as a path") << QStringLiteral("../shared/") + pattern
            + ".xlsx" << false << "/home/operator/shared/Склад/2025_03_07_08_05.xml";
}

void TestGraphSchedule::fileNameTakesTheFormatOfTheFlagAndStoresNothing()
{
    QFETCH(QString, storedTemplate);
    QFETCH(bool, xlsx);
    QFETCH(QString, fileName);
    graph->setAutoExportTemplate(storedTemplate);
    graph->setAutoExportXlsx(xlsx);
    // The 9 seconds must not show in the name, which stops at the minutes.
    const QDateTime last(QDate(2025, 3, 7), QTime(8, 5, 9), Qt::LocalTime);
    graph->setAutoExportLastTime(last);
    HeldClock clock(last.addSecs(60));
    QCOMPARE(graph->getAutoExportFileName(), fileName);
    QCOMPARE(graph->getAutoExportTemplate(), storedTemplate);
    QCOMPARE(graph->getAutoExportXlsx(), xlsx);
}

// Only a relative folder makes the call store its result and take the flag from the suffix. An
// absolute one just gets the missing parts, with the extension the flag asks for.
void TestGraphSchedule::templateOfAFolderGetsSeparatorAndExtension_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("xlsx");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("xlsxAfter");
    const QString pattern = GraphModel::namePattern();
    QTest::newRow("folder without separator")
        << "/srv/reports" << false << "/srv/reports/" + pattern + ".xml" << false << false;
    QTest::newRow("backslash counts as separator")
        << "D:\\reports\\" << true << "D:\\reports\\" + pattern + ".xlsx" << false << true;
    QTest::newRow("relative folder without suffix becomes xml and is stored")
        << "./out" << true << "/home/operator/velto/out/" + pattern + ".xml" << true << false;
}

void TestGraphSchedule::templateOfAFolderGetsSeparatorAndExtension()
{
    QFETCH(QString, folder);
    QFETCH(bool, xlsx);
    QFETCH(QString, result);
    QFETCH(bool, stored);
    QFETCH(bool, xlsxAfter);
    graph->setAutoExportXlsx(xlsx);
    // Read before the call, because the call itself may replace the stored template.
    const QString before = graph->getAutoExportTemplate();
    QCOMPARE(graph->makeAutoExportTemplate(folder), result);
    QCOMPARE(graph->getAutoExportTemplate(), stored ? result : before);
    QCOMPARE(graph->getAutoExportXlsx(), xlsxAfter);
}

// The graph's name becomes a single folder under /exp. Tokens in it are replaced with the period's
// own times, so "Т%S_START%" gives "Т09" for a start at 08:05:09.
void TestGraphSchedule::graphNameIsOneFolderWithItsTokensReplaced_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Цех 1"
                           << "Цех 1"
                           << "2025_03_07_08_05.xlsx";
    QTest::newRow("seconds token in the name") << "Т%S_START%"
                                               << "Т09"
                                               << "2025_03_07_08_05.xlsx";
    // The stop is one period after the start, 08:05:09 + 3600 s = 09:05:09, hence the hour 09.
    QTest::newRow("stop token in the name, any case") << "до %h_stop%"
                                                      << "до 09"
                                                      << "2025_03_07_08_05.xlsx";
    QTest::newRow("separators cannot leave the folder") << "../../etc/x"
                                                        << ".._.._etc_x"
                                                        << "2025_03_07_08_05.xlsx";
    // Left as it is, ".." would resolve to the parent of /exp; the leading underscore makes it an
    // ordinary folder name.
    QTest::newRow("dots alone") << ".."
                                << "_.."
                                << "2025_03_07_08_05.xlsx";
}

void TestGraphSchedule::graphNameIsOneFolderWithItsTokensReplaced()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    graph->setGraphName(name);
    graph->setAutoExportTemplate(QStringLiteral("/exp/") + GraphModel::namePattern()
                                 + QStringLiteral(".xlsx"));
    graph->setAutoExportXlsx(true);
    // The stop token needs the period, so this must stay at one hour for the "до 09" row to hold.
    graph->setAutoExportPeriod(3600);
    const QDateTime last(QDate(2025, 3, 7), QTime(8, 5, 9), Qt::LocalTime);
    graph->setAutoExportLastTime(last);
    HeldClock clock(last.addSecs(120));
    QCOMPARE(graph->getAutoExportFileName(), QStringLiteral("/exp/") + folder + "/" + file);
}

VELTONIMAR_TEST_MAIN(TestGraphSchedule)
#include "tst_graphschedule.moc"
