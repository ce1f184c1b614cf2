#pragma once

#include "reports/reportmessagelogevent.h"

#include <QObject>
#include <QString>
#include <QVector>

// The journals as text files for spreadsheets: a UTF-8 BOM, the seven header lines (the
// sent-message file then a blank line) and one line per row, fields separated by ";" and
// written by the program's CSV field rule (quoted when they hold ";", quotes or line breaks;
// an apostrophe before a leading formula sign).
struct JournalSnapshot;

// Writes the CSV file of a snapshot, on any thread; true when it was written whole (an older
// file of the name stays otherwise).
bool writeJournalCsv(const QString &fileName, const JournalSnapshot &snapshot);

class ReportLogEventCsv : public QObject
{
    Q_OBJECT
public:
    ReportLogEventCsv(uint from, uint to, const QVector<ReportMessageLogEvent::EventLogRow> *rows,
                      const QString &basePath, QObject *parent = nullptr);
    // Writes the whole file; true when it was written whole (an older file of the name
    // stays otherwise).
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::EventLogRow> *rows;
    uint fromTime;
    uint toTime;
};

class ReportLogMessageCsv : public QObject
{
    Q_OBJECT
public:
    ReportLogMessageCsv(uint from, uint to,
                        const QVector<ReportMessageLogEvent::MessageLogRow> *rows,
                        const QString &basePath, QObject *parent = nullptr);
    bool saveReport();

    QString fileName;
    const QVector<ReportMessageLogEvent::MessageLogRow> *rows;
    uint fromTime;
    uint toTime;
};
