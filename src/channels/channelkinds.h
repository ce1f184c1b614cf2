#pragma once

#include "channels/ichannel.h"

// The measuring kinds: each says what it measures and how its value reads; all behaviour
// lives in IChannel.
//
// One row per kind: X(Class, type key, unit, kind key, caption, type code). The type key is
// the stored object type (objects.objectType); the unit follows the value in its text (an
// empty unit is no unit); the kind key and caption name what is measured. VirtualChannel is
// the computed dew or frost point and reads like a temperature; LightPowerChannel is the
// output power of the light-control module.
// clang-format off
#define VELTO_CHANNEL_KINDS(X) \
    X(TemperatureChannel, "channel_temperature", " °C", "temperature", "Температура", 7) \
    X(HumidityChannel, "channel_humidity", " %", "humidity", "Влажность", 8) \
    X(PressureChannel, "channel_pressure", "", "pressure", "Давление", 9) \
    X(ConcentrationChannel, "channel_concentr", "", "concentr", "Концентрация", 9) \
    X(VirtualChannel, "channel_virtual", " °C", "temperature", "Точка инея/росы", 7) \
    X(LightPowerChannel, "LightPowerChannel", " %", "light_power", "Освещенность", 9)
// clang-format on

// What every kind declares; the bodies come from the table (channelkinds.cpp).
#define VELTO_CHANNEL_KIND_MEMBERS(Class)                                                          \
public:                                                                                            \
    ~Class() override;                                                                             \
    static const QString &staticTypeName();                                                        \
    const QString &getTypeName() const override;                                                   \
    QString getUnit() const override;                                                              \
    QString getKindKey() const override;                                                           \
    QString getKindCaption() const override;                                                       \
    int getTypeCode() const override;

class TemperatureChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(TemperatureChannel)
};

class HumidityChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(HumidityChannel)
};

class PressureChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(PressureChannel)
};

class ConcentrationChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(ConcentrationChannel)
};

// The computed dew or frost point: reads like a temperature.
class VirtualChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(VirtualChannel)
};

// The output power of the light-control module.
class LightPowerChannel : public IChannel
{
    Q_OBJECT
    VELTO_CHANNEL_KIND_MEMBERS(LightPowerChannel)
    // The module's output has no sensor to lose.
    void checkLost() override;
};
