#pragma once

#include "polling/idevice.h"
#include "polling/ipollservice.h"

#include <QByteArray>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>

// The device polled over Modbus, base of every concrete device. The concrete device says
// what it wants as a request record; this class turns the record into frames (reads and
// multiple writes cut into chunks of at most 62 registers), checks every answer, repeats a
// frame that got no usable answer and hands the record back finished or given up.
//
// A frame is the PDU with the slave address in front and without checksum: the transport
// adds and removes the CRC or the TCP header.
class ModbusDevice : public IDevice
{
    Q_OBJECT
public:
    // The request record a concrete device hands over and gets back.
    struct SRequest
    {
        SRequest() = default;
        // A read (kind 1) of count registers from start, expecting the signature in the
        // first one (0 for none).
        SRequest(int start, int count, int signature = 0);

        // 1 read 0x03, 2 write multiple 0x10, 3 write single 0x06, 4 write coil 0x05,
        // 65 the device's 0x41, 66 the device's 0x42; 0 no request.
        int kind = 0;
        int start = 0;
        QVector<int> values;
        int signature = 0;
        bool done = false;

        void clear() { *this = SRequest(); }
    };

    ModbusDevice();
    ~ModbusDevice() override;

    void setOrder(int order) override;
    int getOrder() const override;
    void removeDevice() override;
    // The next frame: the last one again while repeats are left, else the next chunk of the
    // request under way, else the first frame of the concrete device's next record. A read or
    // write without values has nothing to ask and completes at once, without a frame.
    QByteArray buildRequestFrame() override;
    // The answer to the last frame; an empty one is a time-out (ignored while no request is
    // under way). False for an answer of another device and for a bad one.
    bool parseAnswer(QSharedPointer<QByteArray> answer) override;
    QString getInfo() override;
    void paramChanged(IDBParam *param) override;

    // The concrete device's next record; kind 0 for nothing now.
    virtual SRequest buildNextRequest() = 0;
    // Every finished record: answered (done) or given up (not done).
    virtual void parseAnswerData(SRequest &request) = 0;
    // Brings the concrete device's request state machine back to its start.
    virtual void resetPolling() = 0;
    // The link broke: the polling starts over.
    virtual void onConnectionLost();
    // Gives the current request up and hands it back not done; the connection calls it after
    // too many time-outs. With no request under way only the repeats are cleared.
    virtual void abortRequest();
    bool getFlag() const { return flag; }
    void setFlag(bool on) { flag = on; }

    // The read interval the connection editor sets when the device moves onto a GSM link;
    // the devices with such an interval override it, the base has none.
    virtual void setReadTime(int ms);

    IPollService *getPollService() const;
    int getPollServiceId() const;
    int getAddress() const;
    // False when the validator refused the address.
    bool setAddress(int address);
    int setPollServiceID(int id);
    int getRepeatePackCount() const;
    int setRepeatePackCount(int count);
    // Seconds between two requests to a device in lost timeout.
    int getLostRequestPeriod() const;
    int setLostRequestPeriod(int seconds);
    // The current connection's "poll.traceEnabled".
    bool isTraceEnabled() const;
    // "<caption>. <address>. <text>" to the "Poll" log while the connection traces.
    void trace(const QString &text) const;

    // What the base hands the tests: the record under way, the repeats left and the last
    // frame sent.
    const SRequest &currentRequest() const { return request; }
    int repeatsLeft() const { return repeats; }
    const QByteArray &lastFrame() const { return lastSent; }

    // The device-type warning, "Прибор с адресом N ...", while the signed answers of the
    // device name another device family (an instrument set to a gateway's address); empty
    // once an answer of the family expected comes, or the address or the connection is
    // changed. Each change is journaled once and shown on the device's block.
    const QString &familyWarning() const { return familyWarningText; }

    // The answer to the last frame, as parseAnswer judges it; sigEndParseAnswerPack tells the
    // verdict to whoever listens, and it is returned to the connection that asked.
    bool takeAnswer(QSharedPointer<QByteArray> answer);

signals:
    void sigEndParseAnswerPack(bool ok);

public slots:
    void sltParseAnswerPack(QSharedPointer<QByteArray> answer);

protected:
    // Notes that sigEndParseAnswerPack has a listener.
    void connectNotify(const QMetaMethod &signal) override;

    Params::device_pollServiceID pollServiceID;
    Params::device_address address;
    Params::device_lostRequestPeriod lostRequestPeriod;
    Params::device_repeatePackCount repeatePackCount;

private:
    bool validatePollServiceId(int id);
    bool validateAddress(int newAddress);
    void leaveConnection();
    // Whether a device in lost timeout may start a new request now (at most one per
    // "device.lostRequestPeriod" seconds); a yes restarts the period.
    bool lostRequestDue();
    // Takes the concrete device's next record; false when it has nothing to send now.
    bool takeNextRequest();
    QByteArray buildFrame();
    bool checkAnswer(const QSharedPointer<QByteArray> &answer);
    bool checkReadAnswer(const QSharedPointer<QByteArray> &answer);
    void noteOtherFamily(int expected, int found);
    void setFamilyWarning(const QString &warning, int frameAddress = 0,
                          const QString &familyText = QString());
    // The record was answered in full: done, handed to the concrete device, cleared.
    void finishRequest();

    QPointer<IPollService> pollService;
    SRequest request;
    int position = -1;
    int lastCount = 0;
    QByteArray lastSent;
    int repeats = 0;
    bool flag = false;
    QString familyWarningText;
    // Milliseconds since the epoch (program clock) of the last request let through in lost
    // timeout; -1 before the first.
    qint64 lostRequestAt = -1;
    // Whether sigEndParseAnswerPack was ever connected: the connection takes the verdict as
    // the return of takeAnswer, and a signal no one listens to is not raised per answer.
    std::atomic<bool> endListened {false};
};

Q_DECLARE_METATYPE(QSharedPointer<QByteArray>)
