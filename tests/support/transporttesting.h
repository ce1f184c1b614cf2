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
inline int receivedBytes(const IPhysicalComm &comm)
{
    int received = 0, sent = 0;
    QDateTime first, last;
    comm.getStatistic(received, sent, first, last);
    return received;
}

inline int sentBytes(const IPhysicalComm &comm)
{
    int received = 0, sent = 0;
    QDateTime first, last;
    comm.getStatistic(received, sent, first, last);
    return sent;
}
