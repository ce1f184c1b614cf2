#pragma once

#include "events/alarmpopup.h"
#include "toolrun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

// What the mail tests share: the alarm pop-up as a recorder, a test CA and server certificate
// made with openssl, the local aiosmtpd server and Python's MIME parser.

class PopupRecorder : public IAlarmPopup
{
public:
    void addMessage(const QString &text, const QColor &, const QPixmap &, int,
                    VeltoEvent *) override
    {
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
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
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
    if (ca.isEmpty())
        return false;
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
        stop();
        m_folder = folder;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QStringList args {mailTestScript(QStringLiteral("smtpserver.py")), folder, mode};
        if (mode != QLatin1String("plain"))
            args << certDir + '/' + certName + ".pem" << certDir + '/' + certName + ".key";
        if (!user.isEmpty())
            args << user << pass;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(systemPython(), args);
        if (!m_process.waitForStarted(10000))
            return false;
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(200);
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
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
    if (!runTool(systemPython(), {mailTestScript(QStringLiteral("readmail.py")), emlPath},
                 QDir::tempPath(), &out))
        return QJsonObject();
    return QJsonDocument::fromJson(out).object();
}
