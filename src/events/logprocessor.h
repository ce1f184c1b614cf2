#pragma once

#include "db/exportimportstream.h"
#include "events/wrapeventlogger.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

class ModelTableLog;
class QStandardItemModel;
class Session;
class SPollServerClient;
class User;

// The one entry to the event journal. Requests become signals that the journal store
// (created by start) receives, most of them queued, so a request made anywhere is carried
// out later by the GUI thread's event loop, in the order the requests were made. Until the
// store is started, whoever listens to the signals sees the requests.
class LogProcessor : public QObject
{
    Q_OBJECT
public:
    explicit LogProcessor(QObject *parent = nullptr);
    ~LogProcessor() override;

    // Queues one journal entry. A null session means the current session; the entry
    // records the session id, 0 (with the debug message "ZeroClient1.0") when there is
    // none. An empty message type is journaled as "user_log"; only events pass a sender.
    void addLog(int objectId, const QString &text, const QJsonObject &args,
                Session *session = nullptr, const QString &mesType = QString(),
                void *sender = nullptr);

    // Creates the store once and connects it.
    void start();
    WrapEventLogger *getStore() const { return store; }
    // Client side: the store of what the client journals of its own (its program's start
    // and end, its own events, what a person does at it). It writes the client's own table
    // and is never shown: the journal the client shows (getStore) holds only the records the
    // server sends, under the server's ids. Null until the first such entry after start.
    WrapEventLogger *getOwnStore() const { return ownStore; }

    // Asks for the next older page of 500 records and lets the event loop run it at once.
    // clientSerial names the client that asked for the page (PollServerClientInfo::serial);
    // 0 sends the page to every client.
    void loadMoreLog(int to, quint64 clientSerial);
    // Reads at most count records below the id "to" from the table, later (queued), and sends
    // them to the client of that serial number (0: every client) without holding them.
    void readOlderPage(int to, int count, quint64 clientSerial);
    void getCurrentLogModel();
    // The operator's "Текущие": the current journal from its newest records, read again when
    // older pages carried the held ones away from them (queued).
    void showNewestLog();
    // Whether the held records no longer reach the newest end of the journal.
    bool isNewestDropped() const;
    void getLogModel(QList<int> objects, QDateTime dFrom, QDateTime dTo, int types, User *userSess);
    void ackRecord(int id, QDateTime dt, Session *session);
    void addComment(int id, QString comment, Session *session);
    void closeRecord(int id, QDateTime dt);
    void exportData(ExportImportStream &file);
    void importData(ExportImportStream file);
    void getFormattedLogToSend(int to, int size, QVariantList &resPack);
    void getFormattedTableName(QVariantList &resPack);
    void newCommentNeedAdd(QString newComment, int index);
    // Direct calls into the store; only after start.
    void setModelTableLog(ModelTableLog *model);
    int getFullLogSize();
    int getMinLogId();
    void insertRecordsFromServer(const QVariantList &records);
    // Writes what the journal kept while the database was away (see
    // WrapEventLogger::writePending); true when nothing waits any more.
    bool writePending(bool inSlices = true);
    // Keeps the writes that wait for the database in the file as well and takes up what an
    // earlier run left there (see WrapEventLogger::openPendingFile).
    bool openPendingFile(const QString &path);
    // Client side: a name of the server's journal, with its deleted flag.
    void insertObjectNameFromServer(int objectId, const QString &name, bool deleted);
    // The id below which an empty journal loads its first older page.
    void setLoadStartId(int id);

    // The client record map of the record, appended to out.
    void appendRecordForClient(QVariantList &out, const WrapEventLogger::SLog &record);
    // Writes the rows of events_log into the journal file object; returns the smallest id
    // of the rows, 0 for none.
    int exportRecords(const QVariantList &rows, ExportImportStream &stream);
    // A time of the journal file: Qt's text form first, ISO 8601 second.
    QDateTime dateTimeFromText(const QString &text, bool &ok);

    // Message type text to code ("info" 0, "warning" 1, "error" 2, "user_log" 3;
    // anything else 2) and back.
    static int mesTypeToCode(const QString &mesType);
    // Whether addLog takes the text as a message type: one of the four, "log" (events of
    // the journal type) or the empty text (a user action).
    static bool isMesType(const QString &mesType);
    static QString codeToMesType(int code);
    static QString codeToLetter(int code);
    static int letterToCode(const QString &letter);
    static QString getMesTypeCaption(const QString &mesType);

signals:
    void sigAddLog(int objectID, QString text, QJsonObject args, int userId, QString messtype,
                   void *pobjsender);
    void sigGetLogModel(QList<int> objects, QDateTime dFrom, QDateTime dTo, int types,
                        User *userSess);
    void sigGetCurrentLogModel();
    void sigShowNewestLog();
    void sigLogModelIsFinish(QStandardItemModel *newLogModel);
    void sigLoadMoreLog(int to, quint64 clientSerial, int dopRecord);
    void sigReadOlderPage(int to, int count, quint64 clientSerial);
    void sigStatisticLogUpdate(QDateTime first, QDateTime end, int total);
    void sigResetSizeLogToVisible();
    void sigAckRecord(int id, QDateTime dt, Session *ackSession);
    void sigAddComment(int id, QString comment, Session *session);
    void sigCloseRecord(int id, QDateTime dt);
    void sigExportData(ExportImportStream &file);
    void sigImportData(ExportImportStream file);
    void sigGetFormattedLogToSend(int to, int size, QVariantList &resPack);
    void sigGetFormattedTableName(QVariantList &resPack);
    void sigNewCommentNeedAdd(QString newComment, int index);
    void sigStartWeLogModelModify();
    void sigEndWeLogModelModify();
    void sigTmrLastAccessUpdate();

public slots:
    void logModelIsReady(QStandardItemModel *newLogModel);
    void logAddedToLog(void *pobj_sender, int errOrId);

private:
    // Client side: the own store, made on first use after start.
    WrapEventLogger *ownJournal();

    WrapEventLogger *store = nullptr;
    WrapEventLogger *ownStore = nullptr;
};

// The program's one journal front object.
extern LogProcessor logProcessor;
