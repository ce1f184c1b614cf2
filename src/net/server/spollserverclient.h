#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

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

signals:
    void sigSendData(const QByteArray &frame);

public slots:
    void readClient();
    void discardClient();
    void sendData(const QByteArray &frame);

private:
    PollServer *server = nullptr;
    QPointer<QTcpSocket> tcpSocket;
    User *boundUser = nullptr;
    Session *session = nullptr;
    QByteArray buffer;
    QString peerHost;
    quint16 peerPortNumber = 0;
    quint64 serialNumber = 0;
    bool discarded = false;
    bool pending = true;
};
