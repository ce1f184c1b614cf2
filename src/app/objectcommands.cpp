#include "app/objectcommands.h"

#include "app/iveltoapplication.h"
#include "model/idbparamcontainer.h"

// Built with the program's static objects, so that the wire names are known before main.
static AddObjectPollCommand addObjectCommand;
static ObjectDelPollCommand objectDelCommand;
static ModifyObjectPollCommand modifyObjectCommand;

AddObjectPollCommand::AddObjectPollCommand() : IPollServerCommand(QStringLiteral("ObjectAdd")) { }

AddObjectPollCommand &AddObjectPollCommand::instance()
{
    return addObjectCommand;
}

void AddObjectPollCommand::parseRequest(const QVariantMap &, SPollServerClient *)
{
    // Clients do not add objects on the serving workstation through this command.
}

void AddObjectPollCommand::parseAnswer(const QVariantMap &)
{
    // Building an object from a description belongs to the client's object loading.
}

void AddObjectPollCommand::sendObjectInfo(IDBParamContainer *object)
{
    if (!object)
        return;
    const QVariantMap description = object->getJsonObject();
    if (description.isEmpty())
        return;
    QVariantMap map;
    map.insert(QStringLiteral("result"), description);
    instance().sendAnswer(map, nullptr);
}

ObjectDelPollCommand::ObjectDelPollCommand() : IPollServerCommand(QStringLiteral("ObjectDel")) { }

ObjectDelPollCommand &ObjectDelPollCommand::instance()
{
    return objectDelCommand;
}

void ObjectDelPollCommand::parseRequest(const QVariantMap &, SPollServerClient *)
{
    // Deleting for a client needs that client's session and rights; until the poll server
    // supplies them, a request deletes nothing.
}

void ObjectDelPollCommand::parseAnswer(const QVariantMap &map)
{
    bool ok = false;
    const int id = map.value(QStringLiteral("id")).toInt(&ok);
    if (ok && getApplication())
        getApplication()->removeFromListObject(id);
}

void ObjectDelPollCommand::sendObjectDeleted(int id)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    instance().sendAnswer(map, nullptr);
}

ModifyObjectPollCommand::ModifyObjectPollCommand()
    : IPollServerCommand(QStringLiteral("ObjectModify"))
{ }

ModifyObjectPollCommand &ModifyObjectPollCommand::instance()
{
    return modifyObjectCommand;
}

void ModifyObjectPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *)
{
    // From a client only a reordering is taken over.
    const QString text = map.value(QStringLiteral("modify")).toString();
    if (text == QLatin1String("order") && getApplication())
        getApplication()->onObjectParamChanged(text);
}

void ModifyObjectPollCommand::parseAnswer(const QVariantMap &map)
{
    if (getApplication())
        getApplication()->onObjectParamChanged(map.value(QStringLiteral("modify")).toString());
}

void ModifyObjectPollCommand::sendModify(const QString &text)
{
    QVariantMap map;
    map.insert(QStringLiteral("modify"), text);
    instance().sendAnswer(map, nullptr);
}
