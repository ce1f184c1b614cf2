#include "base/soundplayer.h"
#include "events/eventcommands.h"
#include "events/eventlevelsetup.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "events/wrapeventlogger.h"
#include "heldclock.h"
#include "model/applicationhooks.h"
#include "net/ipollservercommand.h"
#include "testcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QColor>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Answers journal entries as the journal store does: the record id comes back on a later
// turn of the event loop through the front object's slot. refuse answers -1, silent nothing.
class JournalAnswers : public QObject
{
public:
    enum Mode { Store, Refuse, Silent };
    JournalAnswers()
    {
        // The object itself is the context of the connection, so deleting it in cleanupTestCase()
        // also ends the answers.
        connect(&logProcessor, &LogProcessor::sigAddLog, this,
                [this](int, QString, QJsonObject, int, QString, void *sender) {
                    // An entry without a sender has nobody waiting for its record number.
                    if (mode == Silent || !sender)
                        return;
                    // A refusal uses up no number, so a case can still foretell the next record as
                    // lastId + 1.
                    const int id = mode == Refuse ? -1 : ++lastId;
                    // Queued, so the number arrives only after setActive() has returned. Called
                    // directly, it would hide the cases in which an event returns to normal before
                    // its record is known.
                    QMetaObject::invokeMethod(
                        &logProcessor, [sender, id] { logProcessor.logAddedToLog(sender, id); },
                        Qt::QueuedConnection);
                });
    }
    Mode mode = Store;
    // Runs on through all cases and is not reset by init(). Cases therefore compare with its
    // current value and not with fixed numbers.
    int lastId = 0;
};

// Plays nothing and keeps what it was asked to play. A file counts as playing from play() until
// stop(), since there is no real sound that could end by itself.
class SoundRecorder : public ISoundPlayer
{
public:
    void play(const QString &fileName, bool loop) override
    {
        started.append(fileName);
        loops.append(loop);
        file = fileName;
    }
    void stop() override
    {
        ++stops;
        file.clear();
    }
    bool isPlaying() const override { return !file.isEmpty(); }
    QString currentFile() const override { return file; }
    void playPreview(const QString &) override { }
    QStringList started;
    QList<bool> loops;
    int stops = 0;
    QString file;
};

// An owner that a case can switch off directly, to see how its events behave while it is inactive.
class SwitchableContainer : public TestContainer
{
public:
    using TestContainer::TestContainer;
    bool isActive() const override { return active; }
    bool active = true;
};

// The state names from all maps sent, in the order of sending. It is a global, like the list
// below, because the sink's lambda captures nothing.
QStringList sentStates;
QList<QVariantMap> sentMaps;

// Several rounds are needed because handling one queued call may queue the next, such as a journal
// answer that leads to a change in the pop-up. It does not wait for timers that are still running.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// True while the event is in the list of active events, where it stays from its raise until it is
// idle again.
bool registered(VeltoEvent *event)
{
    return VeltoEvent::getActiveEvents().contains(event);
}

} // namespace

class TestVeltoEvent : public QObject
{
    Q_OBJECT

private:
    JournalAnswers *journal = nullptr;
    // Handed out by address in initTestCase() and taken back in cleanupTestCase(), both within the
    // life of the test object.
    SoundRecorder sound;

private slots:
    void initTestCase()
    {
        journal = new JournalAnswers;
        setSoundPlayer(&sound);
        IPollServerCommand::setSendSink([](const QVariantMap &map, SPollServerClient *) {
            sentMaps.append(map);
            // A map without such a list gives an empty one and adds no state, so only event
            // changes are recorded here.
            const QVariantList list = map.value(QStringLiteral("evName")).toList();
            for (const QVariant &item : list)
                sentStates.append(item.toMap().value(QStringLiteral("state")).toString());
        });
        User::switchToAnonymous();
        AnonimousUser::instance()->setConfirmEventRole(true);
    }

    // Undoes what the case before may have changed. The sound record is cleared last, because
    // emptying the pop-up and the queued work after it may still reach the player.
    void init()
    {
        journal->mode = JournalAnswers::Store;
        sentStates.clear();
        sentMaps.clear();
        AnonimousUser::instance()->setConfirmEventRole(true);
        Session::setCurrent(nullptr);
        HintWindow::instance()->removeAllMessages();
        settle();
        sound.started.clear();
        sound.loops.clear();
        sound.stops = 0;
    }

    void cleanupTestCase()
    {
        IPollServerCommand::setSendSink(nullptr);
        setSoundPlayer(nullptr);
        delete journal;
    }

    // Steps: A active (no delay), N not active, K acknowledge.
    void transitionsFollowTheStateTable_data()
    {
        // Besides the final state each row gives the journal calls: new entries, closed records
        // and acknowledged records. Then follow whether the event is still registered and which
        // states the clients were told.
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("logs");
        QTest::addColumn<int>("closes");
        QTest::addColumn<int>("acks");
        QTest::addColumn<bool>("inRegistry");
        QTest::addColumn<QStringList>("told");

        // The names under which the states 1, 2, 3 and 0 are sent to clients.
        const QString a = "Active", w = "IsWaiting", k = "Acked", o = "Off";
        QTest::newRow("raise") << true << "A" << 1 << 1 << 0 << 0 << true << QStringList {a};
        QTest::newRow("raise twice stays raised")
            << true << "AA" << 1 << 1 << 0 << 0 << true << QStringList {a};
        // The return closes the journal record at once, but with manual acknowledgement the event
        // stays registered in state 2 until someone acknowledges it.
        QTest::newRow("return waits for ack")
            << true << "AN" << 2 << 1 << 1 << 0 << true << QStringList {a, w};
        QTest::newRow("ack after return goes idle")
            << true << "ANK" << 0 << 1 << 1 << 1 << false << QStringList {a, w, o};
        QTest::newRow("ack while raised")
            << true << "AK" << 3 << 1 << 0 << 1 << true << QStringList {a, k};
        // Nothing is left to acknowledge at the return, so the event ends idle. Clients still hear
        // of the waiting state before "Off".
        QTest::newRow("return after ack tells clients idle")
            << true << "AKN" << 0 << 1 << 1 << 1 << false << QStringList {a, k, w, o};
        // The second raise is a new one with a journal entry of its own: two entries, but only the
        // first is closed so far.
        QTest::newRow("raise again after return")
            << true << "ANA" << 1 << 2 << 1 << 0 << true << QStringList {a, w, a};
        QTest::newRow("ack when idle does nothing")
            << true << "K" << 0 << 0 << 0 << 0 << false << QStringList {};
        QTest::newRow("ack twice acks once")
            << true << "AKK" << 3 << 1 << 0 << 1 << true << QStringList {a, k};
        QTest::newRow("inactive when idle does nothing")
            << true << "N" << 0 << 0 << 0 << 0 << false << QStringList {};
        // Without manual acknowledgement the return acknowledges the record itself: one
        // acknowledgement with no K step, and clients are told "IsWaiting" and then "Off".
        QTest::newRow("automatic ack at return")
            << false << "AN" << 0 << 1 << 1 << 1 << false << QStringList {a, w, o};
    }

    void transitionsFollowTheStateTable()
    {
        QFETCH(bool, manual);
        QFETCH(QString, steps);
        QFETCH(int, state);
        QFETCH(int, logs);
        QFETCH(int, closes);
        QFETCH(int, acks);
        QFETCH(bool, inRegistry);
        QFETCH(QStringList, told);

        // A new event for each row, so each sequence of steps starts from idle.
        VeltoEvent event(VeltoEvent::TypeError, "Авария %{Value}%", manual, "Норма", true);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        QSignalSpy closeSpy(&logProcessor, &LogProcessor::sigCloseRecord);
        QSignalSpy ackSpy(&logProcessor, &LogProcessor::sigAckRecord);
        const QJsonObject args {{"Value", 5}};
        // Each step is settled before the next, so the record number is known when the following
        // step needs it. Steps without that pause have cases of their own further down.
        for (const QChar step : steps) {
            if (step == 'A')
                event.setActive(true, args, 0);
            else if (step == 'N')
                event.setActive(false, args, 0);
            else
                event.acknowledge();
            settle();
        }
        QCOMPARE(event.getState(), state);
        QCOMPARE(logSpy.count(), logs);
        QCOMPARE(closeSpy.count(), closes);
        QCOMPARE(ackSpy.count(), acks);
        QCOMPARE(registered(&event), inRegistry);
        QCOMPARE(sentStates, told);
        if (logs > 0) {
            // The journal gets the template and the arguments apart and not the finished text. The
            // last argument is the event's address, by which the answer finds its way back.
            const QList<QVariant> first = logSpy.first();
            QCOMPARE(first.at(1).toString(), QString("Авария %{Value}%"));
            QCOMPARE(first.at(2).toJsonObject(), args);
            QCOMPARE(first.at(4).toString(), QString("error"));
            QCOMPARE(first.at(5).value<void *>(), static_cast<void *>(&event));
        }
    }

    // The type of the event picks the name written to the journal. The default type is journaled
    // as "error", even though its level event in this case is a warning.
    void journalTypeFollowsOwnType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("mesType");
        QTest::newRow("log") << 2 << "log";
        QTest::newRow("info") << 3 << "info";
        QTest::newRow("warning") << 4 << "warning";
        QTest::newRow("error") << 5 << "error";
        QTest::newRow("default type journals error") << 1 << "error";
    }

    void journalTypeFollowsOwnType()
    {
        QFETCH(int, type);
        QFETCH(QString, mesType);
        VeltoEvent level(VeltoEvent::TypeWarning, "level", true, QString(), false);
        VeltoEvent event(type, "m", true, QString(), false);
        event.setDefaultEvent(&level);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"x", 1}}, 0);
        QCOMPARE(logSpy.count(), 1);
        QCOMPARE(logSpy.first().at(4).toString(), mesType);
        // Acknowledged by force and then returned, the event goes from 1 over 3 to 0, so nothing
        // of it stays in the registry for the next case.
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // An event of the default type takes colour and sound from the level event given to it. Its
    // type name is its own: one name while raised and another once acknowledged.
    void defaultTypeShowsAsItsLevelButNamesItsOwnType()
    {
        VeltoEvent level(VeltoEvent::TypeWarning, "level", true, QString(), false);
        VeltoEvent event(VeltoEvent::TypeDefault, "m", true, QString(), false);
        event.setDefaultEvent(&level);
        event.setActive(true, QJsonObject {{"x", 1}}, 0);
        settle();
        QCOMPARE(event.getNotifyTypeName(), QString("По умолчанию"));
        // The pop-up maps each row's button to its event, so the values tell which events are
        // shown.
        QCOMPARE(HintWindow::instance()->activeRows().values(), QList<void *> {&event});
        QTrayButton *row = HintWindow::instance()->activeRows().firstKey();
        // Blue is the colour of a warning, which is the type of the level event and not of the
        // event itself.
        QCOMPARE(row->getLabel()->palette().color(QPalette::Active, QPalette::WindowText),
                 QColor(Qt::blue));
        QCOMPARE(sound.started, QStringList {EventLevelSetup::instance()->getWarningSoundPath()});
        event.acknowledge(nullptr, true);
        QCOMPARE(event.getNotifyTypeName(), QString("Информация"));
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // A type of none is not raised, and neither is a default type without a level event to lean
    // on. For the second one not even the delay is started.
    void eventBelowLogTypeIsNeverRaised()
    {
        VeltoEvent none(VeltoEvent::TypeNone, "m", true, QString(), false);
        VeltoEvent orphanDefault(VeltoEvent::TypeDefault, "m", true, QString(), false);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        none.setActive(true, QJsonObject {{"x", 1}}, 0);
        orphanDefault.setActive(true, QJsonObject {{"x", 1}}, 5);
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(none.getState(), 0);
        QVERIFY(!orphanDefault.isDelayRunning());
    }

    // While the owner is inactive a condition neither raises the event nor writes to the journal.
    // The arguments are stored all the same, so texts made later show the last values.
    void ownerSwitchedOffIgnoresConditionsButKeepsArguments()
    {
        SwitchableContainer owner("channel", "Канал 1");
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        owner.addEvent(&event, "channel.lostEvent");
        owner.active = false;
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"v", 7}}, 0);
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(event.getState(), 0);
        QCOMPARE(event.getArguments(), (QJsonObject {{"v", 7}}));
    }

    void delayCancelledByInactiveWritesNothing()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"v", 1}}, 10);
        QVERIFY(event.isDelayRunning());
        // The condition went away before the delay was over, so the timer stops and no trace is
        // left in journal or pop-up.
        event.setActive(false, QJsonObject(), 0);
        QVERIFY(!event.isDelayRunning());
        settle();
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(event.getState(), 0);
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());
    }

    // The arguments are fixed when the delay starts: the second activation with 2 changes nothing,
    // and the journal gets 1.
    void delayRaisesWithTheArgumentsOfTheFirstActivation()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"v", 1}}, 1);
        event.setActive(true, QJsonObject {{"v", 2}}, 1);
        QCOMPARE(logSpy.count(), 0);
        // The delay is one second. The limit of ten leaves room for a slow machine, and the wait
        // ends as soon as the entry is there.
        QTRY_COMPARE_WITH_TIMEOUT(logSpy.count(), 1, 10000);
        QCOMPARE(logSpy.first().at(2).toJsonObject(), (QJsonObject {{"v", 1}}));
        QCOMPARE(event.getState(), 1);
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // After a delay, empty arguments mean that there is nothing to raise: the timer ends and the
    // event stays idle. Without a delay an event is raised with empty arguments too, as cases
    // further down do.
    void delayedRaiseWithEmptyArgumentsDoesNotHappen()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject(), 1);
        QVERIFY(event.isDelayRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!event.isDelayRunning(), 10000);
        settle();
        QCOMPARE(logSpy.count(), 0);
        QCOMPARE(event.getState(), 0);
    }

    // The remaining time is the length less the time passed, kept between 0 and the length: 10000
    // - 2500 = 7500. With the clock set back by 3000 the sum would be 13000, which is cut to
    // 10000.
    void remainingDelayFollowsTheClock_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("remainingMs");
        QTest::newRow("just armed") << qint64(0) << 10000;
        QTest::newRow("a quarter passed") << qint64(2500) << 7500;
        QTest::newRow("three quarters passed") << qint64(7500) << 2500;
        QTest::newRow("one millisecond left") << qint64(9999) << 1;
        QTest::newRow("due, not fired yet") << qint64(10000) << 0;
        QTest::newRow("clock past the end") << qint64(60000) << 0;
        QTest::newRow("clock set back") << qint64(-3000) << 10000;
    }

    void remainingDelayFollowsTheClock()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, remainingMs);
        // The clock moves only when told to, so the expected values are exact. The timer itself
        // runs on real time and does not come due within the case.
        HeldClock clock(QDateTime::fromSecsSinceEpoch(1765000000));
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QCOMPARE(event.getDelayInterval(), 0);
        // -1 says that no delay is running. It has to differ from 0, which means due but not fired
        // yet.
        QCOMPARE(event.getDelayRemaining(), -1);
        event.setActive(true, QJsonObject {{"v", 1}}, 10);
        clock.advanceMs(elapsedMs);
        QCOMPARE(event.getDelayInterval(), 10000);
        QCOMPARE(event.getDelayRemaining(), remainingMs);
    }

    // The length and start of a delay come from the activation that started it. Ten seconds less
    // four leave 6000 ms, and the later request for thirty changes neither value.
    void remainingDelayCountsFromTheFirstActivationUntilCancelled()
    {
        HeldClock clock(QDateTime::fromSecsSinceEpoch(1765000000));
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setActive(true, QJsonObject {{"v", 1}}, 10);
        clock.advanceMs(4000);
        // A repeated activation neither restarts the delay nor changes its length.
        event.setActive(true, QJsonObject {{"v", 2}}, 30);
        QCOMPARE(event.getDelayInterval(), 10000);
        QCOMPARE(event.getDelayRemaining(), 6000);
        event.setActive(false, QJsonObject(), 0);
        // Cancelling brings back the values of an event that was never armed.
        QCOMPARE(event.getDelayInterval(), 0);
        QCOMPARE(event.getDelayRemaining(), -1);
        // Armed again, it counts from the new start.
        clock.advanceMs(16000);
        event.setActive(true, QJsonObject {{"v", 3}}, 5);
        clock.advanceMs(1000);
        QCOMPARE(event.getDelayInterval(), 5000);
        // The 16 seconds that passed while nothing was armed do not count: 5000 less 1000 leaves
        // 4000.
        QCOMPARE(event.getDelayRemaining(), 4000);
        event.setActive(false, QJsonObject(), 0);
    }

    // A Qt timer takes its interval as an int of milliseconds, at most 2147483647 or about 24.8
    // days. The seconds given here are far more, and a value that wrapped round could fire at
    // once.
    void overlongDelayIsCutToTheLongestTimer()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"v", 1}}, 4000000000u);
        settle();
        // Still waiting after the event loop has run, so the interval did not become zero or
        // negative.
        QVERIFY(event.isDelayRunning());
        QCOMPARE(logSpy.count(), 0);
        event.setActive(false, QJsonObject(), 0);
    }

    // The return closes the first record and the event lets go of it. The acknowledgement after
    // the second raise therefore concerns only the new record.
    void secondRaiseHoldsOnlyItsOwnRecordAndAckAcksIt()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy ackSpy(&logProcessor, &LogProcessor::sigAckRecord);
        const QJsonObject args {{"v", 1}};
        event.setActive(true, args, 0);
        settle();
        const int first = journal->lastId;
        event.setActive(false, args, 0);
        event.setActive(true, args, 0);
        settle();
        QCOMPARE(event.getState(), 1);
        QCOMPARE(event.getRecordIds(), QList<int> {first + 1});
        QVERIFY(event.acknowledge());
        QCOMPARE(ackSpy.count(), 1);
        QCOMPARE(ackSpy.first().at(0).toInt(), first + 1);
        event.setActive(false, args, 0);
        settle();
    }

    // An acknowledgement covers all records the event holds, but the event keeps the newest one,
    // as the condition still lasts and its return has to close something.
    void ackKeepsNewestRecordForTheLaterReturn()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        const QJsonObject args {{"v", 1}};
        event.setActive(true, args, 0);
        settle();
        // Two records open at once: a raise whose journal answer came after its return.
        logProcessor.logAddedToLog(&event, 900);
        QCOMPARE(event.getRecordIds().size(), 2);
        QSignalSpy ackSpy(&logProcessor, &LogProcessor::sigAckRecord);
        QSignalSpy closeSpy(&logProcessor, &LogProcessor::sigCloseRecord);
        QVERIFY(event.acknowledge());
        QCOMPARE(ackSpy.count(), 2);
        // Both were acknowledged, and the older one is dropped from the event. The return below
        // then closes 900 alone.
        QCOMPARE(event.getRecordIds(), QList<int> {900});
        event.setActive(false, args, 0);
        QCOMPARE(closeSpy.count(), 1);
        QCOMPARE(closeSpy.first().at(0).toInt(), 900);
    }

    // The event is idle again before its record number arrives. It closes the record on arrival
    // and does not keep it, or the record would stay open for good.
    void recordArrivingAfterReturnIsClosedAtOnce()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", false, QString(), false);
        QSignalSpy closeSpy(&logProcessor, &LogProcessor::sigCloseRecord);
        const QJsonObject args {{"v", 1}};
        event.setActive(true, args, 0);
        event.setActive(false, args, 0); // automatic: back to idle before the journal answered
        QCOMPARE(event.getState(), 0);
        settle();
        QCOMPARE(closeSpy.count(), 1);
        QCOMPARE(closeSpy.first().at(0).toInt(), journal->lastId);
        QVERIFY(event.getRecordIds().isEmpty());
    }

    // The comment belongs to one acknowledgement. It is written to the acknowledged record and
    // then emptied, so that the next acknowledgement does not repeat it.
    void ackCommentIsWrittenPerRecordAndThenCleared()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        QSignalSpy commentSpy(&logProcessor, &LogProcessor::sigAddComment);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        event.setAckComment("датчик сняли");
        QVERIFY(event.acknowledge());
        QCOMPARE(commentSpy.count(), 1);
        QCOMPARE(commentSpy.first().at(0).toInt(), journal->lastId);
        QCOMPARE(commentSpy.first().at(1).toString(), QString("датчик сняли"));
        QVERIFY(event.getAckComment().isEmpty());
        event.setActive(false, QJsonObject(), 0);
        settle();
        // The return writes no further comment.
        QCOMPARE(commentSpy.count(), 1);
    }

    void ackNeedsTheRightUnlessForced()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        // Takes away the right that init() gave, so that acknowledge() without a session is
        // refused.
        AnonimousUser::instance()->setConfirmEventRole(false);
        QSignalSpy ackSpy(&logProcessor, &LogProcessor::sigAckRecord);
        sentStates.clear();
        QVERIFY(!event.acknowledge());
        QCOMPARE(event.getState(), 1);
        QCOMPARE(ackSpy.count(), 0);
        // A refusal changes nothing and tells nobody: same state, no journal call and no map to
        // the clients.
        QVERIFY(sentStates.isEmpty());
        // The second argument skips the check of rights. Many cases use it to tidy up whatever the
        // user may do.
        QVERIFY(event.acknowledge(nullptr, true));
        QCOMPARE(event.getState(), 3);
        QCOMPARE(ackSpy.count(), 1);
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // This workstation's anonymous user may confirm events while the session's user may not. The
    // refusal thus shows that the session's user is the one asked.
    void ackChecksTheSessionsUserNotTheGuest()
    {
        User clerk;
        clerk.setConfirmEventRole(false);
        Session *session = Session::create(&clerk, "10.0.0.1", QDateTime(), QDateTime(), -1);
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QSignalSpy ackSpy(&logProcessor, &LogProcessor::sigAckRecord);
        QList<Session *> ackSessions;
        // A spy beside this one counts the calls. The lambda keeps the session pointers
        // themselves, to check that the acknowledgement is recorded under the right session.
        QMetaObject::Connection seen
            = connect(&logProcessor, &LogProcessor::sigAckRecord, this,
                      [&ackSessions](int, QDateTime, Session *s) { ackSessions.append(s); });
        QVERIFY(!event.acknowledge(session, false));
        QCOMPARE(event.getState(), 1);
        clerk.setConfirmEventRole(true);
        QVERIFY(event.acknowledge(session, false));
        QCOMPARE(ackSpy.count(), 1);
        QCOMPARE(ackSessions, QList<Session *> {session});
        // The lambda refers to the local list, so the connection has to end before the list goes
        // out of scope. Its context object outlives the case and would not end it.
        disconnect(seen);
        event.setActive(false, QJsonObject(), 0);
        settle();
        // Deleted last, after the queued work has run that may still refer to it.
        delete session;
    }

    // The three ways the journal may behave: an answer of -1, no answer at all, or a record
    // number. The user has to see and hear the alarm in each of them.
    void popupAndSoundDoNotWaitForTheJournal_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("journal refuses") << int(JournalAnswers::Refuse);
        QTest::newRow("journal never answers") << int(JournalAnswers::Silent);
        QTest::newRow("journal stores") << int(JournalAnswers::Store);
    }

    void popupAndSoundDoNotWaitForTheJournal()
    {
        QFETCH(int, mode);
        journal->mode = JournalAnswers::Mode(mode);
        VeltoEvent event(VeltoEvent::TypeError, "Авария", true, QString(), false);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QCOMPARE(HintWindow::instance()->activeRows().values(), QList<void *> {&event});
        QCOMPARE(sound.started, QStringList {EventLevelSetup::instance()->getErrorSoundPath()});
        // An alarm sound is started as a loop, so it goes on until it is stopped.
        QCOMPARE(sound.loops, QList<bool> {true});
        // Only a stored entry gives the event a record. A refusal leaves no number behind.
        QCOMPARE(event.getRecordIds().size(), mode == JournalAnswers::Store ? 1 : 0);
        event.acknowledge();
        // The event is local to the case, so its rows are taken out of the shared pop-up before it
        // is destroyed.
        HintWindow::instance()->removeEventMessages(&event);
        settle();
        sound.loops.clear();
    }

    // With automatic acknowledgement there is nothing for the user to confirm. The event is
    // journaled, but shows no row for its raise or its return and makes no sound.
    void automaticAckEventNeverShowsInThePopup()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", false, "норма", true);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QCOMPARE(logSpy.count(), 1);
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());
        event.setActive(false, QJsonObject(), 0);
        settle();
        QVERIFY(HintWindow::instance()->otherRows().isEmpty());
        QVERIFY(sound.started.isEmpty());
    }

    // After the return the pop-up holds two rows for one event: the raise, which stays until
    // acknowledged and turns grey, and the return with its own text.
    void returnShowsItsMessageBesideTheGreyedRaise()
    {
        TestContainer owner("channel", "Канал 1");
        VeltoEvent event(VeltoEvent::TypeError, "Потеря", true, "Найден", true);
        owner.addEvent(&event, "channel.lostEvent");
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        event.setActive(false, QJsonObject(), 0);
        settle();
        HintWindow *hint = HintWindow::instance();
        QCOMPARE(hint->activeRows().size(), 1);
        QCOMPARE(hint->otherRows().size(), 1);
        // The owner's caption comes first, then the return text of the event.
        QCOMPARE(hint->otherRows().firstKey()->getLabel()->text(), QString("Канал 1 - Найден"));
        QCOMPARE(hint->activeRows().firstKey()->getLabel()->palette().color(QPalette::Active,
                                                                            QPalette::WindowText),
                 QColor(Qt::gray));
        event.acknowledge();
        hint->removeEventMessages(&event);
        settle();
    }

    void switchingRaisedEventOffClosesRecordsAndLeavesEverything()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        const int record = journal->lastId;
        QVERIFY(registered(&event));
        QSignalSpy closeSpy(&logProcessor, &LogProcessor::sigCloseRecord);
        // Emptied after the raise, so the check below sees only what the switch-over sends.
        sentStates.clear();
        // New settings are assigned over an event that is still raised. The assignment has to end
        // the old raise fully: close its record, leave registry and pop-up, and tell the clients
        // "Off".
        event = VeltoEvent(QStringLiteral("NM|m|D|"));
        settle();
        QCOMPARE(event.getState(), 0);
        QCOMPARE(closeSpy.count(), 1);
        QCOMPARE(closeSpy.first().at(0).toInt(), record);
        QVERIFY(event.getRecordIds().isEmpty());
        QVERIFY(!registered(&event));
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());
        QCOMPARE(sentStates, QStringList {"Off"});
    }

    // A raise, its return and the next raise in one turn of the event loop, before the
    // journal has answered: the record of the first raise closes with its return and only
    // the record of the second stays open with the event.
    void raiseAfterAReturnTheJournalHasNotAnsweredKeepsOneOpenRecord()
    {
        VeltoEvent event(VeltoEvent::TypeError, "Ошибка записи", true, "Записано", true);
        QSignalSpy closeSpy(&logProcessor, &LogProcessor::sigCloseRecord);
        const int first = journal->lastId + 1;
        event.setActive(true, QJsonObject(), 0);
        event.setActive(false, QJsonObject(), 0);
        event.setActive(true, QJsonObject(), 0);
        settle();
        QCOMPARE(journal->lastId, first + 1);
        QCOMPARE(event.getState(), int(VeltoEvent::StateActive));
        // Answers arrive in the order of the entries. The first belongs to the raise that has
        // already returned and is closed on arrival, and the second stays with the event.
        QCOMPARE(event.getRecordIds(), QList<int> {first + 1});
        QCOMPARE(closeSpy.count(), 1);
        QCOMPARE(closeSpy.first().at(0).toInt(), first);
        // No count of records in the text: one is open.
        QTrayButton *row = HintWindow::instance()->activeRows().key(&event);
        QVERIFY(row);
        // A text that begins with a bracket would carry the number of records, as in "(2) ...",
        // which appears once more than one is open.
        QVERIFY(!row->getLabel()->text().startsWith("("));
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // An entry the journal drops while the start-up load runs is answered never: it is not
    // awaited, and the record of the next raise joins that raise.
    void entryDroppedDuringTheStartUpLoadIsNotAwaited()
    {
        VeltoEvent event(VeltoEvent::TypeError, "При загрузке", true, "Норма", true);
        journal->mode = JournalAnswers::Silent;
        // While this flag is set the event must not count on an answer. If it did, the next record
        // number would be taken for that of the first raise and closed with it.
        WrapEventLogger::startupLoading = true;
        event.setActive(true, QJsonObject(), 0);
        settle();
        WrapEventLogger::startupLoading = false;
        journal->mode = JournalAnswers::Store;
        event.setActive(false, QJsonObject(), 0);
        event.setActive(true, QJsonObject(), 0);
        settle();
        // The only answer that came belongs to the second raise and stays with the event.
        QCOMPARE(event.getRecordIds(), QList<int> {journal->lastId});
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        settle();
    }

    // The raise row tells the raise as it was; the return has a row of its own with the
    // values of the return.
    void raiseRowKeepsTheTextOfItsRaise()
    {
        VeltoEvent event(VeltoEvent::TypeError, "Максимальный порог(%{Value}% > %{MaxValue}%)",
                         true, "Норма(%{Value}%)", true);
        event.setActive(true, QJsonObject {{"Value", 35}, {"MaxValue", 30}}, 0);
        settle();
        // The event is already raised, so this activation starts no new raise. Its value 36 must
        // not replace the 35 in the row.
        event.setActive(true, QJsonObject {{"Value", 36}, {"MaxValue", 30}}, 0);
        event.setActive(false, QJsonObject {{"Value", 25}, {"MaxValue", 30}}, 0);
        settle();
        QTrayButton *active = HintWindow::instance()->activeRows().key(&event);
        QTrayButton *back = HintWindow::instance()->otherRows().key(&event);
        // Checked before the rows are used, because key() gives a null pointer when the event has
        // no row.
        QVERIFY(active && back);
        QCOMPARE(active->getLabel()->text(), QString("Максимальный порог(35 > 30)"));
        QCOMPARE(back->getLabel()->text(), QString("Норма(25)"));
        event.acknowledge(nullptr, true);
        settle();
    }

    // An event may be destroyed while raised. Registry and pop-up keep plain pointers to events,
    // so the destructor has to take the event out of both.
    void destroyedEventLeavesRegistryAndPopup()
    {
        auto *event = new VeltoEvent(VeltoEvent::TypeError, "m", true, QString(), false);
        event->setActive(true, QJsonObject {{"v", 1}}, 0);
        journal->mode = JournalAnswers::Store;
        settle();
        QVERIFY(registered(event));
        QVERIFY(VeltoEvent::isLiveSender(event));
        delete event;
        QVERIFY(!VeltoEvent::getActiveEvents().contains(event));
        // The address is only compared here and not read through. The same question lets a late
        // journal answer be told from one whose event still exists.
        QVERIFY(!VeltoEvent::isLiveSender(event));
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());
    }

    // The shown text is made of the number of open records, the owner's caption and the filled
    // template. The number is left out while fewer than two are open.
    void textsCarryCountOwnerAndFormattedMessage()
    {
        TestContainer owner("channel", "Канал 2");
        VeltoEvent event(VeltoEvent::TypeError, "Значение %{Value}%", true, QString(), false);
        owner.addEvent(&event, "channel.progMaxEvent");
        event.setArguments(QJsonObject {{"Value", "12"}});
        QCOMPARE(event.getActiveText(), QString("Канал 2 - Значение 12"));
        // No return text was given, so the text of the raise is used with a word for the return to
        // normal before it.
        QCOMPARE(event.getNormalText(), QString("Канал 2 - Нормализация. Значение 12"));
        event.setActive(true, QJsonObject {{"Value", "12"}}, 0);
        settle();
        // A second record number by hand: with the one from the raise the event holds two, which
        // gives the "(2)".
        logProcessor.logAddedToLog(&event, 777);
        QCOMPARE(event.getActiveText(), QString("(2) Канал 2 - Значение 12"));
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        HintWindow::instance()->removeEventMessages(&event);
        settle();
    }

    // On a client the state comes from the server. It changes the pop-up, but writes nothing to
    // the journal and is not sent on, as the server has done both already.
    void clientFollowsRemoteStateWithoutJournal()
    {
        VeltoEvent event(VeltoEvent::TypeWarning, "m", true, "r", true);
        QSignalSpy logSpy(&logProcessor, &LogProcessor::sigAddLog);
        event.applyRemoteState(VeltoEvent::StateActive);
        settle();
        QCOMPARE(HintWindow::instance()->activeRows().values(), QList<void *> {&event});
        event.applyRemoteState(VeltoEvent::StateIsWaiting);
        settle();
        QCOMPARE(HintWindow::instance()->otherRows().values(), QList<void *> {&event});
        event.applyRemoteState(VeltoEvent::StateOff);
        settle();
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());
        QVERIFY(HintWindow::instance()->otherRows().isEmpty());
        QCOMPARE(logSpy.count(), 0);
        QVERIFY(sentStates.isEmpty());
    }

    void changeEventMapsAndAnswersReachTheEvent()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setName("application.db.lost");
        // The finder refers to the local event, so it is replaced or removed before the event goes
        // out of scope.
        setApplicationEventFinder(
            [&event](const QString &name) { return name == event.getName() ? &event : nullptr; });
        event.setActive(true, QJsonObject {{"v", 3}}, 0);
        QCOMPARE(sentMaps.size(), 1);
        const QVariantMap map = sentMaps.first().value("evName").toList().first().toMap();
        // An event without an owner is sent with the object id 0, and its name alone identifies
        // it.
        QCOMPARE(map.value("objID").toInt(), 0);
        QCOMPARE(map.value("evName").toString(), QString("application.db.lost"));
        QCOMPARE(map.value("state").toString(), QString("Active"));
        QCOMPARE(map.value("args").toMap().value("v").toInt(), 3);
        QCOMPARE(sentMaps.first().value("answer").toString(), QString("ChangeEvent"));

        // A request is answered with every raised event.
        sentMaps.clear();
        ChangeEventPollCommand::instance().parseRequest(QVariantMap(), nullptr);
        QCOMPARE(sentMaps.size(), 1);
        // At least one and not exactly one, since the answer lists all raised events of the
        // process.
        QVERIFY(sentMaps.first().value("evName").toList().size() >= 1);

        VeltoEvent remote(VeltoEvent::TypeError, "m", true, QString(), false);
        remote.setName("application.db.lost");
        VeltoEvent fault(VeltoEvent::TypeError, "m", true, QString(), false);
        fault.setName("application.bug.detected");
        setApplicationEventFinder([&remote, &fault](const QString &name) {
            return name == remote.getName() ? &remote
                                            : (name == fault.getName() ? &fault : nullptr);
        });
        QVariantMap item {{"objID", 0},
                          {"evName", "application.db.lost"},
                          {"state", "Acked"},
                          {"args", QVariantMap {{"v", 9}}}};
        // Same state and arguments under another name, so a difference in the outcome can only
        // come from the name.
        QVariantMap faultItem = item;
        faultItem["evName"] = "application.bug.detected";
        ChangeEventPollCommand::instance().parseAnswer(
            QVariantMap {{"evName", QVariantList {item, faultItem}}});
        // The server's database state is followed, without its arguments; its program
        // faults are not.
        QCOMPARE(remote.getState(), 3);
        QVERIFY(!remote.getArguments().contains("v"));
        QCOMPARE(fault.getState(), 0);

        // An object's event takes the state and the arguments.
        TestContainer owner("channel", "Канал 9");
        owner.setId(4242);
        VeltoEvent owned(VeltoEvent::TypeError, "m", true, QString(), false);
        owner.addEvent(&owned, "channel.lostEvent");
        // The same pattern as the event finder: the lookup knows one object, holds it by reference
        // and is taken away before the object goes.
        setObjectLookup([&owner](int id) { return id == 4242 ? &owner : nullptr; });
        ChangeEventPollCommand::instance().parseAnswer(
            QVariantMap {{"evName",
                          QVariantList {QVariantMap {{"objID", 4242},
                                                     {"evName", "channel.lostEvent"},
                                                     {"state", "Acked"},
                                                     {"args", QVariantMap {{"v", 5}}}}}}});
        QCOMPARE(owned.getState(), 3);
        QCOMPARE(owned.getArguments().value("v").toInt(), 5);
        setObjectLookup({});
        item["state"] = "Nonsense";
        ChangeEventPollCommand::instance().parseAnswer(
            QVariantMap {{"evName", QVariantList {item}}});
        // A state name that is not known counts as idle, so the event falls from 3 to 0.
        QCOMPARE(remote.getState(), 0);
        setApplicationEventFinder(nullptr);
        event.acknowledge(nullptr, true);
        event.setActive(false, QJsonObject(), 0);
        HintWindow::instance()->removeEventMessages(&event);
        settle();
    }

    // An acknowledgement sent by a client is judged by the rights of the client's session. The
    // steps go from no session over a user without the right to one who has it.
    void ackEventFromClientUsesClientRights()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString(), false);
        event.setName("application.db.restore");
        setApplicationEventFinder(
            [&event](const QString &name) { return name == event.getName() ? &event : nullptr; });
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QSignalSpy commentSpy(&logProcessor, &LogProcessor::sigAddComment);

        // No known session: refused, even though this workstation's guest may confirm.
        AckEventPollCommand::ClientInfo unknown;
        unknown.address = "127.0.0.1";
        // The address alone proves nothing. Without a session the request is refused and the event
        // stays raised.
        QVERIFY(!AckEventPollCommand::acknowledgeForClient(0, event.getName(), "x", unknown));
        QCOMPARE(event.getState(), 1);

        User clerk;
        clerk.setConfirmEventRole(false);
        Session *session = Session::create(&clerk, "127.0.0.1", QDateTime(), QDateTime(), -1);
        AckEventPollCommand::ClientInfo client {session, "127.0.0.1"};
        QVERIFY(!AckEventPollCommand::acknowledgeForClient(0, event.getName(), "x", client));
        QCOMPARE(event.getState(), 1);
        // A refusal leaves the alarm on the screen and also leaves no comment behind, which the
        // next acknowledgement would otherwise write to the journal.
        QVERIFY(!HintWindow::instance()->activeRows().isEmpty());
        QVERIFY(event.getAckComment().isEmpty());

        clerk.setConfirmEventRole(true);
        // An id no object has names the workstation's own event, which takes no comment.
        QVERIFY(AckEventPollCommand::acknowledgeForClient(555, event.getName(), "ок", client));
        QCOMPARE(event.getState(), 3);
        QVERIFY(event.getAckComment().isEmpty());
        settle();
        QCOMPARE(commentSpy.count(), 0);
        // An accepted acknowledgement also takes the row out of the pop-up of this workstation.
        QVERIFY(HintWindow::instance()->activeRows().isEmpty());

        // An object's event takes the comment with the client's address.
        TestContainer owner("channel", "Канал 3");
        owner.setId(4243);
        VeltoEvent owned(VeltoEvent::TypeError, "m", true, QString(), false);
        owner.addEvent(&owned, "channel.lostEvent");
        setObjectLookup([&owner](int id) { return id == 4243 ? &owner : nullptr; });
        owned.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QVERIFY(AckEventPollCommand::acknowledgeForClient(4243, "channel.lostEvent", "ок", client));
        QCOMPARE(owned.getState(), 3);
        settle();
        QCOMPARE(commentSpy.count(), 1);
        // The client's address is added after a slash, so the journal shows where the comment came
        // from.
        QCOMPARE(commentSpy.last().at(1).toString(), QString("ок/127.0.0.1"));
        // An object without that event: nothing, and no fall-back to the own events.
        QVERIFY(!AckEventPollCommand::acknowledgeForClient(4243, event.getName(), "x", client));
        setObjectLookup({});
        owned.setActive(false, QJsonObject(), 0);
        HintWindow::instance()->removeEventMessages(&owned);
        setApplicationEventFinder(nullptr);
        event.setActive(false, QJsonObject(), 0);
        HintWindow::instance()->removeEventMessages(&event);
        settle();
        // Both events are idle and the queued work is done, so nothing still needs the session.
        delete session;
    }

    // The pop-up row may be removed only if the acknowledgement did something. Otherwise a late
    // request would wipe out a return message the user has not read yet.
    void ackEventThatChangesNothingLeavesThePopUp()
    {
        VeltoEvent event(VeltoEvent::TypeError, "m", true, QString("норма"), true);
        event.setName("application.db.restore");
        setApplicationEventFinder(
            [&event](const QString &name) { return name == event.getName() ? &event : nullptr; });
        User clerk;
        clerk.setConfirmEventRole(true);
        Session *session = Session::create(&clerk, "127.0.0.1", QDateTime(), QDateTime(), -1);
        const AckEventPollCommand::ClientInfo client {session, "127.0.0.1"};
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        QVERIFY(AckEventPollCommand::acknowledgeForClient(0, event.getName(), "ок", client));
        // Acknowledged, then back to normal: idle, with its return message in the pop-up.
        event.setActive(false, QJsonObject(), 0);
        settle();
        QCOMPARE(event.getState(), 0);
        // The row counted here is that of the return. It has to be there first, or its survival
        // below would prove nothing.
        QCOMPARE(HintWindow::instance()->otherRows().size(), 1);

        // A late acknowledgement (another client's, say) has nothing to acknowledge.
        QVERIFY(!AckEventPollCommand::acknowledgeForClient(0, event.getName(), "ещё", client));
        settle();
        QCOMPARE(HintWindow::instance()->otherRows().size(), 1);
        QCOMPARE(HintWindow::instance()->otherRows().first(), static_cast<void *>(&event));
        setApplicationEventFinder(nullptr);
        HintWindow::instance()->removeEventMessages(&event);
        settle();
        delete session;
    }

    // The second column says whether the raise is to be written again. An entry that is not
    // answered yet may still be stored, and writing it again would give two records for one raise.
    void refusedRaiseIsJournaledAgainOnlyWhenRefused_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("again");
        QTest::newRow("refused") << int(JournalAnswers::Refuse) << true;
        QTest::newRow("stored") << int(JournalAnswers::Store) << false;
        QTest::newRow("not answered yet") << int(JournalAnswers::Silent) << false;
    }

    void refusedRaiseIsJournaledAgainOnlyWhenRefused()
    {
        QFETCH(int, answer);
        QFETCH(bool, again);
        VeltoEvent event(VeltoEvent::TypeError, "Сбой", false, QString(), true);
        QSignalSpy entries(&logProcessor, &LogProcessor::sigAddLog);
        journal->mode = JournalAnswers::Mode(answer);
        event.setActive(true, QJsonObject {{"v", 1}}, 0);
        settle();
        // The journal works again before the retry, so that a second entry can get its record.
        journal->mode = JournalAnswers::Store;
        QCOMPARE(event.journalUnrecordedRaise(), again);
        settle();
        // Two entries when the first was refused. In the other two cases the call returned false
        // and wrote nothing.
        QCOMPARE(entries.count(), again ? 2 : 1);
        if (again)
            QCOMPARE(event.getRecordIds().size(), 1);
        // A raise that got its record is not written a third time.
        QVERIFY(!event.journalUnrecordedRaise());
        event.setActive(false, QJsonObject(), 0);
        settle();
        // The event is idle now, so there is no raise left to record.
        QVERIFY(!event.journalUnrecordedRaise());
    }

    // The word is read as alpha, red, green, blue from the highest byte down, while the text names
    // alpha last: 0xFFFF7878 has red 0xFF = 255 and green and blue 0x78 = 120.
    void colorToRgbaStringReadsTheArgbWord()
    {
        QCOMPARE(colorToRgbaString(0xFFFF7878u), QString("rgba(255,120,120,255)"));
        QCOMPARE(colorToRgbaString(0x00010203u), QString("rgba(1,2,3,0)"));
    }

    // Ten steps make two halves of five. In the first half the second colour moves from start to
    // end: step 4 is 4/5 of the way, so 100, 200, 50 become 80, 160, 40. In the second half it
    // rests at the end and the first colour follows: step 9 is 4/5 again.
    void gradientStepsKeepOneEndInEachHalf_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        const QColor from(0, 0, 0), to(100, 200, 50);
        QTest::newRow("step 0") << 0 << from << from;
        QTest::newRow("step 4") << 4 << from << QColor(80, 160, 40);
        QTest::newRow("step 5") << 5 << from << to;
        QTest::newRow("step 9") << 9 << QColor(80, 160, 40) << to;
    }

    void gradientStepsKeepOneEndInEachHalf()
    {
        QFETCH(int, step);
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QColor a, b;
        // The last two arguments are results. The ends and the ten steps are fixed and match the
        // values in the table.
        gradientStepColors(QColor(0, 0, 0), QColor(100, 200, 50), 10, step, a, b);
        QCOMPARE(a, first);
        QCOMPARE(b, second);
    }

    // With no steps there is nothing to divide by. The step number is ignored and the two ends are
    // returned as they are.
    void gradientWithoutStepsGivesTheEnds()
    {
        QColor a, b;
        gradientStepColors(Qt::red, Qt::blue, 0, 3, a, b);
        QCOMPARE(a, QColor(Qt::red));
        QCOMPARE(b, QColor(Qt::blue));
    }
};

QTEST_MAIN(TestVeltoEvent)
#include "tst_veltoevent.moc"
