#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on loopback for tests that play a web service: it records every
// request (request line, method, path, raw query, headers, body) and answers each with the
// configured status and body, or with what a handler returns, then closes the connection.
class HttpResponder : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray requestLine; // "GET /path?query HTTP/1.1"
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path; // still percent-encoded
        QByteArray query; // still percent-encoded, without "?"
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        // The query read as a form decoder reads it: "+" is a blank, then percent escapes.
        QList<QPair<QString, QString>> formItems() const;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
    };
    using Handler = std::function<Response(const Request &)>;

    explicit HttpResponder(QObject *parent = nullptr);
    ~HttpResponder() override;

    // Listens on 127.0.0.1 at a free port.
    bool start();
    quint16 port() const { return server.serverPort(); }
    // "http://127.0.0.1:port"
    QString baseUrl() const;

    void setResponse(int status, const QByteArray &body);
    // Answers every request with what the handler returns (in place of the fixed response).
    void setHandler(Handler handler) { this->handler = std::move(handler); }

    const QList<Request> &requests() const { return received; }
    void clear() { received.clear(); }

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer server;
    Response fixed;
    Handler handler;
    QList<Request> received;
};
