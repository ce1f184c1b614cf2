/*
 * Plays a TCP client against a poll server in the same process, so the waits for the server's side
 * spin the Qt event loop that both share. Outgoing maps are encoded into packets and written to
 * the socket. Incoming bytes collect in a buffer, from which whole packets are cut into the
 * answers list, and the take methods consume that list from the front.
 */
#include "serverpeer.h"

#include "base/scrambler.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

ServerPeer::ServerPeer(const QString &from)
{
    if (!from.isEmpty())
        socket.bind(QHostAddress(from));
    connect(&socket, &QTcpSocket::readyRead, this, &ServerPeer::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, [this] { closedByServer = true; });
}

bool ServerPeer::connectTo(quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return false;
    // The server accepts in its event loop.
    const int before = PollServer::instance()->getClientCount();
    // The count was read before any event ran here, so the accept shows as a rise above it.
    QElapsedTimer wait;
    wait.start();
    while (PollServer::instance()->getClientCount() == before && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return PollServer::instance()->getClientCount() > before;
}

void ServerPeer::send(const QVariantMap &map)
{
    sendRaw(encodeNetPacket(map));
}

void ServerPeer::sendRaw(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

QList<QVariantMap> ServerPeer::take(int n)
{
    QElapsedTimer wait;
    wait.start();
    while (answers.size() < n && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After a timeout this is a short list, and what did arrive is removed all the same: with n =
    // 3 and two answers queued, both are taken.
    QList<QVariantMap> taken = answers.mid(0, n);
    answers = answers.mid(taken.size());
    return taken;
}

QVariantMap ServerPeer::takeAnswer(const QString &name)
{
    // Each round has its own 10 s limit, so a flow of other answers can prolong the wait beyond
    // that.
    for (;;) {
        const QList<QVariantMap> got = take(1);
        if (got.isEmpty())
            return QVariantMap();
        if (got.first().value(QStringLiteral("answer")).toString() == name)
            return got.first();
    }
}

QVariantMap ServerPeer::login(const QString &user, const QString &password)
{
    QVariantMap request;
    request.insert(QStringLiteral("request"), QStringLiteral("ChangeUser"));
    request.insert(QStringLiteral("user"), user);
    request.insert(QStringLiteral("pass"), scrambleText(password));
    request.insert(QStringLiteral("version"), QStringLiteral("15"));
    send(request);
    // A login that replaces a session broadcasts the closed one first ("SessionUpdate").
    return takeAnswer(QStringLiteral("ChangeUser"));
}

void ServerPeer::onReadyRead()
{
    buffer.append(socket.readAll());
    QVariantMap map;
    // One read may bring several packets or part of one; an incomplete rest waits in the buffer
    // for more bytes.
    while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
        answers.append(map);
}
