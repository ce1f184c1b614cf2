#pragma once

#include "base/soundplayer.h"
#include "polling/modbusdevice.h"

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
