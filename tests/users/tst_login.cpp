/*
 * Checks the login rules of User against a test database: plain login() and logout(),
 * remoteLogin() on behalf of another workstation, and localLogin() with its stored counter.
 * initTestCase() builds the database, the guest and two users once, and the tests share them, so a
 * test that changes a stored counter sets it back to 0 at the end. Journal lines arrive through a
 * signal connected for the whole run, and init() empties the list before every test function and
 * data row. The results are read from the objects in memory, from signal spies, mostly on the
 * guest, and from rows in the database.
 */
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "events/logprocessor.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/session.h"
#include "users/user.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// One journal entry as sigAddLog delivered it, cut down to the object it is filed under and its
// text, the two parts the tests compare.
struct JournalLine
{
    int objectId;
    QString text;
};

// Counts the deliveries of currentUserChanged() to its slot.
class Receiver : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    // Read inside the slot, so it shows which user is already current while the signal is still
    // being delivered.
    User *seen = nullptr;
public slots:
    // Has to stay a slot of this exact signature: the test passes it as SLOT() text, which Qt
    // looks up in the meta-object at run time, so a renamed slot still compiles but no longer
    // connects.
    void onCurrentUserChanged()
    {
        ++calls;
        seen = User::currentUser();
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot named without it. The current user, the sessions and the failure
// counters outlive a single test, so a test sets the state it relies on itself.
class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void noCurrentUserBeforeFirstLoginGivesUserWithoutRights();
    void guestLoginAcceptsAnyPasswordAndAnnouncesFromGuest();
    void loginWithWrongPasswordChangesNothing();
    void loginOpensStoredSessionAndClosesThePrevious();
    void loginOfCurrentUserStillOpensNewSession();
    void connectCurrentUserChangedTwiceDeliversOnce();
    void logoutClosesSessionAndEmitsNothing();
    void logoutWithoutSessionOnlyClearsUser();
    void switchToAnonymousKeepsSessionAndEmitsNothing();
    void setCurrentUserByIdFollowsServer();
    void loginLeavesCounterAlone();

    void remoteLoginCountsAndJournals_data();
    void remoteLoginCountsAndJournals();
    void remoteShutOutIsPerUserAndPerAddressAndEnds_data();
    void remoteShutOutIsPerUserAndPerAddressAndEnds();
    void remoteLoginOfUnknownOrCaseDifferentNameJournalsNothing();
    void remoteGuestLoginNeedsNoPasswordButNamesAddress();

    void localLoginCountsAndJournals_data();
    void localLoginCountsAndJournals();
    void lockAndUnlockSetCounter();

private:
    User *addUser(const QString &name, const QString &password);
    int sessionRows(int id, bool *open = nullptr) const;

    std::unique_ptr<TestDatabase> db;
    // Filled by the lambda connected in initTestCase(). Tests that log in or fail on purpose as
    // preparation clear it just before the call they check, so that a size of 1 counts that call
    // alone.
    QList<JournalLine> journal;
    User *alice = nullptr;
    User *bob = nullptr;
};

// The steps build on one another: the database, its tables, the option ids, then the users, whose
// lock counter is stored as an option. A QVERIFY that fails returns from this function at once, so
// the later steps don't run on a half-built database.
void TestLogin::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Pq2Wm5Xr8Ty1Дu4Io7As0D");
    values.scramblerSeed = 0x4C1F;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("112358");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("login")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // Connected before the first user exists and never disconnected. The entries made while the
    // users are set up are dropped by init().
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString text, QJsonObject, int, QString, void *) {
                journal.append({objectId, text});
            });
    // Logins are announced by the guest object, and addUser() logs in as the administrator, so the
    // guest is registered first.
    AnonimousUser::registerGuest();
    alice = addUser(QStringLiteral("Алиса"), QStringLiteral("wonder1"));
    bob = addUser(QStringLiteral("Bob"), QStringLiteral("builder2"));
    QVERIFY(alice && bob);
}

void TestLogin::init()
{
    journal.clear();
}

// Closes the session the last test left open, while the database object still exists.
void TestLogin::cleanupTestCase()
{
    User::logout();
}

// Makes a stored user with a password. This takes an administrator login, so the helper ends with
// nobody logged in, and calling it in the middle of a test would end that test's session.
User *TestLogin::addUser(const QString &name, const QString &password)
{
    auto *user = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    // Null is passed on and caught by the QVERIFY on both users in initTestCase().
    if (!user)
        return nullptr;
    user->setName(name);
    // The administrator may set anybody's password.
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    // Must come before setPassword(), which is allowed here because the administrator is the
    // current user.
    AdminUser::instance()->login(QStringLiteral("00000"));
    user->setPassword(password);
    User::logout();
    return user;
}

// Counts the rows of a session id, 0 or 1 in these tests, and reports through open whether the end
// is still NULL, which marks a session as open.
int TestLogin::sessionRows(int id, bool *open) const
{
    const QList<QVariantMap> rows
        = db->adminQuery(QStringLiteral("SELECT disconnectDT FROM sessions WHERE id = ?"), {id});
    // Without a row, open keeps the value it came with. Callers therefore start it at the opposite
    // of what they expect, so an untouched flag can't pass for a result.
    if (open && !rows.isEmpty())
        *open = rows.first().value(QStringLiteral("disconnectDT")).isNull();
    return rows.size();
}

// With nobody logged in, currentUser() gives a real object that refuses every right asked for
// here, so callers can ask it without testing for null first.
void TestLogin::noCurrentUserBeforeFirstLoginGivesUserWithoutRights()
{
    User::logout();
    User *nobody = User::currentUser();
    QVERIFY(nobody);
    QVERIFY(!nobody->canView());
    QVERIFY(!nobody->canEditUsers());
    QVERIFY(!nobody->canEditInformers());
    QVERIFY(!nobody->canModifyDay());
    QVERIFY(!nobody->canViewSetupTab());
    // This object can't be logged in, not even with an empty password, and the failed try leaves
    // the very same object current.
    QVERIFY(!nobody->login(QString()));
    QCOMPARE(User::currentUser(), nobody);
}

// The signal comes from the guest object whoever logs in. A receiver connected to Alice would hear
// nothing, which is why the other tests put their spies on the guest.
void TestLogin::guestLoginAcceptsAnyPasswordAndAnnouncesFromGuest()
{
    AnonimousUser *guest = AnonimousUser::instance();
    QSignalSpy spy(guest, &User::currentUserChanged);
    QSignalSpy aliceSpy(alice, &User::currentUserChanged);
    QVERIFY(guest->login(QStringLiteral("whatever")));
    QCOMPARE(User::currentUser(), guest);
    QCOMPARE(spy.count(), 1);
    // The guest is already current here, yet the second login is announced again: the count goes
    // from 1 to 2.
    QVERIFY(guest->login(QString()));
    QCOMPARE(spy.count(), 2);
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    // Always the guest announces, whoever logs in.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(aliceSpy.count(), 0);
}

// A refused login has to leave user, session, signal and counter as they were. Bob logs in first
// so that there is something to lose.
void TestLogin::loginWithWrongPasswordChangesNothing()
{
    QVERIFY(bob->login(QStringLiteral("builder2")));
    Session *before = Session::current();
    QSignalSpy spy(AnonimousUser::instance(), &User::currentUserChanged);
    QVERIFY(!alice->login(QStringLiteral("wonder2")));
    // The stored digest is no substitute for the password: whoever can read it still can't log in
    // with it.
    QVERIFY(!alice->login(alice->getPasswordDigest()));
    QCOMPARE(User::currentUser(), bob);
    QCOMPARE(Session::current(), before);
    QVERIFY(!before->getDisconnectTime().isValid());
    QCOMPARE(spy.count(), 0);
    // Two refusals and still 0, since plain login() doesn't count failures. localLogin() does.
    QCOMPARE(alice->getUserLock(), 0);
}

// Follows one change of user from Bob to Alice in memory and in the table. The old session gets
// its end both in the object and in its row, and the new one gets a higher id and an open row.
void TestLogin::loginOpensStoredSessionAndClosesThePrevious()
{
    QVERIFY(bob->login(QStringLiteral("builder2")));
    Session *first = Session::current();
    QVERIFY(first && first->isStored());
    QCOMPARE(first->getUser(), bob);
    QVERIFY(first->getAddress().isEmpty());
    bool open = false;
    QCOMPARE(sessionRows(first->getId(), &open), 1);
    QVERIFY(open);

    // Receivers run while the old session is still current.
    Session *seenDuringSignal = nullptr;
    // Together with the Receiver test this fixes the order inside login(): the new user is current
    // first, then the signal goes out, and only then is the session replaced.
    auto connection = connect(AnonimousUser::instance(), &User::currentUserChanged, this,
                              [&seenDuringSignal] { seenDuringSignal = Session::current(); });
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    // The lambda writes to a local variable, so it mustn't stay connected for later logins.
    disconnect(connection);
    QCOMPARE(seenDuringSignal, first);

    Session *second = Session::current();
    QVERIFY(second != first);
    QVERIFY(second->getId() > first->getId());
    QCOMPARE(second->getUser(), alice);
    QVERIFY(first->getDisconnectTime().isValid());
    // open is still true from the check above, so this one only passes if the row was read and has
    // an end.
    QCOMPARE(sessionRows(first->getId(), &open), 1);
    QVERIFY(!open);
    QCOMPARE(sessionRows(second->getId(), &open), 1);
    QVERIFY(open);
    const QList<QVariantMap> row = db->adminQuery(
        QStringLiteral("SELECT userID, fromIP FROM sessions WHERE id = ?"), {second->getId()});
    QCOMPARE(row.first().value(QStringLiteral("userID")).toInt(), alice->getId());
    // QString compares null and empty as equal, so both NULL and an empty text in the column pass
    // for a login without an address.
    QCOMPARE(row.first().value(QStringLiteral("fromIP")).toString(), QString());
}

// There is no shortcut for a user who is already current: logging in again closes the running
// session and opens another.
void TestLogin::loginOfCurrentUserStillOpensNewSession()
{
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    Session *first = Session::current();
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    QVERIFY(Session::current() != first);
    QVERIFY(first->getDisconnectTime().isValid());
}

// Connecting the same slot twice must not double the deliveries. Only the first call has to report
// success; the result of the second is left open, and the call count decides.
void TestLogin::connectCurrentUserChangedTwiceDeliversOnce()
{
    Receiver receiver;
    QVERIFY(User::connectCurrentUserChanged(&receiver, SLOT(onCurrentUserChanged())));
    User::connectCurrentUserChanged(&receiver, SLOT(onCurrentUserChanged()));
    QVERIFY(bob->login(QStringLiteral("builder2")));
    QCOMPARE(receiver.calls, 1);
    QCOMPARE(receiver.seen, bob);
}

// Unlike login(), logout() makes no announcement, so receivers of currentUserChanged() don't learn
// of it. The session object stays readable afterwards, which the checks below rely on.
void TestLogin::logoutClosesSessionAndEmitsNothing()
{
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    Session *session = Session::current();
    QSignalSpy spy(AnonimousUser::instance(), &User::currentUserChanged);
    User::logout();
    QCOMPARE(Session::current(), nullptr);
    QCOMPARE(User::currentUser()->getTypeName(), QStringLiteral("wrongUser"));
    QVERIFY(session->getDisconnectTime().isValid());
    bool open = true;
    QCOMPARE(sessionRows(session->getId(), &open), 1);
    QVERIFY(!open);
    QCOMPARE(spy.count(), 0);
}

// Covers a user who is current without a session, a state setCurrentUserById() also produces.
// logout() has to cope with the null session and still clear the user.
void TestLogin::logoutWithoutSessionOnlyClearsUser()
{
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    Session::setCurrent(nullptr);
    QSignalSpy spy(AnonimousUser::instance(), &User::currentUserChanged);
    User::logout();
    QCOMPARE(User::currentUser()->getTypeName(), QStringLiteral("wrongUser"));
    QCOMPARE(spy.count(), 0);
}

// Only the user changes: the guest is now current while the session opened for Alice goes on, so
// current user and session user differ from here on.
void TestLogin::switchToAnonymousKeepsSessionAndEmitsNothing()
{
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    Session *session = Session::current();
    QSignalSpy spy(AnonimousUser::instance(), &User::currentUserChanged);
    User::switchToAnonymous();
    QCOMPARE(User::currentUser(), AnonimousUser::instance());
    QCOMPARE(Session::current(), session);
    QVERIFY(!session->getDisconnectTime().isValid());
    QCOMPARE(spy.count(), 0);
}

// Sets the current user by id alone, with no password and no session, but with an announcement
// whenever the user really changes.
void TestLogin::setCurrentUserByIdFollowsServer()
{
    User::logout();
    const int sessionsBefore = Session::registry().size();
    QSignalSpy spy(AnonimousUser::instance(), &User::currentUserChanged);
    User::setCurrentUserById(bob->getId());
    QCOMPARE(User::currentUser(), bob);
    QCOMPARE(spy.count(), 1);
    // The same id again: nothing.
    User::setCurrentUserById(bob->getId());
    QCOMPARE(spy.count(), 1);
    // An unknown id: nobody, still announced.
    User::setCurrentUserById(9999);
    QCOMPARE(User::currentUser()->getTypeName(), QStringLiteral("wrongUser"));
    QCOMPARE(spy.count(), 2);
    // Neither the known nor the unknown id has added a session to the registry.
    QCOMPARE(Session::registry().size(), sessionsBefore);
    QCOMPARE(Session::current(), nullptr);
}

// login() neither raises the counter on a wrong password nor resets it on a right one: 3 stays 3
// both times. Counting belongs to localLogin() and remoteLogin().
void TestLogin::loginLeavesCounterAlone()
{
    // Puts the stored counter straight to a value, without producing real failures.
    QVERIFY(bob->loadParamValueByName(QStringLiteral("user.userLock"), QStringLiteral("3")));
    QVERIFY(!bob->login(QStringLiteral("nope")));
    QCOMPARE(bob->getUserLock(), 3);
    QVERIFY(bob->login(QStringLiteral("builder2")));
    QCOMPARE(bob->getUserLock(), 3);
    bob->unlockUser();
}

// counter is Bob's stored lock counter, peerFailures the number of wrong guesses made beforehand
// from the same host. The first is changed by the workstation's own dialog, the second is kept per
// remote address, and either one reaching 5 shuts Bob out.
void TestLogin::remoteLoginCountsAndJournals_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("peerFailures");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<int>("attemptsLeft");
    QTest::addColumn<QString>("journalStart");

    const QString in = QStringLiteral("Вход удаленного пользователя ");
    const QString attempt = QStringLiteral("Попытка входа удаленного пользователя ");
    const QString locked
        = QStringLiteral("Попытка удаленного входа заблокированного пользователя ");
    QTest::newRow("right password") << 0 << 0 << true << true << 0 << 5 << in;
    QTest::newRow("right password resets the stored 3") << 3 << 0 << true << true << 0 << 5 << in;
    QTest::newRow("right password resets the peer's 3") << 0 << 3 << true << true << 0 << 5 << in;
    QTest::newRow("wrong password counts for the peer")
        << 0 << 0 << false << false << 0 << 4 << attempt;
    // The two counts are not added up. The stored 3 outweighs the peer's single failure, so 5 - 3
    // = 2 tries are left, and the stored counter stays at 3 because a remote failure never touches
    // it in these rows.
    QTest::newRow("stored counter counts in what is left")
        << 3 << 0 << false << false << 3 << 2 << attempt;
    // Four earlier failures and this one make 5, so nothing is left. The entry is still the one
    // for a wrong password; the text for a locked user starts with the next try.
    QTest::newRow("fifth wrong password shuts the peer out")
        << 0 << 4 << false << false << 0 << 0 << attempt;
    // Once shut out, even the right password is refused, and the refusal doesn't clear the count.
    QTest::newRow("peer shut out, right password") << 0 << 5 << true << false << 0 << 0 << locked;
    QTest::newRow("locked at the workstation, right password")
        << 5 << 0 << true << false << 5 << 0 << locked;
    // A counter above the limit is neither cut down to 5 nor turned into a negative number of
    // tries.
    QTest::newRow("over the limit stays") << 7 << 0 << true << false << 7 << 0 << locked;
}

void TestLogin::remoteLoginCountsAndJournals()
{
    QFETCH(int, counter);
    QFETCH(int, peerFailures);
    QFETCH(bool, rightPassword);
    QFETCH(bool, accepted);
    QFETCH(int, counterAfter);
    QFETCH(int, attemptsLeft);
    QFETCH(QString, journalStart);

    const QString peer = QStringLiteral("192.168.0.7:51544");
    // Both kinds of count outlast a data row, so both are cleared here as well as at the end.
    User::forgetRemoteFailures();
    bob->unlockUser();
    // The source port differs on every guess and again in peer, so the rows with earlier failures
    // only come out right if failures are counted by address without the port.
    for (int i = 0; i < peerFailures; ++i)
        User::remoteLogin(QStringLiteral("Bob"), scrambleText(QStringLiteral("no")),
                          QStringLiteral("192.168.0.7:") + QString::number(40000 + i));
    QVERIFY(alice->login(QStringLiteral("wonder1")));
    Session *session = Session::current();
    QVERIFY(bob->loadParamValueByName(QStringLiteral("user.userLock"), QString::number(counter)));
    // The guesses above have written entries of their own, which must not count below.
    journal.clear();
    const QString password = rightPassword ? QStringLiteral("builder2") : QStringLiteral("bad");
    User *result = User::remoteLogin(QStringLiteral("Bob"), scrambleText(password), peer);
    QCOMPARE(result, accepted ? bob : nullptr);
    QCOMPARE(bob->getUserLock(), counterAfter);
    QCOMPARE(User::remoteAttemptsLeft(QStringLiteral("Bob"), peer), attemptsLeft);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().objectId, bob->getId());
    // Counting ignores the port, but the journal keeps it.
    QCOMPARE(journal.first().text, journalStart + QStringLiteral("Bob (192.168.0.7:51544)"));
    // The serving workstation's own user and session stay.
    QCOMPARE(User::currentUser(), alice);
    QCOMPARE(Session::current(), session);
    bob->unlockUser();
    User::forgetRemoteFailures();
}

// guesser is where the wrong passwords for Bob come from; name and from tell who then tries the
// right password and from where. The plain literals fit the QString columns because QTestData
// converts them.
void TestLogin::remoteShutOutIsPerUserAndPerAddressAndEnds_data()
{
    QTest::addColumn<QString>("guesser");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("shutOut");
    const QString bobName = QStringLiteral("Bob");
    const QString aliceName = QStringLiteral("Алиса");
    // The IPv4 and the IPv6 loopback count as two hosts, so guesses from one don't shut Bob out on
    // the other.
    QTest::newRow("the user from ::1 after guesses from 127.0.0.1")
        << "127.0.0.1:4000" << bobName << "::1" << false;
    QTest::newRow("the user from another host") << "10.0.0.1:1" << bobName << "10.0.0.2:1" << false;
    QTest::newRow("another user from the guessing host")
        << "10.0.0.1:1" << aliceName << "10.0.0.1:2" << true;
    // The IPv4-mapped form and the plain IPv4 address have to count as one host, in both
    // directions; otherwise a change of notation would give a fresh set of tries.
    QTest::newRow("another user from the guessing host, mapped")
        << "::ffff:10.0.0.1:1" << aliceName << "10.0.0.1" << true;
    QTest::newRow("another user from the guessing host, plain after mapped")
        << "10.0.0.1:1" << aliceName << "::ffff:10.0.0.1" << true;
    // Brackets and port are stripped and the long form is reduced, so this guesser and ::1 are the
    // same host.
    QTest::newRow("another user from the guessing host, written out")
        << "[0:0:0:0:0:0:0:1]:7" << aliceName << "::1" << true;
    QTest::newRow("another user from another host")
        << "10.0.0.1:1" << aliceName << "10.0.0.2:1" << false;
}

// Two shut-outs start with the same guesses: a short one for the whole host and a longer one for
// the guessed user from that host. The test walks the clock past the end of each, which needs
// remoteHostLockSeconds + 1 to be less than remoteLockSeconds.
void TestLogin::remoteShutOutIsPerUserAndPerAddressAndEnds()
{
    QFETCH(QString, guesser);
    QFETCH(QString, name);
    QFETCH(QString, from);
    QFETCH(bool, shutOut);
    User::forgetRemoteFailures();
    bob->unlockUser();
    const QDateTime start = QDateTime::currentDateTime();
    QDateTime now = start;
    // The lambda reads now by reference, so a plain assignment to now moves the clock from here
    // on.
    setClockOverride([&now] { return now; });
    for (int i = 0; i < User::lockLimit; ++i)
        QVERIFY(
            !User::remoteLogin(QStringLiteral("Bob"), scrambleText(QStringLiteral("x")), guesser));
    QCOMPARE(User::remoteAttemptsLeft(QStringLiteral("Bob"), guesser), 0);
    User *user = User::getUserByName(name);
    QVERIFY(user);
    const QString right
        = scrambleText(user == bob ? QStringLiteral("builder2") : QStringLiteral("wonder1"));
    QCOMPARE(User::remoteAttemptsLeft(name, from), shutOut ? 0 : User::lockLimit);
    QCOMPARE(User::remoteLogin(name, right, from), shutOut ? nullptr : user);
    // The workstation's own login dialog keeps its own counter.
    QCOMPARE(bob->getUserLock(), 0);
    // The guessing host as a whole is shut out briefly; the guessed user stays shut out
    // from there for longer.
    now = start.addSecs(User::remoteHostLockSeconds + 1);
    // Past the short limit another user gets in from the guessing host, while Bob is still refused
    // there. In the rows where Bob has logged in from a different address, that success hasn't
    // cleared his count for this one either.
    QCOMPARE(User::remoteLogin(name, right, from), user);
    QCOMPARE(
        User::remoteLogin(QStringLiteral("Bob"), scrambleText(QStringLiteral("builder2")), guesser),
        nullptr);
    // Once the time is over the user may try again from there, with a full count.
    now = start.addSecs(User::remoteLockSeconds - 1);
    // One second before the end he is still refused. As he gets in two seconds later, refused
    // tries during the shut-out don't extend it.
    QCOMPARE(
        User::remoteLogin(QStringLiteral("Bob"), scrambleText(QStringLiteral("builder2")), guesser),
        nullptr);
    now = start.addSecs(User::remoteLockSeconds + 1);
    QCOMPARE(User::remoteAttemptsLeft(QStringLiteral("Bob"), guesser), User::lockLimit);
    QCOMPARE(
        User::remoteLogin(QStringLiteral("Bob"), scrambleText(QStringLiteral("builder2")), guesser),
        bob);
    QCOMPARE(User::remoteLogin(name, right, from), user);
    setClockOverride({});
    User::forgetRemoteFailures();
}

// User names are matched with their case, so "bob" is as unknown as a made-up name, even with
// Bob's password. With no user found there is no object to file an entry under.
void TestLogin::remoteLoginOfUnknownOrCaseDifferentNameJournalsNothing()
{
    QVERIFY(!User::remoteLogin(QStringLiteral("bob"), scrambleText(QStringLiteral("builder2")),
                               QStringLiteral("10.0.0.1:1")));
    QVERIFY(!User::remoteLogin(QStringLiteral("Никто"), scrambleText(QStringLiteral("x")),
                               QStringLiteral("10.0.0.1:1")));
    QVERIFY(journal.isEmpty());
    QCOMPARE(bob->getUserLock(), 0);
}

// The guest is exempt from the password and from the lock: the text passed isn't a scrambled
// password, and the stored 5, which would lock Bob, neither blocks the guest nor is reset.
void TestLogin::remoteGuestLoginNeedsNoPasswordButNamesAddress()
{
    AnonimousUser *guest = AnonimousUser::instance();
    QVERIFY(guest->loadParamValueByName(QStringLiteral("user.userLock"), QStringLiteral("5")));
    QCOMPARE(User::remoteLogin(QStringLiteral("Гость"), QStringLiteral("zz"),
                               QStringLiteral("::ffff:192.168.0.9:40000")),
             guest);
    QCOMPARE(guest->getUserLock(), 5);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().objectId, guest->getId());
    // The IPv4-mapped prefix is removed in the journal text while the port stays.
    QCOMPARE(journal.first().text,
             QStringLiteral("Вход удаленного пользователя Гость (192.168.0.9:40000)"));
    guest->unlockUser();
}

// The enum results travel as int, which Qt Test can store and print without a type registration.
void TestLogin::localLoginCountsAndJournals_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<int>("attemptsLeft");
    QTest::addColumn<QString>("journalText");
    QTest::addColumn<bool>("journalNamesPreviousUser");

    const int locked = int(User::LocalLoginResult::Locked);
    const int wrong = int(User::LocalLoginResult::WrongPassword);
    const int in = int(User::LocalLoginResult::LoggedIn);
    // Only a change of user is filed under the previous user, here Alice, though the text names
    // Bob. The two kinds of refusal are filed under Bob himself.
    QTest::newRow("right password")
        << 0 << true << in << 0 << 5 << QStringLiteral("Смена пользователя Bob") << true;
    QTest::newRow("right password resets 3")
        << 3 << true << in << 0 << 5 << QStringLiteral("Смена пользователя Bob") << true;
    QTest::newRow("wrong password counts")
        << 0 << false << wrong << 1 << 4
        << QStringLiteral("Пароль для пользователя Bob введен неверно") << false;
    // The try that brings the counter to 5 still reports a wrong password. The next one, in the
    // row below, reports Locked, even with the right password, and doesn't raise the counter
    // further.
    QTest::newRow("fourth to fifth locks")
        << 4 << false << wrong << 5 << 0
        << QStringLiteral("Пароль для пользователя Bob введен неверно") << false;
    QTest::newRow("locked user, right password")
        << 5 << true << locked << 5 << 0
        << QStringLiteral("Попытка входа заблокированного пользователя Bob") << false;
}

// Alice is logged in first so that a previous user exists who differs from Bob; without this the
// object id couldn't show under whom the entry is filed.
void TestLogin::localLoginCountsAndJournals()
{
    QFETCH(int, counter);
    QFETCH(bool, rightPassword);
    QFETCH(int, result);
    QFETCH(int, counterAfter);
    QFETCH(int, attemptsLeft);
    QFETCH(QString, journalText);
    QFETCH(bool, journalNamesPreviousUser);

    QVERIFY(alice->login(QStringLiteral("wonder1")));
    QVERIFY(bob->loadParamValueByName(QStringLiteral("user.userLock"), QString::number(counter)));
    journal.clear();
    const QString password = rightPassword ? QStringLiteral("builder2") : QStringLiteral("bad");
    QCOMPARE(int(bob->localLogin(password)), result);
    QCOMPARE(bob->getUserLock(), counterAfter);
    QCOMPARE(bob->attemptsLeft(), attemptsLeft);
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal.first().text, journalText);
    QCOMPARE(journal.first().objectId, journalNamesPreviousUser ? alice->getId() : bob->getId());
    QCOMPARE(User::currentUser(), result == int(User::LocalLoginResult::LoggedIn) ? bob : alice);
    bob->unlockUser();
}

// lockUser() jumps straight to the limit of 5, incrementUserLock() adds one at a time, and
// unlockUser() goes back to 0.
void TestLogin::lockAndUnlockSetCounter()
{
    bob->lockUser();
    QCOMPARE(bob->getUserLock(), 5);
    QVERIFY(bob->isLocked());
    bob->unlockUser();
    QCOMPARE(bob->getUserLock(), 0);
    bob->incrementUserLock();
    bob->incrementUserLock();
    QCOMPARE(bob->getUserLock(), 2);
    // The static form accepts null and answers 0, so no user counts as not locked.
    QCOMPARE(User::getUserLock(nullptr), 0);
    QCOMPARE(User::getUserLock(bob), 2);
    // The counter is stored: a restart keeps a locked user locked.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT o.newValue AS v FROM options o JOIN optionsname n ON n.id = "
                       "o.optionID WHERE o.objectID = ? AND n.shortName = 'user.userLock' "
                       "ORDER BY o.id DESC LIMIT 1"),
        {bob->getId()});
    QCOMPARE(rows.size(), 1);
    // The query takes the newest row for this option, since earlier values of the counter may have
    // rows too. Two increments after the unlock make it "2", stored as text.
    QCOMPARE(rows.first().value(QStringLiteral("v")).toString(), QStringLiteral("2"));
    bob->unlockUser();
}

// The moc include after this line is needed because classes with Q_OBJECT are defined in this
// .cpp; without it their meta-object code would be missing at link time.
VELTONIMAR_TEST_MAIN(TestLogin)

#include "tst_login.moc"
