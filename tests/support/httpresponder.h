#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

class QTcpSocket;

// One HTTP request as the local responder received it.
struct HttpRequestRecord
{
    QByteArray requestLine; // "POST /bot123/sendMessage HTTP/1.1"
    QByteArray method;
    QString path; // decoded, without the query
    QByteArray rawTarget; // the request target as sent
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // The value of a form item: from an application/x-www-form-urlencoded body ("+" as a
    // blank, then percent-decoded), else from the query. Null when the item is missing.
    QString formValue(const QString &key) const;
    // The body of the named part of a multipart/form-data body; null when it is missing.
    QByteArray multipartValue(const QByteArray &name) const;
};

// A local HTTP/1.1 server on loopback that plays a web service for a test: it records every
// request and answers it with the reply queued for its path, or with the default reply.
// Paths marked as held keep their requests open (a long poll) until a reply is queued for
// them or they are released.
class HttpResponder : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    explicit HttpResponder(QObject *parent = nullptr);
    ~HttpResponder() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>".
    QString baseUrl() const;

    // The answer of requests whose path ends with no queued reply and no hold.
    void setDefaultReply(int status, const QByteArray &body,
                         const QByteArray &contentType = "application/json");
    // The next request whose path ends with the suffix gets this reply (a held request that
    // waits for that suffix gets it at once). Replies of one suffix are used in order.
    void queueReply(const QString &pathSuffix, int status, const QByteArray &body,
                    const QByteArray &contentType = "application/json");
    // Requests whose path ends with the suffix and that find no queued reply stay open.
    void setHeld(const QString &pathSuffix, bool held);
    // How many requests are open now.
    int heldCount() const { return held.size(); }

    // Every request received, in order.
    QList<HttpRequestRecord> requests;
    // The requests whose path ends with the suffix, in order.
    QList<HttpRequestRecord> requestsTo(const QString &pathSuffix) const;
    // Waits (running the event loop) until at least count requests to the suffix arrived.
    bool waitForRequests(const QString &pathSuffix, int count, int timeoutMs = 10000);

signals:
    void requestReceived(const HttpRequestRecord &request);

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QString path;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    // Takes one whole request off the socket's buffer; false when none is there yet.
    bool parseOne(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const HttpRequestRecord &request);
    void answer(QTcpSocket *socket, const Reply &reply);
    void serveHeld();
    bool takeQueued(const QString &path, Reply *reply);

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<QPair<QString, Reply>> queued;
    QList<QString> heldSuffixes;
    QList<Held> held;
    Reply defaultReply;
};
