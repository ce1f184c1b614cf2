#pragma once

#include "informers/mimemessage.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class MailSmtpClient;
class QSslSocket;

// The settings of one SMTP account as a dialogue reads them when it starts.
struct MailAccount
{
    QString address;
    int port = 465;
    bool useSsl = true; // TLS from the first byte
    QString user;
    QString pass; // plain text, never logged
    QString from; // a bare address or Name <address>
};

// One mail waiting in the queue of the SMTP client.
struct MailQueueEntry
{
    QStringList recipients; // bare envelope addresses, in order
    QString sender; // the sender setting when the mail was queued
    QByteArray message; // the complete MIME text, CRLF line ends
    // Reads the account of the informer that sends the mail when the dialogue starts; false
    // when the informer no longer exists, which fails the mail without touching it.
    std::function<bool(MailAccount *)> account;
    // Told once how the mail ended: delivered (the 250 after the body) or not, with the reason.
    std::function<void(bool delivered, const QString &error)> outcome;
};

// The mails of one SMTP server and the dialogue that delivers them: one at a time, over a
// fresh connection each, driven step by step from the server's replies. Each server has a
// session of its own, so a server that stays silent holds only its own mails; once it has
// let a reply time out, the mails queued behind for it fail at once with the same reason
// instead of each waiting out the time again.
//
// Every dialogue is written to the debug log "mail" when it ends; a failed one also shows a
// message in the alarm pop-up.
//
// Credentials: AUTH LOGIN over implicit TLS always; on a plain connection STARTTLS comes first
// whenever the server offers it. AUTH over a connection that stays unencrypted is sent only
// to a loopback peer or when the settings key "Mail/allowPlainTextAuth" (bool, default
// false) allows it; otherwise such a mail fails before the credentials leave the program.
class MailSmtpSession : public QObject
{
    Q_OBJECT
public:
    enum Step {
        Idle,
        Starting,
        Connecting,
        Hello,
        StartTls,
        Auth,
        User,
        Pass,
        FromAndRcptTo,
        Data,
        Body,
        Quit
    };

    // server names the server as the client routes mails to it (address and port).
    MailSmtpSession(const QString &server, const QNetworkProxy &proxy, MailSmtpClient *client);
    ~MailSmtpSession() override;

    const QString &server() const { return m_server; }
    void enqueue(std::unique_ptr<MailQueueEntry> entry);
    void startNext();
    void failSession(const QString &reason);

    // The ordered end: the mail in flight and every queued one fail with a reason, each with
    // its failure block in the log "mail" and without a pop-up; unconfirmed is the reason of
    // a mail whose text went out but whose acceptance never came. The queue is empty after.
    void finishAtExit(const QString &notSent, const QString &unconfirmed);

    Step step() const { return m_step; }
    int queuedCount() const { return m_queue.size(); }
    bool isIdle() const { return m_step == Idle && m_queue.isEmpty(); }

    // The lines of the log "mail" that every dialogue and the client write.
    static void logLine(const QString &text);
    static void writeFailureHead();
    // The pop-up's failure line, naming the folder the mail log really lies in.
    static QString failureText();
    // Reply parsing of the dialogue: the final line of a reply (its fourth character a
    // blank), and whether a reply names a keyword (split at line ends, hyphens and blanks).
    static QString finalLine(const QString &text);
    static bool replyHasWord(const QString &text, const QString &word);

public slots:
    void stateChanged(QAbstractSocket::SocketState state);
    void errorReceived(QAbstractSocket::SocketError error);
    void disconnected();
    void connected();
    void readyRead();
    void encripted();

private:
    void send();
    void handleReply(const QString &reply);
    void writeCommand(const QByteArray &line, const QString &sentLabel);
    void sendEhlo();
    void afterHello(const QString &reply);
    void sendMailFrom();
    void writeTranscript();
    void finishDelivered(const QString &code);
    void reportOutcome(bool delivered, const QString &error);
    void onReplyTimeout();
    void onSslErrors(const QList<QSslError> &errors);
    void armReplyTimer();
    // Fails every mail still queued with the reason, each with its failure block.
    void failQueued(const QString &reason);
    void endSession(const QString &reason, bool serverSilent);

    MailSmtpClient *m_client;
    QString m_server;
    Step m_step = Idle;
    QList<MailQueueEntry *> m_queue; // owned
    MailQueueEntry m_current;
    QByteArray m_message;
    QStringList m_rcptLeft;
    MailAccount m_account;
    bool m_authAdvertised = false;
    bool m_startTlsAdvertised = false;
    bool m_startTlsDone = false;
    bool m_outcomeReported = false;
    bool m_ending = false; // inside finishAtExit: nothing new starts, nothing pops up
    QString m_pendingReply;
    QStringList m_dialogueLog;
    QStringList m_sentList;
    QStringList m_receivedList;
    QSslSocket *m_socket = nullptr; // owned (child)
    QTimer m_replyTimer;
};
