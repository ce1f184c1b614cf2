/*
 * Tests IVeltoRangeSetup, which decides the minimum, maximum and warning thresholds in force for a
 * channel and raises events when the device's thresholds differ from the program's. Each test
 * builds a Channel, drives the setup's setters and checks getters, option rows in the test
 * database, captured journal entries or event states. initTestCase prepares the database,
 * registers option ids and hooks log, sending, sound and clock; init resets the time and the
 * captured data before each run. Tests move time by assigning now. Thresholds are in hundredths,
 * so 2550 is written as 25.5.
 */
#include "base/clock.h"
#include "base/soundplayer.h"
#include "channels/iveltorangesetup.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "graphs/simplegraphrange.h"
#include "model/applicationhooks.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testcontainer.h"
#include "testdb.h"
#include "testdevice.h"
#include "users/session.h"
#include "users/user.h"

#include <QtTest>

namespace {

// Every Channel takes this id and initTestCase inserts the matching object row, so the tests write
// their option rows for one and the same object.
constexpr int channelId = 41;
const QDateTime baseTime(QDate(2024, 3, 1), QTime(12, 0, 0));

// Gives the tests the setup's parameters; the class keeps them for itself and its channel.
class RangeSetup : public IVeltoRangeSetup
{
public:
    using IVeltoRangeSetup::changeMaxSetup;
    using IVeltoRangeSetup::changeMaxSetupUnset;
    using IVeltoRangeSetup::changeMinSetup;
    using IVeltoRangeSetup::changeMinSetupUnset;
    using IVeltoRangeSetup::changeRangeEventType;
    using IVeltoRangeSetup::graphID;
    using IVeltoRangeSetup::minRange;
};

// A channel as far as the setup sees it: it takes over the setup's events and nests it.
class Channel : public TestContainer
{
public:
    // The events are registered under their own names, as pointers to the objects inside the
    // setup's parameters. Only the channel's id is set here, yet the nested setup is expected to
    // report the same one.
    Channel() : TestContainer(QStringLiteral("channel_humidity"), QStringLiteral("Цех 1"))
    {
        setup.forEachEvent([this](VeltoEvent *event) { addEvent(event, event->getName()); });
        addSubContainer(&setup);
        setId(channelId);
    }
    RangeSetup setup;
};

// A range graph on a plain list of segments that counts its lookups.
class Graph : public IVeltoGraphRange
{
public:
    // The id is what the setup stores in range.graphID when the graph is bound.
    explicit Graph(int graphId) { setId(graphId); }
    const QString &getTypeName() const override
    {
        static const QString name = QStringLiteral("testGraphRange");
        return name;
    }
    const QString &getCaption() const override { return getTypeName(); }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    // Segments are half open: with 0–60 and 60–120, minute 59 falls in the first and minute 60 in
    // the second. The result points into the segments list, so it is good only until that list
    // changes; nullptr means that no segment covers the minute.
    const GraphRangeSegment *findSegment(int minute) const override
    {
        // Counted before the search, so misses count as well. The cache tests rest on this number.
        ++lookups;
        for (const GraphRangeSegment &segment : segments) {
            if (segment.from <= minute && minute < segment.to)
                return &segment;
        }
        return nullptr;
    }
    // Fields in order: from and to in minutes since the graph's start, then minimum, maximum,
    // minimum warning and maximum warning.
    QVector<GraphRangeSegment> segments;
    mutable int lookups = 0;
};

// One captured log signal. The text keeps its %{...}% placeholders; the values for them are in
// args.
struct JournalEntry
{
    QString text;
    QJsonObject args;
};

} // namespace

class TestRangeSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void setupHoldsTheTwentyParametersInOrderAndItsChannelOwnsTheEvents();
    void captionIsTheChannelsAndEmptyWithoutOne();
    void valuesInForceFollowTheMode_data();
    void valuesInForceFollowTheMode();
    void readingAValueInForceStoresItOnlyWhenItChanged();
    void deviceMinimumWithoutThresholdIsInForceUnchanged();
    void userSettersJournalOldAndNewValueTexts_data();
    void userSettersJournalOldAndNewValueTexts();
    void userSetterOfTheStoredValueChangesNothing();
    void quietSettersStoreWithoutJournal();
    void reportedFlagIsTakenOnlyInFixedMode();
    void deviceMismatchRaisesAfterTheDelayAndReturnsOnAgreement_data();
    void deviceMismatchRaisesAfterTheDelayAndReturnsOnAgreement();
    void deviceWithoutThresholdRaisesTheUnsetEventAndClearsTheMismatch();
    void reportsLeaveTheEventsAloneUnlessTheProgramPairIsInForce_data();
    void reportsLeaveTheEventsAloneUnlessTheProgramPairIsInForce();
    void equalDeviceReportWritesNoRowButReevaluatesTheEvents();
    void graphSegmentIsInForceAndLookedUpOncePerSegment();
    void simpleGraphRangeGivesTheSegmentOfThePresentMinute();
    void noSegmentGivesTheEmptySegmentAndRetriesAfterAMinute();
    void graphStartInTheFutureGivesTheEmptySegmentUntilItComes();
    void graphWithoutStartGivesTheEmptySegment();
    void unbindingTheGraphStoresMinusOneAndGivesNoSegment();
    void eventRebuildTakesTheLevelNameForTheMismatchEventsOnly();
    void rangeIsChangedRequestMarksOnlyAChannelsSetup();

private:
    // Counts the channel's stored rows for one parameter. Nothing empties the table between tests,
    // so a test takes the count first and compares with that, not with a fixed number.
    int rows(const char *key);
    // Gives the newest stored value of a parameter as text, or an empty string when it has no row.
    QString lastRow(const char *key);

    TestDatabase db {QStringLiteral("rangesetup")};
    QList<JournalEntry> journal;
    // Messages the poll commands hand to the send sink; the RangeIsChanged test expects none.
    QList<QVariantMap> sent;
    QuietSound sound;
    // The clock override reads this on each call, so assigning it moves time at once and no test
    // has to wait for minutes to pass.
    QDateTime now;
};

void TestRangeSetup::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    QVERIFY(insertObjectRow(db, channelId, "channel_humidity"));
    RangeSetup probe;
    // Each parameter gets a row in optionsname, and its id is registered under the parameter's
    // name. The helpers rows and lastRow join on that id, so this has to be done before a test
    // stores anything.
    for (IDBParam *param : probe.getParams()) {
        const int id = insertOptionName(db, param->getName().toUtf8().constData(),
                                        param->getCaption().toUtf8().constData());
        QVERIFY(id > 0);
        IDBParam::setOptionId(param->getName(), id);
        // The probe existed before the ids were registered, so its own parameters are given them
        // directly.
        param->optionId() = id;
    }
    // Collects the log entries in the order they are emitted; only text and arguments matter to
    // the tests.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args, int, QString, void *) {
                journal.append({text, args});
            });
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *) { sent.append(map); });
    setSoundPlayer(&sound);
    setClockOverride([this] { return now; });
}

// QtTest calls this before each test function and before each data row, so a row starts with an
// empty journal and the clock at baseTime.
void TestRangeSetup::init()
{
    now = baseTime;
    journal.clear();
    sent.clear();
    HintWindow::instance()->removeAllMessages();
}

// The hooks capture this object or point to its sound member, so they are taken out before it is
// destroyed.
void TestRangeSetup::cleanupTestCase()
{
    setClockOverride({});
    setObjectLookup({});
    IPollServerCommand::setSendSink({});
    setSoundPlayer(nullptr);
}

int TestRangeSetup::rows(const char *key)
{
    return db
        .adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM options o JOIN optionsname n "
                                   "ON n.id = o.optionID WHERE o.objectID = ? AND "
                                   "n.shortName = ?"),
                    {channelId, QString::fromUtf8(key)})
        .value(0)
        .value("n")
        .toInt();
}

QString TestRangeSetup::lastRow(const char *key)
{
    const QList<QVariantMap> list
        = db.adminQuery(QStringLiteral("SELECT o.newValue FROM options o JOIN optionsname n "
                                       "ON n.id = o.optionID WHERE o.objectID = ? AND "
                                       "n.shortName = ? ORDER BY o.id DESC LIMIT 1"),
                        {channelId, QString::fromUtf8(key)});
    return list.isEmpty() ? QString() : list.first().value("newValue").toString();
}

void TestRangeSetup::setupHoldsTheTwentyParametersInOrderAndItsChannelOwnsTheEvents()
{
    Channel channel;
    const QStringList expected {"range.type",
                                "range.minRange",
                                "range.maxRange",
                                "range.minRangeDevice",
                                "range.maxRangeDevice",
                                "range.minWarning",
                                "range.maxWarning",
                                "range.graphID",
                                "range.flagFromDevice",
                                "range.graphStart",
                                "range.graphEnabled",
                                "range.changeRangeEventType",
                                "range.changeMinSetup",
                                "range.changeMaxSetup",
                                "range.changeMinSetupUnset",
                                "range.changeMaxSetupUnset",
                                "range.actualMinRange",
                                "range.actualMaxRange",
                                "range.actualMinWarning",
                                "range.actualMaxWarning"};
    QStringList keys;
    for (IDBParam *param : channel.setup.getParams())
        keys << param->getName();
    // Compared as lists, so the order of the parameters counts as well as their names.
    QCOMPARE(keys, expected);
    QCOMPARE(channel.setup.getTypeName(), QStringLiteral("RangeSetup"));
    QCOMPARE(channel.setup.getOrder(), -1);
    QCOMPARE(channel.setup.getId(), channelId);
    QCOMPARE(channel.setup.getParentContainer(), &channel);

    // The channel gives its events sorted by name, maximum before minimum, unlike the parameter
    // order above.
    const QStringList events {"range.changeMaxSetup", "range.changeMaxSetupUnset",
                              "range.changeMinSetup", "range.changeMinSetupUnset"};
    QCOMPARE(channel.getEvents().keys(), events);
    VeltoEvent *mismatch = channel.getEvent("range.changeMinSetup");
    // Compared by address: the channel holds the very event inside the setup's parameter, not a
    // copy, so a state change is seen from both sides.
    QCOMPARE(mismatch, &channel.setup.changeMinSetup.value);
    QCOMPARE(mismatch->getOwner(), &channel);
    QCOMPARE(mismatch->getType(), int(VeltoEvent::TypeWarning));
    QVERIFY(mismatch->isManualAck());
    // The stored message still has its placeholders; DeviceValue and DBMinValue come from the
    // event's arguments once the values disagree.
    QCOMPARE(mismatch->getMessage(),
             QStringLiteral("Настройки минимального порога на устройстве не соответствуют "
                            "(%{DeviceValue}%!=%{DBMinValue}%)"));
    QCOMPARE(channel.getEvent("range.changeMaxSetupUnset")->getMessage(),
             QStringLiteral("Настройки максимального порога на устройстве не заданы"));
    QVERIFY(!channel.setup.isRangeChanged());
    QCOMPARE(channel.setup.getGraph(), nullptr);
}

void TestRangeSetup::captionIsTheChannelsAndEmptyWithoutOne()
{
    // A setup without a parent has no caption of its own to fall back on.
    RangeSetup alone;
    QCOMPARE(alone.getCaption(), QString());
    Channel channel;
    QCOMPARE(channel.setup.getCaption(), QStringLiteral("Цех 1"));
}

void TestRangeSetup::valuesInForceFollowTheMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fromDeviceFlag");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("fromDevice");
    QTest::addColumn<QList<int>>("inForce");

    // Device pair 1000/9000, program pair 2000/8000, program thresholds 3000/7000.
    QTest::newRow("none") << 0 << true << false << false << QList<int> {0, 0, 0, 0};
    // In fixed mode the flag picks only the minimum and maximum. The warning pair is the program's
    // in either case, hence 3000 and 7000 in both rows.
    QTest::newRow("fixed, device pair")
        << 1 << true << true << true << QList<int> {1000, 9000, 3000, 7000};
    QTest::newRow("fixed, program pair")
        << 1 << false << true << false << QList<int> {2000, 8000, 3000, 7000};
    // Graph mode counts as enabled even with no graph bound, but all its values are 0. An unknown
    // mode behaves the same way.
    QTest::newRow("graph, none bound") << 2 << true << true << false << QList<int> {0, 0, 0, 0};
    QTest::newRow("unknown mode") << 7 << true << true << false << QList<int> {0, 0, 0, 0};
}

void TestRangeSetup::valuesInForceFollowTheMode()
{
    QFETCH(int, mode);
    QFETCH(bool, fromDeviceFlag);
    QFETCH(bool, enabled);
    QFETCH(bool, fromDevice);
    QFETCH(QList<int>, inForce);

    Channel channel;
    RangeSetup &setup = channel.setup;
    // The two pairs differ in every number, so a value taken from the wrong source shows.
    setup.setMinRangeDevice(1000);
    setup.setMaxRangeDevice(9000);
    setup.setMinRange(2000);
    setup.setMaxRange(8000);
    setup.setMinWarning(3000);
    setup.setMaxWarning(7000);
    setup.setFlagFromDevice(fromDeviceFlag);
    setup.setType(mode);

    QCOMPARE(setup.isEnabled(), enabled);
    QCOMPARE(setup.isFromDevice(), fromDevice);
    QCOMPARE(setup.getFlagFromDevice(), fromDeviceFlag);
    // These getters work out the values and also store them in the range.actual parameters, so
    // they must run before the parameter is read as text below.
    const QList<int> actual {setup.getActualMinRange(), setup.getActualMaxRange(),
                             setup.getActualMinWarning(), setup.getActualMaxWarning()};
    QCOMPARE(actual, inForce);
    QCOMPARE(setup.findParamByName("range.actualMaxRange")->toString(),
             QString::number(inForce.at(1)));
    // The values meant for the device are the program pair, whatever the mode or flag.
    QCOMPARE(setup.getMinRangeForDevice(), 2000);
    QCOMPARE(setup.getMaxRangeForDevice(), 8000);
}

void TestRangeSetup::readingAValueInForceStoresItOnlyWhenItChanged()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    // A new setup is in fixed mode with the device flag set, so these are the device defaults: 0
    // and 10000, that is 0 to 100.
    QCOMPARE(setup.getActualMinRange(), 0);
    QCOMPARE(setup.getActualMaxRange(), 10000);
    QCOMPARE(setup.getActualMinWarning(), 0);
    QCOMPARE(setup.getActualMaxWarning(), 10000);

    // Counted after the first reads, so the difference shows only what the change to 1234 causes.
    const int before = rows("range.actualMinRange");
    setup.setMinRangeDevice(1234);
    // The device setter stores its own parameter, but the value in force is brought up to date
    // only when someone reads it.
    QCOMPARE(rows("range.actualMinRange"), before);
    QCOMPARE(setup.getActualMinRange(), 1234);
    QCOMPARE(rows("range.actualMinRange"), before + 1);
    QCOMPARE(lastRow("range.actualMinRange"), QStringLiteral("1234"));
    // A second read finds the value already stored and adds no row.
    QCOMPARE(setup.getActualMinRange(), 1234);
    QCOMPARE(rows("range.actualMinRange"), before + 1);
    QVERIFY(journal.isEmpty());
}

void TestRangeSetup::deviceMinimumWithoutThresholdIsInForceUnchanged()
{
    Channel channel;
    // The marker for "no threshold" passes through as an ordinary number while the device pair is
    // in force, and the event for an unset threshold stays quiet in that case.
    channel.setup.setMinRangeDevice(IVeltoRangeSetup::noDeviceValue);
    QCOMPARE(channel.setup.getActualMinRange(), -32768);
    QVERIFY(!channel.getEvent("range.changeMinSetupUnset")->isDelayRunning());
}

void TestRangeSetup::userSettersJournalOldAndNewValueTexts_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");

    // The old texts are the defaults of a new setup: mode 1, flag set, minimums 0 and maximums
    // 100. Hundredths are written without trailing zeros, so 2550 becomes 25.5 and 10000 becomes
    // 100.
    QTest::newRow("mode") << "type" << 2 << "range.type"
                          << "Тип диапазона"
                          << "1"
                          << "2";
    QTest::newRow("flag") << "flag" << 0 << "range.flagFromDevice"
                          << "Настройки с устройства"
                          << "1"
                          << "0";
    QTest::newRow("min range") << "minRange" << 2550 << "range.minRange"
                               << "Минимум диапазона"
                               << "0"
                               << "25.5";
    // For a program threshold -32768 has no special meaning: it is stored and written as -327.68.
    QTest::newRow("max range, no value") << "maxRange" << -32768 << "range.maxRange"
                                         << "Максимум диапазона"
                                         << "100"
                                         << "-327.68";
    QTest::newRow("min warning") << "minWarning" << -2599 << "range.minWarning"
                                 << "Минимальный программный порог"
                                 << "0"
                                 << "-25.99";
    // Far above the default of 10000, to show that the setter does not clamp the value.
    QTest::newRow("max warning") << "maxWarning" << 123456 << "range.maxWarning"
                                 << "Максимальный программный порог"
                                 << "100"
                                 << "1234.56";
}

void TestRangeSetup::userSettersJournalOldAndNewValueTexts()
{
    QFETCH(QString, setter);
    QFETCH(int, value);
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);

    Channel channel;
    RangeSetup &setup = channel.setup;
    const QByteArray keyBytes = key.toUtf8();
    const int before = rows(keyBytes.constData());
    // The last branch takes any name not listed, so a new data row needs its own branch or it will
    // set the maximum warning.
    if (setter == "type")
        setup.setType(value);
    else if (setter == "flag")
        setup.setFlagFromDevice(value != 0);
    else if (setter == "minRange")
        setup.setMinRange(value);
    else if (setter == "maxRange")
        setup.setMaxRange(value);
    else if (setter == "minWarning")
        setup.setMinWarning(value);
    else
        setup.setMaxWarning(value);

    QCOMPARE(rows(keyBytes.constData()), before + 1);
    // A user's change makes exactly one entry; nothing else the setter does may reach the journal.
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text,
             QStringLiteral("Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"));
    // The journal names the parameter by its caption, not by its key.
    QCOMPARE(journal.first().args.value("ParamName").toString(), caption);
    QCOMPARE(journal.first().args.value("OldValue").toString(), oldText);
    QCOMPARE(journal.first().args.value("NewValue").toString(), newText);
}

// Setters compare with the stored value first. The values 0 and 1 used here are the defaults, so
// neither a row nor a journal entry may appear.
void TestRangeSetup::userSetterOfTheStoredValueChangesNothing()
{
    Channel channel;
    const int before = rows("range.minRange");
    channel.setup.setMinRange(0);
    channel.setup.setType(1);
    QCOMPARE(rows("range.minRange"), before);
    QVERIFY(journal.isEmpty());

    // A refusing validator keeps the value and writes nothing either.
    channel.setup.minRange.validator = [](const int &v) {
        return v >= 0;
    };
    // The value differs from the stored 0, so here it is the validator that stops it, not the
    // comparison.
    channel.setup.setMinRange(-5);
    QCOMPARE(channel.setup.getMinRange(), 0);
    QCOMPARE(rows("range.minRange"), before);
    QVERIFY(journal.isEmpty());
}

void TestRangeSetup::quietSettersStoreWithoutJournal()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    const int enabledRows = rows("range.graphEnabled");
    const int deviceRows = rows("range.maxRangeDevice");
    // Both values differ from their defaults, false and 10000; otherwise no row would be written
    // and the counts below would not grow.
    setup.setGraphEnabled(true);
    setup.setMaxRangeDevice(5000);
    QVERIFY(setup.getGraphEnabled());
    QCOMPARE(setup.getMaxRangeDevice(), 5000);
    QCOMPARE(rows("range.graphEnabled"), enabledRows + 1);
    QCOMPARE(rows("range.maxRangeDevice"), deviceRows + 1);
    QCOMPARE(lastRow("range.maxRangeDevice"), QStringLiteral("5000"));
    QVERIFY(journal.isEmpty());
}

void TestRangeSetup::reportedFlagIsTakenOnlyInFixedMode()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    // The new setup is in fixed mode, so the reported flag is taken, but without a journal entry,
    // as no user made the change.
    setup.setFlagFromDeviceReported(false);
    QVERIFY(!setup.getFlagFromDevice());
    QVERIFY(journal.isEmpty());

    setup.setType(0);
    // Changing the mode is a user's action and leaves an entry, which would spoil the count at the
    // end.
    journal.clear();
    setup.setFlagFromDeviceReported(true);
    // Still false from before: outside fixed mode the report is dropped, not kept for later.
    QVERIFY(!setup.getFlagFromDevice());
    QVERIFY(!setup.isFromDevice());

    // The user's choice is taken whatever the mode.
    setup.setFlagFromDevice(true);
    QVERIFY(setup.getFlagFromDevice());
    // The flag is stored, but the device pair is in force only when the mode is fixed as well.
    QVERIFY(!setup.isFromDevice());
    QCOMPARE(journal.size(), 1);
}

void TestRangeSetup::deviceMismatchRaisesAfterTheDelayAndReturnsOnAgreement_data()
{
    QTest::addColumn<bool>("maximum");
    QTest::newRow("minimum") << false;
    QTest::newRow("maximum") << true;
}

void TestRangeSetup::deviceMismatchRaisesAfterTheDelayAndReturnsOnAgreement()
{
    QFETCH(bool, maximum);
    Channel channel;
    RangeSetup &setup = channel.setup;
    // The program pair has to be in force, otherwise device reports leave the events alone.
    setup.setFlagFromDevice(false);
    journal.clear();
    const QString programKey = maximum ? "DBMaxValue" : "DBMinValue";
    VeltoEvent &mismatch = maximum ? setup.changeMaxSetup.value : setup.changeMinSetup.value;
    // These two helpers let the same steps run for either side, so minimum and maximum are held to
    // the same behaviour.
    auto program = [&](int v) {
        maximum ? setup.setMaxRange(v) : setup.setMinRange(v);
    };
    auto report = [&](int v) {
        maximum ? setup.setMaxRangeDevice(v) : setup.setMinRangeDevice(v);
    };

    program(2550);
    report(-2599);
    // The first disagreement only starts the delay; the event itself stays off until the timer
    // runs out.
    QVERIFY(mismatch.isDelayRunning());
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateOff));
    // Still a disagreement, so the running delay goes on and the event keeps the arguments of the
    // first report.
    report(2599);
    // The delay counts from the first disagreement; the timer's expiry raises the event.
    mismatch.on_timerIsOver();
    // The slot is called directly in place of waiting for the timer.
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateActive));
    // The device value loses its fraction towards zero: -2599 / 100 gives -25. The program value
    // keeps it, so 2550 is 25.5. A result of 25 here would mean that the second report had
    // replaced the arguments.
    QCOMPARE(mismatch.getArguments().value("DeviceValue").toVariant(), QVariant(-25));
    QCOMPARE(mismatch.getArguments().value(programKey).toDouble(), 25.5);
    const int journalEntries = journal.size();
    QVERIFY(journalEntries >= 1);

    // Equal values end the disagreement. An event that was already raised goes to the waiting
    // state, not straight to off.
    report(2550);
    QVERIFY(!mismatch.isDelayRunning());
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateIsWaiting));
    // The arguments are renewed on the return: 2550 / 100 gives 25.
    QCOMPARE(mismatch.getArguments().value("DeviceValue").toInt(), 25);
}

void TestRangeSetup::deviceWithoutThresholdRaisesTheUnsetEventAndClearsTheMismatch()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    setup.setFlagFromDevice(false);
    VeltoEvent &mismatch = setup.changeMinSetup.value;
    VeltoEvent &unset = setup.changeMinSetupUnset.value;

    // The program minimum is still its default of 0, so 100 disagrees and starts the delay.
    setup.setMinRangeDevice(100);
    mismatch.on_timerIsOver();
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateActive));

    // A missing threshold is not treated as a mismatch: that event returns, and the one for an
    // unset threshold starts its own delay.
    setup.setMinRangeDevice(IVeltoRangeSetup::noDeviceValue);
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateIsWaiting));
    QVERIFY(unset.isDelayRunning());
    QCOMPARE(unset.getState(), int(VeltoEvent::StateOff));
    unset.on_timerIsOver();
    QCOMPARE(unset.getState(), int(VeltoEvent::StateActive));
    QCOMPARE(journal.last().text, unset.getMessage());

    // Zero is a real threshold, unlike noDeviceValue. It ends the unset state, and since it equals
    // the program minimum no mismatch starts either.
    setup.setMinRangeDevice(0);
    QCOMPARE(unset.getState(), int(VeltoEvent::StateIsWaiting));
    QVERIFY(!mismatch.isDelayRunning());
    // The two sides are independent: nothing done to the minimum touches the maximum's event.
    QCOMPARE(setup.changeMaxSetupUnset.value.getState(), int(VeltoEvent::StateOff));
}

void TestRangeSetup::reportsLeaveTheEventsAloneUnlessTheProgramPairIsInForce_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fromDeviceFlag");
    QTest::newRow("device pair in force") << 1 << true;
    QTest::newRow("no thresholds") << 0 << false;
    QTest::newRow("graph") << 2 << false;
}

void TestRangeSetup::reportsLeaveTheEventsAloneUnlessTheProgramPairIsInForce()
{
    QFETCH(int, mode);
    QFETCH(bool, fromDeviceFlag);
    Channel channel;
    RangeSetup &setup = channel.setup;
    VeltoEvent &mismatch = setup.changeMaxSetup.value;
    // First the event is raised with the program pair in force: 5000 from the device against the
    // program default of 10000. Only then does the row's mode take over.
    setup.setFlagFromDevice(false);
    setup.setMaxRangeDevice(5000);
    mismatch.on_timerIsOver();
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateActive));

    setup.setFlagFromDevice(fromDeviceFlag);
    setup.setType(mode);
    // With the program pair in force, this report would agree and end the mismatch, and the next
    // one would start the delay of the unset event. Neither may happen here.
    setup.setMaxRangeDevice(10000);
    setup.setMinRangeDevice(IVeltoRangeSetup::noDeviceValue);
    QCOMPARE(mismatch.getState(), int(VeltoEvent::StateActive));
    QVERIFY(!setup.changeMinSetupUnset.value.isDelayRunning());
    // The events are left alone, but the reported value is stored all the same.
    QCOMPARE(setup.getMaxRangeDevice(), 10000);
}

void TestRangeSetup::equalDeviceReportWritesNoRowButReevaluatesTheEvents()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    setup.setFlagFromDevice(false);
    // Differs from the program minimum of 0, so the delay starts.
    setup.setMinRangeDevice(2599);
    VeltoEvent &mismatch = setup.changeMinSetup.value;
    QVERIFY(mismatch.isDelayRunning());

    // Now the program agrees with the device. The repeated report below brings no new value, so no
    // row is written, but the comparison still runs again and stops the delay.
    setup.setMinRange(2599);
    const int before = rows("range.minRangeDevice");
    setup.setMinRangeDevice(2599);
    QCOMPARE(rows("range.minRangeDevice"), before);
    QVERIFY(!mismatch.isDelayRunning());
    // The arguments show the new program value, 2599 as 25.99.
    QCOMPARE(mismatch.getArguments().value("DBMinValue").toDouble(), 25.99);
}

void TestRangeSetup::graphSegmentIsInForceAndLookedUpOncePerSegment()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    Graph graph(77);
    // Two adjoining hours with different numbers in each place, so both the chosen segment and the
    // order of its fields are checked.
    graph.segments = {{0, 60, 100, 200, 110, 190}, {60, 120, 300, 400, 310, 390}};
    setup.setType(2);
    setup.setGraphStart(baseTime);
    setup.setGraph(&graph);
    QCOMPARE(setup.graphID.value, 77);
    QCOMPARE(setup.getGraph(), &graph);

    // Time since the start is cut to whole minutes: 30 min 59 s is minute 30.
    now = baseTime.addSecs(30 * 60 + 59);
    QList<int> actual {setup.getActualMinRange(), setup.getActualMaxRange(),
                       setup.getActualMinWarning(), setup.getActualMaxWarning()};
    QCOMPARE(actual, QList<int>({100, 200, 110, 190}));
    // Four getters, one lookup: the segment found first serves them all.
    QCOMPARE(graph.lookups, 1);

    // 3599 seconds is minute 59, the last one of the first segment, so the cached one still
    // applies.
    now = baseTime.addSecs(60 * 60 - 1);
    QCOMPARE(setup.currentSegment()->maxRange, 200);
    QCOMPARE(graph.lookups, 1);

    // Minute 60 is the end of the first segment and no longer belongs to it, so a second lookup
    // finds the next one.
    now = baseTime.addSecs(60 * 60);
    actual = {setup.getActualMinRange(), setup.getActualMaxRange(), setup.getActualMinWarning(),
              setup.getActualMaxWarning()};
    QCOMPARE(actual, QList<int>({300, 400, 310, 390}));
    QCOMPARE(graph.lookups, 2);

    // Editing the graph cannot leave the cache pointing into freed storage.
    graph.segments.clear();
    // The setup keeps its own copy of the segment and goes on using it while the minute stays
    // inside, even though the graph is now empty.
    QCOMPARE(setup.currentSegment()->minRange, 300);

    // A new start makes the next read look again.
    setup.setGraphStart(baseTime.addSecs(-60 * 60));
    // With the start an hour earlier the present is minute 120, and the graph has no segments
    // left, so the new lookup finds nothing.
    QCOMPARE(setup.currentSegment(), IVeltoRangeSetup::emptySegment());
    QCOMPARE(graph.lookups, 3);
}

void TestRangeSetup::noSegmentGivesTheEmptySegmentAndRetriesAfterAMinute()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    Graph graph(5);
    graph.segments = {{0, 10, 100, 200, 110, 190}};
    setup.setType(2);
    setup.setGraphStart(baseTime);
    setup.setGraph(&graph);

    // Minute 10 is the end of the only segment and so lies outside it.
    now = baseTime.addSecs(10 * 60);
    // The shared empty segment stands for "graph bound, but nothing applies now"; it is compared
    // by address.
    QCOMPARE(setup.currentSegment(), IVeltoRangeSetup::emptySegment());
    // All its thresholds are 0, and reading one must not cause another lookup.
    QCOMPARE(setup.getActualMaxWarning(), 0);
    QCOMPARE(graph.lookups, 1);
    // A miss is remembered too, for one minute: 59 seconds later the graph is not asked again, at
    // 60 seconds it is.
    now = now.addSecs(59);
    setup.currentSegment();
    QCOMPARE(graph.lookups, 1);
    now = now.addSecs(1);
    setup.currentSegment();
    QCOMPARE(graph.lookups, 2);
}

void TestRangeSetup::graphStartInTheFutureGivesTheEmptySegmentUntilItComes()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    Graph graph(5);
    graph.segments = {{0, 10, 100, 200, 110, 190}};
    setup.setType(2);
    setup.setGraph(&graph);
    // The start is set after the graph is bound, the reverse of the other tests; both orders have
    // to work.
    setup.setGraphStart(baseTime.addSecs(3600));

    QCOMPARE(setup.currentSegment(), IVeltoRangeSetup::emptySegment());
    now = baseTime.addSecs(3599);
    QCOMPARE(setup.getActualMinRange(), 0);
    // Before the start there is no minute to look up, so the graph is not asked at all.
    QCOMPARE(graph.lookups, 0);
    // The very second of the start is minute 0 and already belongs to the first segment.
    now = baseTime.addSecs(3600);
    QCOMPARE(setup.getActualMinRange(), 100);
    QCOMPARE(graph.lookups, 1);
}

void TestRangeSetup::graphWithoutStartGivesTheEmptySegment()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    Graph graph(5);
    graph.segments = {{0, 10, 100, 200, 110, 190}};
    setup.setType(2);
    setup.setGraph(&graph);
    // Without a start there is no minute to count from. The graph is bound, so the result is the
    // empty segment and not nullptr.
    QCOMPARE(setup.currentSegment(), IVeltoRangeSetup::emptySegment());
    QCOMPARE(setup.getActualMaxRange(), 0);
    QCOMPARE(graph.lookups, 0);
}

void TestRangeSetup::unbindingTheGraphStoresMinusOneAndGivesNoSegment()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    Graph graph(5);
    graph.segments = {{0, 10, 100, 200, 110, 190}};
    setup.setType(2);
    setup.setGraphStart(baseTime);
    setup.setGraph(&graph);
    // This read fills the cached segment, so the checks below also show that unbinding drops it.
    QCOMPARE(setup.getActualMinRange(), 100);

    const int before = rows("range.graphID");
    journal.clear();
    setup.setGraph(nullptr);
    // -1 is stored as "no graph" and gets a row of its own, but no journal entry.
    QCOMPARE(setup.graphID.value, -1);
    QCOMPARE(rows("range.graphID"), before + 1);
    // No graph gives nullptr, while a bound graph without a matching segment gives the empty
    // segment. Callers have to allow for both.
    QCOMPARE(setup.currentSegment(), nullptr);
    QCOMPARE(setup.getActualMinRange(), 0);
    // Enabled follows the mode alone, which is still the graph mode.
    QVERIFY(setup.isEnabled());
    QVERIFY(journal.isEmpty());
}

void TestRangeSetup::eventRebuildTakesTheLevelNameForTheMismatchEventsOnly()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    // Taken before the rebuild to show later that the events for an unset threshold were left out
    // of it.
    const QString unsetSetup = setup.changeMinSetupUnset.value.toSetupString();
    const QString message = setup.changeMaxSetup.value.getMessage();

    // No level name has been set yet, and the mismatch events fall back to the default type from
    // the warning type they start with.
    setup.updateEvents();
    QCOMPARE(setup.changeMinSetup.value.getType(), int(VeltoEvent::TypeDefault));

    // Written straight into the parameter, past any setter, so the change has no effect on the
    // events until updateEvents runs.
    setup.changeRangeEventType.value = QStringLiteral("warning");
    const int before = rows("range.changeMaxSetup");
    setup.updateEvents();
    // The rebuild sets type, manual acknowledgement and the other options afresh, but the events
    // must still belong to the channel.
    for (VeltoEvent *event : {&setup.changeMinSetup.value, &setup.changeMaxSetup.value}) {
        QCOMPARE(event->getType(), int(VeltoEvent::TypeWarning));
        QVERIFY(event->isManualAck());
        QVERIFY(!event->isDeactivateEnabled());
        QCOMPARE(event->getReturnMessage(), QString());
        QCOMPARE(event->getOwner(), &channel);
    }
    QCOMPARE(setup.changeMaxSetup.value.getMessage(), message);
    QCOMPARE(rows("range.changeMaxSetup"), before + 1);
    QCOMPARE(setup.changeMinSetupUnset.value.toSetupString(), unsetSetup);

    // A second rebuild with the same level changes nothing, so no further row is stored.
    setup.updateEvents();
    QCOMPARE(rows("range.changeMaxSetup"), before + 1);
}

void TestRangeSetup::rangeIsChangedRequestMarksOnlyAChannelsSetup()
{
    Channel channel;
    TestContainer other(QStringLiteral("device"));
    other.setId(channelId + 1);
    // Three outcomes: the channel with a setup, a container that is not a channel, and no object
    // for any other id.
    setObjectLookup([&](int id) -> IDBParamContainer * {
        if (id == channel.getId())
            return &channel;
        if (id == other.getId())
            return &other;
        return nullptr;
    });
    // Two clients, told apart by the resolver: one whose user may edit devices, one whose
    // user holds every right but that one. The client objects stand only for keys.
    static char tags[2];
    // Only the addresses are used, as keys for the resolver below; nothing here reads through
    // these pointers.
    auto *fitter = reinterpret_cast<SPollServerClient *>(&tags[0]);
    auto *planner = reinterpret_cast<SPollServerClient *>(&tags[1]);
    User deviceEditor;
    User everythingElse;
    for (const char *role :
         {"user.editGraphRole", "user.editUserRole", "user.editSchemeRole", "user.editScheduleRole",
          "user.editConnectionRole", "user.editSystemRole", "user.editInformerRole"})
        everythingElse.loadParamValueByName(QString::fromLatin1(role), QStringLiteral("accept"));
    deviceEditor.loadParamValueByName(QStringLiteral("user.editDeviceRole"),
                                      QStringLiteral("accept"));
    Session *fitterSession = Session::create(&deviceEditor, QStringLiteral("10.0.0.1"), QDateTime(),
                                             QDateTime(), 8101);
    Session *plannerSession = Session::create(&everythingElse, QStringLiteral("10.0.0.2"),
                                              QDateTime(), QDateTime(), 8102);
    // A client that is neither of the two, null included, gets no session and so no user whose
    // rights could be checked.
    IPollServerCommand::setClientResolver([&](SPollServerClient *client) {
        PollServerClientInfo info;
        info.session
            = client == fitter ? fitterSession : (client == planner ? plannerSession : nullptr);
        return info;
    });
    IPollServerCommand *command = IPollServerCommand::findCommand("RangeIsChanged");
    QVERIFY(command);
    // Finding the command by name must give the one shared instance.
    QCOMPARE(command, &RangeIsChangedPollCommand::instance());

    // Each of these requests fails for a reason of its own: the object is not a channel, the id is
    // unknown, the id is not a number, the user lacks the device right, the client has no session.
    // The flag is checked once after all of them.
    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", channelId + 1}}, fitter);
    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", 999}}, fitter);
    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", "x"}}, fitter);
    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", channelId}}, planner);
    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", channelId}}, nullptr);
    QVERIFY(!channel.setup.isRangeChanged());

    command->parseRequest({{"request", "RangeIsChanged"}, {"objID", channelId}}, fitter);
    QVERIFY(channel.setup.isRangeChanged());
    channel.setup.clearRangeChanged();
    QVERIFY(!channel.setup.isRangeChanged());
    // The answer handler leaves the flag alone, even with the channel's own id.
    command->parseAnswer({{"answer", "RangeIsChanged"}, {"objID", channelId}});
    QVERIFY(!channel.setup.isRangeChanged());
    QVERIFY(sent.isEmpty());
    // The resolver and the lookup refer to locals of this test, so they are removed before those
    // go out of scope.
    IPollServerCommand::setClientResolver({});
    setObjectLookup({});
}

// Runs the setup with the real SimpleGraphRange in place of the counting test graph.
void TestRangeSetup::simpleGraphRangeGivesTheSegmentOfThePresentMinute()
{
    Channel channel;
    RangeSetup &setup = channel.setup;
    SimpleGraphRange range;
    range.setId(78);
    // The first argument is the minute at which the interval ends, and each one starts where the
    // last ended: 0–30, then 30–90.
    range.appendInterval(30, 100, 200, 110, 190);
    range.appendInterval(90, 300, 400, 310, 390);
    setup.setType(2);
    setup.setGraphStart(baseTime);
    setup.setGraph(&range);

    // Minute 29, the last of the first interval; one second later minute 30 belongs to the second.
    now = baseTime.addSecs(29 * 60 + 59);
    QCOMPARE(setup.currentSegment()->minRange, 100);
    now = baseTime.addSecs(30 * 60);
    QCOMPARE(setup.getActualMaxWarning(), 390);
    // Past the last interval no threshold of the range is in force.
    now = baseTime.addSecs(90 * 60);
    QCOMPARE(setup.currentSegment(), IVeltoRangeSetup::emptySegment());
    // The range was declared after the channel and so is destroyed first; the setup lets go of it
    // before that.
    setup.setGraph(nullptr);
}

QTEST_MAIN(TestRangeSetup)
#include "tst_rangesetup.moc"
