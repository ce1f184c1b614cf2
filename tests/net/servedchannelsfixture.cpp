/*
 * Runs a poll server and the value cache inside the test program, on a database made for it.
 * startServing() builds up in order: schema, channel rows and listed channels, users, then server
 * and cache; stopServing() ends the cache and the server before it releases the channels. In
 * between, tests use connectAndLogin() for the wire side and cacheRange() and rows() for what
 * cache and tables hold. All of this is shared by the tests of one program, so a test sees what an
 * earlier one left.
 */
#include "servedchannelsfixture.h"

#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "db/dbconnector.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/server/pollserver.h"
#include "serveduser.h"
#include "testapplication.h"
#include "users/user.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ServedChannels;
using Request = QSharedPointer<SreqCach>;

void ServedChannelsFixture::startServing()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Lk3Jh6Gf9Ds2Фa5Sd8Fg1H");
    values.scramblerSeed = 0x5A2B;
    values.defaultPassword = QStringLiteral("31415");
    values.specialAdminCode = QStringLiteral("141421");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(m_databaseName));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    DBConnector::instance()->setConnected(true);
    for (int id : {servedChannel, clientChannel, rssiChannel})
        QVERIFY(insertObjectRow(*db, id, "channel_humidity"));
    // The report channels 720 to 739 get only their rows here; a test that needs one lists it
    // itself.
    for (int id = firstReportChannel; id < firstReportChannel + reportChannels; ++id)
        QVERIFY(insertObjectRow(*db, id, "channel_humidity"));
    served = std::make_unique<ServedChannels::ListedChannel>(servedChannel);
    client = std::make_unique<ServedChannels::ListedChannel>(clientChannel);
    rssi = std::make_unique<ServedChannels::ListedChannel>(rssiChannel);

    AnonimousUser::registerGuest();
    QVERIFY(addUser(QStringLiteral("Оператор"), QStringLiteral("view1"), false));
    QVERIFY(addUser(QStringLiteral("Связист"), QStringLiteral("link2"), true));
    getApplication()->addObject(PollServer::instance());
    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    // Port 0 lets the system pick a free port, so programs running side by side do not collide;
    // port() gives the one really bound.
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
    CacheProcessor::start();
}

void ServedChannelsFixture::waitUntilPeersAreGone()
{
    // The peers of a test are gone with it; the next test counts its own connections.
    QTRY_COMPARE_WITH_TIMEOUT(PollServer::instance()->getClientCount(), 0, 5000);
}

void ServedChannelsFixture::stopServing()
{
    CacheProcessor::stop();
    PollServer::instance()->shutdown();
    // Carries out the pending deleteLater() calls now, as no event loop is sure to run after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    served.reset();
    client.reset();
    rssi.reset();
    User::logout();
}

User *ServedChannelsFixture::addUser(const QString &name, const QString &password,
                                     bool editConnections)
{
    return addServedUser(name, password, [editConnections](User *user) {
        user->setEditConnectionRole(editConnections);
    });
}

bool ServedChannelsFixture::connectAndLogin(WirePeer &peer, const QString &user,
                                            const QString &password)
{
    return peer.connectTo(port())
        && peer.login(user, password).value(QStringLiteral("result")).toString()
        == QLatin1String("complete");
}

int ServedChannelsFixture::rows(const QString &table, int channel) const
{
    // A table name cannot be a bound value, so it is put into the text. COUNT(*) gives a row even
    // for an empty table, so an empty result means a failed query and becomes -1.
    const QList<QVariantMap> found = db->adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE objectID = ?").arg(table), {channel});
    return found.isEmpty() ? -1 : found.first().value(QStringLiteral("n")).toInt();
}

QList<QPair<qint64, double>> ServedChannelsFixture::cacheRange(int channel, const QDateTime &from,
                                                               const QDateTime &to) const
{
    Request r = Request::create();
    r->objectID = channel;
    r->from = from;
    r->to = to;
    QSignalSpy spy(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite);
    CacheProcessor::getDataFromCache(r);
    QList<QPair<qint64, double>> points;
    // At most 50 waits of 200 ms, about 10 seconds. The spy is searched before each wait, so an
    // answer that is already there is not waited for.
    for (int round = 0; round < 50; ++round) {
        for (const QList<QVariant> &args : qAsConst(spy)) {
            // Compared by pointer: the signal also reports requests made by others.
            if (args.first().value<Request>() == r) {
                QMutexLocker lock(&r->mutex);
                for (int i = 0; i < r->times.size(); ++i)
                    points.append({qint64(r->times.at(i)), r->values.at(i)});
                return points;
            }
        }
        spy.wait(200);
    }
    // A point no range can hold, so that a timeout is not mistaken for an empty range.
    points.append({-1, -1});
    return points;
}

bool ServedChannelsFixture::storeValue(int channel, int id, const QString &dt, int value) const
{
    return db->adminExec(QStringLiteral("INSERT INTO channelvalues(objectID, id, dt, newValue) "
                                        "VALUES(?, ?, ?, ?)"),
                         {channel, id, local(dt), value});
}

quint16 ServedChannelsFixture::port() const
{
    return quint16(PollServer::instance()->listeningPort());
}
