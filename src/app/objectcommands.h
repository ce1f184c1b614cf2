#pragma once

#include "net/ipollservercommand.h"

class DaySchedule;
class IDBParamContainer;

// The client/server commands of the object registry. Each is one static object that enters
// itself under its wire name when the program loads. A client's request that changes the
// registry is carried out for the client's login session when its user holds the right of
// the object's kind (users/editrights.h); otherwise it changes, journals and sends nothing.

// "ObjectAdd": the description of a newly registered object, sent to every client. A client's
// request {"type"} creates an object of that type and journals the attempt, also when the
// type makes none; the values and day schedule points it brings ("params", "schedule") are
// set, and the object is announced again as it then is. A client registers a received object
// under the server's id; an id registered already with an object of that type takes the
// values, one registered with another object (or a missing id) is left as it is.
class AddObjectPollCommand : public IPollServerCommand
{
public:
    AddObjectPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Sends {"result": the object's message map}; nothing for a null object or an empty map.
    static void sendObjectInfo(IDBParamContainer *object);
    static AddObjectPollCommand &instance();

private:
    // Returns how many points were added.
    static int addDayPoints(DaySchedule *day, const QVariantList &points);
};

// "ObjectDel": {"id"} of a deleted object. A client that receives it only takes the object
// out of its registry; it journals nothing and does not touch the database. A client's
// request for an id that names no object is ignored, and one for a program-wide object
// refused.
class ObjectDelPollCommand : public IPollServerCommand
{
public:
    ObjectDelPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static void sendObjectDeleted(int id);
    // Client: asks the serving workstation to delete its object of that id (named by its
    // caption should the person have to be told that the request could not go out).
    static bool requestDelete(int id, const QString &caption);
    static ObjectDelPollCommand &instance();
};

// "ObjectModify": {"modify": text}, such as "order" after the side lists were reordered.
class ModifyObjectPollCommand : public IPollServerCommand
{
public:
    ModifyObjectPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static void sendModify(const QString &text);
    static ModifyObjectPollCommand &instance();
};
