#pragma once

#include "reports/reportmessagelogevent.h"

#include <QObject>
#include <QString>
#include <QVector>

// The journals as one HTML page: the title, a paragraph of the header lines 2 to 5 and a
// table of the rows, every text escaped.
struct JournalSnapshot;

// Writes the HTML page of a snapshot, on any thread; true when it was written whole.
bool writeJournalHtml(const QString &fileName, const JournalSnapshot &snapshot);

class ReportLogEventHtml : public QObject
{
    Q_OBJECT
public:
    ReportLogEventHtml(uint from, uint to, const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                       const QString &basePath, QObject *parent = nullptr);
    // Writes the whole file; true when it was written whole (an older file of the name
    // stays otherwise).
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::EventLogRow> *rows;
    uint fromTime;
    uint toTime;
};

class ReportLogMessageHtml : public QObject
{
    Q_OBJECT
public:
    ReportLogMessageHtml(uint from, uint to,
                         const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
                         const QString &basePath, QObject *parent = nullptr);
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::MessageLogRow> *rows;
    uint fromTime;
    uint toTime;
};
