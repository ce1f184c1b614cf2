#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <deque>

class PollServer;
class Session;
class User;

// The serving workstation's session of one connected client: its socket, the bytes received
// and not yet taken off as frames, the user it acts as (the guest until a login succeeds),
// the login session of its last successful login and a serial number that no other
// connection of this run gets. It reads and dispatches the client's requests, writes the
// frames the server hands to it, and cleans up when the connection is lost: the loss is
// journaled, the login session closed, the socket released and the object deleted later.
class SPollServerClient : public QObject
{
    Q_OBJECT
public:
    SPollServerClient(PollServer *server, QTcpSocket *socket, quint64 serial);
    ~SPollServerClient() override;

    quint64 serial() const { return serialNumber; }
    QTcpSocket *socket() const { return tcpSocket.data(); }
    User *user() const { return boundUser; }
    void setUser(User *user) { boundUser = user; }
    Session *loginSession() const { return session; }
    void setLoginSession(Session *loginSession) { session = loginSession; }
    // The peer's host as shown and journaled (a.b.c.d for IPv4), without the port.
    const QString &peerAddress() const { return peerHost; }
    quint16 peerPort() const { return peerPortNumber; }
    // Whether requests for registered commands and broadcasts reach this client: it holds a
    // login session and its user has the view right.
    bool passesLogin() const;
    // Closes the connection; the loss is handled as any other (discardClient).
    void closeConnection();
    bool isDiscarded() const { return discarded; }
    // Whether the connection counts against the caps of connections without a login: from
    // its acceptance until its first login that passes. One still counted when the login
    // time-out runs out is closed.
    bool isPending() const { return pending; }
    void setPending(bool on) { pending = on; }

    // The order of what goes out. A turn held for an answer that is made later (on a worker,
    // in slices) keeps its place: frames due after it wait until it ends. holdTurn gives the
    // turn's number; frames added to it go out as soon as it is the first turn; endTurn lets
    // what waits behind it go. A turn not ended within turnTimeoutMs is ended and told in the
    // "Server" log, so that a lost answer holds the client up for a bounded time only.
    quint64 holdTurn();
    void addToTurn(quint64 turn, const QByteArray &frame);
    void endTurn(quint64 turn);
    static constexpr int turnTimeoutMs = 30000;
    // How long one reading of the socket dispatches requests before it lets the event loop
    // run; the rest of the burst follows at once after.
    static constexpr int readBudgetMs = 20;
    // Bytes held behind turns, not yet handed to the socket.
    qint64 waitingBytes() const { return heldBytes; }

signals:
    void sigSendData(const QByteArray &frame);

public slots:
    void readClient();
    void discardClient();
    void sendData(const QByteArray &frame);

private:
    struct Turn
    {
        quint64 number = 0; // 0: frames that were due at once
        QList<QByteArray> frames;
        bool open = false;
    };
    // Writes at once, or drops a client that has too much unsent.
    void writeNow(const QByteArray &frame);
    // Hands over what the first turns hold, up to the first one still open.
    void flushTurns();
    Turn *findTurn(quint64 number);

    PollServer *server = nullptr;
    std::deque<Turn> turns;
    quint64 lastTurn = 0;
    qint64 heldBytes = 0;
    QPointer<QTcpSocket> tcpSocket;
    User *boundUser = nullptr;
    Session *session = nullptr;
    QByteArray buffer;
    QString peerHost;
    quint16 peerPortNumber = 0;
    quint64 serialNumber = 0;
    bool discarded = false;
    bool pending = true;
    bool readScheduled = false;
};
