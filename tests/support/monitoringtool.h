#pragma once

// Loopback helpers of the tests that read a monitoring port the way an outside tool does.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

// A port nobody listens on right now, below the range the system takes the local ports of
// outgoing connections from: a port of that range, freed by the probe, could be taken by any
// connection another test opens meanwhile, and then neither listened on nor found refused.
// Chosen at random, so that tests running side by side seldom try the same one, and never
// the same one twice in a process; below 21000, where the private database servers never
// take theirs (scripts/mariadb.sh), as one may start between the probe and the listen.
inline int freeLoopbackPort()
{
    static QSet<int> given;
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = range.readAll().simplified().split(' ');
        if (!parts.isEmpty() && parts.first().toInt() > 0)
            low = parts.first().toInt();
    }
    const int first = 10000;
    const int end = std::min(low, 21000);
    if (end - first > 1000) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int port = first + int(QRandomGenerator::global()->bounded(end - first));
            if (given.contains(port))
                continue;
            QTcpServer probe;
            if (probe.listen(QHostAddress::Any, quint16(port))) {
                given.insert(port);
                return port;
            }
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return int(probe.serverPort());
}

// What a monitoring tool reads from the port until the workstation closes the connection;
// "refused" when nothing listens, and "open" appended when the connection stayed open.
inline QByteArray readMonitoringTool(int port)
{
    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!tool.waitForConnected(3000))
        return QByteArray("refused");
    QByteArray got;
    QElapsedTimer wait;
    wait.start();
    while (tool.state() == QAbstractSocket::ConnectedState && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        tool.waitForReadyRead(10);
        got += tool.readAll();
    }
    got += tool.readAll();
    return tool.state() == QAbstractSocket::ConnectedState ? got + "open" : got;
}
