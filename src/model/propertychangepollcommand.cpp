#include "model/propertychangepollcommand.h"

#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"

// The command object of "PropertyChange", built with the program's static objects.
static PropertyChangePollCommand propertyChangeCommand;

PropertyChangePollCommand::PropertyChangePollCommand()
    : IPollServerCommand(QStringLiteral("PropertyChange"))
{ }

PropertyChangePollCommand &PropertyChangePollCommand::instance()
{
    return propertyChangeCommand;
}

void PropertyChangePollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    const int objectId = map.value(QStringLiteral("objID")).toInt();
    IDBParamContainer *object = lookupObject(objectId);
    if (!object)
        return;
    const QString key = map.value(QStringLiteral("param")).toString();
    const QString value = map.value(QStringLiteral("value")).toString();
    // The display order of the users is this workstation's own arrangement.
    if (key == QLatin1String("user.iOrder"))
        return;
    // Clients see a secret only as its mask: sending the mask back is no new value.
    if (value == QLatin1String("***") && IDBParam::isSecretKey(key))
        return;
    // Done for the client's own session and rights, never as whoever sits at this workstation.
    Session *session = clientInfo(client).session;
    if (!clientMayEditType(session, object->getTypeName())) {
        writeDebugLog(QStringLiteral("PropertyChange refused for object %1").arg(objectId),
                      DebugLogs::error(), 0);
        return;
    }
    object->setParamValueByName(key, value, session);
}

void PropertyChangePollCommand::parseAnswer(const QVariantMap &map)
{
    const int objectId = map.value(QStringLiteral("objID")).toInt();
    IDBParamContainer *object = lookupObject(objectId);
    if (!object) {
        writeDebugLog(QStringLiteral("Missed1 object with id %1").arg(objectId), DebugLogs::error(),
                      0);
        return;
    }
    // Loaded without a change commit: a client writes no history and broadcasts nothing.
    object->loadParamValueByName(map.value(QStringLiteral("param")).toString(),
                                 map.value(QStringLiteral("value")).toString());
}

void PropertyChangePollCommand::sendPropertyChange(IDBParamContainer *object, const QString &key,
                                                   const QString &value)
{
    if (!object)
        return;
    QVariantMap map;
    map.insert(QStringLiteral("objID"), object->getId());
    map.insert(QStringLiteral("param"), key);
    // A secret's new value stays on the serving workstation; the clients learn it changed.
    map.insert(QStringLiteral("value"), IDBParam::isSecretKey(key) ? QStringLiteral("***") : value);
    instance().sendAnswer(map, nullptr);
}
