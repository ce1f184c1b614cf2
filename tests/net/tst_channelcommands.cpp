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

namespace {

// Channels of the serving workstation (their rows live in this test's database) and the
// client's copies of channels, whose own value table must stay empty. Ids 720 and up are the
// report channels, one per case.
constexpr int servedChannel = 701;
constexpr int clientChannel = 702;
constexpr int rssiChannel = 705;
constexpr int firstReportChannel = 720;
constexpr int reportChannels = 20;

QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

uint seconds(const QString &text)
{
    return uint(local(text).toSecsSinceEpoch());
}

QVariantMap request(const QString &name, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("request"), name);
    return map;
}

// A day of a report as "value@hh:mm:ss" per time of day, "-" where there is none.
QString dayText(const EasyReportDay &day)
{
    auto half = [](int value, const QTime &time) {
        return value == EasyReportDay::noValue
            ? QStringLiteral("-")
            : QStringLiteral("%1@%2").arg(value).arg(time.toString(QStringLiteral("hh:mm:ss")));
    };
    return half(day.value1, day.time1) + QLatin1Char(' ') + half(day.value2, day.time2);
}

QStringList daysText(const QVector<EasyReportDay> &days)
{
    QStringList texts;
    for (const EasyReportDay &day : days)
        texts << dayText(day);
    return texts;
}

EasyReportRequest reportRequest(int id, const QDate &from, const QDate &to, const QTime &time1,
                                const QTime &time2, int maxDelta)
{
    EasyReportRequest request;
    request.channelId = id;
    request.dateFrom = from;
    request.dateTo = to;
    request.time1 = time1;
    request.time2 = time2;
    request.maxDelta = maxDelta;
    return request;
}

// The calling thread's nice value and the length of its turns on the processor as the kernel
// reports them (0 where it keeps none of its own).
QPair<int, quint64> callingThreadTurns()
{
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
    const pid_t thread = pid_t(syscall(SYS_gettid));
    if (syscall(SYS_sched_getattr, thread, &attributes, unsigned(sizeof(attributes)), 0u) != 0)
        return {getpriority(PRIO_PROCESS, id_t(thread)), 0};
    return {attributes.nice, attributes.runtime};
}

// A channel of the workstation's channel list for as long as it lives.
class ListedChannel
{
public:
    explicit ListedChannel(int id)
    {
        channel.setId(id);
        channel.addToTypeList();
    }
    ~ListedChannel() { channel.removeFromTypeList(); }
    IChannel channel;
};

} // namespace

class TestChannelCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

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
    void reportDaysTakeTheNearestReadingWithinTheWindow_data();
    void reportDaysTakeTheNearestReadingWithinTheWindow();
    void servedReportIsTheNearestReadingOfEachWindow_data();
    void servedReportIsTheNearestReadingOfEachWindow();
    void reportAcrossClockChangesTakesTheNearestReadingOfEachWindow_data();
    void reportAcrossClockChangesTakesTheNearestReadingOfEachWindow();
    void reportSpanIsCappedAt366Days();
    void reportIsReadOnTheCacheThread();
    void reportOverTheNetworkSendsTimesOfDayWithoutSeconds();
    void reportWindowOverAnHourIsRefused_data();
    void reportWindowOverAnHourIsRefused();
    void longReadsLeaveOtherClientsServedAndComeOneAtATime();
    void connectionStatisticNeedsTheRightToEditConnections_data();
    void connectionStatisticNeedsTheRightToEditConnections();

private:
    User *addUser(const QString &name, const QString &password, bool editConnections);
    // A logged-in peer of the poll server.
    bool connectAndLogin(WirePeer &peer, const QString &user, const QString &password);
    int rows(const QString &table, int channel) const;
    // The points the value cache gives for the range, by the local signal.
    QList<QPair<qint64, double>> cacheRange(int channel, const QDateTime &from,
                                            const QDateTime &to) const;
    bool storeValue(int channel, int id, const QString &dt, int value) const
    {
        return db->adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                            "VALUES(?, ?, ?, ?)"),
                             {channel, id, local(dt), value});
    }
    quint16 port() const { return quint16(PollServer::instance()->listeningPort()); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ListedChannel> served;
    std::unique_ptr<ListedChannel> client;
    std::unique_ptr<ListedChannel> rssi;
};

void TestChannelCommands::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Lk3Jh6Gf9Ds2Фa5Sd8Fg1H");
    values.scramblerSeed = 0x5A2B;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = QStringLiteral("141421");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("channelcommands")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    DBConnector::instance()->setConnected(true);
    for (int id : {servedChannel, clientChannel, rssiChannel})
        QVERIFY(insertObjectRow(*db, id, "channel_humidity"));
    for (int id = firstReportChannel; id < firstReportChannel + reportChannels; ++id)
        QVERIFY(insertObjectRow(*db, id, "channel_humidity"));
    served = std::make_unique<ListedChannel>(servedChannel);
    client = std::make_unique<ListedChannel>(clientChannel);
    rssi = std::make_unique<ListedChannel>(rssiChannel);

    AnonimousUser::registerGuest();
    QVERIFY(addUser(QStringLiteral("Оператор"), QStringLiteral("view1"), false));
    QVERIFY(addUser(QStringLiteral("Связист"), QStringLiteral("link2"), true));
    getApplication()->addObject(PollServer::instance());
    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
    CacheProcessor::start();
}

void TestChannelCommands::cleanup()
{
    // The peers of a test are gone with it; the next test counts its own connections.
    QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 0, 5000);
}

void TestChannelCommands::cleanupTestCase()
{
    CacheProcessor::stop();
    PollServer::instance()->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    served.reset();
    client.reset();
    rssi.reset();
    User::logout();
}

User *TestChannelCommands::addUser(const QString &name, const QString &password,
                                   bool editConnections)
{
    return addServedUser(name, password, [editConnections](User *user) {
        user->setEditConnectionRole(editConnections);
    });
}

bool TestChannelCommands::connectAndLogin(WirePeer &peer, const QString &user,
                                          const QString &password)
{
    return peer.connectTo(port())
        && peer.login(user, password).value(QStringLiteral("result")).toString()
        == QLatin1String("complete");
}

int TestChannelCommands::rows(const QString &table, int channel) const
{
    const QList<QVariantMap> found = db->adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE objectID = ?").arg(table), {channel});
    return found.isEmpty() ? -1 : found.first().value(QStringLiteral("n")).toInt();
}

QList<QPair<qint64, double>> TestChannelCommands::cacheRange(int channel, const QDateTime &from,
                                                             const QDateTime &to) const
{
    Request r = Request::create();
    r->objectID = channel;
    r->from = from;
    r->to = to;
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::getDataFromCache(r);
    QList<QPair<qint64, double>> points;
    for (int round = 0; round < 50; ++round) {
        for (const QList<QVariant> &args : qAsConst(spy)) {
            if (args.first().value<Request>() == r) {
                QMutexLocker lock(&r->mutex);
                for (int i = 0; i < r->times.size(); ++i)
                    points.append({qint64(r->times.at(i)), r->values.at(i)});
                return points;
            }
        }
        spy.wait(200);
    }
    points.append({-1, -1});
    return points;
}

void TestChannelCommands::cacheRangeIsAnsweredToTheAskingClientOnlyWithTheServersTimes()
{
    QVERIFY(storeValue(servedChannel, 1, QStringLiteral("2025-03-01 07:59:59"), 100));
    QVERIFY(storeValue(servedChannel, 2, QStringLiteral("2025-03-01 08:00:00"), 2150));
    QVERIFY(storeValue(servedChannel, 3, QStringLiteral("2025-03-01 09:30:17"), -460));
    QVERIFY(storeValue(servedChannel, 4, QStringLiteral("2025-03-01 10:00:00"), 3005));
    QVERIFY(storeValue(servedChannel, 5, QStringLiteral("2025-03-01 10:00:01"), 999));

    WirePeer asking, other;
    QVERIFY(connectAndLogin(asking, QStringLiteral("Оператор"), QStringLiteral("view1")));
    QVERIFY(connectAndLogin(other, QStringLiteral("Оператор"), QStringLiteral("view1")));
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
    QCOMPARE(got.first().value("fromDT").toUInt(), to + 1);
    QCOMPARE(got.first().value("dataDT").toList().size(), 1);
}

// A long range is hundreds of thousands of points to put into the frame and compress: the
// answer is made on the answer thread, not in the GUI thread that received the request.
void TestChannelCommands::cacheRangeIsMadeOffTheGuiThread()
{
    QVERIFY(storeValue(servedChannel, 6, QStringLiteral("2025-03-03 08:00:00"), 4321));
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    QSemaphore holding, held;
    QVERIFY(AnswerThread::run([&] {
        holding.release();
        held.acquire();
    }));
    holding.acquire();
    // Let go also when a check fails, so that the thread does not hold the rest up.
    auto letGo = qScopeGuard([&held] { held.release(); });
    QSignalSpy read(&cacheProcessor, &CacheProcessor::sigCacheLoadForRemoteClientComplite);
    const uint at = seconds(QStringLiteral("2025-03-03 08:00:00"));
    peer.send(request(QStringLiteral("ChGetCacheValue"),
                      {{"chID", servedChannel}, {"fromDT", at}, {"toDT", at}}));
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
    // The range read is handed to the GUI thread; while the answer thread is busy, nothing
    // goes out.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QVERIFY(peer.answers.isEmpty());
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
    QPair<int, quint64> answering;
    QVERIFY(AnswerThread::run([&] {
        answering = callingThreadTurns();
        done.release();
    }));
    QVERIFY(done.tryAcquire(1, 10000));
    const QPair<int, quint64> gui = callingThreadTurns();
    // Ten nice values below the program's own, whatever nice the program was started under.
    QCOMPARE(answering.first, qMin(19, gui.first + 10));
    if (gui.second == 0)
        QSKIP("the kernel keeps no turn lengths of its own");
    QCOMPARE(gui.second, quint64(500000));
    QCOMPARE(answering.second, quint64(20000000));
}

void TestChannelCommands::cacheRequestForNoChannelIsNotAnswered_data()
{
    QTest::addColumn<QVariant>("id");
    QTest::newRow("missing") << QVariant();
    QTest::newRow("zero") << QVariant(0);
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc"));
    QTest::newRow("no object") << QVariant(98765);
}

void TestChannelCommands::cacheRequestForNoChannelIsNotAnswered()
{
    QFETCH(QVariant, id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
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
    QVERIFY(!peer.takeAnswer(QStringLiteral("ChGetCacheValue")).isEmpty());
    // A filled request of the cache for that client, with fractions, as the server's cache
    // thread reports it.
    const QDateTime from = local(QStringLiteral("2025-06-01 12:00:00"));
    const QDateTime to = local(QStringLiteral("2025-06-01 13:00:00"));
    Request filled = Request::create();
    filled->objectID = clientChannel;
    filled->clientSerial = remote.first().first().value<Request>()->clientSerial;
    filled->from = from;
    filled->to = to;
    filled->times = {double(from.toSecsSinceEpoch()), double(from.toSecsSinceEpoch() + 61)};
    filled->values = {2150.25, -0.5};
    getApplication()->onNewDataForRemoteClient(filled);
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetCacheValue"));
    QCOMPARE(answer.value("valueDT").toList(), QVariantList({2150.25, -0.5}));

    // The client takes it in.
    QSignalSpy updated(&client->channel, &IChannel::valueUpdated);
    ChannelCacheDTLoadPollCommand::instance().parseAnswer(answer);
    QCOMPARE(updated.count(), 1);
    using Points = QList<QPair<qint64, double>>;
    QCOMPARE(cacheRange(clientChannel, from, to),
             Points({{from.toSecsSinceEpoch(), 2150.25}, {from.toSecsSinceEpoch() + 61, -0.5}}));
    // An empty answer of a part of the range empties that part only.
    QVariantMap empty = answer;
    empty.insert(QStringLiteral("fromDT"), uint(from.toSecsSinceEpoch() + 60));
    empty.insert(QStringLiteral("dataDT"), QVariantList());
    empty.insert(QStringLiteral("valueDT"), QVariantList());
    ChannelCacheDTLoadPollCommand::instance().parseAnswer(empty);
    QCOMPARE(updated.count(), 2);
    QCOMPARE(cacheRange(clientChannel, from, to), Points({{from.toSecsSinceEpoch(), 2150.25}}));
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
    CacheProcessor::clearAllCache();
}

void TestChannelCommands::serverHistoryChangeKeepsTheClientsPointsAndLiveOnesAppend()
{
    const QDateTime from = local(QStringLiteral("2025-08-01 10:00:00"));
    const QDateTime to = from.addSecs(3600);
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
    QCOMPARE(cacheRange(clientChannel, from, to), expected);
    CacheProcessor::clearAllCache();
}

void TestChannelCommands::lastValuePointCarriesTheServersTime_data()
{
    QTest::addColumn<bool>("cache");
    QTest::addColumn<bool>("withServerTime");
    QTest::addColumn<bool>("heldAtServerTime");
    QTest::addColumn<bool>("heldAtClientTime");
    QTest::newRow("cached, server time") << true << true << true << false;
    QTest::newRow("cached, older server without a time") << true << false << false << true;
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
        HeldClock clock(serverTime);
        served->channel.setValueRaw(1234);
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
        HeldClock clock(clientTime);
        ChannelLastValueFromNetPollCommand::instance().parseAnswer(answer);
    }
    QCOMPARE(client->channel.getValue(), 1234);
    const QList<QPair<qint64, double>> held
        = cacheRange(clientChannel, serverTime.addSecs(-600), clientTime.addSecs(600));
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
    record->times = {1.0};
    record->levels = {-50.0};
    EasyReportData *report = channel.getEasyReportData();
    EasyReportDay before;
    before.value1 = 42;
    report->days = {before};
    QSignalSpy updated(&channel, &IChannel::valueUpdated);
    QSignalSpy rssiDone(&channel, &IChannel::cacheRssiComplite);
    QSignalSpy reportDone(&channel, &IChannel::cacheEasyReportReady);
    QtMessageRecorder messages;

    answer.insert(QStringLiteral("chID"), clientChannel);
    answer.insert(QStringLiteral("answer"), command);
    IPollServerCommand::findCommand(command)->parseAnswer(answer);

    QVERIFY2(messages.contains(logged), qPrintable(messages.texts().join(QLatin1Char('|'))));
    QCOMPARE(updated.count() + rssiDone.count() + reportDone.count(), 0);
    QCOMPARE(cacheRange(clientChannel, QDateTime::fromSecsSinceEpoch(0),
                        QDateTime::fromSecsSinceEpoch(1000)),
             (QList<QPair<qint64, double>>()));
    if (command == QLatin1String("ChGetRssi")) {
        // The record names the new range and holds nothing.
        QCOMPARE(record->from, QDateTime::fromSecsSinceEpoch(100));
        QCOMPARE(record->to, QDateTime::fromSecsSinceEpoch(200));
        QVERIFY(record->times.isEmpty() && record->levels.isEmpty());
    }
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
    std::sort(pairs.begin(), pairs.end());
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
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(record->times.at(i), double(times.at(i).toUInt()));
        QCOMPARE(record->levels.at(i), double(levels.at(i).toInt()));
    }

    // A range without rows: two empty lists.
    peer.send(request(QStringLiteral("ChGetRssi"),
                      {{"chID", rssiChannel}, {"fromDT", to + 2}, {"toDT", to + 3600}}));
    answer = peer.takeAnswer(QStringLiteral("ChGetRssi"));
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
    quint32 noise = 7;
    for (int start = 0; start < rows; start += 2000) {
        QStringList values;
        for (int i = start; i < start + 2000; ++i) {
            noise = noise * 1103515245u + 12345u;
            const qint64 t = first.toSecsSinceEpoch() + qint64(i) * 600 + (noise >> 16) % 300;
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
    const uint to = uint(first.addDays(300).toSecsSinceEpoch());
    // The answer as a map of lists of variants: the times unsigned, the levels signed.
    QVector<double> readTimes;
    QVector<double> readLevels;
    QVERIFY(ChannelHistory::readRssiHistory(rssiChannel, QDateTime::fromSecsSinceEpoch(from),
                                            QDateTime::fromSecsSinceEpoch(to), readTimes,
                                            readLevels));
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
    const QByteArray expectedFrame = encodeNetPacket(expected);
    QVERIFY(expectedFrame.size() > 2 * netPacketPortionBytes);

    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.received.clear();
    peer.send(request(QStringLiteral("ChGetRssi"),
                      {{"chID", rssiChannel}, {"fromDT", from}, {"toDT", to}}));
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetRssi"));
    QCOMPARE(answer.value("dataDT").toList().size(), rows);
    // The frame on the line, byte for byte, among whatever else came.
    QByteArray frame;
    for (int at = 0; at + 7 <= peer.received.size();) {
        const auto *size = reinterpret_cast<const uchar *>(peer.received.constData() + at + 3);
        const int length = 7 + int(size[0] | size[1] << 8 | size[2] << 16 | size[3] << 24);
        QByteArray one = peer.received.mid(at, length);
        const QByteArray candidate = one;
        if (decodeNetPacket(one).value("answer") == QLatin1String("ChGetRssi"))
            frame = candidate;
        at += length;
    }
    QCOMPARE(frame.size(), expectedFrame.size());
    QVERIFY(frame == expectedFrame);
}

void TestChannelCommands::reportDaysTakeTheNearestReadingWithinTheWindow_data()
{
    QTest::addColumn<QStringList>("readings"); // "yyyy-MM-dd hh:mm:ss=value", in stored order
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QTime>("time1");
    QTest::addColumn<QTime>("time2");
    QTest::addColumn<int>("maxDelta");
    QTest::addColumn<QStringList>("days");

    const QDate day(2025, 4, 10);
    const QTime eight(8, 0);
    const QTime twenty(20, 0);
    QTest::newRow("exactly maxDelta away counts, a second further does not")
        << QStringList {"2025-04-10 07:50:00=11", "2025-04-10 20:10:01=22"} << day << day << eight
        << twenty << 600 << QStringList {"11@07:50:00 -"};
    QTest::newRow("the nearest reading wins")
        << QStringList {"2025-04-10 07:52:00=1", "2025-04-10 08:01:00=2", "2025-04-10 08:09:00=3",
                        "2025-04-10 19:58:00=4", "2025-04-10 20:03:00=5"}
        << day << day << eight << twenty << 600 << QStringList {"2@08:01:00 4@19:58:00"};
    QTest::newRow("of equally near readings the one stored first")
        << QStringList {"2025-04-10 08:05:00=31", "2025-04-10 07:55:00=32",
                        "2025-04-10 19:55:00=41", "2025-04-10 20:05:00=42"}
        << day << day << eight << twenty << 600 << QStringList {"31@08:05:00 41@19:55:00"};
    QTest::newRow("a target at midnight takes the day before")
        << QStringList {"2025-04-09 23:50:00=51", "2025-04-10 12:00:00=52"} << day << day
        << QTime(0, 0) << QTime(12, 0) << 900 << QStringList {"51@23:50:00 52@12:00:00"};
    QTest::newRow("maxDelta 0 takes the exact second only")
        << QStringList {"2025-04-10 08:00:01=62", "2025-04-10 08:00:00=61",
                        "2025-04-10 20:00:01=63"}
        << day << day << eight << twenty << 0 << QStringList {"61@08:00:00 -"};
    QTest::newRow("a negative maxDelta finds nothing")
        << QStringList {"2025-04-10 08:00:00=71", "2025-04-10 20:00:00=72"} << day << day << eight
        << twenty << -1 << QStringList {"- -"};
    QTest::newRow("days in date order, a day without readings shows the gap")
        << QStringList {"2025-04-12 08:00:00=83", "2025-04-10 08:00:00=81",
                        "2025-04-10 20:00:00=82"}
        << day << day.addDays(2) << eight << twenty << 60
        << QStringList {"81@08:00:00 82@20:00:00", "- -", "83@08:00:00 -"};
    QTest::newRow("to before from gives no day")
        << QStringList {"2025-04-10 08:00:00=91"} << day << day.addDays(-1) << eight << twenty
        << 600 << QStringList();
    QTest::newRow("seconds of the time of day count locally")
        << QStringList {"2025-04-10 08:00:00=95", "2025-04-10 08:00:50=96"} << day << day
        << QTime(8, 0, 30) << twenty << 600 << QStringList {"96@08:00:50 -"};
    QTest::newRow("one reading nearest to both times counts for both")
        << QStringList {"2025-04-10 08:05:00=101", "2025-04-10 07:40:00=102"} << day << day << eight
        << QTime(8, 10) << 600 << QStringList {"101@08:05:00 101@08:05:00"};
    QTest::newRow("windows across midnight, of the day before and the day after")
        << QStringList {"2025-04-10 23:50:00=111", "2025-04-11 00:10:00=112"} << day
        << day.addDays(1) << QTime(0, 30) << QTime(23, 30) << 3600
        << QStringList {"- 111@23:50:00", "112@00:10:00 -"};
    QTest::newRow("a second time before the first")
        << QStringList {"2025-04-10 08:00:00=121", "2025-04-10 20:00:00=122"} << day << day
        << twenty << eight << 60 << QStringList {"122@20:00:00 121@08:00:00"};
}

void TestChannelCommands::reportDaysTakeTheNearestReadingWithinTheWindow()
{
    QFETCH(QStringList, readings);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QTime, time1);
    QFETCH(QTime, time2);
    QFETCH(int, maxDelta);
    QFETCH(QStringList, days);
    static int next = firstReportChannel;
    const int id = next++;
    QVERIFY(id < firstReportChannel + reportChannels);
    int rowId = 0;
    for (const QString &reading : readings) {
        const QStringList parts = reading.split(QLatin1Char('='));
        QVERIFY(storeValue(id, ++rowId, parts.at(0), parts.at(1).toInt()));
    }
    ListedChannel listed(id);
    const EasyReportRequest request = reportRequest(id, from, to, time1, time2, maxDelta);
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    EasyReportData *record = listed.channel.getEasyReportData();
    // Twice: the second run replaces the days of the first.
    for (int run = 1; run <= 2; ++run) {
        listed.channel.getEasyReportValues(request);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), run, 10000);
        QCOMPARE(ready.last().first().toInt(), id);
        QCOMPARE(record->channelId, id);
        QCOMPARE(record->from, from);
        QCOMPARE(record->time1, time1);
        QCOMPARE(record->time2, time2);
        QCOMPARE(daysText(record->days), days);
    }
}

void TestChannelCommands::servedReportIsTheNearestReadingOfEachWindow_data()
{
    QTest::addColumn<QString>("time1");
    QTest::addColumn<QString>("time2");
    QTest::addColumn<int>("maxDelta");
    QTest::newRow("08:00 and 20:00 within an hour") << "08:00"
                                                    << "20:00" << 3600;
    QTest::newRow("windows across midnight") << "00:00"
                                             << "23:30" << 3600;
    QTest::newRow("overlapping windows of one day") << "08:00"
                                                    << "08:30" << 1800;
    QTest::newRow("the exact second only") << "12:00"
                                           << "12:00" << 0;
}

void TestChannelCommands::servedReportIsTheNearestReadingOfEachWindow()
{
    QFETCH(QString, time1);
    QFETCH(QString, time2);
    QFETCH(int, maxDelta);
    // Forty days of readings at irregular times, some at the same second (the one stored
    // first counts), some on whole minutes, and days without any; stored once for all rows.
    const int id = firstReportChannel + reportChannels - 5;
    const QDate from(2025, 2, 20);
    const QDate to(2025, 3, 31);
    if (rows(QStringLiteral("channelvalues"), id) == 0) {
        quint32 noise = 11;
        QDateTime at(from.addDays(-1), QTime(22, 0));
        QStringList values;
        for (int rowId = 1; at.date() <= to.addDays(1); ++rowId) {
            values << QStringLiteral("(%1, %2, '%3', %4)")
                          .arg(id)
                          .arg(rowId)
                          .arg(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                          .arg(int(noise >> 20) % 3000);
            noise = noise * 1103515245u + 12345u;
            const int step = (noise >> 16) % 7 == 0 ? 0
                : (noise >> 16) % 5 == 0            ? 60
                                                    : 1 + int((noise >> 8) % 1700);
            at = at.addSecs(step);
            if (at.date().day() == 3 || at.date().day() == 17)
                at = QDateTime(at.date().addDays(1), QTime(2, 0));
        }
        // Readings at a target's second, twice, and at the ends of windows.
        values << QStringLiteral("(%1, 900001, '2025-03-05 12:00:00', 4001)").arg(id)
               << QStringLiteral("(%1, 900000, '2025-03-05 12:00:00', 4002)").arg(id)
               << QStringLiteral("(%1, 900002, '2025-03-03 07:00:00', 4003)").arg(id)
               << QStringLiteral("(%1, 900003, '2025-03-03 21:00:00', 4004)").arg(id)
               << QStringLiteral("(%1, 900004, '2025-03-17 07:29:59', 4005)").arg(id);
        QVERIFY(db->adminExec(
            QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) VALUES ")
            + values.join(QLatin1Char(','))));
    }
    // What each window gives, one statement per time of day as a reading of the window.
    const auto nearest = [&](const QDate &day, const QString &time) {
        const QDateTime target(day, QTime::fromString(time, QStringLiteral("hh:mm")));
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        const QList<QVariantMap> found = db->adminQuery(
            QStringLiteral("SELECT newValue, TIME_FORMAT(dt, '%H:%i:%s') AS t FROM channelvalues "
                           "WHERE objectID = ? AND dt >= ? AND dt <= ? ORDER BY "
                           "ABS(TIMESTAMPDIFF(SECOND, ?, dt)), id LIMIT 1"),
            {id, target.addSecs(-maxDelta).toString(format),
             target.addSecs(maxDelta).toString(format), target.toString(format)});
        return found.isEmpty() ? QStringLiteral("-")
                               : QStringLiteral("%1@%2")
                                     .arg(found.first().value("newValue").toInt())
                                     .arg(found.first().value("t").toString());
    };
    QStringList expected;
    for (QDate day = from; day <= to; day = day.addDays(1))
        expected << nearest(day, time1) + QLatin1Char(' ') + nearest(day, time2);

    ListedChannel listed(id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.send(request(QStringLiteral("ChGetEasyReport"),
                      {{"chID", id},
                       {"fromDT", from.toString(QStringLiteral("dd.MM.yyyy"))},
                       {"toDT", to.toString(QStringLiteral("dd.MM.yyyy"))},
                       {"Time1", time1},
                       {"Time2", time2},
                       {"maxDelta", maxDelta}}));
    const QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    const QVariantList v1 = answer.value("v1").toList();
    const QVariantList v2 = answer.value("v2").toList();
    const QVariantList t1 = answer.value("t1").toList();
    const QVariantList t2 = answer.value("t2").toList();
    QCOMPARE(v1.size(), expected.size());
    QCOMPARE(v2.size(), v1.size());
    QCOMPARE(t1.size(), v1.size());
    QCOMPARE(t2.size(), v1.size());
    QStringList served;
    for (int i = 0; i < v1.size(); ++i) {
        EasyReportDay day;
        day.value1 = v1.at(i).toInt();
        day.value2 = v2.at(i).toInt();
        day.time1 = t1.at(i).toTime();
        day.time2 = t2.at(i).toTime();
        served << dayText(day);
    }
    QCOMPARE(served, expected);
    // Windows without readings are among them.
    QVERIFY(served.join(QLatin1Char(' ')).split(QLatin1Char(' ')).contains(QStringLiteral("-")));
}

void TestChannelCommands::reportAcrossClockChangesTakesTheNearestReadingOfEachWindow_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QTime>("time1");
    QTest::addColumn<QTime>("time2");
    // 02:30 is missing on 30 March; the windows of an hour around the times cross the changes.
    QTest::newRow("summer time begins") << QDate(2025, 3, 29) << QTime(2, 30) << QTime(1, 45);
    QTest::newRow("summer time ends") << QDate(2025, 10, 25) << QTime(3, 15) << QTime(1, 45);
}

void TestChannelCommands::reportAcrossClockChangesTakesTheNearestReadingOfEachWindow()
{
    QFETCH(QDate, from);
    QFETCH(QTime, time1);
    QFETCH(QTime, time2);
    // In Berlin the clock goes from 02:00 to 03:00 on 30 March 2025 and from 03:00 back to
    // 02:00 on 26 October 2025.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray zone = qgetenv("TZ");
    const auto restoreZone = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const int id = firstReportChannel + reportChannels - 6;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Readings about every ten minutes of real time around both changes, stored as the time
    // of the wall clock; none in the hour that comes twice, whose stored times would not say
    // which of the two they were.
    if (rows(QStringLiteral("channelvalues"), id) == 0) {
        QStringList values;
        int rowId = 0;
        const QDateTime twiceFrom(QDate(2025, 10, 26), QTime(0, 0), Qt::UTC);
        const QDateTime twiceTo(QDate(2025, 10, 26), QTime(2, 0), Qt::UTC);
        for (const QDate &day : {QDate(2025, 3, 29), QDate(2025, 10, 25)}) {
            const QDateTime end = QDateTime(day, QTime(0, 0)).addDays(3);
            for (QDateTime at(day, QTime(0, 0)); at < end; at = at.addSecs(600 + rowId % 7 * 13)) {
                ++rowId;
                if (at >= twiceFrom && at < twiceTo)
                    continue;
                values << QStringLiteral("(%1, %2, '%3', %4)")
                              .arg(id)
                              .arg(rowId)
                              .arg(at.toString(format))
                              .arg(rowId % 1000);
            }
        }
        QVERIFY(db->adminExec(
            QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) VALUES ")
            + values.join(QLatin1Char(','))));
    }
    const QDate to = from.addDays(2);
    const int maxDelta = 3600;
    // Each window read by itself: the rows between the times of the wall clock an hour either
    // side, the nearest by real time, of equally near ones the one stored first.
    const auto nearest = [&](const QDateTime &target) {
        if (!target.isValid())
            return QStringLiteral("-");
        const QList<QVariantMap> rows = db->adminQuery(
            QStringLiteral("SELECT id, dt, newValue FROM channelvalues WHERE objectID = ? AND "
                           "dt >= ? AND dt <= ?"),
            {id, target.addSecs(-maxDelta).toString(format),
             target.addSecs(maxDelta).toString(format)});
        qint64 best = -1;
        qint64 bestId = 0;
        QString found = QStringLiteral("-");
        for (const QVariantMap &row : rows) {
            const QDateTime dt = row.value("dt").toDateTime();
            if (!dt.isValid())
                continue;
            const qint64 distance = qAbs(dt.toSecsSinceEpoch() - target.toSecsSinceEpoch());
            const qint64 rowNumber = row.value("id").toLongLong();
            if (best < 0 || distance < best || (distance == best && rowNumber < bestId)) {
                best = distance;
                bestId = rowNumber;
                found = QStringLiteral("%1@%2")
                            .arg(row.value("newValue").toInt())
                            .arg(dt.time().toString(QStringLiteral("hh:mm:ss")));
            }
        }
        return found;
    };
    QStringList expected;
    for (int i = 0; i <= from.daysTo(to); ++i) {
        expected << nearest(QDateTime(from, time1).addDays(i)) + QLatin1Char(' ')
                + nearest(QDateTime(from, time2).addDays(i));
    }

    ListedChannel listed(id);
    const EasyReportRequest request = reportRequest(id, from, to, time1, time2, maxDelta);
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    listed.channel.getEasyReportValues(request);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    const QStringList days = daysText(listed.channel.getEasyReportData()->days);
    QCOMPARE(days, expected);
    // The day of the change has readings in its windows.
    QVERIFY(days.at(1) != QLatin1String("- -"));
}

void TestChannelCommands::reportSpanIsCappedAt366Days()
{
    const int id = firstReportChannel + reportChannels - 1;
    QVERIFY(storeValue(id, 1, QStringLiteral("2024-12-31 08:00:00"), 5));
    ListedChannel listed(id);
    EasyReportRequest report;
    report.channelId = id;
    report.dateFrom = QDate(2024, 1, 1);
    report.time1 = QTime(8, 0);
    report.time2 = QTime(20, 0);
    report.maxDelta = 60;
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);
    EasyReportData *record = listed.channel.getEasyReportData();

    // A leap year, first to last day: 366 days.
    report.dateTo = QDate(2024, 12, 31);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(record->days.size(), 366);
    QCOMPARE(dayText(record->days.last()), QStringLiteral("5@08:00:00 -"));

    // One day more is refused: nothing calculated, the record as it was, no signal.
    QtMessageRecorder messages;
    report.dateTo = QDate(2025, 1, 1);
    listed.channel.getEasyReportValues(report);
    QVERIFY(messages.contains(
        QStringLiteral("Simplified report of channel %1 refused: 367 days").arg(id)));
    // Nothing was queued: the next report's answer is the next signal.
    report.dateTo = QDate(2024, 1, 2);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 10000);
    QCOMPARE(record->days.size(), 2);
    report.dateTo = QDate(2024, 12, 31);
    listed.channel.getEasyReportValues(report);
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 3, 10000);
    QCOMPARE(record->days.size(), 366);

    // Over the network the same span gets no answer.
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    QVariantMap asked {{"chID", id},       {"fromDT", "01.01.2024"}, {"toDT", "01.01.2025"},
                       {"Time1", "08:00"}, {"Time2", "20:00"},       {"maxDelta", 60}};
    peer.send(request(QStringLiteral("ChGetEasyReport"), asked));
    asked.insert(QStringLiteral("fromDT"), QStringLiteral("31.12.2024"));
    peer.send(request(QStringLiteral("ChGetEasyReport"), asked));
    const QList<QVariantMap> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("fromDT").toString(), QStringLiteral("31.12.2024"));
    QCOMPARE(got.first().value("v1").toList(), QVariantList({5, INT_MIN}));
}

void TestChannelCommands::reportIsReadOnTheCacheThread()
{
    const int id = firstReportChannel + reportChannels - 3;
    QVERIFY(storeValue(id, 1, QStringLiteral("2025-06-02 08:00:00"), 777));
    ListedChannel listed(id);
    auto gone = std::make_unique<ListedChannel>(id - 1);
    EasyReportRequest report;
    report.channelId = id;
    report.dateFrom = QDate(2025, 6, 1);
    report.dateTo = QDate(2025, 6, 3);
    report.time1 = QTime(8, 0);
    report.time2 = QTime(20, 0);
    report.maxDelta = 60;
    QSignalSpy ready(&listed.channel, &IChannel::cacheEasyReportReady);

    // The cache thread is held busy: the request returns with nothing read yet.
    QSemaphore held;
    QVERIFY(CacheProcessor::runOnCacheThread([&held] { held.acquire(); }));
    listed.channel.getEasyReportValues(report);
    EasyReportRequest ofGone = report;
    ofGone.channelId = id - 1;
    gone->channel.getEasyReportValues(ofGone);
    QCoreApplication::processEvents();
    QCOMPARE(ready.count(), 0);
    QVERIFY(listed.channel.getEasyReportData()->days.isEmpty());

    // A channel deleted while its days are read gets no answer, and nothing breaks.
    gone.reset();
    held.release();
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 10000);
    QCOMPARE(daysText(listed.channel.getEasyReportData()->days),
             (QStringList {"- -", "777@08:00:00 -", "- -"}));
}

void TestChannelCommands::reportOverTheNetworkSendsTimesOfDayWithoutSeconds()
{
    const int id = firstReportChannel + reportChannels - 2;
    QVERIFY(storeValue(id, 1, QStringLiteral("2025-05-20 08:00:00"), 1001));
    QVERIFY(storeValue(id, 2, QStringLiteral("2025-05-20 08:00:50"), 1002));
    QVERIFY(storeValue(id, 3, QStringLiteral("2025-05-21 19:59:00"), 1003));
    ListedChannel listed(id);
    EasyReportRequest asked;
    asked.channelId = id;
    asked.dateFrom = QDate(2025, 5, 20);
    asked.dateTo = QDate(2025, 5, 21);
    asked.time1 = QTime(8, 0, 30);
    asked.time2 = QTime(20, 0);
    asked.maxDelta = 600;

    // What the client sends.
    QList<QVariantMap> sent;
    IPollServerCommand::setRequestSink([&sent](const QVariantMap &map) { sent.append(map); });
    listed.channel.requestEasyReportFromServer(asked);
    IPollServerCommand::setRequestSink({});
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first(),
             QVariantMap({{"request", "ChGetEasyReport"},
                          {"chID", id},
                          {"fromDT", "20.05.2025"},
                          {"toDT", "21.05.2025"},
                          {"Time1", "08:00"},
                          {"Time2", "20:00"},
                          {"maxDelta", 600}}));

    // The server calculates for 08:00, not 08:00:30.
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.send(sent.first());
    QVariantMap answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    QCOMPARE(answer.value("chID").toInt(), id);
    QCOMPARE(answer.value("fromDT").toString(), QStringLiteral("20.05.2025"));
    QCOMPARE(answer.value("time1").toString(), QStringLiteral("08:00"));
    QCOMPARE(answer.value("time2").toString(), QStringLiteral("20:00"));
    QVERIFY(!answer.contains("toDT"));
    QCOMPARE(answer.value("v1").toList(), QVariantList({1001, INT_MIN}));
    QCOMPARE(answer.value("v2").toList(), QVariantList({INT_MIN, 1003}));
    QCOMPARE(answer.value("t1").toList(), QVariantList({QTime(8, 0), QTime()}));
    QCOMPARE(answer.value("t2").toList(), QVariantList({QTime(), QTime(19, 59)}));

    // The client fills its copy's record from it.
    answer.insert(QStringLiteral("chID"), clientChannel);
    QSignalSpy ready(&client->channel, &IChannel::cacheEasyReportReady);
    ChannelGetEasyReportValueFromNetPollCommand::instance().parseAnswer(answer);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toInt(), clientChannel);
    const EasyReportData *record = client->channel.getEasyReportData();
    QCOMPARE(record->channelId, clientChannel);
    QCOMPARE(record->from, QDate(2025, 5, 20));
    QCOMPARE(record->time1, QTime(8, 0));
    QCOMPARE(daysText(record->days), (QStringList {"1001@08:00:00 -", "- 1003@19:59:00"}));

    // "to" a day before "from": an answer with four empty lists.
    QVariantMap none = sent.first();
    none.insert(QStringLiteral("toDT"), QStringLiteral("19.05.2025"));
    peer.send(none);
    answer = peer.takeAnswer(QStringLiteral("ChGetEasyReport"));
    for (const char *key : {"v1", "v2", "t1", "t2"}) {
        QVERIFY(answer.contains(QLatin1String(key)));
        QVERIFY(answer.value(QLatin1String(key)).toList().isEmpty());
    }
}

void TestChannelCommands::reportWindowOverAnHourIsRefused_data()
{
    QTest::addColumn<int>("maxDelta");
    QTest::addColumn<bool>("answered");
    QTest::newRow("an hour, as the graph window asks") << 3600 << true;
    QTest::newRow("a second more") << 3601 << false;
    QTest::newRow("a year") << 31622400 << false;
}

void TestChannelCommands::reportWindowOverAnHourIsRefused()
{
    QFETCH(int, maxDelta);
    QFETCH(bool, answered);
    const int id = firstReportChannel + reportChannels - 3;
    ListedChannel listed(id);
    WirePeer peer;
    QVERIFY(connectAndLogin(peer, QStringLiteral("Оператор"), QStringLiteral("view1")));
    peer.answers.clear();
    peer.send(request(QStringLiteral("ChGetEasyReport"),
                      {{"chID", id},
                       {"fromDT", "01.03.2025"},
                       {"toDT", "02.03.2025"},
                       {"Time1", "08:00"},
                       {"Time2", "20:00"},
                       {"maxDelta", maxDelta}}));
    // A request every user is answered, sent after it: once it is in, the report's answer
    // would be too.
    peer.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
    const QList<QVariantMap> got = peer.take(answered ? 2 : 1);
    QCOMPARE(got.size(), answered ? 2 : 1);
    QCOMPARE(got.first().value("answer").toString(),
             answered ? QStringLiteral("ChGetEasyReport") : QStringLiteral("ChGetRssi"));
}

void TestChannelCommands::longReadsLeaveOtherClientsServedAndComeOneAtATime()
{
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
    asking.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
    QVariantMap day = year;
    day.insert(QStringLiteral("toDT"), QStringLiteral("01.01.2024"));
    asking.send(request(QStringLiteral("ChGetEasyReport"), day));
    other.send(request(QStringLiteral("ChLastValue"), {{"chID", servedChannel}}));

    // The other client is answered while the year is being read.
    QVERIFY(!other.waitForAnswer(QStringLiteral("ChLastValue")).isEmpty());
    QVERIFY(asking.answers.isEmpty());
    // The asking client gets its answers in the order it asked.
    const QList<QVariantMap> got = asking.take(3);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0).value("answer").toString(), QStringLiteral("ChGetEasyReport"));
    QCOMPARE(got.at(0).value("v1").toList().size(), 366);
    QCOMPARE(got.at(0).value("v1").toList().at(152).toInt(), 7);
    QCOMPARE(got.at(1).value("answer").toString(), QStringLiteral("ChGetRssi"));
    QCOMPARE(got.at(2).value("answer").toString(), QStringLiteral("ChGetEasyReport"));
    QCOMPARE(got.at(2).value("v1").toList().size(), 1);
}

void TestChannelCommands::connectionStatisticNeedsTheRightToEditConnections_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("answered");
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
    rig.service.addToTypeList();
    rig.comm->setStatistic(1200, 340, QDateTime::fromSecsSinceEpoch(1700000000),
                           QDateTime::fromSecsSinceEpoch(1700000500));
    GsmDispatch::instance()->getSerialNumberList() = QStringList {"0123456789A", "ABCDEF01234"};

    WirePeer peer;
    QVERIFY(connectAndLogin(peer, user, password));
    peer.answers.clear();
    QtMessageRecorder messages;
    peer.send(request(QStringLiteral("ConnectionLoadStatistic"), {{"objID", 4301}}));
    // A request every user is answered, sent after it.
    peer.send(request(QStringLiteral("ChGetRssi"), {{"chID", rssiChannel}}));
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
        QVERIFY(messages.contains(QStringLiteral("Connection statistic of 4301 refused")));
    }
    rig.service.removeFromTypeList();
}

VELTONIMAR_TEST_MAIN(TestChannelCommands)
#include "tst_channelcommands.moc"
