#pragma once

// Loopback helpers of the tests that read a monitoring port the way an outside tool does.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback port nobody listens on right now.
inline int freeLoopbackPort()
{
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
