#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>

class IPollService;

// The base of every transport: it carries the request frames of one connection to the
// devices and hands the answer frames back. Frames cross this interface without their
// framing (no CRC, no Modbus-TCP header): address, function code, data. The transport adds
// its framing on write and strips it from what it recognises as an answer.
//
// A transport lives in the GUI thread and is driven by the signals of its port or socket;
// nothing in it blocks. Its connection reacts to the three signals:
// - readyToReadEvent(): an answer frame waits for takeReceived();
// - disconnectEvent(): the link failed or is closing (also a failed open);
// - connectEvent(): the link is up; a link that comes up at once emits it inside open().
//
// The base keeps the traffic statistics shown for every connection: received and sent
// bytes (framing included) and the times the link came up first and last (the epoch
// until it ever did). It also keeps the one answer per request: once an answer was handed
// up, bytes that follow before the next request are counted and dropped, so a late copy or
// a second answer in the same stream is never taken for the answer to the request after it.
class IPhysicalComm : public QObject
{
    Q_OBJECT
public:
    explicit IPhysicalComm(QObject *parent = nullptr);
    ~IPhysicalComm() override;

    // Opens the link to the address (port name, host, modem serial number) with the
    // kind-specific parameter (baud rate, TCP port). False when the link cannot even be
    // started; that also emits disconnectEvent().
    virtual bool open(const QString &address, const QString &parameter) = 0;
    // Closes the link; harmless when nothing is open. Emits no disconnectEvent().
    virtual void close() = 0;
    // The connection stops using the link until it opens it again (switched off, deleted,
    // left without devices): closes it and lets go of whatever it keeps for the link
    // between two opens. Emits no disconnectEvent().
    virtual void release() { close(); }
    // Drops whatever input waits, before a new request is sent.
    virtual void clearInput() = 0;
    // Sends one frame without framing; the transport frames it and counts the bytes. True
    // when the port or socket accepted the whole framed frame.
    virtual bool write(QByteArray frame) = 0;
    // The last recognised answer frame without its framing; leaves the transport's frame
    // empty.
    virtual QByteArray takeReceived();
    // An answer taken earlier that its taker is done with: while nothing is being received,
    // its storage, when no one else shares it, receives the next answer, so that a request
    // costs no allocation for its answer. Leaves storage empty when it was taken.
    void recycleAnswer(QByteArray &storage);

    // The counters are unsigned 64-bit: a link that runs for months passes 2^32 bytes.
    virtual void getStatistic(quint64 &received, quint64 &sent, QDateTime &firstConnection,
                              QDateTime &lastConnection) const;
    // Replaces the four figures; a client workstation shows the serving workstation's
    // figures this way.
    virtual void setStatistic(quint64 received, quint64 sent, const QDateTime &firstConnection,
                              const QDateTime &lastConnection);

    QDateTime firstConnectionTime() const { return m_firstConnection; }
    QDateTime lastConnectionTime() const { return m_lastConnection; }
    // The link came up now: the last-connection time moves to now, the first-connection
    // time too while it is still the epoch. Emits nothing.
    void markConnected();

    // The epoch, 1970-01-01 00:00 UTC: the connection times of a link that never came up.
    static QDateTime neverConnected();

    // The connection whose onReceivePack() takes each answer handed up (null: none). The
    // connection sets it when it takes the transport and clears it when it lets go.
    void setAnswerTaker(IPollService *service) { m_answerTaker = service; }
    IPollService *answerTaker() const { return m_answerTaker; }

signals:
    void readyToReadEvent();
    void disconnectEvent();
    void connectEvent();

protected:
    void countReceived(qint64 bytes)
    {
        if (bytes > 0)
            m_receivedBytes += quint64(bytes);
    }
    void countSent(qint64 bytes)
    {
        if (bytes > 0)
            m_sentBytes += quint64(bytes);
    }

    // No answer is this long: a receive buffer that grows past it holds noise only.
    static constexpr int longestBuffer = 0x7FFF;
    // The storage a receive buffer keeps from one request to the next (an answer of the
    // longest Modbus frame fits); a buffer that grew past it for noise gives it back.
    static constexpr int keptBufferCapacity = 512;
    // A request is about to leave: the last answer, the answered mark and the receive
    // buffer are cleared, since bytes from before the request cannot be its answer.
    void startRequest();
    // The bytes received for the request under way, for the kind's framing.
    QByteArray &receiveBuffer() { return m_buffer; }
    // Whether the answer to the request under way was handed up already.
    bool answered() const { return m_answered; }
    // frame is the answer to the request under way: it waits for takeReceived(), the
    // connection takes it up and readyToReadEvent() is raised. Bytes after it are dropped
    // until the next request.
    void handUp(QByteArray frame);
    // Notes that readyToReadEvent() has a listener.
    void connectNotify(const QMetaMethod &signal) override;

private:
    quint64 m_receivedBytes = 0;
    quint64 m_sentBytes = 0;
    QDateTime m_firstConnection;
    QDateTime m_lastConnection;
    QByteArray m_received;
    QByteArray m_buffer;
    bool m_answered = false;
    IPollService *m_answerTaker = nullptr;
    // Whether readyToReadEvent() was ever connected: the connection takes every answer by a
    // direct call, and a signal that no one listens to is not raised for every answer.
    std::atomic<bool> m_answerListened {false};
};
