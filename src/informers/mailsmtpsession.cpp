/*
 * Runs the SMTP dialogues of one server, one mail at a time, as a state machine driven by socket
 * signals. enqueue and startNext take a mail from the queue, send opens the connection, and
 * readyRead gathers complete replies for handleReply, which checks the code against m_step and
 * writes the next command. A dialogue ends in finishDelivered or endSession; both set m_step to
 * Idle before they abort the socket and start the next mail. A single timer covers the connection
 * and the wait for each reply.
 */
#include "informers/mailsmtpsession.h"

#include "base/debuglog.h"
#include "base/settingsfile.h"
#include "events/alarmpopup.h"
#include "informers/mailsmtpclient.h"

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>

#include <utility>

namespace {

const QString &mailLog()
{
    static const QString name = QStringLiteral("mail");
    return name;
}

// The settings key that lets credentials go over a connection that stays unencrypted to a
// peer that is not on this machine (a relay inside a closed network, say).
const char *plainAuthKey = "Mail/allowPlainTextAuth";

QString stepLabel(MailSmtpSession::Step step)
{
    switch (step) {
    case MailSmtpSession::Connecting:
        return QStringLiteral("Connecting");
    case MailSmtpSession::Hello:
        return QStringLiteral("Hello");
    case MailSmtpSession::StartTls:
        return QStringLiteral("StartTls");
    case MailSmtpSession::Auth:
        return QStringLiteral("Auth");
    case MailSmtpSession::User:
        return QStringLiteral("User");
    case MailSmtpSession::Pass:
        return QStringLiteral("Pass");
    case MailSmtpSession::FromAndRcptTo:
        return QStringLiteral("FromAndRcptTo");
    case MailSmtpSession::Data:
        return QStringLiteral("Data");
    case MailSmtpSession::Body:
        return QStringLiteral("body");
    case MailSmtpSession::Quit:
        return QStringLiteral("Quit");
    default:
        return QString();
    }
}

// The one code that lets a step go on; another code fails the mail. A step stands for the command
// whose reply is awaited, so User expects 334, the prompt for the password, and Pass expects 235.
// Quit needs no entry because handleReply deals with it before comparing.
QString expectedCode(MailSmtpSession::Step step)
{
    switch (step) {
    case MailSmtpSession::Connecting:
        return QStringLiteral("220");
    case MailSmtpSession::Hello:
        return QStringLiteral("250");
    case MailSmtpSession::StartTls:
        return QStringLiteral("220");
    case MailSmtpSession::Auth:
        return QStringLiteral("334");
    case MailSmtpSession::User:
        return QStringLiteral("334");
    case MailSmtpSession::Pass:
        return QStringLiteral("235");
    case MailSmtpSession::FromAndRcptTo:
        return QStringLiteral("250");
    case MailSmtpSession::Data:
        return QStringLiteral("354");
    case MailSmtpSession::Body:
        return QStringLiteral("250");
    default:
        return QString();
    }
}

bool isLoopbackPeer(const QHostAddress &peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).isLoopback() : peer.isLoopback();
}

} // namespace

void MailSmtpSession::logLine(const QString &text)
{
    writeDebugLog(text, mailLog(), 0);
}

QString MailSmtpSession::failureText()
{
    // Below "Logs_<database>", in the user's data folder when the program's own cannot be
    // written.
    return QStringLiteral("Ошибка отправки письма. Проверьте папку ")
        + QDir::toNativeSeparators(QDir::cleanPath(debugLogFolder(mailLog())));
}

void MailSmtpSession::writeFailureHead()
{
    logLine(QString());
    logLine(QStringLiteral("----------------------------------"));
    logLine(QStringLiteral("----------------------------------"));
    logLine(QString());
}

// Finds the line that closes a reply: a space after the three-digit code ends it, a hyphen
// announces more lines. "250-mx" gives an empty result, and once "250 AUTH LOGIN" has followed,
// that line is returned.
QString MailSmtpSession::finalLine(const QString &text)
{
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        if (line.size() >= 4 && line.at(3) == QLatin1Char(' '))
            return line;
    }
    return QString();
}

// Compares whole words, case included, after splitting at hyphens and spaces: "250-AUTH LOGIN
// PLAIN" yields 250, AUTH, LOGIN and PLAIN, so AUTH is found, while "AUTH=LOGIN" is not a match.
bool MailSmtpSession::replyHasWord(const QString &text, const QString &word)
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

// The client is the Qt parent and so deletes the session. Socket and session live in one thread,
// so the slots run directly inside socket calls: abort() can enter disconnected() before it
// returns, which is why m_step is set before it.
MailSmtpSession::MailSmtpSession(const QString &server, const QNetworkProxy &proxy,
                                 MailSmtpClient *client)
    : QObject(client), m_client(client), m_server(server)
{
    m_socket = new QSslSocket(this);
    m_socket->setProxy(proxy);
    connect(m_socket, &QSslSocket::readyRead, this, &MailSmtpSession::readyRead,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::connected, this, &MailSmtpSession::connected,
            Qt::UniqueConnection);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &MailSmtpSession::errorReceived,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::stateChanged, this, &MailSmtpSession::stateChanged,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::disconnected, this, &MailSmtpSession::disconnected,
            Qt::UniqueConnection);
    connect(m_socket, &QSslSocket::encrypted, this, &MailSmtpSession::encripted,
            Qt::UniqueConnection);
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            &MailSmtpSession::onSslErrors);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &MailSmtpSession::onReplyTimeout);
}

MailSmtpSession::~MailSmtpSession()
{
    qDeleteAll(m_queue);
    m_queue.clear();
}

// The queue takes over the entry as a raw pointer; startNext, failQueued or the destructor frees
// it. While a dialogue runs the mail just waits, and the end of that dialogue starts it.
void MailSmtpSession::enqueue(std::unique_ptr<MailQueueEntry> entry)
{
    m_queue.append(entry.release());
    if (m_step == Idle)
        startNext();
}

void MailSmtpSession::startNext()
{
    if (m_step != Idle || m_queue.isEmpty() || m_ending)
        return;
    // Set before the timer is started, so that a mail queued during the 100 ms only joins the
    // queue and does not start a second dialogue.
    m_step = Starting;
    MailQueueEntry *next = m_queue.takeFirst();
    m_current = std::move(*next);
    delete next;
    QTimer::singleShot(100, this, &MailSmtpSession::send);
}

void MailSmtpSession::armReplyTimer()
{
    m_replyTimer.start(m_client->replyTimeout());
}

void MailSmtpSession::send()
{
    // The dialogue may have been ended during the 100 ms, for instance by finishAtExit; the timer
    // then finds another step and does nothing.
    if (m_step != Starting)
        return;
    // The session is reused from mail to mail. The failure just below already writes the
    // transcript and reports the outcome, so the state of the previous dialogue must be gone by
    // then.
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
    armReplyTimer();
    if (m_account.useSsl)
        m_socket->connectToHostEncrypted(m_account.address, quint16(m_account.port));
    else
        m_socket->connectToHost(m_account.address, quint16(m_account.port));
    qDebug("MailSmtpClient::send()---");
}

void MailSmtpSession::stateChanged(QAbstractSocket::SocketState) { }

// Comes when the TCP connection stands, with implicit TLS still before the handshake. From here
// the timer measures the wait for the greeting, which is the 220 expected in Connecting.
void MailSmtpSession::connected()
{
    m_dialogueLog << QStringLiteral("Connected");
    if (m_step != Starting)
        return;
    m_step = Connecting;
    armReplyTimer();
}

void MailSmtpSession::encripted()
{
    m_dialogueLog << QStringLiteral("Encripted");
    // With implicit TLS the step is not StartTls, and the greeting is simply awaited. After
    // STARTTLS the server must be asked again, as what it offered before encryption no longer
    // counts.
    if (m_step == StartTls) {
        m_startTlsDone = true;
        sendEhlo();
    }
}

// Only notes the errors for the transcript. As they are not ignored, Qt gives up the handshake and
// the mail fails through errorReceived.
void MailSmtpSession::onSslErrors(const QList<QSslError> &errors)
{
    for (const QSslError &e : errors)
        m_dialogueLog << QStringLiteral("TLS error: ") + e.errorString();
}

void MailSmtpSession::readyRead()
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
        // A reply of several lines is collected until its closing line is there; handleReply thus
        // sees, for example, the whole list of extensions after EHLO at once.
        if (finalLine(m_pendingReply).isEmpty())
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

// The transcript gets sentLabel and not the line itself, so a command that carries credentials
// must be given a masked label. The timer starts anew with each command.
void MailSmtpSession::writeCommand(const QByteArray &line, const QString &sentLabel)
{
    m_socket->write(line);
    m_socket->flush();
    m_sentList << sentLabel;
    armReplyTimer();
}

void MailSmtpSession::sendEhlo()
{
    writeCommand("EHLO localhost\r\n", QStringLiteral("EHLO localhost"));
    m_authAdvertised = false;
    m_startTlsAdvertised = false;
    m_step = Hello;
}

// The account was read when the dialogue started and may differ from the one the mail was built
// with, so its sender is checked again before it goes into a command.
void MailSmtpSession::sendMailFrom()
{
    const MailAddress sender = MailSmtpClient::parseAddress(m_account.from);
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

// Chooses what follows EHLO: STARTTLS if it is offered and the connection is still plain, else
// AUTH LOGIN, else MAIL FROM. After STARTTLS a second EHLO leads back here, now encrypted, and the
// choice falls between the last two.
void MailSmtpSession::afterHello(const QString &reply)
{
    m_authAdvertised = replyHasWord(reply, QStringLiteral("AUTH"));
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
    // A plain connection carries the credentials only to a peer on this machine or when the
    // setting allows it, which it does not by default. Base64 in AUTH LOGIN is an encoding and
    // hides nothing.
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

void MailSmtpSession::handleReply(const QString &reply)
{
    m_replyTimer.stop();
    const QString last = finalLine(reply);
    const QString code = last.left(3);
    m_dialogueLog << reply;
    m_dialogueLog << stepLabel(m_step);
    // The mail was accepted before QUIT was sent, so whatever code answers it ends the dialogue as
    // delivered.
    if (m_step == Quit) {
        finishDelivered(code);
        return;
    }
    if (code != expectedCode(m_step)) {
        failSession(
            QStringLiteral("Unexpected reply in the step %1: %2").arg(stepLabel(m_step), last));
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
        armReplyTimer();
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
        // MAIL FROM and the RCPT TO commands share this step. With two recipients there are three
        // 250 replies: the first sends RCPT for a, the second for b, and the third finds the list
        // empty and sends DATA. A refused recipient fails the mail for the others too.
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
        // The periods are doubled before the end mark is added, or the mark itself would be
        // doubled. "Hi" and "Hi\r\n" both go out as "Hi\r\n.\r\n", so a text that already ends its
        // line gets no extra blank one.
        const QByteArray stuffed = MailSmtpClient::dotStuffed(m_message);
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

void MailSmtpSession::writeTranscript()
{
    for (const QString &s : qAsConst(m_dialogueLog))
        logLine(s);
    logLine(QStringLiteral("Transmit ******************************"));
    for (const QString &s : qAsConst(m_receivedList))
        logLine(s);
    logLine(QStringLiteral("Recive ******************************"));
    for (const QString &s : qAsConst(m_sentList))
        logLine(s);
}

// Reached from Quit by the server's reply, a closed connection, an error or a timeout. The outcome
// was already reported at the 250 after the body, so this only logs and makes way for the next
// mail.
void MailSmtpSession::finishDelivered(const QString &code)
{
    m_replyTimer.stop();
    writeTranscript();
    logLine(QStringLiteral("End mail session ok") + code);
    m_step = Idle;
    m_socket->abort();
    startNext();
}

void MailSmtpSession::reportOutcome(bool delivered, const QString &error)
{
    // The first report stands: a mail reported as delivered cannot turn into a failure later in
    // its dialogue.
    if (m_outcomeReported)
        return;
    m_outcomeReported = true;
    if (m_current.outcome)
        m_current.outcome(delivered, error);
}

void MailSmtpSession::onReplyTimeout()
{
    // A server that has let one reply time out is taken for silent: the mails queued behind
    // for it would each wait out the same time.
    endSession(QStringLiteral("No reply within %1 ms").arg(m_client->replyTimeout()), true);
}

void MailSmtpSession::failSession(const QString &reason)
{
    endSession(reason, false);
}

// The common end of a failed dialogue. In Idle it does nothing, so a second signal about the same
// broken connection is harmless once the first has been handled.
void MailSmtpSession::endSession(const QString &reason, bool serverSilent)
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
        popup->addStandingNotice(failureText(), Qt::black);
    // Reported while m_step is not yet Idle: a mail that the handler queues for this server then
    // only joins the queue, and its start is left to startNext below, after the old connection has
    // been aborted.
    reportOutcome(false, reason);
    // With the default limit of 120000 ms, five waiting mails would otherwise take another ten
    // minutes to fail one after the other.
    if (serverSilent)
        failQueued(reason);
    m_step = Idle;
    m_socket->abort();
    startNext();
}

void MailSmtpSession::failQueued(const QString &reason)
{
    // Taken out first: an outcome handler may queue a mail for this server again, which
    // then gets a dialogue of its own.
    const QList<MailQueueEntry *> left = std::exchange(m_queue, {});
    for (MailQueueEntry *raw : left) {
        std::unique_ptr<MailQueueEntry> entry(raw);
        writeFailureHead();
        logLine(QStringLiteral("Not sent: ") + entry->recipients.join(QStringLiteral(", ")));
        logLine(reason);
        logLine(QStringLiteral("Wrong answer"));
        if (entry->outcome)
            entry->outcome(false, reason);
    }
}

// Fails the running mail and then the queue without starting another dialogue: m_ending holds back
// startNext, and also the pop-up in endSession. The flag is cleared at the end, so a mail queued
// later is handled as usual.
void MailSmtpSession::finishAtExit(const QString &notSent, const QString &unconfirmed)
{
    m_ending = true;
    if (m_step != Idle) {
        // The text has gone out once the body step waits for its 250: the server may have
        // taken it.
        failSession(m_step == Body ? unconfirmed : notSent);
    }
    // Repeated because an outcome handler may queue a new mail while failQueued runs; with
    // m_ending set it stays in the queue and is failed in the next round.
    while (!m_queue.isEmpty())
        failQueued(notSent);
    m_ending = false;
}

void MailSmtpSession::errorReceived(QAbstractSocket::SocketError error)
{
    const QString text
        = QStringLiteral("Error received: ") + MailSmtpClient::socketErrorName(int(error));
    logLine(text);
    // An error outside a dialogue is logged but has no mail to fail. In Quit, failSession still
    // ends the mail as delivered.
    if (m_step == Idle)
        return;
    failSession(text);
}

void MailSmtpSession::disconnected()
{
    if (m_step == Quit) {
        finishDelivered(QString());
        return;
    }
    // In these steps no SMTP exchange is under way: the signal comes from an old connection, such
    // as one aborted in send, and must not fail the mail that is about to start.
    if (m_step == Idle || m_step == Starting)
        return;
    failSession(QStringLiteral("Connection closed by the server"));
}
