#include "users/session.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/sessioncommands.h"
#include "users/user.h"

#include <QVariant>

namespace {
Session *g_current = nullptr;
int g_highestId = 0;

// Tries of a new stored session when other workstations take the candidate ids first.
constexpr int allocationTries = 20;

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
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("user"), getUserId());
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
