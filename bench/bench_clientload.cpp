// A client workstation's load of a serving workstation's objects, against the bare loopback
// transfer of the same bytes:
//  - load: PollClient::connectToServer to loadSetupsComplete(), with a QTcpServer on
//    loopback in the same process playing the serving workstation: it answers the login,
//    then writes the recorded object list and one per-object answer per object in one go
//    (the frames a serving workstation sends for that many temperature channels);
//  - raw: a QTcpSocket that connects to a QTcpServer writing the same bytes, until the last
//    byte has arrived (the baseline of the ratio);
//  - raw + frames read bare: the same transfer, each frame taken off as it arrives and its
//    body read by qUncompress and a QDataStream (the baseline of the target);
//  - raw + frames read by the program's reader (NetPacketReader, with its checks), for
//    comparison.
// Both run in this process's event loop, one after the other, the medians of a few rounds;
// goal: the load within x1.3 of the transfer with its frames read bare.
// Usage: bench_clientload [objects] [rounds]   (default 2000 objects, 5 rounds)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/deploymentsecrets.h"
#include "events/forms/hintwindow.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/client/pollclient.h"
#include "net/netpacket.h"
#include "testdb.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

QTextStream out(stdout);
const QString channelType = QStringLiteral("channel_temperature");

// The frames of a serving workstation for `count` channels: the object list, then one
// per-object answer each, as one byte string.
QByteArray recordedLoad(int count)
{
    std::unique_ptr<IDBParamContainer> probe(objectFactoryRegistry()->createByType(channelType));
    if (!probe)
        return QByteArray();
    QVariantMap entry = probe->getParamsIdInfo();
    entry.insert(QStringLiteral("cName"), channelType);
    QVariantList ids;
    for (int id = 1; id <= count; ++id)
        ids << id;
    entry.insert(QStringLiteral("list"), ids);
    QByteArray bytes = encodeNetPacket({{QStringLiteral("answer"), QStringLiteral("GetObjects")},
                                        {QStringLiteral("list"), QVariantList {entry}}});
    for (int id = 1; id <= count; ++id) {
        std::unique_ptr<IDBParamContainer> object(
            objectFactoryRegistry()->createByType(channelType));
        object->setId(id);
        object->loadParamValueByName(QStringLiteral("channel.name"),
                                     QStringLiteral("Канал %1").arg(id));
        object->loadParamValueByName(QStringLiteral("channel.sensorIDStr"),
                                     QStringLiteral("S%1").arg(id, 5, 10, QLatin1Char('0')));
        object->loadParamValueByName(QStringLiteral("channel.deviceIDAndIndex"),
                                     QString::number((100000 + id / 4) << 8 | id % 4));
        bytes += encodeNetPacket({{QStringLiteral("answer"), QStringLiteral("GetObjectsPref")},
                                  {QStringLiteral("result"), object->getJsonObject()}});
    }
    return bytes;
}

QByteArray loginAnswer()
{
    return encodeNetPacket(
        {{QStringLiteral("answer"), QStringLiteral("ChangeUser")},
         {QStringLiteral("version"), QStringLiteral("15")},
         {QStringLiteral("result"), QStringLiteral("complete")},
         {QStringLiteral("user"), QStringLiteral("Гость")},
         {QStringLiteral("userID"), 0},
         {QStringLiteral("curdtime"), QString::number(QDateTime::currentSecsSinceEpoch())}});
}

// The serving workstation as the client sees it: answers the login, and the object list
// request with the recorded frames.
class ScriptedServer : public QObject
{
public:
    explicit ScriptedServer(const QByteArray &load) : load(load)
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                connection = peer;
                buffer.clear();
                connect(peer, &QTcpSocket::readyRead, this, [this, peer] { onRequest(peer); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    void dropClient()
    {
        if (connection)
            connection->disconnectFromHost();
    }

private:
    void onRequest(QTcpSocket *peer)
    {
        buffer += peer->readAll();
        QVariantMap map;
        while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message) {
            const QString request = map.value(QStringLiteral("request")).toString();
            if (request == QLatin1String("ChangeUser"))
                peer->write(loginAnswer());
            else if (request == QLatin1String("GetObjects"))
                peer->write(load);
        }
    }

    QTcpServer server;
    QByteArray load;
    QByteArray buffer;
    QTcpSocket *connection = nullptr;
};

// Runs the event loop until done() or the time limit; false on the limit.
bool runUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

qint64 clientLoad(ScriptedServer &server, bool *ok)
{
    PollClient *client = PollClient::instance();
    bool complete = false;
    const QMetaObject::Connection c = QObject::connect(client, &PollClient::loadSetupsComplete,
                                                       [&complete] { complete = true; });
    QElapsedTimer t;
    t.start();
    client->connectToServer(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("Гость"),
                            QString(), QNetworkProxy(QNetworkProxy::NoProxy));
    *ok = runUntil([&complete] { return complete; });
    const qint64 ns = t.nsecsElapsed();
    QObject::disconnect(c);
    // The next round starts on a closed connection.
    bool gone = false;
    const QMetaObject::Connection d
        = QObject::connect(client, &PollClient::disconnected, [&gone] { gone = true; });
    server.dropClient();
    runUntil([&gone] { return gone; }, 10000);
    QObject::disconnect(d);
    return ns;
}

enum class Decode { None, Bare, Reader };

// Takes the frames off the front of buffer and reads each body with qUncompress and a
// QDataStream, as a reader without bounds or checks would.
void readFramesBare(QByteArray &buffer)
{
    int offset = 0;
    while (buffer.size() - offset >= NetPacketReader::headerSize) {
        const auto *u = reinterpret_cast<const uchar *>(buffer.constData() + offset);
        const int size = int(u[3] | u[4] << 8 | u[5] << 16 | u[6] << 24);
        if (buffer.size() - offset - NetPacketReader::headerSize < size)
            break;
        const QByteArray data = qUncompress(u + NetPacketReader::headerSize, size);
        offset += NetPacketReader::headerSize + size;
        QDataStream in(data);
        in.setVersion(QDataStream::Qt_5_12);
        QVariantMap map;
        in >> map;
    }
    buffer.remove(0, offset);
}

qint64 rawTransfer(const QByteArray &bytes, Decode decode, bool *ok)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&server, &bytes] {
        while (QTcpSocket *peer = server.nextPendingConnection())
            peer->write(bytes);
    });
    QTcpSocket socket;
    qint64 received = 0;
    QByteArray buffer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        const QByteArray chunk = socket.readAll();
        received += chunk.size();
        if (decode == Decode::None)
            return;
        buffer += chunk;
        if (decode == Decode::Bare) {
            readFramesBare(buffer);
            return;
        }
        int offset = 0;
        QVariantMap map;
        while (NetPacketReader::takeAt(buffer, offset, &map) == NetPacketReader::Message)
            map.clear();
        buffer.remove(0, offset);
    });
    QElapsedTimer t;
    t.start();
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    *ok = runUntil([&received, &bytes] { return received >= bytes.size(); });
    return t.nsecsElapsed();
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    // The login scrambles with the installation's seed: values of this run, no file.
    DeploymentSecrets::setValues(DeploymentSecrets::generateValues());
    const int objects = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 60000) : 2000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;

    // The option ids of the parameters come from a schema, as on a real workstation.
    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchclientload"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !loadOptionsID()) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    const QByteArray load = recordedLoad(objects);
    if (load.isEmpty()) {
        out << "no factory for " << channelType << "\n";
        return 1;
    }
    const QByteArray all = loginAnswer() + load;
    out << objects << " objects, " << all.size() << " bytes on the wire, medians of " << rounds
        << " rounds\n";
    out.flush();

    // The workstation's start-up makes the event pop-up before any connection.
    HintWindow::instance();
    ScriptedServer scripted(load);
    std::vector<qint64> loads;
    std::vector<qint64> raws;
    std::vector<qint64> framesRead;
    std::vector<qint64> readerRead;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        const qint64 raw = rawTransfer(all, Decode::None, &ok);
        bool framesOk = false;
        const qint64 frames = rawTransfer(all, Decode::Bare, &framesOk);
        bool readerOk = false;
        const qint64 reader = rawTransfer(all, Decode::Reader, &readerOk);
        if (!ok || !framesOk || !readerOk) {
            out << "the raw transfer did not complete\n";
            return 1;
        }
        const qint64 loaded = clientLoad(scripted, &ok);
        if (!ok) {
            out << "the client's load did not complete\n";
            return 1;
        }
        raws.push_back(raw);
        framesRead.push_back(frames);
        readerRead.push_back(reader);
        loads.push_back(loaded);
    }
    const double rawMedian = benchMedian(raws);
    const double framesMedian = benchMedian(framesRead);
    const double readerMedian = benchMedian(readerRead);
    const double loadMedian = benchMedian(loads);
    int registered = 0;
    app.forEachObject([&registered](IDBParamContainer *) { ++registered; });
    out << QString::asprintf("%-40s %9.1f ms\n", "raw loopback transfer", rawMedian / 1e6);
    out << QString::asprintf("%-40s %9.1f ms   x%.2f\n", "raw transfer + frames read bare",
                             framesMedian / 1e6, double(framesMedian) / double(rawMedian));
    out << QString::asprintf("%-40s %9.1f ms   x%.2f\n", "raw transfer + the program's reader",
                             readerMedian / 1e6, double(readerMedian) / double(rawMedian));
    out << QString::asprintf("%-40s %9.1f ms   x%.2f\n", "client load to loadSetupsComplete",
                             loadMedian / 1e6, double(loadMedian) / double(rawMedian));
    out << QString::asprintf("%-40s %12s   x%.2f (target <= 1.3)\n",
                             "client load against the frames read bare", "",
                             double(loadMedian) / double(framesMedian));
    out << "objects registered after the load: " << registered << " (medians of " << rounds
        << " rounds)\n";
    BenchGoals goals(out);
    goals.expect(loadMedian <= 1.3 * framesMedian,
                 QStringLiteral("the client's load within x1.3 of the frames read bare"));
    return registered == objects ? goals.exitCode() : 1;
}
