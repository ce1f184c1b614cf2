#pragma once

#include "base/deploymentsecrets.h"
#include "polling/aes256.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// The modem side of the GSM dialogue, as a modem's firmware plays it: it calls the
// workstation's port on loopback, reads the hello ("who is it" and 16 challenge bytes) and
// answers with its serial number text encrypted as one AES-256 block under the key
// challenge ‖ modem key. Once accepted it passes the bytes of the link on to the device
// behind it (a QIODevice such as a socket to a Modbus simulator), both ways.
class GsmModemSimulator
{
public:
    static constexpr int helloLength = 25;

    GsmModemSimulator(const QByteArray &modemKey, const QByteArray &serialText)
        : modemKey(modemKey), serialText(serialText)
    { }

    // Connects and waits for the whole hello; false when it does not come, at once when the
    // workstation closes the connection instead.
    bool call(quint16 port, int timeoutMs = 10000)
    {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        const bool settled = QTest::qWaitFor(
            [this] {
                return socket->bytesAvailable() >= helloLength
                    || socket->state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        if (!settled || socket->bytesAvailable() < helloLength)
            return false;
        hello = socket->read(helloLength);
        challenge = hello.mid(9);
        return true;
    }

    // The serial text padded with NUL to one block (or cut to it), encrypted for this call.
    QByteArray answer() const { return encrypt(block(serialText), modemKey); }

    QByteArray encrypt(const QByteArray &plain, const QByteArray &key) const
    {
        Aes256 aes(challenge + key);
        return aes.cbcEncrypt(plain);
    }

    static QByteArray block(const QByteArray &text)
    {
        QByteArray out = text.left(Aes256::blockLength);
        out.append(QByteArray(Aes256::blockLength - out.size(), '\0'));
        return out;
    }

    // Writes the bytes in pieces of the given sizes (the rest in one piece), letting the
    // event loop run between them so that each arrives as a read of its own.
    void send(const QByteArray &bytes, const QList<int> &pieces = {})
    {
        int at = 0;
        for (int size : pieces) {
            socket->write(bytes.mid(at, size));
            socket->flush();
            at += size;
            QTest::qWait(30);
        }
        if (at < bytes.size()) {
            socket->write(bytes.mid(at));
            socket->flush();
        }
    }

    bool waitClosed(int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [this] { return socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    // From now on the modem passes the link's bytes to the device and the device's back.
    void relayTo(QIODevice *device)
    {
        QObject::connect(socket.get(), &QIODevice::readyRead, device,
                         [this, device] { device->write(socket->readAll()); });
        QObject::connect(device, &QIODevice::readyRead, socket.get(),
                         [this, device] { socket->write(device->readAll()); });
        if (socket->bytesAvailable() > 0)
            device->write(socket->readAll());
    }

    QByteArray modemKey;
    QByteArray serialText;
    QByteArray hello;
    QByteArray challenge;
    std::unique_ptr<QTcpSocket> socket;
};

// Deployment secrets for a test, with this modem key (none when empty).
inline bool installModemKey(const QByteArray &key)
{
    DeploymentSecrets::Values v;
    v.pepper = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAЯ");
    v.defaultPassword = QStringLiteral("11111");
    v.specialAdminCode = QStringLiteral("222222");
    v.modemKey = key;
    return DeploymentSecrets::setValues(v);
}
