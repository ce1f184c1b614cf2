#pragma once

#include "reports/pdfreportdocument.h"

#include <QDate>
#include <QTime>
#include <QVector>

struct EasyReportData;

// The simplified reading journal as a PDF: per block of up to four channels a two-level header
// (channels, then the two report times) and a row per day with the two readings of every
// channel. Pages are numbered from 1 across the blocks; the last page of the last block also
// names the total.
class ReportSaverPdfEasy : public PdfReportDocument
{
public:
    explicit ReportSaverPdfEasy(const QString &fileName);

    // Day rows of one page from firstDay on, the column separators and the footer: the rows
    // written, 0 once the block is complete. A page always takes a row.
    virtual int writeRowsPage(const QVector<int> &columns, const QVector<EasyReportData *> &records,
                              int firstDay, bool showTimeMeasure, bool lastBlock);
    // The day rows of one block over as many pages as needed; the first header is the
    // caller's.
    virtual void writeRows(const QStringList &names, const QVector<int> &columns,
                           const QVector<EasyReportData *> &records, bool showTimeMeasure,
                           bool lastBlock);
    // One row at y: two values (hundredths) and their measuring times per channel.
    virtual void writeDayRow(const QDate &date, const QVector<double> &values,
                             const QVector<QTime> &times, bool showTimeMeasure);
    // The two-level header at y.
    virtual void writeHeader(const QStringList &names, const QTime &time1, const QTime &time2);
    void newPage() override;
    void resetPageNumber() { pageNumber = 0; }

    // A reading as printed: "---" when missing, else value / 100 'g' 6, with "(hh:mm)" of
    // the measuring time when asked.
    static QString readingText(double value, const QTime &time, bool showTimeMeasure);
};
