#pragma once

#include "polling/iphysicalcomm.h"

#include <QAbstractSocket>

class QTcpSocket;

// What the TCP transports share: one client socket, made afresh by every open and a child
// of the transport, its error and state reports turned into the link signals, and one
// answer per request. The kinds add their framing (RTU with CRC, the Modbus-TCP header).
//
// - A refused or failed connect and a closing peer raise disconnectEvent(), once per
//   socket: the socket reports a closing peer both as an error and as a state.
// - The connected state sets the connection times and raises connectEvent().
class TcpPhysicalComm : public IPhysicalComm
{
    Q_OBJECT
public:
    ~TcpPhysicalComm() override;

    // Disconnects the socket's signals first (so closing raises no disconnectEvent()),
    // closes it, schedules its deletion and forgets it.
    void close() override;

    QTcpSocket *socket() const { return m_socket; }

    // The TCP port open() connects to: the parameter as a decimal number cut to 16 bits, 0
    // when it is not a number.
    static quint16 tcpPortOf(const QString &parameter);

public slots:
    void readTcp();
    void errorTcp(QAbstractSocket::SocketError error);
    void stateTcp(QAbstractSocket::SocketState state);

protected:
    // bufferSize: the send and receive buffer sizes set on every socket. With readsDirectly
    // the sockets this transport connects keep no read buffer of their own (see readDirect).
    TcpPhysicalComm(int bufferSize, QObject *parent, bool readsDirectly = false);

    // Drops a socket still held, makes a new one and starts connecting it to the address
    // (host name or IP address) and the port of the parameter. False, with disconnectEvent(),
    // when the socket cannot even start.
    bool connectSocket(const QString &address, const QString &parameter);
    // Holds a socket made elsewhere (a modem's socket taken over from a server): its
    // signals reach this transport's slots.
    void holdSocket(QTcpSocket *socket);

    // Sends one framed request: the request is started (startRequest), the bytes counted
    // and written (and flushed when asked). False without socket (nothing counted) or when
    // the socket did not take all of it.
    bool sendRequest(const QByteArray &wire, bool flush);
    // Bytes were just read (and counted) onto the end of receiveBuffer() while no answer was
    // handed up yet: the kind looks there for its answer.
    virtual void receiveBytes() = 0;

    // A line in the polling log ("Poll"), at level 0.
    static void writePollLog(const QString &line);
    // The polling-log lines of a socket error (text is the socket's error text, empty
    // without socket) and of a state change.
    virtual void logError(QAbstractSocket::SocketError error, const QString &text);
    virtual void logState(QAbstractSocket::SocketState state);

private:
    void releaseSocket();
    void applySocketOptions();
    void linkDown();
    // readTcp of a socket opened unbuffered: the bytes are read from the line straight into
    // the receive buffer, in pieces until the line has no more. A socket whose read fails
    // (the peer closed or reset the link) says so with no signal of its own: the failure is
    // logged and reported here as errorTcp() would.
    void readDirect();
    // Reads up to `room` bytes from the socket onto the end of the receive buffer, whose
    // storage grows to at least `reserved` bytes when it must grow; what read() gave.
    qint64 readOntoReceiveBuffer(int room, int reserved);

    QTcpSocket *m_socket = nullptr;
    int m_bufferSize;
    bool m_readsDirectly;
    bool m_reportedDown = false;
    // The connected socket's descriptor is the line itself (no proxy between): a request to be
    // sent at once may go straight to it.
    bool m_writesStraight = false;
};
