#include "channels/ichannel.h"

#include "app/clock.h"
#include "app/debuglog.h"
#include "app/gappsettings.h"
#include "channels/cacheprocessor.h"
#include "events/eventlevelsetup.h"
#include "events/veltoevent.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"

#include <QtEndian>

#include <type_traits>

namespace {

// The channel commands of client/server mode. Their objects live as long as the program.

// "ChLastValue": the server sends a channel's current value and whether it went into the
// history.
class ChannelLastValueFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelLastValueFromNetPollCommand() : IPollServerCommand(QStringLiteral("ChLastValue")) { }
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override
    {
        IChannel *channel = IChannel::getChannelList()->getById(map.value("chID").toInt());
        if (!channel)
            return;
        QVariantMap answer;
        answer.insert(QStringLiteral("chID"), channel->getId());
        answer.insert(QStringLiteral("cache"), map.value(QStringLiteral("cache")).toBool());
        answer.insert(QStringLiteral("chValue"), channel->getValue());
        sendAnswer(answer, client);
    }
    void parseAnswer(const QVariantMap &) override { }
};

// "ChNeedCacheUpdate": the stored values of a channel changed; every client empties its
// cached series of that channel.
class ChannelCacheUpdateFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelCacheUpdateFromNetPollCommand() : IPollServerCommand(QStringLiteral("ChNeedCacheUpdate"))
    { }
    void parseRequest(const QVariantMap &map, SPollServerClient *) override
    {
        IChannel *channel = IChannel::getChannelList()->getById(map.value("chID").toInt());
        if (!channel)
            return;
        QVariantMap answer;
        answer.insert(QStringLiteral("chID"), channel->getId());
        sendAnswer(answer, nullptr);
    }
    void parseAnswer(const QVariantMap &map) override
    {
        bool ok = false;
        const int id = map.value(QStringLiteral("chID")).toInt(&ok);
        if (ok && id > 0)
            CacheProcessor::findAndClearCache(id);
    }
};

// The three commands below are registered now so that their wire names are known; their
// work (series, radio history and simplified report over the network) comes with the
// operations that use them.
class ChannelCacheDTLoadPollCommand : public IPollServerCommand
{
public:
    ChannelCacheDTLoadPollCommand() : IPollServerCommand(QStringLiteral("ChGetCacheValue")) { }
    void parseRequest(const QVariantMap &, SPollServerClient *) override { }
    void parseAnswer(const QVariantMap &) override { }
};

class ChannelGetRssiHistoryFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelGetRssiHistoryFromNetPollCommand() : IPollServerCommand(QStringLiteral("ChGetRssi")) { }
    void parseRequest(const QVariantMap &, SPollServerClient *) override { }
    void parseAnswer(const QVariantMap &) override { }
};

class ChannelGetEasyReportValueFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelGetEasyReportValueFromNetPollCommand()
        : IPollServerCommand(QStringLiteral("ChGetEasyReport"))
    { }
    void parseRequest(const QVariantMap &, SPollServerClient *) override { }
    void parseAnswer(const QVariantMap &) override { }
};

ChannelCacheDTLoadPollCommand channelCacheDTLoadCommand;
ChannelLastValueFromNetPollCommand channelLastValueCommand;
ChannelCacheUpdateFromNetPollCommand channelCacheUpdateCommand;
ChannelGetRssiHistoryFromNetPollCommand channelGetRssiCommand;
ChannelGetEasyReportValueFromNetPollCommand channelGetEasyReportCommand;

// The prototypes of the channel's keys, registered in the order of the parameter list.
template<typename... Param> struct ChannelKeyRegistration
{
    ChannelKeyRegistration() { (Param::registerDefault(paramDefault<Param>()), ...); }
};
using namespace Params;
const ChannelKeyRegistration<
    channel_name, channel_sensorID, channel_sensorIDStr, channel_sensorIDStrReal, channel_state,
    channel_deviceIDAndIndex, channel_releIndex, channel_releActivity, channel_rangeMessage,
    channel_progMessage, channel_lostMessage, channel_findMessage, channel_batteryMessage,
    channel_rangeMessageActive, channel_progMessageActive, channel_lostEventType,
    channel_batteryMessageActive, channel_dateEndValidateEventActive,
    channel_dateEndValidateEventMessage, channel_minSavePeriod, channel_maxSavePeriod,
    channel_lostTime, channel_fixedButton, channel_discreteActiveMessage,
    channel_discreteActiveMessageType, channel_discretePassiveMessage,
    channel_discretePassiveMessageType, channel_discreteFixedMessage,
    channel_discreteFixedMessageType, channel_curState, channel_deviceMinEvent,
    channel_deviceMaxEvent, channel_progMinEvent, channel_progMaxEvent, channel_lostEvent,
    channel_intervalMeasure, channel_intervalRf, channel_rfRssi, channel_rfBatteryValue,
    channel_minBatteryValueEvent, channel_minBatteryValueEventOn, channel_lowPowerEvent,
    channel_nodeSerialNumberString, channel_rfPower, channel_rfSettingsNodeIntervalChanged,
    channel_rfSettingsNodeIntervalMeasureChanged, channel_rfSettingsNodeRangeChanged,
    channel_rfSettingsNodeRelayModeChanged, channel_rfLastAnswerTime,
    channel_rfLogCountRecordToTransmit, channel_colorAlarmBkg, channel_colorWarningBkg,
    channel_colorNormalBkg, channel_colorOffBkg, channel_colorDisconnectBkg, channel_colorAlarmFnt,
    channel_colorWarningFnt, channel_colorNormalFnt, channel_colorOffFnt,
    channel_colorDisconnectFnt, channel_InverseSensorID, channel_logNodeLastRecordNumInDb,
    channel_logNodeLastRecordNumInNode, channel_logNodeStartID, channel_logPercentLoaded,
    channel_iIsVirtual, channel_idVirtualChannelConnected, channel_idVirtualDepT,
    channel_idVirtualDepH, channel_dateEndValidate, channel_dateEndValidateEnabled,
    channel_dateEndValidateEvent, channel_julDateCheckValidate, channel_HWoutSyncToAlarm,
    channel_HWoutAlarmDelay, channel_SWoutAlarmDelay, channel_AlarmTimerProcent,
    channel_ChannelComment>
    channelKeyRegistration;

const char *const releModeKeys[] = {"releOff", "releGate", "releHeat", "releCool"};

} // namespace

IChannel::IChannel()
{
    // Every parameter joins the list in declaration order; an event parameter also joins
    // the event map under its key right after.
    auto add = [this](auto &param) {
        addParam(&param);
        if constexpr (std::is_same_v<typename std::decay_t<decltype(param)>::ValueType, VeltoEvent>)
            addEvent(&param.value, param.getName());
    };
    add(name);
    add(sensorID);
    add(sensorIDStr);
    add(sensorIDStrReal);
    add(state);
    add(deviceIDAndIndex);
    add(releIndex);
    add(releActivity);
    add(rangeMessage);
    add(progMessage);
    add(lostMessage);
    add(findMessage);
    add(batteryMessage);
    add(rangeMessageActive);
    add(progMessageActive);
    add(lostEventType);
    add(batteryMessageActive);
    add(dateEndValidateEventActive);
    add(dateEndValidateEventMessage);
    add(minSavePeriod);
    add(maxSavePeriod);
    add(lostTime);
    add(fixedButton);
    add(discreteActiveMessage);
    add(discreteActiveMessageType);
    add(discretePassiveMessage);
    add(discretePassiveMessageType);
    add(discreteFixedMessage);
    add(discreteFixedMessageType);
    add(curState);
    add(deviceMinEvent);
    add(deviceMaxEvent);
    add(progMinEvent);
    add(progMaxEvent);
    add(lostEvent);
    add(intervalMeasure);
    add(intervalRf);
    add(rfRssi);
    add(rfBatteryValue);
    add(minBatteryValueEvent);
    add(minBatteryValueEventOn);
    add(lowPowerEvent);
    add(nodeSerialNumberString);
    add(rfPower);
    add(rfSettingsNodeIntervalChanged);
    add(rfSettingsNodeIntervalMeasureChanged);
    add(rfSettingsNodeRangeChanged);
    add(rfSettingsNodeRelayModeChanged);
    add(rfLastAnswerTime);
    add(rfLogCountRecordToTransmit);
    add(colorAlarmBkg);
    add(colorWarningBkg);
    add(colorNormalBkg);
    add(colorOffBkg);
    add(colorDisconnectBkg);
    add(colorAlarmFnt);
    add(colorWarningFnt);
    add(colorNormalFnt);
    add(colorOffFnt);
    add(colorDisconnectFnt);
    add(InverseSensorID);
    add(logNodeLastRecordNumInDb);
    add(logNodeLastRecordNumInNode);
    add(logNodeStartID);
    add(logPercentLoaded);
    add(iIsVirtual);
    add(idVirtualChannelConnected);
    add(idVirtualDepT);
    add(idVirtualDepH);
    add(dateEndValidate);
    add(dateEndValidateEnabled);
    add(dateEndValidateEvent);
    add(julDateCheckValidate);
    add(HWoutSyncToAlarm);
    add(HWoutAlarmDelay);
    add(SWoutAlarmDelay);
    add(AlarmTimerProcent);
    add(ChannelComment);

    // Installed after the default is in place, so a new channel binds nothing.
    deviceIDAndIndex.validator = [this](const int &v) {
        return validateDeviceBinding(v);
    };

    // Runtime values: broadcast and part of the message map, but no option rows.
    for (IDBParam *param : std::initializer_list<IDBParam *> {
             &curState, &rfRssi, &rfBatteryValue, &rfLastAnswerTime, &logNodeLastRecordNumInDb,
             &logNodeLastRecordNumInNode, &logNodeStartID, &logPercentLoaded, &julDateCheckValidate,
             &AlarmTimerProcent})
        param->storeInDb = false;

    EventLevelSetup *levels = EventLevelSetup::instance();
    deviceMinEvent.value.setDefaultEvent(&levels->deviceRangeEvent.value);
    deviceMaxEvent.value.setDefaultEvent(&levels->deviceRangeEvent.value);
    progMinEvent.value.setDefaultEvent(&levels->progRangeEvent.value);
    progMaxEvent.value.setDefaultEvent(&levels->progRangeEvent.value);
    lostEvent.value.setDefaultEvent(&levels->lostSensorEvent.value);
    lowPowerEvent.value.setDefaultEvent(&levels->lowPowerRangeEvent.value);
    dateEndValidateEvent.value.setDefaultEvent(&levels->dateEndValidateEvent.value);

    rssiHistory = std::make_unique<ChannelRssiHistory>();
    easyReportData = std::make_unique<ChannelEasyReportData>();
}

IChannel::~IChannel()
{
    // The devices keep guarded places, which empty themselves; nothing else refers to us.
}

const QString &IChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_other");
    return key;
}

DBParamContainerListType<IChannel> *IChannel::getChannelList()
{
    static DBParamContainerListType<IChannel> *list = new DBParamContainerListType<IChannel>();
    return list;
}

QString IChannel::reverseBytePairs(const QString &text)
{
    if (text.size() <= 2)
        return text;
    const QString even = text.size() % 2 ? QStringLiteral("0") + text : text;
    QString result;
    result.reserve(even.size());
    for (int i = even.size() - 2; i >= 0; i -= 2)
        result += even.midRef(i, 2);
    return result;
}

const QString &IChannel::getTypeName() const
{
    return staticTypeName();
}

const QString &IChannel::getCaption() const
{
    return name.value;
}

void IChannel::afterDelete() { }

void IChannel::setOrder(int) { }

int IChannel::getOrder() const
{
    return -1;
}

bool IChannel::isActive() const
{
    return device && device->isActive() && curState.value != 0;
}

DBParamContainerList *IChannel::typeList()
{
    return getChannelList();
}

int IChannel::constantOne()
{
    return 1;
}

int IChannel::getDeviceId() const
{
    return deviceIDAndIndex.value >> 8;
}

IDevice *IChannel::getDevice() const
{
    return device.data();
}

bool IChannel::validateDeviceBinding(int newValue)
{
    if ((newValue & 0xFF) > maxChannelIndex)
        return false;
    IDevice *candidate = nullptr;
    if (!isDeleted()) {
        IDevice *found = IDevice::findDevice(newValue >> 8);
        if (found && !found->isDeleted())
            candidate = found;
    }
    if (candidate == device.data())
        return true;
    if (iIsVirtual.value)
        return true;
    if (device)
        device->removeChannel(this);
    device = candidate;
    if (!candidate)
        return true;
    candidate->setChannel(this, (newValue & 0xFF) + 1);
    return true;
}

void IChannel::setBindingParam(IDevice *d, int index)
{
    const int deviceId = d ? d->getId() : 0;
    deviceIDAndIndex.setValue((deviceId << 8) | (index & 0xFF));
}

void IChannel::rebindDevice(IDevice *d)
{
    if (d) {
        if (d == boundDevice.data()) {
            device = d;
            return;
        }
        if (boundDevice && getDisplayState() != 1)
            return;
        device = d;
        boundDevice = d;
        setBindingParam(d, getChannelIndex());
        return;
    }
    if (device) {
        device = nullptr;
        return;
    }
    if (boundDevice) {
        boundDevice = nullptr;
        setBindingParam(nullptr, getChannelIndex());
    }
}

void IChannel::assignDevice(IDevice *d, int index)
{
    if (!d) {
        device = nullptr;
        setBindingParam(nullptr, index);
        return;
    }
    if (!boundDevice) {
        // A device that held the channel until now lets it go, so that no two devices feed
        // the same channel.
        if (device && device.data() != d)
            device->removeChannel(this);
        device = d;
        boundDevice = d;
        setBindingParam(d, index);
        if (!d->getChannels().contains(this) && !getIsVirtual())
            d->setChannel(this, (index & 0xFF) + 1);
        return;
    }
    if (d == boundDevice.data()) {
        device = d;
        setBindingParam(d, index);
        return;
    }
    if (getDisplayState() != 1)
        return;
    device = d;
    boundDevice = d;
    setBindingParam(d, index);
}

int IChannel::getChannelIndex() const
{
    return deviceIDAndIndex.value & 0xFF;
}

int IChannel::getSubChannel() const
{
    return deviceIDAndIndex.value & 1;
}

void IChannel::setDevice(IDevice *d, int index)
{
    assignDevice(d, index);
}

void IChannel::linkToDevice()
{
    IDevice *d = IDevice::findDevice(getDeviceId());
    setDevice(d, getChannelIndex());
}

int IChannel::getValue() const
{
    return value;
}

void IChannel::setValue(int newValue, bool valid, int newRelayStatus)
{
    const quint32 now = quint32(clockNow().toSecsSinceEpoch());
    lostFlag = !valid;
    const int stored = valid ? convertValue(newValue) : noValue;
    if (stored != noValue)
        lastValidTime = now;
    value = stored;
    lastValueTime = now;
    setRelayStatus(newRelayStatus);
    emit valueUpdated();
}

void IChannel::setRelayStatus(int status)
{
    relayStatus = status;
}

int IChannel::getRelayStatus() const
{
    return relayStatus;
}

void IChannel::setValueRaw(int newValue)
{
    value = newValue;
    lastValueTime = quint32(clockNow().toSecsSinceEpoch());
    emit changed();
}

QString IChannel::getValueText(int precision) const
{
    if (value == noValue)
        return QStringLiteral("---") + getUnit();
    return QString::number(value / 100.0, 'f', qBound(0, precision, 10)) + getUnit();
}

QString IChannel::getUnit() const
{
    return QString();
}

QString IChannel::getKindKey() const
{
    return QStringLiteral("other");
}

QString IChannel::getKindCaption() const
{
    return QStringLiteral("Базовый");
}

QString IChannel::getNodeSerialNumberText() const
{
    bool allZero = true;
    for (quint16 word : nodeSerialWords)
        allZero = allZero && word == 0;
    if (allZero)
        return QString();
    QString text;
    for (quint16 word : nodeSerialWords)
        text += QStringLiteral("%1.").arg(word, 4, 16, QLatin1Char('0')).toUpper();
    return text;
}

void IChannel::setNodeSerialNumber(const QVector<quint16> &words)
{
    if (words != nodeSerialWords)
        nodeSerialWords = words;
    nodeSerialNumberString.setValue(getNodeSerialNumberText());
}

QString IChannel::getNodeSerialNumber() const
{
    return nodeSerialNumberString.value;
}

int IChannel::getTypeCode() const
{
    return 6;
}

int IChannel::getDisplayState()
{
    int result = 1;
    if (state.value == 0) {
        result = 0;
    } else if (lostFlag) {
        result = 4;
    } else {
        // The event's own type counts, not that of the level event it may follow.
        for (const VeltoEvent *event :
             {&deviceMinEvent.value, &deviceMaxEvent.value, &progMinEvent.value,
              &progMaxEvent.value, &lostEvent.value}) {
            if (!VeltoEvent::isRaisedState(event->getState()))
                continue;
            if (event->getType() == 5) {
                result = 3;
                break;
            }
            if (event->getType() == 4)
                result = 2;
        }
    }
    curState.setValue(result);
    return result;
}

int IChannel::setState(int newState)
{
    return state.setValue(newState);
}

void IChannel::setRangeFromDevice(int min, int max)
{
    if (getDisplayState() == 4)
        return;
    // The thresholds go into the range setup once it is wired to the channel.
    Q_UNUSED(min)
    Q_UNUSED(max)
}

void IChannel::clearLost() { }

void IChannel::checkLost() { }

QString IChannel::getSensorIdStr() const
{
    return sensorIDStr.value;
}

QString IChannel::getSensorIdStrForDisplay() const
{
    if (InverseSensorID.value && !GAppSettings::instance()->getBindToNodeSerial())
        return reverseBytePairs(sensorIDStr.value);
    return sensorIDStr.value;
}

QString IChannel::getSensorIdStrRealForDisplay() const
{
    return InverseSensorID.value ? reverseBytePairs(realSerialText) : realSerialText;
}

int IChannel::setSensorIdStr(const QString &text)
{
    return sensorIDStr.setValue(text);
}

int IChannel::setSensorIdStrReal(const QString &text)
{
    realSerialText = text;
    return sensorIDStrReal.setValue(text);
}

IVeltoRangeSetup *IChannel::getRangeSetup() const
{
    return rangeSetup;
}

int IChannel::getReleIndex() const
{
    return releIndex.value;
}

int IChannel::setReleIndex(int index)
{
    return releIndex.setValue(index);
}

int IChannel::getReleActivity() const
{
    for (int mode = 0; mode < 4; ++mode) {
        if (releActivity.value == QLatin1String(releModeKeys[mode]))
            return mode;
    }
    return 0;
}

int IChannel::setReleActivity(int mode)
{
    if (mode < 0 || mode > 3)
        return 0;
    return releActivity.setValue(QString::fromLatin1(releModeKeys[mode]));
}

ChannelRssiHistory *IChannel::getRssiHistory()
{
    return rssiHistory.get();
}

ChannelEasyReportData *IChannel::getEasyReportData()
{
    if (!easyReportData)
        easyReportData = std::make_unique<ChannelEasyReportData>();
    return easyReportData.get();
}

int IChannel::setIdVirtualChannelConnected(int id)
{
    return idVirtualChannelConnected.setValue(id);
}

int IChannel::getIdVirtualChannelConnected() const
{
    return idVirtualChannelConnected.value;
}

int IChannel::setIdVirtualDepT(int id)
{
    return idVirtualDepT.setValue(id);
}

int IChannel::getIdVirtualDepT() const
{
    return idVirtualDepT.value;
}

int IChannel::setIdVirtualDepH(int id)
{
    return idVirtualDepH.setValue(id);
}

int IChannel::getIdVirtualDepH() const
{
    return idVirtualDepH.value;
}

int IChannel::setAlarmTimerProcent(int percent)
{
    return AlarmTimerProcent.setValue(percent);
}

int IChannel::getAlarmTimerProcent() const
{
    return AlarmTimerProcent.value;
}

QString IChannel::getComment() const
{
    return ChannelComment.value;
}

int IChannel::setComment(const QString &text)
{
    return ChannelComment.setValue(text);
}

qint64 IChannel::getLastSendTime() const
{
    return lastSendTime;
}

void IChannel::touchLastSendTime()
{
    lastSendTime = clockNow().toSecsSinceEpoch();
}

int IChannel::getLostTime() const
{
    return lostTime.value;
}

int IChannel::getMinSavePeriod() const
{
    return minSavePeriod.value;
}

int IChannel::getMaxSavePeriod() const
{
    return maxSavePeriod.value;
}

int IChannel::getIntervalMeasure() const
{
    return intervalMeasure.value;
}

int IChannel::getNodeIntervalMeasure() const
{
    return nodeIntervalMeasure;
}

int IChannel::getIntervalRf() const
{
    return intervalRf.value;
}

int IChannel::getNodeIntervalRf() const
{
    return nodeIntervalRf;
}

int IChannel::getRfPower() const
{
    return rfPower.value;
}

int IChannel::getRfRssi() const
{
    return rfRssi.value;
}

int IChannel::getRfBatteryValue() const
{
    return rfBatteryValue.value;
}

int IChannel::getMinBatteryValueEvent() const
{
    return minBatteryValueEvent.value;
}

int IChannel::getRfLastAnswerTime() const
{
    return rfLastAnswerTime.value;
}

int IChannel::getRfLogCountRecordToTransmit() const
{
    return rfLogCountRecordToTransmit.value;
}

int IChannel::getLogPercentLoaded() const
{
    return logPercentLoaded.value;
}

int IChannel::getLogNodeStartID() const
{
    return logNodeStartID.value;
}

int IChannel::getLogNodeLastRecordNumInNode() const
{
    return logNodeLastRecordNumInNode.value;
}

int IChannel::getLogNodeLastRecordNumInDb() const
{
    return logNodeLastRecordNumInDb.value;
}

bool IChannel::getMinBatteryValueEventOn() const
{
    return minBatteryValueEventOn.value;
}

int IChannel::getNodePollCounter() const
{
    return nodePollCounter;
}

int IChannel::getJulDateCheckValidate() const
{
    return julDateCheckValidate.value;
}

int IChannel::setLogPercentLoaded(int percent)
{
    const int result = logPercentLoaded.setValue(percent < 0 || percent > 100 ? 0 : percent);
    emit logUpdated();
    return result;
}

void IChannel::setNodePollCounter(int counter)
{
    nodePollCounter = counter;
}

int IChannel::setJulDateCheckValidate(int julianDay)
{
    return julDateCheckValidate.setValue(julianDay);
}

void IChannel::resetJulDate()
{
    setJulDateCheckValidate(0);
}

QString IChannel::emptyText() const
{
    return QString();
}

bool IChannel::getDateEndValidateEnabled() const
{
    return dateEndValidateEnabled.value;
}

QString IChannel::getDateEndValidate() const
{
    return dateEndValidate.value;
}

bool IChannel::getInverseSensorID() const
{
    return InverseSensorID.value;
}

int IChannel::setInverseSensorID(bool on)
{
    return InverseSensorID.setValue(on);
}

bool IChannel::isFixedButton() const
{
    return false;
}

void IChannel::clearFixed()
{
    if (!device)
        return;
    const QString &key = device->getTypeName();
    if (key != IDevice::sensorDeviceTypeKey() && key != IDevice::rfDeviceTypeKey())
        return;
    if (!device->flagChannelSetupChanged(this))
        writeDebugLogByType(QStringLiteral("Clear fixed discrete. Unknown device"), 0);
}

bool IChannel::getIsVirtual() const
{
    return iIsVirtual.value;
}

int IChannel::setIsVirtual(bool on)
{
    return iIsVirtual.setValue(on);
}

void IChannel::prepareVirtualChannel()
{
    const VeltoEvent off(0, QString(), false, QString(), false);
    deviceMinEvent.setValue(off);
    deviceMaxEvent.setValue(off);
    setReleActivity(0);
    // The range setup's device thresholds (+-125.00) and its graph switch follow once the
    // range setup is wired to the channel.
}

void IChannel::setSeriesSelected(bool on)
{
    seriesSelected = on;
}

bool IChannel::isSeriesSelected() const
{
    return seriesSelected;
}

void IChannel::setSerialConflict(bool on)
{
    serialConflict = on;
}

bool IChannel::hasSerialConflict() const
{
    return serialConflict;
}

int IChannel::setFlag(DBParamByType<bool> &flag, bool on)
{
    if (flag.value == on)
        return 1;
    return flag.setValue(on);
}

bool IChannel::getRfSettingsNodeIntervalChanged() const
{
    return rfSettingsNodeIntervalChanged.value;
}

void IChannel::setRfSettingsNodeIntervalChanged()
{
    setFlag(rfSettingsNodeIntervalChanged, true);
}

void IChannel::clearRfSettingsNodeIntervalChanged()
{
    setFlag(rfSettingsNodeIntervalChanged, false);
}

bool IChannel::getRfSettingsNodeIntervalMeasureChanged() const
{
    return rfSettingsNodeIntervalMeasureChanged.value;
}

void IChannel::setRfSettingsNodeIntervalMeasureChanged()
{
    setFlag(rfSettingsNodeIntervalMeasureChanged, true);
}

void IChannel::clearRfSettingsNodeIntervalMeasureChanged()
{
    setFlag(rfSettingsNodeIntervalMeasureChanged, false);
}

bool IChannel::getRfSettingsNodeRangeChanged() const
{
    return rfSettingsNodeRangeChanged.value;
}

void IChannel::setRfSettingsNodeRangeChanged()
{
    setFlag(rfSettingsNodeRangeChanged, true);
}

void IChannel::clearRfSettingsNodeRangeChanged()
{
    setFlag(rfSettingsNodeRangeChanged, false);
}

bool IChannel::getRfSettingsNodeRelayModeChanged() const
{
    return rfSettingsNodeRelayModeChanged.value;
}

void IChannel::setRfSettingsNodeRelayModeChanged()
{
    setFlag(rfSettingsNodeRelayModeChanged, true);
}

void IChannel::clearRfSettingsNodeRelayModeChanged()
{
    setFlag(rfSettingsNodeRelayModeChanged, false);
}

void IChannel::setEditMode(bool on)
{
    editMode = on;
}

int IChannel::getVirtualSource() const
{
    return virtualSource;
}

void IChannel::setVirtualSource(int source)
{
    virtualSource = source;
}

int IChannel::convertValue(int rawValue)
{
    return rawValue;
}

quint64 IChannel::swapBytes64(quint64 x) const
{
    return qbswap(x);
}

// ---- The value path: filled in by its own step. ----
void IChannel::processValueEvents(double) { }

void IChannel::checkValue()
{
    processValueEvents(value);
}

void IChannel::setLost(bool) { }

void IChannel::switchOnByUser() { }

void IChannel::switchOffByUser() { }

bool IChannel::setRfBatteryValue(int)
{
    return false;
}

void IChannel::updateEvents() { }

void IChannel::sendLastValueToClients() { }
