#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"
#include "polling/pollwait.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <functional>

class IDevice;
class IPhysicalComm;
class ModbusDevice;

// One way of reaching a group of Modbus devices: a serial port, a TCP link carrying RTU
// frames, a GSM modem that dialled in, or a Modbus-TCP link. The connection owns its
// transport, keeps the list of devices polled over it (it never owns them) and runs the
// request cycle: one request on the line at a time, the devices asked in turn.
//
// Devices attach themselves through their own "device.pollServiceID". A destroyed device
// leaves an empty guarded place that no walk hands out and the cycle never asks.
//
// Everything runs on the GUI thread, driven by two timers (reconnect, idle), two waits timed
// by basic timers of the connection (the send delay before a request, the time allowed for its
// answer) and the transport, which hands each answer to onReceivePack directly. The cycle
// never lets the event loop run inside its own steps, and no step runs inside another: the
// device asked parses the answer inside onReceivePack and hands its verdict back, the cycle
// takes it up once that step is done (an answer that a transport hands up inside write()
// comes back through the event loop), and the next request follows from there, so no timer,
// transport call or device removal re-enters a step half done. Taking the verdict up in
// place spares every request a turn of the event loop, and a direct call spares it the
// signal hop from the device (whose sigEndParseAnswerPack still tells whoever listens).
//
// States ("poll.state", not stored): 0 never connected since creation, 1 disconnected or
// closed by the connection itself, 2 connected.
class IPollService : public IDBParamContainer
{
    Q_OBJECT
public:
    // kind: "com", "ip", "gsm" or "mb_ip"; kindCaption: "COM-порт", "Ethernet", "GSM" or
    // "Modbus-TCP". The defaults of the parameters follow the kind.
    IPollService(const QString &kind = QString(), const QString &kindCaption = QString());
    ~IPollService() override;

    static const QString &staticTypeName(); // "poll"
    // The one list of all connections.
    static DBParamContainerListType<IPollService> *pollServiceList();

    // Lets the connections open their links; the start-up calls it once, after every object
    // is loaded. Until then a connection only waits.
    static void enablePolling();
    static bool isPollingEnabled();

    const QString &getTypeName() const override;
    // The value of "poll.nameConnection".
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    GuiItems getGuiItems() override;
    IBaseDialog *getDialog() override;
    DBParamContainerList *typeList() override;
    bool isActive() const override;

    // " 01 ff 0a": a blank and two lower-case hex digits per byte.
    static QString toHexString(const QByteArray &frame);

    // The kind key and its caption, given by the factory.
    const QString &getType() const { return kindKey; }
    const QString &getTypeCaption() const { return kindCaption; }

    // Parameters.
    QString getAddressConnection() const;
    QString getParamConnection() const;
    int getReconnectTimeSec() const;
    int getPackTimeoutMs() const;
    int getRepeatePackCount() const;
    bool isTraceEnabled() const;
    QString getCommentLink() const;
    int getState() const;
    bool isConnected() const { return getState() == 2; }
    int setNameConnection(const QString &name);
    int setCommentLink(const QString &comment);
    int setReconnectTimeSec(int seconds);
    int setPackTimeoutMs(int ms);
    int setRepeatePackCount(int count);
    void setTraceEnabled(bool on);
    void setActive(bool on);
    void setConnectionParams(const QString &address, const QString &parameter);
    void setState(int newState);

    // The device list. Every operation holds the device lock, which is recursive so that a
    // walk may call back into the connection.
    void addDevice(IDevice *device);
    // Takes every occurrence of the device out; a connection left without devices closes.
    // True when the device was there.
    bool removeDevice(IDevice *device);
    // Closes the connection and takes out every device, front first, setting each one's
    // "device.pollServiceID" to 0. Used before the connection object is deleted.
    void detachAllDevices();
    int getDeviceCount() const;
    bool containsDevice(IDevice *device) const;
    // The first device whose "device.address" is the address, or null.
    ModbusDevice *getDeviceByAddress(int address) const;
    // Calls the function for every live device, in order, holding the device lock.
    void forEachDevice(const std::function<void(ModbusDevice *)> &fn) const;

    // The transport; the factory gives it. The connection listens to its three signals.
    void setPhysicalComm(QSharedPointer<IPhysicalComm> comm);
    QSharedPointer<IPhysicalComm> getPhysicalComm() const { return physicalComm; }
    void getCommStatistic(quint64 &received, quint64 &sent, QDateTime &firstConnection,
                          QDateTime &lastConnection) const;
    void setCommStatistic(quint64 received, quint64 sent, const QDateTime &firstConnection,
                          const QDateTime &lastConnection);

    // Closes the link and stops the timers.
    virtual void closeConnection();

    // Trace lines to the "Poll" log while "poll.traceEnabled" is set.
    void trace(const QString &text) const;
    void traceData(const QString &direction, const QByteArray &frame) const;

    // The device whose request is on the line, or null.
    ModbusDevice *currentDevice() const;

signals:
    // Statistics received from a serving workstation were applied.
    void statisticUpdate();

public slots:
    void onEndParseAnswerPack(bool ok);
    void onTimerSend();
    void onReceivePack();
    void onTimeout();
    void onReconnect();
    void sendNewPack();
    void onDisconnect();
    void onConnect();
    void sendDataFromBuf();

public:
    Params::poll_addressConnection addressConnection;
    Params::poll_paramConnection paramConnection;
    Params::poll_nameConnection nameConnection;
    Params::poll_active active;
    Params::poll_reconnectTimeConnectionSec reconnectTimeConnectionSec;
    Params::poll_lostEventType lostEventType;
    Params::poll_repeatePackCount repeatePackCount;
    Params::poll_packTimeoutMs packTimeoutMs;
    Params::poll_traceEnabled traceEnabled;
    Params::poll_state state;
    Params::poll_lostEvent lostEvent;
    Params::poll_commentLink commentLink;
    Params::poll_iOrder iOrder;

    // How the side-list block and the editor page of a connection are made: the main window
    // and the settings pages install them (this folder knows neither).
    using Windows = ObjectWindows<IPollService>;
    using GuiItemMaker = Windows::GuiItemMaker;
    using DialogProvider = Windows::DialogProvider;
    static void setGuiItemMaker(GuiItemMaker maker) { Windows::setGuiItemMaker(std::move(maker)); }
    static void setDialogProvider(DialogProvider provider)
    {
        Windows::setDialogProvider(std::move(provider));
    }

    // Run-time figures the tests and the editor read.
    int getTimeoutCount() const { return timeoutCounter; }
    int getDisconnectCount() const { return disconnectCounter; }
    bool isSendDelayCalibrated() const { return calibrated; }
    int getCommonSendDelay() const { return commonSendDelay; }
    // The send delay the next request of that device waits for.
    int sendDelayFor(ModbusDevice *device) const;

    // The wait for the answer to the request on the line, and the send delay before it.
    PollWait *answerTimer() { return &answerWait; }
    QTimer *reconnectTimer() const { return timerReconnect; }
    QTimer *idleTimer() const { return timerIdle; }
    const PollWait *sendTimer() const { return &sendPause; }
    // The frame (without CRC) being sent or waited for.
    const QByteArray &currentRequestFrame() const { return currentRequest; }

    // The debug log of the polling code ("Poll"), and the reconnect timer's interval while
    // the link is awaited.
    static constexpr int pollLogType = 3;
    static constexpr int reconnectIntervalMs = 5000;

protected:
    // The devices that are still alive, in the order they were added.
    QList<ModbusDevice *> liveDevices() const;
    // The expiries of the send delay and of the answer wait.
    void timerEvent(QTimerEvent *event) override;

private:
    // The cycle after the end of a device's parsing: the send delay learns from it, and the
    // next request follows (or a short pause after a bad answer).
    void continueAfterParse(bool ok);
    // The same from the event loop, while the device is still the one asked.
    void continueFromEventLoop(ModbusDevice *device, bool ok);
    struct SendDelay
    {
        int delay = 15;
        bool frozen = false;
        int counter = 0;
    };
    void adjustSendDelay(bool success);
    void raiseLoss();
    void restoreLink();
    void stopTimers();
    // The device leaves the cycle: no answer is awaited from it and it is no longer the
    // current device; the others go on.
    void dropDevice(ModbusDevice *device);
    // Takes out the places of destroyed devices and their send-delay entries.
    void pruneDevices();
    // The connection closes its link itself: a link that was up is disconnected now.
    void closeTransport();
    // The same, and the link is given up until the next open: the connection does not poll
    // (switched off, deleted, no devices, closed for good), so it holds nothing for the link
    // (a GSM modem's registration).
    void releaseTransport();
    // The list became empty: timers stopped, state 1, link closed.
    void closeForEmptyList();
    // Makes the device the one asked and the one whose end of parsing the cycle follows.
    void makeCurrent(ModbusDevice *device);
    void startIdle(int ms);
    // Whether the cycle has a step pending: a request waiting to be written or answered, or
    // a pause running.
    bool isCycleRunning() const;

    QSharedPointer<QByteArray> answerBuffer;
    mutable QRecursiveMutex deviceMutex;
    QList<QPointer<ModbusDevice>> devices;
    int currentIndex = 0;
    QPointer<ModbusDevice> current;
    int commonSendDelay = 15;
    bool calibrated = false;
    QSharedPointer<IPhysicalComm> physicalComm;
    QString kindKey;
    QString kindCaption;
    QTimer *timerReconnect = nullptr;
    QTimer *timerIdle = nullptr;
    QByteArray currentRequest;
    // Keyed by device, so a device that leaves forgets its entry and calibration still ends.
    QMap<const ModbusDevice *, SendDelay> sendDelays;
    int disconnectCounter = 0;
    int timeoutCounter = 0;
    bool resetDone = false;
    // A run of time-outs asks the next reconnect step to reopen the link although it is up.
    bool reopenAfterTimeouts = false;
    GuiItems guiItems;
    // The answer's wait keeps its timer from one request to the next: most requests are
    // answered long before it, and the same wait follows at once. The send delay is 2 to
    // 15 ms: a coarse timer may stretch it by a whole millisecond, which on a busy line is a
    // third of the pause.
    PollWait answerWait {this, Qt::CoarseTimer, true};
    PollWait sendPause {this, Qt::PreciseTimer, false};
    bool writingRequest = false;
};

// The four kinds differ only in type name, defaults and transport.
class ComPollService : public IPollService
{
    Q_OBJECT
public:
    ComPollService();
    static const QString &staticTypeName(); // "poll_com"
    const QString &getTypeName() const override;
};

class IpPollService : public IPollService
{
    Q_OBJECT
public:
    IpPollService();
    static const QString &staticTypeName(); // "poll_ip"
    const QString &getTypeName() const override;
};

class GsmPollService : public IPollService
{
    Q_OBJECT
public:
    GsmPollService();
    static const QString &staticTypeName(); // "poll_gsm"
    const QString &getTypeName() const override;
};

class MbIpPollService : public IPollService
{
    Q_OBJECT
public:
    MbIpPollService();
    static const QString &staticTypeName(); // "poll_mb_ip"
    const QString &getTypeName() const override;
};
