#pragma once

#include "base/scrambler.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QVariantMap>

// A client workstation as the serving workstation's wire sees it: frames out, frames in,
// nothing of the program's own client.
class PollPeer : public QObject
{
public:
    PollPeer()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            buffer.append(socket.readAll());
            QVariantMap map;
            while (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
                answers.append(map);
        });
    }

    // Connects and waits until the poll server has taken the connection.
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        const int before = PollServer::instance()->getClientCount();
        QElapsedTimer wait;
        wait.start();
        while (PollServer::instance()->getClientCount() == before && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return PollServer::instance()->getClientCount() > before;
    }

    void send(const QVariantMap &map)
    {
        socket.write(encodeNetPacket(map));
        socket.flush();
    }

    // Waits for the next n messages and takes them (fewer when they do not come).
    QList<QVariantMap> take(int n)
    {
        QElapsedTimer wait;
        wait.start();
        while (answers.size() < n && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QList<QVariantMap> taken = answers.mid(0, n);
        answers = answers.mid(taken.size());
        return taken;
    }

    // The "ChangeUser" answer of a login with the protocol's version; empty when none came.
    QVariantMap login(const QString &user, const QString &password)
    {
        QVariantMap request;
        request.insert(QStringLiteral("request"), QStringLiteral("ChangeUser"));
        request.insert(QStringLiteral("user"), user);
        request.insert(QStringLiteral("pass"), scrambleText(password));
        request.insert(QStringLiteral("version"), QStringLiteral("15"));
        send(request);
        // A login that replaces a session broadcasts the closed one first ("SessionUpdate").
        for (;;) {
            const QList<QVariantMap> got = take(1);
            if (got.isEmpty())
                return QVariantMap();
            if (got.first().value(QStringLiteral("answer")) == QLatin1String("ChangeUser"))
                return got.first();
        }
    }

    QTcpSocket socket;
    QList<QVariantMap> answers;

private:
    QByteArray buffer;
};
