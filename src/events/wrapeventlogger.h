#pragma once

#include "db/exportimportstream.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class JournalPendingFile;
class ModelTableLog;
class QStandardItemModel;
class Session;
class SPollServerClient;
class User;

// The store behind the event journal: writes records into events_log, keeps a window of
// the journal in memory (the full log), loads older pages on demand, applies
// acknowledgements, returns to normal and comments, fills the journal table and answers
// the journal requests of client workstations. Lives in the GUI thread; reached through
// the front object LogProcessor.
//
// Behind this interface, one file per job: journalstatements.cpp builds the statements and
// reads rows, journalwindow.cpp keeps the in-memory window and the journal table,
// journalwireform.cpp holds what client workstations send and receive, journalpending.cpp
// holds the writes that wait for the database and journalreplay.cpp keeps them on the disk
// (the pending file, journalpendingfile.h), and wrapeventlogger.cpp writes and changes
// records and imports and exports the journal.
class WrapEventLogger : public QObject
{
    Q_OBJECT
public:
    // One journal record.
    struct SLog
    {
        int id = 0;
        QDateTime openDT;
        QDateTime closeDT; // invalid while unset
        int objectID = 0;
        int messageID = 0;
        int mesType = 0; // 0 information, 1 warning, 2 error, 3 user action
        QDateTime ackDT; // invalid while unset
        int ackSession = 0; // below 1: none
        QString args; // indented JSON object text, or empty
    };

    // Answers to the sender of an entry when no record was written.
    enum WriteError {
        WriteFailed = -1, // the row could not be stored
        MessageNotStored = -2, // the text could not be entered into the catalogue
        IdExhausted = -3 // no record id left
    };

    WrapEventLogger();
    ~WrapEventLogger() override;

    // Id of the last record this program wrote; 0 until known.
    static int lastLogId;
    // The most records the full log holds: past it by a tenth (at least 100), the oldest go
    // until it holds the bound again, and the journal table is rebuilt. Older pages are read
    // from the table again when asked for.
    static constexpr int defaultHeldLimit = 20000;
    static int heldLimit();
    static void setHeldLimit(int records);
    // Set while the start-up loads the objects: entries are dropped without a trace.
    static bool startupLoading;

    void setModelTableLog(ModelTableLog *model);
    ModelTableLog *getModelTableLog() const { return model; }
    int getFullLogSize();
    int getMinId();
    int getMaxId();
    // Client side: records received from the server replace or join the full log.
    void insertClientRecords(const QVariantList &list);
    // Client side: a name of an object the server's journal refers to (deleted ones too),
    // shown for its records in place of a name looked up here.
    void setObjectName(int objectId, const QString &name, bool deleted);
    // Where an empty full log starts loading older records (the records below this id).
    void setLoadStartId(int id) { loadStartId = id; }
    int getLoadStartId() const { return loadStartId; }

    // A copy of the full log, taken under the read lock.
    QMap<int, SLog> fullLogSnapshot();
    int getVisibleSize() const { return visibleSize; }
    qint64 getLastAccess() const { return lastAccess; }
    void setLastAccess(qint64 secondsSinceEpoch) { lastAccess = secondsSinceEpoch; }
    int getMaxLoadedId() const { return maxLoadedId; }
    // Whether the held records no longer reach the newest end of the journal (see
    // returnToNewest).
    bool isNewestDropped() const { return newestDropped; }
    bool isRebuildPending() const { return rebuildTimer.isActive(); }

    // The caption of a type code in the journal view.
    static QString mesTypeCaption(int code);
    // The record from a row of events_log (NULL ids give 0, NULL times unset).
    static SLog recordFromRow(const QVariantMap &row);
    // The record from a client record map.
    static SLog recordFromClientMap(const QVariantMap &map);

    // One statement with its bound values; empty text: nothing to run for that kind.
    struct Statement
    {
        QString sql;
        QVariantList bound;
    };
    // While the database is out of reach, new records and the changes of stored ones are
    // kept in the order they were made and written when it answers again (writePending): a
    // new record is held and answered at once with an id of its own, the one it is stored
    // under unless another workstation took that id meanwhile. Each is written once.
    int pendingWrites() const { return pending.size(); }
    // Writes what waits, oldest first; true when nothing waits any more. It stops at the first
    // write the database does not answer; one it refuses is dropped with a line in the log.
    // In slices, it takes a share of the GUI thread and goes on at the next turn of the event
    // loop; the start-up writes it whole before it looks at the open records.
    bool writePending(bool inSlices = true);
    // The id a record handed out under id is stored under (the same one unless it had to move).
    int storedId(int id) const;
    // What waits is also kept in the file at path, appended and synced as each write is
    // queued, so that a restart or a kill while the database is away loses none of it; what
    // an earlier run left there is taken up first, before every write of this run, and
    // written by writePending (once each: a record the earlier run stored just before it
    // ended is recognised and not stored again). False, with a line in the log, when the
    // file cannot be used; the writes then wait in memory only.
    bool openPendingFile(const QString &path);
    // The file of this program's settings name and database, beside its logs.
    static QString pendingFilePath();

    // Plain insert of a new record; the session is written only when its row exists.
    static Statement insertRecordStatement(int kind, const SLog &record);
    static Statement ackStatement(int kind, int id, const QDateTime &dt, int sessionId);
    static Statement closeStatement(int kind, int id, const QDateTime &dt);
    static Statement commentStatement(int kind, int id, const QString &args, int sessionId);
    // Page of at most count rows with id below startId, newest first.
    static Statement pageStatement(int kind, int startId, int count);
    // Plain insert of an imported record (closeDT, ackDT and session written when given).
    static Statement importStatement(int kind, const SLog &record, bool hasSession);

public slots:
    void saveUserLog(int objectID, QString text, QJsonObject args, int sessionId, QString mesType,
                     void *sender);
    // clientSerial: the client that asked for the page, 0 for every client.
    void loadMore(int to, quint64 clientSerial = 0, int count = 500);
    // At most count records below the id "to", read from the table and sent to the client
    // (0: every client) as client record maps, oldest first; nothing of them is held.
    void readOlderPage(int to, int count, quint64 clientSerial);
    void parseLoadQueryAnswer(const QVariantList &rows, int to, quint64 clientSerial);
    void buildCurrentLogModel();
    void getSelectLog(QList<int> objects, QDateTime from, QDateTime to, int types, User *user);
    void ackRecord(int id, QDateTime dt, Session *session);
    void closeRecord(int id, QDateTime dt);
    void addComment(int id, QString comment, Session *session);
    QString modifyCommentDB(int id, const QString &comment, Session *session);
    void newCommentNeedAdd(QString comment, int id);
    void resetSizeLogToVisible();
    // The current journal ("Текущие"): when older pages carried the held records away from
    // the newest ones, the newest page is read again; then the table shows every record.
    void returnToNewest();
    void sltTmrLastAccessUpdate();
    bool fullogchksize();
    void sltTmrNeedRebuilds();
    void getFormattedLogToSendReverse(int to, int count, QVariantList &out);
    void getFormattedTableName(QVariantList &out);
    void exportData(ExportImportStream &stream);
    void importData(ExportImportStream stream);

signals:
    void logIsAdded(void *sender, int idOrError);
    void modelIsReady(QStandardItemModel *model);
    void statisticLogUpdate(QDateTime first, QDateTime last, int count);
    void sigBuildCurrentLogModel();
    void sigLogModelNeedUpdate();

private:
    // Which records the journal table shows: every record of an object ("Текущие"), or a
    // selection by period, type, objects and user. Records that come later pass it too.
    struct ViewFilter
    {
        bool all = true;
        QSet<int> objects;
        QDateTime from;
        QDateTime to;
        int types = -1;
        bool byUser = false;
        QPointer<User> user;
    };
    bool shows(const SLog &record) const;
    // Fills the table anew with the held records the filter shows, newest first, announced
    // as one insertion.
    void refillModel();
    // The record's row takes its record's texts again; nothing when it is not shown.
    void refreshRow(const SLog &record);
    void addRowToModel(const SLog &record, int position, bool bulk);
    QStringList rowTexts(const SLog &record);
    QString userCellText(int sessionId);
    void updateStatistics();
    // Every change of the full log goes through these two, which keep the figures of the
    // statistics (first and last opening time) without a walk over the log.
    void holdRecord(const SLog &record);
    QMap<int, SLog>::iterator dropRecord(QMap<int, SLog>::iterator it);
    // Drops the records past the bound farthest from what the person looks at (the oldest,
    // or the newest while an older page asked for is at the old end); true when some went.
    bool trimToBound();
    bool isAskedPage(int id) const;
    void updateModelComment(int id, const QString &comment, Session *session);
    void runPendingTrim();
    QString objectName(int objectId);

    // What a write that waits for the database is: a new record, or a change of a record
    // (by the id it was handed out under) with its values.
    enum class PendingKind { NewRecord, Ack, Close, Comment };
    struct PendingWrite
    {
        PendingKind kind = PendingKind::NewRecord;
        // A new record, its id the one it was handed out under.
        SLog record;
        // A change: the record's id, the time of an acknowledgement or a return, the session
        // of an acknowledgement or a comment, the whole arguments text of a comment.
        int recordId = 0;
        QDateTime dt;
        int sessionId = 0;
        QString args;
        // Its number in the pending file; 0 when it is not kept there.
        qint64 seq = 0;
        // Taken up from the file of an earlier run: the record may be stored already.
        bool recovered = false;
    };
    // The statement of a change for the record's stored id, and where its failure is told.
    static Statement changeStatement(int kind, const PendingWrite &write, int id);
    static QString changeFailureLine(const PendingWrite &write);
    static QString changeFailureLog(const PendingWrite &write);

    // One change of a stored record: acknowledge, return to normal, comment.
    struct RecordChange
    {
        // The change's kind and values (its record id is the one given to the change).
        PendingWrite write;
        // With stopOnFailure a change whose statement fails ends there, otherwise the record
        // in memory changes all the same.
        bool stopOnFailure = false;
        // What the change writes into the in-memory record.
        std::function<void(SLog &)> updateRecord;
        // What it writes into the journal table row; none: the row stays as it is.
        std::function<void()> updateRow;
        // Whether the changed record is sent to the client workstations.
        bool broadcast = true;
    };
    // Runs the statement, updates the in-memory record and then the table row, and sends the
    // changed record to the clients; false when a failed statement stopped the change or
    // the record is not in the full log.
    bool applyRecordChange(int id, const RecordChange &change);
    // Fills change with adding comment to record id and returns the whole new comment text;
    // empty, after its log line, when nothing is to change.
    QString commentChange(int id, const QString &comment, Session *session, RecordChange &change);
    // How a write of a new record ended.
    enum class StoreOutcome { Stored, Away, Refused, Exhausted };
    // Inserts the record under record.id, or, when another workstation holds that id, under
    // the next id past every id in use (record.id follows).
    StoreOutcome storeNewRecord(SLog &record);
    // The record is kept to be written later, under the next id this program hands out.
    void keepForLater(SLog &record);
    // The id (below 0) under which a record waits whose text the catalogue could not take
    // while the database was away, and that text.
    int waitingTextId(const QString &text);
    QString messageText(int messageId) const;
    // A record kept for later was stored under another id: memory, table and clients follow.
    void recordMoved(int from, const SLog &record);
    // Runs a change's statement now, or keeps it for later when the database is away or
    // earlier writes still wait; false when the database refused it.
    bool writeChange(int id, const RecordChange &change);

    // The rows a query statement returns, as maps; none when it failed.
    static QVariantList queryRows(const Statement &st);
    // Highest id stored in events_log; ok false when the query failed, away true when the
    // database did not answer.
    static int storedMaxId(bool *ok, bool *away = nullptr);

    // Writes waiting for the database, oldest first.
    QList<PendingWrite> pending;
    // Queues the write in memory and in the pending file.
    void queuePending(PendingWrite write);
    // The first waiting write is done: the file says so, and goes once nothing waits.
    void pendingDone(const PendingWrite &write, int storedId);
    // The line of the pending file for the write, and the write from a line; false for a
    // line that tells no write.
    QJsonObject pendingLine(const PendingWrite &write) const;
    bool pendingFromLine(const QJsonObject &line, PendingWrite *write);
    // The id of a row already holding a copy of the record, taken up from the pending file,
    // at or above fromId; 0 for none; away true when the database did not answer.
    static int storedCopyOf(const SLog &record, int fromId, bool *away);
    std::unique_ptr<JournalPendingFile> pendingFile;
    // Ids of waiting records the database refused: their later changes go with them.
    QSet<int> droppedIds;
    // The highest id a record taken up from the pending file was found or stored under.
    int recoveredFloor = 0;
    // Records stored under another id than the one they were handed out under.
    QHash<int, int> movedIds;
    // Texts of waiting records that the catalogue has no id for yet, by their ids below 0.
    QHash<int, QString> waitingTexts;

    QMap<int, SLog> fullLog;
    // How many held records were opened in each second (seconds since the epoch), for the
    // first and last time of the statistics.
    QMap<qint64, int> openSeconds;
    QReadWriteLock lock {QReadWriteLock::Recursive};
    int visibleSize = 200;
    qint64 lastAccess = 0;
    ModelTableLog *model = nullptr;
    ViewFilter viewFilter;
    QTimer rebuildTimer;
    int maxLoadedId = 0;
    int loadStartId = 2147483647;
    int lastWarnedSession = 0;
    // The older page the person asked for last (ids), kept by the bound; 0: none.
    int askedFrom = 0;
    int askedTo = 0;
    // The bound dropped the newest records: the held ones no longer reach the newest end, and
    // new records are not held until the current journal is asked for again.
    bool newestDropped = false;
    // Trims are held back while a walk over the full log adds rows.
    bool walking = false;
    bool trimPending = false;
    // Names of the objects the journal has shown, with their deleted flag.
    struct ObjectName
    {
        QString name;
        bool deleted = false;
    };
    QMap<int, ObjectName> objectNames;
};

Q_DECLARE_METATYPE(WrapEventLogger::SLog)
