// Live values of the serving workstation while one client asks for long reads:
//  - 10 logged-in clients receive the "ChLastValue" of a channel that takes a value every
//    20 ms; the latency is from the moment the value was due to its arrival at the last
//    client, so that values held back behind other work count;
//  - alone, then while one more client sends 100 long reads at once: simplified reports of a
//    year ("ChGetEasyReport", two statements a day) and radio-signal histories of a year
//    ("ChGetRssi") of a channel with a year of stored values.
// The live latency's p99 with the reads is to stay within 2 x its value without them. The
// latency is the server's share: the reading client decodes its long answers on a thread of
// its own at the lowest priority (as a client elsewhere would), so the live clients' thread
// times only the live values. A missed goal makes the bench exit 1.
// With --sessionload the one more client asks for the sessions ("SessionLoad") every second
// instead, of a server that holds many sessions (by default 200 clients, 500 values, 100 000
// sessions); there the program fails when the p99 with the requests exceeds 2 x the p99 alone.
// Usage: bench_servedreads [clients] [samples] [reads]   (default 10, 300, 100)
//        bench_servedreads --sessionload [clients] [samples] [sessions]

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "base/heaptuning.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "testdb.h"
#include "users/session.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

QTextStream out(stdout);

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> received {0};
// When the last live value arrived at a client, on the steady clock.
std::atomic<qint64> lastArrivalNs {0};
std::atomic<int> loggedIn {0};
std::atomic<int> readsAnswered {0};
std::atomic<int> sessionLoadsAnswered {0};

QByteArray guestLogin()
{
    return encodeNetPacket({{QStringLiteral("request"), QStringLiteral("ChangeUser")},
                            {QStringLiteral("user"), QStringLiteral("Гость")},
                            {QStringLiteral("pass"), QString()},
                            {QStringLiteral("version"), QStringLiteral("15")}});
}

// The clients: sockets owned by the receiving thread.
class Receivers : public QObject
{
public:
    QTcpSocket *connectOne(quint16 port)
    {
        auto *socket = new QTcpSocket(this);
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            int offset = 0;
            QVariantMap map;
            while (NetPacketReader::takeAt(*buffer, offset, &map) == NetPacketReader::Message) {
                const QString answer = map.value(QStringLiteral("answer")).toString();
                if (answer == QLatin1String("ChLastValue")) {
                    if (countsLive) {
                        lastArrivalNs = steadyNs();
                        ++received;
                    }
                } else if (answer == QLatin1String("ChangeUser"))
                    ++loggedIn;
                else if (answer == QLatin1String("ChGetEasyReport")
                         || answer == QLatin1String("ChGetRssi"))
                    ++readsAnswered;
                else if (answer == QLatin1String("SessionLoad"))
                    ++sessionLoadsAnswered;
                map.clear();
            }
            buffer->remove(0, offset);
        });
        connect(socket, &QTcpSocket::connected, socket, [socket] { socket->write(guestLogin()); });
        // Each from an address of its own, as workstations come: one address may hold only a
        // few connections that have not logged in yet.
        ++made;
        socket->bind(
            QHostAddress(QStringLiteral("127.3.%1.%2").arg(made / 250).arg(made % 250 + 1)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket;
    }
    void connectAll(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i)
            connectOne(port);
    }
    QTcpSocket *reader = nullptr;
    QTimer *asker = nullptr;
    int made = 0;
    // Whether its clients' live values count for the latency.
    bool countsLive = true;
};

// The event loop of the serving workstation, sleeping between events as the program's does
// (a loop that spun would take a core from the workers and the clients), until `done`.
bool runUntil(const std::function<bool()> &done, int ms = 60000)
{
    if (done())
        return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() > ms)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

// The clients and the one more client in a thread of their own, each logged in as the guest.
bool connectClients(QThread &thread, Receivers *receivers, quint16 port, int clients)
{
    receivers->moveToThread(&thread);
    thread.start();
    loggedIn = 0;
    QMetaObject::invokeMethod(receivers, [receivers, port, clients] {
        receivers->connectAll(port, clients);
        receivers->reader = receivers->connectOne(port);
    });
    return runUntil([clients] { return loggedIn >= clients + 1; });
}

// The live clients in one thread and the reading client in another one that decodes at the
// lowest priority: the reads' big answers are the reader's to decode, not the live
// clients' thread's, whose arrivals time the server.
bool connectClientsAndReader(QThread &thread, Receivers *receivers, QThread &readerThread,
                             Receivers *readers, quint16 port, int clients)
{
    receivers->moveToThread(&thread);
    readers->moveToThread(&readerThread);
    thread.start();
    readerThread.start();
    loggedIn = 0;
    readers->made = 1000;
    readers->countsLive = false;
    QMetaObject::invokeMethod(readers, [readers, port] {
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
        readers->reader = readers->connectOne(port);
    });
    QMetaObject::invokeMethod(receivers,
                              [receivers, port, clients] { receivers->connectAll(port, clients); });
    return runUntil([clients] { return loggedIn >= clients + 1; });
}

void closeClients(QThread &thread, Receivers *receivers)
{
    QMetaObject::invokeMethod(
        receivers,
        [receivers] {
            for (QTcpSocket *socket : receivers->findChildren<QTcpSocket *>())
                delete socket;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete receivers;
}

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
    bool ok = false;
};

// Values due every periodMs, as a device's readings come: the latency of each is from the
// moment it was due to its arrival at the last client (stamped by the client's thread), so
// that a GUI thread held by other work shows as the values it delays.
Figures measure(IChannel *channel, int clients, int samples, int periodMs)
{
    Figures f;
    std::vector<double> latencies;
    const qint64 start = steadyNs();
    for (int i = 0; i < samples; ++i) {
        const qint64 due = start + qint64(i) * periodMs * 1000000;
        // Asleep in the event loop until a millisecond before, then the rest of it exactly.
        const qint64 ahead = (due - steadyNs()) / 1000000 - 1;
        if (ahead > 0) {
            QEventLoop wait;
            QTimer::singleShot(int(ahead), Qt::PreciseTimer, &wait, &QEventLoop::quit);
            wait.exec();
        }
        while (steadyNs() < due) { }
        received = 0;
        channel->setValue(2000 + (i % 2 == 0 ? i % 500 : -(i % 500)), true, 0);
        if (!runUntil([&] { return received >= clients; }, 600000))
            return f;
        latencies.push_back(double(lastArrivalNs - due) / 1e3);
    }
    std::sort(latencies.begin(), latencies.end());
    f.medianUs = latencies[latencies.size() / 2];
    f.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.ok = true;
    return f;
}

// A year of values every ten minutes, and of node-log rows with their signal levels.
bool storeYear(const TestDatabase &db, int channelId)
{
    const qint64 t0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    const int rows = 366 * 144;
    for (int first = 0; first < rows; first += 2000) {
        QStringList values;
        QStringList logs;
        for (int i = first; i < first + 2000 && i < rows; ++i) {
            const qint64 t = t0 + qint64(i) * 600;
            values << QStringLiteral("(%1, %2, FROM_UNIXTIME(%3), %4)")
                          .arg(channelId)
                          .arg(i + 1)
                          .arg(t)
                          .arg(2000 + i % 300);
            logs << QStringLiteral("(%1, %2, %2, FROM_UNIXTIME(%3), FROM_UNIXTIME(%3), %4, %5)")
                        .arg(channelId)
                        .arg(i + 1)
                        .arg(t)
                        .arg(2000 + i % 300)
                        .arg(-60 - i % 30);
        }
        if (!db.adminExec(QStringLiteral("INSERT INTO `%1`.channelvalues (objectID, id, dt, "
                                         "newValue) VALUES ")
                              .arg(db.name())
                          + values.join(QLatin1Char(',')))
            || !db.adminExec(QStringLiteral("INSERT INTO `%1`.logchannelvalues (objectID, id, "
                                            "logId, dt, dtWrite, newValue, rssi) VALUES ")
                                 .arg(db.name())
                             + logs.join(QLatin1Char(','))))
            return false;
    }
    return true;
}

QByteArray longReads(int channelId, int count)
{
    QByteArray frames;
    const uint from = uint(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
    const uint to = uint(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)).toSecsSinceEpoch());
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            frames
                += encodeNetPacket({{QStringLiteral("request"), QStringLiteral("ChGetEasyReport")},
                                    {QStringLiteral("chID"), channelId},
                                    {QStringLiteral("fromDT"), QStringLiteral("01.01.2024")},
                                    {QStringLiteral("toDT"), QStringLiteral("31.12.2024")},
                                    {QStringLiteral("Time1"), QStringLiteral("08:00")},
                                    {QStringLiteral("Time2"), QStringLiteral("20:00")},
                                    {QStringLiteral("maxDelta"), 3600}});
        else
            frames += encodeNetPacket({{QStringLiteral("request"), QStringLiteral("ChGetRssi")},
                                       {QStringLiteral("chID"), channelId},
                                       {QStringLiteral("fromDT"), from},
                                       {QStringLiteral("toDT"), to}});
    }
    return frames;
}

} // namespace

// The server holds `sessions` sessions of earlier logins; one client asks for them every
// second while the live values are measured, against the same without the asking client.
int sessionLoadRun(IVeltoApplication &app, int clients, int samples, int sessions)
{
    PollServer *poll = PollServer::instance();
    auto *live = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    if (!poll->isListening() || !live) {
        out << "cannot start the poll server or create the channel\n";
        return 1;
    }
    const QDateTime opened(QDate(2025, 1, 1), QTime(8, 0));
    User *guest = AnonimousUser::instance();
    for (int id = Session::highestId() + 1, end = id + sessions; id < end; ++id)
        Session::create(guest, QStringLiteral("10.0.%1.%2:50000").arg(id / 250 % 250).arg(id % 250),
                        opened.addSecs(id), opened.addSecs(id + 600), id);

    QThread thread;
    auto *receivers = new Receivers;
    if (!connectClients(thread, receivers, quint16(poll->listeningPort()), clients)) {
        out << "the clients did not log in\n";
        return 1;
    }
    const Figures alone = measure(live, clients + 1, samples, 20);
    sessionLoadsAnswered = 0;
    const QByteArray ask
        = encodeNetPacket({{QStringLiteral("request"), QStringLiteral("SessionLoad")}});
    std::atomic<int> asked {0};
    QMetaObject::invokeMethod(
        receivers,
        [receivers, ask, &asked] {
            const auto send = [receivers, ask, &asked] {
                receivers->reader->write(ask);
                receivers->reader->flush();
                ++asked;
            };
            receivers->asker = new QTimer(receivers);
            QObject::connect(receivers->asker, &QTimer::timeout, receivers, send);
            receivers->asker->start(1000);
            send();
        },
        Qt::BlockingQueuedConnection);
    const Figures busy = measure(live, clients + 1, samples, 20);
    QMetaObject::invokeMethod(
        receivers, [receivers] { receivers->asker->stop(); }, Qt::BlockingQueuedConnection);
    const bool answered = runUntil([&] { return sessionLoadsAnswered >= 1; }, 60000);

    closeClients(thread, receivers);
    poll->shutdown();

    if (!alone.ok || !busy.ok || !answered) {
        out << "a run did not complete (alone " << alone.ok << ", with the requests " << busy.ok
            << ", answered " << answered << ")\n";
        return 1;
    }
    const double ratio = busy.p99Us / alone.p99Us;
    out << clients << " clients, " << samples << " live values every 20 ms, " << sessions
        << " sessions held, SessionLoad every second\n";
    out << QString::asprintf("%-40s median %8.0f us  p99 %8.0f us\n", "live values alone",
                             alone.medianUs, alone.p99Us);
    out << QString::asprintf("%-40s median %8.0f us  p99 %8.0f us\n",
                             "live values with SessionLoad", busy.medianUs, busy.p99Us);
    out << QString::asprintf("p99 with / p99 alone: %.2f (at most 2)   SessionLoad asked %d, "
                             "answered %d\n",
                             ratio, asked.load(), sessionLoadsAnswered.load());
    return ratio <= 2.0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    // The heap as the program has it.
    keepLargeBlocksInTheHeap();
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    DeploymentSecrets::setValues(DeploymentSecrets::generateValues());
    const bool sessionLoad = argc > 1 && QByteArray(argv[1]) == "--sessionload";
    const int shift = sessionLoad ? 1 : 0;
    const auto number = [argc, argv, shift](int index, int fallback) {
        return argc > index + shift ? QString::fromLocal8Bit(argv[index + shift]).toInt()
                                    : fallback;
    };
    const int clients = qBound(1, number(1, sessionLoad ? 200 : 10), 200);
    const int samples = qMax(10, number(2, sessionLoad ? 500 : 300));
    const int reads = qMax(1, number(3, sessionLoad ? 100000 : 100));

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchservedreads"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !loadOptionsID()) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    AnonimousUser::registerGuest();
    AnonimousUser::instance()->setViewRole(true);
    PollServer::setRemoteGuestAllowed(true);
    CacheProcessor::start();
    PollServer *poll = PollServer::instance();
    app.addObject(poll);
    poll->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                               QStringLiteral("127.0.0.1"));
    poll->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    poll->startServer();
    if (sessionLoad) {
        const int result = sessionLoadRun(app, clients, samples, reads);
        CacheProcessor::stop();
        return result;
    }
    auto *live = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    auto *archive
        = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    if (!poll->isListening() || !live || !archive || !storeYear(db, archive->getId())) {
        out << "cannot start the poll server, create the channels or store the year\n";
        return 1;
    }

    QThread thread;
    QThread readerThread;
    auto *receivers = new Receivers;
    auto *readers = new Receivers;
    if (!connectClientsAndReader(thread, receivers, readerThread, readers,
                                 quint16(poll->listeningPort()), clients)) {
        out << "the clients did not log in\n";
        return 1;
    }
    // The reading client gets the live values too, in its own thread; only the others count.
    const Figures alone = measure(live, clients, samples, 20);

    readsAnswered = 0;
    QElapsedTimer readTime;
    readTime.start();
    const QByteArray frames = longReads(archive->getId(), reads);
    QMetaObject::invokeMethod(readers, [readers, frames] {
        readers->reader->write(frames);
        readers->reader->flush();
    });
    const Figures busy = measure(live, clients, samples, 20);
    const int answeredDuring = readsAnswered;
    const bool allAnswered = runUntil([&] { return readsAnswered >= reads; }, 600000);
    const double readSeconds = double(readTime.nsecsElapsed()) / 1e9;

    closeClients(readerThread, readers);
    closeClients(thread, receivers);
    poll->shutdown();
    CacheProcessor::stop();

    if (!alone.ok || !busy.ok) {
        out << "a run did not complete (alone " << alone.ok << ", with reads " << busy.ok << ")\n";
        return 1;
    }
    out << clients << " clients, " << samples << " live values, " << reads
        << " long reads of a year (reports and radio-signal histories)\n";
    out << QString::asprintf("%-36s median %8.0f us  p99 %8.0f us\n", "live values alone",
                             alone.medianUs, alone.p99Us);
    out << QString::asprintf("%-36s median %8.0f us  p99 %8.0f us\n", "live values with the reads",
                             busy.medianUs, busy.p99Us);
    const double ratio = busy.p99Us / alone.p99Us;
    out << QString::asprintf("p99 with / p99 alone: %.2f (at most 2)   reads answered meanwhile: "
                             "%d of %d, all %s after %.1f s\n",
                             ratio, answeredDuring, reads,
                             allAnswered ? "answered" : "NOT answered", readSeconds);
    if (ratio > 2.0)
        out << "GOAL MISSED: the live values' p99 with the reads within 2 x alone\n";
    if (!allAnswered)
        out << "GOAL MISSED: every long read is answered\n";
    return ratio <= 2.0 && allAnswered ? 0 : 1;
}
