#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on loopback for tests that play a web service: it records every
// request (request line, method, path, raw query, headers, body) and answers each with the
// reply queued for its path, with what a handler returns, or with the configured status and
// body. Paths marked as held keep their requests open (a long poll) until a reply is queued
// for them or the hold ends; paths marked as dropped get their connection closed without an
// answer (a gateway that acted and lost its reply).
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
        // The path with its percent escapes decoded.
        QString decodedPath() const;
        // The decoded value of a query item; null when it is missing.
        QString queryValue(const QString &key) const;
        // The decoded value of a form item: of an application/x-www-form-urlencoded body,
        // else of the query; null when it is missing.
        QString formValue(const QString &key) const;
        // The body of the named part of a multipart/form-data body; null when it is missing.
        QByteArray multipartValue(const QByteArray &name) const;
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

    // The answer of requests that find no queued reply and no hold.
    void setResponse(int status, const QByteArray &body,
                     const QByteArray &contentType = "text/plain; charset=utf-8");
    // Answers those requests with what the handler returns (in place of the fixed response).
    void setHandler(Handler handler) { this->handler = std::move(handler); }
    // The next request whose path ends with the suffix gets this reply (a held request that
    // waits for that suffix gets it at once). Replies of one suffix are used in order.
    void queueReply(const QString &pathSuffix, int status, const QByteArray &body,
                    const QByteArray &contentType = "application/json");
    // Requests whose path ends with the suffix and that find no queued reply stay open.
    void setHeld(const QString &pathSuffix, bool held);
    // Requests whose path ends with the suffix are recorded and their connection is closed
    // without an answer.
    void setDropped(const QString &pathSuffix, bool dropped);
    // How many requests are open now.
    int heldCount() const { return held.size(); }

    const QList<Request> &requests() const { return received; }
    void clear() { received.clear(); }
    // The requests whose decoded path ends with the suffix, in order.
    QList<Request> requestsTo(const QString &pathSuffix) const;
    // Runs the event loop until at least count requests to the suffix arrived.
    bool waitForRequests(const QString &pathSuffix, int count, int timeoutMs = 10000);

signals:
    void requestReceived();

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Request request;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    // Takes one whole request off the socket's buffer; false when none is there yet.
    bool parseOne(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, const Response &response);
    void serveHeld();
    bool takeQueued(const QString &path, Response *response);
    Response unqueuedResponse(const Request &request) const;

    QTcpServer server;
    Response fixed;
    Handler handler;
    QList<Request> received;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<QPair<QString, Response>> queued;
    QList<QString> heldSuffixes;
    QList<QString> droppedSuffixes;
    QList<Held> held;
};
