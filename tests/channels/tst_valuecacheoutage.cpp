/*
 * Checks that a value cache loses, repeats or reorders nothing when its MariaDB server goes away.
 * Points handed to CacheProcessor::addLastValue are answered through sigCacheLoadComplite, which
 * is counted per request, and the stored rows are then read back over a separate admin connection.
 * One test stops and restarts the whole server, the other cuts a single connection in the middle
 * of an insert. Both share one server, schema and running cache, so they write to different
 * channels. The second also points DBConnector at its relay.
 */
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "db/dbconnector.h"
#include "modelschema.h"
#include "recorders.h"
#include "testdb.h"

#include <QHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using Request = QSharedPointer<SreqCach>;

namespace {

const QString outageStarts = QStringLiteral("Value table out of reach");
const QString outageEnds = QStringLiteral("Value table reachable again");

// A loopback relay to the server on a thread of its own (the cache thread and the test's
// own statements wait on it). Armed, it lets the next insert into channelvalues run on the
// server and then breaks the connection instead of passing the server's answer on: the rows
// are stored, while their sender only sees the connection lost during the statement.
class CuttingRelay : public QThread
{
public:
    explicit CuttingRelay(quint16 serverPort) : m_serverPort(serverPort) { }
    // Ends the event loop and waits for run() to return, so the listener and the sockets it owns
    // are destroyed on their own thread.
    ~CuttingRelay() override
    {
        quit();
        wait();
    }
    // Starts the relay; its port, or 0 when it could not listen.
    quint16 open()
    {
        // m_port is written before m_ready, so the port is final once this wait ends.
        start();
        while (!m_ready)
            QThread::msleep(10);
        return m_port;
    }
    // Set by the test and cleared on the relay thread, hence atomic; the same goes for cuts, which
    // the test polls.
    std::atomic<bool> armed {false};
    std::atomic<int> cuts {0};

protected:
    void run() override
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost);
        // The listener is the context because it lives on this thread. The CuttingRelay object
        // belongs to the thread that created it, so with it as context the handler would be queued
        // there.
        connect(&listener, &QTcpServer::newConnection, &listener, [this, &listener]() {
            while (QTcpSocket *client = listener.nextPendingConnection())
                relay(client);
        });
        m_port = listener.serverPort();
        m_ready = true;
        exec();
    }

private:
    void relay(QTcpSocket *client)
    {
        // Being a child of client, the upstream socket is deleted with it. The three heap values
        // are shared by the lambdas, which copy only the pointers.
        auto *upstream = new QTcpSocket(client);
        auto *fromClient = new QByteArray;
        auto *insertPrepared = new bool(false);
        auto *cutOnAnswer = new bool(false);
        connect(client, &QObject::destroyed, [=]() {
            delete fromClient;
            delete insertPrepared;
            delete cutOnAnswer;
        });
        // Client packets: three bytes of length, a sequence byte, then the command byte.
        connect(client, &QTcpSocket::readyRead, client, [=]() {
            const QByteArray data = client->readAll();
            *fromClient += data;
            // One read may hold part of a packet or several, so only complete ones are taken out.
            // A header of 05 01 00 gives 5 + 256 = 261, so the packet is removed once 265 bytes
            // are there.
            while (fromClient->size() >= 4) {
                const int length = quint8(fromClient->at(0)) | quint8(fromClient->at(1)) << 8
                    | quint8(fromClient->at(2)) << 16;
                if (fromClient->size() < 4 + length)
                    break;
                const QByteArray payload = fromClient->mid(4, length);
                fromClient->remove(0, 4 + length);
                const char command = payload.isEmpty() ? 0 : payload.at(0);
                // Only an insert prepared while armed counts; the 0x17 packet after it on the same
                // connection triggers the cut.
                if (armed && command == 0x16 && payload.contains("INSERT INTO channelvalues"))
                    *insertPrepared = true;
                if (armed && *insertPrepared && command == 0x17) {
                    *cutOnAnswer = true;
                    // Disarmed at once, so the retry over a new connection passes untouched.
                    armed = false;
                }
            }
            // Forwarded after the parsing, so cutOnAnswer is already set when the server's answer
            // arrives.
            upstream->write(data);
        });
        connect(upstream, &QTcpSocket::readyRead, client, [=]() {
            const QByteArray data = upstream->readAll();
            if (!*cutOnAnswer) {
                client->write(data);
                return;
            }
            ++cuts;
            client->abort();
            client->deleteLater();
        });
        // Losing either side drops the client, and the upstream socket with it.
        auto close = [client]() {
            client->abort();
            client->deleteLater();
        };
        connect(client, &QTcpSocket::disconnected, client, close);
        connect(upstream, &QTcpSocket::disconnected, client, close);
        upstream->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    quint16 m_serverPort;
    std::atomic<quint16> m_port {0};
    std::atomic<bool> m_ready {false};
};

} // namespace

class TstValueCacheOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pointsArrivingDuringAnOutageAreStoredOnceInOrderWhenTheServerIsBack();
    void retryOfAnInsertThatReachedTheServerStoresNoRowTwice();

private:
    // One point of the channel, as a channel hands its value to the cache.
    static Request point(int channel, qint64 time, int value)
    {
        Request r = Request::create();
        r->objectID = channel;
        r->from = QDateTime::fromSecsSinceEpoch(time);
        r->times.append(double(time));
        r->values.append(double(value));
        return r;
    }
    // (seconds, value) of the channel's rows in id order.
    QList<QPair<qint64, int>> rows(int channel)
    {
        QList<QPair<qint64, int>> result;
        // Ordering by id shows the order of insertion, so a swapped or repeated row is visible
        // even when the times look right.
        const QList<QVariantMap> list = m_db->adminQuery(
            QStringLiteral("SELECT UNIX_TIMESTAMP(dt) AS t, newValue FROM channelvalues WHERE "
                           "objectID = ? ORDER BY id"),
            {channel});
        for (const QVariantMap &row : list)
            result.append({row.value("t").toLongLong(), row.value("newValue").toInt()});
        return result;
    }

    // Members are destroyed in reverse order: the database, then the server, then the directory it
    // runs in.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<TestDatabase> m_db;
    // Answers of the cache per add: how many came, and whether one said "not stored".
    QHash<SreqCach *, int> m_answers;
    int m_failed = 0;
    qint64 m_base = 0;
};

void TstValueCacheOutage::initTestCase()
{
    registerCacheRequestType();
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<PrivateServer>(m_dir.path() + QStringLiteral("/mariadb"));
    QVERIFY(m_server->start());
    m_db = std::make_unique<TestDatabase>(QStringLiteral("valuecacheoutage"),
                                          m_server->credentials());
    QVERIFY2(m_db->isValid(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->create());
    QVERIFY2(createModelSchema(*m_db), qPrintable(m_db->lastAdminError()));
    for (int id : {1, 2})
        QVERIFY(insertObjectRow(*m_db, id, "channel_humidity"));
    forgetChannelValueIds();
    // Two hours back, so times that advance ten times faster than the clock stay in the past
    // during the test.
    m_base = QDateTime::currentSecsSinceEpoch() - 7200;
    // With this as context the counting runs on the test's thread, so the counters need no lock.
    connect(&cacheProcessor, &CacheProcessor::sigCacheLoadComplite, this, [this](Request r) {
        ++m_answers[r.data()];
        m_failed += r->writeFailed ? 1 : 0;
    });
    // Started last, when the schema and the receiver of the answers exist.
    CacheProcessor::start();
}

void TstValueCacheOutage::init()
{
    // The keys are raw addresses, which a later test's requests may reuse.
    m_answers.clear();
    m_failed = 0;
}

void TstValueCacheOutage::cleanupTestCase()
{
    CacheProcessor::stop();
    m_db.reset();
    if (m_server)
        m_server->stop();
}

void TstValueCacheOutage::pointsArrivingDuringAnOutageAreStoredOnceInOrderWhenTheServerIsBack()
{
    QtMessageRecorder log;
    QList<Request> adds;
    // A moving value, one point a second of its time, handed over every 100 ms.
    QTimer feed;
    connect(&feed, &QTimer::timeout, this, [&]() {
        // The index is taken before the append, so times have no gaps. The value wraps at 2000:
        // point 54 gives 1998, point 55 gives 35.
        const int i = adds.size();
        adds.append(point(1, m_base + i, (i * 37) % 2000));
        CacheProcessor::addLastValue(adds.last());
    });
    // Counts answered requests, not answers; repeated answers are caught by the comparison with 1
    // further down.
    auto answered = [&]() {
        int n = 0;
        for (const Request &r : qAsConst(adds))
            n += m_answers.value(r.data()) > 0 ? 1 : 0;
        return n;
    };
    QSignalSpy late(&cacheProcessor, &CacheProcessor::sigHistoryWrittenLate);
    feed.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(answered() >= 20, 30000);
    // Values written as they come change no history behind the live ones.
    QCOMPARE(late.count(), 0);

    QVERIFY(m_server->stop());
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(outageStarts), 30000);
    // The wait keeps the event loop running, so the feed goes on and up to about 150 points pile
    // up.
    QTest::qWait(15000);
    // Values were taken all along; those not written are not answered as stored.
    const int fedDuringOutage = adds.size();
    QVERIFY(answered() < fedDuringOutage);

    QVERIFY(m_server->start());
    // Twenty more points make fresh values arrive while the backlog is being written.
    QTRY_VERIFY_WITH_TIMEOUT(adds.size() >= fedDuringOutage + 20, 30000);
    feed.stop();
    QTRY_COMPARE_WITH_TIMEOUT(answered(), adds.size(), 60000);
    QCOMPARE(m_failed, 0);
    for (const Request &r : qAsConst(adds))
        QCOMPARE(m_answers.value(r.data()), 1);

    // The stop broke the admin connection, and rows() names its table without a database, so one
    // is selected again.
    QVERIFY2(m_db->reopenAdmin(), qPrintable(m_db->lastAdminError()));
    QVERIFY(m_db->adminExec(QStringLiteral("USE `%1`").arg(m_db->name())));
    QList<QPair<qint64, int>> expected;
    for (int i = 0; i < adds.size(); ++i)
        expected.append({m_base + i, (i * 37) % 2000});
    QCOMPARE(rows(1), expected);
    // One message for the whole outage, however many attempts failed in between.
    QCOMPARE(log.count(outageStarts), 1);
    QCOMPARE(log.count(outageEnds), 1);
    // Those written late are: the client workstations are told of the channel.
    QVERIFY(late.count() >= 1);
    for (const QList<QVariant> &args : qAsConst(late))
        QCOMPARE(args.first().toInt(), 1);
}

void TstValueCacheOutage::retryOfAnInsertThatReachedTheServerStoresNoRowTwice()
{
    const ServerCredentials creds = m_server->credentials();
    CuttingRelay relay(quint16(creds.port));
    const quint16 port = relay.open();
    QVERIFY(port > 0);
    // From here the cache's statements pass through the relay, while rows() still reads directly
    // from the server.
    QVERIFY(DBConnector::instance()->open(QStringLiteral("127.0.0.1"), port, m_db->name(),
                                          creds.user, creds.password, false));
    QtMessageRecorder log;
    const QList<Request> adds {point(2, m_base, 10), point(2, m_base + 1, 11),
                               point(2, m_base + 2, 12)};
    // A point stored before arming shows that the relay passes ordinary traffic.
    CacheProcessor::addLastValue(adds.at(0));
    QTRY_COMPARE_WITH_TIMEOUT(m_answers.value(adds.at(0).data()), 1, 30000);

    relay.armed = true;
    CacheProcessor::addLastValue(adds.at(1));
    // Now the second row is stored but unconfirmed; the third point is added behind it.
    QTRY_COMPARE_WITH_TIMEOUT(relay.cuts, 1, 30000);
    CacheProcessor::addLastValue(adds.at(2));
    for (const Request &r : adds)
        QTRY_COMPARE_WITH_TIMEOUT(m_answers.value(r.data()), 1, 60000);
    QCOMPARE(m_failed, 0);
    QCOMPARE(log.count(outageEnds), 1);
    const QList<QPair<qint64, int>> expected {{m_base, 10}, {m_base + 1, 11}, {m_base + 2, 12}};
    // A blind resend would show m_base + 1 twice.
    QCOMPARE(rows(2), expected);
}

QTEST_GUILESS_MAIN(TstValueCacheOutage)
#include "tst_valuecacheoutage.moc"
