#pragma once

#include "reports/reportsaverbase.h"
#include "reports/xlsxbook.h"

struct lxw_worksheet;
struct lxw_format;

// The table report as an xlsx workbook: the sheet "Данные" with a row per sample time and a
// column per series and, for the full report, the sheet "Статистика" with two rows per
// series. Rows go to the workbook as they come (constant memory), so long periods need no
// more memory than a row.
class ReportSaverExcel : public ReportSaverBase
{
public:
    explicit ReportSaverExcel(const QString &fileName);
    ~ReportSaverExcel() override;

    void beginWithStatistics(const QString &title, const QVector<ReportColumnInfo> &columns,
                             const QDateTime &from, const QDateTime &to) override;
    void beginDataOnly(const QString &title, const QStringList &columnNames,
                       const QStringList &columnSerials, const QDateTime &from,
                       const QDateTime &to) override;
    void writeDataRows(double time, const QVector<double> &values) override;
    void writeStatisticsRows(const QString &name, bool warningBand, const SStatistic &statistic,
                             const QString &typeText) override;
    // Saves the workbook; true when the file was written.
    bool finish() override;

    // "h:m:s (p%)" of a duration within the period, the share with one decimal.
    static QString durationText(uint64_t seconds, uint64_t periodSeconds);

private:
    void addStyles();
    void titleRows(lxw_worksheet *sheet, const QString &first, const QDateTime &from,
                   const QDateTime &to);

    QString fileName;
    XlsxBook book;
    lxw_worksheet *dataSheet = nullptr;
    lxw_worksheet *statisticsSheet = nullptr;
    lxw_format *textStyle = nullptr;
    lxw_format *headerStyle = nullptr;
    lxw_format *dateStyle = nullptr;
    lxw_format *valueStyle = nullptr;
    uint64_t periodSeconds = 0;
    int dataRow = 0;
    int statisticsRow = 0;
};
