#include "graphs/seriesstatistic.h"

#include <algorithm>
#include <cmath>

namespace {

// The duration of a run that began at since and ends at t; a sample out of order (before
// the run began) adds nothing instead of wrapping the unsigned count.
uint64_t runLength(uint64_t since, uint64_t t)
{
    return t > since ? t - since : 0;
}

struct Band
{
    double low;
    double high;
    uint64_t &lowSince;
    uint64_t &highSince;
    uint64_t &lowDuration;
    uint64_t &highDuration;
    bool &isLow;
    bool &isHigh;

    void closeLow(uint64_t t)
    {
        if (isLow) {
            lowDuration += runLength(lowSince, t);
            isLow = false;
        }
    }
    void closeHigh(uint64_t t)
    {
        if (isHigh) {
            highDuration += runLength(highSince, t);
            isHigh = false;
        }
    }
};

Band bandA(SStatistic *r)
{
    return {r->lowLimit,    r->highLimit,    r->lowSince, r->highSince,
            r->lowDuration, r->highDuration, r->isLow,    r->isHigh};
}

Band bandB(SStatistic *r)
{
    return {r->warnLowLimit,    r->warnHighLimit,    r->warnLowSince, r->warnHighSince,
            r->warnLowDuration, r->warnHighDuration, r->warnIsLow,    r->warnIsHigh};
}

} // namespace

void initStatisticValue(double lowA, double highA, double lowB, double highB, SStatistic *record)
{
    if (!record)
        return;
    record->lowLimit = lowA / 100.0;
    record->highLimit = highA / 100.0;
    record->warnLowLimit = lowB / 100.0;
    record->warnHighLimit = highB / 100.0;
    record->lowDuration = record->highDuration = 0;
    record->warnLowDuration = record->warnHighDuration = 0;
    record->isLow = record->isHigh = record->warnIsLow = record->warnIsHigh = false;
    record->minValue = record->warnMinValue = 32768.0;
    record->maxValue = record->warnMaxValue = -32768.0;
}

bool isStatisticSample(double value, uint64_t time)
{
    return time != 0 && !std::isnan(value) && value != -32768.0 && value > -327.68;
}

void analizValue(double x, uint64_t t, SStatistic *record)
{
    if (!record || !isStatisticSample(x, t))
        return;
    record->minValue = std::min(record->minValue, x);
    record->warnMinValue = std::min(record->warnMinValue, x);
    record->maxValue = std::max(record->maxValue, x);
    record->warnMaxValue = std::max(record->warnMaxValue, x);

    Band a = bandA(record);
    Band b = bandB(record);
    // The order matters for equal limits: a value at both limits opens the low run, which
    // the high test then closes after zero seconds, and leaves the high run open.
    for (Band *band : {&a, &b}) {
        if (x <= band->low) {
            if (!band->isLow) {
                band->lowSince = t;
                band->isLow = true;
            }
            band->closeHigh(t);
        }
    }
    for (Band *band : {&a, &b}) {
        if (x >= band->high) {
            if (!band->isHigh) {
                band->highSince = t;
                band->isHigh = true;
            }
            band->closeLow(t);
        }
    }
    for (Band *band : {&a, &b}) {
        if (band->low < x && x < band->high) {
            band->closeLow(t);
            band->closeHigh(t);
        }
    }
}

void stopAnaliz(uint64_t t, SStatistic *record)
{
    if (!record || t == 0)
        return;
    Band a = bandA(record);
    Band b = bandB(record);
    a.closeLow(t);
    b.closeLow(t);
    a.closeHigh(t);
    b.closeHigh(t);
}
