#pragma once

// Dew and frost point from a temperature and a relative humidity, by two tables of the
// saturation vapour pressure (pascals, one entry per whole degree from -50 °C): over
// liquid water from -50 °C to +100 °C and over ice from -50 °C to 0 °C.

// The result that means "no dew point can be given".
constexpr int dewPointInvalid = 2147483647;

// The program-wide dew-point setting: 0 off, 1 frost point below 0 °C, 2 dew point.
enum DewPointMode { DewPointOff = 0, DewPointFrost = 1, DewPointDew = 2 };

// temperature in hundredths of a degree Celsius, humidity in hundredths of a percent;
// the result in hundredths of a degree, truncated toward zero. Inputs outside
// -50.00..+120.00 °C or 0.01..100.00 % give dewPointInvalid; a mode other than 1 or 2
// gives 0. Temperatures the tables cannot interpolate (at or beyond their ends) and air
// so dry that its vapour pressure lies below the first table entry also give
// dewPointInvalid.
int calcDewPoint(int temperature, int humidity, int mode);

// Number of entries and the entry for index i (i - 50 °C); 0 outside the table.
int waterVapourTableSize();
double waterVapourPressure(int index);
int iceVapourTableSize();
double iceVapourPressure(int index);
