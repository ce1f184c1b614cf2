/*
 * Checks that a parent-child link agrees in three places: the in-memory lists of both objects, the
 * objects_connector table and the messages broadcast to clients. One database serves the whole
 * run; initTestCase also installs an id lookup that reads registry and a send sink that appends to
 * sent, so tests inspect plain members instead of a network. Before each test init empties both
 * members and the table, while the linked objects live on the test's own stack. Links are made and
 * removed directly, under a failing table, from stored rows, from a broadcast answer and from a
 * client's request.
 */
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"
#include "model/idbparamcontainer.h"
#include "model/linkcommands.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/session.h"

#include <QtTest>

namespace {

// A recipient: the only kind of child a group takes.
class Member : public TestContainer
{
public:
    explicit Member(int newId) : TestContainer(QStringLiteral("testMember")) { setId(newId); }
};

class Group : public TestContainer
{
public:
    explicit Group(int newId) : TestContainer(QStringLiteral("testGroup")) { setId(newId); }
    bool acceptConnection(IDBParamContainer *child) override
    {
        // A null child is refused too, because dynamic_cast of a null pointer yields null.
        return dynamic_cast<Member *>(child) != nullptr;
    }
};

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT
private:
    TestDatabase *db = nullptr;
    // Borrowed pointers to objects on a test's stack. They dangle once the test returns, so init
    // clears the map before the next test can look anything up.
    QMap<int, IDBParamContainer *> registry;
    // Messages in sending order. Tests clear it halfway to count only what the next step sends.
    QList<QVariantMap> sent;

    QList<QVariantMap> linkRows()
    {
        return db->adminQuery(QStringLiteral(
            "SELECT parentID, childID, idx FROM objects_connector ORDER BY childID"));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVER();
        db = new TestDatabase(QStringLiteral("links"));
        QVERIFY(db->create());
        QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
        // An id absent from registry resolves to null; the tests use this to play an object that
        // does not exist.
        setObjectLookup([this](int id) { return registry.value(id, nullptr); });
        IPollServerCommand::setSendSink(
            [this](const QVariantMap &map, SPollServerClient *) { sent.append(map); });
    }
    void cleanupTestCase()
    {
        // Both hooks capture this, so they are emptied while the test object still exists.
        IPollServerCommand::setSendSink({});
        setObjectLookup({});
        // If setup ended before the database object was made, db is still null and the delete does
        // nothing.
        delete db;
    }
    // QtTest runs this before each test function and again before each data row, so the rows of
    // one test cannot see each other's links.
    void init()
    {
        sent.clear();
        registry.clear();
        QVERIFY(db->adminExec(QStringLiteral("DELETE FROM objects_connector")));
    }

    // A refused child must not leave half a link, so the parent's list and the child's parent list
    // are both checked.
    void defaultObjectRefusesChildrenAndKeepsBothListsEmpty()
    {
        TestContainer plain;
        Member member(5);
        QVERIFY(!plain.addConnection(&member, 3));
        QVERIFY(!plain.hasConnection(&member));
        QCOMPARE(plain.getConnections()->count(), 0);
        QCOMPARE(member.getParents()->count(), 0);
    }

    void hasConnectionOfNeverLinkedObjectIsFalse()
    {
        Group group(1);
        Member member(2);
        QVERIFY(!group.hasConnection(&member));
        QVERIFY(!group.hasConnection(nullptr));
        QVERIFY(!group.removeConnection(&member));
    }

    // Order -1 has two forms: in memory the child is filed under its own id, here 12, while the
    // row and the broadcast keep the raw -1. A later load can therefore apply the same rule again.
    void linkWithOrderMinusOneFilesUnderIdStoresRowAndBroadcasts()
    {
        Group group(10);
        Member member(12);
        QVERIFY(group.linkObject(&member, -1));
        QVERIFY(group.hasConnection(&member));
        QCOMPARE(group.getConnections()->orderOf(&member), 12);
        QCOMPARE(member.getParents()->getContainerById(10), &group);
        const QList<QVariantMap> rows = linkRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("parentID").toInt(), 10);
        QCOMPARE(rows.first().value("childID").toInt(), 12);
        QCOMPARE(rows.first().value("idx").toInt(), -1);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("answer").toString(), QStringLiteral("LinkObject"));
        QCOMPARE(sent.first().value("masterID").toInt(), 10);
        QCOMPARE(sent.first().value("slaveID").toInt(), 12);
        QCOMPARE(sent.first().value("weight").toInt(), -1);
    }

    // Linking a linked pair again counts as success but is not a way to reorder: the 4 stays, the
    // 9 is dropped, and no second row or message appears.
    void linkOfLinkedPairKeepsOrderAndSendsNothing()
    {
        Group group(10);
        Member member(12);
        QVERIFY(group.linkObject(&member, 4));
        sent.clear();
        QVERIFY(group.linkObject(&member, 9));
        QCOMPARE(group.getConnections()->orderOf(&member), 4);
        QCOMPARE(linkRows().size(), 1);
        QVERIFY(sent.isEmpty());
    }

    void unlinkRemovesRowBothListsAndBroadcasts()
    {
        Group group(10);
        Member member(12);
        QVERIFY(group.linkObject(&member, 2));
        sent.clear();
        QVERIFY(group.unlinkObject(&member));
        QVERIFY(!group.hasConnection(&member));
        QCOMPARE(member.getParents()->count(), 0);
        QVERIFY(linkRows().isEmpty());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("answer").toString(), QStringLiteral("UnlinkObject"));
        QCOMPARE(sent.first().value("slaveID").toInt(), 12);
        // An unlink names only the pair; an order number has no meaning once the link is gone.
        QVERIFY(!sent.first().contains("weight"));
        // A second unlink does nothing.
        sent.clear();
        QVERIFY(!group.unlinkObject(&member));
        QVERIFY(!group.removeConnection(&member));
        QVERIFY(sent.isEmpty());
    }

    void failedInsertUndoesLinkAndSendsNothing()
    {
        Group group(10);
        Member member(12);
        // Renaming the table away makes the insert fail while the server stays reachable.
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE objects_connector TO oc_away")));
        // The result is kept and the table renamed back before it is checked, since a failing
        // QVERIFY returns at once and would leave later tests without the table.
        const bool linked = group.linkObject(&member, 3);
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE oc_away TO objects_connector")));
        QVERIFY(!linked);
        QVERIFY(!group.hasConnection(&member));
        QCOMPARE(member.getParents()->count(), 0);
        QVERIFY(sent.isEmpty());
    }

    // Order 7 differs from the child's id 12, so a restore that wrongly filed the child by id
    // would show up in orderOf.
    void failedDeleteRestoresLinkWithItsOrderAndSendsNothing()
    {
        Group group(10);
        Member member(12);
        QVERIFY(group.linkObject(&member, 7));
        sent.clear();
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE objects_connector TO oc_away")));
        const bool unlinked = group.unlinkObject(&member);
        QVERIFY(db->adminExec(QStringLiteral("RENAME TABLE oc_away TO objects_connector")));
        QVERIFY(!unlinked);
        QVERIFY(group.hasConnection(&member));
        QCOMPARE(group.getConnections()->orderOf(&member), 7);
        QCOMPARE(member.getParents()->getContainerById(10), &group);
        QVERIFY(sent.isEmpty());
        QCOMPARE(linkRows().size(), 1);
    }

    void loadAllLinksRebuildsStoredLinksAndSkipsMissingObjects()
    {
        // Row by row: 12 loads under 3; 7 has order -1 and loads under its id 7; 99 and 98 are not
        // in registry; the last row asks member 7 to take a child, which it refuses. Two links
        // remain.
        QVERIFY(
            db->adminExec(QStringLiteral("INSERT INTO objects_connector(parentID, childID, idx) "
                                         "VALUES(10, 12, 3), (10, 7, -1), (10, 99, 1), "
                                         "(98, 7, 1), (7, 12, 1)")));
        Group group(10);
        Member a(12);
        Member b(7);
        registry.insert(10, &group);
        registry.insert(12, &a);
        registry.insert(7, &b);
        QVERIFY(IDBParamContainer::loadAllLinks());
        QCOMPARE(group.getConnections()->count(), 2);
        QCOMPARE(group.getConnections()->orderOf(&a), 3);
        QCOMPARE(group.getConnections()->orderOf(&b), 7);
        // A member does not take children; rows of missing objects stay in the table.
        QCOMPARE(b.getConnections()->count(), 0);
        QCOMPARE(linkRows().size(), 5);
        QVERIFY(sent.isEmpty());
    }

    // Applying a received answer must neither write the table nor broadcast again; storing and
    // sending belong to linkObject and unlinkObject.
    void clientBroadcastChangesMemoryOnly()
    {
        Group group(10);
        Member member(12);
        registry.insert(10, &group);
        registry.insert(12, &member);
        LinkObjectPollCommand::instance().parseAnswer(
            {{"masterID", 10}, {"slaveID", 12}, {"weight", 5}});
        QCOMPARE(group.getConnections()->orderOf(&member), 5);
        QVERIFY(linkRows().isEmpty());
        UnlinkObjectPollCommand::instance().parseAnswer({{"masterID", 10}, {"slaveID", 12}});
        QVERIFY(!group.hasConnection(&member));
        QVERIFY(sent.isEmpty());
    }

    void serverRequestNeedsTheMastersRightForTheClientsSession_data()
    {
        QTest::addColumn<bool>("knownClient");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("client with the right") << true << true;
        QTest::newRow("client without the right") << true << false;
        // A request that names no known client has no session: refused before any check.
        QTest::newRow("no known client") << false << true;
    }

    void serverRequestNeedsTheMastersRightForTheClientsSession()
    {
        QFETCH(bool, knownClient);
        QFETCH(bool, allowed);
        Group group(10);
        Member member(12);
        registry.insert(10, &group);
        registry.insert(12, &member);
        // The client stands only for a key of the resolver; its session has no user, the
        // check installed here decides alone.
        static char clientTag;
        // The resolver below only compares this address and does not read through it.
        auto *client = reinterpret_cast<SPollServerClient *>(&clientTag);
        // Static, so one session serves all data rows.
        static Session *session
            = Session::create(nullptr, QStringLiteral("127.0.0.1"), QDateTime(), QDateTime(), 7001);
        IPollServerCommand::setClientResolver([&](SPollServerClient *asked) {
            PollServerClientInfo info;
            if (knownClient && asked == client)
                info.session = session;
            return info;
        });
        QStringList checkedTypes;
        setClientEditCheck([&](Session *asking, const QString &type) {
            checkedTypes << type;
            return asking == session && allowed;
        });
        const bool linked = knownClient && allowed;

        LinkObjectPollCommand::instance().parseRequest(
            {{"masterID", 10}, {"slaveID", 12}, {"weight", 2}}, client);
        QCOMPARE(group.hasConnection(&member), linked);
        QCOMPARE(linkRows().size(), linked ? 1 : 0);
        QCOMPARE(sent.size(), linked ? 1 : 0);

        // Linked in memory and stored, whatever the request did, so that removing it shows.
        QVERIFY(group.linkObject(&member, 2));
        sent.clear();
        UnlinkObjectPollCommand::instance().parseRequest({{"masterID", 10}, {"slaveID", 12}},
                                                         client);
        // If granted, both requests took effect: the pair is gone, with 0 rows and 1 message. If
        // refused, the direct link above survives the unlink request, with 1 row and no message.
        QCOMPARE(group.hasConnection(&member), !linked);
        QCOMPARE(linkRows().size(), linked ? 0 : 1);
        QCOMPARE(sent.size(), linked ? 1 : 0);
        // Only the master's kind is asked about.
        QCOMPARE(checkedTypes,
                 knownClient ? QStringList({"testGroup", "testGroup"}) : QStringList());

        // A request naming a missing object changes nothing.
        sent.clear();
        LinkObjectPollCommand::instance().parseRequest(
            {{"masterID", 10}, {"slaveID", 55}, {"weight", 2}}, client);
        QVERIFY(sent.isEmpty());
        // Both hooks refer to locals of this test, so they are emptied before those go out of
        // scope.
        IPollServerCommand::setClientResolver({});
        setClientEditCheck({});
    }
};

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
