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

QByteArray ModbusTcpPhysicalComm::withHeader(const QByteArray &frame)
{
    QByteArray wire(4, '\0'); // transaction id 0, protocol id 0
    wire.append(char((frame.size() >> 8) & 0xFF));
    wire.append(char(frame.size() & 0xFF));
    return wire + frame;
}

bool ModbusTcpPhysicalComm::write(QByteArray frame)
{
    // Written at once: left to the socket's write notifier, each request would cost one
    // more turn of the event loop.
    return sendRequest(withHeader(frame), true);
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
        const QByteArray frame = buffer.mid(headerSize, length);
        buffer.remove(0, headerSize + length);
        if (frame.isEmpty())
            continue;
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
