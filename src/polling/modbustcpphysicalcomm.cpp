#include "polling/modbustcpphysicalcomm.h"

#include "base/debuglog.h"

#include <QTcpSocket>

namespace {

constexpr int socketBufferSize = 32768;
constexpr int headerSize = 6;
constexpr int pollLog = 3;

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
    QTcpSocket *link = socket();
    if (!link)
        return false;
    beginRequest();
    m_buffer.clear();
    const QByteArray wire = withHeader(frame);
    countSent(wire.size());
    return link->write(wire) == wire.size();
}

void ModbusTcpPhysicalComm::receiveBytes(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    while (m_buffer.size() >= headerSize) {
        const int protocol = wordAt(m_buffer, 2);
        if (protocol != 0) {
            writeDebugLogByType(QStringLiteral("mb_tcp protocol id = %1").arg(protocol), pollLog,
                                0);
            m_buffer.clear();
            return;
        }
        const int length = wordAt(m_buffer, 4);
        if (m_buffer.size() < headerSize + length)
            return;
        const QByteArray frame = m_buffer.mid(headerSize, length);
        m_buffer.remove(0, headerSize + length);
        if (frame.isEmpty())
            continue;
        m_buffer.clear();
        handUp(frame);
        return;
    }
}

void ModbusTcpPhysicalComm::logError(QAbstractSocket::SocketError error, const QString &text)
{
    writeDebugLogByType(QStringLiteral("mb_tcp error = %1").arg(int(error)), pollLog, 0);
    TcpPhysicalComm::logError(error, text);
}

void ModbusTcpPhysicalComm::logState(QAbstractSocket::SocketState)
{
    writeDebugLogByType(QStringLiteral("mb_tcp state"), pollLog, 0);
}
