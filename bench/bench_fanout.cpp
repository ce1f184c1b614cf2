// Live values of the serving workstation fanned out to many logged-in clients, against raw
// loopback TCP of the same frames to as many sockets:
//  - ours: a temperature channel takes a new value (IChannel::setValue), which broadcasts
//    "ChLastValue" through the poll server to every logged-in client;
//  - raw: a QTcpServer writes the same encoded frame to each of its accepted sockets.
// The clients are plain sockets in a thread of their own that take each frame off as it
// arrives and count the "ChLastValue" answers. Two measures per side:
//  - rate: a burst of values, messages received per second over all clients;
//  - latency: one value at a time, from the send to its arrival at the last client.
// Usage: bench_fanout [clients] [burst] [latency samples]   (default 50, 2000, 300)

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

std::atomic<int> received {0};
std::atomic<int> loggedIn {0};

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
                    if (answer == QLatin1String("ChLastValue"))
                        ++received;
                    else if (answer == QLatin1String("ChangeUser"))
                        ++loggedIn;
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

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    DeploymentSecrets::setValues(DeploymentSecrets::generateValues());
    const int clients = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 500) : 50;
    const int burst = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2000;
    const int samples = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 300;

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

    QThread thread;
    auto *receivers = new Receivers;
    receivers->moveToThread(&thread);
    thread.start();

    // Ours: every client logs in as the guest, then the channel takes values.
    loggedIn = 0;
    QMetaObject::invokeMethod(
        receivers, [&] { receivers->connectAll(quint16(poll->listeningPort()), clients, true); });
    if (!runUntil([&] { return loggedIn >= clients; })) {
        out << "the clients did not log in\n";
        return 1;
    }
    const Figures ours = measure(
        [channel](int i) {
            channel->setValue(2000 + (i % 2 == 0 ? i % 1000 : -(i % 1000)), true, 0);
        },
        clients, burst, samples);
    // The same frame the last value produced, for the raw side.
    const QByteArray frame
        = encodeNetPacket({{QStringLiteral("answer"), QStringLiteral("ChLastValue")},
                           {QStringLiteral("chID"), channel->getId()},
                           {QStringLiteral("cache"), true},
                           {QStringLiteral("chValue"), 2345}});
    QMetaObject::invokeMethod(
        receivers, [receivers] { receivers->closeAll(); }, Qt::BlockingQueuedConnection);
    poll->stopServer();

    // Raw: the same frames written to as many accepted sockets.
    QTcpServer raw;
    raw.listen(QHostAddress::LocalHost, 0);
    QList<QTcpSocket *> peers;
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *peer = raw.nextPendingConnection()) {
            peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            peers.append(peer);
        }
    });
    QMetaObject::invokeMethod(receivers,
                              [&] { receivers->connectAll(raw.serverPort(), clients, false); });
    if (!runUntil([&] { return peers.size() >= clients; })) {
        out << "the raw clients did not connect\n";
        return 1;
    }
    const Figures base = measure(
        [&](int) {
            for (QTcpSocket *peer : qAsConst(peers)) {
                peer->write(frame);
                peer->flush();
            }
        },
        clients, burst, samples);
    QMetaObject::invokeMethod(
        receivers, [receivers] { receivers->closeAll(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete receivers;
    poll->shutdown();

    if (!ours.ok || !base.ok) {
        out << "a run did not complete (ours " << ours.ok << ", raw " << base.ok << ")\n";
        return 1;
    }
    out << clients << " clients, burst of " << burst << " values, " << samples
        << " latency samples\n";
    out << QString::asprintf("%-36s %12.0f msg/s  median %7.0f us  p99 %7.0f us\n",
                             "raw loopback frames", base.perSecond, base.medianUs, base.p99Us);
    out << QString::asprintf("%-36s %12.0f msg/s  median %7.0f us  p99 %7.0f us\n",
                             "ChLastValue fan-out (setValue)", ours.perSecond, ours.medianUs,
                             ours.p99Us);
    out << QString::asprintf("rate ratio (ours / raw): %.2f   latency ratio (raw / ours): %.2f\n",
                             ours.perSecond / base.perSecond, base.medianUs / ours.medianUs);
    return 0;
}
