/*
 * Serves GSM modems that dial in: it listens on the registered ports, challenges each accepted
 * socket, checks the encrypted serial number and passes the socket to the transport registered for
 * it. The path runs from newInputConnect() through answerAuthParse() and checkAnswer() to
 * handOver() or refuse(). Two tables carry the state: servers holds the registrations by port and
 * serial number, and waitingSockets holds the sockets still being checked. A socket has to leave
 * waitingSockets and lose its connections to the dispatcher before a transport uses it. A
 * repeating timer closes silent sockets and runs only while some are waiting.
 */
#include "polling/gsmdispatch.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "events/logprocessor.h"
#include "polling/aes256.h"
#include "polling/gsmphysicalcomm.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int firstChallengeByte = 33; // "!"
// The last character is 33 + 93 - 1 = 125. makeChallenge() derives its rejection limit from this
// size, so the two stay in step when it changes.
constexpr int challengeAlphabet = 93; // "!" to "}"
constexpr int largestPort = 65535;

GsmDispatch *theDispatch = nullptr;

void writeGsmLog(const QString &line)
{
    writeDebugLog(line, GsmDispatch::logName(), 0);
}

// Peers of a dual-stack server come as ::ffff:a.b.c.d; logs show a.b.c.d.
QString peerText(const QAbstractSocket *socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isV4 = false;
    // isV4 becomes true for a plain IPv4 address and for a mapped one; an IPv6 peer keeps its own
    // text. admit() compares this text to count the waiting sockets of one peer, so one address
    // must give one spelling.
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// Text that came from a peer, with everything but printable ASCII written as \xHH, so that
// it cannot forge or break log lines.
QString escapedForLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        // The backslash is doubled so that a peer sending the four characters \x0a can be told
        // from a peer sending a real line feed, which comes out as \x0a.
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u >= 0x20 && u < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The port is the local one, the server port the modem called, not the peer's own source port.
QString fromPeer(const QString &peer, quint16 localPort)
{
    return QStringLiteral("%1:%2").arg(peer).arg(localPort);
}

void authError(const QString &peer, quint16 localPort)
{
    writeDebugLogAndQt(QStringLiteral("Auth Error from ") + fromPeer(peer, localPort),
                       GsmDispatch::logName(), logCategoryWarning());
}

// Used for two outcomes of checkAnswer(): text that is no serial number, and a well-formed one
// with no transport on the port. In the first case the text is whatever the decryption gave, hence
// the escaping.
void badSerialNumber(const QString &text, const QString &peer, quint16 localPort)
{
    // One arg() call: a placeholder in the modem's text is not filled in.
    writeGsmLog(QStringLiteral("Bad GSM modem Serial Number: %1 from IP %2:%3 already registered.")
                    .arg(escapedForLog(text), peer, QString::number(localPort)));
}

} // namespace

GsmDispatch *GsmDispatch::instance()
{
    // Created at first use and without a lock, so calls belong on one thread.
    if (!theDispatch) {
        theDispatch = new GsmDispatch;
        // The servers and sockets go while the application object still exists.
        qAddPostRoutine([] {
            delete theDispatch;
            theDispatch = nullptr;
        });
    }
    return theDispatch;
}

GsmDispatch::GsmDispatch() = default;

GsmDispatch::~GsmDispatch()
{
    // Waiting sockets are children of their server and die with it below. Cutting their signals
    // first keeps a disconnected() emitted during that from running answerAuthDisconnected() on a
    // half-destroyed dispatcher. Sockets handed over were reparented to their transport and are
    // not touched here.
    for (auto it = waitingSockets.begin(); it != waitingSockets.end(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    for (SGsmServer &record : servers)
        delete record.server;
}

QString GsmDispatch::logName()
{
    return QStringLiteral("Gsm");
}

QByteArray GsmDispatch::helloPrefix()
{
    return QByteArrayLiteral("who is it");
}

void GsmDispatch::setHelloWaitTiming(int checkInterval, int limit)
{
    // An interval of 0 would make the timer fire on every pass of the event loop, so 1 ms is the
    // floor. A negative limit would put the deadline in the future and close sockets at their
    // first check.
    checkIntervalMs = qMax(1, checkInterval);
    limitSeconds = qMax(0, limit);
    if (helloWaitTimer)
        helloWaitTimer->setInterval(checkIntervalMs);
}

bool GsmDispatch::isValidSerialNumber(const QString &text)
{
    // Lower-case digits fail here; serialNumberText() upper-cases before this test, so a modem may
    // send either case.
    static const QString digits = QStringLiteral("0123456789ABCDEF");
    if (text.size() != 11)
        return false;
    for (QChar c : text) {
        if (!digits.contains(c))
            return false;
    }
    return true;
}

QString GsmDispatch::serialNumberText(const QByteArray &plaintext)
{
    // Eleven digits leave five bytes of the 16-byte block. With a NUL after the digits, end stops
    // at 11 and the filling behind it is ignored; with no terminator the whole block becomes text
    // and fails the length check later.
    int end = 0;
    while (end < plaintext.size()) {
        const char c = plaintext.at(end);
        if (c == '\0' || c == '\n' || c == '\r')
            break;
        ++end;
    }
    return QString::fromLatin1(plaintext.constData(), end).toUpper().trimmed();
}

QString GsmDispatch::decryptAnswer(const QByteArray &challenge, const QByteArray &modemKey,
                                   const QByteArray &answer)
{
    // Wrong lengths give an empty text, which isValidSerialNumber() rejects, so a modem key of the
    // wrong size ends in a refusal. AES-256 takes 32 bytes: 16 of challenge, then 16 of modem key.
    if (challenge.size() != challengeLength
        || modemKey.size() != Aes256::keyLength - challengeLength || answer.size() != answerLength)
        return QString();
    QByteArray key = challenge + modemKey;
    Aes256 aes(key);
    // The concatenation has its own buffer, so wiping it leaves the caller's modem key intact. It
    // comes before the decryption and therefore relies on the constructor having taken the key in
    // already.
    key.fill('\0');
    QByteArray plain = aes.cbcDecrypt(answer);
    const QString text = serialNumberText(plain);
    plain.fill('\0');
    return text;
}

QByteArray GsmDispatch::makeChallenge()
{
    // Bytes at or above the largest multiple of the alphabet size would favour the first
    // characters; they are drawn again.
    constexpr int unbiasedLimit = 256 - 256 % challengeAlphabet;
    // 256 % 93 is 70, so the limit is 186, exactly two rounds of the alphabet. Byte 185 gives 33 +
    // 92 = 125, while bytes 186 to 255 are skipped.
    QRandomGenerator *random = QRandomGenerator::system();
    QByteArray challenge;
    challenge.reserve(challengeLength);
    while (challenge.size() < challengeLength) {
        quint32 word = random->generate();
        // One 32-bit word supplies up to four candidate bytes, lowest first. Rejected ones add
        // nothing, so the outer loop draws further words until 16 characters are there.
        for (int i = 0; i < 4 && challenge.size() < challengeLength; ++i, word >>= 8) {
            const int byte = int(word & 0xFF);
            if (byte < unbiasedLimit)
                challenge.append(char(firstChallengeByte + byte % challengeAlphabet));
        }
    }
    return challenge;
}

QStringList &GsmDispatch::getSerialNumberList()
{
    return serialNumbers;
}

// ---------------------------------------------------------------------------------------------
// Registrations

bool GsmDispatch::registerComm(const QString &serialNumber, int port, GsmPhysicalComm *comm)
{
    // Both early exits leave existing registrations as they are, even those the transport holds
    // under other settings.
    if (!comm)
        return false;
    if (port < 1 || port > largestPort) {
        writeGsmLog(QStringLiteral("GSM server is not started port=%1").arg(port));
        return false;
    }
    // registeredComm() normalises in the same way; the two must agree or a modem would not find
    // its transport.
    const QString serial = serialNumber.trimmed().toUpper();
    forgetGoneComms();

    // A transport follows its connection: a changed serial number or port moves it.
    for (auto server = servers.begin(); server != servers.end(); ++server) {
        QHash<QString, SGsmModem> &modems = server->modems;
        for (auto it = modems.begin(); it != modems.end();) {
            // The entry being registered is tested first and never reaches drop(), so a transport
            // that opens again with the same settings keeps its place as holder or in the queue.
            // Elsewhere drop() promotes the next transport, and an entry left empty is erased.
            if ((server.key() != port || it.key() != serial) && it->drop(comm))
                it = modems.erase(it);
            else
                ++it;
        }
    }
    // Qt clears the QPointers to an object before it emits destroyed(), so forgetGoneComms()
    // already sees null and can drop the entry. The connection is unique because this runs again
    // at each registration.
    connect(comm, &QObject::destroyed, this, &GsmDispatch::forgetGoneComms, Qt::UniqueConnection);

    // Creates the record for a new port. When listening fails below, the registration stays
    // although the result is false, and the next call tries the same port again.
    SGsmServer &record = servers[port];
    // The first live transport of a serial number keeps it; later ones stand by in order.
    SGsmModem &modem = record.modems[serial];
    if (!modem.comm)
        modem.comm = comm;
    else if (modem.comm != comm && !modem.standby.contains(comm))
        modem.standby.append(comm);
    if (record.server && record.server->isListening())
        return true;
    return listen(record, port);
}

bool GsmDispatch::listen(SGsmServer &record, int port)
{
    // The server object is made once per port and kept after a failed attempt, so a retry reuses
    // it and does not connect its signal twice. It has no parent; the destructor deletes it.
    if (!record.server) {
        record.server = new QTcpServer;
        connect(record.server, &QTcpServer::newConnection, this, &GsmDispatch::newInputConnect,
                Qt::UniqueConnection);
    }
    const bool listening = record.server->listen(QHostAddress::Any, quint16(port));
    writeGsmLog((listening ? QStringLiteral("GSM server is started port=")
                           : QStringLiteral("GSM server is not started port="))
                + QString::number(port));
    return listening;
}

bool SGsmModem::drop(const GsmPhysicalComm *transport)
{
    // Runs backwards so that a removal does not shift entries still to be visited. Gone transports
    // are cleared here too, so the one promoted below is live. With holder A and standby B, gone,
    // C, dropping A makes B the holder and leaves C waiting.
    for (int i = standby.size() - 1; i >= 0; --i) {
        if (!standby.at(i) || standby.at(i) == transport)
            standby.removeAt(i);
    }
    if (!comm || comm == transport)
        comm = standby.isEmpty() ? nullptr : standby.takeFirst();
    return !comm;
}

void GsmDispatch::unregisterComm(GsmPhysicalComm *comm)
{
    // The server record stays when its last modem goes, and the port keeps listening; modems that
    // call are then refused for want of a transport.
    for (SGsmServer &record : servers) {
        for (auto it = record.modems.begin(); it != record.modems.end();) {
            if (it->drop(comm))
                it = record.modems.erase(it);
            else
                ++it;
        }
    }
}

void GsmDispatch::forgetGoneComms()
{
    // Null matches no live transport, so drop() removes just the entries whose guarded pointer has
    // become null.
    unregisterComm(nullptr);
}

GsmPhysicalComm *GsmDispatch::registeredComm(const QString &serialNumber, int port) const
{
    const auto server = servers.constFind(port);
    if (server == servers.constEnd())
        return nullptr;
    // An unknown serial number yields a default entry with a null transport, so no separate test
    // is needed.
    return server->modems.value(serialNumber.trimmed().toUpper()).comm.data();
}

bool GsmDispatch::isListening(int port) const
{
    const auto server = servers.constFind(port);
    return server != servers.constEnd() && server->server && server->server->isListening();
}

// ---------------------------------------------------------------------------------------------
// The dialogue

void GsmDispatch::newInputConnect()
{
    auto *server = qobject_cast<QTcpServer *>(sender());
    if (!server)
        return;
    // One signal can stand for several connections, so the queue is emptied. A refused socket must
    // not end the loop, or those behind it would wait for the next signal.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QString peer = peerText(socket);
        if (!admit(socket, peer)) {
            socket->abort();
            // The server is the socket's parent and would otherwise keep the closed object until
            // the server itself is deleted.
            socket->deleteLater();
            continue;
        }

        SGsmWaitAuth wait;
        wait.connectedAt = clockNow();
        wait.challenge = makeChallenge();
        wait.peer = peer;
        const QByteArray hello = helloPrefix() + wait.challenge;
        // The entry is stored before the signals are connected and the hello goes out, because the
        // slots look the socket up here and treat an unknown one as an error.
        waitingSockets.insert(socket, wait);

        if (!helloWaitTimer) {
            helloWaitTimer = new QTimer(this);
            connect(helloWaitTimer, &QTimer::timeout, this,
                    &GsmDispatch::connectHelloWaitAnswerTimer, Qt::UniqueConnection);
        }
        // connectHelloWaitAnswerTimer() stops the timer when nobody is waiting, so the next
        // accepted socket has to start it again. A running timer is left alone; restarting it at
        // each call could postpone the check again and again.
        if (!helloWaitTimer->isActive())
            helloWaitTimer->start(checkIntervalMs);

        connect(socket, &QTcpSocket::readyRead, this, &GsmDispatch::answerAuthParse,
                Qt::UniqueConnection);
        connect(socket, &QTcpSocket::disconnected, this, &GsmDispatch::answerAuthDisconnected,
                Qt::UniqueConnection);
        // The hello is 25 bytes: 9 of prefix and 16 of challenge.
        socket->write(hello);
        socket->flush();
    }
}

// Whether the socket may wait for its answer; logs why not.
bool GsmDispatch::admit(QTcpSocket *socket, const QString &peer)
{
    const QString from = fromPeer(peer, socket->localPort());
    if (DeploymentSecrets::modemKey().isEmpty()) {
        writeGsmLog(
            QStringLiteral("GSM modem from IP %1 refused: no modem key configured").arg(from));
        return false;
    }
    // Counts only sockets still waiting; those handed over no longer weigh. The new socket is not
    // in the table yet, so with 16 from one peer waiting the seventeenth is refused.
    int fromSamePeer = 0;
    for (const SGsmWaitAuth &wait : qAsConst(waitingSockets)) {
        if (wait.peer == peer)
            ++fromSamePeer;
    }
    if (waitingSockets.size() >= maxWaitingSockets || fromSamePeer >= maxWaitingPerPeer) {
        writeGsmLog(QStringLiteral("GSM modem from IP %1 refused: too many modems waiting for "
                                   "authentication")
                        .arg(from));
        return false;
    }
    return true;
}

void GsmDispatch::answerAuthParse()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const auto it = waitingSockets.find(socket);
    if (it == waitingSockets.end()) {
        authError(peerText(socket), socket->localPort());
        socket->close();
        return;
    }
    // A modem may send its answer in several segments; it is taken once it is whole. More
    // than one block is no answer.
    const QByteArray received = socket->readAll();
    // Ten bytes followed by six make a whole answer; ten followed by seven make 17 and are
    // refused. The test precedes the append, so the stored answer never exceeds one block.
    if (it->answer.size() + received.size() > answerLength) {
        authError(it->peer, socket->localPort());
        refuse(socket);
        return;
    }
    it->answer += received;
    // checkAnswer() removes the table entry whichever way it ends, so neither the iterator nor the
    // entry may be used after this call.
    if (it->answer.size() == answerLength)
        checkAnswer(socket, *it);
}

void GsmDispatch::checkAnswer(QTcpSocket *socket, SGsmWaitAuth &wait)
{
    const quint16 localPort = socket->localPort();
    // Copied, because wait lives inside waitingSockets and is gone once refuse() or handOver() has
    // removed it.
    const QString peer = wait.peer;
    const QByteArray modemKey = DeploymentSecrets::modemKey();
    // Asked again although admit() checked it: the key is read afresh for the answer and may have
    // been emptied since the hello.
    if (modemKey.isEmpty()) {
        writeGsmLog(QStringLiteral("GSM modem from IP %1 refused: no modem key configured")
                        .arg(fromPeer(peer, localPort)));
        refuse(socket);
        return;
    }
    // There is no separate signature. A wrong key decrypts to other bytes, and the strict format
    // of the serial number is what tells that apart from a proper answer.
    const QString text = decryptAnswer(wait.challenge, modemKey, wait.answer);
    if (!isValidSerialNumber(text)) {
        badSerialNumber(text, peer, localPort);
        refuse(socket);
        return;
    }
    writeGsmLog(QStringLiteral("GSM modem Serial Number: %1 from IP %2:%3 IS Valid.")
                    .arg(text, peer, QString::number(localPort)));
    // Listed before the transport is looked up, so that a modem nobody has registered yet still
    // appears in the list.
    if (!serialNumbers.contains(text))
        serialNumbers.append(text);

    GsmPhysicalComm *comm = registeredComm(text, localPort);
    if (!comm) {
        badSerialNumber(text, peer, localPort);
        refuse(socket);
        return;
    }
    handOver(socket, comm, text, peer);
}

void GsmDispatch::handOver(QTcpSocket *socket, GsmPhysicalComm *comm, const QString &serialNumber,
                           const QString &peer)
{
    // Both steps come before the transport gets the socket. With readyRead still connected, the
    // modem's first Modbus answer would reach answerAuthParse(), which closes sockets it does not
    // find waiting.
    waitingSockets.remove(socket);
    disconnect(socket, nullptr, this, nullptr);

    // Whoever holds the modem key can claim any serial number: a take-over of a live link is
    // worth a line with both ends.
    if (QTcpSocket *old = comm->socket(); old && old->state() == QAbstractSocket::ConnectedState) {
        writeDebugLogAndQt(QStringLiteral("GSM modem Serial Number: %1 from IP %2:%3 replaces the "
                                          "link from IP %4:%5")
                               .arg(serialNumber, peer, QString::number(socket->localPort()),
                                    peerText(old), QString::number(old->peerPort())),
                           logName(), logCategoryWarning());
        // The operator sees it in the event journal too, not only in the debug log.
        QJsonObject args;
        // The keys must match the placeholders in the message below.
        args.insert(QStringLiteral("SerialNumber"), serialNumber);
        args.insert(QStringLiteral("NewAddress"), peer);
        args.insert(QStringLiteral("OldAddress"), peerText(old));
        logProcessor.addLog(0,
                            QStringLiteral("Модем GSM %{SerialNumber}% с адреса %{NewAddress}% "
                                           "заменил связь с адреса %{OldAddress}%"),
                            args, nullptr, QStringLiteral("warning"));
    }

    // Closing the old socket inside setSocket() reports a disconnect, and whoever hears it may
    // delete the transport. The guard is then null and comm must not be touched.
    const QPointer<GsmPhysicalComm> guard(comm);
    comm->setSocket(socket);
    if (!guard)
        return;
    // The socket is connected already: no state change will say so.
    comm->markConnected();
    emit comm->connectEvent();
}

// Closes a waiting socket and forgets it, also when closing emits no disconnected().
void GsmDispatch::refuse(QTcpSocket *socket)
{
    socket->close();
    // close() can emit disconnected() at once, in which case answerAuthDisconnected() has already
    // removed the entry and scheduled the deletion. A count of 0 tells this, and the clean-up is
    // not repeated.
    if (waitingSockets.remove(socket) > 0) {
        disconnect(socket, nullptr, this, nullptr);
        socket->deleteLater();
    }
}

void GsmDispatch::answerAuthDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    // Also reached for a socket that is no longer in the table, where the removal does nothing.
    // deleteLater() is needed because the socket is still emitting the signal being handled.
    waitingSockets.remove(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void GsmDispatch::connectHelloWaitAnswerTimer()
{
    const QDateTime now = clockNow();
    qCDebug(logCategoryInfo()).noquote()
        << QStringLiteral(" GsmDispatch::connectHelloWaitAnswerTimer()+++ ")
            + now.toString(QStringLiteral("hh:mm:ss.zzz"));
    const qint64 deadline = now.toSecsSinceEpoch() - limitSeconds;
    QList<QTcpSocket *> silent;
    for (auto it = waitingSockets.cbegin(); it != waitingSockets.cend(); ++it) {
        // The time counts from the connection, not from the last byte, so a partial answer buys no
        // delay. With a limit of 10, a socket accepted in second 100 is closed at the first check
        // in second 111 or later.
        if (it->connectedAt.toSecsSinceEpoch() < deadline) {
            qCDebug(logCategoryInfo()).noquote()
                << QStringLiteral(" GsmDispatch::connectHelloWaitAnswerTimer() LONG TIME NOT "
                                  "CONNECT");
            silent.append(it.key());
        }
    }
    // Done after the walk, since refuse() removes entries from the table and would invalidate the
    // iterator.
    for (QTcpSocket *socket : qAsConst(silent))
        refuse(socket);
    if (waitingSockets.isEmpty())
        helloWaitTimer->stop();
    qCDebug(logCategoryInfo()).noquote()
        << QStringLiteral(" GsmDispatch::connectHelloWaitAnswerTimer()---");
}
