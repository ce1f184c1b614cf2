#include "polling/gsmphysicalcomm.h"

#include "base/debuglog.h"
#include "polling/gsmdispatch.h"
#include "polling/modbusprotocol.h"

#include <QTcpSocket>

namespace {

constexpr int pollLog = 3;
// Far beyond any RTU answer (256 bytes): a peer that streams bytes between two requests
// cannot make the buffer grow without end.
constexpr int largestBuffer = 4096;

} // namespace

GsmPhysicalComm::GsmPhysicalComm(QObject *parent) : IPhysicalComm(parent) { }

// The dispatcher forgets the registrations of a destroyed transport by itself.
GsmPhysicalComm::~GsmPhysicalComm()
{
    close();
}

bool GsmPhysicalComm::open(const QString &address, const QString &parameter)
{
    bool isNumber = false;
    const int port = parameter.trimmed().toInt(&isNumber, 10);
    if (!isNumber)
        return false;
    return GsmDispatch::instance()->registerComm(address, port, this);
}

void GsmPhysicalComm::close()
{
    if (QTcpSocket *socket = m_socket.data()) {
        m_socket = nullptr;
        release(socket);
    }
}

// Detached first, so that closing it reports nothing to this transport.
void GsmPhysicalComm::release(QTcpSocket *socket)
{
    disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater();
}

void GsmPhysicalComm::clearInput() { }

bool GsmPhysicalComm::write(QByteArray frame)
{
    if (!m_socket)
        return false;
    m_received.clear();
    m_buffer.clear();
    m_requestAddress = frame.size() > 0 ? quint8(frame.at(0)) : 0;
    m_requestFunction = frame.size() > 1 ? quint8(frame.at(1)) : 0;
    frame = ModBusProtocol::appendCrc(frame);
    countSent(frame.size());
    const qint64 written = m_socket->write(frame);
    m_socket->flush();
    return written == frame.size();
}

QByteArray GsmPhysicalComm::takeReceived()
{
    QByteArray frame;
    frame.swap(m_received);
    return frame;
}

void GsmPhysicalComm::setSocket(QTcpSocket *socket)
{
    if (QTcpSocket *old = m_socket.data()) {
        // Closing a connected socket reports disconnectEvent(), upon which the connection
        // may close this transport, which releases the old socket itself.
        old->close();
        if (m_socket == old) {
            m_socket = nullptr;
            release(old);
        }
    }
    m_socket = socket;
    if (socket)
        socket->setParent(this);
}

void GsmPhysicalComm::readTcp()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    countReceived(bytes.size());
    m_buffer += bytes;
    if (m_buffer.size() > largestBuffer)
        m_buffer.remove(0, m_buffer.size() - largestBuffer);
    if (ModBusProtocol::takeResyncFrame(m_buffer, m_requestAddress, m_requestFunction)) {
        m_received = m_buffer;
        emit readyToReadEvent();
    }
}

void GsmPhysicalComm::errorTcp(QAbstractSocket::SocketError)
{
    writeDebugLogByType(QStringLiteral("tcp error"), pollLog);
    writeDebugLogByType(m_socket ? m_socket->errorString() : QStringLiteral("Socket missed"),
                        pollLog);
    emit disconnectEvent();
}

void GsmPhysicalComm::stateTcp(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::ClosingState) {
        emit disconnectEvent();
    } else if (state == QAbstractSocket::ConnectedState) {
        markConnected();
        emit connectEvent();
    }
}
