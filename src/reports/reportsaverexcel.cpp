/*
 * Writes a graph's table report into a workbook with a data sheet and, when begun with statistics,
 * a second sheet for them. A begin method must come first: it creates the sheets and styles,
 * writes the title and header rows and sets the row counters. The row writers then append at their
 * own counters, so data and statistics rows may be mixed in any order. The period length stored at
 * the beginning serves both the title and the percentages in the statistics.
 */
#include "reports/reportsaverexcel.h"

#include "base/clock.h"

#include <cmath>

namespace {
const QString periodFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

bool isMissing(double value)
{
    // NaN needs its own test because it compares unequal to everything, itself included.
    return std::isnan(value) || value == -32768.0;
}

bool limitUnset(double limit)
{
    // The comparison is exact, so just these two values mark a limit as unset; one that differs in
    // the last bit would count as set.
    return limit == 327.68 || limit == -327.68;
}
} // namespace

ReportSaverExcel::ReportSaverExcel(const QString &name) : fileName(name), book(name, true) { }

ReportSaverExcel::~ReportSaverExcel()
{
    // Completes the file if the caller has not, but the result cannot be reported from here.
    finish();
}

void ReportSaverExcel::addStyles()
{
    dateStyle = book.addCellStyle("yyyy.mm.dd hh:mm:ss", false);
    valueStyle = book.addCellStyle("0.00", false);
    textStyle = book.addCellStyle(nullptr, false);
    headerStyle = book.addCellStyle(nullptr, true);
}

void ReportSaverExcel::titleRows(lxw_worksheet *sheet, const QString &first, const QDateTime &from,
                                 const QDateTime &to)
{
    // Only whole hours are shown: 5400 seconds give 1. The begin methods must set periodSeconds
    // before they call this.
    const qint64 hours = qint64(periodSeconds / 3600);
    const QString lines[] = {
        first,
        QStringLiteral("Отчетный период с: ") + from.toString(periodFormat) + QStringLiteral(" по:")
            + to.toString(periodFormat) + QStringLiteral(" (") + QString::number(hours)
            + QStringLiteral("ч.)"),
        QStringLiteral("Пользователь: ") + userCaption(),
    };
    for (int row = 0; row < 3; ++row) {
        XlsxBook::rowHeight(sheet, row, 16);
        XlsxBook::text(sheet, row, 0, lines[row], nullptr);
    }
}

void ReportSaverExcel::beginWithStatistics(const QString &title,
                                           const QVector<ReportColumnInfo> &columns,
                                           const QDateTime &from, const QDateTime &to)
{
    // A reversed period counts as 0; without the bound, the negative difference would turn into a
    // huge unsigned number.
    periodSeconds = uint64_t(std::max<qint64>(0, from.secsTo(to)));
    const int n = columns.size();
    dataSheet = book.addSheet(QStringLiteral("Данные"));
    XlsxBook::columns(dataSheet, 0, 0, 20);
    XlsxBook::columns(dataSheet, 1, n, 10);
    statisticsSheet = book.addSheet(QStringLiteral("Статистика"));
    XlsxBook::columns(statisticsSheet, 0, 0, 42);
    XlsxBook::columns(statisticsSheet, 1, 7, 20);
    // The styles must exist before the header cells below use them.
    addStyles();

    const QString first = QStringLiteral("Файл экспорта Вельтонимар ЗРВ. ") + title
        + QStringLiteral("; Дата создания ")
        + createdTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"))
        + QStringLiteral(". №______");
    titleRows(dataSheet, first, from, to);
    titleRows(statisticsSheet, first, from, to);

    XlsxBook::rowHeight(dataSheet, 3, 120);
    XlsxBook::text(dataSheet, 3, 0, QStringLiteral("Дата"), headerStyle);
    for (int i = 0; i < n; ++i) {
        const ReportColumnInfo &column = columns.at(i);
        // The channel number is shown in upper-case hexadecimal, so 255 appears as "(FF)". The
        // sensor follows after a carriage return, only when the channel was found.
        QString header = column.caption + QStringLiteral(" (")
            + QString::number(column.channelId, 16).toUpper() + QLatin1Char(')');
        if (column.hasChannel)
            header += QChar(0x0D) + column.sensorId;
        XlsxBook::text(dataSheet, 3, i + 1, header, headerStyle);
    }
    // Rows 0 to 2 hold the title and row 3 the header, so data begins at row 4.
    dataRow = 4;

    XlsxBook::rowHeight(statisticsSheet, 3, 32);
    const char *const headers[] = {"Название",
                                   "Тип порога",
                                   "Минимальный порог",
                                   "Максимальный порог",
                                   "Минимальное значение",
                                   "Время ниже минимума",
                                   "Максимальное значение",
                                   "Время выше максимума"};
    for (int i = 0; i < 8; ++i)
        XlsxBook::text(statisticsSheet, 3, i, QString::fromUtf8(headers[i]), headerStyle);
    statisticsRow = 4;
}

void ReportSaverExcel::beginDataOnly(const QString &, const QStringList &columnNames,
                                     const QStringList &, const QDateTime &from,
                                     const QDateTime &to)
{
    periodSeconds = uint64_t(std::max<qint64>(0, from.secsTo(to)));
    const int n = columnNames.size();
    // No statistics sheet is added in this mode, and writeStatisticsRows checks for one before
    // writing.
    dataSheet = book.addSheet(QStringLiteral("Данные"));
    XlsxBook::columns(dataSheet, 0, 0, 20);
    XlsxBook::columns(dataSheet, 1, n, 10);
    addStyles();
    titleRows(dataSheet,
              QStringLiteral("Файл экспорта Вельтонимар ЗРВ. Дата создания ")
                  + createdTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"))
                  + QStringLiteral(". №______"),
              from, to);
    XlsxBook::rowHeight(dataSheet, 3, 16);
    XlsxBook::rowHeight(dataSheet, 4, 120);
    XlsxBook::text(dataSheet, 4, 0, QStringLiteral("Дата"), headerStyle);
    for (int i = 0; i < n; ++i)
        XlsxBook::text(dataSheet, 4, i + 1, columnNames.at(i), headerStyle);
    // Row 3 stays empty here and the header sits in row 4, one lower than in the report with
    // statistics.
    dataRow = 5;
}

void ReportSaverExcel::writeDataRows(double time, const QVector<double> &values)
{
    if (!dataSheet)
        return;
    const int row = dataRow++;
    // A time that is NaN or negative leaves a blank date cell, but the row is still used and its
    // values are written. Otherwise the fraction of a second is dropped.
    if (std::isnan(time) || time < 0)
        XlsxBook::text(dataSheet, row, 0, QStringLiteral(" "), textStyle);
    else
        XlsxBook::localTime(dataSheet, row, 0, qint64(std::trunc(time)), dateStyle);
    // The width follows the values passed in, not the header, so the caller must keep their order
    // and count equal to the columns given at the beginning.
    for (int i = 0; i < values.size(); ++i) {
        const double v = values.at(i);
        if (isMissing(v))
            XlsxBook::text(dataSheet, row, i + 1, QStringLiteral(" "), textStyle);
        else
            XlsxBook::number(dataSheet, row, i + 1, v, valueStyle);
    }
}

// Hours, minutes and seconds are not padded with zeros: 3725 seconds of a 36000-second period give
// "1:2:5 (10.3%)". Hours may exceed 24, and a period of 0 gives a share of 0.0 instead of a
// division by zero.
QString ReportSaverExcel::durationText(uint64_t s, uint64_t period)
{
    const double share = period == 0 ? 0.0 : double(s) * 100.0 / double(period);
    return QStringLiteral("%1:%2:%3 (%4%)")
        .arg(s / 3600)
        .arg((s % 3600) / 60)
        .arg(s % 60)
        .arg(QString::number(share, 'f', 1));
}

void ReportSaverExcel::writeStatisticsRows(const QString &name, bool warningBand,
                                           const SStatistic &s, const QString &typeText)
{
    if (!statisticsSheet)
        return;
    const int row = statisticsRow++;
    // One flag picks all six figures, so limits, extremes and durations come from the same band.
    const double low = warningBand ? s.warnLowLimit : s.lowLimit;
    const double high = warningBand ? s.warnHighLimit : s.highLimit;
    const double min = warningBand ? s.warnMinValue : s.minValue;
    const double max = warningBand ? s.warnMaxValue : s.maxValue;
    const uint64_t below = warningBand ? s.warnLowDuration : s.lowDuration;
    const uint64_t above = warningBand ? s.warnHighDuration : s.highDuration;
    XlsxBook::text(statisticsSheet, row, 0, name, textStyle);
    XlsxBook::text(statisticsSheet, row, 1, typeText, textStyle);
    // A minimum of 32768 or a maximum of -32768 is taken as no value found. One failed condition
    // blanks all six cells: with a low limit of 2 and a high limit of 327.68, even a known minimum
    // is shown as "---".
    if (limitUnset(low) || limitUnset(high) || min == 32768.0 || max == -32768.0) {
        for (int c = 2; c < 8; ++c)
            XlsxBook::text(statisticsSheet, row, c, QStringLiteral("---"), textStyle);
        return;
    }
    XlsxBook::number(statisticsSheet, row, 2, low, valueStyle);
    XlsxBook::number(statisticsSheet, row, 3, high, valueStyle);
    XlsxBook::number(statisticsSheet, row, 4, min, valueStyle);
    // Durations are written as text, so unlike the limits and extremes they are not numeric cells.
    XlsxBook::text(statisticsSheet, row, 5, durationText(below, periodSeconds), textStyle);
    XlsxBook::number(statisticsSheet, row, 6, max, valueStyle);
    XlsxBook::text(statisticsSheet, row, 7, durationText(above, periodSeconds), textStyle);
}

bool ReportSaverExcel::finish()
{
    return book.close();
}
