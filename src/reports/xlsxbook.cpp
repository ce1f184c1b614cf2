/*
 * Writes one workbook through the function table of a libxlsxwriter loaded at run time. The
 * constructor opens it, the instance hands out sheets and cell styles, and the static helpers fill
 * cells from the sheet pointer alone. A failed start gives a null sheet, which the helpers skip,
 * so a report can write on and learn the outcome from close(). Sheet and style pointers belong to
 * the workbook and end with it.
 */
#include "reports/xlsxbook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "reports/xlsxwriterlibrary.h"

namespace {
// Seconds from 1899-12-30, the spreadsheet's day 0, to 1970-01-01.
const double epochSerial = 25569.0;
} // namespace

XlsxBook::XlsxBook(const QString &path, bool constantMemory) : fileName(QFile::encodeName(path))
{
    lib = XlsxWriterLibrary::instance();
    if (!lib)
        return;
    if (constantMemory) {
        // The rows wait in temporary files next to the report, where there is room for it,
        // rather than in a /tmp that may live in memory.
        tmpDir = QFile::encodeName(QFileInfo(path).absolutePath());
        // Zeroed first, so that the options not set below stay off.
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        // A null directory leaves the library its default place for temporary files.
        options.tmpdir = QDir(QString::fromLocal8Bit(tmpDir)).exists() ? tmpDir.data() : nullptr;
        workbook = lib->workbookNewOpt(fileName.constData(), &options);
    } else {
        workbook = lib->workbookNew(fileName.constData());
    }
}

XlsxBook::~XlsxBook()
{
    // A workbook not closed by its user is still saved here, but the result is lost.
    close();
}

lxw_worksheet *XlsxBook::addSheet(const QString &name)
{
    if (!workbook || closed)
        return nullptr;
    // The library refuses, among others, names over 31 characters and names already used in the
    // workbook.
    return lib->workbookAddWorksheet(workbook, name.toUtf8().constData());
}

lxw_format *XlsxBook::addCellStyle(const char *numberFormat, bool grey)
{
    if (!workbook || closed)
        return nullptr;
    // Each call adds another format to the workbook, so make a style once and share it between
    // cells.
    lxw_format *format = lib->workbookAddFormat(workbook);
    lib->formatSetBorder(format, LXW_BORDER_THIN);
    lib->formatSetAlign(format, LXW_ALIGN_CENTER);
    lib->formatSetAlign(format, LXW_ALIGN_VERTICAL_CENTER);
    lib->formatSetTextWrap(format);
    if (numberFormat)
        lib->formatSetNumFormat(format, numberFormat);
    if (grey) {
        lib->formatSetPattern(format, LXW_PATTERN_SOLID);
        lib->formatSetBgColor(format, 0xD2D2D2);
    }
    return format;
}

bool XlsxBook::close()
{
    if (closed)
        return closeResult;
    // Set before the work, so that a later call, the destructor's included, only repeats the
    // stored result.
    closed = true;
    if (!workbook)
        return closeResult = false;
    const lxw_error error = lib->workbookClose(workbook);
    // The library frees the workbook even when saving failed, so the pointer must go in both
    // cases.
    workbook = nullptr;
    closeResult = error == LXW_NO_ERROR;
    return closeResult;
}

void XlsxBook::text(lxw_worksheet *sheet, int row, int column, const QString &value,
                    lxw_format *style)
{
    const XlsxWriterLibrary *lib = XlsxWriterLibrary::instance();
    if (!sheet || !lib)
        return;
    if (value.isEmpty()) {
        // libxlsxwriter writes no cell for an empty string; a blank keeps a styled cell.
        if (style)
            lib->worksheetWriteBlank(sheet, lxw_row_t(row), lxw_col_t(column), style);
        return;
    }
    lib->worksheetWriteString(sheet, lxw_row_t(row), lxw_col_t(column), value.toUtf8().constData(),
                              style);
}

void XlsxBook::number(lxw_worksheet *sheet, int row, int column, double value, lxw_format *style)
{
    // A sheet comes only from a loaded library, so the table needs no check of its own.
    if (sheet)
        XlsxWriterLibrary::instance()->worksheetWriteNumber(sheet, lxw_row_t(row),
                                                            lxw_col_t(column), value, style);
}

// The offset is the one in force at that moment, so summer time follows the date. With an offset
// of three hours, 0 seconds gives 25569 + 10800 / 86400 = 25569.125, which is 03:00 on 1 January
// 1970.
double XlsxBook::localDateSerial(qint64 seconds)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    return epochSerial + double(seconds + at.offsetFromUtc()) / 86400.0;
}

void XlsxBook::localTime(lxw_worksheet *sheet, int row, int column, qint64 seconds,
                         lxw_format *style)
{
    number(sheet, row, column, localDateSerial(seconds), style);
}

void XlsxBook::columns(lxw_worksheet *sheet, int first, int last, double width)
{
    if (sheet && last >= first)
        XlsxWriterLibrary::instance()->worksheetSetColumn(sheet, lxw_col_t(first), lxw_col_t(last),
                                                          width, nullptr);
}

void XlsxBook::rowHeight(lxw_worksheet *sheet, int row, double height)
{
    if (sheet)
        XlsxWriterLibrary::instance()->worksheetSetRow(sheet, lxw_row_t(row), height, nullptr);
}

// The range must span at least two cells: the library refuses to merge a single one.
void XlsxBook::merge(lxw_worksheet *sheet, int firstRow, int firstColumn, int lastRow,
                     int lastColumn, const QString &value, lxw_format *style)
{
    if (sheet)
        XlsxWriterLibrary::instance()->worksheetMergeRange(
            sheet, lxw_row_t(firstRow), lxw_col_t(firstColumn), lxw_row_t(lastRow),
            lxw_col_t(lastColumn), value.toUtf8().constData(), style);
}

void XlsxBook::landscape(lxw_worksheet *sheet, bool on)
{
    if (!sheet)
        return;
    if (on)
        XlsxWriterLibrary::instance()->worksheetSetLandscape(sheet);
    else
        XlsxWriterLibrary::instance()->worksheetSetPortrait(sheet);
}
