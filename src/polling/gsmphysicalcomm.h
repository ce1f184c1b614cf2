#pragma once

#include "polling/ethernetphysicalcomm.h"

#include <QAbstractSocket>

class QTcpSocket;

// The transport of a GSM connection: Modbus RTU frames with CRC-16 over the TCP socket of a
// modem that dialled in and passed the modem server's check, written and read as the
// Ethernet transport does. It never opens a socket itself: open() registers the modem's
// serial number (the address) on the TCP port (the parameter) with GsmDispatch, and the
// link comes up when the dispatcher hands the modem's socket over (connectEvent() then). A
// failed open emits no signal; the connection tries again at its next reconnect.
//
// The transport owns a socket once it is handed over; close() drops and deletes it, and the
// modem has to call in again. The registration lasts from open() to release() (or the
// transport's end): between a close and the next open of a reconnect the modem still finds
// its transport.
class GsmPhysicalComm : public EthernetPhysicalComm
{
    Q_OBJECT
public:
    explicit GsmPhysicalComm(QObject *parent = nullptr);

    // The parameter is the TCP port in decimal; false when it is not a number, or when the
    // port's server does not listen.
    bool open(const QString &address, const QString &parameter) override;
    // Nothing: what waits belongs to the answer under way.
    void clearInput() override;
    // Closes the link and drops the registration: a modem that calls goes to another
    // transport registered for it, or is refused, until the next open.
    void release() override;

    // Called by the dispatcher at the hand-over. A socket held already is closed first; a
    // connected one reports disconnectEvent() on the way, and is then released. The new
    // socket becomes a child of the transport and reports to it.
    void setSocket(QTcpSocket *socket);

protected:
    void logError(QAbstractSocket::SocketError error, const QString &text) override;
};
