/*
 * Sends Modbus requests over a TCP socket and picks their answers out of the incoming stream.
 * write notes the first two bytes of each request, and receiveBytes uses them to recognise the
 * answer.
 */
#include "polling/ethernetphysicalcomm.h"

#include "polling/modbusprotocol.h"

#include <QTcpSocket>

namespace {

constexpr int socketBufferSize = 131072;

} // namespace

EthernetPhysicalComm::EthernetPhysicalComm(QObject *parent)
    : TcpPhysicalComm(socketBufferSize, parent)
{ }

bool EthernetPhysicalComm::open(const QString &address, const QString &parameter)
{
    return connectSocket(address, parameter);
}

void EthernetPhysicalComm::clearInput()
{
    if (!socket())
        return;
    socket()->flush();
    socket()->readAll();
}

bool EthernetPhysicalComm::write(QByteArray frame)
{
    if (!socket())
        return false;
    const bool whole = sendRequest(ModBusProtocol::appendCrc(frame), true);
    // Taken from the frame as passed in; a frame too short to hold a byte leaves 0 for it.
    m_requestAddress = frame.size() > 0 ? quint8(frame.at(0)) : 0;
    m_requestFunction = frame.size() > 1 ? quint8(frame.at(1)) : 0;
    return whole;
}

void EthernetPhysicalComm::receiveBytes()
{
    QByteArray &buffer = receiveBuffer();
    // Without a match the bytes stay for the next arrival, until the buffer outgrows its limit.
    if (ModBusProtocol::takeResyncFrame(buffer, m_requestAddress, m_requestFunction))
        handUp(buffer);
    else if (buffer.size() > longestBuffer)
        buffer.clear();
}
