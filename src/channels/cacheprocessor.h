#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>

class ManagedConnection;
class QTimer;
class SPollServerClient;

// A request to the value cache and the answer to it; always held by a shared pointer, so
// that it stays alive while queued signals carry it between the threads. Whoever reads
// the vectors while the cache may work on them locks mutex.
// The default start of a range: the epoch, in local time. Made once: the conversion to
// local time is dear, and a request is made for every value.
const QDateTime &cacheEpochStart();

struct SreqCach
{
    QMutex mutex;
    int objectID = 0;
    // The remote client that asked (PollServerClientInfo::serial), or 0. A serial number and
    // not the session object: the answer comes from the cache thread, after the session may
    // have gone and its address have been taken by the next connection.
    quint64 clientSerial = 0;
    QDateTime from = cacheEpochStart();
    QVector<double> times; // seconds since the epoch, whole seconds
    QDateTime to;
    QVector<double> values; // stored values, in the order of times
    // Set by the cache when the points of an add could not be written to the value
    // table; such an answer carries no points.
    bool writeFailed = false;
    // Points of the serving workstation, on a client workstation: held in memory as they
    // came (fractions and times kept), never written to this workstation's value table. When
    // to is valid, they replace what is held between from and to.
    bool fromServer = false;
};
Q_DECLARE_METATYPE(QSharedPointer<SreqCach>)

// Registers QSharedPointer<SreqCach> for queued signals (idempotent).
void registerCacheRequestType();

// The held recent values of one channel.
struct SCacheSeries
{
    int objectID = 0;
    QDateTime from; // span loaded from the database
    QVector<double> times; // ascending
    QDateTime to;
    QVector<double> values;
    QMutex mutex;
    bool reload = false; // invalidated: the next range request loads it again
    // Holds points of the serving workstation: ranges are answered from memory, as this
    // workstation's value table does not have them.
    bool remote = false;
};

// The cache worker. It is moved to a thread of its own and runs every slot there, one
// at a time in queue order. Values to store are collected and written in one multi-row
// insert per pass: a pass ends when the thread's queue holds no more adds before it, or
// when any other request comes, which sees every value queued before it. Values the server
// cannot be reached for are kept in order, with their ids, and written by a retry on the
// cache thread once it answers again; an add is answered, and held, only once written.
//
// Adds cross between the threads in batches, one queued event and one lock per batch: an
// add joins the open batch, or opens one and queues its event. Any other request closes the
// open batch before it is queued, so that it still sees exactly the adds made before it.
// The answers go back the same way: those of one slot run are queued as one event, before
// any other signal of the worker, and the front emits them one by one in their order.
class DayCache : public QThread
{
    Q_OBJECT
public:
    DayCache();
    ~DayCache() override;

    // Hands an add over to the cache thread (any thread).
    void handOver(const QSharedPointer<SreqCach> &request);
    // Closes the open batch: an add made after this comes behind what is queued now.
    void closeHandOver();

    // Series held: window of the last heldWindowSeconds per requested channel.
    static constexpr qint64 heldWindowSeconds = 90000;

    QList<QSharedPointer<SCacheSeries>> series;
    QMutex mutex; // guards series

    // Set at program exit when no orderly stop came: the database layer may already be
    // gone, so queued values are dropped instead of written.
    std::atomic<bool> databaseGone {false};

    // Runs a read of the history on this thread, after the values queued before it.
    void runReadJob(const std::function<void()> &job);

signals:
    void finished();
    void cacheLoadForRemoteClientComplite(QSharedPointer<SreqCach> request);
    void cacheLoadComplite(QSharedPointer<SreqCach> request);
    // Values of the channel were written only after the server had been out of reach.
    void historyWrittenLate(int objectID);

public slots:
    void stop();
    void addLastValue(QSharedPointer<SreqCach> request);
    void addLastValueCasheOnly(QSharedPointer<SreqCach> request);
    void getDataFromCache(QSharedPointer<SreqCach> request);
    void clearAllCache();
    void findAndClearCache(int objectID);

private slots:
    // Writes the adds queued so far. The pass that the adds queue for themselves may hold
    // back a last statement of less than a full one while more adds are already handed
    // over: they join it in the next pass, which their hand-over has queued already.
    void writePending(bool mayHoldTail = false);
    void retryWrite();

private:
    struct Prepared;
    using Batch = QVector<QSharedPointer<SreqCach>>;
    enum class WriteResult { Written, Refused, Unreachable };
    // Takes the adds of a handed-over batch into the pass.
    void takeBatch(const QSharedPointer<Batch> &batch);
    // An answer of this slot run; sent with the others by sendAnswers.
    void answer(const QSharedPointer<SreqCach> &request);
    // Queues the answers collected so far to the front as one event.
    void sendAnswers();
    QSharedPointer<SCacheSeries> findSeries(int objectID) const;
    // now: seconds since the epoch, or -1 to read the clock when it is needed.
    void appendToSeries(SreqCach &request, qint64 &now);
    void holdServerPoints(SreqCach &request);
    void loadSeries(SCacheSeries &s);
    // The request's range from the table; upTo (seconds) in place of its end when given.
    void readRange(SreqCach &request, double upTo = -1);
    // Moves the queued adds into the backlog; adds that cannot be written are answered.
    void takePending();
    // Writes the backlog in order. Adds the server could not be reached for stay in it, with
    // the ids they were given, and the retry timer tries them again. With mayHoldTail, see
    // writePending.
    void writeBacklog(bool mayHoldTail = false);
    // Whether adds are handed over and not taken yet (their batch's event is queued).
    bool handOverWaiting();
    WriteResult takeIds(ManagedConnection &mc);
    WriteResult writeRows(ManagedConnection &mc, int first, int end);

    QList<QSharedPointer<SreqCach>> pending;
    QMutex handOverMutex; // guards openBatch, and the batch it points to, and spareBatches
    QSharedPointer<Batch> openBatch;
    // The storage of batches taken, emptied, for the next ones: a batch of a device's values
    // is a block of kilobytes, and making one anew on the GUI thread for every answer has the
    // allocator sweep every small block freed since the last (the answers). More than one, as
    // the next batch is opened while the last one taken is still being filed.
    QVector<Batch> spareBatches;
    QVector<QSharedPointer<SreqCach>> answers;
    // Adds not written yet, in queue order; bounded by memory only.
    QVector<Prepared> backlog;
    QTimer *retryTimer = nullptr;
    bool passScheduled = false;
    bool unreachable = false; // the last write found the server out of reach
    bool stopping = false; // stopped while the backlog was not written: finish once it is
    qint64 latePoints = 0; // points written while the server was out of reach
};

// The value cache's front object: one program-wide instance in the GUI thread. Callers
// only emit; the worker's answers come back as the reply signals, in the GUI thread.
class CacheProcessor : public QObject
{
    Q_OBJECT
public:
    CacheProcessor();
    ~CacheProcessor() override;

    static CacheProcessor *instance();

    // Creates the cache thread and its worker; nothing when the worker exists.
    static void start();
    // The orderly stop: the worker writes everything queued before it, then the thread
    // ends and is waited for, at most timeoutMs. True when the thread ended (it is then
    // deleted); otherwise the thread is left to finish and delete itself.
    static bool stop(int timeoutMs = 30000);
    static bool isRunning();

    static void addLastValue(QSharedPointer<SreqCach> request);
    static void addLastValueCacheOnly(QSharedPointer<SreqCach> request);
    static void getDataFromCache(QSharedPointer<SreqCach> request);
    static void clearAllCache();
    static void findAndClearCache(int objectID);
    // Runs job on the cache thread, in the order of the requests, so that a long read of the
    // history keeps off the GUI thread; false (nothing runs) while the thread does not run.
    // The job reaches GUI objects only through queued calls.
    static bool runOnCacheThread(std::function<void()> job);

    // Emits sigCacheLoadComplite for each answer of a batch of the worker, in order, also
    // when a receiver runs the event loop meanwhile (GUI thread).
    void deliverAnswers(const QVector<QSharedPointer<SreqCach>> &batch);

    DayCache *dayCache = nullptr;

signals:
    void stopAll();
    void sigAddLastValue(QSharedPointer<SreqCach> request);
    void sigAddLastValueCacheOnly(QSharedPointer<SreqCach> request);
    void sigGetDataFromCache(QSharedPointer<SreqCach> request);
    void sigClearAllCache();
    void sigCacheLoadForRemoteClientComplite(QSharedPointer<SreqCach> request);
    void sigCacheLoadComplite(QSharedPointer<SreqCach> request);
    void sigFindAndClearCache(int objectID);
    // Values of the channel were written late (after an outage): the clients are told.
    void sigHistoryWrittenLate(int objectID);

private slots:
    void onAboutToQuit();
    // Direct, in the emitting thread: an add joins the worker's open batch; any other
    // request first closes it.
    void handOverAdd(const QSharedPointer<SreqCach> &request);
    void closeHandOver();

private:
    QThread *thread = nullptr;
    QVector<QSharedPointer<SreqCach>> answerQueue;
    int answersDelivered = 0;
    bool delivering = false;
};

// The program's one value-cache front object.
extern CacheProcessor cacheProcessor;
