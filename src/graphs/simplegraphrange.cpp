/*
 * Keeps a chain of half-open intervals that starts at 0 and grows only at its end, and finds the
 * one holding a value.
 */
#include "graphs/simplegraphrange.h"

const QString &SimpleGraphRange::getTypeName() const
{
    static const QString type = QStringLiteral("GraphRange");
    return type;
}

int SimpleGraphRange::upperBound() const
{
    return intervals.isEmpty() ? 0 : intervals.last().to;
}

const GraphRangeSegment *SimpleGraphRange::intervalAt(int index) const
{
    // The pointer leads into the vector, so a later appendInterval() may move the elements and
    // leave it dangling.
    return index >= 0 && index < intervals.size() ? &intervals.at(index) : nullptr;
}

const GraphRangeSegment *SimpleGraphRange::findInterval(int value) const
{
    if (value < 0)
        return nullptr;
    for (const GraphRangeSegment &interval : intervals)
        if (interval.from <= value && value < interval.to)
            return &interval;
    return nullptr;
}

void SimpleGraphRange::appendInterval(int end, int attribute1, int attribute2, int attribute3,
                                      int attribute4)
{
    GraphRangeSegment interval;
    // Each interval starts at the end of the one before: ends 60 and 90 give [0, 60) and [60, 90),
    // so 60 falls in the second.
    interval.from = upperBound();
    interval.to = end;
    interval.minRange = attribute1;
    interval.maxRange = attribute2;
    interval.minWarning = attribute3;
    interval.maxWarning = attribute4;
    intervals.append(interval);
}
