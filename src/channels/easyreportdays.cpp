#include "channels/easyreportdays.h"

#include "base/clockseconds.h"
#include "channels/ichannel.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QString sqlTimeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss");

// One time of one day: its window on the wall clock and the nearest reading found in it.
struct Target
{
    qint64 seconds = 0; // since the epoch, for the distance
    // The window, both ends included, on the wall clock (wallClockSeconds): ordered as the
    // server orders the stored times and the bounds given to it as text of whole seconds.
    qint64 first = 0;
    qint64 last = 0;
    QString firstText;
    QString lastText;
    int day = 0;
    bool second = false; // of the second time of the day
    qint64 distance = std::numeric_limits<qint64>::max();
    qint64 id = 0;
    int value = EasyReportDay::noValue;
    QTime time;
};

void addTarget(std::vector<Target> &targets, const QDateTime &at, int maxDelta, int day,
               bool second)
{
    if (!at.isValid())
        return;
    Target target;
    target.seconds = at.toSecsSinceEpoch();
    const QDateTime first = at.addSecs(-maxDelta);
    const QDateTime last = at.addSecs(maxDelta);
    target.first = wallClockSeconds(first);
    target.last = wallClockSeconds(last);
    target.firstText = first.toString(sqlTimeFormat);
    target.lastText = last.toString(sqlTimeFormat);
    target.day = day;
    target.second = second;
    targets.push_back(target);
}

// The readings of the whole span of the windows, in one statement: the server walks the
// channel's rows once (by its primary key, as it finds the range of a month or a year cheaper
// that way than through the time index), where a statement per window, or one statement of
// many ranges, made it plan or test every window again. No ORDER BY: the rows would be sorted
// for nothing, as each reading is matched against the windows in any order and the ties are
// broken here.
// The time comes as the seconds of its calendar where the server can say them, so that the
// driver does not print and parse a text for each of a year's rows.
QString spanStatement(const DB::ZrwDbConnection &connection)
{
    return QStringLiteral("SELECT id, %1, newValue FROM channelvalues WHERE objectID = ? AND "
                          "dt >= ? AND dt <= ?")
        .arg(connection.calendarSecondsOf(QStringLiteral("dt")));
}

} // namespace

namespace EasyReportDays {

void read(int channelId, const QDate &from, const QDate &to, const QTime &time1, const QTime &time2,
          int maxDelta, QVector<EasyReportDay> &days)
{
    days.clear();
    const qint64 lastDay = from.daysTo(to);
    if (lastDay < 0)
        return;
    days.resize(int(lastDay + 1));
    if (maxDelta < 0)
        return;
    std::vector<Target> targets;
    targets.reserve(size_t(2 * days.size()));
    const QDateTime first1(from, time1);
    const QDateTime first2(from, time2);
    for (int i = 0; i < days.size(); ++i) {
        addTarget(targets, first1.addDays(i), maxDelta, i, false);
        addTarget(targets, first2.addDays(i), maxDelta, i, true);
    }
    if (targets.empty())
        return;
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Target &a, const Target &b) { return a.first < b.first; });
    qint64 widest = 0;
    for (const Target &target : targets)
        widest = std::max(widest, target.last - target.first);

    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return;
    // A reading between the windows is passed over; one in a window counts for every
    // window that holds it.
    LocalWallSeconds zone;
    const auto take = [&](const QSqlQuery &q) {
        qint64 wall = 0;
        if (!DB::ZrwDbConnection::wallSecondsOf(q.value(1), &wall))
            return;
        // The windows that hold the reading start at most `widest` before it.
        auto it = std::upper_bound(targets.begin(), targets.end(), wall,
                                   [](qint64 at, const Target &t) { return at < t.first; });
        qint64 seconds = 0;
        qint64 id = -1;
        while (it != targets.begin()) {
            --it;
            if (it->first < wall - widest)
                break;
            if (wall > it->last)
                continue;
            if (id < 0) {
                seconds = zone.toEpoch(wall);
                id = q.value(0).toLongLong();
            }
            const qint64 distance = qAbs(seconds - it->seconds);
            if (distance < it->distance || (distance == it->distance && id < it->id)) {
                it->distance = distance;
                it->id = id;
                it->value = q.value(2).toInt();
                it->time
                    = QTime::fromMSecsSinceStartOfDay(int((wall % 86400 + 86400) % 86400) * 1000);
            }
        }
    };
    // The last window to end is not always the last to start: across a change of the clock
    // the windows of a day are an hour longer or shorter.
    const Target *lastToEnd = &targets.front();
    for (const Target &target : targets) {
        if (target.last > lastToEnd->last)
            lastToEnd = &target;
    }
    mc.connection->queryForward(spanStatement(*mc.connection),
                                {channelId, targets.front().firstText, lastToEnd->lastText}, take);
    for (const Target &target : targets) {
        if (target.distance == std::numeric_limits<qint64>::max())
            continue;
        EasyReportDay &day = days[target.day];
        (target.second ? day.value2 : day.value1) = target.value;
        (target.second ? day.time2 : day.time1) = target.time;
    }
}

} // namespace EasyReportDays
