/*
 * Sends bytes past Qt's write buffer, straight through the descriptor, on Unix; elsewhere
 * writeStraight sends nothing and returns 0.
 */
#include "net/straightwrite.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#endif

qint64 writeStraight(QTcpSocket *socket, const QByteArray &wire)
{
#ifdef Q_OS_UNIX
    // Bytes already waiting in the socket must leave first, or these would overtake them.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        return 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return 0;
    for (;;) {
        // The kernel may take a part only: 300 of 1000 bytes returns 300. MSG_NOSIGNAL makes a
        // lost peer an error instead of a SIGPIPE.
        const ssize_t sent
            = ::send(int(fd), wire.constData(), size_t(wire.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return qint64(sent);
        if (errno != EINTR)
            return 0;
    }
#else
    Q_UNUSED(socket)
    Q_UNUSED(wire)
    return 0;
#endif
}

bool writesStraightThrough(const QTcpSocket *socket)
{
    // DefaultProxy defers to the application-wide proxy, so that one decides.
    const QNetworkProxy::ProxyType proxy = socket->proxy().type();
    return proxy == QNetworkProxy::NoProxy
        || (proxy == QNetworkProxy::DefaultProxy
            && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy);
}
