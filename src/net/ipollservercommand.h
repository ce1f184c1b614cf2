#pragma once

#include "net/netpacket.h"

#include <QHash>
#include <QQueue>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class IDBParamContainer;
class Session;
class SPollServerClient;

// What the serving workstation knows of one connected client: its login session, its
// address and its serial number. Every command that acts for a client asks this, so a
// request is carried out with the client's own session and rights or refused, never done as
// the local user. The serial number names the connection for an answer sent later (after a
// thread or a queued job): a session object's address may be reused by the next connection
// once it is gone, its serial number never is.
struct PollServerClientInfo
{
    Session *session = nullptr;
    QString address;
    quint64 serial = 0;
};

// A turn in one client's order of answers, taken while its request is handled for an answer
// that is made later (on a worker thread, after a load). What is sent to that client
// meanwhile waits behind it, so the client receives its answers in the order of its requests.
// The answer fills it (IPollServerCommand::sendAnswerToPlace, from any thread); when the last
// copy of a place that was never filled goes, the turn is given up, so a job that is dropped
// holds nobody up. An invalid place (no server, no such client) sends nothing.
class AnswerPlace
{
public:
    AnswerPlace() = default;
    bool isValid() const { return bool(token); }
    quint64 clientSerial() const;

private:
    friend class IPollServerCommand;
    struct Token;
    std::shared_ptr<Token> token;
};

// Base of the named client/server commands. Each command object enters itself into the
// program-wide registry under its wire name when it is built (static objects, before the
// main function runs).
class IPollServerCommand
{
public:
    explicit IPollServerCommand(const QString &name);
    ~IPollServerCommand();
    IPollServerCommand(const IPollServerCommand &) = delete;
    IPollServerCommand &operator=(const IPollServerCommand &) = delete;

    // Server: a logged-in client's request naming this command.
    virtual void parseRequest(const QVariantMap &map, SPollServerClient *client) = 0;
    // Client: an answer or broadcast naming this command.
    virtual void parseAnswer(const QVariantMap &map) = 0;
    virtual void afterConnect() { }
    virtual void onTimerTick() { }

    const QString &wireName() const { return name; }

    // The command registered under the name, or null.
    static IPollServerCommand *findCommand(const QString &name);
    static const QHash<QString, IPollServerCommand *> &commands();

    // Server side: names the command in "answer" and hands a non-empty map to the send
    // sink (client null: every logged-in client).
    void sendAnswer(QVariantMap map, SPollServerClient *client = nullptr);
    // Server side, for an answer that comes later than the request: the same for the client
    // of that serial number only. Nothing is sent for serial 0 or a client that is gone.
    void sendAnswerToClient(QVariantMap map, quint64 clientSerial);
    // The same with long lists of numbers beside the map (a history of a year), which the
    // frame carries as lists of variants without a variant made for each.
    void sendAnswerToClient(QVariantMap map, const NetPacketNumberLists &lists,
                            quint64 clientSerial);
    // Server side, in the GUI thread while the client's request is handled: the turn of an
    // answer made later. Invalid without a server or for a client it does not know.
    AnswerPlace holdAnswerPlace(SPollServerClient *client);
    // Names the command in "answer" and sends the map in the place's turn, from any thread.
    // An empty map gives the turn up. A place is filled once; later calls send nothing.
    void sendAnswerToPlace(QVariantMap map, const AnswerPlace &place);
    // Client side: names the command in "request" and hands the map to the request sink.
    void sendRequest(QVariantMap map);
    // Client side, for what a person asks of the serving workstation: sent only while the
    // link to the server stands; otherwise nothing is sent (now or later), false comes back,
    // so that the caller keeps nothing of it either, and, once the objects shown are the
    // server's, the person is told that what is named (in Russian, "изменение параметра
    // «…»") was not done.
    bool askServer(QVariantMap map, const QString &what);
    // The link of a client workstation to its serving workstation, as the client reports
    // it: none asked for (no client, or none of the objects held came from a server yet),
    // standing, or lost while the objects held are the server's.
    enum class ServerLink { None, Linked, Lost };
    static ServerLink serverLink();
    // Whether a request handed over now reaches the serving workstation; true without a
    // client's report.
    static bool serverReachable();
    // The client's report of its link, installed with its sink; empty: requests count as
    // reaching.
    static void setServerLinkCheck(std::function<ServerLink()> link);
    // Tells the person that what is named was not done, as no link to the server stands.
    static void tellServerUnreachable(const QString &what);
    // The caller holds mutex().
    void addAnswerToQueue(const QVariantMap &map);
    void sendQueuedAnswers();
    QRecursiveMutex &mutex() { return answerLock; }

    // Where answers go: the poll server installs its send here. Without a sink (no
    // server, no connected client) nothing is sent.
    using SendSink = std::function<void(const QVariantMap &, SPollServerClient *)>;
    static void setSendSink(SendSink sink);
    using SerialSendSink = std::function<void(const QVariantMap &, const NetPacketNumberLists &,
                                              quint64 clientSerial)>;
    static void setSerialSendSink(SerialSendSink sink);
    using RequestSink = std::function<void(const QVariantMap &)>;
    static void setRequestSink(RequestSink sink);
    // The poll server's turns: hold gives the client's serial number and the turn's number
    // (0 for none); fill sends the map (nothing for an empty one) and ends the turn.
    using PlaceHoldSink = std::function<std::pair<quint64, quint64>(SPollServerClient *client)>;
    using PlaceFillSink
        = std::function<void(const QVariantMap &map, quint64 clientSerial, quint64 turn)>;
    static void setPlaceSinks(PlaceHoldSink hold, PlaceFillSink fill);

    // The poll server installs the resolver of its clients. Without it (or for an unknown
    // client) the info is empty.
    using ClientResolver = std::function<PollServerClientInfo(SPollServerClient *client)>;
    static void setClientResolver(ClientResolver resolver);
    static PollServerClientInfo clientInfo(SPollServerClient *client);

private:
    QString name;
    QRecursiveMutex answerLock;
    QQueue<QVariantMap> answerQueue;
};
