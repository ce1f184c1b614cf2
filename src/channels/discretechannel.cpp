/*
 * Implements the discrete channel, from raw device bits to events, display state and icons.
 * convertValue turns the bits into a state code, processValueEvents raises or drops the three own
 * events by that code, and getDisplayState picks the worst type among the raised ones. Icons are
 * addressed by state index, not by code, and come either from the channel's own five files or from
 * default pictures, each held by a static factory. Two factories make the channels, one for each
 * of the two type keys.
 */
#include "channels/discretechannel.h"

#include "base/debuglog.h"
#include "channels/channelwindows.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/objectfactoryregistry.h"
#include "polling/idevice.h"

#include <QJsonObject>
#include <QPointer>

// The default pictures are compiled into the library; a static library needs its
// resources registered by hand before the first use.
static void initDefaultIconResources()
{
    // This function stays outside any namespace because Q_INIT_RESOURCE must be used at global
    // scope.
    static bool done = false;
    if (done)
        return;
    done = true;
    Q_INIT_RESOURCE(icons);
}

namespace {
const QString &schemeIconItemKey()
{
    static const QString key = QStringLiteral("scheme_item_icon");
    return key;
}
} // namespace

DiscreteChannel::DiscreteChannel()
{
    addParam(&iconLostID);
    addParam(&iconOffID);
    addParam(&iconOnID);
    addParam(&iconFixedOffID);
    addParam(&iconFixedOnID);
    // No default event: a new discrete event stays off until its type is chosen.
    addParam(&activeEvent);
    // The event handed over is the value inside the parameter itself, not a separate object, and
    // its key is the parameter's name.
    addEvent(&activeEvent.value, activeEvent.getName());
    addParam(&passiveEvent);
    addEvent(&passiveEvent.value, passiveEvent.getName());
    addParam(&fixEvent);
    addEvent(&fixEvent.value, fixEvent.getName());
}

DiscreteChannel::~DiscreteChannel()
{
    // The scheme items look channels up in the registry: no entry may outlive its channel.
    QMap<int, IChannelIcon *> &registry = IChannelIcon::iconChannels();
    // Searches by pointer rather than by getId(), so an entry is found whatever id it was filed
    // under. The cast matters: the map holds addresses of the IChannelIcon part, which differ from
    // that of the whole channel. erase() already returns the next position, hence the step only in
    // the else branch.
    for (auto it = registry.begin(); it != registry.end();) {
        if (it.value() == static_cast<IChannelIcon *>(this))
            it = registry.erase(it);
        else
            ++it;
    }
}

const QString &DiscreteChannel::staticTypeName()
{
    static const QString key = QStringLiteral("channel_discrete");
    return key;
}

const QString &DiscreteChannel::secondTypeName()
{
    static const QString key = QStringLiteral("channel_discrete2");
    return key;
}

const QString &DiscreteChannel::getTypeName() const
{
    return staticTypeName();
}

QString DiscreteChannel::getKindKey() const
{
    return QStringLiteral("discrete");
}

QString DiscreteChannel::getKindCaption() const
{
    return QStringLiteral("Дискретный");
}

int DiscreteChannel::getTypeCode() const
{
    return 2;
}

void DiscreteChannel::addToTypeList()
{
    IChannel::addToTypeList();
    // Filed under the id the channel has now; insert replaces an entry that already uses that id.
    IChannelIcon::iconChannels().insert(getId(), this);
}

void DiscreteChannel::removeFromTypeList()
{
    IChannel::removeFromTypeList();
    IChannelIcon::iconChannels().remove(getId());
}

IBaseDialog *DiscreteChannel::getDialog()
{
    return channelDialog(QStringLiteral("discreteChannel"), this);
}

QString DiscreteChannel::stateValueText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("н/а");
    case 1:
        return QStringLiteral("а");
    case 2:
        return QStringLiteral("ф");
    case 3:
        return QStringLiteral("ф+а");
    default:
        return QStringLiteral("---");
    }
}

QString DiscreteChannel::getValueText(int) const
{
    return stateValueText(value);
}

int DiscreteChannel::convertValue(int rawValue)
{
    // Must come before the bit work: -32768 has its three lowest bits clear, so it would decode as
    // 0, not active, and reset the latching flag.
    if (rawValue == noValue)
        return noValue;
    // A latching input reports bit 1; it is kept as 2, not as 1.
    const int latching = rawValue & 2;
    if (latching != fixedButton.value)
        fixedButton.setValue(latching);
    // Bit 0 is the active state and bit 2 the fixed state, moved down to weight 2. Raw 7 gives 1 *
    // 2 + 1 = 3 with fixedButton 2; raw 3 gives 1, also with fixedButton 2; raw 4 gives 2 with
    // fixedButton 0.
    return ((rawValue >> 2) & 1) * 2 + (rawValue & 1);
}

void DiscreteChannel::processValueEvents(double x)
{
    // A switched-off device reports nothing that holds; neither does the absence of a value.
    IDevice *d = getDevice();
    // A channel without a device counts as valid. When this is false all three events are set
    // inactive below. Otherwise passive and active exclude each other while fixed comes on top: 3
    // raises active and fixed, 2 raises passive and fixed.
    const bool valid = (!d || d->getState() != 0) && x != double(noValue);
    const bool passive = valid && (x == 0.0 || x == 2.0);
    const bool active = valid && (x == 1.0 || x == 3.0);
    const bool fixed = valid && (x == 2.0 || x == 3.0);
    passiveEvent.value.setActive(passive, QJsonObject(), 0);
    activeEvent.value.setActive(active, QJsonObject(), 0);
    fixEvent.value.setActive(fixed, QJsonObject(), 0);
}

int DiscreteChannel::getDisplayState()
{
    // Results are 0 off, 1 normal, 2 warning, 3 error, 4 lost. Off wins over lost, and both win
    // over the events.
    int result = 1;
    if (state.value == 0) {
        result = 0;
    } else if (lostFlag) {
        result = 4;
    } else {
        // Only the three discrete events count, by their own type.
        for (const VeltoEvent *event : {&activeEvent.value, &passiveEvent.value, &fixEvent.value}) {
            if (!VeltoEvent::isRaisedState(event->getState()))
                continue;
            if (event->getType() == VeltoEvent::TypeError) {
                // An error is the worst result, so the search can stop; a warning must let it go
                // on, since a later event may still be an error.
                result = 3;
                break;
            }
            if (event->getType() == VeltoEvent::TypeWarning)
                result = 2;
        }
    }
    // Asking for the state also stores it in the runtime parameter, so this call is not a pure
    // read.
    curState.setValue(result);
    return result;
}

void DiscreteChannel::setRangeFromDevice(int, int) { }

bool DiscreteChannel::isFixedButton() const
{
    return fixedButton.value != 0;
}

QList<SchemeItemModel *> DiscreteChannel::createSchemeItems()
{
    QList<SchemeItemModel *> items = IChannel::createSchemeItems();
    // Whatever fails from here on, the items made by the base class are still returned.
    if (!hasApplicationHooks() || !objectFactoryRegistry()->hasFactory(schemeIconItemKey())) {
        writeDebugLog(QStringLiteral("No scheme item type ") + schemeIconItemKey()
                          + QStringLiteral(" for discrete channel %1").arg(getId()),
                      DebugLogs::error(), 0);
        return items;
    }
    SchemeItemModel *item = makeChannelSchemeItem(schemeIconItemKey(), this);
    if (!item) {
        writeDebugLog(QStringLiteral("Scheme item type ") + schemeIconItemKey()
                          + QStringLiteral(" is not a scheme item"),
                      DebugLogs::error(), 0);
        return items;
    }
    items.append(item);
    return items;
}

// Replaces the base version without calling it; of the inherited events only the lost event is
// rebuilt. The three own events are overwritten on each call.
void DiscreteChannel::updateEvents()
{
    // The events are rebuilt from the message texts that older versions kept.
    activeEvent.setValue(
        VeltoEvent(discreteActiveMessageType.value, discreteActiveMessage.value, QString()));
    passiveEvent.setValue(
        VeltoEvent(discretePassiveMessageType.value, discretePassiveMessage.value, QString()));
    fixEvent.setValue(
        VeltoEvent(discreteFixedMessageType.value, discreteFixedMessage.value, QString()));
    rebuildLostEvent();
}

DBParamByType<int> &DiscreteChannel::iconParamOf(int stateIndex)
{
    switch (stateIndex) {
    case StateOff:
        return iconOffID;
    case StateOn:
        return iconOnID;
    case StateFixedOff:
        return iconFixedOffID;
    case StateFixedOn:
        return iconFixedOnID;
    // StateLost and any index out of range end here, so the returned reference always names a real
    // member.
    default:
        return iconLostID;
    }
}

VeltoFile *DiscreteChannel::getIconOfState(int stateIndex)
{
    __DiscreteChannelDefaultIconFactory *factory
        = __DiscreteChannelDefaultIconFactory::ofState(stateIndex);
    // Turns away indexes outside 0..4 before iconParamOf could treat them as the lost state.
    if (!factory)
        return nullptr;
    // Worked out in every case, so the default pictures are stored on first use.
    VeltoFile *defaultIcon = factory->getIconFile();
    // The lost icon alone decides whether the channel has its own set. With iconLostID 0 and
    // iconOnID 12 the default picture is still shown for the active state.
    if (iconLostID.value <= 0)
        return defaultIcon;
    // The channel's own set: a missing file shows nothing rather than a default picture.
    auto *file = qobject_cast<VeltoFile *>(
        VeltoFile::getFileList().getContainerById(iconParamOf(stateIndex).value));
    if (!file)
        return nullptr;
    // Loading is only requested here; the file is returned at once and may not be loaded yet.
    if (!file->isLoaded())
        file->requestLoad();
    return file;
}

VeltoFile *DiscreteChannel::getStateIcon()
{
    // State codes and state indexes differ by one because index 0 is the lost state: code 2
    // becomes StateFixedOff, which is 3.
    switch (value) {
    case noValue:
        return getIconOfState(StateLost);
    case 0:
        return getIconOfState(StateOff);
    case 1:
        return getIconOfState(StateOn);
    case 2:
        return getIconOfState(StateFixedOff);
    case 3:
        return getIconOfState(StateFixedOn);
    default:
        // An unknown code shows the lost picture, whatever the channel's own set.
        return __DiscreteChannelDefaultIconFactory::ofState(StateLost)->getIconFile();
    }
}

QStringList DiscreteChannel::getStateNames() const
{
    // The order must follow StateIndex, as the icon lists do.
    return {QStringLiteral("Потеря"), QStringLiteral("Не активен"), QStringLiteral("Активен"),
            QStringLiteral("Не активен + фиксация"), QStringLiteral("Активен + фиксация")};
}

QList<VeltoFile *> DiscreteChannel::getStateIcons()
{
    QList<VeltoFile *> icons;
    // The list has StateCount entries in index order; a state whose own file is missing leaves a
    // null in its place.
    for (int i = 0; i < StateCount; ++i)
        icons.append(getIconOfState(i));
    return icons;
}

int DiscreteChannel::setStateIcons(const QList<VeltoFile *> &icons)
{
    if (icons.size() < StateCount)
        return icons.size();
    // The whole set is checked before the first store, so a refused set leaves the old icons
    // untouched. Files beyond the fifth are ignored.
    for (int i = 0; i < StateCount; ++i) {
        if (!icons.at(i)) {
            // A hole in the set would leave a state pointing at nothing by accident.
            writeDebugLog(QStringLiteral("Icon set of discrete channel %1 refused: no file for "
                                         "state %2")
                              .arg(getId())
                              .arg(i),
                          DebugLogs::error(), 0);
            return 0;
        }
    }
    int result = 0;
    for (int i = 0; i < StateCount; ++i)
        result = iconParamOf(i).setValue(icons.at(i)->getId());
    return result;
}

__DiscreteChannelDefaultIconFactory::__DiscreteChannelDefaultIconFactory(
    const QString &typeName, const QString &resourcePath)
    : typeName(typeName), resourcePath(resourcePath)
{
    // The type name is already set when the body runs, so getTypeName() gives the right key during
    // registration.
    registerObjectFactory(this);
}

IDBParamContainer *__DiscreteChannelDefaultIconFactory::create()
{
    // The object is made once and kept, so repeated calls hand the same pointer to
    // singleInstanceObject.
    if (!icon)
        icon = new __DiscreteChannelDefaultIcon(typeName);
    return singleInstanceObject(icon);
}

VeltoFile *__DiscreteChannelDefaultIconFactory::getIconFile()
{
    // An icon object that could not be registered yet goes through newFile again.
    if (icon && icon->getId() > 0) {
        if (!icon->isLoaded())
            icon->requestLoad();
        return icon;
    }
    // The resources have to be registered before newFile is given the ":/ico" path.
    initDefaultIconResources();
    return VeltoFile::newFile(resourcePath, typeName);
}

namespace {
// Made while the program's static objects are built, in this order.
__DiscreteChannelDefaultIconFactory defaultIconFactories[DiscreteChannel::StateCount] = {
    {QStringLiteral("DiscrDefIconLost"), QStringLiteral(":/ico/icons/DiscreteLost.png")},
    {QStringLiteral("DiscrDefIconOff"), QStringLiteral(":/ico/icons/DiscreteOff.png")},
    {QStringLiteral("DiscrDefIconOn"), QStringLiteral(":/ico/icons/DiscreteOn.png")},
    {QStringLiteral("DiscrDefIconFixOff"), QStringLiteral(":/ico/icons/DiscreteFixedOff.png")},
    {QStringLiteral("DiscrDefIconFixOn"), QStringLiteral(":/ico/icons/DiscreteFixedOn.png")},
};

// Makes discrete channels under the second key; they report the first one.
class Discrete2ChannelFactory : public IBaseObjectFactory
{
public:
    Discrete2ChannelFactory() { registerObjectFactory(this); }
    IDBParamContainer *create() override { return new DiscreteChannel(); }
    const QString &getTypeName() const override { return DiscreteChannel::secondTypeName(); }
};
} // namespace

__DiscreteChannelDefaultIconFactory *__DiscreteChannelDefaultIconFactory::ofState(int stateIndex)
{
    if (stateIndex < 0 || stateIndex >= DiscreteChannel::StateCount)
        return nullptr;
    // Points into the static array, so the caller must not delete it.
    return &defaultIconFactories[stateIndex];
}

// Static objects of one file are built in the order of their definitions, so these two follow the
// five icon factories above.
static NewObjectFactory<DiscreteChannel> __DiscreteChannelFactory;
static Discrete2ChannelFactory __Discrete2ChannelFactory;
