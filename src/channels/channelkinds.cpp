/*
 * Generates the bodies of the measuring channel kinds from the table in the header and registers
 * factories that make the objects. The macro below turns one table row into a destructor, the type
 * key and the plain getters, so two kinds differ here only in their row's values;
 * LightPowerChannel also gets an empty loss check. The factories are separate lines: a new row
 * needs its class in the header and a factory of its own as well.
 */
#include "channels/channelkinds.h"

#include "model/ibaseobjectfactory.h"

// The members of every kind from its row of the table; an empty unit reads as the null text
// (no unit at all).
#define VELTO_DEFINE_CHANNEL_KIND(Class, TypeKey, Unit, KindKey, Caption, TypeCode)                \
    Class::~Class() = default;                                                                     \
    const QString &Class::staticTypeName()                                                         \
    {                                                                                              \
        static const QString key = QStringLiteral(TypeKey);                                        \
        return key;                                                                                \
    }                                                                                              \
    const QString &Class::getTypeName() const                                                      \
    {                                                                                              \
        return staticTypeName();                                                                   \
    }                                                                                              \
    QString Class::getUnit() const                                                                 \
    {                                                                                              \
        return sizeof(Unit) > 1 ? QString(QStringLiteral(Unit)) : QString();                       \
    }                                                                                              \
    QString Class::getKindKey() const                                                              \
    {                                                                                              \
        return QStringLiteral(KindKey);                                                            \
    }                                                                                              \
    QString Class::getKindCaption() const                                                          \
    {                                                                                              \
        return QStringLiteral(Caption);                                                            \
    }                                                                                              \
    int Class::getTypeCode() const                                                                 \
    {                                                                                              \
        return TypeCode;                                                                           \
    }
// An empty unit literal has sizeof 1, its terminating zero alone, so getUnit gives a null string;
// " %" has sizeof 3 and is returned. The static key in staticTypeName is built on the first call,
// so it is ready even while other static objects are being built. Type codes repeat: 9 stands in
// three rows, so a code alone does not tell the kind.
VELTO_CHANNEL_KINDS(VELTO_DEFINE_CHANNEL_KIND)
#undef VELTO_DEFINE_CHANNEL_KIND

void LightPowerChannel::checkLost() { }

// Registered while the program's static objects are built, in this order.
static NewObjectFactory<TemperatureChannel> __TemperatureChannelFactory;
static NewObjectFactory<HumidityChannel> __HumidityChannelFactory;
static NewObjectFactory<PressureChannel> __PressureChannelFactory;
static NewObjectFactory<ConcentrationChannel> __ConcentrationChannelFactory;
// Kind key, unit and type code equal those of TemperatureChannel; only the type key and the
// caption tell the two apart.
static NewObjectFactory<VirtualChannel> __VirtualChannelFactory;
// The base class gets a factory too, for channels that belong to none of the kinds in the table.
static NewObjectFactory<IChannel> __OtherChannelFactory;
static NewObjectFactory<LightPowerChannel> __LightPowerChannelFactory;
