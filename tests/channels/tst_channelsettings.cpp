/*
 * Drives channel objects through their setters, user actions and server requests, and checks what
 * each call stores, returns, journals or sends. Before the tests run, one database is created and
 * option ids are given out, then the log signal, request sink, sound player and clock are
 * redirected to the test object. Each test builds its own channel, calls it and reads the result
 * back from the channel, from the two captured lists or from the options table. The lists are
 * emptied before each test function and data row, so the expected counts start from zero.
 */
#include "base/clock.h"
#include "base/soundplayer.h"
#include "channels/cacheprocessor.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"
#include "testdb.h"
#include "testdevice.h"

#include <QApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// One captured log message, kept as the raw template and its arguments. Tests can so check the old
// and new values without depending on how the final sentence is put together.
struct JournalEntry
{
    QString text;
    QJsonObject args;
};

// The moment the clock override returns for the whole run, so time does not advance between calls.
const QDateTime baseTime(QDate(2025, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
// Compared in its unexpanded form: the placeholders stay in the text, and their values are looked
// up in the entry's args.
const QString changeText = QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> "
                                          "(%{NewValue}%)");

} // namespace

class TestChannelSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void channelOwnsItsRangeSetupAndItsEvents();
    void rangeFromDeviceReachesTheSetupUnlessLost();
    void computedChannelGetsTheWidestDeviceRangeAndNoGraph();
    void switchingByTheUserIsJournaled();

    void relayModeSetters_data();
    void relayModeSetters();
    void relayIndexByUserJournalsOnlyAChange();
    void alarmOutputSyncIsJournaledAsZeroOrOne();
    void userSettersOfDelaysAndPeriodsAreJournaled_data();
    void userSettersOfDelaysAndPeriodsAreJournaled();
    void intervalsFollowTheirSource_data();
    void intervalsFollowTheirSource();
    void lastAnswerTimeMovesInStepsOfMoreThanTwoSeconds();
    void loadPercentageOutsideZeroToHundredIsStoredAsZero_data();
    void loadPercentageOutsideZeroToHundredIsStoredAsZero();
    void powerAndSignalLevelSetters();
    void requestsGoToTheServerWithTheirMaps();

private:
    int journalCount() const { return journal.size(); }

    TestDatabase db {QStringLiteral("channelsettings")};
    // Filled by the lambda connected in initTestCase(), so calling last() is valid only after a
    // count check has shown that an entry exists.
    QList<JournalEntry> journal;
    QList<QVariantMap> requests;
    // A member rather than a local, because setSoundPlayer() gets its address and the tests run
    // after initTestCase() has returned.
    QuietSound sound;
};

void TestChannelSettings::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // The probe only supplies the parameters whose keys need ids. It dies with this function,
    // while the ids matter later: intervalsFollowTheirSource() selects history rows by optionId()
    // of a different channel object.
    IChannel probe;
    QList<IDBParam *> params = probe.getParams();
    params += probe.getRangeSetup()->getParams();
    // Every key gets its option id, as the start-up gives them.
    QString failedKey;
    QVERIFY2(giveOptionIds(db, params, &failedKey), qPrintable(failedKey));
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args, int, QString, void *sender) {
                // Messages that carry a sender are dropped, so the journal counts in the tests
                // cover only messages logged without one.
                if (!sender)
                    journal.append({text, args});
            });
    // The map is stored by value, which lets a test read it after the request call has returned.
    IPollServerCommand::setRequestSink([this](const QVariantMap &map) { requests.append(map); });
    setSoundPlayer(&sound);
    setClockOverride([] { return baseTime; });
}

void TestChannelSettings::init()
{
    // Qt Test calls init() before every test function and every data row. Without the clearing,
    // exact counts and journal.last() would also see entries of earlier rows.
    journal.clear();
    requests.clear();
}

void TestChannelSettings::cleanupTestCase()
{
    // The sink captures this and the sound player is a pointer to a member, so both must be
    // withdrawn before the test object is destroyed.
    setClockOverride({});
    IPollServerCommand::setRequestSink({});
    setSoundPlayer(nullptr);
}

void TestChannelSettings::channelOwnsItsRangeSetupAndItsEvents()
{
    HumidityChannel channel;
    IVeltoRangeSetup *setup = channel.getRangeSetup();
    QVERIFY(setup);
    QCOMPARE(setup->getParentContainer(), &channel);
    QVERIFY(channel.getSubContainers().contains(setup));
    // Each event must be the same object whether it is looked up through the channel or through
    // the setup, and its owner is the channel, not the setup that also hands it out.
    for (const char *key : {"range.changeMinSetup", "range.changeMaxSetup",
                            "range.changeMinSetupUnset", "range.changeMaxSetupUnset"}) {
        VeltoEvent *event = channel.getEvent(QString::fromLatin1(key));
        QVERIFY2(event, key);
        QCOMPARE(event, setup->getEvent(QString::fromLatin1(key)));
        QCOMPARE(event->getOwner(), &channel);
    }
    // An id given to the channel has to reach the setup as well.
    channel.setId(901);
    QCOMPARE(setup->getId(), 901);
    // Searches by key reach the setup's parameters through the channel.
    QVERIFY(channel.findParamByName(QStringLiteral("range.maxWarning")));
}

void TestChannelSettings::rangeFromDeviceReachesTheSetupUnlessLost()
{
    // Declared before the channel so that it is destroyed after it; the channel never outlives the
    // device assigned to it.
    TestDevice device(9902, QStringLiteral("device"));
    TemperatureChannel channel;
    channel.assignDevice(&device, 0);
    channel.setRangeFromDevice(-500, 3500);
    QCOMPARE(channel.getRangeSetup()->getMinRangeDevice(), -500);
    QCOMPARE(channel.getRangeSetup()->getMaxRangeDevice(), 3500);

    // The display state is checked before the second range is offered, to show that state 4 is the
    // condition under which it is refused. The offered 0..1000 is then ignored and -500..3500
    // stays.
    channel.setValue(2000, false, 0);
    QCOMPARE(channel.getDisplayState(), 4);
    channel.setRangeFromDevice(0, 1000);
    QCOMPARE(channel.getRangeSetup()->getMinRangeDevice(), -500);
    QCOMPARE(channel.getRangeSetup()->getMaxRangeDevice(), 3500);
}

void TestChannelSettings::computedChannelGetsTheWidestDeviceRangeAndNoGraph()
{
    VirtualChannel channel;
    // The graph is switched on and the relay mode set to 3 beforehand, so the checks below prove
    // that prepareVirtualChannel() resets both instead of passing on starting values.
    channel.getRangeSetup()->setGraphEnabled(true);
    channel.setReleActivity(3);
    channel.prepareVirtualChannel();
    QCOMPARE(channel.getRangeSetup()->getMaxRangeDevice(), 12500);
    QCOMPARE(channel.getRangeSetup()->getMinRangeDevice(), -12500);
    QVERIFY(!channel.getRangeSetup()->getGraphEnabled());
    QCOMPARE(channel.getReleActivity(), 0);
    QCOMPARE(channel.deviceMaxEvent.value.getType(), 0);
}

void TestChannelSettings::switchingByTheUserIsJournaled()
{
    IChannel channel;
    // A new channel is already on, so this call changes nothing and leaves the journal empty. Only
    // a real change of state writes an entry, which is why the repeated switch-off below keeps the
    // count at 1.
    channel.switchOnByUser();
    QCOMPARE(journalCount(), 0);
    channel.switchOffByUser();
    QCOMPARE(channel.state.value, 0);
    QCOMPARE(channel.getDisplayState(), 0);
    QCOMPARE(journalCount(), 1);
    QCOMPARE(journal.last().text, changeText);
    // The entry carries the words for on and off, not the stored 1 and 0.
    QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("Включен"));
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("Выключен"));
    channel.switchOffByUser();
    QCOMPARE(journalCount(), 1);
    channel.switchOnByUser();
    QCOMPARE(channel.state.value, 1);
    QCOMPARE(journalCount(), 2);
    QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("Выключен"));
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("Включен"));
}

void TestChannelSettings::relayModeSetters_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("byUser");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("journalEntries");
    // Numbers without a mode fall back to 0: both 7 and -1 end as releOff, and getReleActivity()
    // then returns 0 rather than the number passed in.
    QTest::newRow("unknown number stores releOff") << 7 << false << "releOff" << 0 << 0;
    QTest::newRow("negative number stores releOff") << -1 << false << "releOff" << 0 << 0;
    QTest::newRow("range") << 1 << false << "releGate" << 1 << 0;
    QTest::newRow("heating by the user") << 2 << true << "releHeat" << 2 << 1;
    QTest::newRow("cooling by the user") << 3 << true << "releCool" << 3 << 1;
}

void TestChannelSettings::relayModeSetters()
{
    QFETCH(int, mode);
    QFETCH(bool, byUser);
    QFETCH(QString, key);
    QFETCH(int, number);
    QFETCH(int, journalEntries);

    IChannel channel;
    // The start value must differ from the expected one, or a setter that does nothing would pass.
    // Mode 1 expects releGate, so that row starts from releOff; the other rows start from
    // releGate, which is also the OldValue of the journaled rows.
    channel.releActivity.value = QStringLiteral("releGate");
    if (mode == 1)
        channel.releActivity.value = QStringLiteral("releOff");
    if (byUser)
        channel.setReleActivityByUser(mode);
    else
        channel.setReleActivity(mode);
    QCOMPARE(channel.releActivity.value, key);
    QCOMPARE(channel.getReleActivity(), number);
    QCOMPARE(journalCount(), journalEntries);
    // Rows that expect no entry must skip this block, since last() on an empty list is invalid.
    if (journalEntries) {
        QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("releGate"));
        QCOMPARE(journal.last().args.value("NewValue").toString(), key);
    }
}

void TestChannelSettings::relayIndexByUserJournalsOnlyAChange()
{
    IChannel channel;
    channel.releIndex.value = 2;
    // The return value tells the outcomes apart: 1 when the index was already set, 2 when it
    // changed. With 2 stored, passing 2 leaves the journal and the pending flag alone, while
    // passing 3 writes an entry and raises the flag.
    QCOMPARE(channel.setReleIndexByUser(2), 1);
    QCOMPARE(journalCount(), 0);
    QVERIFY(!channel.isChangePending());
    QCOMPARE(channel.setReleIndexByUser(3), 2);
    QCOMPARE(channel.getReleIndex(), 3);
    QCOMPARE(journalCount(), 1);
    QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("2"));
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("3"));
    QVERIFY(channel.isChangePending());
    // The plain setter writes no journal entry.
    channel.setReleIndex(4);
    QCOMPARE(journalCount(), 1);
}

void TestChannelSettings::alarmOutputSyncIsJournaledAsZeroOrOne()
{
    IChannel channel;
    // The option starts off, so setting it to false is no change and writes nothing. This setter
    // journals by itself, although its name has no user suffix.
    channel.setHWoutSyncToAlarm(false);
    QCOMPARE(journalCount(), 0);
    channel.setHWoutSyncToAlarm(true);
    QVERIFY(channel.getHWoutSyncToAlarm());
    QCOMPARE(journalCount(), 1);
    QCOMPARE(journal.last().text, changeText);
    QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("0"));
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("1"));
    channel.setHWoutSyncToAlarm(true);
    QCOMPARE(journalCount(), 1);
    channel.setHWoutSyncToAlarm(false);
    QCOMPARE(journal.last().args.value("OldValue").toString(), QStringLiteral("1"));
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("0"));
}

void TestChannelSettings::userSettersOfDelaysAndPeriodsAreJournaled_data()
{
    // The key serves twice: it finds the parameter to read and selects the setter to call.
    QTest::addColumn<QString>("key");
    QTest::newRow("alarm output delay") << "channel.HWoutAlarmDelay";
    QTest::newRow("program alarm delay") << "channel.SWoutAlarmDelay";
    QTest::newRow("lost time") << "channel.lostTime";
    QTest::newRow("minimum save period") << "channel.minSavePeriod";
    QTest::newRow("maximum save period") << "channel.maxSavePeriod";
    QTest::newRow("comment") << "channel.ChannelComment";
}

void TestChannelSettings::userSettersOfDelaysAndPeriodsAreJournaled()
{
    QFETCH(QString, key);
    IChannel channel;
    // Read from the new channel instead of being listed in the table, so the test does not depend
    // on the default values. It is taken as text because the journal values are compared as text.
    const QString before = channel.findParamByName(key)->toString();
    // A new data row needs its own branch here, because any key not named falls through to
    // setComment() and would then fail the check on its own parameter.
    if (key == QLatin1String("channel.HWoutAlarmDelay"))
        channel.setHWoutAlarmDelay(45);
    else if (key == QLatin1String("channel.SWoutAlarmDelay"))
        channel.setSWoutAlarmDelay(45);
    else if (key == QLatin1String("channel.lostTime"))
        channel.setLostTime(45);
    else if (key == QLatin1String("channel.minSavePeriod"))
        channel.setMinSavePeriod(45);
    else if (key == QLatin1String("channel.maxSavePeriod"))
        channel.setMaxSavePeriod(45);
    else
        channel.setComment(QStringLiteral("45"));
    QCOMPARE(channel.findParamByName(key)->toString(), QStringLiteral("45"));
    QCOMPARE(journalCount(), 1);
    QCOMPARE(journal.last().args.value("OldValue").toString(), before);
    QCOMPARE(journal.last().args.value("NewValue").toString(), QStringLiteral("45"));
}

void TestChannelSettings::intervalsFollowTheirSource_data()
{
    // Source 0 is a value reported by the node and goes to the parameter; source 1 is an entered
    // value and goes to the node value. Any other source, here 2, changes neither and returns
    // false.
    QTest::addColumn<bool>("radio");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("historyRows");

    // Each starts with the parameter at 60 and the node value at 30. What the node reports is
    // no operator's change: it is stored with its history row and never journaled.
    for (bool radio : {false, true}) {
        // The same cases run for both intervals, and the prefix keeps their row names distinct.
        const char *name = radio ? "radio" : "measure";
        QTest::addRow("%s: reported, unchanged", name)
            << radio << 60 << 0 << false << 60 << 30 << 0;
        QTest::addRow("%s: reported, changed", name) << radio << 120 << 0 << true << 120 << 30 << 1;
        // A true result means that the value differed from the current one, not that it was
        // stored. A reported 0 against 60 returns true, yet the parameter stays at 60 and no
        // history row appears; an entered -5 against 30 behaves the same way for the node value.
        QTest::addRow("%s: reported zero refused", name)
            << radio << 0 << 0 << true << 60 << 30 << 0;
        QTest::addRow("%s: unknown source", name) << radio << 120 << 2 << false << 60 << 30 << 0;
        QTest::addRow("%s: entered, changed", name) << radio << 90 << 1 << true << 60 << 90 << 0;
        QTest::addRow("%s: entered, unchanged", name) << radio << 30 << 1 << false << 60 << 30 << 0;
        QTest::addRow("%s: entered negative refused", name)
            << radio << -5 << 1 << true << 60 << 30 << 0;
    }
}

void TestChannelSettings::intervalsFollowTheirSource()
{
    QFETCH(bool, radio);
    QFETCH(int, seconds);
    QFETCH(int, source);
    QFETCH(bool, result);
    QFETCH(int, param);
    QFETCH(int, node);
    QFETCH(int, historyRows);

    constexpr int channelId = 960;
    // The data rows share one database and one id, so the object row is inserted only when it is
    // not there yet.
    if (db.adminQuery(QStringLiteral("SELECT id FROM objects WHERE id = ?"), {channelId}).isEmpty())
        QVERIFY(insertObjectRow(db, channelId, "channel_temperature"));
    IChannel channel;
    channel.setId(channelId);
    // INT_MIN marks a node value that has not been set yet.
    QCOMPARE(channel.getNodeIntervalMeasure(), INT_MIN);
    QCOMPARE(channel.getNodeIntervalRf(), INT_MIN);
    // The parameters are written directly to the fields, so the starting state does not rely on
    // the setters under test.
    channel.intervalMeasure.value = 60;
    channel.intervalRf.value = 60;
    channel.setNodeIntervalMeasure(30);
    channel.setNodeIntervalRf(30);
    // The casts give both branches one common type, so the reference is bound to the channel's own
    // field, whose option id is needed below.
    IDBParam &changed = radio ? static_cast<IDBParam &>(channel.intervalRf)
                              : static_cast<IDBParam &>(channel.intervalMeasure);
    // The highest id before the call separates new history rows from those left by earlier data
    // rows. COALESCE turns the null of an empty table into 0, so the later comparison of ids still
    // works.
    const QList<QVariantMap> last
        = db.adminQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM options"));
    QVERIFY(!last.isEmpty());
    const int lastRowBefore = last.first().first().toInt();
    const bool answer = radio ? channel.setIntervalRf(seconds, source)
                              : channel.setIntervalMeasure(seconds, source);
    QCOMPARE(answer, result);
    QCOMPARE(radio ? channel.getIntervalRf() : channel.getIntervalMeasure(), param);
    QCOMPARE(radio ? channel.getNodeIntervalRf() : channel.getNodeIntervalMeasure(), node);
    // This holds for entered values too: with source 1 the setters change the node value without a
    // journal entry.
    QCOMPARE(journalCount(), 0);
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral(
            "SELECT newValue FROM options WHERE objectID = ? AND optionID = ? AND id > ? "
            "ORDER BY id"),
        {channelId, changed.optionId(), lastRowBefore});
    // Only a reported value that differs and is accepted leaves a row. For 120 against 60 there is
    // one, and its newValue is the text 120.
    QCOMPARE(rows.size(), historyRows);
    if (historyRows > 0)
        QCOMPARE(rows.first().value(QStringLiteral("newValue")).toString(), QString::number(param));
    // The other interval is untouched.
    QCOMPARE(radio ? channel.getIntervalMeasure() : channel.getIntervalRf(), 60);
}

void TestChannelSettings::lastAnswerTimeMovesInStepsOfMoreThanTwoSeconds()
{
    // One channel runs through all the steps, so each expected result depends on the value stored
    // by the step before it.
    struct Step
    {
        quint16 seconds;
        bool force;
        bool result;
        int stored;
    };
    // The distance is taken from the stored value in both directions: from 100, both 102 and 98
    // are only 2 away and are ignored, while 103 is 3 away and is stored. Force lifts the distance
    // rule, so 101 replaces 103, but an equal value still returns false. The last step is the
    // largest quint16 and must come back unchanged as an int.
    const Step steps[] = {
        {100, false, true, 100},     {102, false, false, 100}, {98, false, false, 100},
        {103, false, true, 103},     {103, true, false, 103},  {101, true, true, 101},
        {65535, false, true, 65535},
    };
    IChannel channel;
    // With no time stored yet, the first value is accepted whatever its size.
    QCOMPARE(channel.getRfLastAnswerTime(), IChannel::noValue);
    for (const Step &step : steps) {
        QCOMPARE(channel.setRfLastAnswerTime(step.seconds, step.force), step.result);
        QCOMPARE(channel.getRfLastAnswerTime(), step.stored);
    }
}

void TestChannelSettings::loadPercentageOutsideZeroToHundredIsStoredAsZero_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("stored");
    // Values out of range are not clamped to the nearest limit: 101 becomes 0, not 100. The limit
    // 100 itself is valid.
    QTest::newRow("above") << 101 << 0;
    QTest::newRow("below") << -1 << 0;
    QTest::newRow("hundred") << 100 << 100;
    QTest::newRow("inside") << 42 << 42;
}

void TestChannelSettings::loadPercentageOutsideZeroToHundredIsStoredAsZero()
{
    QFETCH(int, percent);
    QFETCH(int, stored);
    IChannel channel;
    // Starting from 7 makes a stored 0 visible as a change.
    channel.logPercentLoaded.value = 7;
    // logUpdated must be emitted exactly once per call, also when the percentage was out of range
    // and replaced by 0.
    QSignalSpy spy(&channel, &IChannel::logUpdated);
    channel.setLogPercentLoaded(percent);
    QCOMPARE(channel.getLogPercentLoaded(), stored);
    QCOMPARE(spy.count(), 1);
}

void TestChannelSettings::powerAndSignalLevelSetters()
{
    IChannel channel;
    // The second argument selects the target as it does for the intervals: 1 sets the node value
    // and leaves the parameter at noValue, without a journal entry.
    channel.setRfPower(7, 1);
    QCOMPARE(channel.getNodeRfPower(), 7);
    QCOMPARE(channel.getRfPower(), IChannel::noValue);
    QCOMPARE(journalCount(), 0);
    // Source 0 writes the parameter and leaves the node value at 7. Unlike a reported interval,
    // this change is journaled, and a negative power is accepted.
    channel.setRfPower(-3, 0);
    QCOMPARE(channel.getRfPower(), -3);
    QCOMPARE(channel.getNodeRfPower(), 7);
    QCOMPARE(journalCount(), 1);

    // These setters return true only when the value changes, so the repeated call returns false.
    // Neither adds a journal entry, and the count stays at 1.
    QVERIFY(channel.setRfRssi(-70));
    QVERIFY(!channel.setRfRssi(-70));
    QCOMPARE(channel.getRfRssi(), -70);
    QVERIFY(channel.setMinBatteryValueEvent(280));
    QVERIFY(!channel.setMinBatteryValueEvent(280));
    QCOMPARE(channel.getMinBatteryValueEvent(), 280);
    QCOMPARE(journalCount(), 1);
}

void TestChannelSettings::requestsGoToTheServerWithTheirMaps()
{
    IChannel channel;
    channel.setId(950);
    const QDateTime from(QDate(2025, 3, 1), QTime(8, 0, 0), Qt::LocalTime);
    const QDateTime to(QDate(2025, 3, 2), QTime(8, 0, 0), Qt::LocalTime);

    QSharedPointer<SreqCach> request(new SreqCach);
    request->objectID = 950;
    request->from = from;
    request->to = to;
    channel.requestCacheFromServer(request);

    // The channel supplies this record itself; the test fills it in and passes the same pointer
    // back as the request.
    RssiHistory *rssi = channel.getRssiHistory();
    rssi->channelId = 950;
    rssi->from = from;
    rssi->to = to;
    channel.requestRssiFromServer(rssi);

    // Repeated calls must return the same object, and before any request its fields are empty.
    EasyReportData *report = channel.getEasyReportData();
    QVERIFY(report);
    QCOMPARE(channel.getEasyReportData(), report);
    QCOMPARE(report->channelId, 0);
    QVERIFY(report->from.isNull());
    QVERIFY(report->time1.isNull());
    QVERIFY(report->time2.isNull());
    QVERIFY(report->days.isEmpty());
    EasyReportRequest easyRequest;
    easyRequest.channelId = 950;
    easyRequest.dateFrom = QDate(2025, 3, 1);
    easyRequest.dateTo = QDate(2025, 3, 9);
    // The 40 seconds are there to be dropped: the map carries 08:30, cut to the minute and not
    // rounded up.
    easyRequest.time1 = QTime(8, 30, 40);
    easyRequest.time2 = QTime(17, 5);
    easyRequest.maxDelta = 150;
    channel.requestEasyReportFromServer(easyRequest);

    // Checked before the at() calls, which need all three maps to be present. They are stored in
    // the order of the calls above.
    QCOMPARE(requests.size(), 3);
    const QVariantMap cache = requests.at(0);
    QCOMPARE(cache.value("request").toString(), QStringLiteral("ChGetCacheValue"));
    QCOMPARE(cache.value("chID").toInt(), 950);
    // The cache and signal requests send their limits as seconds since the epoch, whereas the
    // report request below sends dates and times as formatted text.
    QCOMPARE(cache.value("fromDT").toLongLong(), from.toSecsSinceEpoch());
    QCOMPARE(cache.value("toDT").toLongLong(), to.toSecsSinceEpoch());

    const QVariantMap signal = requests.at(1);
    QCOMPARE(signal.value("request").toString(), QStringLiteral("ChGetRssi"));
    QCOMPARE(signal.value("chID").toInt(), 950);
    QCOMPARE(signal.value("fromDT").toLongLong(), from.toSecsSinceEpoch());
    QCOMPARE(signal.value("toDT").toLongLong(), to.toSecsSinceEpoch());

    const QVariantMap easy = requests.at(2);
    QCOMPARE(easy.value("request").toString(), QStringLiteral("ChGetEasyReport"));
    QCOMPARE(easy.value("chID").toInt(), 950);
    QCOMPARE(easy.value("fromDT").toString(), QStringLiteral("01.03.2025"));
    QCOMPARE(easy.value("toDT").toString(), QStringLiteral("09.03.2025"));
    QCOMPARE(easy.value("Time1").toString(), QStringLiteral("08:30"));
    QCOMPARE(easy.value("Time2").toString(), QStringLiteral("17:05"));
    QCOMPARE(easy.value("maxDelta").toInt(), 150);

    // A request without a record sends nothing.
    channel.requestCacheFromServer({});
    channel.requestRssiFromServer(nullptr);
    QCOMPARE(requests.size(), 3);
}

// The include that follows is needed because the Q_OBJECT class is declared in a source file, so
// the code moc generates for it has to be compiled here.
QTEST_MAIN(TestChannelSettings)
#include "tst_channelsettings.moc"
