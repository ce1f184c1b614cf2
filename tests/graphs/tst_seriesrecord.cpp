// The run-time data of a drawn series against the real value cache thread and the test
// database: what it asks the cache for, how it takes the answers, and the value in force at a
// time.

#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "graphs/graphmodel.h"
#include "graphs/plotitems.h"
#include "graphs/seriesmodel.h"
#include "graphs/seriesrecord.h"
#include "heldclock.h"
#include "modelfixture.h"
#include "testapplication.h"

#include <QtTest>

#include <qwt_plot.h>

#include <cmath>
#include <memory>

namespace {
using Request = QSharedPointer<SreqCach>;
using Range = QPair<qint64, qint64>; // seconds before now: from, to

// Every range handed to the cache, as it was at the moment it was handed over.
struct AskedRanges
{
    // The signal is connected without a context object, so the lambda runs directly inside the
    // emit. An ask is therefore in the list as soon as the call that caused it returns, and tests
    // can check the size without running the event loop.
    AskedRanges()
    {
        connection = QObject::connect(&cacheProcessor, &CacheProcessor::sigGetDataFromCache,
                                      [this](const Request &r) {
                                          // The request is shared with the cache, and a record may
                                          // later write a new range into the same object. The ends
                                          // are copied under its mutex here, so earlier entries
                                          // keep the range they had when asked.
                                          QMutexLocker lock(&r->mutex);
                                          asked.append({r->objectID, {r->from, r->to}});
                                      });
    }
    // The lambda captures this and no receiver object limits its life, so the connection has to be
    // cut here. Otherwise a later ask would write into a destroyed list.
    ~AskedRanges() { QObject::disconnect(connection); }
    QList<QPair<int, QPair<QDateTime, QDateTime>>> asked;
    QMetaObject::Connection connection;
};
} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so the channel,
// series, plot and running cache are new every time. The fixture, the clock and the value ids last
// for the whole run.
class TestSeriesRecord : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void liveRecordAsksTheHeldSpanOnceThenTheLastHourOnce();
    void fixedPeriodIsWidenedOnlyWhenItStartsInsideTheHeldSpan_data();
    void fixedPeriodIsWidenedOnlyWhenItStartsInsideTheHeldSpan();
    void answerBecomesUnitValuesWithBreaksAndExtremes_data();
    void answerBecomesUnitValuesWithBreaksAndExtremes();
    void recordsOfOneChannelOverOtherPeriodsKeepTheirOwnPoints();
    void onlyTheAnswerToTheRangeAskedLastIsApplied();
    void valueAtTimeGivesThePointInForce_data();
    void valueAtTimeGivesThePointInForce();
    void valueAtTimeWalksForwardFromTheIndexItGaveBack();
    void discreteStatesAndMissingValuesInTheLabel();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Counted from the held clock and not from the system time, so that a time computed when a
    // record is built and one computed in a later check name the same second.
    QDateTime before(qint64 seconds) const { return clock->now().addSecs(-seconds); }
    uint secondsBefore(qint64 seconds) const { return uint(before(seconds).toSecsSinceEpoch()); }
    // Each point is a pair of seconds before now and the raw stored number, which is in hundredths
    // of the unit: 2345 is drawn as 23.45. A larger first number means an older point.
    bool storeValues(int channel, const QList<QPair<qint64, int>> &points);
    // Waiting has to run the event loop, because a record takes its answer there and not in its
    // constructor. Gives false if nothing was loaded within ten seconds.
    static bool waitLoaded(SSeriesRecord &record)
    {
        return QTest::qWaitFor([&record] { return record.isLoaded(); }, 10000);
    }

    ModelFixture fixture;
    std::unique_ptr<HeldClock> clock;
    IChannel *temperature = nullptr;
    SeriesModel *series = nullptr;
    QwtPlot *plot = nullptr;
    // Goes on counting across tests, although init() empties the table each time, so no id is used
    // twice in one run.
    int nextValueId = 1;
};

void TestSeriesRecord::initTestCase()
{
    REQUIRE_TEST_SERVER();
    registerCacheRequestType();
    // setUp() reports a failure as text; an empty string means the fixture is ready.
    const QString failed = fixture.setUp(QStringLiteral("seriesrecord"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    // Whole seconds, as the cache's times are.
    clock = std::make_unique<HeldClock>(
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()));
}

// The order matters: the old rows go while the cache is not running, then the cache is started,
// and only after that are the channel and its series created. A record built in a test thus finds
// an empty history, apart from what the test stores itself.
void TestSeriesRecord::init()
{
    QVERIFY(fixture.db->adminExec(QStringLiteral("DELETE FROM channelvalues")));
    forgetChannelValueIds();
    DBConnector::instance()->setConnected(true);
    CacheProcessor::start();
    QVERIFY(CacheProcessor::isRunning());
    temperature
        = dynamic_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    QVERIFY(temperature);
    auto *graph = qobject_cast<GraphModel *>(app()->createObject(QStringLiteral("graph")));
    QVERIFY(graph);
    series = graph->createSeriesQuietly(temperature->getId(), nullptr);
    QVERIFY(series);
    plot = new QwtPlot;
}

void TestSeriesRecord::cleanup()
{
    // Records are locals of the test functions, so they are gone before this runs and none
    // outlives the plot it was given. The cache is stopped before the objects are deleted.
    delete plot;
    plot = nullptr;
    QVERIFY(CacheProcessor::stop());
    fixture.deleteObjects(app());
}

void TestSeriesRecord::cleanupTestCase()
{
    clock.reset();
    fixture.tearDown();
}

bool TestSeriesRecord::storeValues(int channel, const QList<QPair<qint64, int>> &points)
{
    // Stops at the first insert that fails; rows already written stay in the table until the next
    // init().
    for (const auto &point : points) {
        if (!fixture.db->adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, "
                                                  "newValue) VALUES(?, ?, ?, ?)"),
                                   {channel, nextValueId++, before(point.first), point.second}))
            return false;
    }
    return true;
}

void TestSeriesRecord::liveRecordAsksTheHeldSpanOnceThenTheLastHourOnce()
{
    AskedRanges ranges;
    // Without a from and a to the record is live. Its first ask reaches back 89940 s, a minute
    // short of 25 hours (90000 s), although its own period is the last hour.
    SSeriesRecord record(series, temperature, plot, QwtPlot::yLeft, false);
    QCOMPARE(ranges.asked.size(), 1);
    QCOMPARE(ranges.asked.at(0).first, temperature->getId());
    QCOMPARE(ranges.asked.at(0).second.first, before(89940));
    QCOMPARE(ranges.asked.at(0).second.second, before(0));

    // New values of the channel ask for the period itself, once for as long as it stays.
    emit temperature->valueUpdated();
    emit temperature->valueUpdated();
    record.onNewValue();
    // Two in all: one from the constructor and one for the three notices together. The held clock
    // does not move, so the period after the second and third notice equals the one already asked
    // for and is not asked again.
    QCOMPARE(ranges.asked.size(), 2);
    QCOMPARE(ranges.asked.at(1).second.first, before(3600));
    QCOMPARE(ranges.asked.at(1).second.second, before(0));
    QVERIFY(waitLoaded(record));
}

void TestSeriesRecord::fixedPeriodIsWidenedOnlyWhenItStartsInsideTheHeldSpan_data()
{
    // All three are seconds before now. The period always ends at 80000, so an askedTo of 0 means
    // the ask was stretched to the present, and 80000 means it was left as given.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("askedFrom");
    QTest::addColumn<qint64>("askedTo");
    QTest::newRow("24 h back: the held span") << qint64(86400) << qint64(89940) << qint64(0);
    // This row and the next enclose the limit: a start at 89999 is still replaced by the held
    // span, a start at 90000 is asked for unchanged.
    QTest::newRow("one second inside") << qint64(89999) << qint64(89940) << qint64(0);
    QTest::newRow("25 h back: exactly") << qint64(90000) << qint64(90000) << qint64(80000);
    QTest::newRow("older: exactly") << qint64(200000) << qint64(200000) << qint64(80000);
}

void TestSeriesRecord::fixedPeriodIsWidenedOnlyWhenItStartsInsideTheHeldSpan()
{
    QFETCH(qint64, start);
    QFETCH(qint64, askedFrom);
    QFETCH(qint64, askedTo);
    AskedRanges ranges;
    SSeriesRecord record(series, temperature, secondsBefore(start), secondsBefore(80000), plot,
                         QwtPlot::yLeft, false);
    QCOMPARE(ranges.asked.size(), 1);
    QCOMPARE(ranges.asked.at(0).second.first, before(askedFrom));
    QCOMPARE(ranges.asked.at(0).second.second, before(askedTo));
    // Widening changes only what is asked of the cache; the record's own period keeps the start it
    // was given.
    QCOMPARE(record.periodFrom, secondsBefore(start));
    QVERIFY(waitLoaded(record));
}

void TestSeriesRecord::answerBecomesUnitValuesWithBreaksAndExtremes_data()
{
    // Raw numbers as stored, in hundredths; -32768 marks a break and comes out as NaN. A break
    // takes a place in the points but has no part in the extremes.
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QList<double>>("drawn"); // NaN for a break
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    const double nan = std::nan("");
    QTest::newRow("a break between two values")
        << QList<int> {2000, -32768, 2100} << QList<double> {20, nan, 21} << 20.0 << 21.0;
    // With 15.5 as both minimum and maximum the value range would have no height, so it is opened
    // by one on each side: 14.5 to 16.5.
    QTest::newRow("one distinct value gets a margin of one")
        << QList<int> {1550, -32768, 1550} << QList<double> {15.5, nan, 15.5} << 14.5 << 16.5;
    // No value ever narrows the extremes, so they keep their starting figures with the minimum
    // above the maximum. Code that reads them must expect this inverted pair.
    QTest::newRow("only breaks") << QList<int> {-32768} << QList<double> {nan} << 32000.0
                                 << -32000.0;
    QTest::newRow("nothing stored") << QList<int> {} << QList<double> {} << 32000.0 << -32000.0;
}

void TestSeriesRecord::answerBecomesUnitValuesWithBreaksAndExtremes()
{
    QFETCH(QList<int>, stored);
    QFETCH(QList<double>, drawn);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QList<QPair<qint64, int>> points;
    // One minute apart, oldest first: three values land at 150000, 149940 and 149880 s before now,
    // all inside the period of 160000 to 100000.
    for (int i = 0; i < stored.size(); ++i)
        points.append({150000 - i * 60, stored.at(i)});
    QVERIFY(storeValues(temperature->getId(), points));

    SSeriesRecord record(series, temperature, secondsBefore(160000), secondsBefore(100000), plot,
                         QwtPlot::yLeft, false);
    QVERIFY(!record.isLoaded());
    // Connected only after construction, yet it sees the one change, since the answer is not
    // applied until waitLoaded() runs the event loop.
    QSignalSpy changed(&record, &SSeriesRecord::changed);
    QVERIFY(waitLoaded(record));
    QCOMPARE(changed.count(), 1);
    // The sizes are checked first, because the loop below reads both vectors by index.
    QCOMPARE(record.values.size(), drawn.size());
    QCOMPARE(record.times.size(), drawn.size());
    for (int i = 0; i < drawn.size(); ++i) {
        QCOMPARE(record.times.at(i), double(secondsBefore(points.at(i).first)));
        // NaN is not equal to itself, so a break is recognised with isnan and not by comparison.
        if (std::isnan(drawn.at(i)))
            QVERIFY2(std::isnan(record.values.at(i)), qPrintable(QString::number(i)));
        else
            QCOMPARE(record.values.at(i), drawn.at(i));
    }
    QCOMPARE(record.minValue, minimum);
    QCOMPARE(record.maxValue, maximum);
    // Breaks count as curve points too: the first row gives 3, not 2.
    QCOMPARE(int(record.curve->dataSize()), drawn.size());
    // The history is held once: the request lets go of its copy.
    QMutexLocker lock(&record.request->mutex);
    QVERIFY(record.request->times.isEmpty());
}

void TestSeriesRecord::recordsOfOneChannelOverOtherPeriodsKeepTheirOwnPoints()
{
    // The first two points fall in the early period (200000 to 170000), the other three in the
    // late one (140000 to 100000), so a mix-up would show in both the number and the values.
    QVERIFY(storeValues(
        temperature->getId(),
        {{190000, 1000}, {180000, 1100}, {130000, 2000}, {120000, 2100}, {110000, 2200}}));
    SSeriesRecord early(series, temperature, secondsBefore(200000), secondsBefore(170000), plot,
                        QwtPlot::yLeft, false);
    SSeriesRecord late(series, temperature, secondsBefore(140000), secondsBefore(100000), plot,
                       QwtPlot::yLeft, false);
    QVERIFY(waitLoaded(early));
    QVERIFY(waitLoaded(late));
    // Each heard the other's answer too; neither took it.
    QTest::qWait(200);
    QCOMPARE(early.values, (QVector<double> {10, 11}));
    QCOMPARE(late.values, (QVector<double> {20, 21, 22}));
    QCOMPARE(int(early.curve->dataSize()), 2);
    QCOMPARE(int(late.curve->dataSize()), 3);

    // A request of someone else for the same channel changes neither.
    QSignalSpy changed(&early, &SSeriesRecord::changed);
    Request other = Request::create();
    other->objectID = temperature->getId();
    other->from = before(140000);
    other->to = before(100000);
    // The spy must exist before the request is handed over, or the answer could be missed.
    QSignalSpy answers(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::getDataFromCache(other);
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Shared pointers compare by the object they point to, so this waits for the answer to
            // this very request and not just for one about the same channel.
            for (const QList<QVariant> &args : qAsConst(answers))
                if (args.first().value<Request>() == other)
                    return true;
            return false;
        },
        10000));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(early.values, (QVector<double> {10, 11}));
}

void TestSeriesRecord::onlyTheAnswerToTheRangeAskedLastIsApplied()
{
    QVERIFY(storeValues(temperature->getId(),
                        {{190000, 1000}, {180000, 1100}, {130000, 2000}, {120000, 2100}}));
    SSeriesRecord record(series, temperature, secondsBefore(200000), secondsBefore(170000), plot,
                         QwtPlot::yLeft, false);
    // The window moves on before the first answer is in: the one request object now names the
    // new range, and every answer the record applies is that range's.
    record.periodFrom = secondsBefore(140000);
    // Only the period fields are changed here; the new range is asked for when onNewValue() finds
    // that the period differs from the last one asked.
    record.periodTo = secondsBefore(100000);
    record.onNewValue();
    QList<QVector<double>> applied;
    // Keeps the points as they are at each change. Looking only at the final state would hide an
    // outdated answer that was applied first and then replaced.
    connect(&record, &SSeriesRecord::changed, this,
            [&applied, &record] { applied.append(record.values); });
    QVERIFY(QTest::qWaitFor([&applied] { return !applied.isEmpty(); }, 10000));
    QTest::qWait(300);
    QCOMPARE(applied.size(), 1);
    // 20 and 21 are the points at 130000 and 120000; the range asked first would have given 10 and
    // 11.
    QCOMPARE(applied.first(), (QVector<double> {20, 21}));
}

void TestSeriesRecord::valueAtTimeGivesThePointInForce_data()
{
    // The points are 1 at 100, 2 at 200 and 3 at 300. A point holds from its own time until the
    // next one, so 150 gives 1. The last holds only at its exact time: 300 gives 3, while 300.5
    // gives -32768, the mark for no value.
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("value");
    QTest::newRow("between the first two") << 150.0 << 1.0;
    QTest::newRow("at the first point") << 100.0 << 1.0;
    QTest::newRow("at a middle point") << 200.0 << 2.0;
    QTest::newRow("at the last point") << 300.0 << 3.0;
    QTest::newRow("before the first") << 50.0 << -32768.0;
    QTest::newRow("after the last") << 300.5 << -32768.0;
    QTest::newRow("long after") << 1000.0 << -32768.0;
}

void TestSeriesRecord::valueAtTimeGivesThePointInForce()
{
    QFETCH(double, time);
    QFETCH(double, value);
    SSeriesRecord record(series, temperature, secondsBefore(200000), secondsBefore(100000), plot,
                         QwtPlot::yLeft, false);
    // Nothing is stored, so the load ends with no points. It has to be finished before times and
    // values are set by hand, or the answer would overwrite them.
    QVERIFY(waitLoaded(record));
    record.times = {100, 200, 300};
    record.values = {1, 2, 3};
    QCOMPARE(record.valueAtTime(time), value);
    // Index 2 stands at time 300, which is too late for most rows. The starting index may only
    // shorten the search, never change its result.
    int start = 2;
    QCOMPARE(record.valueAtTime(time, start), value);
}

void TestSeriesRecord::valueAtTimeWalksForwardFromTheIndexItGaveBack()
{
    SSeriesRecord record(series, temperature, secondsBefore(200000), secondsBefore(100000), plot,
                         QwtPlot::yLeft, false);
    QVERIFY(waitLoaded(record));
    record.times = {100, 200, 300, 400};
    record.values = {1, std::nan(""), 3, 4};
    // The index goes in as the place to start and comes back as the point found, so a caller
    // asking for rising times does not search from the beginning each time.
    int start = 0;
    QCOMPARE(record.valueAtTime(120, start), 1.0);
    QCOMPARE(start, 0);
    // The break at 200 is in force until 300, so 250 gives NaN and not the older value 1.
    QVERIFY(std::isnan(record.valueAtTime(250, start)));
    QCOMPARE(start, 1);
    QCOMPARE(record.valueAtTime(399, start), 3.0);
    QCOMPARE(start, 2);
    QCOMPARE(record.valueAtTime(400, start), 4.0);
    QCOMPARE(start, 3);
    QCOMPARE(record.valueAtTime(500, start), -32768.0);
    // A time past the last point also sets the index back to 0, so the next search starts over.
    QCOMPARE(start, 0);
    // A start past the time asked looks from the beginning.
    start = 3;
    QCOMPARE(record.valueAtTime(150, start), 1.0);
    // Indexes run from 0 to 3 here; one outside them gives the no-value mark and reads nothing.
    QCOMPARE(record.valueAt(4), -32768.0);
    QCOMPARE(record.valueAt(-1), -32768.0);
}

void TestSeriesRecord::discreteStatesAndMissingValuesInTheLabel()
{
    // State codes arrive divided by 100 like other values, so code 3 is 0.03. Its text joins those
    // of codes 1 and 2, and code 5 has none.
    QCOMPARE(SSeriesRecord::discreteStateText(0.0), QStringLiteral("н/а"));
    QCOMPARE(SSeriesRecord::discreteStateText(1 / 100.0), QStringLiteral("а"));
    QCOMPARE(SSeriesRecord::discreteStateText(2 / 100.0), QStringLiteral("ф"));
    QCOMPARE(SSeriesRecord::discreteStateText(3 / 100.0), QStringLiteral("ф+а"));
    QCOMPARE(SSeriesRecord::discreteStateText(0.05), QString());

    // On an axis past the plot's value axes the curve is never attached: no point is found.
    QVERIFY(storeValues(temperature->getId(), {{150000, 2345}}));
    SSeriesRecord record(series, temperature, secondsBefore(160000), secondsBefore(100000), plot, 4,
                         false);
    // The stored point does get loaded, so the dashes in the label come from the unattached curve
    // and not from missing data.
    QVERIFY(waitLoaded(record));
    QVERIFY(!record.curve->plot());
    record.showValueAt(QPoint(10, 10), QStringLiteral(" °C"));
    QCOMPARE(record.valueLabel->text(), QStringLiteral("--- °C"));

    SSeriesRecord drawn(series, temperature, secondsBefore(160000), secondsBefore(100000), plot,
                        QwtPlot::yLeft, false);
    QVERIFY(waitLoaded(drawn));
    plot->resize(400, 300);
    // The curve's x values are seconds since the epoch, so the axis needs the same scale. The new
    // scales take effect with replot().
    plot->setAxisScale(QwtPlot::xBottom, secondsBefore(160000), secondsBefore(100000));
    plot->setAxisScale(QwtPlot::yLeft, 0, 50);
    plot->replot();
    // The position need not be on the point: the point lies a sixth of the way along the time axis
    // and about halfway up, yet a spot in the corner still finds it.
    drawn.showValueAt(QPoint(5, 5), QStringLiteral(" °C"));
    QCOMPARE(drawn.valueLabel->text(), QStringLiteral("23.45 °C"));
}

VELTONIMAR_TEST_MAIN(TestSeriesRecord)
#include "tst_seriesrecord.moc"
