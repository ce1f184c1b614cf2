#include "channels/psychrometrics.h"

namespace {

// Saturation vapour pressure over liquid (also supercooled) water, Pa, -50..+100 °C.
const double waterTable[151]
    = {6.453,   7.225,   8.082,   9.03,    10.08,   11.24,   12.52,   13.93,   15.48,   17.19,
       19.07,   21.13,   23.4,    25.88,   28.6,    31.57,   34.83,   38.38,   42.26,   46.5,
       51.11,   56.13,   61.59,   67.53,   73.97,   80.97,   88.56,   96.78,   105.69,  115.32,
       125.74,  136.99,  149.14,  162.24,  176.37,  191.59,  207.98,  225.61,  244.56,  264.93,
       286.79,  310.25,  335.41,  362.37,  391.25,  422.15,  455.21,  490.55,  528.31,  568.62,
       611.65,  657.5,   706.4,   758.5,   814,     873.1,   935.9,   1002.6,  1073.5,  1148.8,
       1228.7,  1313.5,  1403.4,  1498.7,  1599.6,  1706.4,  1819.4,  1939,    2065.4,  2198.9,
       2340,    2488.9,  2646,    2811.7,  2986.4,  3170.6,  3364.5,  3568.7,  3783.7,  4009.8,
       4247.6,  4497.5,  4760.1,  5036,    5325.6,  5629.5,  5948.3,  6282.6,  6633.1,  7000.4,
       7385.1,  7787.9,  8209.5,  8650.7,  9112.1,  9594.6,  10098.9, 10625.8, 11176.2, 11750.9,
       12350.7, 12976.6, 13629.5, 14310.3, 15020,   15759.6, 16530,   17332.4, 18167.8, 19037.3,
       19942,   20883.1, 21861.6, 22878.9, 23936.1, 25034.6, 26175.4, 27360.1, 28589.9, 29866.2,
       31190.3, 32563.8, 33988,   35464.5, 36994.7, 38580.2, 40222.5, 41923.4, 43684.4, 45507.1,
       47393.4, 49344.8, 51363.3, 53450.5, 55608.3, 57838.6, 60143.3, 62524.2, 64983.4, 67522.9,
       70144.7, 72850.8, 75643.4, 78524.6, 81496.5, 84561.4, 87721.5, 90979,   94336.4, 97795.8,
       101359.8};

// Saturation vapour pressure over ice, Pa, -50..0 °C.
const double iceTable[51]
    = {3.924,  4.438,  5.013,  5.657,  6.38,   7.18,   8.08,   9.08,   10.19,  11.43,  12.81,
       14.34,  16.03,  17.91,  19.99,  22.3,   24.84,  27.65,  30.76,  34.18,  37.94,  42.09,
       46.65,  51.66,  57.16,  63.2,   69.81,  77.06,  85,     93.67,  103.16, 113.52, 124.82,
       137.15, 150.58, 165.22, 181.14, 198.45, 217.27, 237.71, 259.89, 283.94, 310.02, 338.26,
       368.84, 401.92, 437.68, 476.32, 518.05, 563.09, 611.66};

constexpr int waterSize = int(sizeof(waterTable) / sizeof(waterTable[0]));
constexpr int iceSize = int(sizeof(iceTable) / sizeof(iceTable[0]));
static_assert(waterSize == 151 && iceSize == 51, "vapour pressure tables");

} // namespace

int waterVapourTableSize()
{
    return waterSize;
}

double waterVapourPressure(int index)
{
    return index >= 0 && index < waterSize ? waterTable[index] : 0.0;
}

int iceVapourTableSize()
{
    return iceSize;
}

double iceVapourPressure(int index)
{
    return index >= 0 && index < iceSize ? iceTable[index] : 0.0;
}

int calcDewPoint(int temperature, int humidity, int mode)
{
    if (temperature < -5000 || temperature > 12000 || humidity < 1 || humidity > 10000)
        return dewPointInvalid;
    if (mode != DewPointFrost && mode != DewPointDew)
        return 0;

    const double t = temperature / 100.0;
    const double h = humidity / 100.0;
    const int ti = int(t); // toward zero
    const double f = t - ti;

    const bool ice = mode == DewPointFrost && temperature < 0;
    const double *table = ice ? iceTable : waterTable;
    const int size = ice ? iceSize : waterSize;

    // The interpolation needs the whole degree on the far side of t: at +100 °C and
    // above that entry lies past the end of the water table, at -50 °C and below it lies
    // before the start of both. There is no dew point to give there.
    const int at = ti + 50;
    const int beside = temperature >= 0 ? at + 1 : at - 1;
    if (at < 0 || at >= size || beside < 0 || beside >= size)
        return dewPointInvalid;

    const double ps = temperature >= 0 ? table[at] + (table[beside] - table[at]) * f
                                       : table[at] + (table[at] - table[beside]) * f;
    const double e = ps * h / 100.0;

    // Air drier than the first entry has its dew point below the table: no result,
    // rather than an interpolation between the first entry and itself.
    if (e < table[0])
        return dewPointInvalid;

    for (int j = 1; j < size; ++j) {
        if (table[j] > e) {
            const int i = j - 1;
            const double point = (i - 50) + (e - table[i]) / (table[j] - table[i]);
            return int(point * 100.0);
        }
    }
    return dewPointInvalid;
}
