#pragma once

#include "graphs/seriesstatistic.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class SeriesModel;

// The table report of a graph, driven the same way whatever its kind: construct it with the
// file name, begin it once, hand over statistics rows and sample rows, finish it. Sample times
// are seconds since the epoch, shown in local time; a value of -32768 (or NaN) is a column
// without value at that time.
class ReportSaverBase
{
public:
    virtual ~ReportSaverBase() = default;
    // The report of the series over [from, to] with their statistics.
    virtual void beginWithStatistics(const QString &title, const QList<SeriesModel *> &series,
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
};
