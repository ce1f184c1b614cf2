#pragma once

#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QVariantMap>

#include <functional>

// A client workstation as the wire sees it: frames out to a poll server (of this process or
// of a workstation run as a process of its own), frames in, nothing of the program's own
// client.
class WirePeer : public QObject
{
    Q_OBJECT
public:
    // from: the local address to connect from (empty: any).
    explicit WirePeer(const QString &from = QString());

    // Connects and, when this process's poll server listens, waits until it has accepted
    // the connection.
    bool connectTo(quint16 port);
    void send(const QVariantMap &map);
    // The map with "request" set to the name.
    void request(const QString &name, QVariantMap map);
    void sendRaw(const QByteArray &bytes);
    // Waits for the next n answers and takes them.
    QList<QVariantMap> take(int n);
    // Takes answers up to and including the first that matches; empty when none came.
    QList<QVariantMap> takeUntil(const std::function<bool(const QVariantMap &)> &match);
    // The next answer of that name, waited for; the answers before it are dropped. Empty when
    // none came.
    QVariantMap takeAnswer(const QString &name);
    // Takes the first answer of that name, waiting up to ms; the others stay. Empty when none
    // came.
    QVariantMap waitForAnswer(const QString &name, int ms = 10000);
    // "ChangeUser" with the password scrambled; the login's answer (the broadcasts before it
    // are dropped), or an empty map.
    QVariantMap login(const QString &user, const QString &password);

    QTcpSocket socket;
    QList<QVariantMap> answers;
    // Every byte received, as it came off the line.
    QByteArray received;
    bool closedByServer = false;

private slots:
    void onReadyRead();

private:
    QByteArray buffer;
};
