/*
 * Turns the journal tab's table into the text of an HTML page or of a CSV file. Both builders only
 * read the table and return a new string. They take the column count from the headers and walk the
 * flat cell list row by row, so cells past the last full row are left out. HTML output follows the
 * placeholders of the page template, while CSV output has a fixed layout and sends each cell
 * through a clean-up step first.
 */
#include "mainwindow/journaltabfile.h"

#include "base/csvfield.h"
#include "base/htmlescape.h"

#include <QRegularExpression>

namespace {

// A cell of the CSV export appended to `out`: the shown text without the white space it
// starts with and on one line, then in the program's CSV field form.
void appendCsvCell(QString &out, const QString &shown)
{
    int start = 0;
    while (start < shown.size() && shown.at(start).isSpace())
        ++start;
    QStringView text = QStringView(shown).mid(start);
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        appendCsvField(out, text);
        return;
    }
    // Only a text with a line break is copied. The breaks are removed and nothing is put in their
    // place, so "  ab\r\ncd" becomes "abcd".
    QString oneLine = text.toString();
    oneLine.remove(QLatin1Char('\n'));
    // A lone carriage return ends a line for some readers as well.
    oneLine.remove(QLatin1Char('\r'));
    appendCsvField(out, oneLine);
}

} // namespace

QString journalTabHtml(const JournalTabTable &table)
{
    const QString &page = table.page;
    const int columns = table.headers.size();
    const int rows = table.rowCount();
    const auto appendHeaders = [&table](QString &out) {
        for (const QString &header : table.headers) {
            out += QLatin1String("<th>");
            appendHtmlEscaped(out, header);
            out += QLatin1String("</th>");
        }
    };
    // Cells lie row after row: with 3 columns, row 2, column 1 is cell 2 * 3 + 1 = 7.
    const auto appendBody = [&table, columns, rows](QString &out) {
        for (int row = 0; row < rows; ++row) {
            out += QLatin1String("<tr>");
            for (int column = 0; column < columns; ++column) {
                out += QLatin1String("<td>");
                appendHtmlEscaped(out, table.cells.at(row * columns + column));
                out += QLatin1String("</td>");
            }
            out += QLatin1String("</tr>");
        }
    };

    static const QRegularExpression placeholder(
        QStringLiteral("%(ENTERPRISE_NAME|FACILITY_LOCATION|FACILITY_NAME|HEADERS|BODY)%"));
    QString out;
    // An estimate that spares regrowth: 9 characters are a row's own tags, and 48 per cell cover
    // its 9 characters of tags and 39 of text. Longer texts still fit, as the string grows.
    out.reserve(page.size() + 256 + rows * (9 + columns * 48));
    int at = 0;
    // The matches come from the template, not from the output. A placeholder may stand there
    // several times and is filled each time; a %NAME% outside the pattern stays as text.
    QRegularExpressionMatchIterator it = placeholder.globalMatch(page);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += page.midRef(at, match.capturedStart() - at);
        at = match.capturedEnd();
        const QStringRef name = match.capturedRef(1);
        if (name == QLatin1String("ENTERPRISE_NAME"))
            appendHtmlEscaped(out, table.enterprise);
        else if (name == QLatin1String("FACILITY_LOCATION"))
            appendHtmlEscaped(out, table.location);
        else if (name == QLatin1String("FACILITY_NAME"))
            appendHtmlEscaped(out, table.facility);
        else if (name == QLatin1String("HEADERS"))
            appendHeaders(out);
        else
            appendBody(out);
    }
    // The text after the last placeholder, or the whole template when it has none.
    out += page.midRef(at);
    return out;
}

QString journalTabCsv(const JournalTabTable &table)
{
    const QChar end = QLatin1Char('\n');
    const QChar separator = QLatin1Char(';');
    const int columns = table.headers.size();
    const int rows = table.rowCount();
    QString text;
    text.reserve(256 + rows * (1 + columns * 40));
    text += QStringLiteral("Предприятие:;");
    appendCsvField(text, table.enterprise);
    text += end;
    text += QStringLiteral("Расположение объекта:;");
    appendCsvField(text, table.location);
    text += end;
    text += QStringLiteral("Наименование объекта:;");
    appendCsvField(text, table.facility);
    text += end;

    for (const QString &header : table.headers) {
        appendCsvField(text, header);
        text += separator;
    }
    text += end;

    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Only the cells are trimmed and joined to one line; settings and headers go straight
            // to the field writer.
            appendCsvCell(text, table.cells.at(row * columns + column));
            text += separator;
        }
        text += end;
    }
    return text;
}
