#include "users/session.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/sessioncommands.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QQueue>
#include <QVariant>

namespace {
Session *g_current = nullptr;
int g_highestId = 0;

// Tries of a new stored session when other workstations take the candidate ids first.
constexpr int allocationTries = 20;

// Sessions closed in this run, oldest first: past keptClosedSessions the oldest leave the
// registry (the table keeps them; getById reads one back) and are freed a while later.
QQueue<Session *> &closedOfRun()
{
    static QQueue<Session *> sessions;
    return sessions;
}

// Sessions that left the registry, with the time they left. One is freed only after
// retiredGraceMs: a queued journal entry of the session's (an acknowledgement, a comment
// of a client that has just gone) still points at it until the journal thread takes it.
struct Retired
{
    Session *session;
    qint64 since;
};
constexpr qint64 retiredGraceMs = 10 * 60 * 1000;

QQueue<Retired> &retiredSessions()
{
    static QQueue<Retired> sessions;
    return sessions;
}

qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

QMap<int, Session *> &sessionRegistry()
{
    static QMap<int, Session *> sessions;
    return sessions;
}

bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

void raiseHighestId(int id)
{
    if (id > g_highestId)
        g_highestId = id;
}

QVariant timeValue(const QDateTime &time)
{
    if (!time.isValid())
        return QVariant(QVariant::String);
    return time.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
}

User *userOfId(int userId)
{
    if (userId <= 0)
        return nullptr;
    return dynamic_cast<User *>(lookupAnyObject(userId));
}

const QString selectColumns = QStringLiteral("id, userID, connectDT, disconnectDT, fromIP");

bool rowExists(ManagedConnection &mc, int id)
{
    const QVariantMap row
        = mc.queryRow(QStringLiteral("SELECT COUNT(*) AS n FROM sessions WHERE id=?"), {id});
    return row.value(QStringLiteral("n")).toInt() > 0;
}

int highestStoredId(ManagedConnection &mc)
{
    const QVariantMap row = mc.queryRow(QStringLiteral("SELECT MAX(id) AS m FROM sessions"));
    return row.value(QStringLiteral("m")).toInt();
}

// One row; skipExisting makes a present id a silent no-op (MySQL's INSERT IGNORE).
bool insertSessionRow(int userId, const QString &address, const QDateTime &connectTime,
                      const QDateTime &disconnectTime, int id, bool skipExisting)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QString sql = QStringLiteral("INSERT %1INTO sessions (id, userID, connectDT, "
                                       "disconnectDT, fromIP) VALUES (?, ?, ?, ?, ?)")
                            .arg(skipExisting ? QStringLiteral("IGNORE ") : QString());
    // A null text binds as NULL, which the NOT NULL column refuses: a local login's empty
    // address is stored as the empty text it stands for.
    const QString from = address.isNull() ? QStringLiteral("") : address;
    return mc.run(sql, {id, userId, timeValue(connectTime), timeValue(disconnectTime), from});
}
} // namespace

Session::Session(User *user, const QString &address, const QDateTime &connectTime,
                 const QDateTime &disconnectTime, int id)
    : user(user), address(address), connectTime(connectTime), disconnectTime(disconnectTime), id(id)
{
    userIdValue = user ? user->getId() : 0;
    // A session already registered under the id leaves the registry but stays allocated:
    // the current session or queued journal entries may still point at it.
    sessionRegistry().insert(id, this);
}

User *Session::getUser() const
{
    return user.data();
}

int Session::getUserId() const
{
    return user ? user->getId() : userIdValue;
}

Session *Session::current()
{
    return g_current;
}

void Session::setCurrent(Session *session)
{
    g_current = session;
}

Session *Session::create(User *user, const QString &address, const QDateTime &connectTime,
                         const QDateTime &disconnectTime, int id)
{
    if (id >= 0) {
        auto *session = new Session(user, address, connectTime, disconnectTime, id);
        raiseHighestId(id);
        return session;
    }
    const int userId = user ? user->getId() : 0;
    int candidate = g_highestId + 1;
    bool written = false;
    if (userId > 0 && connectTime.isValid()) {
        ManagedConnection mc(QStringLiteral("default"));
        for (int attempt = 0; attempt < allocationTries && mc.isValid(); ++attempt) {
            candidate = qMax(highestStoredId(mc), g_highestId) + 1;
            // A plain insert on both kinds: a taken id must fail, not be skipped.
            if (insertSessionRow(userId, address, connectTime, disconnectTime, candidate, false)) {
                written = true;
                break;
            }
            // Another workstation took the id in between: step past it and try again.
            // Anything else (refused row, lost server) is not retried.
            if (!rowExists(mc, candidate))
                break;
            raiseHighestId(candidate);
        }
    }
    auto *session = new Session(user, address, connectTime, disconnectTime, candidate);
    session->stored = written;
    session->ownRow = written;
    raiseHighestId(candidate);
    return session;
}

QVariantMap Session::toMap() const
{
    return mapOf(id, getUserId(), connectTime, disconnectTime, address);
}

QVariantMap Session::mapOf(int id, int userId, const QDateTime &connectTime,
                           const QDateTime &disconnectTime, const QString &address)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("user"), userId);
    map.insert(QStringLiteral("openDT"), connectTime);
    map.insert(QStringLiteral("closeDT"), disconnectTime);
    map.insert(QStringLiteral("ip"), address);
    return map;
}

Session *Session::enterFromMap(const QVariantMap &map)
{
    const int id = map.value(QStringLiteral("id")).toInt();
    if (id < 0)
        return nullptr;
    User *user = User::getUserList().getById(map.value(QStringLiteral("user")).toInt());
    Session *session = create(user, map.value(QStringLiteral("ip")).toString(),
                              map.value(QStringLiteral("openDT")).toDateTime(),
                              map.value(QStringLiteral("closeDT")).toDateTime(), id);
    session->mirrored = true;
    return session;
}

Session *Session::getMirrored(int id)
{
    Session *session = sessionRegistry().value(id, nullptr);
    return session && session->mirrored ? session : nullptr;
}

void Session::close(Session *session)
{
    if (!session)
        return;
    session->disconnectTime = clockNow();
    if (session->ownRow) {
        ManagedConnection mc(QStringLiteral("default"));
        mc.run(QStringLiteral("UPDATE sessions SET disconnectDT=? WHERE id=?"),
               {timeValue(session->disconnectTime), session->id});
    }
    SessionUpdatePollCommand::instance().sendAnswer(session->toMap(), nullptr);
    keepClosedBounded(session);
}

void Session::keepClosedBounded(Session *closed)
{
    // Every remote login opens a session: a busy server closes many in a run.
    if (!closed->countedClosed) {
        closed->countedClosed = true;
        closedOfRun().enqueue(closed);
    }
    const qint64 now = monotonicMs();
    QQueue<Retired> &retired = retiredSessions();
    while (!retired.isEmpty() && now - retired.head().since >= retiredGraceMs) {
        Session *old = retired.dequeue().session;
        if (old != g_current)
            delete old;
    }
    QMap<int, Session *> &registry = sessionRegistry();
    while (closedOfRun().size() > keptClosedSessions) {
        Session *old = closedOfRun().dequeue();
        // The current session stays, and so does one whose registry place another took
        // (whoever replaced it may still hold it).
        if (old == g_current || registry.value(old->id) != old)
            continue;
        registry.remove(old->id);
        retired.enqueue({old, now});
    }
}

Session *Session::getById(int id)
{
    if (id <= 0)
        return nullptr;
    const QMap<int, Session *> &sessions = sessionRegistry();
    auto it = sessions.constFind(id);
    if (it != sessions.constEnd())
        return it.value();
    loadSessionById(id);
    return sessions.value(id, nullptr);
}

Session *Session::getOrCreate(User *user, const QString &address, const QDateTime &connectTime,
                              const QDateTime &disconnectTime, int id)
{
    // Id 0 stands for "no session" in the journal: never made here.
    if (id <= 0)
        return nullptr;
    if (Session *known = sessionRegistry().value(id, nullptr))
        return known;
    auto *session = new Session(user, address, connectTime, disconnectTime, id);
    session->mirrored = true;
    return session;
}

void Session::requestFromServer(int id)
{
    LogerGetNameSessionCommand::requestSession(id);
}

const QMap<int, Session *> &Session::registry()
{
    return sessionRegistry();
}

int Session::highestId()
{
    return g_highestId;
}

void Session::forgetAll()
{
    sessionRegistry().clear();
    closedOfRun().clear();
    retiredSessions().clear();
    g_highestId = 0;
    g_current = nullptr;
}

bool insertSessionToDB(int userId, const QString &address, const QDateTime &connectTime,
                       const QDateTime &disconnectTime, int id)
{
    return insertSessionRow(userId, address, connectTime, disconnectTime, id, !isMsSql());
}

Session *constructFromRow(const QVariantMap &row)
{
    const int id = row.value(QStringLiteral("id")).toInt();
    auto *session = new Session(userOfId(row.value(QStringLiteral("userID")).toInt()),
                                row.value(QStringLiteral("fromIP")).toString(),
                                row.value(QStringLiteral("connectDT")).toDateTime(),
                                row.value(QStringLiteral("disconnectDT")).toDateTime(), id);
    session->stored = true;
    raiseHighestId(id);
    return session;
}

int loadSessions(int count)
{
    const int limit = qBound(10, count, 10000);
    const QString sql = isMsSql()
        ? QStringLiteral("SELECT TOP %1 %2 FROM sessions ORDER BY id DESC")
              .arg(limit)
              .arg(selectColumns)
        : QStringLiteral("SELECT %2 FROM sessions ORDER BY id DESC LIMIT %1")
              .arg(limit)
              .arg(selectColumns);
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows = mc.query(sql);
    if (mc.lastQueryFailed())
        return 0;
    for (const QVariantMap &row : rows)
        constructFromRow(row);
    return rows.size();
}

bool loadSessionById(int id)
{
    if (id <= 0)
        return false;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT %1 FROM sessions WHERE id=?").arg(selectColumns), {id});
    if (rows.isEmpty())
        return false;
    constructFromRow(rows.first());
    return true;
}
