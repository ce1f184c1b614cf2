#pragma once

#include "model/objectwindows.h"

#include "polling/modbusdevice.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class IChannel;

// The gateway of wireless sensor nodes: one Modbus slave that collects up to 100 battery
// radio nodes, each carrying a sensor of one or two measuring channels. The gateway offers
// every node's identity, values, radio status, settings and measurement log in its holding
// registers, laid out by the node's index:
//
//   0        signature (0x4752 radio gateway, 0x4753 mini-M), node count, 2 unused
//   4 + 3i   value of channel 1, value of channel 2, status word
//   0x3004   protocol version, firmware version, first and last radio channel, radio speed
//            (0x3006-0x3008 written one by one)
//   0x4000 + 8i  sensor serial (4), upper and lower threshold of channel 1, of channel 2;
//            written at 0x4000 + 4i as lower and upper of channel 1, then of channel 2
//   0x8000 + 8i  radio interval, measuring interval, battery, signal level, seconds since
//            the last contact, 3 unused; the two intervals are written one by one
//   0xC000 + i   alarm-mode word (relay and threshold mode of both channels)
//   0xD000 + 6i  serial of the radio node, 6 words
//   coil i       0xFF00 clears the node's fixed discrete state
// and two functions of its own: 0x41 gives the record range of a node's log, 0x42 a portion
// of the log.
//
// This object builds the request of each state of its request cycle and decodes the
// answers into its two node tables: `readNodes`, filled by a full read, and `nodes`, the
// table in force.
class VeltoRfDevice : public ModbusDevice
{
    Q_OBJECT
public:
    enum RequestState {
        ReqNone = 0,
        ReqGetSignatureCounter = 1,
        ReqGetValueTypeStatus = 2,
        ReqGetProtocolVersion = 3,
        ReqGetSerialNumberLimitsSens = 4,
        ReqGetAlarmModeDrive = 5,
        ReqGetRfStatusSens = 6,
        ReqGetNodeSerial = 7,
        ReqSetAlarmModeDrive = 8,
        ReqSetRfSetups = 9,
        ReqSetNodeRfSetupsRfInterval = 10,
        ReqSetNodeRfSetupsIntervalMeasure = 11,
        ReqSetNodeRanges = 12,
        ReqGetNodeCounterLog = 13,
        ReqGetNodeLog = 14,
        ReqResetDiscreteClrFixed = 15
    };

    static constexpr int maxNodeCount = 100;
    static constexpr int signatureRf = 0x4752;
    static constexpr int signatureMiniM = 0x4753;
    static constexpr quint16 alarmModeNotRead = 0xFFFF;
    // Nodes per request of the blocks read node by node.
    static constexpr int limitsBlockNodes = 7;
    static constexpr int rfStatusBlockNodes = 7;
    static constexpr int nodeSerialBlockNodes = 10;

    // One radio node as the gateway reports it.
    struct SSensor
    {
        quint16 statusWord = 0;
        quint16 alarmModeWord = alarmModeNotRead;
        QString sensorSerial;
        QString nodeSerial;
        QVector<quint16> nodeSerialWords = QVector<quint16>(6, 0);
        qint16 minRange1 = 0;
        qint16 maxRange1 = 0;
        qint16 minRange2 = 0;
        qint16 maxRange2 = 0;
        bool rangesValid = false;
        qint16 value1 = 0;
        qint16 value2 = 0;
        qint16 intervalMeasure = 0;
        qint16 intervalRf = 0;
        qint16 rssi = 0;
        qint16 battery = 0;
        quint16 lastAnswerAge = 0;
        int logStartId = -1;
        int logCount = -1;
        int logLastInDb = -1;
        // The node's log started again below what is stored: the next portion is written
        // whole, though its numbers lie below the stored ones.
        bool logRestarted = false;
        // Guarded: a channel deleted elsewhere leaves no dangling record.
        QPointer<IChannel> channel1;
        QPointer<IChannel> channel2;
        bool clearFixedPending = false;

        // The alarm-mode word of the bound channels: relay activity, "thresholds not from
        // the node" and relay index of channel 1 in bits 0-4, of channel 2 in bits 5-9.
        quint16 buildAlarmModeWord() const;
    };

    // A 0x41 answer: the record range of one node's log.
    struct SLogCounter
    {
        int node = -1;
        int logStartId = 0;
        int logCount = 0;
    };
    // A 0x42 answer: the range of the node's log, the age in seconds of the portion's first
    // record, its record number and the values of its records (channel 2 empty for a
    // one-channel node).
    struct SLogPortion
    {
        int node = -1;
        int logStartId = 0;
        int logCount = 0;
        quint32 firstAge = 0;
        int firstRecord = 0;
        int channels = 0;
        QVector<qint16> values1;
        QVector<qint16> values2;
    };

    VeltoRfDevice();
    ~VeltoRfDevice() override;

    static const QString &staticTypeName(); // "deviceRf"
    const QString &getTypeName() const override;
    void setOrder(int order) override;
    int getOrder() const override;
    GuiItems getGuiItems() override;
    IBaseDialog *getDialog() override;
    void updateEvents() override;
    // "Veltonimar Rf", "Veltonimar mini-M" or "VTN Unknown Version" by the device kind.
    QString getDeviceTypeName() const override;
    SRequest buildNextRequest() override;
    void parseAnswerData(SRequest &request) override;
    void resetPolling() override;
    // A channel asked to clear its fixed discrete state: its node is flagged for the clear.
    bool flagChannelSetupChanged(IChannel *channel) override;
    // A channel leaving this gateway is no longer fed from its node record either.
    void removeChannel(IChannel *channel) override;

    int getFullRescanTime() const;
    int setFullRescanTime(int seconds);
    int getUpdateSetupDelay() const;
    int setUpdateSetupDelay(int seconds);
    int getReadTime() const;
    void setReadTime(int ms) override;
    int getFirmwareId() const;
    int getProtocolId() const;

    // The gateway's radio settings and the editor's working copies of them; the working
    // copies are taken over by commitPendingRfSettings.
    int getRfChannelFromId() const;
    int getPendingRfChannelFromId() const { return pendingRfChannelFromId; }
    void setPendingRfChannelFromId(int id) { pendingRfChannelFromId = id; }
    void commitPendingRfSettings();
    int getRfChannelToId() const;
    int getPendingRfChannelToId() const { return pendingRfChannelToId; }
    void setPendingRfChannelToId(int id) { pendingRfChannelToId = id; }
    int getRfSpeed() const;
    int getPendingRfSpeed() const { return pendingRfSpeed; }
    void setPendingRfSpeed(int speed) { pendingRfSpeed = speed; }

    // The radio settings are to be written into the gateway.
    void setSetupsChanged();
    void clearSetupsChanged();
    bool getSetupsChanged() const;

    // A user with editing rights started editing a radio setting: node tables read from now
    // on are not applied until the write is through, and the node values are read next.
    void beginSetupEdit();
    void setSetupEditHold(bool hold);
    bool getSetupEditHold() const;
    // The refresh buttons: the full re-read is due at the next check.
    void requestFullUpdate();
    bool checkFullUpdateDue();

    // 1 for the radio gateway, 2 for the mini-M, 0 for any other signature.
    int getDeviceKind() const;
    void setDevSignature(int signature);
    int getDevSignature() const;

    bool isFullRescanDue() const;
    qint64 scheduleFullRescan();

    // The request of one state with its side effects on the cursors, and the decoder of a
    // finished record of that state (false: the answer is refused and counts as a failure).
    SRequest requestFor(int state);
    bool parseAnswerFor(int state, const SRequest &request);
    // Chooses the next state: a pending write first (radio settings, then per node the
    // radio interval, measuring interval, thresholds, alarm mode and clear-fixed), else the
    // next state of the regular order; no write interrupts a full read before its node-log
    // counters. Starts the next block at node 0.
    void selectNextState();
    // The 0x42 request for count records of node's log from record first.
    SRequest requestLogRead(int node, int first, int count);

    // The 0x41 answer as ModbusDevice hands it (bytes 2-11 of the frame); false unless it
    // holds exactly those 10 values.
    static bool decodeLogCounter(const QVector<int> &values, SLogCounter *counter);
    // The 0x42 answer as ModbusDevice hands it (bytes 2 to the end); false unless its
    // length is that of its record count with one or two channels per record.
    static bool decodeLogPortion(const QVector<int> &values, SLogPortion *portion);
    // "XXXX." for each of the six words, in register order.
    static QString nodeSerialText(const QVector<quint16> &words);

    // What the device editor and the tests read of the polling.
    int getRequestState() const { return requestState; }
    void setRequestState(int state) { requestState = state; }
    int getNodeCount() const { return nodeCount; }
    int getNodeCursor() const { return nodeCursor; }
    void setNodeCursor(int node) { nodeCursor = node; }
    int getBlockNodeCount() const { return blockNodeCount; }
    int getFailureCount() const { return failureCount; }
    bool getFullUpdateFlag() const { return fullUpdateFlag; }
    int getWriteNode() const { return writeNode; }
    void setWriteNode(int node) { writeNode = node; }
    int getLogNode() const { return logNode; }
    void setLogNode(int node) { logNode = node; }
    int getLogCounterNode() const { return logCounterNode; }
    // How many times the cycle went through the node logs to their end.
    quint64 getLogPassCount() const { return logPassesDone; }
    bool isBindToNodeSerial() const { return bindToNodeSerial; }
    const QVector<SSensor> &getNodes() const { return nodes; }
    const QVector<SSensor> &getReadNodes() const { return readNodes; }
    // The table in force; the channel binding fills it from the read table.
    QVector<SSensor> &nodeTable() { return nodes; }
    QVector<SSensor> &readNodeTable() { return readNodes; }

    using Windows = ObjectWindows<VeltoRfDevice>;
    using GuiItemMaker = Windows::GuiItemMaker;
    using DialogProvider = Windows::DialogProvider;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setDialogProvider(std::move(provider));
    }

    // Channels of the nodes (found, restored from the database or made), bound during a
    // full read. The channel of node channel n (0 or 1) of the record, null when the node
    // has no sensor serial, the channel no kind, or the channel cannot be made.
    IChannel *findOrCreateNewChannel(int n, SSensor &record);
    // The computed dew-point channel of a temperature and humidity node.
    IChannel *findOrCreateNewVirtualChannel(SSensor &record);
    // Binds the channels of the nodes of the block just read and passes their values;
    // false when the block runs past the read table.
    bool updateChannelsFromNodes();
    // The channels of the read table go to the gateway, and the read table is in force.
    void applyReadTable();
    const QVector<QPointer<IChannel>> &getComputedChannels() const { return computedChannels; }
    // The text that identifies the sensor of a node's channels: the sensor serial, or the
    // node serial when channels are bound to nodes (not on a mini-M gateway).
    QString channelKey(const SSensor &record) const;

    // The node log. The next log read of the pass (none when the pass is over: the cycle
    // then goes on with the values); the share of the node's log held in the database.
    SRequest nextLogRequest();
    static int logPercentLoaded(int logStartId, int logCount, int logLastInDb);
    // Stores a log portion of the node through its channels, both value tables and the
    // dew point in one transaction; records already stored are left out. Records whose time
    // lies before 2000-01-01 (the devices' time origin) or after now are refused, with one
    // line in the "Devices" log, and their count goes to refused; the others are stored.
    // False when the portion could not be stored (nothing of it is then).
    bool storeLogPortion(int node, const SLogPortion &portion, int *refused = nullptr);

    // The stored channel of a sensor that the application no longer holds: its object id,
    // or 0 or less when there is none. The application installs the search.
    using LostChannelFinder = std::function<int(const QString &serial, bool secondChannel,
                                                const QString &typeName, int isVirtual)>;
    static void setLostChannelFinder(LostChannelFinder finder);

protected:
    Params::deviceRf_readTime readTime;
    Params::deviceRf_updateSetupDelay updateSetupDelay;
    Params::deviceRf_fullRescanTime fullRescanTime;
    Params::deviceRf_firmwareId firmwareId;
    Params::deviceRf_protocolId protocolId;
    Params::deviceRf_rfChannelFromId rfChannelFromId;
    Params::deviceRf_rfChannelToId rfChannelToId;
    Params::deviceRf_rfSpeed rfSpeed;
    Params::deviceRf_DevSetupsChanged devSetupsChanged;
    Params::deviceRf_sensorIDConflictEvent sensorIDConflictEvent;
    Params::deviceRf_DevSignature devSignature;
    Params::deviceRf_iOrder iOrder;

private:
    SRequest blockRead(int base, int stride, int blockLimit);
    SRequest requestSetAlarmMode();
    SRequest requestSetNodeInterval(bool measure);
    SRequest requestSetRanges();
    // Whether the block of nodes under way lies inside the read table.
    bool blockValid() const;
    const SSensor *writeRecord() const;
    // The radio (or measuring) interval to write for a node: its channels' node values
    // first, then the setting of channel 1; unset (least int) when there is none.
    static int nodeIntervalToWrite(const SSensor &node, bool measure);
    static QVector<int> rangesToWrite(const SSensor &node);

    bool parseSignatureCounter(const QVector<int> &values);
    // Runs fn (node index, place in the block) over the nodes of the block being read when
    // the answer holds `stride` words a node; false when it does not, or when the block runs
    // past the node table.
    bool forEachBlockNode(const QVector<int> &values, int stride,
                          const std::function<void(int, int)> &fn);
    bool parseValueTypeStatus(const QVector<int> &values);
    bool parseProtocolVersion(const QVector<int> &values);
    bool parseSerialNumberLimits(const QVector<int> &values);
    bool parseAlarmModes(const QVector<int> &values);
    bool parseRfStatus(const QVector<int> &values);
    bool parseNodeSerials(const QVector<int> &values);
    bool parseSetAlarmMode(const QVector<int> &values);
    bool parseSetRfSetups(const QVector<int> &values);
    bool parseSetNodeInterval(const QVector<int> &values, bool measure);
    bool parseSetRanges(const QVector<int> &values);
    bool parseLogCounter(const QVector<int> &values);
    bool parseLogPortion(const QVector<int> &values);
    // A registered channel of that id (none below 1), and whether the dew-point mode is on:
    // what the channel binding and the log writes both look up.
    static IChannel *channelById(int id);
    static bool dewPointOn();
    // The value pass of every values read and the radio-status pass of every status read.
    void passValuesToChannels();
    void passRfStatusToChannels();
    // A channel of another device claims the node's sensor.
    void reportChannelConflict(IChannel *channel, bool evenWhenRaised);
    // A lost channel brought back from the database, or null.
    IChannel *restoreLostChannel(int id, const QString &logWhat);
    // The channel is bound to another device, which feeds it: a sensor in conflict.
    bool isFedByAnotherDevice(const IChannel *channel) const;
    // Attaches the channel at the index; a channel taken from another device is journaled.
    void attachChannel(IChannel *channel, int index, const QString &serial);
    void dewPointLinks(int i, SSensor &record);
    void valuesOfBoundNode(SSensor &record);
    void traceLine(const QString &afterCaption) const;
    // Moves the cycle on after a step whose answer was taken; false fails the step.
    bool advanceAfter(int state);
    // The first node-write search hit: the record index and the state it leads to.
    bool findNodeWrite();

    int pendingRfChannelFromId;
    int pendingRfChannelToId;
    int pendingRfSpeed;
    int nodeCount = 0;
    int logCounterNode = -1;
    int nodeCursor = 0;
    int logNode = 0;
    int blockNodeCount = 0;
    int failureCount = 0;
    bool fullUpdateFlag = false;
    bool setupEditHold = false;
    double lastFullReadTime = 0;
    bool firstPassDone = false;
    GuiItems guiItems;
    int logReadsOfNode = 0;
    // Nodes whose log is passed over for want of a measuring interval, logged once each.
    QVector<int> logSkippedNodes;
    // Portions failed to be stored since the last one that was: logged once per streak.
    int logStoreFailures = 0;
    // A node whose log answer could not be taken gives the same answer at once when asked
    // again: it is asked again only after the next full read of the node table (which may
    // bind it anew) and not sooner than a minute after the refusal. Keyed by the sensor, so
    // that a table read in another order keeps the refusal with its node.
    struct LogRefusal
    {
        qint64 atSeconds = 0;
        quint64 fullReadsAt = 0;
    };
    QHash<QString, LogRefusal> logRefusals;
    quint64 fullReadsStarted = 0;
    quint64 logPassesDone = 0;
    bool logReadHeldBack(const SSensor &record) const;
    // The node at logNode is held back as above; the pass goes on with the next node.
    void holdLogBack();
    qint64 nextFullRescanTime = 0;
    bool fullCycle = false;
    int requestState = ReqNone;
    int writeNode = 0;
    bool bindToNodeSerial = false;
    int previousNodeCount = 0;
    QVector<SSensor> nodes;
    QVector<SSensor> readNodes;
    QVector<QPointer<IChannel>> computedChannels;
};
