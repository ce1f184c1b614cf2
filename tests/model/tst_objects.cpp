/*
 * Exercises the base behaviour of model objects: ownership of parameters and events, ids passed
 * down to nested containers, searches through the nesting, the different ways to set a value, and
 * the delayed changed() signal. Channel is the main fixture; its nested containers repeat some
 * keys on purpose, so the tests can tell which holder a search reached. Option ids are set by hand
 * in initTestCase(), so only the storage test needs a database. Broadcasts end in a sink that
 * fills m_sent, which is emptied before each test. The later tests check working periods against a
 * replaced clock.
 */
#include "base/clock.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/dbparamwithname.h"
#include "model/idbparamcontainer.h"
#include "model/iveltoworkingperiod.h"
#include "model/objectfactoryregistry.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "recorders.h"
#include "testcontainer.h"
#include "testdb.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The option id belongs to the parameter class and not to the single object, as staticOptionId()
// shows. RangeHigh in two containers therefore always has one id, and changing it affects every
// object using that class.
VELTO_PARAM_CLASS(TestName, QString, "testObj.name", "Название");
VELTO_PARAM_CLASS(TestCount, int, "testObj.count", "Количество");
// Gets no id in initTestCase() and so keeps -1, which the search tests use to show that -1 never
// matches a parameter.
VELTO_PARAM_CLASS(TestUnassigned, int, "testObj.unassigned", "Без номера");
VELTO_PARAM_CLASS(RangeLow, double, "testRange.low", "Нижний порог");
VELTO_PARAM_CLASS(RangeHigh, int, "testRange.high", "Верхний порог");
VELTO_PARAM_CLASS(CalibOffset, int, "testCalib.offset", "Смещение");

using Container = TestContainer;

// The deepest level of the nesting: Channel holds RangeSetup, which holds this one. Its offset is
// also a direct parameter of Extra, which lets the tests tell a depth-first search from a
// level-by-level one.
class Calibration : public Container
{
public:
    Calibration() : Container("Calibration") { addParam(&offset); }
    CalibOffset offset {0};
};

// Like a channel's range setup: a nested container with a nested container of its own.
class RangeSetup : public Container
{
public:
    RangeSetup() : Container("RangeSetup")
    {
        addParam(&low);
        addParam(&high);
        // Refuses negative numbers. Extra has a parameter of the same class without a validator,
        // so -5 is refused here and can still be accepted there.
        high.validator = [](const int &v) {
            return v >= 0;
        };
        addSubContainer(&calibration);
        addEvent(&rangeAlarm, "rangeAlarm");
    }
    RangeLow low {0.0};
    RangeHigh high {100};
    Calibration calibration;
    VeltoEvent rangeAlarm;
};

// A second nested container that shares keys with the first one.
class Extra : public Container
{
public:
    // The start values 1 and 5 differ from the 100 and 0 in the first branch, so a test sees at
    // once which of the two holders was written.
    Extra() : Container("Extra")
    {
        addParam(&high);
        addParam(&offset);
    }
    RangeHigh high {1};
    CalibOffset offset {5};
};

// Start values and validators are the base of the expected results in the data tables below: count
// starts at 3 and accepts values up to 999. A change here means going through those tables.
class Channel : public Container
{
public:
    Channel() : Container("channel_test")
    {
        addParam(&name);
        addParam(&count);
        addParam(&unassigned);
        count.validator = [](const int &v) {
            return v < 1000;
        };
        // The order of these two calls decides the search order. With range first, a key held by
        // both branches is found in range or below it before extra is looked at.
        addSubContainer(&range);
        addSubContainer(&extra);
        // Added before "alarm" on purpose: forEachEventVisitsOwnInNameOrderThenNested() expects
        // "alarm" first, which shows that events are visited by name and not in order of adding.
        addEvent(&lost, "lost");
        addEvent(&alarm, "alarm");
    }
    TestName name {QStringLiteral("Канал 1")};
    TestCount count {3};
    TestUnassigned unassigned {0};
    RangeSetup range;
    Extra extra;
    VeltoEvent lost;
    VeltoEvent alarm;
};

// The concrete working period that the system leaves to the implementer.
class TestPeriod : public SimpleWorkingPeriod
{
public:
    // Returns a reference, so the text has to live in a member; a string built inside the function
    // would be gone when the caller reads it.
    const QString &getCaption() const override { return caption; }
    void setOrder(int order) override { m_order = order; }
    int getOrder() const override { return m_order; }
    QString caption = QStringLiteral("Смена");

private:
    int m_order = 0;
};

} // namespace

class TestObjects : public QObject
{
    Q_OBJECT

    QList<QVariantMap> m_sent;

private slots:
    void initTestCase()
    {
        // Fixed ids stand in for those a database would assign. The data tables use the same
        // numbers, for example 504 for the key held by both RangeSetup and Extra.
        TestName::staticOptionId() = 501;
        TestCount::staticOptionId() = 502;
        RangeLow::staticOptionId() = 503;
        RangeHigh::staticOptionId() = 504;
        CalibOffset::staticOptionId() = 505;
        // From here on broadcasts are collected instead of sent. The lambda captures this, so
        // cleanupTestCase() has to remove the sink before the test object is destroyed.
        IPollServerCommand::setSendSink(
            [this](const QVariantMap &map, SPollServerClient *) { m_sent.append(map); });
    }
    void cleanupTestCase() { IPollServerCommand::setSendSink(nullptr); }
    void init() { m_sent.clear(); }
    // Suspension is static and would carry over to the next test. A failing check leaves its test
    // function at once, so the resume call is made here, where it runs in either case.
    void cleanup() { IDBParamContainer::resumeChangeNotify(); }

    void newObjectStartsEmptyWithNeutralDefaults()
    {
        Container object("plain");
        QCOMPARE(object.getId(), 0);
        QVERIFY(!object.isDeleted());
        QVERIFY(object.getParams().isEmpty());
        QVERIFY(object.getEvents().isEmpty());
        QVERIFY(object.getSubContainers().isEmpty());
        QCOMPARE(object.getParentContainer(), nullptr);
        QVERIFY(object.isActive());
        QCOMPARE(object.typeList(), nullptr);
        QCOMPARE(object.getDialog(), nullptr);
        QVERIFY(object.getGuiItems().isEmpty());
        QVERIFY(!object.acceptConnection(&object));
        QVERIFY(!object.isChangePending());
        QCOMPARE(object.parent(), nullptr);
    }

    // The owner is the container that the parameter was added to directly: range.low belongs to
    // the range and not to the channel. The way up from there is getParentContainer(). Adding null
    // returns null and leaves the list alone.
    void addParamMakesTheObjectItsOwnerInOrder()
    {
        Channel channel;
        QCOMPARE(channel.getParams().size(), 3);
        QCOMPARE(channel.getParams().at(0), static_cast<IDBParam *>(&channel.name));
        QCOMPARE(channel.getParams().at(2), static_cast<IDBParam *>(&channel.unassigned));
        QCOMPARE(channel.name.owner, static_cast<IDBParamContainer *>(&channel));
        QCOMPARE(channel.range.low.owner, static_cast<IDBParamContainer *>(&channel.range));
        QCOMPARE(channel.range.getParentContainer(), static_cast<IDBParamContainer *>(&channel));
        QCOMPARE(channel.addParam(nullptr), nullptr);
    }

    // Setting the mark and announcing it are separate steps. flagDeleted() and flagRemoved() both
    // set the mark silently, and the signal comes only from emitDeleted().
    void deletedFlagAndSignal()
    {
        Container object("plain");
        QSignalSpy spy(&object, &IDBParamContainer::deleted);
        object.flagDeleted();
        QVERIFY(object.isDeleted());
        object.setDeleted(false);
        QVERIFY(!object.isDeleted());
        object.flagRemoved();
        QVERIFY(object.isDeleted());
        QCOMPARE(spy.count(), 0);
        object.emitDeleted();
        QCOMPARE(spy.count(), 1);
    }

    // Nested containers have no identity of their own in messages. setId() passes the id down
    // through all levels, so 42 also reaches calibration two levels below the channel.
    void setIdReachesEveryNestedContainer()
    {
        Channel channel;
        channel.setId(42);
        QCOMPARE(channel.getId(), 42);
        QCOMPARE(channel.range.getId(), 42);
        QCOMPARE(channel.range.calibration.getId(), 42);
        QCOMPARE(channel.extra.getId(), 42);

        // A change of a range parameter is then the channel's: broadcast under id 42.
        QCOMPARE(channel.range.high.setValue(7), 2);
        QCOMPARE(m_sent.size(), 1);
        QCOMPARE(m_sent.at(0).value("objID").toInt(), 42);
        QCOMPARE(m_sent.at(0).value("param").toString(), QString("testRange.high"));
        QCOMPARE(m_sent.at(0).value("value").toString(), QString("7"));
    }

    void containerThatHoldsItselfIsRefused()
    {
        // Has to exist before the refused calls, so that it catches the warnings they write.
        QtMessageRecorder messages;
        Channel channel;
        QCOMPARE(channel.addSubContainer(&channel), nullptr);
        // The indirect case: the channel already contains range and range contains calibration, so
        // adding the channel to calibration would close a ring. Since setId() walks down the
        // nesting, it would never come to an end in such a ring.
        QCOMPARE(channel.range.calibration.addSubContainer(&channel), nullptr);
        QCOMPARE(channel.addSubContainer(nullptr), nullptr);
        QCOMPARE(channel.getSubContainers().size(), 2);
        QCOMPARE(channel.range.calibration.getSubContainers().size(), 0);
        QVERIFY(messages.contains("Nested container refused", "Warning"));
        channel.setId(3); // no endless recursion
        QCOMPARE(channel.range.calibration.getId(), 3);
    }

    // The holder column names the container whose parameter must be found. Id 505 shows the
    // depth-first order: Extra holds it one level below the channel, Calibration two levels below,
    // yet Calibration wins because the whole range branch is searched first.
    void findParamByIdSearchesOwnFirstThenNestedDepthFirst_data()
    {
        QTest::addColumn<int>("optionId");
        QTest::addColumn<QString>("holder"); // type name of the holder, empty: none
        QTest::newRow("own parameter") << 502 << "channel_test";
        QTest::newRow("range parameter, channel has none") << 503 << "RangeSetup";
        QTest::newRow("key in two nested: the first wins") << 504 << "RangeSetup";
        QTest::newRow("depth first: nested of the first nested") << 505 << "Calibration";
        QTest::newRow("unknown id") << 999 << "";
        // The channel has a parameter whose id is -1, so a plain comparison of ids would find it.
        // The search has to treat -1 as no id at all.
        QTest::newRow("unassigned id -1 finds nothing") << -1 << "";
        QTest::newRow("zero") << 0 << "";
    }
    void findParamByIdSearchesOwnFirstThenNestedDepthFirst()
    {
        QFETCH(int, optionId);
        QFETCH(QString, holder);
        Channel channel;
        QCOMPARE(channel.unassigned.optionId(), -1);
        IDBParam *param = channel.findParamById(optionId);
        // The owner pointer tells which of several parameters with the same id was returned;
        // comparing the id alone could not show that.
        QCOMPARE(param ? param->owner->getTypeName() : QString(), holder);
        if (param)
            QCOMPARE(param->optionId(), optionId);
    }

    // The same order as in the search by id, here for keys. The row "testobj.count" differs from
    // the real key only in one letter's case and must find nothing.
    void findParamByNameSearchesOwnFirstThenNestedDepthFirst_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("holder");
        QTest::newRow("own") << "testObj.count"
                             << "channel_test";
        QTest::newRow("nested") << "testRange.low"
                                << "RangeSetup";
        QTest::newRow("first nested before second") << "testRange.high"
                                                    << "RangeSetup";
        QTest::newRow("depth first") << "testCalib.offset"
                                     << "Calibration";
        QTest::newRow("case-sensitive") << "testobj.count"
                                        << "";
        QTest::newRow("missing") << "nothing.here"
                                 << "";
    }
    void findParamByNameSearchesOwnFirstThenNestedDepthFirst()
    {
        QFETCH(QString, key);
        QFETCH(QString, holder);
        Channel channel;
        IDBParam *param = channel.findParamByName(key);
        QCOMPARE(param ? param->owner->getTypeName() : QString(), holder);
    }

    // The answer says whether the key exists, not whether the value was taken. Text that is no
    // number, or 5000 against the limit of 1000, still gives true while count stays at 3 and
    // nothing is broadcast.
    void setParamFromStringByNameAnswersWhetherAParameterWasFound_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("broadcasts");
        QTest::newRow("accepted change") << "testObj.count"
                                         << "7" << true << 7 << 1;
        QTest::newRow("same value") << "testObj.count"
                                    << "3" << true << 3 << 0;
        QTest::newRow("text that does not parse") << "testObj.count"
                                                  << "x" << true << 3 << 0;
        QTest::newRow("refused by the validator") << "testObj.count"
                                                  << "5000" << true << 3 << 0;
        QTest::newRow("missing key") << "testObj.none"
                                     << "7" << false << 3 << 0;
    }
    void setParamFromStringByNameAnswersWhetherAParameterWasFound()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(int, count);
        QFETCH(int, broadcasts);
        Channel channel;
        channel.setId(9);
        QCOMPARE(channel.setParamFromStringByName(key, text), found);
        QCOMPARE(channel.count.value, count);
        QCOMPARE(m_sent.size(), broadcasts);
        // The timer runs exactly when a broadcast went out: an equal or refused value starts
        // neither.
        QCOMPARE(channel.isChangePending(), broadcasts > 0);
    }

    // Loading by name sets the value without a broadcast but still starts a timer, namely that of
    // the container holding the parameter. A load into the range leaves the channel's own timer at
    // rest, so a listener on the channel alone would not hear of it.
    void loadParamValueByNameStartsTheTimerOfTheHoldingContainer()
    {
        Channel channel;
        channel.setId(5);
        QVERIFY(channel.loadParamValueByName("testRange.low", "2.5"));
        QCOMPARE(channel.range.low.value, 2.5);
        QVERIFY(channel.range.isChangePending());
        QVERIFY(!channel.isChangePending());
        QVERIFY(m_sent.isEmpty());

        QVERIFY(channel.loadParamValueByName("testObj.name", "Печь"));
        QCOMPARE(channel.name.value, QString("Печь"));
        QVERIFY(channel.isChangePending());

        // Found but refused: still true.
        QVERIFY(channel.loadParamValueByName("testRange.high", "-4"));
        QCOMPARE(channel.range.high.value, 100);
        QVERIFY(!channel.loadParamValueByName("testObj.none", "1"));
    }

    // A journal line is written for an accepted value even if it equals the old one: "3" over 3
    // gives one line, with 3 as the old value. Text that cannot be read as a number gives no line,
    // though the key counts as found.
    void setParamValueByNameJournalsEveryAcceptedValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("journalLines");
        QTest::addColumn<QString>("oldValue");
        QTest::newRow("changed value") << "testObj.count"
                                       << "4" << true << 1 << "3";
        QTest::newRow("equal value is journaled too") << "testObj.count"
                                                      << "3" << true << 1 << "3";
        QTest::newRow("refused value: no line, still found") << "testObj.count"
                                                             << "x" << true << 0 << "";
        QTest::newRow("nested parameter") << "testRange.high"
                                          << "50" << true << 1 << "100";
        QTest::newRow("missing key") << "testObj.none"
                                     << "1" << false << 0 << "";
    }
    void setParamValueByNameJournalsEveryAcceptedValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, found);
        QFETCH(int, journalLines);
        QFETCH(QString, oldValue);
        Channel channel;
        channel.setId(11);
        QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
        QCOMPARE(channel.setParamValueByName(key, text, nullptr), found);
        QCOMPARE(journal.count(), journalLines);
        // Rows without a journal line stop here, because reading the first entry of an empty spy
        // would be out of range.
        if (journalLines) {
            const QList<QVariant> line = journal.at(0);
            // The id is 11 in the nested row as well, because setId() gave the range the channel's
            // id.
            QCOMPARE(line.at(0).toInt(), 11);
            QCOMPARE(line.at(1).toString(),
                     QString("Изменение параметра %{ParamName}% (%{OldValue}%) -> (%{NewValue}%)"));
            const QJsonObject args = line.at(2).value<QJsonObject>();
            QCOMPARE(args.value("OldValue").toString(), oldValue);
            QCOMPARE(args.value("NewValue").toString(), text);
        }
    }

    // The columns count, rangeHigh and extraHigh give the state of all candidates after the call,
    // so a row also shows which parameters must stay untouched. The last column tells whether the
    // message about a missing parameter is expected.
    void setParamValueByIdLoadsOwnFirstThenNested_data()
    {
        QTest::addColumn<int>("optionId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rangeHigh");
        QTest::addColumn<int>("extraHigh");
        QTest::addColumn<bool>("logged");
        QTest::newRow("own parameter") << 502 << "8" << false << 1 << 8 << 100 << 1 << false;
        // 9999 breaks the channel's limit of 1000. Since the channel itself holds id 502, the
        // search ends there with result 0, and no message is written because the parameter does
        // exist.
        QTest::newRow("own refusal is final and silent")
            << 502 << "9999" << false << 0 << 3 << 100 << 1 << false;
        QTest::newRow("first nested takes it")
            << 504 << "60" << false << 1 << 3 << 60 << 1 << false;
        // Among nested containers a refusal does not end the search. The range refuses -5, extra
        // has no validator and accepts it, so the result is 1 and extra.high becomes -5.
        QTest::newRow("refused in the first nested: the next takes it")
            << 504 << "-5" << false << 1 << 3 << 100 << -5 << false;
        QTest::newRow("no parameter, not quiet")
            << 777 << "1" << false << 0 << 3 << 100 << 1 << true;
        QTest::newRow("no parameter, quiet") << 777 << "1" << true << 0 << 3 << 100 << 1 << false;
        QTest::newRow("unassigned id") << -1 << "1" << false << 0 << 3 << 100 << 1 << true;
    }
    void setParamValueByIdLoadsOwnFirstThenNested()
    {
        QFETCH(int, optionId);
        QFETCH(QString, text);
        QFETCH(bool, quiet);
        QFETCH(int, result);
        QFETCH(int, count);
        QFETCH(int, rangeHigh);
        QFETCH(int, extraHigh);
        QFETCH(bool, logged);
        Channel channel;
        channel.setId(4);
        QtMessageRecorder messages;
        QCOMPARE(channel.setParamValueById(optionId, text, quiet), result);
        QCOMPARE(channel.count.value, count);
        QCOMPARE(channel.range.high.value, rangeHigh);
        QCOMPARE(channel.extra.high.value, extraHigh);
        // The text must match the message letter for letter, including its spelling, or the count
        // stays 0.
        const QString line
            = QString("Setup param value for channel_test. Havn't param with id= %1").arg(optionId);
        QCOMPARE(messages.count(line), logged ? 1 : 0);
        // A load never runs the change path.
        QVERIFY(m_sent.isEmpty());
        QVERIFY(!channel.isChangePending());
    }

    // An event is registered under its name, and adding another one with that name takes its
    // place, so the number of events stays at two. A null event is ignored.
    void addEventSetsOwnerAndNameAndReplacesWithoutDeleting()
    {
        Channel channel;
        QCOMPARE(channel.alarm.getOwner(), static_cast<IDBParamContainer *>(&channel));
        QCOMPARE(channel.alarm.getName(), QString("alarm"));
        QCOMPARE(channel.getEvent("alarm"), &channel.alarm);
        // A QPointer turns null once its object is destroyed, which makes it a check that
        // replacing an event leaves the former one alive.
        QPointer<VeltoEvent> former = &channel.alarm;
        VeltoEvent replacement;
        channel.addEvent(&replacement, "alarm");
        QCOMPARE(channel.getEvent("alarm"), &replacement);
        QVERIFY(former);
        QCOMPARE(channel.getEvents().size(), 2);
        channel.addEvent(nullptr, "none");
        QCOMPARE(channel.getEvents().size(), 2);
        // Only the object's own map is asked.
        QCOMPARE(channel.getEvent("rangeAlarm"), nullptr);
        QCOMPARE(channel.range.getEvent("rangeAlarm"), &channel.range.rangeAlarm);
    }

    // The channel's own events come first, sorted by name, and those of nested containers after
    // them. An empty callback must be accepted without being called.
    void forEachEventVisitsOwnInNameOrderThenNested()
    {
        Channel channel;
        QStringList names;
        channel.forEachEvent([&names](VeltoEvent *e) { names.append(e->getName()); });
        QCOMPARE(names, (QStringList {"alarm", "lost", "rangeAlarm"}));
        channel.forEachEvent(IDBParamContainer::EventCallback());
    }

    void burstOfChangesGivesOneChangedSignal_data()
    {
        QTest::addColumn<int>("changes");
        // Five changes have four pauses between them, about 800 ms in all; eight have seven, about
        // 1400 ms. In the longer row a timer that was not restarted by each change would fire in
        // the middle of the burst.
        QTest::newRow("five changes 200 ms apart") << 5;
        // Longer than the interval: each change must restart the timer from zero.
        QTest::newRow("eight changes 200 ms apart") << 8;
    }
    // A change starts the timer anew, and changed() is sent once things have been quiet for the
    // whole interval. Listeners thus get one signal for a burst of edits and not one for each.
    void burstOfChangesGivesOneChangedSignal()
    {
        QFETCH(int, changes);
        Channel channel;
        channel.setId(2);
        QSignalSpy spy(&channel, &IDBParamContainer::changed);
        for (int i = 1; i <= changes; ++i) {
            // The values run from 11 upwards, so each step differs from the one before and takes
            // the full change path. An equal value would not restart the timer.
            QCOMPARE(channel.count.setValue(10 + i), 2);
            QVERIFY(channel.isChangePending());
            QCOMPARE(spy.count(), 0);
            if (i < changes)
                QTest::qWait(200);
        }
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QVERIFY(!channel.isChangePending());
        // Waits beyond another interval to show that no late second signal follows. qWait() keeps
        // the event loop running, which the timer needs in order to fire.
        QTest::qWait(1300);
        QCOMPARE(spy.count(), 1);
    }

    // Waiting for the signal before the next change keeps the changes from merging into one. The
    // last step shows that scheduleChanged() leads to a signal even without a changed value.
    void widelySpacedChangesGiveOneSignalEach()
    {
        Channel channel;
        channel.setId(2);
        QSignalSpy spy(&channel, &IDBParamContainer::changed);
        channel.name.setValue("A");
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        channel.name.setValue("B");
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
        channel.scheduleChanged();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 5000);
    }

    void suspendedNotificationStartsNoTimerAndNothingFollowsLater()
    {
        Channel channel;
        channel.setId(2);
        // Two spies are needed because count belongs to the channel and low to the range, and each
        // container has its own timer and signal.
        QSignalSpy channelSpy(&channel, &IDBParamContainer::changed);
        QSignalSpy rangeSpy(&channel.range, &IDBParamContainer::changed);
        IDBParamContainer::suspendChangeNotify();
        QVERIFY(IDBParamContainer::isChangeNotifySuspended());
        QCOMPARE(channel.count.setValue(20), 2);
        QVERIFY(channel.loadParamValueByName("testRange.low", "1.5"));
        channel.scheduleChanged();
        QVERIFY(!channel.isChangePending());
        QVERIFY(!channel.range.isChangePending());
        // The broadcast of the change still goes out; only the signal is held back.
        QCOMPARE(m_sent.size(), 1);
        // The first wait covers the time of suspension, the second the time after it. Changes made
        // while suspended are dropped for good and not made up for on resuming.
        QTest::qWait(1300);
        IDBParamContainer::resumeChangeNotify();
        QVERIFY(!IDBParamContainer::isChangeNotifySuspended());
        QTest::qWait(1300);
        QCOMPARE(channelSpy.count(), 0);
        QCOMPARE(rangeSpy.count(), 0);
    }

    // Suspension is looked at when a timer is to be started, not when it runs out, so a signal
    // already on its way still arrives. The resume call is left to cleanup().
    void timerRunningBeforeSuspensionStillFires()
    {
        Channel channel;
        QSignalSpy spy(&channel, &IDBParamContainer::changed);
        channel.scheduleChanged();
        IDBParamContainer::suspendChangeNotify();
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    }

    // Calling the handler by hand sends the signal at once. It also has to stop the running timer,
    // or the wait below would see a second signal.
    void onChangeTimerStopsTheTimerAndEmitsOnce()
    {
        Channel channel;
        QSignalSpy spy(&channel, &IDBParamContainer::changed);
        channel.scheduleChanged();
        channel.onChangeTimer();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!channel.isChangePending());
        QTest::qWait(1300);
        QCOMPARE(spy.count(), 1);
    }
    void nestedParameterChangeIsStoredUnderTheChannelId()
    {
        REQUIRE_TEST_SERVER();
        TestDatabase db("objects");
        QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
        QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
        QVERIFY(db.openConnector());
        const int optionId = insertOptionName(db, "testRange.high", "Верхний порог");
        QVERIFY(optionId > 0);
        QVERIFY(insertObjectRow(db, 42, "channel_test"));
        // The id is static, so the one from the database would stay for the tests that follow. It
        // is put back right after the change and before the rows are checked, because a failing
        // check leaves the function early.
        const int saved = RangeHigh::staticOptionId();
        RangeHigh::staticOptionId() = optionId;

        Channel channel;
        channel.setId(42);
        // The parameter sits in the range, but the stored row must carry 42, the id that setId()
        // handed down from the channel.
        QCOMPARE(channel.range.high.setValue(77), 2);
        RangeHigh::staticOptionId() = saved;

        const QList<QVariantMap> rows
            = db.adminQuery("SELECT objectID, optionID, newValue FROM options ORDER BY id");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).value("objectID").toInt(), 42);
        QCOMPARE(rows.at(0).value("optionID").toInt(), optionId);
        QCOMPARE(rows.at(0).value("newValue").toString(), QString("77"));
    }

    // Working periods.

    void newWorkingPeriodIsAlwaysActive()
    {
        // A new period is of kind 1, which ignores the times. That is why it is active although
        // start and end are both 0, a pair that would never be active for kind 2.
        TestPeriod period;
        QCOMPARE(period.getTypeName(), QString("WorkingPeriod"));
        QCOMPARE(period.getType(), 1);
        QCOMPARE(period.getFromMin(), 0);
        QCOMPARE(period.getToMin(), 0);
        QVERIFY(period.isActiveNow());
        QStringList keys;
        for (IDBParam *p : period.getParams())
            keys.append(p->getName());
        QCOMPARE(
            keys,
            (QStringList {"WorkingPeriod.type", "WorkingPeriod.fromMin", "WorkingPeriod.toMin"}));
        QCOMPARE(period.getParams().at(0)->getCaption(), QString("Тип режима работы"));
        QCOMPARE(period.getParams().at(1)->getCaption(), QString("Начало работы"));
        QCOMPARE(period.getParams().at(2)->getCaption(), QString("Конец работы"));
        period.afterDelete();
        // No factory is registered for this type name, so the lookup answers null.
        QCOMPARE(objectFactoryRegistry()->findFactory("WorkingPeriod"), nullptr);
    }

    void workingPeriodKeysAreRegisteredWithoutAnyObject()
    {
        QStringList registered;
        for (const IDBParam::Registration &r : IDBParam::registrations())
            registered.append(r.key);
        // The key is passed on as the failure text, so a failing run names the missing
        // registration.
        for (const char *key :
             {"WorkingPeriod.type", "WorkingPeriod.fromMin", "WorkingPeriod.toMin"})
            QVERIFY2(registered.contains(key), key);
    }

    // Times are minutes since midnight: 480 is 8:00, 1020 is 17:00, 1320 is 22:00 and 360 is 6:00.
    // Kind 1 is always active, kind 2 follows the times, and the other kinds tested count as off.
    // The start belongs to the range and the end does not, so with 480 to 1020 the minute 1019
    // (16:59) is the last active one.
    void workingPeriodIsActiveByKindAndTimeOfDay_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<bool>("active");
        QTest::newRow("always, midnight") << 1 << 600 << 600 << QTime(0, 0) << true;
        QTest::newRow("always, evening") << 1 << 480 << 1020 << QTime(23, 59, 59) << true;
        QTest::newRow("off") << 0 << 0 << 1440 << QTime(12, 0) << false;
        QTest::newRow("kind 3 counts as off") << 3 << 0 << 1440 << QTime(12, 0) << false;
        QTest::newRow("kind -1 counts as off") << -1 << 0 << 1440 << QTime(12, 0) << false;
        QTest::newRow("day range, start included") << 2 << 480 << 1020 << QTime(8, 0) << true;
        QTest::newRow("day range, last minute")
            << 2 << 480 << 1020 << QTime(16, 59, 59, 999) << true;
        QTest::newRow("day range, end excluded") << 2 << 480 << 1020 << QTime(17, 0) << false;
        QTest::newRow("day range, before start") << 2 << 480 << 1020 << QTime(7, 59, 59) << false;
        // A start after the end means a range over midnight: active from the start on or before
        // the end. 22:00 is minute 1320 and fits the first part, 5:59 is minute 359 and fits the
        // second, while 21:59 fits neither.
        QTest::newRow("over midnight, start") << 2 << 1320 << 360 << QTime(22, 0) << true;
        QTest::newRow("over midnight, midnight") << 2 << 1320 << 360 << QTime(0, 0) << true;
        QTest::newRow("over midnight, last minute") << 2 << 1320 << 360 << QTime(5, 59, 30) << true;
        QTest::newRow("over midnight, end excluded") << 2 << 1320 << 360 << QTime(6, 0) << false;
        QTest::newRow("over midnight, before start") << 2 << 1320 << 360 << QTime(21, 59) << false;
        // Equal start and end give an empty range and not a full day; a full day is written as 0
        // to 1440.
        QTest::newRow("start equals end") << 2 << 600 << 600 << QTime(10, 0) << false;
        QTest::newRow("0 to 1440 is all day") << 2 << 0 << 1440 << QTime(23, 59) << true;
        // A day ends at minute 1439, so a start of 1500 is never reached and only the part before
        // the end counts: minute 30 lies before 100 and is active, minute 1439 is not.
        QTest::newRow("start past the day: only before the end")
            << 2 << 1500 << 100 << QTime(0, 30) << true;
        QTest::newRow("start past the day: late evening off")
            << 2 << 1500 << 100 << QTime(23, 59) << false;
    }
    void workingPeriodIsActiveByKindAndTimeOfDay()
    {
        QFETCH(int, kind);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QTime, now);
        QFETCH(bool, active);
        // Fixes the current time so that the result does not depend on when the test runs. The
        // date plays no part in the expected values.
        setClockOverride([now]() { return QDateTime(QDate(2024, 3, 1), now); });
        TestPeriod period;
        period.setType(kind);
        period.setFromMin(from);
        period.setToMin(to);
        QCOMPARE(period.getType(), kind);
        QCOMPARE(period.getFromMin(), from);
        QCOMPARE(period.getToMin(), to);
        // The result is kept and the real clock restored before the comparison, since a failing
        // comparison would leave the function with the override still set.
        const bool result = period.isActiveNow();
        setClockOverride(nullptr);
        QCOMPARE(result, active);
    }

    // The first two setters repeat the start values 1 and 0 and must cause neither a broadcast nor
    // a timer. Setting the end from 0 to 90 is a real change and causes both, under the period's
    // own id 31.
    void workingPeriodSetterRunsTheChangePathOnlyOnChange()
    {
        TestPeriod period;
        period.setId(31);
        period.setType(1);
        period.setFromMin(0);
        QVERIFY(m_sent.isEmpty());
        QVERIFY(!period.isChangePending());
        period.setToMin(90);
        QCOMPARE(m_sent.size(), 1);
        QCOMPARE(m_sent.at(0).value("param").toString(), QString("WorkingPeriod.toMin"));
        QCOMPARE(m_sent.at(0).value("value").toString(), QString("90"));
        QCOMPARE(m_sent.at(0).value("objID").toInt(), 31);
        QVERIFY(period.isChangePending());
    }
};

// The generated main creates the application object, without which the change timers would have no
// event loop to run in.
QTEST_MAIN(TestObjects)
#include "tst_objects.moc"
