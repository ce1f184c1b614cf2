#include "channels/cacheprocessor.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/answerthread.h"
#include "channels/channelhistory.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <utility>

CacheProcessor cacheProcessor;

namespace {

// Rows per multi-row insert: within the placeholder limits of both servers.
int rowsPerStatement()
{
    return DBConnector::instance()->getKind() == 1 ? 500 : 1000;
}

// Pause between two probes of a server out of reach. A probe is one connection attempt
// (refused at once by a host whose server is down), and the backlog is written by the
// probe that finds the server answering, so the held rows follow its return closely.
constexpr int retryIntervalMs = 500;
// How long one statement of the cache thread waits for a lost server to answer again: the
// thread retries on its own, and meanwhile answers range requests and takes new values.
constexpr int reconnectLimitMs = 2000;

qint64 nowSeconds()
{
    return clockNow().toSecsSinceEpoch();
}

const QDateTime &epochStart()
{
    return cacheEpochStart();
}

// A range bound as the held times are compared with it.
double boundSeconds(const QDateTime &dt)
{
    return dt.isValid() ? double(quint32(dt.toSecsSinceEpoch())) : 4294967295.0;
}

// The row marks of a multi-row insert of n rows: a part of the marks of the largest
// statement, made once.
QString rowMarks(int n)
{
    constexpr int made = 1000;
    static const QString full = [] {
        QString text;
        for (int i = 0; i < made; ++i)
            text += i == 0 ? QStringLiteral("(?, ?, ?, ?)") : QStringLiteral(",(?, ?, ?, ?)");
        return text;
    }();
    if (n == made)
        return full;
    if (n < made)
        return full.left(n * 13 - 1);
    return full + QStringLiteral(",(?, ?, ?, ?)").repeated(n - made);
}

QString rangeSql(const DB::ZrwDbConnection &connection)
{
    return QStringLiteral("SELECT %1, newValue FROM channelvalues WHERE objectID=? AND dt>=? "
                          "AND dt<=? ORDER BY dt, id")
        .arg(connection.calendarSecondsOf(QStringLiteral("dt")));
}

} // namespace

const QDateTime &cacheEpochStart()
{
    static const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
    return epoch;
}

void registerCacheRequestType()
{
    static const int id = qRegisterMetaType<QSharedPointer<SreqCach>>("QSharedPointer<SreqCach>");
    Q_UNUSED(id)
}

// One add of a pass, as it goes into the value table.
struct DayCache::Prepared
{
    QSharedPointer<SreqCach> request;
    int objectID = 0;
    bool valid = false;
    bool written = false;
    bool refused = false; // the server refused it: answered as not stored
    bool tried = false; // an insert of it ran: it may have reached the server
    qint64 firstId = 0; // 0 until ids are taken; kept from then on
    // The rows' seconds and stored values; a live value is one point, held in place.
    QVarLengthArray<qint64, 1> seconds;
    QVarLengthArray<int, 1> values;
};

DayCache::DayCache()
{
    // A child: it moves to the cache thread with the worker.
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    retryTimer->setInterval(retryIntervalMs);
    connect(retryTimer, &QTimer::timeout, this, &DayCache::retryWrite);
}

DayCache::~DayCache()
{
    QMutexLocker lock(&mutex);
    for (const QSharedPointer<SCacheSeries> &s : qAsConst(series)) {
        QMutexLocker seriesLock(&s->mutex);
        s->times.clear();
        s->values.clear();
    }
    series.clear();
}

void DayCache::stop()
{
    if (stopping)
        return;
    if (databaseGone) {
        backlog.clear();
        pending.clear();
        answers.clear();
        emit finished();
        return;
    }
    // Everything queued before the stop is written before the thread ends: one try now also
    // while the server is out of reach, then the retries go on until it is written (the
    // front waits for that with its limit).
    passScheduled = false;
    takePending();
    writeBacklog();
    sendAnswers();
    if (backlog.isEmpty()) {
        emit finished();
        return;
    }
    stopping = true;
}

void DayCache::handOver(const QSharedPointer<SreqCach> &request)
{
    if (!request)
        return;
    QMutexLocker lock(&handOverMutex);
    if (openBatch) {
        openBatch->append(request);
        return;
    }
    openBatch = QSharedPointer<Batch>::create();
    if (!spareBatches.isEmpty()) {
        openBatch->swap(spareBatches.last());
        spareBatches.removeLast();
    }
    if (openBatch->capacity() == 0)
        openBatch->reserve(256);
    openBatch->append(request);
    // Queued under the lock: a request closing the batch on another thread comes behind it.
    const QSharedPointer<Batch> batch = openBatch;
    QMetaObject::invokeMethod(
        this, [this, batch] { takeBatch(batch); }, Qt::QueuedConnection);
}

void DayCache::closeHandOver()
{
    QMutexLocker lock(&handOverMutex);
    openBatch.reset();
}

void DayCache::takeBatch(const QSharedPointer<Batch> &batch)
{
    Batch adds;
    {
        QMutexLocker lock(&handOverMutex);
        adds.swap(*batch);
        if (openBatch == batch)
            openBatch.reset();
    }
    for (const QSharedPointer<SreqCach> &request : qAsConst(adds))
        addLastValue(request);
    // Emptied, the storage keeps its capacity for a next batch.
    adds.clear();
    QMutexLocker lock(&handOverMutex);
    if (spareBatches.size() < 4) {
        spareBatches.append(Batch());
        spareBatches.last().swap(adds);
    }
}

void DayCache::answer(const QSharedPointer<SreqCach> &request)
{
    emit cacheLoadComplite(request);
    answers.append(request);
}

void DayCache::sendAnswers()
{
    if (answers.isEmpty())
        return;
    QVector<QSharedPointer<SreqCach>> batch;
    batch.swap(answers);
    CacheProcessor *front = CacheProcessor::instance();
    QMetaObject::invokeMethod(
        front, [front, batch] { front->deliverAnswers(batch); }, Qt::QueuedConnection);
}

void DayCache::addLastValue(QSharedPointer<SreqCach> request)
{
    if (!request || databaseGone)
        return;
    pending.append(request);
    if (!passScheduled) {
        // Runs after every add already queued behind this one: they share the pass.
        passScheduled = true;
        QMetaObject::invokeMethod(
            this, [this] { writePending(true); }, Qt::QueuedConnection);
    }
}

void DayCache::addLastValueCasheOnly(QSharedPointer<SreqCach> request)
{
    if (!request || databaseGone)
        return;
    writePending();
    if (request->fromServer) {
        holdServerPoints(*request);
        answer(request);
        sendAnswers();
        return;
    }
    {
        QMutexLocker lock(&request->mutex);
        if (request->times.size() == request->values.size()) {
            for (double &v : request->values)
                v = clampStoredValue(v);
        }
    }
    qint64 now = -1;
    appendToSeries(*request, now);
    answer(request);
    sendAnswers();
}

void DayCache::getDataFromCache(QSharedPointer<SreqCach> request)
{
    if (!request || databaseGone)
        return;
    writePending();
    QMutexLocker requestLock(&request->mutex);
    if (request->objectID < 1)
        return;
    request->times.clear();
    request->values.clear();

    QMutexLocker listLock(&mutex);
    const qint64 now = nowSeconds();
    const double start = boundSeconds(request->from);
    const double end = boundSeconds(request->to);
    const qint64 windowStart = now - heldWindowSeconds;
    // A range that starts before the window and reaches into it (a graph of a month up to
    // now) is read on up to now, and the window is taken from that read instead of a SELECT
    // of its own, which costs the server a walk over the channel's rows as long as the
    // range's; the rows after the range's end are the window's only.
    const bool rangeHoldsWindow = request->from.isValid() && request->to.isValid()
        && start <= double(windowStart) && end >= double(windowStart);
    bool windowFromRange = false;
    QSharedPointer<SCacheSeries> s = findSeries(request->objectID);
    if (!s) {
        s = QSharedPointer<SCacheSeries>::create();
        s->objectID = request->objectID;
        s->from = QDateTime::fromSecsSinceEpoch(windowStart);
        s->to = QDateTime::fromSecsSinceEpoch(now);
        series.append(s);
        QMutexLocker seriesLock(&s->mutex);
        if (rangeHoldsWindow)
            windowFromRange = true;
        else
            loadSeries(*s);
    } else {
        QMutexLocker seriesLock(&s->mutex);
        if (s->remote && !s->reload) {
            // Points of the serving workstation: what is held is all there is.
        } else if (s->reload || s->times.isEmpty()) {
            s->remote = false;
            s->from = QDateTime::fromSecsSinceEpoch(windowStart);
            s->to = QDateTime::fromSecsSinceEpoch(now);
            s->reload = false;
            if (rangeHoldsWindow) {
                s->times.clear();
                s->values.clear();
                windowFromRange = true;
            } else {
                loadSeries(*s);
            }
        }
    }

    bool fromMemory = false;
    if (!windowFromRange) {
        QMutexLocker seriesLock(&s->mutex);
        if (s->remote) {
            fromMemory = true;
            const auto first = std::lower_bound(s->times.cbegin(), s->times.cend(), start);
            for (int i = int(first - s->times.cbegin()); i < s->times.size(); ++i) {
                if (s->times.at(i) > end)
                    break;
                request->times.append(s->times.at(i));
                request->values.append(s->values.at(i));
            }
        } else if (!s->times.isEmpty() && start > s->times.first()) {
            const auto first = std::upper_bound(s->times.cbegin(), s->times.cend(), start);
            if (first != s->times.cend()) {
                fromMemory = true;
                for (int i = int(first - s->times.cbegin()); i < s->times.size(); ++i) {
                    if (s->times.at(i) > end)
                        break;
                    request->times.append(s->times.at(i));
                    request->values.append(s->values.at(i));
                }
            }
        }
    }
    if (windowFromRange)
        readRange(*request, qMax(end, double(now)));
    else if (!fromMemory)
        readRange(*request);
    if (windowFromRange) {
        // The window's rows are those read between its start and now, in order; the answer
        // keeps those up to its own end.
        QMutexLocker seriesLock(&s->mutex);
        const auto first
            = std::lower_bound(request->times.cbegin(), request->times.cend(), double(windowStart));
        for (int i = int(first - request->times.cbegin()); i < request->times.size(); ++i) {
            if (request->times.at(i) > double(now))
                break;
            s->times.append(request->times.at(i));
            s->values.append(request->values.at(i));
        }
        const auto past = std::upper_bound(request->times.cbegin(), request->times.cend(), end);
        const int kept = int(past - request->times.cbegin());
        request->times.resize(kept);
        request->values.resize(kept);
    }

    if (request->clientSerial != 0) {
        sendAnswers();
        emit cacheLoadForRemoteClientComplite(request);
    } else {
        answer(request);
        sendAnswers();
    }
}

void DayCache::runReadJob(const std::function<void()> &job)
{
    if (databaseGone)
        return;
    // As every request: it sees the values queued before it, and what it sends to the GUI
    // thread comes behind the answers of those.
    writePending();
    job();
}

void DayCache::clearAllCache()
{
    if (databaseGone)
        return;
    writePending();
    QMutexLocker lock(&mutex);
    series.clear();
}

void DayCache::findAndClearCache(int objectID)
{
    if (databaseGone)
        return;
    writePending();
    QMutexLocker lock(&mutex);
    const QSharedPointer<SCacheSeries> s = findSeries(objectID);
    if (!s)
        return;
    QMutexLocker seriesLock(&s->mutex);
    s->times.clear();
    s->values.clear();
    s->from = epochStart();
    s->to = epochStart();
    s->reload = true;
}

QSharedPointer<SCacheSeries> DayCache::findSeries(int objectID) const
{
    for (const QSharedPointer<SCacheSeries> &s : series) {
        if (s->objectID == objectID)
            return s;
    }
    return {};
}

void DayCache::appendToSeries(SreqCach &request, qint64 &now)
{
    QMutexLocker requestLock(&request.mutex);
    if (request.times.isEmpty() || request.times.size() != request.values.size())
        return;
    QMutexLocker listLock(&mutex);
    const QSharedPointer<SCacheSeries> s = findSeries(request.objectID);
    if (!s)
        return;
    QMutexLocker seriesLock(&s->mutex);
    // A series is filled only by a load from the database.
    if (s->times.isEmpty())
        return;
    // Read once per pass, and only where a series is held: the clock is not cheap.
    if (now < 0)
        now = nowSeconds();
    const double windowStart = double(now - heldWindowSeconds);

    auto trim = [&s, windowStart]() {
        int n = 0;
        while (n < s->times.size() && s->times.at(n) < windowStart)
            ++n;
        s->times.remove(0, n);
        s->values.remove(0, n);
    };
    trim();

    if (request.times.last() > request.times.first()) {
        // A batch of several points: the next range request reloads the series from the
        // table, which holds the batch by then.
        s->times.clear();
        s->values.clear();
        s->from = epochStart();
        s->to = epochStart();
        s->reload = false;
        return;
    }
    // Points keep their time order, so that a range answered from memory is complete
    // also when a point arrives later than a newer one.
    for (int i = 0; i < request.times.size(); ++i) {
        const double t = request.times.at(i);
        const auto at = std::upper_bound(s->times.begin(), s->times.end(), t);
        const int index = int(at - s->times.begin());
        s->times.insert(index, t);
        s->values.insert(index, request.values.at(i));
    }
    trim();
    if (!s->times.isEmpty()) {
        s->from = QDateTime::fromSecsSinceEpoch(qint64(s->times.first()));
        s->to = QDateTime::fromSecsSinceEpoch(qint64(s->times.last()));
    }
}

void DayCache::holdServerPoints(SreqCach &request)
{
    QMutexLocker requestLock(&request.mutex);
    if (request.objectID < 1 || request.times.size() != request.values.size())
        return;
    QMutexLocker listLock(&mutex);
    QSharedPointer<SCacheSeries> s = findSeries(request.objectID);
    if (!s) {
        s = QSharedPointer<SCacheSeries>::create();
        s->objectID = request.objectID;
        series.append(s);
    }
    QMutexLocker seriesLock(&s->mutex);
    if (!s->remote) {
        // Whatever this workstation's own table gave is replaced by the server's points.
        s->times.clear();
        s->values.clear();
        s->remote = true;
    }
    // The server's points are all there is of them here: they are kept and added to, a range
    // answer replacing only its own range.
    s->reload = false;
    if (request.to.isValid()) {
        // A range the server answered: it replaces what was held of that range.
        const double start = boundSeconds(request.from);
        const double end = boundSeconds(request.to);
        const auto first = std::lower_bound(s->times.begin(), s->times.end(), start);
        const auto last = std::upper_bound(first, s->times.end(), end);
        const int index = int(first - s->times.begin());
        const int count = int(last - first);
        s->times.remove(index, count);
        s->values.remove(index, count);
    }
    for (int i = 0; i < request.times.size(); ++i) {
        const double t = request.times.at(i);
        const auto at = std::lower_bound(s->times.begin(), s->times.end(), t);
        const int index = int(at - s->times.begin());
        // One point per second: a repeated second takes the newer value.
        if (index < s->times.size() && s->times.at(index) == t) {
            s->values[index] = request.values.at(i);
        } else {
            s->times.insert(index, t);
            s->values.insert(index, request.values.at(i));
        }
    }
    if (!s->times.isEmpty()) {
        s->from = QDateTime::fromSecsSinceEpoch(qint64(s->times.first()));
        s->to = QDateTime::fromSecsSinceEpoch(qint64(s->times.last()));
    }
}

void DayCache::loadSeries(SCacheSeries &s)
{
    s.times.clear();
    s.values.clear();
    if (!DBConnector::instance()->isConnected())
        return;
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.connection)
        return;
    mc.connection->queryDtValues(rangeSql(*mc.connection), s.times, s.values,
                                 {s.objectID, s.from, s.to});
}

void DayCache::readRange(SreqCach &request, double upTo)
{
    if (!DBConnector::instance()->isConnected())
        return;
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.connection)
        return;
    const QDateTime to = upTo < 0 ? request.to : QDateTime::fromSecsSinceEpoch(qint64(upTo));
    mc.connection->queryDtValues(rangeSql(*mc.connection), request.times, request.values,
                                 {request.objectID, request.from, to});
}

void DayCache::writePending(bool mayHoldTail)
{
    passScheduled = false;
    takePending();
    // While the server is out of reach only the retry timer tries again: the requests that
    // must see the queued values do not each wait for the server.
    if (!unreachable)
        writeBacklog(mayHoldTail);
    sendAnswers();
}

void DayCache::retryWrite()
{
    if (databaseGone) {
        backlog.clear();
        pending.clear();
    } else {
        takePending();
        writeBacklog();
        sendAnswers();
    }
    if (stopping && backlog.isEmpty())
        emit finished();
}

void DayCache::takePending()
{
    if (pending.isEmpty())
        return;
    QList<QSharedPointer<SreqCach>> requests;
    requests.swap(pending);

    backlog.reserve(backlog.size() + requests.size());
    for (const QSharedPointer<SreqCach> &request : qAsConst(requests)) {
        Prepared p;
        p.request = request;
        {
            QMutexLocker lock(&request->mutex);
            p.objectID = request->objectID;
            const int n = request->times.size();
            p.valid = n > 0 && n == request->values.size();
            for (int i = 0; p.valid && i < n; ++i) {
                const double t = request->times.at(i);
                if (!std::isfinite(t) || t < 0 || t > 4294967295.0) {
                    writeDbLog(QStringLiteral("Value of channel %1 with the time %2 not stored")
                                   .arg(p.objectID)
                                   .arg(t));
                    p.valid = false;
                    break;
                }
                bool clamped = false;
                const int v = clampStoredValue(request->values.at(i), &clamped);
                if (clamped) {
                    const QString text = QStringLiteral("Value %1 of channel %2 is outside the "
                                                        "value range; stored as %3")
                                             .arg(request->values.at(i))
                                             .arg(p.objectID)
                                             .arg(v);
                    writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
                }
                // The answer and the held series carry what the table holds.
                request->values[i] = v;
                p.seconds.append(qint64(std::floor(t)));
                p.values.append(v);
            }
        }
        if (p.valid)
            backlog.append(std::move(p));
        else
            answer(request);
    }
}

DayCache::WriteResult DayCache::takeIds(ManagedConnection &mc)
{
    // Ids in queue order within each channel, taken where the node-log writes of the GUI
    // thread take theirs, once per add: a retried add keeps its ids, so that a retry of an
    // insert that did reach the server finds its own rows. Only a channel not written before
    // in this run needs its largest stored id read, in one statement per thousand channels.
    QHash<int, int> rowsOf;
    QVector<int> channels;
    for (const Prepared &p : qAsConst(backlog)) {
        if (p.firstId > 0)
            continue;
        if (!rowsOf.contains(p.objectID))
            channels.append(p.objectID);
        rowsOf[p.objectID] += p.values.size();
    }
    if (channels.isEmpty())
        return WriteResult::Written;
    QHash<int, qint64> nextId;
    QVector<int> unknown;
    for (int c : qAsConst(channels)) {
        const int first = takeNextChannelValueIds(c, rowsOf.value(c));
        if (first < 0)
            unknown.append(c);
        else
            nextId.insert(c, first);
    }
    WriteResult result = WriteResult::Written;
    for (int start = 0; result == WriteResult::Written && start < unknown.size(); start += 1000) {
        const int end = qMin(unknown.size(), start + 1000);
        QStringList marks;
        QVariantList bound;
        for (int i = start; i < end; ++i) {
            marks << QStringLiteral("?");
            bound << unknown.at(i);
        }
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("SELECT objectID, MAX(id) AS maxId FROM channelvalues "
                                      "WHERE objectID IN (%1) GROUP BY objectID")
                           .arg(marks.join(QLatin1Char(','))),
                       bound);
        if (mc.lastQueryFailed()) {
            result = mc.lastFailureLostServer() ? WriteResult::Unreachable : WriteResult::Refused;
            break;
        }
        QHash<int, int> largest;
        for (const QVariantMap &row : rows)
            largest.insert(row.value(QStringLiteral("objectID")).toInt(),
                           row.value(QStringLiteral("maxId")).toInt());
        for (int i = start; i < end; ++i) {
            const int c = unknown.at(i);
            nextId.insert(c, reserveChannelValueIds({c}, largest.value(c, 0), rowsOf.value(c)));
        }
    }
    int refused = 0;
    for (Prepared &p : backlog) {
        if (p.firstId > 0)
            continue;
        const auto next = nextId.find(p.objectID);
        if (next != nextId.end()) {
            p.firstId = next.value();
            next.value() += p.values.size();
        } else if (result == WriteResult::Refused) {
            p.refused = true;
            ++refused;
        }
    }
    if (refused > 0)
        writeDbLog(QStringLiteral("Largest ids of channelvalues not read; %1 adds not stored")
                       .arg(refused));
    return result;
}

bool DayCache::handOverWaiting()
{
    QMutexLocker lock(&handOverMutex);
    return openBatch && !openBatch->isEmpty();
}

void DayCache::writeBacklog(bool mayHoldTail)
{
    if (backlog.isEmpty())
        return;
    bool reached = false;
    {
        ManagedConnection mc(QStringLiteral("default"));
        if (mc.connection && takeIds(mc) != WriteResult::Unreachable) {
            reached = true;
            // Adds grouped into multi-row statements; when one is refused, its adds are tried
            // one by one, so that one bad add does not take the others with it. The first
            // statement that finds the server gone ends the pass.
            const int limit = rowsPerStatement();
            int first = 0;
            while (reached && first < backlog.size()) {
                int end = first;
                int rows = 0;
                while (end < backlog.size()
                       && (rows == 0 || rows + backlog.at(end).values.size() <= limit)) {
                    rows += backlog.at(end).values.size();
                    ++end;
                }
                // A short last statement while more adds wait to be taken: held back for the
                // next pass, where they fill it (every request before those adds writes
                // first what is queued, this too).
                if (mayHoldTail && end == backlog.size() && rows < limit && handOverWaiting())
                    break;
                WriteResult result = writeRows(mc, first, end);
                if (result == WriteResult::Refused && end - first > 1) {
                    for (int i = first; i < end && result != WriteResult::Unreachable; ++i)
                        result = writeRows(mc, i, i + 1);
                }
                for (int i = first; result != WriteResult::Unreachable && i < end; ++i) {
                    Prepared &p = backlog[i];
                    p.refused = p.refused || (p.firstId > 0 && !p.written);
                }
                reached = result != WriteResult::Unreachable;
                first = end;
            }
        }
    }

    qint64 now = -1;
    qint64 written = 0;
    QVector<Prepared> kept;
    // While the server is out of reach nearly every add stays: room for them at once, instead
    // of moving the held adds again at every growth of the list on every retry.
    if (std::any_of(backlog.cbegin(), backlog.cend(),
                    [](const Prepared &p) { return !p.written && !p.refused; }))
        kept.reserve(backlog.size());
    // Channels whose values reached the table only after an outage: the clients' copies of
    // their history may lack them.
    QVector<int> late;
    for (Prepared &p : backlog) {
        if (p.written) {
            written += p.values.size();
            if (unreachable && !late.contains(p.objectID))
                late.append(p.objectID);
            appendToSeries(*p.request, now);
        } else if (p.refused) {
            writeDbLog(QStringLiteral("Values of channel %1 not stored: %2 points from %3")
                           .arg(p.objectID)
                           .arg(p.values.size())
                           .arg(QDateTime::fromSecsSinceEpoch(p.seconds.first())
                                    .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))));
            QMutexLocker lock(&p.request->mutex);
            p.request->times.clear();
            p.request->values.clear();
            p.request->writeFailed = true;
        } else {
            kept.append(std::move(p));
            continue;
        }
        // Answered only now: an answer counts its points as stored.
        answer(p.request);
    }
    backlog.swap(kept);
    if (unreachable)
        latePoints += written;
    if (!late.isEmpty())
        sendAnswers();
    for (int objectID : qAsConst(late))
        emit historyWrittenLate(objectID);

    if (!reached) {
        if (!unreachable) {
            qint64 points = 0;
            for (const Prepared &p : qAsConst(backlog))
                points += p.values.size();
            const QString text = QStringLiteral("Value table out of reach: %1 points are kept and "
                                                "written when the database answers again")
                                     .arg(points);
            writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
            unreachable = true;
        }
        if (!retryTimer->isActive())
            retryTimer->start();
    } else if (unreachable && backlog.isEmpty()) {
        const QString text
            = QStringLiteral("Value table reachable again: %1 points written late").arg(latePoints);
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryInfo());
        unreachable = false;
        latePoints = 0;
    }
}

DayCache::WriteResult DayCache::writeRows(ManagedConnection &mc, int first, int end)
{
    QVector<int> adds;
    for (int i = first; i < end; ++i) {
        const Prepared &p = backlog.at(i);
        if (p.firstId > 0 && !p.written && !p.refused)
            adds.append(i);
    }
    if (adds.isEmpty())
        return WriteResult::Written;

    // Statements hold whole adds, except an add larger than one statement, which takes
    // several and counts as written only when all of them were.
    const int limit = rowsPerStatement();
    const bool msSql = DBConnector::instance()->getKind() == 1;
    QVector<bool> ok(adds.size(), true);
    // Set once the statement with the add's last row ran: a pass cut short by a lost server
    // leaves the adds it did not reach unwritten.
    QVector<bool> complete(adds.size(), false);
    bool lost = false;
    int marks = 0;
    QVariantList bound;
    bound.reserve(4 * limit);
    QVector<int> members;
    QVector<int> endingHere;
    bool retried = false;
    // Values of many channels share their second; the conversion to local time is dear.
    qint64 lastSecond = -1;
    QDateTime lastDt;
    auto run = [&]() {
        if (marks == 0 || lost)
            return;
        const QString rows = rowMarks(marks);
        QString sql;
        if (!retried) {
            sql = QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) VALUES ")
                + rows;
        } else if (msSql) {
            // An earlier try may have stored some of these rows before the connection broke:
            // rows whose key is there already count as stored.
            sql = QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) SELECT "
                                 "v.objectID, v.id, v.dt, v.newValue FROM (VALUES %1) AS v "
                                 "(objectID, id, dt, newValue) WHERE NOT EXISTS (SELECT 1 FROM "
                                 "channelvalues c WHERE c.objectID = v.objectID AND c.id = v.id)")
                      .arg(rows);
        } else {
            sql = QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) VALUES ")
                + rows + QStringLiteral(" ON DUPLICATE KEY UPDATE id = id");
        }
        // The full statement is the one of nearly every row: kept prepared.
        const bool stored
            = !retried && marks == limit ? mc.runKept(sql, bound) : mc.run(sql, bound);
        if (!stored) {
            lost = mc.lastFailureLostServer();
            for (int m : qAsConst(members))
                ok[m] = false;
        }
        for (int m : qAsConst(members))
            backlog[adds.at(m)].tried = true;
        for (int m : qAsConst(endingHere))
            complete[m] = true;
        marks = 0;
        bound.clear();
        bound.reserve(4 * limit);
        members.clear();
        endingHere.clear();
        retried = false;
    };
    for (int j = 0; j < adds.size() && !lost; ++j) {
        const Prepared &p = backlog.at(adds.at(j));
        for (int k = 0; k < p.values.size(); ++k) {
            if (members.isEmpty() || members.last() != j) {
                members.append(j);
                retried = retried || p.tried;
            }
            const qint64 second = p.seconds.at(k);
            if (second != lastSecond) {
                lastSecond = second;
                lastDt = QDateTime::fromSecsSinceEpoch(second);
            }
            ++marks;
            bound << p.objectID << p.firstId + k << lastDt << p.values.at(k);
            if (k == p.values.size() - 1)
                endingHere.append(j);
            if (marks >= limit)
                run();
        }
    }
    run();
    bool all = true;
    for (int j = 0; j < adds.size(); ++j) {
        backlog[adds.at(j)].written = ok.at(j) && complete.at(j);
        all = all && ok.at(j);
    }
    // After a lost server the rest stays in the backlog; rows of it that did reach the
    // server are found again by the retry through the adds' ids.
    if (lost)
        return WriteResult::Unreachable;
    return all ? WriteResult::Written : WriteResult::Refused;
}

CacheProcessor::CacheProcessor()
{
    // Values written late changed the history behind the live values the clients took.
    connect(this, &CacheProcessor::sigHistoryWrittenLate, this,
            [](int objectID) { broadcastCacheUpdate(objectID); });
}

bool CacheProcessor::runOnCacheThread(std::function<void()> job)
{
    DayCache *worker = cacheProcessor.dayCache;
    if (!worker || !job)
        return false;
    worker->closeHandOver();
    QMetaObject::invokeMethod(
        worker, [worker, job] { worker->runReadJob(job); }, Qt::QueuedConnection);
    return true;
}

CacheProcessor::~CacheProcessor()
{
    if (!dayCache || !thread)
        return;
    // No orderly stop came before the program's end: the database layer may already be
    // gone, so the worker drops what is queued instead of writing it.
    dayCache->databaseGone = true;
    AnswerThread::stop();
    dayCache->closeHandOver();
    emit stopAll();
    if (thread->wait(2000))
        delete thread;
    dayCache = nullptr;
    thread = nullptr;
}

CacheProcessor *CacheProcessor::instance()
{
    return &cacheProcessor;
}

void CacheProcessor::start()
{
    CacheProcessor &front = cacheProcessor;
    if (front.dayCache)
        return;
    registerCacheRequestType();
    auto *t = new QThread;
    auto *worker = new DayCache;
    front.dayCache = worker;
    front.thread = t;
    // The adds go over in batches; every other request closes the open batch before it is
    // queued (these direct connections come before the queued ones to the worker).
    connect(&front, &CacheProcessor::sigAddLastValue, &front, &CacheProcessor::handOverAdd,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    for (auto signal :
         {&CacheProcessor::sigAddLastValueCacheOnly, &CacheProcessor::sigGetDataFromCache})
        connect(&front, signal, &front, &CacheProcessor::closeHandOver,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(&front, &CacheProcessor::sigClearAllCache, &front, &CacheProcessor::closeHandOver,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(&front, &CacheProcessor::sigFindAndClearCache, &front, &CacheProcessor::closeHandOver,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    // Direct: the orderly stop waits for the thread in the GUI thread, which could not
    // deliver a queued quit meanwhile.
    connect(worker, &DayCache::finished, t, &QThread::quit,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    connect(worker, &DayCache::finished, worker, &QObject::deleteLater);
    connect(&front, &CacheProcessor::stopAll, worker, &DayCache::stop, Qt::UniqueConnection);
    connect(t, &QThread::finished, t, &QObject::deleteLater, Qt::UniqueConnection);
    connect(&front, &CacheProcessor::sigAddLastValueCacheOnly, worker,
            &DayCache::addLastValueCasheOnly, Qt::UniqueConnection);
    connect(&front, &CacheProcessor::sigGetDataFromCache, worker, &DayCache::getDataFromCache,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&front, &CacheProcessor::sigClearAllCache, worker, &DayCache::clearAllCache,
            Qt::UniqueConnection);
    connect(worker, &DayCache::cacheLoadForRemoteClientComplite, &front,
            &CacheProcessor::sigCacheLoadForRemoteClientComplite, Qt::UniqueConnection);
    connect(&front, &CacheProcessor::sigFindAndClearCache, worker, &DayCache::findAndClearCache,
            Qt::UniqueConnection);
    connect(worker, &DayCache::historyWrittenLate, &front, &CacheProcessor::sigHistoryWrittenLate,
            Qt::UniqueConnection);
    connect(t, &QThread::started, worker,
            []() { DB::ZrwDbConnection::setThreadReconnectLimitMs(reconnectLimitMs); });
    worker->moveToThread(t);
    // The program's orderly end stops the cache before the application object goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, &front, &CacheProcessor::onAboutToQuit,
                Qt::UniqueConnection);
    t->start(QThread::InheritPriority);
    AnswerThread::start();
}

bool CacheProcessor::stop(int timeoutMs)
{
    CacheProcessor &front = cacheProcessor;
    if (!front.dayCache || !front.thread)
        return true;
    DayCache *worker = front.dayCache;
    QThread *t = front.thread;
    // A read the cache thread still answers then makes its frame there.
    AnswerThread::stop();
    worker->closeHandOver();
    front.dayCache = nullptr;
    front.thread = nullptr;
    emit front.stopAll();
    if (t->wait(qMax(0, timeoutMs))) {
        delete t;
        return true;
    }
    // Not ended in time: the thread keeps running until it has written what was queued
    // and then deletes itself; nothing more reaches this worker.
    disconnect(&front, nullptr, worker, nullptr);
    const QString text
        = QStringLiteral("Cache thread still writing after %1 ms at the stop").arg(timeoutMs);
    writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
    return false;
}

bool CacheProcessor::isRunning()
{
    return cacheProcessor.dayCache != nullptr;
}

void CacheProcessor::onAboutToQuit()
{
    stop();
}

void CacheProcessor::handOverAdd(const QSharedPointer<SreqCach> &request)
{
    if (dayCache)
        dayCache->handOver(request);
}

void CacheProcessor::closeHandOver()
{
    if (dayCache)
        dayCache->closeHandOver();
}

void CacheProcessor::deliverAnswers(const QVector<QSharedPointer<SreqCach>> &batch)
{
    answerQueue += batch;
    if (delivering)
        return;
    delivering = true;
    while (answersDelivered < answerQueue.size()) {
        const QSharedPointer<SreqCach> request = answerQueue.at(answersDelivered++);
        emit sigCacheLoadComplite(request);
    }
    // Released, so that the next batch is taken over without a copy.
    answerQueue = QVector<QSharedPointer<SreqCach>>();
    answersDelivered = 0;
    delivering = false;
}

void CacheProcessor::addLastValue(QSharedPointer<SreqCach> request)
{
    emit cacheProcessor.sigAddLastValue(request);
}

void CacheProcessor::addLastValueCacheOnly(QSharedPointer<SreqCach> request)
{
    emit cacheProcessor.sigAddLastValueCacheOnly(request);
}

void CacheProcessor::getDataFromCache(QSharedPointer<SreqCach> request)
{
    emit cacheProcessor.sigGetDataFromCache(request);
}

void CacheProcessor::clearAllCache()
{
    emit cacheProcessor.sigClearAllCache();
}

void CacheProcessor::findAndClearCache(int objectID)
{
    emit cacheProcessor.sigFindAndClearCache(objectID);
}
