#include "net/ipollservercommand.h"

#include "net/broadcastreach.h"

#include "base/debuglog.h"

#include <QMutexLocker>

namespace {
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

IPollServerCommand::ClientResolver &clientResolver()
{
    static IPollServerCommand::ClientResolver resolver;
    return resolver;
}
} // namespace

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
    if (map.isEmpty() || clientSerial == 0)
        return;
    map.insert(QStringLiteral("answer"), name);
    if (serialSendSink())
        serialSendSink()(map, clientSerial);
}

void IPollServerCommand::sendRequest(QVariantMap map)
{
    map.insert(QStringLiteral("request"), name);
    if (requestSink())
        requestSink()(map);
}

void IPollServerCommand::addAnswerToQueue(const QVariantMap &map)
{
    answerQueue.enqueue(map);
}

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

void IPollServerCommand::setSendSink(SendSink sink)
{
    sendSink() = std::move(sink);
    // A reach belongs to the sink it was installed with.
    broadcastReach() = {};
}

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
