#pragma once

#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include "polling/modbusdevice.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

class IChannel;
class LightSchedule;
class User;

// The light-control module: a Modbus slave that dims its lamps by a light schedule, keeps a
// clock of its own and closes an output relay above a set output power. The object keeps the
// module's settings and read-backs as parameters, keeps the module's clock in step with the
// workstation, uploads the bound light schedule's tables, watches settings, clock and
// schedule for mismatches (six events) and feeds the light level to its own channel.
//
// Work for the module (a schedule upload, a clock write, a power write) waits in
// `pendingFlags` until the request cycle writes it; only the parameter
// "lightDevice.communicateFlags" fills the word, and that parameter never takes values from
// imports, message maps or stored rows. Editors and remote requests go through the
// rights-checked operations (uploadSchedule, syncClock, setStartDay, requestPowerWrite).
//
// Registers (16 bits; a 32-bit value has its low word at the lower address): 100 signature
// 0x4476, 101-102 clock, 103-104 schedule start, 105 check value of the schedule held, 106
// lamp power, 107 relay threshold, 108 status flags (16: relay closed), 109 light level,
// 111 firmware version; table B is written from 10000, table A from 11000. Times are seconds
// since 2000-01-01 00:00 counted on the workstation's local wall clock.
class LightControlDevice : public ModbusDevice
{
    Q_OBJECT
public:
    // Bits of pendingFlags.
    enum PendingWork : quint32 {
        PendingScheduleUpload = 1,
        PendingTimeSync = 4,
        PendingPowerWrite = 8
    };
    // The request states; each names what is written.
    enum RequestState {
        StateIdle = 0,
        StateTableA = 1,
        StateTableB = 2,
        StateStartTime = 4,
        StateClock = 5,
        StatePower = 6
    };

    static constexpr int signature = 0x4476;
    static constexpr int blockStart = 100;
    static constexpr int blockCount = 12;
    static constexpr int clockRegister = 101;
    static constexpr int startTimeRegister = 103;
    static constexpr int powerRegister = 106;
    static constexpr int tableBRegister = 10000;
    static constexpr int tableARegister = 11000;
    // Status bit set while the output relay is closed (firmware 2 and later).
    static constexpr unsigned relayClosedFlag = 16;
    // A write given up this many times in a row is dropped.
    static constexpr int writeRetryLimit = 5;

    LightControlDevice();
    ~LightControlDevice() override;

    static const QString &staticTypeName(); // "LightControlDevice"
    const QString &getTypeName() const override;
    void setOrder(int order) override;
    int getOrder() const override;
    GuiItems getGuiItems() override;
    // The editor the installed dialog provider gives, bound to this device; null without one.
    IBaseDialog *getDialog() override;
    // The device's lost event, then the three events of the older level-name and message
    // pairs (settings, start, schedule), each replaced only when it differs.
    void updateEvents() override;
    // Renames the device, makes its channel when it has none and names the channel after it.
    void setName(const QString &name) override;
    // Keeps the channel as the light-level channel, always at index 0.
    void setChannel(IChannel *channel, int index) override;
    void removeChannel(IChannel *channel) override;
    QString getDeviceTypeName() const override; // "LightControl"
    void setReadTime(int ms) override;

    // The request cycle's side of the module.
    SRequest buildNextRequest() override;
    void parseAnswerData(SRequest &request) override;
    void resetPolling() override;
    // Decodes the register block read; false (nothing changed) for any other record.
    bool parseRegisterBlock(const SRequest &request);
    SRequest makeStartTimeWrite() const;
    // The clock write with the workstation's time of the moment it is built.
    SRequest makeClockWrite() const;
    SRequest makePowerWrite() const;
    // The bound schedule's tables, built when they are out of date; empty without one.
    QVector<int> scheduleTableA();
    QVector<int> scheduleTableB();

    // Seconds from 2000-01-01 00:00 local time to the local wall-clock time of `time`, as the
    // module counts; 0 for an invalid time or one before 2000, the largest value for one
    // beyond the 32-bit range.
    static quint32 toSecondsSince2000(const QDateTime &time);
    // The local time that many wall-clock seconds after 2000-01-01 00:00 local time.
    static QDateTime fromSecondsSince2000(quint32 seconds);

    // Makes the light-level channel through the application when there is none, names it
    // "Уровень освещения" and binds it at index 0; an existing channel is left as it is.
    void ensureLightChannel();
    IChannel *getLightChannel() const;
    LightSchedule *getSchedule() const;

    // The raw requests: they add pending work and check no rights. Editors and remote
    // requests use the rights-checked operations below.
    void requestTimeSync();
    // Also clears the write-complete and write-error events of the last upload.
    void requestScheduleUpload();
    // The schedule start to write into the module (0 seconds: nothing to write).
    void setWriteStartDT(const QDateTime &start);

    // The rights-checked operations. Each refuses (false, a reason in `error`, nothing
    // requested) for a null actor or one without the right, and otherwise requests the work
    // and journals it with the actor's name.
    // Needs canEditDevices and canEditSchedules; also refused when the bound schedule's
    // tables do not fit the module (logged, write-error event raised).
    bool uploadSchedule(User *actor, QString *error = nullptr);
    // Needs canEditDevices.
    bool syncClock(User *actor, QString *error = nullptr);
    // Needs canModifyDay; `start` is when day 1 of the schedule begins.
    bool setStartDay(User *actor, const QDateTime &start, QString *error = nullptr);
    // Needs canEditDevices; writes the configured lamp power and relay threshold.
    bool requestPowerWrite(User *actor, QString *error = nullptr);

    // Getters. Times are the module's, converted to local date-times.
    QDateTime getStartTime() const;
    QDateTime getCurrentDT() const;
    int getCurrentDeltaDT() const { return currentDeltaDT.value; }
    unsigned getSoftVersion() const { return softVersion.value; }
    unsigned getDeviceStatusFlags() const { return deviceStatusFlags.value; }
    int getReadTime() const { return readTime.value; }
    int getMaxLightPower() const { return maxLightPower.value; }
    int getReleOnLightPower() const { return releOnLightPower.value; }
    int getScheduleId() const { return scheduleID.value; }
    int getMaxDeltaDT() const { return maxDeltaDT.value; }
    int getAutoSyncDTPeriod() const { return autoSyncDTPeriod.value; }
    unsigned getWriteStartDTSeconds() const { return writeStartDT.value; }
    int getCurrentMaxLightPowerSetup() const { return currentMaxLightPowerSetup.value; }
    int getCurrentReleOnLightPowerSetup() const { return currentReleOnLightPowerSetup.value; }
    QString getSetupEventType() const { return setupEventType.value; }
    QString getSetupMessage() const { return setupMessage.value; }
    QString getStartEventType() const { return startEventType.value; }
    QString getStartMessage() const { return startMessage.value; }
    QString getScheduleEventType() const { return scheduleEventType.value; }
    QString getScheduleMessage() const { return scheduleMessage.value; }
    quint32 getPendingFlags() const { return pendingFlags; }
    int getRequestState() const { return requestState; }
    int getWriteRetries() const { return writeRetries; }
    quint16 getDeviceCheckValue() const { return deviceCheckValue; }

    // The six events.
    VeltoEvent *getBigTimeDeltaEvent() { return &bigTimeDeltaEvent.value; }
    VeltoEvent *getWrongSetupEvent() { return &wrongSetupEvent.value; }
    VeltoEvent *getStartEvent() { return &startEvent.value; }
    VeltoEvent *getWrongScheduleEvent() { return &wrongScheduleEvent.value; }
    VeltoEvent *getWriteCompleteEvent() { return &writeCompleteEvent.value; }
    VeltoEvent *getWriteErrorEvent() { return &writeErrorEvent.value; }

    // Setters of the editable settings (compare, validator, change notification). A change
    // of the schedule id binds the schedule of that id.
    int setMaxLightPower(int hundredths);
    int setReleOnLightPower(int hundredths);
    int setScheduleId(int id);
    int setMaxDeltaDT(int seconds);
    int setAutoSyncDTPeriod(int minutes);

    // The light-control lines of the module channel's tool tip: schedule and day, module
    // clock and deviation, output relay. Empty for a device that is not a light module.
    static QString channelToolTipLines(IChannel *channel, IDevice *device);

    // How the side-list block and the editor of this device are made: the main window and
    // the device dialogs install them (this folder knows neither).
    using Windows = ObjectWindows<LightControlDevice>;
    using GuiItemMaker = Windows::GuiItemMaker;
    // The provider binds the program's one editor to the device it is given.
    using DialogProvider = std::function<IBaseDialog *(LightControlDevice *)>;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(DialogProvider provider);

public slots:
    // Shows the device's editor in the main window; the argument is not used.
    void showDialog(int);

protected:
    Params::lightDevice_readTime readTime;
    Params::lightDevice_startTime startTime;
    Params::lightDevice_maxLightPower maxLightPower;
    Params::lightDevice_releOnLightPower releOnLightPower;
    Params::lightDevice_scheduleID scheduleID;
    Params::lightDevice_maxDeltaDT maxDeltaDT;
    Params::lightDevice_setupEventType setupEventType;
    Params::lightDevice_setupMessage setupMessage;
    Params::lightDevice_startEventType startEventType;
    Params::lightDevice_startMessage startMessage;
    Params::lightDevice_scheduleEventType scheduleEventType;
    Params::lightDevice_scheduleMessage scheduleMessage;
    Params::lightDevice_bigTimeDeltaEvent bigTimeDeltaEvent;
    Params::lightDevice_wrongSetupEvent wrongSetupEvent;
    Params::lightDevice_startEvent startEvent;
    Params::lightDevice_wrongScheduleEvent wrongScheduleEvent;
    Params::lightDevice_writeCompleteEvent writeCompleteEvent;
    Params::lightDevice_writeErrorEvent writeErrorEvent;
    Params::lightDevice_autoSyncDTPeriod autoSyncDTPeriod;
    Params::lightDevice_writeStartDT writeStartDT;
    Params::lightDevice_communicateFlags communicateFlags;
    Params::lightDevice_currentDT currentDT;
    Params::lightDevice_currentDeltaDT currentDeltaDT;
    Params::lightDevice_currentMaxLightPowerSetup currentMaxLightPowerSetup;
    Params::lightDevice_currentReleOnLightPowerSetup currentReleOnLightPowerSetup;
    Params::lightDevice_softVersion softVersion;
    Params::lightDevice_deviceStatusFlags deviceStatusFlags;
    Params::lightDevice_iOrder iOrder;

private:
    bool validateScheduleId(int id);
    // The journal line of a user's request, with the user's and the device's name.
    void journalRequest(User *actor, const QString &text, QJsonObject args = QJsonObject());
    // Whether the bound schedule's tables may be written; logs and raises the write-error
    // event when they may not.
    bool scheduleTablesWritable();
    // The next write of state 0, by priority; a record of kind 0 when nothing is pending.
    SRequest nextWrite();
    SRequest periodicRead(bool force);
    // Starts counting the attempts of a write unless it is the one counted already.
    void beginWrite(int state);
    // A write was given up: counts it and drops the work after writeRetryLimit in a row.
    void writeGivenUp(int state);
    void dropWork(int state);
    void pulse(VeltoEvent &event);

    QPointer<LightSchedule> schedule;
    QPointer<IChannel> lightChannel;
    GuiItems guiItems;
    quint32 pendingFlags = 0;
    int requestState = StateIdle;
    // Program-clock milliseconds of the last block read; -1 before the first.
    qint64 lastReadTime = -1;
    QDateTime lastAutoSyncTime;
    quint16 deviceCheckValue = 0;
    // Attempts left for the write of `retryState` (0: none counted).
    int writeRetries = 0;
    int retryState = StateIdle;
    // After a write was given up the next turn reads the module first.
    bool readBeforeRetry = false;
};
