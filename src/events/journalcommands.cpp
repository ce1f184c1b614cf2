#include "events/journalcommands.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "model/applicationhooks.h"
#include "users/session.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

namespace {

LogerLoadPollCommand logerLoadCommand;
LogerAddCommentPollCommand logerAddCommentCommand;
NewMessagePollCommand newMessageCommand;
LoadAllMessagesPollCommand loadAllMessagesCommand;

// The arguments of a client's entry: a JSON object, its text or a map.
QJsonObject argsFromMessage(const QVariant &value)
{
    if (value.userType() == QMetaType::QJsonObject)
        return value.toJsonObject();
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
        readOlderPageLater(to, client);
    } else if (hasCurrent) {
        // While the local view holds older pages only, the current journal is the newest
        // page, read from the table.
        if (logProcessor.isNewestDropped())
            readOlderPageLater(2147483647, client);
        else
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
    // with (whatever id it names), for an object this workstation knows, by a user who may
    // change the journal (the right to confirm events, as for a comment), and as a user
    // entry only: alarm, warning and system types belong to this workstation's own events.
    // Object 0 names the client's own user, as it names the current user for a local
    // entry; it never falls back to whoever is logged in here.
    QString text = map.value(QStringLiteral("mes")).toString();
    const QString mesType = map.value(QStringLiteral("messtype")).toString();
    int objectId = map.value(QStringLiteral("oid")).toInt();
    Session *session = IPollServerCommand::clientInfo(client).session;
    User *user = session ? session->getUser() : nullptr;
    QString refusal;
    if (!session) {
        refusal = QStringLiteral("no session");
    } else if (!user || !user->canConfirmEvents()) {
        refusal = QStringLiteral("no right to confirm events");
    } else if (!isClientEntryType(mesType)) {
        refusal = QStringLiteral("not a user entry type \"%1\"").arg(mesType);
    } else {
        if (objectId == 0)
            objectId = session->getUserId();
        if (!lookupObject(objectId))
            refusal = QStringLiteral("unknown object %1").arg(objectId);
    }
    if (!refusal.isEmpty()) {
        writeDebugLogAndQt(QStringLiteral("Client journal entry refused (%1): %2")
                               .arg(refusal, text.left(maxClientEntryLength)),
                           QStringLiteral("Loger"), logCategoryWarning());
        return;
    }
    // Every new text becomes an entry of the message catalogue, which every client
    // receives: a text is kept to a length that a journal line shows.
    if (text.size() > maxClientEntryLength) {
        writeDebugLogAndQt(QStringLiteral("Client journal entry cut from %1 to %2 characters")
                               .arg(text.size())
                               .arg(maxClientEntryLength),
                           QStringLiteral("Loger"), logCategoryWarning());
        text.truncate(maxClientEntryLength);
    }
    emit logProcessor.sigAddLog(objectId, text, argsFromMessage(map.value(QStringLiteral("args"))),
                                session->getId(), mesType, nullptr);
}

bool LogerLoadPollCommand::isClientEntryType(const QString &mesType)
{
    return mesType.isEmpty() || mesType == QLatin1String("user_log");
}

QString LogerLoadPollCommand::databaseIdentity()
{
    const int kind = DBConnector::instance()->getKind();
    ManagedConnection mc(QStringLiteral("default"));
    QVariantMap row;
    if (kind == 0)
        row = mc.queryRow(QStringLiteral(
            "SELECT @@hostname AS h, @@port AS p, @@datadir AS d, DATABASE() AS n;"));
    else if (kind == 1)
        row = mc.queryRow(
            QStringLiteral("SELECT @@SERVERNAME AS h, 0 AS p, '' AS d, DB_NAME() AS n;"));
    if (row.isEmpty() || mc.lastQueryFailed())
        return QString();
    return QStringLiteral("%1:%2:%3:%4")
        .arg(row.value(QStringLiteral("h")).toString(), row.value(QStringLiteral("p")).toString(),
             row.value(QStringLiteral("d")).toString(), row.value(QStringLiteral("n")).toString());
}

bool LogerLoadPollCommand::warnIfSharedDatabase(const QString &serverIdentity)
{
    static bool told = false;
    if (told || serverIdentity.isEmpty() || serverIdentity != databaseIdentity())
        return false;
    told = true;
    const QString database = DBConnector::instance()->getDbName();
    writeDebugLogAndQt(
        QStringLiteral("The client works on its server's database %1: both journal into one "
                       "table and change one set of objects")
            .arg(database),
        DebugLogs::db(), logCategoryWarning());
    messageBoxes()->warning(
        nullptr, QStringLiteral("База данных клиента"),
        QStringLiteral("Клиент подключён к той же базе данных \"%1\", что и сервер. Рабочему "
                       "месту-клиенту нужна своя база данных: укажите её в настройках "
                       "подключения к базе данных и перезапустите программу.")
            .arg(database));
    return true;
}

void LogerLoadPollCommand::parseAnswer(const QVariantMap &map)
{
    if (map.contains(QStringLiteral("dbid")))
        warnIfSharedDatabase(map.value(QStringLiteral("dbid")).toString());
    // The names first, so that the records are shown with them.
    const QVariantList names = map.value(QStringLiteral("tabd")).toList();
    for (const QVariant &item : names) {
        const QVariantMap entry = item.toMap();
        bool hasId = false;
        const int id = entry.value(QStringLiteral("id")).toInt(&hasId);
        if (!hasId)
            continue;
        bool hasDeleted = false;
        const int deleted = entry.value(QStringLiteral("ds")).toInt(&hasDeleted);
        if (!hasDeleted)
            continue;
        logProcessor.insertObjectNameFromServer(id, entry.value(QStringLiteral("name")).toString(),
                                                deleted != 0);
    }
    const QVariantList logs = map.value(QStringLiteral("logs")).toList();
    // The records change their own rows of the table; the operator's view stays.
    if (!logs.isEmpty())
        logProcessor.insertRecordsFromServer(logs);
}

void LogerLoadPollCommand::afterConnect()
{
    // The journal of a client holds only what the server sends: any page it loads later
    // starts above every id.
    logProcessor.setLoadStartId(2147483647);
    requestCurrent();
}

void LogerLoadPollCommand::requestCurrent()
{
    QVariantMap map;
    map.insert(QStringLiteral("current"), logProcessor.getMinLogId());
    instance().sendRequest(map);
}

void LogerLoadPollCommand::requestOlder(int belowId)
{
    if (!serverReachable())
        return;
    QVariantMap map;
    map.insert(QStringLiteral("to"), belowId > 0 ? belowId : 2147483647);
    instance().sendRequest(map);
}

void LogerLoadPollCommand::requestEntry(int objectId, const QString &text, const QJsonObject &args,
                                        int sessionId, const QString &mesType)
{
    QVariantMap map;
    map.insert(QStringLiteral("userLog"), 1);
    map.insert(QStringLiteral("oid"), objectId);
    map.insert(QStringLiteral("mes"), text);
    map.insert(QStringLiteral("args"), args.toVariantMap());
    map.insert(QStringLiteral("userId"), sessionId);
    map.insert(QStringLiteral("messtype"), mesType);
    instance().sendRequest(map);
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
    map.insert(QStringLiteral("dbid"), LogerLoadPollCommand::databaseIdentity());
    return map;
}
} // namespace

void LogerLoadPollCommand::readOlderPageLater(int to, SPollServerClient *client)
{
    // The page is read from the table and sent, not held: what a client asks for never grows
    // this workstation's journal. It goes out after the store has read it; the client is named
    // by its serial number, since its session object may be gone and its address reused by
    // then. A client the server does not know gets nothing rather than every client getting
    // its page, and a client whose page is under way gets no second one meanwhile.
    const quint64 serial = clientInfo(client).serial;
    if (client && serial == 0)
        return;
    if (serial != 0 && olderPagesUnderWay.contains(serial)) {
        writeDebugLogAndQt(QStringLiteral("LogerLoad: older journal page refused to %1: the one "
                                          "asked before is under way")
                               .arg(clientInfo(client).address),
                           QStringLiteral("Loger"), logCategoryWarning());
        return;
    }
    // Only a started store answers, and so ends the page under way.
    if (serial != 0 && logProcessor.getStore())
        olderPagesUnderWay.insert(serial);
    logProcessor.readOlderPage(to, olderPageSize, serial);
}

void LogerLoadPollCommand::sendOlderPage(const QVariantList &records, quint64 clientSerial)
{
    // The store reads the page on its own thread; the clients under way and the sends belong
    // to the thread of the requests.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [records, clientSerial] { sendOlderPage(records, clientSerial); },
            Qt::QueuedConnection);
        return;
    }
    LogerLoadPollCommand &command = instance();
    command.olderPagesUnderWay.remove(clientSerial);
    if (noPollServer)
        return;
    QVariantList names;
    logProcessor.getFormattedTableName(names);
    QVariantMap map;
    if (!names.isEmpty())
        map.insert(QStringLiteral("tabd"), names);
    map.insert(QStringLiteral("logs"), records);
    map.insert(QStringLiteral("dbid"), databaseIdentity());
    if (clientSerial == 0)
        command.sendAnswer(map, nullptr);
    else
        command.sendAnswerToClient(map, clientSerial);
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
    // A comment changes the journal: the right to confirm events, as at this workstation.
    User *user = session->getUser();
    if (!user || !user->canConfirmEvents()) {
        writeDebugLogAndQt(
            QStringLiteral("LogerAddComment refused: no right to confirm events (id: %1)").arg(id),
            QStringLiteral("Loger"), logCategoryWarning());
        return;
    }
    logProcessor.addComment(id, map.value(QStringLiteral("comment")).toString(), session);
}

void LogerAddCommentPollCommand::parseAnswer(const QVariantMap &) { }

bool LogerAddCommentPollCommand::requestComment(int recordId, const QString &comment)
{
    if (recordId < 1)
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("id"), recordId);
    map.insert(QStringLiteral("comment"), comment);
    return logerAddCommentCommand.askServer(
        map, QStringLiteral("комментарий к записи журнала %1").arg(recordId));
}

NewMessagePollCommand::NewMessagePollCommand()
    : IPollServerCommand(QStringLiteral("NewMessage")) { }

void NewMessagePollCommand::parseRequest(const QVariantMap &, SPollServerClient *) { }

void NewMessagePollCommand::parseAnswer(const QVariantMap &map)
{
    Messages::addServerMessageToCache(map.value(QStringLiteral("id")).toInt(),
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
            Messages::addServerMessageToCache(id, it.value().toString());
    }
}

void LoadAllMessagesPollCommand::afterConnect()
{
    sendRequest(QVariantMap());
}
