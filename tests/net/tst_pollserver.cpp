/*
 * Drives the one PollServer instance of this process through real loopback connections and checks
 * what comes back: answer maps, journal lines, rows of the sessions table and the state of the
 * listener. Client peers and server live in the same thread, so the server works while a peer
 * waits for its answer or a test turns the event loop. The server, the database, three users and
 * the echo command are shared by the tests; init() clears what an earlier test left in memory, and
 * cleanup() drops the connections and gets the server listening again. A request travels as a map
 * in a frame, is dispatched by its "request" name, and its answer carries the same name under
 * "answer". Broadcasts take the same way out, without a request.
 */
#include "app/iveltoapplication.h"
#include "app/objectcommands.h"
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "heldclock.h"
#include "journalspy.h"
#include "model/idbparam.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "net/server/spollserverclient.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "testfiles.h"
#include "users/session.h"
#include "users/sessioncommands.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Peer = WirePeer;

// A registered command of the test: it records who asked, to see the dispatcher's login test.
class EchoCommand : public IPollServerCommand
{
public:
    // The text given to the base is the name the dispatcher matches: tests put it under "request"
    // and find it again under "answer".
    EchoCommand() : IPollServerCommand(QStringLiteral("TestEcho")) { }
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override
    {
        // Counted before anything else, so a count of 0 proves that the dispatcher dropped a
        // request and not merely that its answer got lost.
        ++calls;
        // The serial is kept as a number rather than the client pointer, because a test uses it
        // after the client has gone, when the pointer would no longer be valid.
        lastSerial = clientInfo(client).serial;
        QVariantMap answer;
        // A reply carries the number under "echo", while the tests' own pushes through
        // sendAnswer() carry it under "n". A peer can thus tell an answer to its request from a
        // broadcast.
        answer.insert(QStringLiteral("echo"), map.value(QStringLiteral("n")));
        sendAnswer(answer, client);
    }
    // The peers read this command's answers as plain maps, so there is nothing to take in on this
    // side.
    void parseAnswer(const QVariantMap &) override { }
    int calls = 0;
    quint64 lastSerial = 0;
};

// One object for the whole run: calls and lastSerial carry over from one test to the next, so a
// test that relies on the count sets it to 0 first.
EchoCommand echoCommand;

// Builds a request map from a copy of the extra values. The name goes in last and would replace a
// "request" entry among them. For example request("TestEcho", {{"n", 3}}) gives the two entries n
// = 3 and request = TestEcho.
QVariantMap request(const QString &name, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("request"), name);
    return map;
}

// Asks for the parameters of the listed objects. The answers come as separate frames, so a test
// that asks for two ids takes two answers.
QVariantMap pref(const QVariantList &ids)
{
    return request(QStringLiteral("GetObjectsPref"), {{QStringLiteral("list"), ids}});
}

// The expected key lists are written in alphabetical order. Comparing whole sorted lists makes a
// superfluous key in an answer fail a test just as a missing one does.
QStringList sortedKeys(const QVariantMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() and cleanup()
// around each data row, not just around each test. A slot named with _data fills the table for the
// test of the same name.
class TestPollServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginAnswersByOutcome_data();
    void loginAnswersByOutcome();
    void wrongPasswordsShutTheUserOutOfThatAddressOnly();
    void unknownNamesShutTheAddressOutBriefly();
    void secondLoginClosesFirstSession();
    void commandsRunOnlyAfterCompleteLogin();
    void objectListsNeedLoginAndMaskSecrets();
    void secretChangesAndNewObjectsTravelMasked();
    void broadcastsReachLoggedInViewersInOrder();
    void sendsFromAnotherThreadKeepTheirOrder();
    void lostClientIsJournaledAndItsSessionClosed();
    void answerBySerialNeverReachesALaterClient();
    void badBodyIsDroppedAndFollowingFrameServed();
    void brokenStreamClosesConnection_data();
    void brokenStreamClosesConnection();
    void serverIdIsHexOfUserNameThenTime();
    void timerTickStartsOrStopsByState_data();
    void timerTickStartsOrStopsByState();
    void hostAddressLimitsWhereTheServerListens();
    void unbindableAddressIsJournaledOnceShownAndRetried_data();
    void unbindableAddressIsJournaledOnceShownAndRetried();
    void monitoringPortFollowsTheSettings();
    void remoteChangesOfTheServerApplyAsTheFormsDo_data();
    void remoteChangesOfTheServerApplyAsTheFormsDo();
    void idleConnectionsAreCappedAndALoginStillCompletes();
    void connectionWithoutLoginIsClosedAfterTheTimeOut_data();
    void connectionWithoutLoginIsClosedAfterTheTimeOut();
    void failedAcceptPausesTheListenerAndItResumes();
    void fullTableOfIdleConnectionsMakesRoomForAnotherAddress();
    void connectionsWithoutLoginAreJournaledOncePerMinutePerAddress();
    void clientThatStopsReadingIsDroppedAndJournaled();
    void sessionLoadAnswersTheNewestPageOneAtATime();
    void answersGoOutInTheOrderOfTheRequests();
    void objectRequestIsBoundedAndOtherClientsAreServedMeanwhile();

private:
    // These helpers stand outside the slots section, since Qt Test would otherwise take a slot
    // without arguments for a test and run it.
    User *addUser(const QString &name, const QString &password, bool view);
    bool restartServer(const QString &host);
    // Gives the stored end of a session. A null result means either an open session or no such
    // row, and only the flag tells the two apart.
    QVariant sessionEnd(int id, bool *exists = nullptr) const;
    // Asked anew for each connection: the server is started on port 0, so a restart may bring
    // another number and a remembered one would lead nowhere.
    quint16 port() const { return quint16(PollServer::instance()->listeningPort()); }

    // The database object is owned here. The three users below are plain pointers that this class
    // does not delete; they have to stay valid for the whole run, because init() touches two of
    // them before each test.
    std::unique_ptr<TestDatabase> db;
    User *viewer = nullptr;
    User *blind = nullptr;
    User *locked = nullptr;
};

// The steps build on each other: the tables need the database, the users need the tables, and the
// logins need the users. The server starts last, when everything that a client may ask for is in
// place.
void TestPollServer::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Lk3Jh6Gf9Ds2Фa5Sd8Fg1H");
    values.scramblerSeed = 0x5A2B;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = QStringLiteral("141421");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("pollserver")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    viewer = addUser(QStringLiteral("Оператор"), QStringLiteral("view1"), true);
    blind = addUser(QStringLiteral("Слепой"), QStringLiteral("blind2"), false);
    locked = addUser(QStringLiteral("Запертый"), QStringLiteral("lock3"), true);
    QVERIFY(viewer && blind && locked);
    // The server is itself one of the application's objects. It needs an id of its own because a
    // client's PropertyChange names its target by "objID".
    getApplication()->addObject(PollServer::instance());
    QVERIFY(PollServer::instance()->getId() > 0);
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
}

void TestPollServer::init()
{
    User::forgetRemoteFailures();
    // Losses without a login are journaled once a minute for an address, so a loss remembered from
    // an earlier test would swallow the line that the next test waits for.
    PollServer::instance()->forgetJournaledLosses();
    PollServer::setRemoteGuestAllowed(false);
    AnonimousUser::instance()->setViewRole(true);
    // The value equals User::lockLimit, which is five, so this user counts as shut out and his
    // right password is answered with no attempts left.
    locked->loadParamValueByName(QStringLiteral("user.userLock"), QStringLiteral("5"));
    viewer->unlockUser();
}

// Leaves a listening server without clients for the next test. The number of clients is read
// before the stop, because the stop ends the connections and the later condition still needs to
// know whether there were any.
void TestPollServer::cleanup()
{
    // Every connection of a test ends with it.
    const int before = PollServer::instance()->getClientCount();
    if (before > 0)
        PollServer::instance()->stopServer();
    // Objects given to deleteLater() are freed here at once. Qt handles a deferred deletion in its
    // own way, so it is asked for by its event type instead of leaving it to some later turn of
    // the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The second condition covers tests that stop the server themselves and have no connection
    // open at their end, as the rows of the timer test do.
    if (before > 0 || !PollServer::instance()->isListening())
        QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
}

void TestPollServer::cleanupTestCase()
{
    // The server goes down first and its deferred deletions are run while the application object
    // still exists; only then is the local user logged out.
    PollServer::instance()->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    User::logout();
}

// The right to view is set in a callback that addServedUser() is given, so each user comes out of
// the call ready for use.
User *TestPollServer::addUser(const QString &name, const QString &password, bool view)
{
    return addServedUser(name, password, [view](User *user) { user->setViewRole(view); });
}

// Starts the server afresh on the given host and tells whether it listens. The stop comes first
// because the values loaded here take effect with the next start. An empty host means every
// address; a text that cannot be bound gives false, which some tests expect.
bool TestPollServer::restartServer(const QString &host)
{
    PollServer *server = PollServer::instance();
    server->stopServer();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"), host);
    // Port 0: the system picks a free one.
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    return server->isListening();
}

// Reads the table and not the Session objects, so a test sees what was really stored. The outcomes
// are: no row gives null with exists false, an open session gives null with exists true, a closed
// one gives its end time.
QVariant TestPollServer::sessionEnd(int id, bool *exists) const
{
    const QList<QVariantMap> rows
        = db->adminQuery(QStringLiteral("SELECT disconnectDT FROM sessions WHERE id = ?"), {id});
    if (exists)
        *exists = !rows.isEmpty();
    return rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("disconnectDT"));
}

// Each row is one login and the exact form of its answer. A leftCount of -1 means that no count is
// compared, and an invalid version means that the key is left out of the request.
void TestPollServer::loginAnswersByOutcome_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<bool>("guestAllowed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("leftCount");
    QTest::addColumn<QStringList>("keys");

    const QString wrong = QStringLiteral("Пароль не подходит к логину");
    const QString denied = QStringLiteral("Доступ для чтения запрещен");
    // A client with another version, or none, gets just these two keys. It is told the server's
    // version before its name and password matter, so even the right password does not give a
    // result.
    const QStringList versionOnly = {"answer", "version"};
    const QStringList complete = {"answer", "curdtime", "result", "user", "userID", "version"};
    const QStringList error
        = {"answer", "curdtime", "leftCount", "message", "result", "user", "usersList", "version"};
    // This form comes after a right password of a user who may not view. It lacks leftCount, as no
    // attempt was used up, and it lacks curdtime, unlike the other refusals.
    const QStringList readDenied = {"answer", "message", "result", "user", "usersList", "version"};
    const QStringList guestError
        = {"answer", "curdtime", "message", "result", "user", "usersList", "version"};
    const QString op = QStringLiteral("Оператор");
    const QString guest = QStringLiteral("Гость");

    QTest::newRow("other version") << op << QString("view1") << QVariant("14") << false
                                   << QString("") << QString("") << -1 << versionOnly;
    QTest::newRow("no version") << op << QString("view1") << QVariant() << false << QString("")
                                << QString("") << -1 << versionOnly;
    QTest::newRow("right password") << op << QString("view1") << QVariant("15") << false
                                    << QString("complete") << QString("") << -1 << complete;
    // Five attempts are allowed and init() has cleared the earlier ones, so the first wrong
    // password leaves 5 - 1 = 4.
    QTest::newRow("wrong password") << op << QString("nope") << QVariant("15") << false
                                    << QString("error") << wrong << 4 << error;
    // As a wrong password: the address has one attempt fewer.
    QTest::newRow("unknown name") << QString("Никто") << QString("x") << QVariant("15") << false
                                  << QString("error") << wrong << 4 << error;
    // The text is that of a wrong password although the password is right; only the count of 0
    // shows that the user is shut out.
    QTest::newRow("locked user, right password")
        << QString("Запертый") << QString("lock3") << QVariant("15") << false << QString("error")
        << wrong << 0 << error;
    QTest::newRow("no view right") << QString("Слепой") << QString("blind2") << QVariant("15")
                                   << false << QString("error") << denied << -1 << readDenied;
    QTest::newRow("guest, not allowed")
        << guest << QString("") << QVariant("15") << false << QString("error")
        << QString("Вход гостя с другого рабочего места запрещен") << -1 << guestError;
    QTest::newRow("guest, allowed, any password")
        << guest << QString("whatever") << QVariant("15") << true << QString("complete")
        << QString("") << -1 << complete;
}

// Sends one ChangeUser request built from the row and compares the set of keys first, then the
// values. It fills the map by hand instead of using the peer's login(), because the version has to
// vary or be absent.
void TestPollServer::loginAnswersByOutcome()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QVariant, version);
    QFETCH(bool, guestAllowed);
    QFETCH(QString, result);
    QFETCH(QString, message);
    QFETCH(int, leftCount);
    QFETCH(QStringList, keys);

    PollServer::setRemoteGuestAllowed(guestAllowed);
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QVariantMap map = request(QStringLiteral("ChangeUser"));
    map.insert(QStringLiteral("user"), user);
    map.insert(QStringLiteral("pass"), scrambleText(password));
    if (version.isValid())
        map.insert(QStringLiteral("version"), version);
    peer.send(map);
    const QList<QVariantMap> answers = peer.take(1);
    QCOMPARE(answers.size(), 1);
    const QVariantMap answer = answers.first();
    QCOMPARE(sortedKeys(answer), keys);
    QCOMPARE(answer.value("answer").toString(), QStringLiteral("ChangeUser"));
    QCOMPARE(answer.value("version").toString(), QStringLiteral("15"));
    // A missing key reads as an invalid variant and turns into an empty text, so the rows whose
    // answer holds only the version expect "" for both result and message.
    QCOMPARE(answer.value("result").toString(), result);
    QCOMPARE(answer.value("message").toString(), message);
    if (leftCount >= 0)
        QCOMPARE(answer.value("leftCount").toInt(), leftCount);
    // A refused login offers the names of the users, in ascending id, for the next try; only
    // the names.
    if (answer.contains("usersList")) {
        QStringList names;
        for (IDBParamContainer *each : User::getUserList().idMap())
            names << static_cast<User *>(each)->getName();
        // The three users added at the start and the guest make four. Without this bound two empty
        // lists would compare equal and the check below would prove nothing.
        QVERIFY(names.size() >= 4);
        QCOMPARE(answer.value("usersList").toStringList(), names);
    }
    if (result == QLatin1String("complete")) {
        QCOMPARE(answer.value("user").toString(), user);
        QCOMPARE(answer.value("userID").toInt(), User::getUserByName(user)->getId());
        // The time travels as text holding a whole number, so it is converted before it is
        // compared; a text that is no number would give 0 and fail.
        QVERIFY(answer.value("curdtime").toString().toLongLong() > 0);
    }
}

// Two locks work side by side: a long one for the pair of user and address, and a short one for
// the address as a whole. The test sets off both with five wrong passwords and then moves the
// clock past the short one and past the long one in turn.
void TestPollServer::wrongPasswordsShutTheUserOutOfThatAddressOnly()
{
    // The time is held and moved by hand, so lock periods pass without waiting and a slow machine
    // cannot let one run out too early.
    HeldClock clock(QDateTime(QDate(2025, 6, 2), QTime(10, 0)));
    const QString op = QStringLiteral("Оператор");
    Peer guesser;
    QVERIFY(guesser.connectTo(port()));
    QList<int> left;
    for (int i = 0; i < User::lockLimit; ++i)
        left << guesser.login(op, QStringLiteral("bad")).value("leftCount").toInt();
    QCOMPARE(left, QList<int>({4, 3, 2, 1, 0}));
    // Shut out from the guessing address now, the right password included.
    const QVariantMap refused = guesser.login(op, QStringLiteral("view1"));
    QCOMPARE(refused.value("result").toString(), QStringLiteral("error"));
    // The refusal of the right password keeps the count at 0; it neither opens the lock nor goes
    // below zero.
    QCOMPARE(refused.value("leftCount").toInt(), 0);
    // The user logs in from another address, and the workstation's own login is untouched.
    QCOMPARE(viewer->getUserLock(), 0);
    Peer other(QStringLiteral("127.0.0.2"));
    QVERIFY(other.connectTo(port()));
    QCOMPARE(other.login(op, QStringLiteral("view1")).value("result").toString(),
             QStringLiteral("complete"));
    // Another user at the guessing address is told that the address waits, not that his
    // password is wrong.
    const QVariantMap waits = guesser.login(QStringLiteral("Слепой"), QStringLiteral("blind2"));
    QCOMPARE(waits.value("result").toString(), QStringLiteral("error"));
    QVERIFY2(waits.value("message").toString().startsWith(
                 QStringLiteral("Вход с адреса 127.0.0.1 временно закрыт")),
             qPrintable(waits.value("message").toString()));
    QVERIFY(!waits.contains("leftCount"));
    // The guessing address as a whole is shut out only briefly: another user logs in from it
    // a minute later (the user without the view right gets the read-denied answer once the
    // login passes); the guessed user stays shut out from there for longer.
    clock.advanceMs(qint64(User::remoteHostLockSeconds) * 1000 + 1000);
    QCOMPARE(guesser.login(QStringLiteral("Слепой"), QStringLiteral("blind2"))
                 .value("message")
                 .toString(),
             QStringLiteral("Доступ для чтения запрещен"));
    // The short lock is over here and the long one is not. The next step adds remoteLockSeconds to
    // the time already passed, so the lock is then older than its full length by
    // remoteHostLockSeconds and one second.
    QCOMPARE(guesser.login(op, QStringLiteral("view1")).value("leftCount").toInt(), 0);
    clock.advanceMs(qint64(User::remoteLockSeconds) * 1000);
    QCOMPARE(guesser.login(op, QStringLiteral("view1")).value("result").toString(),
             QStringLiteral("complete"));

    // Wrong passwords of an unlocked user, then the right one: counted down, then reset.
    left.clear();
    for (int i = 0; i < 3; ++i)
        left << guesser.login(op, QStringLiteral("bad")).value("leftCount").toInt();
    // The countdown starts at 4 again, which shows that the successful login before it wiped the
    // five earlier failures.
    QCOMPARE(left, QList<int>({4, 3, 2}));
    QCOMPARE(guesser.login(op, QStringLiteral("view1")).value("result").toString(),
             QStringLiteral("complete"));
    // Read on the server's side, since a successful answer carries no leftCount: three failures
    // had left 2, and the success brought back all 5.
    QCOMPARE(User::remoteAttemptsLeft(op, QStringLiteral("127.0.0.1")), 5);
}

// Guesses names instead of passwords. The address has to run out of attempts just as with a real
// user, and each refusal before the last must look like that of a wrong password.
void TestPollServer::unknownNamesShutTheAddressOutBriefly()
{
    HeldClock clock(QDateTime(QDate(2025, 6, 2), QTime(10, 0)));
    Peer guesser;
    QVERIFY(guesser.connectTo(port()));
    // Names that are nobody's count down the address's attempts, as wrong passwords do: the
    // answer does not tell which names exist, and no refusal says that 5 are left.
    QList<int> left;
    // Each round uses another name, from 0 to 3 at its end, so the falling count can only belong
    // to the address and not to a single name.
    for (int i = 0; i < User::lockLimit - 1; ++i) {
        const QVariantMap answer
            = guesser.login(QStringLiteral("Никто%1").arg(i), QStringLiteral("x"));
        QCOMPARE(answer.value("result").toString(), QStringLiteral("error"));
        QCOMPARE(answer.value("message").toString(), QStringLiteral("Пароль не подходит к логину"));
        left << answer.value("leftCount").toInt();
    }
    QCOMPARE(left, QList<int>({4, 3, 2, 1}));
    // The fifth shuts the address out for a while, and the answer says so.
    const QVariantMap fifth = guesser.login(QStringLiteral("Никто"), QStringLiteral("x"));
    QCOMPARE(fifth.value("result").toString(), QStringLiteral("error"));
    QVERIFY2(fifth.value("message").toString().contains(QStringLiteral("временно закрыт")),
             qPrintable(fifth.value("message").toString()));
    // Once the address waits there is no count to give: the time to wait takes its place in the
    // message.
    QVERIFY(!fifth.contains("leftCount"));
    // A right login from it waits, and is told why; one from elsewhere does not wait.
    const QString op = QStringLiteral("Оператор");
    const QVariantMap right = guesser.login(op, QStringLiteral("view1"));
    QCOMPARE(right.value("result").toString(), QStringLiteral("error"));
    // The text holds the full waiting time in seconds. That can be compared exactly because the
    // clock has stood still since the fifth attempt.
    QCOMPARE(right.value("message").toString(),
             QStringLiteral("Вход с адреса 127.0.0.1 временно закрыт после 5 неудачных попыток. "
                            "Повторите через %1 с")
                 .arg(User::remoteHostLockSeconds));
    QVERIFY(!right.contains("leftCount"));
    Peer other(QStringLiteral("127.0.0.2"));
    QVERIFY(other.connectTo(port()));
    QCOMPARE(other.login(op, QStringLiteral("view1")).value("result").toString(),
             QStringLiteral("complete"));
    // One second more than the lock lasts, so the check does not depend on whether its last second
    // still counts as closed.
    clock.advanceMs(qint64(User::remoteHostLockSeconds) * 1000 + 1000);
    QCOMPARE(guesser.login(op, QStringLiteral("view1")).value("result").toString(),
             QStringLiteral("complete"));
}

// Follows the sessions of one connection through repeated logins. A session must end when the
// connection takes another user or logs in again, and must stay open when the login attempt fails.
void TestPollServer::secondLoginClosesFirstSession()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The login has just opened a session, and the newest session has the highest id, so this
    // number names it. It must be read before anything else logs in.
    const int first = Session::highestId();
    bool exists = false;
    // The end alone would also be null for a session that was never stored, so the flag is checked
    // with it.
    QVERIFY(sessionEnd(first, &exists).isNull());
    QVERIFY(exists);
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    const int second = Session::highestId();
    QVERIFY(second != first);
    QVERIFY(!sessionEnd(first).isNull());
    QVERIFY(sessionEnd(second, &exists).isNull());
    QVERIFY(exists);
    // A failed login afterwards keeps the open session.
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("x")).value("result"),
             QVariant("error"));
    QVERIFY(sessionEnd(second).isNull());
    // An idle client steps down to the guest, which this connection may take although
    // remote guest logins are off; the operator's session ends with it.
    const QVariantMap guest = peer.login(QStringLiteral("Гость"), QString());
    QCOMPARE(guest.value("result"), QVariant("complete"));
    QCOMPARE(guest.value("userID").toInt(), AnonimousUser::instance()->getId());
    QVERIFY(!sessionEnd(second).isNull());
}

// Sends requests at each stage of a login and looks at the command's counter, since a dropped
// request gives no answer to wait for.
void TestPollServer::commandsRunOnlyAfterCompleteLogin()
{
    echoCommand.calls = 0;
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    // Before any login, and after a login answered with the read-denied form: dropped.
    peer.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 1}}));
    QCOMPARE(peer.login(QStringLiteral("Слепой"), QStringLiteral("blind2")).value("message"),
             QVariant(QStringLiteral("Доступ для чтения запрещен")));
    peer.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 2}}));
    peer.send(request(QStringLiteral("NoSuchCommand")));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The connection keeps the order of its frames, so the login answers just received prove that
    // the earlier requests had already been handled. The count can therefore be read here without
    // waiting.
    QCOMPARE(echoCommand.calls, 0);
    // Two requests in one write are served in order.
    peer.sendRaw(
        encodeNetPacket(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 3}}))
        + encodeNetPacket(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 4}})));
    const QList<QVariantMap> answers = peer.take(2);
    QCOMPARE(answers.size(), 2);
    // The numbers come back in the order of the two frames. The reader must go on with the bytes
    // left after the first frame, as no further data arrives to wake it.
    QCOMPARE(answers.at(0).value("echo").toInt(), 3);
    QCOMPARE(answers.at(1).value("echo").toInt(), 4);
    // parseRequest() puts in nothing but "echo", so this key is added by the base class on the way
    // out.
    QCOMPARE(answers.at(0).value("answer").toString(), QStringLiteral("TestEcho"));
    QCOMPARE(echoCommand.calls, 2);
}

// Compares what a client is shown with the objects of this process. GetObjects is answered by a
// list of ids by type and then by one GetObjectsPref answer for each object, which makes one frame
// more than there are objects.
void TestPollServer::objectListsNeedLoginAndMaskSecrets()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    // The guest of a fresh connection has the view right here, and still sees nothing.
    for (const QVariantMap &asked :
         {request(QStringLiteral("GetObjects")), pref({viewer->getId()})}) {
        // Each refused request gets exactly one answer, in the form of a refused login instead of
        // its own name, so the client knows that it has to log in.
        peer.send(asked);
        const QList<QVariantMap> answers = peer.take(1);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value("answer").toString(), QStringLiteral("ChangeUser"));
        QCOMPARE(answers.first().value("message").toString(),
                 QStringLiteral("Доступ для чтения запрещен"));
    }

    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The expectation is gathered from the application itself, in the order in which it visits its
    // objects; the answers must keep that order.
    QList<int> ids;
    QMap<QString, QList<int>> byType;
    getApplication()->forEachObject([&](IDBParamContainer *object) {
        ids << object->getId();
        byType[object->getTypeName()] << object->getId();
    });
    peer.send(request(QStringLiteral("GetObjects")));
    const QList<QVariantMap> answers = peer.take(1 + ids.size());
    QCOMPARE(answers.size(), 1 + ids.size());
    QCOMPARE(answers.first().value("answer").toString(), QStringLiteral("GetObjects"));
    const QVariantList entries = answers.first().value("list").toList();
    QStringList types;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        types << map.value("cName").toString();
        QList<int> listed;
        for (const QVariant &id : map.value("list").toList())
            listed << id.toInt();
        // Both sides are empty for a type that this process does not know, so the comparison of
        // the type names after the loop is needed as well.
        QCOMPARE(listed, byType.value(map.value("cName").toString()));
    }
    // A QMap gives its keys in ascending order, so this also requires the answer to list the types
    // sorted by name.
    QCOMPARE(types, QStringList(byType.keys()));

    // Answer 0 is the list by type, so the object at index i is found in answer i + 1: the first
    // object in answer 1, the second in answer 2.
    for (int i = 0; i < ids.size(); ++i) {
        const QVariantMap answer = answers.at(i + 1);
        QCOMPARE(answer.value("answer").toString(), QStringLiteral("GetObjectsPref"));
        const QVariantMap object = answer.value("result").toMap();
        QCOMPARE(object.value("id").toInt(), ids.at(i));
        for (const QVariant &param : object.value("params").toList()) {
            const QVariantMap p = param.toMap();
            const QString key = p.value("name").toString();
            if (IDBParam::isSecretKey(key))
                QCOMPARE(p.value("value").toString(), QStringLiteral("***"));
        }
    }
    // The digest of the operator's password is among them, masked.
    const QVariantMap own = answers.at(ids.indexOf(viewer->getId()) + 1).value("result").toMap();
    // The loop above would pass without a single secret parameter. This flag makes sure that at
    // least one was present and compared.
    bool sawDigest = false;
    for (const QVariant &param : own.value("params").toList()) {
        if (param.toMap().value("name").toString() == QLatin1String("user.pass")) {
            sawDigest = true;
            QCOMPARE(param.toMap().value("value").toString(), QStringLiteral("***"));
        }
    }
    QVERIFY(sawDigest);

    // One known and one unknown id: the unknown one gets an error frame in its own place and does
    // not spoil the answer for the other.
    peer.send(pref({viewer->getId(), 999999}));
    const QList<QVariantMap> two = peer.take(2);
    QCOMPARE(two.size(), 2);
    QCOMPARE(two.at(0).value("result").toMap().value("id").toInt(), viewer->getId());
    QCOMPARE(two.at(1).value("error").toString(),
             QStringLiteral("Нет объекта с идентификатором 999999"));
}

// Covers the two ways in which a secret could leave the server without being asked for: as a
// changed property and as part of a newly added object. Both are set off here and read by a
// logged-in peer.
void TestPollServer::secretChangesAndNewObjectsTravelMasked()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The same password is set again, so the change is sent out while later tests can still log in
    // as this user. The administrator is logged in at this workstation just for that step.
    AdminUser::instance()->login(QStringLiteral("00000"));
    QVERIFY(blind->setPassword(QStringLiteral("blind2")));
    User::logout();
    AddObjectPollCommand::sendObjectInfo(blind);
    // The marker: everything before it has been sent.
    echoCommand.sendAnswer({{QStringLiteral("n"), -1}}, nullptr);
    QStringList changed;
    QVariantMap added;
    // Takes one frame at a time until the marker comes, since the number of changes sent by
    // setPassword() is not fixed here. If nothing arrives, the size check fails and leaves the
    // function, so the loop cannot run for ever.
    for (;;) {
        const QList<QVariantMap> got = peer.take(1);
        QCOMPARE(got.size(), 1);
        const QVariantMap map = got.first();
        const QString answer = map.value("answer").toString();
        if (answer == QLatin1String("TestEcho"))
            break;
        if (answer == QLatin1String("PropertyChange")
            && map.value("objID").toInt() == blind->getId()) {
            changed << map.value("param").toString();
            if (IDBParam::isSecretKey(map.value("param").toString()))
                QCOMPARE(map.value("value").toString(), QStringLiteral("***"));
        }
        if (answer == QLatin1String("ObjectAdd"))
            added = map.value("result").toMap();
    }
    // The masking checks in the loop apply only to changes that came. This one proves that the
    // password's own change was among them.
    QVERIFY2(changed.contains(QStringLiteral("user.pass")), qPrintable(changed.join(',')));
    QCOMPARE(added.value("id").toInt(), blind->getId());
    for (const QVariant &param : added.value("params").toList()) {
        const QVariantMap p = param.toMap();
        if (IDBParam::isSecretKey(p.value("name").toString()))
            QCOMPARE(p.value("value").toString(), QStringLiteral("***"));
    }
    // The checks above skip a key that does not count as secret, so they would say nothing about
    // the password if this were false.
    QVERIFY(IDBParam::isSecretKey(QStringLiteral("user.pass")));
}

// A null client passed to sendAnswer() means everybody who may see. Two logged-in viewers must get
// the whole burst in order; a peer without a login and one refused for lack of the view right must
// get none of it.
void TestPollServer::broadcastsReachLoggedInViewersInOrder()
{
    Peer first, second, stranger, blindPeer;
    for (Peer *peer : {&first, &second, &stranger, &blindPeer})
        QVERIFY(peer->connectTo(port()));
    QCOMPARE(first.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    QCOMPARE(second.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    QCOMPARE(blindPeer.login(QStringLiteral("Слепой"), QStringLiteral("blind2")).value("result"),
             QVariant("error"));

    // The whole burst is queued before either peer reads, so the order is checked on a real
    // backlog and not on single frames.
    const int burst = 300;
    for (int i = 0; i < burst; ++i)
        echoCommand.sendAnswer({{QStringLiteral("n"), i}}, nullptr);
    for (Peer *peer : {&first, &second}) {
        const QList<QVariantMap> got = peer->take(burst);
        QCOMPARE(got.size(), burst);
        for (int i = 0; i < burst; ++i)
            QCOMPARE(got.at(i).value("n").toInt(), i);
    }
    // The others' next answer is the first frame they get: no broadcast came before it.
    for (Peer *peer : {&stranger, &blindPeer}) {
        // Silence cannot be waited for, so these two ask something themselves. A broadcast sent to
        // them would lie ahead of this answer in the stream and be taken first.
        peer->send(request(QStringLiteral("GetObjects")));
        const QList<QVariantMap> got = peer->take(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().value("answer").toString(), QStringLiteral("ChangeUser"));
    }
}

// Broadcasts from a thread other than the server's. The frames must reach the peer complete and in
// the order of the calls, although the sockets belong to this thread.
void TestPollServer::sendsFromAnotherThreadKeepTheirOrder()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    const int burst = 200;
    // The lambda captures nothing: burst is a constant known at compile time, and echoCommand is a
    // global object.
    std::thread producer([] {
        for (int i = 0; i < burst; ++i)
            echoCommand.sendAnswer({{QStringLiteral("n"), i}}, nullptr);
    });
    // The producer ends before this thread turns its event loop again. A sendAnswer() that waited
    // for this thread would hang here, so the test also shows that it only hands the frame over.
    producer.join();
    const QList<QVariantMap> got = peer.take(burst);
    QCOMPARE(got.size(), burst);
    for (int i = 0; i < burst; ++i)
        QCOMPARE(got.at(i).value("n").toInt(), i);
}

void TestPollServer::lostClientIsJournaledAndItsSessionClosed()
{
    // On every address the system reports IPv4 peers as ::ffff:a.b.c.d.
    QVERIFY(restartServer(QString()));
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    const int session = Session::highestId();
    // The session stores the peer's address and its own port, in the plain IPv4 form even though
    // the listener sees the mapped one.
    QCOMPARE(Session::getById(session)->getAddress(),
             QStringLiteral("127.0.0.1:") + QString::number(peer.socket.localPort()));
    // Made after the login, so the spy holds just what is journaled from here on.
    JournalSpy journal;
    peer.socket.disconnectFromHost();
    // The server learns of the loss in a later turn of the event loop. The journal and the session
    // row are read only after the client has left the count.
    QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 0, 5000);
    const QStringList texts = journal.texts();
    QVERIFY2(texts.contains(QStringLiteral("Связь с 127.0.0.1 потеряна")),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(!sessionEnd(session).isNull());
    // Back to loopback alone, so the following tests do not run against a listener open on every
    // address.
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
}

// Answers can become ready after their client has gone, so they are addressed by a serial number
// and not by a pointer. The test keeps the serial of a finished connection and uses it while
// another one is open.
void TestPollServer::answerBySerialNeverReachesALaterClient()
{
    quint64 gone = 0;
    {
        Peer early;
        QVERIFY(early.connectTo(port()));
        QCOMPARE(early.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
                 QVariant("complete"));
        early.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 1}}));
        QCOMPARE(early.take(1).size(), 1);
        gone = echoCommand.lastSerial;
        // Zero is the value before any request was echoed, so this proves that a real serial was
        // recorded.
        QVERIFY(gone != 0);
        early.socket.disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 0, 5000);
    }
    // The session object is freed; the next connection may sit at its address.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Peer later;
    QVERIFY(later.connectTo(port()));
    QCOMPARE(later.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // Were this sent to the present client, its 7 would arrive before the echo of 8. The next
    // frame being the echo shows that it went nowhere.
    echoCommand.sendAnswerToClient({{QStringLiteral("n"), 7}}, gone);
    later.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 8}}));
    const QList<QVariantMap> got = later.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("echo").toInt(), 8);
    // Its own serial reaches it.
    echoCommand.sendAnswerToClient({{QStringLiteral("n"), 9}}, echoCommand.lastSerial);
    // value(0) gives an empty map if no frame came, so the comparison fails with 0 against 9
    // instead of reading past the end of the list.
    QCOMPARE(later.take(1).value(0).value("n").toInt(), 9);
}

// Tells a broken body from a broken stream. As long as the head is right the reader knows where
// the next frame begins, so it can skip the body and keep the connection.
void TestPollServer::badBodyIsDroppedAndFollowingFrameServed()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    const QByteArray garbage("this is no compressed map");
    // A frame is the three letters, the size of the body as four bytes with the lowest first, and
    // the body. This text is 25 characters long, so the size bytes are 19 00 00 00 in hexadecimal.
    QByteArray bad("Kln");
    char size[4];
    qToLittleEndian<quint32>(quint32(garbage.size()), size);
    bad.append(size, 4).append(garbage);
    // Both frames go out in one write, so the good one is already waiting in the buffer when the
    // bad body is thrown away.
    peer.sendRaw(bad + encodeNetPacket(pref({viewer->getId()})));
    const QList<QVariantMap> got = peer.take(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value("result").toMap().value("id").toInt(), viewer->getId());
    QVERIFY(!peer.closedByServer);
    QCOMPARE(PollServer::instance()->getClientCount(), 1);
}

// In both rows the reader can no longer tell where a next frame begins or must not take it in, so
// the connection has to end, unlike after a bad body.
void TestPollServer::brokenStreamClosesConnection_data()
{
    QTest::addColumn<QByteArray>("head");
    QByteArray overBound("Kln");
    char size[4];
    qToLittleEndian<quint32>(quint32(4096), size);
    overBound.append(size, 4);
    // The length is given because the text holds zero bytes, at which a plain literal would end: 3
    // letters, 4 bytes of size and 5 of body make 12.
    QTest::newRow("wrong magic") << QByteArray("XYZ\x05\0\0\0hello", 12);
    // Only the head is sent. The server has to refuse at the size itself, 4096 against the bound
    // of 1024 set in the test, and not wait for a body that never comes.
    QTest::newRow("size over the bound") << overBound;
}

void TestPollServer::brokenStreamClosesConnection()
{
    QFETCH(QByteArray, head);
    // Set before the restart and the connection, so the reader of the new connection works with
    // the small bound.
    PollServer::setMaxFrameBytes(1024);
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    JournalSpy journal;
    peer.sendRaw(head);
    QTRY_VERIFY_WITH_TIMEOUT(peer.closedByServer, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 0, 5000);
    // Exactly one line: the broken stream is journaled as an ordinary lost connection and not a
    // second time for its cause.
    QCOMPARE(journal.texts().size(), 1);
    QCOMPARE(journal.texts().first(), QStringLiteral("Связь с 127.0.0.1 потеряна"));
    PollServer::setMaxFrameBytes(NetPacketReader::defaultMaxSize);
}

// The server id is the user name with each character as its hexadecimal code without padding,
// followed by the time in digits. The name comes from USERNAME and, when that is not set, from
// USER.
void TestPollServer::serverIdIsHexOfUserNameThenTime()
{
    PollServer *server = PollServer::instance();
    const QByteArray saved = qgetenv("USERNAME");
    const QByteArray savedUser = qgetenv("USER");
    // The second letter is the Cyrillic capital A. The codes are 61 and 410, which together make
    // the 61410 expected below.
    qputenv("USERNAME", QStringLiteral("aА").toUtf8());
    server->loadParamValueByName(QStringLiteral("pollServer.serverID"), QString());
    server->generateServerId();
    QVERIFY2(server->getServerId().startsWith(QStringLiteral("61410")),
             qPrintable(server->getServerId()));
    // The first five characters belong to the name, so what follows them must be a positive
    // number.
    QVERIFY(server->getServerId().mid(5).toLongLong() > 0);
    // With USERNAME gone the other variable counts; its b has the code 62. Both variables are
    // given back their values afterwards, as they belong to the whole process.
    qunsetenv("USERNAME");
    qputenv("USER", "b");
    server->generateServerId();
    QVERIFY(server->getServerId().startsWith(QStringLiteral("62")));
    qputenv("USER", savedUser);
    if (!saved.isEmpty())
        qputenv("USERNAME", saved);
}

// Three conditions decide about a tick: the command line switch, the running event loop and the
// stored active flag. The last two columns give the listener before and after a single tick.
void TestPollServer::timerTickStartsOrStopsByState_data()
{
    QTest::addColumn<bool>("noServerSwitch");
    QTest::addColumn<bool>("loopRunning");
    QTest::addColumn<bool>("activeFlag");
    QTest::addColumn<bool>("listeningBefore");
    QTest::addColumn<bool>("listeningAfter");

    QTest::newRow("active, not listening: starts") << false << true << true << false << true;
    QTest::newRow("active, listening: stays") << false << true << true << true << true;
    QTest::newRow("switched off: stops") << false << true << false << true << false;
    QTest::newRow("-nosrv: never starts") << true << true << true << false << false;
    QTest::newRow("before the event loop: nothing") << false << false << true << false << false;
}

// Calls onTimer() directly and so tests one tick by itself, without the timer. The state of the
// listener is brought about first, so no row depends on the one before it.
void TestPollServer::timerTickStartsOrStopsByState()
{
    QFETCH(bool, noServerSwitch);
    QFETCH(bool, loopRunning);
    QFETCH(bool, activeFlag);
    QFETCH(bool, listeningBefore);
    QFETCH(bool, listeningAfter);

    PollServer *server = PollServer::instance();
    if (listeningBefore)
        QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
    else
        server->stopServer();
    server->loadParamValueByName(QStringLiteral("pollServer.active"),
                                 activeFlag ? QStringLiteral("1") : QStringLiteral("0"));
    noPollServer = noServerSwitch;
    // Replaces the server's own test of whether the event loop runs, as the state before its start
    // could not be reached from within a running test. The empty function given later takes the
    // replacement away.
    server->setEventLoopCheck([loopRunning] { return loopRunning; });
    server->onTimer();
    // The switch, the check and the flag are put back before the comparison. A failing QCOMPARE
    // returns at once and would otherwise leave them for the following tests.
    noPollServer = false;
    server->setEventLoopCheck({});
    server->loadParamValueByName(QStringLiteral("pollServer.active"), QStringLiteral("0"));
    QCOMPARE(server->isListening(), listeningAfter);
    if (noServerSwitch && !listeningAfter) {
        // Nor does a direct start listen, and a mirrored server id stays as it is.
        server->loadParamValueByName(QStringLiteral("pollServer.serverID"), QString());
        noPollServer = true;
        server->startServer();
        noPollServer = false;
        QVERIFY(!server->isListening());
        // The id was emptied just before, so an empty one now proves that a start under the switch
        // does not generate a new one.
        QCOMPARE(server->getServerId(), QString());
    }
}

void TestPollServer::hostAddressLimitsWhereTheServerListens()
{
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
    QTcpSocket elsewhere;
    // The port is right and the address is loopback too, just not the one the server is bound to,
    // so the system refuses the connection.
    elsewhere.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port());
    QVERIFY(!elsewhere.waitForConnected(3000));
    // A text that is no address listens nowhere rather than everywhere.
    QVERIFY(!restartServer(QStringLiteral("not an address")));
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
}

void TestPollServer::unbindableAddressIsJournaledOnceShownAndRetried_data()
{
    QTest::addColumn<QString>("host");
    // TEST-NET-1: an address of no interface of this machine.
    QTest::newRow("address not on this machine") << QStringLiteral("192.0.2.1");
    // A name is not looked up: it is treated as an address that cannot be used, although it would
    // resolve on this machine.
    QTest::newRow("host name") << QStringLiteral("localhost");
    QTest::newRow("no address at all") << QStringLiteral("not an address");
}

void TestPollServer::unbindableAddressIsJournaledOnceShownAndRetried()
{
    QFETCH(QString, host);
    PollServer *server = PollServer::instance();
    // A fixed port is needed here instead of 0, because the probe further down has to know where a
    // server listening on every address would be found.
    const int freePort = freeLoopbackPort();
    server->stopServer();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"), host);
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QString::number(freePort));
    JournalSpy journal;
    // Tick after tick it tries again; the operator is told once.
    for (int tick = 0; tick < 3; ++tick) {
        server->startServer();
        QVERIFY(!server->isListening());
    }
    QCOMPARE(journal.argsOf(QStringLiteral("Сервер не может слушать адрес")).size(), 1);
    const QJsonObject args
        = journal.argsOf(QStringLiteral("Сервер не может слушать адрес")).first();
    QCOMPARE(args.value(QStringLiteral("address")).toString(), host);
    QVERIFY(!args.value(QStringLiteral("error")).toString().isEmpty());
    // The fifth argument of the journal's signal is the level. A failed start is a warning.
    QCOMPARE(journal.spy.first().at(4).toString(), QStringLiteral("warning"));
    // The same failure stays readable at the server after the journal line, with the host that
    // caused it.
    QVERIFY(server->listenError().contains(host));
    // Never every address instead: nothing answers on loopback.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(freePort));
    QVERIFY(!probe.waitForConnected(2000));

    // A usable address clears the failure; the next failure is told again.
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
    QVERIFY(server->listenError().isEmpty());
    server->stopServer();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"), host);
    server->startServer();
    // The spy has been counting since the start of the test: one line for the three failed starts
    // and one for the failure after the good start.
    QCOMPARE(journal.argsOf(QStringLiteral("Сервер не может слушать адрес")).size(), 2);
    QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
}

// Walks the monitoring port through its life: switched on, a new value, another port, switched
// off. readMonitoringTool() gives the text "refused" when nothing listens, so the open and the
// closed port are checked in the same way.
void TestPollServer::monitoringPortFollowsTheSettings()
{
    PollServer *server = PollServer::instance();
    const int first = freeLoopbackPort();
    server->loadParamValueByName(QStringLiteral("pollServer.portMonitor"), QString::number(first));
    server->loadParamValueByName(QStringLiteral("pollServer.activePortMonitor"),
                                 QStringLiteral("1"));
    // Loading the values above only stores them; this call compares them with the running listener
    // and opens or closes it.
    server->updatePortMonitoring();
    QVERIFY(server->isPortMonitorListening());
    QCOMPARE(readMonitoringTool(first), QByteArray("0\n\r"));
    // A new value is seen by the next reader at once, without updatePortMonitoring().
    server->setMonitoringValue(12);
    QCOMPARE(readMonitoringTool(first), QByteArray("12\n\r"));

    // The setup form's switch to another port.
    const int second = freeLoopbackPort();
    AdminUser::instance()->login(QStringLiteral("00000"));
    // Unlike the loaded values, this takes effect by itself. It stores the new port, moves the
    // listener there and gives up the old one, as the reads below show.
    QVERIFY(server->applyPortMonitor(second));
    User::logout();
    QCOMPARE(server->getPortMonitor(), second);
    QCOMPARE(readMonitoringTool(second), QByteArray("12\n\r"));
    QCOMPARE(readMonitoringTool(first), QByteArray("refused"));

    server->loadParamValueByName(QStringLiteral("pollServer.activePortMonitor"),
                                 QStringLiteral("0"));
    server->updatePortMonitoring();
    QVERIFY(!server->isPortMonitorListening());
    QCOMPARE(readMonitoringTool(second), QByteArray("refused"));
}

void TestPollServer::remoteChangesOfTheServerApplyAsTheFormsDo_data()
{
    QTest::addColumn<bool>("fromClient");
    QTest::newRow("a client's PropertyChange") << true;
    QTest::newRow("a change stored on this workstation") << false;
}

// A setting can change through a client's request or through a value stored here. Both rows run
// the same steps and expect the running listeners to follow without a call to
// updatePortMonitoring().
void TestPollServer::remoteChangesOfTheServerApplyAsTheFormsDo()
{
    QFETCH(bool, fromClient);
    PollServer *server = PollServer::instance();
    const int monitorPort = freeLoopbackPort();
    server->loadParamValueByName(QStringLiteral("pollServer.portMonitor"),
                                 QString::number(monitorPort));
    server->loadParamValueByName(QStringLiteral("pollServer.activePortMonitor"),
                                 QStringLiteral("1"));
    server->updatePortMonitoring();
    server->setMonitoringValue(0);
    QCOMPARE(readMonitoringTool(monitorPort), QByteArray("0\n\r"));

    const QString systemName = QStringLiteral("Наладчик");
    // The test runs once for each row and the user stays in the database, so he is added in the
    // first run alone. He has the right to edit the system, as he sends changes of the server's
    // settings.
    if (!User::getUserByName(systemName))
        QVERIFY(addServedUser(systemName, QStringLiteral("sys4"), [](User *user) {
            user->setViewRole(true);
            user->setEditSystemRole(true);
        }));
    Peer peer;
    if (fromClient) {
        QVERIFY(peer.connectTo(port()));
        QCOMPARE(peer.login(systemName, QStringLiteral("sys4")).value("result").toString(),
                 QStringLiteral("complete"));
    }
    // Makes one change in the way of the row. The remote one arrives in a later turn of the event
    // loop, so it is waited for; the local one has been stored when the call returns.
    const auto change = [&](const char *key, const QString &value) {
        if (fromClient) {
            peer.send(request(QStringLiteral("PropertyChange"),
                              {{"objID", server->getId()}, {"param", key}, {"value", value}}));
            QTRY_COMPARE(server->findParamByName(QLatin1String(key))->toString(), value);
        } else {
            QVERIFY(server->setParamValueByName(QLatin1String(key), value, nullptr));
        }
    };

    // Switched off: the monitoring port stops answering, without a restart.
    change("pollServer.activePortMonitor", QStringLiteral("0"));
    QTRY_VERIFY(!server->isPortMonitorListening());
    QCOMPARE(readMonitoringTool(monitorPort), QByteArray("refused"));
    // On again on another port.
    const int otherPort = freeLoopbackPort();
    // The port is changed while monitoring is off and takes effect when it is switched on.
    change("pollServer.portMonitor", QString::number(otherPort));
    change("pollServer.activePortMonitor", QStringLiteral("1"));
    QTRY_VERIFY(server->isPortMonitorListening());
    QCOMPARE(readMonitoringTool(otherPort), QByteArray("0\n\r"));
    // The server itself switched off: it stops at its next tick, as after the form.
    if (!fromClient) {
        server->loadParamValueByName(QStringLiteral("pollServer.active"), QStringLiteral("1"));
        server->startServerTimer();
        // The ticks run for a while with the flag on, which shows that they leave an active server
        // alone. The stop that follows is then due to the changed flag.
        QTest::qWait(2100);
        QVERIFY(server->isListening());
        change("pollServer.active", QStringLiteral("0"));
        // The long limit is needed because the change itself does not stop the server: the stop
        // waits for a tick of the timer.
        QTRY_VERIFY_WITH_TIMEOUT(!server->isListening(), 15000);
        // Serving again, without ticks, for the tests after this one.
        server->loadParamValueByName(QStringLiteral("pollServer.active"), QStringLiteral("1"));
        QVERIFY(restartServer(QStringLiteral("127.0.0.1")));
    }
    server->loadParamValueByName(QStringLiteral("pollServer.activePortMonitor"),
                                 QStringLiteral("0"));
    server->updatePortMonitoring();
}

void TestPollServer::idleConnectionsAreCappedAndALoginStillCompletes()
{
    // A peer that opens connections and never logs in: the server keeps a few of them from
    // one address and closes the others at once.
    // The server accepts in this thread's event loop: each connection is opened while the
    // loop runs, so that the server accepts them as they come instead of the system's backlog
    // holding them.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.emplace_back(new QTcpSocket);
        QTcpSocket *socket = idle.back().get();
        socket->connectToHost(QHostAddress::LocalHost, port());
        // Either state ends the wait, since the server may already have closed a connection over
        // the cap by the time it is looked at.
        QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::ConnectedState
                                     || socket->state() == QAbstractSocket::UnconnectedState,
                                 5000);
        QTest::qWait(1);
    }
    // Settled: each one connected and kept, or closed by the server.
    const auto open = [&idle] {
        int n = 0;
        for (const auto &socket : idle) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                ++n;
            else if (socket->state() != QAbstractSocket::UnconnectedState)
                return -1;
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(open(), PollServer::maxPendingPerAddress, 30000);
    // The server's own count must agree, which shows that the closed connections were also removed
    // from its table and not just cut off.
    QCOMPARE(PollServer::instance()->getClientCount(), PollServer::maxPendingPerAddress);
    // A login from another address completes at once.
    Peer other(QStringLiteral("127.0.0.2"));
    QVERIFY(other.connectTo(port()));
    QCOMPARE(other.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // Once the idle ones are gone, one from their address too.
    idle.clear();
    // The one left is the peer from 127.0.0.2. The places of the destroyed sockets have to be free
    // before their address can be tried again.
    QTRY_COMPARE(PollServer::instance()->getClientCount(), 1);
    Peer same;
    QVERIFY(same.connectTo(port()));
    QCOMPARE(same.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
}

// The first three rows never complete a login and must be closed. A refused attempt does not count
// as a login, however recent it is.
void TestPollServer::connectionWithoutLoginIsClosedAfterTheTimeOut_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closed");
    QTest::newRow("never sends anything") << QString() << QString() << true;
    QTest::newRow("wrong password") << QStringLiteral("Оператор") << QStringLiteral("x") << true;
    QTest::newRow("no view right") << QStringLiteral("Слепой") << QStringLiteral("blind2") << true;
    QTest::newRow("logged in") << QStringLiteral("Оператор") << QStringLiteral("view1") << false;
}

void TestPollServer::connectionWithoutLoginIsClosedAfterTheTimeOut()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, closed);
    // Set before the connection is made, as its time runs from there. The wait of 1000 ms is more
    // than three times this limit, which leaves room for a slow machine.
    PollServer::setLoginTimeoutMs(300);
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    if (!user.isEmpty())
        QVERIFY(!peer.login(user, password).isEmpty());
    QTest::qWait(1000);
    // Restored before the comparisons, which would leave the function if they failed and keep the
    // short limit for later tests.
    PollServer::setLoginTimeoutMs(PollServer::defaultLoginTimeoutMs);
    QCOMPARE(peer.closedByServer, closed);
    QCOMPARE(PollServer::instance()->getClientCount(), closed ? 0 : 1);
}

// Brings about a real shortage of file descriptors in this process. The free numbers are filled,
// the limit is lowered to the last one in use, and the event loop then runs while each accept
// fails.
void TestPollServer::failedAcceptPausesTheListenerAndItResumes()
{
    // With a pause of 200 ms the wait of 600 ms below has room for repeated attempts, so a single
    // line in the log shows that they are not reported one by one.
    PollServer::setAcceptPauseMs(200);
    // The peer is connected before the server has accepted it (that happens in the event
    // loop); then no descriptor is left for the accept.
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, port());
    // The system completes the connection without the server's accept. The result is kept and
    // checked later, when the descriptors are free again.
    const bool connected = first.waitForConnected(3000);
    int highest = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files))
        highest = qMax(highest, fd.fileName().toInt());
    std::vector<int> fillers;
    while (fillers.empty() || fillers.back() <= highest) {
        // open() gives the lowest free number, so the loop fills each gap before it passes the
        // highest one. With 0 to 10 and 14 in use it opens 11, 12, 13 and 15.
        const int fd = ::open("/dev/null", O_RDONLY);
        QVERIFY(fd >= 0);
        fillers.push_back(fd);
    }
    struct rlimit before
    {
    };
    QVERIFY(getrlimit(RLIMIT_NOFILE, &before) == 0);
    struct rlimit tight = before;
    // The limit is one more than the highest number allowed. In the example it is 16, and since 0
    // to 15 are all in use no new descriptor can be had. Only the soft limit is lowered, so it can
    // be raised again without special rights.
    tight.rlim_cur = rlim_t(fillers.back() + 1);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &tight) == 0);
    QTest::qWait(600);
    // The limit goes back and the fillers are closed before anything else is checked, because
    // reading the log and new connections need descriptors themselves.
    QVERIFY(setrlimit(RLIMIT_NOFILE, &before) == 0);
    for (int fd : fillers)
        ::close(fd);
    QVERIFY(connected);
    PollServer::setAcceptPauseMs(PollServer::defaultAcceptPauseMs);
    // The failed accepts were told once in the log, and the listener waited instead of
    // spinning; once descriptors are there again the waiting connection and a login are
    // served.
    QCOMPARE(debugLogText(QStringLiteral("Poll"))
                 .count(QStringLiteral("Прием соединений приостановлен")),
             1);
    // This is the first connection, which waited in the system's queue during the shortage and is
    // accepted once the pause is over.
    QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 1, 5000);
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
}

void TestPollServer::fullTableOfIdleConnectionsMakesRoomForAnotherAddress()
{
    // Sixteen addresses fill every place a connection without a login may hold.
    const int addresses = PollServer::maxPendingConnections / PollServer::maxPendingPerAddress;
    std::vector<std::unique_ptr<Peer>> idle;
    for (int a = 1; a <= addresses; ++a) {
        for (int i = 0; i < PollServer::maxPendingPerAddress; ++i) {
            idle.emplace_back(new Peer(QStringLiteral("127.0.1.%1").arg(a)));
            QVERIFY(idle.back()->connectTo(port()));
        }
    }
    QCOMPARE(PollServer::instance()->getClientCount(), PollServer::maxPendingConnections);
    // A connection from one more address takes the place of the oldest of an address
    // holding most, and its login completes. (The number of clients stays: one went, one
    // came.)
    Peer newcomer(QStringLiteral("127.0.0.2"));
    newcomer.socket.connectToHost(QHostAddress::LocalHost, port());
    QVERIFY(newcomer.socket.waitForConnected(5000));
    QCOMPARE(newcomer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    const auto closed = [&idle] {
        QStringList from;
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (idle[i]->closedByServer)
                from << QStringLiteral("127.0.1.%1#%2")
                            .arg(i / PollServer::maxPendingPerAddress + 1)
                            .arg(i % PollServer::maxPendingPerAddress);
        }
        return from;
    };
    QTRY_COMPARE(closed().size(), 1);
    // The oldest of its address went.
    QVERIFY2(closed().first().endsWith(QLatin1String("#0")), qPrintable(closed().first()));
    QCOMPARE(PollServer::instance()->getClientCount(), PollServer::maxPendingConnections);
    // An address at its own cap gains nothing by it: its newcomer is closed at once.
    const QString full = closed().first().startsWith(QLatin1String("127.0.1.1#"))
        ? QStringLiteral("127.0.1.2")
        : QStringLiteral("127.0.1.1");
    Peer more(full);
    more.socket.connectToHost(QHostAddress::LocalHost, port());
    QVERIFY(more.socket.waitForConnected(5000));
    // The address still holds all its places: the one that lost a connection was avoided above,
    // since it has room for one more. The newcomer is therefore closed, and the list of closed
    // idle connections stays at one.
    QTRY_VERIFY(more.closedByServer);
    QCOMPARE(closed().size(), 1);
}

void TestPollServer::connectionsWithoutLoginAreJournaledOncePerMinutePerAddress()
{
    HeldClock clock(QDateTime(QDate(2025, 6, 2), QTime(10, 0)));
    JournalSpy journal;
    // Opens a connection and closes it without a login. It waits until the server has noticed the
    // loss, so that each round is a loss of its own before the next begins.
    const auto comeAndGo = [this](const QString &from) {
        Peer peer(from);
        if (!peer.connectTo(port()))
            return false;
        peer.socket.disconnectFromHost();
        return QTest::qWaitFor([] { return PollServer::instance()->getClientCount() == 0; }, 5000);
    };
    for (int i = 0; i < 5; ++i)
        QVERIFY(comeAndGo(QStringLiteral("127.0.0.1")));
    QVERIFY(comeAndGo(QStringLiteral("127.0.0.2")));
    // Five losses from the first address gave one line, and the second address has its own minute
    // and its own line.
    QCOMPARE(journal.texts(),
             QStringList({QStringLiteral("Связь с 127.0.0.1 потеряна"),
                          QStringLiteral("Связь с 127.0.0.2 потеряна")}));
    // A minute on, the next one is journaled with the number that came and went meanwhile.
    clock.advanceMs(61000);
    // Of the five earlier losses one was journaled and four were held back, so this line reports 4
    // more. The clock was moved by 61 seconds, just past the minute.
    QVERIFY(comeAndGo(QStringLiteral("127.0.0.1")));
    QCOMPARE(journal.texts().value(2),
             QStringLiteral("Связь с 127.0.0.1 потеряна (без входа, ещё 4 за минуту)"));
    // The loss of a connection that logged in is journaled each time.
    for (int i = 0; i < 2; ++i) {
        Peer peer;
        QVERIFY(peer.connectTo(port()));
        QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
                 QVariant("complete"));
        peer.socket.disconnectFromHost();
        QTRY_COMPARE(PollServer::instance()->getClientCount(), 0);
    }
    // The first three lines are those checked above, so they are skipped. The two left have the
    // plain form without a number, although both fell within the same minute.
    QCOMPARE(journal.texts().filter(QStringLiteral("Связь с")).mid(3),
             QStringList({QStringLiteral("Связь с 127.0.0.1 потеряна"),
                          QStringLiteral("Связь с 127.0.0.1 потеряна")}));
}

// The server must not pile up data without limit for a client that does not read. Two clients get
// the same broadcasts; the one that stops reading has to go, and the other must miss nothing.
void TestPollServer::clientThatStopsReadingIsDroppedAndJournaled()
{
    Peer slow;
    QVERIFY(slow.connectTo(port()));
    QCOMPARE(slow.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    Peer reading(QStringLiteral("127.0.0.2"));
    QVERIFY(reading.connectTo(port()));
    QCOMPARE(reading.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The slow client takes nothing more off its socket.
    QObject::disconnect(&slow.socket, &QTcpSocket::readyRead, &slow, nullptr);
    // A QTcpSocket with a full read buffer takes no more from the system. The system's buffers
    // then fill up, and after them the server's own queue for this client, which is what the
    // server has to limit.
    slow.socket.setReadBufferSize(4096);
    JournalSpy journal;
    // Frames that do not compress, 2 MiB each, 40 MiB in all, to every client.
    QByteArray blob(2 * 1024 * 1024, Qt::Uninitialized);
    const int frames = 20;
    int got = 0;
    for (int i = 0; i < frames; ++i) {
        // Random bytes are written anew for each frame as 32-bit numbers, 2097152 / 4 = 524288 of
        // them. Repeated or zero bytes would shrink to almost nothing in the frame and never fill
        // the queue.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(blob.data()),
                                              blob.size() / 4);
        echoCommand.sendAnswer({{QStringLiteral("n"), i}, {QStringLiteral("blob"), blob}}, nullptr);
        // The reading client keeps up.
        got += reading.take(1).size();
    }
    QCOMPARE(got, frames);
    QTRY_COMPARE(PollServer::instance()->getClientCount(), 1);
    const QStringList texts = journal.texts();
    // The journal text is a template; the address and the size are handed over as arguments, so
    // the address is checked separately below.
    QVERIFY2(texts.contains(QStringLiteral(
                 "Клиент %{address}% не принимает данные (не отправлено %{size}% МиБ), "
                 "соединение закрыто")),
             qPrintable(texts.join(QLatin1Char('|'))));
    QCOMPARE(journal.argsOf(QStringLiteral("не принимает")).value(0).value("address").toString(),
             QStringLiteral("127.0.0.1"));
    // After the line with the cause comes the usual one for a lost connection, as the client had
    // logged in.
    QVERIFY(texts.contains(QStringLiteral("Связь с 127.0.0.1 потеряна")));
}

void TestPollServer::sessionLoadAnswersTheNewestPageOneAtATime()
{
    // Sessions of earlier logins, far more than one answer holds.
    const QDateTime opened(QDate(2025, 6, 1), QTime(8, 0));
    const int first = Session::highestId() + 1;
    // Three pages of closed sessions: the newest page and the one before it can both be full, and
    // there is still something left that must not be sent.
    const int many = 3 * SessionLoadPollCommand::pageSize;
    for (int id = first; id < first + many; ++id)
        Session::create(viewer, QStringLiteral("10.0.0.9:4000"), opened, opened.addSecs(60), id);
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // The login came after the made-up sessions, so its own session has the highest id and is the
    // only open one among the newest.
    const int newest = Session::highestId();
    // Five requests at once: the answer of the first is under way while the others come, so
    // they are dropped.
    QByteArray burst;
    for (int i = 0; i < 5; ++i)
        burst += encodeNetPacket(request(QStringLiteral("SessionLoad")));
    peer.sendRaw(burst);
    const QVariantMap answer = peer.waitForAnswer(QStringLiteral("SessionLoad"));
    // Time for surplus answers to arrive. The four dropped requests give no sign of their own, so
    // the test can only wait and then find none.
    QTest::qWait(300);
    int more = 0;
    for (const QVariantMap &each : qAsConst(peer.answers))
        more += each.value("answer") == QLatin1String("SessionLoad") ? 1 : 0;
    QCOMPARE(more, 0);
    // The newest page, in ascending id, the session of this login last.
    const QVariantList list = answer.value("sessions").toList();
    QCOMPARE(list.size(), SessionLoadPollCommand::pageSize);
    QCOMPARE(list.last().toMap().value("id").toInt(), newest);
    // The ids run without a gap, so a page ends at the newest and begins pageSize - 1 before it.
    // With a page of 100 and 500 as the newest it would hold 401 to 500.
    QCOMPARE(list.first().toMap().value("id").toInt(),
             newest - SessionLoadPollCommand::pageSize + 1);
    // The last entry is the session of this login. It is still open, so its end is not a valid
    // time.
    QVERIFY(!list.last().toMap().value("closeDT").toDateTime().isValid());
    const QVariantMap earlier = list.value(list.size() - 2).toMap();
    QCOMPARE(sortedKeys(earlier), QStringList({"closeDT", "id", "ip", "openDT", "user"}));
    QCOMPARE(earlier.value("user").toInt(), viewer->getId());
    QCOMPARE(earlier.value("openDT").toDateTime(), opened);
    // Once it is out the client may ask again, for the page before it.
    peer.send(request(QStringLiteral("SessionLoad"),
                      {{QStringLiteral("to"), list.first().toMap().value("id")}}));
    const QVariantList before
        = peer.waitForAnswer(QStringLiteral("SessionLoad")).value("sessions").toList();
    QCOMPARE(before.size(), SessionLoadPollCommand::pageSize);
    // The "to" of the request is itself not included: it was the first id of the page just read,
    // and the new page ends one before it. In the example, asking with 401 gives 301 to 400.
    QCOMPARE(before.last().toMap().value("id").toInt(), newest - SessionLoadPollCommand::pageSize);
}

// Each client has one queue of answers, whatever way an answer is made. A quick answer must wait
// for a slow one that was asked for earlier.
void TestPollServer::answersGoOutInTheOrderOfTheRequests()
{
    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QCOMPARE(peer.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    // One segment: an answer made on a worker first, then two answered at once, and a list
    // of objects answered in slices between them.
    QByteArray segment = encodeNetPacket(request(QStringLiteral("SessionLoad")));
    segment += encodeNetPacket(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 1}}));
    segment += encodeNetPacket(pref({viewer->getId(), blind->getId()}));
    segment += encodeNetPacket(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 2}}));
    peer.sendRaw(segment);
    // Five frames for four requests, since the request for two objects is answered by two.
    const QList<QVariantMap> answers = peer.take(5);
    QStringList order;
    // Joins the name with the echoed number, so the two echoes can be told apart in the list:
    // TestEcho1 and TestEcho2.
    for (const QVariantMap &answer : answers)
        order << answer.value("answer").toString()
                + (answer.contains("echo") ? answer.value("echo").toString() : QString());
    QCOMPARE(
        order,
        QStringList({"SessionLoad", "TestEcho1", "GetObjectsPref", "GetObjectsPref", "TestEcho2"}));
}

// A request for many objects is cut down in three ways: too many values drop it whole, only a
// leading part of the ids counts, and the answers go out in slices between which other clients get
// their turn.
void TestPollServer::objectRequestIsBoundedAndOtherClientsAreServedMeanwhile()
{
    // One answer in a slice makes the work last as many turns as possible, so the other client's
    // request surely falls into the middle of it.
    PollServer::setObjectSliceAnswers(1);
    Peer flood;
    Peer other(QStringLiteral("127.0.0.2"));
    QVERIFY(flood.connectTo(port()));
    QVERIFY(other.connectTo(port()));
    QCOMPARE(flood.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    QCOMPARE(other.login(QStringLiteral("Оператор"), QStringLiteral("view1")).value("result"),
             QVariant("complete"));
    QList<int> objects;
    getApplication()->forEachObject(
        [&objects](IDBParamContainer *object) { objects << object->getId(); });
    // A million ids in one small frame is dropped unread (building so many values alone
    // would hold the GUI thread for seconds); the connection goes on.
    QVariantList million;
    million.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        million.append(i);
    flood.send(pref(million));
    // The list gets no answer at all, so this echo must be the first frame back. It also shows
    // that the connection outlived the request.
    flood.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 6}}));
    const QList<QVariantMap> afterMillion = flood.take(1);
    QCOMPARE(afterMillion.size(), 1);
    QCOMPARE(afterMillion.first().value("echo").toInt(), 6);
    // As many ids as a request may hold: every object many times over, and ids of nobody.
    const int most = int(PollServer::maxRequestValues) - 10;
    QVariantList ids;
    ids.reserve(most);
    // Even places repeat the objects in turn and odd places hold unknown ids, each a different
    // one. With the objects A, B and C the list begins A, 100001, B, 100003, C, 100005, A.
    for (int i = 0; ids.size() < most; ++i)
        ids.append(i % 2 == 0 ? objects.at((i / 2) % objects.size()) : 100000 + i);
    flood.send(pref(ids));
    // Once its answers have begun, another client is answered while they go on. The event
    // loop is turned by hand: each turn runs at most one slice of them.
    const auto turnUntil = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return done();
    };
    // The answers are left in the peer's list here, not taken, because they are counted as a whole
    // further down.
    QVERIFY(turnUntil([&flood] { return !flood.answers.isEmpty(); }));
    other.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 7}}));
    QVERIFY(turnUntil([&other] {
        for (const QVariantMap &answer : qAsConst(other.answers))
            if (answer.value("answer") == QLatin1String("TestEcho"))
                return true;
        return false;
    }));
    QCOMPARE(other.waitForAnswer(QStringLiteral("TestEcho")).value("echo").toInt(), 7);
    // The other client has its answer and the object request is still unfinished, so it was served
    // in between and not afterwards.
    QCOMPARE(PollServer::instance()->objectAnswersUnderWay(), 1);

    // Of a list that long only the first ids count, as many as each object once and the
    // unknown ids answered could take: there each object once, in the order of the
    // request, and the first unknown ids.
    const int limit = 2 * objects.size() + PollServer::maxUnknownIdsPerRequest;
    // Works out the expected answers from the same leading part of the list. With 3 objects and a
    // bound of 10 unknown ids the limit is 2 * 3 + 10 = 16 places, 8 of them unknown ids, which
    // gives 3 results and 8 errors.
    QList<int> firstSeen;
    QSet<int> unknown;
    for (int i = 0; i < limit; ++i) {
        const int id = ids.at(i).toInt();
        if (objects.contains(id)) {
            if (!firstSeen.contains(id))
                firstSeen << id;
        } else {
            unknown.insert(id);
        }
    }
    // The objects stand at every second place, so twice their number is enough to meet each of
    // them once. This guards the expectation itself before it is used.
    QCOMPARE(firstSeen.size(), objects.size());
    const int errorsExpected = qMin(unknown.size(), PollServer::maxUnknownIdsPerRequest);
    const int expected = objects.size() + errorsExpected;
    const QList<QVariantMap> answers = flood.take(expected);
    QCOMPARE(answers.size(), expected);
    QTest::qWait(500);
    // take() has removed the expected frames and the wait gave others time to come, so an empty
    // list means that nothing was answered beyond the limit and no object twice.
    QCOMPARE(flood.answers.size(), 0);
    QList<int> results;
    int errors = 0;
    for (const QVariantMap &answer : answers) {
        if (answer.contains("result"))
            results << answer.value("result").toMap().value("id").toInt();
        else
            ++errors;
    }
    // Compares the order as well as the set: the objects come as they first appear in the request,
    // and their repetitions leave no trace.
    QCOMPARE(results, firstSeen);
    QCOMPARE(errors, errorsExpected);
    // The request has left the server's list of unfinished ones, so it no longer holds up what
    // this client asks next.
    QCOMPARE(PollServer::instance()->objectAnswersUnderWay(), 0);
    // The connection stays and is served as before.
    flood.send(request(QStringLiteral("TestEcho"), {{QStringLiteral("n"), 8}}));
    QCOMPARE(flood.waitForAnswer(QStringLiteral("TestEcho")).value("echo").toInt(), 8);
    PollServer::setObjectSliceAnswers(PollServer::defaultObjectSliceAnswers);
}

// Supplies the program's main() for this class. The class with Q_OBJECT is defined in a source
// file and not in a header, so its meta-object code has to be included at the end, after the
// definition.
VELTONIMAR_TEST_MAIN(TestPollServer)
#include "tst_pollserver.moc"
