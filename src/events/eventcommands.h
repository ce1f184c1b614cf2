#pragma once

#include "net/ipollservercommand.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class Session;
class VeltoEvent;

// Finds the event of an object by the object's id and the event's name; objID 0 names the
// application's own events (by name). Null when there is none.
VeltoEvent *findEventByObject(int objectId, const QString &eventName);
// The application registers the finder of its own events (objID 0).
using ApplicationEventFinder = std::function<VeltoEvent *(const QString &name)>;
void setApplicationEventFinder(ApplicationEventFinder finder);
// The application's own events (none until the application lists them).
QList<VeltoEvent *> applicationEvents();
using ApplicationEventLister = std::function<QList<VeltoEvent *>()>;
void setApplicationEventLister(ApplicationEventLister lister);

// "ChangeEvent": the serving workstation tells its clients every change of an event's
// state; a client's request is answered with every raised event.
class ChangeEventPollCommand : public IPollServerCommand
{
public:
    ChangeEventPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    // Client, once its load is complete: asks for the raised events, after putting every
    // event of its objects at rest, so that only what the server answers is shown.
    void afterConnect() override;

    // {"objID", "evName", "state" ("Off", "Active", "IsWaiting", "Acked"), "args"}.
    static QVariantMap eventToMap(VeltoEvent *event);
    static QString stateToWord(int state);
    // "Off" 0, "Active" 1, "IsWaiting" 2, "Acked" 3, any other word 0.
    static int wordToState(const QString &word);
    // Sends {"evName": [map of the event]} to every connected client.
    static void sendEvent(VeltoEvent *event);
    static ChangeEventPollCommand &instance();
};

// "AckEvent": a client's acknowledgement {"objID", "evName", "evComment"}, carried out on
// the serving workstation with the client's session and its rights. Carried out, it reaches
// every client as a "ChangeEvent" broadcast; otherwise the asking client alone is answered
// {"objID", "evName", "state"} with the event's state on the server, and "refused" with the
// reason when its user may not confirm events.
class AckEventPollCommand : public IPollServerCommand
{
public:
    AckEventPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    using ClientInfo = PollServerClientInfo;

    // Carries out an acknowledgement for a client and removes the event's pop-up rows; false
    // (and nothing changes, the pop-up included) when the event is unknown, the client has no
    // session, its user may not confirm events, or the event had nothing to acknowledge.
    static bool acknowledgeForClient(int objectId, const QString &eventName, const QString &comment,
                                     const ClientInfo &client);
    // Client: asks the serving workstation to acknowledge the event with the comment.
    // Client: asks the serving workstation to acknowledge the event; false when the request
    // could not go out (the person is told).
    static bool requestAcknowledge(VeltoEvent *event, const QString &comment);
    // The text a client shows when the serving workstation refused its acknowledgement for
    // want of the right.
    static QString refusalText();
    static AckEventPollCommand &instance();
};
