/*
 * Checks the channel commands from both ends in one process: a WirePeer sends a request to the
 * fixture's poll server, and in several tests the answer is then given to the command's
 * parseAnswer(), which fills the client's copy of the channel. Served channel and client copy have
 * different ids, so the one value cache keeps the two sides apart. Where a request must stay
 * unanswered, an answered one is sent after it, and the first frame shows which got through.
 * Database, cache and listed channels outlive each test, so several tests use dates of their own
 * or clear the cache at the end.
 */
#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "channels/answerthread.h"
#include "channels/cacheprocessor.h"
#include "channels/channelcommands.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "heldclock.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "polling/connectionloadstatisticpollcommand.h"
#include "polling/gsmdispatch.h"
#include "recorders.h"
#include "scriptedpolling.h"
#include "servedchannelsfixture.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using Request = QSharedPointer<SreqCach>;
using namespace ServedChannels;

namespace {

// The calling thread's nice value and the length of its turns on the processor as the kernel
// reports them (0 where it keeps none of its own).
QPair<int, quint64> callingThreadTurns()
{
    // Has the layout of the Linux kernel's sched_attr in its first form, 48 bytes in all. The
    // kernel writes into it by position, so neither the order nor the width of the fields may
    // change.
    struct
    {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime;
        std::uint64_t deadline;
        std::uint64_t period;
    } attributes {};
    // The thread's own id and not the process id: on Linux each thread has its own nice value, and
    // the answer thread is to be told from the GUI thread.
    const pid_t thread = pid_t(syscall(SYS_gettid));
    // When the call fails, the nice value is still found through getpriority(), and the 0 beside
    // it makes the test skip its check of the turn lengths.
    if (syscall(SYS_sched_getattr, thread, &attributes, unsigned(sizeof(attributes)), 0u) != 0)
        return {getpriority(PRIO_PROCESS, id_t(thread)), 0};
    return {attributes.nice, attributes.runtime};
}

} // namespace

class TestChannelCommands : public ServedChannelsFixture
{
    Q_OBJECT

public:
    TestChannelCommands() : ServedChannelsFixture(QStringLiteral("channelcommands")) { }

private slots:
    void initTestCase() { startServing(); }
    void cleanup() { waitUntilPeersAreGone(); }
    void cleanupTestCase() { stopServing(); }

    void cacheRangeIsAnsweredToTheAskingClientOnlyWithTheServersTimes();
    void cacheRangeIsMadeOffTheGuiThread();
    void answerThreadGivesWayToTheWakingGuiThread();
    void cacheRequestForNoChannelIsNotAnswered_data();
    void cacheRequestForNoChannelIsNotAnswered();
    void cacheAnswerKeepsFractionsAndTimesInTheClientsMemoryOnly();
    void serverHistoryChangeKeepsTheClientsPointsAndLiveOnesAppend();
    void lastValuePointCarriesTheServersTime_data();
    void lastValuePointCarriesTheServersTime();
    void answerWithListsOfUnequalLengthIsDropped_data();
    void answerWithListsOfUnequalLengthIsDropped();
    void rssiHistoryTakesTheNodeLogRowsOfTheRangeWithBothEnds();
    void longRssiHistoryComesAsTheFrameOfItsListsOfVariants();
    void longReadsLeaveOtherClientsServedAndComeOneAtATime();
    void connectionStatisticNeedsTheRightToEditConnections_data();
    void connectionStatisticNeedsTheRightToEditConnections();
};

void TestChannelCommands::cacheRangeIsAnsweredToTheAskingClientOnlyWithTheServersTimes()
{
    // The five values lie one second before the range, on its start, inside it, on its end and one
    // second after it. Three of them are expected, so both ends belong to the range.
    QVERIFY(storeValue(servedChannel, 1, QStringLiteral("2025-03-01 07:59:59"), 100));
    QVERIFY(storeValue(servedChannel, 2, QStringLiteral("2025-03-01 08:00:00"), 2150));
    QVERIFY(storeValue(servedChannel, 3, QStringLiteral("2025-03-01 09:30:17"), -460));
    QVERIFY(storeValue(servedChannel, 4, QStringLiteral("2025-03-01 10:00:00"), 3005));
    QVERIFY(storeValue(servedChannel, 5, QStringLiteral("2025-03-01 10:00:01"), 999));

    WirePeer asking, other;
    QVERIFY(connectAndLogin(asking, QStringLiteral("Оператор"), QStringLiteral("view1")));
    QVERIFY(connectAndLogin(other, QStringLiteral("Оператор"), QStringLiteral("view1")));
    // Drops what came during the login, so that the first frame taken below is the one that
    // matters.
    other.answers.clear();
    const uint from = seconds(QStringLiteral("2025-03-01 08:00:00"));
    const uint to = seconds(QStringLiteral("2025-03-01 10:00:00"));
    asking.send(request(QStringLiteral("ChGetCacheValue"),
                        {{"chID", servedChannel}, {"fromDT", from}, {"toDT", to}}));
    const QVariantMap answer = asking.takeAnswer(QStringLiteral("ChGetCacheValue"));
    QCOMPARE(answer.value("chID").toInt(), servedChannel);
    QCOMPARE(answer.value("fromDT").toUInt(), from);
    QCOMPARE(answer.value("toDT").toUInt(), to);
    QVariantList times;
    // Brought to one type, so that the comparison is about the numbers and not about the integer
    // type that came over the wire.
    for (const QVariant &t : answer.value("dataDT").toList())
        times << t.toULongLong();
    QCOMPARE(times,
             QVariantList(
                 {qulonglong(from), qulonglong(seconds("2025-03-01 09:30:17")), qulonglong(to)}));
    QCOMPARE(answer.value("valueDT").toList(), QVariantList({2150.0, -460.0, 3005.0}));

    // The other client's first frame is the answer to its own request.
    other.send(request(QStringLiteral("ChGetCacheValue"),
                       {{"chID", servedChannel}, {"fromDT", to + 1}, {"toDT", to + 1}}));
    const QList<QVariantMap> got = other.take(1);
    QCOMPARE(got.size(), 1);
    // An answer sent to every client would have put the first range, with its other start, in
    // front of this one. The range is the single second 10:00:01, where the fifth value lies.
    QCOMPARE(got.first().value("fromDT").toUInt(), to + 1);
    QCOMPARE(got.first().value("dataDT").toList().size(), 1);
}

// A long range is hundreds of thousands of points to put into the frame and compress: the
// answer is made on the answer thread, not in the GUI thread that received the request.
void TestChannelCommands::cacheRangeIsMadeOffTheGuiThread()
{
    // On a day of its own, so the values stored by the test before do not enter the range.
    QVERIFY(storeValue(servedChannel, 6, QStringLiteral("2025-03-03 08:00:00"), 4321));
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    // The job releases the first to say that it occupies the answer thread, and waits on the
    // second until the test lets it go.
    QSemaphore holding, held;
    QVERIFY(AnswerThread::run([&] {
        holding.release();
        held.acquire();
    }));
    // Without this wait the request could be served before the job has taken the thread, and the
    // check for silence would prove nothing.
    holding.acquire();
    // Let go also when a check fails, so that the thread does not hold the rest up.
    auto letGo = qScopeGuard([&held] { held.release(); });
    QSignalSpy read(&cacheProcessor, &CacheProcessor::sigCacheLoadForRemoteClientComplite);
    const uint at = seconds(QStringLiteral("2025-03-03 08:00:00"));
    peer.send(request(QStringLiteral("ChGetCacheValue"),
                      {{"chID", servedChannel}, {"fromDT", at}, {"toDT", at}}));
    // The reading itself is finished here though the answer thread is blocked, so only the making
    // of the answer is left waiting.
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
    // The range read is handed to the GUI thread; while the answer thread is busy, nothing
    // goes out.
    QElapsedTimer wait;
    wait.start();
    // The loop keeps the GUI thread working for 300 ms: an answer made in that thread would get
    // out and be seen by the peer. Sleeping instead would hold back server and peer alike.
    while (wait.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QVERIFY(peer.answers.isEmpty());
    // The thread is let go by hand on the next line, so the guard must not release the semaphore a
    // second time.
    letGo.dismiss();
    held.release();
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetCacheValue"));
    QCOMPARE(answer.value("valueDT").toList(), QVariantList({4321.0}));
}

void TestChannelCommands::answerThreadGivesWayToTheWakingGuiThread()
{
    // The long answers are compressed at a lower weight and in long turns, the GUI thread
    // serving the live values asks for short ones: waking, it takes the core from the answer
    // thread (or from a database server beside it) at once.
    QSemaphore done;
    // Written by the answer thread and read here only after the semaphore was acquired, which puts
    // the two accesses in order.
    QPair<int, quint64> answering;
    QVERIFY(AnswerThread::run([&] {
        answering = callingThreadTurns();
        done.release();
    }));
    QVERIFY(done.tryAcquire(1, 10000));
    const QPair<int, quint64> gui = callingThreadTurns();
    // Ten nice values below the program's own, whatever nice the program was started under.
    QCOMPARE(answering.first, qMin(19, gui.first + 10));
    // The 0 comes from a kernel that reports no turn length or from the fallback after a failed
    // call; the nice values have been checked by then.
    if (gui.second == 0)
        QSKIP("the kernel keeps no turn lengths of its own");
    // In nanoseconds: half a millisecond for the GUI thread against 20 milliseconds for the answer
    // thread.
    QCOMPARE(gui.second, quint64(500000));
    QCOMPARE(answering.second, quint64(20000000));
}

void TestChannelCommands::cacheRequestForNoChannelIsNotAnswered_data()
{
    QTest::addColumn<QVariant>("id");
    // An invalid variant means that the key is left out of the request altogether.
    QTest::newRow("missing") << QVariant();
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc"));
    // A well-formed number that no listed channel has.
    QTest::newRow("no object") << QVariant(98765);
}

void TestChannelCommands::cacheRequestForNoChannelIsNotAnswered()
{
    QFETCH(QVariant, id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    // The widest range the unsigned 32-bit seconds allow. It also starts at 0, so an answer to it
    // could not be mistaken for that of the second request, which starts at 1.
    QVariantMap refused {{"fromDT", 0u}, {"toDT", 4294967295u}};
    if (id.isValid())
        refused.insert(QStringLiteral("chID"), id);
    peer.send(request(QStringLiteral("ChGetCacheValue"), refused));
    // A request that is answered, sent after it: its answer is the first frame.
    peer.send(request(QStringLiteral("ChGetCacheValue"),
                      {{"chID", servedChannel}, {"fromDT", 1u}, {"toDT", 2u}}));
    const QList<QVariantMap> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("chID").toInt(), servedChannel);
    QCOMPARE(got.first().value("fromDT").toUInt(), 1u);
}

void TestChannelCommands::cacheAnswerKeepsFractionsAndTimesInTheClientsMemoryOnly()
{
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    // The serial number the server gave the peer, as its cache requests carry it.
    QSignalSpy remote(&cacheProcessor, &CacheProcessor::sigCacheLoadForRemoteClientComplite);
    peer.send(request(QStringLiteral("ChGetCacheValue"),
                      {{"chID", servedChannel}, {"fromDT", 3u}, {"toDT", 4u}}));
    QVERIFY(remote.wait(5000));
    // Takes this answer out of the way; the next one of the same name must be the one made by hand
    // below.
    QVERIFY(!peer.takeAnswer(QStringLiteral("ChGetCacheValue")).isEmpty());
    // A filled request of the cache for that client, with fractions, as the server's cache
    // thread reports it.
    const QDateTime from = local(QStringLiteral("2025-06-01 12:00:00"));
    const QDateTime to = local(QStringLiteral("2025-06-01 13:00:00"));
    Request filled = Request::create();
    filled->objectID = clientChannel;
    // Reuses the serial seen above: this is what directs the hand-made result to the peer.
    filled->clientSerial = remote.first().first().value<Request>()->clientSerial;
    filled->from = from;
    filled->to = to;
    // Whole seconds kept as doubles, the second point 61 seconds after the first. The stored
    // values are integers, so fractions have to be put in here by hand.
    filled->times = {double(from.toSecsSinceEpoch()), double(from.toSecsSinceEpoch() + 61)};
    filled->values = {2150.25, -0.5};
    getApplication()->onNewDataForRemoteClient(filled);
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetCacheValue"));
    QCOMPARE(answer.value("valueDT").toList(), QVariantList({2150.25, -0.5}));

    // The client takes it in.
    QSignalSpy updated(&client->channel, &IChannel::valueUpdated);
    ChannelCacheDTLoadPollCommand::instance().parseAnswer(answer);
    // Counted without waiting: the signal is sent before parseAnswer() returns.
    QCOMPARE(updated.count(), 1);
    using Points = QList<QPair<qint64, double>>;
    QCOMPARE(cacheRange(clientChannel, from, to),
             Points({{from.toSecsSinceEpoch(), 2150.25}, {from.toSecsSinceEpoch() + 61, -0.5}}));
    // An empty answer of a part of the range empties that part only.
    QVariantMap empty = answer;
    // The start moves to 60 seconds after the first point while the end stays. The point at 61
    // seconds lies in the emptied part and goes, the one at 0 lies before it and stays.
    empty.insert(QStringLiteral("fromDT"), uint(from.toSecsSinceEpoch() + 60));
    empty.insert(QStringLiteral("dataDT"), QVariantList());
    empty.insert(QStringLiteral("valueDT"), QVariantList());
    ChannelCacheDTLoadPollCommand::instance().parseAnswer(empty);
    QCOMPARE(updated.count(), 2);
    QCOMPARE(cacheRange(clientChannel, from, to), Points({{from.toSecsSinceEpoch(), 2150.25}}));
    // The points live in the cache alone; nothing was written to the value table under the
    // client's channel id.
    QCOMPARE(rows(QStringLiteral("channelvalues"), clientChannel), 0);

    // A request without a client is answered to nobody.
    filled->clientSerial = 0;
    getApplication()->onNewDataForRemoteClient(filled);
    getApplication()->onNewDataForRemoteClient({});
    peer.send(request(QStringLiteral("ChGetCacheValue"),
                      {{"chID", servedChannel}, {"fromDT", 5u}, {"toDT", 6u}}));
    const QList<QVariantMap> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("fromDT").toUInt(), 5u);
    // The client's channel is used by later tests too, which expect to find only their own points.
    CacheProcessor::clearAllCache();
}

void TestChannelCommands::serverHistoryChangeKeepsTheClientsPointsAndLiveOnesAppend()
{
    const QDateTime from = local(QStringLiteral("2025-08-01 10:00:00"));
    const QDateTime to = from.addSecs(3600);
    // The points are set at 60, 120, 180 and 240 seconds after this moment, all within the hour
    // that is asked for at the end.
    const qint64 s = from.toSecsSinceEpoch();
    // The server's points of the span a graph asked for.
    ChannelCacheDTLoadPollCommand::instance().parseAnswer(
        {{"answer", "ChGetCacheValue"},
         {"chID", clientChannel},
         {"fromDT", uint(s)},
         {"toDT", uint(to.toSecsSinceEpoch())},
         {"dataDT", QVariantList {qulonglong(s + 60), qulonglong(s + 120), qulonglong(s + 180)}},
         {"valueDT", QVariantList {2150.0, 2200.0, 2250.0}}});
    // The server's history changed behind the live values: what is held stays.
    ChannelCacheUpdateFromNetPollCommand::instance().parseAnswer(
        {{"answer", "ChNeedCacheUpdate"}, {"chID", clientChannel}});
    // A live value that went into the server's history is appended.
    ChannelLastValueFromNetPollCommand::instance().parseAnswer({{"answer", "ChLastValue"},
                                                                {"chID", clientChannel},
                                                                {"cache", true},
                                                                {"chValue", 2300},
                                                                {"chDT", uint(s + 240)}});
    const QList<QPair<qint64, double>> expected {
        {s + 60, 2150.0}, {s + 120, 2200.0}, {s + 180, 2250.0}, {s + 240, 2300.0}};
    // Had the notice of the changed history emptied the cache, only the live point at 240 seconds
    // would be left.
    QCOMPARE(cacheRange(clientChannel, from, to), expected);
    CacheProcessor::clearAllCache();
}

void TestChannelCommands::lastValuePointCarriesTheServersTime_data()
{
    QTest::addColumn<bool>("cache");
    QTest::addColumn<bool>("withServerTime");
    QTest::addColumn<bool>("heldAtServerTime");
    QTest::addColumn<bool>("heldAtClientTime");
    // The point goes to the time sent by the server even though the client's clock is two minutes
    // ahead.
    QTest::newRow("cached, server time") << true << true << true << false;
    // With no time in the answer the client's own clock is used, so the point lands at 10:02
    // instead of 10:00.
    QTest::newRow("cached, older server without a time") << true << false << false << true;
    // The channel still takes the value, but the cache gets no point at either time.
    QTest::newRow("not cached") << false << true << false << false;
}

void TestChannelCommands::lastValuePointCarriesTheServersTime()
{
    QFETCH(bool, cache);
    QFETCH(bool, withServerTime);
    QFETCH(bool, heldAtServerTime);
    QFETCH(bool, heldAtClientTime);
    const QDateTime serverTime = local(QStringLiteral("2025-07-01 10:00:00"));
    const QDateTime clientTime = local(QStringLiteral("2025-07-01 10:02:00"));

    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    QVariantMap answer;
    {
        // Holds the clock at 10:00:00 until the block ends, so the time in the answer can be
        // compared exactly.
        HeldClock clock(serverTime);
        served->channel.setValueRaw(1234);
        // No asking client is given, and yet the logged-in peer receives the answer: a live value
        // is not tied to a request of that peer.
        ChannelLastValueFromNetPollCommand::instance().parseRequest(
            {{"chID", servedChannel}, {"cache", cache}}, nullptr);
        answer = peer.takeAnswer(QStringLiteral("ChLastValue"));
    }
    QCOMPARE(answer.value("chValue").toInt(), 1234);
    QCOMPARE(answer.value("cache").toBool(), cache);
    QCOMPARE(answer.value("chDT").toUInt(), uint(serverTime.toSecsSinceEpoch()));

    // The client's copy of the channel takes it.
    answer.insert(QStringLiteral("chID"), clientChannel);
    if (!withServerTime)
        answer.remove(QStringLiteral("chDT"));
    {
        // Two minutes later than the server's time, so a point placed by the wrong clock shows up
        // at another second.
        HeldClock clock(clientTime);
        ChannelLastValueFromNetPollCommand::instance().parseAnswer(answer);
    }
    QCOMPARE(client->channel.getValue(), 1234);
    // From 09:50 to 10:12, wide enough for both possible times: a point at the wrong one is found
    // as well, not just missed at the right one.
    const QList<QPair<qint64, double>> held
        = cacheRange(clientChannel, serverTime.addSecs(-600), clientTime.addSecs(600));
    // Holds one point or none, since no data row sets both flags.
    QList<QPair<qint64, double>> expected;
    if (heldAtServerTime)
        expected.append({serverTime.toSecsSinceEpoch(), 1234.0});
    if (heldAtClientTime)
        expected.append({clientTime.toSecsSinceEpoch(), 1234.0});
    QCOMPARE(held, expected);
    QCOMPARE(rows(QStringLiteral("channelvalues"), clientChannel), 0);
    CacheProcessor::clearAllCache();
}

void TestChannelCommands::answerWithListsOfUnequalLengthIsDropped_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<QString>("logged");
    // In each row one list is shorter or longer than its partners: here two times stand against
    // one value. The channel in the logged text is clientChannel, which the test puts into the
    // answer.
    QTest::newRow("ChGetCacheValue") << "ChGetCacheValue"
                                     << QVariantMap {{"fromDT", 100u},
                                                     {"toDT", 200u},
                                                     {"dataDT", QVariantList {150u, 160u}},
                                                     {"valueDT", QVariantList {1.5}}}
                                     << "ChGetCacheValue of channel 702 dropped: 2 times, 1 values";
    QTest::newRow("ChGetRssi") << "ChGetRssi"
                               << QVariantMap {{"fromDT", 100u},
                                               {"toDT", 200u},
                                               {"dataDT", QVariantList {150u}},
                                               {"valRss", QVariantList {-70, -71}}}
                               << "ChGetRssi of channel 702 dropped: 1 times, 2 levels";
    // Only the last list is short, with two times for three days, so a check of the values alone
    // would let this answer pass.
    QTest::newRow("ChGetEasyReport")
        << "ChGetEasyReport"
        << QVariantMap {{"fromDT", "01.05.2025"},
                        {"time1", "08:00"},
                        {"time2", "20:00"},
                        {"v1", QVariantList {1, 2, 3}},
                        {"v2", QVariantList {1, 2, 3}},
                        {"t1", QVariantList {QTime(8, 0), QTime(8, 0), QTime(8, 0)}},
                        {"t2", QVariantList {QTime(20, 0), QTime(20, 0)}}}
        << "Error transfer data from server ";
}

void TestChannelCommands::answerWithListsOfUnequalLengthIsDropped()
{
    QFETCH(QString, command);
    QFETCH(QVariantMap, answer);
    QFETCH(QString, logged);
    IChannel &channel = client->channel;
    RssiHistory *record = channel.getRssiHistory();
    // Old content is put into both records first; otherwise a record that was emptied could not be
    // told from one that was never touched.
    record->times = {1.0};
    record->levels = {-50.0};
    EasyReportData *report = channel.getEasyReportData();
    EasyReportDay before;
    before.value1 = 42;
    report->days = {before};
    // All three signals are watched for every command, so a dropped answer cannot announce itself
    // through the wrong one either.
    QSignalSpy updated(&channel, &IChannel::valueUpdated);
    QSignalSpy rssiDone(&channel, &IChannel::cacheRssiComplite);
    QSignalSpy reportDone(&channel, &IChannel::cacheEasyReportReady);
    QtMessageRecorder messages;

    answer.insert(QStringLiteral("chID"), clientChannel);
    answer.insert(QStringLiteral("answer"), command);
    // Looked up by name, so that one test body serves all three commands.
    IPollServerCommand::findCommand(command)->parseAnswer(answer);

    QVERIFY2(messages.contains(logged), qPrintable(messages.texts().join(QLatin1Char('|'))));
    QCOMPARE(updated.count() + rssiDone.count() + reportDone.count(), 0);
    // The first 1000 seconds of the epoch include the whole answered range from 100 to 200, so a
    // point taken in from the longer list would be found.
    QCOMPARE(cacheRange(clientChannel, QDateTime::fromSecsSinceEpoch(0),
                        QDateTime::fromSecsSinceEpoch(1000)),
             (QList<QPair<qint64, double>>()));
    if (command == QLatin1String("ChGetRssi")) {
        // The record names the new range and holds nothing.
        QCOMPARE(record->from, QDateTime::fromSecsSinceEpoch(100));
        QCOMPARE(record->to, QDateTime::fromSecsSinceEpoch(200));
        QVERIFY(record->times.isEmpty() && record->levels.isEmpty());
    }
    // The report behaves differently from the signal record: it takes over the new start date but
    // keeps the days it had. The date is read as day, month, year, which makes it the 1st of May.
    if (command == QLatin1String("ChGetEasyReport")) {
        QCOMPARE(report->from, QDate(2025, 5, 1));
        QCOMPARE(daysText(report->days), QStringList {dayText(before)});
    }
}

void TestChannelCommands::rssiHistoryTakesTheNodeLogRowsOfTheRangeWithBothEnds()
{
    // dt, dtWrite (half a minute later), rssi.
    const QList<std::tuple<QString, int>> stored {{QStringLiteral("2025-02-10 05:59:59"), -90},
                                                  {QStringLiteral("2025-02-10 06:00:00"), -71},
                                                  {QStringLiteral("2025-02-10 06:30:00"), -64},
                                                  {QStringLiteral("2025-02-10 07:00:00"), -58},
                                                  {QStringLiteral("2025-02-10 07:00:01"), -95}};
    int id = 0;
    for (const auto &row : stored) {
        const QDateTime dt = local(std::get<0>(row));
        // A braced list is evaluated from left to right, so the id is raised first and logId then
        // gets the same number.
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO logchannelvalues(objectID, id, logId, "
                                             "dt, dtWrite, newValue, rssi) VALUES(?, ?, ?, ?, ?, "
                                             "?, ?)"),
                              {rssiChannel, ++id, id, dt, dt.addSecs(30), 100, std::get<1>(row)}));
    }
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    const uint from = seconds(QStringLiteral("2025-02-10 06:00:00"));
    const uint to = seconds(QStringLiteral("2025-02-10 07:00:00"));
    peer.send(request(QStringLiteral("ChGetRssi"),
                      {{"chID", rssiChannel}, {"fromDT", from}, {"toDT", to}}));
    QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetRssi"));
    QCOMPARE(answer.value("chID").toInt(), rssiChannel);
    QCOMPARE(answer.value("fromDT").toUInt(), from);
    QCOMPARE(answer.value("toDT").toUInt(), to);
    const QVariantList times = answer.value("dataDT").toList();
    const QVariantList levels = answer.value("valRss").toList();
    QCOMPARE(times.size(), levels.size());
    QList<QPair<uint, int>> pairs;
    for (int i = 0; i < times.size(); ++i)
        pairs.append({times.at(i).toUInt(), levels.at(i).toInt()});
    // Sorted here so that the check does not depend on the order in which the rows were read.
    std::sort(pairs.begin(), pairs.end());
    // Rows are chosen by dt but reported at dtWrite, half a minute later. The row at the end of
    // the range therefore comes back as to + 30, outside the range that was asked for.
    QCOMPARE(pairs,
             (QList<QPair<uint, int>>({{from + 30, -71}, {from + 1830, -64}, {to + 30, -58}})));

    // The client's record of its copy of the channel.
    answer.insert(QStringLiteral("chID"), clientChannel);
    QSignalSpy done(&client->channel, &IChannel::cacheRssiComplite);
    ChannelGetRssiHistoryFromNetPollCommand::instance().parseAnswer(answer);
    QCOMPARE(done.count(), 1);
    const RssiHistory *record = client->channel.getRssiHistory();
    QCOMPARE(record->channelId, clientChannel);
    QCOMPARE(record->from, QDateTime::fromSecsSinceEpoch(from));
    QCOMPARE(record->to, QDateTime::fromSecsSinceEpoch(to));
    QCOMPARE(record->times.size(), 3);
    // Compared with the answer as it came and not with the sorted pairs: the record keeps the
    // order of the answer.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(record->times.at(i), double(times.at(i).toUInt()));
        QCOMPARE(record->levels.at(i), double(levels.at(i).toInt()));
    }

    // A range without rows: two empty lists.
    peer.send(request(QStringLiteral("ChGetRssi"),
                      {{"chID", rssiChannel}, {"fromDT", to + 2}, {"toDT", to + 3600}}));
    answer = peer.takeAnswer(QStringLiteral("ChGetRssi"));
    // Asked separately because toList() of a missing key is an empty list too, and the two checks
    // below would pass without the lists.
    QVERIFY(answer.contains("dataDT") && answer.contains("valRss"));
    QVERIFY(answer.value("dataDT").toList().isEmpty());
    QVERIFY(answer.value("valRss").toList().isEmpty());
}

void TestChannelCommands::longRssiHistoryComesAsTheFrameOfItsListsOfVariants()
{
    // Readings of irregular times and levels, so that the compressed frame spans many
    // portions of the way out.
    const QDateTime first(QDate(2023, 3, 1), QTime(0, 0));
    const int rows = 30000;
    // A fixed start for the generator, so each run stores the same rows. The unsigned arithmetic
    // wraps around at 32 bits, which is well defined.
    quint32 noise = 7;
    // 2000 rows to a statement, 15 statements in all, instead of 30000 single inserts.
    for (int start = 0; start < rows; start += 2000) {
        QStringList values;
        for (int i = start; i < start + 2000; ++i) {
            noise = noise * 1103515245u + 12345u;
            // Ten minutes apart, with up to 299 seconds added. The write time adds up to 59 more,
            // 358 in all and less than 600, so both times rise from row to row and the order of
            // the rows is the same by either.
            const qint64 t = first.toSecsSinceEpoch() + qint64(i) * 600 + (noise >> 16) % 300;
            // %2 stands twice, as id and as logId, and arg() fills both. The numbers start at
            // 500000, clear of the few rows the test before stored for this channel, and the
            // levels run from -40 down to -119.
            values << QStringLiteral("(%1, %2, %2, FROM_UNIXTIME(%3), FROM_UNIXTIME(%4), 100, %5)")
                          .arg(rssiChannel)
                          .arg(500000 + i)
                          .arg(t)
                          .arg(t + (noise >> 8) % 60)
                          .arg(-40 - int((noise >> 20) % 80));
        }
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO `%1`.logchannelvalues (objectID, id, "
                                             "logId, dt, dtWrite, newValue, rssi) VALUES ")
                                  .arg(db->name())
                              + values.join(QLatin1Char(','))));
    }
    const uint from = uint(first.toSecsSinceEpoch());
    // 30000 steps of ten minutes are a little over 208 days, so 300 days take in all rows, while
    // the rows of 2025 stay outside.
    const uint to = uint(first.addDays(300).toSecsSinceEpoch());
    // The answer as a map of lists of variants: the times unsigned, the levels signed.
    QVector<double> readTimes;
    QVector<double> readLevels;
    QVERIFY(ChannelHistory::readRssiHistory(rssiChannel, QDateTime::fromSecsSinceEpoch(from),
                                            QDateTime::fromSecsSinceEpoch(to), readTimes,
                                            readLevels));
    // Fewer rows would make the expected frame and the received one agree on incomplete data.
    QCOMPARE(readTimes.size(), rows);
    QVariantList times;
    QVariantList levels;
    for (int i = 0; i < readTimes.size(); ++i) {
        times.append(uint(readTimes.at(i)));
        levels.append(int(readLevels.at(i)));
    }
    const QVariantMap expected {{QStringLiteral("answer"), QStringLiteral("ChGetRssi")},
                                {QStringLiteral("chID"), rssiChannel},
                                {QStringLiteral("fromDT"), from},
                                {QStringLiteral("toDT"), to},
                                {QStringLiteral("dataDT"), times},
                                {QStringLiteral("valRss"), levels}};
    // Built by the general packet encoder from a plain map. The server's answer has to match it
    // exactly, however it was put together.
    const QByteArray expectedFrame = encodeNetPacket(expected);
    // A condition of the test itself: a frame that fits into one or two portions would not show
    // whether sending goes on correctly from portion to portion.
    QVERIFY(expectedFrame.size() > 2 * netPacketPortionBytes);

    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    // The walk through the bytes below has to begin at the start of a frame, so what came during
    // the login is dropped.
    peer.received.clear();
    peer.send(request(QStringLiteral("ChGetRssi"),
                      {{"chID", rssiChannel}, {"fromDT", from}, {"toDT", to}}));
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetRssi"));
    QCOMPARE(answer.value("dataDT").toList().size(), rows);
    // The frame on the line, byte for byte, among whatever else came.
    QByteArray frame;
    // A frame has a 7-byte header: three bytes, then the length of the rest in four bytes, lowest
    // first. The bytes 0x10 0x27 0 0 give 10000 and so a step of 10007. The condition makes sure
    // that a whole header is there before it is read.
    for (int at = 0; at + 7 <= peer.received.size();) {
        const auto *size = reinterpret_cast<const uchar *>(peer.received.constData() + at + 3);
        const int length = 7 + int(size[0] | size[1] << 8 | size[2] << 16 | size[3] << 24);
        QByteArray one = peer.received.mid(at, length);
        // Copied before decoding, so that the bytes compared are those received, whatever
        // decodeNetPacket() does with its argument.
        const QByteArray candidate = one;
        if (decodeNetPacket(one).value("answer") == QLatin1String("ChGetRssi"))
            frame = candidate;
        at += length;
    }
    // The sizes come first because QCOMPARE prints both numbers when they differ, while the check
    // of the content only says that it failed.
    QCOMPARE(frame.size(), expectedFrame.size());
    QVERIFY(frame == expectedFrame);
}

void TestChannelCommands::longReadsLeaveOtherClientsServedAndComeOneAtATime()
{
    // Channel 736, one of the report channels. Its row exists already, but it has to be listed for
    // as long as the test runs.
    const int id = firstReportChannel + reportChannels - 4;
    QVERIFY(storeValue(id, 1, QStringLiteral("2024-06-01 08:00:00"), 7));
    ListedChannel listed(id);
    WirePeer asking;
    WirePeer other;
    QVERIFY(connectAndLogin(asking, QStringLiteral("Оператор"), QStringLiteral("view1")));
    QVERIFY(connectAndLogin(other, QStringLiteral("Оператор"), QStringLiteral("view1")));
    asking.answers.clear();
    other.answers.clear();
    // A year's report (two statements a day), then a radio-signal history and a short
    // report from the same client; meanwhile another client asks for the catalogue.
    const QVariantMap year {{"chID", id},       {"fromDT", "01.01.2024"}, {"toDT", "31.12.2024"},
                            {"Time1", "08:00"}, {"Time2", "20:00"},       {"maxDelta", 3600}};
    asking.send(request(QStringLiteral("ChGetEasyReport"), year));
    // Sent without a range and still expected to be answered; only its place among the answers is
    // checked.
    asking.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
    QVariantMap day = year;
    // Start and end on the same date make a report of one day, far quicker to read than the year
    // in front of it.
    day.insert(QStringLiteral("toDT"), QStringLiteral("01.01.2024"));
    asking.send(request(QStringLiteral("ChGetEasyReport"), day));
    other.send(request(QStringLiteral("ChLastValue"), {{"chID", servedChannel}}));

    // The other client is answered while the year is being read.
    QVERIFY(!other.waitForAnswer(QStringLiteral("ChLastValue")).isEmpty());
    // Holds because the other client's answer overtakes the year's report. If the reading kept the
    // server busy, the report would be finished first and already be here.
    QVERIFY(asking.answers.isEmpty());
    // The asking client gets its answers in the order it asked.
    const QList<QVariantMap> got = asking.take(3);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0).value("answer").toString(), QStringLiteral("ChGetEasyReport"));
    // 2024 is a leap year, so there are 366 days with both ends counted.
    QCOMPARE(got.at(0).value("v1").toList().size(), 366);
    // January to May of that year have 31 + 29 + 31 + 30 + 31 = 152 days, so counting from 0 the
    // 1st of June is at 152, where the stored 7 belongs.
    QCOMPARE(got.at(0).value("v1").toList().at(152).toInt(), 7);
    QCOMPARE(got.at(1).value("answer").toString(), QStringLiteral("ChGetRssi"));
    // The short report comes last although it could be read fastest: requests of one client do not
    // pass each other.
    QCOMPARE(got.at(2).value("answer").toString(), QStringLiteral("ChGetEasyReport"));
    QCOMPARE(got.at(2).value("v1").toList().size(), 1);
}

void TestChannelCommands::connectionStatisticNeedsTheRightToEditConnections_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("answered");
    // The two users differ in the flag that startServing() gave them through addUser(): only this
    // one has the role for editing connections.
    QTest::newRow("may edit connections") << "Связист"
                                          << "link2" << true;
    QTest::newRow("may only view") << "Оператор"
                                   << "view1" << false;
}

void TestChannelCommands::connectionStatisticNeedsTheRightToEditConnections()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, answered);
    ScriptedRig rig;
    rig.service.setId(4301);
    // Listed under 4301 so that the request can name it by objID.
    rig.service.addToTypeList();
    // The two amounts differ, so an answer with the directions swapped would be noticed: 1200 has
    // to come back as dwnl and 340 as upld.
    rig.comm->setStatistic(1200, 340, QDateTime::fromSecsSinceEpoch(1700000000),
                           QDateTime::fromSecsSinceEpoch(1700000500));
    // getSerialNumberList() gives access to the list itself, so the assignment replaces what the
    // dispatcher holds for the whole program.
    GsmDispatch::instance()->getSerialNumberList() = QStringList {"0123456789A", "ABCDEF01234"};

    WirePeer peer;
    QVERIFY(connectAndLogin(peer, user, password));
    peer.answers.clear();
    QtMessageRecorder messages;
    peer.send(request(QStringLiteral("ConnectionLoadStatistic"), {{"objID", 4301}}));
    // A request every user is answered, sent after it.
    peer.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
    // With the right both requests are answered and the statistic comes first. Without it a single
    // frame is awaited, and it has to be the answer to the second request.
    const QList<QVariantMap> got = peer.take(answered ? 2 : 1);
    QCOMPARE(got.size(), answered ? 2 : 1);
    if (answered) {
        const QVariantMap &answer = got.first();
        QCOMPARE(answer.value("answer").toString(), QStringLiteral("ConnectionLoadStatistic"));
        QCOMPARE(answer.value("objID").toInt(), 4301);
        QCOMPARE(answer.value("dwnl").toInt(), 1200);
        QCOMPARE(answer.value("upld").toInt(), 340);
        QCOMPARE(answer.value("snlist").toStringList(),
                 (QStringList {"0123456789A", "ABCDEF01234"}));
    } else {
        QCOMPARE(got.first().value("answer").toString(), QStringLiteral("ChGetRssi"));
        // The client is told nothing of the refusal; the trace of it is this message on the
        // server's side.
        QVERIFY(messages.contains(QStringLiteral("Connection statistic of 4301 refused")));
    }
    // The list must not keep the service, which is destroyed with the rig at the end of this
    // function.
    rig.service.removeFromTypeList();
}

VELTONIMAR_TEST_MAIN(TestChannelCommands)
#include "tst_channelcommands.moc"
