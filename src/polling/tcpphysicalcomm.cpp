#include "polling/tcpphysicalcomm.h"

#include "base/debuglog.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>
#endif

namespace {

// Writes what the connected socket takes at once, without blocking; the bytes written, 0 when
// it takes nothing now or cannot write here (the socket's own write then deals with them).
// The caller has made sure the descriptor is the line to the device itself.
qint64 writeStraight(QTcpSocket *socket, const QByteArray &wire)
{
#ifdef Q_OS_UNIX
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
        return 0;
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t sent
            = ::send(int(fd), wire.constData(), size_t(wire.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return qint64(sent);
        if (errno != EINTR)
            return 0;
    }
#else
    Q_UNUSED(socket)
    Q_UNUSED(wire)
    return 0;
#endif
}

// Through a proxy the descriptor may not be the line to the device. Asked once a connection
// stands: the application proxy is looked up under a global lock, too dear for every request.
bool writesStraightThrough(const QTcpSocket *socket)
{
    const QNetworkProxy::ProxyType proxy = socket->proxy().type();
    return proxy == QNetworkProxy::NoProxy
        || (proxy == QNetworkProxy::DefaultProxy
            && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy);
}

} // namespace

TcpPhysicalComm::TcpPhysicalComm(int bufferSize, QObject *parent)
    : IPhysicalComm(parent), m_bufferSize(bufferSize)
{ }

TcpPhysicalComm::~TcpPhysicalComm()
{
    // The socket is a child and goes with the transport; it must not report to the half
    // destroyed transport on the way.
    if (m_socket)
        m_socket->disconnect(this);
}

quint16 TcpPhysicalComm::tcpPortOf(const QString &parameter)
{
    bool isNumber = false;
    const int port = parameter.toInt(&isNumber, 10);
    return isNumber ? quint16(port) : 0;
}

void TcpPhysicalComm::releaseSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->deleteLater();
    m_socket = nullptr;
}

void TcpPhysicalComm::close()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    releaseSocket();
}

void TcpPhysicalComm::holdSocket(QTcpSocket *socket)
{
    m_socket = socket;
    m_reportedDown = false;
    // A socket taken connected (one a server accepted) reports no connect of its own.
    m_writesStraight = socket->state() == QAbstractSocket::ConnectedState
        && writesStraightThrough(socket);
    connect(socket, &QTcpSocket::readyRead, this, &TcpPhysicalComm::readTcp, Qt::UniqueConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpPhysicalComm::errorTcp,
            Qt::UniqueConnection);
    connect(socket, &QTcpSocket::stateChanged, this, &TcpPhysicalComm::stateTcp,
            Qt::UniqueConnection);
}

bool TcpPhysicalComm::connectSocket(const QString &address, const QString &parameter)
{
    // A socket still held is dropped without closing; its deletion ends its connection.
    releaseSocket();
    holdSocket(new QTcpSocket(this));
    m_socket->connectToHost(address, tcpPortOf(parameter), QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
    if (!m_socket)
        return false; // failed at once, reported and closed from inside the connect
    if (m_socket->isValid())
        return true;
    releaseSocket();
    linkDown();
    return false;
}

void TcpPhysicalComm::applySocketOptions()
{
    // Set on the connected socket: before the connect there is no native socket to take them.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, m_bufferSize);
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_bufferSize);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool TcpPhysicalComm::sendRequest(const QByteArray &wire, bool flush)
{
    if (!m_socket)
        return false;
    startRequest();
    countSent(wire.size());
    // A request to be sent at once goes straight to the connected socket: through the
    // socket's buffer it would switch the write notifier on and off, and each switch wakes
    // the event loop once more per request. What the socket does not take at once, and
    // every error, goes the usual way.
    const qint64 straight = flush && m_writesStraight ? writeStraight(m_socket, wire) : 0;
    if (straight == wire.size())
        return true;
    const QByteArray rest = straight > 0 ? wire.mid(int(straight)) : wire;
    const qint64 written = m_socket->write(rest);
    if (flush)
        m_socket->flush();
    return written == rest.size();
}

void TcpPhysicalComm::readTcp()
{
    if (!m_socket)
        return;
    // Read in one piece of the size waiting: readAll() grows its array step by step.
    const qint64 waiting = m_socket->bytesAvailable();
    if (waiting <= 0)
        return;
    QByteArray bytes(int(qMin<qint64>(waiting, std::numeric_limits<int>::max())),
                     Qt::Uninitialized);
    const qint64 got = m_socket->read(bytes.data(), bytes.size());
    if (got <= 0)
        return;
    bytes.truncate(int(got));
    countReceived(bytes.size());
    if (!answered())
        receiveBytes(bytes);
}

void TcpPhysicalComm::writePollLog(const QString &line)
{
    writeDebugLogByType(line, 3 /* "Poll" */, 0);
}

void TcpPhysicalComm::logError(QAbstractSocket::SocketError, const QString &text)
{
    writePollLog(text.isEmpty() ? QStringLiteral("Socket missed") : text);
}

void TcpPhysicalComm::logState(QAbstractSocket::SocketState) { }

void TcpPhysicalComm::linkDown()
{
    if (m_reportedDown)
        return;
    m_reportedDown = true;
    emit disconnectEvent();
}

void TcpPhysicalComm::errorTcp(QAbstractSocket::SocketError error)
{
    logError(error, m_socket ? m_socket->errorString() : QString());
    linkDown();
}

void TcpPhysicalComm::stateTcp(QAbstractSocket::SocketState state)
{
    logState(state);
    if (state == QAbstractSocket::ClosingState) {
        linkDown();
    } else if (state == QAbstractSocket::ConnectedState) {
        if (m_socket) {
            applySocketOptions();
            m_writesStraight = writesStraightThrough(m_socket);
        }
        markConnected();
        emit connectEvent();
    }
}
