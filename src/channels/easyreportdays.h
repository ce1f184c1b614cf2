#pragma once

#include <QDate>
#include <QTime>
#include <QVector>

struct EasyReportDay;

namespace EasyReportDays {

// The days of a simplified report from `from` to `to` (none when `to` is before `from`): for
// each day the stored reading of the channel nearest to each of the two times of day within
// maxDelta seconds either side, both ends included, of equally near readings the one stored
// first (lowest id). A time of a day without such a reading keeps noValue and a null time, as
// does every day for a negative maxDelta. The readings of all the days come in one statement.
void read(int channelId, const QDate &from, const QDate &to, const QTime &time1, const QTime &time2,
          int maxDelta, QVector<EasyReportDay> &days);

} // namespace EasyReportDays
