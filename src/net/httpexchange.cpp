/*
 * Carries out one HTTP/1.1 request on a fresh socket and reads its answer piece by piece. start()
 * goes through begin(), which picks the route, builds the bytes of the request and opens the
 * connection; onConnected() writes them once. Incoming bytes gather in buffer, and parse() moves
 * through the stages of the answer, keeping its place between reads. A whole answer, a malformed
 * one, a closed connection, the time-out and abort() all end in finish(), whose done flag lets
 * just the first of them count.
 */
#include "net/httpexchange.h"

#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Bounds a single line of the answer (status, header, chunk size), so a peer that never sends a
// line end cannot grow the buffer without limit.
constexpr int maxLineBytes = 64 * 1024;
constexpr int maxHeaderCount = 200;

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// Whole seconds read as seconds, anything else as milliseconds: 30000 gives "30 с", 1500 gives
// "1500 мс".
QString durationText(int ms)
{
    if (ms >= 1000 && ms % 1000 == 0)
        return QStringLiteral("%1 с").arg(ms / 1000);
    return QStringLiteral("%1 мс").arg(ms);
}

} // namespace

HttpExchange::HttpExchange(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &HttpExchange::onTimeout);
}

HttpExchange::~HttpExchange()
{
    // The signals are cut before the abort, because abort() can emit disconnected() and would call
    // into an object that is being destroyed. No finished() is emitted from here.
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

QString HttpExchange::statusText() const
{
    if (statusCode <= 0)
        return QString();
    QString text = QStringLiteral("HTTP %1").arg(statusCode);
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(reason);
    return text;
}

// A missing header gives a null array; headersComplete() relies on that to tell an absent
// Content-Length from one with a value.
QByteArray HttpExchange::header(const QByteArray &name) const
{
    for (const auto &pair : answerHeaders) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

QByteArray HttpExchange::requestBytes(const Request &request, bool absoluteTarget)
{
    QUrl url = request.url;
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    // The absolute form keeps scheme and host for a caching proxy, the other form only path and
    // query. Neither carries the user name and password of the URL, nor the fragment.
    QByteArray target = absoluteTarget
        ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!absoluteTarget && !target.startsWith('/'))
        target.prepend('/');

    // The fully encoded host is plain ASCII even for an international name, so toLatin1() loses
    // nothing.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 host without its brackets. They are put back so that the port stays
    // distinct: "::1" with port 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    if (port != defaultPort)
        host += ':' + QByteArray::number(port);

    const QByteArray method = request.method.toUpper();
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\n";
    bytes += "Host: " + host + "\r\n";
    for (const auto &pair : request.headers) {
        // A header line is the program's own; one that would break the request is left out.
        if (pair.first.isEmpty() || hasLineBreak(pair.first) || hasLineBreak(pair.second))
            continue;
        bytes += pair.first + ": " + pair.second + "\r\n";
    }
    // POST, PUT and PATCH state their length even when the body is empty, so the peer sees
    // "Content-Length: 0" and does not wait for more.
    if (!request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

void HttpExchange::start(const Request &request)
{
    // The second condition makes the object single-use: a finished exchange keeps its result and
    // is not started again.
    if (running || done)
        return;
    running = true;
    // Set only around begin(); finish() looks at it to decide whether finished() is emitted at
    // once or from the event loop.
    starting = true;
    begin(request);
    starting = false;
}

void HttpExchange::begin(const Request &request)
{
    // A time-out of zero or less becomes 1 ms.
    timeout = qMax(1, request.timeoutMs);
    // Remembered for headersComplete(): an answer to HEAD may state a Content-Length, yet no body
    // follows it.
    headRequest = request.method.toUpper() == "HEAD";
    const QString scheme = request.url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    // Fails before a socket exists, which is why finish() must cope with a null socket.
    if ((scheme != QLatin1String("http") && !tls) || request.url.host().isEmpty()) {
        finish(Failure::Connection, QStringLiteral("Адрес не поддерживается"));
        return;
    }

    QNetworkProxy proxy = request.proxy;
    QString host = request.url.host();
    quint16 port = quint16(request.url.port(tls ? 443 : 80));
    // A copy, so that the proxy's authorization header can be added without touching the caller's
    // request.
    Request sent = request;
    if (proxy.type() == QNetworkProxy::HttpCachingProxy) {
        if (tls) {
            // TLS cannot be cached on the way, so the same proxy is used as a CONNECT tunnel
            // instead.
            proxy.setType(QNetworkProxy::HttpProxy);
        } else {
            // A caching proxy takes the request itself, by its absolute address.
            viaCachingProxy = true;
            // Only the connection goes to the proxy. The URL in sent is unchanged, so the request
            // line and Host still name the real server.
            host = proxy.hostName();
            port = proxy.port();
            if (!proxy.user().isEmpty())
                sent.headers.append({"Proxy-Authorization",
                                     "Basic "
                                         + (proxy.user() + QLatin1Char(':') + proxy.password())
                                               .toUtf8()
                                               .toBase64()});
            // The socket now connects to the proxy as its plain peer; leaving the proxy set would
            // route the connection through it a second time.
            proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        }
    }
    wire = requestBytes(sent, viaCachingProxy);

    socket = new QSslSocket(this);
    socket->setProxy(proxy);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::onSocketError);
    connect(socket, &QSslSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket, &QSslSocket::disconnected, this, &HttpExchange::onDisconnected);
    // Started once and not restarted by progress, so this one period covers connecting, the TLS
    // handshake and the whole answer.
    timer.start(timeout);
    if (tls) {
        socket->setSslConfiguration(QSslConfiguration::defaultConfiguration());
        // Over TLS the request waits for encrypted(), not connected(): the latter comes before the
        // handshake has checked the peer.
        connect(socket, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
        socket->connectToHostEncrypted(host, port);
    } else {
        connect(socket, &QSslSocket::connected, this, &HttpExchange::onConnected);
        socket->connectToHost(host, port);
    }
}

void HttpExchange::abort()
{
    if (running)
        finish(Failure::Aborted, QStringLiteral("Запрос прерван"));
}

void HttpExchange::onConnected()
{
    if (written || !socket)
        return;
    // Set before the write, so an error raised while writing already counts as a request the peer
    // may have received.
    written = true;
    socket->write(wire);
    socket->flush();
}

void HttpExchange::onReadyRead()
{
    if (!socket)
        return;
    buffer += socket->readAll();
    parse();
}

void HttpExchange::onDisconnected()
{
    connectionEnded(QString());
}

// A peer that closes the connection is reported as an error too, but passes on an empty reason, as
// onDisconnected() does. Whichever signal comes second finds done set and changes nothing.
void HttpExchange::onSocketError()
{
    if (done || !socket)
        return;
    connectionEnded(socket->error() == QAbstractSocket::RemoteHostClosedError
                        ? QString()
                        : socket->errorString());
}

void HttpExchange::connectionEnded(const QString &why)
{
    if (done || !socket)
        return;
    // What came before the end is read first: it may hold the whole answer.
    buffer += socket->readAll();
    // This may finish the exchange and clear socket, hence the check of done right after it.
    parse();
    if (done)
        return;
    const QString detail = why.isEmpty() ? QString() : QStringLiteral(": ") + why;
    if (stage == Stage::BodyToClose)
        finish(Failure::None, QString());
    else if (!written)
        finish(Failure::Connection,
               QStringLiteral("Нет соединения: ")
                   + (why.isEmpty() ? QStringLiteral("соединение закрыто") : why));
    else if (statusCode == 0)
        finish(Failure::ClosedWithoutAnswer,
               QStringLiteral("Соединение закрыто без ответа") + detail);
    else
        finish(Failure::ClosedWithoutAnswer, QStringLiteral("Ответ оборван") + detail);
}

void HttpExchange::onTimeout()
{
    finish(Failure::TimedOut, QStringLiteral("Нет ответа за ") + durationText(timeout));
}

// Takes one line, without its line end, off the front of buffer. False means either that the line
// is still incomplete or that the exchange has just failed; callers return in both cases, and an
// incomplete line is tried again after the next read.
bool HttpExchange::takeLine(QByteArray *line)
{
    const int end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > maxLineBytes)
            finish(Failure::BadAnswer,
                   QStringLiteral("Неверный ответ HTTP: слишком длинная строка"));
        return false;
    }
    // A long line that arrived complete in one read is refused just like one still growing.
    if (end > maxLineBytes) {
        finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP: слишком длинная строка"));
        return false;
    }
    *line = buffer.left(end);
    // A line ended by a bare line feed is accepted as well.
    if (line->endsWith('\r'))
        line->chop(1);
    buffer.remove(0, end + 1);
    return true;
}

void HttpExchange::appendBody(const QByteArray &bytes)
{
    // The sum is made in 64 bits and checked before appending, so answerBody never exceeds
    // maxAnswerBytes, whichever way the body is framed.
    if (answerBody.size() + qint64(bytes.size()) > maxAnswerBytes) {
        finish(Failure::BadAnswer,
               QStringLiteral("Неверный ответ HTTP: больше %1 байт").arg(maxAnswerBytes));
        return;
    }
    answerBody += bytes;
}

// Chooses how the body is delimited. The order matters: answers without a body come first, then
// chunked coding, which overrides a Content-Length, then the length, and last the close of the
// connection.
void HttpExchange::headersComplete()
{
    if (statusCode < 200) {
        // An interim answer ("100 Continue"): the real one follows.
        statusCode = 0;
        reason.clear();
        answerHeaders.clear();
        stage = Stage::StatusLine;
        return;
    }
    if (headRequest || statusCode == 204 || statusCode == 304) {
        finish(Failure::None, QString());
        return;
    }
    if (header("Transfer-Encoding").toLower().contains("chunked")) {
        stage = Stage::ChunkSize;
        return;
    }
    const QByteArray length = header("Content-Length");
    if (length.isNull()) {
        stage = Stage::BodyToClose;
        return;
    }
    bool ok = false;
    const qint64 n = length.trimmed().toLongLong(&ok);
    if (!ok || n < 0) {
        finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP: длина ") + length);
        return;
    }
    // A body announced as too large is refused before any of it is read.
    if (n > maxAnswerBytes) {
        finish(Failure::BadAnswer,
               QStringLiteral("Неверный ответ HTTP: больше %1 байт").arg(maxAnswerBytes));
        return;
    }
    remaining = n;
    // An empty body must finish here: FixedBody waits for at least one byte, which would not come.
    if (remaining == 0)
        finish(Failure::None, QString());
    else
        stage = Stage::FixedBody;
}

// Consumes as much of buffer as the current stage allows and returns when it needs more bytes.
// Stage, remaining and buffer hold the place, so an answer may be split between reads anywhere.
// Since finish() sets done, the loop also stops after a failure inside a helper.
void HttpExchange::parse()
{
    QByteArray line;
    while (!done) {
        switch (stage) {
        case Stage::StatusLine: {
            if (!takeLine(&line))
                return;
            // Empty lines ahead of the status line are skipped.
            if (line.isEmpty())
                continue;
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            const int code = parts.value(1).toInt(&ok);
            if (!line.startsWith("HTTP/1.") || !ok || parts.value(1).size() != 3 || code < 100) {
                finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP"));
                return;
            }
            statusCode = code;
            // The reason is all that follows the second space: in "HTTP/1.1 404 Not Found" the
            // spaces are at 8 and 12, so the text from 13 is taken. Without a second space the
            // search gives -1 and the whole line would be taken, so the next step clears it.
            reason = line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1);
            if (parts.size() < 3)
                reason.clear();
            answerHeaders.clear();
            stage = Stage::Headers;
            break;
        }
        case Stage::Headers: {
            if (!takeLine(&line))
                return;
            if (line.isEmpty()) {
                headersComplete();
                break;
            }
            const int colon = line.indexOf(':');
            if (colon <= 0 || answerHeaders.size() >= maxHeaderCount) {
                finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP: заголовок"));
                return;
            }
            answerHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            break;
        }
        case Stage::FixedBody:
        case Stage::ChunkData: {
            if (buffer.isEmpty())
                return;
            // The smaller of what is due and what is here. With 10 bytes remaining and 4 in
            // buffer, 4 are taken and 6 stay due for the next read.
            const int n = int(qMin<qint64>(remaining, buffer.size()));
            appendBody(buffer.left(n));
            buffer.remove(0, n);
            remaining -= n;
            if (done || remaining > 0)
                return;
            if (stage == Stage::FixedBody)
                finish(Failure::None, QString());
            else
                stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkSize: {
            if (!takeLine(&line))
                return;
            // A chunk size is hexadecimal and may carry an extension after a semicolon: "1a;x=1"
            // gives 26.
            const int semicolon = line.indexOf(';');
            bool ok = false;
            const qint64 size
                = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > maxAnswerBytes) {
                finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP: блок"));
                return;
            }
            remaining = size;
            // A chunk of size zero ends the body; only trailer lines can follow.
            stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkEnd:
            if (!takeLine(&line))
                return;
            // The data of a chunk is followed by a line end of its own, so the line read here must
            // be empty; anything else means the stated size was wrong.
            if (!line.isEmpty()) {
                finish(Failure::BadAnswer, QStringLiteral("Неверный ответ HTTP: блок"));
                return;
            }
            stage = Stage::ChunkSize;
            break;
        case Stage::Trailer:
            if (!takeLine(&line))
                return;
            // Trailer lines are read and dropped; the empty line completes the answer.
            if (line.isEmpty())
                finish(Failure::None, QString());
            break;
        case Stage::BodyToClose:
            // Nothing in the bytes marks the end here; connectionEnded() completes the answer.
            appendBody(buffer);
            buffer.clear();
            return;
        case Stage::Done:
            return;
        }
    }
}

// The result is stored before the signal, so a slot on finished() reads the final state. The
// socket's signals are cut before abort() to keep it from reporting back, and deleteLater() is
// used because this often runs inside one of the socket's own signals.
void HttpExchange::finish(Failure failure, const QString &text)
{
    if (done)
        return;
    done = true;
    running = false;
    stage = Stage::Done;
    timer.stop();
    failed = failure;
    error = text;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    // An end found inside start() is told from the event loop, so that a caller who connects
    // to finished() after start() still hears it.
    if (starting) {
        // With this as the context object, the call is dropped if the exchange is deleted before
        // the event loop reaches it.
        QTimer::singleShot(0, this, [this]() { emit finished(); });
        return;
    }
    emit finished();
}
