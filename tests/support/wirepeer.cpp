/*
 * Plays a client on a real TCP socket so that tests can check a server's answers frame by frame.
 * Outgoing maps are encoded and written at once, while incoming bytes are cut into maps that queue
 * up in answers. The waiting methods run the event loop themselves, because the queue only fills
 * from onReadyRead, and they remove what they return, so the order of calls decides what a later
 * call still finds.
 */
#include "wirepeer.h"

#include "base/scrambler.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

WirePeer::WirePeer(const QString &from)
{
    if (!from.isEmpty())
        socket.bind(QHostAddress(from));
    connect(&socket, &QTcpSocket::readyRead, this, &WirePeer::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, [this] { closedByServer = true; });
}

bool WirePeer::connectTo(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    if (!PollServer::instance()->isListening())
        return true;
    // The server accepts in its event loop.
    const int before = PollServer::instance()->getClientCount();
    QElapsedTimer wait;
    wait.start();
    while (PollServer::instance()->getClientCount() == before && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The loop ends on any change of the count, so a client leaving meanwhile, say 2 down to 1,
    // gives false here.
    return PollServer::instance()->getClientCount() > before;
}

void WirePeer::send(const QVariantMap &map)
{
    sendRaw(encodeNetPacket(map));
}

void WirePeer::sendRaw(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

void WirePeer::request(const QString &name, QVariantMap map)
{
    map.insert(QStringLiteral("request"), name);
    send(map);
}

QVariantMap WirePeer::waitForAnswer(const QString &name, int ms)
{
    QElapsedTimer wait;
    wait.start();
    for (;;) {
        // The queue is searched before the clock is checked, so an answer already there is found
        // even with ms at 0.
        for (int i = 0; i < answers.size(); ++i) {
            if (answers.at(i).value(QStringLiteral("answer")).toString() == name)
                return answers.takeAt(i);
        }
        if (wait.elapsed() > ms)
            return QVariantMap();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

QList<QVariantMap> WirePeer::take(int n)
{
    QElapsedTimer wait;
    wait.start();
    while (answers.size() < n && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After a timeout this may hold fewer than n: with 2 queued and n = 3, both are returned and
    // the queue is left empty.
    QList<QVariantMap> taken = answers.mid(0, n);
    answers = answers.mid(taken.size());
    return taken;
}

QList<QVariantMap> WirePeer::takeUntil(const std::function<bool(const QVariantMap &)> &match)
{
    QList<QVariantMap> taken;
    for (;;) {
        // The 10 seconds in take start anew for each answer, so steady non-matching traffic can
        // prolong the wait without limit.
        const QList<QVariantMap> got = take(1);
        if (got.isEmpty())
            return {};
        taken.append(got.first());
        if (match(got.first()))
            return taken;
    }
}

QVariantMap WirePeer::takeAnswer(const QString &name)
{
    const QList<QVariantMap> got = takeUntil([&name](const QVariantMap &map) {
        return map.value(QStringLiteral("answer")).toString() == name;
    });
    return got.isEmpty() ? QVariantMap() : got.last();
}

QVariantMap WirePeer::login(const QString &user, const QString &password)
{
    QVariantMap request;
    request.insert(QStringLiteral("request"), QStringLiteral("ChangeUser"));
    request.insert(QStringLiteral("user"), user);
    request.insert(QStringLiteral("pass"), scrambleText(password));
    request.insert(QStringLiteral("version"), QStringLiteral("15"));
    send(request);
    // A login that replaces a session broadcasts the closed one first ("SessionUpdate").
    const QList<QVariantMap> got = takeUntil([](const QVariantMap &map) {
        return map.value(QStringLiteral("answer")) == QLatin1String("ChangeUser");
    });
    return got.isEmpty() ? QVariantMap() : got.last();
}

void WirePeer::onReadyRead()
{
    const QByteArray bytes = socket.readAll();
    received.append(bytes);
    buffer.append(bytes);
    QVariantMap map;
    // One read can bring several frames or end inside one; bytes left in buffer are joined by the
    // next read.
    while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
        answers.append(map);
}
