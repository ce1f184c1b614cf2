/*
 * Turns mail requests into rendered messages and sorts them into one session per server.
 * sendMessage checks the sender and every recipient, builds the whole message and passes an entry
 * to enqueue, which picks the session by the address and port that the account gives at that
 * moment. The account travels in the entry as a function, so that it can be read again when the
 * dialogue starts, and the outcome callback travels with it. A refused mail never reaches a queue
 * and is answered at once. At the end of the program finishAtExit lets the sessions work for a
 * limited time and then ends each of them.
 */
#include "informers/mailsmtpclient.h"

#include "base/quitwait.h"
#include "events/alarmpopup.h"
#include "informers/iinformer.h"
#include "net/proxysettings.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Kept outside the client, so that exists() can answer without creating it as instance() would.
bool &clientMade()
{
    static bool made = false;
    return made;
}

// The mails of one server share a session: the address as written, without case and
// surrounding blanks, and the port.
QString serverKey(const MailAccount &account)
{
    // " HOST " and "host", both with port 25, give "host:25" and therefore one session.
    return account.address.trimmed().toLower() + QLatin1Char(':') + QString::number(account.port);
}

} // namespace

MailSmtpClient *MailSmtpClient::instance()
{
    static MailSmtpClient client;
    return &client;
}

bool MailSmtpClient::exists()
{
    return clientMade();
}

MailSmtpClient::MailSmtpClient()
{
    clientMade() = true;
    // sessionFor hands this proxy to the sessions it makes.
    m_proxy = ProxySettings::proxyForGroup(QStringLiteral("MailProxy"));
}

MailSmtpClient::~MailSmtpClient() = default;

void MailSmtpClient::setReplyTimeout(int ms)
{
    m_replyTimeout = qMax(1, ms);
}

MailAddress MailSmtpClient::parseAddress(const QString &text)
{
    MailAddress result;
    const int open = text.indexOf(QLatin1Char('<'));
    // Without a bracket the whole text is the address, blanks included, and the name stays empty.
    if (open < 0) {
        result.address = text;
        return result;
    }
    // "Name <box>" gives the name "Name " with its blank and the address "box".
    result.name = text.left(open);
    const int close = text.indexOf(QLatin1Char('>'));
    // Without a closing bracket after the opening one, everything behind "<" is the address. Only
    // the first ">" is considered, so "A> <box>" gives "box>".
    if (close < 0 || close < open)
        result.address = text.mid(open + 1);
    else
        result.address = text.mid(open + 1, close - open - 1);
    return result;
}

QByteArray MailSmtpClient::dotStuffed(const QByteArray &message)
{
    QByteArray out = message;
    // SMTP ends the message at a line holding a single dot, and the receiver takes one leading dot
    // off other lines. Doubling it keeps a text line "." from cutting the mail short.
    out.replace("\r\n.", "\r\n..");
    // The first line has no line break before it, so the replacement above misses it.
    if (out.startsWith('.'))
        out.prepend('.');
    return out;
}

QString MailSmtpClient::socketErrorName(int error)
{
    // The position in the table is the value of QAbstractSocket::SocketError, so the order must
    // follow that enum: 0 is ConnectionRefusedError, 5 SocketTimeoutError and 22 TemporaryError. A
    // value past the end, such as 23, is reported by its number.
    static const char *const names[] = {"ConnectionRefusedError",
                                        "RemoteHostClosedError",
                                        "HostNotFoundError",
                                        "SocketAccessError",
                                        "SocketResourceError",
                                        "SocketTimeoutError",
                                        "DatagramTooLargeError",
                                        "NetworkError",
                                        "AddressInUseError",
                                        "SocketAddressNotAvailableError",
                                        "UnsupportedSocketOperationError",
                                        "UnfinishedSocketOperationError",
                                        "ProxyAuthenticationRequiredError",
                                        "SslHandshakeFailedError",
                                        "ProxyConnectionRefusedError",
                                        "ProxyConnectionClosedError",
                                        "ProxyConnectionTimeoutError",
                                        "ProxyNotFoundError",
                                        "ProxyProtocolError",
                                        "OperationError",
                                        "SslInternalError",
                                        "SslInvalidUserDataError",
                                        "TemporaryError"};
    if (error == -1)
        return QStringLiteral("UnknownSocketError");
    if (error >= 0 && error < int(sizeof(names) / sizeof(names[0])))
        return QString::fromLatin1(names[error]);
    return QStringLiteral("UnknownSocketError %1").arg(error);
}

bool MailSmtpClient::parseDetectAuth(const QString &text)
{
    return MailSmtpSession::replyHasWord(text, QStringLiteral("AUTH"));
}

QString MailSmtpClient::parseEndMessage(const QString &text)
{
    return MailSmtpSession::finalLine(text);
}

void MailSmtpClient::sendMessage(const MailAccount &account, const QStringList &recipients,
                                 const QString &subject, const QString &body,
                                 const QStringList &attachments,
                                 std::function<void(bool, const QString &)> outcome)
{
    sendMessage(
        account.from,
        [account](MailAccount *out) {
            *out = account;
            return true;
        },
        recipients, subject, body, attachments, std::move(outcome));
}

void MailSmtpClient::sendMessage(const QString &from, std::function<bool(MailAccount *)> account,
                                 const QStringList &recipients, const QString &subject,
                                 const QString &body, const QStringList &attachments,
                                 std::function<void(bool, const QString &)> outcome)
{
    MailSmtpSession::logLine(QStringLiteral("SendMessage2"));
    const MailAddress sender = parseAddress(from);
    QString error = MimeMessage::mailboxError(sender);
    if (!error.isEmpty()) {
        refuse(QStringLiteral("Sender: ") + error, outcome);
        return;
    }
    MimeMessage mime;
    mime.setSender(sender);
    mime.setSubject(subject);
    auto entry = std::make_unique<MailQueueEntry>();
    for (const QString &text : recipients) {
        const MailAddress to = parseAddress(text);
        error = MimeMessage::mailboxError(to);
        // One bad address refuses the mail for all recipients; nothing has been queued by then.
        if (!error.isEmpty()) {
            refuse(QStringLiteral("Recipient: ") + error, outcome);
            return;
        }
        mime.addTo(to);
        // The entry gets the bare address without blanks, while the message above gets the parsed
        // name as well.
        entry->recipients.append(to.address.trimmed());
    }
    mime.setText(body);
    // Unlike a bad address, an attachment of an unknown type or one that cannot be opened is
    // logged and left out, and the mail still goes.
    for (const QString &path : attachments) {
        const QString type = MimeMessage::contentTypeForFile(path);
        if (type.isEmpty()) {
            MailSmtpSession::logLine(QStringLiteral("Attachment of an unknown type left out: ")
                                     + path);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            MailSmtpSession::logLine(QStringLiteral("Attachment not readable, left out: ") + path);
            continue;
        }
        // The file is read now, so changing or deleting it later does not affect the queued mail.
        mime.addAttachment({type, QFileInfo(path).fileName(), file.readAll()});
    }
    entry->sender = from;
    entry->message = mime.render();
    entry->account = std::move(account);
    // Both callbacks are moved into the entry, so from here on a result can be reported only
    // through it.
    entry->outcome = std::move(outcome);
    enqueue(std::move(entry));
    MailSmtpSession::logLine(QStringLiteral("EndSendMessage2"));
}

void MailSmtpClient::refuse(const QString &reason,
                            const std::function<void(bool, const QString &)> &outcome)
{
    MailSmtpSession::logLine(QStringLiteral("Mail refused: ") + reason);
    if (IAlarmPopup *popup = alarmPopup())
        popup->addStandingNotice(MailSmtpSession::failureText(), Qt::black);
    // The callback is optional and runs before sendMessage returns, so a caller must be ready for
    // its answer during the call.
    if (outcome)
        outcome(false, reason);
}

MailSmtpSession *MailSmtpClient::sessionFor(const QString &server)
{
    // The lookup inserts a null pointer for a new server, and the assignment through the reference
    // stores the session in the map.
    MailSmtpSession *&session = m_sessions[server];
    if (!session)
        session = new MailSmtpSession(server, m_proxy, this);
    return session;
}

void MailSmtpClient::enqueue(std::unique_ptr<MailQueueEntry> entry)
{
    // The server is read now only to choose the queue; the dialogue reads the account again
    // when it starts. A mail whose informer is already gone fails there, in a queue of its
    // own.
    MailAccount account;
    const bool known = entry->account && entry->account(&account);
    sessionFor(known ? serverKey(account) : QString())->enqueue(std::move(entry));
}

int MailSmtpClient::queuedCount() const
{
    int count = 0;
    for (const MailSmtpSession *session : m_sessions)
        count += session->queuedCount();
    return count;
}

bool MailSmtpClient::isIdle() const
{
    for (const MailSmtpSession *session : m_sessions) {
        if (!session->isIdle())
            return false;
    }
    // With no session yet the client counts as idle, so finishAtExit has nothing to wait for.
    return true;
}

QStringList MailSmtpClient::servers() const
{
    QStringList keys = m_sessions.keys();
    // Sorting makes the order independent of how the map keeps its keys.
    keys.sort();
    return keys;
}

void MailSmtpClient::finishAtExit(int waitMs)
{
    // The queues go on meanwhile: a server that answers gets what it can take in time. The
    // end usually runs while the application quits (a queued quit comes in during the
    // wait), which ends every event loop at once and lets none start again; the wait is a
    // loop of its own that only the deadline ends.
    waitWhileQuitting([this] { return isIdle(); }, waitMs);
    // The loop walks a copy of the list, so changes to the map while sessions end do not disturb
    // it. Idle sessions are ended as well.
    const QList<MailSmtpSession *> sessions = m_sessions.values();
    for (MailSmtpSession *session : sessions)
        session->finishAtExit(IInformer::programEndReason(),
                              IInformer::programEndUnconfirmedReason());
}
