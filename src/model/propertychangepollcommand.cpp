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

void PropertyChangePollCommand::parseRequest(const QVariantMap &, SPollServerClient *)
{
    // A client's change is applied only for the client's login session and after the right
    // check of the object's kind; both come with the server-side client session. Until
    // then a request changes nothing.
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
