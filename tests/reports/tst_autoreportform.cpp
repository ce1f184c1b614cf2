// The hidden window of automatic graph exports with channels of the test database and the
// real value cache, its timers driven by hand and the clock held: which graph goes first,
// wireless channels whose logs are not in yet, the backlog in pieces, the files and what the
// mailer gets, a graph deleted while its data are awaited, and a window on the same channel.

#include "informers/emailreportsender.h"
#include "journalspy.h"
#include "reportfixture.h"
#include "reports/forms/autoreportform.h"
#include "testapplication.h"
#include "testdevice.h"

#include <QTimer>
#include <QtTest>

// Each test gets a fresh window in Searching. Firing findTimer picks a due graph and moves to
// Checking, checkTimer repeats until the records are loaded or the checks run out, and findTimer
// then performs the export and returns to Searching. The files are written on a worker, so
// isExporting() can stay true after that.
class TestAutoReportForm : public ReportTestCase
{
    Q_OBJECT
public:
    TestAutoReportForm() : ReportTestCase(QStringLiteral("autoreportform")) { }
    static void initMain()
    {
        // File names contain local times such as 2025_03_07_07_05, so the zone is fixed to get the
        // same names on every machine.
        ReportFixture::fixZone();
        useTestSettingsName(QStringLiteral("tst_autoreportform"));
    }

private slots:
    void lowerIdIsExportedFirstAndTheOtherOnTheNextSearch();
    void wirelessChannelsWithoutTheirLogsPostpone_data();
    void wirelessChannelsWithoutTheirLogsPostpone();
    void backlogGoesOutInPiecesOfThirtyOneDays();
    void periodLongerThanThirtyOneDaysGoesOutWhole();
    void graphDeletedWhileItsDataAreAwaitedGoesBackToSearching();
    void seriesThatNeverLoadsExportsNothing();
    void visibleWindowOnTheChannelKeepsItsCurve();

private:
    void setUpCase() override;
    void setUpTest() override;
    void tearDownTest() override;
    // Returns null once the window has deleted the timer, which the test of a deleted graph relies
    // on.
    QTimer *timer(const char *name) const { return form->findChild<QTimer *>(QLatin1String(name)); }
    void fire(const char *name)
    {
        // A timer the window has stopped must not be fired by hand, as that would drive a step it
        // never scheduled.
        QTimer *t = timer(name);
        QVERIFY2(t && t->isActive(), name);
        // QTimer::timeout is a private signal and cannot be emitted from here, so it is invoked by
        // name.
        QMetaObject::invokeMethod(t, "timeout");
    }
    // Checks every 3 s until the records are loaded, then the export step.
    void runToExport();
    // Makes a graph whose next export is counted from the given last time; it is due once a whole
    // period has passed since then.
    GraphModel *dueGraph(const QString &caption, IChannel *channel, qint64 period,
                         const QDateTime &last);

    AutoReportForm *form = nullptr;
};

void TestAutoReportForm::setUpCase()
{
    // An hour between runs keeps the mailer from taking the reports before a test has looked at
    // them.
    EmailReportSender::instance()->setInterval(3600 * 1000);
}

void TestAutoReportForm::setUpTest()
{
    form = new AutoReportForm;
    QVERIFY(!form->isVisible());
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
    // The search interval is checked here because the same timer later carries the shorter export
    // step too.
    QCOMPARE(timer("findTimer")->interval(), AutoReportForm::searchIntervalMs);
}

void TestAutoReportForm::tearDownTest()
{
    delete form;
    form = nullptr;
}

GraphModel *TestAutoReportForm::dueGraph(const QString &caption, IChannel *channel, qint64 period,
                                         const QDateTime &last)
{
    GraphModel *graph = fixture.graph(app(), caption, {channel});
    graph->setAutoExportXlsx(true);
    graph->setAutoExportPdf(true);
    // The template starts from the folder given here, and the exports land in a subfolder named
    // after the caption, such as out/Первый.
    graph->setAutoExportTemplate(graph->makeAutoExportTemplate(path(QStringLiteral("out"))));
    // The longest period used here, 40 days or 3456000 seconds, fits an int easily.
    graph->setAutoExportPeriod(int(period));
    graph->setAutoExportLastTime(last);
    // Switched on last, when the period and the last time are already in place.
    graph->setAutoExportEnabled(true);
    return graph;
}

void TestAutoReportForm::runToExport()
{
    // The caller must have fired findTimer on a due graph first.
    QCOMPARE(form->state(), AutoReportForm::State::Checking);
    // Twelve rounds are one more than the eleven checks the window makes before it gives up, so
    // the loop ends by a change of state.
    for (int i = 0; i < 12 && form->state() == AutoReportForm::State::Checking; ++i) {
        // The first check runs at once; only later ones wait for the series, so the window is also
        // seen checking before its data are known to be there.
        if (i > 0)
            QVERIFY(waitSeriesLoaded(form));
        QCOMPARE(timer("checkTimer")->interval(), AutoReportForm::checkIntervalMs);
        fire("checkTimer");
    }
    QCOMPARE(form->state(), AutoReportForm::State::Exporting);
    // findTimer now carries the short delay before the export and gets its search interval back
    // after it.
    QCOMPARE(timer("findTimer")->interval(), AutoReportForm::exportDelayMs);
    fire("findTimer");
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
    QCOMPARE(timer("findTimer")->interval(), AutoReportForm::searchIntervalMs);
    // The files are written on a worker; the schedule moves on when they are whole.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isExporting(), 60000);
}

void TestAutoReportForm::lowerIdIsExportedFirstAndTheOtherOnTheNextSearch()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    QVERIFY(fixture.storeRamp(t->getId(), ReportFixture::start().addSecs(-3600),
                              ReportFixture::start(), 300, 2000, 10));
    // Both graphs have a period of one hour and the same last time, so they fall due together and
    // only the id can decide.
    const QDateTime last = ReportFixture::start().addSecs(-3600);
    GraphModel *first = dueGraph(QStringLiteral("Первый"), t, 3600, last);
    GraphModel *second = dueGraph(QStringLiteral("Второй"), t, 3600, last);
    // The list's own order must not decide.
    first->setOrder(second->getId() + 10);
    // The same number is the key under which the mailer's pending reports are looked up below.
    first->setAutoExportEmailClients(5151);
    // The test means nothing unless the graph made first also has the lower id.
    QVERIFY(first->getId() < second->getId());

    fire("findTimer");
    QCOMPARE(form->reportedGraph(), first);
    QVERIFY(!form->isVisible());
    runToExport();
    // The clock stands at 08:05 and the period is one hour, so the name carries its start, 07_05.
    const QString base = path(QStringLiteral("out/Первый/2025_03_07_07_05"));
    // In the order the mail lists and attaches them.
    const QStringList files = {base + ".png", base + ".xlsx", base + "_.pdf"};
    for (const QString &file : files)
        QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    QCOMPARE(
        EmailReportSender::instance()->pendingReports().value(5151).value(QStringLiteral("Первый")),
        files);
    // The schedule moves to the end of the exported period, which here is the held clock time.
    QCOMPARE(first->getAutoExportLastTime(), ReportFixture::start());
    // One search exports one graph; the other is still due and has to wait for the next search.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/Второй"))));

    fire("findTimer");
    QCOMPARE(form->reportedGraph(), second);
    runToExport();
    QVERIFY(QFileInfo(path(QStringLiteral("out/Второй/2025_03_07_07_05.xlsx"))).size() > 0);
    // Nothing is due any more.
    fire("findTimer");
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
}

void TestAutoReportForm::wirelessChannelsWithoutTheirLogsPostpone_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<bool>("postponed");
    // The limit lies between this row and the next: 98 percent postpones the export and 99 lets it
    // through.
    QTest::newRow("98 % holds the graph back") << 98 << false << true;
    QTest::newRow("99 % passes") << 99 << false << false;
    // Even 10 percent does not hold the graph back when the channel is lost.
    QTest::newRow("a lost channel passes whatever its log") << 10 << true << false;
}

void TestAutoReportForm::wirelessChannelsWithoutTheirLogsPostpone()
{
    QFETCH(int, percent);
    QFETCH(bool, lost);
    QFETCH(bool, postponed);
    TestDevice gateway(900001, QStringLiteral("deviceRf"), QStringLiteral("Шлюз"));
    IChannel *wired = fixture.channel(app(), "channel_temperature", QStringLiteral("Проводной"));
    IChannel *rf = fixture.channel(app(), "channel_temperature", QStringLiteral("Радио 7"));
    // Attaching the channel to a deviceRf gateway is what sets it apart from the wired one.
    rf->setDevice(&gateway, 0);
    QCOMPARE(rf->getDevice(), &gateway);
    rf->setLogPercentLoaded(percent);
    if (lost)
        rf->setValue(0, false, 0);
    // Confirms the precondition both ways: display state 4 in the lost row and some other state in
    // the rest.
    QCOMPARE(rf->getDisplayState() == 4, lost);
    GraphModel *graph = fixture.graph(app(), QStringLiteral("Радио"), {wired, rf});
    graph->setAutoExportTemplate(graph->makeAutoExportTemplate(path(QStringLiteral("rf"))));
    graph->setAutoExportPeriod(3600);
    graph->setAutoExportLastTime(ReportFixture::start().addSecs(-3600));
    graph->setAutoExportEnabled(true);

    // Created just before the search, so it holds only what the search writes to the journal.
    JournalSpy journal;
    fire("findTimer");
    if (postponed) {
        QCOMPARE(form->state(), AutoReportForm::State::Searching);
        // A postponed graph is tried again 900 seconds later, at 08:20 by the held clock.
        QCOMPARE(graph->getAutoExportRetryTime(), ReportFixture::start().addSecs(900));
        QVERIFY(!graph->isAutoExportTime());
        // One entry, naming only the wireless channel; the wired one in the same graph is not
        // blamed.
        QCOMPARE(journal.texts(),
                 QStringList {QStringLiteral("Отчет не создан, Радио 7: данные не все загружены "
                                             "из прибора.")});
    } else {
        QCOMPARE(form->state(), AutoReportForm::State::Checking);
        QCOMPARE(form->reportedGraph(), graph);
        QVERIFY(journal.texts().isEmpty());
    }
    // The gateway is local to this test, so the channel lets go of it before it is destroyed.
    rf->setDevice(nullptr, 0);
}

void TestAutoReportForm::backlogGoesOutInPiecesOfThirtyOneDays()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    const QDateTime last = ReportFixture::at(2025, 1, 26, 0, 0); // 40 days and 8 hours ago
    QVERIFY(fixture.storeRamp(t->getId(), last, ReportFixture::start(), 6 * 3600, 2000, 1));
    GraphModel *graph = dueGraph(QStringLiteral("Долг"), t, 86400, last);
    // Forty whole days after 26 January is 7 March at midnight; the eight hours since then do not
    // make another full day.
    QCOMPARE(graph->getAutoExportNextTime(), ReportFixture::at(2025, 3, 7, 0, 0));

    fire("findTimer");
    runToExport();
    // 31 days from the last export: its own start in the name, the last time at its end.
    const QString first = path(QStringLiteral("out/Долг/2025_01_26_00_00.xlsx"));
    QVERIFY2(QFileInfo(first).size() > 0, qPrintable(first));
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::at(2025, 2, 26, 0, 0));
    QCOMPARE(form->getViewStart(), last);
    QCOMPARE(form->getViewEnd(), ReportFixture::at(2025, 2, 26, 0, 0));
    // Still due: the next daily export after 26 February lies in the past, so the following search
    // takes the same graph again.
    QVERIFY(graph->isAutoExportTime());

    fire("findTimer");
    runToExport();
    // The second piece covers the 9 days left, from 26 February to 7 March.
    QVERIFY(QFileInfo(path(QStringLiteral("out/Долг/2025_02_26_00_00.xlsx"))).size() > 0);
    // It ends at midnight and not at the current 08:05, because only whole periods are exported.
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::at(2025, 3, 7, 0, 0));
    QVERIFY(!graph->isAutoExportTime());
}

void TestAutoReportForm::periodLongerThanThirtyOneDaysGoesOutWhole()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    const QDateTime last = ReportFixture::start().addDays(-40);
    GraphModel *graph = dueGraph(QStringLiteral("Квартал"), t, 40 * 86400, last);
    // The limit of 31 days splits a backlog of several periods but not a single period, so the
    // piece ends 40 days after the last export.
    QCOMPARE(graph->getAutoExportPieceEnd(), ReportFixture::start());
    fire("findTimer");
    runToExport();
    QCOMPARE(form->getViewStart(), last);
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start());
}

void TestAutoReportForm::graphDeletedWhileItsDataAreAwaitedGoesBackToSearching()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph
        = dueGraph(QStringLiteral("Уходит"), t, 3600, ReportFixture::start().addSecs(-3600));
    fire("findTimer");
    QCOMPARE(form->state(), AutoReportForm::State::Checking);
    // Deleted in mid-check, so the window must drop its pointer at once and not at the next timer.
    app()->delObject(graph, nullptr);
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
    QVERIFY(!form->reportedGraph());
    QVERIFY(!form->getGraphModel());
    // The check timer must be gone and not merely stopped, while findTimer keeps the search going.
    QVERIFY(!timer("checkTimer"));
    QVERIFY(timer("findTimer")->isActive());
    // A new search must cope with the graph being gone and find nothing to do.
    fire("findTimer");
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/Уходит"))));
}

void TestAutoReportForm::seriesThatNeverLoadsExportsNothing()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    GraphModel *graph
        = dueGraph(QStringLiteral("Молчит"), t, 3600, ReportFixture::start().addSecs(-3600));
    // With the cache processor stopped no records arrive, so the series stays unloaded through
    // every check.
    QVERIFY(CacheProcessor::stop());
    fire("findTimer");
    // Eleven checks at most, then the export step, which writes nothing.
    int checks = 0;
    // The limit of 20 only keeps a window that never gives up from hanging the test.
    while (form->state() == AutoReportForm::State::Checking && checks < 20) {
        fire("checkTimer");
        ++checks;
    }
    QCOMPARE(checks, 11);
    fire("findTimer");
    QCOMPARE(form->state(), AutoReportForm::State::Searching);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/Молчит"))));
    // The last time stays put, so the same period is still owed and no data are skipped.
    QCOMPARE(graph->getAutoExportLastTime(), ReportFixture::start().addSecs(-3600));
    // The next attempt is put off by 900 seconds, as it is for missing logs.
    QCOMPARE(graph->getAutoExportRetryTime(), ReportFixture::start().addSecs(900));
}

void TestAutoReportForm::visibleWindowOnTheChannelKeepsItsCurve()
{
    IChannel *t = fixture.channel(app(), "channel_temperature", QStringLiteral("Т1"));
    QVERIFY(fixture.storeRamp(t->getId(), ReportFixture::start().addDays(-3),
                              ReportFixture::start(), 600, 2000, 1));
    GraphModel *shown = fixture.graph(app(), QStringLiteral("На экране"), {t});
    GraphForm window;
    window.show();
    window.setGraphModel(shown, false);
    QVERIFY(waitSeriesLoaded(&window));
    // The pointer is kept to show later that the window still uses the same record object and not
    // a replacement.
    SSeriesRecord *live = window.getSeriesRecords().value(t->getId());
    // A copy of the vector keeps its contents even if the live record is changed later.
    const QVector<double> times = live->times;
    QVERIFY(!times.isEmpty());

    // Uses the same channel with a range of its own, three days, so both windows ask the cache for
    // the same series.
    GraphModel *exported
        = dueGraph(QStringLiteral("Отчет"), t, 3 * 86400, ReportFixture::start().addDays(-3));
    fire("findTimer");
    runToExport();
    QVERIFY(QFileInfo(path(QStringLiteral("out/Отчет/2025_03_04_08_05.xlsx"))).size() > 0);
    // The answers of the export's three days went to its own records only.
    QCoreApplication::processEvents();
    // Two separate checks: the record was not replaced, and its times were not altered in place.
    QCOMPARE(window.getSeriesRecords().value(t->getId()), live);
    QCOMPARE(live->times, times);
    QCOMPARE(exported->getAutoExportLastTime(), ReportFixture::start());
}

VELTONIMAR_TEST_MAIN(TestAutoReportForm)
#include "tst_autoreportform.moc"
