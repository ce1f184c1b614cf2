#include "channels/channelkinds.h"

#include "model/ibaseobjectfactory.h"

TemperatureChannel::~TemperatureChannel() = default;

const QString &TemperatureChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_temperature");
    return key;
}

const QString &TemperatureChannel::getTypeName() const
{
    return staticTypeName();
}

QString TemperatureChannel::getUnit() const
{
    return QStringLiteral(" °C");
}

QString TemperatureChannel::getKindKey() const
{
    return QStringLiteral("temperature");
}

QString TemperatureChannel::getKindCaption() const
{
    return QStringLiteral("Температура");
}

int TemperatureChannel::getTypeCode() const
{
    return 7;
}

HumidityChannel::~HumidityChannel() = default;

const QString &HumidityChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_humidity");
    return key;
}

const QString &HumidityChannel::getTypeName() const
{
    return staticTypeName();
}

QString HumidityChannel::getUnit() const
{
    return QStringLiteral(" %");
}

QString HumidityChannel::getKindKey() const
{
    return QStringLiteral("humidity");
}

QString HumidityChannel::getKindCaption() const
{
    return QStringLiteral("Влажность");
}

int HumidityChannel::getTypeCode() const
{
    return 8;
}

PressureChannel::~PressureChannel() = default;

const QString &PressureChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_pressure");
    return key;
}

const QString &PressureChannel::getTypeName() const
{
    return staticTypeName();
}

QString PressureChannel::getUnit() const
{
    return QString();
}

QString PressureChannel::getKindKey() const
{
    return QStringLiteral("pressure");
}

QString PressureChannel::getKindCaption() const
{
    return QStringLiteral("Давление");
}

int PressureChannel::getTypeCode() const
{
    return 9;
}

ConcentrationChannel::~ConcentrationChannel() = default;

const QString &ConcentrationChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_concentr");
    return key;
}

const QString &ConcentrationChannel::getTypeName() const
{
    return staticTypeName();
}

QString ConcentrationChannel::getUnit() const
{
    return QString();
}

QString ConcentrationChannel::getKindKey() const
{
    return QStringLiteral("concentr");
}

QString ConcentrationChannel::getKindCaption() const
{
    return QStringLiteral("Концентрация");
}

int ConcentrationChannel::getTypeCode() const
{
    return 9;
}

VirtualChannel::~VirtualChannel() = default;

const QString &VirtualChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_virtual");
    return key;
}

const QString &VirtualChannel::getTypeName() const
{
    return staticTypeName();
}

QString VirtualChannel::getUnit() const
{
    return QStringLiteral(" °C");
}

QString VirtualChannel::getKindKey() const
{
    return QStringLiteral("temperature");
}

QString VirtualChannel::getKindCaption() const
{
    return QStringLiteral("Точка инея/росы");
}

int VirtualChannel::getTypeCode() const
{
    return 7;
}

LightPowerChannel::~LightPowerChannel() = default;

const QString &LightPowerChannel::staticTypeName()
{
    static const QString key = QStringLiteral("LightPowerChannel");
    return key;
}

const QString &LightPowerChannel::getTypeName() const
{
    return staticTypeName();
}

QString LightPowerChannel::getUnit() const
{
    return QStringLiteral(" %");
}

QString LightPowerChannel::getKindKey() const
{
    return QStringLiteral("light_power");
}

QString LightPowerChannel::getKindCaption() const
{
    return QStringLiteral("Освещенность");
}

int LightPowerChannel::getTypeCode() const
{
    return 9;
}

void LightPowerChannel::checkLost() { }

// Registered while the program's static objects are built, in this order.
static NewObjectFactory<TemperatureChannel> __TemperatureChannelFactory;
static NewObjectFactory<HumidityChannel> __HumidityChannelFactory;
static NewObjectFactory<PressureChannel> __PressureChannelFactory;
static NewObjectFactory<ConcentrationChannel> __ConcentrationChannelFactory;
static NewObjectFactory<VirtualChannel> __VirtualChannelFactory;
static NewObjectFactory<IChannel> __OtherChannelFactory;
static NewObjectFactory<LightPowerChannel> __LightPowerChannelFactory;
