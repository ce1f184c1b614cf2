/*
 * Keeps one request's answer and the traffic figures for a transport. A request begins with
 * startRequest(), which empties both buffers; handUp() then stores the finished frame and calls
 * the answer taker directly. The taker moves the frame out with takeReceived() and may return its
 * storage through recycleAnswer().
 */
#include "polling/iphysicalcomm.h"

#include "base/clock.h"
#include "polling/ipollservice.h"

#include <QMetaMethod>

#include <utility>

IPhysicalComm::IPhysicalComm(QObject *parent)
    : QObject(parent), m_firstConnection(neverConnected()), m_lastConnection(neverConnected())
{ }

IPhysicalComm::~IPhysicalComm() = default;

QDateTime IPhysicalComm::neverConnected()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

void IPhysicalComm::getStatistic(quint64 &received, quint64 &sent, QDateTime &firstConnection,
                                 QDateTime &lastConnection) const
{
    received = m_receivedBytes;
    sent = m_sentBytes;
    firstConnection = m_firstConnection;
    lastConnection = m_lastConnection;
}

void IPhysicalComm::setStatistic(quint64 received, quint64 sent, const QDateTime &firstConnection,
                                 const QDateTime &lastConnection)
{
    m_receivedBytes = received;
    m_sentBytes = sent;
    m_firstConnection = firstConnection;
    m_lastConnection = lastConnection;
}

QByteArray IPhysicalComm::takeReceived()
{
    QByteArray frame;
    frame.swap(m_received);
    return frame;
}

void IPhysicalComm::recycleAnswer(QByteArray &storage)
{
    // Bytes already in m_buffer must not be lost, shared storage would be copied on the next
    // write, and a capacity of 600, say, exceeds the 512 kept between requests.
    if (!m_buffer.isEmpty() || !storage.isDetached() || storage.capacity() > keptBufferCapacity)
        return;
    m_buffer.swap(storage);
    // Emptied within its storage when that was reserved (a receive buffer's always is).
    m_buffer.truncate(0);
    storage.clear();
}

void IPhysicalComm::startRequest()
{
    m_received.clear();
    // Bytes from before the request go, the buffer's storage stays for the answer.
    if (m_buffer.capacity() > keptBufferCapacity)
        m_buffer.clear();
    else
        m_buffer.truncate(0);
    m_answered = false;
}

void IPhysicalComm::handUp(QByteArray frame)
{
    m_received = std::move(frame);
    // Set before the taker runs: a startRequest() made inside its call clears the mark, and
    // setting it afterwards would block the new request's answer.
    m_answered = true;
    if (m_answerTaker)
        m_answerTaker->onReceivePack();
    if (m_answerListened.load(std::memory_order_relaxed))
        emit readyToReadEvent();
}

void IPhysicalComm::connectNotify(const QMetaMethod &signal)
{
    // Disconnecting does not reset the flag.
    if (signal == QMetaMethod::fromSignal(&IPhysicalComm::readyToReadEvent))
        m_answerListened.store(true, std::memory_order_relaxed);
    QObject::connectNotify(signal);
}

void IPhysicalComm::markConnected()
{
    // One clock reading, so both times are equal after the first connection.
    const QDateTime now = clockNow();
    if (m_firstConnection == neverConnected())
        m_firstConnection = now;
    m_lastConnection = now;
}
