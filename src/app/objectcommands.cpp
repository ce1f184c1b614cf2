#include "app/objectcommands.h"

#include "app/iveltoapplication.h"
#include "base/debuglog.h"
#include "base/scrambler.h"
#include "events/logprocessor.h"
#include "light/dayschedule.h"
#include "model/ibaseobjectfactory.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "net/broadcastreach.h"
#include "users/editrights.h"

#include <QJsonObject>

// Built with the program's static objects, so that the wire names are known before main.
static AddObjectPollCommand addObjectCommand;
static ObjectDelPollCommand objectDelCommand;
static ModifyObjectPollCommand modifyObjectCommand;

AddObjectPollCommand::AddObjectPollCommand() : IPollServerCommand(QStringLiteral("ObjectAdd")) { }

AddObjectPollCommand &AddObjectPollCommand::instance()
{
    return addObjectCommand;
}

void AddObjectPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const QString type = map.value(QStringLiteral("type")).toString();
    Session *session = clientInfo(client).session;
    if (!sessionMayEditType(session, type)) {
        writeDebugLog(QStringLiteral("ObjectAdd refused for type ") + type, DebugLogs::error(), 0);
        return;
    }
    // Registering the new object tells every client, the asking one included; an unknown
    // type makes nothing, and the attempt is journaled either way.
    IDBParamContainer *object = nullptr;
    if (IVeltoApplication *app = getApplication())
        object = app->createObject(type);
    logProcessor.addLog(0, QStringLiteral("Добавление объекта(") + type + QLatin1Char(')'),
                        QJsonObject(), session, QString());
    if (!object)
        return;
    // The values the client gave its new object ("params": {"param", "value", "scrambled"}),
    // each set as a change of the client's session would be: checked, stored, journaled and
    // broadcast.
    for (const QVariant &item : map.value(QStringLiteral("params")).toList()) {
        const QVariantMap entry = item.toMap();
        const QString key = entry.value(QStringLiteral("param")).toString();
        QString value = entry.value(QStringLiteral("value")).toString();
        const bool secret = IDBParam::isSecretKey(key);
        if (key == QLatin1String("user.iOrder") || (secret && value == QLatin1String("***")))
            continue;
        if (secret && entry.value(QStringLiteral("scrambled")).toInt() == 1)
            value = unscrambleText(value);
        object->setParamValueByName(key, value, session);
    }
    // A copy of a day schedule brings its points ("schedule": {"offset", "power"}), stored
    // here as its own rows.
    // The clients were told of the day as it was made, and its values came as changes; its
    // points are no parameters: the clients take the day again as it is now. Any other object
    // is announced once.
    if (auto *day = qobject_cast<DaySchedule *>(object)) {
        if (addDayPoints(day, map.value(QStringLiteral("schedule")).toList()) > 0)
            sendObjectInfo(object);
    }
}

int AddObjectPollCommand::addDayPoints(DaySchedule *day, const QVariantList &points)
{
    // A day has one point per minute at most; what a client sends beyond that, or outside the
    // day and the module's power, is left out.
    int taken = 0;
    for (const QVariant &item : points) {
        if (taken > DaySchedule::maxOffset)
            break;
        const QVariantMap entry = item.toMap();
        bool offsetOk = false;
        bool powerOk = false;
        const int offset = entry.value(QStringLiteral("offset")).toInt(&offsetOk);
        const int power = entry.value(QStringLiteral("power")).toInt(&powerOk);
        if (!offsetOk || !powerOk || offset < 0 || offset > DaySchedule::maxOffset || power < 0
            || power > DaySchedule::maxPower || day->isOffsetTaken(offset))
            continue;
        day->addPoint(DaySchedule::timeOfOffset(offset), power);
        ++taken;
    }
    return taken;
}

void AddObjectPollCommand::parseAnswer(const QVariantMap &map)
{
    const QVariantMap result = map.value(QStringLiteral("result")).toMap();
    if (result.isEmpty())
        return;
    const QString type = result.value(QStringLiteral("cName")).toString();
    IBaseObjectFactory *factory = objectFactoryRegistry()->findFactory(type);
    if (!factory) {
        writeDebugLog(QStringLiteral("Missing object factory ") + type, DebugLogs::error(), 0);
        return;
    }
    IVeltoApplication *app = getApplication();
    if (!app)
        return;
    // A client draws no ids of its own (that would write to its database), and an object
    // already registered under the id stays as it is: the copy of the server's model is
    // refreshed by the next load.
    const int id = result.value(QStringLiteral("id")).toInt();
    if (id < 1) {
        writeDebugLog(QStringLiteral("ObjectAdd without id for type ") + type, DebugLogs::error(),
                      0);
        return;
    }
    if (IDBParamContainer *known = app->getObject(id)) {
        // The server announces an object again once it has filled it for a client: the copy
        // takes its values. Another object under the id stays as it is.
        if (known->getTypeName() == type) {
            known->setJsonObject(result);
            return;
        }
        writeDebugLog(QStringLiteral("ObjectAdd for id %1 in use").arg(id), DebugLogs::error(), 0);
        return;
    }
    IDBParamContainer *object = factory->create();
    if (!object) {
        writeDebugLog(QStringLiteral("Can't create an object with type ") + type,
                      DebugLogs::error(), 0);
        return;
    }
    // The program-wide object of a type is handed out by its factory each time; registered
    // under another id it keeps that one, and is neither refilled nor registered twice.
    if (object->isSingleInstance() && object->getId() > 0 && object->getId() != id) {
        writeDebugLog(QStringLiteral("ObjectAdd for id %1 in use").arg(object->getId()),
                      DebugLogs::error(), 0);
        return;
    }
    object->setJsonObject(result);
    app->addObject(object);
    // A new object that the registry refused belongs to nobody.
    if (app->getObject(id) != object && !object->isSingleInstance())
        delete object;
}

void AddObjectPollCommand::sendObjectInfo(IDBParamContainer *object)
{
    // Registered in bulk at start-up, before any client could log in: nobody to tell.
    if (!object || !broadcastReachesAnyone())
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

void ObjectDelPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    IVeltoApplication *app = getApplication();
    const int id = map.value(QStringLiteral("id")).toInt();
    IDBParamContainer *object = app ? app->getObject(id) : nullptr;
    if (!object)
        return;
    Session *session = clientInfo(client).session;
    // A program-wide object (the guest, the administrator, the poll server, the settings)
    // lives on after any deletion: unregistered and flagged deleted it would only lose its
    // stored row, so no client deletes it.
    if (!sessionMayEditType(session, object->getTypeName()) || object->isSingleInstance()) {
        writeDebugLog(QStringLiteral("ObjectDel refused for object %1").arg(id), DebugLogs::error(),
                      0);
        return;
    }
    app->delObject(object, session);
}

void ObjectDelPollCommand::parseAnswer(const QVariantMap &map)
{
    bool ok = false;
    const int id = map.value(QStringLiteral("id")).toInt(&ok);
    if (ok && getApplication())
        getApplication()->removeFromListObject(id);
}

bool ObjectDelPollCommand::requestDelete(int id, const QString &caption)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), id);
    return instance().askServer(map, QStringLiteral("удаление объекта «%1»").arg(caption));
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
