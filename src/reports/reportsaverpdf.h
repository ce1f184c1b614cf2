#pragma once

#include "graphs/seriesstatistic.h"
#include "reports/pdfreportdocument.h"

#include <QDate>
#include <QDateTime>
#include <QVector>

#include <functional>

class IChannel;

// The PDF form of a graph's table report: table pages of up to six series per block, thinned
// to the rows that show a change, statistics pages and sensors pages. The caller draws the
// title page itself with this document's cursor and painter. Every page counts itself:
// table, statistics and sensors pages continue on new pages as far as they need, each page
// with at least one row or entry.
class ReportSaverPdf : public PdfReportDocument
{
public:
    explicit ReportSaverPdf(const QString &fileName);

    // One block of series over as many pages as its rows need. columns are indexes into
    // values (one vector per series, each aligned with times). pageWritten, when given, hears
    // after each page how many of the block's rows are written of how many it has (a report
    // on a worker moves its progress bar by it); false from it ends the block there.
    virtual void writeTable(const QStringList &headers, const QVector<int> &columns,
                            const QVector<double> &times, const QVector<QVector<double>> &values,
                            const QString &name, double from, double to,
                            const std::function<bool(int written, int rows)> &pageWritten = {});
    // Heading lines and the column header row of a table page; counts the page.
    virtual void writeTablePageHeader(const QStringList &headers, const QString &name, double from,
                                      double to);
    // Heading lines and the column header row of the statistics page; counts the page.
    virtual void statisticsPageHeader(const QString &name, double from, double to);
    // The sensors pages but the last footer: serials, node, battery and verification of the
    // channels (null ones are left out); counts its pages.
    virtual void sensorsPage(const QString &name, const QVector<IChannel *> &channels,
                             const QStringList &names);
    // The sensors pages from entries made beforehand by sensorEntry.
    void sensorsPage(const QString &name, const QStringList &entries);
    // The sensors page's entry of the channel under the series name, its verification
    // counted from today.
    static QString sensorEntry(IChannel *channel, const QString &name, const QDate &today);
    // The creation time, user, enterprise and address the headings name, as taken when the
    // report was asked for. Not set, the clock, the logged-in user and the settings are read
    // when a heading is written.
    void setMaking(const QDateTime &created, const QString &user, const QString &enterprise,
                   const QString &address);
    // The rows of one page from firstRow on, and the page's footer: the number of rows
    // written, 0 once the block is complete.
    virtual int writeRowsPage(const QVector<int> &columns, int firstRow);
    // A grey header row at y; leaves the condensed font set.
    virtual void writeHeaderRow(const QStringList &cells);
    // One statistics row at y, on a new page (footer, heading and header row) when the page
    // is full.
    virtual void writeStatisticRow(const QString &name, bool warningBand,
                                   const SStatistic &statistic, const QString &typeText);
    // Chooses the rows of a block: a sample that changed by more than half deltaValue in some
    // column since the last row, or that lies more than deltaDt after it.
    virtual void buildRows(const QVector<double> &times, const QVector<QVector<double>> &values,
                           const QVector<int> &columns);
    void setDelta(int dt, double value)
    {
        deltaDt = dt;
        deltaValue = value;
    }
    const QVector<double> &getRowTimes() const { return rowTimes; }

    // A table value as printed: "---" when it is missing, else 'g' with six digits.
    static QString valueText(double value);

private:
    int rowsBottom() const;
    QString periodText(double from, double to) const;
    QString createdText() const;
    QString userText() const;
    QString enterpriseText() const;
    QString addressText() const;

    QVector<double> rowTimes;
    QVector<QVector<double>> rowValues;
    int deltaDt = 900;
    double deltaValue = 0.3;
    QString statisticsName;
    double statisticsFrom = 0;
    double statisticsTo = 0;
    int statisticsRowsOnPage = 0;
    QDateTime madeAt;
    QString madeBy;
    QString madeFor;
    QString madeAtAddress;
    bool makingSet = false;
};
