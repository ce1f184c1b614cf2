#pragma once

#include "channels/ichannel.h"

// The measuring kinds: each says what it measures and how its value reads; all behaviour
// lives in IChannel.

class TemperatureChannel : public IChannel
{
    Q_OBJECT
public:
    ~TemperatureChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
};

class HumidityChannel : public IChannel
{
    Q_OBJECT
public:
    ~HumidityChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
};

class PressureChannel : public IChannel
{
    Q_OBJECT
public:
    ~PressureChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
};

class ConcentrationChannel : public IChannel
{
    Q_OBJECT
public:
    ~ConcentrationChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
};

// The computed dew or frost point: reads like a temperature.
class VirtualChannel : public IChannel
{
    Q_OBJECT
public:
    ~VirtualChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
};

// The output power of the light-control module.
class LightPowerChannel : public IChannel
{
    Q_OBJECT
public:
    ~LightPowerChannel() override;
    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    QString getUnit() const override;
    QString getKindKey() const override;
    QString getKindCaption() const override;
    int getTypeCode() const override;
    // The module's output has no sensor to lose.
    void checkLost() override;
};
