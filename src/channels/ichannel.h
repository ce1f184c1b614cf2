#pragma once

#include "channels/channelhistory.h"
#include "channels/channelparams.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

#include <climits>
#include <memory>

class ChannelLabel;
class ManagedConnection;
class IDevice;
class IVeltoRangeSetup;
class QFont;
class SchemeItemModel;
struct SreqCach;

// The radio signal history of a channel over a span: the write time of each node-log row
// (seconds since 1970) and its signal level, index by index.
struct RssiHistory
{
    int channelId = 0;
    QDateTime from;
    QDateTime to;
    QVector<double> times;
    QVector<double> levels;
};

// What a simplified report asks for: for every day from dateFrom to dateTo (both included)
// the stored value nearest to each of the two times of day, within maxDelta seconds.
struct EasyReportRequest
{
    int channelId = 0;
    QDate dateFrom;
    QDate dateTo;
    QTime time1;
    QTime time2;
    int maxDelta = 0;
};

// One day of a simplified report: the values taken for the two times of day and the times of
// day of the readings they came from; noValue and a null time where no reading was near.
struct EasyReportDay
{
    static constexpr int noValue = INT_MIN;
    int value1 = noValue;
    int value2 = noValue;
    QTime time1;
    QTime time2;
};

// The result of a simplified report: day i of days is from + i days.
struct EasyReportData
{
    int channelId = 0;
    QDate from;
    QTime time1;
    QTime time2;
    QVector<EasyReportDay> days;
};

// The base of every measuring channel. Values, thresholds and the integers a device reports
// are hundredths of the unit; -32768 means no value (or, for reported integers, not reported
// yet). Everything here runs in the GUI thread.
class IChannel : public IDBParamContainer
{
    Q_OBJECT
public:
    static constexpr int noValue = -32768;
    // The highest channel index a device may give (the low byte of the binding).
    static constexpr int maxChannelIndex = 250;

    IChannel();
    ~IChannel() override;

    static const QString &staticTypeName(); // "channel_other"
    // The one list of all channels.
    static DBParamContainerListType<IChannel> *getChannelList();
    // The byte pairs of a text in reverse order: "A1B2C3" gives "C3B2A1"; an odd length
    // first gets a leading "0"; texts of at most 2 characters stay as they are.
    static QString reverseBytePairs(const QString &text);

    // Container operations.
    const QString &getTypeName() const override;
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    bool isActive() const override;
    DBParamContainerList *typeList() override;
    // A change of the channel's switch, of a threshold event's setup, of an alarm delay or
    // of the relay mode checks the value in force again at once.
    void paramChanged(IDBParam *param) override;
    // Light grey without a device, else the colour of the channel's kind (a computed
    // temperature has one of its own).
    QVariant getListBackground() const override;

    // The channel's own operations.
    virtual int constantOne();
    virtual int getDeviceId() const;
    virtual IDevice *getDevice() const;
    virtual void rebindDevice(IDevice *d);
    virtual void assignDevice(IDevice *d, int index);
    virtual int getChannelIndex() const;
    virtual int getSubChannel() const;
    virtual void setDevice(IDevice *d, int index);
    // Lets go of every device: the one that feeds the channel takes it out of its lists and
    // the remembered one is forgotten, so that the next setDevice binds the channel anew.
    // The channel index stays.
    void releaseDevice();
    virtual int getValue() const;
    // The value path: keeps the value (no value when not valid), hands it to the value
    // cache within the save periods, follows the lost state, checks the thresholds when
    // something changed and tells the client workstations.
    virtual void setValue(int newValue, bool valid, int newRelayStatus);
    virtual void setRelayStatus(int status);
    virtual int getRelayStatus() const;
    virtual void setValueRaw(int newValue);
    virtual QString getValueText(int precision) const;
    virtual QString getUnit() const;
    virtual QString getKindKey() const;
    virtual QString getKindCaption() const;
    virtual QString getNodeSerialNumberText() const;
    virtual void setNodeSerialNumber(const QVector<quint16> &words);
    virtual QString getNodeSerialNumber() const;
    virtual int getTypeCode() const;
    // 0 off, 1 normal, 2 warning, 3 alarm, 4 lost; also stored in "channel.curState".
    virtual int getDisplayState();
    virtual int setState(int newState);
    virtual void setRangeFromDevice(int min, int max);
    virtual void clearLost();
    virtual void checkLost();
    virtual QString getSensorIdStr() const;
    virtual QString getSensorIdStrForDisplay() const;
    virtual QString getSensorIdStrRealForDisplay() const;
    virtual int setSensorIdStr(const QString &text);
    virtual int setSensorIdStrReal(const QString &text);
    virtual IVeltoRangeSetup *getRangeSetup() const;
    virtual int getReleIndex() const;
    virtual int setReleIndex(int index);
    // 0 "releOff", 1 "releGate", 2 "releHeat", 3 "releCool"; an unknown text reads as 0.
    virtual int getReleActivity() const;
    virtual int setReleActivity(int mode);
    virtual RssiHistory *getRssiHistory();
    // The channel's simplified-report result, filled by getEasyReportValues or by the
    // serving workstation's answer to requestEasyReportFromServer.
    virtual EasyReportData *getEasyReportData();
    // Reads the report from this workstation's value history into getEasyReportData(), off
    // the GUI thread; ends with cacheEasyReportReady (after the call has returned while the
    // cache thread runs).
    void getEasyReportValues(const EasyReportRequest &request);
    virtual int setIdVirtualChannelConnected(int id);
    virtual int getIdVirtualChannelConnected() const;
    virtual int setIdVirtualDepT(int id);
    virtual int getIdVirtualDepT() const;
    virtual int setIdVirtualDepH(int id);
    virtual int getIdVirtualDepH() const;
    // The dew point (dew-point setting 2) or frost point (setting 1) of air at the temperature
    // (hundredths of a degree Celsius) and relative humidity (hundredths of a percent), in
    // hundredths of a degree: reads the application's dew-point setting, not the channel.
    // Inputs the tables cannot answer give dewPointInvalid; setting 0 gives 0 otherwise.
    virtual int calcDewPoint(int temperature, int humidity);
    virtual int setAlarmTimerProcent(int percent);
    virtual int getAlarmTimerProcent() const;
    virtual QString getComment() const;
    virtual int setComment(const QString &text);
    virtual qint64 getLastSendTime() const;
    virtual void touchLastSendTime();
    virtual int getLostTime() const;
    virtual int getMinSavePeriod() const;
    virtual int getMaxSavePeriod() const;
    virtual int getIntervalMeasure() const;
    virtual int getNodeIntervalMeasure() const;
    virtual int getIntervalRf() const;
    virtual int getNodeIntervalRf() const;
    virtual int getRfPower() const;
    virtual int getRfRssi() const;
    virtual int getRfBatteryValue() const;
    virtual int getMinBatteryValueEvent() const;
    virtual int getRfLastAnswerTime() const;
    virtual int getRfLogCountRecordToTransmit() const;
    virtual int getLogPercentLoaded() const;
    virtual int getLogNodeStartID() const;
    virtual int getLogNodeLastRecordNumInNode() const;
    virtual int getLogNodeLastRecordNumInDb() const;
    virtual bool getMinBatteryValueEventOn() const;
    virtual int getNodePollCounter() const;
    virtual int getJulDateCheckValidate() const;
    virtual int setLogPercentLoaded(int percent);

    // The node log of a wireless channel and the values of its packs (see channelhistory.h);
    // the time of record i is the first time plus i times "channel.intervalMeasure".
    virtual int setLogValue(int packId, const QVector<short> &values, const QDateTime &first,
                            unsigned firstRecord, unsigned count, int rssi,
                            ManagedConnection &connection);
    virtual int setLogValueToLastChannelValuesTable(int packId, const QVector<short> &values,
                                                    const QDateTime &first, unsigned firstRecord,
                                                    unsigned count, ManagedConnection &connection);
    virtual int setLogValueToLastChannelValuesTable(int packId, const QVector<short> &values,
                                                    const QDateTime &first, unsigned firstRecord,
                                                    unsigned count, int secondId,
                                                    const QVector<short> &secondValues,
                                                    ManagedConnection &connection);
    // The largest log row id older than now - (c + a * b) seconds; tells logUpdated().
    virtual int getIdBeforeTime(int a, int b, int c);
    virtual int getLogIdById(int rowId);
    virtual int getEnd_logId_Db();
    virtual int getEnd_Id_InLogDb();
    virtual int nextLogId();
    // Forgets the cached answers of the node-log queries: the next ones read the database.
    void forgetLogIds() { logIds = ChannelLogIds(); }
    // Removes the log rows after the record number: the two channels of a node disagree,
    // which is a fault of the node or of an earlier read, so the application's
    // bug-detected event is raised. Always 1.
    virtual int RemoveAllRecords(int logId);
    // The node-log counters; negative record numbers are stored as 0.
    virtual int setLogNodeStartID(int id);
    virtual int setLogNodeLastRecordNumInNode(int number);
    virtual int setLogNodeLastRecordNumInDb(int number);
    virtual void setLogNodeCounters(int lastInNode, int start, int lastInDb, unsigned percent);
    virtual int setRfLogCountRecordToTransmit(int count);
    virtual void setNodePollCounter(int counter);
    virtual int setJulDateCheckValidate(int julianDay);
    virtual void resetJulDate();
    virtual QString emptyText() const;
    virtual bool getDateEndValidateEnabled() const;
    virtual QString getDateEndValidate() const;
    virtual bool getInverseSensorID() const;
    virtual int setInverseSensorID(bool on);
    virtual bool isFixedButton() const;
    virtual void clearFixed();
    virtual bool getIsVirtual() const;
    virtual int setIsVirtual(bool on);
    virtual void prepareVirtualChannel();
    virtual void setSeriesSelected(bool on);
    virtual bool isSeriesSelected() const;
    virtual void setSerialConflict(bool on);
    virtual bool hasSerialConflict() const;
    virtual bool getRfSettingsNodeIntervalChanged() const;
    virtual void setRfSettingsNodeIntervalChanged();
    virtual void clearRfSettingsNodeIntervalChanged();
    virtual bool getRfSettingsNodeIntervalMeasureChanged() const;
    virtual void setRfSettingsNodeIntervalMeasureChanged();
    virtual void clearRfSettingsNodeIntervalMeasureChanged();
    virtual bool getRfSettingsNodeRangeChanged() const;
    virtual void setRfSettingsNodeRangeChanged();
    virtual void clearRfSettingsNodeRangeChanged();
    virtual bool getRfSettingsNodeRelayModeChanged() const;
    virtual void setRfSettingsNodeRelayModeChanged();
    virtual void clearRfSettingsNodeRelayModeChanged();
    virtual void setEditMode(bool on);
    bool isEditMode() const { return editMode; }
    virtual int getVirtualSource() const;
    virtual void setVirtualSource(int source);
    virtual int convertValue(int rawValue);
    virtual quint64 swapBytes64(quint64 x) const;

    // Thresholds, verification date and their events for a value in hundredths.
    virtual void processValueEvents(double x);
    // Checks the value in force again, as a new value is checked; nothing without a value.
    void checkValue();
    // Whether the device's own thresholds have come from the device in this run: until the
    // first complete read the device events are not checked against them.
    bool hasDeviceRange() const { return deviceRangeRead; }
    // True while the device events wait for that read: the pair in force is the device's,
    // and the device is one that reads it from its sensors.
    bool awaitsDeviceRange() const;
    virtual void setLost(bool active);
    void switchOnByUser();
    void switchOffByUser();
    // Stores the battery voltage (hundredths of a volt); true when it changed.
    virtual bool setRfBatteryValue(int v);
    void updateEvents() override;
    void sendLastValueToClients();

    // Relays and alarm outputs. The "ByUser" setters and the delay and period setters
    // write the parameter-change entry of the journal; the others do not.
    int setReleIndexByUser(int index);
    int setReleActivityByUser(int mode);
    bool getHWoutSyncToAlarm() const;
    void setHWoutSyncToAlarm(bool on);
    // The activation delays in seconds of the device threshold events (HW) and of the
    // program threshold events (SW); 0 raises at once. A delay the events cannot hold
    // (below 0 or above VeltoEvent::maxDelaySeconds) is refused.
    virtual int getHWoutAlarmDelay() const;
    virtual int setHWoutAlarmDelay(int seconds);
    virtual int getSWoutAlarmDelay() const;
    virtual int setSWoutAlarmDelay(int seconds);
    int setLostTime(int seconds);
    int setMinSavePeriod(int seconds);
    int setMaxSavePeriod(int seconds);

    // Radio node settings. Source 1: the value meant for the node (entered in the settings
    // window); source 0: the value the node reported. True when the value differs from the
    // one stored where the source points, even when a value of 0 or less is refused.
    bool setIntervalMeasure(int seconds, int source);
    bool setIntervalRf(int seconds, int source);
    void setRfPower(int dBm, int source);
    int getNodeRfPower() const { return nodeRfPower; }
    bool setRfRssi(int level);
    // Seconds since the node's last contact; moves only in steps of more than 2 seconds
    // unless forced. True when the stored value changed.
    bool setRfLastAnswerTime(quint16 seconds, bool force);
    bool setMinBatteryValueEvent(int hundredthsOfVolt);
    void setMinBatteryValueEventOn(bool on);
    int setDateEndValidate(const QString &ddMMyyyy);
    int setDateEndValidateEnabled(bool on);

    // Requests to the serving workstation on behalf of the channel.
    void requestCacheFromServer(QSharedPointer<SreqCach> request);
    void requestRssiFromServer(RssiHistory *record);
    void requestEasyReportFromServer(const EasyReportRequest &request);

    // How views show the channel: colours per display state, style sheet, texts, labels.
    virtual quint32 getBkgColor(int state) const;
    virtual quint32 getFntColor(int state) const;
    virtual void setBkgColor(quint32 color, int state);
    virtual void setFntColor(quint32 color, int state);
    quint32 getCurrentBkgColor();
    quint32 getCurrentFntColor();
    QString getStateColorName();
    static const QStringList &getStateNames();
    QString getStyleSheet();
    // The colours getStyleSheet() writes, for views that paint them themselves: the text and
    // the left and right stops of the background at the alarm timer's step.
    void getStyleColors(quint32 &font, quint32 &left, quint32 &right);
    QString getToolTip();
    QString getInfoText();
    QString getDeviceName() const;
    QString getFullName() const;
    // Whether the channel's value is shown with a battery icon: its device shows battery
    // levels ("device.showAkbLevel"). False without a device.
    virtual bool showsBatteryLevel() const;
    virtual void setName(const QString &n);
    // Names the channel after the proposed text, with " (2)", " (3)", … added when another
    // channel already shows that name.
    void makeUniqueName(const QString &proposed);
    ChannelLabel *createCaptionLabel(const QFont *font = nullptr);
    ChannelLabel *createValueLabel(const QFont *font = nullptr);
    ChannelLabel *createVirtualValueLabel(const QFont *font = nullptr);
    GuiItems getGuiItems() override;
    // New scheme items bound to the channel, registered; on a client workstation drafts
    // (never registered or stored) that the caller asks of the serving workstation.
    virtual QList<SchemeItemModel *> createSchemeItems();
    IBaseDialog *getDialog() override;
    // The stops of step `step` of `steps` from one colour to another, both opaque: the left
    // stop stays at `from` in the first half, the right one at `to` in the second.
    static void gradientStepColors(quint32 from, quint32 to, int steps, int step, quint32 &left,
                                   quint32 &right);
    // "rgba(r,g,b,a)" of an ARGB word.
    static QString colorToRgbaString(quint32 argb);
    // The light-control lines of the tool tip ("\nТекущее расписание: ..." and so on) for a
    // channel of a light-control module; the light subsystem installs it. Without it those
    // lines are left out.
    using LightToolTipLines = std::function<QString(IChannel *channel, IDevice *device)>;
    static void setLightToolTipLines(const LightToolTipLines &lines);

    // Binds the channel to the device that "channel.deviceIDAndIndex" names.
    void linkToDevice();
    void setNodeIntervalMeasure(int seconds) { nodeIntervalMeasure = seconds; }
    void setNodeIntervalRf(int seconds) { nodeIntervalRf = seconds; }
    bool isLost() const { return lostFlag; }
    quint32 getLastValueTime() const { return lastValueTime; }

signals:
    void valueUpdated();
    void logUpdated();
    // Client side: the serving workstation's points of a span arrived in the value cache
    // ("ChGetCacheValue"), and its stored history of the channel changed behind the live
    // values ("ChNeedCacheUpdate"), so that views ask for their span again.
    void serverHistoryArrived();
    void serverHistoryChanged();
    void cacheLoadComplite(QSharedPointer<SreqCach> request);
    void cacheRssiComplite();
    void cacheEasyReportReady(int result);

protected:
    // Decides on a new binding value: refuses an index above 250, follows the device id
    // otherwise (see the binding rules in the source).
    bool validateDeviceBinding(int newValue);
    void setBindingParam(IDevice *d, int index);
    // The name setName stores for the text: a trailing sensor serial in display form.
    QString nameShownFor(const QString &n) const;
    static int setFlag(DBParamByType<bool> &flag, bool on);

    // A channel whose device writes its values into the history itself (not a gateway,
    // whose values come through the node log).
    bool hasWritingDevice() const;
    // The lost event rebuilt from the older message parameters (every kind has it).
    void rebuildLostEvent();
    // Hands one point (now, value) to the value cache: written and held, or held only.
    void passValueToCache(int point, quint32 now, bool cacheOnly);
    // Sends the channel's value to every client ("ChLastValue"); cached tells whether it
    // went into the history.
    void sendLastValue(bool cached);
    // The verification date check of the value path.
    void checkVerificationDate();
    // The thresholds in force moved: the value in force is checked against them at once.
    void thresholdsMoved();

    int value = noValue;
    QVector<quint16> nodeSerialWords;
    QString realSerialText;
    std::unique_ptr<RssiHistory> rssiHistory;
    std::unique_ptr<EasyReportData> easyReportData;
    int nodePollCounter = INT_MAX;
    quint32 lastSaveTime = 0;
    quint32 lastValueTime = 0;
    quint32 lastValidTime = 0;
    qint64 lastSendTime = 0;
    // Guarded: a deleted device leaves the channel unbound instead of dangling.
    QPointer<IDevice> device;
    QPointer<IDevice> boundDevice;
    // Owned; built by the constructor and nested in the channel, never null afterwards.
    IVeltoRangeSetup *rangeSetup = nullptr;
    bool lostFlag = false;
    // While a device's pair of thresholds goes in, the check waits for both halves.
    bool rangeReportUnderway = false;
    bool rangeReportMoved = false;
    bool deviceRangeRead = false;
    int nodeIntervalMeasure = INT_MIN;
    int nodeIntervalRf = INT_MIN;
    int nodeRfPower = 0;

public:
    // The parameters, in the order of the message map's "params" list: one member
    // Params::channel_<Member> <Member> per row of channels/channelparams.h.
#define VELTO_CHANNEL_PARAM_MEMBER(Member, Storage) Params::channel_##Member Member;
    VELTO_CHANNEL_PARAMS(VELTO_CHANNEL_PARAM_MEMBER)
#undef VELTO_CHANNEL_PARAM_MEMBER

    // A label of the side lists, made on first request, held as the widget the lists show
    // and as the label it is. A side list may delete a label it shows (its parent goes):
    // the guard tells the shared pointer that the label is gone, so it is neither deleted
    // twice nor handed out.
    struct HeldLabel
    {
        QSharedPointer<QLabel> widget;
        QPointer<QLabel> alive;
        ChannelLabel *label = nullptr;
    };

protected:
    // Kinds 0, 1 and 2.
    HeldLabel captionLabel;
    HeldLabel valueLabel;
    HeldLabel virtualValueLabel;
    GuiItems guiItems;

protected:
    bool seriesSelected = false;
    bool editMode = false;
    bool serialConflict = false;
    int virtualSource = 0;
    int lastAnswerTimeShadow = 0;
    int relayStatus = 0;
    // The cached answers of the node-log queries.
    ChannelLogIds logIds;
};
