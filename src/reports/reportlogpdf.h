#pragma once

#include "reports/reportmessagelogevent.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class PdfReportDocument;
struct JournalSnapshot;

// Writes the PDF document of a snapshot, on any thread; true when it was written whole.
bool writeJournalPdf(const QString &fileName, const JournalSnapshot &snapshot);

// The journals as A4 landscape PDF/A-1b documents: on every page the seven header lines, the
// rows as "N) text; text; …" lines wrapped at the page width, and the footer "Страница N из
// M.  Подпись ___________". The document is opened by the constructor and completed by
// saveReport.
class ReportLogEventPdf : public QObject
{
    Q_OBJECT
public:
    ReportLogEventPdf(uint from, uint to, const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                      const QString &basePath, QObject *parent = nullptr);
    ~ReportLogEventPdf() override;
    // Lays the pages out, draws them and completes the file; true when it was written whole.
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::EventLogRow> *rows;
    uint fromTime;
    uint toTime;

private:
    std::unique_ptr<PdfReportDocument> document;
};

class ReportLogMessagePdf : public QObject
{
    Q_OBJECT
public:
    ReportLogMessagePdf(uint from, uint to,
                        const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
                        const QString &basePath, QObject *parent = nullptr);
    ~ReportLogMessagePdf() override;
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::MessageLogRow> *rows;
    uint fromTime;
    uint toTime;

private:
    std::unique_ptr<PdfReportDocument> document;
};
