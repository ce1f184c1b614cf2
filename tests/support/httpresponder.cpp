#include "httpresponder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

QString HttpRequestRecord::formValue(const QString &key) const
{
    const QByteArray type = headers.value("content-type");
    if (type.startsWith("application/x-www-form-urlencoded")) {
        for (const QByteArray &pair : body.split('&')) {
            const int eq = pair.indexOf('=');
            const QByteArray name = eq < 0 ? pair : pair.left(eq);
            if (QString::fromUtf8(
                    QByteArray::fromPercentEncoding(QByteArray(name).replace('+', ' ')))
                != key)
                continue;
            QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
        return QString();
    }
    if (query.hasQueryItem(key))
        return query.queryItemValue(key, QUrl::FullyDecoded);
    return QString();
}

QByteArray HttpRequestRecord::multipartValue(const QByteArray &name) const
{
    const QByteArray type = headers.value("content-type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return QByteArray();
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        const int headStart = pos + delimiter.size() + 2;
        const int headEnd = body.indexOf("\r\n\r\n", headStart);
        if (headEnd < 0)
            break;
        const int next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        const QByteArray head = body.mid(headStart, headEnd - headStart);
        if (head.contains("name=\"" + name + "\""))
            return body.mid(headEnd + 4, next - headEnd - 4);
        pos = next + 2;
    }
    return QByteArray();
}

HttpResponder::HttpResponder(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &HttpResponder::onNewConnection);
}

HttpResponder::~HttpResponder()
{
    for (QTcpSocket *socket : buffers.keys())
        socket->abort();
}

bool HttpResponder::listen()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 HttpResponder::port() const
{
    return server.serverPort();
}

QString HttpResponder::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpResponder::setDefaultReply(int status, const QByteArray &body,
                                    const QByteArray &contentType)
{
    defaultReply = Reply {status, body, contentType};
}

void HttpResponder::queueReply(const QString &pathSuffix, int status, const QByteArray &body,
                               const QByteArray &contentType)
{
    queued.append(qMakePair(pathSuffix, Reply {status, body, contentType}));
    serveHeld();
}

void HttpResponder::setHeld(const QString &pathSuffix, bool hold)
{
    heldSuffixes.removeAll(pathSuffix);
    if (hold)
        heldSuffixes.append(pathSuffix);
    else
        serveHeld();
}

QList<HttpRequestRecord> HttpResponder::requestsTo(const QString &pathSuffix) const
{
    QList<HttpRequestRecord> result;
    for (const HttpRequestRecord &request : requests) {
        if (request.path.endsWith(pathSuffix))
            result.append(request);
    }
    return result;
}

bool HttpResponder::waitForRequests(const QString &pathSuffix, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (requestsTo(pathSuffix).size() < count) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void HttpResponder::onNewConnection()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            buffers.remove(socket);
            // A client that gave up its request takes it out of the held ones.
            for (int i = held.size() - 1; i >= 0; --i) {
                if (!held.at(i).socket || held.at(i).socket == socket)
                    held.removeAt(i);
            }
            socket->deleteLater();
        });
    }
}

void HttpResponder::onReadyRead(QTcpSocket *socket)
{
    if (!buffers.contains(socket))
        return;
    buffers[socket] += socket->readAll();
    while (parseOne(socket)) { }
}

bool HttpResponder::parseOne(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    for (const Held &h : qAsConst(held)) {
        if (h.socket == socket)
            return false; // one request at a time per connection
    }
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    HttpRequestRecord request;
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = request.requestLine.split(' ');
    request.method = parts.value(0);
    request.rawTarget = parts.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headEnd + 4 + length)
        return false;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    const QUrl url(QString::fromLatin1(request.rawTarget));
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    requests.append(request);
    emit requestReceived(request);
    handle(socket, request);
    return buffers.contains(socket);
}

bool HttpResponder::takeQueued(const QString &path, Reply *reply)
{
    for (int i = 0; i < queued.size(); ++i) {
        if (path.endsWith(queued.at(i).first)) {
            *reply = queued.takeAt(i).second;
            return true;
        }
    }
    return false;
}

void HttpResponder::handle(QTcpSocket *socket, const HttpRequestRecord &request)
{
    Reply reply;
    if (takeQueued(request.path, &reply)) {
        answer(socket, reply);
        return;
    }
    for (const QString &suffix : qAsConst(heldSuffixes)) {
        if (request.path.endsWith(suffix)) {
            held.append(Held {socket, request.path});
            return;
        }
    }
    answer(socket, defaultReply);
}

void HttpResponder::serveHeld()
{
    for (int i = 0; i < held.size();) {
        const Held h = held.at(i);
        if (!h.socket) {
            held.removeAt(i);
            continue;
        }
        bool stillHeld = false;
        for (const QString &suffix : qAsConst(heldSuffixes))
            stillHeld = stillHeld || h.path.endsWith(suffix);
        Reply reply;
        if (takeQueued(h.path, &reply)) {
        } else if (!stillHeld) {
            reply = defaultReply;
        } else {
            ++i;
            continue;
        }
        held.removeAt(i);
        answer(h.socket, reply);
        QTimer::singleShot(0, this, [this, socket = h.socket]() {
            if (socket)
                onReadyRead(socket);
        });
    }
}

void HttpResponder::answer(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + reply.body);
    socket->flush();
}
