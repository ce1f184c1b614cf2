// The in-memory window of the journal (the full log): its size and trimming, the pages
// loaded from events_log, and the rows of the journal table built from it.

#include "events/wrapeventlogger.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "events/journalcommands.h"
#include "events/journalstatements.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/modeltablelog.h"
#include "users/session.h"
#include "users/user.h"

#include <QReadLocker>
#include <QSet>
#include <QWriteLocker>

#include <atomic>
#include <iterator>

namespace {

using JournalValues::argsObject;

// An invalid time gives empty text, so a record without an opening time shows a blank there.
QString viewTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

Session *sessionById(int id)
{
    if (id < 1)
        return nullptr;
    return Session::registry().value(id, nullptr);
}

// Atomic, so the bound can be read and changed without the journal's lock.
std::atomic<int> heldBound {WrapEventLogger::defaultHeldLimit};

// holdRecord and dropRecord must use this same test, or the counts in openSeconds drift from the
// records really held.
bool countsInStatistics(const WrapEventLogger::SLog &record)
{
    return record.openDT.isValid() && !record.openDT.isNull();
}

} // namespace

int WrapEventLogger::heldLimit()
{
    return heldBound.load();
}

// Zero and negative values become 1. Nothing is trimmed here: a smaller bound takes effect at the
// next trimToBound.
void WrapEventLogger::setHeldLimit(int records)
{
    heldBound.store(qMax(1, records));
}

// Needs the write lock, which the caller holds. A record with the same id is taken out through
// dropRecord first, because its opening time may differ: a plain overwrite would leave the old
// second counted for good.
void WrapEventLogger::holdRecord(const SLog &record)
{
    auto found = fullLog.find(record.id);
    if (found != fullLog.end()) {
        dropRecord(found);
    }
    fullLog.insert(record.id, record);
    if (countsInStatistics(record))
        ++openSeconds[record.openDT.toSecsSinceEpoch()];
}

// The way out of fullLog that keeps openSeconds right; removing a record directly would leave its
// second counted. Two records opened in the same second give a count of 2, and the key goes only
// with the second drop. Returns the iterator after the erased record; the one passed in is no
// longer valid.
QMap<int, WrapEventLogger::SLog>::iterator WrapEventLogger::dropRecord(QMap<int, SLog>::iterator it)
{
    if (countsInStatistics(*it)) {
        auto second = openSeconds.find(it->openDT.toSecsSinceEpoch());
        if (second != openSeconds.end() && --second.value() <= 0)
            openSeconds.erase(second);
    }
    return fullLog.erase(it);
}

bool WrapEventLogger::isAskedPage(int id) const
{
    // Zero in askedFrom means that no older page is protected. Both ends of the range belong to
    // the page.
    return askedFrom > 0 && id >= askedFrom && id <= askedTo;
}

bool WrapEventLogger::trimToBound()
{
    // Trimmed with slack, so that the table is rebuilt once per many records and not for
    // each record past the bound.
    const int bound = heldLimit();
    // With a bound of 1000 the slack is 100: 1100 records stay as they are, and 1101 are cut back
    // to 1000. The slack is never below 100, however small the bound.
    if (fullLog.size() <= bound + qMax(100, bound / 10))
        return false;
    // The rows farthest from what the person looks at go: the oldest, unless they are the
    // older page the person asked for; then the newest, the other end of the table.
    while (fullLog.size() > bound) {
        auto oldest = fullLog.begin();
        if (!isAskedPage(oldest.key())) {
            dropRecord(oldest);
            continue;
        }
        auto newest = std::prev(fullLog.end());
        // Both the oldest and the newest held ids are now in the asked range, so everything held
        // is, and the window may stay above the bound.
        if (isAskedPage(newest.key()))
            break;
        dropRecord(newest);
        newestDropped = true;
    }
    return true;
}

void WrapEventLogger::returnToNewest()
{
    // The table was carried away from the newest records by older pages: the current journal
    // is read again from its newest end.
    if (newestDropped) {
        {
            // The lock covers only the emptying, since loadMore takes it again itself.
            QWriteLocker locker(&lock);
            while (!fullLog.isEmpty())
                dropRecord(fullLog.begin());
        }
        newestDropped = false;
        askedFrom = 0;
        askedTo = 0;
        // With nothing held, loadMore starts from loadStartId and not from the lowest held id.
        loadMore(JournalValues::maxRecordId, 0, 500);
    }
    buildCurrentLogModel();
}

void WrapEventLogger::setModelTableLog(ModelTableLog *m)
{
    model = m;
}

int WrapEventLogger::getFullLogSize()
{
    QReadLocker locker(&lock);
    return fullLog.size();
}

int WrapEventLogger::getMinId()
{
    QReadLocker locker(&lock);
    return fullLog.isEmpty() ? 0 : fullLog.firstKey();
}

int WrapEventLogger::getMaxId()
{
    QReadLocker locker(&lock);
    return fullLog.isEmpty() ? 0 : fullLog.lastKey();
}

QMap<int, WrapEventLogger::SLog> WrapEventLogger::fullLogSnapshot()
{
    QReadLocker locker(&lock);
    // QMap shares its data until one side changes it, so the copy made under the lock is cheap and
    // later changes to the journal don't reach it.
    return fullLog;
}

QString WrapEventLogger::mesTypeCaption(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Информация");
    case 1:
        return QStringLiteral("Предупреждение");
    case 2:
        return QStringLiteral("Авария");
    case 3:
        return QStringLiteral("Действия");
    default:
        return QStringLiteral("Другое");
    }
}

void WrapEventLogger::loadMore(int to, quint64 clientSerial, int count)
{
    // Used only while nothing is held; otherwise the page is asked for from the lowest held id.
    // The lock is let go before the query, so readers don't wait for the database.
    int startId = loadStartId;
    {
        QReadLocker locker(&lock);
        if (!fullLog.isEmpty()) {
            startId = fullLog.firstKey();
            if (startId <= 1)
                return;
        }
    }
    // The size that the idle trim allows grows with each page, so that fullogchksize doesn't count
    // the page just loaded as surplus.
    visibleSize += count;
    lastAccess = clockNow().toSecsSinceEpoch();
    const Statement st = pageStatement(DBConnector::instance()->getKind(), startId, count);
    if (st.sql.isEmpty())
        return;
    const QVariantList rows = queryRows(st);
    writeDbLog(QStringLiteral("loadMoreTryQueryToDB_ok"));
    parseLoadQueryAnswer(rows, to, clientSerial);
    writeDbLog(QStringLiteral("loadMoreTryQueryToDB_parsed"));
}

void WrapEventLogger::parseLoadQueryAnswer(const QVariantList &rows, int to, quint64 clientSerial)
{
    {
        QWriteLocker locker(&lock);
        writeDbLog(QStringLiteral("WrapEventLogger::parseLoadQueryAnswer"));
        if (rows.isEmpty())
            return;
        // A page below the held records is one the person asked for: the bound keeps it.
        const int heldFrom = fullLog.isEmpty() ? 0 : fullLog.firstKey();
        int pageFrom = JournalValues::maxRecordId;
        int pageTo = 0;
        for (const QVariant &row : rows) {
            const SLog record = recordFromRow(row.toMap());
            maxLoadedId = qMax(maxLoadedId, record.id);
            pageFrom = qMin(pageFrom, record.id);
            pageTo = qMax(pageTo, record.id);
            if (journalEnabled)
                objectName(record.objectID);
            holdRecord(record);
        }
        // With 501 as the lowest id held before, a page of 1 to 500 becomes the asked page; one
        // that reaches 501 does not. This has to be settled before the trim, which would otherwise
        // drop the new page first as the oldest records.
        if (heldFrom > 0 && pageTo < heldFrom) {
            askedFrom = pageFrom;
            askedTo = pageTo;
        }
        trimToBound();
    }
    // Sent after the lock is released, because code that reads the window, such as refillModel,
    // takes the lock itself.
    emit sigBuildCurrentLogModel();
    LogerLoadPollCommand::sendLogPage(to, 0, clientSerial);
    writeDbLog(QStringLiteral("TryGetCurrentLogModeltosendClients_sending_clients"));
}

void WrapEventLogger::buildCurrentLogModel()
{
    viewFilter = ViewFilter();
    refillModel();
}

bool WrapEventLogger::shows(const SLog &record) const
{
    if (record.objectID < 1)
        return false;
    const ViewFilter &f = viewFilter;
    if (f.all)
        return true;
    if (record.openDT < f.from || record.openDT > f.to)
        return false;
    // The code is the number of a bit in the mask: types 5 (binary 101) lets codes 0 and 2
    // through. The limit of 30 keeps the shift within a positive int.
    if (record.mesType < 0 || record.mesType > 30 || !(f.types & (1 << record.mesType)))
        return false;
    // An empty set of objects means no restriction by object.
    if (!f.objects.isEmpty() && !f.objects.contains(record.objectID))
        return false;
    if (f.byUser) {
        // A user deleted since the selection has no records left to show.
        if (!f.user)
            return false;
        Session *session = sessionById(record.ackSession);
        if (record.ackSession == 0 || !session || session->getUser() != f.user.data())
            return false;
    }
    return true;
}

void WrapEventLogger::refillModel()
{
    // Held until the rows are added, because the list below keeps pointers into fullLog, which a
    // drop would leave dangling.
    QReadLocker locker(&lock);
    if (!journalEnabled || !model) {
        writeDbLog(QStringLiteral("UserCurrentLogModelDisabled or null"));
        return;
    }
    model->clear();
    QList<const SLog *> shown;
    for (auto it = fullLog.constEnd(); it != fullLog.constBegin();) {
        --it;
        if (shows(*it))
            shown.append(&*it);
    }
    if (!shown.isEmpty()) {
        // While this is set, addRowToModel only notes that a trim is due. Trimming there would ask
        // for the write lock while this thread holds the read lock, and would wait forever.
        walking = true;
        // The announced count must equal the rows added. It does, as shows has already left out
        // the records without an object that addRowToModel refuses.
        model->beginInsert(0, shown.size() - 1);
        for (const SLog *record : qAsConst(shown))
            addRowToModel(*record, -1, true);
        model->endInsert();
        walking = false;
    }
    if (viewFilter.all)
        updateStatistics();
    emit sigLogModelNeedUpdate();
    locker.unlock();
    runPendingTrim();
}

void WrapEventLogger::refreshRow(const SLog &record)
{
    if (!journalEnabled || !model || record.objectID < 1)
        return;
    if (model->rowOfId(record.id) < 0)
        return;
    model->updateRowOfId(record.id, rowTexts(record));
}

void WrapEventLogger::runPendingTrim()
{
    // The trim takes the write lock: it runs only once the walk has let the read lock go,
    // so the block announced to the views matches the rows really added.
    if (!trimPending)
        return;
    trimPending = false;
    if (fullogchksize()) {
        // The table still has the dropped rows until the timer fires. Starting it again restarts
        // the wait, so several trims close together lead to one rebuild.
        rebuildTimer.setInterval(500);
        rebuildTimer.start();
    }
}

void WrapEventLogger::sltTmrNeedRebuilds()
{
    rebuildTimer.stop();
    // The table is rebuilt with the view the operator chose.
    refillModel();
}

// The idle trim: it acts only after 600 seconds without access, and takes the write lock, so the
// caller must not hold the lock. With visibleSize at 200, 210 records are left alone and 211 are
// cut to the newest 190. True means records went and the table needs a rebuild.
bool WrapEventLogger::fullogchksize()
{
    const qint64 now = clockNow().toSecsSinceEpoch();
    if (now - lastAccess <= 599)
        return false;
    // The cast makes a negative size a huge one, so it too is reset to 200.
    if (static_cast<unsigned>(visibleSize) > 200u) {
        visibleSize = 200;
        lastAccess = now;
    }
    QWriteLocker locker(&lock);
    if (fullLog.size() <= visibleSize + 10)
        return false;
    const int keep = qMax(0, visibleSize - 10);
    while (fullLog.size() > keep)
        dropRecord(fullLog.begin());
    return true;
}

void WrapEventLogger::resetSizeLogToVisible()
{
    visibleSize = 199;
    lastAccess = clockNow().toSecsSinceEpoch();
}

void WrapEventLogger::sltTmrLastAccessUpdate()
{
    lastAccess = clockNow().toSecsSinceEpoch();
}

QString WrapEventLogger::userCellText(int sessionId)
{
    if (sessionId < 1)
        return QString();
    Session *session = sessionById(sessionId);
    if (session && session->getUser())
        return QStringLiteral("%1 (%2)")
            .arg(session->getUser()->getCaption())
            .arg(session->getUser()->getId());
    // Warns once for a run of rows with the same session, and not for each row of a refill.
    if (sessionId != lastWarnedSession) {
        qCCritical(logCategoryCritical()) << "No UserName in LOG Session!";
        lastWarnedSession = sessionId;
    }
    return QStringLiteral("система (сессия %1)").arg(sessionId);
}

QStringList WrapEventLogger::rowTexts(const SLog &record)
{
    const QJsonObject args = argsObject(record.args);
    QString time = viewTime(record.openDT);
    if (record.closeDT.isValid())
        time += QStringLiteral(" - ") + viewTime(record.closeDT);
    if (record.ackDT.isValid())
        time += QStringLiteral(" (подтв: ") + viewTime(record.ackDT) + QLatin1Char(')');
    return {objectName(record.objectID),
            userCellText(record.ackSession),
            time,
            Messages::formatMessage(messageText(record.messageID), args, false),
            mesTypeCaption(record.mesType),
            args.value(QStringLiteral("comment")).toString(),
            QString::number(record.id)};
}

void WrapEventLogger::addRowToModel(const SLog &record, int position, bool bulk)
{
    if (!journalEnabled || !model)
        return;
    if (record.objectID < 1) {
        qCWarning(logCategoryWarning()) << "AddRowToModel with 0 object Id;";
        return;
    }
    const QStringList texts = rowTexts(record);
    if (bulk)
        model->addRowQuiet(texts, position);
    else
        model->addRow(texts, position);
    if (walking) {
        trimPending = true;
        return;
    }
    if (fullogchksize()) {
        rebuildTimer.setInterval(500);
        rebuildTimer.start();
    }
}

// Without a session, or with one that has no user, the comment is shown under the current user.
void WrapEventLogger::updateModelComment(int id, const QString &comment, Session *session)
{
    if (!model)
        return;
    User *user = (session && session->getUser()) ? session->getUser() : User::currentUser();
    model->setCommentAndUser(id, comment, user->getCaption());
}

// Selects among the held records only and doesn't query the database. The filter stays in force
// for later timer rebuilds until buildCurrentLogModel resets it.
void WrapEventLogger::getSelectLog(QList<int> objects, QDateTime from, QDateTime to, int types,
                                   User *user)
{
    ViewFilter filter;
    filter.all = false;
    filter.objects = QSet<int>(objects.begin(), objects.end());
    filter.from = from;
    filter.to = to;
    filter.types = types;
    // Kept apart from the pointer, so that a selection by a user since deleted isn't mistaken for
    // one without a user.
    filter.byUser = user != nullptr;
    filter.user = user;
    viewFilter = filter;
    refillModel();
}

// Reads the journal without locking: refillModel calls it under its read lock. The ordered keys of
// openSeconds give the first and last times without a walk through the records. With none counted
// both times are null, while the total still includes records without an opening time.
void WrapEventLogger::updateStatistics()
{
    QDateTime first;
    QDateTime last;
    if (!openSeconds.isEmpty()) {
        first = QDateTime::fromSecsSinceEpoch(openSeconds.firstKey());
        last = QDateTime::fromSecsSinceEpoch(openSeconds.lastKey());
    }
    emit statisticLogUpdate(first, last, fullLog.size());
}

// The rows go straight to the client and not into fullLog, so a client paging back moves neither
// this window nor its trimming.
void WrapEventLogger::readOlderPage(int to, int count, quint64 clientSerial)
{
    QVariantList records;
    const int size = qBound(0, count, LogerLoadPollCommand::olderPageSize);
    if (to > 1 && size > 0) {
        const Statement st = pageStatement(DBConnector::instance()->getKind(), to, size);
        if (!st.sql.isEmpty()) {
            const QVariantList rows = queryRows(st);
            // Newest first from the table; the page goes oldest first, as the held ones do.
            for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
                const SLog record = recordFromRow(it->toMap());
                if (journalEnabled)
                    objectName(record.objectID);
                logProcessor.appendRecordForClient(records, record);
            }
        }
    }
    // Sent even when the page is empty, so the client gets an answer when nothing older exists.
    LogerLoadPollCommand::sendOlderPage(records, clientSerial);
}
