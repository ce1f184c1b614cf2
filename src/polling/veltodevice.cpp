/*
 * Polls one Modbus multi-sensor instrument as a state machine: buildNextRequest picks the request
 * for requestState, and parseAnswerData passes the answer to the handler of that same state, which
 * chooses the next one. A full start reads size, relay words, identification blocks and first data
 * in that order, because channels are made from the serials and status words gathered on the way.
 * Afterwards value reads alternate with work on single sensors, addressed through currentSensor.
 * The sensors table is the shared state: its records keep what was read and point to the channels
 * that receive it.
 */
#include "polling/veltodevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "users/user.h"

namespace {

// The size request covers the same four header registers that precede the values in a data answer,
// so parseSize can also work on a data answer.
constexpr int sizeRegisters = 4;
constexpr int dataHeader = 4;
constexpr int relayBase = 500;
constexpr int idBase = 300;
constexpr int idBlock = 8;
constexpr int rangeBlock = 4;
// After a write the instrument is asked for its whole table again after this long per
// channel-vector entry; a fixed-alarm clear pushes the re-reads back as far.
constexpr int rescanMsPerChannel = 6000;
// How long a setup edit keeps the sensors' setups from being read back.
constexpr int setupEditHoldSeconds = 100;

quint32 nowSeconds()
{
    return quint32(clockNow().toSecsSinceEpoch());
}

qint64 nowMs()
{
    return clockNow().toMSecsSinceEpoch();
}

// Whether a timer restarted at `startedAt` (-1: never) shows at least `periodMs`; a clock set
// back counts as the period passed, so the polling is not held up by it.
bool periodPassed(qint64 startedAt, qint64 periodMs)
{
    if (startedAt < 0)
        return true;
    const qint64 now = nowMs();
    return now < startedAt || now - startedAt >= periodMs;
}

const char *stateName(int state)
{
    return state == VeltoDevice::RequestFullScan ? "RequestFullScan" : "RequestNormal";
}

// Unpacks one channel's five bits: activity in the lowest two, then the inverted "from device"
// flag, then the relay index. With shift 0 the word 0x15 gives activity 1, index 2 and a false
// flag. The second channel uses shift 5.
void applyRelayBits(IChannel *channel, quint16 word, int shift)
{
    channel->setReleActivity(word >> shift & 3);
    channel->setReleIndex(word >> (shift + 3) & 3);
    channel->getRangeSetup()->setFlagFromDeviceReported(!(word >> (shift + 2) & 1));
}

} // namespace

bool VeltoDevice::SSensor::isRereadDue() const
{
    // The comparison is strict, so a deadline equal to the current second is not due until the
    // next one. A new record has deadline 0 and is due at once.
    return rereadDeadline < nowSeconds();
}

void VeltoDevice::SSensor::setRereadIn(int seconds)
{
    rereadDeadline = nowSeconds() + quint32(seconds);
}

quint16 VeltoDevice::SSensor::buildRelayWord() const
{
    // Packs the five bits that applyRelayBits unpacks: activity 1, index 2 and a false flag give 1
    // + 16 + 4 = 21. The masks keep an out-of-range value from spilling into the neighbouring
    // channel's bits.
    const auto bits = [](const IChannel *channel) {
        int word = (channel->getReleActivity() & 3) | ((channel->getReleIndex() & 3) << 3);
        if (!channel->getRangeSetup()->getFlagFromDevice())
            word |= 1 << 2;
        return word;
    };
    // A channel that is not bound leaves its five bits at zero.
    int word = 0;
    if (channel1)
        word |= bits(channel1);
    if (channel2)
        word |= bits(channel2) << 5;
    return quint16(word);
}

VeltoDevice::VeltoDevice()
{
    addParam(&readTime);
    addParam(&updateSetupDelay);
    addParam(&fullRescanTime);
    addParam(&devSetupsChanged);
    addParam(&sensorIDConflictEvent);
    addParam(&iOrder);
    addEvent(&sensorIDConflictEvent.value, sensorIDConflictEvent.getName());
}

VeltoDevice::~VeltoDevice()
{
    qCDebug(logCategoryInfo) << "Kill VeltoDevice";
}

const QString &VeltoDevice::staticTypeName()
{
    return IDevice::sensorDeviceTypeKey();
}

const QString &VeltoDevice::getTypeName() const
{
    return staticTypeName();
}

void VeltoDevice::setOrder(int order)
{
    iOrder.setValue(order);
}

int VeltoDevice::getOrder() const
{
    return iOrder.value;
}

IDBParamContainer::GuiItems VeltoDevice::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

IBaseDialog *VeltoDevice::getDialog()
{
    return Windows::dialog();
}

void VeltoDevice::updateEvents()
{
    IDevice::updateEvents();
}

QString VeltoDevice::getDeviceTypeName() const
{
    return QStringLiteral("Veltonimar");
}

// Setting fullRescan makes parseSize take the long path even when the sensor count still matches
// the channel list.
void VeltoDevice::resetPolling()
{
    failureCount = 0;
    fullRescan = true;
    requestState = RequestSize;
}

// Queues a fixed-alarm clear for the sensor that owns the channel; nextPendingRequest sends it
// later. The result is true even for a null channel or one that no record holds.
bool VeltoDevice::flagChannelSetupChanged(IChannel *channel)
{
    if (!channel)
        return true;
    for (SSensor &sensor : sensors) {
        if (sensor.channel1 == channel || sensor.channel2 == channel)
            sensor.clearFixedPending = true;
    }
    return true;
}

int VeltoDevice::getFullRescanTime() const
{
    return fullRescanTime.value;
}

int VeltoDevice::setFullRescanTime(int seconds)
{
    return fullRescanTime.setValueByUser(seconds);
}

int VeltoDevice::getUpdateSetupDelay() const
{
    return updateSetupDelay.value;
}

int VeltoDevice::setUpdateSetupDelay(int seconds)
{
    return updateSetupDelay.setValueByUser(seconds);
}

int VeltoDevice::getReadTime() const
{
    return readTime.value;
}

void VeltoDevice::setReadTime(int ms)
{
    readTime.setValueByUser(ms);
}

void VeltoDevice::setSetupsChanged()
{
    if (!devSetupsChanged.value)
        devSetupsChanged.setValue(true);
}

void VeltoDevice::clearSetupsChanged()
{
    if (devSetupsChanged.value)
        devSetupsChanged.setValue(false);
}

bool VeltoDevice::getSetupsChanged() const
{
    return devSetupsChanged.value;
}

// Postpones the rereads of all sensors and drops a requested full rescan, so the next size answer
// with a matching count takes the short path. The dialog hold is set just for a user other than
// the anonymous one.
void VeltoDevice::beginSetupEdit()
{
    for (SSensor &sensor : sensors)
        sensor.setRereadIn(setupEditHoldSeconds);
    fullRescan = false;
    if (User::currentUser() != AnonimousUser::instance())
        setupEditHold = true;
}

void VeltoDevice::setSetupEditHold(bool hold)
{
    setupEditHold = hold;
}

bool VeltoDevice::getSetupEditHold() const
{
    return setupEditHold;
}

// The sensors become due together a second later, but nextPendingRequest takes the lowest due
// index each time. A sensor leaves the queue when parseSensorIdBlock moves its deadline on.
void VeltoDevice::refreshAllSensors()
{
    const quint32 now = nowSeconds();
    for (SSensor &sensor : sensors)
        sensor.rereadDeadline = now;
}

QString VeltoDevice::sensorKindName(int code)
{
    switch (code) {
    case 0:
    case 1:
        return QStringLiteral("humidity");
    case 2:
        return QStringLiteral("temperature");
    case 3:
        return QStringLiteral("pressure");
    case 4:
        return QStringLiteral("concentr");
    case 5:
        return QStringLiteral("other");
    default:
        return QString();
    }
}

// Bit 11 selects how the code in bits 8-10 is understood: by the general kind table when set, by
// the fixed list below when clear. So 0x0B00 gives pressure, while 0x0300, with the same code 3,
// gives discrete.
QString VeltoDevice::firstChannelKind(quint16 status)
{
    const int code = status >> 8 & 7;
    if (status & 0x0800)
        return sensorKindName(code);
    switch (code) {
    case 1:
    case 2:
        return QStringLiteral("temperature");
    case 3:
        return QStringLiteral("discrete");
    case 6:
        return QStringLiteral("light");
    case 7:
        return QStringLiteral("pressure");
    default:
        return QString();
    }
}

// With bit 11 set the second channel has its own code in bits 1-3: 0x0A02 holds code 1 there and
// gives humidity. With it clear, bits 8-10 describe both channels, and codes other than 2 and 3
// mean there is no second one.
QString VeltoDevice::secondChannelKind(quint16 status)
{
    if (status & 0x0800)
        return sensorKindName(status >> 1 & 7);
    switch (status >> 8 & 7) {
    case 2:
        return QStringLiteral("humidity");
    case 3:
        return QStringLiteral("discrete");
    default:
        return QString();
    }
}

QString VeltoDevice::serialText(quint16 r0, quint16 r1, quint16 r2, quint16 r3)
{
    // Each register carries its two bytes low byte first.
    quint64 number = 0;
    // Swaps the bytes of each register and puts r0 in the highest place, so a register value
    // 0x3412 contributes 1234. The arithmetic stays unsigned, which keeps the negation below well
    // defined for the lowest signed value too.
    for (quint16 r : {r0, r1, r2, r3})
        number = number << 16 | quint64(r & 0xFF) << 8 | quint64(r >> 8);
    // The number is taken as signed: one with its top bit set is written with a minus sign.
    QString text = qint64(number) < 0
        ? QLatin1Char('-') + QString::number(~number + 1, 16).toUpper()
        : QString::number(number, 16).toUpper();
    // Leading zeros are lost in the conversion, so "123" becomes "0123" and a zero serial becomes
    // "00". A serial read from the instrument is therefore not empty, and findOrCreateChannel can
    // take an empty one as not known.
    if (text.size() % 2 != 0)
        text.prepend(QLatin1Char('0'));
    return text;
}

int VeltoDevice::mainChannelEntries() const
{
    return getChannels().size();
}

void VeltoDevice::traceLine(const QString &afterCaption) const
{
    if (isTraceEnabled())
        writeDebugLogByType(getCaption() + afterCaption, 3, 0);
}

bool VeltoDevice::currentSensorValid() const
{
    return currentSensor >= 0 && currentSensor < sensors.size();
}

// Requests.

ModbusDevice::SRequest VeltoDevice::requestSize()
{
    traceLine(QStringLiteral(". Send pack. Get size."));
    return SRequest(0, sizeRegisters, signature);
}

// The header is read again with every set of values, so parseData notices a changed sensor count.
// Ten sensors make 3 * 10 + 4 = 34 registers.
ModbusDevice::SRequest VeltoDevice::requestData()
{
    const int count = 3 * sensorCount + dataHeader;
    traceLine(QStringLiteral(". VTN Send pack. RequestSensorsTypes Get data. From = %1, regs "
                             "count = %2")

                  .arg(0)
                  .arg(count));
    return SRequest(0, count, signature);
}

// Each sensor has one relay word: sensor 3 alone is register 503 with count 1, and the full scan
// starts at 500 with one register per sensor.
ModbusDevice::SRequest VeltoDevice::requestRelaySetups(bool allSensors)
{
    const int start = allSensors ? relayBase : relayBase + currentSensor;
    const int count = allSensors ? sensorCount : 1;
    traceLine(QStringLiteral(". Send pack. Get rele setup. Regs from = %1, count = %2")

                  .arg(start)
                  .arg(count));
    return SRequest(start, count);
}

// Each sensor has a block of eight registers, so sensor 3 alone is read from 300 + 8 * 3 = 324.
ModbusDevice::SRequest VeltoDevice::requestSensorIds(bool allSensors)
{
    const int start = allSensors ? idBase : idBase + idBlock * currentSensor;
    const int count = allSensors ? idBlock * sensorCount : idBlock;
    traceLine(QStringLiteral(". Request get sensor id. Regs from = %1, count = %2")

                  .arg(start)
                  .arg(count));
    return SRequest(start, count);
}

// Needs a valid currentSensor, as do the other one-sensor requests. Either buildNextRequest has
// checked it or nextPendingRequest has just set it.
ModbusDevice::SRequest VeltoDevice::requestSetRelay()
{
    SRequest request;
    request.kind = 3;
    request.start = relayBase + currentSensor;
    const quint16 word = sensors.at(currentSensor).buildRelayWord();
    request.values = {int(qint16(word))};
    traceLine(QStringLiteral(". Set rele. Index = %1, value = %2")

                  .arg(request.start)
                  .arg(word));
    return request;
}

ModbusDevice::SRequest VeltoDevice::requestSetRange()
{
    const SSensor &sensor = sensors.at(currentSensor);
    SRequest request;
    request.kind = 3;
    // The write area has four registers per sensor, minimum before maximum for each channel,
    // unlike the eight-register blocks that are read. For sensor 3 with both channels bound, four
    // values go to 312. With just the second bound, its pair must skip the first channel's two
    // registers and goes to 314.
    request.start = idBase + rangeBlock * currentSensor + (sensor.channel1 ? 0 : 2);
    for (IChannel *channel : {sensor.channel1, sensor.channel2}) {
        if (!channel)
            continue;
        request.values.append(channel->getRangeSetup()->getMinRange());
        request.values.append(channel->getRangeSetup()->getMaxRange());
    }
    QString values;
    for (int v : request.values)
        values += QString::number(v) + QLatin1Char(',');
    traceLine(QStringLiteral(". Set range. Index = %1, values = {%2}")

                  .arg(request.start)
                  .arg(values));
    return request;
}

ModbusDevice::SRequest VeltoDevice::requestClearFixed()
{
    SRequest request;
    request.kind = 4;
    request.start = currentSensor;
    // The instrument clears on 1, not on the 0xFF00 of a standard coil write.
    request.values = {1};
    traceLine(QStringLiteral(". Clr fixed. Index = %1").arg(currentSensor));
    return request;
}

ModbusDevice::SRequest VeltoDevice::buildNextRequest()
{
    // A sensor table rebuilt under a one-sensor state leaves nothing to address: the values
    // are read again and the pending work found anew.
    if (requestState >= RequestSensorRelay && !currentSensorValid())
        requestState = RequestNormal;
    switch (requestState) {
    case RequestSize:
        return requestSize();
    case RequestFullScan:
        return requestRelaySetups(true);
    case RequestSensorIds:
        return requestSensorIds(true);
    case RequestFirstData:
        return requestData();
    case RequestSensorRelay:
        return requestRelaySetups(false);
    case RequestSensorId:
        return requestSensorIds(false);
    case RequestSetRelay:
        return requestSetRelay();
    case RequestSetRange:
        return requestSetRange();
    case RequestClearFixed:
        return requestClearFixed();
    case RequestNormal:
    default:
        // A state outside the list is brought back to normal, so that handleAnswer treats the
        // coming answer as values.
        requestState = RequestNormal;
        return normalStateRequest();
    }
}

// The period is zero until a write has been answered, so no timed rescan happens before that.
// Asking has a side effect: a true result restarts the timer, so it must be acted on.
bool VeltoDevice::isFullRescanDue()
{
    if (fullRescanPeriodMs <= 0 || !periodPassed(fullRescanStartedAt, fullRescanPeriodMs))
        return false;
    fullRescanStartedAt = nowMs();
    return true;
}

// A true result uses up the tick, because the timer restarts here and not when the answer arrives.
bool VeltoDevice::isReadTimeDue()
{
    if (!periodPassed(readStartedAt, getReadTime()))
        return false;
    readStartedAt = nowMs();
    return true;
}

// Order of choice: a due full rescan, then pending work between read ticks, then pending work or
// values on a tick. The state stays normal when values are requested, whereas nextPendingRequest
// moves it to match the request it returns, so that request has to be the one sent.
ModbusDevice::SRequest VeltoDevice::normalStateRequest()
{
    if (isFullRescanDue()) {
        requestState = RequestSize;
        return requestSize();
    }
    if (!isReadTimeDue())
        return nextPendingRequest();
    // Pending work may fill the due ticks, but every fifth one reads the values.
    if (++normalTicks > 4)
        return requestData();
    SRequest pending = nextPendingRequest();
    return pending.kind != 0 ? pending : requestData();
}

// Picks one piece of work by urgency: alarm clears, then changed setups, then rereads, each from
// the lowest sensor index. It sets currentSensor and requestState for the answer handler. An empty
// request means there is nothing to do.
ModbusDevice::SRequest VeltoDevice::nextPendingRequest()
{
    for (int i = 0; i < sensors.size(); ++i) {
        if (sensors.at(i).clearFixedPending) {
            currentSensor = i;
            requestState = RequestClearFixed;
            return requestClearFixed();
        }
    }
    // The range-changed mark is what starts a write. It covers the relay word as well, since the
    // relay write leads on to the range write for the same sensor.
    const auto setupChanged = [](const IChannel *channel) {
        return channel && channel->getRangeSetup()->isRangeChanged();
    };
    for (int i = 0; i < sensors.size(); ++i) {
        if (setupChanged(sensors.at(i).channel1) || setupChanged(sensors.at(i).channel2)) {
            currentSensor = i;
            requestState = RequestSetRelay;
            return requestSetRelay();
        }
    }
    for (int i = 0; i < sensors.size(); ++i) {
        if (sensors.at(i).isRereadDue()) {
            currentSensor = i;
            requestState = RequestSensorRelay;
            return requestRelaySetups(false);
        }
    }
    return SRequest();
}

// Answers.

void VeltoDevice::parseAnswerData(SRequest &request)
{
    // A refused answer leaves requestState as the handler left it, normally unchanged, so the same
    // request is built again until the repeat limit sends the polling back to the size request.
    // The failure count is not cleared at the limit, just by an accepted answer or resetPolling.
    if (request.done && handleAnswer(request)) {
        failureCount = 0;
        updated();
        return;
    }
    if (++failureCount >= getRepeatePackCount()) {
        traceLine(QStringLiteral(". %1. Max repeate count")

                      .arg(getAddress()));
        requestState = RequestSize;
        fullRescan = true;
    }
    // The request cycle goes on through queued calls: no event loop is run from here, so no
    // other device's answer or timer can come in while this one is half handled.
}

// The values carry no mark of what was asked, so they are interpreted by requestState, which must
// still be the state the request was built in.
bool VeltoDevice::handleAnswer(const SRequest &request)
{
    const QVector<int> &values = request.values;
    switch (requestState) {
    case RequestSize:
        return parseSize(values);
    // Relay words are stored before the identification blocks are requested, because
    // parseSensorIdBlock reads the threshold flags from them. A short answer updates as many
    // records as it covers.
    case RequestFullScan:
        for (int i = 0; i < sensors.size() && i < values.size(); ++i)
            sensors[i].relaySetup = quint16(values.at(i));
        requestState = RequestSensorIds;
        return true;
    case RequestSensorIds:
        if (!parseSensorIds(values))
            return false;
        requestState = RequestFirstData;
        return true;
    case RequestFirstData:
    case RequestNormal:
        return parseData(values);
    case RequestSensorRelay:
        if (currentSensorValid() && !values.isEmpty())
            sensors[currentSensor].relaySetup = quint16(values.at(0));
        requestState = RequestSensorId;
        return true;
    // A block that is too short is accepted without being stored. The sensor's deadline then stays
    // in the past, so the sensor is picked for rereading again.
    case RequestSensorId:
        if (currentSensorValid() && values.size() >= idBlock)
            parseSensorIdBlock(currentSensor, values, 0);
        requestState = RequestNormal;
        currentSensor = 0;
        return true;
    // currentSensor is kept here, because the range write that follows addresses the same sensor.
    case RequestSetRelay:
        restartFullRescanTimer();
        requestState = RequestSetRange;
        return true;
    case RequestSetRange:
        restartFullRescanTimer();
        requestState = RequestNormal;
        // The change marks are dropped after both writes have been answered. If either fails for
        // good, the marks remain and nextPendingRequest can find the setup again. The delay puts
        // off reading the setup back.
        if (currentSensorValid()) {
            SSensor &sensor = sensors[currentSensor];
            for (IChannel *channel : {sensor.channel1, sensor.channel2}) {
                if (channel)
                    channel->getRangeSetup()->clearRangeChanged();
            }
            sensor.setRereadIn(getUpdateSetupDelay());
        }
        currentSensor = 0;
        return true;
    case RequestClearFixed:
        parseClearFixedAnswer();
        return true;
    default:
        requestState = RequestSize;
        return false;
    }
}

bool VeltoDevice::parseSize(const QVector<int> &values)
{
    if (values.size() < 2)
        return false;
    const int count = values.at(1);
    if (count < 0 || count > maxSensorCount) {
        trace(QStringLiteral(" Bad sensor count=") + QString::number(count));
        return false;
    }
    sensorCount = count;
    currentSensor = 0;
    // With an unchanged count the records survive, including pending alarm clears and channel
    // bindings. A different count replaces the table with empty records.
    if (sensors.size() != count)
        sensors = QVector<SSensor>(count);
    trace(QStringLiteral(" Found sensor count=") + QString::number(count));
    // Two channel entries are counted as one sensor with integer division, so 10 sensors match 20
    // or 21 entries. A match without a requested rescan skips the scan and reuses the stored
    // channels.
    if (count != mainChannelEntries() / 2 || fullRescan) {
        requestState = RequestFullScan;
        trace(QStringLiteral("requestState = ") + QLatin1String(stateName(requestState)));
        // Without sensors there is no setup to read: the scan goes on to the values.
        if (count == 0)
            requestState = RequestFirstData;
    } else {
        requestState = RequestNormal;
        trace(QStringLiteral("requestState = ") + QLatin1String(stateName(requestState)));
        bindChannelsFromStoredSerials();
        for (SSensor &sensor : sensors)
            sensor.setRereadIn(getUpdateSetupDelay());
        // Already past the limit of four, so the next due read tick fetches values rather than
        // doing pending work.
        normalTicks = 5;
    }
    fullRescan = false;
    return true;
}

bool VeltoDevice::parseSensorIds(const QVector<int> &values)
{
    traceLine(QStringLiteral(". Parse sensor ID."));
    // Accepts either one block for the current sensor or exactly one block for each record. Any
    // other length is refused before anything is stored.
    if (values.size() == idBlock && currentSensorValid()) {
        parseSensorIdBlock(currentSensor, values, 0);
        return true;
    }
    if (values.size() != idBlock * sensors.size())
        return false;
    for (int i = 0; i < sensors.size(); ++i)
        parseSensorIdBlock(i, values, idBlock * i);
    return true;
}

// The caller must make sure that eight values are present from the given offset. The instrument
// lists each maximum before its minimum, the reverse of the order used when ranges are written.
void VeltoDevice::parseSensorIdBlock(int i, const QVector<int> &values, int from)
{
    SSensor &sensor = sensors[i];
    const auto reg = [&values, from](int r) {
        return quint16(values.at(from + r));
    };
    sensor.serial = serialText(reg(0), reg(1), reg(2), reg(3));
    sensor.deviceMax1 = qint16(reg(4));
    sensor.deviceMin1 = qint16(reg(5));
    sensor.deviceMax2 = qint16(reg(6));
    sensor.deviceMin2 = qint16(reg(7));
    sensor.rangesRead = true;
    if (sensor.channel1) {
        sensor.channel1->getRangeSetup()->setFlagFromDeviceReported(!(sensor.relaySetup & 0x04));
        sensor.channel1->setRangeFromDevice(sensor.deviceMin1, sensor.deviceMax1);
    }
    if (sensor.channel2) {
        // Bit 7 is the second channel's copy of bit 2, five places higher, and has the same
        // inverted meaning.
        sensor.channel2->getRangeSetup()->setFlagFromDeviceReported(!(sensor.relaySetup & 0x80));
        sensor.channel2->setRangeFromDevice(sensor.deviceMin2, sensor.deviceMax2);
    }
    // Moving the deadline here ends the sensor's reread; without it the same sensor would be
    // picked again and again.
    sensor.setRereadIn(getFullRescanTime());
}

bool VeltoDevice::parseData(const QVector<int> &values)
{
    if (values.size() <= 3)
        return false;
    if (values.at(1) != sensorCount) {
        // The size handling chooses where the polling goes on; the answer itself is refused.
        parseSize(values);
        return false;
    }
    // Checked before the first record is touched, so a short answer changes no values. A longer
    // one is accepted and its tail ignored.
    if (values.size() < dataHeader + 3 * sensors.size())
        return false;
    for (int i = 0; i < sensors.size(); ++i) {
        SSensor &sensor = sensors[i];
        // Three registers per sensor follow the header: sensor 2 has its values at 10 and 11 and
        // its status at 12.
        sensor.value1 = qint16(values.at(dataHeader + 3 * i));
        sensor.value2 = qint16(values.at(dataHeader + 3 * i + 1));
        sensor.status = quint16(values.at(dataHeader + 3 * i + 2));
    }
    normalTicks = 0;
    // Channels can be created at this point and not earlier, because their kinds come from the
    // status words just stored. The setup is applied afterwards, since it needs the new bindings.
    if (requestState == RequestFirstData) {
        createChannels();
        requestState = RequestNormal;
        applyFirstDataSetup();
    }
    for (const SSensor &sensor : qAsConst(sensors)) {
        // Bit 0 is shared by both channels, while each has its own two-bit state. Status 0x91
        // means valid, state 1 for the first channel and 2 for the second.
        const bool valid = sensor.status & 1;
        if (sensor.channel1)
            sensor.channel1->setValue(sensor.value1, valid, sensor.status >> 4 & 3);
        if (sensor.channel2)
            sensor.channel2->setValue(sensor.value2, valid, sensor.status >> 6 & 3);
    }
    currentSensor = 0;
    return true;
}

// Hands over the setups read before the channels were bound. Records whose relay word or ranges
// have not been read are skipped, so the channels do not receive placeholder values.
void VeltoDevice::applyFirstDataSetup()
{
    for (const SSensor &sensor : qAsConst(sensors)) {
        if (sensor.channel1) {
            if (sensor.relaySetup != relayNotRead)
                applyRelayBits(sensor.channel1, sensor.relaySetup, 0);
            if (sensor.rangesRead)
                sensor.channel1->setRangeFromDevice(sensor.deviceMin1, sensor.deviceMax1);
        }
        if (sensor.channel2) {
            if (sensor.relaySetup != relayNotRead)
                applyRelayBits(sensor.channel2, sensor.relaySetup, 5);
            if (sensor.rangesRead)
                sensor.channel2->setRangeFromDevice(sensor.deviceMin2, sensor.deviceMax2);
        }
    }
}

void VeltoDevice::parseClearFixedAnswer()
{
    // Postpones the rereads of all sensors, not just the cleared one. Twenty channel entries give
    // 6 * 20 = 120 seconds.
    const int seconds = rescanMsPerChannel / 1000 * mainChannelEntries();
    for (SSensor &sensor : sensors)
        sensor.setRereadIn(seconds);
    requestState = RequestNormal;
    // The pending mark must be dropped before currentSensor returns to 0, or the wrong sensor
    // would lose its mark.
    if (currentSensorValid())
        sensors[currentSensor].clearFixedPending = false;
    currentSensor = 0;
}

// Twenty channel entries give a period of 120000 ms. A device without channels gets period 0,
// which isFullRescanDue treats as switched off.
void VeltoDevice::restartFullRescanTimer()
{
    fullRescanPeriodMs = rescanMsPerChannel * mainChannelEntries();
    fullRescanStartedAt = nowMs();
}

void VeltoDevice::bindChannelsFromStoredSerials()
{
    // Cleared first, so a sensor place that no stored channel claims ends up unbound.
    for (SSensor &sensor : sensors) {
        sensor.channel1 = nullptr;
        sensor.channel2 = nullptr;
    }
    if (sensors.isEmpty())
        return;
    forEachChannel([this](IChannel *channel) {
        // The low byte of the index gives the place: 5 means sensor 2, second channel. Indexes
        // beyond the table are passed over.
        const int index = channel->getChannelIndex() & 0xFF;
        const int k = index / 2;
        if (k >= sensors.size())
            return;
        SSensor &sensor = sensors[k];
        // On this path no identification block has been read yet, so the serial comes from the
        // channel. A later reread replaces it.
        sensor.serial = channel->getSensorIdStr();
        (index % 2 == 0 ? sensor.channel1 : sensor.channel2) = channel;
    });
}

IChannel *VeltoDevice::findOrCreateChannel(int i, bool second)
{
    if (i < 0 || i >= sensors.size())
        return nullptr;
    const SSensor &sensor = sensors.at(i);
    if (sensor.serial.isEmpty())
        return nullptr;
    const QString kind = second ? secondChannelKind(sensor.status) : firstChannelKind(sensor.status);
    if (kind.isEmpty())
        return nullptr;
    const int parity = second ? 1 : 0;
    IChannel *match = nullptr;
    if (DBParamContainerListType<IChannel> *channels = IChannel::getChannelList()) {
        // Serial and kind alone cannot tell apart the two discrete channels of one sensor, so the
        // parity of the index must match as well.
        match = channels->findIfType([&sensor, &kind, parity](IChannel *channel) {
            return channel->getSensorIdStr() == sensor.serial
                && (channel->getChannelIndex() & 1) == parity && channel->getKindKey() == kind;
        });
    }
    if (match) {
        // A channel without a device, or already on this one, is reused as it is. One on another
        // device needs a valid reading here and a display state of 0 or 4 there; any other state
        // is reported as a conflict and leaves this place without a channel.
        IDevice *owner = match->getDevice();
        if (!owner || owner == this)
            return match;
        if (!(sensor.status & 1))
            return nullptr;
        const int shown = match->getDisplayState();
        if (shown == 0 || shown == 4)
            return match;
        reportSensorIdConflict(sensorIDConflictEvent.value, owner);
        return nullptr;
    }
    auto *created = dynamic_cast<IChannel *>(
        createApplicationObject(QStringLiteral("channel_") + kind));
    if (!created) {
        writeDebugLogByType(QStringLiteral("Невозможно создать датчик с типом %1.").arg(kind), 4, 0);
        return nullptr;
    }
    // The serial is what later searches match on. The index is still missing here and is set by
    // createChannels through setDevice.
    created->setSensorIdStr(sensor.serial);
    created->makeUniqueName(created->getKindCaption() + QLatin1Char(' ') + sensor.serial);
    return created;
}

void VeltoDevice::createChannels()
{
    QList<IChannel *> found;
    for (int i = 0; i < sensors.size(); ++i) {
        for (const bool second : {false, true}) {
            IChannel *channel = findOrCreateChannel(i, second);
            QPointer<IChannel> &place = second ? sensors[i].channel2 : sensors[i].channel1;
            if (!channel) {
                // The channel it had, if any, leaves the device below: it must not go on
                // taking this sensor's values.
                place = nullptr;
                continue;
            }
            // A channel of another device (off or lost) or one still remembered by another
            // device comes over here; the binding below would otherwise leave it there.
            takeOverChannel(channel, sensors.at(i).serial);
            place = channel;
            // The index is built the way bindChannelsFromStoredSerials splits it: the second
            // channel of sensor 3 gets 7 and is found again as sensor 3, odd.
            channel->setDevice(this, 2 * i + (second ? 1 : 0));
            found.append(channel);
        }
    }
    // The list is replaced in one step after all places are settled. Its new length also feeds the
    // rescan periods and the count check in parseSize.
    setChannels(found);
}

// Values are delivered through the sensor records and not through the device's channel list, so
// both places have to let go of the channel.
void VeltoDevice::removeChannel(IChannel *channel)
{
    for (SSensor &sensor : sensors) {
        if (sensor.channel1 == channel)
            sensor.channel1 = nullptr;
        if (sensor.channel2 == channel)
            sensor.channel2 = nullptr;
    }
    ModbusDevice::removeChannel(channel);
}

namespace {

// Makes the wired instruments and puts them into the "Devices" add menu.
class DeviceFactory : public IBaseObjectFactory
{
public:
    DeviceFactory()
    {
        // Both registrations run during static initialisation, before main, so they must not rely
        // on anything set up later at start.
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("Devices"), QStringLiteral("Вельтонимар"));
    }
    IDBParamContainer *create() override { return new VeltoDevice(); }
    const QString &getTypeName() const override { return VeltoDevice::staticTypeName(); }
};

// The object exists for the side effects of its constructor; nothing else here refers to it.
DeviceFactory __DeviceFactory;

} // namespace
