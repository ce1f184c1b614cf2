#include "net/server/pollserver.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "model/ibaseobjectfactory.h"
#include "net/broadcastreach.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "net/server/portmonitoring.h"
#include "net/server/spollserverclient.h"
#include "users/session.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

// The factory of "server": loading the stored server object fills the one poll server.
SingletonObjectFactory<PollServer> pollServerFactory;

const char keyMaxFrameBytes[] = "PollServer/maxFrameBytes";
const char keyAllowRemoteGuest[] = "PollServer/allowRemoteGuest";

QString pollLog()
{
    return debugLogNameByType(3);
}

std::atomic<int> loginTimeout {PollServer::defaultLoginTimeoutMs};
std::atomic<int> acceptPause {PollServer::defaultAcceptPauseMs};

QString userOfCurrentSession()
{
    Session *session = Session::current();
    User *user = session ? session->getUser() : nullptr;
    return user ? user->getName() : QString();
}

} // namespace

const QString &PollServer::protocolVersion()
{
    static const QString version = QStringLiteral("15");
    return version;
}

int PollServer::loginTimeoutMs()
{
    return loginTimeout.load();
}

void PollServer::setLoginTimeoutMs(int ms)
{
    loginTimeout.store(qMax(1, ms));
}

void PollServer::setAcceptPauseMs(int ms)
{
    acceptPause.store(qMax(1, ms));
}

PollServer *PollServer::instance()
{
    static PollServer *server = new PollServer();
    return server;
}

const QString &PollServer::staticTypeName()
{
    static const QString name = QStringLiteral("server");
    return name;
}

PollServer::PollServer()
{
    IDBParam *const all[]
        = {&hostAddress, &port, &portMonitor, &active, &activePortMonitor, &serverID, &caption};
    for (IDBParam *param : all)
        addParam(param);
    hostAddress.initValue(paramDefault<Params::pollServer_hostAddress>());
    port.initValue(paramDefault<Params::pollServer_port>());
    portMonitor.initValue(paramDefault<Params::pollServer_portMonitor>());
    active.initValue(paramDefault<Params::pollServer_active>());
    activePortMonitor.initValue(paramDefault<Params::pollServer_activePortMonitor>());
    serverID.initValue(paramDefault<Params::pollServer_serverID>());
    caption.initValue(paramDefault<Params::pollServer_caption>());

    listeningServer = new QTcpServer(this);
    connect(listeningServer, &QTcpServer::newConnection, this, &PollServer::onNewConnection,
            Qt::UniqueConnection);
    connect(listeningServer, &QTcpServer::acceptError, this, &PollServer::onAcceptError,
            Qt::UniqueConnection);
    connect(this, &IDBParamContainer::changed, this, &PollServer::applyChangedSettings,
            Qt::UniqueConnection);
}

PollServer::~PollServer()
{
    delete serverTimer;
}

const QString &PollServer::getTypeName() const
{
    return staticTypeName();
}

const QString &PollServer::getCaption() const
{
    return caption.value;
}

void PollServer::afterDelete() { }

void PollServer::setOrder(int) { }

int PollServer::getOrder() const
{
    return -1;
}

bool PollServer::runsInGuiThread() const
{
    return QThread::currentThread() == thread();
}

void PollServer::setEventLoopCheck(std::function<bool()> running)
{
    eventLoopRunning = std::move(running);
}

void PollServer::startServerTimer()
{
    if (!serverTimer)
        serverTimer = new QTimer();
    connect(serverTimer, &QTimer::timeout, this, &PollServer::onTimer, Qt::UniqueConnection);
    serverTimer->start(int(QRandomGenerator::global()->bounded(2000)));
    appliedActive = active.value;
}

void PollServer::setActive(bool on)
{
    writeDebugLog(QStringLiteral("Активация сервера. Пользователь ") + userOfCurrentSession(),
                  pollLog());
    active.setValueByUser(on);
    if (!serverTimer)
        serverTimer = new QTimer();
    connect(serverTimer, &QTimer::timeout, this, &PollServer::onTimer, Qt::UniqueConnection);
    serverTimer->start(5000);
    appliedActive = active.value;
}

void PollServer::applyChangedSettings()
{
    // A workstation that serves nothing (a client mirrors its server's object) applies none.
    if (noPollServer)
        return;
    if (active.value != appliedActive && serverTimer) {
        // As the form's switch: the next tick, 5 s on, starts or stops the server.
        appliedActive = active.value;
        serverTimer->start(5000);
    }
    const bool monitorChanged = activePortMonitor.value != appliedPortMonitorActive
        || (activePortMonitor.value
            && (portMonitor.value != portMonitorInUse
                || hostAddress.value != portMonitorHostInUse));
    if (monitorChanged)
        updatePortMonitoring();
    // A new address or port of a listening server applies at once, whoever changed it.
    applyListenAddress();
}

void PollServer::onTimer()
{
    if (noPollServer || (eventLoopRunning && !eventLoopRunning()))
        return;
    if (!active.value) {
        stopServer();
        return;
    }
    if (!listeningServer->isListening())
        startServer();
}

void PollServer::installCommandSinks()
{
    // The commands answer through this server and ask it who their client is. Installed
    // when the server starts, so that a workstation that never serves keeps whatever sink
    // it has.
    IPollServerCommand::setSendSink(
        [this](const QVariantMap &map, SPollServerClient *client) { send(map, client); });
    // A broadcast from the GUI thread reaches the clients logged in now; one from another
    // thread is handed over and may find some there.
    setBroadcastReach([this]() {
        if (!runsInGuiThread())
            return true;
        for (SPollServerClient *each : qAsConst(clients)) {
            if (each->passesLogin())
                return true;
        }
        return false;
    });
    IPollServerCommand::setSerialSendSink(
        [this](const QVariantMap &map, const NetPacketNumberLists &lists, quint64 serial) {
            sendToSerial(map, lists, serial);
        });
    // Answers made later keep their client's order: a turn is held while the request is
    // handled (in the GUI thread) and filled from wherever the answer is made.
    IPollServerCommand::setPlaceSinks(
        [this](SPollServerClient *client) -> std::pair<quint64, quint64> {
            if (!client || !runsInGuiThread() || !clients.contains(client))
                return {0, 0};
            return {client->serial(), client->holdTurn()};
        },
        [this](const QVariantMap &map, quint64 serial, quint64 turn) {
            sendToTurn(map, serial, turn);
        });
    IPollServerCommand::setClientResolver([this](SPollServerClient *client) {
        PollServerClientInfo info;
        // Only from the GUI thread, where the set lives; commands ask while they handle a
        // request, which runs there.
        if (client && runsInGuiThread() && clients.contains(client)) {
            info.session = client->loginSession();
            info.address = client->peerAddress();
            info.serial = client->serial();
        }
        return info;
    });
}

void PollServer::startServer()
{
    writeDebugLog(QStringLiteral("Пытаемся запустить сервер"), pollLog());
    qCDebug(logCategoryInfo()) << "Try start server";
    // Started without a server ("-nosrv", and every client workstation, whose server object
    // mirrors the one it is connected to): nothing listens, and the mirrored values are
    // not touched.
    if (noPollServer) {
        writeDebugLog(QStringLiteral("Server disabled at start, not started"), pollLog());
        return;
    }
    if (serverID.value.isEmpty()) {
        generateServerId();
        writeDebugLog(QStringLiteral("Генерация номера сервера"), pollLog());
    }
    writeDebugLog(QStringLiteral("Запуск сервера с номером: ") + serverID.value, pollLog());
    qCDebug(logCategoryInfo()) << "server started with id: " << serverID.value;

    installCommandSinks();
    NetPacketReader::setMaxSize(maxFrameBytes());
    // An address in pollServer.hostAddress limits the server to that interface; an empty
    // one means every address. A text that is no address listens nowhere rather than
    // everywhere.
    QHostAddress address = QHostAddress::Any;
    const QString host = hostAddress.value.trimmed();
    QString error;
    if (!host.isEmpty() && !address.setAddress(host))
        error = QStringLiteral("это не адрес IPv4 или IPv6");
    else if (!listeningServer->listen(address, quint16(port.value)))
        error = listeningServer->errorString();
    if (!error.isEmpty()) {
        writeDebugLog(QStringLiteral("Ошибка создания сервера"), pollLog());
        qCCritical(logCategoryCritical()) << "Error create server";
        writeDebugLog(host.isEmpty() ? error : host + QStringLiteral(": ") + error, pollLog());
        listenFailed(host, error);
    } else {
        lastListenError.clear();
        listenFailureJournaled = false;
        journaledListenHost.clear();
        listenedHost = host;
        listenedPort = port.value;
        writeDebugLog(QStringLiteral("Сервер ждет клиентов на ") + listeningAddressText(),
                      pollLog());
    }
    scheduleChanged();
}

QString PollServer::listeningAddressText() const
{
    if (!isListening())
        return QString();
    const QHostAddress address = listeningServer->serverAddress();
    const QString portText = QString::number(listeningServer->serverPort());
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4
        || address == QHostAddress::AnyIPv6)
        return QStringLiteral("все адреса, порт ") + portText;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address.toString() + QStringLiteral("]:") + portText;
    return address.toString() + QLatin1Char(':') + portText;
}

void PollServer::applyListenAddress()
{
    if (noPollServer || !isListening())
        return;
    if (hostAddress.value.trimmed() == listenedHost && port.value == listenedPort)
        return;
    writeDebugLog(QStringLiteral("Новый адрес сервера: %1, порт %2; прежний: %3")
                      .arg(hostAddress.value.trimmed().isEmpty() ? QStringLiteral("все адреса")
                                                                 : hostAddress.value.trimmed())
                      .arg(port.value)
                      .arg(listeningAddressText()),
                  pollLog());
    // Only the listener moves: the accepted connections are sockets of their own.
    listeningServer->close();
    startServer();
}

void PollServer::listenFailed(const QString &host, const QString &error)
{
    const QString where = host.isEmpty() ? QStringLiteral("все адреса") : host;
    lastListenError = QStringLiteral("адрес %1 недоступен: %2").arg(where, error);
    // Told once in the journal; the ticks go on trying the same address, never another one.
    if (listenFailureJournaled && journaledListenHost == host)
        return;
    listenFailureJournaled = true;
    journaledListenHost = host;
    QJsonObject args;
    args.insert(QStringLiteral("address"), where);
    args.insert(QStringLiteral("error"), error);
    logProcessor.addLog(getId(),
                        QStringLiteral("Сервер не может слушать адрес %{address}%: %{error}%"),
                        args, nullptr, QStringLiteral("warning"), nullptr);
}

void PollServer::stopServer()
{
    if (serverTimer)
        serverTimer->stop();
    const int count = clients.size();
    writeDebugLog(QStringLiteral("Останов сервера - подключенных клиентов было ")
                      + QString::number(count),
                  pollLog());
    qCDebug(logCategoryInfo()) << "Stopped server.. - numbers connected clients = " << count;
    const QList<SPollServerClient *> copy = clients.values();
    for (SPollServerClient *client : copy)
        client->closeConnection();
    if (listeningServer->isListening()) {
        listeningServer->close();
        qCDebug(logCategoryInfo()) << "Server is worked.. now stopped.";
        writeDebugLog(QStringLiteral("Останов работающего сервера."), pollLog());
        scheduleChanged();
    } else {
        qCDebug(logCategoryInfo()) << "Server is NOTworked.. now nothing.";
    }
}

void PollServer::generateServerId()
{
    // On Linux the login name is in USER; USERNAME is the Windows name of it.
    QString name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    QString id;
    for (const QChar unit : qAsConst(name))
        id += QString::number(unit.unicode(), 16).toUpper();
    id += QString::number(clockNow().toSecsSinceEpoch());
    serverID.setValue(id);
}

void PollServer::shutdown()
{
    stopServer();
    if (portMonitoring)
        portMonitorListening = portMonitoring->listenPort(0);
}

bool PollServer::isListening() const
{
    return listeningServer && listeningServer->isListening();
}

int PollServer::listeningPort() const
{
    return isListening() ? int(listeningServer->serverPort()) : 0;
}

void PollServer::setCaption(const QString &text)
{
    caption.setValueByUser(text);
}

void PollServer::setHostAddress(const QString &text)
{
    hostAddress.setValueByUser(text.trimmed());
}

void PollServer::setPort(int value)
{
    port.setValueByUser(value);
}

void PollServer::setPortMonitorActive(bool on)
{
    activePortMonitor.setValueByUser(on);
}

qint64 PollServer::maxFrameBytes()
{
    bool ok = false;
    const qint64 bytes
        = settingsStore()
              ->value(QLatin1String(keyMaxFrameBytes), NetPacketReader::defaultMaxSize)
              .toLongLong(&ok);
    return ok && bytes > 0 ? bytes : NetPacketReader::defaultMaxSize;
}

void PollServer::setMaxFrameBytes(qint64 bytes)
{
    settingsStore()->setValue(QLatin1String(keyMaxFrameBytes), bytes);
    settingsStore()->sync();
}

bool PollServer::remoteGuestAllowed()
{
    return settingsStore()->value(QLatin1String(keyAllowRemoteGuest), false).toBool();
}

void PollServer::setRemoteGuestAllowed(bool allowed)
{
    settingsStore()->setValue(QLatin1String(keyAllowRemoteGuest), allowed);
    settingsStore()->sync();
}

bool PollServer::admitPending(const QString &host)
{
    const int own = pendingByHost.value(host).size();
    bool admitted = false;
    if (own < maxPendingPerAddress) {
        if (pendingCount < maxPendingConnections) {
            admitted = true;
        } else {
            // Every place is taken: the address that holds most gives up its oldest
            // connection, unless the newcomer's own address is that one. The walk is over
            // the addresses holding a place, at most the cap of them.
            QString busiest;
            int most = 0;
            for (auto it = pendingByHost.cbegin(); it != pendingByHost.cend(); ++it) {
                if (it->size() > most) {
                    most = it->size();
                    busiest = it.key();
                }
            }
            if (most > own) {
                SPollServerClient *oldest = pendingByHost.value(busiest).first();
                ++evictedSinceLog;
                oldest->closeConnection();
                admitted = true;
            }
        }
    }
    if (!admitted)
        ++refusedSinceLog;
    // Told at most once a second, with the number closed meanwhile: a flood of connections
    // must not become a flood of lines.
    if (refusedSinceLog == 0 && evictedSinceLog == 0)
        return admitted;
    const QDateTime now = clockNow();
    if (!lastRefusalLog.isValid() || lastRefusalLog.msecsTo(now) >= 1000 || now < lastRefusalLog) {
        writeDebugLog(QStringLiteral("Соединений без входа открыто %1, с адреса %2 - %3; "
                                     "закрыто новых %4, уступили место старых %5")
                          .arg(pendingCount)
                          .arg(host)
                          .arg(pendingByHost.value(host).size())
                          .arg(refusedSinceLog)
                          .arg(evictedSinceLog),
                      pollLog());
        lastRefusalLog = now;
        refusedSinceLog = 0;
        evictedSinceLog = 0;
    }
    return admitted;
}

void PollServer::journalLoss(SPollServerClient *client)
{
    const QString &host = client->peerAddress();
    QString text = QStringLiteral("Связь с ") + host + QStringLiteral(" потеряна");
    if (client->isPending()) {
        // A peer that connects and goes without a login would otherwise cost a journal row
        // (and a repaint of every journal view) per connection.
        const QDateTime now = clockNow();
        auto it = pendingLosses.find(host);
        if (it != pendingLosses.end() && it->journaled.isValid() && now >= it->journaled
            && it->journaled.secsTo(now) < pendingLossJournalSeconds) {
            ++it->unjournaled;
            return;
        }
        // The table holds the addresses of the last minute; past a bound the ones told
        // longest ago go first.
        if (it == pendingLosses.end() && pendingLosses.size() >= 4 * maxPendingConnections) {
            for (auto each = pendingLosses.begin(); each != pendingLosses.end();) {
                if (!each->journaled.isValid()
                    || each->journaled.secsTo(now) >= pendingLossJournalSeconds
                    || now < each->journaled)
                    each = pendingLosses.erase(each);
                else
                    ++each;
            }
            if (pendingLosses.size() >= 4 * maxPendingConnections)
                pendingLosses.clear();
        }
        PendingLosses &losses = pendingLosses[host];
        if (losses.unjournaled > 0)
            text += QStringLiteral(" (без входа, ещё %1 за минуту)").arg(losses.unjournaled);
        losses.journaled = now;
        losses.unjournaled = 0;
    }
    logProcessor.addLog(0, text, QJsonObject(), nullptr, QString(), nullptr);
}

void PollServer::forgetJournaledLosses()
{
    pendingLosses.clear();
}

void PollServer::onAcceptError(QAbstractSocket::SocketError error)
{
    // Qt stops accepting after such a failure (no descriptor or memory left): the listener
    // waits and tries again, rather than never accepting again or failing on and on.
    listeningServer->pauseAccepting();
    if (!acceptTroubled) {
        acceptTroubled = true;
        writeDebugLog(QStringLiteral("Прием соединений приостановлен: %1 (%2)")
                          .arg(listeningServer->errorString())
                          .arg(int(error)),
                      pollLog());
        qCWarning(logCategoryWarning()) << "Accepting paused:" << listeningServer->errorString();
    }
    QPointer<QTcpServer> listener(listeningServer);
    QTimer::singleShot(acceptPause.load(), this, [listener] {
        if (listener && listener->isListening())
            listener->resumeAccepting();
    });
}

void PollServer::onNewConnection()
{
    if (acceptTroubled) {
        acceptTroubled = false;
        writeDebugLog(QStringLiteral("Прием соединений возобновлен"), pollLog());
    }
    while (listeningServer->hasPendingConnections()) {
        QTcpSocket *socket = listeningServer->nextPendingConnection();
        if (!socket)
            break;
        if (!admitPending(plainAddress(socket->peerAddress().toString()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *client = new SPollServerClient(this, socket, ++lastSerial);
        clients.insert(client);
        clientsBySerial.insert(client->serial(), client);
        ++pendingCount;
        pendingByHost[client->peerAddress()].append(client);
        writeDebugLog(QStringLiteral("Новый клиент подключен %1:%2")
                          .arg(client->peerAddress())
                          .arg(client->peerPort()),
                      pollLog());
        // A peer that closed at once is handled like any later loss.
        if (socket->state() != QAbstractSocket::ConnectedState)
            client->discardClient();
    }
}

void PollServer::clientLoggedIn(SPollServerClient *client)
{
    if (!client->isPending())
        return;
    client->setPending(false);
    --pendingCount;
    auto it = pendingByHost.find(client->peerAddress());
    if (it != pendingByHost.end()) {
        it->removeOne(client);
        if (it->isEmpty())
            pendingByHost.erase(it);
    }
}

void PollServer::removeClient(SPollServerClient *client)
{
    if (!clients.remove(client))
        return;
    clientsBySerial.remove(client->serial());
    clientLoggedIn(client);
}

int PollServer::getClientCount() const
{
    return clients.size();
}

SPollServerClient *PollServer::clientBySerial(quint64 serial) const
{
    return clientsBySerial.value(serial, nullptr);
}

void PollServer::send(const QVariantMap &map, SPollServerClient *client)
{
    if (map.isEmpty())
        return;
    if (!runsInGuiThread()) {
        // The set is the GUI thread's: the frame is encoded here and handed over, and the
        // client is looked up there. Posted calls keep their order.
        const QByteArray frame = encodeNetPacket(map);
        QPointer<PollServer> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, frame, client] {
                if (!self)
                    return;
                if (client)
                    self->writeFrame(frame, client);
                else
                    self->broadcastFrame(frame);
            },
            Qt::QueuedConnection);
        return;
    }
    if (client) {
        if (!clients.contains(client))
            return;
        writeFrame(encodeNetPacket(map), client);
        return;
    }
    bool anyone = false;
    for (SPollServerClient *each : qAsConst(clients)) {
        if (each->passesLogin()) {
            anyone = true;
            break;
        }
    }
    if (anyone)
        broadcastFrame(encodeNetPacket(map));
}

void PollServer::sendToSerial(const QVariantMap &map, const NetPacketNumberLists &lists,
                              quint64 serial)
{
    if (map.isEmpty() || serial == 0)
        return;
    if (!runsInGuiThread()) {
        // An answer made on a worker (a year of history is megabytes before compression)
        // goes over in portions the heap hands out without mapping pages: no block of the
        // frame's size is mapped and unmapped for each answer, here or in the GUI thread
        // that frees it once the socket has sent it.
        const QVector<QByteArray> portions = encodeNetPacketPortions(map, lists);
        QPointer<PollServer> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, portions, serial] {
                if (!self)
                    return;
                for (const QByteArray &portion : portions) {
                    if (SPollServerClient *client = self->clientBySerial(serial))
                        self->writeFrame(portion, client);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    SPollServerClient *client = clientBySerial(serial);
    if (!client)
        return;
    if (lists.isEmpty()) {
        writeFrame(encodeNetPacket(map), client);
        return;
    }
    for (const QByteArray &portion : encodeNetPacketPortions(map, lists))
        writeFrame(portion, client);
}

void PollServer::sendToTurn(const QVariantMap &map, quint64 serial, quint64 turn)
{
    if (serial == 0 || turn == 0)
        return;
    // Encoded where the answer was made, in portions as above; handed to the session in the
    // GUI thread.
    const QVector<QByteArray> portions
        = map.isEmpty() ? QVector<QByteArray>() : encodeNetPacketPortions(map);
    const auto deliver = [this, portions, serial, turn] {
        if (SPollServerClient *client = clientBySerial(serial)) {
            for (const QByteArray &portion : portions)
                client->addToTurn(turn, portion);
            client->endTurn(turn);
        }
    };
    if (runsInGuiThread()) {
        deliver();
        return;
    }
    QPointer<PollServer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, deliver] {
            if (self)
                deliver();
        },
        Qt::QueuedConnection);
}

void PollServer::writeFrame(const QByteArray &frame, SPollServerClient *client)
{
    // The socket writes without blocking; writing here, in the one thread, keeps the
    // frames of each client in the order of the sends.
    if (clients.contains(client))
        emit client->sigSendData(frame);
}

void PollServer::broadcastFrame(const QByteArray &frame)
{
    const QList<SPollServerClient *> targets = clients.values();
    for (SPollServerClient *client : targets) {
        if (clients.contains(client) && client->passesLogin())
            emit client->sigSendData(frame);
    }
}

bool PollServer::createPortMonitoring()
{
    if (portMonitoring)
        return false;
    portMonitoring = new PortMonitoring(this);
    portMonitoring->setValue(0);
    return true;
}

void PollServer::updatePortMonitoring()
{
    appliedPortMonitorActive = activePortMonitor.value;
    if (activePortMonitor.value) {
        createPortMonitoring();
        // Another address on the same port: the monitoring port is closed and opened anew.
        if (portMonitorHostInUse != hostAddress.value && portMonitorInUse == portMonitor.value)
            portMonitoring->listenPort(0);
        portMonitorInUse = portMonitor.value;
        portMonitorHostInUse = hostAddress.value;
        portMonitorListening = portMonitoring->listenPort(portMonitorInUse, hostAddress.value);
    } else if (portMonitoring) {
        portMonitorListening = portMonitoring->listenPort(0);
    }
}

bool PollServer::applyPortMonitor(int newPort)
{
    const bool hostMoved = portMonitorHostInUse != hostAddress.value && newPort == portMonitorInUse;
    portMonitorInUse = newPort;
    portMonitorHostInUse = hostAddress.value;
    appliedPortMonitorActive = activePortMonitor.value;
    if (newPort != 0)
        portMonitor.setValueByUser(newPort);
    if (portMonitoring) {
        if (hostMoved && newPort != 0)
            portMonitoring->listenPort(0);
        portMonitorListening = portMonitoring->listenPort(newPort, hostAddress.value);
        return portMonitorListening;
    }
    if (!activePortMonitor.value) {
        portMonitorListening = false;
        return false;
    }
    createPortMonitoring();
    portMonitorListening = portMonitoring->listenPort(newPort, hostAddress.value);
    return portMonitorListening;
}

void PollServer::setMonitoringValue(int value)
{
    if (portMonitoring)
        portMonitoring->setValue(value);
}
