#include "events/journalcommands.h"

#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "users/session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

ClientSessionResolver &sessionResolver()
{
    static ClientSessionResolver resolver;
    return resolver;
}

LogerLoadPollCommand logerLoadCommand;
LogerAddCommentPollCommand logerAddCommentCommand;
NewMessagePollCommand newMessageCommand;
LoadAllMessagesPollCommand loadAllMessagesCommand;

QJsonObject argsFromMessage(const QVariant &value)
{
    if (value.type() == QVariant::String)
        return QJsonDocument::fromJson(value.toString().toUtf8()).object();
    return QJsonObject::fromVariantMap(value.toMap());
}

} // namespace

void setClientSessionResolver(ClientSessionResolver resolver)
{
    sessionResolver() = std::move(resolver);
}

Session *clientSession(SPollServerClient *client)
{
    if (!client || !sessionResolver())
        return nullptr;
    return sessionResolver()(client);
}

LogerLoadPollCommand::LogerLoadPollCommand() : IPollServerCommand(QStringLiteral("LogerLoad")) { }

LogerLoadPollCommand &LogerLoadPollCommand::instance()
{
    return logerLoadCommand;
}

void LogerLoadPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    if (map.value(QStringLiteral("userLog")).toInt() == 1) {
        // The entry is written under the session the client logged in with; the id the
        // client names is only taken when the connection has no known session.
        int sessionId = map.value(QStringLiteral("userId")).toInt();
        if (Session *session = clientSession(client))
            sessionId = session->getId();
        emit logProcessor.sigAddLog(map.value(QStringLiteral("oid")).toInt(),
                                    map.value(QStringLiteral("mes")).toString(),
                                    argsFromMessage(map.value(QStringLiteral("args"))), sessionId,
                                    map.value(QStringLiteral("messtype")).toString(), nullptr);
    }
    if (map.contains(QStringLiteral("to"))) {
        const int to = map.value(QStringLiteral("to")).toInt();
        if (logProcessor.getFullLogSize() < to)
            logProcessor.loadMoreLog(to, client);
        else
            sendLogPage(to, logProcessor.getFullLogSize(), client);
    }
    if (map.contains(QStringLiteral("current")))
        sendLogPage(map.value(QStringLiteral("current")).toInt(), logProcessor.getFullLogSize(),
                    client);
}

void LogerLoadPollCommand::parseAnswer(const QVariantMap &map)
{
    const QVariantList logs = map.value(QStringLiteral("logs")).toList();
    if (!logs.isEmpty()) {
        logProcessor.insertRecordsFromServer(logs);
        emit logProcessor.sigGetCurrentLogModel();
    }
}

void LogerLoadPollCommand::afterConnect()
{
    QVariantMap map;
    map.insert(QStringLiteral("current"), logProcessor.getMinLogId());
    sendRequest(map);
}

void LogerLoadPollCommand::sendLogPage(int to, int count, SPollServerClient *client)
{
    if (noPollServer)
        return;
    QVariantList names;
    logProcessor.getFormattedTableName(names);
    QVariantList records;
    logProcessor.getFormattedLogToSend(to, count, records);
    QVariantMap map;
    if (!names.isEmpty())
        map.insert(QStringLiteral("tabd"), names);
    map.insert(QStringLiteral("logs"), records);
    instance().sendAnswer(map, client);
}

void LogerLoadPollCommand::sendNewLogRecords(const WrapEventLogger::SLog &record)
{
    QVariantList records;
    logProcessor.appendRecordForClient(records, record);
    QVariantMap map;
    map.insert(QStringLiteral("logs"), records);
    LogerLoadPollCommand &command = instance();
    {
        QMutexLocker locker(&command.mutex());
        command.addAnswerToQueue(map);
    }
    command.sendQueuedAnswers();
}

LogerAddCommentPollCommand::LogerAddCommentPollCommand()
    : IPollServerCommand(QStringLiteral("LogerAddComment"))
{ }

void LogerAddCommentPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    logProcessor.addComment(map.value(QStringLiteral("id")).toInt(),
                            map.value(QStringLiteral("comment")).toString(), clientSession(client));
}

void LogerAddCommentPollCommand::parseAnswer(const QVariantMap &) { }

NewMessagePollCommand::NewMessagePollCommand()
    : IPollServerCommand(QStringLiteral("NewMessage")) { }

void NewMessagePollCommand::parseRequest(const QVariantMap &, SPollServerClient *) { }

void NewMessagePollCommand::parseAnswer(const QVariantMap &map)
{
    Messages::addMessageToCache(map.value(QStringLiteral("id")).toInt(),
                                map.value(QStringLiteral("text")).toString());
}

LoadAllMessagesPollCommand::LoadAllMessagesPollCommand()
    : IPollServerCommand(QStringLiteral("LoadAllMessages"))
{ }

void LoadAllMessagesPollCommand::parseRequest(const QVariantMap &, SPollServerClient *client)
{
    QVariantMap map;
    Messages::forEachMessage(
        [&map](int id, const QString &text) { map.insert(QString::number(id), text); });
    sendAnswer(map, client);
}

void LoadAllMessagesPollCommand::parseAnswer(const QVariantMap &map)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        if (ok && decimal.match(it.key()).hasMatch())
            Messages::addMessageToCache(id, it.value().toString());
    }
}

void LoadAllMessagesPollCommand::afterConnect()
{
    sendRequest(QVariantMap());
}
