/*
 * Drives temperature channels through a hand-set clock and checks what each incoming value leads
 * to: rows in the database, messages to clients, journal records and raised events. A test moves
 * the clock with at(), feeds the channel through setValue() or a similar call, then reads the
 * outcome from the event objects, from the captured lists, or from the table by way of rows().
 * initTestCase() has to build the database and install the hooks for clock, sending, logging and
 * sound first, and init() winds the clock back and empties the captured lists before each run.
 * Tests that check table rows put their values between CacheProcessor::start() and stop(), and
 * query after stop() so that the writes are finished.
 */
#include "base/clock.h"
#include "base/soundplayer.h"
#include "channels/cacheprocessor.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/gappsettings.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"
#include "testdb.h"
#include "testdevice.h"

#include <QApplication>
#include <QJsonObject>
#include <QtTest>

namespace {

// One journal record as the log signal delivered it. The text still holds its placeholders, such
// as %{NewValue}%, so the numbers have to be looked up in args.
struct JournalEntry
{
    int objectId;
    QString text;
    QJsonObject args;
};

// One message caught by the send hook. Its time comes from the test's clock and not from the real
// one, so periods of minutes can be checked in a run that takes no time.
struct Sent
{
    qint64 at; // seconds after the start of the test's clock
    QVariantMap map;
};

// Noon leaves room on both sides: the test that sets the clock back an hour stays on the same day,
// and the daily verification check, which starts at ten, is already due when a value arrives.
const QDateTime baseTime(QDate(2025, 3, 10), QTime(12, 0, 0), Qt::LocalTime);

// Asks for the whole group of raised states, not for one state. Where a test needs exactly
// StateActive it compares getState() itself.
bool isRaised(const VeltoEvent &event)
{
    return VeltoEvent::isRaisedState(event.getState());
}

// A channel bound to a device and known to the channel list, so that the client commands
// find it.
struct BoundChannel
{
    // The device id is kept apart from the channel id by adding 5000, so channel 801 sits on
    // device 5801. The device type decides how the channel is treated: the tests expect "deviceRf"
    // channels to act as gateway channels, with battery events and no table rows.
    BoundChannel(const TestDatabase &db, int id, const QString &deviceType)
        : device(id + 5000, deviceType)
    {
        insertObjectRow(db, id, "channel_temperature");
        channel.setId(id);
        channel.addToTypeList();
        channel.assignDevice(&device, 0);
    }
    // The destructor body runs before the members are destroyed, so the channel leaves the list
    // while it is still whole. Without this, the next test would find the list still naming a
    // channel that is gone.
    ~BoundChannel() { channel.removeFromTypeList(); }
    // Keep the device declared before the channel: members are destroyed in reverse order, so the
    // device that assignDevice() was given a pointer to outlives the channel.
    TestDevice device;
    TemperatureChannel channel;
};

// Device range 5.00 .. 40.00 and program thresholds 10.00 .. 30.00.
void setUsualThresholds(IChannel &channel)
{
    // Values and thresholds are whole hundredths, so 4000 means 40.00. This call also counts as
    // the device's pair having been read, after which hasDeviceRange() is true.
    channel.setRangeFromDevice(500, 4000);
    channel.getRangeSetup()->setMinWarning(1000);
    channel.getRangeSetup()->setMaxWarning(3000);
}

// The keys of the raised threshold events, in a fixed order.
QStringList raisedThresholdEvents(IChannel &channel)
{
    // Expected strings in the data tables are compared with this list joined by commas, so they
    // must keep its order: device before program, minimum before maximum. A value of 45.00 with
    // the usual thresholds gives "channel.deviceMaxEvent,channel.progMaxEvent".
    QStringList keys;
    for (const char *key : {"channel.deviceMinEvent", "channel.deviceMaxEvent",
                            "channel.progMinEvent", "channel.progMaxEvent"}) {
        // The result of getEvent() is dereferenced at once, so a key added to the list above has
        // to be one that the channel knows.
        if (isRaised(*channel.getEvent(QString::fromLatin1(key))))
            keys << QString::fromLatin1(key);
    }
    return keys;
}

} // namespace

// All tests share one instance, and with it one database, clock and set of captured lists. Qt Test
// runs a slot ending in _data before the slot of the same name and then calls that slot once per
// row.
class TestChannelValue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void changingValuesAreWrittenOncePerMinimumSavePeriodAndAllSent();
    void sameValueIsWrittenOncePerMaximumPeriodAndSentAfterMoreThanTenSeconds();
    void unchangedValueProcessesNoEvents();
    void changedRelayStatusCountsAsAChange();
    void invalidValuesGiveLostStateCacheOnlyBreaksAndTheLostEventAfterLostTime();
    void clockSetBackTreatsTheLastSaveAsAMinuteAgo();
    void gatewayAndUnboundChannelsWriteNothingButKeepTheirValue_data();
    void gatewayAndUnboundChannelsWriteNothingButKeepTheirValue();
    void noneValueThatComesAsValidRaisesTheLostEventAtOnce();

    void thresholdsRaiseOnlyBeyondTheValuesInForce_data();
    void thresholdsRaiseOnlyBeyondTheValuesInForce();
    void movedThresholdsCheckTheUnchangedValueAgain_data();
    void movedThresholdsCheckTheUnchangedValueAgain();
    void conditionThatHoldsIsCheckedWhenItsSetupChanges_data();
    void conditionThatHoldsIsCheckedWhenItsSetupChanges();
    void deviceEventsWaitForTheDevicesOwnThresholds_data();
    void deviceEventsWaitForTheDevicesOwnThresholds();
    void disabledRangeOrRelayModeKeepsDeviceEventsCleared_data();
    void disabledRangeOrRelayModeKeepsDeviceEventsCleared();
    void alarmOutputSyncFollowsTheRelayStatus_data();
    void alarmOutputSyncFollowsTheRelayStatus();
    void displayStateFollowsTheOwnTypeOfRaisedEvents_data();
    void displayStateFollowsTheOwnTypeOfRaisedEvents();
    void batteryEventRaisesBelowAndClearsAboveTheMinimum();
    void batteryEventOnlyForAnActiveGatewayChannel_data();
    void batteryEventOnlyForAnActiveGatewayChannel();
    void verificationDateWarnsWithinTheWarningDays_data();
    void verificationDateWarnsWithinTheWarningDays();
    void verificationCheckRunsOncePerDayFromTen();
    void eventsAreRebuiltFromTheirMessageParameters();

private:
    QList<QPair<qint64, qint64>> rows(int channelId); // (seconds after base, value)
    // Sets the time counted from baseTime, not from the previous call: at(10) followed by at(20)
    // ends at 20 s. A negative argument goes back before the start.
    void at(qint64 seconds) { now = baseTime.addSecs(seconds); }
    QList<Sent> sentAs(const QString &answer, int channelId) const;
    QList<JournalEntry> journalWith(const QString &text) const;

    TestDatabase db {QStringLiteral("channelvalue")};
    // What the clock hook returns. It is read at every call, so changing it takes effect at once,
    // and a test may also assign it directly when it needs a certain time of day.
    QDateTime now;
    QList<Sent> sent;
    QList<JournalEntry> journal;
    QuietSound sound;
};

void TestChannelValue::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The order matters: the database must exist before a connection is opened, and the tables
    // come last. A failed check returns from here, and Qt Test then runs none of the tests.
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    // A throwaway channel supplies the list of parameters, its own and those of its range setup.
    // The list holds pointers, so the probe has to live until giveOptionIds() has worked through
    // them.
    IChannel probe;
    QList<IDBParam *> params = probe.getParams();
    params += probe.getRangeSetup()->getParams();
    // Every key gets its option id, as the start-up gives them.
    QString failedKey;
    QVERIFY2(giveOptionIds(db, params, &failedKey), qPrintable(failedKey));
    // Collects messages whichever client they are meant for, since the client pointer is ignored.
    // The hook captures this, so cleanupTestCase() must take it out again.
    IPollServerCommand::setSendSink([this](const QVariantMap &map, SPollServerClient *) {
        sent.append({baseTime.secsTo(now), map});
    });
    // Records that come with a sender are dropped, so the journal counts in the tests cover just
    // those logged without one. Passing this as context ends the connection together with the test
    // object.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject args, int, QString, void *sender) {
                if (!sender)
                    journal.append({objectId, text, args});
            });
    // The player gets a pointer to a member of this object, which is why cleanupTestCase() sets it
    // back to null.
    setSoundPlayer(&sound);
    // At this point now is still an invalid QDateTime. Nothing in this method reads the clock
    // afterwards, and init() sets it before the first test body runs.
    setClockOverride([this] { return now; });
}

// Qt Test calls this before every test function and again before each data row, so no row sees
// messages, records or hints of the one before. The channelvalues table is not emptied here: a
// test that reads it needs a channel id that no other test writes rows for.
void TestChannelValue::init()
{
    at(0);
    sent.clear();
    journal.clear();
    HintWindow::instance()->removeAllMessages();
}

void TestChannelValue::cleanupTestCase()
{
    // The three hooks refer to this object or its members and live outside it, so they are removed
    // before it is destroyed.
    setClockOverride({});
    IPollServerCommand::setSendSink({});
    setSoundPlayer(nullptr);
}

// Reads the stored history of one channel with times relative to baseTime, so a row saved a minute
// into the test comes back as {60, 2006}.
QList<QPair<qint64, qint64>> TestChannelValue::rows(int channelId)
{
    QList<QPair<qint64, qint64>> result;
    // Sorting goes by the stored time first and by id only for equal times. Rows written after the
    // clock was set back therefore come before older ones.
    const QList<QVariantMap> list = db.adminQuery(
        QStringLiteral("SELECT UNIX_TIMESTAMP(dt) AS t, newValue FROM channelvalues WHERE "
                       "objectID = ? ORDER BY dt, id"),
        {channelId});
    for (const QVariantMap &row : list)
        result.append({row.value("t").toLongLong() - baseTime.toSecsSinceEpoch(),
                       row.value("newValue").toLongLong()});
    return result;
}

QList<Sent> TestChannelValue::sentAs(const QString &answer, int channelId) const
{
    QList<Sent> result;
    for (const Sent &s : sent) {
        // A message without one of these keys yields an empty text or 0, which matches no answer
        // name or channel id used here, so it is passed over.
        if (s.map.value("answer").toString() == answer && s.map.value("chID").toInt() == channelId)
            result.append(s);
    }
    return result;
}

QList<JournalEntry> TestChannelValue::journalWith(const QString &text) const
{
    QList<JournalEntry> result;
    for (const JournalEntry &entry : journal) {
        // Compares the unfilled template letter for letter. The texts in the tests must keep the
        // placeholders and spacing of the logged ones, or the count silently becomes 0.
        if (entry.text == text)
            result.append(entry);
    }
    return result;
}

void TestChannelValue::changingValuesAreWrittenOncePerMinimumSavePeriodAndAllSent()
{
    BoundChannel bound(db, 801, QStringLiteral("device"));
    CacheProcessor::start();
    // Thirteen different values, ten seconds apart. The one at 0 s is written, those at 10 to 50 s
    // come too early, and the one at 60 s (2006) is due again.
    for (int i = 0; i <= 12; ++i) {
        at(i * 10);
        bound.channel.setValue(2000 + i, true, 0);
    }
    QVERIFY(CacheProcessor::stop());
    const QList<QPair<qint64, qint64>> expected {{0, 2000}, {60, 2006}, {120, 2012}};
    QCOMPARE(rows(801), expected);
    // The values between two saves are missing from the table but not from the channel, which
    // always holds the latest one.
    QCOMPARE(bound.channel.getValue(), 2012);

    const QList<Sent> values = sentAs(QStringLiteral("ChLastValue"), 801);
    QCOMPARE(values.size(), 13);
    for (const Sent &s : values) {
        // The expected value is worked out from the time of the message: at 70 s it is 2000 + 7 =
        // 2007. This ties every message to its own value and not just to the right count.
        QCOMPARE(s.map.value("chValue").toInt(), 2000 + int(s.at / 10));
        // The cache flag has to be true exactly for the values that were also written, which at
        // this pace are those at 0, 60 and 120 s.
        QCOMPARE(s.map.value("cache").toBool(), s.at % 60 == 0);
    }
    // Live values go out as values: the clients append them and keep what they hold.
    QVERIFY(sentAs(QStringLiteral("ChNeedCacheUpdate"), 801).isEmpty());
}

void TestChannelValue::sameValueIsWrittenOncePerMaximumPeriodAndSentAfterMoreThanTenSeconds()
{
    BoundChannel bound(db, 802, QStringLiteral("device"));
    CacheProcessor::start();
    // Sixty-two equal values from 0 to 610 s. An unchanged value is written again only after 300
    // s, against 60 s for a changed one, which leaves saves at 0, 300 and 600 s.
    for (int i = 0; i <= 61; ++i) {
        at(i * 10);
        bound.channel.setValue(1500, true, 0);
    }
    QVERIFY(CacheProcessor::stop());
    const QList<QPair<qint64, qint64>> expected {{0, 1500}, {300, 1500}, {600, 1500}};
    QCOMPARE(rows(802), expected);

    const QList<Sent> values = sentAs(QStringLiteral("ChLastValue"), 802);
    QCOMPARE(values.first().at, 0);
    // A gap of exactly ten seconds is too short: the value at 10 s is held back and the one at 20
    // s goes out. By the same rule the last value, at 610 s, is not sent after the one at 600 s.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(values.at(i).at - values.at(i - 1).at > 10, qPrintable(QString::number(i)));
    // Every 20 s: 0, 20, ... 600.
    QCOMPARE(values.size(), 31);
}

void TestChannelValue::unchangedValueProcessesNoEvents()
{
    BoundChannel bound(db, 803, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    // Set before the first value, and left alone afterwards. Moving a threshold makes the channel
    // check its held value again, which would raise the event without any new value.
    channel.getRangeSetup()->setMaxWarning(1000);
    channel.setValue(2000, true, 0);
    QVERIFY(isRaised(channel.progMaxEvent.value));
    // Ended from elsewhere: the same value again processes nothing, so it stays ended.
    channel.progMaxEvent.value.setActive(false, QJsonObject(), 0);
    at(10);
    channel.setValue(2000, true, 0);
    QVERIFY(!isRaised(channel.progMaxEvent.value));
    // One hundredth more is already a change, so the events are processed and the value, still
    // above 10.00, raises the event that was ended by hand.
    at(20);
    channel.setValue(2001, true, 0);
    QVERIFY(isRaised(channel.progMaxEvent.value));
}

void TestChannelValue::changedRelayStatusCountsAsAChange()
{
    BoundChannel bound(db, 804, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    // With this setting the device events follow the device's alarm output. That is why 15.00
    // against a maximum of 10.00 raises nothing while the relay status is 0.
    channel.HWoutSyncToAlarm.value = true;
    channel.setRangeFromDevice(0, 1000);
    CacheProcessor::start();
    channel.setValue(1500, true, 0);
    QVERIFY(!isRaised(channel.deviceMaxEvent.value));
    at(10);
    // Same value, the alarm output switched: the events are processed (not written yet).
    channel.setValue(1500, true, 1);
    QCOMPARE(channel.getRelayStatus(), 1);
    QVERIFY(isRaised(channel.deviceMaxEvent.value));
    // Now 70 s have passed since the save at 0 s, so the new relay status 2 gets the value written
    // after the 60 s meant for changes. Were only the number compared, nothing would be written
    // before 300 s.
    at(70);
    channel.setValue(1500, true, 2);
    // Neither value nor relay status differs from the call before, and ten seconds are too few for
    // either period, so no third row appears.
    at(80);
    channel.setValue(1500, true, 2);
    QVERIFY(CacheProcessor::stop());
    const QList<QPair<qint64, qint64>> expected {{0, 1500}, {70, 1500}};
    QCOMPARE(rows(804), expected);
}

void TestChannelValue::invalidValuesGiveLostStateCacheOnlyBreaksAndTheLostEventAfterLostTime()
{
    BoundChannel bound(db, 805, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    // Pairs of time and value as the cache reports them, since breaks are not visible in the
    // table.
    QList<QPair<qint64, double>> answered;
    QMetaObject::Connection connection = connect(
        CacheProcessor::instance(), &CacheProcessor::sigCacheLoadComplite, this,
        [&answered](QSharedPointer<SreqCach> request) {
            // The request is shared with the cache, so its mutex is held while its lists are read.
            // Requests for other channels, or with more than one value, are skipped.
            QMutexLocker locker(&request->mutex);
            if (request->objectID == 805 && request->times.size() == 1)
                answered.append({qint64(request->times.first()) - baseTime.toSecsSinceEpoch(),
                                 request->values.first()});
        });
    // Every add is answered by the cache, written or held only.
    CacheProcessor::start();
    // This valid value starts the lost time. The invalid ones that follow must not restart it.
    channel.setValue(2100, true, 0);

    qint64 lostRaisedAt = -1;
    for (int i = 1; i <= 61; ++i) {
        at(i * 10);
        // The number passed along with false is ignored: the channel holds noValue instead of
        // 2100. The display state becomes 4 with the first invalid value, long before the lost
        // event is raised.
        channel.setValue(2100, false, 0);
        QCOMPARE(channel.getValue(), IChannel::noValue);
        QCOMPARE(channel.getDisplayState(), 4);
        // Notes just the first time the event is seen raised; later passes leave it alone.
        if (lostRaisedAt < 0 && isRaised(channel.lostEvent.value))
            lostRaisedAt = i * 10;
    }
    // The event comes 300 s after the last valid value, which is 290 s after the first invalid
    // one.
    QCOMPARE(lostRaisedAt, 300);
    QVERIFY(CacheProcessor::stop());
    // The answers may arrive through the event loop, so this waits for them instead of comparing
    // at once. Three are expected: the valid value at 0 s and breaks at 300 and 600 s, spaced like
    // saves of an unchanged value.
    QTRY_COMPARE(answered.size(), 3);
    // The lambda holds a reference to the local list, so the connection must be gone before this
    // method returns.
    disconnect(connection);
    const QList<QPair<qint64, double>> expectedAnswers {
        {0, 2100.0}, {300, -32768.0}, {600, -32768.0}};
    QCOMPARE(answered, expectedAnswers);
    // The breaks are held in the cache only; the table keeps the one valid value.
    const QList<QPair<qint64, qint64>> expectedRows {{0, 2100}};
    QCOMPARE(rows(805), expectedRows);
    QVERIFY(sentAs(QStringLiteral("ChNeedCacheUpdate"), 805).isEmpty());

    // A valid value ends the lost state and clears the lost event.
    at(620);
    channel.setValue(2100, true, 0);
    QCOMPARE(channel.getDisplayState(), 1);
    QVERIFY(!isRaised(channel.lostEvent.value));
}

void TestChannelValue::clockSetBackTreatsTheLastSaveAsAMinuteAgo()
{
    BoundChannel bound(db, 806, QStringLiteral("device"));
    CacheProcessor::start();
    bound.channel.setValue(1000, true, 0);
    // An hour back. Taken literally, the last save would lie in the future and nothing would be
    // written until the clock caught up. Counting it as a minute ago makes the changed value 1001
    // due at once.
    at(-3600);
    bound.channel.setValue(1001, true, 0);
    // Ten seconds after the save at -3600 s the normal minimum period applies again, so 1002 is
    // not written.
    at(-3590);
    bound.channel.setValue(1002, true, 0);
    QVERIFY(CacheProcessor::stop());
    // The later save stands first because rows() sorts by stored time.
    const QList<QPair<qint64, qint64>> expected {{-3600, 1001}, {0, 1000}};
    QCOMPARE(rows(806), expected);
    // The clock going back does not make the channel lost.
    QVERIFY(!isRaised(bound.channel.lostEvent.value));
}

void TestChannelValue::gatewayAndUnboundChannelsWriteNothingButKeepTheirValue_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<bool>("bind");
    QTest::newRow("wireless gateway") << QStringLiteral("deviceRf") << true;
    QTest::newRow("no device") << QStringLiteral("device") << false;
}

void TestChannelValue::gatewayAndUnboundChannelsWriteNothingButKeepTheirValue()
{
    QFETCH(QString, deviceType);
    QFETCH(bool, bind);
    // Each case has its own id, so rows left by one could not be taken for rows of the other.
    BoundChannel bound(db, bind ? 807 : 808, deviceType);
    if (!bind)
        bound.channel.assignDevice(nullptr, 0);
    CacheProcessor::start();
    bound.channel.setValue(1000, true, 0);
    // A changed value after 100 s is past the 60 s minimum, so an ordinary device channel would
    // have two rows by now. An empty table therefore comes from the kind of channel and not from
    // the timing.
    at(100);
    bound.channel.setValue(1100, true, 0);
    QVERIFY(CacheProcessor::stop());
    QVERIFY(rows(bound.channel.getId()).isEmpty());
    QCOMPARE(bound.channel.getValue(), 1100);
    // Not writing does not stop sending: both values still reach the clients.
    QCOMPARE(sentAs(QStringLiteral("ChLastValue"), bound.channel.getId()).size(), 2);
    QVERIFY(sentAs(QStringLiteral("ChNeedCacheUpdate"), bound.channel.getId()).isEmpty());
}

void TestChannelValue::noneValueThatComesAsValidRaisesTheLostEventAtOnce()
{
    BoundChannel bound(db, 809, QStringLiteral("device"));
    bound.channel.setValue(1000, true, 0);
    at(10);
    // The value itself says that nothing was measured, so the valid flag does not help it. The
    // event is raised after 10 s here, without the 300 s that invalid values take.
    bound.channel.setValue(IChannel::noValue, true, 0);
    QVERIFY(isRaised(bound.channel.lostEvent.value));
    QCOMPARE(bound.channel.getValue(), IChannel::noValue);
}

void TestChannelValue::thresholdsRaiseOnlyBeyondTheValuesInForce_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("raised"); // keys of the raised events, comma separated
    QTest::addColumn<QString>("argsKey"); // "MinValue" or "MaxValue" of the first one
    QTest::addColumn<double>("threshold");

    // Device range 5.00 .. 40.00, program thresholds 10.00 .. 30.00.
    QTest::newRow("inside") << 2000 << ""
                            << "" << 0.0;
    // The comparison is strict: a value equal to a threshold is still inside, and one hundredth
    // more or less is outside.
    QTest::newRow("equal to the program maximum") << 3000 << ""
                                                  << "" << 0.0;
    QTest::newRow("one hundredth above the program maximum") << 3001 << "channel.progMaxEvent"
                                                             << "MaxValue" << 30.0;
    QTest::newRow("equal to the program minimum") << 1000 << ""
                                                  << "" << 0.0;
    QTest::newRow("one hundredth below the program minimum") << 999 << "channel.progMinEvent"
                                                             << "MinValue" << 10.0;
    // The two pairs are judged apart. 40.00 only touches the device maximum but is well above the
    // program maximum of 30.00, so just the program event is raised.
    QTest::newRow("equal to the device maximum") << 4000 << "channel.progMaxEvent"
                                                 << "MaxValue" << 30.0;
    // With two events raised, the arguments are read from the first in the fixed order. That is
    // the device event, hence the threshold 40.0 and not 30.0.
    QTest::newRow("one hundredth above the device maximum")
        << 4001 << "channel.deviceMaxEvent,channel.progMaxEvent"
        << "MaxValue" << 40.0;
    QTest::newRow("one hundredth below the device minimum")
        << 499 << "channel.deviceMinEvent,channel.progMinEvent"
        << "MinValue" << 5.0;
}

void TestChannelValue::thresholdsRaiseOnlyBeyondTheValuesInForce()
{
    QFETCH(int, x);
    QFETCH(QString, raised);
    QFETCH(QString, argsKey);
    QFETCH(double, threshold);

    BoundChannel bound(db, 810, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    setUsualThresholds(channel);
    channel.setValue(x, true, 0);

    // Splitting an empty text gives a list with one empty entry, not an empty list, so the case
    // without events is handled on its own.
    const QStringList expected = raised.isEmpty() ? QStringList() : raised.split(',');
    QCOMPARE(raisedThresholdEvents(channel), expected);
    if (expected.isEmpty())
        return;
    const QJsonObject args = channel.getEvent(expected.first())->getArguments();
    QVERIFY(args.value("Value").isDouble());
    // Arguments are in real units while the channel counts in hundredths: 3001 must appear as
    // 30.01.
    QCOMPARE(args.value("Value").toDouble(), x / 100.0);
    QVERIFY(args.value(argsKey).isDouble());
    QCOMPARE(args.value(argsKey).toDouble(), threshold);
}

// The change column is a small command read by the test: "device" or "warnings" followed by
// minimum and maximum in hundredths, "program range", or "off".
void TestChannelValue::movedThresholdsCheckTheUnchangedValueAgain_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("before"); // keys of the raised events, comma separated
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after");

    // The usual thresholds, then one change.
    QTest::newRow("device pair moves below the value") << 2000 << ""
                                                       << "device 500 1500"
                                                       << "channel.deviceMaxEvent";
    // 45.00 is above both maxima at first. Raising the device maximum to 50.00 clears the device
    // event alone, because the program maximum stays at 30.00.
    QTest::newRow("device pair moves above a raised value")
        << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent"
        << "device 500 5000"
        << "channel.progMaxEvent";
    QTest::newRow("program maximum moves below the value") << 2000 << ""
                                                           << "warnings 1000 1500"
                                                           << "channel.progMaxEvent";
    QTest::newRow("program minimum moves below a raised value") << 800 << "channel.progMinEvent"
                                                                << "warnings 500 3000"
                                                                << "";
    // After the switch the device events are measured against the program's range up to 100.00, so
    // 45.00 no longer raises one. The warning threshold of 30.00 is not affected by the switch.
    QTest::newRow("program range takes over from the device's")
        << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent"
        << "program range"
        << "channel.progMaxEvent";
    QTest::newRow("thresholds switched off")
        << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent"
        << "off"
        << "";
}

void TestChannelValue::movedThresholdsCheckTheUnchangedValueAgain()
{
    QFETCH(int, x);
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(QString, after);

    BoundChannel bound(db, 815, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    IVeltoRangeSetup *setup = channel.getRangeSetup();
    setUsualThresholds(channel);
    channel.setValue(x, true, 0);
    QCOMPARE(raisedThresholdEvents(channel).join(','), before);

    const QStringList words = change.split(' ');
    // No clock step and no new value follow the change, so whatever differs afterwards comes from
    // the setter alone.
    if (words.first() == QLatin1String("device")) {
        channel.setRangeFromDevice(words.at(1).toInt(), words.at(2).toInt());
    } else if (words.first() == QLatin1String("warnings")) {
        setup->setMinWarning(words.at(1).toInt());
        setup->setMaxWarning(words.at(2).toInt());
    } else if (change == QLatin1String("program range")) {
        // The program's own range is 0 .. 100.00.
        setup->setFlagFromDevice(false);
    } else {
        // Range type 0 turns all thresholds off, and events already raised are cleared with it.
        // Any text that matched none of the branches above also ends up here.
        setup->setType(0);
    }
    // At once, with the value as it was.
    QCOMPARE(channel.getValue(), x);
    QCOMPARE(raisedThresholdEvents(channel).join(','), after);
}

void TestChannelValue::conditionThatHoldsIsCheckedWhenItsSetupChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("after"); // keys of the raised events, comma separated

    // The usual thresholds; the value stays as it came, only the setup changes.
    QTest::newRow("switched on, outside")
        << "switch on" << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent";
    QTest::newRow("switched on, below everything")
        << "switch on" << -1234 << "channel.deviceMinEvent,channel.progMinEvent";
    QTest::newRow("switched on, inside") << "switch on" << 2000 << "";
    // 25.00 lies between the new maximum of 20.00 and the old one of 30.00, so the event can come
    // from the move alone. The row for the raised minimum works the same way, with 12.00 between
    // 10.00 and 15.00.
    QTest::newRow("maximum lowered, outside") << "lower maximum" << 2500 << "channel.progMaxEvent";
    QTest::newRow("maximum lowered, inside") << "lower maximum" << 1500 << "";
    QTest::newRow("minimum raised, outside") << "raise minimum" << 1200 << "channel.progMinEvent";
    QTest::newRow("minimum raised, inside") << "raise minimum" << 2500 << "";
    QTest::newRow("delay shortened, outside")
        << "delay" << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent";
    QTest::newRow("delay shortened, inside") << "delay" << 2000 << "";
    QTest::newRow("event switched on, outside")
        << "event" << 4500 << "channel.deviceMaxEvent,channel.progMaxEvent";
    QTest::newRow("event switched on, inside") << "event" << 2000 << "";
}

// The first value meets a setup under which it raises nothing, or with the program event off not
// that event. Then the setup changes and the held value alone has to bring the events up. The
// "inside" rows make sure that the change raises nothing by itself.
void TestChannelValue::conditionThatHoldsIsCheckedWhenItsSetupChanges()
{
    QFETCH(QString, change);
    QFETCH(int, x);
    QFETCH(QString, after);

    BoundChannel bound(db, 816, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    IVeltoRangeSetup *setup = channel.getRangeSetup();
    setUsualThresholds(channel);
    // The obstacle must be in place before the value arrives, otherwise the events would be raised
    // straight away and the later change would prove nothing.
    if (change == QLatin1String("switch on"))
        bound.device.setState(0);
    if (change == QLatin1String("delay")) {
        channel.HWoutAlarmDelay.setValue(600);
        channel.SWoutAlarmDelay.setValue(600);
    }
    // Only the program's maximum is disabled, so with 45.00 the device event is raised even before
    // the change.
    if (change == QLatin1String("event"))
        channel.progMaxEvent.setValue(
            VeltoEvent(VeltoEvent::TypeNone, "выкл", true, QString(), false));
    channel.setValue(x, true, 0);
    // Nothing yet; with its event switched off, the program's maximum raises nothing either.
    QCOMPARE(raisedThresholdEvents(channel).join(','),
             change == QLatin1String("event") && x > 4000 ? QString("channel.deviceMaxEvent")
                                                          : QString());

    if (change == QLatin1String("switch on")) {
        bound.device.switchOn();
    } else if (change == QLatin1String("lower maximum")) {
        setup->setMaxWarning(2000);
    } else if (change == QLatin1String("raise minimum")) {
        setup->setMinWarning(1500);
    } else if (change == QLatin1String("delay")) {
        // Both delays have to go: one holds back the device events and the other the program's,
        // and the row with 45.00 expects one of each.
        channel.HWoutAlarmDelay.setValueByUser(0);
        channel.SWoutAlarmDelay.setValueByUser(0);
    } else {
        channel.progMaxEvent.setValueByUser(
            VeltoEvent(VeltoEvent::TypeError, "Выше порога", true, QString(), true));
    }
    // At once, with the value as it was, and one record per raised condition.
    QCOMPARE(channel.getValue(), x);
    QCOMPARE(raisedThresholdEvents(channel).join(','), after);
    // Raised is not enough here: each expected event must be in StateActive. Skipping empty parts
    // lets the rows without events pass through without a lookup.
    for (const QString &key : after.split(',', Qt::SkipEmptyParts))
        QVERIFY2(channel.getEvent(key)->getState() == VeltoEvent::StateActive, qPrintable(key));
    for (const char *key : {"channel.deviceMinEvent", "channel.deviceMaxEvent",
                            "channel.progMinEvent", "channel.progMaxEvent"})
        channel.getEvent(QString::fromLatin1(key))->acknowledge(nullptr, true);
}

void TestChannelValue::deviceEventsWaitForTheDevicesOwnThresholds_data()
{
    QTest::addColumn<bool>("fromDevice");
    QTest::addColumn<QString>("before"); // before the device's pair was read
    QTest::addColumn<QString>("after");

    // -5.50 against the stored defaults 0 .. 100.00, then the device's own -30.00 .. 10.00.
    QTest::newRow("device's pair in force") << true << ""
                                            << "";
    // With the program's pair in force, -5.50 is below its minimum of 0 from the start. Reading
    // the device's pair changes nothing, since that pair is not the one being used.
    QTest::newRow("program's pair in force") << false << "channel.deviceMinEvent"
                                             << "channel.deviceMinEvent";
}

void TestChannelValue::deviceEventsWaitForTheDevicesOwnThresholds()
{
    QFETCH(bool, fromDevice);
    QFETCH(QString, before);
    QFETCH(QString, after);

    BoundChannel bound(db, 817, QStringLiteral("deviceRf"));
    IChannel &channel = bound.channel;
    IVeltoRangeSetup *setup = channel.getRangeSetup();
    setup->setFlagFromDevice(fromDevice);
    // Program thresholds far away: only the device events count here.
    setup->setMinWarning(-10000);
    setup->setMaxWarning(10000);
    // A precondition of the test: no pair has been read yet, so the channel has just the stored
    // defaults to go by. While the device's pair is the one in force, these must not raise a
    // device event.
    QVERIFY(!channel.hasDeviceRange());
    channel.setValue(-550, true, 0);
    QCOMPARE(raisedThresholdEvents(channel).join(','), before);
    // -5.50 lies inside -30.00 .. 10.00, so the first reading of the pair raises nothing. Had the
    // defaults been used before, a false event would already be standing.
    channel.setRangeFromDevice(-3000, 1000);
    QVERIFY(channel.hasDeviceRange());
    QCOMPARE(raisedThresholdEvents(channel).join(','), after);
    // From the first read on, the device's pair is checked as every other.
    channel.setRangeFromDevice(-500, 1000);
    QCOMPARE(raisedThresholdEvents(channel).join(','), QString("channel.deviceMinEvent"));
    channel.deviceMinEvent.value.acknowledge(nullptr, true);
}

void TestChannelValue::disabledRangeOrRelayModeKeepsDeviceEventsCleared_data()
{
    QTest::addColumn<int>("rangeType");
    QTest::addColumn<int>("relayMode");
    QTest::addColumn<bool>("programRaised");
    // Type 0 switches off every threshold, so the program event goes too. The relay modes in the
    // next two rows silence just the device events.
    QTest::newRow("no thresholds") << 0 << 0 << false;
    QTest::newRow("heating") << 1 << 2 << true;
    QTest::newRow("cooling") << 1 << 3 << true;
}

void TestChannelValue::disabledRangeOrRelayModeKeepsDeviceEventsCleared()
{
    QFETCH(int, rangeType);
    QFETCH(int, relayMode);
    QFETCH(bool, programRaised);

    BoundChannel bound(db, 811, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    channel.getRangeSetup()->setMaxWarning(3000);
    channel.setRangeFromDevice(500, 4000);
    // 50.00 is above both maxima, so both events are standing before the mode changes. This shows
    // that the change clears a raised event and does not merely prevent a new one.
    channel.setValue(5000, true, 0);
    QVERIFY(isRaised(channel.deviceMaxEvent.value));
    QVERIFY(isRaised(channel.progMaxEvent.value));

    channel.getRangeSetup()->setType(rangeType);
    channel.setReleActivity(relayMode);
    // The value differs by one hundredth so that it counts as a change and the events are
    // processed under the new settings.
    at(10);
    channel.setValue(5001, true, 0);
    QVERIFY(!isRaised(channel.deviceMaxEvent.value));
    QCOMPARE(isRaised(channel.progMaxEvent.value), programRaised);
    // A second changed value makes sure that the cleared device event is not raised again while
    // the value is still far outside.
    at(20);
    channel.setValue(5002, true, 0);
    QVERIFY(!isRaised(channel.deviceMaxEvent.value));
    QCOMPARE(isRaised(channel.progMaxEvent.value), programRaised);
    // A raised program event stays raised: no return and new raise with every value.
    QCOMPARE(channel.progMaxEvent.value.getRecordIds().size() <= 1, true);
}

void TestChannelValue::alarmOutputSyncFollowsTheRelayStatus_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<bool>("raisedBefore");
    QTest::addColumn<int>("relay");
    QTest::addColumn<bool>("raisedAfter");
    QTest::addColumn<int>("journalEntries");

    QTest::newRow("sync, output off, event raised: cleared once")
        << true << true << 0 << false << 1;
    // The relay status decides, not the value: with sync on and the output off, 42.01 above a
    // maximum of 40.00 raises nothing and leaves no record either.
    QTest::newRow("sync, output off, nothing raised: stays so outside the range")
        << true << false << 0 << false << 0;
    QTest::newRow("sync, output on: raised") << true << false << 1 << true << 0;
    QTest::newRow("no sync, output off: raised") << false << false << 0 << true << 0;
}

void TestChannelValue::alarmOutputSyncFollowsTheRelayStatus()
{
    QFETCH(bool, sync);
    QFETCH(bool, raisedBefore);
    QFETCH(int, relay);
    QFETCH(bool, raisedAfter);
    QFETCH(int, journalEntries);

    BoundChannel bound(db, 812, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    channel.setRangeFromDevice(500, 4000);
    channel.HWoutSyncToAlarm.value = sync;
    // Relay status 1 is needed here because with sync on the event would not be raised while the
    // output is off.
    if (raisedBefore) {
        channel.setValue(4100, true, 1);
        QVERIFY(isRaised(channel.deviceMaxEvent.value));
    } else {
        channel.setValue(2000, true, relay);
    }
    // Any value other than 0 will do. It lets the last check tell a timer that was reset from one
    // that was never started.
    channel.setAlarmTimerProcent(50);
    journal.clear();
    at(10);
    // The value stays above the maximum of 40.00 in every row, so a cleared event can only be the
    // work of the relay status.
    channel.setValue(4201, true, relay);
    QCOMPARE(isRaised(channel.deviceMaxEvent.value), raisedAfter);
    const QString text = QStringLiteral("%{NewValue}% - Порог вернулся в норму; Выход реле = "
                                        "%{RelayStatus}%");
    const QList<JournalEntry> entries = journalWith(text);
    QCOMPARE(entries.size(), journalEntries);
    if (journalEntries) {
        QCOMPARE(entries.first().objectId, 812);
        // The record says that the threshold is back to normal although 42.01 is still outside,
        // because the device has switched its output off. The value is logged in real units.
        QCOMPARE(entries.first().args.value("NewValue").toDouble(), 42.01);
        QCOMPARE(entries.first().args.value("RelayStatus").toInt(), 0);
        QCOMPARE(channel.getAlarmTimerProcent(), 0);
    }
}

void TestChannelValue::displayStateFollowsTheOwnTypeOfRaisedEvents_data()
{
    QTest::addColumn<int>("ownType");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<int>("state");
    // The state follows the type set on the event itself: type 5 gives state 3 and type 4 gives
    // state 2. Type 1 leaves the state at 1, as if nothing were raised.
    QTest::newRow("alarm type") << 5 << true << true << 3;
    QTest::newRow("warning type") << 4 << true << true << 2;
    QTest::newRow("type following the levels counts as neither") << 1 << true << true << 1;
    // Being lost outranks a raised alarm, and being switched off gives 0 in spite of one, so both
    // rows use type 5.
    QTest::newRow("lost") << 5 << false << true << 4;
    QTest::newRow("switched off") << 5 << true << false << 0;
}

void TestChannelValue::displayStateFollowsTheOwnTypeOfRaisedEvents()
{
    QFETCH(int, ownType);
    QFETCH(bool, valid);
    QFETCH(bool, switchedOn);
    QFETCH(int, state);

    BoundChannel bound(db, 813, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    channel.progMaxEvent.value.setType(ownType);
    channel.getRangeSetup()->setMaxWarning(3000);
    channel.setValue(3500, true, 0);
    QVERIFY(isRaised(channel.progMaxEvent.value));
    // A single invalid value is enough for the lost state; the 300 s apply to the lost event only.
    if (!valid) {
        at(10);
        channel.setValue(3500, false, 0);
    }
    if (!switchedOn)
        channel.setState(0);
    // The state returned by the method and the one held in curState must agree, so both are
    // compared.
    QCOMPARE(channel.getDisplayState(), state);
    QCOMPARE(channel.curState.value, state);
}

void TestChannelValue::batteryEventRaisesBelowAndClearsAboveTheMinimum()
{
    BoundChannel bound(db, 814, QStringLiteral("deviceRf"));
    IChannel &channel = bound.channel;
    const QString low = QStringLiteral("%{NewValue}% - Требуется замена Батареи");
    const QString normal = QStringLiteral("%{NewValue}% - Напряжение Батареи в норме");

    // Battery values are hundredths of a volt in the same way, so 299 is 2.99, just under the
    // minimum of 3.00 that applies without any setup. The return value tells whether the number
    // differed from the last one.
    QVERIFY(channel.setRfBatteryValue(299));
    QVERIFY(isRaised(channel.lowPowerEvent.value));
    QCOMPARE(channel.lowPowerEvent.value.getArguments().value("Value").toDouble(), 2.99);
    QCOMPARE(channel.lowPowerEvent.value.getArguments().value("MaxValue").toDouble(), 3.0);
    QCOMPARE(journalWith(low).size(), 1);
    QCOMPARE(journalWith(low).first().args.value("NewValue").toDouble(), 2.99);

    QVERIFY(!channel.setRfBatteryValue(299));
    // A lower value is a change and is accepted, but the event is already raised, so no second
    // record is written.
    QVERIFY(channel.setRfBatteryValue(298));
    QCOMPARE(journalWith(low).size(), 1);

    // At exactly 3.00 the event stays as it was. It is raised below the minimum and cleared above
    // it, so a battery resting on the limit does not flood the journal.
    QVERIFY(channel.setRfBatteryValue(300));
    QVERIFY(isRaised(channel.lowPowerEvent.value));
    QVERIFY(journalWith(normal).isEmpty());

    QVERIFY(channel.setRfBatteryValue(301));
    QVERIFY(!isRaised(channel.lowPowerEvent.value));
    QCOMPARE(journalWith(normal).size(), 1);
    QCOMPARE(journalWith(normal).first().args.value("NewValue").toDouble(), 3.01);
    QCOMPARE(journalWith(low).size(), 1);
}

void TestChannelValue::batteryEventOnlyForAnActiveGatewayChannel_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<bool>("eventOn");
    QTest::addColumn<bool>("raised");
    QTest::newRow("gateway") << QStringLiteral("deviceRf") << true << true;
    QTest::newRow("wired sensor device") << QStringLiteral("device") << true << false;
    QTest::newRow("battery event switched off") << QStringLiteral("deviceRf") << false << false;
}

void TestChannelValue::batteryEventOnlyForAnActiveGatewayChannel()
{
    QFETCH(QString, deviceType);
    QFETCH(bool, eventOn);
    QFETCH(bool, raised);
    BoundChannel bound(db, 815, deviceType);
    bound.channel.setMinBatteryValueEventOn(eventOn);
    // 2.50 is clearly below the minimum, so a missing event comes from the device type or the
    // switch. The value itself is accepted and kept in all rows.
    QVERIFY(bound.channel.setRfBatteryValue(250));
    QCOMPARE(bound.channel.getRfBatteryValue(), 250);
    QCOMPARE(isRaised(bound.channel.lowPowerEvent.value), raised);
    QCOMPARE(journalWith(QStringLiteral("%{NewValue}% - Требуется замена Батареи")).size(),
             raised ? 1 : 0);
}

void TestChannelValue::verificationDateWarnsWithinTheWarningDays_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<int>("daysLeft");
    QTest::newRow("ten days left")
        << baseTime.date().addDays(10).toString("dd.MM.yyyy") << true << 10;
    // The warning limit is inclusive: with 30 warning days, 30 days left raises the event and 31
    // does not.
    QTest::newRow("thirty days left")
        << baseTime.date().addDays(30).toString("dd.MM.yyyy") << true << 30;
    QTest::newRow("thirty-one days left")
        << baseTime.date().addDays(31).toString("dd.MM.yyyy") << false << 0;
    // A date already past still warns, and the number of days left then becomes negative.
    QTest::newRow("passed") << baseTime.date().addDays(-2).toString("dd.MM.yyyy") << true << -2;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("no such day") << "31.02.2025" << false << 0;
    // Read as a date this would be ten days ahead and would warn, so the expected silence shows
    // that only the dd.MM.yyyy form is accepted.
    QTest::newRow("other format") << "2025-03-20" << false << 0;
}

void TestChannelValue::verificationDateWarnsWithinTheWarningDays()
{
    QFETCH(QString, date);
    QFETCH(bool, raised);
    QFETCH(int, daysLeft);

    GAppSettings::instance()->setDayToWarningValidateSensor(30);
    BoundChannel bound(db, 816, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    channel.setDateEndValidateEnabled(true);
    // First raised by a near date, then the date under test: a raised event checks with
    // every value, so an unusable date must clear it.
    channel.setDateEndValidate(baseTime.date().addDays(1).toString("dd.MM.yyyy"));
    channel.setValue(2000, true, 0);
    QVERIFY(isRaised(channel.dateEndValidateEvent.value));
    // The day of the check is remembered as a Julian day. The first value at noon has therefore
    // used up the daily check.
    QCOMPARE(channel.getJulDateCheckValidate(), int(baseTime.date().toJulianDay()));

    channel.setDateEndValidate(date);
    at(10);
    channel.setValue(2001, true, 0);
    QCOMPARE(isRaised(channel.dateEndValidateEvent.value), raised);
    // A cleared event has no days left to compare, so the 0 in those rows is just a filler.
    if (raised)
        QCOMPARE(channel.dateEndValidateEvent.value.getArguments().value("Value").toInt(),
                 daysLeft);
}

void TestChannelValue::verificationCheckRunsOncePerDayFromTen()
{
    GAppSettings::instance()->setDayToWarningValidateSensor(30);
    BoundChannel bound(db, 817, QStringLiteral("device"));
    IChannel &channel = bound.channel;
    channel.setDateEndValidateEnabled(true);
    // Forty days are beyond the 30 warning days, so the first check runs without raising anything
    // and can be recognised by its remembered day alone.
    channel.setDateEndValidate(baseTime.date().addDays(40).toString("dd.MM.yyyy"));

    // The time is assigned directly because at() counts from noon. One minute before ten, the
    // remembered day must still be 0, meaning no check so far.
    now = QDateTime(baseTime.date(), QTime(9, 59, 0), Qt::LocalTime);
    channel.checkValue();
    QCOMPARE(channel.getJulDateCheckValidate(), 0);

    // Ten o'clock sharp already counts. A check that finds nothing to warn about still marks the
    // day as done.
    now = QDateTime(baseTime.date(), QTime(10, 0, 0), Qt::LocalTime);
    channel.checkValue();
    QCOMPARE(channel.getJulDateCheckValidate(), int(baseTime.date().toJulianDay()));
    QVERIFY(!isRaised(channel.dateEndValidateEvent.value));

    // The same day does not check again, even when the date came nearer meanwhile.
    channel.setDateEndValidate(baseTime.date().addDays(5).toString("dd.MM.yyyy"));
    channel.checkValue();
    QVERIFY(!isRaised(channel.dateEndValidateEvent.value));
    // Forgetting the remembered day makes the check due again at the same moment, and now the date
    // five days ahead raises the event.
    channel.resetJulDate();
    channel.checkValue();
    QVERIFY(isRaised(channel.dateEndValidateEvent.value));
    QCOMPARE(channel.dateEndValidateEvent.value.getArguments().value("Value").toInt(), 5);
}

void TestChannelValue::eventsAreRebuiltFromTheirMessageParameters()
{
    IChannel channel;
    // These fields are only the source texts. The events take them over in updateEvents(), so
    // everything must be filled in before that call.
    channel.rangeMessageActive.value = QStringLiteral("warning");
    channel.rangeMessage.value = QStringLiteral("Порог R");
    channel.progMessageActive.value = QStringLiteral("error");
    channel.progMessage.value = QStringLiteral("Программа P");
    channel.lostEventType.value = QStringLiteral("none");
    channel.lostMessage.value = QStringLiteral("Потеря L");
    channel.findMessage.value = QStringLiteral("Найден F");
    // These two types are set as numbers on the events themselves. updateEvents() has to keep them
    // while it gives both events their fixed messages.
    channel.lowPowerEvent.value.setType(3);
    channel.dateEndValidateEvent.value.setType(4);
    channel.updateEvents();

    // Holds a reference and not a copy, so the checks see the channel's own events. The channel is
    // declared earlier in this method and outlives the table.
    struct Expected
    {
        const VeltoEvent &event;
        int type;
        QString message;
        QString returnMessage;
    };
    // The type words turn into numbers: "warning" becomes 4, "error" 5 and "none" 0. One message
    // serves both the minimum and the maximum event of a pair.
    const Expected expected[] = {
        {channel.deviceMinEvent.value, 4, QStringLiteral("Порог R"), QString()},
        {channel.deviceMaxEvent.value, 4, QStringLiteral("Порог R"), QString()},
        {channel.progMinEvent.value, 5, QStringLiteral("Программа P"), QString()},
        {channel.progMaxEvent.value, 5, QStringLiteral("Программа P"), QString()},
        {channel.lostEvent.value, 0, QStringLiteral("Потеря L"), QStringLiteral("Найден F")},
        {channel.lowPowerEvent.value, 3, QStringLiteral("Следует заменить батарею"),
         QStringLiteral("Батарея в норме")},
        {channel.dateEndValidateEvent.value, 4, QStringLiteral("Скоро поверка датчика"),
         QStringLiteral("Поверка датчика не скоро")},
    };
    for (const Expected &e : expected) {
        QCOMPARE(e.event.getType(), e.type);
        QCOMPARE(e.event.getMessage(), e.message);
        QCOMPARE(e.event.getReturnMessage(), e.returnMessage);
        // Deactivation is enabled exactly where there is a return message: for the lost, battery
        // and verification events, but not for the four threshold events.
        QCOMPARE(e.event.isDeactivateEnabled(), !e.returnMessage.isEmpty());
    }
}

// With Qt Widgets in use this macro creates a QApplication before the tests start, which the hint
// window used in init() needs.
QTEST_MAIN(TestChannelValue)
#include "tst_channelvalue.moc"
