#include "reports/reportlogcsv.h"

#include "base/csvfield.h"
#include "base/debuglog.h"
#include "reports/journalreporttexts.h"

#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

#include <functional>

namespace {

void appendFields(QString &line, const QStringList &fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        appendCsvField(line, fields.at(i));
    }
    line += QLatin1Char('\n');
}

// Fills `fields` with the texts of row `index`.
using RowFields = std::function<void(int index, QStringList &fields)>;

bool writeJournalCsv(const QString &fileName, JournalKind kind, uint from, uint to, int count,
                     const RowFields &fieldsOf)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        writeDebugLogByType(QStringLiteral("Failed to open/save CSV file for messagelog"), 0);
        return false;
    }
    file.write("\xEF\xBB\xBF");
    QTextStream out(&file);
    out.setCodec(QTextCodec::codecForName("UTF-8"));
    const QStringList &captions = journalColumnCaptions(kind);
    QStringList header = journalHeaderLines(kind, from, to, QString());
    header.removeLast();
    QString line;
    for (const QString &text : qAsConst(header)) {
        line.clear();
        appendCsvField(line, text);
        line += QLatin1Char('\n');
        out << line;
    }
    line.clear();
    appendFields(line, captions);
    if (kind == JournalKind::Messages)
        line += QLatin1Char('\n');
    out << line;
    QStringList fields;
    for (int i = 0; i < count; ++i) {
        fieldsOf(i, fields);
        line.clear();
        appendFields(line, fields);
        out << line;
    }
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        writeDebugLogByType(QStringLiteral("Failed to open/save CSV file for messagelog"), 0);
        return false;
    }
    return true;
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
    JournalRowTexts texts(QStringLiteral("- "));
    return writeJournalCsv(
        fileName, JournalKind::Events, fromTime, toTime, rows ? rows->size() : 0,
        [this, &texts](int i, QStringList &fields) { texts.eventTexts(rows->at(i), fields); });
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
    return writeJournalCsv(
        fileName, JournalKind::Messages, fromTime, toTime, rows ? rows->size() : 0,
        [this](int i, QStringList &fields) { JournalRowTexts::messageTexts(rows->at(i), fields); });
}
