#pragma once

#include <QtGlobal>

#include <cstdint>

// The threshold statistics of one series over a period, as the graph reports print them: the
// smallest and largest value and how long the value stayed at or below a lower limit and at
// or above an upper limit, for two bands at once. Band A is the device range, band B the
// warning range of the channel. Times are the sample times in whole seconds since the epoch.
struct SStatistic
{
    double lowLimit = 0;
    double highLimit = 0;
    uint64_t lowSince = 0;
    uint64_t highSince = 0;
    uint64_t lowDuration = 0;
    uint64_t highDuration = 0;
    double minValue = 32768.0;
    double maxValue = -32768.0;
    bool isHigh = false;
    bool isLow = false;
    double warnLowLimit = 0;
    double warnHighLimit = 0;
    uint64_t warnLowSince = 0;
    uint64_t warnHighSince = 0;
    uint64_t warnLowDuration = 0;
    uint64_t warnHighDuration = 0;
    double warnMinValue = 32768.0;
    double warnMaxValue = -32768.0;
    bool warnIsHigh = false;
    bool warnIsLow = false;
};

// Prepares the record for a period: the limits come in hundredths of the unit (as the range
// setup stores them), durations and runs start empty, the extremes at their "nothing seen"
// values. The run start times are left as they are.
void initStatisticValue(double lowA, double highA, double lowB, double highB, SStatistic *record);
// Adds one sample, in the channel's unit. Samples without value (-32768, at most -327.68,
// NaN) and samples at time 0 are ignored. A value equal to a limit counts as beyond it; a run
// lasts from the first sample beyond a limit to the first later sample that is not.
void analizValue(double value, uint64_t time, SStatistic *record);
// Closes the runs still open at the time; nothing for time 0.
void stopAnaliz(uint64_t time, SStatistic *record);
// Whether a sample counts for the statistics.
bool isStatisticSample(double value, uint64_t time);
