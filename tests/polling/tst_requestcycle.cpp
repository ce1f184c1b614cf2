/*
 * Drives the request cycle of a poll connection step by step: link up, choice of the next device,
 * send delay, write, wait for the answer, parsing, next request. A ScriptedRig supplies the
 * connection with a transport whose opens, writes and answers the test controls, and
 * ScriptedDevice objects supply frames and record what they were asked and given. initTestCase()
 * enables polling for the whole program, without which the reconnect step would not open a link,
 * and collects log entries in a journal that init() empties. Tests either let the timers run with
 * QTRY checks or call steps such as onTimeout() and onReconnect() directly, to avoid waiting for
 * seconds.
 */
#include "base/programdir.h"
#include "base/soundplayer.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "polling/ipollservice.h"
#include "scriptedpolling.h"
#include "testapplication.h"
#include "testdevice.h"
#include "testfiles.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds the expected list for checks of the form "the same value at each write"; a count of 0
// gives an empty list.
template<typename T> QList<T> repeated(int count, const T &value)
{
    QList<T> list;
    for (int i = 0; i < count; ++i)
        list.append(value);
    return list;
}

// The three frames differ only in their first byte, which is enough to tell from a write which
// device was asked.
const QByteArray readAtOne = QByteArray::fromHex("010300000001");
const QByteArray readAtTwo = QByteArray::fromHex("020300000001");
const QByteArray readAtThree = QByteArray::fromHex("030300000001");

// The journal receives the text with its placeholder unfilled; the connection's name travels
// separately in the arguments. Entries can therefore be counted by comparing with these constants,
// whatever the connection is called.
const QString lossText = QStringLiteral("Обрыв соединения %{ConnectName}%");
const QString restoreText = QStringLiteral("Установка соединения %{ConnectName}%");

} // namespace

class TestRequestCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void singleDeviceCalibratesItsSendDelayFrom15To2();
    void answeringDeviceSetsTheCommonDelayWhenTheOtherFailedFirst();
    void devicesAreAskedInTurnAfterTheOneAskedLast();
    void silentDeviceIsGivenUpAfterTheRepeatsAndReconnectedFourLater();
    void fifthDisconnectInARowRaisesTheLossOnceAndAConnectRestoresIt();
    void deactivationClosesAtTheNextStepAndReactivationReopens();
    void closedConnectionIsDisconnectedAndReopensOnReconnect();
    void closeDuringTheQueuedEndOfAnAnswerStaysClosed_data();
    void closeDuringTheQueuedEndOfAnAnswerStaysClosed();
    void linkUpInsideOpenStopsTheReconnectTimer();
    void linkUpLaterKeepsTheReconnectTimerUntilItConnects();
    void removedDeviceIsNotAskedAgainAndCalibrationStillEnds();
    void deviceRemovedWhileItsAnswerIsParsedDoesNotStallTheOthers();
    void destroyedLastDeviceClosesTheLinkAndTheEmptyListIsNotRead();
    void timeoutsAreLoggedAlwaysFramesOnlyWhileTracing();
    void answerIsFollowedByTheNextRequestWithoutATurnOfTheEventLoop();
    void answerInsideTheWriteIsContinuedFromTheEventLoop();
    void silentRequestAfterAnsweredOnesStillTimesOutOnce();

private:
    // One log entry, reduced to the two parts the tests look at.
    struct Journal
    {
        QString text;
        QJsonObject args;
    };
    // Counts entries whose text is exactly the given one, placeholder included.
    int journalCount(const QString &text) const;

    // Handed out as a plain pointer for the whole run, so it must stay alive until
    // cleanupTestCase() withdraws it.
    QuietSound sound;
    QList<Journal> journal;
    // Receives the debug log files; QTemporaryDir deletes the directory together with the test
    // object.
    QTemporaryDir logDir;
};

void TestRequestCycle::initTestCase()
{
    // Set before the first connection exists, so that a loss event raised by a test finds the
    // quiet player.
    setSoundPlayer(&sound);
    // Entries of all connections in the program arrive here. The test object is the context of the
    // connection, so Qt drops the lambda when that object is destroyed.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int, QString text, QJsonObject args, int, QString, void *) {
                journal.append({text, args});
            });
    // A program-wide switch. With polling disabled the reconnect step only closes the link and
    // waits 5000 ms, and no test below would see an open.
    IPollService::enablePolling();
    QVERIFY(logDir.isValid());
    // The path is returned by reference and replaced, so the log goes to the temporary directory
    // instead of the program's own.
    programDirPath() = logDir.path();
    setDebugLogDbNameOverride(QStringLiteral("requestcycle"));
}

void TestRequestCycle::init()
{
    // The loss and restore checks expect absolute counts, such as exactly one entry, and so need
    // an empty journal.
    journal.clear();
}

void TestRequestCycle::cleanupTestCase()
{
    setSoundPlayer(nullptr);
}

int TestRequestCycle::journalCount(const QString &text) const
{
    int n = 0;
    for (const Journal &entry : journal)
        n += entry.text == text ? 1 : 0;
    return n;
}

void TestRequestCycle::singleDeviceCalibratesItsSendDelayFrom15To2()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    QList<int> delays;
    QList<bool> calibrated;
    // Samples the delay and the calibration flag at each write, which is the moment the send
    // timer's interval has just been used.
    rig.comm->onWrite = [&](const QByteArray &) {
        delays.append(rig.service.sendTimer()->interval());
        calibrated.append(rig.service.isSendDelayCalibrated());
    };
    // The first 16 requests are answered.
    rig.comm->answerer = [&](const QByteArray &frame) {
        // The current frame is already counted in the list: the 16th is answered, the 17th is not.
        return rig.comm->writes.size() <= 16 ? frame : QByteArray();
    };
    rig.service.addDevice(&device);
    rig.connectAtOnce();

    // The 17th request gets no answer, so the cycle rests there and both lists stay unchanged
    // while they are compared.
    QTRY_COMPARE(rig.comm->writes.size(), 17);
    QList<int> expected;
    // One millisecond less after each answer: 15, 14 and so on down to 2, which is 14 writes.
    for (int delay = 15; delay >= 2; --delay)
        expected.append(delay);
    // Three more writes at the lower limit, 14 + 3 = 17. The flag sampled with them first turns
    // true at index 15, the 16th write, because it is sampled before that write is answered.
    expected << 2 << 2 << 2;
    QCOMPARE(delays, expected);
    // The 14th answer freezes the entry; the adjustment after the 15th ends calibration.
    QCOMPARE(calibrated.indexOf(true), 15);
    QVERIFY(rig.service.isSendDelayCalibrated());
    QCOMPARE(rig.service.getCommonSendDelay(), 2);
    QCOMPARE(rig.service.sendDelayFor(&device), 2);
}

void TestRequestCycle::answeringDeviceSetsTheCommonDelayWhenTheOtherFailedFirst()
{
    ScriptedRig rig;
    ScriptedDevice first(QStringLiteral("first")), second(QStringLiteral("second"));
    first.frame = readAtOne;
    second.frame = readAtTwo;
    // The second device reports its first answer as failed, which is what ends the lowering of its
    // own delay.
    second.verdicts = {false};
    QMap<QString, QList<int>> delays;
    rig.comm->onWrite = [&](const QByteArray &) {
        // Only writes during calibration are kept. Afterwards both devices use the common delay,
        // and its 2 would mix with the values of their own entries.
        if (!rig.service.isSendDelayCalibrated()) {
            // The delays are sorted by the device being asked. The cast holds because this rig is
            // given only ScriptedDevice objects.
            delays[static_cast<ScriptedDevice *>(rig.service.currentDevice())->label].append(
                rig.service.sendTimer()->interval());
        }
    };
    rig.comm->answerer = [](const QByteArray &frame) {
        return frame;
    };
    rig.service.addDevice(&first);
    rig.service.addDevice(&second);
    rig.connectAtOnce();

    // Both devices take part until the end, so calibration needs more requests than with one
    // device; the limit is generous and normally not reached.
    QTRY_VERIFY_WITH_TIMEOUT(rig.service.isSendDelayCalibrated(), 20000);
    QCOMPARE(rig.service.getCommonSendDelay(), 2);
    QList<int> firstExpected;
    for (int delay = 15; delay >= 2; --delay)
        firstExpected.append(delay);
    // The first device runs through the full series undisturbed by the failure of the other.
    QCOMPARE(delays.value("first"), firstExpected);
    // The failure froze the second entry at 15, where every later answer left it.
    QVERIFY(!delays.value("second").isEmpty());
    // How often the second device is asked is not fixed, so the list is compared with one of its
    // own length; that it is not empty was checked above.
    QCOMPARE(delays.value("second"), repeated(delays.value("second").size(), 15));
    // After calibration the common delay counts for this device too, although its own entry stayed
    // at 15.
    QCOMPARE(rig.service.sendDelayFor(&second), 2);
}

void TestRequestCycle::devicesAreAskedInTurnAfterTheOneAskedLast()
{
    ScriptedRig rig;
    // Shared by the three devices, which add their labels when asked, so it shows the order across
    // all of them. It is declared before them because they keep its address.
    QStringList asked;
    ScriptedDevice a(QStringLiteral("a"), &asked), b(QStringLiteral("b"), &asked),
        c(QStringLiteral("c"), &asked);
    rig.service.addDevice(&a);
    rig.service.addDevice(&b);
    rig.service.addDevice(&c);
    rig.connectAtOnce();
    // Nobody has work: each one is asked once, then the connection pauses.
    QCOMPARE(asked, (QStringList {"b", "c", "a"}));
    QVERIFY(rig.service.idleTimer()->isActive());
    QCOMPARE(rig.service.idleTimer()->interval(), rig.service.getPackTimeoutMs());
    QVERIFY(!rig.service.sendTimer()->isActive());

    asked.clear();
    // With "a" asked last, the search goes to "b", which has nothing, and stops at "c", which has
    // a frame; "a" is not reached.
    c.queued = {readAtThree};
    // Called directly in place of the pause running out; the step itself must stop the idle timer.
    rig.service.sendNewPack();
    QCOMPARE(asked, (QStringList {"b", "c"}));
    QVERIFY(rig.service.sendTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());
    QCOMPARE(rig.service.currentRequestFrame(), readAtThree);
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    QCOMPARE(rig.comm->writes.first(), readAtThree);

    asked.clear();
    // The answer goes to "c" as the device being asked. The next search starts behind it and, as
    // its queue is now empty, goes once round through "a", "b" and "c" before the connection
    // pauses again.
    rig.comm->answerNow(readAtThree);
    QCOMPARE(c.answers, QList<QByteArray> {readAtThree});
    QTRY_COMPARE(asked, (QStringList {"a", "b", "c"}));
    QVERIFY(rig.service.idleTimer()->isActive());
}

void TestRequestCycle::silentDeviceIsGivenUpAfterTheRepeatsAndReconnectedFourLater()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    rig.service.addDevice(&device);
    QCOMPARE(rig.service.getRepeatePackCount(), 10);
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    // From now on an open does not bring the link up, so the reconnect at the end can be seen in
    // state 1 and does not start a new request.
    rig.comm->onOpen = ScriptedComm::OnOpen::Nothing;
    const int opensBefore = rig.comm->opens;

    // The time-outs are called directly and the event loop does not turn in between, so the 4000
    // ms pause never runs out and no request is repeated on its own.
    for (int timeout = 1; timeout <= 15; ++timeout) {
        rig.service.onTimeout();
        const QString row = QStringLiteral("time-out %1").arg(timeout);
        QCOMPARE(rig.service.getTimeoutCount(), timeout);
        // The repeat count of 10 is the limit: time-outs 1 to 10 leave the device's work alone.
        if (timeout <= 10) {
            QVERIFY2(device.aborts == 0, qPrintable(row));
        } else {
            // From the 11th on, each time-out tells the device to give up once more: 1 at the
            // 11th, 5 at the 15th.
            QVERIFY2(device.aborts == timeout - 10, qPrintable(row));
        }
        // Up to the 14th time-out the device receives an empty frame as its answer and the
        // connection only pauses. The 15th takes the reconnect path instead.
        if (timeout <= 14) {
            QVERIFY2(rig.comm->opens == opensBefore, qPrintable(row));
            QVERIFY2(rig.service.idleTimer()->isActive(), qPrintable(row));
            QVERIFY2(rig.service.idleTimer()->interval() == 4000, qPrintable(row));
            QVERIFY2(device.answers.size() == timeout, qPrintable(row));
            QVERIFY2(device.answers.last().isEmpty(), qPrintable(row));
        } else {
            // The reconnect step: the device starts over once and the link is reopened.
            QVERIFY2(rig.comm->opens == opensBefore + 1, qPrintable(row));
            // Still 14: the 15th time-out hands over no empty answer, because the device is reset
            // instead.
            QVERIFY2(device.answers.size() == 14, qPrintable(row));
            QCOMPARE(device.resets, 1);
            QCOMPARE(rig.service.getState(), 1);
        }
    }
}

void TestRequestCycle::fifthDisconnectInARowRaisesTheLossOnceAndAConnectRestoresIt()
{
    ScriptedRig rig;
    rig.service.setNameConnection(QStringLiteral("Линия 7"));
    ScriptedDevice device;
    rig.service.addDevice(&device);
    VeltoEvent &loss = rig.service.lostEvent.value;

    // A connect without a loss restores nothing.
    rig.comm->connectNow();
    QCOMPARE(journalCount(restoreText), 0);

    // Six drops with no connect between them, since a connect would set the count back to 0.
    for (int n = 1; n <= 6; ++n) {
        // Read anew in each round, because each drop must close the transport exactly once.
        const int closes = rig.comm->closes;
        rig.comm->dropNow();
        QCOMPARE(rig.service.getState(), 1);
        QCOMPARE(rig.comm->closes, closes + 1);
        // Drops 1 to 4 log nothing, the 5th logs the loss and the 6th adds no second entry,
        // although the event remains raised.
        QCOMPARE(journalCount(lossText), n < 5 ? 0 : 1);
        QCOMPARE(VeltoEvent::isRaisedState(loss.getState()), n >= 5);
    }
    QCOMPARE(device.connectionLosses, 6);
    QCOMPARE(rig.service.getDisconnectCount(), 6);
    // qAsConst keeps the loop from detaching, that is copying, the Qt list.
    for (const Journal &entry : qAsConst(journal)) {
        if (entry.text == lossText)
            QCOMPARE(entry.args.value("ConnectName").toString(), QStringLiteral("Линия 7"));
    }

    rig.comm->connectNow();
    QCOMPARE(rig.service.getState(), 2);
    // The count is of drops in a row, so a single successful connect clears it.
    QCOMPARE(rig.service.getDisconnectCount(), 0);
    QCOMPARE(journalCount(restoreText), 1);
    QVERIFY(!VeltoEvent::isRaisedState(loss.getState()));

    // Four drops after the connect are no outage yet.
    for (int n = 1; n <= 4; ++n)
        rig.comm->dropNow();
    // Still the one entry of the first outage: the new count has only reached 4.
    QCOMPARE(journalCount(lossText), 1);
}

void TestRequestCycle::deactivationClosesAtTheNextStepAndReactivationReopens()
{
    ScriptedRig rig;
    ScriptedDevice device;
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    QCOMPARE(rig.service.getState(), 2);
    QVERIFY(rig.service.currentDevice());
    // The connect has reset the device already, so the reactivation is measured against this
    // number.
    const int resets = device.resets;

    rig.service.setActive(false);
    // Taken after setActive(false), so the close counted below belongs to the next request step
    // and not to the switch itself.
    const int closes = rig.comm->closes;
    const int opens = rig.comm->opens;
    rig.service.sendNewPack();
    QCOMPARE(rig.comm->closes, closes + 1);
    QCOMPARE(rig.comm->opens, opens);
    // The connection closed its link itself: it is no longer shown as connected.
    QCOMPARE(rig.service.getState(), 1);
    // The timer goes on in the inactive state, so a later activation is noticed without any
    // further call.
    QVERIFY(rig.service.reconnectTimer()->isActive());
    QCOMPARE(rig.service.reconnectTimer()->interval(), 5000);
    QCOMPARE(journalCount(lossText), 0);
    QVERIFY(!VeltoEvent::isRaisedState(rig.service.lostEvent.value.getState()));

    rig.service.setActive(true);
    // Stands for the timer running out after its 5000 ms.
    rig.service.onReconnect();
    // A reopened link makes the device start over, once for each reconnect.
    QCOMPARE(device.resets, resets + 1);
    QCOMPARE(rig.comm->opens, opens + 1);
    QCOMPARE(rig.service.getState(), 2);
}

void TestRequestCycle::closedConnectionIsDisconnectedAndReopensOnReconnect()
{
    ScriptedRig rig;
    ScriptedDevice device;
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    // Unlike a deactivated connection, a closed one leaves no timer running, so nothing inside it
    // will open the link again.
    rig.service.closeConnection();
    QCOMPARE(rig.service.getState(), 1);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());
    QVERIFY(!rig.service.answerTimer()->isActive());

    const int opens = rig.comm->opens;
    // Closing is not final: an explicit reconnect step opens the link as usual.
    rig.service.onReconnect();
    QCOMPARE(rig.comm->opens, opens + 1);
    QCOMPARE(rig.service.getState(), 2);
}

void TestRequestCycle::closeDuringTheQueuedEndOfAnAnswerStaysClosed_data()
{
    QTest::addColumn<bool>("closeQueued");
    // Closed before the queued end of parsing reaches the connection.
    QTest::newRow("before the end of parsing") << false;
    // Closed after it, while the next request step waits in the queue.
    QTest::newRow("before the next request") << true;
}

// The end of the program closes every link while answers are still being handled: what the
// closed cycle had queued must not reopen the link nor send another request.
void TestRequestCycle::closeDuringTheQueuedEndOfAnAnswerStaysClosed()
{
    // Selects at which point of the running cycle the close strikes.
    QFETCH(bool, closeQueued);
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    rig.comm->answerer = [](const QByteArray &frame) {
        return frame;
    };
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    // The second write shows that the cycle runs by itself and has handled an answer.
    QTRY_VERIFY(rig.comm->writes.size() >= 2);

    bool closed = false;
    // The signal comes with each answer, so the flag limits the close to the first one after this
    // point. In the queued case it is set before the close has run, which is why a wait follows
    // below.
    connect(&device, &ModbusDevice::sigEndParseAnswerPack, this, [&](bool) {
        if (closed)
            return;
        closed = true;
        if (closeQueued)
            QMetaObject::invokeMethod(
                this, [&] { rig.service.closeConnection(); }, Qt::QueuedConnection);
        else
            rig.service.closeConnection();
    });
    QTRY_VERIFY(closed);
    // Gives the queued close and whatever was queued around it time to run, so the numbers taken
    // next are those of the closed connection.
    QTest::qWait(20);
    const int opens = rig.comm->opens;
    const int writes = rig.comm->writes.size();
    // Much longer than a send delay of at most 15 ms; a request or reopening left over from the
    // cycle would appear in this time.
    QTest::qWait(300);
    QCOMPARE(rig.comm->opens, opens);
    QCOMPARE(rig.comm->writes.size(), writes);
    QCOMPARE(rig.service.getState(), 1);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());
}

void TestRequestCycle::linkUpInsideOpenStopsTheReconnectTimer()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    // Five requests are answered and the sixth is not, so the cycle stops at a known number of
    // writes.
    rig.comm->answerer = [&](const QByteArray &frame) {
        return rig.comm->writes.size() <= 5 ? frame : QByteArray();
    };
    QList<bool> reconnectRunning;
    QList<bool> idleRunning;
    // Looks at both timers at each write: one left running would later reconnect a working link or
    // start a second request step beside the current one.
    rig.comm->onWrite = [&](const QByteArray &) {
        reconnectRunning.append(rig.service.reconnectTimer()->isActive());
        idleRunning.append(rig.service.idleTimer()->isActive());
    };
    rig.service.addDevice(&device);
    // Started by addDevice(), so the check after the connect shows a timer that was really
    // stopped.
    QVERIFY(rig.service.reconnectTimer()->isActive());
    rig.connectAtOnce();
    QCOMPARE(rig.service.getState(), 2);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());
    QVERIFY(rig.service.sendTimer()->isActive());

    QTRY_COMPARE(rig.comm->writes.size(), 6);
    QCOMPARE(reconnectRunning, repeated(6, false));
    QCOMPARE(idleRunning, repeated(6, false));
    // Asked once for each write, so no additional request step ran in between.
    QCOMPARE(device.asked, 6);
}

void TestRequestCycle::linkUpLaterKeepsTheReconnectTimerUntilItConnects()
{
    ScriptedRig rig;
    ScriptedDevice device;
    rig.service.addDevice(&device);
    // Here the open alone does not bring the link up; that happens only with connectNow() below.
    rig.service.onReconnect();
    QCOMPARE(rig.comm->opens, 1);
    QVERIFY(rig.service.reconnectTimer()->isActive());
    QCOMPARE(rig.service.reconnectTimer()->interval(), 5000);
    // Besides the 5000 ms retry, the cycle keeps a pause of 1000 ms, so it goes on even if the
    // transport reports nothing.
    QVERIFY(rig.service.idleTimer()->isActive());
    QCOMPARE(rig.service.idleTimer()->interval(), 1000);

    rig.comm->connectNow();
    QCOMPARE(rig.service.getState(), 2);
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    // Nothing to do: the pause of "poll.packTimeoutMs" replaces the one of the reconnect.
    QVERIFY(rig.service.idleTimer()->isActive());
    QCOMPARE(rig.service.idleTimer()->interval(), rig.service.getPackTimeoutMs());

    // A refused open leaves the link down with both retries armed.
    rig.comm->dropNow();
    rig.comm->onOpen = ScriptedComm::OnOpen::Refuse;
    // The transport refuses at once. Were one of the timers stopped on this path, the connection
    // would depend on the other alone.
    rig.service.onReconnect();
    QCOMPARE(rig.service.getState(), 1);
    QVERIFY(rig.service.reconnectTimer()->isActive());
    QVERIFY(rig.service.idleTimer()->isActive());
}

void TestRequestCycle::removedDeviceIsNotAskedAgainAndCalibrationStillEnds()
{
    ScriptedRig rig;
    ScriptedDevice kept(QStringLiteral("kept")), removed(QStringLiteral("removed"));
    kept.frame = readAtOne;
    removed.frame = readAtTwo;
    // Long enough that the request is still waited for when the device leaves.
    rig.service.setPackTimeoutMs(2000);
    rig.service.addDevice(&kept);
    rig.service.addDevice(&removed);
    // The request to the device that is removed stays open, so the removal happens in the middle
    // of a wait.
    rig.comm->answerer = [&](const QByteArray &frame) {
        return frame == readAtOne ? frame : QByteArray();
    };
    rig.connectAtOnce();
    // The device after the first one is asked first.
    QCOMPARE(rig.service.currentDevice(), &removed);
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    QVERIFY(rig.service.answerTimer()->isActive());

    // The awaited device leaves: it must no longer be the current one, and the wait for its answer
    // ends. The idle timer takes over, otherwise nothing would start the next request.
    QVERIFY(rig.service.removeDevice(&removed));
    QCOMPARE(rig.service.currentDevice(), nullptr);
    QVERIFY(!rig.service.answerTimer()->isActive());
    QVERIFY(rig.service.idleTimer()->isActive());
    const int askedBefore = removed.asked;
    // A late answer of the removed device reaches nobody.
    rig.comm->answerNow(readAtTwo);
    QVERIFY(removed.answers.isEmpty());

    // The removed device had not finished its calibration. Its entry must not be waited for, or
    // the common delay would never be set.
    QTRY_VERIFY_WITH_TIMEOUT(rig.service.isSendDelayCalibrated(), 20000);
    QCOMPARE(rig.service.getCommonSendDelay(), 2);
    QCOMPARE(removed.asked, askedBefore);
    // A device on its own ends calibration with the adjustment after its 15th answer, so at least
    // 15 requests are needed.
    QVERIFY(kept.asked >= 15);
    QVERIFY(!rig.service.containsDevice(&removed));
}

void TestRequestCycle::deviceRemovedWhileItsAnswerIsParsedDoesNotStallTheOthers()
{
    ScriptedRig rig;
    ScriptedDevice kept(QStringLiteral("kept")), removed(QStringLiteral("removed"));
    kept.frame = readAtOne;
    // One frame only, so the single request to this device is the first write and the following
    // one has to come from the other.
    removed.queued = {readAtTwo};
    rig.service.addDevice(&kept);
    rig.service.addDevice(&removed);
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    QCOMPARE(rig.comm->writes.first(), readAtTwo);

    // The answer is parsed; the end of parsing is still on its way when the device leaves.
    rig.comm->answerNow(readAtTwo);
    QCOMPARE(removed.answers.size(), 1);
    QVERIFY(rig.service.removeDevice(&removed));
    // The second write shows that the cycle went on, although the device whose end of parsing it
    // was waiting for is gone.
    QTRY_COMPARE(rig.comm->writes.size(), 2);
    QCOMPARE(rig.comm->writes.at(1), readAtOne);
    QCOMPARE(rig.service.getDeviceCount(), 1);
}

void TestRequestCycle::destroyedLastDeviceClosesTheLinkAndTheEmptyListIsNotRead()
{
    ScriptedRig rig;
    // Held by pointer so that the test can destroy it while the connection still lists it.
    auto device = std::make_unique<ScriptedDevice>();
    device->frame = readAtOne;
    rig.service.addDevice(device.get());
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), 1);

    const int closes = rig.comm->closes;
    // Destroyed without removeDevice() while its request is unanswered. The connection must drop
    // its pointer by itself and then behave as after the removal of the last device.
    device.reset();
    QCOMPARE(rig.service.getDeviceCount(), 0);
    QCOMPARE(rig.service.currentDevice(), nullptr);
    QCOMPARE(rig.service.getState(), 1);
    QCOMPARE(rig.comm->closes, closes + 1);
    QVERIFY(!rig.service.answerTimer()->isActive());
    QVERIFY(!rig.service.reconnectTimer()->isActive());
    QVERIFY(!rig.service.idleTimer()->isActive());

    // Every step of the cycle copes with the empty list.
    rig.service.sendNewPack();
    rig.service.onTimeout();
    rig.service.onReceivePack();
    rig.service.onEndParseAnswerPack(true);
    rig.service.onReconnect();
    // None of the five steps wrote anything, and the reconnect step did not bring up a link that
    // nobody uses.
    QCOMPARE(rig.comm->writes.size(), 1);
    QCOMPARE(rig.service.getState(), 1);
}

void TestRequestCycle::timeoutsAreLoggedAlwaysFramesOnlyWhileTracing()
{
    const quint8 level = debugLogLevel;
    // The level is global. The guard restores it also when a failed check leaves the function
    // early, so later tests are not affected.
    const auto restoreLevel = qScopeGuard([level] { debugLogLevel = level; });
    debugLogLevel = 2;
    ScriptedRig rig;
    rig.service.setId(4401);
    ScriptedDevice device;
    device.frame = readAtOne;
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    rig.service.onTimeout();
    // Put together from the connection's default address, the id set above and the default
    // time-out of 500 ms.
    const QString timeoutLine
        = QStringLiteral("TimeoutRecivePack from 192.168.0.100; obj=4401; Interval = 500");
    // Repeated until the line can be read, because logging need not have finished when onTimeout()
    // returns.
    QTRY_VERIFY(debugLogText(QStringLiteral("Poll")).contains(timeoutLine));
    const QString sentLine = QStringLiteral("Ethernet соединение << 01 03 00 00 00 01");
    // The frame was written before the time-out, whose line is already in the log, so its absence
    // is due to tracing being off and not to reading too early.
    QVERIFY(!debugLogText(QStringLiteral("Poll")).contains(sentLine));

    rig.service.setTraceEnabled(true);
    // Asks again at once instead of waiting for the pause after the time-out.
    rig.service.sendNewPack();
    QTRY_COMPARE(rig.comm->writes.size(), 2);
    // Differs from the request, so the ">>" line cannot be mistaken for an echo of the sent one.
    rig.comm->answerNow(QByteArray::fromHex("01030200"));
    QTRY_VERIFY(debugLogText(QStringLiteral("Poll")).contains(sentLine));
    QTRY_VERIFY(debugLogText(QStringLiteral("Poll"))
                    .contains(QStringLiteral("Ethernet соединение >> 01 03 02 00")));
    rig.service.closeConnection();
    QTRY_VERIFY(debugLogText(QStringLiteral("Poll"))
                    .contains(QStringLiteral(
                        "closeConnection-> 192.168.0.100: 4040; Ethernet соединение")));
}

// The end of a device's parsing is taken up where the answer is handled: the next request is
// built and its send delay runs before the event loop turns again.
void TestRequestCycle::answerIsFollowedByTheNextRequestWithoutATurnOfTheEventLoop()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), 1);
    QCOMPARE(device.asked, 1);

    // No check until the last one lets the event loop turn, so what they find was done inside this
    // call.
    rig.comm->answerNow(readAtOne);
    QCOMPARE(device.answers.size(), 1);
    QCOMPARE(device.asked, 2);
    QVERIFY(rig.service.sendTimer()->isActive());
    QVERIFY(!rig.service.answerTimer()->isActive());
    // Only the send delay itself needs the event loop: the write follows when the timer runs out.
    QTRY_COMPARE(rig.comm->writes.size(), 2);
}

// A transport that hands its answer up inside write(): the sending step ends (its answer
// timer started) before the cycle goes on from the event loop, so the answer timer is stopped
// by the next step and never runs over the next send delay.
void TestRequestCycle::answerInsideTheWriteIsContinuedFromTheEventLoop()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    // The answer is delivered before write() returns, when the sending step has not yet started
    // its answer timer.
    rig.comm->answersInsideWrite = true;
    rig.comm->answerer = [](const QByteArray &frame) {
        return frame;
    };
    int answerTimerRunningAtWrite = 0;
    // A timer still running at a write would be the one of the previous request. It could report a
    // time-out for a request that had been answered.
    rig.comm->onWrite = [&](const QByteArray &) {
        answerTimerRunningAtWrite += rig.service.answerTimer()->isActive() ? 1 : 0;
    };
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    // Six writes mean at least five completed answers, enough for a timer left running to be seen.
    QTRY_VERIFY(rig.comm->writes.size() >= 6);
    QCOMPARE(answerTimerRunningAtWrite, 0);
    QCOMPARE(rig.service.getTimeoutCount(), 0);
    QVERIFY(device.answers.size() >= 5);
}

// The answers of the first requests come long before their time-outs; the wait of the silent
// request after them still ends in one time-out, the request is not sent again before it, and
// the pause after a time-out follows.
void TestRequestCycle::silentRequestAfterAnsweredOnesStillTimesOutOnce()
{
    ScriptedRig rig;
    ScriptedDevice device;
    device.frame = readAtOne;
    // Shorter than the default 500 ms, since this test waits for a real time-out.
    rig.service.setPackTimeoutMs(300);
    const int answered = 3;
    int writesAtTimeout = -1;
    // Requests 1 to 3 are answered and the fourth stays silent.
    rig.comm->answerer = [&](const QByteArray &frame) {
        return rig.comm->writes.size() <= answered ? frame : QByteArray();
    };
    rig.service.addDevice(&device);
    rig.connectAtOnce();
    QTRY_COMPARE(rig.comm->writes.size(), answered + 1);
    QCOMPARE(device.answers.size(), answered);
    QVERIFY(rig.service.answerTimer()->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(rig.service.getTimeoutCount() > 0, 10000);
    // Read directly after the time-out is noticed, before the event loop could send a repeat.
    writesAtTimeout = rig.comm->writes.size();
    QCOMPARE(rig.service.getTimeoutCount(), 1);
    // 3 + 1 = 4: the silent request was written once, not repeated while its answer was awaited.
    QCOMPARE(writesAtTimeout, answered + 1);
    // The pause that follows a time-out runs: the cycle goes on after it.
    QVERIFY(rig.service.idleTimer()->isActive());
    QVERIFY(!rig.service.answerTimer()->isActive());
}

VELTONIMAR_TEST_MAIN(TestRequestCycle)
#include "tst_requestcycle.moc"
