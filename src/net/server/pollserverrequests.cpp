// The requests the poll server answers itself (the login and the object lists) and the
// dispatcher that hands every other request of a logged-in client to its command.

#include "net/server/pollserver.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "net/ipollservercommand.h"
#include "net/server/spollserverclient.h"
#include "users/session.h"
#include "users/user.h"

#include <QMap>

namespace {

const QString answerKey = QStringLiteral("answer");
const QString changeUser = QStringLiteral("ChangeUser");
const QString getObjects = QStringLiteral("GetObjects");
const QString getObjectsPref = QStringLiteral("GetObjectsPref");
const QString guestRefusedText = QStringLiteral("Вход гостя с другого рабочего места запрещен");

QString serverLog()
{
    return debugLogNameByType(5);
}

} // namespace

void PollServer::dispatchRequest(const QVariantMap &map, SPollServerClient *client)
{
    if (!client)
        return;
    const QString name = map.value(QStringLiteral("request")).toString();
    if (name == changeUser) {
        parseRequestChangeUser(map, client);
        return;
    }
    if (name == getObjects) {
        parseRequestGetObjects(map, client);
        return;
    }
    if (name == getObjectsPref) {
        parseRequestGetObjectsPref(map, client);
        return;
    }
    writeDebugLog(QStringLiteral("%3. Request %1").arg(name).arg(client->peerAddress()),
                  serverLog());
    if (!client->passesLogin())
        return;
    if (IPollServerCommand *command = IPollServerCommand::findCommand(name))
        command->parseRequest(map, client);
}

void PollServer::parseRequestChangeUser(const QVariantMap &map, SPollServerClient *client)
{
    QVariantMap answer;
    answer.insert(answerKey, changeUser);
    answer.insert(QStringLiteral("version"), protocolVersion());
    if (map.value(QStringLiteral("version")).toString() != protocolVersion()) {
        send(answer, client);
        return;
    }
    answer.insert(QStringLiteral("curdtime"), QString::number(clockNow().toSecsSinceEpoch()));
    const QString name = map.value(QStringLiteral("user")).toString();
    const QString pass = map.value(QStringLiteral("pass")).toString();
    const QString address = client->peerAddress();
    answer.insert(QStringLiteral("user"), name);

    // The guest needs no password: a peer may take it only where this workstation allows,
    // or as the step down of a connection that logged in with a password (a client
    // workstation left idle falls back to the guest).
    User *user = nullptr;
    User *named = User::getUserByName(name);
    const bool downgrade
        = client->loginSession() && client->user() && client->user() != AnonimousUser::instance();
    const bool guestRefused
        = named == AnonimousUser::instance() && named && !remoteGuestAllowed() && !downgrade;
    if (guestRefused) {
        writeDebugLog(address + QStringLiteral(". ") + guestRefusedText, serverLog());
    } else {
        user = User::remoteLogin(name, pass, address);
    }

    if (user) {
        if (client->loginSession())
            Session::close(client->loginSession());
        client->setUser(user);
        client->setLoginSession(
            Session::create(user, address + QLatin1Char(':') + QString::number(client->peerPort()),
                            clockNow(), QDateTime(), -1));
        if (!user->canView()) {
            sendReadDenied(client);
            return;
        }
        answer.insert(QStringLiteral("result"), QStringLiteral("complete"));
        answer.insert(QStringLiteral("userID"), user->getId());
        send(answer, client);
        clientLoggedIn(client);
        return;
    }
    answer.insert(QStringLiteral("result"), QStringLiteral("error"));
    // The guest has no password to get wrong: its refusal says why.
    answer.insert(QStringLiteral("message"),
                  guestRefused ? guestRefusedText : QStringLiteral("Пароль не подходит к логину"));
    answer.insert(QStringLiteral("usersList"), getUsersList());
    // A guest has no attempts to count.
    if (!guestRefused)
        answer.insert(QStringLiteral("leftCount"), User::remoteAttemptsLeft(name, address));
    send(answer, client);
}

void PollServer::sendReadDenied(SPollServerClient *client)
{
    QVariantMap answer;
    answer.insert(answerKey, changeUser);
    answer.insert(QStringLiteral("user"), client->user() ? client->user()->getName() : QString());
    answer.insert(QStringLiteral("result"), QStringLiteral("error"));
    answer.insert(QStringLiteral("version"), protocolVersion());
    answer.insert(QStringLiteral("message"), QStringLiteral("Доступ для чтения запрещен"));
    answer.insert(QStringLiteral("usersList"), getUsersList());
    send(answer, client);
}

QVariantList PollServer::getUsersList() const
{
    // The names a client offers for its next try, in ascending id; only the names: digests,
    // salts and rights stay here.
    QVariantList names;
    const QMap<int, IDBParamContainer *> byId = User::getUserList().idMap();
    for (IDBParamContainer *object : byId) {
        const User *user = dynamic_cast<const User *>(object);
        if (user && !user->isDeleted())
            names.append(user->getName());
    }
    return names;
}

QVariantList PollServer::getObjectsList() const
{
    QMap<QString, QVariantMap> entries;
    QMap<QString, QVariantList> ids;
    forEachApplicationObject([&entries, &ids](IDBParamContainer *object) {
        const QString type = object->getTypeName();
        if (!entries.contains(type))
            entries.insert(type, object->getParamsIdInfo());
        ids[type].append(object->getId());
    });
    QVariantList list;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        QVariantMap entry = it.value();
        entry.insert(QStringLiteral("cName"), it.key());
        entry.insert(QStringLiteral("list"), ids.value(it.key()));
        list.append(entry);
    }
    return list;
}

void PollServer::parseRequestGetObjects(const QVariantMap &, SPollServerClient *client)
{
    // Only after a login: the guest of a fresh connection sees nothing.
    if (!client->passesLogin()) {
        sendReadDenied(client);
        return;
    }
    QVariantMap answer;
    answer.insert(answerKey, getObjects);
    answer.insert(QStringLiteral("list"), getObjectsList());
    send(answer, client);

    QVariantList all;
    forEachApplicationObject([&all](IDBParamContainer *object) { all.append(object->getId()); });
    QVariantMap request;
    request.insert(QStringLiteral("request"), getObjectsPref);
    request.insert(QStringLiteral("list"), all);
    parseRequestGetObjectsPref(request, client);
}

void PollServer::parseRequestGetObjectsPref(const QVariantMap &map, SPollServerClient *client)
{
    if (!client->passesLogin()) {
        sendReadDenied(client);
        return;
    }
    const QVariantList list = map.value(QStringLiteral("list")).toList();
    for (const QVariant &element : list) {
        const int id = element.toInt();
        QVariantMap answer;
        answer.insert(answerKey, getObjectsPref);
        IDBParamContainer *object = lookupObject(id);
        // Secret parameters travel masked (IDBParamContainer::paramToMap).
        const QVariantMap description = object ? object->getJsonObject() : QVariantMap();
        if (!description.isEmpty()) {
            answer.insert(QStringLiteral("result"), description);
        } else {
            // Every requested id gets an answer, naming it: a client counts the answers to
            // know when its load is complete.
            answer.insert(QStringLiteral("error"),
                          QStringLiteral("Нет объекта с идентификатором ") + QString::number(id));
            answer.insert(QStringLiteral("id"), id);
        }
        send(answer, client);
    }
}
