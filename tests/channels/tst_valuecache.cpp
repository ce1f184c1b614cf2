/*
 * Drives the channel value cache from the main thread against a real test database and checks both
 * what reaches the channelvalues table and what later range requests are answered. A test hands a
 * shared request to CacheProcessor, waits until a reply signal brings back the same pointer, then
 * reads the result fields out of that request. Rows inserted directly by SQL bypass the cache, so
 * whether an answer contains them shows if it came from the table or from memory. Times are
 * written as seconds before one fixed "now", which the overridden clock returns too. Each test
 * starts with an empty value table and a freshly started cache thread.
 */
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "modelschema.h"
#include "recorders.h"
#include "testdb.h"

#include <QtTest>

#include <memory>

using Request = QSharedPointer<SreqCach>;

class TstValueCache : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs initTestCase and cleanupTestCase once, and init and cleanup around each test
    // function, also around each data row of a data-driven one. The tests run in the order they
    // are declared here.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void addedValuesReachTheValueTableThroughTheCacheThread();
    void newIdsContinueAboveTheLargestStoredId();
    void valuesOutsideTheValueColumnAreClampedAndLogged_data();
    void valuesOutsideTheValueColumnAreClampedAndLogged();
    void requestWithUnequalVectorsIsAnsweredButNeitherWrittenNorHeld();
    void failedInsertIsNeitherHeldNorAnsweredAsStored();
    void firstRangeLoadsTheWindowAndLaterRangesInsideItComeFromMemory();
    void firstRangeHoldingTheWindowHoldsItsPointsForLaterRanges();
    void rangeStartingAtOrBeforeTheFirstHeldPointComesFromTheDatabase();
    void heldPointAtTheRangeStartIsLeftOutOfAMemoryAnswer();
    void singlePointOlderThanTheNewestIsHeldInTimeOrder();
    void batchOfAscendingPointsMakesTheNextRangeReload();
    void findAndClearCacheMakesTheNextRangeReload();
    void clearAllCacheDropsEverySeries();
    void cacheOnlyAddIsHeldButNotWritten();
    void rangeWithoutDatabaseConnectionIsAnsweredOnceWithoutPoints();
    void rangeForChannelBelowOneIsNotAnswered();
    void rangeOfRemoteClientIsAnsweredOnTheRemoteSignal();
    void nodeLogWritesAndCacheThreadNeverTakeTheSameId();
    void orderlyStopWritesEverythingQueuedAndEndsTheThread();
    void requestsAmongAddsSeeTheAddsBeforeThemAndAreAnsweredInTheirOrder();
    void burstsOfManyAddsStoreEveryRowOnceAndAnswerInTheirOrder();

private:
    std::unique_ptr<TestDatabase> m_db;
    // Seconds since the epoch, taken once in initTestCase and then left alone, so that times
    // computed at different moments of a run still compare equal to the second.
    qint64 m_now = 0;

    bool admin(const QString &sql, const QVariantList &bound = {}) const
    {
        return m_db->adminExec(sql, bound);
    }
    // Reads the first column of the first row as an int, so it also serves for a single newValue
    // or MAX(id). No rows gives -1, while an SQL NULL gives 0. Select one column only: the row is
    // a map sorted by column name.
    int count(const QString &sql) const
    {
        const QList<QVariantMap> rows = m_db->adminQuery(sql);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    // A larger argument means an earlier time: at(3600) is an hour before now and at(0) is now.
    QDateTime at(qint64 secondsBeforeNow) const
    {
        return QDateTime::fromSecsSinceEpoch(m_now - secondsBeforeNow);
    }
    // Inserts past the cache, with an id the caller chooses. A series already held in memory does
    // not learn of the row, which is what many tests rely on.
    bool storeRow(int channel, int id, qint64 secondsBeforeNow, int value) const
    {
        return admin(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                    "VALUES(?, ?, ?, ?)"),
                     {channel, id, at(secondsBeforeNow), value});
    }
    // Takes the two vectors as they are, without comparing their lengths, because one test needs a
    // request whose lengths differ.
    static Request pointRequest(int channel, const QVector<double> &times,
                                const QVector<double> &values)
    {
        Request r = Request::create();
        r->objectID = channel;
        r->times = times;
        r->values = values;
        return r;
    }
    Request point(int channel, qint64 secondsBeforeNow, double value) const
    {
        return pointRequest(channel, {double(m_now - secondsBeforeNow)}, {value});
    }
    // Waits until the reply signal carried this very request.
    static bool answered(QSignalSpy &spy, const Request &request)
    {
        // Looks at the recorded signals before waiting, so an answer that came in earlier is found
        // at once. Waiting runs the event loop and ends early on a new signal; 100 rounds of 200
        // ms limit the whole wait to about 20 seconds.
        for (int round = 0; round < 100; ++round) {
            for (const QList<QVariant> &args : qAsConst(spy)) {
                // Shared pointers compare by address, so another request with equal contents does
                // not count as the answer.
                if (args.first().value<Request>() == request)
                    return true;
            }
            spy.wait(200);
        }
        return false;
    }
    // Counts without waiting. To show that an answer did not come or came only once, first wait
    // for a request made later.
    static int answers(const QSignalSpy &spy, const Request &request)
    {
        int n = 0;
        for (const QList<QVariant> &args : spy)
            n += args.first().value<Request>() == request ? 1 : 0;
        return n;
    }
    // True means answered, not stored: a refused insert is answered too, so callers that care look
    // at writeFailed. The spy is created before the request is handed over, so a quick answer
    // cannot be missed.
    bool add(const Request &request) const
    {
        QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
        CacheProcessor::addLastValue(request);
        return answered(spy, request);
    }
    // The answer of a range request: its times relative to now, and its values.
    QList<QPair<qint64, int>> range(int channel, qint64 fromBeforeNow, qint64 toBeforeNow) const
    {
        Request r = Request::create();
        r->objectID = channel;
        r->from = at(fromBeforeNow);
        r->to = at(toBeforeNow);
        QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
        CacheProcessor::getDataFromCache(r);
        QList<QPair<qint64, int>> points;
        if (!answered(spy, r)) {
            // Stands for a missing answer, to tell it from an empty one. It would mean a point one
            // second after now with value -1, which no expected list here contains.
            points.append({-1, -1});
            return points;
        }
        // The request is shared with the cache thread, so its vectors are read under its own
        // mutex.
        QMutexLocker lock(&r->mutex);
        for (int i = 0; i < r->times.size(); ++i)
            points.append({m_now - qint64(r->times.at(i)), int(r->values.at(i))});
        return points;
    }
    using Points = QList<QPair<qint64, int>>;
};

void TstValueCache::initTestCase()
{
    REQUIRE_TEST_SERVER();
    registerCacheRequestType();
    m_db = std::make_unique<TestDatabase>(QStringLiteral("valuecache"));
    QVERIFY(m_db->isValid());
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
    DBConnector::instance()->setConnected(true);
    // Gives the tests channels 1 to 40. Most tests keep to a channel of their own; the burst test
    // writes to all forty, so its channel count must not exceed this one.
    for (int id = 1; id <= 40; ++id)
        QVERIFY(insertObjectRow(*m_db, id, "channel_humidity"));
    // A value the server refuses: the insert of a pass that carries it fails.
    QVERIFY2(admin(QStringLiteral("CREATE TRIGGER refuse_value BEFORE INSERT ON channelvalues FOR "
                                  "EACH ROW BEGIN IF NEW.newValue = 12345 THEN SIGNAL SQLSTATE "
                                  "'45000' SET MESSAGE_TEXT = 'refused'; END IF; END")),
             qPrintable(m_db->lastAdminError()));
    // Fixes the time before the cache thread first starts. The lambda captures a copy of the
    // number, so the clock does not depend on this object.
    m_now = QDateTime::currentSecsSinceEpoch();
    const qint64 now = m_now;
    setClockOverride([now]() { return QDateTime::fromSecsSinceEpoch(now); });
}

void TstValueCache::init()
{
    QVERIFY(admin(QStringLiteral("DELETE FROM channelvalues")));
    // Ids are remembered outside the table. Once the rows are deleted that memory must go too,
    // since tests expect the first add on an empty channel to get id 1.
    forgetChannelValueIds();
    // Repeated for each test because the test without a connection switches it off and would leave
    // it off if a check failed before it switches it on again.
    DBConnector::instance()->setConnected(true);
    // A new start has to begin without held series: channel 17 is filled in one test and expected
    // to be empty in a later one.
    CacheProcessor::start();
    QVERIFY(CacheProcessor::isRunning());
}

void TstValueCache::cleanup()
{
    // Fails the test just run if the thread does not end properly. It expects a running thread, so
    // a test that stops the thread itself must start it again.
    QVERIFY(CacheProcessor::stop());
}

void TstValueCache::cleanupTestCase()
{
    // The thread has to be gone before the clock override and the database it works with are taken
    // away. The result is ignored, as cleanup has normally stopped it already.
    CacheProcessor::stop();
    setClockOverride({});
    m_db.reset();
}

void TstValueCache::addedValuesReachTheValueTableThroughTheCacheThread()
{
    const Request a = point(1, 120, 2153);
    const Request b = point(1, 60, -32768);
    const Request c = point(2, 60, -512);
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::addLastValue(a);
    CacheProcessor::addLastValue(b);
    CacheProcessor::addLastValue(c);
    // After the answers the rows can be read from the table: a request is answered only once its
    // insert has been tried.
    QVERIFY(answered(spy, a) && answered(spy, b) && answered(spy, c));
    QVERIFY(!a->writeFailed && !b->writeFailed && !c->writeFailed);
    QCOMPARE(a->values, QVector<double>({2153.0}));

    const QList<QVariantMap> rows = m_db->adminQuery(QStringLiteral(
        "SELECT objectID, id, dt, newValue FROM channelvalues ORDER BY objectID, id"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value("id").toInt(), 1);
    QCOMPARE(rows.at(0).value("dt").toDateTime(), at(120));
    QCOMPARE(rows.at(0).value("newValue").toInt(), 2153);
    QCOMPARE(rows.at(1).value("id").toInt(), 2);
    QCOMPARE(rows.at(1).value("newValue").toInt(), -32768);
    // Ids count per channel: channel 2 starts at 1 although channel 1 has already used 1 and 2.
    QCOMPARE(rows.at(2).value("objectID").toInt(), 2);
    QCOMPARE(rows.at(2).value("id").toInt(), 1);
    QCOMPARE(rows.at(2).value("newValue").toInt(), -512);
}

void TstValueCache::newIdsContinueAboveTheLargestStoredId()
{
    // With 41 as the largest stored id, the two adds must get 42 and 43, not the free low numbers.
    // A repeated id would clash with rows that are already there.
    QVERIFY(storeRow(3, 41, 600, 10));
    QVERIFY(add(point(3, 60, 20)));
    QVERIFY(add(point(3, 30, 30)));
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT id, newValue FROM channelvalues WHERE objectID=3 ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1).value("id").toInt(), 42);
    QCOMPARE(rows.at(1).value("newValue").toInt(), 20);
    QCOMPARE(rows.at(2).value("id").toInt(), 43);
}

void TstValueCache::valuesOutsideTheValueColumnAreClampedAndLogged_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("logged");
    QTest::newRow("above the range") << 40000.0 << 32767 << true;
    QTest::newRow("just above the range") << 32767.6 << 32767 << true;
    // -32768 marks "no value", so the low limit for real values is -32767. Clamping -40000 to
    // -32768 would turn a measured value into a missing one.
    QTest::newRow("below the range stays a value") << -40000.0 << -32767 << true;
    QTest::newRow("between the mark and the range") << -32767.5 << -32767 << true;
    QTest::newRow("no-value mark passes") << -32768.0 << -32768 << false;
    QTest::newRow("largest value passes") << 32767.0 << 32767 << false;
    // NaN has no nearest value in the column, so it becomes the mark -32768 and is logged, whereas
    // a mark passed in as -32768.0 is stored silently.
    QTest::newRow("not a number is no value") << double(NAN) << -32768 << true;
}

void TstValueCache::valuesOutsideTheValueColumnAreClampedAndLogged()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QFETCH(bool, logged);
    QtMessageRecorder messages;
    const Request r = point(4, 60, value);
    QVERIFY(add(r));
    QVERIFY(!r->writeFailed);
    QCOMPARE(count(QStringLiteral("SELECT newValue FROM channelvalues WHERE objectID=4")), stored);
    // The request itself is corrected as well, so whoever reads the answer sees the value that was
    // stored and not the one passed in.
    QCOMPARE(r->values.value(0), double(stored));
    QCOMPARE(messages.contains(QStringLiteral("outside the value range")), logged);
}

void TstValueCache::requestWithUnequalVectorsIsAnsweredButNeitherWrittenNorHeld()
{
    QVERIFY(storeRow(5, 1, 3000, 1));
    QVERIFY(storeRow(5, 2, 1000, 2));
    QCOMPARE(range(5, 4000, 0).size(), 2); // loads the series
    // Two times with a single value cannot be paired, and the next request has no points at all.
    // Both must still be answered, or a caller waiting for the reply would hang.
    QVERIFY(add(pointRequest(5, {double(m_now - 500), double(m_now - 400)}, {7})));
    QVERIFY(add(pointRequest(5, {}, {})));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=5")), 2);
    // The start at 2000 lies between the held points 3000 and 1000, so memory answers, and a
    // wrongly held point at 500 or 400 would show up here.
    QCOMPARE(range(5, 2000, 0), Points({{1000, 2}}));
}

void TstValueCache::failedInsertIsNeitherHeldNorAnsweredAsStored()
{
    QVERIFY(storeRow(6, 1, 3000, 1));
    QVERIFY(storeRow(6, 2, 2000, 2));
    QCOMPARE(range(6, 4000, 0).size(), 2);

    const Request refused = point(6, 900, 12345);
    const Request good = point(6, 800, 55);
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    // Both are queued back to back, so they may share one insert pass. The refused value must not
    // take the good one down with it.
    CacheProcessor::addLastValue(refused);
    CacheProcessor::addLastValue(good);
    QVERIFY(answered(spy, refused) && answered(spy, good));
    QVERIFY(refused->writeFailed);
    // The points are removed from a failed request, so a receiver that ignores writeFailed still
    // cannot take them for stored values.
    QVERIFY(refused->times.isEmpty() && refused->values.isEmpty());
    QVERIFY(!good->writeFailed);

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=6 AND "
                                  "newValue=12345")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=6 AND "
                                  "newValue=55")),
             1);
    // Held: the good value only.
    QCOMPARE(range(6, 2500, 0), Points({{2000, 2}, {800, 55}}));
}

void TstValueCache::firstRangeLoadsTheWindowAndLaterRangesInsideItComeFromMemory()
{
    QVERIFY(storeRow(7, 1, 100000, 1)); // before the held window
    QVERIFY(storeRow(7, 2, 3600, 2));
    QVERIFY(storeRow(7, 3, 1800, 3));
    QVERIFY(storeRow(7, 4, 600, 4));
    // Nothing is held yet, so this reads the table and loads the window. The point at 3600 is held
    // although it lies outside the answer, which is why a later start at 2000 falls inside the
    // held series.
    QCOMPARE(range(7, 2000, 0), Points({{1800, 3}, {600, 4}}));

    // Rows that reach the table behind the cache's back are not seen by memory answers,
    // also past the last held point.
    QVERIFY(storeRow(7, 5, 1500, 99));
    QVERIFY(storeRow(7, 6, 300, 98));
    QCOMPARE(range(7, 2000, 0), Points({{1800, 3}, {600, 4}}));
    QCOMPARE(range(7, 2000, 1000), Points({{1800, 3}}));

    // A value added through the cache is written and held.
    QVERIFY(add(point(7, 200, 5)));
    QCOMPARE(range(7, 2000, 0), Points({{1800, 3}, {600, 4}, {200, 5}}));
}

void TstValueCache::firstRangeHoldingTheWindowHoldsItsPointsForLaterRanges()
{
    QVERIFY(storeRow(17, 1, 100000, 1)); // before the held window
    QVERIFY(storeRow(17, 2, 3600, 2));
    QVERIFY(storeRow(17, 3, 1800, 3));
    QVERIFY(storeRow(17, 4, 600, 4));
    // A month up to now: the table answers, and the window is what it read of it.
    QCOMPARE(range(17, 30 * 86400, 0), Points({{100000, 1}, {3600, 2}, {1800, 3}, {600, 4}}));

    // Later ranges inside the window come from memory: rows stored behind the cache's back
    // are not seen, values added through it are.
    QVERIFY(storeRow(17, 5, 1500, 99));
    // 3000 comes after the held point at 3600, so memory answers and the row just stored at 1500
    // is missing.
    QCOMPARE(range(17, 3000, 0), Points({{1800, 3}, {600, 4}}));
    QVERIFY(add(point(17, 200, 5)));
    QCOMPARE(range(17, 2000, 0), Points({{1800, 3}, {600, 4}, {200, 5}}));

    // A month ending inside the window answers up to its end; the window holds what came
    // after it too.
    QVERIFY(storeRow(18, 11, 100000, 1));
    QVERIFY(storeRow(18, 12, 3600, 2));
    QVERIFY(storeRow(18, 13, 600, 3));
    QCOMPARE(range(18, 30 * 86400, 1000), Points({{100000, 1}, {3600, 2}}));
    QCOMPARE(range(18, 3000, 0), Points({{600, 3}}));
}

void TstValueCache::rangeStartingAtOrBeforeTheFirstHeldPointComesFromTheDatabase()
{
    QVERIFY(storeRow(8, 1, 3600, 1));
    QVERIFY(storeRow(8, 2, 1800, 2));
    QCOMPARE(range(8, 2000, 0), Points({{1800, 2}})); // loads: held 3600 and 1800

    QVERIFY(storeRow(8, 3, 1000, 3));
    QVERIFY(storeRow(8, 4, 100000, 4));
    // Starting before the first held point: the table answers, the held series stays.
    QCOMPARE(range(8, 200000, 0), Points({{100000, 4}, {3600, 1}, {1800, 2}, {1000, 3}}));
    // Still without the row at 1000: the table's longer answer was handed out but did not replace
    // the held series.
    QCOMPARE(range(8, 2000, 0), Points({{1800, 2}}));
    // Starting after the last held point: the table answers too.
    QCOMPARE(range(8, 1500, 0), Points({{1000, 3}}));
}

void TstValueCache::heldPointAtTheRangeStartIsLeftOutOfAMemoryAnswer()
{
    QVERIFY(storeRow(9, 1, 3600, 1));
    QVERIFY(storeRow(9, 2, 1800, 2));
    QVERIFY(storeRow(9, 3, 600, 3));
    // The table includes a point exactly at the start, here 3600. A memory answer begins after its
    // start, so the next range, from 1800, returns only the point at 600.
    QCOMPARE(range(9, 3600, 0), Points({{3600, 1}, {1800, 2}, {600, 3}})); // from the table
    QCOMPARE(range(9, 1800, 0), Points({{600, 3}})); // from memory
}

void TstValueCache::singlePointOlderThanTheNewestIsHeldInTimeOrder()
{
    QVERIFY(storeRow(10, 1, 3000, 1));
    QVERIFY(storeRow(10, 2, 1000, 2));
    QCOMPARE(range(10, 4000, 0).size(), 2);
    // The new point gets the highest id but belongs between 3000 and 1000 by time. Held series are
    // ordered by time, and the ranges below depend on it.
    QVERIFY(add(point(10, 2000, 3)));
    QCOMPARE(range(10, 2500, 1500), Points({{2000, 3}}));
    QCOMPARE(range(10, 3500, 0), Points({{3000, 1}, {2000, 3}, {1000, 2}}));
    // One second after the held point at 3000, so the start lies within the series and memory
    // answers. The range before it started ahead of the first held point and came from the table.
    QCOMPARE(range(10, 2999, 0), Points({{2000, 3}, {1000, 2}}));
}

void TstValueCache::batchOfAscendingPointsMakesTheNextRangeReload()
{
    QVERIFY(storeRow(11, 1, 3000, 1));
    QCOMPARE(range(11, 4000, 0).size(), 1);
    // More than one point in a request drops the held series instead of merging into it. Were it
    // still held, the range below would start after 3000, be answered from memory and miss the row
    // at 700.
    QVERIFY(add(pointRequest(11, {double(m_now - 900), double(m_now - 800)}, {2, 3})));
    QVERIFY(storeRow(11, 50, 700, 4)); // only a reload sees it
    QCOMPARE(range(11, 2000, 0), Points({{900, 2}, {800, 3}, {700, 4}}));
}

void TstValueCache::findAndClearCacheMakesTheNextRangeReload()
{
    QVERIFY(storeRow(12, 1, 3000, 1));
    QVERIFY(storeRow(12, 2, 2000, 2));
    QCOMPARE(range(12, 2500, 0), Points({{2000, 2}}));
    QVERIFY(storeRow(12, 3, 1000, 3));
    // Shows that the series really is held, so the changed answer after the clearing can only come
    // from a reload.
    QCOMPARE(range(12, 2500, 0), Points({{2000, 2}}));
    CacheProcessor::findAndClearCache(12);
    CacheProcessor::findAndClearCache(39); // no series: nothing happens
    QCOMPARE(range(12, 2500, 0), Points({{2000, 2}, {1000, 3}}));
}

void TstValueCache::clearAllCacheDropsEverySeries()
{
    for (int channel : {13, 14}) {
        QVERIFY(storeRow(channel, 1, 3000, 1));
        QVERIFY(storeRow(channel, 2, 2000, 2));
        QCOMPARE(range(channel, 2500, 0), Points({{2000, 2}}));
        QVERIFY(storeRow(channel, 3, 1000, 3));
        QCOMPARE(range(channel, 2500, 0), Points({{2000, 2}}));
    }
    // Two channels are filled first, so that clearing just one of them would be noticed.
    CacheProcessor::clearAllCache();
    QCOMPARE(range(13, 2500, 0), Points({{2000, 2}, {1000, 3}}));
    QCOMPARE(range(14, 2500, 0), Points({{2000, 2}, {1000, 3}}));
}

void TstValueCache::cacheOnlyAddIsHeldButNotWritten()
{
    QVERIFY(storeRow(15, 1, 3000, 1));
    QCOMPARE(range(15, 4000, 0).size(), 1);
    const Request r = point(15, 100, -32768);
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::addLastValueCacheOnly(r);
    QVERIFY(answered(spy, r));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=15")), 1);
    // The table holds only the row at 3000, so the point at 100 can come from memory alone. It
    // also shows that the mark -32768 is held and returned like other values.
    QCOMPARE(range(15, 2000, 0), Points({{100, -32768}}));
}

void TstValueCache::rangeWithoutDatabaseConnectionIsAnsweredOnceWithoutPoints()
{
    QVERIFY(storeRow(16, 1, 1000, 1));
    DBConnector::instance()->setConnected(false);
    Request r = Request::create();
    r->objectID = 16;
    r->from = at(2000);
    r->to = at(0);
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::getDataFromCache(r);
    QVERIFY(answered(spy, r));
    QVERIFY(r->times.isEmpty());
    // Must come after the answer has arrived; switched on earlier, the request might still find a
    // connection and return the stored point.
    DBConnector::instance()->setConnected(true);
    // A later request, answered after the first one: the first got exactly one answer.
    QCOMPARE(range(16, 2000, 0), Points({{1000, 1}}));
    QCOMPARE(answers(spy, r), 1);
}

void TstValueCache::rangeForChannelBelowOneIsNotAnswered()
{
    Request r = Request::create();
    r->objectID = 0;
    r->to = at(0);
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::getDataFromCache(r);
    // Serves as a marker: requests are answered in the order asked, so once this one is back, an
    // answer to the earlier request for channel 0 would have been recorded too.
    QCOMPARE(range(17, 2000, 0), Points());
    QCOMPARE(answers(spy, r), 0);
}

void TstValueCache::rangeOfRemoteClientIsAnsweredOnTheRemoteSignal()
{
    QVERIFY(storeRow(18, 1, 1000, 7));
    Request r = Request::create();
    r->objectID = 18;
    r->from = at(2000);
    r->to = at(0);
    // Only compared, never used: the answer names the client that asked.
    r->clientSerial = 16;
    // Both signals are watched, since the answer must appear on the remote one and also stay away
    // from the local one. The local range further down is the marker for the second half.
    QSignalSpy local(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    QSignalSpy remote(&cacheProcessor, &CacheProcessor::sigCacheLoadForRemoteClientComplite);
    CacheProcessor::getDataFromCache(r);
    QVERIFY(answered(remote, r));
    QCOMPARE(r->values, QVector<double>({7.0}));
    QCOMPARE(range(18, 2000, 0), Points({{1000, 7}}));
    QCOMPARE(answers(local, r), 0);
}

// Two writers hand out ids for channel 19 at once: the cache thread works on queued adds while
// this thread writes packs directly. Each of the 40 rounds brings 10 adds and a pack of 5, so 400
// + 200 = 600 rows are expected.
void TstValueCache::nodeLogWritesAndCacheThreadNeverTakeTheSameId()
{
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    QList<Request> adds;
    int packRows = 0;
    for (int round = 0; round < 40; ++round) {
        for (int k = 0; k < 10; ++k) {
            // Adds lie between 80000 and 76091 seconds before now and packs start at 50000 or
            // later, so the two sources differ in time and compete only for ids.
            adds.append(point(19, 80000 - round * 100 - k, round * 10 + k));
            CacheProcessor::addLastValue(adds.last());
        }
        ManagedConnection mc(QStringLiteral("default"));
        const QVector<short> pack {1, 2, 3, 4, 5};
        packRows += ChannelHistory::setLogValueToLastChannelValuesTable(
            19, 19, pack, at(50000 - round * 100), 0, 5, 10, mc);
    }
    for (const Request &r : qAsConst(adds)) {
        QVERIFY(answered(spy, r));
        QVERIFY(!r->writeFailed);
    }
    QCOMPARE(packRows, 200);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=19")), 600);
    // The row count alone would not reveal a shared id; as many distinct ids as rows does.
    QCOMPARE(
        count(QStringLiteral("SELECT COUNT(DISTINCT id) FROM channelvalues WHERE objectID=19")),
        600);
}

void TstValueCache::orderlyStopWritesEverythingQueuedAndEndsTheThread()
{
    for (int i = 0; i < 500; ++i)
        CacheProcessor::addLastValue(point(20, 5000 - i, i));
    // A QPointer becomes null when its object is deleted. Checking that it is set before the stop
    // gives the null check afterwards its meaning.
    QPointer<DayCache> worker = cacheProcessor.dayCache;
    QVERIFY(worker);
    // Called without waiting for a single answer, so many of the 500 adds may still be queued. The
    // stop has to write them before it returns.
    QVERIFY(CacheProcessor::stop());
    QVERIFY(!CacheProcessor::isRunning());
    QVERIFY(worker.isNull());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=20")), 500);
    QCOMPARE(count(QStringLiteral("SELECT MAX(id) FROM channelvalues WHERE objectID=20")), 500);
    // Queued in order: the last value has the largest id.
    QCOMPARE(count(QStringLiteral("SELECT newValue FROM channelvalues WHERE objectID=20 AND "
                                  "id=500")),
             499);
    CacheProcessor::start(); // for cleanup's stop
}

void TstValueCache::requestsAmongAddsSeeTheAddsBeforeThemAndAreAnsweredInTheirOrder()
{
    // Made one after the other without a return to the event loop, as the GUI thread does
    // while a device's answer is handed out: a request sees the adds made before it and none
    // made after it, and every answer, local or for a client, comes in the order asked.
    auto rangeOf = [this](int channel, quint64 clientSerial) {
        Request r = Request::create();
        r->objectID = channel;
        r->from = at(5000);
        r->to = at(0);
        r->clientSerial = clientSerial;
        return r;
    };
    QVector<Request> order;
    // Declared after the list, so it is destroyed first and its connections end before the list
    // goes away. As it lives in this thread, answers sent from the cache thread are delivered here
    // and the list needs no lock.
    QObject context;
    // Both signals append to one list, because two separate spies could not show how local and
    // remote answers follow each other.
    for (auto signal : {&CacheProcessor::sigCacheLoadComplite,
                        &CacheProcessor::sigCacheLoadForRemoteClientComplite})
        connect(&cacheProcessor, signal, &context, [&order](Request r) {
            // Answers of earlier cases may still be on their way.
            if (r->objectID == 21)
                order.append(r);
        });
    QVector<Request> asked;
    const Request first = rangeOf(21, 0);
    for (int i = 0; i < 300; ++i) {
        // Asked after adds 0 to 99 and before add 100, so this answer must hold exactly 100
        // points, the last with value 99, although 200 more adds follow at once.
        if (i == 100) {
            CacheProcessor::getDataFromCache(first);
            asked.append(first);
        }
        const Request add = point(21, 4000 - i, i);
        CacheProcessor::addLastValue(add);
        asked.append(add);
    }
    // A client serial other than 0 sends the answer to the remote signal. It is asked after the
    // 300th add but before the one with value 999, which only the last range may contain.
    const Request remote = rangeOf(21, 7);
    CacheProcessor::getDataFromCache(remote);
    asked.append(remote);
    const Request more = point(21, 10, 999);
    CacheProcessor::addLastValue(more);
    asked.append(more);
    const Request last = rangeOf(21, 0);
    CacheProcessor::getDataFromCache(last);
    asked.append(last);
    // Expects 304 answers: 301 adds and 3 ranges. The wait runs the event loop, without which the
    // queued answers would not be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), asked.size(), 20000);
    QCOMPARE(order, asked);
    QCOMPARE(first->times.size(), 100);
    QCOMPARE(first->values.last(), 99.0);
    QCOMPARE(remote->times.size(), 300);
    QCOMPARE(last->times.size(), 301);
    QCOMPARE(last->values.last(), 999.0);
}

QTEST_MAIN(TstValueCache)
void TstValueCache::burstsOfManyAddsStoreEveryRowOnceAndAnswerInTheirOrder()
{
    // Two bursts of many more adds than one statement holds, so that the full statement runs
    // again and again with new rows; a refused value in the second makes its statement fail,
    // and only that add is left out.
    constexpr int channels = 40;
    constexpr int steps = 150;
    // Gives each step and channel its own value. The largest is 299 * 40 + 40 = 12000, which fits
    // the value column and stays below 12345, so the trigger refuses only the row meant to fail.
    auto valueOf = [](int step, int channel) {
        return step * channels + channel;
    };
    QVector<Request> adds;
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    for (int burst = 0; burst < 2; ++burst) {
        for (int k = 0; k < steps; ++k) {
            const int step = burst * steps + k;
            for (int ch = 1; ch <= channels; ++ch) {
                // One add out of 12000: channel 7 at step 150 + 75 = 225, in the middle of the
                // second burst with other adds queued around it.
                const bool refused = burst == 1 && k == steps / 2 && ch == 7;
                adds << point(ch, 10000 - step * 10, refused ? 12345 : valueOf(step, ch));
                CacheProcessor::addLastValue(adds.last());
            }
        }
        // Answers come in order, so the last one shows that the whole burst is done before the
        // next begins.
        QVERIFY(answered(spy, adds.last()));
    }
    // Checked before the loop, which reads the answers by index. More answers than adds would mean
    // that one was answered twice.
    QCOMPARE(spy.size(), adds.size());
    int failed = 0;
    for (int i = 0; i < adds.size(); ++i) {
        const Request r = spy.at(i).first().value<Request>();
        QVERIFY2(r == adds.at(i), qPrintable(QStringLiteral("answer %1 out of order").arg(i)));
        failed += r->writeFailed ? 1 : 0;
    }
    QCOMPARE(failed, 1);

    // Each channel's ids follow its adds; the refused add's id stays unused.
    const QList<QVariantMap> rows = m_db->adminQuery(QStringLiteral(
        "SELECT objectID, id, dt, newValue FROM channelvalues ORDER BY objectID, id"));
    QCOMPARE(rows.size(), adds.size() - 1);
    for (const QVariantMap &row : rows) {
        const int ch = row.value("objectID").toInt();
        // Numbering starts at 1 after init, so the id gives back the step and from it the expected
        // time and value. This holds only if the failed add uses up its id: on channel 7, id 226
        // is missing and step 226 still gets 227.
        const int step = row.value("id").toInt() - 1;
        QVERIFY(!(ch == 7 && step == steps + steps / 2));
        QCOMPARE(row.value("dt").toDateTime(), at(10000 - step * 10));
        QCOMPARE(row.value("newValue").toInt(), valueOf(step, ch));
    }
}

#include "tst_valuecache.moc"
