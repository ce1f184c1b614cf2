#include "polling/gsmphysicalcomm.h"

#include "polling/gsmdispatch.h"

#include <QTcpSocket>

GsmPhysicalComm::GsmPhysicalComm(QObject *parent) : EthernetPhysicalComm(parent) { }

bool GsmPhysicalComm::open(const QString &address, const QString &parameter)
{
    bool isNumber = false;
    const int port = parameter.trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        return false;
    return GsmDispatch::instance()->registerComm(address, port, this);
}

void GsmPhysicalComm::clearInput() { }

void GsmPhysicalComm::release()
{
    close();
    GsmDispatch::instance()->unregisterComm(this);
}

void GsmPhysicalComm::setSocket(QTcpSocket *newSocket)
{
    if (QTcpSocket *old = socket()) {
        // Its signals still reach this transport: the connection hears of the drop and may
        // close the transport, which releases the old socket itself.
        old->close();
        if (socket() == old)
            close();
    }
    if (!newSocket)
        return;
    newSocket->setParent(this);
    holdSocket(newSocket);
}

void GsmPhysicalComm::logError(QAbstractSocket::SocketError error, const QString &text)
{
    writePollLog(QStringLiteral("tcp error"));
    EthernetPhysicalComm::logError(error, text);
}
