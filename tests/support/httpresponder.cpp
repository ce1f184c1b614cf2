#include "httpresponder.h"

#include <QHostAddress>
#include <QTcpSocket>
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

QString formDecode(QByteArray part)
{
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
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
    QList<QPair<QString, QString>> items;
    if (query.isEmpty())
        return items;
    for (const QByteArray &item : query.split('&')) {
        const int eq = item.indexOf('=');
        if (eq < 0)
            items.append({formDecode(item), QString()});
        else
            items.append({formDecode(item.left(eq)), formDecode(item.mid(eq + 1))});
    }
    return items;
}

HttpResponder::HttpResponder(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &HttpResponder::onNewConnection);
}

HttpResponder::~HttpResponder() = default;

bool HttpResponder::start()
{
    return server.listen(QHostAddress::LocalHost, 0);
}

QString HttpResponder::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void HttpResponder::setResponse(int status, const QByteArray &body)
{
    fixed.status = status;
    fixed.body = body;
}

void HttpResponder::onNewConnection()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpResponder::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> words = request.requestLine.split(' ');
    request.method = words.value(0);
    request.target = words.value(1);
    const int mark = request.target.indexOf('?');
    request.path = mark < 0 ? request.target : request.target.left(mark);
    request.query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
    int length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toInt();
    }
    const int bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return;
    request.body = buffer.mid(bodyStart, length);
    socket->setProperty("buffer", QByteArray());
    received.append(request);

    const Response response = handler ? handler(request) : fixed;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonOf(response.status) + "\r\nContent-Type: " + response.contentType
        + "\r\nContent-Length: " + QByteArray::number(response.body.size())
        + "\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(out);
    socket->disconnectFromHost();
    emit requestReceived();
}
