#include "polling/ipollservice.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/ibaseobjectfactory.h"
#include "polling/comportphysicalcomm.h"
#include "polling/ethernetphysicalcomm.h"
#include "polling/gsmphysicalcomm.h"
#include "polling/iphysicalcomm.h"
#include "polling/modbusdevice.h"
#include "polling/modbustcpphysicalcomm.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QTimerEvent>

#include <climits>
#include <utility>

namespace {

// Reconnect timer: its interval after a disconnect (IPollService::reconnectIntervalMs while
// waiting).
constexpr int reconnectAfterDisconnectMs = 2000;
// Idle pauses: after opening the link or a rejected answer, and after a time-out.
constexpr int shortPauseMs = 1000;
constexpr int longPauseMs = 4000;

// Send delay: where calibration starts and where it may go down to.
constexpr int slowestSendDelayMs = 15;
constexpr int fastestSendDelayMs = 2;
// Successes in a row before the fastest delay counts as settled.
constexpr int settledCounter = -5;

// The loss event fires on this disconnect in a row; the counter rests one above it.
constexpr int lossDisconnectCount = 5;

// The default address of a new Ethernet connection: a device of the local network.
const char defaultIpAddress[] = "192.168.0.100";

bool &pollingEnabledFlag()
{
    static bool enabled = false;
    return enabled;
}

QJsonObject connectNameArgs(const QString &caption)
{
    QJsonObject args;
    args.insert(QStringLiteral("ConnectName"), caption);
    return args;
}

} // namespace

IPollService::IPollService(const QString &kind, const QString &kindCaption)
    : kindKey(kind), kindCaption(kindCaption)
{
    addParam(&addressConnection);
    addParam(&paramConnection);
    addParam(&nameConnection);
    addParam(&active);
    addParam(&reconnectTimeConnectionSec);
    addParam(&lostEventType);
    addParam(&repeatePackCount);
    addParam(&packTimeoutMs);
    addParam(&traceEnabled);
    addParam(&state);
    addParam(&lostEvent);
    addParam(&commentLink);
    addParam(&iOrder);
    addEvent(&lostEvent.value, lostEvent.getName());

    // The answer travels to the device in a queued signal.
    if (!QMetaType::isRegistered(qMetaTypeId<QSharedPointer<QByteArray>>()))
        qRegisterMetaType<QSharedPointer<QByteArray>>();

    if (kindKey == QLatin1String("com")) {
        addressConnection.initValue(QString());
        paramConnection.initValue(QStringLiteral("19200"));
        nameConnection.initValue(QStringLiteral("COM соединение"));
        reconnectTimeConnectionSec.initValue(10800);
    } else if (kindKey == QLatin1String("ip")) {
        addressConnection.initValue(QString::fromLatin1(defaultIpAddress));
        paramConnection.initValue(QStringLiteral("4040"));
        nameConnection.initValue(QStringLiteral("Ethernet соединение"));
        reconnectTimeConnectionSec.initValue(10800);
    } else if (kindKey == QLatin1String("gsm")) {
        addressConnection.initValue(QString());
        paramConnection.initValue(QStringLiteral("4080"));
        nameConnection.initValue(QStringLiteral("GSM соединение"));
        reconnectTimeConnectionSec.initValue(3600);
    }

    // The link state is run time only: its changes are announced but never stored.
    state.storeInDb = false;

    answerBuffer.reset(new QByteArray);
    lostEvent.value.setDefaultEvent(&EventLevelSetup::instance()->lostConnectionEvent.value);

    timerReconnect = new QTimer(this);
    timerIdle = new QTimer(this);
    connect(timerReconnect, &QTimer::timeout, this, &IPollService::onReconnect,
            Qt::UniqueConnection);
    connect(timerIdle, &QTimer::timeout, this, &IPollService::sendNewPack, Qt::UniqueConnection);
}

IPollService::~IPollService()
{
    stopTimers();
    if (physicalComm) {
        if (physicalComm->answerTaker() == this)
            physicalComm->setAnswerTaker(nullptr);
        disconnect(physicalComm.data(), nullptr, this, nullptr);
        physicalComm->close();
        physicalComm.reset();
    }
    removeFromTypeList();
}

const QString &IPollService::staticTypeName()
{
    static const QString name = QStringLiteral("poll");
    return name;
}

DBParamContainerListType<IPollService> *IPollService::pollServiceList()
{
    // Never destroyed: objects may still leave it while the program ends.
    static DBParamContainerListType<IPollService> *list
        = new DBParamContainerListType<IPollService>();
    return list;
}

void IPollService::enablePolling()
{
    pollingEnabledFlag() = true;
}

bool IPollService::isPollingEnabled()
{
    return pollingEnabledFlag();
}

const QString &IPollService::getTypeName() const
{
    return staticTypeName();
}

const QString &IPollService::getCaption() const
{
    return nameConnection.value;
}

void IPollService::afterDelete() { }

void IPollService::setOrder(int) { }

int IPollService::getOrder() const
{
    return -1;
}

IDBParamContainer::GuiItems IPollService::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

IBaseDialog *IPollService::getDialog()
{
    return Windows::dialog();
}

DBParamContainerList *IPollService::typeList()
{
    return pollServiceList();
}

bool IPollService::isActive() const
{
    return active.value;
}

QString IPollService::toHexString(const QByteArray &frame)
{
    QString text;
    text.reserve(frame.size() * 3);
    for (char byte : frame)
        text += QStringLiteral(" %1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    return text;
}

// Transport and statistics.

void IPollService::setPhysicalComm(QSharedPointer<IPhysicalComm> comm)
{
    if (physicalComm) {
        if (physicalComm->answerTaker() == this)
            physicalComm->setAnswerTaker(nullptr);
        disconnect(physicalComm.data(), nullptr, this, nullptr);
    }
    physicalComm = comm;
    if (!physicalComm)
        return;
    IPhysicalComm *link = physicalComm.data();
    // Every answer comes straight to onReceivePack, in the transport's call.
    link->setAnswerTaker(this);
    connect(link, &IPhysicalComm::disconnectEvent, this, &IPollService::onDisconnect,
            Qt::UniqueConnection);
    connect(link, &IPhysicalComm::connectEvent, this, &IPollService::onConnect,
            Qt::UniqueConnection);
}

void IPollService::getCommStatistic(quint64 &received, quint64 &sent, QDateTime &firstConnection,
                                    QDateTime &lastConnection) const
{
    received = sent = 0;
    if (physicalComm)
        physicalComm->getStatistic(received, sent, firstConnection, lastConnection);
}

void IPollService::setCommStatistic(quint64 received, quint64 sent,
                                    const QDateTime &firstConnection,
                                    const QDateTime &lastConnection)
{
    if (physicalComm)
        physicalComm->setStatistic(received, sent, firstConnection, lastConnection);
}

void IPollService::closeConnection()
{
    trace(QStringLiteral("closeConnection"));
    releaseTransport();
    stopTimers();
    // The request under way goes with the link: an answer still being handled, or its end
    // of parsing still queued, must not reopen the link.
    currentRequest.clear();
    emit changed();
}

// Debug output.

void IPollService::trace(const QString &text) const
{
    if (!isTraceEnabled())
        return;
    writeDebugLogByType(text + QStringLiteral("-> ") + addressConnection.value
                            + QStringLiteral(": ") + paramConnection.value + QStringLiteral("; ")
                            + nameConnection.value,
                        pollLogType, 0);
}

void IPollService::traceData(const QString &direction, const QByteArray &frame) const
{
    writeDebugLogByType(nameConnection.value + QLatin1Char(' ') + direction + toHexString(frame),
                        pollLogType, 0);
}

ModbusDevice *IPollService::currentDevice() const
{
    return current.data();
}

int IPollService::sendDelayFor(ModbusDevice *device) const
{
    if (calibrated)
        return commonSendDelay;
    const auto it = sendDelays.constFind(device);
    return it == sendDelays.constEnd() ? slowestSendDelayMs : it->delay;
}

// The request cycle.

void IPollService::onReconnect()
{
    // Once per activation, and after every run of time-outs in a row, the current device
    // starts over and the link is reopened, also when it is up: a link that is connected but
    // silent gives no other sign.
    bool forcedReopen = false;
    const bool silent = std::exchange(reopenAfterTimeouts, false);
    if (physicalComm) {
        if (active.value && !resetDone && current) {
            current->resetPolling();
            resetDone = true;
            forcedReopen = true;
        } else if (!active.value) {
            resetDone = false;
        } else if (silent) {
            if (current)
                current->resetPolling();
            forcedReopen = true;
        }
    }

    if (isDeleted() || !active.value) {
        releaseTransport();
        timerReconnect->start(reconnectIntervalMs);
        return;
    }
    if (!isPollingEnabled() || liveDevices().isEmpty()) {
        if (physicalComm) {
            releaseTransport();
            emit changed();
        }
        timerReconnect->start(reconnectIntervalMs);
        return;
    }
    if (!physicalComm)
        return;
    if (isConnected() && !forcedReopen) {
        // The link is up: nothing to reconnect. The pause after time-outs in a row starts
        // here, but never over a step already pending.
        timerReconnect->stop();
        if (!isCycleRunning())
            startIdle(longPauseMs);
        return;
    }

    closeTransport();
    physicalComm->open(addressConnection.value, paramConnection.value);
    if (isConnected()) {
        // The link came up inside open (a serial port): onConnect has stopped the reconnect
        // timer and started the cycle, which must not get a second request from the idle
        // timer nor a reconnect tick while it runs.
        emit changed();
        return;
    }
    timerReconnect->start(reconnectIntervalMs);
    startIdle(shortPauseMs);
    emit changed();
}

void IPollService::onConnect()
{
    timerReconnect->stop();
    timerReconnect->setInterval(reconnectIntervalMs);
    trace(QStringLiteral("IP CONNECT onConnect"));
    disconnectCounter = 0;
    setState(2);
    timeoutCounter = 0;
    restoreLink();
    sendNewPack();
}

void IPollService::onDisconnect()
{
    setState(1);
    // A running reconnect timer restarts with the shorter interval; a stopped one stays.
    timerReconnect->setInterval(reconnectAfterDisconnectMs);
    trace(QStringLiteral("onDisconnect"));
    if (disconnectCounter < lossDisconnectCount + 1)
        ++disconnectCounter;
    if (disconnectCounter == lossDisconnectCount)
        raiseLoss();
    if (isTraceEnabled()) {
        writeDebugLogByType(nameConnection.value + QStringLiteral(". Connection error."),
                            pollLogType, 0);
    }
    const int ownId = getId();
    for (ModbusDevice *device : liveDevices()) {
        if (device->getPollServiceId() == ownId)
            device->onConnectionLost();
    }
    if (physicalComm)
        physicalComm->close();
}

void IPollService::sendNewPack()
{
    timerIdle->stop();
    answerWait.stop();
    if (!isConnected() || !active.value) {
        onReconnect();
        return;
    }

    QMutexLocker lock(&deviceMutex);
    pruneDevices();
    const int count = devices.size();
    if (count == 0) {
        closeForEmptyList();
        return;
    }
    if (currentIndex >= count || currentIndex < 0)
        currentIndex = 0;
    // The device after the one asked last is asked first; each one at most once.
    for (int asked = 0; asked < count; ++asked) {
        // A device may leave the list while it is asked.
        if (asked > 0)
            pruneDevices();
        if (devices.isEmpty()) {
            closeForEmptyList();
            return;
        }
        currentIndex = (currentIndex + 1) % devices.size();
        ModbusDevice *device = devices.at(currentIndex).data();
        makeCurrent(device);
        QByteArray frame = device->buildRequestFrame();
        if (!frame.isEmpty() && current == device) {
            if (physicalComm)
                physicalComm->clearInput();
            currentRequest = std::move(frame);
            sendPause.setInterval(sendDelayFor(device));
            sendPause.start();
            return;
        }
    }
    if (physicalComm)
        physicalComm->clearInput();
    startIdle(getPackTimeoutMs());
}

void IPollService::timerEvent(QTimerEvent *event)
{
    bool expired = false;
    if (sendPause.takeTimerEvent(event, expired)) {
        if (expired)
            sendDataFromBuf();
        return;
    }
    if (answerWait.takeTimerEvent(event, expired)) {
        if (expired)
            onTimeout();
        return;
    }
    IDBParamContainer::timerEvent(event);
}

void IPollService::onTimerSend()
{
    sendPause.stop();
    sendDataFromBuf();
}

void IPollService::sendDataFromBuf()
{
    if (!physicalComm || currentRequest.isEmpty())
        return;
    // A transport that hands its answer up inside write() must not see the end of its
    // parsing continued here: the step of sending is not done until the answer timer runs.
    writingRequest = true;
    physicalComm->write(currentRequest);
    writingRequest = false;
    if (isTraceEnabled())
        traceData(QStringLiteral("<<"), currentRequest);
    answerWait.start(qMax(1, getPackTimeoutMs()));
}

void IPollService::onReceivePack()
{
    if (isTraceEnabled())
        trace(QStringLiteral("onReceivePack ") + nameConnection.value);
    answerWait.stop();
    QByteArray answer = physicalComm ? physicalComm->takeReceived() : QByteArray();
    if (sendPause.isActive()) {
        // The request waits for its send delay still: nothing on the line can answer it.
        if (isTraceEnabled())
            traceData(QStringLiteral(">>"), answer);
        return;
    }
    // The answer before this one leaves the buffer and goes back to the transport once the
    // device has parsed, to receive the next answer in.
    answerBuffer->swap(answer);
    const bool empty = answerBuffer->isEmpty();
    // The device parses inside the call and hands its verdict back; the cycle takes it up
    // below, once this step is done, unless the answer came inside a step of the cycle itself
    // (a transport that answers inside write()): then it goes on from the event loop.
    bool reached = false;
    bool ok = false;
    if (current) {
        const QPointer<ModbusDevice> asked = current;
        const bool insideWrite = writingRequest;
        ok = asked->takeAnswer(answerBuffer);
        // Only the device that is still the one asked continues the cycle.
        if (asked && asked == current) {
            if (insideWrite)
                continueFromEventLoop(asked.data(), ok);
            else
                reached = true;
        }
    } else if (isConnected() && !isCycleRunning()) {
        // The device that asked has left: the others go on.
        startIdle(getPackTimeoutMs());
    }
    if (!empty)
        timeoutCounter = 0;
    if (isTraceEnabled())
        traceData(QStringLiteral(">>"), *answerBuffer);
    if (physicalComm)
        physicalComm->recycleAnswer(answer);
    if (reached)
        continueAfterParse(ok);
}

void IPollService::onEndParseAnswerPack(bool ok)
{
    // An end of parsing raised by a device outside the cycle's own call (connected by whoever
    // wants it): one from a device that left since, or that is no longer the one asked, has
    // nothing to do with the request under way, and the one asked comes back from the event
    // loop, never inside the step that raised it.
    if (const QObject *from = sender()) {
        if (from == current.data())
            continueFromEventLoop(current.data(), ok);
        return;
    }
    continueAfterParse(ok);
}

void IPollService::continueFromEventLoop(ModbusDevice *device, bool ok)
{
    QPointer<ModbusDevice> guarded(device);
    QMetaObject::invokeMethod(
        this,
        [this, guarded, ok] {
            if (guarded && guarded == current)
                continueAfterParse(ok);
        },
        Qt::QueuedConnection);
}

void IPollService::continueAfterParse(bool ok)
{
    // The cycle was stopped (the link closed) while the answer was handled.
    if (currentRequest.isEmpty())
        return;
    adjustSendDelay(ok);
    // This runs from the event loop, no step of the cycle half done: the next request
    // follows at once, without a second trip through the queue.
    if (ok)
        sendNewPack();
    else
        startIdle(shortPauseMs);
}

void IPollService::onTimeout()
{
    answerWait.stop();
    timerIdle->stop();
    writeDebugLogByType(QStringLiteral("TimeoutRecivePack from ") + addressConnection.value
                            + QStringLiteral("; obj=") + QString::number(getId())
                            + QStringLiteral("; Interval = ")
                            + QString::number(answerWait.interval()),
                        pollLogType, 2);
    adjustSendDelay(false);
    const int repeats = getRepeatePackCount();
    if (timeoutCounter >= repeats && current)
        current->abortRequest();
    if (timeoutCounter < INT_MAX)
        ++timeoutCounter;
    if (timeoutCounter > repeats + 4) {
        reopenAfterTimeouts = true;
        onReconnect();
        return;
    }
    if (current) {
        answerBuffer->clear();
        startIdle(current->parseAnswer(answerBuffer) ? longPauseMs : shortPauseMs);
    } else {
        startIdle(longPauseMs);
    }
}

void IPollService::adjustSendDelay(bool success)
{
    if (calibrated)
        return;
    pruneDevices();
    // Entries are per device, so a device listed twice counts once.
    QSet<const ModbusDevice *> listed;
    for (const QPointer<ModbusDevice> &device : qAsConst(devices))
        listed.insert(device.data());
    const int deviceCount = listed.size();
    if (deviceCount > 0 && sendDelays.size() == deviceCount) {
        bool allFrozen = true;
        int largest = -1;
        for (const SendDelay &entry : qAsConst(sendDelays)) {
            allFrozen = allFrozen && entry.frozen;
            if (entry.delay != slowestSendDelayMs)
                largest = qMax(largest, entry.delay);
        }
        if (allFrozen) {
            commonSendDelay = largest < 0 ? slowestSendDelayMs : largest;
            calibrated = true;
            return;
        }
    }
    if (!current)
        return;
    SendDelay &entry = sendDelays[current.data()];
    if (entry.frozen)
        return;
    if (!success) {
        entry.frozen = true;
        if (entry.delay < slowestSendDelayMs)
            ++entry.delay;
        return;
    }
    if (entry.delay <= fastestSendDelayMs && entry.counter <= settledCounter) {
        entry.frozen = true;
        return;
    }
    if (entry.delay > fastestSendDelayMs)
        --entry.delay;
    if (entry.counter > settledCounter)
        --entry.counter;
}

void IPollService::raiseLoss()
{
    lostEvent.value.setActive(true, QJsonObject(), 0);
    logProcessor.addLog(getId(), QStringLiteral("Обрыв соединения %{ConnectName}%"),
                        connectNameArgs(getCaption()), nullptr, QString(), nullptr);
}

void IPollService::restoreLink()
{
    if (!VeltoEvent::isRaisedState(lostEvent.value.getState()))
        return;
    lostEvent.value.setActive(false, QJsonObject(), 0);
    logProcessor.addLog(getId(), QStringLiteral("Установка соединения %{ConnectName}%"),
                        connectNameArgs(getCaption()), nullptr, QString(), nullptr);
}

void IPollService::stopTimers()
{
    answerWait.stop();
    timerReconnect->stop();
    timerIdle->stop();
    sendPause.stop();
}

void IPollService::closeTransport()
{
    if (isConnected())
        setState(1);
    if (physicalComm)
        physicalComm->close();
}

void IPollService::releaseTransport()
{
    if (isConnected())
        setState(1);
    if (physicalComm)
        physicalComm->release();
}

void IPollService::closeForEmptyList()
{
    stopTimers();
    current = nullptr;
    currentIndex = 0;
    currentRequest.clear();
    setState(1);
    if (physicalComm)
        physicalComm->release();
}

void IPollService::makeCurrent(ModbusDevice *device)
{
    if (current.data() == device)
        return;
    current = device;
    disconnect(this, nullptr, device, nullptr);
}

void IPollService::startIdle(int ms)
{
    timerIdle->start(qMax(1, ms));
}

bool IPollService::isCycleRunning() const
{
    return sendPause.isActive() || answerWait.isActive() || timerIdle->isActive();
}

#define VELTO_POLL_KIND(Class, typeName, kind, caption)                                            \
    Class::Class() : IPollService(QStringLiteral(kind), QStringLiteral(caption)) { }               \
    const QString &Class::staticTypeName()                                                         \
    {                                                                                              \
        static const QString name = QStringLiteral(typeName);                                      \
        return name;                                                                               \
    }                                                                                              \
    const QString &Class::getTypeName() const                                                      \
    {                                                                                              \
        return staticTypeName();                                                                   \
    }

VELTO_POLL_KIND(ComPollService, "poll_com", "com", "COM-порт")
VELTO_POLL_KIND(IpPollService, "poll_ip", "ip", "Ethernet")
VELTO_POLL_KIND(GsmPollService, "poll_gsm", "gsm", "GSM")
VELTO_POLL_KIND(MbIpPollService, "poll_mb_ip", "mb_ip", "Modbus-TCP")

namespace {

// The factory of one connection kind: the connection with its kind's transport, closed.
// A caption puts the kind into the "Connections" add menu.
template<class Service, class Comm> class PollFactory : public IBaseObjectFactory
{
public:
    explicit PollFactory(const char *menuCaption = nullptr)
    {
        registerObjectFactory(this);
        if (menuCaption)
            registerInGroup(QStringLiteral("Connections"), QString::fromUtf8(menuCaption));
    }
    IDBParamContainer *create() override
    {
        auto *service = new Service();
        service->setPhysicalComm(QSharedPointer<IPhysicalComm>(new Comm()));
        return service;
    }
    const QString &getTypeName() const override { return Service::staticTypeName(); }
};

PollFactory<ComPollService, ComPortPhysicalComm> __ComPollFactory("Com-порт");
PollFactory<IpPollService, EthernetPhysicalComm> __IpPollFactory("Ethernet");
PollFactory<GsmPollService, GsmPhysicalComm> __GsmPollFactory("Gsm");
PollFactory<MbIpPollService, ModbusTcpPhysicalComm> __MbIpPollFactory;

} // namespace
