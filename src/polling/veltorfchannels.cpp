// The wireless gateway's channels: found among the program's channels by the sensor they
// measure, brought back from the database when the operator deleted them, or made; the
// computed dew-point channel of a temperature and humidity node; the values and radio
// status of the nodes passed to them; and the sensors that another device already has.

#include "polling/veltorfdevice.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "channels/psychrometrics.h"
#include "db/objectstore.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/gappsettings.h"
#include "model/objectstoreload.h"
#include "polling/veltodevice.h"

#include <QJsonObject>
#include <QSet>

namespace {

// Raised: the state 1 (active) or 3 (active and acknowledged).
bool raised(const VeltoEvent &event)
{
    return event.getState() == 1 || event.getState() == 3;
}

// The function-local static is built at first use, so a finder can be set at any point of program
// start. Until setLostChannelFinder has run it is empty, and both channel lookups then take the
// lost id as 0 and go on to make a new channel.
VeltoRfDevice::LostChannelFinder &lostChannelFinder()
{
    static VeltoRfDevice::LostChannelFinder finder;
    return finder;
}

const QString temperatureKind = QStringLiteral("temperature");
const QString humidityKind = QStringLiteral("humidity");

// Searches the program-wide channel list rather than this gateway's own channels, which is how a
// sensor already held by another device comes to light. Gives null when there is no list.
IChannel *firstChannel(const std::function<bool(IChannel *)> &match)
{
    DBParamContainerListType<IChannel> *channels = IChannel::getChannelList();
    return channels ? channels->findIfType(match) : nullptr;
}

void logCannotCreate(const QString &serial)
{
    const QString text
        = QStringLiteral("Невозможно создать датчик с неопределенным типом и номером %1").arg(serial);
    qCDebug(logCategoryCritical()).noquote() << text;
    writeDebugLogByType(text, 4, 0);
}

// The channel sits where its device keeps it: found by id, at its index, in the vector
// place one past the index.
bool boundInPlace(IChannel *channel, int index)
{
    // All four conditions must hold. A channel with index 5 must be what its owner returns from
    // getChannel(6); if the node has moved in the table, the index test fails and
    // updateChannelsFromNodes attaches the channel anew.
    IDevice *owner = channel->getDevice();
    return owner && owner->findChannelById(channel->getId()) == channel
        && channel->getChannelIndex() == index && owner->getChannel(index + 1) == channel;
}

} // namespace

bool VeltoRfDevice::dewPointOn()
{
    return GAppSettings::instance()->getDewPointIsEnable() != 0;
}

IChannel *VeltoRfDevice::channelById(int id)
{
    DBParamContainerListType<IChannel> *channels = IChannel::getChannelList();
    // Id 0 stands for "no link" in the dew-point links, so an unlinked channel resolves to null
    // here without a search.
    return channels && id > 0 ? channels->getById(id) : nullptr;
}

void VeltoRfDevice::setLostChannelFinder(LostChannelFinder finder)
{
    lostChannelFinder() = std::move(finder);
}

// With binding to the node serial a channel is found again after the sensor on the node is
// exchanged, as long as its kind and position agree. Device kind 2 uses the sensor serial whatever
// the setting says.
QString VeltoRfDevice::channelKey(const SSensor &record) const
{
    if (bindToNodeSerial && getDeviceKind() != 2)
        return record.nodeSerial;
    return record.sensorSerial;
}

// A channel that is still loaded needs only its database record undeleted. Otherwise the record is
// undeleted first and then loaded, with a log line on each side of the load. Callers must expect
// null and then make a new channel.
IChannel *VeltoRfDevice::restoreLostChannel(int id, const QString &logWhat)
{
    if (channelById(id)) {
        undeleteObjectInDB(id);
    } else {
        writeDebugLog(QStringLiteral("Try") + logWhat + QStringLiteral(" start.."),
                      QStringLiteral("DB"), 0);
        undeleteObjectInDB(id);
        loadObjects(id);
        writeDebugLog(QStringLiteral("Try") + logWhat + QStringLiteral(" end"), QStringLiteral("DB"),
                      0);
    }
    // The channel list is asked again after the load, since only its content tells whether the
    // object really came back.
    IChannel *channel = channelById(id);
    if (channel)
        channel->setDeleted(false);
    return channel;
}

// Tries three sources in turn: a channel already in the program, one deleted from the database,
// and a new object. n is 0 for the node's first channel and 1 for the second. Null means that the
// serial is empty, that the status word gives no kind, or that no object could be made. The caller
// binds the result; nothing is attached here.
IChannel *VeltoRfDevice::findOrCreateNewChannel(int n, SSensor &record)
{
    if (record.sensorSerial.isEmpty())
        return nullptr;
    const QString kind = n == 0 ? VeltoDevice::firstChannelKind(record.statusWord)
                                : VeltoDevice::secondChannelKind(record.statusWord);
    if (kind.isEmpty())
        return nullptr;
    const QString key = channelKey(record);
    // Only the parity of the index is compared, not the node's place: node 3 holds indexes 6 and
    // 7, and its channels are still found when the node moves to place 5 with 10 and 11. Virtual
    // channels must be left out because the computed dew-point channel also has an odd index and
    // the temperature kind.
    IChannel *found = firstChannel([&](IChannel *channel) {
        return channel->getSensorIdStr() == key && (channel->getChannelIndex() & 1) == n
            && channel->getKindKey() == kind && !channel->getIsVirtual();
    });
    if (found) {
        found->setSensorIdStr(key);
        // When the key is the node serial it does not show which sensor is fitted, so the real
        // serial is refreshed at each match.
        found->setSensorIdStrReal(record.sensorSerial);
        // The channel is returned even in conflict. The caller tests the same condition again and
        // leaves such a channel with its owner.
        if (isFedByAnotherDevice(found))
            reportChannelConflict(found, false);
        return found;
    }

    const QString type = QStringLiteral("channel_") + kind;
    IChannel *channel = nullptr;
    const int lostId
        = lostChannelFinder() ? lostChannelFinder()(record.sensorSerial, n == 1, type, 0) : 0;
    if (lostId > 0) {
        qCDebug(logCategoryInfo()).noquote()
            << QStringLiteral("Channel found in lost in DB, Object must be restore id=")
                + QString::number(lostId);
        channel = restoreLostChannel(lostId, QStringLiteral("UndeleteChannel"));
    }
    // A restore that brought nothing back falls through to making a new channel, so a stale
    // database id does not leave the node without one.
    if (!channel) {
        // The cast of a null pointer is null, so an unknown type name and an object of another
        // class both end in the same error path.
        channel = dynamic_cast<IChannel *>(createApplicationObject(type));
        if (!channel) {
            logCannotCreate(record.sensorSerial);
            return nullptr;
        }
    }
    channel->setSensorIdStr(key);
    channel->makeUniqueName(channel->getKindCaption() + QLatin1Char(' ') + key);
    return channel;
}

// The computed channel is looked up by the sensor serial even when ordinary channels are keyed by
// the node serial. It is of the temperature kind, and only the virtual flag separates it from a
// measured temperature with the same serial.
IChannel *VeltoRfDevice::findOrCreateNewVirtualChannel(SSensor &record)
{
    const QString serial = record.sensorSerial;
    if (serial.isEmpty())
        return nullptr;
    IChannel *found = firstChannel([&](IChannel *channel) {
        return channel->getSensorIdStr() == serial && channel->getKindKey() == temperatureKind
            && channel->getIsVirtual();
    });
    if (found) {
        found->setSensorIdStr(serial);
        return found;
    }

    IChannel *channel = nullptr;
    const int lostId = lostChannelFinder()
        ? lostChannelFinder()(serial, true, QStringLiteral("channel_temperature"), 1)
        : 0;
    if (lostId > 0) {
        qCDebug(logCategoryInfo()).noquote()
            << QStringLiteral("Virtual Channel found in lost in DB, Object must be restore id=")
                + QString::number(lostId);
        channel = restoreLostChannel(lostId, QStringLiteral("UndeleteVirtualChannel"));
        if (channel)
            qCDebug(logCategoryInfo()).noquote()
                << QStringLiteral("Channel undelete now Virtual channel id=") + QString::number(lostId)
                    + QStringLiteral("; ") + channel->getKindCaption();
    }
    if (!channel) {
        channel = dynamic_cast<IChannel *>(
            createApplicationObject(QStringLiteral("channel_temperature")));
        if (!channel) {
            logCannotCreate(serial);
            return nullptr;
        }
        // Without the virtual flag the next search here would miss this channel and make another,
        // and findOrCreateNewChannel could take it for a measured temperature.
        channel->setIsVirtual(true);
        channel->prepareVirtualChannel();
        channel->setSensorIdStr(serial);
        channel->makeUniqueName(channel->getKindCaption() + QLatin1Char(' ') + serial);
    }
    if (isFedByAnotherDevice(channel))
        reportChannelConflict(channel, true);
    else if (raised(sensorIDConflictEvent.value))
        sensorIDConflictEvent.value.setActive(false, QJsonObject(), 0);
    return channel;
}

// Raises the conflict event and logs it, then invalidates the channel's value. With evenWhenRaised
// false, an event that is already up holds back the messages, so repeated full reads of the same
// sensor do not fill the log; the value is invalidated in either case.
void VeltoRfDevice::reportChannelConflict(IChannel *channel, bool evenWhenRaised)
{
    VeltoEvent &event = sensorIDConflictEvent.value;
    if (evenWhenRaised || !raised(event)) {
        channel->setSerialConflict(true);
        const QString serial = channel->getSensorIdStr();
        const QString caption = channel->getCaption();
        const QString deviceName = channel->getDeviceName();
        // The three texts go into one arg call, which replaces all places in a single pass. With
        // chained calls a caption containing "%3" would itself be filled in.
        const QString text = QStringLiteral("Конфликт серийных номеров, дублирование. Датчик с "
                                            "номером %1 (%2) уже присутствует в приборе '%3'")
                                 .arg(serial, caption, deviceName);
        qCDebug(logCategoryCritical()).noquote() << text;
        qCDebug(logCategoryCritical()).noquote()
            << QStringLiteral("Serial number conflict - dublicate. Sensor with number %1 (%2) is "
                              "already present in device '%3'")
                   .arg(serial, caption, deviceName);
        writeDebugLogByType(text, 4, 0);
        // The operator's event setup stays as configured: the conflict goes in as the
        // event's arguments, never as a setup string built from names (a "|" in a name
        // would change the event's kind).
        QJsonObject args;
        args.insert(QStringLiteral("text"), text);
        args.insert(QStringLiteral("Serial"), serial);
        args.insert(QStringLiteral("chName"), caption);
        args.insert(QStringLiteral("chId"), channel->getId());
        args.insert(QStringLiteral("devName"), deviceName);
        event.setActive(true, args, 0);
    }
    // This stands outside the condition, so each call leaves the channel invalid. Later reads pass
    // over a channel whose device is not this one, and so do not overwrite the mark.
    channel->setValue(-32768, false, 0);
}

// A null channel and a channel without a live device both give false. Only the device pointer
// counts; a merely remembered device id does not make a conflict, and such a channel may be taken
// over.
bool VeltoRfDevice::isFedByAnotherDevice(const IChannel *channel) const
{
    const IDevice *owner = channel ? channel->getDevice() : nullptr;
    return owner && owner != this;
}

void VeltoRfDevice::attachChannel(IChannel *channel, int index, const QString &serial)
{
    // A channel that another device feeds is a conflict and never comes here; one that
    // another device only remembers comes over, journaled, as the binding would otherwise
    // leave it there.
    if (channel->getDevice() != this)
        takeOverChannel(channel, serial);
    // Also runs for a channel that already belongs to this gateway but whose node has moved, which
    // then only gets its new index.
    channel->setDevice(this, index);
}

// Links both channels of node i to one computed dew-point channel and tells that channel where its
// temperature and humidity come from. It needs both channels bound in the record, so it runs after
// the channel loop of updateChannelsFromNodes.
void VeltoRfDevice::dewPointLinks(int i, SSensor &record)
{
    IChannel *c1 = record.channel1;
    IChannel *c2 = record.channel2;
    // The channels of a sensor in conflict belong to the device that feeds them: the gateway
    // neither links them to a dew point nor makes one of them.
    if (isFedByAnotherDevice(c1) || isFedByAnotherDevice(c2))
        return;
    if (!dewPointOn()) {
        // valuesOfBoundNode reaches the computed channel through channel 2, so this is the link
        // that is dropped. The signal goes out only when a link was really there, not at each full
        // read.
        if (c2 && c2->getIdVirtualChannelConnected() != 0) {
            c2->setIdVirtualChannelConnected(0);
            emit c2->valueUpdated();
        }
        return;
    }
    if (!c1 || !c2)
        return;
    const QString k1 = c1->getKindKey();
    const QString k2 = c2->getKindKey();
    // The node may report the pair in either order. Any other pair, such as two temperatures, has
    // no dew point and gets its links cleared below.
    const bool temperatureFirst = k1 == temperatureKind && k2 == humidityKind;
    const bool humidityFirst = k1 == humidityKind && k2 == temperatureKind;
    if (!temperatureFirst && !humidityFirst) {
        c1->setIdVirtualChannelConnected(0);
        c2->setIdVirtualChannelConnected(0);
        return;
    }
    IChannel *computed = findOrCreateNewVirtualChannel(record);
    if (!computed)
        return;
    c1->setIdVirtualChannelConnected(computed->getId());
    c2->setIdVirtualChannelConnected(computed->getId());
    // The source is the position of the temperature channel: 0 when it is channel 1, 1 when it is
    // channel 2. The two ids below follow the same choice, so calcDewPoint gets temperature and
    // humidity in the right order.
    computed->setVirtualSource(temperatureFirst ? 0 : 1);
    computed->setIdVirtualDepT(temperatureFirst ? c1->getId() : c2->getId());
    computed->setIdVirtualDepH(temperatureFirst ? c2->getId() : c1->getId());
    // The computed channel shares the index of the node's channel 2: for node 3 both carry 7.
    computed->setDevice(this, 2 * i + 1);
    // Full reads come here again and again with the same computed channel; the test keeps it to
    // one entry.
    if (!computedChannels.contains(computed))
        computedChannels.append(computed);
}

// Puts the values just read into the node's channels and then computes the dew point from them. A
// record without channel 1 is passed over whole, channel 2 included.
void VeltoRfDevice::valuesOfBoundNode(SSensor &record)
{
    IChannel *c1 = record.channel1;
    if (!c1)
        return;
    IChannel *c2 = record.channel2;
    const bool noKey = c1->getSensorIdStr().isEmpty();
    // A channel 1 without a key puts the whole node into state 4. The test on the display state
    // keeps this from being repeated at each read.
    if (noKey && c1->getDisplayState() != 4) {
        c1->setState(4);
        c1->setRelayStatus(0);
        if (c2) {
            c2->setState(4);
            c2->setRelayStatus(0);
        }
    }
    if (noKey && c1->getDisplayState() == 4)
        return;
    // Bit 0 is the validity of both values; bits 4 and 5 go with value 1, bits 6 and 7 with value
    // 2. For a status word of 0x0091 the node is valid, value 1 is passed with 1 and value 2 with
    // 2.
    const bool valid = record.statusWord & 1;
    // A channel another device feeds (a conflict) keeps the invalid value the conflict gave
    // it: two devices never feed one channel.
    if (c1->getDevice() == this)
        c1->setValue(record.value1, valid, record.statusWord >> 4 & 3);
    if (c2 && c2->getDevice() == this)
        c2->setValue(record.value2, valid, record.statusWord >> 6 & 3);
    if (!dewPointOn() || !c2)
        return;
    // An unlinked channel 2 holds id 0, which gives null here and ends the work.
    IChannel *computed = channelById(c2->getIdVirtualChannelConnected());
    if (!computed)
        return;
    IChannel *t = channelById(computed->getIdVirtualDepT());
    IChannel *h = channelById(computed->getIdVirtualDepH());
    if (!t || !h)
        return;
    // The inputs are read back from the channels, so both setValue calls above must come first;
    // otherwise the dew point would be that of the previous read.
    const int dewPoint = computed->calcDewPoint(t->getValue(), h->getValue());
    computed->prepareVirtualChannel();
    // An impossible result becomes state 3 instead of a number, so the marker value never shows up
    // as a measurement.
    if (dewPoint == dewPointInvalid)
        computed->setState(3);
    else
        computed->setValue(dewPoint, valid, 0);
}

// Works on the block that the last values answer filled, and only during a full read. False means
// that the block reaches past the read table; advanceAfter passes it on and parseAnswerData counts
// the answer as refused.
bool VeltoRfDevice::updateChannelsFromNodes()
{
    for (int k = 0; k < blockNodeCount; ++k) {
        const int i = nodeCursor + k;
        if (i >= readNodes.size())
            return false;
        SSensor &record = readNodes[i];
        for (const int n : {0, 1}) {
            IChannel *channel = findOrCreateNewChannel(n, record);
            if (!channel)
                continue;
            (n == 0 ? record.channel1 : record.channel2) = channel;
            // The conflict was reported: the channel stays with the device that feeds it,
            // whatever its index there.
            if (isFedByAnotherDevice(channel))
                continue;
            // For node 4 the two channels belong at indexes 8 and 9. A channel already in its
            // place is left alone, so an unchanged table causes no rebinding.
            if (!boundInPlace(channel, 2 * i + n))
                attachChannel(channel, 2 * i + n, record.sensorSerial);
        }
        dewPointLinks(i, record);
    }
    // Values follow only after every node of the block is bound and linked, because the dew point
    // is reached through those links. The first loop has already returned if the block exceeded
    // the table, so this index stays in range.
    for (int k = 0; k < blockNodeCount; ++k)
        valuesOfBoundNode(readNodes[nodeCursor + k]);
    return true;
}

// Runs after every values read, inside a full read or not. Channels are looked up again among this
// gateway's own, so a conflicting channel that remains in the record gets nothing.
void VeltoRfDevice::passValuesToChannels()
{
    for (const SSensor &record : qAsConst(readNodes)) {
        for (const int n : {0, 1}) {
            IChannel *channel = n == 0 ? record.channel1 : record.channel2;
            if (!channel)
                continue;
            IChannel *own = findChannelById(channel->getId());
            const int value = n == 0 ? record.value1 : record.value2;
            if (own && own->getValue() != value)
                own->setValue(value, record.statusWord & 1, record.statusWord >> (n == 0 ? 4 : 6) & 3);
        }
    }
    const qint64 now = clockNow().toSecsSinceEpoch();
    for (IChannel *channel : getChannels()) {
        // An unchanged value causes no setValue above, so clients would hear nothing of a steady
        // sensor. The last value is sent again once more than 10 whole seconds have passed, that
        // is from the 11th.
        if (channel && now - channel->getLastSendTime() > 10)
            channel->sendLastValueToClients();
    }
}

void VeltoRfDevice::passRfStatusToChannels()
{
    // The loop runs over its own implicitly shared copy. The signals below may lead to code that
    // alters readNodes, which then detaches and leaves this iteration intact.
    const QVector<SSensor> table = readNodes;
    for (const SSensor &record : table) {
        IChannel *c1 = record.channel1;
        if (!c1 || c1->hasSerialConflict())
            continue;
        IChannel *c2 = record.channel2;
        // An interval still to be written to the node is the one in force; until the write
        // is through the node reports its old one.
        const auto pending = [c1, c2](bool (IChannel::*flag)() const) {
            // An interval belongs to the node, not to one channel, so a change waiting on either
            // channel holds back the reported interval for both.
            return (c1->*flag)() || (c2 && (c2->*flag)());
        };
        const bool rfPending = pending(&IChannel::getRfSettingsNodeIntervalChanged);
        const bool measurePending = pending(&IChannel::getRfSettingsNodeIntervalMeasureChanged);
        // Each setter tells whether it changed something. Separate variables let all of them run;
        // joined in one condition, the first true would skip the rest.
        const bool a = !rfPending && c1->setIntervalRf(record.intervalRf, 0);
        const bool b = !measurePending && c1->setIntervalMeasure(record.intervalMeasure, 0);
        const bool c = c1->setRfBatteryValue(record.battery);
        const bool d = c1->setRfRssi(record.rssi);
        const bool e = c1->setRfLastAnswerTime(record.lastAnswerAge, false);
        if (a || b || c || d)
            emit c1->changed();
        else if (e)
            emit c1->lastTimeChanged();
        if (!c2)
            continue;
        bool any = !rfPending && c2->setIntervalRf(record.intervalRf, 0);
        // The setter stands left of the "or" so that it runs even when an earlier one has already
        // reported a change.
        any = (!measurePending && c2->setIntervalMeasure(record.intervalMeasure, 0)) || any;
        any = c2->setRfBatteryValue(record.battery) || any;
        any = c2->setRfRssi(record.rssi) || any;
        if (any) {
            emit c2->changed();
        } else if (e) {
            c2->setRfLastAnswerTime(record.lastAnswerAge, true);
            emit c2->lastTimeChanged();
        }
    }
}

// Makes the freshly read table the one in force. The order matters: note the present holders, hand
// the channels to the device, journal those that came over, carry unwritten clears across, and
// only then replace nodes.
void VeltoRfDevice::applyReadTable()
{
    QList<IChannel *> reported;
    // Who held each reported channel before: a channel that comes over from another
    // device is journaled with both devices.
    struct Holder
    {
        QPointer<IChannel> channel;
        int deviceId;
        QString deviceName;
        QString serial;
    };
    QList<Holder> holders;
    for (const SSensor &record : qAsConst(readNodes)) {
        for (IChannel *channel : {record.channel1.data(), record.channel2.data()}) {
            // A channel in conflict stays bound to the node record, but it is not this
            // gateway's to take while another device feeds it.
            if (isFedByAnotherDevice(channel))
                channel = nullptr;
            // Nulls are appended too, so that positions hold: entry 5 is the second channel of
            // node 2 even when node 1 has none.
            reported.append(channel);
            if (!channel)
                continue;
            IDevice *owner = channel->getDevice();
            // Without a live device the remembered id is tried, so that the journal can still give
            // the former device's name.
            if (!owner)
                owner = findDevice(channel->getDeviceId());
            holders.append({channel, owner ? owner->getId() : channel->getDeviceId(),
                            owner ? owner->getCaption() : QString(), record.sensorSerial});
        }
    }
    // Binding changes each channel's device, which is why the holders had to be noted before this
    // call.
    setChannels(reported);
    for (const Holder &holder : qAsConst(holders)) {
        // The guarded pointer covers a channel that went away during the binding. Id 0 means there
        // was no former device, and the last test keeps out a channel that did not come over after
        // all.
        if (holder.channel && holder.deviceId != 0 && holder.deviceId != getId()
            && holder.channel->getDevice() == this)
            journalTakeOver(holder.serial, holder.deviceId, holder.deviceName);
    }
    // A clear of a node's fixed state that is not written yet stays with the node's channels:
    // the read table knows nothing of it.
    QSet<const IChannel *> clearPending;
    for (const SSensor &held : qAsConst(nodes)) {
        if (!held.clearFixedPending)
            continue;
        for (const IChannel *channel : {held.channel1.data(), held.channel2.data()}) {
            if (channel)
                clearPending.insert(channel);
        }
    }
    if (!clearPending.isEmpty()) {
        // The match goes by channel, not by place, so the pending clear follows a node that has
        // moved in the table.
        for (SSensor &read : readNodes) {
            if (clearPending.contains(read.channel1.data())
                || clearPending.contains(read.channel2.data()))
                read.clearFixedPending = true;
        }
    }
    // Until here nodes held the old records, from which the pending clears were taken. From now on
    // the write requests work on the new ones.
    nodes = readNodes;
}
