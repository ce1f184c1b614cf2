#include "polling/modbustcpphysicalcomm.h"

namespace {

constexpr int socketBufferSize = 32768;
constexpr int headerSize = 6;

int wordAt(const QByteArray &bytes, int i)
{
    return (quint8(bytes.at(i)) << 8) | quint8(bytes.at(i + 1));
}

} // namespace

ModbusTcpPhysicalComm::ModbusTcpPhysicalComm(QObject *parent)
    : TcpPhysicalComm(socketBufferSize, parent)
{ }

bool ModbusTcpPhysicalComm::open(const QString &address, const QString &parameter)
{
    return connectSocket(address, parameter);
}

void ModbusTcpPhysicalComm::clearInput() { }

QByteArray ModbusTcpPhysicalComm::withHeader(const QByteArray &frame, quint16 transaction)
{
    QByteArray wire;
    wire.reserve(headerSize + frame.size());
    wire.append(char(transaction >> 8));
    wire.append(char(transaction & 0xFF));
    wire.append(2, '\0'); // protocol id 0
    wire.append(char((frame.size() >> 8) & 0xFF));
    wire.append(char(frame.size() & 0xFF));
    return wire + frame;
}

bool ModbusTcpPhysicalComm::write(QByteArray frame)
{
    // Written at once: left to the socket's write notifier, each request would cost one
    // more turn of the event loop.
    if (!socket())
        return false;
    // 0 is passed over on the wrap: it is what a device that echoes nothing sends.
    m_transaction = m_transaction == 0xFFFF ? 1 : quint16(m_transaction + 1);
    return sendRequest(withHeader(frame, m_transaction), true);
}

void ModbusTcpPhysicalComm::receiveBytes(const QByteArray &bytes)
{
    QByteArray &buffer = receiveBuffer();
    buffer.append(bytes);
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
        const QByteArray frame = buffer.mid(headerSize, length);
        buffer.remove(0, headerSize + length);
        if (frame.isEmpty())
            continue;
        if (transaction != m_transaction) {
            writePollLog(QStringLiteral("mb_tcp transaction id = %1, awaited %2")
                             .arg(transaction)
                             .arg(m_transaction));
            continue;
        }
        buffer.clear();
        handUp(frame);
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
