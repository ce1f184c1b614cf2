#pragma once

#include "net/ipollservercommand.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// "SessionLoad": after its object load a client asks for the sessions the serving workstation
// holds; the answer {"sessions": [session map, ...]} (ascending id) enters them into the
// client's registry under their ids, without any database write. The answer holds the newest
// sessions only, a page of at most pageSize; a request with "to" gets the page of the
// sessions below that id. (An older session a client meets in the journal it asks for by
// "LogerGetNameSession".) The page is taken from the registry in the GUI thread and turned
// into the answer, encoded and compressed, on the thread pool; a client has one such answer
// under way at a time, and a request meanwhile is dropped.
class SessionLoadPollCommand : public IPollServerCommand
{
public:
    static constexpr int pageSize = 1000;
    // One session as plain values, to cross to another thread.
    struct Row
    {
        int id = 0;
        int user = 0;
        QString address;
        QDateTime openTime;
        QDateTime closeTime;
    };

    SessionLoadPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    void afterConnect() override;
    // The newest pageSize sessions of the registry with an id below to (0: any), ascending.
    static QVector<Row> page(int to = 0);
    // The answer of a page: {"sessions": list}. Runs in any thread.
    static QVariantMap answerOf(const QVector<Row> &rows);
    // The answer the server gives to a request without "to".
    static QVariantMap sessionsAnswer();
    static SessionLoadPollCommand &instance();
};

// "SessionUpdate": a session the serving workstation closed, its map directly in the
// message, to every client. A client that received the session before takes only its end;
// any other is entered as received.
class SessionUpdatePollCommand : public IPollServerCommand
{
public:
    SessionUpdatePollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static SessionUpdatePollCommand &instance();
};

// "LogerGetNameSession": a client asks {"sesId"} for a session it does not know; the server
// answers {"rsess_id", "user_id", "conn", "disDt", "fromIp", "name"} from table sessions.
class LogerGetNameSessionCommand : public IPollServerCommand
{
public:
    LogerGetNameSessionCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    // Client: asks once for a session missing from the registry (a repeat of the last
    // asked id sends nothing).
    static void requestSession(int id);
    // The answer the server gives for the id; empty for an id of 0 or less.
    static QVariantMap sessionAnswer(int id);
    static LogerGetNameSessionCommand &instance();
};
