/*
 * Checks how Session objects, the rows of the sessions table and the messages between server and
 * client are kept in step. The tests play both sides in one process: parseRequest() stands for the
 * server's part and parseAnswer() for the client's, while two sinks collect what would be sent,
 * answers in sent and requests in requests. init() empties registry, table and both lists before
 * every test function and data row, so ids start again from 1. A recurring question is where a
 * session came from, because that decides whether it has a row, whether closing it writes to that
 * row and whether its id moves the highest known one.
 */
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/session.h"
#include "users/sessioncommands.h"
#include "users/user.h"

#include <QtTest>

#include <memory>

namespace {
// The same moments as the texts '2024-03-14 09:26:53' and '2024-03-14 17:05:00' in the SQL below.
// Change one and the other has to follow.
const QDateTime openTime(QDate(2024, 3, 14), QTime(9, 26, 53));
const QDateTime closeTime(QDate(2024, 3, 14), QTime(17, 5, 0));
} // namespace

// The database and the one user last for the whole run. Only sessions are reset between tests, so
// a test that adds rows to objects has to remove them itself.
class TestSessions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loadSessionsClampsCountAndTakesNewest_data();
    void loadSessionsClampsCountAndTakesNewest();
    void loadedSessionsFindTheirUsersAndTimes();
    void createAfterLoadContinuesPastHighestId();
    void createWithGivenIdWritesNoRowAndOnlyRaisesHighestId();
    void createStepsPastIdsTakenByAnotherWorkstation();
    void sessionWithoutUserIsNotStoredButBroadcastWithUserZero();
    void closeWritesEndAndBroadcastsSessionMap();
    void closeLeavesRowOfAnotherWorkstationAlone();
    void closeOfNoSessionDoesNothing();
    void closedSessionsOfTheRunStayBounded();
    void getByIdLoadsFromTableOrGivesNull();
    void getOrCreateKeepsKnownSessionAndDrawsNoId();
    void requestFromServerAsksOncePerId();
    void sessionLoadAnswersAllSessionsInIdOrder();
    void sessionLoadAnswerReplacesClientSessions();
    void sessionUpdateClosesOnlyMirroredSessions_data();
    void sessionUpdateClosesOnlyMirroredSessions();
    void logerGetNameSessionAnswersFromTable();
    void logerGetNameSessionAnswerMakesSessionOnClient();

private:
    bool fillSessions(int count, int userId);
    QVariant storedEnd(int id, bool *exists = nullptr) const;

    std::unique_ptr<TestDatabase> db;
    // Answers and broadcasts caught by the send sink, oldest first. Closing a session adds one as
    // well, not only the answer to a request.
    QList<QVariantMap> sent;
    QList<QVariantMap> requests;
    User *user = nullptr;
};

// The database, its tables and the option ids come before the user, who is created as a stored
// object. The sinks go in last, so nothing from the setup lands in the lists.
void TestSessions::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Zx9Cv6Bn3Mq0Фw7Er4Ty1U");
    values.scramblerSeed = 0x3E7D;
    values.defaultPassword = QStringLiteral("16180");
    values.specialAdminCode = QStringLiteral("271828");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("sessions")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    user = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    // A session row refers to its user by id, and 0 stands for no user, so the id has to be
    // positive.
    QVERIFY(user && user->getId() > 0);
    user->setName(QStringLiteral("Сменный"));
    // The sink drops the client pointer, which is why the tests can pass nullptr as the client to
    // parseRequest().
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *) { sent.append(map); });
    IPollServerCommand::setRequestSink([this](const QVariantMap &map) { requests.append(map); });
}

// forgetAll() drops the registry and also sets the highest known id back to 0. Without that, tests
// that expect the first drawn id to be 1 would depend on their order.
void TestSessions::init()
{
    Session::forgetAll();
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM sessions")));
    sent.clear();
    requests.clear();
}

// Qt Test calls this after a failed test too, so a fixed clock can't leak into the next one.
void TestSessions::cleanup()
{
    setClockOverride({});
}

// The sinks capture this, so they are removed before the test object is destroyed.
void TestSessions::cleanupTestCase()
{
    IPollServerCommand::setSendSink({});
    IPollServerCommand::setRequestSink({});
    Session::forgetAll();
}

// Writes closed sessions with the ids 1 to count in a single statement, selecting from the
// sequence table seq_1_to_N that MariaDB provides. The count is part of a table name and can't be
// bound, hence arg().
bool TestSessions::fillSessions(int count, int userId)
{
    return db->adminExec(
        QStringLiteral("INSERT INTO sessions (id, userID, connectDT, disconnectDT, "
                       "fromIP) SELECT seq, ?, '2024-03-14 09:26:53', "
                       "'2024-03-14 17:05:00', '' FROM seq_1_to_%1")
            .arg(count),
        {userId});
}

// Gives the stored end of a session. A null result can mean an open session or no row at all, and
// only exists tells the two apart.
QVariant TestSessions::storedEnd(int id, bool *exists) const
{
    const QList<QVariantMap> rows
        = db->adminQuery(QStringLiteral("SELECT disconnectDT FROM sessions WHERE id = ?"), {id});
    if (exists)
        *exists = !rows.isEmpty();
    return rows.isEmpty() ? QVariant() : rows.first().value(QStringLiteral("disconnectDT"));
}

// The count asked for is held between 10 and 10000. 5 and -3 give 10, 400 passes through, and
// 20000 gives 10000.
void TestSessions::loadSessionsClampsCountAndTakesNewest_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("loaded");
    QTest::newRow("5 loads 10") << 5 << 10;
    QTest::newRow("negative loads 10") << -3 << 10;
    QTest::newRow("400 loads 400") << 400 << 400;
    QTest::newRow("20000 loads 10000") << 20000 << 10000;
}

void TestSessions::loadSessionsClampsCountAndTakesNewest()
{
    QFETCH(int, asked);
    QFETCH(int, loaded);
    // 10050 rows are more than the upper limit, so even the largest load has to leave some out and
    // shows which ones.
    QVERIFY2(fillSessions(10050, user->getId()), qPrintable(db->lastAdminError()));
    QCOMPARE(loadSessions(asked), loaded);
    QCOMPARE(Session::registry().size(), loaded);
    // The oldest rows are the ones left out: with 400 loaded, the first key is 10050 - 400 + 1 =
    // 9651.
    QCOMPARE(Session::registry().firstKey(), 10050 - loaded + 1);
    QCOMPARE(Session::registry().lastKey(), 10050);
    QCOMPARE(Session::highestId(), 10050);
}

// Loads one open and one closed session and checks how each column arrives. A NULL end becomes an
// invalid QDateTime, which is how the Session object shows that it is open.
void TestSessions::loadedSessionsFindTheirUsersAndTimes()
{
    // Adds an object of another type, so that session 2 refers to an id that exists but belongs to
    // no user.
    QVERIFY(insertObjectRow(*db, 900, "poll_com"));
    // The values follow the column order of the table: id, userID, connectDT, disconnectDT,
    // fromIP.
    QVERIFY(db->adminExec(
        QStringLiteral(
            "INSERT INTO sessions VALUES (1, ?, '2024-03-14 09:26:53', NULL, "
            "'10.0.0.5:4000'), (2, 900, '2024-03-14 09:26:53', '2024-03-14 17:05:00', '')"),
        {user->getId()}));
    QCOMPARE(loadSessions(10), 2);
    Session *open = Session::registry().value(1);
    QVERIFY(open);
    QCOMPARE(open->getUser(), user);
    QCOMPARE(open->getUserId(), user->getId());
    QCOMPARE(open->getAddress(), QStringLiteral("10.0.0.5:4000"));
    QCOMPARE(open->getConnectTime(), openTime);
    QVERIFY(!open->getDisconnectTime().isValid());
    QVERIFY(open->isStored());
    // An object that is not a user gives no user.
    Session *closed = Session::registry().value(2);
    QCOMPARE(closed->getUser(), nullptr);
    QCOMPARE(closed->getDisconnectTime(), closeTime);
    // init() doesn't clear objects, so object 900 has to go here. The sessions are deleted first
    // because session 2 refers to it.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM sessions")));
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects WHERE id = 900")));
}

// Passing -1 asks create() to draw an id and to store a row. After loading the newest 400 of 500
// rows the highest known id is 500, so the next two are 501 and 502.
void TestSessions::createAfterLoadContinuesPastHighestId()
{
    QVERIFY(fillSessions(500, user->getId()));
    QCOMPARE(loadSessions(400), 400);
    Session *first = Session::create(user, QString(), openTime, QDateTime(), -1);
    Session *second = Session::create(user, QString(), openTime, QDateTime(), -1);
    QCOMPARE(first->getId(), 501);
    QCOMPARE(second->getId(), 502);
    QVERIFY(first->isStored() && second->isStored());
    QCOMPARE(Session::registry().value(502), second);
    const QList<QVariantMap> row = db->adminQuery(QStringLiteral(
        "SELECT userID, connectDT, disconnectDT, fromIP FROM sessions WHERE id = 501"));
    QCOMPARE(row.size(), 1);
    QCOMPARE(row.first().value(QStringLiteral("userID")).toInt(), user->getId());
    QCOMPARE(row.first().value(QStringLiteral("connectDT")).toDateTime(), openTime);
    // An invalid end is written as NULL and not as some date, so the row counts as open.
    QVERIFY(row.first().value(QStringLiteral("disconnectDT")).isNull());
    QCOMPARE(row.first().value(QStringLiteral("fromIP")).toString(), QString(""));
}

// An id passed in means that the session is kept in memory only. It raises the highest known id
// when it is larger, as 1000 does, and leaves it when it is smaller, as 20 does.
void TestSessions::createWithGivenIdWritesNoRowAndOnlyRaisesHighestId()
{
    Session *far = Session::create(user, QString(), openTime, QDateTime(), 1000);
    QCOMPARE(far->getId(), 1000);
    QCOMPARE(Session::highestId(), 1000);
    QVERIFY(!far->isStored());
    Session *near = Session::create(user, QString(), openTime, QDateTime(), 20);
    QCOMPARE(Session::highestId(), 1000);
    QCOMPARE(Session::registry().value(20), near);
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM sessions")).size(), 0);
}

// Several workstations share one table, so the highest id known in memory may be out of date. The
// drawn id has to lie above both the local highest and the ids already in the table.
void TestSessions::createStepsPastIdsTakenByAnotherWorkstation()
{
    Session *mine = Session::create(user, QString(), openTime, QDateTime(), -1);
    QCOMPARE(mine->getId(), 1);
    // Another workstation on the same database stores sessions 2 and 3 meanwhile.
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO sessions VALUES (2, ?, '2024-03-14 09:26:53', NULL, 'other'),"
                       " (3, ?, '2024-03-14 09:26:53', NULL, 'other')"),
        {user->getId(), user->getId()}));
    Session *next = Session::create(user, QStringLiteral("here"), openTime, QDateTime(), -1);
    // Memory knows only id 1, but 2 and 3 are taken in the table, so the result is 4.
    QCOMPARE(next->getId(), 4);
    QVERIFY(next->isStored());
    const QList<QVariantMap> rows
        = db->adminQuery(QStringLiteral("SELECT id, fromIP FROM sessions ORDER BY id"));
    QCOMPARE(rows.size(), 4);
    // The foreign rows are untouched: drawing an id steps past them and doesn't overwrite them.
    QCOMPARE(rows.at(1).value(QStringLiteral("fromIP")).toString(), QStringLiteral("other"));
    QCOMPARE(rows.at(3).value(QStringLiteral("fromIP")).toString(), QStringLiteral("here"));

    // A local id ahead of the database wins as well.
    Session::create(nullptr, QString(), openTime, QDateTime(), 40);
    // Here memory is ahead: the table ends at 4 and the given id 40 has no row, so the next id is
    // 41.
    QCOMPARE(Session::create(user, QString(), openTime, QDateTime(), -1)->getId(), 41);
}

// A session without a user still draws an id and enters the broadcasts, but gets no row. Receivers
// have to accept 0 as "no user".
void TestSessions::sessionWithoutUserIsNotStoredButBroadcastWithUserZero()
{
    Session *session = Session::create(nullptr, QString(), openTime, QDateTime(), -1);
    QVERIFY(session->getId() > 0);
    QVERIFY(!session->isStored());
    QCOMPARE(session->getUserId(), 0);
    // Starts as true, so that a helper that didn't report would fail the check.
    bool exists = true;
    storedEnd(session->getId(), &exists);
    QVERIFY(!exists);
    Session::close(session);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value(QStringLiteral("user")).toInt(), 0);
    QCOMPARE(sent.first().value(QStringLiteral("answer")).toString(),
             QStringLiteral("SessionUpdate"));
}

// close() takes the end from the replaceable clock and puts the same value in three places: the
// object, the row and the broadcast.
void TestSessions::closeWritesEndAndBroadcastsSessionMap()
{
    Session *session
        = Session::create(user, QStringLiteral("192.168.0.7:51544"), openTime, QDateTime(), -1);
    bool exists = false;
    QVERIFY(storedEnd(session->getId(), &exists).isNull());
    QVERIFY(exists);
    setClockOverride([] { return closeTime; });
    Session::close(session);
    QCOMPARE(session->getDisconnectTime(), closeTime);
    QCOMPARE(storedEnd(session->getId()).toDateTime(), closeTime);
    QCOMPARE(sent.size(), 1);
    const QVariantMap &map = sent.first();
    QCOMPARE(map.value(QStringLiteral("answer")).toString(), QStringLiteral("SessionUpdate"));
    QCOMPARE(map.value(QStringLiteral("id")).toInt(), session->getId());
    QCOMPARE(map.value(QStringLiteral("user")).toInt(), user->getId());
    QCOMPARE(map.value(QStringLiteral("openDT")).toDateTime(), openTime);
    QCOMPARE(map.value(QStringLiteral("closeDT")).toDateTime(), closeTime);
    QCOMPARE(map.value(QStringLiteral("ip")).toString(), QStringLiteral("192.168.0.7:51544"));
    // The five fields checked above and the answer name are the whole message; a further key would
    // have to be added here on purpose.
    QCOMPARE(map.size(), 6);

    // Closing again sets, writes and sends a new end.
    const QDateTime later = closeTime.addSecs(60);
    setClockOverride([later] { return later; });
    // There is no guard against closing twice. The second end replaces the first in the row, and
    // receivers get a second message.
    Session::close(session);
    QCOMPARE(storedEnd(session->getId()).toDateTime(), later);
    QCOMPARE(sent.size(), 2);
}

// A session read from the table may belong to another workstation that is still using it. Closing
// it here sets the end in memory and tells the receivers, but must not end the other's row.
void TestSessions::closeLeavesRowOfAnotherWorkstationAlone()
{
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO sessions VALUES (70, ?, '2024-03-14 09:26:53', NULL, 'x')"),
        {user->getId()}));
    Session *foreign = Session::getById(70);
    // The loaded session does report isStored(), so this flag alone doesn't decide whether close()
    // may write.
    QVERIFY(foreign && foreign->isStored());
    setClockOverride([] { return closeTime; });
    Session::close(foreign);
    QCOMPARE(foreign->getDisconnectTime(), closeTime);
    QVERIFY(storedEnd(70).isNull());
    QCOMPARE(sent.size(), 1);
}

// logout() can run without a current session, so null has to be accepted, and without a broadcast.
void TestSessions::closeOfNoSessionDoesNothing()
{
    Session::close(nullptr);
    QVERIFY(sent.isEmpty());
}

// Without a bound the registry would grow for as long as the program runs. Only closed sessions
// fall out, oldest first, and neither the current session nor an open one counts towards the
// limit.
void TestSessions::closedSessionsOfTheRunStayBounded()
{
    // A serving workstation closes a session at every loss of a logged-in client.
    Session *own = Session::create(user, QString(), openTime, QDateTime(), 1);
    // Made current before it is closed, because being current is what keeps this closed session in
    // the registry although it has the lowest id.
    Session::setCurrent(own);
    Session::close(own);
    const int extra = 300;
    const int count = Session::keptClosedSessions + extra;
    // Closes 300 more than are kept, under the ids from 2 on. The first 300, ids 2 to 301,
    // therefore have to go. The last id, keptClosedSessions + 301, must stay below the 5000 used
    // next.
    for (int id = 2; id < 2 + count; ++id)
        Session::close(
            Session::create(user, QStringLiteral("10.1.1.1:5"), openTime, QDateTime(), id));
    Session *open
        = Session::create(user, QStringLiteral("10.1.1.1:6"), openTime, QDateTime(), 5000);
    // The newest closed ones, the open one and the current one stay; the oldest went.
    QCOMPARE(Session::registry().size(), Session::keptClosedSessions + 2);
    QCOMPARE(Session::registry().value(1), own);
    QCOMPARE(Session::registry().value(5000), open);
    QVERIFY(!Session::registry().contains(2));
    // extra + 1 is 301, the last id to go, and extra + 3 is 303, which lies among those kept.
    QVERIFY(!Session::registry().contains(extra + 1));
    QVERIFY(Session::registry().contains(extra + 3));
    QCOMPARE(Session::registry().lastKey(), 5000);
    // Dropping sessions doesn't lower the highest id, so no id is given out twice.
    QCOMPARE(Session::highestId(), 5000);
    // Leaves no current session behind for the tests that follow.
    Session::setCurrent(nullptr);
}

// getById() looks in the registry first and then in the table. A row that is found enters the
// registry, so the second call gives the same object.
void TestSessions::getByIdLoadsFromTableOrGivesNull()
{
    QVERIFY(
        db->adminExec(QStringLiteral("INSERT INTO sessions VALUES (55, ?, '2024-03-14 09:26:53', "
                                     "'2024-03-14 17:05:00', '10.0.0.9:7')"),
                      {user->getId()}));
    QVERIFY(!Session::registry().contains(55));
    Session *loaded = Session::getById(55);
    QVERIFY(loaded);
    QCOMPARE(loaded->getUser(), user);
    QCOMPARE(loaded->getAddress(), QStringLiteral("10.0.0.9:7"));
    QCOMPARE(loaded->getDisconnectTime(), closeTime);
    QCOMPARE(Session::getById(55), loaded);
    // Unlike getOrCreate(), loading a row by id does raise the highest known id, here from 0 to
    // 55.
    QCOMPARE(Session::highestId(), 55);
    // No row, and ids that can't exist, give null and not an empty session.
    QCOMPARE(Session::getById(56), nullptr);
    QCOMPARE(Session::getById(0), nullptr);
    QCOMPARE(Session::getById(-4), nullptr);
}

// Gives the known session for an id or makes one from the arguments. The id belongs to someone
// else's numbering, so it must not influence the ids drawn here.
void TestSessions::getOrCreateKeepsKnownSessionAndDrawsNoId()
{
    Session *known = Session::create(user, QStringLiteral("a"), openTime, QDateTime(), 5);
    // Id 5 is known, so the other arguments are ignored: user and address stay as they were
    // created.
    QCOMPARE(Session::getOrCreate(nullptr, QStringLiteral("b"), closeTime, closeTime, 5), known);
    QCOMPARE(known->getAddress(), QStringLiteral("a"));
    QCOMPARE(known->getUser(), user);
    Session *made = Session::getOrCreate(nullptr, QStringLiteral("c"), openTime, closeTime, 90);
    QVERIFY(made && made != known);
    QCOMPARE(Session::registry().value(90), made);
    // Session 90 is in the registry, but the highest id is still 5, where create() with a given id
    // would have raised it to 90.
    QCOMPARE(Session::highestId(), 5);
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM sessions")).size(), 0);
}

// Keeps a client from asking the server over and over for the same session. A session already in
// the registry is never asked for.
void TestSessions::requestFromServerAsksOncePerId()
{
    Session::create(user, QString(), openTime, QDateTime(), 3);
    Session::requestFromServer(3);
    QVERIFY(requests.isEmpty());
    Session::requestFromServer(777);
    Session::requestFromServer(777);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("request")).toString(),
             QStringLiteral("LogerGetNameSession"));
    QCOMPARE(requests.first().value(QStringLiteral("sesId")).toInt(), 777);
    Session::requestFromServer(778);
    // Only an immediate repeat is held back. The order 777, 777, 778, 777 gives three requests,
    // because after 778 the id 777 counts as new again.
    Session::requestFromServer(777);
    QCOMPARE(requests.size(), 3);
}

// The server answers with its whole registry. The sessions are created as 8, then 7, and come out
// as 7, 8.
void TestSessions::sessionLoadAnswersAllSessionsInIdOrder()
{
    Session::create(user, QStringLiteral("b"), openTime, QDateTime(), 8);
    Session::create(user, QStringLiteral("a"), openTime, closeTime, 7);
    IPollServerCommand *command = IPollServerCommand::findCommand(QStringLiteral("SessionLoad"));
    QVERIFY(command);
    command->parseRequest(QVariantMap(), nullptr);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value(QStringLiteral("answer")).toString(),
             QStringLiteral("SessionLoad"));
    const QVariantList list = sent.first().value(QStringLiteral("sessions")).toList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(list.at(0).toMap().value(QStringLiteral("closeDT")).toDateTime(), closeTime);
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("id")).toInt(), 8);
    // An open session is sent with an invalid closeDT, not with the key left out or a substitute
    // date.
    QVERIFY(!list.at(1).toMap().value(QStringLiteral("closeDT")).toDateTime().isValid());

    // An empty registry still answers.
    Session::forgetAll();
    sent.clear();
    // The client needs an answer even when there is nothing to list, so an empty list is sent and
    // not silence.
    command->parseRequest(QVariantMap(), nullptr);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().value(QStringLiteral("sessions")).toList().isEmpty());

    // The client asks after its object load.
    command->afterConnect();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value(QStringLiteral("request")).toString(),
             QStringLiteral("SessionLoad"));
}

// The client takes over the server's sessions, and their ids may collide with its own. Session 8
// exists on both sides with different contents.
void TestSessions::sessionLoadAnswerReplacesClientSessions()
{
    Session *own = Session::create(nullptr, QStringLiteral("own"), openTime, QDateTime(), 8);
    Session::setCurrent(own);
    QVariantMap server;
    server.insert(QStringLiteral("id"), 8);
    server.insert(QStringLiteral("user"), user->getId());
    server.insert(QStringLiteral("openDT"), openTime);
    server.insert(QStringLiteral("closeDT"), QDateTime());
    server.insert(QStringLiteral("ip"), QStringLiteral("srv"));
    // Copied from the first entry, so the two differ only in id and user. User 0 has to become a
    // session without a user.
    QVariantMap noUser = server;
    noUser.insert(QStringLiteral("id"), 6);
    noUser.insert(QStringLiteral("user"), 0);
    QVariantMap answer;
    answer.insert(QStringLiteral("sessions"), QVariantList {noUser, server});
    IPollServerCommand::findCommand(QStringLiteral("SessionLoad"))->parseAnswer(answer);

    Session *received = Session::registry().value(8);
    // The registry now holds the server's session under 8, as a new object, and the local one
    // isn't overwritten.
    QVERIFY(received && received != own);
    QCOMPARE(received->getUser(), user);
    QCOMPARE(received->getAddress(), QStringLiteral("srv"));
    QCOMPARE(Session::registry().value(6)->getUser(), nullptr);
    // The workstation's own session stays valid and current.
    QCOMPARE(Session::current(), own);
    QCOMPARE(own->getAddress(), QStringLiteral("own"));
    QVERIFY(Session::highestId() >= 8);
    // Received sessions are never stored here: their rows are the server's business.
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT id FROM sessions")).size(), 0);
    Session::setCurrent(nullptr);
}

// Four situations in which id 12 may be met when an update arrives. Only in the first does the
// update concern the same session; in the others the equal id is a coincidence or the id is new.
void TestSessions::sessionUpdateClosesOnlyMirroredSessions_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("session received from the server") << "mirrored";
    QTest::newRow("local session of the same id") << "local";
    QTest::newRow("local row of the same id, not loaded") << "row";
    QTest::newRow("unknown id") << "none";
}

void TestSessions::sessionUpdateClosesOnlyMirroredSessions()
{
    QFETCH(QString, existing);
    QVariantMap received;
    received.insert(QStringLiteral("id"), 12);
    received.insert(QStringLiteral("user"), user->getId());
    received.insert(QStringLiteral("openDT"), openTime);
    received.insert(QStringLiteral("closeDT"), QDateTime());
    received.insert(QStringLiteral("ip"), QStringLiteral("10.2.2.2:9"));
    Session *before = nullptr;
    if (existing == QLatin1String("mirrored")) {
        // A session becomes mirrored by arriving in an answer, so the test takes this way and
        // doesn't create one directly.
        IPollServerCommand::findCommand(QStringLiteral("SessionLoad"))
            ->parseAnswer({{QStringLiteral("sessions"), QVariantList {received}}});
        before = Session::registry().value(12);
        QVERIFY(before && before->isMirrored());
    } else if (existing == QLatin1String("local")) {
        // Made by create(), so it is the workstation's own, although it has the same id as the one
        // the server speaks of.
        before = Session::create(nullptr, QStringLiteral("local"), openTime, QDateTime(), 12);
        QVERIFY(!before->isMirrored());
    } else if (existing == QLatin1String("row")) {
        // Exists in the table only. The update must neither load this row and take it for the
        // server's session nor write an end into it.
        QVERIFY(db->adminExec(QStringLiteral("INSERT INTO sessions (id, userID, connectDT, "
                                             "fromIP) VALUES (12, ?, '2024-03-14 08:00:00', "
                                             "'local')"),
                              {user->getId()}));
    }

    // The update differs from the received session in everything but the id.
    QVariantMap update;
    update.insert(QStringLiteral("id"), 12);
    update.insert(QStringLiteral("user"), 0);
    update.insert(QStringLiteral("openDT"), closeTime.addSecs(-60));
    update.insert(QStringLiteral("closeDT"), closeTime);
    update.insert(QStringLiteral("ip"), QStringLiteral("z"));
    IPollServerCommand::findCommand(QStringLiteral("SessionUpdate"))->parseAnswer(update);
    Session *after = Session::registry().value(12);
    QVERIFY(after && after->isMirrored());
    if (existing == QLatin1String("mirrored")) {
        // Only the end changes.
        QCOMPARE(after, before);
        QCOMPARE(after->getDisconnectTime(), closeTime);
        // The update carried another start, address and user, and all three are ignored. A change
        // message for a known session only delivers its end.
        QCOMPARE(after->getConnectTime(), openTime);
        QCOMPARE(after->getAddress(), QStringLiteral("10.2.2.2:9"));
        QCOMPARE(after->getUser(), user);
        return;
    }
    // Any other session of the id is left as it was; the update enters as received.
    QVERIFY(after != before);
    QCOMPARE(after->getUser(), nullptr);
    QCOMPARE(after->getConnectTime(), closeTime.addSecs(-60));
    QCOMPARE(after->getDisconnectTime(), closeTime);
    QCOMPARE(after->getAddress(), QStringLiteral("z"));
    QVERIFY(!after->isStored());
    // Null in the "row" and "none" cases. In the "local" case the old object is out of the
    // registry but still readable and still open.
    if (before) {
        QVERIFY(!before->getDisconnectTime().isValid());
        QCOMPARE(before->getAddress(), QStringLiteral("local"));
    }
    bool exists = false;
    const QVariant storedEndOf12 = storedEnd(12, &exists);
    QCOMPARE(exists, existing == QLatin1String("row"));
    // Null in all three remaining cases: either there is no row, or the row of the local session
    // was left open.
    QVERIFY(storedEndOf12.isNull());
}

// The server's side of a question about one session. The registry is empty here, so the answer has
// to come from the table, and it uses other key names than SessionUpdate: rsess_id, user_id, conn,
// disDt and fromIp.
void TestSessions::logerGetNameSessionAnswersFromTable()
{
    QVERIFY(insertObjectRow(*db, 901, "poll_com"));
    QVERIFY(db->adminExec(
        QStringLiteral("INSERT INTO sessions VALUES (31, ?, '2024-03-14 09:26:53', "
                       "'2024-03-14 17:05:00', '10.0.0.3:1'), (32, 901, '2024-03-14 09:26:53', "
                       "NULL, '')"),
        {user->getId()}));
    IPollServerCommand *command
        = IPollServerCommand::findCommand(QStringLiteral("LogerGetNameSession"));
    QVERIFY(command);
    command->parseRequest({{QStringLiteral("sesId"), 31}}, nullptr);
    QCOMPARE(sent.size(), 1);
    QVariantMap map = sent.first();
    QCOMPARE(map.value(QStringLiteral("answer")).toString(), QStringLiteral("LogerGetNameSession"));
    QCOMPARE(map.value(QStringLiteral("rsess_id")).toInt(), 31);
    QCOMPARE(map.value(QStringLiteral("user_id")).toInt(), user->getId());
    QCOMPARE(map.value(QStringLiteral("name")).toString(), QStringLiteral("Сменный"));
    QCOMPARE(map.value(QStringLiteral("conn")).toDateTime(), openTime);
    QCOMPARE(map.value(QStringLiteral("disDt")).toDateTime(), closeTime);
    QCOMPARE(map.value(QStringLiteral("fromIp")).toString(), QStringLiteral("10.0.0.3:1"));

    // A row whose user is no user: the id stays, the name is "unknown".
    QtMessageRecorder messages;
    // The recorder has to exist before this call, because it can only catch messages written while
    // it is alive.
    command->parseRequest({{QStringLiteral("sesId"), 32}}, nullptr);
    map = sent.last();
    QCOMPARE(map.value(QStringLiteral("user_id")).toInt(), 901);
    QCOMPARE(map.value(QStringLiteral("name")).toString(), QStringLiteral("unknown"));
    QVERIFY(messages.contains(QStringLiteral("userID 901  not have Container.")));

    // No row: the defaults.
    command->parseRequest({{QStringLiteral("sesId"), 4040}}, nullptr);
    map = sent.last();
    QCOMPARE(map.value(QStringLiteral("user_id")).toInt(), 0);
    QCOMPARE(map.value(QStringLiteral("name")).toString(), QStringLiteral("unknown"));
    // For an id without a row the start is the epoch and not an invalid time, and an answer is
    // still sent, so the client isn't left waiting.
    QCOMPARE(map.value(QStringLiteral("conn")).toDateTime(), QDateTime::fromSecsSinceEpoch(0));
    QCOMPARE(map.value(QStringLiteral("fromIp")).toString(), QString());
    // The empty text as the client reads it off the wire, not a null string.
    QByteArray frame = encodeNetPacket(map);
    // The comparison above can't tell a null text from an empty one. Sending the map through
    // encoding and decoding shows what the client gets: the key is there and its text is empty but
    // not null.
    const QVariantMap received = decodeNetPacket(frame);
    QVERIFY(received.contains(QStringLiteral("fromIp")));
    QVERIFY(!received.value(QStringLiteral("fromIp")).toString().isNull());
    QVERIFY(received.value(QStringLiteral("fromIp")).toString().isEmpty());

    // Id 0, negative or missing: no answer.
    const int before = sent.size();
    // An id that can't exist is dropped without an answer, in contrast to 4040, which was possible
    // but had no row. A missing key reads as 0 and falls under the same rule.
    command->parseRequest({{QStringLiteral("sesId"), 0}}, nullptr);
    command->parseRequest({{QStringLiteral("sesId"), -2}}, nullptr);
    command->parseRequest(QVariantMap(), nullptr);
    QCOMPARE(sent.size(), before);
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM sessions")));
    // init() leaves objects alone, so the extra object is removed here, after the sessions that
    // refer to it.
    QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects WHERE id = 901")));
}

// The client's side of the same exchange: the answer becomes a session in its registry, with the
// user looked up by id.
void TestSessions::logerGetNameSessionAnswerMakesSessionOnClient()
{
    QVariantMap answer;
    answer.insert(QStringLiteral("rsess_id"), 44);
    answer.insert(QStringLiteral("user_id"), user->getId());
    answer.insert(QStringLiteral("conn"), openTime);
    answer.insert(QStringLiteral("disDt"), closeTime);
    answer.insert(QStringLiteral("fromIp"), QStringLiteral("1.2.3.4:5"));
    answer.insert(QStringLiteral("name"), QStringLiteral("Сменный"));
    IPollServerCommand::findCommand(QStringLiteral("LogerGetNameSession"))->parseAnswer(answer);
    Session *made = Session::registry().value(44);
    QVERIFY(made);
    QCOMPARE(made->getUser(), user);
    QCOMPARE(made->getAddress(), QStringLiteral("1.2.3.4:5"));
    // The id comes from the server, so the client's own numbering stays at 0, as with
    // getOrCreate().
    QCOMPARE(Session::highestId(), 0);

    // "unknown" user id 0: still made, without a user, and reported.
    QtMessageRecorder messages;
    answer.insert(QStringLiteral("rsess_id"), 45);
    answer.insert(QStringLiteral("user_id"), 0);
    answer.insert(QStringLiteral("name"), QStringLiteral("unknown"));
    IPollServerCommand::findCommand(QStringLiteral("LogerGetNameSession"))->parseAnswer(answer);
    // An answer about an unknown session still makes an entry, so a later lookup finds it and the
    // id needn't be asked for again.
    QVERIFY(Session::registry().value(45));
    QCOMPARE(Session::registry().value(45)->getUser(), nullptr);
    // The text carries the id, the user id and the name from the answer, 45, 0 and "unknown", so
    // the line in the log shows which session couldn't be resolved.
    QVERIFY(messages.contains(QStringLiteral("Session not found! ses=45; uid=0; name=unknown")));
}

VELTONIMAR_TEST_MAIN(TestSessions)

#include "tst_sessions.moc"
