#pragma once

#include "polling/tcpphysicalcomm.h"

// The transport of the Modbus-TCP connections. Every request goes out behind the 6-byte
// header of Modbus-TCP: the transaction id, protocol id 0, the length of the frame that
// follows (its first byte, the Modbus address, is the unit id). There is no CRC.
//
// Requests are numbered as Modbus-TCP masters do: each one, a repeat included, carries the
// next transaction id (1 first, wrapping after 65535), and the device echoes it. Only the
// answer with the id awaited is the answer; a very late answer to an earlier request carries
// an older id and is dropped (with a line in the polling log), so it is never taken for the
// answer to the request after it.
//
// An answer is cut from the stream by the length in its header, so an answer that arrives
// in pieces is handed up once, whole, and the first of two answers in one read is handed
// up alone. A header whose protocol id is not 0 is no Modbus answer: what was received for
// the request is dropped. A header without frame (length 0) hands nothing up.
class ModbusTcpPhysicalComm : public TcpPhysicalComm
{
    Q_OBJECT
public:
    explicit ModbusTcpPhysicalComm(QObject *parent = nullptr);

    // address: host name or IP address; parameter: the TCP port.
    bool open(const QString &address, const QString &parameter) override;
    // Nothing: the receive buffer is emptied by every write.
    void clearInput() override;
    bool write(QByteArray frame) override;

    // The frame behind the request header with that transaction id.
    static QByteArray withHeader(const QByteArray &frame, quint16 transaction);
    // The id of the last request written, whose answer is awaited; 0 before the first.
    quint16 awaitedTransaction() const { return m_transaction; }

protected:
    void receiveBytes() override;
    void logError(QAbstractSocket::SocketError error, const QString &text) override;
    void logState(QAbstractSocket::SocketState state) override;

private:
    // The header and the frame into wire, resized to hold them.
    static void putHeader(QByteArray &wire, const QByteArray &frame, quint16 transaction);

    quint16 m_transaction = 0;
    // The framed request, kept between requests for its storage.
    QByteArray m_wire;
};
