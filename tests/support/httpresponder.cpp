/*
 * Bytes from each connection gather in a buffer of their own until a whole request can be cut off,
 * recorded and announced. The request is then dropped, given a queued reply, held, or given the
 * handler's or the fixed answer, tried in that order. Held requests are looked at again when a
 * reply is queued or a hold ends. All of this runs from the event loop of the object's thread, so
 * a test that blocks that loop receives nothing.
 */
#include "httpresponder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
QByteArray reasonOf(int status)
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

// Blanks are restored before the escapes are decoded, so an escaped plus survives: "a+b%2Bc"
// becomes "a b+c".
QString formDecode(QByteArray part)
{
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

QList<QPair<QString, QString>> formItemsOf(const QByteArray &text)
{
    QList<QPair<QString, QString>> items;
    // Splitting an empty text would give one item with an empty key.
    if (text.isEmpty())
        return items;
    for (const QByteArray &item : text.split('&')) {
        const int eq = item.indexOf('=');
        if (eq < 0)
            items.append({formDecode(item), QString()});
        else
            items.append({formDecode(item.left(eq)), formDecode(item.mid(eq + 1))});
    }
    return items;
}

// The first item with the key wins. A null value becomes an empty one here, so that a null result
// can only mean a missing key.
QString valueOf(const QList<QPair<QString, QString>> &items, const QString &key)
{
    for (const auto &item : items) {
        if (item.first == key)
            return item.second.isNull() ? QStringLiteral("") : item.second;
    }
    return QString();
}
} // namespace

QByteArray HttpResponder::Request::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

QList<QPair<QString, QString>> HttpResponder::Request::formItems() const
{
    return formItemsOf(query);
}

QString HttpResponder::Request::decodedPath() const
{
    return QUrl::fromPercentEncoding(path);
}

QString HttpResponder::Request::queryValue(const QString &key) const
{
    // A query item's "+" is a plus sign, unlike a form's.
    for (const QByteArray &item : query.split('&')) {
        const int eq = item.indexOf('=');
        if (QUrl::fromPercentEncoding(eq < 0 ? item : item.left(eq)) == key)
            return eq < 0 ? QStringLiteral("") : QUrl::fromPercentEncoding(item.mid(eq + 1));
    }
    return QString();
}

QString HttpResponder::Request::formValue(const QString &key) const
{
    if (header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return valueOf(formItemsOf(body), key);
    return valueOf(formItems(), key);
}

QByteArray HttpResponder::Request::multipartValue(const QByteArray &name) const
{
    const QByteArray type = header("Content-Type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return QByteArray();
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        // The 2 skips the line break after the delimiter. After the closing delimiter it skips the
        // two dashes instead, and with no further blank line the search ends.
        const int headStart = pos + delimiter.size() + 2;
        const int headEnd = body.indexOf("\r\n\r\n", headStart);
        if (headEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and stays out of the part's body.
        const int next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        if (body.mid(headStart, headEnd - headStart).contains("name=\"" + name + "\""))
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
    // keys() gives a copy, needed because abort() emits disconnected, whose handler removes the
    // socket from buffers. Aborting here runs those handlers while the members they use still
    // exist.
    for (QTcpSocket *socket : buffers.keys())
        socket->abort();
}

bool HttpResponder::start()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

QString HttpResponder::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpResponder::setResponse(int status, const QByteArray &body, const QByteArray &contentType)
{
    fixed = Response {status, body, contentType};
}

void HttpResponder::queueReply(const QString &pathSuffix, int status, const QByteArray &body,
                               const QByteArray &contentType)
{
    queued.append(qMakePair(pathSuffix, Response {status, body, contentType}));
    serveHeld();
}

void HttpResponder::setHeld(const QString &pathSuffix, bool hold)
{
    // Removing the suffix first keeps it listed once, so one call with false ends a hold that was
    // set twice.
    heldSuffixes.removeAll(pathSuffix);
    if (hold)
        heldSuffixes.append(pathSuffix);
    else
        serveHeld();
}

void HttpResponder::setDropped(const QString &pathSuffix, bool drop)
{
    droppedSuffixes.removeAll(pathSuffix);
    if (drop)
        droppedSuffixes.append(pathSuffix);
}

QList<HttpResponder::Request> HttpResponder::requestsTo(const QString &pathSuffix) const
{
    QList<Request> result;
    for (const Request &request : received) {
        if (request.decodedPath().endsWith(pathSuffix))
            result.append(request);
    }
    return result;
}

bool HttpResponder::waitForRequests(const QString &pathSuffix, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Counts what was recorded since the last clear(), also before this call. The short nested
    // loops let the server, which shares this thread, take in requests; the time limit is checked
    // only between them.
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
        // The entry marks the connection as one to be served; onReadyRead and parseOne go by its
        // presence.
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
    // Without an entry the socket was dropped or is disconnected, and buffers[socket] below would
    // create the entry anew.
    if (!buffers.contains(socket))
        return;
    buffers[socket] += socket->readAll();
    while (parseOne(socket)) { }
}

bool HttpResponder::parseOne(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    // Answers must leave in the order of the requests, so later ones wait in the buffer while one
    // is held.
    for (const Held &h : qAsConst(held)) {
        if (h.socket == socket)
            return false; // one request at a time per connection
    }
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = request.requestLine.split(' ');
    request.method = parts.value(0);
    request.target = parts.value(1);
    const int mark = request.target.indexOf('?');
    request.path = mark < 0 ? request.target : request.target.left(mark);
    request.query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing header gives 0, hence no body. With headEnd at 50 and a length of 10 the request
    // is whole at 64 bytes; until then the buffer is left as it is and the head is parsed again on
    // the next read.
    const int length = request.header("Content-Length").toInt();
    if (buffer.size() < headEnd + 4 + length)
        return false;
    request.body = buffer.mid(headEnd + 4, length);
    // Cut off before handling, since handle() may remove the buffer this reference points into.
    buffer.remove(0, headEnd + 4 + length);
    received.append(request);
    // Emitted before handling, so a directly connected slot can still queue the reply for this
    // request.
    emit requestReceived();
    handle(socket, request);
    return buffers.contains(socket);
}

// Searches in queue order and uses up the first match: with "/a", "/b", "/a" queued, a path ending
// in "/a" takes the first and leaves the others.
bool HttpResponder::takeQueued(const QString &path, Response *response)
{
    for (int i = 0; i < queued.size(); ++i) {
        if (path.endsWith(queued.at(i).first)) {
            *response = queued.takeAt(i).second;
            return true;
        }
    }
    return false;
}

HttpResponder::Response HttpResponder::unqueuedResponse(const Request &request) const
{
    return handler ? handler(request) : fixed;
}

void HttpResponder::handle(QTcpSocket *socket, const Request &request)
{
    Response response;
    const QString path = request.decodedPath();
    // Drops come first, so that a dropped request uses up no queued reply.
    for (const QString &suffix : qAsConst(droppedSuffixes)) {
        if (path.endsWith(suffix)) {
            buffers.remove(socket);
            socket->disconnectFromHost();
            return;
        }
    }
    // Checked before the holds, so a reply queued ahead of a long poll answers it at once.
    if (takeQueued(path, &response)) {
        answer(socket, response);
        return;
    }
    for (const QString &suffix : qAsConst(heldSuffixes)) {
        if (path.endsWith(suffix)) {
            held.append(Held {socket, request});
            return;
        }
    }
    answer(socket, unqueuedResponse(request));
}

void HttpResponder::serveHeld()
{
    // i advances only past an entry that stays, since a removal moves the next one into its place.
    for (int i = 0; i < held.size();) {
        const Held h = held.at(i);
        if (!h.socket) {
            held.removeAt(i);
            continue;
        }
        const QString path = h.request.decodedPath();
        bool stillHeld = false;
        for (const QString &suffix : qAsConst(heldSuffixes))
            stillHeld = stillHeld || path.endsWith(suffix);
        Response response;
        if (!takeQueued(path, &response)) {
            if (stillHeld) {
                ++i;
                continue;
            }
            response = unqueuedResponse(h.request);
        }
        held.removeAt(i);
        answer(h.socket, response);
        // Requests that came in behind the held one sit in the buffer and may cause no further
        // readyRead, so parsing is started again. It waits for a later turn of the event loop
        // because it can change held, which this loop is walking.
        QTimer::singleShot(0, this, [this, socket = h.socket]() {
            if (socket)
                onReadyRead(socket);
        });
    }
}

void HttpResponder::answer(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonOf(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // With the connection kept open, the length is what tells the client where the body ends.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + response.body);
    socket->flush();
}
