#pragma once

#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"

// One segment of a range graph: minutes after the graph start (from inclusive, to exclusive)
// and the four thresholds in force during it, in hundredths of the channel's unit.
struct GraphRangeSegment
{
    int from = 0;
    int to = 0;
    int minRange = 0;
    int maxRange = 0;
    int minWarning = 0;
    int maxWarning = 0;
};

// A time program of thresholds: segments in time order. The range setup of a channel only
// asks it for the segment of a minute; drawing and editing belong to the graphs.
class IVeltoGraphRange : public IDBParamContainer
{
public:
    // The one list of all graph ranges; never destroyed, like the other object lists.
    static DBParamContainerListType<IVeltoGraphRange> *getGraphRangeList()
    {
        static auto *list = new DBParamContainerListType<IVeltoGraphRange>();
        return list;
    }
    DBParamContainerList *typeList() override { return getGraphRangeList(); }

    // The first segment with from <= minute < to, or null (a negative minute, or no segment
    // holds it). The pointer stays valid until the graph's segments change.
    virtual const GraphRangeSegment *findSegment(int minute) const = 0;
};
