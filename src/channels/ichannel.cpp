#include "channels/ichannel.h"

#include "base/clock.h"
#include "base/clockseconds.h"
#include "base/debuglog.h"
#include "base/helpers.h"
#include "channels/cacheprocessor.h"
#include "channels/channelaccessors.h"
#include "channels/channelcommands.h"
#include "channels/iveltorangesetup.h"
#include "channels/psychrometrics.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"
#include "net/broadcastreach.h"
#include "polling/idevice.h"

#include <QBrush>
#include <QColor>

#include <QHash>
#include <QJsonObject>
#include <QMutexLocker>
#include <QtEndian>

#include <type_traits>

namespace {

// The prototypes of the channel's keys, registered in the order of the parameter list.
struct ChannelKeyRegistration
{
    ChannelKeyRegistration()
    {
#define VELTO_REGISTER_CHANNEL_KEY(Member, Storage)                                                \
    Params::channel_##Member::registerDefault(paramDefault<Params::channel_##Member>());
        VELTO_CHANNEL_PARAMS(VELTO_REGISTER_CHANNEL_KEY)
#undef VELTO_REGISTER_CHANNEL_KEY
    }
};
const ChannelKeyRegistration channelKeyRegistration;

} // namespace

IChannel::IChannel()
{
    // Every parameter joins the list in declaration order; an event parameter also joins
    // the event map under its key right after. Runtime values are broadcast and part of the
    // message map, but have no option rows.
    auto add = [this](auto &param, bool stored) {
        addParam(&param);
        if constexpr (std::is_same_v<typename std::decay_t<decltype(param)>::ValueType, VeltoEvent>)
            addEvent(&param.value, param.getName());
        if (!stored)
            param.storeInDb = false;
    };
#define VELTO_ADD_CHANNEL_PARAM(Member, Storage) add(Member, ChannelParamStorage::Storage);
    VELTO_CHANNEL_PARAMS(VELTO_ADD_CHANNEL_PARAM)
#undef VELTO_ADD_CHANNEL_PARAM

    // The thresholds: the setup's events become the channel's (journaled, shown and sent as
    // events of the channel), and the setup travels with the channel's id and parameters.
    rangeSetup = new IVeltoRangeSetup();
    rangeSetup->forEachEvent([this](VeltoEvent *event) { addEvent(event, event->getName()); });
    addSubContainer(rangeSetup);
    rangeSetup->setId(id);
    // An alarm that a moved threshold raises or ends does not wait for the value to change.
    connect(rangeSetup, &IVeltoRangeSetup::thresholdsChanged, this, &IChannel::thresholdsMoved);

    // Installed after the default is in place, so a new channel binds nothing.
    deviceIDAndIndex.validator = [this](const int &v) {
        return validateDeviceBinding(v);
    };

    // A delay is armed as milliseconds in a signed 32-bit timer interval; a negative one
    // has no meaning. Neither is stored, so what the settings show is what the events do.
    auto holdableDelay = [](const int &seconds) {
        return seconds >= 0 && unsigned(seconds) <= VeltoEvent::maxDelaySeconds;
    };
    HWoutAlarmDelay.validator = holdableDelay;
    SWoutAlarmDelay.validator = holdableDelay;

    EventLevelSetup *levels = EventLevelSetup::instance();
    deviceMinEvent.value.setDefaultEvent(&levels->deviceRangeEvent.value);
    deviceMaxEvent.value.setDefaultEvent(&levels->deviceRangeEvent.value);
    progMinEvent.value.setDefaultEvent(&levels->progRangeEvent.value);
    progMaxEvent.value.setDefaultEvent(&levels->progRangeEvent.value);
    lostEvent.value.setDefaultEvent(&levels->lostSensorEvent.value);
    lowPowerEvent.value.setDefaultEvent(&levels->lowPowerRangeEvent.value);
    dateEndValidateEvent.value.setDefaultEvent(&levels->dateEndValidateEvent.value);

    rssiHistory = std::make_unique<RssiHistory>();
    easyReportData = std::make_unique<EasyReportData>();
}

IChannel::~IChannel()
{
    // The devices keep guarded places, which empty themselves. The range setup goes at once,
    // not later: its events name the channel as their owner, and a delay timer of one of
    // them firing after the channel is gone would reach a freed object.
    delete rangeSetup;
    rangeSetup = nullptr;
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

void IChannel::afterDelete() { }

void IChannel::setOrder(int) { }

QVariant IChannel::getListBackground() const
{
    if (!getDevice())
        return QBrush(Qt::lightGray);
    struct KindColour
    {
        const char *word;
        QColor colour;
    };
    static const KindColour colours[] = {
        {"discrete", QColor(180, 252, 211)},    {"humidity", QColor(207, 252, 255)},
        {"light_power", QColor(207, 207, 211)}, {"pressure", QColor(207, 252, 232)},
        {"concentr", QColor(207, 207, 232)},    {"virtual", QColor(200, 200, 240)},
    };
    const QString word = getKindKey();
    if (word == QLatin1String("temperature"))
        return QBrush(getIsVirtual() ? QColor(190, 190, 245) : QColor(220, 252, 211));
    for (const KindColour &kind : colours) {
        if (word == QLatin1String(kind.word))
            return QBrush(kind.colour);
    }
    return QBrush(QColor(207, 252, 211));
}

bool IChannel::isActive() const
{
    return device && device->isActive() && curState.value != 0;
}

DBParamContainerList *IChannel::typeList()
{
    return getChannelList();
}

// The one-statement accessors, in the groups and order of ichannel.h (channelaccessors.h).
// Container operations.
VELTO_READER(IChannel, const QString &, getTypeName, staticTypeName())
VELTO_PARAM_READER(IChannel, const QString &, getCaption, name)
VELTO_READER(IChannel, int, getOrder, -1)

// The channel's own operations.
VELTO_READER(IChannel, int, getDeviceId, deviceIDAndIndex.value >> 8)
VELTO_READER(IChannel, IDevice *, getDevice, device.data())
VELTO_READER(IChannel, int, getChannelIndex, deviceIDAndIndex.value & 0xFF)
VELTO_READER(IChannel, int, getSubChannel, deviceIDAndIndex.value & 1)
VELTO_READER(IChannel, int, getValue, value)
VELTO_FIELD_WRITER(IChannel, setRelayStatus, int, relayStatus)
VELTO_READER(IChannel, int, getRelayStatus, relayStatus)
VELTO_READER(IChannel, QString, getUnit, QString())
VELTO_READER(IChannel, QString, getKindKey, QStringLiteral("other"))
VELTO_READER(IChannel, QString, getKindCaption, QStringLiteral("Базовый"))
VELTO_PARAM_READER(IChannel, QString, getNodeSerialNumber, nodeSerialNumberString)
VELTO_READER(IChannel, int, getTypeCode, 6)
VELTO_PARAM_WRITER(IChannel, setState, int, state)
VELTO_PARAM_READER(IChannel, QString, getSensorIdStr, sensorIDStr)
VELTO_PARAM_WRITER(IChannel, setSensorIdStr, const QString &, sensorIDStr)
VELTO_READER(IChannel, IVeltoRangeSetup *, getRangeSetup, rangeSetup)
VELTO_PARAM_READER(IChannel, int, getReleIndex, releIndex)
VELTO_PARAM_WRITER(IChannel, setReleIndex, int, releIndex)
VELTO_PARAM_WRITER(IChannel, setIdVirtualChannelConnected, int, idVirtualChannelConnected)
VELTO_PARAM_READER(IChannel, int, getIdVirtualChannelConnected, idVirtualChannelConnected)
VELTO_PARAM_WRITER(IChannel, setIdVirtualDepT, int, idVirtualDepT)
VELTO_PARAM_READER(IChannel, int, getIdVirtualDepT, idVirtualDepT)
VELTO_PARAM_WRITER(IChannel, setIdVirtualDepH, int, idVirtualDepH)
VELTO_PARAM_READER(IChannel, int, getIdVirtualDepH, idVirtualDepH)
VELTO_PARAM_WRITER(IChannel, setAlarmTimerProcent, int, AlarmTimerProcent)
VELTO_PARAM_READER(IChannel, int, getAlarmTimerProcent, AlarmTimerProcent)
VELTO_PARAM_READER(IChannel, QString, getComment, ChannelComment)
VELTO_READER(IChannel, qint64, getLastSendTime, lastSendTime)
VELTO_PARAM_READER(IChannel, int, getLostTime, lostTime)
VELTO_PARAM_READER(IChannel, int, getMinSavePeriod, minSavePeriod)
VELTO_PARAM_READER(IChannel, int, getMaxSavePeriod, maxSavePeriod)
VELTO_PARAM_READER(IChannel, int, getIntervalMeasure, intervalMeasure)
VELTO_READER(IChannel, int, getNodeIntervalMeasure, nodeIntervalMeasure)
VELTO_PARAM_READER(IChannel, int, getIntervalRf, intervalRf)
VELTO_READER(IChannel, int, getNodeIntervalRf, nodeIntervalRf)
VELTO_PARAM_READER(IChannel, int, getRfPower, rfPower)
VELTO_PARAM_READER(IChannel, int, getRfRssi, rfRssi)
VELTO_PARAM_READER(IChannel, int, getRfBatteryValue, rfBatteryValue)
VELTO_PARAM_READER(IChannel, int, getMinBatteryValueEvent, minBatteryValueEvent)
VELTO_PARAM_READER(IChannel, int, getRfLastAnswerTime, rfLastAnswerTime)
VELTO_PARAM_READER(IChannel, int, getRfLogCountRecordToTransmit, rfLogCountRecordToTransmit)
VELTO_PARAM_READER(IChannel, int, getLogPercentLoaded, logPercentLoaded)
VELTO_PARAM_READER(IChannel, int, getLogNodeStartID, logNodeStartID)
VELTO_PARAM_READER(IChannel, int, getLogNodeLastRecordNumInNode, logNodeLastRecordNumInNode)
VELTO_PARAM_READER(IChannel, int, getLogNodeLastRecordNumInDb, logNodeLastRecordNumInDb)
VELTO_PARAM_READER(IChannel, bool, getMinBatteryValueEventOn, minBatteryValueEventOn)
VELTO_READER(IChannel, int, getNodePollCounter, nodePollCounter)
VELTO_PARAM_READER(IChannel, int, getJulDateCheckValidate, julDateCheckValidate)

// The node log and the rest of the channel's own operations.
VELTO_PARAM_WRITER(IChannel, setLogNodeLastRecordNumInDb, int, logNodeLastRecordNumInDb)
VELTO_FIELD_WRITER(IChannel, setNodePollCounter, int, nodePollCounter)
VELTO_PARAM_WRITER(IChannel, setJulDateCheckValidate, int, julDateCheckValidate)
VELTO_READER(IChannel, QString, emptyText, QString())
VELTO_PARAM_READER(IChannel, bool, getDateEndValidateEnabled, dateEndValidateEnabled)
VELTO_PARAM_READER(IChannel, QString, getDateEndValidate, dateEndValidate)
VELTO_PARAM_READER(IChannel, bool, getInverseSensorID, InverseSensorID)
VELTO_PARAM_WRITER(IChannel, setInverseSensorID, bool, InverseSensorID)
VELTO_READER(IChannel, bool, isFixedButton, false)
VELTO_PARAM_READER(IChannel, bool, getIsVirtual, iIsVirtual)
VELTO_PARAM_WRITER(IChannel, setIsVirtual, bool, iIsVirtual)
VELTO_FIELD_WRITER(IChannel, setSeriesSelected, bool, seriesSelected)
VELTO_READER(IChannel, bool, isSeriesSelected, seriesSelected)
VELTO_FIELD_WRITER(IChannel, setSerialConflict, bool, serialConflict)
VELTO_READER(IChannel, bool, hasSerialConflict, serialConflict)
VELTO_FLAG_ACCESSORS(IChannel, RfSettingsNodeIntervalChanged, rfSettingsNodeIntervalChanged)
VELTO_FLAG_ACCESSORS(IChannel, RfSettingsNodeIntervalMeasureChanged,
                     rfSettingsNodeIntervalMeasureChanged)
VELTO_FLAG_ACCESSORS(IChannel, RfSettingsNodeRangeChanged, rfSettingsNodeRangeChanged)
VELTO_FLAG_ACCESSORS(IChannel, RfSettingsNodeRelayModeChanged, rfSettingsNodeRelayModeChanged)
VELTO_FIELD_WRITER(IChannel, setEditMode, bool, editMode)
VELTO_READER(IChannel, int, getVirtualSource, virtualSource)
VELTO_FIELD_WRITER(IChannel, setVirtualSource, int, virtualSource)

// Relays and alarm outputs.
VELTO_PARAM_READER(IChannel, bool, getHWoutSyncToAlarm, HWoutSyncToAlarm)

// Radio node settings.
VELTO_PARAM_VOID_WRITER(IChannel, setMinBatteryValueEventOn, bool, minBatteryValueEventOn)
VELTO_PARAM_WRITER(IChannel, setDateEndValidate, const QString &, dateEndValidate)
VELTO_PARAM_WRITER(IChannel, setDateEndValidateEnabled, bool, dateEndValidateEnabled)

int IChannel::constantOne()
{
    return 1;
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

void IChannel::setDevice(IDevice *d, int index)
{
    assignDevice(d, index);
}

void IChannel::releaseDevice()
{
    if (device)
        device->removeChannel(this);
    if (boundDevice && boundDevice != device)
        boundDevice->removeChannel(this);
    device = nullptr;
    boundDevice = nullptr;
    setBindingParam(nullptr, getChannelIndex());
}

void IChannel::linkToDevice()
{
    IDevice *d = IDevice::findDevice(getDeviceId());
    setDevice(d, getChannelIndex());
}

bool IChannel::hasWritingDevice() const
{
    return device && device->getTypeName() != IDevice::rfDeviceTypeKey();
}

void IChannel::passValueToCache(int point, quint32 now, bool cacheOnly)
{
    const QSharedPointer<SreqCach> request = QSharedPointer<SreqCach>::create();
    request->objectID = getId();
    request->from = localDateTimeOfSeconds(now);
    request->times.append(double(now));
    request->values.append(double(point));
    if (cacheOnly)
        CacheProcessor::addLastValueCacheOnly(request);
    else
        CacheProcessor::addLastValue(request);
}

void IChannel::sendLastValue(bool cached)
{
    // A broadcast that reaches no client sends nothing: its maps are not made.
    if (!broadcastReachesAnyone())
        return;
    QVariantMap map;
    map.insert(QStringLiteral("chID"), getId());
    map.insert(QStringLiteral("cache"), cached);
    ChannelLastValueFromNetPollCommand::instance().parseRequest(map, nullptr);
}

// A live value reaches the clients as "ChLastValue" (with "cache" when it went into the
// history), and they append it to the points they hold; "ChNeedCacheUpdate" is kept for a
// history that changed behind the live values (a node log stored, values written late).
void IChannel::setValue(int newValue, bool valid, int newRelayStatus)
{
    const quint32 now = quint32(clockSecondsNow());
    // Differences of the unsigned times are taken as signed 64-bit numbers, so that a
    // clock set back gives a negative age instead of a huge one.
    auto age = [now](quint32 since) {
        return qint64(now) - qint64(since);
    };

    const bool wasNone = newValue == noValue && value == noValue;
    int v = newValue;
    if (!valid) {
        lostFlag = true;
        v = noValue;
    } else {
        lostFlag = false;
    }
    if (now < lastSaveTime)
        lastSaveTime = now - 60;
    bool cacheFlag = false;

    if (v != noValue) {
        lastValidTime = now;
    } else {
        if (age(lastValidTime) >= lostTime.value) {
            if (age(lastSaveTime) >= maxSavePeriod.value) {
                // The break in the history is held in the cache only; the database learns
                // of it from the gap.
                passValueToCache(noValue, now, true);
                lastSaveTime = now;
                value = noValue;
                cacheFlag = true;
            }
            lostEvent.value.setActive(true, QJsonObject(), 0);
        }
        emit valueUpdated();
    }

    v = convertValue(v);
    bool skipSend = false;

    if (v == value && v != noValue && newRelayStatus == getRelayStatus()) {
        // Nothing changed: written once per maximum save period, no event processing.
        if (age(lastSaveTime) < maxSavePeriod.value) {
            value = v;
            lastValueTime = now;
        } else if (hasWritingDevice()) {
            passValueToCache(v, now, false);
            lastSaveTime = now;
            value = v;
            emit valueUpdated();
            lastValueTime = now;
            cacheFlag = true;
        } else {
            value = v;
            lastValueTime = now;
        }
        skipSend = true;
    } else if (v == noValue) {
        value = noValue;
        lastValueTime = now;
        checkLost();
    } else {
        if (age(lastSaveTime) < minSavePeriod.value && value != noValue) {
            value = v;
            lastValueTime = now;
        } else {
            if (hasWritingDevice()) {
                passValueToCache(v, now, false);
                lastSaveTime = now;
                cacheFlag = true;
            }
            value = v;
            lastValueTime = now;
        }
        clearLost();
        setRelayStatus(newRelayStatus);
        processValueEvents(v);
    }

    emit valueUpdated();
    const qint64 sendNow = clockSecondsNow();
    if (sendNow - lastSendTime > 10 || !(skipSend || wasNone)) {
        sendLastValue(cacheFlag);
        lastSendTime = sendNow;
    }
}

void IChannel::setValueRaw(int newValue)
{
    value = newValue;
    lastValueTime = quint32(clockSecondsNow());
    emit changed();
}

QString IChannel::getValueText(int precision) const
{
    if (value == noValue)
        return QStringLiteral("---") + getUnit();
    return QString::number(value / 100.0, 'f', qBound(0, precision, 10)) + getUnit();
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

int IChannel::getDisplayState()
{
    int result = 1;
    if (state.value == 0) {
        result = 0;
    } else if (lostFlag
               || (lostEvent.value.followsServer()
                   && VeltoEvent::isRaisedState(lostEvent.value.getState()))) {
        // On a client the serving workstation's loss event tells that the sensor is lost.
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

void IChannel::setRangeFromDevice(int min, int max)
{
    if (getDisplayState() == 4)
        return;
    // One report: the value is checked against the new pair, not against half of it.
    rangeReportUnderway = true;
    rangeReportMoved = false;
    rangeSetup->setMinRangeDevice(min);
    rangeSetup->setMaxRangeDevice(max);
    rangeReportUnderway = false;
    const bool firstRead = !deviceRangeRead;
    deviceRangeRead = true;
    // The first read lets the device events be checked at all, also when the pair equals
    // what was stored.
    if (rangeReportMoved || firstRead)
        thresholdsMoved();
}

void IChannel::thresholdsMoved()
{
    if (rangeReportUnderway) {
        rangeReportMoved = true;
        return;
    }
    checkValue();
}

bool IChannel::awaitsDeviceRange() const
{
    if (deviceRangeRead || !device || rangeSetup->getType() != 1
        || !rangeSetup->getFlagFromDevice())
        return false;
    // Only instruments and gateways read thresholds from their sensors.
    const QString &key = device->getTypeName();
    return key == IDevice::sensorDeviceTypeKey() || key == IDevice::rfDeviceTypeKey();
}

void IChannel::paramChanged(IDBParam *param)
{
    // The switch counts for the events only once the display state has followed it.
    if (param == &state)
        getDisplayState();
    if (param == &state || param == &deviceMinEvent || param == &deviceMaxEvent
        || param == &progMinEvent || param == &progMaxEvent || param == &HWoutAlarmDelay
        || param == &SWoutAlarmDelay || param == &HWoutSyncToAlarm || param == &releActivity)
        checkValue();
}

void IChannel::clearLost()
{
    lostEvent.value.setActive(false, QJsonObject(), 0);
}

void IChannel::checkLost()
{
    if (getDisplayState() == 4)
        return;
    lostEvent.value.setActive(true, QJsonObject(), 0);
    emit valueUpdated();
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

int IChannel::setSensorIdStrReal(const QString &text)
{
    realSerialText = text;
    return sensorIDStrReal.setValue(text);
}

int IChannel::getReleActivity() const
{
    return releModeFromKey(releActivity.value);
}

int IChannel::setReleActivity(int mode)
{
    // An unknown mode switches the relay off; the result still says that the number was
    // not taken as given.
    const int result = releActivity.setValue(releModeToKey(mode));
    return mode >= 0 && mode <= 3 ? result : 0;
}

int IChannel::setReleActivityByUser(int mode)
{
    const int result = releActivity.setValueByUser(releModeToKey(mode));
    return mode >= 0 && mode <= 3 ? result : 0;
}

int IChannel::setReleIndexByUser(int index)
{
    if (index == releIndex.value)
        return 1;
    const int result = releIndex.setValueByUser(index);
    if (result == 2)
        scheduleChanged();
    return result;
}

void IChannel::setHWoutSyncToAlarm(bool on)
{
    if (HWoutSyncToAlarm.value == on)
        return;
    if (HWoutSyncToAlarm.validator && !HWoutSyncToAlarm.validator(on))
        return;
    if (HWoutSyncToAlarm.refusedWithoutServer())
        return;
    const bool old = HWoutSyncToAlarm.value;
    HWoutSyncToAlarm.value = on;
    HWoutSyncToAlarm.onChanged();
    HWoutSyncToAlarm.logChange(old ? QStringLiteral("1") : QStringLiteral("0"),
                               on ? QStringLiteral("1") : QStringLiteral("0"), nullptr, false);
}

VELTO_PARAM_READER(IChannel, int, getHWoutAlarmDelay, HWoutAlarmDelay)
VELTO_PARAM_READER(IChannel, int, getSWoutAlarmDelay, SWoutAlarmDelay)

int IChannel::setHWoutAlarmDelay(int seconds)
{
    return HWoutAlarmDelay.setValueByUser(seconds);
}

int IChannel::setSWoutAlarmDelay(int seconds)
{
    return SWoutAlarmDelay.setValueByUser(seconds);
}

int IChannel::setLostTime(int seconds)
{
    return lostTime.setValueByUser(seconds);
}

int IChannel::setMinSavePeriod(int seconds)
{
    return minSavePeriod.setValueByUser(seconds);
}

int IChannel::setMaxSavePeriod(int seconds)
{
    return maxSavePeriod.setValueByUser(seconds);
}

namespace {
// Source 1 goes to the member meant for the node, source 0 (what the node reports) to the
// parameter, with its history row but without a journal line: no operator changed it. A value
// of 0 or less is never stored.
template<typename P> bool setNodeInterval(int seconds, int source, int &nodeValue, P &param)
{
    if (source == 1) {
        const bool differs = seconds != nodeValue;
        if (differs && seconds > 0)
            nodeValue = seconds;
        return differs;
    }
    if (source == 0) {
        const bool differs = seconds != param.value;
        if (differs && seconds > 0)
            param.setValue(seconds);
        return differs;
    }
    return false;
}
} // namespace

bool IChannel::setIntervalMeasure(int seconds, int source)
{
    return setNodeInterval(seconds, source, nodeIntervalMeasure, intervalMeasure);
}

bool IChannel::setIntervalRf(int seconds, int source)
{
    return setNodeInterval(seconds, source, nodeIntervalRf, intervalRf);
}

void IChannel::setRfPower(int dBm, int source)
{
    if (source == 1)
        nodeRfPower = dBm;
    else
        rfPower.setValueByUser(dBm);
}

bool IChannel::setRfRssi(int level)
{
    return rfRssi.setValue(level) == 2;
}

bool IChannel::setRfLastAnswerTime(quint16 seconds, bool force)
{
    const int t = seconds;
    if (!force && qAbs(t - lastAnswerTimeShadow) <= 2)
        return false;
    const int result = rfLastAnswerTime.setValue(t);
    lastAnswerTimeShadow = t;
    return result == 2;
}

bool IChannel::setMinBatteryValueEvent(int hundredthsOfVolt)
{
    return minBatteryValueEvent.setValue(hundredthsOfVolt) == 2;
}

namespace {
// Seconds since the epoch as the requests carry them; an invalid time gives the largest.
uint requestSeconds(const QDateTime &dt)
{
    return dt.isValid() ? uint(dt.toSecsSinceEpoch()) : 4294967295u;
}
} // namespace

void IChannel::requestCacheFromServer(QSharedPointer<SreqCach> request)
{
    if (!request)
        return;
    QVariantMap map;
    {
        QMutexLocker locker(&request->mutex);
        map.insert(QStringLiteral("chID"), request->objectID);
        map.insert(QStringLiteral("fromDT"), requestSeconds(request->from));
        map.insert(QStringLiteral("toDT"), requestSeconds(request->to));
    }
    ChannelCacheDTLoadPollCommand::instance().sendRequest(map);
}

void IChannel::requestRssiFromServer(RssiHistory *record)
{
    if (!record)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("chID"), record->channelId);
    map.insert(QStringLiteral("fromDT"), requestSeconds(record->from));
    map.insert(QStringLiteral("toDT"), requestSeconds(record->to));
    ChannelGetRssiHistoryFromNetPollCommand::instance().sendRequest(map);
}

void IChannel::requestEasyReportFromServer(const EasyReportRequest &request)
{
    ChannelGetEasyReportValueFromNetPollCommand::requestReport(request);
}

void IChannel::getEasyReportValues(const EasyReportRequest &request)
{
    ChannelGetEasyReportValueFromNetPollCommand::calcReportValues(request);
}

RssiHistory *IChannel::getRssiHistory()
{
    return rssiHistory.get();
}

EasyReportData *IChannel::getEasyReportData()
{
    if (!easyReportData)
        easyReportData = std::make_unique<EasyReportData>();
    return easyReportData.get();
}

int IChannel::setComment(const QString &text)
{
    return ChannelComment.setValueByUser(text);
}

void IChannel::touchLastSendTime()
{
    lastSendTime = clockNow().toSecsSinceEpoch();
}

int IChannel::setLogPercentLoaded(int percent)
{
    const int result = logPercentLoaded.setValue(percent < 0 || percent > 100 ? 0 : percent);
    emit logUpdated();
    return result;
}

int IChannel::setLogValue(int packId, const QVector<short> &values, const QDateTime &first,
                          unsigned firstRecord, unsigned count, int rssi,
                          ManagedConnection &connection)
{
    return ChannelHistory::setLogValue(getId(), logIds, packId, values, first, firstRecord, count,
                                       rssi, intervalMeasure.value, connection);
}

int IChannel::setLogValueToLastChannelValuesTable(int packId, const QVector<short> &values,
                                                  const QDateTime &first, unsigned firstRecord,
                                                  unsigned count, ManagedConnection &connection)
{
    return ChannelHistory::setLogValueToLastChannelValuesTable(
        getId(), packId, values, first, firstRecord, count, intervalMeasure.value, connection);
}

int IChannel::setLogValueToLastChannelValuesTable(int packId, const QVector<short> &values,
                                                  const QDateTime &first, unsigned firstRecord,
                                                  unsigned count, int secondId,
                                                  const QVector<short> &secondValues,
                                                  ManagedConnection &connection)
{
    return ChannelHistory::setLogValueToLastChannelValuesTable(
        getId(), packId, values, first, firstRecord, count, secondId, secondValues,
        intervalMeasure.value, connection);
}

int IChannel::getIdBeforeTime(int a, int b, int c)
{
    const int result = ChannelHistory::getIdBeforeTime(getId(), a, b, c);
    if (result >= 0)
        emit logUpdated();
    return result;
}

int IChannel::getLogIdById(int rowId)
{
    return ChannelHistory::getLogIdById(getId(), rowId);
}

int IChannel::getEnd_logId_Db()
{
    return ChannelHistory::getEnd_logId_Db(getId(), logIds);
}

int IChannel::getEnd_Id_InLogDb()
{
    return ChannelHistory::getEnd_Id_InLogDb(getId(), logIds);
}

int IChannel::nextLogId()
{
    return ChannelHistory::nextLogId(getId(), logIds);
}

int IChannel::RemoveAllRecords(int logId)
{
    if (getId() == 0)
        return 1;
    if (VeltoEvent *bug = applicationBugDetectedEvent())
        bug->setActive(true, QJsonObject(), 0);
    return ChannelHistory::RemoveAllRecords(getId(), logIds, logId);
}

int IChannel::setLogNodeStartID(int id)
{
    return logNodeStartID.setValue(qMax(0, id));
}

int IChannel::setLogNodeLastRecordNumInNode(int number)
{
    return logNodeLastRecordNumInNode.setValue(qMax(0, number));
}

void IChannel::setLogNodeCounters(int lastInNode, int start, int lastInDb, unsigned percent)
{
    logNodeLastRecordNumInNode.setValue(qMax(0, lastInNode));
    logNodeStartID.setValue(qMax(0, start));
    logNodeLastRecordNumInDb.setValue(lastInDb);
    logPercentLoaded.setValue(percent > 100 ? 0 : int(percent));
    emit logUpdated();
}

int IChannel::setRfLogCountRecordToTransmit(int count)
{
    return rfLogCountRecordToTransmit.setValueByUser(count);
}

void IChannel::resetJulDate()
{
    setJulDateCheckValidate(0);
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

void IChannel::prepareVirtualChannel()
{
    const VeltoEvent off(0, QString(), false, QString(), false);
    deviceMinEvent.setValue(off);
    deviceMaxEvent.setValue(off);
    setReleActivity(0);
    // A computed value has no device thresholds of its own: the widest range, no graph.
    rangeSetup->setMaxRangeDevice(12500);
    rangeSetup->setMinRangeDevice(-12500);
    rangeSetup->setGraphEnabled(false);
}

int IChannel::calcDewPoint(int temperature, int humidity)
{
    // The setting lives with the application's settings object; without one nothing is
    // computed.
    GAppSettings *settings = GAppSettings::current();
    const int mode = settings ? settings->getDewPointIsEnable() : DewPointOff;
    return ::calcDewPoint(temperature, humidity, mode);
}

int IChannel::setFlag(DBParamByType<bool> &flag, bool on)
{
    if (flag.value == on)
        return 1;
    return flag.setValue(on);
}

int IChannel::convertValue(int rawValue)
{
    return rawValue;
}

quint64 IChannel::swapBytes64(quint64 x) const
{
    return qbswap(x);
}

namespace {
// The arguments of a level event, {"Value": x / 100, "MinValue" or "MaxValue": threshold /
// 100}, go with every value to four events. Building a QJsonObject costs more than the rest
// of a value's handling, and a channel's values and thresholds repeat: the objects made are
// kept, per thread and bounded, and handed out as shared copies.
QJsonObject levelArgs(double x, int threshold, bool isMax)
{
    thread_local QHash<QPair<double, qint64>, QJsonObject> made;
    const QPair<double, qint64> key(x, (qint64(threshold) << 1) | (isMax ? 1 : 0));
    const auto found = made.constFind(key);
    if (found != made.constEnd())
        return found.value();
    if (made.size() >= 16384)
        made.clear();
    const QJsonObject args {
        {QStringLiteral("Value"), x / 100.0},
        {isMax ? QStringLiteral("MaxValue") : QStringLiteral("MinValue"), threshold / 100.0}};
    made.insert(key, args);
    return args;
}

QJsonObject minArgs(double x, int threshold)
{
    return levelArgs(x, threshold, false);
}

QJsonObject maxArgs(double x, int threshold)
{
    return levelArgs(x, threshold, true);
}

bool isRaised(const VeltoEvent &event)
{
    return VeltoEvent::isRaisedState(event.getState());
}

unsigned delayOf(int seconds)
{
    return seconds > 0 ? unsigned(seconds) : 0u;
}
} // namespace

void IChannel::processValueEvents(double x)
{
    const int mode = getReleActivity();
    const bool relayMode = mode == 2 || mode == 3;
    const bool enabled = rangeSetup->isEnabled();

    // Without thresholds (range type 0 puts all four at 0) and in the heating and cooling
    // modes the device events stay cleared; evaluating them against 0 would raise them for
    // every value. Without thresholds the program events stay cleared too. In the relay
    // modes the program events are evaluated below without clearing them first, so that a
    // raised one is not returned and raised again with every value.
    if (!enabled || relayMode) {
        if (isRaised(deviceMinEvent.value))
            deviceMinEvent.value.setActive(false, minArgs(x, rangeSetup->getActualMinRange()), 0);
        if (isRaised(deviceMaxEvent.value))
            deviceMaxEvent.value.setActive(false, maxArgs(x, rangeSetup->getActualMaxRange()), 0);
        if (!enabled) {
            progMinEvent.value.setActive(false, minArgs(x, rangeSetup->getActualMinWarning()), 0);
            progMaxEvent.value.setActive(false, maxArgs(x, rangeSetup->getActualMaxWarning()), 0);
        }
    }

    if (enabled && !relayMode) {
        if (HWoutSyncToAlarm.value && relayStatus == 0) {
            // The device's alarm output is off: its threshold events follow it.
            const bool minRaised = isRaised(deviceMinEvent.value);
            const bool maxRaised = isRaised(deviceMaxEvent.value);
            if (minRaised || maxRaised) {
                logProcessor.addLog(
                    getId(),
                    QStringLiteral("%{NewValue}% - Порог вернулся в норму; Выход реле = "
                                   "%{RelayStatus}%"),
                    QJsonObject {{QStringLiteral("NewValue"), x / 100.0},
                                 {QStringLiteral("RelayStatus"), relayStatus}},
                    nullptr, QString(), nullptr);
                if (minRaised)
                    deviceMinEvent.value.setActive(false,
                                                   minArgs(x, rangeSetup->getActualMinRange()), 0);
                if (maxRaised)
                    deviceMaxEvent.value.setActive(false,
                                                   maxArgs(x, rangeSetup->getActualMaxRange()), 0);
                setAlarmTimerProcent(0);
                emit valueUpdated();
            }
        } else if (awaitsDeviceRange()) {
            // The device's thresholds are not known yet: what the setup holds (the defaults of
            // a new node, or what an earlier run read) says nothing about this value.
        } else {
            const int minRange = rangeSetup->getActualMinRange();
            deviceMinEvent.value.setActive(minRange > x, minArgs(x, minRange),
                                           delayOf(getHWoutAlarmDelay()));
            const int maxRange = rangeSetup->getActualMaxRange();
            deviceMaxEvent.value.setActive(x > maxRange, maxArgs(x, maxRange),
                                           delayOf(getHWoutAlarmDelay()));
        }
        if (rangeSetup->getActualMinRange() <= x && x <= rangeSetup->getActualMaxRange())
            setAlarmTimerProcent(0);
    }

    if (enabled) {
        const int minWarning = rangeSetup->getActualMinWarning();
        progMinEvent.value.setActive(minWarning > x, minArgs(x, minWarning),
                                     delayOf(getSWoutAlarmDelay()));
        const int maxWarning = rangeSetup->getActualMaxWarning();
        progMaxEvent.value.setActive(x > maxWarning, maxArgs(x, maxWarning),
                                     delayOf(getSWoutAlarmDelay()));
    }

    checkVerificationDate();
}

void IChannel::checkVerificationDate()
{
    const LocalDayHour now = localDayHour(clockSecondsNow());
    const qint64 today = now.julianDay;
    VeltoEvent &event = dateEndValidateEvent.value;
    // While the event is raised every value checks again; otherwise once a day from 10:00.
    if (!isRaised(event) && !(julDateCheckValidate.value < today && now.hour >= 10))
        return;
    if (julDateCheckValidate.value < today)
        julDateCheckValidate.setValue(int(today));

    GAppSettings *settings = GAppSettings::current();
    const int warningDays = settings ? settings->getDayToWarningValidateSensor() : 0;
    if (warningDays <= 0 || !dateEndValidateEnabled.value)
        return;
    const QDate end = QDate::fromString(dateEndValidate.value, QStringLiteral("dd.MM.yyyy"));
    if (!end.isValid()) {
        // No usable date: no days left to report, and no stale warning either.
        event.setActive(false, QJsonObject(), 0);
        return;
    }
    const int days = int(end.toJulianDay() - today);
    event.setActive(days <= warningDays, QJsonObject {{QStringLiteral("Value"), days}}, 0);
}

void IChannel::checkValue()
{
    // Without a value no threshold is crossed (no value is not a value below them all);
    // the verification date is checked all the same.
    if (value != noValue)
        processValueEvents(value);
    else
        checkVerificationDate();
}

void IChannel::setLost(bool active)
{
    lostEvent.value.setActive(active, QJsonObject(), 0);
}

void IChannel::switchOnByUser()
{
    if (state.value != 0)
        return;
    if (state.setValue(1) == 2)
        state.logChange(QStringLiteral("Выключен"), QStringLiteral("Включен"), nullptr, false);
}

void IChannel::switchOffByUser()
{
    if (state.value == 0)
        return;
    if (state.setValue(0) == 2)
        state.logChange(QStringLiteral("Включен"), QStringLiteral("Выключен"), nullptr, false);
}

bool IChannel::setRfBatteryValue(int v)
{
    const bool changed = v != rfBatteryValue.value;
    if (changed)
        rfBatteryValue.setValue(v);
    if (!changed || !device || device->getTypeName() != IDevice::rfDeviceTypeKey()
        || !minBatteryValueEventOn.value)
        return changed;
    const int battery = rfBatteryValue.value;
    const int minimum = minBatteryValueEvent.value;
    if (battery == noValue || minimum == noValue)
        return changed;
    const QJsonObject args {{QStringLiteral("Value"), battery / 100.0},
                            {QStringLiteral("MaxValue"), minimum / 100.0}};
    const QJsonObject logArgs {{QStringLiteral("NewValue"), battery / 100.0}};
    if (battery < minimum && !isRaised(lowPowerEvent.value)) {
        lowPowerEvent.value.setActive(true, args, 0);
        logProcessor.addLog(getId(), QStringLiteral("%{NewValue}% - Требуется замена Батареи"),
                            logArgs, nullptr, QString(), nullptr);
    } else if (battery > minimum && isRaised(lowPowerEvent.value)) {
        lowPowerEvent.value.setActive(false, args, 0);
        logProcessor.addLog(getId(), QStringLiteral("%{NewValue}% - Напряжение Батареи в норме"),
                            logArgs, nullptr, QString(), nullptr);
    }
    return changed;
}

void IChannel::updateEvents()
{
    auto rebuild = [](auto &param, const QString &level, const QString &message,
                      const QString &returnMessage) {
        param.setValue(VeltoEvent(level, message, returnMessage));
    };
    rebuild(deviceMinEvent, rangeMessageActive.value, rangeMessage.value, QString());
    rebuild(deviceMaxEvent, rangeMessageActive.value, rangeMessage.value, QString());
    rebuild(progMinEvent, progMessageActive.value, progMessage.value, QString());
    rebuild(progMaxEvent, progMessageActive.value, progMessage.value, QString());
    rebuildLostEvent();
    // The battery and verification parameters hold a message ("...Active") and a return
    // text, no level name: the event keeps its type and takes both texts.
    auto rebuildKeepingType
        = [](auto &param, const QString &message, const QString &returnMessage) {
              VeltoEvent rebuilt(QString(), message, returnMessage);
              rebuilt.setType(param.value.getType());
              param.setValue(rebuilt);
          };
    rebuildKeepingType(lowPowerEvent, batteryMessageActive.value, batteryMessage.value);
    rebuildKeepingType(dateEndValidateEvent, dateEndValidateEventActive.value,
                       dateEndValidateEventMessage.value);
}

void IChannel::rebuildLostEvent()
{
    lostEvent.setValue(VeltoEvent(lostEventType.value, lostMessage.value, findMessage.value));
}

void IChannel::sendLastValueToClients()
{
    sendLastValue(false);
    touchLastSendTime();
}
