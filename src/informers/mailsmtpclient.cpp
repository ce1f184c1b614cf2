#include "informers/mailsmtpclient.h"

#include "base/debuglog.h"
#include "base/quitwait.h"
#include "base/settingsfile.h"
#include "events/alarmpopup.h"
#include "net/proxysettings.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPixmap>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTime>

namespace {

const QString &mailLog()
{
    static const QString name = QStringLiteral("mail");
    return name;
}

void mailLine(const QString &text)
{
    writeDebugLog(text, mailLog(), 0);
}

// The failure line names the folder the mail log really lies in (below "Logs_<database>",
// in the user's data folder when the program's own cannot be written).
QString mailFailureText()
{
    return QStringLiteral("Ошибка отправки письма. Проверьте папку ")
        + QDir::toNativeSeparators(QDir::cleanPath(debugLogFolder(mailLog())));
}

// The settings key that lets credentials go over a connection that stays unencrypted to a
// peer that is not on this machine (a relay inside a closed network, say).
const char *plainAuthKey = "Mail/allowPlainTextAuth";

// A reply line's words, split at line ends, hyphens and blanks as the EHLO keywords stand.
bool replyHasWord(const QString &text, const QString &word)
{
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        for (const QString &piece : line.split(QLatin1Char('-'))) {
            for (const QString &w : piece.split(QLatin1Char(' '))) {
                if (w == word)
                    return true;
            }
        }
    }
    return false;
}

QString stepLabel(MailSmtpClient::Step step)
{
    switch (step) {
    case MailSmtpClient::Connecting:
        return QStringLiteral("Connecting");
    case MailSmtpClient::Hello:
        return QStringLiteral("Hello");
    case MailSmtpClient::StartTls:
        return QStringLiteral("StartTls");
    case MailSmtpClient::Auth:
        return QStringLiteral("Auth");
    case MailSmtpClient::User:
        return QStringLiteral("User");
    case MailSmtpClient::Pass:
        return QStringLiteral("Pass");
    case MailSmtpClient::FromAndRcptTo:
        return QStringLiteral("FromAndRcptTo");
    case MailSmtpClient::Data:
        return QStringLiteral("Data");
    case MailSmtpClient::Body:
        return QStringLiteral("body");
    case MailSmtpClient::Quit:
        return QStringLiteral("Quit");
    default:
        return QString();
    }
}

QString expectedCode(MailSmtpClient::Step step)
{
    switch (step) {
    case MailSmtpClient::Connecting:
        return QStringLiteral("220");
    case MailSmtpClient::Hello:
        return QStringLiteral("250");
    case MailSmtpClient::StartTls:
        return QStringLiteral("220");
    case MailSmtpClient::Auth:
        return QStringLiteral("334");
    case MailSmtpClient::User:
        return QStringLiteral("334");
    case MailSmtpClient::Pass:
        return QStringLiteral("235");
    case MailSmtpClient::FromAndRcptTo:
        return QStringLiteral("250");
    case MailSmtpClient::Data:
        return QStringLiteral("354");
    case MailSmtpClient::Body:
        return QStringLiteral("250");
    default:
        return QString();
    }
}

bool &clientMade()
{
    static bool made = false;
    return made;
}

bool isLoopbackPeer(const QHostAddress &peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).isLoopback() : peer.isLoopback();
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
    m_socket = new QSslSocket(this);
    m_socket->setProxy(ProxySettings::proxyForGroup(QStringLiteral("MailProxy")));
    connect(m_socket, &QSslSocket::readyRead, this, &MailSmtpClient::readyRead,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::connected, this, &MailSmtpClient::connected,
            Qt::UniqueConnection);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &MailSmtpClient::errorReceived,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::stateChanged, this, &MailSmtpClient::stateChanged,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::disconnected, this, &MailSmtpClient::disconnected,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::encrypted, this, &MailSmtpClient::encripted,
            Qt::UniqueConnection);
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            &MailSmtpClient::onSslErrors);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &MailSmtpClient::onReplyTimeout);
}

MailSmtpClient::~MailSmtpClient()
{
    qDeleteAll(m_queue);
    m_queue.clear();
}

void MailSmtpClient::setReplyTimeout(int ms)
{
    m_replyTimeout = qMax(1, ms);
}

MailAddress MailSmtpClient::parseAddress(const QString &text)
{
    MailAddress result;
    const int open = text.indexOf(QLatin1Char('<'));
    if (open < 0) {
        result.address = text;
        return result;
    }
    result.name = text.left(open);
    const int close = text.indexOf(QLatin1Char('>'));
    if (close < 0 || close < open)
        result.address = text.mid(open + 1);
    else
        result.address = text.mid(open + 1, close - open - 1);
    return result;
}

QByteArray MailSmtpClient::dotStuffed(const QByteArray &message)
{
    QByteArray out = message;
    out.replace("\r\n.", "\r\n..");
    if (out.startsWith('.'))
        out.prepend('.');
    return out;
}

QString MailSmtpClient::socketErrorName(int error)
{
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
    return replyHasWord(text, QStringLiteral("AUTH"));
}

QString MailSmtpClient::parseEndMessage(const QString &text)
{
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        if (line.size() >= 4 && line.at(3) == QLatin1Char(' '))
            return line;
    }
    return QString();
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
    mailLine(QStringLiteral("SendMessage2"));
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
        if (!error.isEmpty()) {
            refuse(QStringLiteral("Recipient: ") + error, outcome);
            return;
        }
        mime.addTo(to);
        entry->recipients.append(to.address.trimmed());
    }
    mime.setText(body);
    for (const QString &path : attachments) {
        const QString type = MimeMessage::contentTypeForFile(path);
        if (type.isEmpty()) {
            mailLine(QStringLiteral("Attachment of an unknown type left out: ") + path);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            mailLine(QStringLiteral("Attachment not readable, left out: ") + path);
            continue;
        }
        mime.addAttachment({type, QFileInfo(path).fileName(), file.readAll()});
    }
    entry->sender = from;
    entry->message = mime.render();
    entry->account = std::move(account);
    entry->outcome = std::move(outcome);
    enqueue(std::move(entry));
    mailLine(QStringLiteral("EndSendMessage2"));
}

void MailSmtpClient::refuse(const QString &reason,
                            const std::function<void(bool, const QString &)> &outcome)
{
    mailLine(QStringLiteral("Mail refused: ") + reason);
    if (IAlarmPopup *popup = alarmPopup())
        popup->addStandingNotice(mailFailureText(), Qt::black);
    if (outcome)
        outcome(false, reason);
}

void MailSmtpClient::enqueue(std::unique_ptr<MailQueueEntry> entry)
{
    m_queue.append(entry.release());
    if (m_step == Idle)
        startNext();
}

void MailSmtpClient::startNext()
{
    if (m_step != Idle || m_queue.isEmpty() || m_ending)
        return;
    m_step = Starting;
    MailQueueEntry *next = m_queue.takeFirst();
    m_current = std::move(*next);
    delete next;
    QTimer::singleShot(100, this, &MailSmtpClient::send);
}

void MailSmtpClient::send()
{
    if (m_step != Starting)
        return;
    m_dialogueLog.clear();
    m_sentList.clear();
    m_receivedList.clear();
    m_pendingReply.clear();
    m_rcptLeft = m_current.recipients;
    m_message = m_current.message;
    m_authAdvertised = false;
    m_startTlsAdvertised = false;
    m_startTlsDone = false;
    m_outcomeReported = false;
    m_account = MailAccount();
    if (!m_current.account || !m_current.account(&m_account)) {
        failSession(QStringLiteral("The informer of the mail no longer exists"));
        return;
    }
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // Certificates are checked against the default configuration as it stands now; no TLS
    // error is ever ignored.
    m_socket->setSslConfiguration(QSslConfiguration::defaultConfiguration());
    m_replyTimer.start(m_replyTimeout);
    if (m_account.useSsl)
        m_socket->connectToHostEncrypted(m_account.address, quint16(m_account.port));
    else
        m_socket->connectToHost(m_account.address, quint16(m_account.port));
    qDebug("MailSmtpClient::send()---");
}

void MailSmtpClient::stateChanged(QAbstractSocket::SocketState) { }

void MailSmtpClient::connected()
{
    m_dialogueLog << QStringLiteral("Connected");
    if (m_step != Starting)
        return;
    m_step = Connecting;
    m_replyTimer.start(m_replyTimeout);
}

void MailSmtpClient::encripted()
{
    m_dialogueLog << QStringLiteral("Encripted");
    if (m_step == StartTls) {
        m_startTlsDone = true;
        sendEhlo();
    }
}

void MailSmtpClient::onSslErrors(const QList<QSslError> &errors)
{
    for (const QSslError &e : errors)
        m_dialogueLog << QStringLiteral("TLS error: ") + e.errorString();
}

void MailSmtpClient::readyRead()
{
    m_dialogueLog << QStringLiteral("ReadyRead");
    if (m_step == Idle || m_step == Starting) {
        const QByteArray stray = m_socket->readAll();
        if (m_step == Starting)
            failSession(QStringLiteral("Reply before the connection: ")
                        + QString::fromUtf8(stray).trimmed());
        return;
    }
    // Every complete reply that has arrived is handled now: the socket does not signal again
    // for data it already holds.
    while (m_socket->canReadLine()) {
        QByteArray line = m_socket->readLine();
        const int nul = line.indexOf('\0');
        if (nul >= 0)
            line.truncate(nul);
        const QString text = QString::fromUtf8(line);
        m_pendingReply += text;
        m_receivedList << text;
        if (parseEndMessage(m_pendingReply).isEmpty())
            continue;
        const QString reply = m_pendingReply;
        m_pendingReply.clear();
        handleReply(reply);
        // After STARTTLS's 220 the rest belongs to the TLS handshake; a finished or failed
        // dialogue reads nothing more.
        if (m_step == Idle || m_step == StartTls)
            break;
    }
}

void MailSmtpClient::writeCommand(const QByteArray &line, const QString &sentLabel)
{
    m_socket->write(line);
    m_socket->flush();
    m_sentList << sentLabel;
    m_replyTimer.start(m_replyTimeout);
}

void MailSmtpClient::sendEhlo()
{
    writeCommand("EHLO localhost\r\n", QStringLiteral("EHLO localhost"));
    m_authAdvertised = false;
    m_startTlsAdvertised = false;
    m_step = Hello;
}

void MailSmtpClient::sendMailFrom()
{
    const MailAddress sender = parseAddress(m_account.from);
    const QString error = MimeMessage::mailboxError(sender);
    if (!error.isEmpty()) {
        failSession(QStringLiteral("Sender: ") + error);
        return;
    }
    const QString from = sender.address.trimmed();
    writeCommand("MAIL FROM:<" + from.toUtf8() + ">\r\n", QStringLiteral("MAIL FROM:") + from);
    m_dialogueLog << QStringLiteral("MAIL FROM:") + from;
    m_step = FromAndRcptTo;
}

void MailSmtpClient::afterHello(const QString &reply)
{
    m_authAdvertised = parseDetectAuth(reply);
    m_startTlsAdvertised = replyHasWord(reply, QStringLiteral("STARTTLS"));
    const bool encrypted = m_socket->isEncrypted();
    if (!encrypted && m_startTlsAdvertised && !m_startTlsDone) {
        writeCommand("STARTTLS\r\n", QStringLiteral("STARTTLS"));
        m_step = StartTls;
        return;
    }
    if (m_account.user.isEmpty() || m_account.pass.isEmpty())
        m_authAdvertised = false;
    // Implicit TLS authenticates always; otherwise only when the server asks for it and both
    // parts of the credentials are set.
    const bool authenticate = m_account.useSsl || m_authAdvertised;
    if (!authenticate) {
        sendMailFrom();
        return;
    }
    if (!encrypted && !isLoopbackPeer(m_socket->peerAddress())
        && !settingsStore()->value(QLatin1String(plainAuthKey), false).toBool()) {
        failSession(QStringLiteral("Credentials are not sent over an unencrypted connection "
                                   "(the server offers no STARTTLS; settings key %1)")
                        .arg(QLatin1String(plainAuthKey)));
        return;
    }
    writeCommand("AUTH LOGIN\r\n", QStringLiteral("AUTH LOGIN"));
    m_step = Auth;
}

void MailSmtpClient::handleReply(const QString &reply)
{
    m_replyTimer.stop();
    const QString finalLine = parseEndMessage(reply);
    const QString code = finalLine.left(3);
    m_dialogueLog << reply;
    m_dialogueLog << stepLabel(m_step);
    if (m_step == Quit) {
        finishDelivered(code);
        return;
    }
    if (code != expectedCode(m_step)) {
        failSession(QStringLiteral("Unexpected reply in the step %1: %2")
                        .arg(stepLabel(m_step), finalLine));
        return;
    }
    switch (m_step) {
    case Connecting:
        sendEhlo();
        break;
    case Hello:
        afterHello(reply);
        break;
    case StartTls:
        m_dialogueLog << QStringLiteral("Starting TLS");
        m_replyTimer.start(m_replyTimeout);
        m_socket->startClientEncryption();
        break;
    case Auth:
        writeCommand(m_account.user.toUtf8().toBase64() + "\r\n", QStringLiteral("User: ***"));
        m_step = User;
        break;
    case User:
        writeCommand(m_account.pass.toUtf8().toBase64() + "\r\n", QStringLiteral("Pass: ***"));
        m_step = Pass;
        break;
    case Pass:
        sendMailFrom();
        break;
    case FromAndRcptTo:
        if (!m_rcptLeft.isEmpty()) {
            const QString r = m_rcptLeft.takeFirst();
            writeCommand("RCPT TO:<" + r.toUtf8() + ">\r\n", QStringLiteral("RCPT TO:<") + r);
            m_dialogueLog << QStringLiteral("RCPT TO:<") + r;
        } else {
            writeCommand("DATA\r\n", QStringLiteral("Data is emty"));
            m_step = Data;
        }
        break;
    case Data: {
        const QByteArray stuffed = dotStuffed(m_message);
        writeCommand(stuffed + (stuffed.endsWith("\r\n") ? ".\r\n" : "\r\n.\r\n"),
                     QStringLiteral("DataMessages=xxx"));
        m_dialogueLog << QStringLiteral("DataMessages= ") + QString::fromUtf8(m_message);
        m_step = Body;
        break;
    }
    case Body:
        // The server has taken the mail: it is delivered, whatever the end of the dialogue.
        reportOutcome(true, QString());
        writeCommand("QUIT\r\n", QStringLiteral("Quit."));
        m_step = Quit;
        break;
    default:
        break;
    }
}

void MailSmtpClient::writeTranscript()
{
    for (const QString &s : qAsConst(m_dialogueLog))
        mailLine(s);
    mailLine(QStringLiteral("Transmit ******************************"));
    for (const QString &s : qAsConst(m_receivedList))
        mailLine(s);
    mailLine(QStringLiteral("Recive ******************************"));
    for (const QString &s : qAsConst(m_sentList))
        mailLine(s);
}

void MailSmtpClient::finishDelivered(const QString &code)
{
    m_replyTimer.stop();
    writeTranscript();
    mailLine(QStringLiteral("End mail session ok") + code);
    m_step = Idle;
    m_socket->abort();
    startNext();
}

void MailSmtpClient::reportOutcome(bool delivered, const QString &error)
{
    if (m_outcomeReported)
        return;
    m_outcomeReported = true;
    if (m_current.outcome)
        m_current.outcome(delivered, error);
}

void MailSmtpClient::onReplyTimeout()
{
    failSession(QStringLiteral("No reply within %1 ms").arg(m_replyTimeout));
}

void MailSmtpClient::failSession(const QString &reason)
{
    if (m_step == Idle)
        return;
    m_replyTimer.stop();
    if (m_step == Quit) {
        // The mail was taken at the 250 after its body; what goes wrong afterwards is only
        // logged.
        m_dialogueLog << QStringLiteral("After delivery: ") + reason;
        finishDelivered(QString());
        return;
    }
    writeFailureHead();
    m_dialogueLog << reason;
    m_dialogueLog << QStringLiteral("Wrong answer");
    writeTranscript();
    IAlarmPopup *popup = m_ending ? nullptr : alarmPopup();
    if (popup)
        popup->addStandingNotice(mailFailureText(), Qt::black);
    reportOutcome(false, reason);
    m_step = Idle;
    m_socket->abort();
    startNext();
}

void MailSmtpClient::writeFailureHead()
{
    mailLine(QString());
    mailLine(QStringLiteral("----------------------------------"));
    mailLine(QStringLiteral("----------------------------------"));
    mailLine(QString());
}

void MailSmtpClient::finishAtExit(int waitMs)
{
    // The queue goes on meanwhile: a server that answers gets what it can take in time. The
    // end usually runs while the application quits (a queued quit comes in during the
    // wait), which ends every event loop at once and lets none start again; the wait is a
    // loop of its own that only the deadline ends.
    waitWhileQuitting([this] { return isIdle(); }, waitMs);
    const QString reason = QStringLiteral("программа завершена");
    m_ending = true;
    if (m_step != Idle)
        failSession(reason);
    while (!m_queue.isEmpty()) {
        std::unique_ptr<MailQueueEntry> entry(m_queue.takeFirst());
        writeFailureHead();
        mailLine(QStringLiteral("Not sent: ") + entry->recipients.join(QStringLiteral(", ")));
        mailLine(reason);
        mailLine(QStringLiteral("Wrong answer"));
        if (entry->outcome)
            entry->outcome(false, reason);
    }
    m_ending = false;
}

void MailSmtpClient::errorReceived(QAbstractSocket::SocketError error)
{
    const QString text = QStringLiteral("Error received: ") + socketErrorName(int(error));
    mailLine(text);
    if (m_step == Idle)
        return;
    failSession(text);
}

void MailSmtpClient::disconnected()
{
    if (m_step == Quit) {
        finishDelivered(QString());
        return;
    }
    if (m_step == Idle || m_step == Starting)
        return;
    failSession(QStringLiteral("Connection closed by the server"));
}
