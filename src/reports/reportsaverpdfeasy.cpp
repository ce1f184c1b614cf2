/*
 * Prints a journal of daily readings: a row per date, with two readings side by side for each
 * channel and a column for a signature. writeRows drives a block: writeRowsPage fills the open
 * page through writeDayRow and draws the footer, then newPage and writeHeader prepare the next
 * page until no days remain. The header has to precede the rows, as it sets the column widths and
 * tableY. The dates and the number of days come from the first record.
 */
#include "reports/reportsaverpdfeasy.h"

#include "channels/ichannel.h"

#include <QPainter>

#include <cmath>

ReportSaverPdfEasy::ReportSaverPdfEasy(const QString &fileName) : PdfReportDocument(fileName)
{
    pageNumber = 1;
}

// The number rises here and not in the header, so a page's footer has to be drawn before this
// call.
void ReportSaverPdfEasy::newPage()
{
    PdfReportDocument::newPage();
    ++pageNumber;
}

// 2150 measured at 08:05 gives 21.5(08:05); with an invalid time just 21.5 is printed.
QString ReportSaverPdfEasy::readingText(double value, const QTime &time, bool showTimeMeasure)
{
    if (std::isnan(value) || value <= -32768.0)
        return QStringLiteral("---");
    QString text = QString::number(value / 100.0, 'g', 6);
    if (showTimeMeasure && time.isValid())
        text += QLatin1Char('(') + time.toString(QStringLiteral("hh:mm")) + QLatin1Char(')');
    return text;
}

void ReportSaverPdfEasy::writeHeader(const QStringList &names, const QTime &time1,
                                     const QTime &time2)
{
    const int n = names.size();
    // Three channels get 16 units each and four get 12; the floor of 3 takes over from 17 channels
    // on.
    const int share = n > 0 ? std::max(3, 50 / n) : 50;
    x = 300;
    unitWidth = (pageWidth() - 600) / 70;
    columnUnits = {10};
    for (int i = 0; i < n; ++i)
        columnUnits.append(share);
    columnUnits.append(10);
    const QStringList cells
        = QStringList {QStringLiteral("Дата")} + names + QStringList {QStringLiteral("Подпись")};
    const int h = headerRowHeight(cells);
    if (isActive()) {
        painter->save();
        painter->setBrush(Qt::lightGray);
        int left = x;
        for (int i = 0; i < columnUnits.size(); ++i) {
            // The date and signature cells span both header levels; a channel cell takes the upper
            // one and has the two report times beneath it.
            const bool outer = i == 0 || i == columnUnits.size() - 1;
            const QRect box(left, y, columnWidth(i), outer ? h + lineHeight : h);
            painter->drawRect(box);
            painter->drawText(box, cells.value(i), textOption);
            if (!outer) {
                const int half = columnWidth(i) / 2;
                const QRect first(left, y + h, half, lineHeight);
                const QRect second(left + half, y + h, half, lineHeight);
                painter->drawRect(first);
                painter->drawText(first, time1.toString(QStringLiteral("hh:mm")), textOption);
                painter->drawRect(second);
                painter->drawText(second, time2.toString(QStringLiteral("hh:mm")), textOption);
            }
            left += columnWidth(i);
        }
        painter->restore();
    }
    // y ends at the top of the second level, while tableY lies below it, where writeRowsPage
    // starts.
    y += h;
    tableY = y + lineHeight;
}

void ReportSaverPdfEasy::writeDayRow(const QDate &date, const QVector<double> &values,
                                     const QVector<QTime> &times, bool showTimeMeasure)
{
    x = 300;
    // Without a painter the row still takes its height, so pages break as they would when drawing.
    if (!isActive()) {
        y += lineHeight;
        return;
    }
    painter->drawRect(QRect(300, y, tableWidth(), lineHeight));
    drawCell(x, y, columnWidth(0), lineHeight, date.toString(QStringLiteral("dd.MM.yyyy")));
    x += columnWidth(0);
    const QFont font = painter->font();
    if (showTimeMeasure)
        setFontStretch(75);
    // Values 2e and 2e + 1 belong to channel e, whose column is e + 1 because the date comes
    // first.
    for (int e = 0; e < values.size() / 2; ++e) {
        const int half = columnWidth(e + 1) / 2;
        for (int k = 0; k < 2; ++k) {
            const int i = 2 * e + k;
            drawCell(x, y, half, lineHeight,
                     readingText(values.at(i), times.value(i), showTimeMeasure));
            x += half;
        }
        // Makes up for halving an odd width: 101 gives two halves of 50 and adds 1, so the next
        // channel starts under its header.
        x += columnWidth(e + 1) - 2 * half;
    }
    painter->setFont(font);
    y += lineHeight;
}

int ReportSaverPdfEasy::writeRowsPage(const QVector<int> &columns,
                                      const QVector<EasyReportData *> &records, int firstDay,
                                      bool showTimeMeasure, bool lastBlock)
{
    // A row that starts above this limit also ends above the footer.
    const int limit = footerTop() - lineHeight;
    // A header that reached the bottom leaves the one row of the page just above the footer.
    y = tableY < limit ? tableY : limit - lineHeight;
    x = 300;
    int count = 0;
    const EasyReportData *first = records.isEmpty() ? nullptr : records.first();
    // Without a first record there are no days, so the loop never reaches first->from.
    const int days = first ? first->days.size() : 0;
    int d = firstDay;
    for (; d < days; ++d) {
        if (y >= limit && count > 0)
            break;
        QVector<double> values;
        QVector<QTime> times;
        for (int c : columns) {
            const EasyReportData *record = c >= 0 && c < records.size() ? records.at(c) : nullptr;
            // A missing or shorter record supplies a default day, which keeps the later channels
            // in their columns.
            const EasyReportDay day
                = record && d < record->days.size() ? record->days.at(d) : EasyReportDay();
            values << double(day.value1) << double(day.value2);
            times << day.time1 << day.time2;
        }
        writeDayRow(first->from.addDays(d), values, times, showTimeMeasure);
        ++count;
    }
    if (isActive()) {
        int left = 300;
        for (int i = 0; i + 1 < columnUnits.size(); ++i) {
            left += columnWidth(i);
            painter->drawLine(left, tableY, left, y);
        }
    }
    const bool done = d >= days;
    // Only the last page of the last block can name the total, which is then its own number.
    drawFooter(pageNumber, done && lastBlock ? pageNumber : 0);
    return done ? 0 : count;
}

// With 31 days and 20 rows to a page, writeRowsPage answers 20 and then 0, so one page is added,
// starting at day index 20.
void ReportSaverPdfEasy::writeRows(const QStringList &names, const QVector<int> &columns,
                                   const QVector<EasyReportData *> &records, bool showTimeMeasure,
                                   bool lastBlock)
{
    const EasyReportData *first = records.isEmpty() ? nullptr : records.first();
    int day = 0;
    for (;;) {
        const int n = writeRowsPage(columns, records, day, showTimeMeasure, lastBlock);
        if (n < 1)
            break;
        newPage();
        writeHeader(names, first ? first->time1 : QTime(), first ? first->time2 : QTime());
        day += n;
    }
}
