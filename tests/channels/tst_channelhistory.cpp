/*
 * Runs packs of node records against a test database and checks the rows they leave in the node
 * log (logchannelvalues) and the value table (channelvalues). Packs go in through the
 * ChannelHistory functions or a HumidityChannel, and most results are read back with the
 * database's admin queries. Results also depend on state that outlives a call: the ChannelLogIds a
 * caller passes along, the remembered ids of the value table and the replaceOverlappingHistory
 * switch. init() resets the last two and empties both tables before each test. The clock is
 * frozen, so write times can be compared exactly.
 */
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/channelkinds.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/veltoevent.h"
#include "modelschema.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QtTest>

#include <ctime>
#include <memory>

using namespace ChannelHistory;

class TstChannelHistory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, init() before every test function and again before
    // every data row, and cleanupTestCase() once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void packIsWrittenToTheNodeLogWithItsTimesAndSignal();
    void packOfAnotherChannelWritesNothing();
    void recordsNotAboveTheLastStoredNumberAreSkipped();
    void packWhollyStoredAlreadyWritesNothing();
    void afterNextLogIdTheFirstRecordIsWrittenWhateverItsNumber();
    void packThatCannotBeStoredIsNotCounted();
    void removeAllRecordsDeletesLaterRecordsAndTheyAreStoredAgain();
    void overlappingLogRowsAreReplacedOnlyWithTheSwitch();
    void packValuesGoToTheValueTableAboveTheLargestId();
    void packValuesMakeTheCacheReloadTheChannel();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // per row, with init() in between, so no row sees the table contents of another.
    void packLeavesOutStoredTimesAndReplacesOnlyWithTheSwitch_data();
    void packLeavesOutStoredTimesAndReplacesOnlyWithTheSwitch();
    void pairedPackSharesIdsAboveBothChannels();
    void batchStoresTheRowsOfTheSingleWritesWithOneInsertPerTable();
    void batchRefusedOnIdsTakenElsewhereIsStoredAboveThemNextTime();
    void batchAcrossAClockChangeStoresTheTimesOfTheSingleWrites();
    void writtenRowsHoldWhatRowsOfBoundValuesHold();
    void lookupsOfTheNodeLogAnswerFromTheTable();
    void idBeforeTimeRefusesInvalidArgumentsAndFindsOlderRows();
    void storedValuesAreClampedToTheValueColumns_data();
    void storedValuesAreClampedToTheValueColumns();
    void channelWritesItsPacksAtItsMeasuringInterval();
    void channelRemovingRecordsRaisesTheBugEvent();
    void nodeLogCountersStoreNegativeNumbersAsZero();

private:
    QuietSound m_sound;
    // Created in initTestCase() and dropped in cleanupTestCase(); the helpers below dereference it
    // without a check, so they may only run between the two.
    std::unique_ptr<TestDatabase> m_db;
    // Frozen "now" in whole seconds, set once in initTestCase(). Tests place their packs relative
    // to it, and the clock override returns the same moment.
    QDateTime m_now;

    // Writes past the ChannelHistory functions, so the ids these remember do not follow. Several
    // tests use exactly this to make a remembered id stale.
    bool admin(const QString &sql, const QVariantList &bound = {}) const
    {
        return m_db->adminExec(sql, bound);
    }
    // Reads a single number, so the query should select one column: first() of a QVariantMap is
    // the first by column name, not by position in the SELECT. No row gives -1, which keeps
    // "nothing found" apart from a count of 0.
    int count(const QString &sql, const QVariantList &bound = {}) const
    {
        const QList<QVariantMap> rows = m_db->adminQuery(sql, bound);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    // Sorted by id, so the index in the list follows the order in which ids were handed out.
    // dtWrite is among the columns, so comparing the logs of two channels also compares their
    // write times.
    QList<QVariantMap> logRows(int channel) const
    {
        return m_db->adminQuery(QStringLiteral("SELECT id, logId, dt, dtWrite, newValue, rssi FROM "
                                               "logchannelvalues WHERE objectID=? ORDER BY id"),
                                {channel});
    }
    // Places a log row with a chosen id and record number. The record time serves as the write
    // time too, and rssi is 0.
    bool logRow(int channel, int id, int logId, const QDateTime &dt, int value = 0) const
    {
        return admin(QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, dt, "
                                    "dtWrite, newValue, rssi) VALUES(?, ?, ?, ?, ?, ?, 0)"),
                     {channel, id, logId, dt, dt, value});
    }
    bool valueRow(int channel, int id, const QDateTime &dt, int value) const
    {
        return admin(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                    "VALUES(?, ?, ?, ?)"),
                     {channel, id, dt, value});
    }
    // Sends a pack that belongs to the channel it is written to (the number is passed twice), with
    // records 60 s apart and a count equal to the values carried. Returns the number of rows
    // setLogValue reports as written; ids is updated for the next pack.
    int pack(int channel, ChannelLogIds &ids, const QVector<short> &values, const QDateTime &first,
             unsigned firstRecord, int rssi = -70) const
    {
        ManagedConnection mc(QStringLiteral("default"));
        return setLogValue(channel, ids, channel, values, first, firstRecord,
                           unsigned(values.size()), rssi, 60, mc);
    }
};

void TstChannelHistory::initTestCase()
{
    REQUIRE_TEST_SERVER();
    setSoundPlayer(&m_sound);
    registerCacheRequestType();
    // The order matters from here: the database has to exist before the schema, and the schema
    // before the object rows.
    m_db = std::make_unique<TestDatabase>(QStringLiteral("channelhistory"));
    QVERIFY(m_db->isValid());
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
    DBConnector::instance()->setConnected(true);
    // The tests use channel numbers up to 13, so each of them has an object row.
    for (int id = 1; id <= 20; ++id)
        QVERIFY(insertObjectRow(*m_db, id, "channel_humidity"));
    // Going through whole seconds drops the milliseconds, so a time that is stored and read back
    // can be equal to the one computed here.
    m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    const QDateTime now = m_now;
    // The lambda holds its own copy of the time and does not depend on this object.
    setClockOverride([now]() { return now; });
}

void TstChannelHistory::init()
{
    QVERIFY(admin(QStringLiteral("DELETE FROM logchannelvalues")));
    QVERIFY(admin(QStringLiteral("DELETE FROM channelvalues")));
    // The remembered ids have to go together with the rows just deleted; otherwise a pack would be
    // numbered after rows of the previous test, and tests expecting ids such as 31 or 13 would
    // fail.
    forgetChannelValueIds();
    // Tests that turn the switch on do not turn it off again, so it is reset here.
    replaceOverlappingHistory = false;
}

void TstChannelHistory::cleanupTestCase()
{
    // Also covers the case where the cache test fails before its own stop(). It comes before the
    // database is dropped so that the processor no longer runs when its tables disappear.
    CacheProcessor::stop();
    setClockOverride({});
    m_db.reset();
}

void TstChannelHistory::packIsWrittenToTheNodeLogWithItsTimesAndSignal()
{
    ChannelLogIds ids;
    const QDateTime first = m_now.addSecs(-3600);
    // Three values from record 7 on, one minute apart: records 7, 8 and 9 at first, first + 60 s
    // and first + 120 s. The middle value, -32768, is the lowest a short can hold and must arrive
    // unchanged.
    QCOMPARE(pack(1, ids, {2100, -32768, 2300}, first, 7, -81), 3);
    const QList<QVariantMap> rows = logRows(1);
    QCOMPARE(rows.size(), 3);
    // Without log rows the largest id counts as 1: the first row gets 2.
    QCOMPARE(rows.at(0).value("id").toInt(), 2);
    QCOMPARE(rows.at(2).value("id").toInt(), 4);
    QCOMPARE(rows.at(0).value("logId").toInt(), 7);
    QCOMPARE(rows.at(2).value("logId").toInt(), 9);
    QCOMPARE(rows.at(1).value("dt").toDateTime(), first.addSecs(60));
    QCOMPARE(rows.at(2).value("dt").toDateTime(), first.addSecs(120));
    QCOMPARE(rows.at(0).value("dtWrite").toDateTime(), m_now);
    QCOMPARE(rows.at(1).value("newValue").toInt(), -32768);
    QCOMPARE(rows.at(2).value("rssi").toInt(), -81);
    // Asked with the same ids object, so this checks that the write left the last record number
    // and the last row id up to date.
    QCOMPARE(getEnd_logId_Db(1, ids), 9);
    QCOMPARE(getEnd_Id_InLogDb(1, ids), 4);
}

void TstChannelHistory::packOfAnotherChannelWritesNothing()
{
    ChannelLogIds ids;
    ManagedConnection mc(QStringLiteral("default"));
    // The target channel is 1 but the pack names channel 2. Both write functions have to return 0
    // and leave their tables empty.
    QCOMPARE(setLogValue(1, ids, 2, {1, 2}, m_now, 1, 2, 0, 60, mc), 0);
    QCOMPARE(setLogValueToLastChannelValuesTable(1, 2, {1, 2}, m_now, 1, 2, 60, mc), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues")), 0);
}

void TstChannelHistory::recordsNotAboveTheLastStoredNumberAreSkipped()
{
    ChannelLogIds ids;
    QCOMPARE(pack(2, ids, {1, 2, 3}, m_now.addSecs(-3600), 1), 3);
    // Records 2 to 5, starting one minute later so that record 2 has its old time. The last stored
    // number is 3, so 2 and 3 are skipped, while 4 and 5 take the row ids 5 and 6 after the 2 to 4
    // of the first pack.
    QCOMPARE(pack(2, ids, {2, 3, 4, 5}, m_now.addSecs(-3540), 2), 2);
    const QList<QVariantMap> rows = logRows(2);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(3).value("logId").toInt(), 4);
    QCOMPARE(rows.at(4).value("logId").toInt(), 5);
    QCOMPARE(rows.at(4).value("id").toInt(), 6);
}

void TstChannelHistory::packWhollyStoredAlreadyWritesNothing()
{
    ChannelLogIds ids;
    QCOMPARE(pack(3, ids, {1, 2, 3, 4}, m_now.addSecs(-3600), 10), 4);
    // Records 11 and 12 lie below the last stored number 13, so nothing is left to write.
    QCOMPARE(pack(3, ids, {1, 2}, m_now.addSecs(-3600), 11), 0);
    QCOMPARE(logRows(3).size(), 4);
}

void TstChannelHistory::afterNextLogIdTheFirstRecordIsWrittenWhateverItsNumber()
{
    ChannelLogIds ids;
    QCOMPARE(pack(4, ids, {1, 2, 3}, m_now.addSecs(-3600), 50), 3);
    const int largest = getEnd_Id_InLogDb(4, ids);
    // The first pack took the ids 2 to 4, so this returns 5. That id is used up without a row: the
    // next pack starts at 6. The call also lifts the number check for the next pack, without which
    // records 1 and 2 would be skipped as lying below 52.
    QCOMPARE(nextLogId(4, ids), largest + 1);
    // The node restarted its numbering.
    QCOMPARE(pack(4, ids, {7, 8}, m_now.addSecs(-600), 1), 2);
    const QList<QVariantMap> rows = logRows(4);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(3).value("id").toInt(), largest + 2);
    QCOMPARE(rows.at(3).value("logId").toInt(), 1);
    QCOMPARE(rows.at(4).value("logId").toInt(), 2);
}

void TstChannelHistory::packThatCannotBeStoredIsNotCounted()
{
    QVERIFY(logRow(5, 2, 1, m_now.addSecs(-7200)));
    QVERIFY(logRow(5, 3, 2, m_now.addSecs(-7100)));
    // A stale cached id: the first new row collides with a stored one. The pack goes in as
    // one statement, so none of it is stored and none counted; the caller reads it again.
    ChannelLogIds ids;
    // With 1 as the last id, the pack gets the ids 2, 3 and 4, of which 2 and 3 are taken. The
    // last record number is set to the true 2, so records 3 to 5 pass the number check and the
    // collision alone decides the outcome.
    ids.lastIdInLogDb = 1;
    ids.lastLogIdInDb = 2;
    QCOMPARE(pack(5, ids, {10, 11, 12}, m_now.addSecs(-3600), 3), 0);
    const QList<QVariantMap> rows = logRows(5);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value("logId").toInt(), 1); // the stored rows are untouched
    QCOMPARE(rows.at(1).value("logId").toInt(), 2);
}

void TstChannelHistory::removeAllRecordsDeletesLaterRecordsAndTheyAreStoredAgain()
{
    ChannelLogIds ids;
    QCOMPARE(pack(6, ids, {1, 2, 3, 4, 5, 6, 7, 8}, m_now.addSecs(-7200), 1), 8);
    QCOMPARE(getEnd_logId_Db(6, ids), 8);
    // Deletes the records numbered above 5, here 6 to 8, and returns 1 for success. The remembered
    // last number has to drop from 8 to 5 as well, or the records read again below would be
    // skipped as already stored.
    QCOMPARE(RemoveAllRecords(6, ids, 5), 1);
    QCOMPARE(count(QStringLiteral("SELECT MAX(logId) FROM logchannelvalues WHERE objectID=6")), 5);
    QCOMPARE(getEnd_logId_Db(6, ids), 5);
    // The records after 5, read again from the node, are stored again.
    QCOMPARE(pack(6, ids, {60, 70, 80}, m_now.addSecs(-6900), 6), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=6")), 8);
    QCOMPARE(count(QStringLiteral("SELECT newValue FROM logchannelvalues WHERE objectID=6 AND "
                                  "logId=8")),
             80);
    // Channel number 0 counts as success with nothing to delete.
    ChannelLogIds none;
    QCOMPARE(RemoveAllRecords(0, none, 0), 1);
}

void TstChannelHistory::overlappingLogRowsAreReplacedOnlyWithTheSwitch()
{
    const QDateTime first = m_now.addSecs(-3600);
    QVERIFY(logRow(7, 10, 100, first));
    QVERIFY(logRow(7, 11, 101, first.addSecs(60)));
    QVERIFY(logRow(7, 12, 102, first.addSecs(120)));
    ChannelLogIds ids;
    // Pretends that no record above 0 is stored. A lookup would find 102 and skip records 1 to 3;
    // this way they pass, and the test sees what happens to rows at the same times.
    ids.lastLogIdInDb = 0;
    QCOMPARE(pack(7, ids, {1, 2, 3}, first, 1), 3);
    // With the switch off, the three stored rows stay beside the three new ones, even though their
    // times are equal.
    QCOMPARE(logRows(7).size(), 6);

    // Removes the rows of the first pack, which had ids above 12, and leaves the starting rows 10
    // to 12 for the run with the switch on.
    QVERIFY(admin(QStringLiteral("DELETE FROM logchannelvalues WHERE objectID=7 AND id>12")));
    replaceOverlappingHistory = true;
    ChannelLogIds again;
    // Records from 200 on lie above the stored 102, so a fresh ids object is enough to pass the
    // number check.
    QCOMPARE(pack(7, again, {1, 2, 3}, first, 200), 3);
    // Strict bounds: the rows at the first and the last time of the pack remain.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=7 AND "
                                  "logId IN (100, 102)")),
             2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=7 AND "
                                  "logId=101")),
             0);
    // Three rows before, minus record 101 at first + 60 s, plus three new ones.
    QCOMPARE(logRows(7).size(), 5);
}

void TstChannelHistory::packValuesGoToTheValueTableAboveTheLargestId()
{
    const QDateTime first = m_now.addSecs(-3600);
    QVERIFY(valueRow(8, 30, first.addSecs(-600), 5));
    ManagedConnection mc(QStringLiteral("default"));
    // The largest stored id is 30, so the three points get 31 to 33.
    QCOMPARE(setLogValueToLastChannelValuesTable(8, 8, {100, 200, 300}, first, 1, 3, 60, mc), 3);
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT id, dt, newValue FROM channelvalues WHERE objectID=8 ORDER BY id"));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(1).value("id").toInt(), 31);
    QCOMPARE(rows.at(1).value("dt").toDateTime(), first);
    QCOMPARE(rows.at(3).value("id").toInt(), 33);
    QCOMPARE(rows.at(3).value("dt").toDateTime(), first.addSecs(120));
    QCOMPARE(rows.at(3).value("newValue").toInt(), 300);

    // A pack that claims more records than it carries stores what it carries.
    QCOMPARE(setLogValueToLastChannelValuesTable(8, 8, {1, 2}, m_now.addSecs(-60), 1, 9, 60, mc),
             2);
}

void TstChannelHistory::packValuesMakeTheCacheReloadTheChannel()
{
    CacheProcessor::start();
    QVERIFY(valueRow(9, 1, m_now.addSecs(-3000), 1));
    QVERIFY(valueRow(9, 2, m_now.addSecs(-2000), 2));
    // Asks the cache for the values of channel 9 over the last 2500 s and waits for the answer.
    // The result is the list of values, or {-1} if no answer comes within about 10 s (50 waits of
    // up to 200 ms).
    auto range = [this]() {
        auto r = QSharedPointer<SreqCach>::create();
        r->objectID = 9;
        r->from = m_now.addSecs(-2500);
        r->to = m_now;
        // The spy has to exist before the request, since the answer might otherwise arrive unseen.
        QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
        CacheProcessor::getDataFromCache(r);
        for (int i = 0; i < 50; ++i) {
            // Signals that already arrived are checked before waiting again. Comparing the
            // pointers picks out the answer to this very request.
            for (const QList<QVariant> &args : qAsConst(spy))
                if (args.first().value<QSharedPointer<SreqCach>>() == r)
                    return r->values;
            spy.wait(200);
        }
        return QVector<double>({-1});
    };
    // The row at -3000 s lies outside the range, so only the value 2 is returned. This first
    // request also makes the cache load the channel; without it, the second request could succeed
    // by a first load and would not show a reload.
    QCOMPARE(range(), QVector<double>({2}));
    ManagedConnection mc(QStringLiteral("default"));
    // The two points at -1000 s and -940 s fall into the range, so the same request now has to
    // return them after the 2.
    QCOMPARE(setLogValueToLastChannelValuesTable(9, 9, {7, 8}, m_now.addSecs(-1000), 1, 2, 60, mc),
             2);
    QCOMPARE(range(), QVector<double>({2, 7, 8}));
    QVERIFY(CacheProcessor::stop());
}

void TstChannelHistory::packLeavesOutStoredTimesAndReplacesOnlyWithTheSwitch_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<bool>("risd");
    // The expected return value. For a pair it counts points, not rows: 3 points here, although 4
    // rows are written.
    QTest::addColumn<int>("written");
    QTest::addColumn<QList<int>>("kept"); // ids of the rows stored before
    QTest::addColumn<int>("rows10");
    QTest::addColumn<int>("rows11");
    // Stored before: channel 10 at the pack's first time (id 5) and 30 s later (6), channel
    // 11 at 90 s (9) and at the pack's last time (12). The pack: three points a minute apart.
    QTest::newRow("one channel") << false << false << 2 << QList<int> {5, 6, 9, 12} << 4 << 2;
    QTest::newRow("one channel, -risd") << false << true << 2 << QList<int> {5, 9, 12} << 3 << 2;
    QTest::newRow("with its dew point") << true << false << 3 << QList<int> {5, 6, 9, 12} << 4 << 4;
    QTest::newRow("with its dew point, -risd") << true << true << 3 << QList<int> {5, 12} << 3 << 3;
}

void TstChannelHistory::packLeavesOutStoredTimesAndReplacesOnlyWithTheSwitch()
{
    QFETCH(bool, paired);
    QFETCH(bool, risd);
    QFETCH(int, written);
    QFETCH(QList<int>, kept);
    QFETCH(int, rows10);
    QFETCH(int, rows11);
    const QDateTime first = m_now.addSecs(-3600);
    QVERIFY(valueRow(10, 5, first, 1));
    QVERIFY(valueRow(10, 6, first.addSecs(30), 2));
    QVERIFY(valueRow(11, 9, first.addSecs(90), 3));
    QVERIFY(valueRow(11, 12, first.addSecs(120), 4));
    replaceOverlappingHistory = risd;
    ManagedConnection mc(QStringLiteral("default"));
    if (paired)
        QCOMPARE(setLogValueToLastChannelValuesTable(10, 10, {2000, 2100, 2200}, first, 1, 3, 11,
                                                     {500, 510, 520}, 60, mc),
                 written);
    else
        QCOMPARE(
            setLogValueToLastChannelValuesTable(10, 10, {2000, 2100, 2200}, first, 1, 3, 60, mc),
            written);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=10")), rows10);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=11")), rows11);
    // The rows stored before hold the values 1 to 4; the pack's rows are far above.
    for (int id : {5, 6, 9, 12}) {
        // Selecting by id alone works because the two channels were given different ids. The limit
        // of 10 keeps the pack's own rows, with values from 500 upwards, out of the count.
        const int found = count(
            QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE id=? AND newValue<10"), {id});
        QCOMPARE(found, kept.contains(id) ? 1 : 0);
    }
    // No channel holds two rows at one time, and what was stored keeps its value.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM (SELECT objectID, dt FROM channelvalues "
                                  "GROUP BY objectID, dt HAVING COUNT(*) > 1) AS twice")),
             0);
    // Where a time was already stored, the old value wins even with the switch on: 1 stays, not
    // the pack's 2000.
    QCOMPARE(count(QStringLiteral("SELECT newValue FROM channelvalues WHERE objectID=10 AND dt=?"),
                   {first}),
             1);
    // The same for the second channel at the last time of the pack: 4 stays, not 520.
    if (paired)
        QCOMPARE(count(QStringLiteral("SELECT newValue FROM channelvalues WHERE objectID=11 AND "
                                      "dt=?"),
                       {first.addSecs(120)}),
                 4);
}

void TstChannelHistory::pairedPackSharesIdsAboveBothChannels()
{
    const QDateTime first = m_now.addSecs(-3600);
    QVERIFY(valueRow(10, 5, first.addSecs(-600), 1));
    QVERIFY(valueRow(11, 12, first.addSecs(-300), 4));
    ManagedConnection mc(QStringLiteral("default"));
    // Channel 10 ends at id 5 and channel 11 at id 12. The pair continues after the larger one, so
    // its points get 13, 14 and 15 in both channels, and 2 stored rows plus 2 * 3 new ones make 8.
    QCOMPARE(setLogValueToLastChannelValuesTable(10, 10, {2000, 2100, 2200}, first, 1, 3, 11,
                                                 {500, 510, 520}, 60, mc),
             3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues")), 8);
    // Ids above the largest of both channels, the same for both rows of a point.
    QCOMPARE(count(QStringLiteral("SELECT MIN(id) FROM channelvalues WHERE objectID=10 AND "
                                  "newValue=2000")),
             13);
    QCOMPARE(count(QStringLiteral("SELECT MIN(id) FROM channelvalues WHERE objectID=11 AND "
                                  "newValue=500")),
             13);
    // The join finds a partner only where id and time agree in both channels, so 3 means that each
    // point of the pack is complete.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues a JOIN channelvalues b ON "
                                  "a.id=b.id AND a.dt=b.dt WHERE a.objectID=10 AND b.objectID=11 "
                                  "AND a.id>=13")),
             3);
    QCOMPARE(
        count(QStringLiteral("SELECT newValue FROM channelvalues WHERE objectID=11 AND id=15")),
        520);
}

// A node's portions written one by one (channels 1, 2, 3) and through a batch (channels 11,
// 12, 13, the same stored rows before): the same rows with the same ids, two inserts a portion,
// and the cached node-log answers those of the table.
void TstChannelHistory::batchStoresTheRowsOfTheSingleWritesWithOneInsertPerTable()
{
    const QDateTime first = m_now.addSecs(-7200);
    // Both groups start from the same rows, with numbers shifted by 10. Any difference at the end
    // must therefore come from the way of writing.
    for (int base : {0, 10}) {
        // A stored value inside the first portion's span, larger ids on the dew channel, and
        // log rows of the humidity.
        QVERIFY(valueRow(base + 1, 7, first.addSecs(120), 1));
        QVERIFY(valueRow(base + 3, 30, first.addSecs(-600), 2));
        QVERIFY(logRow(base + 2, 9, 4, first.addSecs(-60)));
    }
    const QVector<short> t {2100, 2110, 2120, 2130, 2140};
    const QVector<short> h {4100, 4110, 4120, 4130, 4140};
    const QVector<short> d {900, 910, 920, 930, 940};
    ChannelLogIds single[3];
    ChannelLogIds batched[3];
    ManagedConnection mc(QStringLiteral("default"));
    // Reads the server's count of INSERT statements for the session of mc, so inserts made over
    // other connections do not disturb it.
    const auto inserts = [&mc] {
        return mc.queryRow(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_insert'"))
            .value(QStringLiteral("Value"))
            .toInt();
    };
    // Writes portion k of a node: values for the first channel, paired values for the second and
    // third, and node-log rows for the first two. Portion 0 has the records 5 to 9 and portion 1
    // the records 10 to 14, five minutes later, so both lie above the stored record number 4.
    const auto portion = [&](int base, ChannelLogIds *ids, int k) {
        const QDateTime start = first.addSecs(qint64(k) * 5 * 60);
        const unsigned record = unsigned(5 + 5 * k);
        setLogValueToLastChannelValuesTable(base + 1, base + 1, t, start, record, 5, 60, mc);
        setLogValueToLastChannelValuesTable(base + 2, base + 2, h, start, record, 5, base + 3, d,
                                            60, mc);
        setLogValue(base + 1, ids[0], base + 1, t, start, record, 5, -70, 60, mc);
        setLogValue(base + 2, ids[1], base + 2, h, start, record, 5, -70, 60, mc);
    };
    for (int k = 0; k < 2; ++k) {
        portion(0, single, k);
        const int before = inserts();
        QVERIFY(mc.inTransaction([&] {
            // The write functions are not handed the batch. While it exists, they collect their
            // rows in it instead of sending them, and flush() stores them. The batch therefore has
            // to be created before portion() and flushed before its scope ends.
            HistoryWriteBatch batch;
            const QDateTime start = first.addSecs(qint64(k) * 5 * 60);
            // Reads what is stored for these channels over the span of the portion, from its first
            // to its fifth point, before the writes need it to choose ids and leave out stored
            // times.
            batch.readValueState(mc, {11, 12, 13}, start, start.addSecs(4 * 60));
            portion(10, batched, k);
            return batch.flush(mc);
        }));
        // One insert for the value table and one for the node log, although portion() makes four
        // write calls for three channels.
        QCOMPARE(inserts() - before, 2);
    }
    for (int c = 1; c <= 3; ++c) {
        const auto values = [this](int channel) {
            return m_db->adminQuery(QStringLiteral("SELECT id, dt, newValue FROM channelvalues "
                                                   "WHERE objectID=? ORDER BY id"),
                                    {channel});
        };
        QCOMPARE(values(c + 10), values(c));
        // Includes dtWrite, which can agree only because the clock stands still. Channels 3 and 13
        // have no log rows, so for them two empty lists are compared.
        QCOMPARE(logRows(c + 10), logRows(c));
    }
    // One stored row plus ten points, less the point at +120 s whose time was taken: 10. The log
    // of channel 12 keeps its stored row and gains all ten records: 11.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=11")), 10);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=12")), 11);
    // The batched ids are set without the rows having been looked up again, so they are compared
    // with what a fresh object reads from the table.
    for (int c = 0; c < 2; ++c) {
        ChannelLogIds fresh;
        QCOMPARE(batched[c].lastLogIdInDb, getEnd_logId_Db(11 + c, fresh));
        QCOMPARE(batched[c].lastIdInLogDb, getEnd_Id_InLogDb(11 + c, fresh));
    }
}

void TstChannelHistory::batchRefusedOnIdsTakenElsewhereIsStoredAboveThemNextTime()
{
    const QDateTime first = m_now.addSecs(-7200);
    const QVector<short> t {2100, 2110, 2120};
    ManagedConnection mc(QStringLiteral("default"));
    // Writes three points as one batch in one transaction and returns whether it was stored. A
    // false from flush() makes the transaction fail, so nothing of the portion may remain.
    const auto portion = [&](int k) {
        return mc.inTransaction([&] {
            HistoryWriteBatch batch;
            const QDateTime start = first.addSecs(qint64(k) * 3 * 60);
            batch.readValueState(mc, {1}, start, start.addSecs(2 * 60));
            setLogValueToLastChannelValuesTable(1, 1, t, start, unsigned(3 * k), 3, 60, mc);
            return batch.flush(mc);
        });
    };
    QVERIFY(portion(0));
    // Another writer of the table takes the ids this run would hand out next, more of them
    // than a portion takes.
    for (int id = 4; id <= 13; ++id)
        QVERIFY(valueRow(1, id, m_now.addSecs(-id), 7));
    // The batch still numbers from 4 and is refused. The count of 13 shows that only the 3 + 10
    // earlier rows exist.
    QVERIFY(!portion(1));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=1")), 13);
    // The same call now succeeds, which requires the refusal to have dropped the remembered id.
    // The rows have to come after 13 and carry the times of portion 1, from first + 180 s on.
    QVERIFY(portion(1));
    const QList<QVariantMap> rows = m_db->adminQuery(
        QStringLiteral("SELECT id, dt FROM channelvalues WHERE objectID=1 AND id>13 ORDER BY id"));
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows.at(i).value(QStringLiteral("dt")).toDateTime(),
                 first.addSecs(qint64(3 + i) * 60));
    }
}

void TstChannelHistory::batchAcrossAClockChangeStoresTheTimesOfTheSingleWrites()
{
    // Summer time ends at 01:00 UTC on 25 October 2026 in Berlin: the local hour from 02:00
    // comes twice. Records every 20 minutes from 00:00 to 02:00 UTC.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    // A failing check returns from the test at once; the guard restores the zone then too, so
    // later tests do not run in Berlin time.
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the changed variable, which it does not reliably do by itself.
    tzset();
    // Midnight UTC is 02:00 summer time, so the local times of the seven records are 02:00, 02:20,
    // 02:40, again 02:00, 02:20, 02:40, and then 03:00.
    const QDateTime first = QDateTime(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC).toLocalTime();
    const QVector<short> t {2100, 2110, 2120, 2130, 2140, 2150, 2160};
    const QVector<short> h {4100, 4110, 4120, 4130, 4140, 4150, 4160};
    const QVector<short> d {900, 910, 920, 930, 940, 950, 960};
    ManagedConnection mc(QStringLiteral("default"));
    ChannelLogIds single[2];
    ChannelLogIds batched[2];
    const auto portion = [&](int base, ChannelLogIds *ids) {
        setLogValueToLastChannelValuesTable(base + 1, base + 1, t, first, 1, 7, 1200, mc);
        setLogValueToLastChannelValuesTable(base + 2, base + 2, h, first, 1, 7, base + 3, d, 1200,
                                            mc);
        setLogValue(base + 1, ids[0], base + 1, t, first, 1, 7, -70, 1200, mc);
        setLogValue(base + 2, ids[1], base + 2, h, first, 1, 7, -70, 1200, mc);
    };
    portion(0, single);
    const bool stored = mc.inTransaction([&] {
        HistoryWriteBatch batch;
        // The seventh record is six intervals after the first, which gives the end of the span.
        batch.readValueState(mc, {11, 12, 13}, first, first.addSecs(6 * 1200));
        portion(10, batched);
        return batch.flush(mc);
    });
    QVERIFY(stored);
    for (int c = 1; c <= 3; ++c) {
        const auto values = [this](int channel) {
            // The time is formatted by the server because a local 02:20 of this night names two
            // moments, and turning it into a QDateTime could hide a difference.
            return m_db->adminQuery(QStringLiteral("SELECT id, DATE_FORMAT(dt, '%H:%i') AS t, "
                                                   "newValue FROM channelvalues WHERE "
                                                   "objectID=? ORDER BY id"),
                                    {channel});
        };
        const QList<QVariantMap> rows = values(c);
        // All seven rows must be there: the second 02:00 must not be dropped as a repetition of
        // the first, in either way of writing.
        QCOMPARE(rows.size(), 7);
        QCOMPARE(values(c + 10), rows);
        QCOMPARE(rows.at(3).value(QStringLiteral("t")).toString(), QStringLiteral("02:00"));
        QCOMPARE(rows.at(4).value(QStringLiteral("t")).toString(), QStringLiteral("02:20"));
        QCOMPARE(rows.at(6).value(QStringLiteral("t")).toString(), QStringLiteral("03:00"));
        // Only the first two channels of each group get node-log rows.
        if (c < 3) {
            QCOMPARE(logRows(c + 10).size(), 7);
            const auto times = [this](int channel) {
                return m_db->adminQuery(QStringLiteral("SELECT id, logId, DATE_FORMAT(dt, "
                                                       "'%H:%i') AS t FROM logchannelvalues "
                                                       "WHERE objectID=? ORDER BY id"),
                                        {channel});
            };
            QCOMPARE(times(c + 10), times(c));
        }
    }
}

void TstChannelHistory::writtenRowsHoldWhatRowsOfBoundValuesHold()
{
    // Single digits wherever a time has them, both ends of the value columns and the largest
    // record number; channel 2 gets the same rows from a statement with bound values.
    const QDateTime first(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QVector<short> values {-32768, -32767, 0, 32767};
    // The fourth record reaches 2147483647, the largest signed 32-bit number.
    const unsigned record = 2147483644u;
    ChannelLogIds ids;
    ManagedConnection mc(QStringLiteral("default"));
    QCOMPARE(setLogValue(1, ids, 1, values, first, record, 4, -128, 3600, mc), 4);
    QCOMPARE(setLogValueToLastChannelValuesTable(1, 1, values, first, record, 4, 3600, mc), 4);
    for (int i = 0; i < values.size(); ++i) {
        const QDateTime dt = first.addSecs(qint64(i) * 3600);
        QVERIFY(valueRow(2, i + 1, dt, values.at(i)));
        // The log ids start at 2 because an empty log counts as ending at 1, while value ids start
        // at 1. The sum is widened to 64 bits before it is bound.
        QVERIFY(admin(QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, dt, "
                                     "dtWrite, newValue, rssi) VALUES(?, ?, ?, ?, ?, ?, ?)"),
                      {2, i + 2, qint64(record) + i, dt, m_now, values.at(i), -128}));
    }
    const QString valueRows = QStringLiteral("SELECT id, DATE_FORMAT(dt, '%Y-%m-%d %H:%i:%s') AS "
                                             "t, newValue FROM channelvalues WHERE objectID=? "
                                             "ORDER BY id");
    QCOMPARE(m_db->adminQuery(valueRows, {1}), m_db->adminQuery(valueRows, {2}));
    // Guards against both channels being wrong in the same way: the second point is one hour after
    // 03:04:05.
    QCOMPARE(m_db->adminQuery(valueRows, {1}).at(1).value("t").toString(),
             QStringLiteral("2026-01-02 04:04:05"));
    QCOMPARE(logRows(1), logRows(2));
    QCOMPARE(logRows(1).size(), 4);
}

void TstChannelHistory::lookupsOfTheNodeLogAnswerFromTheTable()
{
    ChannelLogIds ids;
    // An empty log gives -1 as the last record number but 1 as the last row id. Both answers are
    // then kept in ids.
    QCOMPARE(getEnd_logId_Db(12, ids), -1);
    QCOMPARE(getEnd_Id_InLogDb(12, ids), 1);
    QVERIFY(logRow(12, 4, 40, m_now.addSecs(-600)));
    QVERIFY(logRow(12, 5, 41, m_now.addSecs(-540)));
    // Cached answers hold until a write forgets them.
    QCOMPARE(getEnd_Id_InLogDb(12, ids), 1);
    ChannelLogIds fresh;
    QCOMPARE(getEnd_logId_Db(12, fresh), 41);
    QCOMPARE(getEnd_Id_InLogDb(12, fresh), 5);
    QCOMPARE(getLogIdById(12, 4), 40);
    // An unknown row gives 0; an invalid channel number gives -1.
    QCOMPARE(getLogIdById(12, 99), 0);
    QCOMPARE(getLogIdById(0, 4), -1);
}

void TstChannelHistory::idBeforeTimeRefusesInvalidArgumentsAndFindsOlderRows()
{
    QVERIFY(logRow(13, 1, 1, m_now.addSecs(-4000)));
    QVERIFY(logRow(13, 2, 2, m_now.addSecs(-3000)));
    QVERIFY(logRow(13, 3, 3, m_now.addSecs(-1000)));
    // Each call breaks one limit: a count of 0, an interval of 0, an extra time above 65000 and a
    // negative one. The -1 differs from the 0 that means no row is old enough.
    QCOMPARE(getIdBeforeTime(13, 0, 60, 0), -1);
    QCOMPARE(getIdBeforeTime(13, 10, 0, 0), -1);
    QCOMPARE(getIdBeforeTime(13, 10, 60, 65001), -1);
    QCOMPARE(getIdBeforeTime(13, 10, 60, -1), -1);
    // Older than 10 * 60 + 1800 = 2400 s.
    QCOMPARE(getIdBeforeTime(13, 10, 60, 1800), 2);
    // 65000 is still accepted, but 1 * 1 + 65000 = 65001 s is further back than any row, hence 0.
    QCOMPARE(getIdBeforeTime(13, 1, 1, 65000), 0);
}

void TstChannelHistory::storedValuesAreClampedToTheValueColumns_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("clamped");
    QTest::newRow("in range") << 2153.0 << 2153 << false;
    QTest::newRow("rounded") << 2153.6 << 2154 << false;
    // -32768 serves as a mark outside the normal range, which starts at -32767. It passes
    // unchanged and does not count as clamped, whereas numbers that are too low end at -32767 so
    // that they cannot be mistaken for the mark.
    QTest::newRow("mark") << -32768.0 << -32768 << false;
    QTest::newRow("far above") << 1e9 << 32767 << true;
    QTest::newRow("far below") << -1e9 << -32767 << true;
    // Rounding alone would give -32767 too, but the value is below the range before rounding and
    // is therefore reported as clamped.
    QTest::newRow("just below the range") << -32767.2 << -32767 << true;
    // Infinity has no nearest usable value; it becomes the mark, not the upper end 32767.
    QTest::newRow("infinite") << double(INFINITY) << -32768 << true;
}

void TstChannelHistory::storedValuesAreClampedToTheValueColumns()
{
    QFETCH(double, value);
    QFETCH(int, stored);
    QFETCH(bool, clamped);
    // Starts as the opposite of the expected flag, so the test fails if the function leaves it
    // untouched.
    bool changed = !clamped;
    QCOMPARE(clampStoredValue(value, &changed), stored);
    QCOMPARE(changed, clamped);
}

void TstChannelHistory::channelWritesItsPacksAtItsMeasuringInterval()
{
    HumidityChannel channel;
    channel.setId(11);
    // The channel's methods take no interval argument; they use this one. At 30 s, the third
    // record lies at first + 60 s and the second at first + 30 s, where the helper pack() would
    // give twice that.
    channel.intervalMeasure.value = 30;
    const QDateTime first = m_now.addSecs(-600);
    ManagedConnection mc(QStringLiteral("default"));
    QCOMPARE(channel.setLogValue(11, {4000, 4100, 4200}, first, 1, 3, -60, mc), 3);
    const QList<QVariantMap> rows = logRows(11);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(2).value("dt").toDateTime(), first.addSecs(60));
    QCOMPARE(channel.getEnd_logId_Db(), 3);
    QCOMPARE(channel.setLogValueToLastChannelValuesTable(11, {4000, 4100}, first, 1, 2, mc), 2);
    QCOMPARE(count(QStringLiteral("SELECT UNIX_TIMESTAMP(MAX(dt)) FROM channelvalues WHERE "
                                  "objectID=11")),
             int(first.addSecs(30).toSecsSinceEpoch()));
    // A pack of another channel is refused.
    QCOMPARE(channel.setLogValue(12, {1}, first, 9, 1, -60, mc), 0);
}

void TstChannelHistory::channelRemovingRecordsRaisesTheBugEvent()
{
    VeltoEvent *bug = getApplication()->getBugDetectedEvent();
    QVERIFY(bug);
    // The event belongs to the application and is shared, so the later checks make sense only if
    // it starts inactive.
    QCOMPARE(bug->getState(), 0);
    HumidityChannel unnumbered;
    // A channel without a number has no records to remove: the call succeeds and must not raise
    // the event.
    QCOMPARE(unnumbered.RemoveAllRecords(0), 1);
    QCOMPARE(bug->getState(), 0);

    HumidityChannel channel;
    channel.setId(12);
    ManagedConnection mc(QStringLiteral("default"));
    QCOMPARE(channel.setLogValue(12, {1, 2, 3, 4}, m_now.addSecs(-3600), 1, 4, -60, mc), 4);
    QCOMPARE(channel.getEnd_logId_Db(), 4);
    // Removes the records 3 and 4. Unlike the plain function, the channel's method also raises the
    // event, and the channel's own last number has to fall back to 2.
    QCOMPARE(channel.RemoveAllRecords(2), 1);
    QVERIFY(bug->getState() == 1 || bug->getState() == 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=12")), 2);
    QCOMPARE(channel.getEnd_logId_Db(), 2);
    // Puts the shared event back to inactive for whatever runs after this test.
    bug->setActive(false, QJsonObject(), 0);
}

void TstChannelHistory::nodeLogCountersStoreNegativeNumbersAsZero()
{
    HumidityChannel channel;
    QSignalSpy logUpdated(&channel, &IChannel::logUpdated);
    // The arguments are the last number in the node, the start number, the last number in the
    // database and the percentage loaded. The two node numbers turn from negative to 0, but -7 for
    // the database is kept. A percentage of 101 becomes 0, not 100.
    channel.setLogNodeCounters(-5, -1, -7, 101);
    QCOMPARE(channel.getLogNodeLastRecordNumInNode(), 0);
    QCOMPARE(channel.getLogNodeStartID(), 0);
    QCOMPARE(channel.getLogNodeLastRecordNumInDb(), -7);
    QCOMPARE(channel.getLogPercentLoaded(), 0);
    // Four counters change in one call, yet the signal comes only once.
    QCOMPARE(logUpdated.count(), 1);
    channel.setLogNodeCounters(120, 20, 110, 50);
    QCOMPARE(channel.getLogNodeLastRecordNumInNode(), 120);
    QCOMPARE(channel.getLogNodeStartID(), 20);
    QCOMPARE(channel.getLogNodeLastRecordNumInDb(), 110);
    QCOMPARE(channel.getLogPercentLoaded(), 50);
    // The single setters apply the same lower limit as the combined call.
    channel.setLogNodeStartID(-3);
    QCOMPARE(channel.getLogNodeStartID(), 0);
    channel.setLogNodeLastRecordNumInNode(-3);
    QCOMPARE(channel.getLogNodeLastRecordNumInNode(), 0);
}

// The class uses Q_OBJECT inside a .cpp file, so its moc code has to be included here, after the
// class is complete.
VELTONIMAR_TEST_MAIN(TstChannelHistory)
#include "tst_channelhistory.moc"
