/*
 * Polls the wireless gateway as a state machine with one request under way at a time.
 * buildNextRequest forms the request for requestState; parseAnswerData decodes the answer and
 * advances only if it fits. A full read fills readNodes in blocks, binds channels to it and then
 * copies it to nodes, the table from which pending writes are found and built. The decoders rely
 * on nodeCursor and blockNodeCount being as the request left them. After the full read the cycle
 * repeats values, radio status and node logs, with pending writes slipped in between, until a
 * rescan is due.
 */
#include "polling/veltorfdevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "model/gappsettings.h"
#include "model/ibaseobjectfactory.h"
#include "polling/veltodevice.h"
#include "users/user.h"

#include <climits>

namespace {

constexpr int headerRegisters = 4;
constexpr int valuesBase = 4;
constexpr int valuesStride = 3;
constexpr int versionBase = 0x3004;
constexpr int versionRegisters = 5;
// Two registers past versionBase: the settings written here are the last three of the five that
// the version read returns.
constexpr int rfSetupsBase = 0x3006;
constexpr int limitsBase = 0x4000;
constexpr int limitsStride = 8;
// Ranges are written at a different spacing from the one they are read with. Node 3 is read from
// 0x4000 + 24 = 0x4018 but written at 0x4000 + 12 = 0x400C.
constexpr int rangesWriteStride = 4;
constexpr int rfStatusBase = 0x8000;
constexpr int rfStatusStride = 8;
constexpr int alarmModeBase = 0xC000;
constexpr int nodeSerialBase = 0xD000;
constexpr int nodeSerialStride = 6;
constexpr int clearFixedValue = 0xFF00;
// The 0x41 answer after address and function: node (2), log start (4), log count (4).
constexpr int logCounterValues = 10;
// The 0x42 answer after address and function, before its records.
constexpr int logPortionHeader = 19;

qint64 nowSeconds()
{
    return clockNow().toSecsSinceEpoch();
}

// The log answers hold one byte per entry, high byte first: 0x12 and 0x34 give 0x1234. The masks
// drop whatever an int carries above the byte.
int word16(const QVector<int> &values, int i)
{
    return (values.at(i) & 0xFF) << 8 | (values.at(i + 1) & 0xFF);
}

quint32 word32(const QVector<int> &values, int i)
{
    // The cast to unsigned comes before the shift; a high word of 0x8000 or more would otherwise
    // overflow a signed int.
    return quint32(word16(values, i)) << 16 | quint32(word16(values, i + 2));
}

// Takes one channel's five bits from the node's word, with shift 0 for channel 1 and 5 for channel
// 2. From the lowest bit up they are the activity (2 bits), the inverted range flag (1) and the
// relay index (2). A word of 0x0D gives channel 1 activity 1, flag false and index 1; 0x01A0 gives
// channel 2 the same.
void applyAlarmBits(IChannel *channel, quint16 word, int shift)
{
    // A relay mode still to be written to the node is the one in force; until the write is
    // through the node reports its old one.
    if (channel->getRfSettingsNodeRelayModeChanged())
        return;
    channel->setReleActivity(word >> shift & 3);
    channel->setReleIndex(word >> (shift + 3) & 3);
    channel->getRangeSetup()->setFlagFromDeviceReported(!(word >> (shift + 2) & 1));
}

QString listed(const QVector<int> &values)
{
    QString text;
    for (int v : values)
        text += QString::number(v) + QLatin1Char(',');
    return text;
}

} // namespace

quint16 VeltoRfDevice::SSensor::buildAlarmModeWord() const
{
    // The same bit layout as the wired instrument's relay setup word.
    VeltoDevice::SSensor relay;
    // Only the channels are filled in, so the word comes from their present settings and not from
    // the alarmModeWord last read.
    relay.channel1 = channel1;
    relay.channel2 = channel2;
    return relay.buildRelayWord();
}

VeltoRfDevice::VeltoRfDevice()
{
    addParam(&readTime);
    addParam(&updateSetupDelay);
    addParam(&fullRescanTime);
    addParam(&firmwareId);
    addParam(&protocolId);
    addParam(&rfChannelFromId);
    addParam(&rfChannelToId);
    addParam(&rfSpeed);
    addParam(&devSetupsChanged);
    addParam(&sensorIDConflictEvent);
    addParam(&devSignature);
    addParam(&iOrder);
    addEvent(&sensorIDConflictEvent.value, sensorIDConflictEvent.getName());
    // The edit copies start equal to the stored settings, so a commit without an edit puts the
    // same values back.
    pendingRfChannelFromId = rfChannelFromId.value;
    pendingRfChannelToId = rfChannelToId.value;
    pendingRfSpeed = rfSpeed.value;
    // Counting starts at construction, so checkFullUpdateDue does not report a due read until a
    // whole rescan time has passed.
    lastFullReadTime = double(nowSeconds());
    bindToNodeSerial = GAppSettings::instance()->getBindToNodeSerial();
    clearSetupsChanged();
}

VeltoRfDevice::~VeltoRfDevice()
{
    qCDebug(logCategoryInfo) << "Kill VeltoRfDevice";
}

const QString &VeltoRfDevice::staticTypeName()
{
    return IDevice::rfDeviceTypeKey();
}

const QString &VeltoRfDevice::getTypeName() const
{
    return staticTypeName();
}

void VeltoRfDevice::setOrder(int order)
{
    iOrder.setValue(order);
}

int VeltoRfDevice::getOrder() const
{
    return iOrder.value;
}

IDBParamContainer::GuiItems VeltoRfDevice::getGuiItems()
{
    return Windows::guiItems(this, guiItems);
}

IBaseDialog *VeltoRfDevice::getDialog()
{
    return Windows::dialog();
}

void VeltoRfDevice::updateEvents()
{
    IDevice::updateEvents();
}

QString VeltoRfDevice::getDeviceTypeName() const
{
    switch (getDeviceKind()) {
    case 1:
        return QStringLiteral("Veltonimar Rf");
    case 2:
        return QStringLiteral("Veltonimar mini-M");
    default:
        return QStringLiteral("VTN Unknown Version");
    }
}

// Sends the polling back to the signature read and forgets the block in progress, so a block half
// read before the reset is not continued.
void VeltoRfDevice::resetPolling()
{
    requestState = ReqGetSignatureCounter;
    nodeCursor = 0;
    blockNodeCount = 0;
    failureCount = 0;
}

// Marks each node that holds the channel for a clear of its fixed state; findNodeWrite picks the
// mark up after all other pending writes. The result is true even for a null or unknown channel.
bool VeltoRfDevice::flagChannelSetupChanged(IChannel *channel)
{
    if (!channel)
        return true;
    for (SSensor &node : nodes) {
        if (node.channel1 == channel || node.channel2 == channel)
            node.clearFixedPending = true;
    }
    return true;
}

void VeltoRfDevice::removeChannel(IChannel *channel)
{
    // The records hold guarded pointers, which become null only when the channel is destroyed. A
    // channel that is merely removed must be taken out of both tables by hand, or the next values
    // or write would still reach it.
    for (QVector<SSensor> *table : {&nodes, &readNodes}) {
        for (SSensor &node : *table) {
            if (node.channel1 == channel)
                node.channel1 = nullptr;
            if (node.channel2 == channel)
                node.channel2 = nullptr;
        }
    }
    ModbusDevice::removeChannel(channel);
}

int VeltoRfDevice::getFullRescanTime() const
{
    return fullRescanTime.value;
}

int VeltoRfDevice::setFullRescanTime(int seconds)
{
    return fullRescanTime.setValueByUser(seconds);
}

int VeltoRfDevice::getUpdateSetupDelay() const
{
    return updateSetupDelay.value;
}

int VeltoRfDevice::setUpdateSetupDelay(int seconds)
{
    return updateSetupDelay.setValueByUser(seconds);
}

int VeltoRfDevice::getReadTime() const
{
    return readTime.value;
}

void VeltoRfDevice::setReadTime(int ms)
{
    readTime.setValueByUser(ms);
}

int VeltoRfDevice::getFirmwareId() const
{
    return firmwareId.value;
}

int VeltoRfDevice::getProtocolId() const
{
    return protocolId.value;
}

int VeltoRfDevice::getRfChannelFromId() const
{
    return rfChannelFromId.value;
}

int VeltoRfDevice::getRfChannelToId() const
{
    return rfChannelToId.value;
}

int VeltoRfDevice::getRfSpeed() const
{
    return rfSpeed.value;
}

void VeltoRfDevice::commitPendingRfSettings()
{
    // A refused channel number leaves the others to try; a refused speed ends the commit.
    rfChannelFromId.setValueByUser(pendingRfChannelFromId);
    rfChannelToId.setValueByUser(pendingRfChannelToId);
    rfSpeed.setValueByUser(pendingRfSpeed);
}

void VeltoRfDevice::setSetupsChanged()
{
    if (!devSetupsChanged.value)
        devSetupsChanged.setValue(true);
}

void VeltoRfDevice::clearSetupsChanged()
{
    if (devSetupsChanged.value)
        devSetupsChanged.setValue(false);
}

bool VeltoRfDevice::getSetupsChanged() const
{
    return devSetupsChanged.value;
}

// Moves the polling to the values read and, for a signed-in user, sets the hold that keeps
// applyReadTable from replacing the settings being edited. The anonymous user gets no hold and
// leaves the polling where it is.
void VeltoRfDevice::beginSetupEdit()
{
    fullUpdateFlag = false;
    if (User::currentUser() == AnonimousUser::instance())
        return;
    setupEditHold = true;
    nodeCursor = 0;
    blockNodeCount = 0;
    requestState = ReqGetValueTypeStatus;
}

void VeltoRfDevice::setSetupEditHold(bool hold)
{
    setupEditHold = hold;
}

bool VeltoRfDevice::getSetupEditHold() const
{
    return setupEditHold;
}

// Time 0 is always in the past, so isFullRescanDue turns true and the cycle goes to the signature
// read when the log counter step ends.
void VeltoRfDevice::requestFullUpdate()
{
    fullUpdateFlag = true;
    nextFullRescanTime = 0;
}

// The time runs from the last signature request, where lastFullReadTime is set. With a rescan time
// of 60 and a last read at 1000 the read is due from 1061 on. Once raised, the flag stays up until
// a request or a values read lowers it.
bool VeltoRfDevice::checkFullUpdateDue()
{
    if (double(fullRescanTime.value) + lastFullReadTime < double(nowSeconds())) {
        fullUpdateFlag = true;
        return true;
    }
    return fullUpdateFlag;
}

// An unknown signature gives 0, which channelKey treats like kind 1: only kind 2 rules out binding
// by the node serial.
int VeltoRfDevice::getDeviceKind() const
{
    switch (devSignature.value) {
    case signatureRf:
        return 1;
    case signatureMiniM:
        return 2;
    default:
        return 0;
    }
}

void VeltoRfDevice::setDevSignature(int signature)
{
    devSignature.setValue(signature);
}

int VeltoRfDevice::getDevSignature() const
{
    return devSignature.value;
}

bool VeltoRfDevice::isFullRescanDue() const
{
    return nextFullRescanTime < nowSeconds();
}

// Called on leaving the signature read, so the interval runs from the start of one full read to
// the start of the next.
qint64 VeltoRfDevice::scheduleFullRescan()
{
    nextFullRescanTime = nowSeconds() + fullRescanTime.value;
    return nextFullRescanTime;
}

// Each word becomes four upper-case hex digits and a point, the last one too: 0x00AB and 0x0012
// give "00AB.0012.". This text can serve as a channel key, so a change of format would lose the
// match with stored channels.
QString VeltoRfDevice::nodeSerialText(const QVector<quint16> &words)
{
    QString text;
    for (quint16 word : words)
        text += QStringLiteral("%1.").arg(word, 4, 16, QLatin1Char('0')).toUpper();
    return text;
}

void VeltoRfDevice::traceLine(const QString &afterCaption) const
{
    if (isTraceEnabled())
        writeDebugLogByType(getCaption() + afterCaption, 3, 0);
}

// Requests.

ModbusDevice::SRequest VeltoRfDevice::buildNextRequest()
{
    if (requestState == ReqNone) {
        // A new gateway always starts with its signature read, whatever state the choice
        // made: a chosen write refuses that answer once and goes out at the next turn.
        selectNextState();
        return requestFor(ReqGetSignatureCounter);
    }
    if (requestState == ReqGetNodeLog) {
        SRequest request = nextLogRequest();
        // Kind 0 marks an empty request. Going on to selectNextState keeps the polling from
        // standing still when no node has a log left to fetch.
        if (request.kind != 0)
            return request;
        // No log left to read: the step is over and the cycle goes on.
        ++logPassesDone;
        selectNextState();
    }
    return requestFor(requestState);
}

// Chooses the step after the current one. A full read goes through signature, limits, node
// serials, protocol settings, alarm modes, values, radio status and log counter; then values,
// radio status, log counter and logs repeat. Outside a full read a pending write takes precedence
// over the next reading step. The cursor is reset first because each step begins at node 0.
void VeltoRfDevice::selectNextState()
{
    nodeCursor = 0;
    blockNodeCount = 0;
    // The channels are bound from the node table that a full read brings in: once a
    // signature read has emptied the read table, the full read runs to the node logs before
    // any write goes out. A write in between would leave a table without serials, whose
    // application detaches every node channel.
    if (requestState == ReqGetNodeCounterLog)
        fullCycle = false;
    // The signature state counts as part of the full read although fullCycle is not set yet,
    // because its answer has already emptied readNodes.
    const bool tableBeingRead = fullCycle || requestState == ReqGetSignatureCounter;
    if (!tableBeingRead && getSetupsChanged()) {
        writeDebugLogByType(QStringLiteral("Detected change RF settings"), 3, 0);
        fullUpdateFlag = false;
        // The gateway's own radio settings go before any node write. The flag stays set until the
        // answer confirms the values, so a failed write is chosen again later.
        requestState = ReqSetRfSetups;
        writeNode = 0;
        return;
    }
    // findNodeWrite has by now set the state and the node itself, so nothing more is chosen here.
    if (!tableBeingRead && findNodeWrite())
        return;
    switch (requestState) {
    case ReqNone:
        requestState = ReqGetSignatureCounter;
        break;
    case ReqGetSignatureCounter:
        fullCycle = true;
        ++fullReadsStarted;
        requestState = ReqGetSerialNumberLimitsSens;
        // The next rescan is timed from here, so a slow full read does not push it back.
        scheduleFullRescan();
        break;
    case ReqGetValueTypeStatus:
        // While the operator edits, the table read now would overwrite the settings being
        // edited.
        if (fullCycle && !setupEditHold)
            applyReadTable();
        requestState = ReqGetRfStatusSens;
        break;
    case ReqGetProtocolVersion:
        requestState = ReqGetAlarmModeDrive;
        break;
    case ReqGetSerialNumberLimitsSens:
        requestState = ReqGetNodeSerial;
        break;
    case ReqGetNodeSerial:
        requestState = ReqGetProtocolVersion;
        break;
    case ReqGetRfStatusSens:
        // The first full read runs twice: channels made in the first pass get their
        // thresholds and relay settings in the second.
        if (firstPassDone) {
            requestState = ReqGetNodeCounterLog;
        } else {
            requestState = ReqGetSerialNumberLimitsSens;
            firstPassDone = true;
        }
        break;
    case ReqGetNodeCounterLog:
        requestState = ReqGetNodeLog;
        nodeCursor = -1;
        fullCycle = false;
        // A due rescan takes the place of the log step. With fullCycle already false, the
        // signature read that follows opens a new full read.
        if (isFullRescanDue()) {
            requestState = ReqGetSignatureCounter;
            qCDebug(logCategoryInfo()).noquote() << QStringLiteral("Dvice Is time to FULL Update: ")
                    + getCaption() + QStringLiteral("; ")
                    + clockNow().time().toString(QStringLiteral("hh:mm:ss:zzz"));
        }
        break;
    default:
        // 5, 8 to 12 and 14 on, and any state out of range.
        requestState = ReqGetValueTypeStatus;
        break;
    }
}

// Finds one pending write and sets up the state for it; the others wait for later calls. The order
// is radio interval, measuring interval, ranges, relay mode and last the clear of the fixed state,
// each searched through all nodes before the next kind is tried.
bool VeltoRfDevice::findNodeWrite()
{
    if (nodes.isEmpty())
        return false;
    // The node's intervals follow its channel 1: nodes without one are passed over.
    for (int i = 0; i < nodes.size(); ++i) {
        const SSensor &node = nodes.at(i);
        if (!node.channel1)
            continue;
        for (IChannel *channel : {node.channel1.data(), node.channel2.data()}) {
            if (channel && channel->getRfSettingsNodeIntervalChanged()) {
                // Channel 1's interval is fixed as the value to write. nodeIntervalToWrite reads
                // it both for the request and for the check of the answer.
                channel->setNodeIntervalRf(node.channel1->getIntervalRf());
                writeDebugLogByType(QStringLiteral("Detected change NODE RFinterval settings"), 3,
                                    0);
                requestState = ReqSetNodeRfSetupsRfInterval;
                writeNode = i;
                return true;
            }
        }
    }
    for (int i = 0; i < nodes.size(); ++i) {
        const SSensor &node = nodes.at(i);
        if (!node.channel1)
            continue;
        for (IChannel *channel : {node.channel1.data(), node.channel2.data()}) {
            if (channel && channel->getRfSettingsNodeIntervalMeasureChanged()) {
                channel->setNodeIntervalMeasure(node.channel1->getIntervalMeasure());
                writeDebugLogByType(
                    QStringLiteral("Detected change NODE RF measure interval settings"), 3, 0);
                requestState = ReqSetNodeRfSetupsIntervalMeasure;
                writeNode = i;
                return true;
            }
        }
    }
    // Takes the flag getter as a member pointer, so ranges and relay modes share one search.
    // Unlike the interval searches it also accepts a node with only channel 2, a case that
    // requestSetRanges allows for in its start register.
    const auto search = [this](bool (IChannel::*flag)() const, const QString &line, int state) {
        for (int i = 0; i < nodes.size(); ++i) {
            for (IChannel *channel : {nodes.at(i).channel1.data(), nodes.at(i).channel2.data()}) {
                if (channel && (channel->*flag)()) {
                    writeDebugLogByType(line, 3, 0);
                    requestState = state;
                    writeNode = i;
                    return true;
                }
            }
        }
        return false;
    };
    if (search(&IChannel::getRfSettingsNodeRangeChanged,
               QStringLiteral("Detected change channel node Range settings"), ReqSetNodeRanges))
        return true;
    if (search(&IChannel::getRfSettingsNodeRelayModeChanged,
               QStringLiteral("Detected change channel node Relay settings"), ReqSetAlarmModeDrive))
        return true;
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes.at(i).clearFixedPending) {
            requestState = ReqResetDiscreteClrFixed;
            // This write is addressed through nodeCursor, not writeNode; the request and its
            // answer both read the index from there.
            nodeCursor = i;
            return true;
        }
    }
    return false;
}

// Builds the request for a state and, for block reads, also sets the cursor and block size by
// which the decoder measures the answer. It therefore changes state and must be called once for
// each request that goes out.
ModbusDevice::SRequest VeltoRfDevice::requestFor(int state)
{
    switch (state) {
    case ReqNone:
    case ReqGetSignatureCounter:
        fullUpdateFlag = false;
        // The time is taken when the request is built, not when it is answered, so a gateway that
        // stays silent also moves the due time on.
        lastFullReadTime = double(nowSeconds());
        traceLine(QStringLiteral(". Send pack. Get sens counter."));
        return SRequest(0, headerRegisters, signatureRf);
    case ReqGetValueTypeStatus: {
        nodeCursor = 0;
        // Without nodes there are no values to read. The polling returns to the signature read,
        // which fetches the node count again, and an empty request is given back.
        if (nodeCount == 0 || readNodes.isEmpty()) {
            blockNodeCount = 0;
            requestState = ReqGetSignatureCounter;
            return SRequest();
        }
        // All nodes go into one request of three registers each: 10 nodes make 30 registers from
        // register 4.
        blockNodeCount = readNodes.size();
        const int count = valuesStride * blockNodeCount;
        traceLine(QStringLiteral(".RF Send pack. Get data SensorsValueTypeStatus From = %1, regs "
                                 "= %2")
                      .arg(valuesBase)
                      .arg(count));
        return SRequest(valuesBase, count);
    }
    case ReqGetProtocolVersion:
        traceLine(QStringLiteral(". RF Send pack. RequestProtocolVersion Get data. From = %1, "
                                 "regs count = %2")
                      .arg(versionBase)
                      .arg(versionRegisters));
        return SRequest(versionBase, versionRegisters);
    case ReqGetSerialNumberLimitsSens: {
        SRequest request = blockRead(limitsBase, limitsStride, limitsBlockNodes);
        traceLine(QStringLiteral(". RF Send pack. RequestSensorsID. From = %1, regs count = %2")
                      .arg(request.start)
                      .arg(request.values.size()));
        return request;
    }
    case ReqGetAlarmModeDrive:
        nodeCursor = 0;
        // One register a node, so the whole table is a single block.
        blockNodeCount = nodeCount;
        traceLine(QStringLiteral(". RF Send pack. GetNodeAlarmModeDrive Get data. From = %1, "
                                 "regs count = %2")
                      .arg(alarmModeBase)
                      .arg(nodeCount));
        return SRequest(alarmModeBase, nodeCount);
    case ReqGetRfStatusSens: {
        SRequest request = blockRead(rfStatusBase, rfStatusStride, rfStatusBlockNodes);
        traceLine(QStringLiteral(". RF Send pack. GetRfStatusSens Get data. From = %1, regs "
                                 "count = %2")
                      .arg(request.start)
                      .arg(request.values.size()));
        return request;
    }
    case ReqGetNodeSerial: {
        SRequest request = blockRead(nodeSerialBase, nodeSerialStride, nodeSerialBlockNodes);
        traceLine(QStringLiteral(". RF Send pack. Get SensorsNodeSerial. From = %1, regs count "
                                 "= %2")
                      .arg(request.start)
                      .arg(request.values.size()));
        return request;
    }
    case ReqSetAlarmModeDrive:
        return requestSetAlarmMode();
    case ReqSetRfSetups: {
        SRequest request;
        request.kind = 3;
        request.start = rfSetupsBase;
        // parseSetRfSetups compares the answer with these same parameters, so a setting changed
        // while the write is under way makes the answer count as failed.
        request.values = {rfChannelFromId.value, rfChannelToId.value, rfSpeed.value};
        writeDebugLogByType(QStringLiteral("Write RF settings from channel:%1  to channel:%2 "
                                           "speed:%3")
                                .arg(rfChannelFromId.value)
                                .arg(rfChannelToId.value)
                                .arg(rfSpeed.value),
                            3, 0);
        return request;
    }
    case ReqSetNodeRfSetupsRfInterval:
        return requestSetNodeInterval(false);
    case ReqSetNodeRfSetupsIntervalMeasure:
        return requestSetNodeInterval(true);
    case ReqSetNodeRanges:
        return requestSetRanges();
    case ReqGetNodeCounterLog: {
        SRequest request;
        request.kind = 65;
        request.start = logNode;
        request.values = QVector<int>(5, 0);
        traceLine(QStringLiteral(". RF Send pack. 0x41 RequestLogCounterFromNode. ch= %1")
                      .arg(blockNodeCount));
        return request;
    }
    case ReqGetNodeLog:
        // Which node and records are read is the log catch-up's choice, made through
        // requestLogRead.
        return SRequest();
    case ReqResetDiscreteClrFixed: {
        SRequest request;
        request.kind = 4;
        request.start = nodeCursor;
        request.values = {clearFixedValue};
        traceLine(QStringLiteral(". Clr fixed. Index = %1").arg(nodeCursor));
        return request;
    }
    default:
        return SRequest();
    }
}

// Cuts the next block from the cursor on and never goes past the last node. With 10 nodes, a limit
// of 4 and the cursor at 8, two nodes remain; at a stride of 8 and base 0x4000 that is 16
// registers from 0x4040. A cursor past the end gives a block of 0.
ModbusDevice::SRequest VeltoRfDevice::blockRead(int base, int stride, int blockLimit)
{
    blockNodeCount = qBound(0, qMin(nodeCount - nodeCursor, blockLimit), blockLimit);
    return SRequest(base + stride * nodeCursor, stride * blockNodeCount);
}

// Asks for count records of a node's log beginning at first. A node out of range or a count below
// 1 gives an empty request, which buildNextRequest would read as nothing left to fetch.
ModbusDevice::SRequest VeltoRfDevice::requestLogRead(int node, int first, int count)
{
    if (node < 0 || node >= maxNodeCount || count <= 0)
        return SRequest();
    // The node is remembered because the log counter request takes its address from here.
    logNode = node;
    SRequest request;
    request.kind = 66;
    request.start = node;
    // Sized by the count, 2 * count + 8 entries, with the first two carrying the record number and
    // the count: 5 records make 18 entries.
    request.values = QVector<int>(qMax(2, 2 * count + 8), 0);
    request.values[0] = first;
    request.values[1] = count;
    traceLine(
        QStringLiteral(". RF Send pack. CreateRequestLogFromNode. ch= %1").arg(blockNodeCount));
    return request;
}

// The table may have been replaced by a shorter one since the write was chosen, so the index is
// tested at each use. The pointer leads into nodes and must not be kept across a change of that
// table.
const VeltoRfDevice::SSensor *VeltoRfDevice::writeRecord() const
{
    if (writeNode < 0 || writeNode >= nodes.size())
        return nullptr;
    return &nodes.at(writeNode);
}

ModbusDevice::SRequest VeltoRfDevice::requestSetAlarmMode()
{
    const SSensor *node = writeRecord();
    if (!node)
        return SRequest();
    SRequest request;
    request.kind = 3;
    request.start = alarmModeBase + writeNode;
    const quint16 word = node->buildAlarmModeWord();
    // The word goes out as a signed number: 0x8001 is sent as -32767. The check of the answer
    // turns it back to unsigned before comparing.
    request.values = {int(qint16(word))};
    traceLine(QStringLiteral(". Set rele. Index = %1, value = %2")
                  .arg(request.start)
                  .arg(int(qint16(word))));
    return request;
}

// INT_MIN means that no value has been set for writing. The order is the value held by channel 1,
// then by channel 2, then channel 1's ordinary interval. The request and the check of its answer
// both use this, so they agree on the expected number.
int VeltoRfDevice::nodeIntervalToWrite(const SSensor &node, bool measure)
{
    const auto nodeValue = [measure](const IChannel *channel) {
        return measure ? channel->getNodeIntervalMeasure() : channel->getNodeIntervalRf();
    };
    if (!node.channel1)
        return INT_MIN;
    if (nodeValue(node.channel1) != INT_MIN)
        return nodeValue(node.channel1);
    if (node.channel2 && nodeValue(node.channel2) != INT_MIN)
        return nodeValue(node.channel2);
    return measure ? node.channel1->getIntervalMeasure() : node.channel1->getIntervalRf();
}

ModbusDevice::SRequest VeltoRfDevice::requestSetNodeInterval(bool measure)
{
    const SSensor *node = writeRecord();
    if (!node || !node->channel1)
        return SRequest();
    SRequest request;
    request.kind = 3;
    // Each node has eight registers, the radio interval in the first and the measuring interval in
    // the second. For node 3 the measuring interval is at 0x8000 + 1 + 24 = 0x8019.
    request.start = rfStatusBase + (measure ? 1 : 0) + rfStatusStride * writeNode;
    request.values = {nodeIntervalToWrite(*node, measure)};
    traceLine(QStringLiteral(". Set RF settings. From reg %1 value %2")
                  .arg(request.start)
                  .arg(listed(request.values)));
    return request;
}

// Gives minimum and then maximum for each channel present, so a node with one channel yields two
// values and a node with both yields four. The reading side takes the maximum first, so the two
// layouts must not be mixed.
QVector<int> VeltoRfDevice::rangesToWrite(const SSensor &node)
{
    QVector<int> values;
    for (const IChannel *channel : {node.channel1.data(), node.channel2.data()}) {
        if (!channel)
            continue;
        values.append(channel->getRangeSetup()->getMinRange());
        values.append(channel->getRangeSetup()->getMaxRange());
    }
    return values;
}

ModbusDevice::SRequest VeltoRfDevice::requestSetRanges()
{
    const SSensor *node = writeRecord();
    if (!node)
        return SRequest();
    SRequest request;
    request.kind = 3;
    // When channel 1 is absent the list starts with channel 2's pair, so the start moves on by two
    // registers: node 3 is then written from 0x400E instead of 0x400C.
    request.start = limitsBase + rangesWriteStride * writeNode + (node->channel1 ? 0 : 2);
    request.values = rangesToWrite(*node);
    traceLine(QStringLiteral(". Set range. Index = %1, values = {%2}")
                  .arg(request.start)
                  .arg(listed(request.values)));
    return request;
}

// Answers.

void VeltoRfDevice::parseAnswerData(SRequest &request)
{
    // The state is kept apart because the decoders and advanceAfter may change requestState, while
    // the choice below must follow the request that was answered.
    const int state = requestState;
    bool ok = false;
    switch (state) {
    case ReqNone:
        // No request of this state is ever under way.
        selectNextState();
        break;
    case ReqSetAlarmModeDrive:
    case ReqGetNodeCounterLog:
    case ReqGetNodeLog:
        // A given-up record has no values, which these decoders refuse.
        ok = parseAnswerFor(state, request) && advanceAfter(state);
        break;
    default:
        // Evaluated left to right: the state must be a known one, the request done and the data
        // accepted before anything advances. A refused answer therefore leaves the state and block
        // as they were.
        ok = state > ReqNone && state <= ReqResetDiscreteClrFixed && request.done
            && parseAnswerFor(state, request) && advanceAfter(state);
        break;
    }
    if (ok) {
        // Only failures in a row count; one accepted answer clears them.
        failureCount = 0;
        updated();
        return;
    }
    // A refused answer repeats the same state and block; a run of them starts over.
    if (++failureCount >= getRepeatePackCount()) {
        traceLine(QStringLiteral(". %1. Max repeate count").arg(getAddress()));
        nodeCursor = 0;
        blockNodeCount = 0;
        failureCount = 0;
        requestState = ReqGetSignatureCounter;
    }
}

// Moves the cycle on after an accepted answer, either to the next block of the same state or
// through selectNextState. It returns false only if the channels could not be updated from the
// values, which makes the answer count as refused.
bool VeltoRfDevice::advanceAfter(int state)
{
    switch (state) {
    case ReqGetSignatureCounter:
        // A full read starts only after two reads in a row agree on the node count.
        if (nodeCount == previousNodeCount) {
            // previousNodeCount outlasts the full read, so a later one with the same count goes on
            // after a single signature answer. If the count changes from 5 to 6, the first answer
            // only notes 6 and the second starts the read.
            selectNextState();
        } else {
            previousNodeCount = nodeCount;
            nodeCursor = 0;
            blockNodeCount = 0;
            requestState = ReqGetSignatureCounter;
        }
        return true;
    case ReqGetSerialNumberLimitsSens:
    case ReqGetRfStatusSens:
    case ReqGetNodeSerial:
        // The next request then begins where this block ended. With no nodes at all, 0 >= 0 ends
        // the step at once.
        nodeCursor += blockNodeCount;
        if (nodeCursor >= nodeCount) {
            // The status goes to the channels once, after the last block, so no channel is given a
            // status from a half-read table.
            if (state == ReqGetRfStatusSens)
                passRfStatusToChannels();
            selectNextState();
        }
        return true;
    case ReqGetValueTypeStatus:
        // During a full read the channels must be found and bound before passValuesToChannels,
        // which reaches them through the records. In the short cycle the earlier bindings are used
        // as they are.
        if (fullCycle && !updateChannelsFromNodes())
            return false;
        if (nodeCursor + blockNodeCount >= readNodes.size()) {
            passValuesToChannels();
            fullUpdateFlag = false;
            selectNextState();
        }
        return true;
    case ReqGetAlarmModeDrive:
    case ReqSetAlarmModeDrive:
    case ReqSetRfSetups:
        // The edit hold ends here, so the next values answer of a full read may apply the table
        // again.
        setupEditHold = false;
        selectNextState();
        return true;
    case ReqGetProtocolVersion:
    case ReqSetNodeRanges:
    case ReqResetDiscreteClrFixed:
        selectNextState();
        return true;
    case ReqGetNodeCounterLog:
    case ReqGetNodeLog:
        // Their decoders move through the nodes and on to the next state themselves.
        return true;
    default:
        // 10 and 11: their decoders restart at the signature read themselves.
        return true;
    }
}

bool VeltoRfDevice::parseAnswerFor(int state, const SRequest &request)
{
    const QVector<int> &values = request.values;
    switch (state) {
    case ReqNone:
    case ReqGetSignatureCounter:
        return parseSignatureCounter(values);
    case ReqGetValueTypeStatus:
        return parseValueTypeStatus(values);
    case ReqGetProtocolVersion:
        return parseProtocolVersion(values);
    case ReqGetSerialNumberLimitsSens:
        return parseSerialNumberLimits(values);
    case ReqGetAlarmModeDrive:
        return parseAlarmModes(values);
    case ReqGetRfStatusSens:
        return parseRfStatus(values);
    case ReqGetNodeSerial:
        return parseNodeSerials(values);
    case ReqSetAlarmModeDrive:
        return parseSetAlarmMode(values);
    case ReqSetRfSetups:
        return parseSetRfSetups(values);
    case ReqSetNodeRfSetupsRfInterval:
        return parseSetNodeInterval(values, false);
    case ReqSetNodeRfSetupsIntervalMeasure:
        return parseSetNodeInterval(values, true);
    case ReqSetNodeRanges:
        return parseSetRanges(values);
    case ReqGetNodeCounterLog:
        return parseLogCounter(values);
    case ReqGetNodeLog:
        return parseLogPortion(values);
    case ReqResetDiscreteClrFixed:
        // No values are compared for this write; a completed request is enough to drop the mark.
        // The index is tested because nodes may be shorter than when the write was chosen.
        if (!request.done)
            return false;
        if (nodeCursor >= 0 && nodeCursor < nodes.size())
            nodes[nodeCursor].clearFixedPending = false;
        return true;
    default:
        return false;
    }
}

// Rejects a negative cursor, which selectNextState sets for the log step, as well as a block
// beyond the largest table.
bool VeltoRfDevice::blockValid() const
{
    return nodeCursor >= 0 && blockNodeCount >= 0 && nodeCursor + blockNodeCount <= maxNodeCount;
}

// Accepts only the two known signatures and a count within the limit, then starts an empty read
// table of that size. The old records and their channel pointers are gone from readNodes at this
// point; nodes still holds the table in force.
bool VeltoRfDevice::parseSignatureCounter(const QVector<int> &values)
{
    if (values.size() != headerRegisters)
        return false;
    const int signature = values.at(0);
    if (signature != signatureRf && signature != signatureMiniM)
        return false;
    setDevSignature(signature);
    // The register is read as signed, so 0xFFFF becomes -1 and is refused instead of asking for
    // 65535 nodes.
    const int count = qint16(values.at(1));
    if (count < 0 || count > maxNodeCount) {
        traceLine(QStringLiteral(". Bad node count=") + QString::number(count));
        return false;
    }
    readNodes = QVector<SSensor>(count);
    nodeCount = count;
    return true;
}

// Calls fn for each node of the block with its place i in the table and its place k in the answer:
// with the cursor at 8, the second node has i 9 and k 1. The exact size test is what lets the
// decoders index the values without tests of their own.
bool VeltoRfDevice::forEachBlockNode(const QVector<int> &values, int stride,
                                     const std::function<void(int, int)> &fn)
{
    if (values.size() != stride * blockNodeCount || !blockValid())
        return false;
    for (int k = 0; k < blockNodeCount; ++k) {
        const int i = nodeCursor + k;
        // Nodes before this point are already filled when false is returned; the repeated request
        // simply fills them again.
        if (i >= readNodes.size())
            return false;
        fn(i, k);
    }
    return true;
}

bool VeltoRfDevice::parseValueTypeStatus(const QVector<int> &values)
{
    return forEachBlockNode(values, valuesStride, [&](int i, int k) {
        SSensor &node = readNodes[i];
        // The values are signed registers, so 0xFFF6 is -10. The status word stays unsigned
        // because it is taken apart bit by bit.
        node.value1 = qint16(values.at(3 * k));
        node.value2 = qint16(values.at(3 * k + 1));
        node.statusWord = quint16(values.at(3 * k + 2));
    });
}

bool VeltoRfDevice::parseProtocolVersion(const QVector<int> &values)
{
    if (values.size() != versionRegisters)
        return false;
    firmwareId.setValue(values.at(1));
    protocolId.setValue(values.at(0));
    rfChannelFromId.setValue(values.at(2));
    rfChannelToId.setValue(values.at(3));
    rfSpeed.setValue(values.at(4));
    // The edit copies follow what the gateway reports, so that a commit without an edit writes
    // back the settings in force.
    pendingRfChannelFromId = values.at(2);
    pendingRfChannelToId = values.at(3);
    pendingRfSpeed = values.at(4);
    return true;
}

// Fills the read table and, where the same sensor stands at the same place in nodes, updates that
// record and its channels at once. New or moved sensors wait until their channels are bound and
// the table is applied.
bool VeltoRfDevice::parseSerialNumberLimits(const QVector<int> &values)
{
    return forEachBlockNode(values, limitsStride, [&](int i, int k) {
        const auto reg = [&values, k](int r) {
            return quint16(values.at(limitsStride * k + r));
        };
        SSensor &read = readNodes[i];
        read.sensorSerial = VeltoDevice::serialText(reg(0), reg(1), reg(2), reg(3));
        read.maxRange1 = qint16(reg(4));
        read.minRange1 = qint16(reg(5));
        read.maxRange2 = qint16(reg(6));
        read.minRange2 = qint16(reg(7));
        read.rangesValid = true;
        // Without the serial test, limits read for one sensor would land on the channels of
        // another that had this place before.
        if (i >= nodes.size() || nodes.at(i).sensorSerial != read.sensorSerial)
            return;
        SSensor &node = nodes[i];
        node.maxRange1 = read.maxRange1;
        node.minRange1 = read.minRange1;
        node.maxRange2 = read.maxRange2;
        node.minRange2 = read.minRange2;
        // The flag travels in the alarm-mode word: a pending relay write carries the
        // channel's own.
        if (node.channel1) {
            if (!node.channel1->getRfSettingsNodeRelayModeChanged())
                node.channel1->getRangeSetup()->setFlagFromDeviceReported(
                    !(node.alarmModeWord & 0x04));
            node.channel1->setRangeFromDevice(node.minRange1, node.maxRange1);
        }
        if (node.channel2) {
            // Bit 7 is channel 2's range flag, the counterpart of bit 2 for channel 1, five places
            // up as in applyAlarmBits. In both, a set bit means the flag is off.
            if (!node.channel2->getRfSettingsNodeRelayModeChanged())
                node.channel2->getRangeSetup()->setFlagFromDeviceReported(
                    !(node.alarmModeWord & 0x80));
            node.channel2->setRangeFromDevice(node.minRange2, node.maxRange2);
        }
    });
}

// In the first pass of the first full read the records have no channels yet, so only the words are
// stored. The second pass keeps the same table, finds the channels bound by then and gives them
// their relay settings and ranges.
bool VeltoRfDevice::parseAlarmModes(const QVector<int> &values)
{
    return forEachBlockNode(values, 1, [&](int i, int k) {
        SSensor &read = readNodes[i];
        read.alarmModeWord = quint16(values.at(k));
        // The marker for a word not read is not a setting; decoded as one, it would give the
        // channels false relay modes.
        if (read.alarmModeWord != alarmModeNotRead) {
            if (read.channel1)
                applyAlarmBits(read.channel1, read.alarmModeWord, 0);
            if (read.channel2)
                applyAlarmBits(read.channel2, read.alarmModeWord, 5);
        }
        // Ranges are passed only after a limits answer has filled this record, so the initial
        // values of a new record do not reach a channel.
        if (read.rangesValid) {
            if (read.channel1)
                read.channel1->setRangeFromDevice(read.minRange1, read.maxRange1);
            if (read.channel2)
                read.channel2->setRangeFromDevice(read.minRange2, read.maxRange2);
        }
    });
}

bool VeltoRfDevice::parseRfStatus(const QVector<int> &values)
{
    return forEachBlockNode(values, rfStatusStride, [&](int i, int k) {
        const int at = rfStatusStride * k;
        SSensor &read = readNodes[i];
        read.intervalRf = qint16(values.at(at));
        read.intervalMeasure = qint16(values.at(at + 1));
        read.battery = qint16(values.at(at + 2));
        read.rssi = qint16(values.at(at + 3));
        // The age alone is unsigned: 40000 stays 40000, where the signed reading used for the
        // other fields would give -25536.
        read.lastAnswerAge = quint16(values.at(at + 4));
        // As with the limits, the table in force takes the status only if the same sensor still
        // has this place.
        if (i >= nodes.size() || nodes.at(i).sensorSerial != read.sensorSerial)
            return;
        SSensor &node = nodes[i];
        node.intervalRf = read.intervalRf;
        node.intervalMeasure = read.intervalMeasure;
        node.battery = read.battery;
        node.rssi = read.rssi;
        node.lastAnswerAge = read.lastAnswerAge;
    });
}

bool VeltoRfDevice::parseNodeSerials(const QVector<int> &values)
{
    return forEachBlockNode(values, nodeSerialStride, [&](int i, int k) {
        SSensor &read = readNodes[i];
        for (int w = 0; w < nodeSerialStride; ++w)
            read.nodeSerialWords[w] = quint16(values.at(nodeSerialStride * k + w));
        // The text form is what channelKey uses, so the node serials must be read before
        // updateChannelsFromNodes looks the channels up.
        read.nodeSerial = nodeSerialText(read.nodeSerialWords);
        for (IChannel *channel : {read.channel1.data(), read.channel2.data()}) {
            if (channel)
                channel->setNodeSerialNumber(read.nodeSerialWords);
        }
    });
}

// The word is built afresh and compared with the answer. If the operator changes the relay setting
// while the write is under way, the two differ, the flags stay set and the repeated request
// carries the new word.
bool VeltoRfDevice::parseSetAlarmMode(const QVector<int> &values)
{
    const SSensor *node = writeRecord();
    if (values.size() != 1 || !node || quint16(values.at(0)) != node->buildAlarmModeWord())
        return false;
    for (IChannel *channel : {node->channel1.data(), node->channel2.data()}) {
        if (channel)
            channel->clearRfSettingsNodeRelayModeChanged();
    }
    return true;
}

bool VeltoRfDevice::parseSetRfSetups(const QVector<int> &values)
{
    if (values.size() != 3)
        return false;
    const QString settings = QStringLiteral("Write RF settings from channel:%1  to channel:%2 "
                                            "speed:%3")
                                 .arg(values.at(0))
                                 .arg(values.at(1))
                                 .arg(values.at(2));
    // All three values must match what is stored now; otherwise the changed flag remains and the
    // same write is sent again.
    if (values.at(0) != rfChannelFromId.value || values.at(1) != rfChannelToId.value
        || values.at(2) != rfSpeed.value) {
        writeDebugLogByType(QStringLiteral("ERROR ") + settings, 3, 0);
        return false;
    }
    writeDebugLogByType(QStringLiteral("OK ") + settings, 3, 0);
    clearSetupsChanged();
    setupEditHold = false;
    return true;
}

bool VeltoRfDevice::parseSetNodeInterval(const QVector<int> &values, bool measure)
{
    if (values.size() != 1) {
        writeDebugLogByType(QStringLiteral("ERROR Write RF NODE settings"), 3, 0);
        return false;
    }
    writeDebugLogByType(QStringLiteral("OK Write RF NODE settings"), 3, 0);
    const SSensor *node = writeRecord();
    // The expected number is worked out again, so an answer that no longer matches the node's
    // interval is refused and the flags stay pending.
    if (!node || !node->channel1 || nodeIntervalToWrite(*node, measure) != values.at(0))
        return false;
    // Both channels describe the same node, so one write settles the change for both; a flag left
    // on the other would send the same interval once more.
    for (IChannel *channel : {node->channel1.data(), node->channel2.data()}) {
        if (!channel)
            continue;
        if (measure)
            channel->clearRfSettingsNodeIntervalMeasureChanged();
        else
            channel->clearRfSettingsNodeIntervalChanged();
    }
    setupEditHold = false;
    // The polling returns to the signature read, so a new full read brings in the interval the
    // node now reports. advanceAfter leaves this state as it is.
    requestState = ReqGetSignatureCounter;
    return true;
}

bool VeltoRfDevice::parseSetRanges(const QVector<int> &values)
{
    const SSensor *node = writeRecord();
    // The whole list is compared, count and order included, so a channel or limit changed since
    // the request makes the answer fail and keeps the change pending.
    if (!node || values != rangesToWrite(*node))
        return false;
    for (IChannel *channel : {node->channel1.data(), node->channel2.data()}) {
        if (!channel)
            continue;
        channel->clearRfSettingsNodeRangeChanged();
        // The range setup keeps a changed mark of its own beside the channel's flag, and both are
        // cleared together.
        channel->getRangeSetup()->clearRangeChanged();
    }
    setupEditHold = false;
    return true;
}

// Reads the node from bytes 0 and 1, the log start from 2 to 5 and the count from 6 to 9. With a
// null counter it only tells whether the size fits.
bool VeltoRfDevice::decodeLogCounter(const QVector<int> &values, SLogCounter *counter)
{
    if (values.size() != logCounterValues)
        return false;
    if (counter) {
        counter->node = word16(values, 0);
        counter->logStartId = int(word32(values, 2));
        counter->logCount = int(word32(values, 6));
    }
    return true;
}

// Works out the number of channels from the length, since it is not read from a field of its own:
// 5 records with 20 data bytes have two channels, with 10 bytes one, and any other length is
// refused. Nothing is written to the portion until the length has been accepted.
bool VeltoRfDevice::decodeLogPortion(const QVector<int> &values, SLogPortion *portion)
{
    if (values.size() < logPortionHeader)
        return false;
    const int n = values.at(18) & 0xFF;
    const int records = values.size() - logPortionHeader;
    int channels;
    // For zero records both products are 0. The test on n sends that case to the next branch,
    // where an empty answer is accepted.
    if (records == 4 * n && n > 0)
        channels = 2;
    else if (records == 2 * n)
        channels = 1;
    else
        return false;
    // A null portion asks for the check alone.
    if (!portion)
        return true;
    portion->node = word16(values, 0);
    portion->logStartId = int(word32(values, 2));
    portion->logCount = int(word32(values, 6));
    portion->firstAge = word32(values, 10);
    portion->firstRecord = int(word32(values, 14));
    // An empty portion reports 0 channels, as there is no data to tell one from two.
    portion->channels = n > 0 ? channels : 0;
    // The caller may pass the same portion again, so the values of an earlier answer must not
    // remain in front of the new ones.
    portion->values1.clear();
    portion->values2.clear();
    for (int k = 0; k < n; ++k) {
        // A record takes two bytes per channel: with two channels, record 3 starts at 19 + 12 = 31
        // and its second value at 33.
        const int at = logPortionHeader + 2 * channels * k;
        portion->values1.append(qint16(word16(values, at)));
        if (channels == 2)
            portion->values2.append(qint16(word16(values, at + 2)));
    }
    return true;
}

namespace {

// Makes the wireless gateways and puts them into the "Devices" add menu.
class DeviceRfFactory : public IBaseObjectFactory
{
public:
    // Registers the object itself, so it must live as long as the program may ask for new
    // gateways; the static instance below sees to that.
    DeviceRfFactory()
    {
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("Devices"), QStringLiteral("Вельтонимар RF, Вельтонимар-М"));
    }
    IDBParamContainer *create() override
    {
        auto *device = new VeltoRfDevice();
        device->clearSetupsChanged();
        return device;
    }
    const QString &getTypeName() const override { return VeltoRfDevice::staticTypeName(); }
};

// Constructing this object at program start is what makes the gateway type known; nothing else
// here refers to it.
DeviceRfFactory __DeviceRfFactory;

} // namespace
