/*
 * Carries the traffic figures of one connection between two workstations. The asking side sends a
 * connection id through requestStatistic; on the serving side parseRequest looks the connection
 * up, checks the user's right and replies with the map from buildAnswer. Back on the asking side,
 * parseAnswer passes that map to applyAnswer, which stores the figures in the local connection and
 * signals the update. The modem serial numbers travel along but are kept in GsmDispatch, not in
 * the connection.
 */
#include "polling/connectionloadstatisticpollcommand.h"

#include "base/debuglog.h"
#include "polling/gsmdispatch.h"
#include "polling/iphysicalcomm.h"
#include "polling/ipollservice.h"
#include "users/session.h"
#include "users/user.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>

namespace {
// Built while the program's static objects are built (the library is linked whole), so
// that the wire name is registered before the main function runs.
const ConnectionLoadStatisticPollCommand &connectionLoadStatisticCommand
    = ConnectionLoadStatisticPollCommand::instance();

// Both directions use these keys, so the two workstations must agree on them. The constructor must
// not use them: the reference above runs it before they are initialised.
const QString objIdKey = QStringLiteral("objID");
const QString downloadKey = QStringLiteral("dwnl");
const QString uploadKey = QStringLiteral("upld");
const QString startKey = QStringLiteral("dtstart");
const QString reconnectKey = QStringLiteral("dtrecon");
const QString serialListKey = QStringLiteral("snlist");

IPollService *findService(const QVariant &id)
{
    bool ok = false;
    const int objectId = id.toInt(&ok);
    // A missing or non-numeric id leaves ok false. Zero is refused as well, so an unnamed answer
    // that arrives before any request finds no connection.
    if (!ok || objectId <= 0)
        return nullptr;
    return IPollService::pollServiceList()->getById(objectId);
}

// Seconds since the epoch of a received figure; the epoch itself for one that is not a
// number, as for a link that never came up.
QDateTime timeFromSeconds(const QVariant &value)
{
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    return QDateTime::fromSecsSinceEpoch(ok ? seconds : 0, Qt::UTC);
}
} // namespace

ConnectionLoadStatisticPollCommand::ConnectionLoadStatisticPollCommand()
    : IPollServerCommand(QStringLiteral("ConnectionLoadStatistic"))
{ }

ConnectionLoadStatisticPollCommand &ConnectionLoadStatisticPollCommand::instance()
{
    static ConnectionLoadStatisticPollCommand command;
    return command;
}

void ConnectionLoadStatisticPollCommand::requestStatistic(IPollService *service)
{
    if (!service)
        return;
    // Only the latest request is remembered: after asking for 3 and then 5, an answer without an
    // id is applied to 5.
    lastRequestedId = service->getId();
    QVariantMap map;
    map.insert(objIdKey, lastRequestedId);
    sendRequest(map);
}

QVariantMap ConnectionLoadStatisticPollCommand::buildAnswer(IPollService *service)
{
    QVariantMap map;
    if (!service)
        return map;
    quint64 received = 0;
    quint64 sent = 0;
    QDateTime first = IPhysicalComm::neverConnected();
    QDateTime last = IPhysicalComm::neverConnected();
    service->getCommStatistic(received, sent, first, last);
    map.insert(objIdKey, service->getId());
    map.insert(downloadKey, qulonglong(received));
    map.insert(uploadKey, qulonglong(sent));
    // An invalid time travels as 0, which timeFromSeconds turns back into the epoch on the other
    // side.
    map.insert(startKey, first.isValid() ? first.toSecsSinceEpoch() : 0);
    map.insert(reconnectKey, last.isValid() ? last.toSecsSinceEpoch() : 0);
    map.insert(serialListKey, GsmDispatch::instance()->getSerialNumberList());
    return map;
}

bool ConnectionLoadStatisticPollCommand::applyAnswer(const QVariantMap &map)
{
    // The remembered id stands in only when the key is absent; an id that is present but unusable
    // is rejected.
    IPollService *service
        = findService(map.contains(objIdKey) ? map.value(objIdKey) : QVariant(lastRequestedId));
    if (!service)
        return false;
    // A figure missing from the map is stored as 0, overwriting the earlier one.
    service->setCommStatistic(
        map.value(downloadKey).toULongLong(), map.value(uploadKey).toULongLong(),
        timeFromSeconds(map.value(startKey)), timeFromSeconds(map.value(reconnectKey)));
    QStringList serials;
    for (const QVariant &item : map.value(serialListKey).toList()) {
        if (item.canConvert<QString>())
            serials.append(item.toString());
    }
    // The whole list is replaced, so an answer without serial numbers empties it. This comes
    // before the signal so that its receivers find the new list.
    GsmDispatch::instance()->getSerialNumberList() = serials;
    emit service->statisticUpdate();
    return true;
}

void ConnectionLoadStatisticPollCommand::parseRequest(const QVariantMap &map,
                                                      SPollServerClient *client)
{
    IPollService *service = findService(map.value(objIdKey));
    if (!service)
        return;
    // The answer carries the serial numbers of the modems, with which they authenticate:
    // only a user who may edit the connections sees them.
    const PollServerClientInfo info = clientInfo(client);
    // A client without a session has no user and is refused too; it gets no reply, only the log
    // line is written.
    User *user = info.session ? info.session->getUser() : nullptr;
    if (!user || !user->canEditConnections()) {
        writeDebugLogByTypeAndQt(
            QStringLiteral("Connection statistic of %1 refused to %2: no right to "
                           "edit connections")
                .arg(service->getId())
                .arg(info.address),
            5, logCategoryWarning());
        return;
    }
    sendAnswer(buildAnswer(service), client);
}

void ConnectionLoadStatisticPollCommand::parseAnswer(const QVariantMap &map)
{
    applyAnswer(map);
}
