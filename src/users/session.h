#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

class User;

// A login session of a user: who, from where, when. The journal records the session id
// with each entry.
class Session
{
public:
    Session(User *user, const QString &address, const QDateTime &connectTime,
            const QDateTime &disconnectTime, int id);

    int getId() const { return id; }
    User *getUser() const { return user; }
    const QString &getAddress() const { return address; }
    const QDateTime &getConnectTime() const { return connectTime; }
    const QDateTime &getDisconnectTime() const { return disconnectTime; }
    void setDisconnectTime(const QDateTime &time) { disconnectTime = time; }

    // The session of the user logged in at this workstation; null until the first login.
    static Session *current();
    static void setCurrent(Session *session);

    // Enters a session of the given id (0 or more) into the registry without writing to
    // the database, raising the highest session id to it when greater; returns it. A
    // session already registered under that id leaves the registry but is not deleted
    // (queued journal entries may still point at it). A negative id gives a session
    // outside the registry, owned by the caller.
    static Session *create(User *user, const QString &address, const QDateTime &connectTime,
                           const QDateTime &disconnectTime, int id);
    // The sessions held in memory by id, ascending.
    static const QMap<int, Session *> &registry();
    static int highestId();

private:
    User *user = nullptr;
    QString address;
    QDateTime connectTime;
    QDateTime disconnectTime;
    int id = 0;
};
