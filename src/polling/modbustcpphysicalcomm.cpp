#include "polling/modbustcpphysicalcomm.h"

#include <cstring>
#include <utility>

namespace {

constexpr int socketBufferSize = 32768;
constexpr int headerSize = 6;

int wordAt(const QByteArray &bytes, int i)
{
    return (quint8(bytes.at(i)) << 8) | quint8(bytes.at(i + 1));
}

} // namespace

ModbusTcpPhysicalComm::ModbusTcpPhysicalComm(QObject *parent)
    : TcpPhysicalComm(socketBufferSize, parent, true)
{ }

bool ModbusTcpPhysicalComm::open(const QString &address, const QString &parameter)
{
    return connectSocket(address, parameter);
}

void ModbusTcpPhysicalComm::clearInput() { }

void ModbusTcpPhysicalComm::putHeader(QByteArray &wire, const QByteArray &frame,
                                      quint16 transaction)
{
    // Filled in place: built byte by byte and then joined to the frame, every request cost
    // two allocations and a copy more. An array of the transport's own keeps its storage from
    // one request to the next: a resize within its capacity allocates nothing.
    wire.resize(headerSize + frame.size());
    char *out = wire.data();
    out[0] = char(transaction >> 8);
    out[1] = char(transaction & 0xFF);
    out[2] = 0; // protocol id 0
    out[3] = 0;
    out[4] = char((frame.size() >> 8) & 0xFF);
    out[5] = char(frame.size() & 0xFF);
    if (!frame.isEmpty())
        memcpy(out + headerSize, frame.constData(), size_t(frame.size()));
}

QByteArray ModbusTcpPhysicalComm::withHeader(const QByteArray &frame, quint16 transaction)
{
    QByteArray wire;
    putHeader(wire, frame, transaction);
    return wire;
}

bool ModbusTcpPhysicalComm::write(QByteArray frame)
{
    // Written at once: left to the socket's write notifier, each request would cost one
    // more turn of the event loop.
    if (!socket())
        return false;
    // 0 is passed over on the wrap: it is what a device that echoes nothing sends.
    m_transaction = m_transaction == 0xFFFF ? 1 : quint16(m_transaction + 1);
    // The socket copies what it does not send at once, so the array stays this transport's.
    putHeader(m_wire, frame, m_transaction);
    return sendRequest(m_wire, true);
}

void ModbusTcpPhysicalComm::receiveBytes()
{
    QByteArray &buffer = receiveBuffer();
    while (buffer.size() >= headerSize) {
        const int protocol = wordAt(buffer, 2);
        if (protocol != 0) {
            writePollLog(QStringLiteral("mb_tcp protocol id = %1").arg(protocol));
            buffer.clear();
            return;
        }
        const int length = wordAt(buffer, 4);
        if (buffer.size() < headerSize + length)
            return;
        const int transaction = wordAt(buffer, 0);
        if (length == 0 || transaction != m_transaction) {
            if (length != 0) {
                writePollLog(QStringLiteral("mb_tcp transaction id = %1, awaited %2")
                                 .arg(transaction)
                                 .arg(m_transaction));
            }
            buffer.remove(0, headerSize + length);
            continue;
        }
        // The awaited answer, cut out of the buffer in place and handed up in the buffer's own
        // storage: what follows it is dropped, and the buffer starts afresh.
        buffer.truncate(headerSize + length);
        buffer.remove(0, headerSize);
        QByteArray frame;
        frame.swap(buffer);
        handUp(std::move(frame));
        return;
    }
}

void ModbusTcpPhysicalComm::logError(QAbstractSocket::SocketError error, const QString &text)
{
    writePollLog(QStringLiteral("mb_tcp error = %1").arg(int(error)));
    TcpPhysicalComm::logError(error, text);
}

void ModbusTcpPhysicalComm::logState(QAbstractSocket::SocketState)
{
    writePollLog(QStringLiteral("mb_tcp state"));
}
