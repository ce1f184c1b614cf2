#include "net/server/spollserverclient.h"

#include "base/debuglog.h"
#include "events/logprocessor.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "users/session.h"
#include "users/user.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace {
QString serverLog()
{
    return debugLogNameByType(5);
}
} // namespace

SPollServerClient::SPollServerClient(PollServer *server, QTcpSocket *socket, quint64 serial)
    : server(server), tcpSocket(socket), boundUser(AnonimousUser::instance()), serialNumber(serial)
{
    peerHost = plainAddress(socket->peerAddress().toString());
    peerPortNumber = socket->peerPort();
    connect(socket, &QTcpSocket::readyRead, this, &SPollServerClient::readClient,
            Qt::UniqueConnection);
    connect(socket, &QTcpSocket::disconnected, this, &SPollServerClient::discardClient,
            Qt::UniqueConnection);
    connect(this, &SPollServerClient::sigSendData, this, &SPollServerClient::sendData,
            Qt::UniqueConnection);
    // A connection may hold a place without a login for so long only.
    QTimer::singleShot(PollServer::loginTimeoutMs(), this, [this] {
        if (!pending || discarded)
            return;
        writeDebugLog(peerHost
                          + QStringLiteral(". Нет входа в отведенное время, соединение "
                                           "закрыто"),
                      serverLog());
        closeConnection();
    });
}

SPollServerClient::~SPollServerClient() = default;

bool SPollServerClient::passesLogin() const
{
    return session && boundUser && boundUser->canView();
}

void SPollServerClient::readClient()
{
    if (discarded || !tcpSocket)
        return;
    buffer.append(tcpSocket->readAll());
    // One pass over every complete frame; the used bytes are dropped once at the end, so a
    // burst of many small frames is not copied once per frame.
    int offset = 0;
    bool fatal = false;
    while (!discarded) {
        QVariantMap map;
        QString error;
        const NetPacketReader::Status status
            = NetPacketReader::takeAt(buffer, offset, &map, &error);
        if (status == NetPacketReader::NeedMore)
            break;
        if (status == NetPacketReader::Fatal) {
            writeDebugLog(peerHost + QStringLiteral(". Поток нарушен, соединение закрыто: ")
                              + error,
                          serverLog());
            fatal = true;
            break;
        }
        if (status == NetPacketReader::BadBody) {
            // A frame that does not read is dropped; the ones behind it still count.
            writeDebugLog(peerHost + QStringLiteral(". Кадр отброшен: ") + error, serverLog());
            continue;
        }
        server->dispatchRequest(map, this);
    }
    if (fatal) {
        buffer.clear();
        closeConnection();
        return;
    }
    if (offset > 0)
        buffer.remove(0, offset);
}

void SPollServerClient::closeConnection()
{
    if (discarded)
        return;
    if (tcpSocket)
        tcpSocket->abort();
    // abort() reports the loss only for a connected socket.
    discardClient();
}

void SPollServerClient::discardClient()
{
    if (discarded)
        return;
    discarded = true;
    // Before the removal: whether it ever logged in decides how the loss is journaled.
    server->journalLoss(this);
    server->removeClient(this);
    // The connection cannot log in again: its session ends with it.
    if (session) {
        Session::close(session);
        session = nullptr;
    }
    if (tcpSocket) {
        tcpSocket->disconnect(this);
        tcpSocket->deleteLater();
    }
    deleteLater();
    writeDebugLog(QStringLiteral("Клиент отключен "), debugLogNameByType(3));
}

void SPollServerClient::sendData(const QByteArray &frame)
{
    if (discarded || !tcpSocket || !tcpSocket->isValid() || !tcpSocket->isOpen())
        return;
    // A client that stops reading would make the server hold every frame for it: past the
    // bound it is dropped. One frame larger than the bound still goes to a client that reads.
    const qint64 waiting = tcpSocket->bytesToWrite();
    if (waiting > PollServer::maxUnsentBytes) {
        QJsonObject args;
        args.insert(QStringLiteral("address"), peerHost);
        args.insert(QStringLiteral("size"), QString::number(waiting / (1024 * 1024)));
        logProcessor.addLog(0,
                            QStringLiteral("Клиент %{address}% не принимает данные (не отправлено "
                                           "%{size}% МиБ), соединение закрыто"),
                            args, nullptr, QStringLiteral("warning"), nullptr);
        writeDebugLog(peerHost + QStringLiteral(". Клиент не принимает данные, соединение закрыто"),
                      serverLog());
        closeConnection();
        return;
    }
    tcpSocket->write(frame);
    tcpSocket->flush();
}
