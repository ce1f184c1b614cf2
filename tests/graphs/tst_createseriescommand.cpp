// "CreateSeries" served to a client workstation on loopback: the client's session user needs
// the graph-editing right; an accepted request is journaled under the client's session and
// answered with the new series' id, a refused one gets no answer and shows no box here.

#include "base/deploymentsecrets.h"
#include "base/scrambler.h"
#include "channels/ichannel.h"
#include "graphs/graphcreateseriespollcommand.h"
#include "graphs/graphmodel.h"
#include "journalspy.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "recorders.h"
#include "serveduser.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/session.h"
#include "users/user.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// A client workstation as the wire sees it.
class Peer : public QObject
{
    Q_OBJECT
public:
    // The slot runs only while events are processed, so the waiting methods below pump the event
    // loop instead of sleeping.
    Peer() { connect(&socket, &QTcpSocket::readyRead, this, &Peer::onReadyRead); }

    // Succeeds only once the server has counted the client. The socket may report a connection
    // before the server has accepted it, so waitForConnected alone would let a request go out too
    // early for the test's purposes.
    bool connectTo(quint16 port)
    {
        // Taken before connecting, so the wait looks for a rise in the count and not for a fixed
        // number of clients.
        const int before = PollServer::instance()->getClientCount();
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        QElapsedTimer wait;
        wait.start();
        while (PollServer::instance()->getClientCount() == before && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return PollServer::instance()->getClientCount() > before;
    }

    void send(const QVariantMap &map)
    {
        socket.write(encodeNetPacket(map));
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        socket.flush();
    }

    // The next answer naming the command, waiting at most waitMs.
    QVariantMap next(const QString &answer, int waitMs)
    {
        QElapsedTimer wait;
        wait.start();
        for (;;) {
            // Answers with another name stay in the list for a later call, so their order of
            // arrival does not matter. The one returned is removed, and asking for the same name
            // again waits for a new one.
            for (int i = 0; i < answers.size(); ++i) {
                if (answers.at(i).value(QStringLiteral("answer")) == answer)
                    return answers.takeAt(i);
            }
            // Tested after the search, so the list is looked through at least once even with a
            // wait of 0. An empty map stands for "no answer in time".
            if (wait.elapsed() >= waitMs)
                return QVariantMap();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Returns false on a refusal and on a timeout alike: the empty map of a timeout has no
    // "result", which cannot equal "complete".
    bool login(const QString &user, const QString &password)
    {
        send({{QStringLiteral("request"), QStringLiteral("ChangeUser")},
              {QStringLiteral("user"), user},
              {QStringLiteral("pass"), scrambleText(password)},
              {QStringLiteral("version"), QStringLiteral("15")}});
        return next(QStringLiteral("ChangeUser"), 10000).value(QStringLiteral("result"))
            == QLatin1String("complete");
    }

    QTcpSocket socket;
    // Complete messages in order of arrival, filled by onReadyRead() and drained by next().
    QList<QVariantMap> answers;

private slots:
    void onReadyRead()
    {
        buffer.append(socket.readAll());
        QVariantMap map;
        // One readyRead may bring part of a packet or several packets. The loop takes out each
        // complete message and stops at the first other result; the rest stays in the buffer for
        // the next read.
        while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
            answers.append(map);
    }

private:
    // Must outlive a single readyRead, because a packet can be split between two of them.
    QByteArray buffer;
};

// Builds the request without checking the ids, so that the refused cases can name a graph or
// channel that does not exist.
QVariantMap createSeries(int graphId, int channelId)
{
    return {{QStringLiteral("request"), QStringLiteral("CreateSeries")},
            {QStringLiteral("graphID"), graphId},
            {QStringLiteral("chID"), channelId}};
}

} // namespace

// One server and one database serve the whole class, while each data row makes its own graph,
// channels and connection.
class TestCreateSeriesCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestsAreServedByTheClientsRight_data();
    void requestsAreServedByTheClientsRight();
    void answerIsKeptOnTheClient();

private:
    User *addUser(const QString &name, const QString &password, bool editGraphs);
    // Asked of the server each time, since the configured port is 0 and the real one is known only
    // after it listens.
    quint16 port() const { return quint16(PollServer::instance()->listeningPort()); }

    std::unique_ptr<TestDatabase> db;
};

void TestCreateSeriesCommand::initTestCase()
{
    // The steps build on each other: secrets, database, schema, connection, users, then the
    // server. A failed QVERIFY leaves the function at once, so no later step runs on a half-made
    // base.
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Kq7Wd2Zr5Ty8Пu1Io4Pa9X");
    values.scramblerSeed = 0x3C4D;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("161803");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("createseries")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(db->openConnector());
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    QVERIFY(addUser(QStringLiteral("Технолог"), QStringLiteral("edit1"), true));
    QVERIFY(addUser(QStringLiteral("Наблюдатель"), QStringLiteral("look2"), false));
    getApplication()->addObject(PollServer::instance());
    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free port, so runs side by side do not collide. Both
    // parameters have to be loaded before startServer().
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
}

void TestCreateSeriesCommand::cleanupTestCase()
{
    PollServer::instance()->shutdown();
    // Objects handed to deleteLater() wait for an event loop, and none may run again after this
    // point, so their deletion is carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    User::logout();
}

User *TestCreateSeriesCommand::addUser(const QString &name, const QString &password,
                                       bool editGraphs)
{
    // The right is set through the callback; besides name and password it is the only thing in
    // which the two users differ.
    return addServedUser(name, password,
                         [editGraphs](User *user) { user->setEditGraphRole(editGraphs); });
}

// Only the first row is served. The "no right" row sends the same request as the first under the
// other user, so the right alone decides; the other refused rows keep the right and change the
// request.
void TestCreateSeriesCommand::requestsAreServedByTheClientsRight_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("served");
    QTest::newRow("right, new channel") << "Технолог"
                                        << "edit1"
                                        << "new" << true;
    QTest::newRow("no right") << "Наблюдатель"
                              << "look2"
                              << "new" << false;
    QTest::newRow("right, channel already on the graph") << "Технолог"
                                                         << "edit1"
                                                         << "duplicate" << false;
    QTest::newRow("right, third kind") << "Технолог"
                                       << "edit1"
                                       << "third kind" << false;
    QTest::newRow("right, no such graph") << "Технолог"
                                          << "edit1"
                                          << "no graph" << false;
    QTest::newRow("right, no such channel") << "Технолог"
                                            << "edit1"
                                            << "no channel" << false;
}

void TestCreateSeriesCommand::requestsAreServedByTheClientsRight()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, request);
    QFETCH(bool, served);
    // Lives until the end of the test, so a box raised while the request is served in this process
    // is caught as well.
    MessageBoxRecorder boxes;
    auto *graph = qobject_cast<GraphModel *>(getApplication()->createObject("graph"));
    auto make = [](const char *type) {
        return dynamic_cast<IChannel *>(getApplication()->createObject(QLatin1String(type)));
    };
    IChannel *present = make("channel_temperature");
    IChannel *other = make("channel_humidity");
    IChannel *fresh = make("channel_temperature");
    IChannel *third = make("channel_pressure");
    QVERIFY(graph && present && other && fresh && third);
    // The graph starts with a temperature and a humidity series. A second temperature channel
    // therefore brings no new kind and is accepted, while the pressure channel would be the third
    // kind.
    QVERIFY(graph->createSeries(present->getId()) && graph->createSeries(other->getId()));

    int graphId = graph->getId();
    int channelId = fresh->getId();
    // A "new" request matches none of the branches and keeps the ids of the graph and the fresh
    // channel.
    if (request == QLatin1String("duplicate"))
        channelId = present->getId();
    else if (request == QLatin1String("third kind"))
        channelId = third->getId();
    else if (request == QLatin1String("no graph"))
        graphId = 999999;
    else if (request == QLatin1String("no channel"))
        channelId = 999999;

    Peer peer;
    QVERIFY(peer.connectTo(port()));
    QVERIFY(peer.login(user, password));
    const int seriesBefore = graph->getSeriesList().count();
    // Started after the login, so entries written by the login are not in it.
    JournalSpy journal;
    peer.send(createSeries(graphId, channelId));
    // A served request returns as soon as its answer arrives, so 10000 is just a limit. A refused
    // one always uses up its whole wait, hence the shorter time.
    const QVariantMap answer = peer.next(QStringLiteral("CreateSeries"), served ? 10000 : 1500);

    const QStringList lines = journal.texts().filter(QStringLiteral("Добавление графика канала ("));
    QVERIFY(boxes.boxes.isEmpty());
    if (!served) {
        QVERIFY(answer.isEmpty());
        QVERIFY(lines.isEmpty());
        QCOMPARE(graph->getSeriesList().count(), seriesBefore);
        return;
    }
    // A missing result turns into 0. The server runs in this process, so the id from the wire can
    // be looked up directly in the application.
    const int seriesId = answer.value(QStringLiteral("result")).toInt();
    auto *series = qobject_cast<SeriesModel *>(getApplication()->getObject(seriesId));
    QVERIFY(series);
    QCOMPARE(series->getChannelID(), fresh->getId());
    QCOMPARE(series->getGraph(), graph);
    // Comparing whole lists also proves that the request was journaled once only: for channel 12
    // the list must be the single text ending in "(12)".
    QCOMPARE(lines, QStringList {QStringLiteral("Добавление графика канала (%1)").arg(channelId)});
    // Journaled for the graph under the client's own session, not this workstation's.
    for (const QList<QVariant> &line : journal.spy) {
        if (line.at(1).toString().startsWith(QStringLiteral("Добавление графика канала"))) {
            QCOMPARE(line.at(0).toInt(), graph->getId());
            const int sessionId = line.at(3).toInt();
            QVERIFY(sessionId > 0);
            Session *clientSession = Session::getById(sessionId);
            QVERIFY(clientSession);
            QCOMPARE(clientSession->getUser()->getCaption(), user);
        }
    }
}

void TestCreateSeriesCommand::answerIsKeptOnTheClient()
{
    // Feeds the parser directly, without a connection, and reads the id back from the static
    // member.
    GraphCreateSeriesPollCommand::instance().parseAnswer({{QStringLiteral("result"), 4711}});
    QCOMPARE(GraphCreateSeriesPollCommand::lastCreatedSeriesId, 4711);
}

VELTONIMAR_TEST_MAIN(TestCreateSeriesCommand)
#include "tst_createseriescommand.moc"
