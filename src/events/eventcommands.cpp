#include "events/eventcommands.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "events/alarmpopup.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonObject>
#include <QVariantList>

namespace {
ApplicationEventFinder &applicationEventFinder()
{
    static ApplicationEventFinder finder;
    return finder;
}

ApplicationEventLister &applicationEventLister()
{
    static ApplicationEventLister lister;
    return lister;
}

const ChangeEventPollCommand &changeEventCommand = ChangeEventPollCommand::instance();
const AckEventPollCommand &ackEventCommand = AckEventPollCommand::instance();
} // namespace

VeltoEvent *findEventByObject(int objectId, const QString &eventName)
{
    if (objectId == 0)
        return applicationEventFinder() ? applicationEventFinder()(eventName) : nullptr;
    IDBParamContainer *object = lookupObject(objectId);
    return object ? object->getEvent(eventName) : nullptr;
}

void setApplicationEventFinder(ApplicationEventFinder finder)
{
    applicationEventFinder() = std::move(finder);
}

QList<VeltoEvent *> applicationEvents()
{
    return applicationEventLister() ? applicationEventLister()() : QList<VeltoEvent *>();
}

void setApplicationEventLister(ApplicationEventLister lister)
{
    applicationEventLister() = std::move(lister);
}

ChangeEventPollCommand::ChangeEventPollCommand() : IPollServerCommand(QStringLiteral("ChangeEvent"))
{ }

ChangeEventPollCommand &ChangeEventPollCommand::instance()
{
    static ChangeEventPollCommand command;
    return command;
}

QString ChangeEventPollCommand::stateToWord(int state)
{
    switch (state) {
    case VeltoEvent::StateActive:
        return QStringLiteral("Active");
    case VeltoEvent::StateIsWaiting:
        return QStringLiteral("IsWaiting");
    case VeltoEvent::StateAcked:
        return QStringLiteral("Acked");
    default:
        return QStringLiteral("Off");
    }
}

int ChangeEventPollCommand::wordToState(const QString &word)
{
    if (word == QLatin1String("Active"))
        return VeltoEvent::StateActive;
    if (word == QLatin1String("IsWaiting"))
        return VeltoEvent::StateIsWaiting;
    if (word == QLatin1String("Acked"))
        return VeltoEvent::StateAcked;
    return VeltoEvent::StateOff;
}

QVariantMap ChangeEventPollCommand::eventToMap(VeltoEvent *event)
{
    QVariantMap map;
    IDBParamContainer *owner = event->getOwner();
    map.insert(QStringLiteral("objID"), owner ? owner->getId() : 0);
    map.insert(QStringLiteral("evName"), event->getName());
    map.insert(QStringLiteral("state"), stateToWord(event->getState()));
    map.insert(QStringLiteral("args"), event->getArguments().toVariantMap());
    return map;
}

void ChangeEventPollCommand::sendEvent(VeltoEvent *event)
{
    if (!event)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("evName"), QVariantList {eventToMap(event)});
    instance().sendAnswer(map, nullptr);
}

void ChangeEventPollCommand::parseRequest(const QVariantMap &, SPollServerClient *client)
{
    QVariantList list;
    const QMap<VeltoEvent *, VeltoEvent *> active = VeltoEvent::getActiveEvents();
    for (VeltoEvent *event : active) {
        if (event)
            list.append(eventToMap(event));
    }
    // Answered also when nothing is raised: the client learns that all is quiet.
    QVariantMap map;
    map.insert(QStringLiteral("evName"), list);
    sendAnswer(map, client);
}

void ChangeEventPollCommand::parseAnswer(const QVariantMap &map)
{
    const QVariantList list = map.value(QStringLiteral("evName")).toList();
    for (const QVariant &item : list) {
        const QVariantMap eventMap = item.toMap();
        const int objectId = eventMap.value(QStringLiteral("objID")).toInt();
        const QString name = eventMap.value(QStringLiteral("evName")).toString();
        // Of the server's own events a client follows only whether its database is away;
        // a fault of the server program is not the client's alarm.
        if (objectId == 0 && name != QLatin1String("application.db.lost")
            && name != QLatin1String("application.db.restore"))
            continue;
        VeltoEvent *event = findEventByObject(objectId, name);
        if (!event)
            continue;
        if (objectId != 0)
            event->setArguments(
                QJsonObject::fromVariantMap(eventMap.value(QStringLiteral("args")).toMap()));
        event->applyRemoteState(wordToState(eventMap.value(QStringLiteral("state")).toString()));
    }
}

void ChangeEventPollCommand::afterConnect()
{
    sendRequest(QVariantMap());
    // The answer can come only after this: both run in the GUI thread.
    forEachApplicationObject([](IDBParamContainer *object) {
        object->forEachEvent(
            [](VeltoEvent *event) { event->applyRemoteState(VeltoEvent::StateOff); });
    });
}

AckEventPollCommand::AckEventPollCommand() : IPollServerCommand(QStringLiteral("AckEvent")) { }

AckEventPollCommand &AckEventPollCommand::instance()
{
    static AckEventPollCommand command;
    return command;
}

bool AckEventPollCommand::acknowledgeForClient(int objectId, const QString &eventName,
                                               const QString &comment, const ClientInfo &client)
{
    // An id no object has (0 among them) names one of the workstation's own events.
    IDBParamContainer *object = objectId != 0 ? lookupObject(objectId) : nullptr;
    VeltoEvent *event = object ? object->getEvent(eventName) : findEventByObject(0, eventName);
    if (!event)
        return false;
    // The client's own rights count, never those of whoever sits at this workstation: a
    // request without a known session is refused instead of falling back to the current one.
    if (!client.session || !client.session->getUser()
        || !client.session->getUser()->canConfirmEvents()) {
        writeDebugLog(QStringLiteral("AckEvent refused for ") + eventName, DebugLogs::messages());
        return false;
    }
    const QString previous = event->getAckComment();
    // The workstation's own events take no comment.
    if (object)
        event->setAckComment(comment + QLatin1Char('/') + client.address);
    if (!event->acknowledge(client.session, false)) {
        // Nothing was acknowledged (acknowledged already, or idle): rows the event shows
        // now, such as the message of a later return to normal, are not the client's to
        // take away.
        event->setAckComment(previous);
        return false;
    }
    if (IAlarmPopup *hint = alarmPopup())
        hint->removeEventMessages(event);
    return true;
}

void AckEventPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const ClientInfo info = clientInfo(client);
    const int objectId = map.value(QStringLiteral("objID")).toInt();
    const QString name = map.value(QStringLiteral("evName")).toString();
    if (acknowledgeForClient(objectId, name, map.value(QStringLiteral("evComment")).toString(),
                             info))
        return;
    // Refused, or nothing to acknowledge (another workstation was first): the asking client
    // learns the event's state here and why, so its pop-up neither keeps a row this
    // workstation no longer shows nor takes one away that it still shows.
    QVariantMap answer;
    answer.insert(QStringLiteral("objID"), objectId);
    answer.insert(QStringLiteral("evName"), name);
    IDBParamContainer *object = objectId != 0 ? lookupObject(objectId) : nullptr;
    VeltoEvent *event = object ? object->getEvent(name) : nullptr;
    if (event)
        answer.insert(QStringLiteral("state"),
                      ChangeEventPollCommand::stateToWord(event->getState()));
    if (!info.session || !info.session->getUser() || !info.session->getUser()->canConfirmEvents())
        answer.insert(QStringLiteral("refused"), refusalText());
    sendAnswer(answer, client);
}

QString AckEventPollCommand::refusalText()
{
    return QStringLiteral("Сервер не подтвердил событие: у пользователя нет права на "
                          "подтверждение событий.");
}

bool AckEventPollCommand::requestAcknowledge(VeltoEvent *event, const QString &comment)
{
    if (!event || !event->getOwner())
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("objID"), event->getOwner()->getId());
    map.insert(QStringLiteral("evName"), event->getName());
    map.insert(QStringLiteral("evComment"), comment);
    return instance().askServer(
        map,
        QStringLiteral("подтверждение события объекта «%1»").arg(event->getOwner()->getCaption()));
}

void AckEventPollCommand::parseAnswer(const QVariantMap &map)
{
    const int objectId = map.value(QStringLiteral("objID")).toInt();
    IDBParamContainer *object = objectId != 0 ? lookupObject(objectId) : nullptr;
    VeltoEvent *event
        = object ? object->getEvent(map.value(QStringLiteral("evName")).toString()) : nullptr;
    if (event && map.contains(QStringLiteral("state")))
        event->applyRemoteState(
            ChangeEventPollCommand::wordToState(map.value(QStringLiteral("state")).toString()));
    const QString refused = map.value(QStringLiteral("refused")).toString();
    if (!refused.isEmpty())
        messageBoxes()->notice(QStringLiteral("Подтверждение события"), refused);
}
