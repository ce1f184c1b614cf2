#pragma once

#include "reports/reportsaverbase.h"
#include "reports/xlsxbook.h"

struct EasyReportData;
class IChannel;

// What the journal names of a record's channel, taken when the journal was asked for.
struct EasyReportChannelInfo
{
    bool exists = false;
    QString caption;
    QString sensorId;
    // The verification text after the caption; empty when it warns of none.
    QString verification;

    static EasyReportChannelInfo of(IChannel *channel);
};

// The simplified reading journal of a graph as an xlsx workbook: a title block, a line per
// channel about its verification, a two-level header (channels, then the two report times)
// and a row per day with each channel's readings at the two times. The table-report calls
// of the base do nothing here.
class ReportSaverEasyExcel : public ReportSaverBase
{
public:
    explicit ReportSaverEasyExcel(const QString &fileName);
    ~ReportSaverEasyExcel() override;

    void beginWithStatistics(const QString &, const QVector<ReportColumnInfo> &, const QDateTime &,
                             const QDateTime &) override
    { }
    void beginDataOnly(const QString &, const QStringList &, const QStringList &, const QDateTime &,
                       const QDateTime &) override
    { }
    void writeDataRows(double, const QVector<double> &) override { }
    void writeStatisticsRows(const QString &, bool, const SStatistic &, const QString &) override {
    }
    bool finish() override;

    // The whole sheet. Rows follow the first record: its first day, report times and number
    // of days serve for every column.
    virtual void writeEasyReport(const QVector<EasyReportData *> &records,
                                 const QString &enterpriseName, const QString &graphName,
                                 const QString &address, const QString &responsible,
                                 bool showTimeMeasure);
    // The same from the channels' texts as taken beforehand (one per record).
    void writeEasyReport(const QVector<EasyReportData *> &records,
                         const QVector<EasyReportChannelInfo> &channels,
                         const QString &enterpriseName, const QString &graphName,
                         const QString &address, const QString &responsible, bool showTimeMeasure);

    // The width of each of the two columns of a channel, n channels on the sheet.
    static int channelColumnWidth(int n);
    // Verification text of the channel after its caption; empty when it warns of none.
    static QString verificationText(bool enabled, const QString &endDate);

private:
    QString fileName;
    XlsxBook book;
};
