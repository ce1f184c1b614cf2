// Live values of the serving workstation while one client asks for long reads:
//  - 10 logged-in clients receive the "ChLastValue" of a channel that takes a value every
//    20 ms; the latency is from the moment the value was due to its arrival at the last
//    client, so that values held back behind other work count;
//  - alone, then while one more client sends 100 long reads at once: simplified reports of a
//    year ("ChGetEasyReport", two statements a day) and radio-signal histories of a year
//    ("ChGetRssi") of a channel with a year of stored values.
// The live latency's p99 with the reads is to stay within 2 x its value without them.
// Usage: bench_servedreads [clients] [samples] [reads]   (default 10, 300, 100)

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "testdb.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QStringList>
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
std::atomic<int> readsAnswered {0};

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
                else if (answer == QLatin1String("ChGetEasyReport")
                         || answer == QLatin1String("ChGetRssi"))
                    ++readsAnswered;
                map.clear();
            }
            buffer->remove(0, offset);
        });
        connect(socket, &QTcpSocket::connected, socket, [socket] { socket->write(guestLogin()); });
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket;
    }
    void connectAll(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i)
            connectOne(port);
    }
    QTcpSocket *reader = nullptr;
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
    double medianUs = 0;
    double p99Us = 0;
    bool ok = false;
};

// Values due every periodMs, as a device's readings come: the latency of each is from the
// moment it was due to its arrival at the last client, so that a GUI thread held by other
// work shows as the values it delays.
Figures measure(IChannel *channel, int clients, int samples, int periodMs)
{
    Figures f;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < samples; ++i) {
        const qint64 due = qint64(i) * periodMs * 1000000;
        runUntil([&] { return clock.nsecsElapsed() >= due; });
        received = 0;
        channel->setValue(2000 + (i % 2 == 0 ? i % 500 : -(i % 500)), true, 0);
        if (!runUntil([&] { return received >= clients; }, 600000))
            return f;
        latencies.push_back(double(clock.nsecsElapsed() - due) / 1e3);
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

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    DeploymentSecrets::setValues(DeploymentSecrets::generateValues());
    const int clients = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 200) : 10;
    const int samples = argc > 2 ? qMax(10, QString::fromLocal8Bit(argv[2]).toInt()) : 300;
    const int reads = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 100;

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
    auto *live = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    auto *archive
        = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    if (!poll->isListening() || !live || !archive || !storeYear(db, archive->getId())) {
        out << "cannot start the poll server, create the channels or store the year\n";
        return 1;
    }

    QThread thread;
    auto *receivers = new Receivers;
    receivers->moveToThread(&thread);
    thread.start();
    const quint16 port = quint16(poll->listeningPort());
    loggedIn = 0;
    QMetaObject::invokeMethod(receivers, [&] {
        receivers->connectAll(port, clients);
        receivers->reader = receivers->connectOne(port);
    });
    if (!runUntil([&] { return loggedIn >= clients + 1; })) {
        out << "the clients did not log in\n";
        return 1;
    }
    // The reading client gets the live values too; only the others count.
    const Figures alone = measure(live, clients + 1, samples, 20);

    readsAnswered = 0;
    QElapsedTimer readTime;
    readTime.start();
    const QByteArray frames = longReads(archive->getId(), reads);
    QMetaObject::invokeMethod(receivers, [receivers, frames] {
        receivers->reader->write(frames);
        receivers->reader->flush();
    });
    const Figures busy = measure(live, clients + 1, samples, 20);
    const int answeredDuring = readsAnswered;
    const bool allAnswered = runUntil([&] { return readsAnswered >= reads; }, 600000);
    const double readSeconds = double(readTime.nsecsElapsed()) / 1e9;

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
    out << QString::asprintf("p99 with / p99 alone: %.2f   reads answered meanwhile: %d of %d, all "
                             "%s after %.1f s\n",
                             busy.p99Us / alone.p99Us, answeredDuring, reads,
                             allAnswered ? "answered" : "NOT answered", readSeconds);
    return 0;
}
