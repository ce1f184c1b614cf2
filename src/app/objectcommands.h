#pragma once

#include "net/ipollservercommand.h"

class IDBParamContainer;

// The client/server commands of the object registry. Each is one static object that enters
// itself under its wire name when the program loads. The serving workstation's side of a
// client's request needs the client's login session and is added with the poll server.

// "ObjectAdd": the description of a newly registered object, sent to every client.
class AddObjectPollCommand : public IPollServerCommand
{
public:
    AddObjectPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Sends {"result": the object's message map}; nothing for a null object or an empty map.
    static void sendObjectInfo(IDBParamContainer *object);
    static AddObjectPollCommand &instance();
};

// "ObjectDel": {"id"} of a deleted object. A client that receives it only takes the object
// out of its registry; it journals nothing and does not touch the database.
class ObjectDelPollCommand : public IPollServerCommand
{
public:
    ObjectDelPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static void sendObjectDeleted(int id);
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
