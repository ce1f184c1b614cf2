/*
 * Connects the named commands with whatever carries their messages. Commands enter themselves in a
 * registry by name; the server and client sides install functions ("sinks") that do the sending,
 * and each send method adds the command's name to the map and passes it to its sink, or does
 * nothing while none is installed. Answers made later go by client serial number or through a held
 * place, whose shared token makes sure its turn ends exactly once. Queued answers are collected
 * under the command's mutex and sent to all clients by sendQueuedAnswers().
 */
#include "net/ipollservercommand.h"

#include "net/broadcastreach.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"

#include <QMutexLocker>

#include <atomic>

namespace {
// A static inside a function is built on first use, so command objects constructed before main, in
// whatever order, find the registry ready. The sinks below are kept the same way.
QHash<QString, IPollServerCommand *> &commandRegistry()
{
    static QHash<QString, IPollServerCommand *> registry;
    return registry;
}

IPollServerCommand::SendSink &sendSink()
{
    static IPollServerCommand::SendSink sink;
    return sink;
}

std::function<bool()> &broadcastReach()
{
    static std::function<bool()> reaches;
    return reaches;
}

IPollServerCommand::SerialSendSink &serialSendSink()
{
    static IPollServerCommand::SerialSendSink sink;
    return sink;
}

IPollServerCommand::RequestSink &requestSink()
{
    static IPollServerCommand::RequestSink sink;
    return sink;
}

std::function<IPollServerCommand::ServerLink()> &serverLinkCheck()
{
    static std::function<IPollServerCommand::ServerLink()> link;
    return link;
}

IPollServerCommand::ClientResolver &clientResolver()
{
    static IPollServerCommand::ClientResolver resolver;
    return resolver;
}

IPollServerCommand::PlaceHoldSink &placeHoldSink()
{
    static IPollServerCommand::PlaceHoldSink sink;
    return sink;
}

// Set once with the server's sinks and never replaced by an empty one while tokens may live:
// a token's end on a worker thread calls it.
IPollServerCommand::PlaceFillSink &placeFillSink()
{
    static IPollServerCommand::PlaceFillSink sink;
    return sink;
}
} // namespace

struct AnswerPlace::Token
{
    quint64 serial = 0;
    quint64 turn = 0;
    // Atomic, as copies of a place may be used and dropped on different threads; whoever changes
    // it from false to true ends the turn.
    std::atomic<bool> used {false};
    // A copy taken when the place was held, so ending the turn does not read the installed sink
    // again.
    IPollServerCommand::PlaceFillSink fill;
    // Runs when the last copy of the place goes. If nobody answered, an empty map gives the turn
    // up, so later answers to this client are not held back.
    ~Token()
    {
        if (!used.exchange(true) && fill)
            fill(QVariantMap(), serial, turn);
    }
};

quint64 AnswerPlace::clientSerial() const
{
    return token ? token->serial : 0;
}

AnswerPlace IPollServerCommand::holdAnswerPlace(SPollServerClient *client)
{
    AnswerPlace place;
    // Both sinks are needed before a turn is taken: one held without a fill function could not be
    // ended.
    if (!client || !placeHoldSink() || !placeFillSink())
        return place;
    const std::pair<quint64, quint64> held = placeHoldSink()(client);
    if (held.first == 0 || held.second == 0)
        return place;
    place.token = std::make_shared<AnswerPlace::Token>();
    place.token->serial = held.first;
    place.token->turn = held.second;
    place.token->fill = placeFillSink();
    return place;
}

void IPollServerCommand::sendAnswerToPlace(QVariantMap map, const AnswerPlace &place)
{
    // The exchange lets one caller through even if two threads answer the same place at once.
    if (!place.token || place.token->used.exchange(true))
        return;
    // An empty map must stay empty, since that is how the fill sink knows the turn is given up;
    // adding the name would turn it into an answer.
    if (!map.isEmpty())
        map.insert(QStringLiteral("answer"), name);
    if (place.token->fill)
        place.token->fill(map, place.token->serial, place.token->turn);
}

void IPollServerCommand::setClientResolver(ClientResolver resolver)
{
    clientResolver() = std::move(resolver);
}

PollServerClientInfo IPollServerCommand::clientInfo(SPollServerClient *client)
{
    if (!client || !clientResolver())
        return {};
    return clientResolver()(client);
}

IPollServerCommand::IPollServerCommand(const QString &name) : name(name)
{
    commandRegistry().insert(name, this);
}

IPollServerCommand::~IPollServerCommand() = default;

IPollServerCommand *IPollServerCommand::findCommand(const QString &name)
{
    return commandRegistry().value(name, nullptr);
}

const QHash<QString, IPollServerCommand *> &IPollServerCommand::commands()
{
    return commandRegistry();
}

// The map is taken by value, so adding the name leaves the caller's map alone. Emptiness is
// checked first, because afterwards the map always has an entry.
void IPollServerCommand::sendAnswer(QVariantMap map, SPollServerClient *client)
{
    if (map.isEmpty())
        return;
    map.insert(QStringLiteral("answer"), name);
    if (sendSink())
        sendSink()(map, client);
}

void IPollServerCommand::sendAnswerToClient(QVariantMap map, quint64 clientSerial)
{
    sendAnswerToClient(std::move(map), NetPacketNumberLists(), clientSerial);
}

void IPollServerCommand::sendAnswerToClient(QVariantMap map, const NetPacketNumberLists &lists,
                                            quint64 clientSerial)
{
    if (map.isEmpty() || clientSerial == 0)
        return;
    map.insert(QStringLiteral("answer"), name);
    if (serialSendSink())
        serialSendSink()(map, lists, clientSerial);
}

// Unlike an answer, a request may be empty: the command's name alone can be the whole message.
void IPollServerCommand::sendRequest(QVariantMap map)
{
    map.insert(QStringLiteral("request"), name);
    if (requestSink())
        requestSink()(map);
}

bool IPollServerCommand::askServer(QVariantMap map, const QString &what)
{
    // Nothing is held back for a later link: the server's state may have moved on by then,
    // and the person, told now, asks again if it still stands.
    const ServerLink link = serverLink();
    // serverLink() gives None both when no check is installed and when the check reports it.
    // Without a check the request goes on to the sink; a reported None is refused with just a log
    // line; Lost also tells the person.
    if (link != ServerLink::Linked && serverLinkCheck()) {
        writeDebugLog(QStringLiteral("Request %1 not sent: no link to the server").arg(name),
                      QStringLiteral("Client"), 0);
        if (link == ServerLink::Lost)
            tellServerUnreachable(what);
        return false;
    }
    sendRequest(std::move(map));
    return true;
}

IPollServerCommand::ServerLink IPollServerCommand::serverLink()
{
    return serverLinkCheck() ? serverLinkCheck()() : ServerLink::None;
}

bool IPollServerCommand::serverReachable()
{
    // Without a check this gives true, while serverLink() gives None, so the two are not
    // interchangeable.
    return !serverLinkCheck() || serverLinkCheck()() == ServerLink::Linked;
}

void IPollServerCommand::setServerLinkCheck(std::function<ServerLink()> link)
{
    serverLinkCheck() = std::move(link);
}

void IPollServerCommand::tellServerUnreachable(const QString &what)
{
    messageBoxes()->notice(QStringLiteral("Нет связи с сервером"),
                           QStringLiteral("Нет связи с сервером, не выполнено: %1.\nКогда связь "
                                          "восстановится, повторите.")
                               .arg(what));
}

void IPollServerCommand::addAnswerToQueue(const QVariantMap &map)
{
    answerQueue.enqueue(map);
}

// The queue is swapped out under the lock and sent after it is released, so the sink does not run
// under this lock and other threads can go on queueing. Answers added meanwhile wait for the next
// call; the order of queueing is kept.
void IPollServerCommand::sendQueuedAnswers()
{
    QQueue<QVariantMap> pending;
    {
        QMutexLocker locker(&answerLock);
        if (answerQueue.isEmpty())
            return;
        pending.swap(answerQueue);
    }
    while (!pending.isEmpty())
        sendAnswer(pending.dequeue(), nullptr);
}

// Clears the reach as well, so setBroadcastReach() has to be called after this, not before.
void IPollServerCommand::setSendSink(SendSink sink)
{
    sendSink() = std::move(sink);
    // A reach belongs to the sink it was installed with.
    broadcastReach() = {};
}

// Without a send sink nobody is reached; with a sink but no reach function, a broadcast counts as
// reaching someone.
bool broadcastReachesAnyone()
{
    if (!sendSink())
        return false;
    return !broadcastReach() || broadcastReach()();
}

void setBroadcastReach(std::function<bool()> reaches)
{
    broadcastReach() = std::move(reaches);
}

void IPollServerCommand::setSerialSendSink(SerialSendSink sink)
{
    serialSendSink() = std::move(sink);
}

void IPollServerCommand::setRequestSink(RequestSink sink)
{
    requestSink() = std::move(sink);
}

// Places already held keep the fill function they were given; the new pair serves those held from
// now on.
void IPollServerCommand::setPlaceSinks(PlaceHoldSink hold, PlaceFillSink fill)
{
    placeHoldSink() = std::move(hold);
    placeFillSink() = std::move(fill);
}
