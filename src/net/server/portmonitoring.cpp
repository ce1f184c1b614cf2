/*
 * Hands a connecting peer one short text and hangs up. listenPort decides whether and where the
 * listener runs; the listener's signal then leads to newMonitoringConnection, which writes the
 * current count and closes the socket. The listening flag links the two: it is set once the
 * listener runs and cleared by closeAll, and without it no connection is taken up.
 */
#include "net/server/portmonitoring.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

PortMonitoring::PortMonitoring(QObject *parent) : QObject(parent), server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &PortMonitoring::newMonitoringConnection);
}

PortMonitoring::~PortMonitoring()
{
    if (listening)
        closeAll();
}

quint16 PortMonitoring::serverPort() const
{
    return server->isListening() ? server->serverPort() : 0;
}

bool PortMonitoring::listenPort(int port, const QString &host)
{
    // A port outside 0 to 65535 counts as 0, so 70000 stops the listener instead of being cut to
    // 4464 by quint16.
    if (port < 0 || port > 65535)
        port = 0;
    const QHostAddress address
        = host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
    // closeAll leaves portInUse as it was, so asking for 5000 again after a stop comes here with
    // no listener running and opens it anew.
    if (port == portInUse) {
        if (port == 0) {
            closeAll();
            return false;
        }
        if (server->isListening()) {
            listening = true;
            return true;
        }
        listening = !address.isNull() && server->listen(address, quint16(port));
        return listening;
    }
    closeAll();
    if (port == 0)
        return false;
    portInUse = port;
    // A text that is no address listens nowhere rather than everywhere.
    listening = !address.isNull() && server->listen(address, quint16(port));
    return listening;
}

void PortMonitoring::closeAll()
{
    for (QTcpSocket *socket : qAsConst(clients)) {
        socket->close();
        socket->deleteLater();
    }
    clients.clear();
    server->close();
    listening = false;
}

void PortMonitoring::newMonitoringConnection()
{
    // A stopped service serves nobody; the pending connection waits unanswered.
    if (!listening)
        return;
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Read before close(), as a closed socket may no longer give the descriptor that keys the
        // map.
        const qintptr descriptor = socket->socketDescriptor();
        clients.insert(descriptor, socket);
        socket->write(QByteArray::number(alarmCount) + "\n\r");
        socket->flush();
        // close() waits for what was written to go out before the connection ends.
        socket->close();
        clients.remove(descriptor);
        socket->deleteLater();
    }
}
