/*
 * Supplies both ends that a mail client test needs: certificates and trust on the TLS side,
 * servers to send to, and readers for what arrived. For a TLS run, the certificates are made
 * first, then the CA is added to the process-wide default, then LocalSmtpServer starts with files
 * from the same directory. That server is a child process which leaves each result in a folder, so
 * tests read the folder rather than talk to the process. ScriptedSmtp instead lives in the test's
 * own event loop, which must be running for it to accept or answer, and keeps what it received in
 * memory.
 */
#pragma once

#include "events/alarmpopup.h"
#include "toolrun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// What the mail tests share: the alarm pop-up as a recorder, a test CA and server certificate
// made with openssl, the local aiosmtpd server and Python's MIME parser, and a scripted SMTP
// server for the replies a real one will not give.

class PopupRecorder : public IAlarmPopup
{
public:
    void addMessage(const QString &text, const QColor &, const QPixmap &, int,
                    VeltoEvent *) override
    {
        // Only the text is kept, in call order; colour, pixmap, number and event are dropped, and
        // the overrides below record nothing.
        texts.append(text);
    }
    void updateMessage(VeltoEvent *, const QString &, const QColor &, int) override { }
    void playWarningSound(const QString &) override { }
    void playErrorSound(const QString &) override { }
    void removeActiveMessages(VeltoEvent *) override { }
    void removeNormalMessages(VeltoEvent *) override { }
    void removeEventMessages(VeltoEvent *) override { }
    QStringList texts;
};

inline QString mailTestScript(const QString &name)
{
    return QStringLiteral(VELTONIMAR_SOURCE_DIR "/tests/informers/") + name;
}

// A CA, a server certificate for localhost and 127.0.0.1 signed by it, and a self-signed
// "rogue" certificate that no one trusts, all in dir.
inline bool makeTestCertificates(const QString &dir)
{
    QDir().mkpath(dir);
    const QString openssl = QStringLiteral("openssl");
    // With -nodes the private keys are written unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // openssl x509 -req takes the extensions from this file. Both names are listed so that a
    // client may connect by host name or by IP address and still pass the name check.
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before openssl, a separate process, reads it.
    ext.close();
    // The order matters: the third step signs server.csr with ca.pem and ca.key, which the first
    // two steps must have produced. The && chain stops at the first failure and returns false. The
    // rogue certificate carries the same names as the server one, so a client that rejects it does
    // so for lack of trust and not for a name mismatch.
    return runTool(openssl,
                   QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                      "/CN=Mail Test CA", "-addext",
                                      "basicConstraints=critical,CA:TRUE", "-addext",
                                      "keyUsage=critical,keyCertSign,cRLSign"},
                   dir)
        && runTool(openssl,
                   QStringList {QStringLiteral("req")} + ec
                       + QStringList {"-keyout", "server.key", "-out", "server.csr", "-subj",
                                      "/CN=localhost"},
                   dir)
        && runTool(openssl,
                   {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                    "server.ext"},
                   dir)
        && runTool(openssl,
                   QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList {"-keyout", "rogue.key", "-out", "rogue.pem", "-days", "2",
                                      "-subj", "/CN=localhost", "-addext",
                                      "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                   dir);
}

// The test hook that makes the test CA trusted: added to Qt's default configuration, which
// every new TLS connection of the program takes.
inline bool trustTestCa(const QString &caPem)
{
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caPem);
    // An empty list means the file was missing or held no readable certificate; the default
    // configuration is then left as it was.
    if (ca.isEmpty())
        return false;
    // defaultConfiguration() returns a copy, so the change takes effect only once it is set back.
    // The CA is added to the existing ones rather than replacing them, and it stays trusted until
    // the default is set again.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

// The local aiosmtpd server (tests/informers/smtpserver.py) for one test.
class LocalSmtpServer
{
public:
    ~LocalSmtpServer() { stop(); }

    // mode: "plain", "starttls" or "tls"; with user set, AUTH is required.
    bool start(const QString &folder, const QString &mode, const QString &certDir,
               const QString &user = QString(), const QString &pass = QString(),
               const QString &certName = QStringLiteral("server"))
    {
        // A server from an earlier start() must be gone first, because QProcess cannot start again
        // while running and the old process could still write into the folder emptied below.
        stop();
        m_folder = folder;
        // Everything in the folder is deleted, so mailCount() starts at zero; pass a directory
        // used for nothing else.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QStringList args {mailTestScript(QStringLiteral("smtpserver.py")), folder, mode};
        // The arguments are positional: folder, mode, then certificate and key unless the mode is
        // plain, then user and password if given.
        if (mode != QLatin1String("plain"))
            args << certDir + '/' + certName + ".pem" << certDir + '/' + certName + ".key";
        if (!user.isEmpty())
            args << user << pass;
        // Errors of the script show up in the test's own error output, while standard output stays
        // readable here for the PORT line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(systemPython(), args);
        if (!m_process.waitForStarted(10000))
            return false;
        // Waits in steps of up to 200 ms until a full line is there or the process has ended. If
        // it ended without output, the line read below is empty and start() returns false.
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        // "PORT 2525" gives 2525, as the prefix is five characters long. Text that is no number
        // gives 0, which counts as failure.
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // The process is killed outright, then waited for, so that its port and files are
            // released before a new start.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return m_port; }
    int mailCount() const
    {
        return QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files).size();
    }
    QString mailFile(int n) const { return m_folder + QStringLiteral("/mail-%1.eml").arg(n); }
    // A missing or unparsable file gives an empty object, so a wrong n shows up as absent keys.
    QJsonObject envelope(int n) const
    {
        QFile f(m_folder + QStringLiteral("/mail-%1.json").arg(n));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private:
    QProcess m_process;
    QString m_folder;
    int m_port = 0;
};

// Python's email package on one mail (tests/informers/readmail.py).
inline QJsonObject parseMail(const QString &emlPath)
{
    QByteArray out;
    // A failed run gives an empty object, the same as output that is not a JSON object.
    if (!runTool(systemPython(), {mailTestScript(QStringLiteral("readmail.py")), emlPath},
                 QDir::tempPath(), &out))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}

using Script = QHash<QString, QByteArray>;

// An SMTP server that answers from a script, for what a real server will not do: stay silent,
// split or join replies, refuse at a chosen step, drop the line. The script applies to the
// first connection; later ones get the default answers. A reply holding "|" goes out in two
// packets; "silent" sends nothing; "close" drops the connection; "late" sends the default
// answer after lateMs.
class ScriptedSmtp : public QObject
{
public:
    explicit ScriptedSmtp(const QHostAddress &address = QHostAddress::LocalHost)
    {
        // No port is given, so the system picks a free one; tests ask port() for it.
        server.listen(address);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *socket = server.nextPendingConnection())
                accept(socket);
        });
    }
    quint16 port() const { return server.serverPort(); }

    // Looked up at each reply, but the greeting goes out as soon as a connection is accepted, so
    // set it before the client connects.
    Script script;
    int lateMs = 3000;
    QList<QStringList> commands; // per connection, every line the client sent outside DATA
    QList<QByteArray> bodies; // per connection, the data up to the final period

private:
    struct Conn
    {
        int index;
        QByteArray buffer;
        bool inData = false;
        int authLines = 0; // lines still expected after AUTH LOGIN
    };

    // The keys are events: mostly the client's verbs, plus greeting, USER and PASS for the two
    // login lines, BODY for the end of the data, and other for a verb not listed. HELO, for
    // example, gets the 500 reply.
    static Script defaults()
    {
        return {{"greeting", "220 scripted ready\r\n"},
                {"EHLO", "250-scripted\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n"},
                {"AUTH", "334 VXNlcm5hbWU6\r\n"},
                {"USER", "334 UGFzc3dvcmQ6\r\n"},
                {"PASS", "235 ok\r\n"},
                {"MAIL", "250 sender ok\r\n"},
                {"RCPT", "250 recipient ok\r\n"},
                {"DATA", "354 go ahead\r\n"},
                {"BODY", "250 queued\r\n"},
                {"QUIT", "221 bye\r\n"},
                {"STARTTLS", "454 no TLS here\r\n"},
                {"other", "500 unknown\r\n"}};
    }

    // Starts from the default answer and lets the script replace it on connection 0 only. The
    // special words are tested before anything is written, so they are never sent as text.
    void reply(QTcpSocket *socket, int index, const QString &event)
    {
        QByteArray text = defaults().value(event);
        if (index == 0 && script.contains(event))
            text = script.value(event);
        if (text == "silent")
            return;
        if (text == "late") {
            // The socket is the timer's context object, so the late answer is dropped if the
            // socket is deleted first.
            QTimer::singleShot(lateMs, socket, [socket, answer = defaults().value(event)] {
                socket->write(answer);
                socket->flush();
            });
            return;
        }
        if (text == "close") {
            socket->disconnectFromHost();
            return;
        }
        const QList<QByteArray> parts = text.split('|');
        socket->write(parts.first());
        socket->flush();
        if (parts.size() > 1) {
            // The pause keeps the parts from being merged into one packet. The bars themselves are
            // not sent: "25|0 o|k" goes out as "25" and, 150 ms later, "0 ok".
            QTimer::singleShot(150, socket,
                               [socket, rest = parts.mid(1).join()] { socket->write(rest); });
        }
        if (event == QLatin1String("QUIT") && text.startsWith("221"))
            socket->disconnectFromHost();
    }

    void accept(QTcpSocket *socket)
    {
        // Shared with the readyRead handler, whose copy keeps the state alive as long as the
        // connection to the signal exists.
        auto conn = std::make_shared<Conn>();
        // Taken before the two appends, so the index points at this connection's own entry in both
        // commands and bodies.
        conn->index = commands.size();
        commands.append(QStringList());
        bodies.append(QByteArray());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, conn] {
            conn->buffer += socket->readAll();
            // TCP keeps no line borders: one read may hold several commands or half of one. The
            // loop handles whatever is complete and leaves the rest in the buffer for the next
            // read.
            while (true) {
                if (conn->inData) {
                    const int end = conn->buffer.indexOf("\r\n.\r\n");
                    if (end < 0)
                        return;
                    // Keeps the line end before the final period and drops the period line. For
                    // "Hi\r\n.\r\n" end is 2, so four bytes are stored and all seven removed.
                    // Doubled leading periods stay as the client sent them.
                    bodies[conn->index] = conn->buffer.left(end + 2);
                    conn->buffer.remove(0, end + 5);
                    conn->inData = false;
                    reply(socket, conn->index, QStringLiteral("BODY"));
                    continue;
                }
                const int eol = conn->buffer.indexOf("\r\n");
                if (eol < 0)
                    return;
                const QString line = QString::fromUtf8(conn->buffer.left(eol));
                conn->buffer.remove(0, eol + 2);
                commands[conn->index].append(line);
                // Cuts at the first space, then at the first colon, so "mail FROM:<a>" becomes
                // MAIL.
                const QString verb
                    = line.section(QLatin1Char(' '), 0, 0).section(':', 0, 0).toUpper();
                // Checked before the verb, since a login line is data and must not be taken for a
                // command. The counter goes from 2 to 1 with the USER reply and from 1 to 0 with
                // the PASS reply.
                if (conn->authLines > 0) {
                    reply(socket, conn->index,
                          conn->authLines-- == 2 ? QStringLiteral("USER") : QStringLiteral("PASS"));
                } else if (verb == QLatin1String("AUTH")) {
                    conn->authLines = 2;
                    reply(socket, conn->index, verb);
                } else if (verb == QLatin1String("DATA")) {
                    // Picks the answer as reply() does, because the parser must know whether it is
                    // an acceptance. After a scripted "554 no", the next lines are still read as
                    // commands.
                    const QByteArray r = conn->index == 0 && script.contains("DATA")
                        ? script.value("DATA")
                        : defaults().value("DATA");
                    conn->inData = r.startsWith("354");
                    reply(socket, conn->index, verb);
                } else if (defaults().contains(verb)) {
                    reply(socket, conn->index, verb);
                } else {
                    reply(socket, conn->index, QStringLiteral("other"));
                }
            }
        });
        // In SMTP the server speaks first, so this goes out without waiting for input.
        reply(socket, conn->index, QStringLiteral("greeting"));
    }

    QTcpServer server;
};
