#pragma once

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class User;

// A login session of a user: who, from where, when. The journal records the session id
// with each entry. Sessions live in a registry by id. Of the sessions closed in this run the
// registry keeps the newest keptClosedSessions; an older one leaves it and is freed some
// minutes later (queued journal entries may still point at it); the table keeps it and
// getById reads it back. The current session and a replaced one are never freed.
class Session
{
public:
    // Stores the fields and enters the session into the registry under its id (replacing a
    // session of that id there). Writes nothing to the database.
    Session(User *user, const QString &address, const QDateTime &connectTime,
            const QDateTime &disconnectTime, int id);

    int getId() const { return id; }
    // Null once the user object is gone (a client workstation replaces its users by its
    // server's on every load); the id stays.
    User *getUser() const;
    // The id of the user, 0 without one.
    int getUserId() const;
    const QString &getAddress() const { return address; }
    const QDateTime &getConnectTime() const { return connectTime; }
    const QDateTime &getDisconnectTime() const { return disconnectTime; }
    void setDisconnectTime(const QDateTime &time) { disconnectTime = time; }
    // Whether the session has a row in table sessions (loaded, or written here). The journal
    // refers only to stored sessions.
    bool isStored() const { return stored; }
    // Whether the session was received from the serving workstation (client side). Only
    // such a session takes the end the server broadcasts; a local session of the same id is
    // another session altogether.
    bool isMirrored() const { return mirrored; }

    // The session of the user logged in at this workstation; null until the first login.
    static Session *current();
    static void setCurrent(Session *session);

    // With an id below 0: a new stored session, its id allocated past the database's and
    // this workstation's highest ids so that workstations sharing one database never
    // collide. A session without a user gets no row (the schema refuses it) and then takes
    // the next local id. With an id of 0 or more: enters the session under that id without
    // writing, raising the highest id to it when greater. Always returns the session.
    static Session *create(User *user, const QString &address, const QDateTime &connectTime,
                           const QDateTime &disconnectTime, int id);
    // Ends the session now, writes the end to its row (only to a row this workstation
    // wrote) and sends it to the clients ("SessionUpdate"). Null does nothing.
    static void close(Session *session);
    static constexpr int keptClosedSessions = 2000;
    // The session of the id, loaded from the table when not in the registry; null when it
    // exists nowhere (also for 0 and negative ids).
    static Session *getById(int id);
    // The registered session of the id, else a new one from the arguments, mirrored;
    // writes nothing and leaves the highest id alone (client side).
    static Session *getOrCreate(User *user, const QString &address, const QDateTime &connectTime,
                                const QDateTime &disconnectTime, int id);
    // Client side: asks the server for a session it does not know (once per id in a row).
    static void requestFromServer(int id);

    // The map sent to clients: "id", "user", "openDT", "closeDT", "ip".
    QVariantMap toMap() const;
    // The same map from plain values (a session's snapshot taken for another thread).
    static QVariantMap mapOf(int id, int userId, const QDateTime &connectTime,
                             const QDateTime &disconnectTime, const QString &address);
    // Enters a received session map (client side): Session::create with its id; the
    // session is mirrored.
    static Session *enterFromMap(const QVariantMap &map);
    // The mirrored session of the id in the registry, or null: never a local one, never
    // read from the table.
    static Session *getMirrored(int id);

    // The sessions held in memory by id, ascending.
    static const QMap<int, Session *> &registry();
    static int highestId();
    // Empties the registry and the highest id (tests only: sessions stay allocated).
    static void forgetAll();

private:
    QPointer<User> user;
    int userIdValue = 0;
    QString address;
    QDateTime connectTime;
    QDateTime disconnectTime;
    int id = 0;
    bool stored = false;
    bool mirrored = false;
    // The row was written by this workstation: only then does close() update it.
    bool ownRow = false;
    // Counted among the sessions closed in this run.
    bool countedClosed = false;

    static void keepClosedBounded(Session *closed);

    friend bool loadSessionById(int id);
    friend int loadSessions(int count);
    friend Session *constructFromRow(const QVariantMap &row);
};

// Inserts one row (an existing id is skipped on MySQL and refused on MS SQL). Invalid times
// are written as NULL. False when the statement failed.
bool insertSessionToDB(int userId, const QString &address, const QDateTime &connectTime,
                       const QDateTime &disconnectTime, int id);
// Start-up load of the newest sessions: count clamped to 10..10000, newest first. Returns
// the number of sessions loaded.
int loadSessions(int count);
// Loads the session of the id (above 0) from the table; true when a row was found.
bool loadSessionById(int id);
