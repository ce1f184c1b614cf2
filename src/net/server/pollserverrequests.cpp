// The requests the poll server answers itself (the login and the object lists) and the
// dispatcher that hands every other request of a logged-in client to its command.

#include "net/server/pollserver.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "net/ipollservercommand.h"
#include "net/netpacket.h"
#include "net/server/spollserverclient.h"
#include "users/session.h"
#include "users/user.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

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

int g_objectSliceAnswers = PollServer::defaultObjectSliceAnswers;

} // namespace

void PollServer::setObjectSliceAnswers(int answers)
{
    g_objectSliceAnswers = qMax(1, answers);
}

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
    // An address shut out after failed attempts is told so, with the time to wait, whoever
    // tries from it: the password may well be right. A user shut out himself hears the
    // usual answer with no attempts left.
    const int shutOutSeconds = guestRefused || User::remoteUserShutOut(name, address)
        ? 0
        : User::remoteHostShutOutSeconds(address);
    // The guest has no password to get wrong: its refusal says why.
    QString message = QStringLiteral("Пароль не подходит к логину");
    if (guestRefused)
        message = guestRefusedText;
    else if (shutOutSeconds > 0)
        message = QStringLiteral("Вход с адреса %1 временно закрыт после %2 неудачных попыток. "
                                 "Повторите через %3 с")
                      .arg(address)
                      .arg(User::lockLimit)
                      .arg(shutOutSeconds);
    answer.insert(QStringLiteral("message"), message);
    answer.insert(QStringLiteral("usersList"), getUsersList());
    // A guest has no attempts to count; a shut-out address has none until its time is over.
    if (!guestRefused && shutOutSeconds == 0)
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
    startObjectListJob(all, client);
}

void PollServer::parseRequestGetObjectsPref(const QVariantMap &map, SPollServerClient *client)
{
    if (!client->passesLogin()) {
        sendReadDenied(client);
        return;
    }
    QVariantList list = map.value(QStringLiteral("list")).toList();
    if (list.isEmpty())
        return;
    // Each object is answered once and only the first unknown ids are: a longer list than
    // that can name holds nothing of use, and is cut before any work is done for it.
    int objects = 0;
    forEachApplicationObject([&objects](IDBParamContainer *) { ++objects; });
    const int limit = 2 * objects + maxUnknownIdsPerRequest;
    if (list.size() > limit) {
        writeDebugLog(QStringLiteral("%1. GetObjectsPref: %2 ids asked, the first %3 taken")
                          .arg(client->peerAddress())
                          .arg(list.size())
                          .arg(limit),
                      serverLog());
        list.erase(list.begin() + limit, list.end());
    }
    startObjectListJob(list, client);
}

void PollServer::startObjectListJob(const QVariantList &ids, SPollServerClient *client)
{
    int underWay = 0;
    for (const ObjectListJob &job : qAsConst(objectListJobs))
        underWay += job.serial == client->serial() ? 1 : 0;
    if (underWay >= maxObjectListJobs) {
        writeDebugLog(QStringLiteral("%1. GetObjectsPref refused: %2 answers of objects are "
                                     "under way")
                          .arg(client->peerAddress())
                          .arg(underWay),
                      serverLog());
        return;
    }
    ObjectListJob job;
    job.serial = client->serial();
    job.turn = client->holdTurn();
    job.ids = ids;
    if (job.turn == 0)
        return;
    objectListJobs.append(job);
    if (!objectSliceScheduled) {
        objectSliceScheduled = true;
        QTimer::singleShot(0, this, &PollServer::runObjectListSlice);
    }
}

void PollServer::runObjectListSlice()
{
    objectSliceScheduled = false;
    if (objectListJobs.isEmpty())
        return;
    // The clients take turns: one slice of the first job, which then goes to the back.
    ObjectListJob job = objectListJobs.takeFirst();
    SPollServerClient *client = clientBySerial(job.serial);
    bool done = !client;
    QElapsedTimer spent;
    spent.start();
    int answers = 0;
    while (!done && answers < g_objectSliceAnswers && spent.elapsed() < objectSliceMs) {
        if (job.next >= job.ids.size() || !clients.contains(client)) {
            done = true;
            break;
        }
        const int id = job.ids.at(job.next++).toInt();
        if (job.answered.contains(id))
            continue;
        job.answered.insert(id);
        IDBParamContainer *object = lookupObject(id);
        // Secret parameters travel masked (IDBParamContainer::paramToMap).
        const QVariantMap description = object ? object->getJsonObject() : QVariantMap();
        if (object && description.isEmpty())
            continue;
        QVariantMap answer;
        answer.insert(answerKey, getObjectsPref);
        if (!description.isEmpty()) {
            answer.insert(QStringLiteral("result"), description);
        } else {
            if (job.unknown >= maxUnknownIdsPerRequest) {
                ++job.unknownDropped;
                continue;
            }
            ++job.unknown;
            // A requested id that names no object gets an answer naming it: a client counts
            // the answers to know when its load is complete.
            answer.insert(QStringLiteral("error"),
                          QStringLiteral("Нет объекта с идентификатором ") + QString::number(id));
            answer.insert(QStringLiteral("id"), id);
        }
        client->addToTurn(job.turn, encodeNetPacket(answer));
        ++answers;
    }
    if (done) {
        if (client && clients.contains(client)) {
            if (job.unknownDropped > 0)
                writeDebugLog(QStringLiteral("%1. GetObjectsPref: %2 more ids that name no object "
                                             "left without an answer")
                                  .arg(client->peerAddress())
                                  .arg(job.unknownDropped),
                              serverLog());
            client->endTurn(job.turn);
        }
    } else {
        objectListJobs.append(job);
    }
    if (!objectListJobs.isEmpty() && !objectSliceScheduled) {
        objectSliceScheduled = true;
        QTimer::singleShot(0, this, &PollServer::runObjectListSlice);
    }
}
