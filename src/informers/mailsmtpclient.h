#pragma once

#include "informers/mailsmtpsession.h"
#include "informers/mimemessage.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The program's one SMTP client: it builds the mails and hands each to the session of the
// server that the mail's account names (MailSmtpSession), which delivers the mails of its
// server one at a time. Sessions of different servers run side by side: one server's silence
// never holds another server's mail.
class MailSmtpClient : public QObject
{
    Q_OBJECT
public:
    static MailSmtpClient *instance();
    // Whether the one client has been made (the end of the program does not make it).
    static bool exists();
    ~MailSmtpClient() override;

    // Builds the mail and queues it; account reads the sending account when the dialogue
    // starts (and once now, to find the mail's server). Recipients are bare addresses or
    // Name <address>; a sender or recipient that cannot go into a mail (control characters,
    // empty address) refuses the whole mail: it is logged, shown as a failure and reported
    // to outcome, never queued.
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

    // The ordered end of the program: waits up to waitMs for the running dialogues and the
    // mails queued behind them; then every mail in flight and every queued one fails, each
    // with its failure block in the log "mail" and without a pop-up: with the reason
    // "программа завершена" (IInformer::programEndReason), or, for a mail whose text went
    // out but whose acceptance never came, IInformer::programEndUnconfirmedReason. The
    // queues are empty afterwards.
    void finishAtExit(int waitMs = 5000);

    // The display name (everything before the first "<", untrimmed) and the address (up to
    // the first ">" after it, or the end); without "<" the whole text is the address.
    static MailAddress parseAddress(const QString &text);
    static QString socketErrorName(int error);
    // SMTP transparency: every line that begins with a period gets a second one, so that no
    // line of the message reads as its end.
    static QByteArray dotStuffed(const QByteArray &message);

    // Mails waiting behind the running dialogues, of all servers.
    int queuedCount() const;
    // No dialogue runs and no mail waits, for any server.
    bool isIdle() const;
    // The servers that have a session (address and port, as mails are routed).
    QStringList servers() const;

    // Time allowed for the connection and for each reply before the dialogue fails.
    void setReplyTimeout(int ms);
    int replyTimeout() const { return m_replyTimeout; }

public slots:
    bool parseDetectAuth(const QString &text);
    QString parseEndMessage(const QString &text);

private:
    MailSmtpClient();
    void enqueue(std::unique_ptr<MailQueueEntry> entry);
    void refuse(const QString &reason, const std::function<void(bool, const QString &)> &outcome);
    MailSmtpSession *sessionFor(const QString &server);

    QNetworkProxy m_proxy; // "MailProxy", read once
    QHash<QString, MailSmtpSession *> m_sessions; // owned (children)
    int m_replyTimeout = 120000;
};
