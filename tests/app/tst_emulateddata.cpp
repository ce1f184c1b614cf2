/*
 * Runs the generator of emulated channel values against a test database and checks which rows it
 * removes from and writes to channelvalues and logchannelvalues. A test builds a device and
 * channels in memory, adjusts the global switches, calls generateEmulatedDataChannel() and reads
 * the tables back through the database's admin queries. The clock stands still at one whole hour
 * for the whole run, so row times and wave values can be compared exactly. The tables, switches,
 * progress hook and database kind are shared by the tests, and init() puts them back before each
 * one, so no test relies on rows left by another.
 */
#include "app/emulateddata.h"
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/switches.h"
#include "channels/channelhistory.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "modelschema.h"
#include "polling/idevice.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QProgressBar>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The caller owns the channel, which refers to a device it does not own. The tests declare the
// device first, so the channels, destroyed in reverse order, go before it.
template<class Kind> std::unique_ptr<Kind> makeChannel(int id, IDevice *device)
{
    auto channel = std::make_unique<Kind>();
    channel->setId(id);
    channel->addToTypeList();
    // A null device leaves the channel listed but unbound, the case in which the generator must
    // write no rows for it.
    if (device)
        channel->assignDevice(device, 0);
    return channel;
}

// The wave as the generator's description gives it, for comparison.
int expectedValue(qint64 seconds, int period, int mean, int amplitude)
{
    // The remainder is taken in whole seconds before going to double, so the phase stays exact for
    // large epoch times.
    const double phase = 2.0 * 3.14159265358979323846 * double(seconds % period) / period;
    // Values are stored in hundredths and cut toward zero, not rounded: 270 s into a 720 s wave of
    // mean 50 and amplitude 50 gives 85.355, then 8535.5, then 8535. The comparisons have no
    // tolerance, so the generator has to cut the same way.
    return int((mean + std::sin(phase) * amplitude) * 100);
}

// What the progress hook saw over a whole run. The two flags start true and are joined with "and"
// at each call, so a single bad call leaves them false to the end.
struct BarState
{
    int maximum = 0;
    QList<int> values;
    bool bothVisible = true;
    bool secondBelowFirst = true;
};

} // namespace

class TestEmulatedData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void withoutTheSwitchNothingIsRemovedOrWritten();
    void defaultsGiveTemperatureAndHumidityValuesInTheirRanges();
    void rowsFollowTheSineWaveOfTheirKindAtCheckedTimes();
    void newRowsTakeIdsAboveTheChannelsLargestAndLogRowsTheirNumbers();
    void longSpanIsWrittenWholeUpToOneIntervalPastNow();
    void channelWithoutDeviceGetsNoRowsButIsCountedByTheFirstBar();
    void recentRowsOfEveryChannelAreRemovedAndCounted();
    void intervalBelowOneIsRefusedAndTouchesNothing_data();
    void intervalBelowOneIsRefusedAndTouchesNothing();
    void anotherDatabaseKindIsRefusedAndTouchesNothing();

private:
    std::unique_ptr<TestDatabase> m_db;
    // The present for both the tests and the generator, through the clock override; row times are
    // given relative to it.
    QDateTime m_now;

    int count(const QString &sql, const QVariantList &bound = {}) const
    {
        // Reads the first column of the first row, so the statement should select a single number.
        // No row at all gives -1, which cannot pass for a count of zero.
        const QList<QVariantMap> rows = m_db->adminQuery(sql, bound);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }
    int valueRows(int channel) const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM channelvalues WHERE objectID=?"),
                     {channel});
    }
    int logRows(int channel) const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues WHERE objectID=?"),
                     {channel});
    }
    int allRows() const
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM channelvalues"))
            + count(QStringLiteral("SELECT COUNT(*) FROM logchannelvalues"));
    }
    // Puts one row into each table, with the same id, time and value, so one call adds two to
    // allRows(). The log row takes id as its logId too and has rssi 0, unlike the generated rows
    // with 100.
    bool storeRow(int channel, int id, const QDateTime &dt, int value) const
    {
        return m_db->adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, "
                                              "newValue) VALUES(?, ?, ?, ?)"),
                               {channel, id, dt, value})
            && m_db->adminExec(QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, "
                                              "dt, dtWrite, newValue, rssi) VALUES(?, ?, ?, ?, "
                                              "?, ?, 0)"),
                               {channel, id, id, dt, dt, value});
    }
    // Time (seconds since the epoch) to value of the channel's rows in one table.
    QMap<qint64, int> series(const QString &table, int channel) const
    {
        // Keyed by time, so the result is in time order and two rows of the same second would
        // merge into one; a size compared here counts distinct times.
        QMap<qint64, int> result;
        // A table name cannot be a bound value, so it is put into the text, while the channel id
        // is bound.
        const QList<QVariantMap> rows = m_db->adminQuery(
            QStringLiteral("SELECT dt, newValue FROM %1 WHERE objectID=?").arg(table), {channel});
        for (const QVariantMap &row : rows)
            result.insert(row.value("dt").toDateTime().toSecsSinceEpoch(),
                          row.value("newValue").toInt());
        return result;
    }
    IVeltoApplication *app() const { return getApplication(); }
};

void TestEmulatedData::initTestCase()
{
    REQUIRE_TEST_SERVER();
    m_db = std::make_unique<TestDatabase>(QStringLiteral("emulateddata"));
    QVERIFY(m_db->isValid());
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
    DBConnector::instance()->setConnected(true);
    // The ids the tests give to devices and channels, 1 to 5, lie within these twenty rows.
    for (int id = 1; id <= 20; ++id)
        QVERIFY(insertObjectRow(*m_db, id, "channel_temperature"));
    // A whole hour: every wave period of the generator divides it.
    const qint64 hour = QDateTime::currentSecsSinceEpoch() / 3600 * 3600;
    m_now = QDateTime::fromSecsSinceEpoch(hour);
    const QDateTime now = m_now;
    // The lambda keeps its own copy of the time, so it does not depend on the test object.
    setClockOverride([now]() { return now; });
}

void TestEmulatedData::init()
{
    QVERIFY(m_db->adminExec(QStringLiteral("DELETE FROM logchannelvalues")));
    QVERIFY(m_db->adminExec(QStringLiteral("DELETE FROM channelvalues")));
    // Follows the deletes, so that ids remembered for rows now gone do not shift the numbering of
    // the next test.
    forgetChannelValueIds();
    resetSwitchValues();
    // Set after the reset, which would otherwise undo it. The reset also brings back the span of
    // 3600 s and the interval of 60 s that tests without their own values count on.
    emulateChannels = true;
    setEmulationProgressHook({});
    DBConnector::instance()->setType(QStringLiteral("mysql"));
}

void TestEmulatedData::cleanupTestCase()
{
    resetSwitchValues();
    setEmulationProgressHook({});
    setClockOverride({});
    // The pointer is still null when the set-up stopped before creating the database; reset() then
    // does nothing.
    m_db.reset();
}

void TestEmulatedData::withoutTheSwitchNothingIsRemovedOrWritten()
{
    TestDevice device(1);
    auto channel = makeChannel<TemperatureChannel>(2, &device);
    // The row is 60 s old, well inside the default hour, so a run that went ahead would have
    // removed it.
    QVERIFY(storeRow(2, 1, m_now.addSecs(-60), 100));
    emulateChannels = false;
    bool barsShown = false;
    // The hook refers to a local variable of this test, so it must not be called after the test
    // ends; init() or cleanupTestCase() drops it before then.
    setEmulationProgressHook([&barsShown](QProgressBar *, QProgressBar *) { barsShown = true; });
    app()->generateEmulatedDataChannel();
    QCOMPARE(valueRows(2), 1);
    QCOMPARE(logRows(2), 1);
    QVERIFY(!barsShown);
}

void TestEmulatedData::defaultsGiveTemperatureAndHumidityValuesInTheirRanges()
{
    TestDevice device(1);
    auto temperature = makeChannel<TemperatureChannel>(2, &device);
    auto humidity = makeChannel<HumidityChannel>(3, &device);
    app()->generateEmulatedDataChannel();

    // 3600 s back at 60 s: the last value lies at the (fixed) present.
    for (const QString &table :
         {QStringLiteral("channelvalues"), QStringLiteral("logchannelvalues")}) {
        const QMap<qint64, int> t = series(table, 2);
        const QMap<qint64, int> h = series(table, 3);
        QCOMPARE(t.size(), 60);
        QCOMPARE(h.size(), 60);
        // The first row lies one interval after the start of the span, not on it: 3600 / 60 = 60
        // rows, from now - 3540 to now.
        QCOMPARE(t.firstKey(), m_now.toSecsSinceEpoch() - 3540);
        QCOMPARE(t.lastKey(), m_now.toSecsSinceEpoch());
        // The temperature wave has mean 27 and amplitude 97, so it runs from -70 to 124, stored as
        // -7000 to 12400.
        for (int v : t)
            QVERIFY2(v >= -7000 && v <= 12400, qPrintable(QString::number(v)));
        for (int v : h)
            QVERIFY2(v >= 0 && v <= 10000, qPrintable(QString::number(v)));
        // Both kinds really swing, not stand at their mean.
        QVERIFY(*std::max_element(t.begin(), t.end()) > 11000);
        // Steps of 60 s meet the 600 s wave every 36°, so the lowest sample is 27 - 97 * sin(72°),
        // about -65.25 or -6525 as stored. The bound allows for samples that miss the very bottom.
        QVERIFY(*std::min_element(t.begin(), t.end()) < -5000);
        QVERIFY(*std::max_element(h.begin(), h.end()) > 9000);
        QVERIFY(*std::min_element(h.begin(), h.end()) < 1000);
    }
}

void TestEmulatedData::rowsFollowTheSineWaveOfTheirKindAtCheckedTimes()
{
    TestDevice device(1);
    auto temperature = makeChannel<TemperatureChannel>(2, &device);
    auto humidity = makeChannel<HumidityChannel>(3, &device);
    auto pressure = makeChannel<PressureChannel>(4, &device);
    emulationPeriodSeconds = 600;
    // 600 / 150 gives four rows, which for temperature fall on the quarters of its wave.
    emulationWriteIntervalSeconds = 150;
    app()->generateEmulatedDataChannel();

    const qint64 now = m_now.toSecsSinceEpoch();
    // The present is a whole hour, so the temperature wave (600 s) starts anew there: a
    // quarter period before is its top, three quarters before its bottom.
    const QMap<qint64, int> expectedTemperature {
        {now - 450, 12400}, {now - 300, 2700}, {now - 150, -7000}, {now, 2700}};
    QCOMPARE(series(QStringLiteral("channelvalues"), 2), expectedTemperature);
    QCOMPARE(series(QStringLiteral("logchannelvalues"), 2), expectedTemperature);

    const QMap<qint64, int> h = series(QStringLiteral("channelvalues"), 3);
    const QMap<qint64, int> p = series(QStringLiteral("channelvalues"), 4);
    QCOMPARE(h.keys(), expectedTemperature.keys());
    QCOMPARE(p.keys(), expectedTemperature.keys());
    for (qint64 t : h.keys()) {
        QCOMPARE(h.value(t), expectedValue(t, 720, 50, 50));
        // An hour is no multiple of 1080 s, so the phase of the pressure wave depends on the hour
        // in which the test runs; its values are therefore computed, not written out.
        QCOMPARE(p.value(t), expectedValue(t, 1080, 50, 50));
    }
    // 270 s into the humidity wave of 720 s: 50 + sin(135°) * 50.
    QCOMPARE(h.value(now - 450), 8535);
    QCOMPARE(h.value(now), 5000);
}

void TestEmulatedData::newRowsTakeIdsAboveTheChannelsLargestAndLogRowsTheirNumbers()
{
    TestDevice device(1);
    auto channel = makeChannel<TemperatureChannel>(2, &device);
    // Rows older than the span stay and set the ids to continue from.
    QVERIFY(storeRow(2, 500, m_now.addDays(-1), 1));
    // Gives the two tables different largest ids, 500 and 900, so numbering one table from the
    // other's largest id would show up.
    QVERIFY(m_db->adminExec(QStringLiteral("UPDATE logchannelvalues SET id=900 WHERE objectID=2")));
    emulationPeriodSeconds = 180;
    app()->generateEmulatedDataChannel();

    const QList<QVariantMap> values = m_db->adminQuery(
        QStringLiteral("SELECT id, dt FROM channelvalues WHERE objectID=2 ORDER BY id"));
    QCOMPARE(values.size(), 4);
    // Index 0 is the old row with id 500; the span of 180 s at 60 s adds 501 to 503 after it.
    QCOMPARE(values.at(1).value("id").toInt(), 501);
    QCOMPARE(values.at(3).value("id").toInt(), 503);
    QCOMPARE(values.at(3).value("dt").toDateTime(), m_now);

    const QList<QVariantMap> log = m_db->adminQuery(
        QStringLiteral("SELECT id, logId, dt, dtWrite, rssi FROM logchannelvalues WHERE "
                       "objectID=2 ORDER BY id"));
    QCOMPARE(log.size(), 4);
    for (int n = 1; n <= 3; ++n) {
        const QVariantMap row = log.at(n);
        QCOMPARE(row.value("id").toInt(), 900 + n);
        // logId counts from 1 within the run and does not continue from the old row's 500, while
        // id does continue, from 901 to 903.
        QCOMPARE(row.value("logId").toInt(), n);
        // The three times are now - 120, now - 60 and now, but dtWrite is the present for each
        // row.
        QCOMPARE(row.value("dt").toDateTime(), m_now.addSecs(-180 + 60 * n));
        QCOMPARE(row.value("dtWrite").toDateTime(), m_now);
        QCOMPARE(row.value("rssi").toInt(), 100);
    }
}

void TestEmulatedData::longSpanIsWrittenWholeUpToOneIntervalPastNow()
{
    TestDevice device(1);
    auto channel = makeChannel<HumidityChannel>(2, &device);
    // More rows than one statement carries; the span is no multiple of the interval.
    emulationPeriodSeconds = 40000;
    app()->generateEmulatedDataChannel();

    const qint64 now = m_now.toSecsSinceEpoch();
    for (const QString &table :
         {QStringLiteral("channelvalues"), QStringLiteral("logchannelvalues")}) {
        const QList<QVariantMap> span = m_db->adminQuery(
            QStringLiteral("SELECT COUNT(*) AS n, MIN(id) AS lo, MAX(id) AS hi, "
                           "COUNT(DISTINCT dt) AS times FROM %1 WHERE objectID=2")
                .arg(table));
        QCOMPARE(span.size(), 1);
        // 40000 / 60 is 666.67, rounded up to 667 rows, so the last one passes the present: -40000
        // + 667 * 60 = 20 s.
        QCOMPARE(span.first().value("n").toInt(), 667);
        QCOMPARE(span.first().value("times").toInt(), 667);
        // Together with the count, this shows the ids have no gap or repeat where one statement
        // ends and the next begins.
        QCOMPARE(span.first().value("hi").toInt() - span.first().value("lo").toInt() + 1, 667);
        const QMap<qint64, int> values = series(table, 2);
        QCOMPARE(values.firstKey(), now - 40000 + 60);
        QCOMPARE(values.lastKey(), now + 20);
    }
}

void TestEmulatedData::channelWithoutDeviceGetsNoRowsButIsCountedByTheFirstBar()
{
    TestDevice device(1);
    auto first = makeChannel<TemperatureChannel>(2, &device);
    auto unbound = makeChannel<TemperatureChannel>(3, nullptr);
    auto last = makeChannel<HumidityChannel>(4, &device);
    BarState bars;
    // Called by the generator during the run with its two bars; the maximum is overwritten at each
    // call, while the values are kept in order.
    setEmulationProgressHook([&bars](QProgressBar *channels, QProgressBar *time) {
        bars.maximum = channels->maximum();
        bars.values.append(channels->value());
        bars.bothVisible = bars.bothVisible && channels->isVisible() && time->isVisible();
        bars.secondBelowFirst = bars.secondBelowFirst
            && time->pos() == channels->pos() + QPoint(0, 4 * channels->height());
    });
    emulationPeriodSeconds = 600;
    app()->generateEmulatedDataChannel();

    QCOMPARE(valueRows(2), 10);
    QCOMPARE(valueRows(3), 0);
    QCOMPARE(logRows(3), 0);
    QCOMPARE(valueRows(4), 10);
    QCOMPARE(bars.maximum, 3);
    // Comes before last(), which must not be called on an empty list: a failed check leaves the
    // function here.
    QVERIFY(bars.values.contains(2));
    // Reaches 3 although only two channels got rows, so the unbound one counts as a step.
    QCOMPARE(bars.values.last(), 3);
    QVERIFY(bars.bothVisible);
    QVERIFY(bars.secondBelowFirst);
    // Both bars are gone once the run has ended.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressBar *>(widget));
}

void TestEmulatedData::recentRowsOfEveryChannelAreRemovedAndCounted()
{
    TestDevice device(1);
    auto bound = makeChannel<TemperatureChannel>(2, &device);
    auto unbound = makeChannel<TemperatureChannel>(3, nullptr);
    // Channel 5 is not even in the channel list: its recent rows go all the same.
    QVERIFY(storeRow(3, 1, m_now.addSecs(-100), 7));
    QVERIFY(storeRow(3, 2, m_now.addSecs(-7200), 8));
    QVERIFY(storeRow(5, 1, m_now.addSecs(-3600), 9));
    // One second beyond the span of 3600 s, so this row stays while the one at exactly 3600 s
    // goes.
    QVERIFY(storeRow(5, 2, m_now.addSecs(-3601), 10));
    QtMessageRecorder messages;
    app()->generateEmulatedDataChannel();

    QCOMPARE(series(QStringLiteral("channelvalues"), 3).keys(),
             QList<qint64>({m_now.toSecsSinceEpoch() - 7200}));
    QCOMPARE(series(QStringLiteral("logchannelvalues"), 3).keys(),
             QList<qint64>({m_now.toSecsSinceEpoch() - 7200}));
    // The start of the span itself counts as recent.
    QCOMPARE(series(QStringLiteral("channelvalues"), 5).keys(),
             QList<qint64>({m_now.toSecsSinceEpoch() - 3601}));
    QCOMPARE(logRows(5), 1);
    // The bound channel is filled in the same run, so the removal does not take the new rows.
    QCOMPARE(valueRows(2), 60);
    // The two rows are one of channel 3 and one of channel 5; storeRow() wrote each to both
    // tables, hence 2 and 2.
    QVERIFY2(messages.contains(QStringLiteral("removed 2 rows of channelvalues and 2 rows of "
                                              "logchannelvalues")),
             qPrintable(messages.texts().join('\n')));
}

void TestEmulatedData::intervalBelowOneIsRefusedAndTouchesNothing_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -60;
}

void TestEmulatedData::intervalBelowOneIsRefusedAndTouchesNothing()
{
    QFETCH(int, interval);
    TestDevice device(1);
    auto channel = makeChannel<TemperatureChannel>(2, &device);
    QVERIFY(storeRow(2, 1, m_now.addSecs(-60), 100));
    // Set after init() has restored the default, so only this run sees the bad interval.
    emulationWriteIntervalSeconds = interval;
    QtMessageRecorder messages;
    app()->generateEmulatedDataChannel();
    // The two are the stored row in each table. It lies within the span, so the refusal has to
    // come before the removal, not only before the writing.
    QCOMPARE(allRows(), 2);
    QVERIFY2(messages.contains(QStringLiteral("the write interval is %1 s").arg(interval),
                               QStringLiteral("Warning")),
             qPrintable(messages.texts().join('\n')));
}

void TestEmulatedData::anotherDatabaseKindIsRefusedAndTouchesNothing()
{
    TestDevice device(1);
    auto channel = makeChannel<TemperatureChannel>(2, &device);
    QVERIFY(storeRow(2, 1, m_now.addSecs(-60), 100));
    // Only the kind the connector reports changes; the rows are still counted in the same test
    // database.
    DBConnector::instance()->setType(QStringLiteral("mssql"));
    QtMessageRecorder messages;
    app()->generateEmulatedDataChannel();
    // Put back before the checks, since a failed check would leave the function without doing it.
    DBConnector::instance()->setType(QStringLiteral("mysql"));
    QCOMPARE(allRows(), 2);
    QVERIFY2(messages.contains(QStringLiteral("only a MySQL database")),
             qPrintable(messages.texts().join('\n')));
}

VELTONIMAR_TEST_MAIN(TestEmulatedData)

#include "tst_emulateddata.moc"
