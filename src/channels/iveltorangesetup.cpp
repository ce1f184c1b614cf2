/*
 * Keeps a channel's range and warning thresholds, in hundredths of its unit, and works out which
 * are in force. The type picks the source: 1 takes the stored values, or for the range the
 * device's own when the flag is set, 2 takes the graph segment of the current minute, and any
 * other type gives 0. Bounds reported by the device are stored and then compared with the
 * program's, which drives a mismatch event and an unset event for each bound. A mark records that
 * the range has changed, and the poll command sets it for a client whose session may edit devices.
 */
#include "channels/iveltorangesetup.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "users/editrights.h"

#include <QJsonObject>

#include <climits>

namespace {

// A threshold as the journal shows it: in the channel's unit, general format.
QString thresholdText(int hundredths)
{
    return QString::number(hundredths / 100.0, 'g', 6);
}

// The user's change of a threshold: the setter's rules, journaled with the values in units.
template<typename P> void setThresholdByUser(P &param, int value)
{
    // An equal value ends here, so setting the same threshold again leaves no journal entry and
    // calls no change handler.
    if (param.value == value)
        return;
    if (param.validator && !param.validator(value))
        return;
    if (param.refusedWithoutServer())
        return;
    // The old text must be taken before the assignment, or the journal would show the new value
    // twice. The handler runs after the assignment, so it already sees the new value.
    const QString oldText = thresholdText(param.value);
    param.value = value;
    param.onChanged();
    param.logChange(oldText, thresholdText(param.value), nullptr, false);
}

// The one instance, which instance() hands out; it lives as long as the program.
RangeIsChangedPollCommand rangeIsChangedCommand;

} // namespace

IVeltoRangeSetup::IVeltoRangeSetup()
{
    addParam(&type);
    addParam(&minRange);
    addParam(&maxRange);
    addParam(&minRangeDevice);
    addParam(&maxRangeDevice);
    addParam(&minWarning);
    addParam(&maxWarning);
    addParam(&graphID);
    addParam(&flagFromDevice);
    addParam(&graphStart);
    addParam(&graphEnabled);
    addParam(&changeRangeEventType);
    addParam(&changeMinSetup);
    addParam(&changeMaxSetup);
    addParam(&changeMinSetupUnset);
    addParam(&changeMaxSetupUnset);
    addParam(&actualMinRange);
    addParam(&actualMaxRange);
    addParam(&actualMinWarning);
    addParam(&actualMaxWarning);

    // The owning channel checks its value again when one of these moves.
    type.setup = this;
    minRange.setup = this;
    maxRange.setup = this;
    minRangeDevice.setup = this;
    maxRangeDevice.setup = this;
    minWarning.setup = this;
    maxWarning.setup = this;
    flagFromDevice.setup = this;

    addEvent(&changeMinSetup.value, changeMinSetup.getName());
    addEvent(&changeMaxSetup.value, changeMaxSetup.getName());
    addEvent(&changeMinSetupUnset.value, changeMinSetupUnset.getName());
    addEvent(&changeMaxSetupUnset.value, changeMaxSetupUnset.getName());
}

IVeltoRangeSetup::~IVeltoRangeSetup() = default;

const QString &IVeltoRangeSetup::staticTypeName()
{
    static const QString name = QStringLiteral("RangeSetup");
    return name;
}

const QString &IVeltoRangeSetup::getTypeName() const
{
    return staticTypeName();
}

const QString &IVeltoRangeSetup::getCaption() const
{
    // The method returns a reference, so the empty caption for a setup without a parent must
    // outlive the call.
    static const QString none;
    return parentContainer ? parentContainer->getCaption() : none;
}

void IVeltoRangeSetup::afterDelete() { }

void IVeltoRangeSetup::setOrder(int) { }

int IVeltoRangeSetup::getOrder() const
{
    return -1;
}

void IVeltoRangeSetup::updateEvents()
{
    // The level name comes from an older pair of settings; the return message is not kept.
    auto rebuild = [this](auto &param) {
        const VeltoEvent rebuilt(changeRangeEventType.value, param.value.getMessage(), QString());
        param.setValue(rebuilt);
    };
    // Only the two mismatch events take their level from changeRangeEventType; the two unset
    // events are left as they are.
    rebuild(changeMinSetup);
    rebuild(changeMaxSetup);
}

int IVeltoRangeSetup::getType() const
{
    return type.value;
}

void IVeltoRangeSetup::setType(int value)
{
    type.setValueByUser(value);
}

bool IVeltoRangeSetup::isRangeChanged() const
{
    return rangeChanged;
}

void IVeltoRangeSetup::setRangeChanged()
{
    // The mark stays up until clearRangeChanged is called.
    rangeChanged = true;
    // A client polls no device: the serving workstation writes the range into it.
    if (clientMode && getId() > 0)
        RangeIsChangedPollCommand::instance().askServer({{QStringLiteral("objID"), getId()}},
                                                        QStringLiteral("запись порогов в прибор"));
}

void IVeltoRangeSetup::clearRangeChanged()
{
    rangeChanged = false;
}

// Asking also stores the answer in actualMinRange, so this is not a plain getter. With type 1 the
// flag chooses between the device's bound and the program's. With type 2 the result is 0 when
// there is no graph or no segment in force.
int IVeltoRangeSetup::getActualMinRange()
{
    int result = 0;
    if (type.value == 1) {
        result = flagFromDevice.value ? minRangeDevice.value : minRange.value;
    } else if (type.value == 2) {
        const GraphRangeSegment *segment = currentSegment();
        result = segment ? segment->minRange : 0;
    }
    actualMinRange.setValue(result);
    return result;
}

int IVeltoRangeSetup::getActualMaxRange()
{
    int result = 0;
    if (type.value == 1) {
        result = flagFromDevice.value ? maxRangeDevice.value : maxRange.value;
    } else if (type.value == 2) {
        const GraphRangeSegment *segment = currentSegment();
        result = segment ? segment->maxRange : 0;
    }
    actualMaxRange.setValue(result);
    return result;
}

// Warnings have no device counterpart, so the device flag plays no part here or in
// getActualMaxWarning.
int IVeltoRangeSetup::getActualMinWarning()
{
    int result = 0;
    if (type.value == 1) {
        result = minWarning.value;
    } else if (type.value == 2) {
        const GraphRangeSegment *segment = currentSegment();
        result = segment ? segment->minWarning : 0;
    }
    actualMinWarning.setValue(result);
    return result;
}

int IVeltoRangeSetup::getActualMaxWarning()
{
    int result = 0;
    if (type.value == 1) {
        result = maxWarning.value;
    } else if (type.value == 2) {
        const GraphRangeSegment *segment = currentSegment();
        result = segment ? segment->maxWarning : 0;
    }
    actualMaxWarning.setValue(result);
    return result;
}

int IVeltoRangeSetup::getMinRange() const
{
    return minRange.value;
}

int IVeltoRangeSetup::getMaxRange() const
{
    return maxRange.value;
}

int IVeltoRangeSetup::getMinRangeDevice() const
{
    return minRangeDevice.value;
}

int IVeltoRangeSetup::getMaxRangeDevice() const
{
    return maxRangeDevice.value;
}

bool IVeltoRangeSetup::isFromDevice() const
{
    // The flag counts only with type 1. One left set under type 2 gives false here, while
    // getFlagFromDevice still returns it.
    return type.value == 1 && flagFromDevice.value;
}

void IVeltoRangeSetup::setFlagFromDeviceReported(bool fromDevice)
{
    if (type.value != 1)
        return;
    flagFromDevice.setValue(fromDevice);
}

bool IVeltoRangeSetup::getFlagFromDevice() const
{
    return flagFromDevice.value;
}

void IVeltoRangeSetup::setFlagFromDevice(bool fromDevice)
{
    flagFromDevice.setValueByUser(fromDevice);
}

int IVeltoRangeSetup::getMinRangeForDevice() const
{
    // This is the program's own bound, not the actual one, so neither the device flag nor a graph
    // changes it.
    return getMinRange();
}

void IVeltoRangeSetup::setMinRangeDevice(int value)
{
    minRangeDevice.setValue(value);
    // The report is stored before this check and whatever its outcome, noDeviceValue included.
    checkDeviceRange(value, minRange.value, QStringLiteral("DBMinValue"), changeMinSetup.value,
                     changeMinSetupUnset.value);
}

void IVeltoRangeSetup::setMinRange(int value)
{
    setThresholdByUser(minRange, value);
}

int IVeltoRangeSetup::getMaxRangeForDevice() const
{
    return getMaxRange();
}

void IVeltoRangeSetup::setMaxRangeDevice(int value)
{
    maxRangeDevice.setValue(value);
    checkDeviceRange(value, maxRange.value, QStringLiteral("DBMaxValue"), changeMaxSetup.value,
                     changeMaxSetupUnset.value);
}

void IVeltoRangeSetup::setMaxRange(int value)
{
    setThresholdByUser(maxRange, value);
}

int IVeltoRangeSetup::getMinWarning() const
{
    return minWarning.value;
}

void IVeltoRangeSetup::setMinWarning(int value)
{
    setThresholdByUser(minWarning, value);
}

int IVeltoRangeSetup::getMaxWarning() const
{
    return maxWarning.value;
}

void IVeltoRangeSetup::setMaxWarning(int value)
{
    setThresholdByUser(maxWarning, value);
}

IVeltoGraphRange *IVeltoRangeSetup::getGraph() const
{
    return graph;
}

void IVeltoRangeSetup::setGraph(IVeltoGraphRange *newGraph)
{
    graphID.setValue(newGraph ? newGraph->getId() : -1);
    graph = newGraph;
    // Without this, the copied segment of the old graph would stay in force until its end.
    resetSegmentCheck();
}

QDateTime IVeltoRangeSetup::getGraphStart() const
{
    return graphStart.value;
}

void IVeltoRangeSetup::setGraphStart(const QDateTime &start)
{
    graphStart.setValue(start);
    resetSegmentCheck();
}

bool IVeltoRangeSetup::getGraphEnabled() const
{
    return graphEnabled.value;
}

void IVeltoRangeSetup::setGraphEnabled(bool enabled)
{
    graphEnabled.setValue(enabled);
}

bool IVeltoRangeSetup::isEnabled() const
{
    return getType() != 0;
}

void IVeltoRangeSetup::resetSegmentCheck()
{
    // A time one day back is already past, so the next currentSegment call skips the cached
    // segment and looks again.
    nextSegmentCheck = clockNow().addDays(-1);
}

// Returns null only when there is no graph; otherwise the result is a real segment or the empty
// one. The answer is kept until nextSegmentCheck, so frequent calls do not search the graph each
// time.
const GraphRangeSegment *IVeltoRangeSetup::currentSegment()
{
    if (!graph)
        return nullptr;
    const QDateTime now = clockNow();
    if (nextSegmentCheck.isValid() && now < nextSegmentCheck && cachedSegment)
        return cachedSegment;
    const QDateTime start = graphStart.value;
    if (!start.isValid()) {
        // Without a start no minute of the graph is in force; look again later.
        nextSegmentCheck = now.addSecs(segmentRetrySeconds);
        cachedSegment = emptySegment();
        return cachedSegment;
    }
    if (now < start) {
        // Nothing can change before the start, so the empty segment holds until exactly then.
        nextSegmentCheck = start;
        cachedSegment = emptySegment();
        return cachedSegment;
    }
    // Whole minutes, rounded down: with a start at 10:00:00, 10:59:59 is minute 59 and 11:00:00 is
    // minute 60.
    const qint64 minutes = start.secsTo(now) / 60;
    const GraphRangeSegment *found
        = minutes <= qint64(INT_MAX) ? graph->findSegment(int(minutes)) : nullptr;
    if (found) {
        // The graph's pointer is good only until its segments change, so a copy is kept and the
        // cache points to that.
        cachedCopy = *found;
        // The end is exclusive, so the next look falls on the first moment outside the segment: to
        // = 60 with a start at 10:00 gives 11:00. The wide type keeps the product from
        // overflowing.
        nextSegmentCheck = start.addSecs(qint64(found->to) * 60);
        cachedSegment = &cachedCopy;
        return cachedSegment;
    }
    nextSegmentCheck = now.addSecs(segmentRetrySeconds);
    cachedSegment = emptySegment();
    return cachedSegment;
}

const GraphRangeSegment *IVeltoRangeSetup::emptySegment()
{
    // All its thresholds are zero. Being static, it can be pointed to for as long as needed.
    static const GraphRangeSegment empty;
    return &empty;
}

void IVeltoRangeSetup::checkDeviceRange(int reported, int programValue, const QString &programKey,
                                        VeltoEvent &mismatch, VeltoEvent &unset)
{
    // The comparison has a meaning only when the program's fixed thresholds are in use; with a
    // graph, or with the device as the source, both events stay as they were.
    if (getType() != 1 || isFromDevice())
        return;
    // Truncates toward zero: 2599 gives 25, -2599 gives -25.
    const QJsonObject args {{QStringLiteral("DeviceValue"), reported / 100},
                            {programKey, programValue / 100.0}};
    if (reported == noDeviceValue) {
        // Each path switches the other event off, so a missing value and a differing one are not
        // reported together.
        mismatch.setActive(false, QJsonObject(), 0);
        // The event raises after its delay only with arguments, so it gets the same
        // description as the mismatch event.
        unset.setActive(true, args, changeEventDelaySeconds);
        return;
    }
    unset.setActive(false, QJsonObject(), 0);
    // An equal value passes false and so ends an earlier mismatch. The test uses full hundredths,
    // not the shortened number in the arguments.
    mismatch.setActive(reported != programValue, args, changeEventDelaySeconds);
}

RangeIsChangedPollCommand::RangeIsChangedPollCommand()
    : IPollServerCommand(QStringLiteral("RangeIsChanged"))
{ }

RangeIsChangedPollCommand &RangeIsChangedPollCommand::instance()
{
    return rangeIsChangedCommand;
}

IVeltoRangeSetup *RangeIsChangedPollCommand::findChannelRangeSetup(int channelId)
{
    IDBParamContainer *object = lookupObject(channelId);
    if (!object)
        return nullptr;
    // Searches only the direct sub-containers and takes the first range setup among them.
    for (IDBParamContainer *nested : object->getSubContainers()) {
        if (auto *setup = dynamic_cast<IVeltoRangeSetup *>(nested))
            return setup;
    }
    return nullptr;
}

void RangeIsChangedPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    // A missing or non-numeric id leaves ok false, and the request is dropped without a log entry,
    // as it is when no setup is found.
    bool ok = false;
    const int id = map.value(QStringLiteral("objID")).toInt(&ok);
    if (!ok)
        return;
    IVeltoRangeSetup *setup = findChannelRangeSetup(id);
    if (!setup)
        return;
    // Writing settings into a device is the device editor's right, here the client's own.
    if (!sessionMayEdit(clientInfo(client).session, EditRight::Devices)) {
        // A refusal is logged with the id, and the mark is left untouched.
        writeDebugLog(QStringLiteral("RangeIsChanged refused for object %1").arg(id),
                      DebugLogs::error(), 0);
        return;
    }
    setup->setRangeChanged();
}

void RangeIsChangedPollCommand::parseAnswer(const QVariantMap &) { }
