#pragma once

#include "graphs/seriesstatistic.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// One column of a table report as its header names it, taken from the series and its channel
// when the report is asked for.
struct ReportColumnInfo
{
    QString caption;
    // Whether a series stood behind the column (its caption may still be empty).
    bool hasSeries = true;
    int channelId = 0;
    // Whether the channel was there; the sensor and the index are its.
    bool hasChannel = false;
    QString sensorId;
    int channelIndex = 0;
};

// The table report of a graph, driven the same way whatever its kind: construct it with the
// file name, begin it once, hand over statistics rows and sample rows, finish it. Sample times
// are seconds since the epoch, shown in local time; a value of -32768 (or NaN) is a column
// without value at that time.
class SeriesModel;

// The column of the series as its header names it now (the channel looked up); GUI thread.
ReportColumnInfo reportColumnOf(SeriesModel *series);
QVector<ReportColumnInfo> reportColumnsOf(const QList<SeriesModel *> &series);

class ReportSaverBase
{
public:
    virtual ~ReportSaverBase() = default;
    // The report of the series over [from, to] with their statistics.
    virtual void beginWithStatistics(const QString &title, const QVector<ReportColumnInfo> &columns,
                                     const QDateTime &from, const QDateTime &to)
        = 0;
    // The sample rows of named columns only.
    virtual void beginDataOnly(const QString &title, const QStringList &columnNames,
                               const QStringList &columnSerials, const QDateTime &from,
                               const QDateTime &to)
        = 0;
    virtual void writeDataRows(double time, const QVector<double> &values) = 0;
    // Band A (the device range) when warningBand is false, band B (the warning range) when
    // it is true.
    virtual void writeStatisticsRows(const QString &name, bool warningBand,
                                     const SStatistic &statistic, const QString &typeText)
        = 0;
    // Completes the file; true when it was written whole. Destroying an unfinished saver
    // finishes it and ignores the answer.
    virtual bool finish() = 0;

    // The creation time and the user the report names, as taken when it was asked for, so
    // that a report written away from the window reads no live object. Not set, the clock
    // and the logged-in user at the time of writing are named.
    void setMaking(const QDateTime &created, const QString &user)
    {
        madeAt = created;
        madeBy = user;
        makingSet = true;
    }

protected:
    QDateTime createdTime() const;
    QString userCaption() const;

private:
    QDateTime madeAt;
    QString madeBy;
    bool makingSet = false;
};
