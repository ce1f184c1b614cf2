#include "net/client/pollclient.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/scrambler.h"
#include "events/forms/hintwindow.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlist.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "users/user.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QString clientLog = QStringLiteral("Client");
const QString answerKey = QStringLiteral("answer");
const QString changeUser = QStringLiteral("ChangeUser");
const QString getObjects = QStringLiteral("GetObjects");
const QString getObjectsPref = QStringLiteral("GetObjectsPref");
const QString protocolVersion = QStringLiteral("15");
const QString boxTitle = QStringLiteral("Подключение к серверу");

int firstTickMs = 10000;
int nextTickMs = 5000;

PollClient::ListUpdateSuspendHook &listUpdateSuspendHook()
{
    static PollClient::ListUpdateSuspendHook hook;
    return hook;
}

void suspendListUpdate(bool suspended)
{
    if (listUpdateSuspendHook())
        listUpdateSuspendHook()(suspended);
}

void log(const QString &text)
{
    writeDebugLog(text, clientLog);
}

void logWithQt(const QString &text)
{
    log(text);
    qCDebug(logCategoryCritical()).noquote() << text;
}

QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// What the operator reads of a refused login; attemptsLeft below 0 when the server gave no
// count.
QString refusalText(const QString &user, const QString &reason, int attemptsLeft)
{
    QString text = QStringLiteral("Вход пользователя «%1» отклонён сервером").arg(user);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    text += QLatin1Char('.');
    if (attemptsLeft >= 0)
        text += QStringLiteral("\nОсталось попыток: %1.").arg(attemptsLeft);
    return text;
}

void setSocketOptions(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 131072);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 131072);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

} // namespace

PollClient *PollClient::instance()
{
    static PollClient client;
    return &client;
}

PollClient::PollClient() : tcpSocket(new QTcpSocket(this)), timer(new QTimer(this))
{
    qRegisterMetaType<QVariantMap>("PollClientMap");
    // Options of a socket that has no connection yet are not kept by every Qt version:
    // they are set again once the connection stands.
    setSocketOptions(tcpSocket);
    connect(tcpSocket, &QTcpSocket::readyRead, this, &PollClient::readTcp, Qt::UniqueConnection);
    connect(tcpSocket, &QAbstractSocket::errorOccurred, this, &PollClient::errorTcp,
            Qt::UniqueConnection);
    connect(tcpSocket, &QTcpSocket::connected, this, &PollClient::connectedTcp,
            Qt::UniqueConnection);
    connect(this, &PollClient::sigSendJsonRequestToServer, this,
            &PollClient::sendJsonRequestToServer, Qt::UniqueConnection);
    connect(timer, &QTimer::timeout, this, &PollClient::timeout, Qt::UniqueConnection);
}

PollClient::~PollClient()
{
    tcpSocket->disconnect();
    tcpSocket->abort();
    timer->stop();
    timer->disconnect();
}

void PollClient::setTickIntervals(int firstMs, int nextMs)
{
    firstTickMs = qMax(1, firstMs);
    nextTickMs = qMax(1, nextMs);
}

void PollClient::installClientSinks()
{
    IPollServerCommand::setRequestSink([this](const QVariantMap &map) { send(map); });
    IPollServerCommand::setServerLinkCheck([this] {
        if (isConnected())
            return IPollServerCommand::ServerLink::Linked;
        return mirroring ? IPollServerCommand::ServerLink::Lost
                         : IPollServerCommand::ServerLink::None;
    });
}

void PollClient::connectToServer(const QString &host, int port, const QString &name,
                                 const QString &pass, const QNetworkProxy &proxy)
{
    log(QStringLiteral("Try connect %1 %2 %3 %4").arg(host).arg(port).arg(name, nowText()));
    userName = name;
    password = pass;
    // An attempt or a connection still under way gives way to the new one; aborting it
    // reports nothing, so it is ended here.
    if (tcpSocket->state() != QAbstractSocket::UnconnectedState) {
        tcpSocket->abort();
        endConnection();
    }
    tcpSocket->setProxy(proxy);
    tcpSocket->connectToHost(host, static_cast<quint16>(qBound(0, port, 65535)),
                             QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool PollClient::isConnected() const
{
    return tcpSocket->state() == QAbstractSocket::ConnectedState;
}

void PollClient::setUser(const QString &name, const QString &pass)
{
    userName = name;
    password = pass;
    requestChangeUser();
}

void PollClient::requestChangeUser()
{
    QVariantMap map;
    map.insert(QStringLiteral("request"), changeUser);
    map.insert(QStringLiteral("user"), userName);
    map.insert(QStringLiteral("pass"), scrambleText(password));
    map.insert(QStringLiteral("version"), protocolVersion);
    send(map);
}

void PollClient::requestGetObjects()
{
    loaded = false;
    QVariantMap map;
    map.insert(QStringLiteral("request"), getObjects);
    send(map);
}

void PollClient::send(const QVariantMap &map)
{
    if (!isConnected())
        return;
    const QByteArray frame = encodeNetPacket(map);
    if (frame.isEmpty())
        return;
    tcpSocket->write(frame);
    tcpSocket->flush();
}

void PollClient::sendJsonRequestToServer(const QVariantMap &map)
{
    send(map);
}

void PollClient::connectedTcp()
{
    // Bytes of an earlier connection would be read as the start of this one's first frame.
    buffer.clear();
    readOffset = 0;
    setSocketOptions(tcpSocket);
    setUser(userName, password);
    log(QStringLiteral("connected to %1").arg(tcpSocket->peerAddress().toString()));
    emit connected();
    loaded = false;
    timer->start(firstTickMs);
}

void PollClient::readTcp()
{
    buffer.append(tcpSocket->readAll());
    // A handler may show a modal box whose event loop reads and dispatches the frames that
    // arrive meanwhile: every level works on the same read position, and only the outermost
    // drops the consumed bytes.
    const quint64 connection = connectionGeneration;
    ++readDepth;
    for (;;) {
        QVariantMap map;
        QString reason;
        int offset = readOffset;
        const NetPacketReader::Status status
            = NetPacketReader::takeAt(buffer, offset, &map, &reason);
        if (status == NetPacketReader::NeedMore)
            break;
        if (status == NetPacketReader::Fatal) {
            // The stream cannot be followed any further: a new connection starts afresh.
            dropConnection(QStringLiteral("Error: ") + reason);
            break;
        }
        readOffset = offset;
        if (status == NetPacketReader::BadBody) {
            log(QStringLiteral("Client bad frame skipped. ") + reason);
            continue;
        }
        dispatch(map);
        if (connection != connectionGeneration)
            break;
    }
    --readDepth;
    if (readDepth == 0 && readOffset > 0) {
        buffer.remove(0, readOffset);
        readOffset = 0;
    }
}

void PollClient::dispatch(const QVariantMap &map)
{
    const QString name = map.value(answerKey).toString();
    if (map.contains(QStringLiteral("error"))) {
        log(QStringLiteral("client Answer error. ")
            + map.value(QStringLiteral("error")).toString());
        // A refused object still counts as answered, or the load would never complete.
        if (name == getObjectsPref && map.contains(QStringLiteral("id")))
            objectAnswered(map.value(QStringLiteral("id")).toInt());
        return;
    }
    if (name == changeUser) {
        parseAnswerChangeUser(map);
    } else if (name == getObjects) {
        parseAnswerGetObjects(map);
    } else if (name == getObjectsPref) {
        parseAnswerGetObjectsPref(map);
    } else if (IPollServerCommand *command = IPollServerCommand::findCommand(name)) {
        command->parseAnswer(map);
    } else {
        log(QStringLiteral("Client Unknown command. ") + name);
    }
}

void PollClient::timeout()
{
    timer->stop();
    if (loaded) {
        for (IPollServerCommand *command : IPollServerCommand::commands())
            command->onTimerTick();
    } else {
        log(QStringLiteral("objectsIsNotAllLoaded wait.."));
    }
    timer->start(nextTickMs);
}

void PollClient::errorTcp(QAbstractSocket::SocketError)
{
    log(QStringLiteral("Error: ") + tcpSocket->errorString());
    tcpSocket->close();
    endConnection();
    emit disconnected();
}

void PollClient::stateTcp(QAbstractSocket::SocketState) { }

void PollClient::endConnection()
{
    ++connectionGeneration;
    buffer.clear();
    readOffset = 0;
    loaded = false;
    timer->stop();
}

void PollClient::dropConnection(const QString &reason)
{
    log(reason);
    // abort() reports no socket error: the loss is announced here, once.
    tcpSocket->abort();
    endConnection();
    emit disconnected();
}

void PollClient::parseAnswerChangeUser(const QVariantMap &map)
{
    if (map.value(QStringLiteral("version")).toString() != protocolVersion) {
        // The connection is closed rather than left deaf: the form counts down and tries
        // again, which works once the server or this program has been updated.
        const QString text
            = QStringLiteral("Не совпадают версии протокола. Обновите клиент или сервер");
        log(text);
        tcpSocket->abort();
        endConnection();
        emit error(text);
        return;
    }
    const QString result = map.value(QStringLiteral("result")).toString();
    if (result == QLatin1String("error")) {
        QString suffix;
        bool ok = false;
        const int left = map.value(QStringLiteral("leftCount")).toInt(&ok);
        ok = ok && map.contains(QStringLiteral("leftCount"));
        if (ok)
            suffix = QStringLiteral("; Осталось попыток %1;").arg(left);
        const QString user = map.value(QStringLiteral("user")).toString();
        const QString reason = map.value(QStringLiteral("message")).toString();
        logWithQt(QStringLiteral("Error authorization %1 - %2").arg(user, reason) + suffix);
        // Shown without waiting for a click: the answers that follow (the next login, the
        // objects of a load) are handled meanwhile.
        messageBoxes()->notice(boxTitle, refusalText(user, reason, ok ? left : -1));
        // The names of the server's users, for the operator's next choice.
        offeredNames.clear();
        for (const QVariant &name : map.value(QStringLiteral("usersList")).toList()) {
            const QString text = name.toString();
            if (!text.isEmpty())
                offeredNames.append(text);
        }
        if (!offeredNames.isEmpty())
            emit changeUserRequest(map.value(QStringLiteral("message")).toString());
        return;
    }

    const qint64 localTime = clockNow().toSecsSinceEpoch();
    bool ok = false;
    quint64 serverTime = map.value(QStringLiteral("curdtime")).toULongLong(&ok);
    if (!ok)
        serverTime = 0;
    if (serverTime < 1000)
        logWithQt(QStringLiteral("Error get Datatime from server (%1) : (%2)")
                      .arg(serverTime)
                      .arg(map.value(QStringLiteral("curdtime")).toString()));
    const qint64 difference = qint64(qint32(serverTime)) - qint64(qint32(localTime));
    if (qAbs(difference) > 120) {
        const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
        const QString text
            = QStringLiteral("Разница во времени сервера (%1) и клиента (%2) более 2минут.\n"
                             "Установите корректное время на компьютерах")
                  .arg(QDateTime::fromSecsSinceEpoch(qint64(serverTime)).toString(format),
                       QDateTime::fromSecsSinceEpoch(localTime).toString(format));
        const QMessageBox::StandardButton answer = messageBoxes()->question(
            nullptr, boxTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    if (result == QLatin1String("complete")) {
        if (!loaded)
            requestGetObjects();
        userId = map.value(QStringLiteral("userID")).toInt();
        User::setCurrentUserById(userId);
    }
}

void PollClient::setListUpdateSuspendHook(ListUpdateSuspendHook hook)
{
    listUpdateSuspendHook() = std::move(hook);
}

void PollClient::parseAnswerGetObjects(const QVariantMap &map)
{
    // The pop-up names events of the objects about to go.
    if (HintWindow *hints = HintWindow::instance())
        hints->removeAllMessages();
    const QList<IDBParamContainer *> previous = clearApplicationObjects();
    for (IDBParamContainer *object : previous) {
        // A program-wide object is handed out again by its factory: it takes the server's id.
        if (object->isSingleInstance())
            object->forgetId();
    }
    pendingObjects.clear();
    // From here on the objects held are the server's, also once the link is lost.
    mirroring = true;

    const QVariantList list = map.value(QStringLiteral("list")).toList();
    for (const QVariant &item : list) {
        const QVariantMap element = item.toMap();
        const QString typeName = element.value(QStringLiteral("cName")).toString();
        IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(typeName);
        if (!factory) {
            log(QStringLiteral("Unknown object type ") + typeName);
            log(QString::fromUtf8(
                QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact)));
            continue;
        }
        const QVariantList ids = element.value(QStringLiteral("list")).toList();
        IDBParamContainer::suspendChangeNotify();
        DBParamContainerList::suspendUpdateSignals();
        suspendListUpdate(true);
        bool first = true;
        for (const QVariant &idValue : ids) {
            const int id = idValue.toInt();
            pendingObjects.insert(id, id);
            IDBParamContainer *object = factory->create();
            if (!object)
                continue;
            if (first) {
                IDBParam::loadOptionIds(element);
                first = false;
            }
            object->setId(id);
            registerApplicationObject(object);
        }
        IDBParamContainer::resumeChangeNotify();
        DBParamContainerList::resumeUpdateSignals();
        suspendListUpdate(false);
    }
    releaseReplacedObjects(previous);
    // A server without objects has nothing more to send.
    if (pendingObjects.isEmpty())
        onObjectsLoaded();
}

void PollClient::releaseReplacedObjects(const QList<IDBParamContainer *> &previous)
{
    // The user who was current may be one of them: the guest stands in until the server's
    // answer names the user again.
    User *current = User::currentUser();
    for (IDBParamContainer *object : previous) {
        if (object->isSingleInstance())
            continue;
        if (object == current)
            User::switchToAnonymous();
        // Later, once the answer being read has been handled: a caller up the stack may
        // still hold one of them.
        object->deleteLater();
    }
}

void PollClient::objectAnswered(int id)
{
    // Only the answer that empties the set completes the load; a repeated or unasked one
    // does not complete it a second time.
    if (pendingObjects.remove(id) > 0 && pendingObjects.isEmpty())
        onObjectsLoaded();
}

void PollClient::parseAnswerGetObjectsPref(const QVariantMap &map)
{
    const QVariantMap result = map.value(QStringLiteral("result")).toMap();
    if (result.isEmpty())
        return;
    const int id = result.value(QStringLiteral("id")).toInt();
    // The values go in before the load can complete: whoever follows loadSetupsComplete()
    // finds the last object filled as well.
    if (IDBParamContainer *object = lookupObject(id)) {
        if (!object->setJsonObject(result))
            log(QStringLiteral("Wrong object type. "));
    } else {
        log(QStringLiteral("Missing object with id: ") + QString::number(id));
    }
    objectAnswered(id);
}

void PollClient::onObjectsLoaded()
{
    loaded = true;
    emit loadSetupsComplete();
    timer->start(nextTickMs);
    User::setCurrentUserById(userId);
    log(QStringLiteral("Load complete"));
    for (IPollServerCommand *command : IPollServerCommand::commands())
        command->afterConnect();
    log(QStringLiteral("EndParse afterConnect"));
}
