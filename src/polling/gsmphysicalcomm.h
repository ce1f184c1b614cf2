#pragma once

#include "polling/iphysicalcomm.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>

// The transport of a GSM connection: Modbus RTU frames with CRC-16 over the TCP socket of a
// modem that dialled in and passed the modem server's check. It never opens a socket
// itself: open() registers the modem's serial number (the address) on the TCP port (the
// parameter) with GsmDispatch, and the link comes up when the dispatcher hands the modem's
// socket over (connectEvent() then). A failed open emits no signal; the connection tries
// again at its next reconnect.
//
// Answers are found with the resynchronising rule, so bytes before an answer or an answer
// in several segments do no harm. The transport owns a socket once it is handed over;
// close() drops and deletes it, and the modem has to call in again.
class GsmPhysicalComm : public IPhysicalComm
{
    Q_OBJECT
public:
    explicit GsmPhysicalComm(QObject *parent = nullptr);
    ~GsmPhysicalComm() override;

    // The parameter is the TCP port in decimal; false when it is not a number, or when the
    // port's server does not listen.
    bool open(const QString &address, const QString &parameter) override;
    void close() override;
    // Nothing: what waits belongs to the answer under way.
    void clearInput() override;
    bool write(QByteArray frame) override;
    QByteArray takeReceived() override;

    // Called by the dispatcher at the hand-over. A socket held already is closed (its
    // signals still reach this transport, so a connected one reports disconnectEvent()) and
    // released; then the new one is held.
    void setSocket(QTcpSocket *socket);
    QTcpSocket *socket() const { return m_socket.data(); }

public slots:
    void readTcp();
    void errorTcp(QAbstractSocket::SocketError error);
    void stateTcp(QAbstractSocket::SocketState state);

private:
    void release(QTcpSocket *socket);

    QPointer<QTcpSocket> m_socket;
    QByteArray m_received; // the last answer frame, without CRC, until taken
    QByteArray m_buffer; // bytes read since the last write
    quint8 m_requestAddress = 0;
    quint8 m_requestFunction = 0;
};
