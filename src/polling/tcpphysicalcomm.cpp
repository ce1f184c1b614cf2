#include "polling/tcpphysicalcomm.h"

#include "base/debuglog.h"
#include "net/straightwrite.h"

#include <QTcpSocket>

#include <limits>

TcpPhysicalComm::TcpPhysicalComm(int bufferSize, QObject *parent, bool readsDirectly)
    : IPhysicalComm(parent), m_bufferSize(bufferSize), m_readsDirectly(readsDirectly)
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
    m_writesStraight
        = socket->state() == QAbstractSocket::ConnectedState && writesStraightThrough(socket);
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
    // Unbuffered, the socket tells of waiting bytes without reading them itself: an answer
    // is then one read of the line, where the socket's own buffer first asks how many bytes
    // wait (one system call more per answer) and copies them once more.
    const QIODevice::OpenMode mode = m_readsDirectly ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                                     : QIODevice::OpenMode(QIODevice::ReadWrite);
    m_socket->connectToHost(address, tcpPortOf(parameter), mode, QAbstractSocket::AnyIPProtocol);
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
    if (m_socket->openMode() & QIODevice::Unbuffered) {
        readDirect();
        return;
    }
    const qint64 waiting = m_socket->bytesAvailable();
    if (waiting <= 0)
        return;
    if (answered()) {
        // After the answer: a late copy or noise, never the next answer. Counted and dropped.
        countReceived(m_socket->skip(waiting));
        return;
    }
    // Read in one piece of the size waiting, straight onto the end of the receive buffer:
    // readAll() grows its array step by step, and a separate array is one more allocation and
    // copy per answer.
    const int room
        = int(qMin<qint64>(waiting, std::numeric_limits<int>::max() - receiveBuffer().size()));
    const qint64 got = readOntoReceiveBuffer(room, qMin(keptBufferCapacity, longestBuffer));
    if (got <= 0)
        return;
    countReceived(got);
    receiveBytes();
}

qint64 TcpPhysicalComm::readOntoReceiveBuffer(int room, int reserved)
{
    QByteArray &buffer = receiveBuffer();
    const int before = buffer.size();
    // Reserved, so that emptying the buffer for the next request keeps its storage.
    if (buffer.capacity() < before + room)
        buffer.reserve(qMax(before + room, reserved));
    buffer.resize(before + room);
    const qint64 got = m_socket->read(buffer.data() + before, room);
    buffer.resize(before + int(qMax<qint64>(got, 0)));
    return got;
}

void TcpPhysicalComm::readDirect()
{
    // A piece holds any Modbus answer; a longer stream (noise) is read in several, at most
    // so many in one call: a peer that keeps sending does not hold the GUI thread, what is
    // left waits for the next turn of the event loop.
    constexpr int piece = 512;
    constexpr int piecesPerCall = 64;
    for (int pieces = 0; pieces < piecesPerCall; ++pieces) {
        qint64 got = 0;
        if (answered()) {
            // After the answer: a late copy or noise, never the next answer. Counted and
            // dropped.
            char dropped[piece];
            got = m_socket->read(dropped, piece);
            if (got > 0)
                countReceived(got);
        } else {
            // A long stream doubles the buffer's storage.
            got = readOntoReceiveBuffer(piece, 2 * receiveBuffer().capacity());
            if (got > 0) {
                countReceived(got);
                receiveBytes();
            }
        }
        // The answer handed up may have closed the link.
        if (!m_socket)
            return;
        if (got < 0) {
            errorTcp(m_socket->error());
            return;
        }
        if (got < piece)
            return;
    }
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
