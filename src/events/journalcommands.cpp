#include "events/journalcommands.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "model/applicationhooks.h"
#include "users/session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

namespace {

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

LogerLoadPollCommand::LogerLoadPollCommand() : IPollServerCommand(QStringLiteral("LogerLoad")) { }

LogerLoadPollCommand &LogerLoadPollCommand::instance()
{
    return logerLoadCommand;
}

void LogerLoadPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    bool isRecord = false;
    if (map.value(QStringLiteral("userLog")).toInt(&isRecord) == 1 && isRecord) {
        writeClientEntry(map, client);
        return;
    }
    bool hasTo = false;
    const int to = map.value(QStringLiteral("to")).toInt(&hasTo);
    bool hasCurrent = false;
    const int current = map.value(QStringLiteral("current")).toInt(&hasCurrent);
    if (hasTo) {
        if (logProcessor.getFullLogSize() < to)
            loadPageLater(to, client);
        else
            sendLogPage(to, logProcessor.getFullLogSize(), client);
    } else if (hasCurrent) {
        sendLogPage(current, logProcessor.getFullLogSize(), client);
    } else {
        qCWarning(logCategoryWarning()) << "Very strange request log - no to, no current";
        writeDebugLog(QStringLiteral("Very strange request log - no to, no current %1)")
                          .arg(clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))),
                      QStringLiteral("Client"), 0);
    }
}

void LogerLoadPollCommand::writeClientEntry(const QVariantMap &map, SPollServerClient *client)
{
    // The entry is the client's: it is written under the session the client logged in
    // with (whatever id it names), for an object this workstation knows and with a type the
    // journal knows. Object 0 names the client's own user, as it names the current user
    // for a local entry; it never falls back to whoever is logged in here.
    const QString text = map.value(QStringLiteral("mes")).toString();
    const QString mesType = map.value(QStringLiteral("messtype")).toString();
    int objectId = map.value(QStringLiteral("oid")).toInt();
    Session *session = IPollServerCommand::clientInfo(client).session;
    QString refusal;
    if (!session) {
        refusal = QStringLiteral("no session");
    } else {
        if (objectId == 0)
            objectId = session->getUserId();
        if (!lookupObject(objectId))
            refusal = QStringLiteral("unknown object %1").arg(objectId);
        else if (!LogProcessor::isMesType(mesType))
            refusal = QStringLiteral("unknown message type \"%1\"").arg(mesType);
    }
    if (!refusal.isEmpty()) {
        writeDebugLogAndQt(
            QStringLiteral("Client journal entry refused (%1): %2").arg(refusal, text),
            QStringLiteral("Loger"), logCategoryWarning());
        return;
    }
    emit logProcessor.sigAddLog(objectId, text, argsFromMessage(map.value(QStringLiteral("args"))),
                                session->getId(), mesType, nullptr);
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

namespace {
QVariantMap logPage(int to, int count)
{
    QVariantList names;
    logProcessor.getFormattedTableName(names);
    QVariantList records;
    logProcessor.getFormattedLogToSend(to, count, records);
    QVariantMap map;
    if (!names.isEmpty())
        map.insert(QStringLiteral("tabd"), names);
    map.insert(QStringLiteral("logs"), records);
    return map;
}
} // namespace

void LogerLoadPollCommand::loadPageLater(int to, SPollServerClient *client)
{
    // The page goes out after the store has read it: the client is named by its serial
    // number, since its session object may be gone and its address reused by then. A client
    // the server does not know gets nothing rather than every client getting its page.
    const quint64 serial = clientInfo(client).serial;
    if (client && serial == 0)
        return;
    logProcessor.loadMoreLog(to, serial);
}

void LogerLoadPollCommand::sendLogPage(int to, int count, quint64 clientSerial)
{
    if (noPollServer)
        return;
    if (clientSerial == 0)
        instance().sendAnswer(logPage(to, count), nullptr);
    else
        instance().sendAnswerToClient(logPage(to, count), clientSerial);
}

void LogerLoadPollCommand::sendLogPage(int to, int count, SPollServerClient *client)
{
    if (noPollServer)
        return;
    instance().sendAnswer(logPage(to, count), client);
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
    const int id = map.value(QStringLiteral("id")).toInt();
    // Without the client's own session the store would take this workstation's current
    // one, and with it the rights of whoever is logged in here.
    Session *session = IPollServerCommand::clientInfo(client).session;
    if (!session) {
        writeDebugLogAndQt(QStringLiteral("LogerAddComment refused: no session (id: %1)").arg(id),
                           QStringLiteral("Loger"), logCategoryWarning());
        return;
    }
    logProcessor.addComment(id, map.value(QStringLiteral("comment")).toString(), session);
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
