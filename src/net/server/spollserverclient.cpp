#include "net/server/spollserverclient.h"

#include "base/debuglog.h"
#include "events/logprocessor.h"
#include "net/netpacket.h"
#include "net/server/pollserver.h"
#include "users/session.h"
#include "users/user.h"

#include <QElapsedTimer>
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
    readScheduled = false;
    if (discarded || !tcpSocket)
        return;
    buffer.append(tcpSocket->readAll());
    // One pass over the complete frames; the used bytes are dropped once at the end, so a
    // burst of many small frames is not copied once per frame. A burst that keeps the GUI
    // thread longer than readBudgetMs is taken on at the next turn of the event loop.
    int offset = 0;
    bool fatal = false;
    QElapsedTimer spent;
    spent.start();
    while (!discarded) {
        if (spent.elapsed() >= readBudgetMs) {
            if (!readScheduled) {
                readScheduled = true;
                QTimer::singleShot(0, this, &SPollServerClient::readClient);
            }
            break;
        }
        QVariantMap map;
        QString error;
        const NetPacketReader::Status status
            = NetPacketReader::takeAt(buffer, offset, &map, &error, PollServer::maxRequestValues);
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
    turns.clear();
    heldBytes = 0;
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
    if (turns.empty()) {
        writeNow(frame);
        return;
    }
    // Behind an answer still being made: the frame waits for its turn.
    if (turns.back().number != 0 || turns.back().open)
        turns.push_back(Turn());
    turns.back().frames.append(frame);
    heldBytes += frame.size();
    if (heldBytes + tcpSocket->bytesToWrite() > PollServer::maxUnsentBytes)
        writeNow(QByteArray());
}

quint64 SPollServerClient::holdTurn()
{
    if (discarded)
        return 0;
    Turn turn;
    turn.number = ++lastTurn;
    turn.open = true;
    turns.push_back(turn);
    const quint64 number = turn.number;
    QTimer::singleShot(turnTimeoutMs, this, [this, number] {
        Turn *held = findTurn(number);
        if (!held || !held->open)
            return;
        writeDebugLog(peerHost
                          + QStringLiteral(". Ответ не готов в отведенное время, следующие "
                                           "отправлены без него"),
                      serverLog());
        endTurn(number);
    });
    return number;
}

SPollServerClient::Turn *SPollServerClient::findTurn(quint64 number)
{
    for (Turn &turn : turns) {
        if (turn.number == number)
            return &turn;
    }
    return nullptr;
}

void SPollServerClient::addToTurn(quint64 number, const QByteArray &frame)
{
    if (discarded || frame.isEmpty())
        return;
    Turn *turn = findTurn(number);
    // A turn that ended (timed out) takes nothing more: its answer would come out of order.
    if (!turn || !turn->open)
        return;
    if (turn == &turns.front()) {
        writeNow(frame);
        return;
    }
    turn->frames.append(frame);
    heldBytes += frame.size();
    if (tcpSocket && heldBytes + tcpSocket->bytesToWrite() > PollServer::maxUnsentBytes)
        writeNow(QByteArray());
}

void SPollServerClient::endTurn(quint64 number)
{
    if (Turn *turn = findTurn(number)) {
        turn->open = false;
        flushTurns();
    }
}

void SPollServerClient::flushTurns()
{
    while (!discarded && !turns.empty()) {
        Turn &first = turns.front();
        const QList<QByteArray> frames = first.frames;
        first.frames.clear();
        const bool open = first.open;
        for (const QByteArray &frame : frames) {
            heldBytes -= frame.size();
            writeNow(frame);
            if (discarded)
                return;
        }
        if (open)
            return;
        turns.pop_front();
    }
}

void SPollServerClient::writeNow(const QByteArray &frame)
{
    if (discarded || !tcpSocket || !tcpSocket->isValid() || !tcpSocket->isOpen())
        return;
    // A client that stops reading would make the server hold every frame for it: past the
    // bound it is dropped. One frame larger than the bound still goes to a client that reads.
    const qint64 waiting = tcpSocket->bytesToWrite() + heldBytes;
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
    if (frame.isEmpty())
        return;
    tcpSocket->write(frame);
    tcpSocket->flush();
}
