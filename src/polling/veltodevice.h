#pragma once

#include "model/objectwindows.h"

#include "polling/modbusdevice.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>

class IChannel;
class QWidget;

// The wired multi-sensor instrument: one Modbus slave with up to 125 sensors wired to it,
// each giving one or two measuring channels. It learns its sensor table (count, kinds,
// serial numbers, the ranges and relay setups kept in the instrument), reads the values
// every "device.readTime" milliseconds and hands them to the sensors' channels, writes a
// sensor's relay setup and ranges back when the user changed them and clears a sensor's
// fixed alarm on request.
//
// Registers: 0 signature 0x4751, 1 sensor count, 2-3 unused; per sensor i the values at
// 4 + 3i and 5 + 3i and the status word at 6 + 3i; the identification block (serial and the
// ranges kept in the instrument) at 300 + 8i; the range write area at 300 + 4i; the relay
// setup word at 500 + i; coil i, written with 1, clears the fixed alarm.
class VeltoDevice : public ModbusDevice
{
    Q_OBJECT
public:
    // The request states; each names the request it builds.
    enum RequestState {
        RequestSize = 0,
        RequestFullScan = 1,
        RequestSensorIds = 2,
        RequestFirstData = 3,
        RequestNormal = 4,
        RequestSensorRelay = 5,
        RequestSensorId = 6,
        RequestSetRelay = 7,
        RequestSetRange = 8,
        RequestClearFixed = 9
    };

    // Channel indexes are one byte and each sensor takes two, and the data read must fit
    // the 16-bit register space: an instrument reporting more sensors gives a bad answer.
    static constexpr int maxSensorCount = 125;
    static constexpr int signature = 0x4751;
    static constexpr quint16 relayNotRead = 0xFFFF;

    struct SSensor
    {
        quint16 status = 0;
        quint16 relaySetup = relayNotRead;
        QString serial;
        qint16 deviceMin1 = 0;
        qint16 deviceMax1 = 0;
        qint16 deviceMin2 = 0;
        qint16 deviceMax2 = 0;
        bool rangesRead = false;
        qint16 value1 = 0;
        qint16 value2 = 0;
        // Guarded: a channel deleted elsewhere leaves no dangling record.
        QPointer<IChannel> channel1;
        QPointer<IChannel> channel2;
        bool clearFixedPending = false;
        // Seconds since 1970 (program clock) when the relay setup and identification block
        // are read again.
        quint32 rereadDeadline = 0;

        bool isRereadDue() const;
        void setRereadIn(int seconds);
        // The relay setup word of the bound channels: activity, "thresholds not from the
        // instrument" and relay index of channel 1 in bits 0-4, of channel 2 in bits 5-9.
        quint16 buildRelayWord() const;
    };

    VeltoDevice();
    ~VeltoDevice() override;

    static const QString &staticTypeName(); // "device"
    const QString &getTypeName() const override;
    void setOrder(int order) override;
    int getOrder() const override;
    GuiItems getGuiItems() override;
    IBaseDialog *getDialog() override;
    void updateEvents() override;
    QString getDeviceTypeName() const override; // "Veltonimar"
    SRequest buildNextRequest() override;
    void parseAnswerData(SRequest &request) override;
    void resetPolling() override;
    bool flagChannelSetupChanged(IChannel *channel) override;
    // A channel leaving this device is no longer fed from its sensor record either.
    void removeChannel(IChannel *channel) override;

    // The channel of one sensor channel (the first, or the second when `second`), found by
    // serial, kind and parity in the application's channel list, taken over from a device
    // that is off or lost, or created; null when there is none, the channel type is unknown
    // or the serial is live on another device (a conflict, reported).
    IChannel *findOrCreateChannel(int sensor, bool second);
    // Finds or creates the channels of every sensor, binds them and makes them the device's
    // channel list.
    void createChannels();

    int getFullRescanTime() const;
    int setFullRescanTime(int seconds);
    int getUpdateSetupDelay() const;
    int setUpdateSetupDelay(int seconds);
    int getReadTime() const;
    void setReadTime(int ms) override;
    void setSetupsChanged();
    void clearSetupsChanged();
    bool getSetupsChanged() const;
    // A user started editing a channel of this device: the sensors' setups are not read
    // back over the edit for a while, and a logged-in user holds the device dialog's values.
    void beginSetupEdit();
    void setSetupEditHold(bool hold);
    bool getSetupEditHold() const;
    // Every sensor's setup is read again, one after the other.
    void refreshAllSensors();

    // The channel kind keys ("channel_" + key names the channel type) of a status word;
    // empty when the channel does not exist.
    static QString firstChannelKind(quint16 status);
    static QString secondChannelKind(quint16 status);
    // The kind of a three-bit kind code.
    static QString sensorKindName(int code);
    // The serial number text of the four identification registers.
    static QString serialText(quint16 r0, quint16 r1, quint16 r2, quint16 r3);

    // What the device dialog and the tests read of the polling.
    int getRequestState() const { return requestState; }
    int getFailureCount() const { return failureCount; }
    bool getFullRescanFlag() const { return fullRescan; }
    int getFullRescanPeriodMs() const { return fullRescanPeriodMs; }
    int getCurrentSensorIndex() const { return currentSensor; }
    const QVector<SSensor> &getSensors() const { return sensors; }

    // How the side-list block and the editor of this device are made: the main window and
    // the device dialogs install them (this folder knows neither).
    using Windows = ObjectWindows<VeltoDevice>;
    using GuiItemMaker = Windows::GuiItemMaker;
    using DialogProvider = Windows::DialogProvider;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setDialogProvider(std::move(provider));
    }

protected:
    // At a normal start the channels already in the main vector are bound to the records by
    // their channel index (2i and 2i + 1), and give them their serials; nothing is searched
    // or created.
    void bindChannelsFromStoredSerials();

    Params::device_readTime readTime;
    Params::device_updateSetupDelay updateSetupDelay;
    Params::device_fullRescanTime fullRescanTime;
    Params::device_DevSetupsChanged devSetupsChanged;
    Params::device_sensorIDConflictEvent sensorIDConflictEvent;
    Params::device_iOrder iOrder;

private:
    SRequest requestSize();
    SRequest requestData();
    SRequest requestRelaySetups(bool allSensors);
    SRequest requestSensorIds(bool allSensors);
    SRequest requestSetRelay();
    SRequest requestSetRange();
    SRequest requestClearFixed();
    SRequest normalStateRequest();
    SRequest nextPendingRequest();

    // Each handler says whether it accepts the answer.
    bool handleAnswer(const SRequest &request);
    bool parseSize(const QVector<int> &values);
    bool parseSensorIds(const QVector<int> &values);
    void parseSensorIdBlock(int sensor, const QVector<int> &values, int from);
    bool parseData(const QVector<int> &values);
    void applyFirstDataSetup();
    void parseClearFixedAnswer();
    void restartFullRescanTimer();
    bool isFullRescanDue();
    bool isReadTimeDue();
    bool currentSensorValid() const;
    void traceLine(const QString &text) const;
    int mainChannelEntries() const;

    int requestState = RequestSize;
    int failureCount = 0;
    int currentSensor = 0;
    int sensorCount = 0;
    bool fullRescan = false;
    int fullRescanPeriodMs = 0;
    // Milliseconds since 1970 (program clock) of the last restart; -1 while never run.
    qint64 fullRescanStartedAt = -1;
    qint64 readStartedAt = -1;
    int normalTicks = 0;
    bool setupEditHold = false;
    QVector<SSensor> sensors;
    GuiItems guiItems;
};
