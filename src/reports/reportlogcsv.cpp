/*
 * Turns journal rows into semicolon-separated text. Both saveReport methods build a snapshot
 * through the rows pointer and hand it to writeJournalCsv, which can also be called directly with
 * a ready snapshot. The pointer is first followed in saveReport, so the vector must live until
 * then. Lines are streamed into a QSaveFile, which takes its final name only at commit.
 */
#include "reports/reportlogcsv.h"

#include "base/csvfield.h"
#include "base/debuglog.h"
#include "reports/journalreporttexts.h"

#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

namespace {

// The separator goes before every field but the first: a, b, c become "a;b;c" and a line break,
// and an empty list gives just the break.
void appendFields(QString &line, const QStringList &fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        appendCsvField(line, fields.at(i));
    }
    line += QLatin1Char('\n');
}

} // namespace

ReportLogEventCsv::ReportLogEventCsv(uint from, uint to,
                                     const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                                     const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".csv")),
      rows(rows),
      fromTime(from),
      toTime(to)
{ }

bool ReportLogEventCsv::saveReport()
{
    return writeJournalCsv(fileName, journalSnapshot(fromTime, toTime, rows));
}

ReportLogMessageCsv::ReportLogMessageCsv(uint from, uint to,
                                         const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
                                         const QString &basePath, QObject *parent)
    : QObject(parent),
      fileName(basePath + QStringLiteral(".csv")),
      rows(rows),
      fromTime(from),
      toTime(to)
{ }

bool ReportLogMessageCsv::saveReport()
{
    return writeJournalCsv(fileName, journalSnapshot(fromTime, toTime, rows));
}

bool writeJournalCsv(const QString &fileName, const JournalSnapshot &snapshot)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        writeDebugLogByType(QStringLiteral("Failed to open/save CSV file for messagelog"), 0);
        return false;
    }
    // The BOM goes straight to the file before the stream writes anything, since the stream
    // buffers its text separately.
    file.write("\xEF\xBB\xBF");
    QTextStream out(&file);
    out.setCodec(QTextCodec::codecForName("UTF-8"));
    QString line;
    // Each header line is one field, so a ";" inside it is quoted and does not split it into
    // columns.
    for (const QString &text : snapshot.header) {
        line.clear();
        appendCsvField(line, text);
        line += QLatin1Char('\n');
        out << line;
    }
    line.clear();
    appendFields(line, journalColumnCaptions(snapshot.kind));
    if (snapshot.kind == JournalKind::Messages)
        line += QLatin1Char('\n');
    out << line;
    const QString placeholder = QStringLiteral("- ");
    const int rows = snapshot.rowCount();
    for (int row = 0; row < rows; ++row) {
        line.clear();
        for (int column = 0; column < snapshot.columns; ++column) {
            if (column > 0)
                line += QLatin1Char(';');
            appendCsvField(line, snapshot.shown(row, column, placeholder));
        }
        line += QLatin1Char('\n');
        out << line;
    }
    // Flushed first, so that status() also covers the buffered tail. If it is not Ok, commit() is
    // skipped and the QSaveFile drops its temporary file.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        writeDebugLogByType(QStringLiteral("Failed to open/save CSV file for messagelog"), 0);
        return false;
    }
    return true;
}
