/*
 * Drives the poll server's object requests (add, delete, property change, link, unlink, range
 * change) over loopback connections and checks what they did to the registered objects, the
 * journal, the database and the messages sent back. Setup creates two users per edit right, one
 * holding just that right and one holding the others, and keeps a logged-in peer for each. A
 * typical test drains its peer, starts a journal spy, sends one request and drains again, so
 * whatever lies between the two drains is the reaction. Some tests call a handler directly
 * instead, to reach the case without a client or the client's side of ObjectAdd. Registered
 * objects outlive the test that made them, so checks compare counts taken before and after.
 */
#include "app/iveltoapplication.h"
#include "app/objectcommands.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "journalspy.h"
#include "logfiles.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparam.h"
#include "model/linkcommands.h"
#include "model/objectstoreload.h"
#include "model/paramkeys.h"
#include "model/propertychangepollcommand.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "net/server/pollserver.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/editrights.h"
#include "users/session.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QtTest>

#include <memory>

namespace {

// An object of any kind, by its type key: a text, a secret and a checked number to change,
// and it takes every child, so that links can be asked for.
class KindObject : public TestContainer
{
public:
    explicit KindObject(const QString &type) : TestContainer(type)
    {
        // The parameters are members handed over by address, so they exist exactly as long as the
        // object does.
        addParam(&label);
        addParam(&secret);
        addParam(&period);
        // Accepts 1 and above. A request for "-5" is turned down here and the old number stays,
        // which the rejected-value test relies on.
        period.validator = [](int value) {
            return value > 0;
        };
        // Counts every construction, registered or not, so a test can notice an object that a
        // handler built and then dropped without freeing, which a count of registered objects
        // would miss.
        ++alive;
    }
    ~KindObject() override { --alive; }
    bool acceptConnection(IDBParamContainer *) override { return true; }

    Params::graph_graphName label;
    Params::mailInformer_pass secret;
    Params::graph_autoExportPeriod period;
    static int alive;
};
int KindObject::alive = 0;

// The kinds that have no class of their own in the program yet get one here, with a factory.
template<const char *Type> class MadeKind : public KindObject
{
public:
    MadeKind() : KindObject(staticTypeName()) { }
    // The name is built on first use and kept for the program's life, so the returned reference
    // stays valid and is ready even for the factories below, which are constructed before main.
    // Each template instance has its own copy.
    static const QString &staticTypeName()
    {
        static const QString name = QString::fromLatin1(Type);
        return name;
    }
};
// Named arrays are needed because a string literal can't be a template argument.
constexpr char informerType[] = "MailInformer";
constexpr char schemeType[] = "scheme";
// Device lists are made by the program's list of devices, through no factory of their own.
constexpr char deviceListType[] = "deviceList";
// Graphs have the program's own factory.
constexpr char graphType[] = "graph";
constexpr char unlistedType[] = "testUnlisted";
// Nothing refers to these factories by name; constructing them is their whole use, and that
// happens before main runs. Without them a request to add one of these types would find no
// factory.
NewObjectFactory<MadeKind<informerType>> informerFactory;
NewObjectFactory<MadeKind<schemeType>> schemeFactory;
NewObjectFactory<MadeKind<deviceListType>> deviceListFactory;
NewObjectFactory<MadeKind<unlistedType>> unlistedFactory;

// Answers {"n"} to the asking client: once it arrives, every request sent before it has been
// handled and everything that handling sent to this client is in.
class MarkerCommand : public IPollServerCommand
{
public:
    MarkerCommand() : IPollServerCommand(QStringLiteral("TestObjMarker")) { }
    // The number is echoed so that the waiting side can tell the answer to its latest marker from
    // the answer to an earlier one.
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override
    {
        sendAnswer({{QStringLiteral("n"), map.value(QStringLiteral("n"))}}, client);
    }
    void parseAnswer(const QVariantMap &) override { }
};
MarkerCommand markerCommand;

// One row of the rights table: the label that goes into test names, the right that governs the
// type, and the type key itself.
struct Kind
{
    const char *name;
    EditRight right;
    // The type a client asks to add: a real factory's where the program has the kind.
    const char *addType;
};

// Nine kinds over eight rights, because device lists share the device right with devices. The last
// row stands for a type that has no right of its own: such a type falls under the system right.
const Kind kinds[] = {
    {"devices", EditRight::Devices, "channel_temperature"},
    {"device lists", EditRight::Devices, deviceListType},
    {"connections", EditRight::Connections, "poll_com"},
    {"users", EditRight::Users, "User"},
    {"schedules", EditRight::Schedules, "LightSchedule"},
    {"informers", EditRight::Informers, informerType},
    {"schemes", EditRight::Schemes, schemeType},
    {"graphs", EditRight::Graphs, graphType},
    {"unlisted", EditRight::System, unlistedType},
};

// Files is left out because grant() sets the scheme role for it. With Files listed after Schemes,
// the user meant to hold everything but Schemes would lose that role and then get it back from
// Files.
const EditRight allRights[]
    = {EditRight::Devices,   EditRight::Connections, EditRight::Users,  EditRight::Schedules,
       EditRight::Informers, EditRight::Schemes,     EditRight::Graphs, EditRight::System};

// Translates a right into the user's role setter. The switch has no default label, so a compiler
// that checks enum switches can point at a right added later without a case here.
void grant(User *user, EditRight right, bool allowed)
{
    switch (right) {
    case EditRight::Devices:
        user->setEditDeviceRole(allowed);
        break;
    case EditRight::Connections:
        user->setEditConnectionRole(allowed);
        break;
    case EditRight::Users:
        user->setEditUserRole(allowed);
        break;
    case EditRight::Schedules:
        user->setEditScheduleRole(allowed);
        break;
    case EditRight::Informers:
        user->setEditInformerRole(allowed);
        break;
    case EditRight::Schemes:
        user->setEditSchemeRole(allowed);
        break;
    case EditRight::Graphs:
        user->setEditGraphRole(allowed);
        break;
    case EditRight::Files:
        user->setEditSchemeRole(allowed);
        break;
    case EditRight::System:
        user->setEditSystemRole(allowed);
        break;
    }
}

QVariantMap request(const QString &name, const QVariantMap &more = {})
{
    QVariantMap map = more;
    // Inserted after the copy, so the command name wins even if the extra fields hold a "request"
    // key.
    map.insert(QStringLiteral("request"), name);
    return map;
}

// Counts registered objects by exact type key. Objects left by earlier tests are included, so
// callers compare two counts instead of expecting a fixed number.
int countOfType(const QString &type)
{
    int count = 0;
    getApplication()->forEachObject([&](IDBParamContainer *object) {
        if (object->getTypeName() == type)
            ++count;
    });
    return count;
}

// A message without an "answer" field yields an empty string, so the list is as long as the
// message list and an odd message still shows up in a comparison.
QStringList answerNames(const QList<QVariantMap> &messages)
{
    QStringList names;
    for (const QVariantMap &map : messages)
        names << map.value(QStringLiteral("answer")).toString();
    return names;
}

// Returns the whole text of the error logs so far. Callers take it before and after an action and
// either compare the two or cut the earlier length off the later text.
QString errorLogText()
{
    return readLogFolder(debugLogRoot() + QStringLiteral("/error"));
}

} // namespace

// Qt Test runs the slots in the order declared here, with a _data slot feeding rows to the test of
// the same name. All tests share one server, one set of logged-in peers and one object registry,
// so each drains its peer before measuring.
class TestObjectCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestNeedsTheRightOfItsKind_data();
    void requestNeedsTheRightOfItsKind();
    void rangeRequestNeedsTheDeviceRightAndAChannel_data();
    void rangeRequestNeedsTheDeviceRightAndAChannel();
    void requestWithoutLoginSessionChangesNothing_data();
    void requestWithoutLoginSessionChangesNothing();
    void sessionWithoutUserMayEditNothing();
    void propertyChangeOfUserNameReachesEveryClient();
    void propertyChangeIgnoresOrderMaskAndRejectedValues_data();
    void propertyChangeIgnoresOrderMaskAndRejectedValues();
    void objectAddOfUnknownTypeIsJournaledOnly();
    void objectDelOfUnknownIdIsSilent();
    void objectDelLeavesProgramWideObjects_data();
    void objectDelLeavesProgramWideObjects();
    void clientObjectAddSkipsWhatItCannotRegister_data();
    void clientObjectAddSkipsWhatItCannotRegister();
    void clientObjectAddRegistersUnderServersIdWithoutStoring();
    void clientObjectAddOfARegisteredIdRefreshesItsObject();

private:
    User *addUser(const QString &name, const QString &password,
                  const std::function<bool(EditRight)> &holds);
    // The messages the server sent this peer up to its answer to a marker request.
    QList<QVariantMap> settle(WirePeer &peer);
    // A new registered object of the type key, kept for the test's end.
    KindObject *addKindObject(const QString &type);
    // The session that the login of the user's peer opened.
    int loginSessionOf(User *user) const { return loginSessions.value(user); }
    int objectRows() const;
    quint16 port() const { return quint16(PollServer::instance()->listeningPort()); }

    std::unique_ptr<TestDatabase> db;
    // Per right: a peer whose user holds only it, and one whose user holds every other.
    QMap<EditRight, WirePeer *> onlyPeer;
    QMap<EditRight, WirePeer *> allButPeer;
    // Kept so that a journal line can be checked against the session of the user who sent the
    // request.
    QMap<EditRight, User *> onlyUser;
    // The list through which all peers are deleted at the end; the two maps above hold the same
    // pointers and must not free them.
    QList<WirePeer *> peers;
    // Filled once after all logins. Looking up a user who is not in it gives 0, which is no valid
    // session id here.
    QMap<User *, int> loginSessions;
    // Raised before each use and not reset between tests, so a marker number belongs to a single
    // settle() call.
    int marker = 0;
};

// The order matters: database and schema first, then the options, the guest and the administrator,
// then the test users, and the server only when all accounts exist. Logins come last because they
// need the running server.
void TestObjectCommands::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Ob7Qz3Ws9Ex1Фr5Dc2Tv8G");
    values.scramblerSeed = 0x4E17;
    values.defaultPassword = QStringLiteral("16180");
    values.specialAdminCode = QStringLiteral("223606");
    QVERIFY(DeploymentSecrets::setValues(values));
    setDebugLogDbNameOverride(QStringLiteral("tst_objectcommands"));
    db.reset(new TestDatabase(QStringLiteral("objectcommands")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));

    // Numbers the users in the order of allRights: Devices gets "Только1" and "Кроме1", System
    // gets "Только8" and "Кроме8". The login loop below rebuilds the same names, so both loops
    // must walk the rights in the same order.
    int n = 0;
    for (EditRight right : allRights) {
        ++n;
        User *only = addUser(QStringLiteral("Только%1").arg(n), QStringLiteral("only%1").arg(n),
                             [right](EditRight r) { return r == right; });
        User *allBut = addUser(QStringLiteral("Кроме%1").arg(n), QStringLiteral("but%1").arg(n),
                               [right](EditRight r) { return r != right; });
        QVERIFY(only && allBut);
        onlyUser.insert(right, only);
        onlyPeer.insert(right, new WirePeer);
        allButPeer.insert(right, new WirePeer);
        // Listed as soon as they are made, so cleanup frees them even if a later step of the setup
        // fails.
        peers << onlyPeer.value(right) << allButPeer.value(right);
    }

    QVERIFY(serveHereOnLoopback());

    n = 0;
    for (EditRight right : allRights) {
        ++n;
        WirePeer *only = onlyPeer.value(right);
        WirePeer *allBut = allButPeer.value(right);
        // All sixteen peers stay connected for the whole run. Each can therefore receive
        // broadcasts caused by other tests, which is why a test drains a peer before it measures.
        QVERIFY(only->connectTo(port()) && allBut->connectTo(port()));
        QCOMPARE(only->login(QStringLiteral("Только%1").arg(n), QStringLiteral("only%1").arg(n))
                     .value("result"),
                 QVariant("complete"));
        QCOMPARE(allBut->login(QStringLiteral("Кроме%1").arg(n), QStringLiteral("but%1").arg(n))
                     .value("result"),
                 QVariant("complete"));
    }
    // Each user logged in once, from its peer only.
    for (Session *session : Session::registry()) {
        // Sessions without a user are passed over. A second session of the same user would replace
        // the first in the map, so a test that logs such a user in again would make the expected
        // journal session ambiguous.
        if (session->getUser())
            loginSessions.insert(session->getUser(), session->getId());
    }
    // A missing entry would read as 0, so a positive id shows that the registry was really mapped.
    QVERIFY(loginSessions.value(onlyUser.value(EditRight::System)) > 0);
}

// Clients go first, then the server. Objects queued with deleteLater are then deleted by hand, as
// no event loop runs afterwards to do it, and the logs are closed last so that the steps before
// can still write to them.
void TestObjectCommands::cleanupTestCase()
{
    qDeleteAll(peers);
    peers.clear();
    PollServer::instance()->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    User::logout();
    closeDebugLogs();
}

User *TestObjectCommands::addUser(const QString &name, const QString &password,
                                  const std::function<bool(EditRight)> &holds)
{
    // Every listed right is set explicitly to true or false, so the result doesn't depend on the
    // roles a new user starts with. A predicate that returns false throughout gives a user who may
    // edit nothing.
    return addServedUser(name, password, [&holds](User *user) {
        for (EditRight right : allRights)
            grant(user, right, holds(right));
    });
}

// Sends a numbered marker and collects messages one by one until the answer with that number
// arrives. If a PropertyChange comes in and then marker 7, the result for n = 7 is just the
// PropertyChange. Called before a request, it clears out what earlier steps caused; called after
// it, it returns the complete reaction.
QList<QVariantMap> TestObjectCommands::settle(WirePeer &peer)
{
    const int n = ++marker;
    peer.send(request(QStringLiteral("TestObjMarker"), {{QStringLiteral("n"), n}}));
    QList<QVariantMap> before;
    for (;;) {
        const QList<QVariantMap> got = peer.take(1);
        // Nothing came in, so waiting stops with a warning instead of looping forever.
        if (got.isEmpty()) {
            qWarning("no marker answer");
            return before;
        }
        const QVariantMap &map = got.first();
        if (map.value("answer").toString() == QLatin1String("TestObjMarker")
            && map.value("n").toInt() == n)
            return before;
        // An answer to an earlier marker is kept like any other message, since its number differs.
        before << map;
    }
}

// The object gets its id on registration and is not freed by the test, so it still counts in later
// tests.
KindObject *TestObjectCommands::addKindObject(const QString &type)
{
    auto *object = new KindObject(type);
    getApplication()->addObject(object);
    return object;
}

// Counts all rows, including those flagged as deleted, so a difference means that a row was
// written or removed.
int TestObjectCommands::objectRows() const
{
    return db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM objects"))
        .value(0)
        .value(QStringLiteral("n"))
        .toInt();
}

// Five commands, nine kinds and both outcomes give 90 rows. A row is named like "LinkObject graphs
// with every other right".
void TestObjectCommands::requestNeedsTheRightOfItsKind_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("granted");
    for (const char *command :
         {"ObjectAdd", "ObjectDel", "PropertyChange", "LinkObject", "UnlinkObject"}) {
        for (const Kind &kind : kinds) {
            for (bool granted : {true, false}) {
                QTest::addRow("%s %s %s", command, kind.name,
                              granted ? "with the right" : "with every other right")
                    << QString::fromLatin1(command) << QString::fromLatin1(kind.addType)
                    << int(kind.right) << granted;
            }
        }
    }
}

// Each command is asked once by a user holding just the right in question and once by a user
// holding all the others. The first shows that the right is enough, the second that nothing else
// replaces it.
void TestObjectCommands::requestNeedsTheRightOfItsKind()
{
    QFETCH(QString, command);
    QFETCH(QString, type);
    QFETCH(int, right);
    QFETCH(bool, granted);
    WirePeer &peer = *(granted ? onlyPeer : allButPeer).value(EditRight(right));

    KindObject *target = nullptr;
    KindObject *child = nullptr;
    QVariantMap asked;
    if (command == QLatin1String("ObjectAdd")) {
        // No object exists yet for this command, so target and child stay null, and the checks
        // below touch them only under the other commands.
        asked = {{"type", type}};
    } else {
        // A KindObject is registered under whatever key the row names, even "User", so the same
        // label parameter can be changed for every kind. The right follows from the type key, not
        // from the C++ class.
        target = addKindObject(type);
        QVERIFY(target->getId() > 0);
        if (command == QLatin1String("ObjectDel")) {
            asked = {{"id", target->getId()}};
        } else if (command == QLatin1String("PropertyChange")) {
            asked = {{"objID", target->getId()},
                     {"param", QStringLiteral("graph.graphName")},
                     {"value", QStringLiteral("Новое имя")}};
        } else {
            // The child's kind never counts: only the right of the master's does.
            child = addKindObject(QStringLiteral("testUnlisted"));
            // There must be a link to cut, otherwise the check for its absence would pass without
            // the request having done anything.
            if (command == QLatin1String("UnlinkObject"))
                QVERIFY(target->linkObject(child, 1));
            // The weight is what a granted link must report as its order further down: 3 in, 3
            // out. The link made above for unlinking uses 1.
            asked = {{"masterID", target->getId()}, {"slaveID", child->getId()}, {"weight", 3}};
        }
    }
    // Drained and counted only after the objects are registered. In the "unlisted" rows the count
    // already includes both target and child, and the journal spy starts last so that it records
    // nothing of the preparation.
    settle(peer);
    const int typeCount = countOfType(type);
    JournalSpy journal;

    peer.send(request(command, asked));
    const QList<QVariantMap> received = settle(peer);

    if (!granted) {
        // A refused change is answered to the asker alone, with the value in force, so that
        // its copy does not keep what it asked for.
        if (command == QLatin1String("PropertyChange")) {
            // Exactly one message, marked as refused. The label was never set, so the value in
            // force sent back is the empty text.
            QCOMPARE(answerNames(received), QStringList {command});
            QCOMPARE(received.first().value("refused").toInt(), 1);
            QCOMPARE(received.first().value("value").toString(),
                     target->findParamByName(QStringLiteral("graph.graphName"))->toString());
        } else {
            // The other commands are refused silently, without any answer.
            QVERIFY2(received.isEmpty(), qPrintable(answerNames(received).join(',')));
        }
        QCOMPARE(journal.spy.count(), 0);
        QCOMPARE(countOfType(type), typeCount);
        if (command == QLatin1String("ObjectDel"))
            QCOMPARE(getApplication()->getObject(target->getId()), target);
        if (command == QLatin1String("PropertyChange"))
            QCOMPARE(target->label.value, QString());
        if (command == QLatin1String("LinkObject"))
            QVERIFY(!target->hasConnection(child));
        if (command == QLatin1String("UnlinkObject"))
            QVERIFY(target->hasConnection(child));
        return;
    }

    // Checks that the answer is among the messages, not that it is the only one: an added object,
    // for instance, is announced again once it has been filled.
    QVERIFY2(answerNames(received).contains(command), qPrintable(answerNames(received).join(',')));
    if (command == QLatin1String("ObjectAdd")) {
        QCOMPARE(countOfType(type), typeCount + 1);
        // The journal text carries the type in brackets, such as "Добавление объекта(graph)" for a
        // graph.
        QVERIFY(journal.texts().contains(QStringLiteral("Добавление объекта(") + type + ')'));
    } else if (command == QLatin1String("ObjectDel")) {
        QVERIFY(!getApplication()->getObject(target->getId()));
        QVERIFY(journal.texts().contains(QStringLiteral("Удаление объекта")));
    } else if (command == QLatin1String("PropertyChange")) {
        QCOMPARE(target->label.value, QStringLiteral("Новое имя"));
        // One change makes one journal line, although the request also produces messages to
        // clients.
        QCOMPARE(journal.spy.count(), 1);
    } else if (command == QLatin1String("LinkObject")) {
        QVERIFY(target->hasConnection(child));
        // The requested weight of 3 has to arrive as the child's order in the master's
        // connections.
        QCOMPARE(target->getConnections()->orderOf(child), 3);
    } else {
        QVERIFY(!target->hasConnection(child));
    }
    // Every line the request journaled is the client's own.
    for (const QList<QVariant> &line : qAsConst(journal.spy))
        QCOMPARE(line.at(3).toInt(), loginSessionOf(onlyUser.value(EditRight(right))));
}

// The mark is expected only when both conditions hold: the user has the device right and the id
// names a channel. Each of the other two rows breaks one of them.
void TestObjectCommands::rangeRequestNeedsTheDeviceRightAndAChannel_data()
{
    QTest::addColumn<bool>("deviceRight");
    QTest::addColumn<bool>("channel");
    QTest::addColumn<bool>("marked");
    QTest::newRow("channel, device right") << true << true << true;
    QTest::newRow("channel, every other right") << false << true << false;
    QTest::newRow("device object, device right") << true << false << false;
}

void TestObjectCommands::rangeRequestNeedsTheDeviceRightAndAChannel()
{
    QFETCH(bool, deviceRight);
    QFETCH(bool, channel);
    QFETCH(bool, marked);
    // The cast from the general object type relies on this type key creating a channel; the check
    // that follows covers a failed creation.
    auto *made = static_cast<IChannel *>(
        getApplication()->createObject(QStringLiteral("channel_temperature")));
    QVERIFY(made && made->getRangeSetup());
    // Cleared first, so that a set flag afterwards can only come from the request.
    made->getRangeSetup()->clearRangeChanged();
    // In the third row the request names an ordinary object of type "device", while the channel
    // made above must keep its flag clear.
    const int id = channel ? made->getId() : addKindObject(QStringLiteral("device"))->getId();
    WirePeer &peer = *(deviceRight ? onlyPeer : allButPeer).value(EditRight::Devices);
    settle(peer);
    JournalSpy journal;

    peer.send(request(QStringLiteral("RangeIsChanged"), {{"objID", id}}));
    // There is no answer whether the request takes effect or not, so the flag is the only sign of
    // the outcome. The drain also guarantees that the request has been handled before the flag is
    // read.
    QVERIFY(settle(peer).isEmpty());
    QCOMPARE(made->getRangeSetup()->isRangeChanged(), marked);
    QCOMPARE(journal.spy.count(), 0);
}

void TestObjectCommands::requestWithoutLoginSessionChangesNothing_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : {"ObjectAdd", "ObjectDel", "PropertyChange", "LinkObject",
                                "UnlinkObject", "RangeIsChanged"})
        QTest::newRow(command) << QString::fromLatin1(command);
}

void TestObjectCommands::requestWithoutLoginSessionChangesNothing()
{
    // A handler called for no known client: no session, so no user whose rights count, and
    // never the rights of whoever is logged in at this workstation (here the administrator).
    QFETCH(QString, command);
    AdminUser::instance()->login(QStringLiteral("00000"));
    auto *channel = static_cast<IChannel *>(
        getApplication()->createObject(QStringLiteral("channel_temperature")));
    KindObject *master = addKindObject(QStringLiteral("testUnlisted"));
    KindObject *child = addKindObject(QStringLiteral("testUnlisted"));
    QVERIFY(channel && master->getId() > 0 && child->getId() > 0);
    // Gives the unlink request something to cut. The link request below asks for the opposite
    // direction, child to master, so success of either one would be visible separately.
    QVERIFY(master->linkObject(child, 1));
    channel->getRangeSetup()->clearRangeChanged();
    // Each map would be carried out for a client with the right to it. They are all built for
    // every row, though just the one named by the row is used.
    const QMap<QString, QVariantMap> maps = {
        {"ObjectAdd", {{"type", "testUnlisted"}}},
        {"ObjectDel", {{"id", master->getId()}}},
        {"PropertyChange",
         {{"objID", master->getId()}, {"param", "graph.graphName"}, {"value", "x"}}},
        {"LinkObject", {{"masterID", child->getId()}, {"slaveID", master->getId()}, {"weight", 1}}},
        {"UnlinkObject", {{"masterID", master->getId()}, {"slaveID", child->getId()}}},
        {"RangeIsChanged", {{"objID", channel->getId()}}},
    };
    const int unlisted = countOfType(QStringLiteral("testUnlisted"));
    // No client asks here, so a bystander's connection is used to notice any broadcast the handler
    // might send.
    WirePeer &observer = *onlyPeer.value(EditRight::System);
    settle(observer);
    JournalSpy journal;

    // The server lives in this process, so its handler can be looked up by name and called
    // directly with a null client, a call that no real connection would produce.
    IPollServerCommand::findCommand(command)->parseRequest(maps.value(command), nullptr);

    // Drained before the logout, so that anything the handler left queued also runs while the
    // administrator is still logged in.
    QVERIFY(settle(observer).isEmpty());
    User::logout();
    QCOMPARE(journal.spy.count(), 0);
    QCOMPARE(countOfType(QStringLiteral("testUnlisted")), unlisted);
    QCOMPARE(getApplication()->getObject(master->getId()), master);
    QCOMPARE(master->label.value, QString());
    // The old link must still be there and the reverse one must not have appeared: the first
    // covers the unlink row, the second the link row.
    QVERIFY(master->hasConnection(child));
    QVERIFY(!child->hasConnection(master));
    QVERIFY(!channel->getRangeSetup()->isRangeChanged());
}

void TestObjectCommands::sessionWithoutUserMayEditNothing()
{
    User *system = onlyUser.value(EditRight::System);
    // Sessions stay in the registry for the run, so these are never freed.
    Session *withUser
        = Session::create(system, QStringLiteral("127.0.0.1"), QDateTime(), QDateTime(), 90001);
    Session *withoutUser
        = Session::create(nullptr, QStringLiteral("127.0.0.1"), QDateTime(), QDateTime(), 90002);
    // The application settings fall under the system right, the only one this user has. The same
    // question without a user, or without a session, has to be answered with no.
    QVERIFY(sessionMayEditType(withUser, QStringLiteral("appSettings")));
    QVERIFY(!sessionMayEditType(withoutUser, QStringLiteral("appSettings")));
    QVERIFY(!sessionMayEditType(nullptr, QStringLiteral("appSettings")));
    // Through the model's hook, as the application installed it.
    QVERIFY(clientMayEditType(withUser, QStringLiteral("testUnlisted")));
    // This refusal has a different cause from the next one: here there is a user, but he lacks the
    // right for users.
    QVERIFY(!clientMayEditType(withUser, QStringLiteral("User")));
    QVERIFY(!clientMayEditType(withoutUser, QStringLiteral("testUnlisted")));
}

void TestObjectCommands::propertyChangeOfUserNameReachesEveryClient()
{
    // The user's own name is changed by a client that may edit users; the sender and every
    // other client hear of it, and the journal names the sender's session.
    User *subject = addUser(QStringLiteral("Субъект"), QStringLiteral("subj1"),
                            [](EditRight) { return false; });
    QVERIFY(subject);
    // The sender holds only the user right and the other peer only the graph right, so the test
    // also shows that news of a change isn't limited to those who could have made it.
    WirePeer &sender = *onlyPeer.value(EditRight::Users);
    WirePeer &other = *onlyPeer.value(EditRight::Graphs);
    settle(sender);
    settle(other);
    JournalSpy journal;

    sender.send(
        request(QStringLiteral("PropertyChange"),
                {{"objID", subject->getId()}, {"param", "user.name"}, {"value", "Переименован"}}));
    // The sender is drained first. Once its marker is answered the change has been handled, so the
    // message to the other peer was sent before that peer's own marker is answered.
    const QList<QVariantMap> toSender = settle(sender);
    const QList<QVariantMap> toOther = settle(other);

    QCOMPARE(subject->getName(), QStringLiteral("Переименован"));
    QCOMPARE(journal.spy.count(), 1);
    // In a journal line, position 0 is the id of the changed object and position 3 the session
    // that asked for it.
    QCOMPARE(journal.spy.first().at(0).toInt(), subject->getId());
    QCOMPARE(journal.spy.first().at(3).toInt(), loginSessionOf(onlyUser.value(EditRight::Users)));
    for (const QList<QVariantMap> &received : {toSender, toOther}) {
        // Exactly one message each: the sender must not get both a personal answer and the
        // broadcast.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().value("answer").toString(), QStringLiteral("PropertyChange"));
        QCOMPARE(received.first().value("objID").toInt(), subject->getId());
        QCOMPARE(received.first().value("param").toString(), QStringLiteral("user.name"));
        QCOMPARE(received.first().value("value").toString(), QStringLiteral("Переименован"));
    }
}

void TestObjectCommands::propertyChangeIgnoresOrderMaskAndRejectedValues_data()
{
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("value");
    // Whether the asker is told the value in force: a value the parameter does not take is;
    // the order, a secret's mask and a key the object lacks are passed over without a word.
    QTest::addColumn<bool>("answered");
    // The test sets the order to 3 beforehand, so a 7 that got through would show.
    QTest::newRow("user.iOrder") << QString("user.iOrder") << QString("7") << false;
    // The mask stands in for the hidden text. Storing it as a value would replace the real secret
    // with three asterisks.
    QTest::newRow("the mask of a secret")
        << QString("mailInformer.pass") << QString("***") << false;
    // Well-formed as a number, but the validator demands a value above zero.
    QTest::newRow("number below the validator's limit")
        << QString("graph.autoExportPeriod") << QString("-5") << true;
    QTest::newRow("text for a number")
        << QString("graph.autoExportPeriod") << QString("abc") << true;
    // KindObject registers three parameters and this key isn't among them.
    QTest::newRow("key the object lacks") << QString("channel.name") << QString("x") << false;
}

void TestObjectCommands::propertyChangeIgnoresOrderMaskAndRejectedValues()
{
    QFETCH(QString, param);
    QFETCH(QString, value);
    QFETCH(bool, answered);
    // A client that holds every right asks; the user's order lives on a real user.
    static User *user = addUser(QStringLiteral("Порядок"), QStringLiteral("ord1"),
                                [](EditRight) { return false; });
    // The user is static, so he is created for the first row and shared by the rest instead of
    // being added again under the same name.
    QVERIFY(user);
    // Set again for every row, so each starts from the same order.
    user->setOrder(3);
    KindObject *object = addKindObject(QStringLiteral("testUnlisted"));
    object->secret.loadFromString(QStringLiteral("s3cret"));
    const int before = object->period.value;
    // The cast gives both branches a common type, since a user and a KindObject are unrelated
    // pointer types to the conditional operator.
    IDBParamContainer *target
        = param.startsWith("user.") ? static_cast<IDBParamContainer *>(user) : object;
    // This peer lacks only the device right, and both targets fall under rights it has (users and
    // system). Whatever is turned down is therefore turned down for its value or key, not for a
    // missing right.
    WirePeer &peer = *allButPeer.value(EditRight::Devices);
    settle(peer);
    JournalSpy journal;

    peer.send(request(QStringLiteral("PropertyChange"),
                      {{"objID", target->getId()}, {"param", param}, {"value", value}}));
    const QList<QVariantMap> received = settle(peer);
    if (answered) {
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().value("refused").toInt(), 1);
        // The answer carries the old number as decimal text, so the asker can put its own copy
        // back.
        QCOMPARE(received.first().value("value").toString(), QString::number(before));
    } else {
        QVERIFY(received.isEmpty());
    }

    // All of these are checked in every row, so a request for one parameter that disturbed another
    // would be noticed too.
    QCOMPARE(journal.spy.count(), 0);
    QCOMPARE(user->getOrder(), 3);
    QCOMPARE(object->secret.value, QStringLiteral("s3cret"));
    QCOMPARE(object->period.value, before);
}

void TestObjectCommands::objectAddOfUnknownTypeIsJournaledOnly()
{
    // A type the program doesn't know falls under the system right, so this peer gets past the
    // rights check and reaches the missing factory.
    WirePeer &peer = *onlyPeer.value(EditRight::System);
    settle(peer);
    const int rows = objectRows();
    JournalSpy journal;

    peer.send(request(QStringLiteral("ObjectAdd"), {{"type", "noSuchType"}}));
    QVERIFY(settle(peer).isEmpty());

    // The attempt is journaled although nothing comes of it: the line has object id 0, as there is
    // no object, but still names the asking session.
    QCOMPARE(journal.texts(), QStringList {QStringLiteral("Добавление объекта(noSuchType)")});
    QCOMPARE(journal.spy.first().at(0).toInt(), 0);
    QCOMPARE(journal.spy.first().at(3).toInt(), loginSessionOf(onlyUser.value(EditRight::System)));
    QCOMPARE(journal.spy.first().at(4).toString(), QString());
    QCOMPARE(objectRows(), rows);
}

void TestObjectCommands::objectDelOfUnknownIdIsSilent()
{
    WirePeer &peer = *allButPeer.value(EditRight::Devices);
    settle(peer);
    const QString errorsBefore = errorLogText();
    const int live = KindObject::alive;
    JournalSpy journal;

    // Lies well past the end of the object list, so no registered object can have it.
    const int unknown = getApplication()->objectListSize() + 100;
    // Covers an id above the range, zero and a negative one. The three requests share one drain,
    // which ends only after the last has been handled.
    for (int id : {unknown, 0, -3})
        peer.send(request(QStringLiteral("ObjectDel"), {{"id", id}}));
    QVERIFY(settle(peer).isEmpty());

    QCOMPARE(journal.spy.count(), 0);
    QCOMPARE(errorLogText(), errorsBefore);
    // Shows that none of the ids was resolved to some existing object that was then freed.
    QCOMPARE(KindObject::alive, live);
}

void TestObjectCommands::objectDelLeavesProgramWideObjects_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("settings") << QString("appSettings");
    QTest::newRow("poll server") << QString("server");
    QTest::newRow("guest") << QString("anonimous");
    QTest::newRow("administrator") << QString("admin");
}

void TestObjectCommands::objectDelLeavesProgramWideObjects()
{
    QFETCH(QString, type);
    // For these types creation hands back the object that is already registered, as the comparison
    // two lines below confirms.
    IDBParamContainer *object = getApplication()->createObject(type);
    QVERIFY(object && object->isSingleInstance() && object->getId() > 0);
    QCOMPARE(getApplication()->getObject(object->getId()), object);
    // A client with every right but the devices'.
    WirePeer &peer = *allButPeer.value(EditRight::Devices);
    settle(peer);
    JournalSpy journal;

    peer.send(request(QStringLiteral("ObjectDel"), {{"id", object->getId()}}));
    QVERIFY(settle(peer).isEmpty());

    QCOMPARE(getApplication()->getObject(object->getId()), object);
    QCOMPARE(journal.spy.count(), 0);
    // The row is checked as well, because a deleted flag written to the database would not show in
    // the registry.
    QCOMPARE(db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id = ?"),
                            {object->getId()})
                 .value(0)
                 .value(QStringLiteral("deleted"))
                 .toInt(),
             0);
}

// Each row pairs an answer that a client can't use with the text expected in the error log. An
// empty text means that the answer is passed over without logging.
void TestObjectCommands::clientObjectAddSkipsWhatItCannotRegister_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("errorLine");
    QTest::newRow("no result") << QVariantMap {} << QString();
    QTest::newRow("empty result") << QVariantMap {{"result", QVariantMap()}} << QString();
    QTest::newRow("unknown cName")
        << QVariantMap {{"result", QVariantMap {{"id", 4000}, {"cName", "noSuchKind"}}}}
        << QString("Missing object factory noSuchKind");
    // A client draws no id of its own: that would write a row into its database.
    QTest::newRow("no id")
        << QVariantMap {{"result", QVariantMap {{"cName", "testUnlisted"}, {"caption", "x"}}}}
        << QString("ObjectAdd without id for type testUnlisted");
    // An id that is registered already with an object of another type keeps its object.
    QTest::newRow("id in use")
        << QVariantMap {{"result", QVariantMap {{"id", -1}, {"cName", "MailInformer"}}}}
        << QString("ObjectAdd for id %1 in use");
}

void TestObjectCommands::clientObjectAddSkipsWhatItCannotRegister()
{
    QFETCH(QVariantMap, map);
    QFETCH(QString, errorLine);
    KindObject *present = addKindObject(QStringLiteral("testUnlisted"));
    QVariantMap result = map.value("result").toMap();
    // The id of a registered object isn't known when the rows are built, so -1 is swapped here for
    // the id of the object just added, both in the answer and in the expected log text.
    if (result.value("id").toInt() == -1) {
        result.insert("id", present->getId());
        map.insert("result", result);
        errorLine = errorLine.arg(present->getId());
    }
    // Taken after the present object was added, so any difference comes from the handler alone.
    const int live = KindObject::alive;
    const int size = getApplication()->objectListSize();
    const int rows = objectRows();
    const QString errorsBefore = errorLogText();

    // Calls the client's side of the command directly, as if the answer had arrived from a server.
    // It works on the same registry and database as the server in this process.
    AddObjectPollCommand::instance().parseAnswer(map);

    // Even an object that was built before the answer turned out to be unusable must be gone
    // again.
    QCOMPARE(KindObject::alive, live);
    QCOMPARE(getApplication()->objectListSize(), size);
    QCOMPARE(getApplication()->getObject(present->getId()), present);
    QCOMPARE(objectRows(), rows);
    // Log text is only added at the end, so cutting off the earlier length leaves what this call
    // wrote.
    const QString written = errorLogText().mid(errorsBefore.size());
    if (errorLine.isEmpty())
        QCOMPARE(written, QString());
    else
        QVERIFY2(written.contains(errorLine), qPrintable(written));
}

void TestObjectCommands::clientObjectAddRegistersUnderServersIdWithoutStoring()
{
    KindObject *child = addKindObject(QStringLiteral("testUnlisted"));
    // Past the end of the list, so the id is free, and different from the next one in turn, so the
    // check also shows that the server's id was used and not a newly drawn one.
    const int id = getApplication()->objectListSize() + 20;
    const int rows = objectRows();
    // The child's label serves just as a pattern for the map's form; with its value replaced it
    // describes the label of the object to be made. The child itself is not changed.
    QVariantMap label = IDBParamContainer::paramToMap(&child->label);
    label.insert("value", QStringLiteral("С сервера"));
    const QVariantMap result = {{"id", id},
                                {"cName", "testUnlisted"},
                                {"caption", "x"},
                                {"deleted", false},
                                {"params", QVariantList {label}},
                                {"connections", QVariantList {child->getId()}}};

    AddObjectPollCommand::instance().parseAnswer({{"answer", "ObjectAdd"}, {"result", result}});

    // The cast also confirms that the test's own factory for this type made the object.
    auto *made = dynamic_cast<KindObject *>(getApplication()->getObject(id));
    QVERIFY(made);
    QCOMPARE(made->getTypeName(), QStringLiteral("testUnlisted"));
    QCOMPARE(made->label.value, QStringLiteral("С сервера"));
    // The connections arrive as plain ids, so the child has to be registered before the answer is
    // handled.
    QVERIFY(made->hasConnection(child));
    // A client only mirrors the server's object; storing it would add a second row for something
    // the server has already saved.
    QCOMPARE(objectRows(), rows);
}

void TestObjectCommands::clientObjectAddOfARegisteredIdRefreshesItsObject()
{
    // The server announces an object again once it has filled it for a client's request.
    KindObject *present = addKindObject(QStringLiteral("testUnlisted"));
    const int live = KindObject::alive;
    const int size = getApplication()->objectListSize();
    const int rows = objectRows();
    QVariantMap label = IDBParamContainer::paramToMap(&present->label);
    label.insert("value", QStringLiteral("Заполнен"));
    // Both the id and the type match the registered object. That separates this case from the "id
    // in use" row above, where the type differs and the answer is dropped with an error.
    const QVariantMap result = {{"id", present->getId()},
                                {"cName", "testUnlisted"},
                                {"caption", "x"},
                                {"deleted", false},
                                {"params", QVariantList {label}},
                                {"connections", QVariantList {}}};

    AddObjectPollCommand::instance().parseAnswer({{"answer", "ObjectAdd"}, {"result", result}});

    // The same pointer must stay registered, since other code may hold it; the new label is
    // written into the existing object instead of a replacement.
    QCOMPARE(getApplication()->getObject(present->getId()), present);
    QCOMPARE(present->label.value, QStringLiteral("Заполнен"));
    // No helper object built while reading the answer may be left over.
    QCOMPARE(KindObject::alive, live);
    QCOMPARE(getApplication()->objectListSize(), size);
    QCOMPARE(objectRows(), rows);
}

// Since the class with Q_OBJECT is defined in a .cpp, its generated meta-object code has to be
// included at the end, after the full class definition.
VELTONIMAR_TEST_MAIN(TestObjectCommands)
#include "tst_objectcommands.moc"
