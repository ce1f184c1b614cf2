#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

class QSslSocket;

// One HTTP/1.1 request over a connection of its own, sent at most once.
//
// A gateway that acted on a request and then lost its answer must not get the request a
// second time: Qt's network manager sends a request again when the connection closes before
// an answer. Here every request opens a fresh connection, says "Connection: close", and a
// connection that closes, breaks or stays silent ends the exchange with a failure; nothing is
// ever written twice. The whole exchange, from the connection to the last byte of the
// answer, is bounded by its time-out, and the answer by maxAnswerBytes.
//
// https URLs are reached over TLS with the peer's certificate checked against the default
// configuration (no error is ignored); redirects are not followed. The proxy is one of the
// program's proxy settings: SOCKS 5 and HTTP (a CONNECT tunnel) carry the connection, an
// HTTP caching proxy takes plain http requests by their absolute address (and tunnels https).
class HttpExchange : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        None, // an answer came whole (whatever its status)
        Connection, // the peer or the proxy could not be reached, or TLS failed
        ClosedWithoutAnswer, // the connection closed or broke before the answer was whole
        TimedOut, // the exchange took longer than its time-out
        Aborted, // abort() was called
        BadAnswer, // the peer's bytes are not an HTTP answer, or it is too large
    };

    struct Request
    {
        QByteArray method = "GET";
        QUrl url;
        // Further header lines; Host, Content-Length and Connection are written by the
        // exchange.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int timeoutMs = 30000;
        QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::DefaultProxy);
    };

    static constexpr int maxAnswerBytes = 16 * 1024 * 1024;

    explicit HttpExchange(QObject *parent = nullptr);
    ~HttpExchange() override;

    // Starts the exchange; finished() follows exactly once, also for a request that cannot
    // even start (an unsupported scheme). An exchange runs once.
    void start(const Request &request);
    // Ends a running exchange at once with the failure Aborted (finished() is emitted).
    void abort();

    bool isRunning() const { return running; }
    // The request has been written to the connection: the peer may have it, whatever
    // comes of the answer.
    bool requestSent() const { return written; }
    bool isFinished() const { return done; }
    Failure failure() const { return failed; }
    // Why the exchange failed, in words for a log or the sent-message log; empty when an
    // answer came. Never holds the request's address.
    QString errorText() const { return error; }
    // The answer's status code; 0 when no status line came.
    int status() const { return statusCode; }
    QByteArray reasonPhrase() const { return reason; }
    // "HTTP 500 Internal Server Error"; empty without a status line.
    QString statusText() const;
    // The value of an answer header (the first of that name, case-insensitive).
    QByteArray header(const QByteArray &name) const;
    const QByteArray &body() const { return answerBody; }
    // The time-out of the running exchange.
    int timeoutMs() const { return timeout; }

    // The request as it goes over the wire (request line, headers and body), for a request
    // that goes to its host directly or, with absoluteTarget, to an HTTP caching proxy.
    static QByteArray requestBytes(const Request &request, bool absoluteTarget);

signals:
    void finished();

private:
    enum class Stage {
        StatusLine,
        Headers,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        BodyToClose,
        Done
    };

    void begin(const Request &request);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    // The connection closed (why empty) or broke (why the socket's reason).
    void connectionEnded(const QString &why);
    void onTimeout();
    void parse();
    bool takeLine(QByteArray *line);
    void headersComplete();
    void appendBody(const QByteArray &bytes);
    void finish(Failure failure, const QString &text);

    QSslSocket *socket = nullptr;
    QTimer timer;
    QByteArray wire; // the request, written once the connection stands
    bool viaCachingProxy = false;
    bool written = false;
    bool running = false;
    bool done = false;
    bool headRequest = false;
    bool starting = false; // inside start(): an end found there is told from the event loop
    int timeout = 0;
    Failure failed = Failure::None;
    QString error;
    Stage stage = Stage::StatusLine;
    QByteArray buffer;
    int headBytes = 0;
    qint64 remaining = 0;
    int statusCode = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> answerHeaders;
    QByteArray answerBody;
};
