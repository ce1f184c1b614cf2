#pragma once

#include <xlsxwriter.h>

// libxlsxwriter, loaded at first use with its own dependencies ahead of the program's. It
// writes the zip container through minizip, whose function names QuaZip (the program's log
// archive) exports too with other meanings: linked the ordinary way, the workbook's zip calls
// would end in QuaZip and crash. Loaded with deep binding, the library keeps its own minizip.
// Only the functions the reports use are here.
struct XlsxWriterLibrary
{
    // Null, with one logged line, when the library cannot be loaded.
    static const XlsxWriterLibrary *instance();

    decltype(&::workbook_new) workbookNew = nullptr;
    decltype(&::workbook_new_opt) workbookNewOpt = nullptr;
    decltype(&::workbook_add_worksheet) workbookAddWorksheet = nullptr;
    decltype(&::workbook_add_format) workbookAddFormat = nullptr;
    decltype(&::workbook_close) workbookClose = nullptr;
    decltype(&::format_set_border) formatSetBorder = nullptr;
    decltype(&::format_set_align) formatSetAlign = nullptr;
    decltype(&::format_set_text_wrap) formatSetTextWrap = nullptr;
    decltype(&::format_set_num_format) formatSetNumFormat = nullptr;
    decltype(&::format_set_pattern) formatSetPattern = nullptr;
    decltype(&::format_set_bg_color) formatSetBgColor = nullptr;
    decltype(&::worksheet_write_string) worksheetWriteString = nullptr;
    decltype(&::worksheet_write_number) worksheetWriteNumber = nullptr;
    decltype(&::worksheet_write_blank) worksheetWriteBlank = nullptr;
    decltype(&::worksheet_set_column) worksheetSetColumn = nullptr;
    decltype(&::worksheet_set_row) worksheetSetRow = nullptr;
    decltype(&::worksheet_merge_range) worksheetMergeRange = nullptr;
    decltype(&::worksheet_set_landscape) worksheetSetLandscape = nullptr;
    decltype(&::worksheet_set_portrait) worksheetSetPortrait = nullptr;
};
