#include "users/session.h"

namespace {
Session *g_current = nullptr;
int g_highestId = 0;

QMap<int, Session *> &sessionRegistry()
{
    static QMap<int, Session *> sessions;
    return sessions;
}
} // namespace

Session::Session(User *user, const QString &address, const QDateTime &connectTime,
                 const QDateTime &disconnectTime, int id)
    : user(user), address(address), connectTime(connectTime), disconnectTime(disconnectTime), id(id)
{ }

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
    auto *session = new Session(user, address, connectTime, disconnectTime, id);
    if (id < 0)
        return session;
    QMap<int, Session *> &sessions = sessionRegistry();
    Session *previous = sessions.value(id, nullptr);
    sessions.insert(id, session);
    if (previous && g_current == previous)
        g_current = session;
    if (id > g_highestId)
        g_highestId = id;
    return session;
}

const QMap<int, Session *> &Session::registry()
{
    return sessionRegistry();
}

int Session::highestId()
{
    return g_highestId;
}
