#pragma once

#include "base/soundplayer.h"
#include "polling/modbusdevice.h"

#include <QList>
#include <QQueue>
#include <QString>

// A switched-on device of the given type key and caption (the type key when none is given).
// It is in the device list while it lives unless told otherwise.
class TestDevice : public ModbusDevice
{
public:
    explicit TestDevice(int id, const QString &type = IDevice::sensorDeviceTypeKey(),
                        const QString &caption = QString(), bool listed = true)
        : type(type), caption(caption.isEmpty() ? type : caption)
    {
        setId(id);
        state.value = 1;
        if (listed)
            addToTypeList();
    }
    ~TestDevice() override { removeFromTypeList(); }
    const QString &getTypeName() const override { return type; }
    const QString &getCaption() const override { return caption; }
    QString getDeviceTypeName() const override { return QStringLiteral("Test"); }
    SRequest buildNextRequest() override { return SRequest(); }
    void parseAnswerData(SRequest &) override { }
    void resetPolling() override { }

    QString type;
    QString caption;
};

// A Modbus device whose request records the test queues: buildNextRequest hands them out in
// order (nothing once the queue is empty), and every finished record, answered or given up,
// is kept in finished. An answered record counts as an answer of the device (updated()).
class QueuedRequestDevice : public TestDevice
{
public:
    explicit QueuedRequestDevice(int id, int modbusAddress = 0,
                                 const QString &type = IDevice::sensorDeviceTypeKey(),
                                 bool listed = true)
        : TestDevice(id, type, QString(), listed)
    {
        address.value = modbusAddress;
    }

    void queue(const SRequest &request) { pending.enqueue(request); }
    SRequest buildNextRequest() override
    {
        return pending.isEmpty() ? SRequest() : pending.dequeue();
    }
    void parseAnswerData(SRequest &request) override
    {
        finished.append(request);
        if (request.done)
            updated();
    }
    void resetPolling() override { ++resets; }

    // Records of the given kind and values, for writes and device-specific requests.
    static SRequest record(int kind, int start, const QVector<int> &values = {})
    {
        SRequest request;
        request.kind = kind;
        request.start = start;
        request.values = values;
        return request;
    }

    QQueue<SRequest> pending;
    QList<SRequest> finished;
    int resets = 0;
};

// A sound player that plays nothing.
class QuietSound : public ISoundPlayer
{
public:
    void play(const QString &, bool) override { }
    void stop() override { }
    bool isPlaying() const override { return false; }
    QString currentFile() const override { return QString(); }
    void playPreview(const QString &) override { }
};
