#include "model/propertychangepollcommand.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/scrambler.h"
#include "model/applicationhooks.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"

#include <QSet>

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
    QString value = map.value(QStringLiteral("value")).toString();
    const bool secret = IDBParam::isSecretKey(key);
    // The display order of the users is this workstation's own arrangement.
    if (key == QLatin1String("user.iOrder"))
        return;
    // Clients see a secret only as its mask: sending the mask back is no new value.
    if (value == QLatin1String("***") && secret)
        return;
    if (secret && map.value(QStringLiteral("scrambled")).toInt() == 1)
        value = unscrambleText(value);
    IDBParam *param = object->findParamByName(key);
    // The asking client's copy goes back to what is in force here.
    const auto answerInForce = [&] {
        // Without a client there is nobody to tell, and a broadcast would tell everybody.
        if (!client || !param || secret)
            return;
        QVariantMap answer;
        answer.insert(QStringLiteral("objID"), objectId);
        answer.insert(QStringLiteral("param"), key);
        answer.insert(QStringLiteral("value"), param->toString());
        answer.insert(QStringLiteral("refused"), 1);
        sendAnswer(answer, client);
    };
    // Done for the client's own session and rights, never as whoever sits at this workstation.
    Session *session = clientInfo(client).session;
    if (!clientMayEditType(session, object->getTypeName())) {
        writeDebugLog(QStringLiteral("PropertyChange refused for object %1").arg(objectId),
                      DebugLogs::error(), 0);
        answerInForce();
        return;
    }
    object->setParamValueByName(key, value, session);
    // A value the parameter did not take (its check refused it): the client's copy would
    // keep it, since an unchanged parameter broadcasts nothing.
    if (param && !secret && param->toString() != value)
        answerInForce();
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
    const QString key = map.value(QStringLiteral("param")).toString();
    // Loaded without a change commit: a client writes no history and broadcasts nothing.
    object->loadParamValueByName(key, map.value(QStringLiteral("value")).toString());
    if (map.value(QStringLiteral("refused")).toInt() == 1) {
        const IDBParam *param = object->findParamByName(key);
        messageBoxes()->notice(QStringLiteral("Изменение параметра"),
                               refusalText(param ? param->getCaption() : key));
    }
}

QString PropertyChangePollCommand::refusalText(const QString &caption)
{
    return QStringLiteral("Сервер не принял изменение параметра «%1»: показано значение, "
                          "которое действует на сервере.")
        .arg(caption);
}

bool PropertyChangePollCommand::requestPropertyChange(IDBParamContainer *object, const QString &key,
                                                      const QString &value, bool secret)
{
    if (!object || object->getId() < 1)
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("objID"), object->getId());
    map.insert(QStringLiteral("param"), key);
    if (secret) {
        map.insert(QStringLiteral("value"), scrambleText(value));
        map.insert(QStringLiteral("scrambled"), 1);
    } else {
        map.insert(QStringLiteral("value"), value);
    }
    const IDBParam *param = object->findParamByName(key);
    return instance().askServer(map, changeText(param ? param->getCaption() : key));
}

QString PropertyChangePollCommand::changeText(const QString &caption)
{
    return QStringLiteral("изменение параметра «%1»").arg(caption);
}

bool PropertyChangePollCommand::isDerivedKey(const QString &key)
{
    static const QSet<QString> derived {QStringLiteral("channel.curState"),
                                        QStringLiteral("range.actualMinRange"),
                                        QStringLiteral("range.actualMaxRange"),
                                        QStringLiteral("range.actualMinWarning"),
                                        QStringLiteral("range.actualMaxWarning"),
                                        QStringLiteral("poll.state"),
                                        QStringLiteral("channel.rfLastAnswerTime"),
                                        QStringLiteral("user.userLock"),
                                        QStringLiteral("user.iOrder")};
    return derived.contains(key);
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
