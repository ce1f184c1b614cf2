#pragma once

#include "polling/iphysicalcomm.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>

// A loopback TCP port that was free a moment ago.
inline quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// The traffic figures of a transport.
inline qint64 receivedBytes(const IPhysicalComm &comm)
{
    quint64 received = 0, sent = 0;
    QDateTime first, last;
    comm.getStatistic(received, sent, first, last);
    return received;
}

inline qint64 sentBytes(const IPhysicalComm &comm)
{
    quint64 received = 0, sent = 0;
    QDateTime first, last;
    comm.getStatistic(received, sent, first, last);
    return sent;
}
