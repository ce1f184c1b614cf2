#pragma once

#include "channels/iveltographrange.h"
#include "model/idbparamcontainer.h"
#include "model/paramkeys.h"
#include "net/ipollservercommand.h"

#include <QDateTime>

class IVeltoRangeSetup;

// A parameter of the setup whose accepted changes can move the thresholds in force.
template<typename P> class ThresholdParam : public P
{
public:
    IVeltoRangeSetup *setup = nullptr;
    int onChanged() override;
};

// The thresholds of one channel and which of them are in force. The working range comes
// either from the device ("range.minRangeDevice"/"range.maxRangeDevice") or from the program
// ("range.minRange"/"range.maxRange"); the program thresholds exist only here. Mode
// ("range.type"): 0 none, 1 fixed, 2 from a bound range graph; other values act as 0.
//
// The setup is a nested container of its channel: it carries the channel's id and its
// parameters travel with the channel's own. Its four change events are moved into the
// channel's event map by the channel, which then owns them.
//
// All thresholds are hundredths of the channel's unit; -32768 from the device means "none".
class IVeltoRangeSetup : public IDBParamContainer
{
    Q_OBJECT
public:
    // The device's word for "no threshold".
    static constexpr int noDeviceValue = -32768;
    // How long a device report may disagree before the change event is raised, in seconds.
    static constexpr unsigned changeEventDelaySeconds = 300;
    // After a miss past the last graph segment the graph is asked again after this long.
    static constexpr int segmentRetrySeconds = 60;

    IVeltoRangeSetup();
    ~IVeltoRangeSetup() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override;
    // The owning channel's caption; empty without an owner.
    const QString &getCaption() const override;
    void afterDelete() override;
    void setOrder(int order) override;
    int getOrder() const override;
    // Rebuilds the two mismatch events from the level name in "range.changeRangeEventType".
    void updateEvents() override;

    virtual int getType() const;
    virtual void setType(int type);
    virtual bool isRangeChanged() const;
    // The device writes the thresholds at its next request cycle; on a client workstation the
    // request goes to the serving workstation ("RangeIsChanged").
    virtual void setRangeChanged();
    virtual void clearRangeChanged();
    // The values in force; each call also stores its result in the matching
    // "range.actual..." parameter (a quiet change when it differs).
    virtual int getActualMinRange();
    virtual int getActualMaxRange();
    virtual int getActualMinWarning();
    virtual int getActualMaxWarning();
    virtual int getMinRange() const;
    virtual int getMaxRange() const;
    virtual int getMinRangeDevice() const;
    virtual int getMaxRangeDevice() const;
    // True only in mode 1 with the device's pair in force.
    virtual bool isFromDevice() const;
    // The device's own flag; taken only in mode 1, without a journal entry.
    virtual void setFlagFromDeviceReported(bool fromDevice);
    virtual bool getFlagFromDevice() const;
    // The user's choice, journaled; taken in every mode.
    virtual void setFlagFromDevice(bool fromDevice);
    // The working range that the device code writes into the device.
    virtual int getMinRangeForDevice() const;
    // The device's report: stored quietly, then compared with the program's pair.
    virtual void setMinRangeDevice(int value);
    virtual void setMinRange(int value);
    virtual int getMaxRangeForDevice() const;
    virtual void setMaxRangeDevice(int value);
    virtual void setMaxRange(int value);
    virtual int getMinWarning() const;
    virtual void setMinWarning(int value);
    virtual int getMaxWarning() const;
    virtual void setMaxWarning(int value);
    virtual IVeltoGraphRange *getGraph() const;
    // Binds a range graph (null unbinds); the graph is not owned.
    virtual void setGraph(IVeltoGraphRange *graph);
    virtual QDateTime getGraphStart() const;
    virtual void setGraphStart(const QDateTime &start);
    virtual bool getGraphEnabled() const;
    virtual void setGraphEnabled(bool enabled);

    bool isEnabled() const;
    // Tells the owner that the thresholds in force may have moved.
    void notifyThresholdsChanged() { emit thresholdsChanged(); }
    // Makes the next currentSegment ask the graph again.
    void resetSegmentCheck();
    // The graph segment in force: null without a bound graph, the empty segment when no
    // segment holds the present minute (before the start, after the last segment, or while
    // the graph start is not set).
    const GraphRangeSegment *currentSegment();
    static const GraphRangeSegment *emptySegment();

signals:
    // The range mode, a threshold or the choice of the device's pair changed.
    void thresholdsChanged();

protected:
    // The parameters, in the order in which they are added to the container.
    ThresholdParam<Params::range_type> type;
    ThresholdParam<Params::range_minRange> minRange;
    ThresholdParam<Params::range_maxRange> maxRange;
    ThresholdParam<Params::range_minRangeDevice> minRangeDevice;
    ThresholdParam<Params::range_maxRangeDevice> maxRangeDevice;
    ThresholdParam<Params::range_minWarning> minWarning;
    ThresholdParam<Params::range_maxWarning> maxWarning;
    Params::range_graphID graphID;
    ThresholdParam<Params::range_flagFromDevice> flagFromDevice;
    Params::range_graphStart graphStart;
    Params::range_graphEnabled graphEnabled;
    Params::range_changeRangeEventType changeRangeEventType;
    Params::range_changeMinSetup changeMinSetup;
    Params::range_changeMaxSetup changeMaxSetup;
    Params::range_changeMinSetupUnset changeMinSetupUnset;
    Params::range_changeMaxSetupUnset changeMaxSetupUnset;
    Params::range_actualMinRange actualMinRange;
    Params::range_actualMaxRange actualMaxRange;
    Params::range_actualMinWarning actualMinWarning;
    Params::range_actualMaxWarning actualMaxWarning;

private:
    void checkDeviceRange(int reported, int programValue, const QString &programKey,
                          VeltoEvent &mismatch, VeltoEvent &unset);

    bool rangeChanged = false;
    IVeltoGraphRange *graph = nullptr;
    // Points at emptySegment() or at cachedCopy: a copy, so that editing the graph's segments
    // cannot leave the cache pointing into freed storage.
    const GraphRangeSegment *cachedSegment = nullptr;
    GraphRangeSegment cachedCopy;
    QDateTime nextSegmentCheck;
};

template<typename P> int ThresholdParam<P>::onChanged()
{
    const int result = P::onChanged();
    if (setup)
        setup->notifyThresholdsChanged();
    return result;
}

// "RangeIsChanged": a client asks the serving workstation to write the program's working
// range of a channel ({"objID"}) into the device; only for a client whose user may edit
// devices. No answer is sent.
class RangeIsChangedPollCommand : public IPollServerCommand
{
public:
    RangeIsChangedPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static RangeIsChangedPollCommand &instance();
    // The range setup of the channel of that id, or null when the id names no object or an
    // object without one (only channels have one).
    static IVeltoRangeSetup *findChannelRangeSetup(int channelId);
};
