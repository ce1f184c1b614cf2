#pragma once

#include "events/wrapeventlogger.h"
#include "net/ipollservercommand.h"

#include <QSet>

#include <functional>

class Session;
class SPollServerClient;

// "LogerLoad": journal pages and new records for client workstations, and a client's own
// journal entries for the serving workstation.
class LogerLoadPollCommand : public IPollServerCommand
{
public:
    LogerLoadPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    void afterConnect() override;

    // Sends {"tabd", "logs"} for the page to the client, or to every client when null;
    // nothing while the program does not serve.
    static void sendLogPage(int to, int count, SPollServerClient *client);
    // The page for the client of that serial number, once the store has loaded it; serial 0
    // sends it to every client.
    static void sendLogPage(int to, int count, quint64 clientSerial);
    // Sends {"logs": [the record's map]} to every client.
    static void sendNewLogRecords(const WrapEventLogger::SLog &record);
    static LogerLoadPollCommand &instance();
    // Client: asks for the page ending at the oldest record its journal holds.
    static void requestCurrent();
    // Client: asks for the records older than the id (all of the newest when 0 or less),
    // while the server is linked; they join the journal as the answer comes.
    static void requestOlder(int belowId);
    // Client: a person's entry about one of the server's objects, for the server's journal
    // (which writes it under the client's login and sends it back as its record).
    static void requestEntry(int objectId, const QString &text, const QJsonObject &args,
                             int sessionId, const QString &mesType);
    // Server: sends the page of records read from the table for a "to" request to the client
    // of that serial number (0: every client); the client may ask for its next one.
    static void sendOlderPage(const QVariantList &records, quint64 clientSerial);
    // Records of a page read for a "to" request: the newest ones below its id, at most so many.
    static constexpr int olderPageSize = 500;
    // The message types a client may journal: the user entries.
    static bool isClientEntryType(const QString &mesType);
    // Longest text of a client's journal entry, in characters; a longer one is cut.
    static constexpr int maxClientEntryLength = 1000;
    // What names the database this workstation works on: its server (host name, port, data
    // folder) and the database's name; empty when the server does not answer. The serving
    // workstation sends it with its journal pages ("dbid"): a client that finds its own there
    // works on its server's database, which two workstations must never share.
    static QString databaseIdentity();
    // Client: tells the person once per run when the server's database is the client's own.
    // True when it told so now.
    static bool warnIfSharedDatabase(const QString &serverIdentity);

private:
    // A client's own journal entry ("userLog" 1).
    void writeClientEntry(const QVariantMap &map, SPollServerClient *client);
    // A "to" request: the page is read from the table later, one at a time per client.
    void readOlderPageLater(int to, SPollServerClient *client);

    // The clients (by serial number) whose older page is being read.
    QSet<quint64> olderPagesUnderWay;
};

// "LogerAddComment": a client comments a record, with its own session and rights.
class LogerAddCommentPollCommand : public IPollServerCommand
{
public:
    LogerAddCommentPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    // Client: asks the serving workstation to add the comment to its record of that id;
    // false when it could not go out (the person is told).
    static bool requestComment(int recordId, const QString &comment);
};

// "NewMessage": the serving workstation announces a new catalogue text.
class NewMessagePollCommand : public IPollServerCommand
{
public:
    NewMessagePollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
};

// "LoadAllMessages": a client asks for the whole catalogue after it connected.
class LoadAllMessagesPollCommand : public IPollServerCommand
{
public:
    LoadAllMessagesPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    void afterConnect() override;
};
