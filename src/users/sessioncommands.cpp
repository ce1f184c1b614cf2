#include "users/sessioncommands.h"

#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "users/session.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QThreadPool>
#include <QVariantList>

#include <algorithm>

namespace {
// Registered with the command registry while the program's static objects are built, so
// the dispatcher finds them for the first message.
SessionLoadPollCommand sessionLoadCommand;
SessionUpdatePollCommand sessionUpdateCommand;
LogerGetNameSessionCommand logerGetNameSessionCommand;

int g_lastAskedSessionId = 0;
// The connections (by serial) whose "SessionLoad" answer is being built; the GUI thread's.
QSet<quint64> g_sessionLoadsUnderWay;
} // namespace

SessionLoadPollCommand::SessionLoadPollCommand() : IPollServerCommand(QStringLiteral("SessionLoad"))
{ }

SessionLoadPollCommand &SessionLoadPollCommand::instance()
{
    return sessionLoadCommand;
}

QVector<SessionLoadPollCommand::Row> SessionLoadPollCommand::page(int to)
{
    // From the newest down: the work is the page's, whatever the registry holds.
    const QMap<int, Session *> &sessions = Session::registry();
    auto it = to > 0 ? sessions.lowerBound(to) : sessions.constEnd();
    QVector<Row> rows;
    while (it != sessions.constBegin() && rows.size() < pageSize) {
        --it;
        const Session *session = it.value();
        rows.append({session->getId(), session->getUserId(), session->getAddress(),
                     session->getConnectTime(), session->getDisconnectTime()});
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QVariantMap SessionLoadPollCommand::answerOf(const QVector<Row> &rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const Row &row : rows)
        list.append(Session::mapOf(row.id, row.user, row.openTime, row.closeTime, row.address));
    QVariantMap map;
    map.insert(QStringLiteral("sessions"), list);
    return map;
}

QVariantMap SessionLoadPollCommand::sessionsAnswer()
{
    return answerOf(page());
}

void SessionLoadPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const QVector<Row> rows = page(map.value(QStringLiteral("to")).toInt());
    const PollServerClientInfo info = clientInfo(client);
    const quint64 serial = info.serial;
    if (serial == 0) {
        // No connection of the server to name (a direct call): answered here.
        sendAnswer(answerOf(rows), client);
        return;
    }
    if (g_sessionLoadsUnderWay.contains(serial)) {
        writeDebugLogByType(QStringLiteral("%1. SessionLoad dropped: the answer before it is "
                                           "still under way")
                                .arg(info.address),
                            5);
        return;
    }
    // The answer keeps the turn of its request: what the client asked after it, and what is
    // broadcast meanwhile, reaches it afterwards.
    const AnswerPlace place = holdAnswerPlace(client);
    g_sessionLoadsUnderWay.insert(serial);
    QObject *home = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([rows, serial, home, place] {
        // The send encodes and compresses here and hands the frame to the GUI thread; the
        // mark goes after it, in the same queue.
        if (place.isValid())
            instance().sendAnswerToPlace(answerOf(rows), place);
        else
            instance().sendAnswerToClient(answerOf(rows), serial);
        QMetaObject::invokeMethod(
            home, [serial] { g_sessionLoadsUnderWay.remove(serial); }, Qt::QueuedConnection);
    });
}

void SessionLoadPollCommand::parseAnswer(const QVariantMap &map)
{
    const QVariantList list = map.value(QStringLiteral("sessions")).toList();
    for (const QVariant &entry : list)
        Session::enterFromMap(entry.toMap());
}

void SessionLoadPollCommand::afterConnect()
{
    sendRequest(QVariantMap());
}

SessionUpdatePollCommand::SessionUpdatePollCommand()
    : IPollServerCommand(QStringLiteral("SessionUpdate"))
{ }

SessionUpdatePollCommand &SessionUpdatePollCommand::instance()
{
    return sessionUpdateCommand;
}

void SessionUpdatePollCommand::parseRequest(const QVariantMap &, SPollServerClient *) { }

void SessionUpdatePollCommand::parseAnswer(const QVariantMap &map)
{
    // Only a session received from the server takes its end. A session of this workstation
    // (in the registry or in its own table) that happens to have the same id is a different
    // session: it is left alone, and the received one takes its place in the registry.
    const int id = map.value(QStringLiteral("id")).toInt();
    if (Session *known = Session::getMirrored(id)) {
        known->setDisconnectTime(map.value(QStringLiteral("closeDT")).toDateTime());
        return;
    }
    Session::enterFromMap(map);
}

LogerGetNameSessionCommand::LogerGetNameSessionCommand()
    : IPollServerCommand(QStringLiteral("LogerGetNameSession"))
{ }

LogerGetNameSessionCommand &LogerGetNameSessionCommand::instance()
{
    return logerGetNameSessionCommand;
}

QVariantMap LogerGetNameSessionCommand::sessionAnswer(int id)
{
    if (id <= 0)
        return QVariantMap();
    int userId = 0;
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
    QDateTime connectTime = epoch;
    QDateTime disconnectTime = epoch;
    QString address;
    bool found = false;
    {
        const bool msSql = DBConnector::instance()->getKind() == 1;
        const QString sql = msSql
            ? QStringLiteral("SELECT TOP 1 userID, connectDT, disconnectDT, fromIP FROM sessions "
                             "WHERE id=? ORDER BY id DESC")
            : QStringLiteral("SELECT userID, connectDT, disconnectDT, fromIP FROM sessions "
                             "WHERE id=? ORDER BY id DESC LIMIT 1");
        ManagedConnection mc(QStringLiteral("default"));
        const QList<QVariantMap> rows = mc.query(sql, {id});
        if (!rows.isEmpty()) {
            const QVariantMap &row = rows.first();
            found = true;
            userId = row.value(QStringLiteral("userID")).toInt();
            connectTime = row.value(QStringLiteral("connectDT")).toDateTime();
            disconnectTime = row.value(QStringLiteral("disconnectDT")).toDateTime();
            address = row.value(QStringLiteral("fromIP")).toString();
        }
    }
    QString name = QStringLiteral("unknown");
    if (!found || userId == 0) {
        userId = 0;
    } else if (User *user = User::getUserList().getById(userId)) {
        name = user->getName();
    } else {
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("userID %1  not have Container.").arg(userId);
    }
    // No such session: the empty text, not a null one (which travels as a null string).
    if (address.isNull())
        address = QStringLiteral("");
    QVariantMap map;
    map.insert(QStringLiteral("rsess_id"), id);
    map.insert(QStringLiteral("user_id"), userId);
    map.insert(QStringLiteral("conn"), connectTime);
    map.insert(QStringLiteral("disDt"), disconnectTime);
    map.insert(QStringLiteral("fromIp"), address);
    map.insert(QStringLiteral("name"), name);
    return map;
}

void LogerGetNameSessionCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const QVariantMap answer = sessionAnswer(map.value(QStringLiteral("sesId")).toInt());
    if (!answer.isEmpty())
        sendAnswer(answer, client);
}

void LogerGetNameSessionCommand::parseAnswer(const QVariantMap &map)
{
    const int sessionId = map.value(QStringLiteral("rsess_id")).toInt();
    const int userId = map.value(QStringLiteral("user_id")).toInt();
    const QDateTime connectTime = map.value(QStringLiteral("conn")).toDateTime();
    const QDateTime disconnectTime = map.value(QStringLiteral("disDt")).toDateTime();
    const QString address = map.value(QStringLiteral("fromIp")).toString();
    const QString name = map.value(QStringLiteral("name")).toString();
    const bool complete = !name.isEmpty() && sessionId != 0 && userId != 0;
    if (!complete)
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("Session not found! ses=%1; uid=%2; name=%3")
                   .arg(sessionId)
                   .arg(userId)
                   .arg(name);
    User *user = User::getUserList().getById(userId);
    Session *session = Session::getOrCreate(user, address, connectTime, disconnectTime, sessionId);
    if (complete && !session)
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("Error insert Session ses=%1; uid=%2; name=%3")
                   .arg(sessionId)
                   .arg(userId)
                   .arg(name);
}

void LogerGetNameSessionCommand::requestSession(int id)
{
    if (Session::registry().contains(id))
        return;
    if (id == g_lastAskedSessionId)
        return;
    g_lastAskedSessionId = id;
    QVariantMap map;
    map.insert(QStringLiteral("sesId"), id);
    instance().sendRequest(map);
}
