/*
 * Tests the polling client against a scripted server inside one process and one thread. The suite
 * first lets the real poll server answer one login and one object request, and keeps those frames
 * together with a text snapshot of the registry. A test then gets a fresh fake server, connects
 * the client to it, answers the login and, where a load is needed, replays the frames. Both ends
 * share the thread, so waits have to turn the event loop or nothing arrives. The client, the
 * registry and the probe command are process-wide, so a test starts with the objects the last load
 * left.
 */
#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "heldclock.h"
#include "logfiles.h"
#include "mainwindow/itemsscrollarea.h"
#include "model/gappsettings.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparam.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/client/pollclient.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "recorders.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "users/user.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// The serving workstation as the wire shows it to the client: it takes the client's
// connection, collects its requests and sends what the test scripts.
class FakeServer : public QObject
{
    Q_OBJECT
public:
    FakeServer()
    {
        // No port is given, so the system picks a free one; tests read it back through port().
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // A reconnecting client replaces the peer. The old socket goes through
                // deleteLater, since this may run while its own signals are still being delivered,
                // and the buffer is emptied so that half a frame of the old connection cannot
                // precede the new one's first frame.
                if (peer)
                    peer->deleteLater();
                peer = socket;
                buffer.clear();
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    // A replaced socket lives on until its deferred delete and can still report
                    // data; its bytes must not mix with those of the current peer.
                    if (socket != peer)
                        return;
                    buffer.append(socket->readAll());
                    QVariantMap map;
                    // One read may hold several frames or only part of one. Whole frames are taken
                    // off the front, and an incomplete rest stays in the buffer for the next
                    // readyRead.
                    while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
                        requests.append(map);
                });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    void send(const QVariantMap &map) { sendRaw(encodeNetPacket(map)); }
    // Joins the frames into a single write, so the client can find many of them in one read.
    // Calling send() in a loop would make one write per frame.
    void sendAll(const QList<QVariantMap> &maps)
    {
        QByteArray bytes;
        for (const QVariantMap &map : maps)
            bytes += encodeNetPacket(map);
        sendRaw(bytes);
    }
    void sendRaw(const QByteArray &bytes)
    {
        // Without a peer the bytes are dropped silently, so a test must have the client connected
        // before it sends.
        if (peer) {
            peer->write(bytes);
            peer->flush();
        }
    }
    void closePeer()
    {
        if (peer)
            peer->close();
    }

    // The next request of that name, waited for; empty when none came.
    QVariantMap takeRequest(const QString &name, int ms = 5000)
    {
        // Takes the oldest match out of the queue and leaves requests of other names in place, so
        // tests can ask for them in any order. The queue is searched before the time is checked,
        // so a request already there is found even with a wait of 0.
        QElapsedTimer wait;
        wait.start();
        for (;;) {
            for (int i = 0; i < requests.size(); ++i) {
                if (requests.at(i).value(QStringLiteral("request")).toString() == name)
                    return requests.takeAt(i);
            }
            if (wait.elapsed() > ms)
                return QVariantMap();
            // Client and fake server live in this thread: without this call neither the client's
            // write nor the server's readyRead would be handled, and the loop would only run out
            // its time.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QList<QVariantMap> requests;
    int connections = 0;

private:
    QByteArray buffer;
};

// A registered command: what the client hands it, and how often its ticks and its start
// after a load come.
class ProbeCommand : public IPollServerCommand
{
public:
    ProbeCommand() : IPollServerCommand(QStringLiteral("TestProbe")) { }
    void parseRequest(const QVariantMap &, SPollServerClient *) override { }
    // Keeps the numbers in order of arrival, which lets a test check both the dispatch order and
    // that an answer was left out. An answer without "n" counts as 0.
    void parseAnswer(const QVariantMap &map) override { answers.append(map.value("n").toInt()); }
    void afterConnect() override { ++afterConnects; }
    void onTimerTick() override { ++ticks; }
    QList<int> answers;
    int afterConnects = 0;
    int ticks = 0;
};

// One global object serves the whole run, so its counters carry over between tests unless init()
// clears them.
ProbeCommand probe;

// Whether the side lists were held each time a group was made.
QList<bool> &groupsMadeWhileListsHeld()
{
    // The list is made at the first call, so it is ready whenever a group is constructed, even
    // during static initialisation.
    static QList<bool> seen;
    return seen;
}

// A type whose objects take children, so that links travel with the object list.
class LinkingGroup : public TestContainer
{
public:
    LinkingGroup() : TestContainer(staticTypeName())
    {
        // The constructor is the moment of interest: the flag is read while the object is being
        // made, so it shows the state in the middle of a load and not after it.
        groupsMadeWhileListsHeld().append(ItemsScrollArea::isListUpdateSuspended());
    }
    static const QString &staticTypeName()
    {
        static const QString name = QStringLiteral("testLinkingGroup");
        return name;
    }
    // Accepts any child, which lets initTestCase link both a channel and a user to the same group.
    bool acceptConnection(IDBParamContainer *) override { return true; }
};

NewObjectFactory<LinkingGroup> linkingGroupFactory;

QVariantMap answer(const QString &name, const QVariantMap &more = {})
{
    // "answer" is inserted last, so the given name wins over an "answer" already in the extra
    // fields.
    QVariantMap map = more;
    map.insert(QStringLiteral("answer"), name);
    return map;
}

// Turns the event loop until the condition holds or the time is up. The condition is called again
// for the return value, so it must bear repeated calls; one that reads a socket, as in
// initTestCase, is fine because it only adds to what it has.
bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer wait;
    wait.start();
    while (!done() && wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// What a workstation holds of its objects: type, caption and every parameter's text by
// key, with the ids of the linked children; secrets stand as the text given.
QMap<int, QString> registrySnapshot(const QString &secretAs = QString())
{
    QMap<int, QString> snapshot;
    getApplication()->forEachObject([&](IDBParamContainer *object) {
        QString text = object->getTypeName() + QLatin1Char('|');
        QVariantList params;
        object->getParamsList(params);
        QStringList values;
        for (const QVariant &param : params) {
            const QVariantMap p = param.toMap();
            const QString key = p.value("name").toString();
            // A null secretAs keeps the text the object holds; any other text replaces it. The
            // server side is taken with "***" and the client side without a replacement, so the
            // comparison shows what the client really received for its secrets.
            const bool secret = IDBParam::isSecretKey(key);
            values << key + QLatin1Char('=')
                    + (secret && !secretAs.isNull() ? secretAs : p.value("value").toString());
        }
        // Sorting makes the text independent of the order in which an object lists its parameters.
        // The links below are not sorted, so their order does count in a comparison.
        values.sort();
        text += values.join(QLatin1Char(';')) + QStringLiteral("|links:");
        if (DBParamContainerList *children = object->getConnections())
            children->forEach([&text](IDBParamContainer *child) {
                text += QString::number(child->getId()) + QLatin1Char(',');
            });
        snapshot.insert(object->getId(), text);
    });
    return snapshot;
}

QString clientLogText()
{
    // Returns the text of the whole folder, so lines written by earlier tests of this run can be
    // in it as well.
    return readLogFolder(debugLogRoot() + QStringLiteral("/Client"));
}

} // namespace

class TestPollClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loadMirrorsServerRegistryButSecrets();
    void loginAnswers_data();
    void loginAnswers();
    void framesOfOneReadDispatchInOrder();
    void ticksWaitForTheLoad();
    void versionMismatchIsSurvived();
    void lostOrBrokenStreamEndsConnection_data();
    void lostOrBrokenStreamEndsConnection();
    void credentialsGoOutOnlyOnOpenConnection();
    void sideListsAreHeldWhileTheObjectsArrive();

private:
    void connectClient(const QString &user = QStringLiteral("Оператор"),
                       const QString &password = QStringLiteral("view1"));
    // Logs the client in and plays the recorded object list to it.
    void serveLoad(const QList<QVariantMap> &prefs);
    QVariantMap loginComplete(int userId) const;

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<FakeServer> fake;
    std::unique_ptr<MessageBoxRecorder> boxes;
    // The object list and the parameter frames are recorded once and replayed by many tests. A
    // test that needs other content works on a copy or puts the recording back afterwards.
    QVariantMap recordedList;
    QList<QVariantMap> recordedPrefs;
    QMap<int, QString> serverSnapshot;
    int operatorId = 0;
};

void TestPollClient::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Pq8Wx2Zc5Vb7Фn4Mm1Kk6J");
    values.scramblerSeed = 0x3C1D;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("173205");
    QVERIFY(DeploymentSecrets::setValues(values));
    // A log root of its own: the first line of any other test in the shared root archives
    // the open files there, this test's "Client" log among them.
    setDebugLogDbNameOverride(QStringLiteral("tst_pollclient"));
    db.reset(new TestDatabase(QStringLiteral("pollclient")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    // Short intervals let several ticks fall due within the 200 ms pause of ticksWaitForTheLoad,
    // and keep its later wait for two ticks brief.
    PollClient::setTickIntervals(40, 40);

    // The serving side: a few objects, a link, a secret, served by the real poll server to
    // a plain socket whose frames the fake server replays to the client afterwards.
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    // The objects below are created with the administrator logged in; the logout after them ends
    // that before the server starts.
    AdminUser::instance()->login(QStringLiteral("00000"));
    auto *op = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    QVERIFY(op);
    op->setName(QStringLiteral("Оператор"));
    QVERIFY(op->setPassword(QStringLiteral("view1")));
    op->setViewRole(true);
    // Kept as a number because a load replaces the user object: a pointer would go stale, while
    // the id stays valid.
    operatorId = op->getId();
    IDBParamContainer *settings = getApplication()->createObject(QStringLiteral("appSettings"));
    QVERIFY(settings && settings->getId() > 0);
    IDBParamContainer *device = getApplication()->createObject(QStringLiteral("device"));
    IDBParamContainer *channel
        = getApplication()->createObject(QStringLiteral("channel_temperature"));
    IDBParamContainer *group = getApplication()->createObject(LinkingGroup::staticTypeName());
    QVERIFY(device && channel && group);
    // The group gets two children so that the snapshot has links to compare after a load.
    QVERIFY(group->addConnection(channel, -1));
    QVERIFY(group->addConnection(op, -1));
    getApplication()->addObject(PollServer::instance());
    User::logout();

    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose a free port; the real number is read from listeningPort() once
    // the server listens.
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server->listeningPort()));
    QVERIFY(socket.waitForConnected(5000));
    QByteArray buffer;
    QList<QVariantMap> got;
    // Waits until at least n frames are in the list, counting those left from an earlier call.
    // Buffer and list live outside the lambda, so a frame split over two reads, or one that came
    // early, is not lost.
    auto readAnswers = [&](int n) {
        return waitFor([&] {
            buffer.append(socket.readAll());
            QVariantMap map;
            while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
                got.append(map);
            return got.size() >= n;
        });
    };
    QVariantMap login {{"request", "ChangeUser"},
                       {"user", "Оператор"},
                       {"pass", scrambleText(QStringLiteral("view1"))},
                       {"version", "15"}};
    socket.write(encodeNetPacket(login));
    QVERIFY(readAnswers(1));
    // Taking the login answer out leaves the list empty, so the count awaited next covers the
    // object frames alone.
    QCOMPARE(got.takeFirst().value("result").toString(), QStringLiteral("complete"));
    socket.write(encodeNetPacket({{"request", "GetObjects"}}));
    const int objects = getApplication()->objectListSize();
    int registered = 0;
    // Counted by walking the registry, because objectListSize() may be larger. The server sends
    // one list frame and then one frame per object: with 6 registered objects, 7 frames are
    // awaited.
    getApplication()->forEachObject([&registered](IDBParamContainer *) { ++registered; });
    QVERIFY(readAnswers(1 + registered));
    QVERIFY(objects >= registered);
    recordedList = got.takeFirst();
    recordedPrefs = got;
    // Must be taken before the first client load, which replaces these very objects in the shared
    // registry. Secrets are written as "***", the text the client is expected to hold for them.
    serverSnapshot = registrySnapshot(QStringLiteral("***"));
    server->stopServer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // From here on the process plays the client; the real server has been stopped, and the fake
    // one answers in its place.
    PollClient::instance()->installClientSinks();
}

void TestPollClient::init()
{
    // A new server per test brings a new port and an empty request queue, so no request of the
    // previous test can be taken for one of this test.
    fake.reset(new FakeServer);
    QVERIFY(fake->server.isListening());
    boxes.reset(new MessageBoxRecorder);
    probe.answers.clear();
    probe.afterConnects = 0;
    probe.ticks = 0;
}

void TestPollClient::cleanup()
{
    // The client's socket is aborted while the fake server still exists, so the client is off the
    // line before its peer is destroyed. The deferred deletes are then carried out here and do not
    // run into the next test.
    PollClient::instance()->socket()->abort();
    fake.reset();
    boxes.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPollClient::cleanupTestCase()
{
    PollServer::instance()->shutdown();
    // The sink is emptied before the logout, so a request made from here on has none to go to.
    IPollServerCommand::setRequestSink({});
    User::logout();
}

// The application hands the client the main window's switch of the side lists: they do not
// rebuild for every object of a load, and rebuild once the load is in.
void TestPollClient::sideListsAreHeldWhileTheObjectsArrive()
{
    // Drops the entry made when initTestCase created its group, and those of loads in earlier
    // tests. The recorded list holds one such group, so exactly one new entry must follow.
    groupsMadeWhileListsHeld().clear();
    QSignalSpy complete(PollClient::instance(), &PollClient::loadSetupsComplete);
    connectClient();
    serveLoad(recordedPrefs);
    QVERIFY(waitFor([&] { return complete.count() == 1; }));
    QCOMPARE(groupsMadeWhileListsHeld(), QList<bool> {true});
    QVERIFY(!ItemsScrollArea::isListUpdateSuspended());
}

void TestPollClient::connectClient(const QString &user, const QString &password)
{
    // Proxies are switched off explicitly, so the machine's own proxy settings cannot redirect the
    // loopback connection.
    PollClient::instance()->connectToServer(QStringLiteral("127.0.0.1"), fake->port(), user,
                                            password, QNetworkProxy(QNetworkProxy::NoProxy));
    // The login request is also taken out of the queue here. A test that later waits for
    // "ChangeUser" therefore gets a new request and not this first one.
    const QVariantMap login = fake->takeRequest(QStringLiteral("ChangeUser"));
    QCOMPARE(login.value("user").toString(), user);
    QCOMPARE(unscrambleText(login.value("pass").toString()), password);
    QCOMPARE(login.value("version").toString(), QStringLiteral("15"));
}

QVariantMap TestPollClient::loginComplete(int userId) const
{
    // The server time is the client's own current time, so the difference is about 0 and no
    // question about the clocks interrupts the load.
    return answer(QStringLiteral("ChangeUser"),
                  {{"version", "15"},
                   {"result", "complete"},
                   {"user", "Оператор"},
                   {"userID", userId},
                   {"curdtime", QString::number(clockNow().toSecsSinceEpoch())}});
}

void TestPollClient::serveLoad(const QList<QVariantMap> &prefs)
{
    fake->send(loginComplete(operatorId));
    // The objects are sent only after the client has asked for them, which also proves that it
    // accepted the login. The list goes first, followed by the parameter frames, in the order in
    // which the real server sent them.
    QVERIFY(!fake->takeRequest(QStringLiteral("GetObjects")).isEmpty());
    QList<QVariantMap> frames {recordedList};
    frames += prefs;
    fake->sendAll(frames);
}

void TestPollClient::loadMirrorsServerRegistryButSecrets()
{
    // The registry before the load: all of it is to go, the program-wide objects excepted.
    QPointer<IDBParamContainer> oldOperator = getApplication()->getObject(operatorId);
    QVERIFY(oldOperator);
    GAppSettings *settings = GAppSettings::current();
    QVERIFY(settings);

    // The server gives its settings object another id than this workstation's: the one
    // program-wide object takes it. One object's values are refused: it still counts.
    const int settingsId = settings->getId();
    // Must differ from the ids of the other recorded objects; otherwise moving the settings entry
    // in the expected map below would overwrite one of them.
    const int movedId = 900;
    QVariantMap list = recordedList;
    QVariantList entries = list.value("list").toList();
    // The ids lie two levels deep, in a list inside each entry. toMap() and toList() give copies,
    // so the changed list and map have to be written back on both levels.
    for (QVariant &entry : entries) {
        QVariantMap map = entry.toMap();
        QVariantList ids = map.value("list").toList();
        for (QVariant &id : ids) {
            if (id.toInt() == settingsId)
                id = movedId;
        }
        map.insert("list", ids);
        entry = map;
    }
    list.insert("list", entries);
    QList<QVariantMap> prefs;
    int refusedId = 0;
    // The loop variable is a copy, so the recorded frames stay intact for the other tests.
    for (QVariantMap pref : recordedPrefs) {
        QVariantMap result = pref.value("result").toMap();
        const int id = result.value("id").toInt();
        // The settings frame gets the same new id as the list above. Separately, the first
        // temperature channel is turned into an error answer; refusedId is still 0 until then, so
        // further channels would pass unchanged.
        if (id == settingsId) {
            result.insert("id", movedId);
            pref.insert("result", result);
        } else if (!refusedId && result.value("cName") == QLatin1String("channel_temperature")) {
            refusedId = id;
            pref = answer(QStringLiteral("GetObjectsPref"),
                          {{"error", "Нет объекта с идентификатором"}, {"id", id}});
        }
        prefs.append(pref);
    }
    QVERIFY(refusedId > 0);
    // serveLoad() reads the member, so the altered list is put there for this one call and the
    // recorded one is restored right after it.
    const QVariantMap savedList = recordedList;
    recordedList = list;

    QSignalSpy complete(PollClient::instance(), &PollClient::loadSetupsComplete);
    connectClient();
    serveLoad(prefs);
    recordedList = savedList;
    QVERIFY(waitFor([&] { return complete.count() == 1; }));
    QVERIFY(PollClient::instance()->isLoaded());
    QCOMPARE(probe.afterConnects, 1);
    QCOMPARE(User::currentUser()->getId(), operatorId);
    // Once loaded, the client asks for the raised events, the message catalogue, the
    // sessions and the newest journal page.
    for (const char *name : {"ChangeEvent", "LoadAllMessages", "SessionLoad", "LogerLoad"})
        QVERIFY2(!fake->takeRequest(QString::fromLatin1(name)).isEmpty(), name);

    // Replaced objects are gone once the event loop ran; the settings object stayed and
    // took the server's id.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // QPointer turns null when its object is destroyed, so this proves the old operator was really
    // deleted and not merely taken out of the registry.
    QVERIFY(!oldOperator);
    QCOMPARE(GAppSettings::current(), settings);
    QCOMPARE(settings->getId(), movedId);
    QCOMPARE(getApplication()->getObject(movedId), settings);

    // The registry is the server's, but for the moved id, the refused object (defaults)
    // and the secrets, which the client never held.
    QMap<int, QString> mirrored = registrySnapshot();
    QMap<int, QString> expected = serverSnapshot;
    // take() removes the entry under the old id and hands over its text, so the map keeps its size
    // and only the key changes.
    expected.insert(movedId, expected.take(settingsId));
    // QMap returns its keys in ascending order, so equal lists mean the same set of ids. The
    // refused object is included here: it must exist, although its values are not compared below.
    QCOMPARE(mirrored.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (it.key() != refusedId)
            QCOMPARE(mirrored.value(it.key()), it.value());
    }
    // The comparison above would also pass if neither side listed the password key, so its
    // presence is checked directly.
    QVERIFY(mirrored.value(operatorId).contains(QStringLiteral("user.pass=***")));

    // An answer arriving after the load does not complete it again.
    fake->send(prefs.first());
    // Leaves time for a second completion to show up; without the pause the counts would be
    // checked before the answer was even read.
    QTest::qWait(100);
    QCOMPARE(complete.count(), 1);
    QCOMPARE(probe.afterConnects, 1);
}

void TestPollClient::loginAnswers_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<int>("boxAnswer");
    QTest::addColumn<QString>("boxKind");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("asksObjects");
    QTest::addColumn<QStringList>("offered");

    // Must be the same moment at which loginAnswers() holds the clock, as the expected texts are
    // built from it.
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0));
    const qint64 t = now.toSecsSinceEpoch();
    // A negative time leaves "curdtime" out. The user id is only 0 here, because loginAnswers()
    // puts in the real one when the row runs.
    auto complete = [](qint64 serverTime) {
        QVariantMap map {{"answer", "ChangeUser"},
                         {"version", "15"},
                         {"result", "complete"},
                         {"user", "Оператор"},
                         {"userID", 0}};
        if (serverTime >= 0)
            map.insert("curdtime", QString::number(serverTime));
        return map;
    };
    const QString clock = QStringLiteral("Разница во времени сервера (%1) и клиента (%2) более "
                                         "2минут.\nУстановите корректное время на компьютерах");
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
    const QString local = now.toString(format);

    QTest::newRow("clock equal") << complete(t) << int(QMessageBox::No) << ""
                                 << "" << true << QStringList();
    // The limit is inclusive: 120 s either way passes without a box, 121 s brings the question.
    // With the clock at 10:00:00, the next two question rows name the server times 10:02:01 and
    // 09:57:59.
    QTest::newRow("server 120 s ahead") << complete(t + 120) << int(QMessageBox::No) << ""
                                        << "" << true << QStringList();
    QTest::newRow("server 120 s behind") << complete(t - 120) << int(QMessageBox::No) << ""
                                         << "" << true << QStringList();
    QTest::newRow("server 121 s ahead, No")
        << complete(t + 121) << int(QMessageBox::No) << "question"
        << clock.arg(now.addSecs(121).toString(format), local) << false << QStringList();
    QTest::newRow("server 121 s behind, Yes")
        << complete(t - 121) << int(QMessageBox::Yes) << "question"
        << clock.arg(now.addSecs(-121).toString(format), local) << true << QStringList();
    // A missing time is treated as second 0 of the epoch, which lies far beyond the limit. Closing
    // the box with Escape counts like No, so no objects are requested.
    QTest::newRow("no server time")
        << complete(-1) << int(QMessageBox::Escape) << "question"
        << clock.arg(QDateTime::fromSecsSinceEpoch(0).toString(format), local) << false
        << QStringList();
    // An empty user list offers nobody, so the notice is the only reaction; the row after this one
    // has names in the list and expects them to be offered as well.
    QTest::newRow("refused, attempts left")
        << QVariantMap {{"answer", "ChangeUser"},
                        {"version", "15"},
                        {"result", "error"},
                        {"user", "Оператор"},
                        {"message", "Пароль не подходит к логину"},
                        {"leftCount", 3},
                        {"usersList", QVariantList()}}
        << int(QMessageBox::Ok) << "notice"
        << "Вход пользователя «Оператор» отклонён сервером: Пароль не подходит к логину.\n"
           "Осталось попыток: 3."
        << false << QStringList();
    QTest::newRow("refused, users offered for another try")
        << QVariantMap {{"answer", "ChangeUser"},
                        {"version", "15"},
                        {"result", "error"},
                        {"user", "Оператор"},
                        {"message", "Пароль не подходит к логину"},
                        {"leftCount", 4},
                        {"usersList", QVariantList {"Гость", "Оператор", "Слепой"}}}
        << int(QMessageBox::Ok) << "notice"
        << "Вход пользователя «Оператор» отклонён сервером: Пароль не подходит к логину.\n"
           "Осталось попыток: 4."
        << false << QStringList {"Гость", "Оператор", "Слепой"};
    // Without "leftCount" the text ends after the reason, and no line about remaining attempts is
    // added.
    QTest::newRow("refused, no count")
        << QVariantMap {{"answer", "ChangeUser"},
                        {"version", "15"},
                        {"result", "error"},
                        {"user", "Слепой"},
                        {"message", "Доступ для чтения запрещен"}}
        << int(QMessageBox::Ok) << "notice"
        << "Вход пользователя «Слепой» отклонён сервером: Доступ для чтения запрещен." << false
        << QStringList();
}

void TestPollClient::loginAnswers()
{
    // This local variable hides the helper function answer() for the rest of the method.
    QFETCH(QVariantMap, answer);
    QFETCH(int, boxAnswer);
    QFETCH(QString, boxKind);
    QFETCH(QString, boxText);
    QFETCH(bool, asksObjects);
    QFETCH(QStringList, offered);

    // Holds the clock at the moment used in the data rows; a running clock would turn a difference
    // of 120 s into 121 s.
    HeldClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0)));
    QSignalSpy offers(PollClient::instance(), &PollClient::changeUserRequest);
    // Looked up by name in the current registry, since earlier loads may have replaced the object.
    const int userId = User::getUserByName(QStringLiteral("Оператор"))->getId();
    if (answer.value("result") == QLatin1String("complete"))
        answer.insert("userID", userId);
    boxes->answer = QMessageBox::StandardButton(boxAnswer);
    // Starting as the anonymous user makes an accepted login visible as a change of user, and a
    // refused one as no change.
    User::switchToAnonymous();
    QSignalSpy errors(PollClient::instance(), &PollClient::error);
    connectClient();
    fake->send(answer);
    // Rows that expect no request wait the whole 500 ms, so this limit is shorter than the usual 5
    // s.
    const QVariantMap asked = fake->takeRequest(QStringLiteral("GetObjects"), 500);
    QCOMPARE(!asked.isEmpty(), asksObjects);
    if (boxKind.isEmpty()) {
        QVERIFY(boxes->boxes.isEmpty());
    } else {
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().kind, boxKind);
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("Подключение к серверу"));
        QCOMPARE(boxes->boxes.first().text, boxText);
        // The question must default to No, so that confirming it without reading does not accept
        // the wrong clock.
        if (boxKind == QLatin1String("question"))
            QCOMPARE(boxes->boxes.first().defaultButton, QMessageBox::No);
    }
    // The user follows an accepted login only; a refusal leaves the connection open.
    QCOMPARE(User::currentUser()->getId(),
             asksObjects ? userId : AnonimousUser::instance()->getId());
    QVERIFY(PollClient::instance()->isConnected());
    QCOMPARE(errors.count(), 0);
    // A refusal that names the server's users offers them for the operator's next choice.
    QCOMPARE(offers.count(), offered.isEmpty() ? 0 : 1);
    if (!offered.isEmpty()) {
        QCOMPARE(offers.first().first().toString(), answer.value("message").toString());
        QCOMPARE(PollClient::instance()->offeredUserNames(), offered);
    }
}

void TestPollClient::framesOfOneReadDispatchInOrder()
{
    connectClient();
    // Five frames go out in one write: a refused login, an unknown name, two good probe answers
    // and one with "error". The bad ones in front must not stop those behind them, so 1 and 2
    // still arrive, and 3 is dropped.
    fake->sendAll({answer(QStringLiteral("ChangeUser"), {{"error", "x-marks"}}),
                   answer(QStringLiteral("NoSuchCommand")),
                   answer(QStringLiteral("TestProbe"), {{"n", 1}}),
                   answer(QStringLiteral("TestProbe"), {{"n", 2}}),
                   answer(QStringLiteral("TestProbe"), {{"n", 3}, {"error", "dropped"}})});
    QVERIFY(waitFor([] { return probe.answers.size() >= 2; }));
    // The wait above ends at two answers; this pause gives a wrongly dispatched third one the
    // chance to appear.
    QTest::qWait(50);
    QCOMPARE(probe.answers, QList<int>({1, 2}));
    // The answer that carried "error" ran no handler: no box, no user change.
    QVERIFY(boxes->boxes.isEmpty());
    const QString log = clientLogText();
    QVERIFY(log.contains(QStringLiteral("client Answer error. x-marks")));
    QVERIFY(log.contains(QStringLiteral("Client Unknown command. NoSuchCommand")));
}

void TestPollClient::ticksWaitForTheLoad()
{
    connectClient();
    // The client is connected here but its login is still unanswered, so nothing is loaded and no
    // tick may reach the command.
    QTest::qWait(200);
    QCOMPARE(probe.ticks, 0);
    QSignalSpy complete(PollClient::instance(), &PollClient::loadSetupsComplete);
    serveLoad(recordedPrefs);
    QVERIFY(waitFor([&] { return complete.count() == 1; }));
    QVERIFY(waitFor([] { return probe.ticks >= 2; }));
    // The log line shows that ticks did fall due during the pause and were held back; a count of 0
    // alone would also fit a timer that never ran.
    QVERIFY(clientLogText().contains(QStringLiteral("objectsIsNotAllLoaded wait..")));
}

void TestPollClient::versionMismatchIsSurvived()
{
    QSignalSpy errors(PollClient::instance(), &PollClient::error);
    QSignalSpy lost(PollClient::instance(), &PollClient::disconnected);
    QSignalSpy connectedSpy(PollClient::instance(), &PollClient::connected);
    connectClient();
    // The client sends version 15 and gets 14 back, which it must treat as a mismatch.
    fake->send(answer(QStringLiteral("ChangeUser"), {{"version", "14"}}));
    QVERIFY(waitFor([&] { return errors.count() == 1; }));
    QCOMPARE(errors.first().first().toString(),
             QStringLiteral("Не совпадают версии протокола. Обновите клиент или сервер"));
    QVERIFY(!PollClient::instance()->isConnected());
    // The client ended this connection itself, so the error is the only signal; "disconnected"
    // must not follow it.
    QCOMPARE(lost.count(), 0);

    // The next attempt, against an updated server, logs in and loads.
    QSignalSpy complete(PollClient::instance(), &PollClient::loadSetupsComplete);
    connectClient();
    // One signal per attempt: the first connection counts too, as the mismatch was found only
    // after it was open.
    QCOMPARE(connectedSpy.count(), 2);
    serveLoad(recordedPrefs);
    QVERIFY(waitFor([&] { return complete.count() == 1; }));
}

void TestPollClient::lostOrBrokenStreamEndsConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("serverCloses");

    QByteArray oversized("Kln");
    // These bytes stand where the size belongs. Read low byte first, like the 5 in the "wrong
    // magic" row, they give 2147483647, and no payload follows.
    oversized += QByteArray::fromHex("ffffff7f");
    QTest::newRow("server closes") << QByteArray() << true;
    // Nine bytes are the three leading letters, the four size bytes and only two bytes of the
    // payload, so the frame can never be completed.
    QTest::newRow("half a frame, then closed")
        << encodeNetPacket({{"answer", "TestProbe"}}).left(9) << true;
    // The length is given explicitly because the text contains zero bytes, at which the plain
    // constructor would stop. 3 letters, 4 size bytes and "hello" make 12.
    QTest::newRow("wrong magic") << QByteArray("Xyz\x05\x00\x00\x00hello", 12) << false;
    QTest::newRow("size over the bound") << oversized << false;
}

void TestPollClient::lostOrBrokenStreamEndsConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, serverCloses);

    QSignalSpy lost(PollClient::instance(), &PollClient::disconnected);
    QSignalSpy complete(PollClient::instance(), &PollClient::loadSetupsComplete);
    connectClient();
    serveLoad(recordedPrefs);
    QVERIFY(waitFor([&] { return complete.count() == 1; }));
    fake->sendRaw(bytes);
    // In the rows without a close the client itself has to end the connection, because of the
    // bytes it was sent.
    if (serverCloses)
        fake->closePeer();
    QVERIFY(waitFor([&] { return lost.count() == 1; }));
    // The signal must come once only; a second one, say from the socket closing after the broken
    // frame, would show up during this pause.
    QTest::qWait(50);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!PollClient::instance()->isLoaded());
    QVERIFY(!PollClient::instance()->isConnected());

    // Nothing of the old stream is read into the new connection: its login answer counts.
    connectClient();
    // In the half-frame row nine old bytes would stand in front of this answer if the client kept
    // its buffer; the login would then not be understood and no object request would follow.
    fake->send(loginComplete(operatorId));
    QVERIFY(!fake->takeRequest(QStringLiteral("GetObjects")).isEmpty());
}

void TestPollClient::credentialsGoOutOnlyOnOpenConnection()
{
    PollClient *client = PollClient::instance();
    // With no connection open, the credentials are only stored: the client must neither connect by
    // itself nor send them.
    client->setUser(QStringLiteral("Кто-то"), QStringLiteral("secret"));
    QTest::qWait(50);
    QCOMPARE(fake->connections, 0);
    // The connection's own credentials replace those stored before.
    connectClient(QStringLiteral("Оператор"), QStringLiteral("view1"));
    // On an open connection the same call sends a login request at once. connectClient() already
    // took its own request, so the one found next belongs to this call.
    client->setUser(QStringLiteral("Гость"), QString());
    const QVariantMap downgrade = fake->takeRequest(QStringLiteral("ChangeUser"));
    QCOMPARE(downgrade.value("user").toString(), QStringLiteral("Гость"));
    QCOMPARE(unscrambleText(downgrade.value("pass").toString()), QString());
    // The password is never written to the client's log.
    QVERIFY(!clientLogText().contains(QStringLiteral("view1")));
    // The port is part of the expected line, which ties it to this test's server and not to a
    // connection of an earlier test.
    QVERIFY(clientLogText().contains(
        QStringLiteral("Try connect 127.0.0.1 %1 Оператор").arg(fake->port())));
}

VELTONIMAR_TEST_MAIN(TestPollClient)
#include "tst_pollclient.moc"
