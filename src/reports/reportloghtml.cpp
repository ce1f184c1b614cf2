/*
 * Builds a self-contained HTML page, styles included, from journal rows. Both saveReport methods
 * make a snapshot through the rows pointer, which must still be valid at that call, and pass it to
 * writeJournalHtml, which also accepts a ready snapshot. The page head is composed first, then the
 * table goes out row by row, and the QSaveFile puts the result in place only when everything
 * succeeded.
 */
#include "reports/reportloghtml.h"

#include "base/debuglog.h"
#include "base/htmlescape.h"
#include "reports/journalreporttexts.h"

#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

ReportLogEventHtml::ReportLogEventHtml(uint from, uint to,
                                       const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                                       const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".html")),
      rows(rows),
      fromTime(from),
      toTime(to)
{ }

bool ReportLogEventHtml::saveReport()
{
    return writeJournalHtml(fileName, journalSnapshot(fromTime, toTime, rows));
}

ReportLogMessageHtml::ReportLogMessageHtml(
    uint from, uint to, const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
    const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".html")),
      rows(rows),
      fromTime(from),
      toTime(to)
{ }

bool ReportLogMessageHtml::saveReport()
{
    return writeJournalHtml(fileName, journalSnapshot(fromTime, toTime, rows));
}

bool writeJournalHtml(const QString &fileName, const JournalSnapshot &snapshot)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        writeDebugLogByType(QStringLiteral("Failed to open/save HTML file for messagelog"), 0);
        return false;
    }
    QTextStream out(&file);
    // Must agree with the charset the page declares in its head, or Cyrillic text would be shown
    // garbled.
    out.setCodec(QTextCodec::codecForName("UTF-8"));
    const QStringList &header = snapshot.header;
    const JournalKind kind = snapshot.kind;
    QString page;
    page += QLatin1String("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\"><meta "
                          "name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1.0\"><title>");
    // Only the texts pass through the escaping, one at a time; the tags around them are appended
    // as they are, since escaping the joined string would turn the markup into visible text.
    appendHtmlEscaped(page, header.at(0));
    page += QLatin1String(
        "</title><style>table {width: 100%;border-collapse: collapse;}th, td {border: 1px solid "
        "#ddd;padding: 8px;text-align: center;}th {background-color: "
        "#f2f2f2;}</style></head><body><strong>");
    appendHtmlEscaped(page, header.at(0));
    page += QLatin1String("</strong><p style=\"margin: 1px 20px 0px 30px;\">");
    // Entry 0 is already the title and the bold heading, so the paragraph starts at 1. The
    // snapshot's header must hold at least six entries, as at() needs a valid index.
    for (int i = 1; i <= 5; ++i) {
        appendHtmlEscaped(page, header.at(i));
        page += QLatin1String("<br>");
    }
    page += QLatin1String("</p><table><thead><tr>");
    // The captions come from the journal kind but the cells below are counted by snapshot.columns,
    // so a column added to one must be added to the other to keep them aligned.
    for (const QString &caption : journalColumnCaptions(kind)) {
        page += QLatin1String("<th>");
        appendHtmlEscaped(page, caption);
        page += QLatin1String("</th>");
    }
    page += QLatin1String("</tr></thead><tbody>");
    // The head is handed to the stream here and the string reused for one row at a time, so the
    // whole table is never held in it. With no rows the table keeps just its captions.
    out << page;
    const QString placeholder = QStringLiteral("-");
    const int rows = snapshot.rowCount();
    for (int row = 0; row < rows; ++row) {
        page.clear();
        page += QLatin1String("<tr>");
        for (int column = 0; column < snapshot.columns; ++column) {
            page += QLatin1String("<td>");
            appendHtmlEscaped(page, snapshot.shown(row, column, placeholder));
            page += QLatin1String("</td>");
        }
        page += QLatin1String("</tr>");
        out << page;
    }
    out << QLatin1String("</tbody></table></body></html>");
    // The closing tags may still be in the stream's buffer; flushing lets status() see a failed
    // write before commit() replaces an older file.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        writeDebugLogByType(QStringLiteral("Failed to open/save HTML file for messagelog"), 0);
        return false;
    }
    return true;
}
