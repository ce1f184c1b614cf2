// Live values of the serving workstation fanned out to many logged-in clients, against raw
// loopback TCP of the same frames to as many sockets:
//  - ours: a temperature channel takes a new value (IChannel::setValue), which broadcasts
//    "ChLastValue" through the poll server to every logged-in client;
//  - raw: a QTcpServer writes the same encoded frame to each of its accepted sockets.
// The clients are plain sockets in a thread of their own that take each frame off as it
// arrives and count the "ChLastValue" answers. They connect as client workstations do: in
// waves of a few, each logging in as the guest before the next wave comes, so that the
// server's cap on connections without a login from one address is never reached. Two
// measures per side:
//  - rate: a burst of values, messages received per second over all clients;
//  - latency: one value at a time, from the send to its arrival at the last client.
// Both sets of clients stay connected; the rounds alternate which side goes first, and the
// goals hold on the median of the rounds' ratios: the rate at least rateGoal of the raw rate
// and the p99 latency at most p99Goal times the raw one, at every number of clients.
// Usage: bench_fanout [clients[,clients...]] [burst] [latency samples] [rounds]
//        (default 50,500 clients, 2000 values, 300 samples, 3 rounds)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "channels/ichannel.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "testdb.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

namespace {

QTextStream out(stdout);

constexpr double rateGoal = 0.9;
constexpr double p99Goal = 1.5;
// Clients that connect before the wave logs in: well under the server's cap of connections
// without a login from one address.
constexpr int waveSize = 8;

std::atomic<int> received {0};
std::atomic<int> loggedIn {0};
std::atomic<int> refused {0};

// The clients: sockets owned by the receiving thread.
class Receivers : public QObject
{
public:
    void connectAll(quint16 port, int count, bool login)
    {
        for (int i = 0; i < count; ++i) {
            auto *socket = new QTcpSocket(this);
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [socket, buffer] {
                buffer->append(socket->readAll());
                int offset = 0;
                QVariantMap map;
                while (NetPacketReader::takeAt(*buffer, offset, &map) == NetPacketReader::Message) {
                    const QString answer = map.value(QStringLiteral("answer")).toString();
                    if (answer == QLatin1String("ChLastValue")) {
                        ++received;
                    } else if (answer == QLatin1String("ChangeUser")) {
                        if (map.value(QStringLiteral("result")).toString()
                            == QLatin1String("complete"))
                            ++loggedIn;
                        else
                            ++refused;
                    }
                    map.clear();
                }
                buffer->remove(0, offset);
            });
            if (login) {
                connect(socket, &QTcpSocket::connected, socket, [socket] {
                    socket->write(
                        encodeNetPacket({{QStringLiteral("request"), QStringLiteral("ChangeUser")},
                                         {QStringLiteral("user"), QStringLiteral("Гость")},
                                         {QStringLiteral("pass"), QString()},
                                         {QStringLiteral("version"), QStringLiteral("15")}}));
                });
            }
            socket->connectToHost(QHostAddress::LocalHost, port);
        }
    }
    void closeAll()
    {
        for (QTcpSocket *socket : findChildren<QTcpSocket *>())
            delete socket;
    }
};

bool runUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

struct Figures
{
    double perSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    bool ok = false;
};

// Sends `burst` messages through `send`, then `samples` one at a time, to `clients`.
Figures measure(const std::function<void(int)> &send, int clients, int burst, int samples)
{
    Figures f;
    received = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < burst; ++i) {
        send(i);
        // Let the sockets drain now and then, as the event loop does between readings.
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    if (!runUntil([&] { return received >= burst * clients; }))
        return f;
    f.perSecond = double(burst) * clients / (double(t.nsecsElapsed()) / 1e9);
    std::vector<double> latencies;
    for (int i = 0; i < samples; ++i) {
        received = 0;
        QElapsedTimer one;
        one.start();
        send(burst + i);
        if (!runUntil([&] { return received >= clients; }, 10000))
            return f;
        latencies.push_back(double(one.nsecsElapsed()) / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        f.medianUs = latencies[latencies.size() / 2];
        f.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    f.ok = true;
    return f;
}

// Connects `count` more clients in waves of waveSize, each wave up (logged in, or accepted by
// the raw server) before the next one starts; `up` counts the clients up so far. False when a
// login is refused or a wave does not come up.
bool connectInWaves(Receivers *receivers, quint16 port, int count, bool login,
                    const std::function<int()> &up)
{
    const int before = up();
    for (int done = 0; done < count; done += waveSize) {
        const int wave = qMin(waveSize, count - done);
        QMetaObject::invokeMethod(receivers, [receivers, port, wave, login] {
            receivers->connectAll(port, wave, login);
        });
        if (!runUntil([&] { return up() - before >= done + wave || refused > 0; }) || refused > 0)
            return false;
    }
    return true;
}

// Every socket of the receiving thread closed and gone.
void closeClients(Receivers *receivers)
{
    QMetaObject::invokeMethod(
        receivers, [receivers] { receivers->closeAll(); }, Qt::BlockingQueuedConnection);
}

// The median over the rounds of ours against raw: the rate ratio (ours / raw) and the p99
// ratio (ours / raw).
struct Ratios
{
    std::vector<double> rate;
    std::vector<double> p99;
};

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    DeploymentSecrets::setValues(DeploymentSecrets::generateValues());
    QList<int> sizes;
    for (const QString &part : QString::fromLocal8Bit(argc > 1 ? argv[1] : "50,500")
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes << qBound(1, part.toInt(), 2000);
    const int burst = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2000;
    const int samples = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 300;
    const int rounds = argc > 4 ? qMax(1, QString::fromLocal8Bit(argv[4]).toInt()) : 3;
    BenchGoals goals(out);

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchfanout"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !loadOptionsID()) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    AnonimousUser::registerGuest();
    AnonimousUser::instance()->setViewRole(true);
    PollServer::setRemoteGuestAllowed(true);
    PollServer *poll = PollServer::instance();
    app.addObject(poll);
    poll->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                               QStringLiteral("127.0.0.1"));
    poll->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    poll->startServer();
    auto *channel
        = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    if (!poll->isListening() || !channel) {
        out << "cannot start the poll server or create the channel\n";
        return 1;
    }
    // The frame of a last value, for the raw side.
    const QByteArray frame
        = encodeNetPacket({{QStringLiteral("answer"), QStringLiteral("ChLastValue")},
                           {QStringLiteral("chID"), channel->getId()},
                           {QStringLiteral("cache"), true},
                           {QStringLiteral("chValue"), 2345}});
    QTcpServer raw;
    raw.listen(QHostAddress::LocalHost, 0);
    QList<QTcpSocket *> peers;
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *peer = raw.nextPendingConnection()) {
            peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            peers.append(peer);
        }
    });
    const auto ours = [channel](int i) {
        channel->setValue(2000 + (i % 2 == 0 ? i % 1000 : -(i % 1000)), true, 0);
    };
    const auto bare = [&](int) {
        for (QTcpSocket *peer : qAsConst(peers)) {
            peer->write(frame);
            peer->flush();
        }
    };

    QThread thread;
    auto *receivers = new Receivers;
    receivers->moveToThread(&thread);
    thread.start();
    int result = 0;
    for (const int clients : qAsConst(sizes)) {
        // Ours: every client logs in as the guest, wave after wave; then as many raw ones.
        loggedIn = 0;
        refused = 0;
        if (!connectInWaves(receivers, quint16(poll->listeningPort()), clients, true,
                            [] { return loggedIn.load(); })) {
            out << "the clients did not log in: " << loggedIn << " of " << clients << " logged in, "
                << refused << " refused\n";
            result = 1;
            break;
        }
        if (!connectInWaves(receivers, raw.serverPort(), clients, false,
                            [&peers] { return int(peers.size()); })) {
            out << "the raw clients did not connect\n";
            result = 1;
            break;
        }
        out << clients << " clients, burst of " << burst << " values, " << samples
            << " latency samples, " << rounds << " rounds\n";
        Ratios ratios;
        for (int round = 1; round <= rounds; ++round) {
            Figures o;
            Figures b;
            if (round % 2) {
                o = measure(ours, clients, burst, samples);
                b = measure(bare, clients, burst, samples);
            } else {
                b = measure(bare, clients, burst, samples);
                o = measure(ours, clients, burst, samples);
            }
            if (!o.ok || !b.ok) {
                out << "a run did not complete (ours " << o.ok << ", raw " << b.ok << ")\n";
                result = 1;
                break;
            }
            out << QString::asprintf("  round %d: %-28s %10.0f msg/s  median %7.0f us  p99 "
                                     "%7.0f us\n",
                                     round, "raw loopback frames", b.perSecond, b.medianUs,
                                     b.p99Us);
            out << QString::asprintf("  round %d: %-28s %10.0f msg/s  median %7.0f us  p99 "
                                     "%7.0f us\n",
                                     round, "ChLastValue fan-out", o.perSecond, o.medianUs,
                                     o.p99Us);
            out.flush();
            ratios.rate.push_back(o.perSecond / b.perSecond);
            ratios.p99.push_back(o.p99Us / qMax(1.0, b.p99Us));
        }
        if (result != 0)
            break;
        const double rate = benchMedian(ratios.rate);
        const double p99 = benchMedian(ratios.p99);
        out << QString::asprintf("%d clients, medians of %d rounds: rate ours/raw %.2f, p99 "
                                 "ours/raw %.2f\n",
                                 clients, rounds, rate, p99);
        goals.expect(rate >= rateGoal,
                     QStringLiteral("%1 clients: fan-out rate at least %2 of raw loopback frames")
                         .arg(clients)
                         .arg(rateGoal, 0, 'f', 2));
        goals.expect(p99 <= p99Goal,
                     QStringLiteral("%1 clients: fan-out p99 latency within x%2 of raw")
                         .arg(clients)
                         .arg(p99Goal, 0, 'f', 1));
        closeClients(receivers);
        qDeleteAll(peers);
        peers.clear();
        // The server lets go of its sessions before the next set logs in.
        if (!runUntil([poll] { return poll->getClientCount() == 0; })) {
            out << "the server kept " << poll->getClientCount() << " sessions\n";
            result = 1;
            break;
        }
    }
    closeClients(receivers);
    thread.quit();
    thread.wait();
    delete receivers;
    qDeleteAll(peers);
    poll->shutdown();
    return result != 0 ? result : goals.exitCode();
}
