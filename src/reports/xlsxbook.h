#pragma once

#include <QByteArray>
#include <QString>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
struct XlsxWriterLibrary;

// One xlsx workbook written through libxlsxwriter, as the spreadsheet reports use it: sheets,
// the bordered, centred and wrapped cell styles, text, number and local date-time cells. The
// file exists once close() succeeded. In constant-memory mode every sheet must be written row
// by row in order, which keeps long reports out of memory.
class XlsxBook
{
public:
    XlsxBook(const QString &fileName, bool constantMemory);
    ~XlsxBook();
    XlsxBook(const XlsxBook &) = delete;
    XlsxBook &operator=(const XlsxBook &) = delete;

    bool isOpen() const { return workbook != nullptr; }
    // A new sheet; null when the workbook could not be made or the name is refused.
    lxw_worksheet *addSheet(const QString &name);
    // A bordered cell style, centred both ways, wrapped, with the number format (null:
    // General) and, when grey is set, the solid grey header fill.
    lxw_format *addCellStyle(const char *numberFormat, bool grey);
    // Saves and releases the workbook; true when the file was written. Later calls answer
    // the first result.
    bool close();

    // Cells; row and column count from 0. A null style is the workbook's default style.
    static void text(lxw_worksheet *sheet, int row, int column, const QString &value,
                     lxw_format *style);
    static void number(lxw_worksheet *sheet, int row, int column, double value, lxw_format *style);
    // The time (seconds since the epoch) as a spreadsheet date serial of local time: days
    // since 1899-12-30 with the time of day as the fraction.
    static void localTime(lxw_worksheet *sheet, int row, int column, qint64 seconds,
                          lxw_format *style);
    static double localDateSerial(qint64 seconds);
    static void columns(lxw_worksheet *sheet, int first, int last, double width);
    static void rowHeight(lxw_worksheet *sheet, int row, double height);
    // Merges the range (rows and columns from 0) with the value in its first cell.
    static void merge(lxw_worksheet *sheet, int firstRow, int firstColumn, int lastRow,
                      int lastColumn, const QString &value, lxw_format *style);
    static void landscape(lxw_worksheet *sheet, bool on);

private:
    QByteArray fileName;
    QByteArray tmpDir;
    const XlsxWriterLibrary *lib = nullptr;
    lxw_workbook *workbook = nullptr;
    bool closed = false;
    bool closeResult = false;
};
