#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>

// Rows of the day light profiles (table light_schedule_days) and of the light schedules
// (table light_schedule), the reads behind the archive of deleted channels, and the colour
// texts of style sheets. Each call takes one pooled connection of "default" for its
// duration, in the dialect of the connector's kind. Ids, offsets and powers are integers
// written into the statements; every other value is bound.

// Result of insertDaySchedulePointToDB when no new row id could be had (the insert or the
// read of its id failed); a stored row never has this id.
constexpr int DaySchedulePointNotStored = 0;
// Result of insertLightScheduleDayToDB when no new row id could be had.
constexpr int LightScheduleDayNotStored = -6;

// Adds a point of the day schedule and gives the id the server gave the new row, read on the
// same connection by the same statement or session, so that a concurrent insert cannot
// hand back someone else's id. DaySchedulePointNotStored when it failed.
int insertDaySchedulePointToDB(int dayScheduleId, int offsetMin, int power);
// Changes offset and power of the point, only in a row of that day schedule: an id from
// elsewhere cannot reach another schedule's row. True when the statement succeeded.
bool updateDaySchedulePointInDB(int dayScheduleId, int pointId, int offsetMin, int power);
// Removes the point of that day schedule. True when the statement succeeded.
bool deleteDaySchedulePointFromDB(int dayScheduleId, int pointId);

// Adds a day record of the light schedule; the new row's id or LightScheduleDayNotStored.
int insertLightScheduleDayToDB(int lightScheduleId, int dayIndex, int dayScheduleId);
// Changes day index and day schedule of the record, only in a row of that light schedule.
// True when the statement succeeded.
bool updateLightScheduleDayInDB(int lightScheduleId, int recordId, int dayIndex,
                                int dayScheduleId);
// Removes the record of that light schedule. True when the statement succeeded.
bool deleteLightScheduleDayFromDB(int lightScheduleId, int recordId);

// One row of light_schedule_days: the point `id` of the day schedule `dayId`.
struct DaySchedulePointRow
{
    int dayId = 0;
    int id = 0;
    int offsetMin = 0;
    int power = 0;
};

// One row of light_schedule: the record `id` of the light schedule `scheduleId`.
struct LightScheduleDayRow
{
    int scheduleId = 0;
    int id = 0;
    int dayIndex = 0;
    int dayScheduleId = 0;
};

// Start-up load of the schedule rows, in the order the database gives them: every point row
// goes to onPoint first, then every day row to onDay. The receivers look up the schedule
// object by its id and pass over rows of an object that is not there. Integers are read
// without a check (a failed conversion gives 0). False when one of the two reads failed;
// the rows of a read that succeeded are delivered all the same.
bool loadLightSchedules(const std::function<void(const DaySchedulePointRow &)> &onPoint,
                        const std::function<void(const LightScheduleDayRow &)> &onDay);

// A deleted channel for the archive: sensor serial as upper-case hexadecimal (empty when none
// is stored), object id, last stored name, times of the first and last stored value.
struct DeletedChannelInfo
{
    QString serial;
    int id = 0;
    QString name;
    QDateTime from;
    QDateTime to;
};

// Fills the list with the deleted channels that have stored values. False when the option
// keys of name or serial are unknown or a statement failed (the list then holds what was
// found so far).
bool loadDeletedChannels(QVector<DeletedChannelInfo> &list);

// The value series of a channel between from and to (both included), ordered by time: times
// in seconds since 1970, values in the channel's unit, NaN for a break in the series.
// minimum and maximum span the values that are numbers (NaN while there is none). False
// when the statement failed (the series is then empty).
bool loadChannelValuesFromDB(QVector<double> &times, QVector<double> &values, int channelId,
                             const QDateTime &from, const QDateTime &to, double &minimum,
                             double &maximum);

// "rgb(r,g,b)" of bits 0-7 (red), 8-15 (green) and 16-23 (blue) of the colour.
QString rgbStringFromInt(int color);
// "rgb(r,g,b)" of the colour's components.
QString rgbStringFromColor(const QColor &color);
