#include "polling/ipollservice.h"

#include "polling/iphysicalcomm.h"
#include "polling/modbusdevice.h"

#include <QMutexLocker>

// Placeholder bodies: the connection kinds, their parameters and the request cycle come
// next.

namespace {

bool &pollingEnabledFlag()
{
    static bool enabled = false;
    return enabled;
}

IPollService::GuiItemMaker &guiItemMaker()
{
    static IPollService::GuiItemMaker maker;
    return maker;
}

IPollService::DialogProvider &dialogProvider()
{
    static IPollService::DialogProvider provider;
    return provider;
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
    timerAnswer = new QTimer(this);
    timerReconnect = new QTimer(this);
    timerIdle = new QTimer(this);
    answerBuffer.reset(new QByteArray);
}

IPollService::~IPollService() = default;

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
    if (guiItems.isEmpty() && guiItemMaker()) {
        QSharedPointer<QWidget> block = guiItemMaker()(this);
        if (block)
            guiItems.append(block);
    }
    return guiItems;
}

IBaseDialog *IPollService::getDialog()
{
    return dialogProvider() ? dialogProvider()() : nullptr;
}

void IPollService::setGuiItemMaker(GuiItemMaker maker)
{
    guiItemMaker() = std::move(maker);
}

void IPollService::setDialogProvider(DialogProvider provider)
{
    dialogProvider() = std::move(provider);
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
    for (char byte : frame)
        text += QStringLiteral(" %1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    return text;
}

QString IPollService::getAddressConnection() const
{
    return addressConnection.value;
}
QString IPollService::getParamConnection() const
{
    return paramConnection.value;
}
int IPollService::getReconnectTimeSec() const
{
    return reconnectTimeConnectionSec.value;
}
int IPollService::getPackTimeoutMs() const
{
    return packTimeoutMs.value;
}
int IPollService::getRepeatePackCount() const
{
    return repeatePackCount.value;
}
bool IPollService::isTraceEnabled() const
{
    return traceEnabled.value;
}
QString IPollService::getCommentLink() const
{
    return commentLink.value;
}
int IPollService::getState() const
{
    return state.value;
}
int IPollService::setNameConnection(const QString &name)
{
    return nameConnection.setValue(name);
}
int IPollService::setCommentLink(const QString &comment)
{
    return commentLink.setValue(comment.left(127));
}
int IPollService::setReconnectTimeSec(int seconds)
{
    return reconnectTimeConnectionSec.setValue(seconds);
}
int IPollService::setPackTimeoutMs(int ms)
{
    return packTimeoutMs.setValue(ms);
}
int IPollService::setRepeatePackCount(int count)
{
    return repeatePackCount.setValue(count);
}
void IPollService::setTraceEnabled(bool on)
{
    traceEnabled.setValue(on);
}
void IPollService::setActive(bool on)
{
    active.setValue(on);
}
void IPollService::setConnectionParams(const QString &address, const QString &parameter)
{
    addressConnection.setValue(address);
    paramConnection.setValue(parameter);
}
void IPollService::setState(int newState)
{
    state.setValue(newState);
}

void IPollService::addDevice(IDevice *device)
{
    auto *modbus = qobject_cast<ModbusDevice *>(device);
    if (!modbus)
        return;
    {
        QMutexLocker lock(&deviceMutex);
        devices.append(modbus);
    }
    emit changed();
    scheduleChanged();
}

bool IPollService::removeDevice(IDevice *device)
{
    if (!device)
        return false;
    bool removed = false;
    {
        QMutexLocker lock(&deviceMutex);
        for (int i = devices.size() - 1; i >= 0; --i) {
            const bool match = devices.at(i).data() == device;
            if (match || devices.at(i).isNull()) {
                removed = removed || match;
                devices.removeAt(i);
            }
        }
    }
    emit changed();
    return removed;
}

void IPollService::detachAllDevices()
{
    QMutexLocker lock(&deviceMutex);
    closeConnection();
    devices.clear();
    scheduleChanged();
}

int IPollService::getDeviceCount() const
{
    return liveDevices().size();
}

bool IPollService::containsDevice(IDevice *device) const
{
    auto *modbus = qobject_cast<ModbusDevice *>(device);
    return modbus && liveDevices().contains(modbus);
}

ModbusDevice *IPollService::getDeviceByAddress(int address) const
{
    for (ModbusDevice *device : liveDevices()) {
        if (device->getAddress() == address)
            return device;
    }
    return nullptr;
}

void IPollService::forEachDevice(const std::function<void(ModbusDevice *)> &fn) const
{
    QMutexLocker lock(&deviceMutex);
    for (ModbusDevice *device : liveDevices())
        fn(device);
}

void IPollService::setPhysicalComm(QSharedPointer<IPhysicalComm> comm)
{
    physicalComm = comm;
}

void IPollService::getCommStatistic(int &received, int &sent, QDateTime &firstConnection,
                                    QDateTime &lastConnection) const
{
    received = sent = 0;
    if (physicalComm)
        physicalComm->getStatistic(received, sent, firstConnection, lastConnection);
}

void IPollService::setCommStatistic(int received, int sent, const QDateTime &firstConnection,
                                    const QDateTime &lastConnection)
{
    if (physicalComm)
        physicalComm->setStatistic(received, sent, firstConnection, lastConnection);
}

void IPollService::closeConnection()
{
    if (physicalComm)
        physicalComm->close();
    emit changed();
}

void IPollService::trace(const QString &) const { }
void IPollService::traceData(const QString &, const QByteArray &) const { }

ModbusDevice *IPollService::currentDevice() const
{
    return current.data();
}

int IPollService::sendDelayFor(ModbusDevice *) const
{
    return commonSendDelay;
}

void IPollService::onEndParseAnswerPack(bool) { }
void IPollService::onTimerSend() { }
void IPollService::onReceivePack() { }
void IPollService::onTimeout() { }
void IPollService::onReconnect() { }
void IPollService::sendNewPack() { }
void IPollService::onDisconnect() { }
void IPollService::onConnect() { }
void IPollService::sendDataFromBuf() { }
void IPollService::adjustSendDelay(bool) { }
void IPollService::raiseLoss() { }
void IPollService::restoreLink() { }
void IPollService::stopTimers() { }
void IPollService::dropDevice(ModbusDevice *) { }

QList<ModbusDevice *> IPollService::liveDevices() const
{
    QMutexLocker lock(&deviceMutex);
    QList<ModbusDevice *> result;
    for (const QPointer<ModbusDevice> &device : devices) {
        if (device)
            result.append(device.data());
    }
    return result;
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
