#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

// The journal exporter: writes the event journal (events_log) and the journal of sent
// notification messages (logmessages) of a period into PDF, CSV and HTML files, at once or
// every N hours from the main window's tick.
class ReportMessageLogEvent : public QObject
{
    Q_OBJECT
public:
    // One row of events_log as the writers read it.
    struct EventLogRow
    {
        int id = 0;
        int objectID = 0;
        QDateTime openDT;
        QDateTime closeDT; // invalid while the event is open
        QDateTime ackDT; // invalid while it is not acknowledged
        int messageID = 0;
        QString mesType;
        QString args; // JSON object of the message's arguments, "comment" among them
        int ackSession = 0; // below 1: nobody acknowledged it
    };
    // One row of logmessages as the writers read it.
    struct MessageLogRow
    {
        int id = 0;
        QString informer; // "Telegram", "mail", "SMS" or "неизв."
        QString mestype;
        QString client;
        QString message;
        QDateTime dtMessage;
        int validate = 0;
        QString errMess;
    };

    static ReportMessageLogEvent *instance();

    // The periodic check of the main window's tick: exports the due period of the enabled
    // journals when the schedule is set and a format chosen, and moves the schedule on by
    // one period. Missed periods follow one a tick; a schedule more than 31 days behind moves
    // into the last 31 days. A failed export leaves the schedule and is tried again a minute
    // later.
    void checkAutoExport();
    // Whether an automatic export is being made (the next due one waits for it).
    bool isAutoExportRunning() const { return autoExportRunning; }

    // Called in the GUI thread once a journal export has ended; whole when every file was
    // written whole.
    using Done = std::function<void(bool whole)>;
    // Starts the export of one journal of the period from..to (seconds since 1970, both
    // bounds included) in every chosen format and returns at once: the rows are read on the
    // cache thread, their texts made here in slices and the files written on a report
    // worker. A folder not made or a failed query writes nothing.
    void exportMessages(uint from, uint to, Done done = {});
    void exportEvents(uint from, uint to, Done done = {});

    // "T" Telegram, "M" mail, "S" SMS, anything else "неизв.".
    static QString informerName(const QString &letter);
    // The folder of the most recent export followed by "/".
    QString getLastExportFolder() const { return lastExportFolder; }

    // The base path (folder, "/", period, journal name, no extension) of an export.
    static QString fileBaseName(uint from, uint to, bool events);
    // The configured folder, or the program directory's "AutoExport" when none is set.
    static QString exportFolder();

signals:
    void reportIsUpdates();

private:
    explicit ReportMessageLogEvent(QObject *parent = nullptr);
    // Makes the folder when missing (one level); false, journaled, when it cannot.
    bool prepareFolder(const QString &folder);
    static bool readEvents(uint from, uint to, QVector<EventLogRow> &rows);
    static bool readMessages(uint from, uint to, QVector<MessageLogRow> &rows);
    struct Export;
    void startExport(const std::shared_ptr<Export> &job);
    void makeTexts(const std::shared_ptr<Export> &job);
    void writeFiles(const std::shared_ptr<Export> &job);
    void endExport(const std::shared_ptr<Export> &job, bool whole);
    void endAutoExport(qint64 now, qint64 next, qint64 period, bool whole);

    bool autoExportRunning = false;

    QString lastExportFolder;
    // When the last automatic export failed (seconds since 1970; 0 after a success), and
    // whether that failure is in the journal already.
    qint64 failedAt = 0;
    bool failureJournaled = false;
    static constexpr qint64 retrySeconds = 60;
    friend class ReportMessageLogEventTesting;
};
