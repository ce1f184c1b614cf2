/*
 * Keeps the state and channels of one device. Channels are held twice: in a vector of guarded
 * pointers, where the position is the channel's place, and in a container list searched by id;
 * setChannel() and removeChannel() change both, as do their virtual counterparts. setChannels()
 * and setVirtualChannels() bring the lists in line with what the device reported, detaching first,
 * then adding, then flagging orphans for removal. updated() records an answer and checkLost()
 * compares its age with the allowed time, which together move the state between 1 (on) and 2
 * (lost). Changes to the channels end in scheduleChanged().
 */
#include "polling/idevice.h"

#include "base/clockseconds.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/eventlevelsetup.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"

#include <QJsonObject>

namespace {

// Seconds since 1970 as the device keeps its answer times: a 32-bit unsigned time value.
// Asked before every request and after every answer: read without the local-time conversion
// of a QDateTime, which would cost more than the rest of the request's own work.
qint64 nowSeconds()
{
    // The value is cut to 32 unsigned bits and then widened to a signed type, so that differences
    // between two times can go negative.
    return qint64(quint32(clockSecondsNow()));
}

// These numbers are used throughout the class: 0 is off, 1 is on and 2 is connection lost. Another
// value gets a text of its own, not an empty one.
QString stateText(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("Выключен");
    case 1:
        return QStringLiteral("Включен");
    case 2:
        return QStringLiteral("Потеря связи");
    default:
        return QStringLiteral("Неизвестное состояние");
    }
}

} // namespace

IDevice::IDevice()
{
    // Parameters are registered by address and are members of the device, so the device must stay
    // where it is in memory.
    addParam(&name);
    addParam(&state);
    addParam(&lostTime);
    addParam(&lostEventType);
    addParam(&lostMessage);
    addParam(&lostEvent);
    addParam(&fwWersion);
    addParam(&showAkbLevel);
    addEvent(&lostEvent.value, lostEvent.getName());
    lostEvent.value.setDefaultEvent(&EventLevelSetup::instance()->lostDeviceEvent.value);
    // Removal runs from the event loop, after the code that asked for it has returned.
    connect(this, &IDevice::sigRemoveDevice, this, &IDevice::slRemoveDevice,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Starts the answer clock, so that a new device has its full lost time before checkLost() can
    // report it.
    updated();
}

IDevice::~IDevice() = default;

const QString &IDevice::sensorDeviceTypeKey()
{
    static const QString key = QStringLiteral("device");
    return key;
}

const QString &IDevice::rfDeviceTypeKey()
{
    static const QString key = QStringLiteral("deviceRf");
    return key;
}

DBParamContainerListType<IDevice> *IDevice::getDeviceList()
{
    // Created at the first call and never deleted, so it stays usable while other static objects
    // are being destroyed at exit.
    static DBParamContainerListType<IDevice> *list = new DBParamContainerListType<IDevice>();
    return list;
}

IDevice *IDevice::findDevice(int id)
{
    // Id 0 stands for no device; takeOverChannel() relies on the same meaning.
    if (id == 0)
        return nullptr;
    return getDeviceList()->getById(id);
}

DBParamContainerList *IDevice::typeList()
{
    return getDeviceList();
}

bool IDevice::isActive() const
{
    // A device whose connection is lost (state 2) counts as active; only one switched off does
    // not.
    return getState() != 0;
}

int IDevice::getState() const
{
    return state.value;
}

QString IDevice::getStateText() const
{
    return stateText(getState());
}

void IDevice::setState(int newState)
{
    // Stores the state without a journal entry; switchOn() and switchOff() are the variants that
    // log the change.
    state.setValue(newState);
}

void IDevice::paramChanged(IDBParam *param)
{
    // Parameters are told apart by address. Reaching 1, whether from off or from lost, makes the
    // main channels check their values again; the channels in virtualChannels are not visited.
    if (param == &state && state.value == 1)
        forEachChannel([](IChannel *channel) { channel->checkValue(); });
}

const QString &IDevice::getCaption() const
{
    return name.value;
}

void IDevice::afterDelete() { }

void IDevice::setOrder(int) { }

int IDevice::getOrder() const
{
    // The base class keeps no order: setOrder() ignores its argument and this answers -1.
    return -1;
}

void IDevice::updateEvents()
{
    // The event is built from its stored type and message. paramChanged() does not do this when
    // one of them changes, so the caller has to.
    const VeltoEvent rebuilt(lostEventType.value, lostMessage.value, QString());
    lostEvent.setValue(rebuilt);
}

void IDevice::setName(const QString &text)
{
    name.setValueByUser(text);
}

namespace {

// Positions are kept: an empty place, or one whose channel was deleted, comes out as null, and
// callers have to test for it. The result is a copy, so the device's vectors may change while a
// caller walks it.
QList<IChannel *> unguarded(const QList<QPointer<IChannel>> &places)
{
    QList<IChannel *> result;
    result.reserve(places.size());
    for (const QPointer<IChannel> &channel : places)
        result.append(channel.data());
    return result;
}

IChannel *placeAt(const QList<QPointer<IChannel>> &places, int index)
{
    return index >= 0 && index < places.size() ? places.at(index).data() : nullptr;
}

IChannel *firstWithId(const QList<QPointer<IChannel>> &places, int id)
{
    // A negative id finds nothing, even if a channel happens to carry that id; 0 is searched for
    // like other ids.
    if (id < 0)
        return nullptr;
    for (const QPointer<IChannel> &channel : places) {
        if (channel && channel->getId() == id)
            return channel.data();
    }
    return nullptr;
}

void putAt(QList<QPointer<IChannel>> &places, IChannel *channel, int index)
{
    // Missing places are filled with null: index 3 in an empty vector gives four places, three of
    // them empty. The index must not be negative. A channel already at the place is overwritten
    // without being detached.
    while (places.size() < index + 1)
        places.append(QPointer<IChannel>());
    places[index] = channel;
}

bool takeOut(QList<QPointer<IChannel>> &places, IChannel *channel)
{
    bool found = false;
    for (QPointer<IChannel> &place : places) {
        if (place == channel) {
            // The place is emptied, not erased, so the channels behind it keep their index. The
            // walk goes on after a hit because a channel may stand at more than one place.
            place = nullptr;
            found = true;
        }
    }
    return found;
}

// A reported channel and a listed one stand for the same sensor channel: the same sensor,
// the same kind and the same of the sensor's two channels.
bool sameSensorChannel(IChannel *a, IChannel *b)
{
    // The order of arguments matters: the reported channel comes first and gives its channel
    // index, the listed one comes second and gives its sub-channel. Only the lowest bit counts, so
    // a reported index 5 matches sub-channel 1 and index 4 matches sub-channel 0.
    return a->getSensorIdStr() == b->getSensorIdStr() && a->getKindKey() == b->getKindKey()
        && (a->getChannelIndex() & 1) == (b->getSubChannel() & 1);
}

bool anyMatch(const QList<IChannel *> &channels, IChannel *channel)
{
    for (IChannel *other : channels) {
        // The reported list may contain nulls, as getChannels() produces them for empty places.
        if (other && sameSensorChannel(other, channel))
            return true;
    }
    return false;
}

void detach(IChannel *channel)
{
    // The channel keeps its index while it loses its device.
    channel->setDevice(nullptr, channel->getChannelIndex());
}

// The reported channels that stand for no channel of the list, each once, in report order.
QList<IChannel *> unlisted(const DBParamContainerListType<IChannel> &list,
                           const QList<IChannel *> &reported)
{
    QList<IChannel *> result;
    for (IChannel *channel : reported) {
        // Catches the same object reported twice; the comparison with the list below is by sensor
        // channel instead.
        if (!channel || result.contains(channel))
            continue;
        if (!list.findIfType(
                [channel](IChannel *other) { return sameSensorChannel(channel, other); }))
            result.append(channel);
    }
    return result;
}

// Files a reported channel one past its channel index and attaches the listed object of its
// id to the device; the listed object, null when the list took none under that id.
IChannel *listAndBind(DBParamContainerListType<IChannel> &list, IChannel *channel, IDevice *device)
{
    const int index = channel->getChannelIndex();
    list.addContainer(channel, index + 1);
    // What gets bound is the object the list holds under this id, so callers have to go on with
    // the returned pointer and not with the reported one.
    IChannel *listed = list.getById(channel->getId());
    if (!listed)
        return nullptr;
    listed->rebindDevice(device);
    listed->setDevice(device, index);
    return listed;
}

void orderByChannelIndex(DBParamContainerListType<IChannel> &list)
{
    // Sets the order to the bare channel index, while listAndBind() files one past it: a channel
    // with index 3 is filed at 4 and ends with order 3.
    list.forEachType(
        [&list](IChannel *channel) { list.setOrder(channel, channel->getChannelIndex()); });
}

} // namespace

QList<IChannel *> IDevice::getChannels() const
{
    return unguarded(mainChannels);
}

QList<IChannel *> IDevice::getVirtualChannels() const
{
    return unguarded(virtualChannels);
}

DBParamContainerListType<IChannel> *IDevice::getChannelList()
{
    return &mainChannelList;
}

DBParamContainerListType<IChannel> *IDevice::getVirtualChannelList()
{
    return &virtualChannelList;
}

IChannel *IDevice::getChannel(int index) const
{
    return placeAt(mainChannels, index);
}

IChannel *IDevice::getVirtualChannel(int index) const
{
    return placeAt(virtualChannels, index);
}

IChannel *IDevice::findChannelById(int id) const
{
    return firstWithId(mainChannels, id);
}

IChannel *IDevice::findVirtualChannelById(int id) const
{
    return firstWithId(virtualChannels, id);
}

void IDevice::setChannel(IChannel *channel, int index)
{
    // Virtual channels are turned away here and belong to setVirtualChannel().
    if (index < 0 || !channel || channel->getIsVirtual())
        return;
    putAt(mainChannels, channel, index);
    // A channel of type VirtualChannel that does not report itself as virtual still gets its place
    // in mainChannels, but is filed in the virtual list.
    if (channel->getTypeName() == VirtualChannel::staticTypeName())
        virtualChannelList.addContainer(channel, index);
    else
        mainChannelList.addContainer(channel, index);
    scheduleChanged();
}

void IDevice::setVirtualChannel(IChannel *channel, int index)
{
    if (index < 0)
        return;
    // Null is allowed, unlike in setChannel(): it empties the place and leaves the container list
    // as it is.
    putAt(virtualChannels, channel, index);
    if (channel)
        virtualChannelList.addContainer(channel, index);
    scheduleChanged();
}

void IDevice::removeChannel(IChannel *channel)
{
    if (!channel)
        return;
    // Takes the channel out of both stores but leaves its own link to the device alone;
    // setChannels() calls detach() beforehand for that.
    takeOut(mainChannels, channel);
    mainChannelList.removeById(channel->getId());
    scheduleChanged();
}

void IDevice::removeVirtualChannel(IChannel *channel)
{
    if (!channel)
        return;
    takeOut(virtualChannels, channel);
    virtualChannelList.removeById(channel->getId());
    scheduleChanged();
}

void IDevice::takeOverChannel(IChannel *channel, const QString &serial)
{
    if (!channel)
        return;
    IDevice *previous = channel->getDevice();
    // The channel may know its device only by id, without a pointer to it. The id then serves to
    // look the device up, and it is kept for the journal even when no such device is found.
    const int previousId = previous ? previous->getId() : channel->getDeviceId();
    if (!previous)
        previous = findDevice(previousId);
    // Both the pointer and the id are compared, so a channel that already belongs here is neither
    // released nor journalled.
    if (previous == this || previousId == getId())
        return;
    // Only releases the channel; attaching it to this device is left to the caller. With a
    // previous id of 0 there was no owner, so nothing is journalled.
    channel->releaseDevice();
    if (previousId == 0)
        return;
    journalTakeOver(serial, previousId, previous ? previous->getCaption() : QString());
}

void IDevice::journalTakeOver(const QString &serial, int previousId, const QString &previousName)
{
    writeDebugLogByType(QStringLiteral("Sensor ") + serial + QStringLiteral(" taken over from device ")
                            + QString::number(previousId) + QStringLiteral(" '") + previousName
                            + QStringLiteral("' by device ") + QString::number(getId())
                            + QStringLiteral(" '") + getCaption() + QLatin1Char('\''),
                        4, 0);
    QJsonObject args;
    // The keys must match the placeholders of the message below. An owner that could not be found
    // leaves FromName empty, and FromId still identifies it.
    args.insert(QStringLiteral("Serial"), serial);
    args.insert(QStringLiteral("FromName"), previousName);
    args.insert(QStringLiteral("FromId"), previousId);
    args.insert(QStringLiteral("ToName"), getCaption());
    args.insert(QStringLiteral("ToId"), getId());
    logProcessor.addLog(getId(),
                        QStringLiteral("Датчик %{Serial}% передан от устройства '%{FromName}%' "
                                       "(id: %{FromId}%) устройству '%{ToName}%' (id: %{ToId}%)"),
                        args, nullptr, QString(), nullptr);
}

void IDevice::reportSensorIdConflict(VeltoEvent &event, IDevice *owner)
{
    // No owner means no conflict, so callers can pass the result of a search directly.
    if (!owner)
        return;
    const QString ownerId = QString::number(owner->getId());
    const QString ownerName = owner->getCaption();
    qCDebug(logCategoryCritical()).noquote()
        << QStringLiteral("Warning! Cross Serial number sensor!.\n This sensor use in other devices "
                          "(id: %1, name: '%2').\nPlease disconnect this sensor from devices.")
               .arg(ownerId, ownerName);
    writeDebugLogByType(QStringLiteral("Конфликт идентификаторов датчиков.\nЭтот датчик используется в "
                                       "другом устройстве (id: %1, название: '%2').\nОтключите его "
                                       "перед сохранением этого.")
                            .arg(ownerId, ownerName),
                        4, 0);
    QJsonObject args;
    args.insert(QStringLiteral("chName"), ownerName);
    args.insert(QStringLiteral("chId"), owner->getId());
    // Raised and cleared at once: the conflict is reported as a single occurrence, and the event
    // is left inactive afterwards.
    event.setActive(true, args, 0);
    event.setActive(false, QJsonObject(), 0);
}

void IDevice::forEachChannel(const std::function<void(IChannel *)> &fn) const
{
    // Walks the member itself, not a copy, so the function passed in must not add or remove
    // places. Code that may do so should loop over getChannels().
    for (const QPointer<IChannel> &channel : mainChannels) {
        if (channel)
            fn(channel.data());
    }
}

void IDevice::setChannels(const QList<IChannel *> &reported)
{
    bool changed = false;
    // Removal waits until the walk is over, because removeChannel() changes the list being walked.
    QList<int> removedIds;
    // The channels this call lets go; only these can become orphans here. Channels of other
    // devices, and channels not bound yet, are not this device's to delete.
    QList<QPointer<IChannel>> detached;
    mainChannelList.forEachType([&](IChannel *channel) {
        // A virtual channel found in the main list stays even when it was not reported; it goes
        // only as the linked channel of one that does.
        if (anyMatch(reported, channel) || channel->getIsVirtual())
            return;
        detach(channel);
        removedIds.append(channel->getId());
        detached.append(channel);
        changed = true;
        // A channel that goes takes its connected virtual channel along. The link is followed
        // directly, not through getConnectedVirtualChannel(), so it works while the dew point
        // setting is off.
        const int linkedId = channel->getIdVirtualChannelConnected();
        IChannel *linked = linkedId != 0 ? IChannel::getChannelList()->getById(linkedId) : nullptr;
        if (linked) {
            detach(linked);
            removedIds.append(linkedId);
            detached.append(linked);
        }
    });
    for (int id : qAsConst(removedIds))
        removeChannel(mainChannelList.getById(id));

    // Worked out after the removals, so a reported channel is compared only with the channels that
    // remain.
    const QList<IChannel *> added = unlisted(mainChannelList, reported);
    changed = changed || !added.isEmpty();
    for (IChannel *channel : added) {
        // The result can be null or still belong to another device, and both are left without a
        // place. The contains() test keeps a channel that already has its place from being filed a
        // second time.
        IChannel *listed = listAndBind(mainChannelList, channel, this);
        // An attached channel has its place in the device's vector one past its channel
        // index; a channel that stays with another device gets none.
        if (listed && listed->getDevice() == this && !mainChannels.contains(listed))
            setChannel(listed, channel->getChannelIndex() + 1);
    }

    for (const QPointer<IChannel> &channel : qAsConst(detached)) {
        // Checked after the additions: a detached channel that has found a device again is kept,
        // and the guarded pointer skips one already deleted.
        if (!channel || channel->getDevice())
            continue;
        // A virtual channel is flagged only when getIdVirtualDepT() and getIdVirtualDepH() are
        // both 0; one that still names either is kept. Other orphans are flagged without this
        // test.
        if (!channel->getIsVirtual()
            || (channel->getIdVirtualDepT() == 0 && channel->getIdVirtualDepH() == 0)) {
            channel->flagRemoved();
            changed = true;
        }
    }

    // Reporting the same channels again ends here, so a repeated poll neither reorders the list
    // nor schedules a change.
    if (!changed)
        return;
    orderByChannelIndex(mainChannelList);
    scheduleChanged();
}

void IDevice::setVirtualChannels(const QList<IChannel *> &reported)
{
    bool changed = false;
    QList<int> removedIds;
    QList<QPointer<IChannel>> detached;
    // Stricter than setChannels(): a channel that was not reported is let go without an exemption
    // for virtual ones, and no linked channel is followed.
    virtualChannelList.forEachType([&](IChannel *channel) {
        if (anyMatch(reported, channel))
            return;
        detach(channel);
        removedIds.append(channel->getId());
        detached.append(channel);
        changed = true;
    });
    for (int id : qAsConst(removedIds))
        removeVirtualChannel(virtualChannelList.getById(id));

    // The new channels are listed and bound below, but this method makes no setVirtualChannel()
    // call to give them a place in the vector.
    const QList<IChannel *> added = unlisted(virtualChannelList, reported);
    changed = changed || !added.isEmpty();
    for (IChannel *channel : added)
        listAndBind(virtualChannelList, channel, this);

    for (const QPointer<IChannel> &channel : qAsConst(detached)) {
        if (!channel || channel->getDevice())
            continue;
        // No dependency ids are consulted here; being without a device is enough.
        channel->flagRemoved();
        changed = true;
    }

    if (!changed)
        return;
    orderByChannelIndex(virtualChannelList);
    scheduleChanged();
}

void IDevice::removeDevice()
{
    // Channels are detached before the device is taken out of the application, so that they do not
    // go on naming it. They are not flagged as removed. The loop runs over a copy, since detaching
    // may alter the vectors.
    for (IChannel *channel : getChannels()) {
        if (channel)
            detach(channel);
    }
    for (IChannel *channel : getVirtualChannels()) {
        if (channel)
            detach(channel);
    }
    removeApplicationObject(this);
    scheduleChanged();
}

void IDevice::switchOn()
{
    if (state.value == 1)
        return;
    // The change is journalled only when setValue() returns 2; with another result the call leaves
    // no journal entry.
    if (state.setValue(1) == 2)
        state.logChange(stateText(0), stateText(1), nullptr, false);
}

void IDevice::switchOff()
{
    // A device already off is left alone, without a second journal entry; one in state 2 goes to
    // off as well.
    if (state.value == 0)
        return;
    if (state.setValue(0) == 2)
        state.logChange(stateText(1), stateText(0), nullptr, false);
}

void IDevice::setShowAkbLevel(bool on)
{
    showAkbLevel.setValueByUser(on);
}

bool IDevice::getShowAkbLevel() const
{
    return showAkbLevel.value;
}

int IDevice::getLostTime() const
{
    return lostTime.value;
}

void IDevice::setLostTime(int seconds)
{
    lostTime.setValueByUser(seconds);
}

void IDevice::checkLost()
{
    // A client workstation polls nothing: the serving workstation's state is the one shown.
    if (clientMode)
        return;
    // An answer in time clears the event only. The state returns from 2 to 1 in updated(), when
    // the answer is recorded.
    if (!isLostTimeout()) {
        lostEvent.value.setActive(false, QJsonObject(), 0);
        return;
    }
    // Written at each check for as long as the timeout lasts, because the test for state 2 comes
    // further down.
    writeDebugLogByType(QStringLiteral("Device ") + QString::number(getId()) + QStringLiteral("; ")
                            + getCaption() + QStringLiteral("; is lost."),
                        4, 0);
    lostEvent.value.setActive(true, QJsonObject(), 0);
    // The rest runs once per loss: later checks find state 2 and do not invalidate the channels
    // again.
    if (state.value == 2)
        return;
    state.setValue(2);
    // The values are invalid from now on, even when the state could not be stored.
    for (IChannel *channel : getChannels()) {
        if (channel)
            channel->setValue(0, false, 0);
    }
}

void IDevice::updated()
{
    lastAnswerTime = nowSeconds();
    // Only a lost device is brought back. One that is off stays off, so a late answer cannot
    // switch it on.
    if (state.value == 2)
        state.setValue(1);
}

bool IDevice::isLostTimeout() const
{
    // The limit itself still passes: with a lost time of 60 and an answer at 1000, the device is
    // in time at 1060 and lost at 1061. A clock set back gives a negative age, which does not
    // count as lost.
    return nowSeconds() - lastAnswerTime > qint64(lostTime.value);
}

QString IDevice::getInfo()
{
    return QStringLiteral("IDevice::getInfo()\n");
}

int IDevice::getMaxChannelCount() const
{
    // Counts places, empty ones included: a single channel at index 4 gives 5.
    return mainChannels.size();
}

bool IDevice::flagChannelSetupChanged(IChannel *)
{
    return false;
}

IChannel *IDevice::getConnectedVirtualChannel(IChannel *channel)
{
    if (!channel)
        return nullptr;
    GAppSettings *settings = GAppSettings::current();
    // Without settings, or with the dew point switched off, the connected channel is reported as
    // absent even though its id is still stored.
    if (!settings || settings->getDewPointIsEnable() == 0)
        return nullptr;
    const int id = channel->getIdVirtualChannelConnected();
    return id != 0 ? IChannel::getChannelList()->getById(id) : nullptr;
}

void IDevice::slRemoveDevice()
{
    removeDevice();
}
