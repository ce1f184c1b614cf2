#pragma once

#include "informers/mimemessage.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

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

// The program's one SMTP client: a queue of finished mails, delivered one at a time over a
// fresh connection each, by a dialogue driven step by step from the server's replies. Every
// dialogue is written to the debug log "mail" when it ends; a failed one also shows a message
// in the alarm pop-up.
//
// Credentials: AUTH LOGIN over implicit TLS always; on a plain connection STARTTLS comes first
// whenever the server offers it. AUTH over a connection that stays unencrypted is sent only
// to a loopback peer or when the settings key "Mail/allowPlainTextAuth" (bool, default
// false) allows it; otherwise such a mail fails before the credentials leave the program.
class MailSmtpClient : public QObject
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

    static MailSmtpClient *instance();
    // Whether the one client has been made (the end of the program does not make it).
    static bool exists();
    ~MailSmtpClient() override;

    // Builds the mail and queues it; account reads the sending account when the dialogue
    // starts. Recipients are bare addresses or Name <address>; a sender or recipient that
    // cannot go into a mail (control characters, empty address) refuses the whole mail: it
    // is logged, shown as a failure and reported to outcome, never queued.
    void sendMessage(const QString &from, std::function<bool(MailAccount *)> account,
                     const QStringList &recipients, const QString &subject, const QString &body,
                     const QStringList &attachments,
                     std::function<void(bool, const QString &)> outcome = {});
    // The same for a fixed account (its from is the sender).
    void sendMessage(const MailAccount &account, const QStringList &recipients,
                     const QString &subject, const QString &body, const QStringList &attachments,
                     std::function<void(bool, const QString &)> outcome = {});

    // Report files waiting to be mailed: group id -> graph caption -> absolute file paths.
    using ReportFiles = QHash<int, QHash<QString, QStringList>>;
    // One report mail per active recipient reached through an active e-mail informer,
    // listing and carrying the files of every graph of its groups.
    void sendReports(const ReportFiles &pending);
    // The same files by recipient: recipient id -> graph caption -> files.
    static ReportFiles sortByClientReport(const ReportFiles &pending);

    void startNext();
    void failSession(const QString &reason);
    // The ordered end of the program: waits up to waitMs for the running dialogue and the
    // mails queued behind it; then the mail in flight and every queued one are failed with
    // the reason "программа завершена", each with its failure block in the log "mail" and
    // without a pop-up. The queue is empty afterwards.
    void finishAtExit(int waitMs = 5000);

    // The display name (everything before the first "<", untrimmed) and the address (up to
    // the first ">" after it, or the end); without "<" the whole text is the address.
    static MailAddress parseAddress(const QString &text);
    static QString socketErrorName(int error);
    // SMTP transparency: every line that begins with a period gets a second one, so that no
    // line of the message reads as its end.
    static QByteArray dotStuffed(const QByteArray &message);

    Step step() const { return m_step; }
    int queuedCount() const { return m_queue.size(); }
    bool isIdle() const { return m_step == Idle && m_queue.isEmpty(); }

    // Time allowed for the connection and for each reply before the dialogue fails.
    void setReplyTimeout(int ms);
    int replyTimeout() const { return m_replyTimeout; }

public slots:
    void stateChanged(QAbstractSocket::SocketState state);
    void errorReceived(QAbstractSocket::SocketError error);
    void disconnected();
    void connected();
    void readyRead();
    void encripted();
    bool parseDetectAuth(const QString &text);
    QString parseEndMessage(const QString &text);

private:
    MailSmtpClient();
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
    void enqueue(std::unique_ptr<MailQueueEntry> entry);
    void refuse(const QString &reason, const std::function<void(bool, const QString &)> &outcome);
    void writeFailureHead();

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
    int m_replyTimeout = 120000;
};
