// One HTTP request over a connection of its own against a raw loopback peer that answers
// byte for byte as scripted: the answer forms a peer may use, the ends without an answer,
// and that no request ever reaches the peer twice.

#include "../informers/mailtesting.h"
#include "net/httpexchange.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QtTest keeps the cells of a data table as QVariants, so addColumn and QFETCH on this enum
// compile only with the type declared to the meta-type system.
Q_DECLARE_METATYPE(HttpExchange::Failure)

namespace {

// Accepts connections and records what each one brought; answers every connection with the
// script's parts (a pause between them), then closes it or keeps it open.
class RawPeer : public QObject
{
public:
    // No port is given to listen(), so the system picks a free one and port() reads it back. Tests
    // can therefore run side by side without agreeing on numbers.
    RawPeer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it returns null. Otherwise a second connection could go unrecorded,
            // and the checks that count connections would miss it.
            while (QTcpSocket *socket = server.nextPendingConnection())
                accept(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }
    QString url(const QString &path = QStringLiteral("/send?x=1")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    QList<QByteArray> answer; // sent once the request's head is in
    // The close comes one step after the last part. With an empty answer it comes as soon as the
    // head is in; if this is false as well, the peer stays silent.
    bool closeAfter = false;
    QList<QByteArray> received; // per connection

private:
    void accept(QTcpSocket *socket)
    {
        // The lambda below keeps the index and not a reference, because a later append() may move
        // the list's elements. Entries are never removed, so the index stays valid.
        const int index = received.size();
        // The entry exists from the moment of accepting, so received.size() counts connections,
        // including one that never sends a byte.
        received.append(QByteArray());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
            // Taken before the new bytes are added: it tells whether the script was already
            // started by an earlier read. Body bytes that arrive after the head are still recorded
            // but do not set off a second answer.
            const bool headWasIn = received[index].contains("\r\n\r\n");
            received[index] += socket->readAll();
            if (headWasIn || !received[index].contains("\r\n\r\n"))
                return;
            int delay = 0;
            for (const QByteArray &part : qAsConst(answer)) {
                // The socket is the timer's context, so parts still due are dropped if the socket
                // is deleted first, and the lambda never touches a dead socket.
                QTimer::singleShot(delay, socket, [socket, part] {
                    socket->write(part);
                    // Hands the bytes to the system at once instead of at the next turn of the
                    // event loop. With the pause this lets the client see the parts as separate
                    // reads.
                    socket->flush();
                });
                // Part n goes out after n * 60 ms. For two parts these are 0 and 60, and the delay
                // left after the loop, 120, is when closeAfter closes the connection.
                delay += 60;
            }
            if (closeAfter)
                QTimer::singleShot(delay, socket, [socket] { socket->disconnectFromHost(); });
        });
    }

    // Declared last and so destroyed first, together with the accepted sockets, which are its
    // children. The answer and the records they use still exist at that point.
    QTcpServer server;
};

// An HTTPS peer with the certificate of the name given (the test CA's "server" or the
// self-signed "rogue"), answering every request with "ok".
class TlsPeer : public QTcpServer
{
public:
    // If either file cannot be opened, the certificate and the key stay null and the peer listens
    // all the same, so the handshake is where that would show. The key is read as an
    // elliptic-curve key and must have been made as one.
    TlsPeer(const QString &certDir, const QString &name)
    {
        QFile cert(certDir + '/' + name + ".pem");
        QFile key(certDir + '/' + name + ".key");
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            certificate = QSslCertificate(cert.readAll());
            privateKey = QSslKey(key.readAll(), QSsl::Ec);
        }
        listen(QHostAddress::LocalHost);
    }
    // Goes up only when a whole request head has been decrypted, so a handshake the client refuses
    // leaves it at 0.
    int requests = 0;

protected:
    // Takes the raw descriptor so that the connection can be wrapped in a QSslSocket. The base
    // version would make a plain socket and queue it for nextPendingConnection(), which is not
    // used here.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The certificate and key have to be set before startServerEncryption(), since the
        // handshake presents them.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(privateKey);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer per connection, shared with the lambda and freed with it when the socket
        // goes. It gathers the head if it arrives in several reads.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        });
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate;
    QSslKey privateKey;
};

// The proxy is set to none explicitly, so a proxy configured for the application or the system
// cannot come between the exchange and the loopback peer.
HttpExchange::Request request(const QString &url, int timeoutMs = 5000)
{
    HttpExchange::Request r;
    r.url = QUrl(url);
    r.timeoutMs = timeoutMs;
    r.proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    return r;
}

} // namespace

// Each test makes its own peer and exchange and waits on a spy for finished(). Only the
// certificate directory is shared, and the first row that needs it fills it.
class TestHttpExchange : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<HttpExchange::Failure>(); }
    void answerFormsAndEndsWithoutAnswer_data();
    void answerFormsAndEndsWithoutAnswer();
    void requestSaysCloseAndCarriesItsBody();
    void unreachablePeerAndUnsupportedAddressEndOnce_data();
    void unreachablePeerAndUnsupportedAddressEndOnce();
    void abortEndsAtOnce();
    void cachingProxyGetsTheAbsoluteAddress();
    void httpsPeerIsCheckedByItsCertificate_data();
    void httpsPeerIsCheckedByItsCertificate();

private:
    // Made once per run and deleted with the test object. Both rows of the certificate test read
    // from it.
    QTemporaryDir certificates;
};

// A status of 0 means that no status line was read. When the head came in before the failure, its
// status stays: the answer cut short and the one too large both expect 200. The body column counts
// only in rows without a failure.
void TestHttpExchange::answerFormsAndEndsWithoutAnswer_data()
{
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<HttpExchange::Failure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    using F = HttpExchange::Failure;
    using Parts = QList<QByteArray>;
    // The peer never closes here, so only the 5 promised bytes, "hel" and "lo", can end the
    // exchange before its timeout.
    QTest::newRow("length given, connection kept open")
        << Parts {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nhel", "lo"}
        << false << F::None << 200 << QByteArray("hello") << QString();
    // The second chunk carries an extension after its size, and the empty line that ends the
    // answer comes in a part of its own. The exchange must not end at the "0" chunk nor wait for a
    // close.
    QTest::newRow("chunks in pieces")
        << Parts {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhel\r\n",
                  "2;ext=1\r\nlo\r\n0\r\n", "\r\n"}
        << false << F::None << 200 << QByteArray("hello") << QString();
    // With neither a length nor chunks, the close is the regular end of the body and not an error.
    QTest::newRow("body up to the close") << Parts {"HTTP/1.0 200 OK\r\n\r\nhel", "lo"} << true
                                          << F::None << 200 << QByteArray("hello") << QString();
    // The 100 is skipped and the second status line counts. A 404 is a complete answer, so the
    // failure stays None and callers have to look at status().
    QTest::newRow("interim answer before the real one")
        << Parts {"HTTP/1.1 100 Continue\r\n\r\n",
                  "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}
        << false << F::None << 404 << QByteArray("no") << QString();
    QTest::newRow("closed without an answer") << Parts {} << true << F::ClosedWithoutAnswer << 0
                                              << QByteArray() << "Соединение закрыто без ответа";
    QTest::newRow("answer cut short")
        << Parts {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"} << true
        << F::ClosedWithoutAnswer << 200 << QByteArray() << "Ответ оборван";
    QTest::newRow("not an HTTP answer")
        << Parts {"SSH-2.0-OpenSSH_9.2\r\n"} << false << F::BadAnswer << 0 << QByteArray()
        << "Неверный ответ HTTP";
    // Only one byte of the body is sent and the connection stays open. The announced 999999999
    // alone, being over 16777216, must bring the refusal, or the row would end as TimedOut.
    QTest::newRow("answer larger than allowed")
        << Parts {"HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\nx"} << false << F::BadAnswer
        << 200 << QByteArray() << "Неверный ответ HTTP: больше 16777216 байт";
    QTest::newRow("silent peer") << Parts {} << false << F::TimedOut << 0 << QByteArray()
                                 << "Нет ответа за 400 мс";
}

void TestHttpExchange::answerFormsAndEndsWithoutAnswer()
{
    QFETCH(QList<QByteArray>, answer);
    QFETCH(bool, closeAfter);
    QFETCH(HttpExchange::Failure, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    RawPeer peer;
    peer.answer = answer;
    peer.closeAfter = closeAfter;
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    // The 400 ms appear in the error text that the silent row expects, so the two change together.
    // The limit also leaves room for the scripted parts, the latest of which goes out at 120 ms.
    exchange.start(request(peer.url(), 400));
    QVERIFY(exchange.isRunning());
    QVERIFY(finished.wait(5000));
    QCOMPARE(exchange.failure(), failure);
    QCOMPARE(exchange.status(), status);
    if (failure == HttpExchange::Failure::None)
        QCOMPARE(exchange.body(), body);
    QCOMPARE(exchange.errorText(), error);
    QVERIFY(exchange.isFinished());
    QVERIFY(!exchange.isRunning());
    // The peer saw one connection with one request, and nothing follows.
    QTest::qWait(200);
    // A repeat over a new connection would add an entry to received, and a repeat over the same
    // one would raise the count of the request line. Both are checked after a further 200 ms.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(peer.received.size(), 1);
    QCOMPARE(peer.received.first().count("GET /send?x=1 HTTP/1.1"), 1);
}

// Checks the request's bytes as the peer recorded them: the method is given in lower case and must
// go out in capitals.
void TestHttpExchange::requestSaysCloseAndCarriesItsBody()
{
    RawPeer peer;
    peer.answer = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    HttpExchange::Request r = request(peer.url(QStringLiteral("/bot1:a/sendMessage")));
    r.method = "post";
    r.headers
        = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Bad", "a\r\nX-Injected: 1"}};
    r.body = "chat_id=5&text=%D0%90";
    exchange.start(r);
    QVERIFY(finished.wait(5000));
    QCOMPARE(exchange.failure(), HttpExchange::Failure::None);
    const QByteArray sent = peer.received.value(0);
    // The 4 bytes added are the blank line's "\r\n\r\n", so the head ends with it and
    // sent.mid(head.size()) is exactly the body.
    const QByteArray head = sent.left(sent.indexOf("\r\n\r\n") + 4);
    // Splitting at '\n' leaves the '\r' on each line, which is why the expected request line ends
    // in one.
    const QList<QByteArray> lines = head.split('\n');
    QCOMPARE(lines.value(0), QByteArray("POST /bot1:a/sendMessage HTTP/1.1\r"));
    QVERIFY(head.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(peer.port()) + "\r\n"));
    QVERIFY(head.contains("\r\nConnection: close\r\n"));
    QVERIFY(head.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    // The body has 21 bytes: 9 for "chat_id=5", 1 for "&", 5 for "text=" and 6 for "%D0%90". The
    // percent codes are counted as they stand, not decoded.
    QVERIFY(head.contains("\r\nContent-Length: 21\r\n"));
    // A header value that would break the request is left out whole.
    QVERIFY(!head.contains("X-Injected"));
    QVERIFY(!head.contains("X-Bad"));
    QCOMPARE(sent.mid(head.size()), r.body);
}

void TestHttpExchange::unreachablePeerAndUnsupportedAddressEndOnce_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("errorStart");
    quint16 closed = 0;
    {
        // The probe learns a free port from the system and gives it up at the end of the block,
        // which leaves a number nobody listens on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closed = probe.serverPort();
    }
    QTest::newRow("nobody listens")
        << QStringLiteral("http://127.0.0.1:%1/x").arg(closed) << "Нет соединения: ";
    // An address that cannot be used ends as Failure::Connection, the same as a refused
    // connection. Only the error text tells them apart.
    QTest::newRow("not http") << "ftp://127.0.0.1/x"
                              << "Адрес не поддерживается";
    QTest::newRow("no host") << "http:///x"
                             << "Адрес не поддерживается";
}

void TestHttpExchange::unreachablePeerAndUnsupportedAddressEndOnce()
{
    QFETCH(QString, url);
    QFETCH(QString, errorStart);
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    exchange.start(request(url));
    // The end is told from the event loop, never inside start().
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(exchange.failure(), HttpExchange::Failure::Connection);
    QVERIFY2(exchange.errorText().startsWith(errorStart), qPrintable(exchange.errorText()));
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
}

void TestHttpExchange::abortEndsAtOnce()
{
    RawPeer peer;
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    exchange.start(request(peer.url()));
    // The peer adds its entry on accepting, so from here on the exchange is connected and waiting.
    // With no script the peer never answers, and only abort() can end it this soon.
    QTRY_COMPARE(peer.received.size(), 1);
    exchange.abort();
    // There is no wait before this check: abort() emits finished() before it returns, unlike
    // start(), which reports its end from the event loop. Callers of abort() must expect their
    // slot to run inside the call.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(exchange.failure(), HttpExchange::Failure::Aborted);
    // A second abort() on an ended exchange does nothing and must not emit finished() again.
    exchange.abort();
    QTest::qWait(100);
    QCOMPARE(finished.size(), 1);
}

void TestHttpExchange::cachingProxyGetsTheAbsoluteAddress()
{
    RawPeer proxy;
    proxy.answer = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    // The .invalid domain is reserved and never resolves, so the exchange can succeed only if it
    // leaves the name to the proxy and connects to the proxy's address.
    HttpExchange::Request r = request(QStringLiteral("http://gateway.invalid:8080/sms/send?t=1"));
    r.proxy = QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("127.0.0.1"),
                            proxy.port(), QStringLiteral("op"), QStringLiteral("pw"));
    exchange.start(r);
    QVERIFY(finished.wait(5000));
    QCOMPARE(exchange.failure(), HttpExchange::Failure::None);
    QCOMPARE(exchange.body(), QByteArray("ok"));
    const QByteArray sent = proxy.received.value(0);
    QVERIFY2(sent.startsWith("GET http://gateway.invalid:8080/sms/send?t=1 HTTP/1.1\r\n"),
             sent.constData());
    // Host names the gateway, not the proxy the connection goes to.
    QVERIFY(sent.contains("\r\nHost: gateway.invalid:8080\r\n"));
    // The credentials go with the first request. The peer never asks for them with a 407, and
    // there is no second request to carry them.
    QVERIFY(
        sent.contains("\r\nProxy-Authorization: Basic " + QByteArray("op:pw").toBase64() + "\r\n"));
}

void TestHttpExchange::httpsPeerIsCheckedByItsCertificate_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("signed by a trusted authority") << "server" << true;
    QTest::newRow("self-signed") << "rogue" << false;
}

// The default SMS gateway and the Bot API are reached over TLS: a peer whose certificate is
// not trusted gets no request at all.
void TestHttpExchange::httpsPeerIsCheckedByItsCertificate()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trusted);
    // The file's presence marks the work as done, so the second row reuses the certificates made
    // by the first. They must exist before TlsPeer reads them and be trusted before the exchange
    // starts.
    if (!QFile::exists(certificates.filePath(QStringLiteral("ca.pem")))) {
        QVERIFY(makeTestCertificates(certificates.path()));
        QVERIFY(trustTestCa(certificates.filePath(QStringLiteral("ca.pem"))));
    }
    TlsPeer peer(certificates.path(), certificate);
    QVERIFY(peer.isListening());
    HttpExchange exchange;
    QSignalSpy finished(&exchange, &HttpExchange::finished);
    // The host in the address is the name a TLS client compares with the certificate, and here it
    // is localhost and not the number the other tests use.
    exchange.start(request(QStringLiteral("https://localhost:%1/sms/send").arg(peer.serverPort())));
    // Longer than the request's own 5000 ms, so even an exchange that times out reports its end
    // within this wait.
    QVERIFY(finished.wait(10000));
    if (trusted) {
        QCOMPARE(exchange.failure(), HttpExchange::Failure::None);
        QCOMPARE(exchange.body(), QByteArray("ok"));
        QCOMPARE(peer.requests, 1);
    } else {
        QCOMPARE(exchange.failure(), HttpExchange::Failure::Connection);
        QVERIFY2(exchange.errorText().startsWith(QStringLiteral("Нет соединения: ")),
                 qPrintable(exchange.errorText()));
        // The count shows that the refusal came before anything was sent: no request head was ever
        // decrypted by the peer.
        QCOMPARE(peer.requests, 0);
    }
}

// Sockets, timers and the spies' waits need an event loop but no GUI, which is what this main
// provides.
QTEST_GUILESS_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
