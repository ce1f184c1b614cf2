/*
 * Fills the table of library functions through dlopen and dlsym, once per process. load() returns
 * either a complete table or an empty one, and instance() turns the empty one into null, so
 * whoever gets a table may call every entry in it.
 */
#include "reports/xlsxwriterlibrary.h"

#include "base/debuglog.h"

#include <dlfcn.h>

namespace {

template<class F> bool resolve(void *handle, const char *name, F &function)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

XlsxWriterLibrary load()
{
    XlsxWriterLibrary lib;
    // Immediate binding makes an unresolved function fail here and not in the middle of a report.
    // The handle is not closed, because the table points into the loaded library.
    void *handle = dlopen(VELTONIMAR_XLSXWRITER_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) {
        qCDebug(logCategoryCritical).noquote()
            << "The xlsx writer library cannot be loaded:" << dlerror();
        return lib;
    }
    // The chain stops at the first name not found, so dlerror() below tells of that one.
    const bool all = resolve(handle, "workbook_new", lib.workbookNew)
        && resolve(handle, "workbook_new_opt", lib.workbookNewOpt)
        && resolve(handle, "workbook_add_worksheet", lib.workbookAddWorksheet)
        && resolve(handle, "workbook_add_format", lib.workbookAddFormat)
        && resolve(handle, "workbook_close", lib.workbookClose)
        && resolve(handle, "format_set_border", lib.formatSetBorder)
        && resolve(handle, "format_set_align", lib.formatSetAlign)
        && resolve(handle, "format_set_text_wrap", lib.formatSetTextWrap)
        && resolve(handle, "format_set_num_format", lib.formatSetNumFormat)
        && resolve(handle, "format_set_pattern", lib.formatSetPattern)
        && resolve(handle, "format_set_bg_color", lib.formatSetBgColor)
        && resolve(handle, "worksheet_write_string", lib.worksheetWriteString)
        && resolve(handle, "worksheet_write_number", lib.worksheetWriteNumber)
        && resolve(handle, "worksheet_write_blank", lib.worksheetWriteBlank)
        && resolve(handle, "worksheet_set_column", lib.worksheetSetColumn)
        && resolve(handle, "worksheet_set_row", lib.worksheetSetRow)
        && resolve(handle, "worksheet_merge_range", lib.worksheetMergeRange)
        && resolve(handle, "worksheet_set_landscape", lib.worksheetSetLandscape)
        && resolve(handle, "worksheet_set_portrait", lib.worksheetSetPortrait);
    if (!all) {
        qCDebug(logCategoryCritical).noquote()
            << "The xlsx writer library lacks a function:" << dlerror();
        // A half-filled table must not leave here: its workbookNew may be set, and instance()
        // looks at that entry alone.
        return XlsxWriterLibrary();
    }
    return lib;
}

} // namespace

const XlsxWriterLibrary *XlsxWriterLibrary::instance()
{
    // Initialised once, even with several threads calling; a failed load is kept too and not tried
    // again.
    static const XlsxWriterLibrary lib = load();
    return lib.workbookNew ? &lib : nullptr;
}
