#include "net/ipollservercommand.h"

#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"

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

IPollServerCommand::RequestSink &requestSink()
{
    static IPollServerCommand::RequestSink sink;
    return sink;
}
} // namespace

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
}

void IPollServerCommand::setRequestSink(RequestSink sink)
{
    requestSink() = std::move(sink);
}

// The command object of "PropertyChange", built with the program's static objects.
static PropertyChangePollCommand propertyChangeCommand;

PropertyChangePollCommand::PropertyChangePollCommand()
    : IPollServerCommand(QStringLiteral("PropertyChange"))
{ }

PropertyChangePollCommand &PropertyChangePollCommand::instance()
{
    return propertyChangeCommand;
}

void PropertyChangePollCommand::parseRequest(const QVariantMap &, SPollServerClient *)
{
    // A client's change is applied only for the client's login session and after the right
    // check of the object's kind; both come with the server-side client session. Until
    // then a request changes nothing.
}

void PropertyChangePollCommand::parseAnswer(const QVariantMap &map)
{
    const int objectId = map.value(QStringLiteral("objID")).toInt();
    IDBParamContainer *object = lookupObject(objectId);
    if (!object) {
        writeDebugLog(QStringLiteral("Missed1 object with id %1").arg(objectId), DebugLogs::error(),
                      0);
        return;
    }
    // Loaded without a change commit: a client writes no history and broadcasts nothing.
    object->loadParamValueByName(map.value(QStringLiteral("param")).toString(),
                                 map.value(QStringLiteral("value")).toString());
}

void PropertyChangePollCommand::sendPropertyChange(IDBParamContainer *object, const QString &key,
                                                   const QString &value)
{
    if (!object)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("objID"), object->getId());
    map.insert(QStringLiteral("param"), key);
    map.insert(QStringLiteral("value"), value);
    instance().sendAnswer(map, nullptr);
}
