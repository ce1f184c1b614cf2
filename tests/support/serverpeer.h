#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QVariantMap>

// A client workstation as the wire sees it, for tests of the program's poll server: frames
// out, frames in, nothing of the program's own client.
class ServerPeer : public QObject
{
    Q_OBJECT
public:
    // from: the local address to bind, when not empty.
    explicit ServerPeer(const QString &from = QString());

    // Connects to the poll server on loopback and waits until the server took the connection.
    bool connectTo(quint16 port);

    void send(const QVariantMap &map);
    void sendRaw(const QByteArray &bytes);

    // Waits (at most 10 s) for the next n answers and takes them.
    QList<QVariantMap> take(int n);
    // The next answer of that name, waited for; the answers before it are dropped. Empty when
    // none came.
    QVariantMap takeAnswer(const QString &name);
    // Logs in with the protocol version "15"; the "ChangeUser" answer, or empty.
    QVariantMap login(const QString &user, const QString &password);

    QTcpSocket socket;
    QList<QVariantMap> answers;
    bool closedByServer = false;

private slots:
    void onReadyRead();

private:
    QByteArray buffer;
};
