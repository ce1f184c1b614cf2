#pragma once

#include "polling/gsmphysicalcomm.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;

// One registration of a modem: the transport that receives the socket of the modem with
// this serial number on this port, and the transports registered for it after that one, in
// order: when the holder lets go (its connection switched off or deleted), the first of them
// takes the modem. Guarded, so that a socket never reaches a transport that is gone.
struct SGsmModem
{
    QPointer<GsmPhysicalComm> comm;
    QList<QPointer<GsmPhysicalComm>> standby;

    // Takes the transport out (null: the ones gone); a holder taken out is followed by the
    // first live transport standing by. True when nothing is left.
    bool drop(const GsmPhysicalComm *transport);
};

// The listening server of one port and the modems registered on it, by serial number
// (11 upper-case hexadecimal digits).
struct SGsmServer
{
    QTcpServer *server = nullptr;
    QHash<QString, SGsmModem> modems;
};

// A socket that received the hello and has not yet been handed over or closed.
struct SGsmWaitAuth
{
    QDateTime connectedAt;
    QByteArray challenge; // the 16 bytes sent to this socket
    QByteArray answer; // what the modem sent so far, at most 16 bytes
    QString peer; // its address as shown in logs (IPv4 without the ::ffff: prefix)
};

// The server side of the GSM modems that dial in. One TCP server listens on every port that
// a GSM transport registered. Each accepted socket gets the hello, "who is it" and a
// 16-byte challenge; the modem answers with its serial number as one AES-256 block under
// the key challenge ‖ modem key (the installation's deployment secret). A modem that proves
// the key and is registered on the port it called is handed to its transport, which then
// carries Modbus RTU frames over the socket; every other one is closed, nothing is sent.
//
// Sockets that wait for their answer are limited overall and per peer address, and closed
// when they stay silent past the limit. One per process, on the GUI thread.
class GsmDispatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int challengeLength = 16;
    static constexpr int answerLength = 16;
    static constexpr int maxWaitingSockets = 256;
    // Modems behind one carrier's address translation share a peer address, so this is
    // not 1; a refused modem calls again.
    static constexpr int maxWaitingPerPeer = 16;

    static GsmDispatch *instance();

    // Registers the transport for the modem's serial number on the port (1 to 65535) and
    // makes sure the port listens. The transport's registrations under other serial numbers
    // or ports are dropped: it follows its connection's settings. A serial number that a
    // live transport holds already on the port stays with that one; this transport stands
    // by and takes the modem when that one lets go. False when the port is out of range or
    // its server does not listen; a port that failed tries again at every registration.
    bool registerComm(const QString &serialNumber, int port, GsmPhysicalComm *comm);
    // Drops every registration of the transport, standing by included (also done when it
    // is destroyed): its connection no longer polls the modem.
    void unregisterComm(GsmPhysicalComm *comm);
    // The transport that receives the modem of this serial number on this port, or null.
    GsmPhysicalComm *registeredComm(const QString &serialNumber, int port) const;
    bool isListening(int port) const;

    // Serial numbers that modems announced correctly on a served port, registered or not,
    // in order of first appearance. A client workstation replaces the contents with the
    // serving workstation's list.
    QStringList &getSerialNumberList();

    // Exactly 11 characters, each one of "0123456789ABCDEF".
    static bool isValidSerialNumber(const QString &text);
    // The text of a decrypted answer: the bytes (as Latin-1) before the first NUL, LF or CR,
    // upper-cased and trimmed.
    static QString serialNumberText(const QByteArray &plaintext);
    // The serial number text of an answer to the challenge under the modem key; empty when
    // the lengths are wrong.
    static QString decryptAnswer(const QByteArray &challenge, const QByteArray &modemKey,
                                 const QByteArray &answer);
    // 16 bytes from the system's cryptographic source, each from 33 ("!") to 125 ("}"),
    // evenly distributed.
    static QByteArray makeChallenge();
    // "who is it", the start of the hello.
    static QByteArray helloPrefix();
    // The debug log of the modem server, "Gsm".
    static QString logName();

    // How often waiting sockets are checked (ms) and after how many whole seconds of silence
    // they are closed; 3000 and 10 unless changed.
    void setHelloWaitTiming(int checkIntervalMs, int limitSeconds);

private slots:
    void newInputConnect();
    void answerAuthParse();
    void answerAuthDisconnected();
    void connectHelloWaitAnswerTimer();

private:
    GsmDispatch();
    ~GsmDispatch() override;

    bool listen(SGsmServer &record, int port);
    bool admit(QTcpSocket *socket, const QString &peer);
    void refuse(QTcpSocket *socket);
    void checkAnswer(QTcpSocket *socket, SGsmWaitAuth &wait);
    void handOver(QTcpSocket *socket, GsmPhysicalComm *comm, const QString &serialNumber,
                  const QString &peer);
    void forgetGoneComms();

    QHash<int, SGsmServer> servers;
    QHash<QTcpSocket *, SGsmWaitAuth> waitingSockets;
    QTimer *helloWaitTimer = nullptr;
    QStringList serialNumbers;
    int checkIntervalMs = 3000;
    int limitSeconds = 10;
};
