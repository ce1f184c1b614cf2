#pragma once

#include "net/ipollservercommand.h"

// "SessionLoad": after its object load a client asks for every session the serving
// workstation holds; the answer {"sessions": [session map, ...]} (ascending id) enters them
// into the client's registry under their ids, without any database write.
class SessionLoadPollCommand : public IPollServerCommand
{
public:
    SessionLoadPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    void afterConnect() override;
    // The answer the server gives: {"sessions": list}.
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
