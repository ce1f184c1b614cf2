/*
 * Carries link changes between parent and child objects over the wire, in both directions. A
 * client sends a request map through askServer; the serving side finds both objects, checks the
 * client's editing right and changes the link on the master. The send methods announce a change as
 * an answer, which receivers apply to their own objects in memory. A message whose objects cannot
 * both be found is logged and dropped.
 */
#include "model/linkcommands.h"

#include "base/debuglog.h"
#include "model/applicationhooks.h"
#include "model/idbparamcontainer.h"

namespace {
// requestLink and requestUnlink spell these keys as literals, so a key changed here has to change
// there as well.
const QString masterKey = QStringLiteral("masterID");
const QString slaveKey = QStringLiteral("slaveID");
const QString weightKey = QStringLiteral("weight");

// Finds both objects of a link map; writes the missing-object line when one is absent.
bool linkPair(const QVariantMap &map, const char *missedText, IDBParamContainer *&master,
              IDBParamContainer *&slave)
{
    // An absent or non-numeric id reads as 0 and is looked up like any other.
    const int masterId = map.value(masterKey).toInt();
    const int slaveId = map.value(slaveKey).toInt();
    master = lookupObject(masterId);
    slave = lookupObject(slaveId);
    if (master && slave)
        return true;
    // The digit after "Missed" in the text (2 to 5) tells which of the four handlers lacked an
    // object.
    writeDebugLog(QString::fromUtf8(missedText).arg(masterId).arg(slaveId), DebugLogs::error(), 0);
    return false;
}

// A client's link change needs the right of the master's kind, for the client's own session.
bool clientMayChangeLinks(const IDBParamContainer *master, SPollServerClient *client,
                          const QString &command)
{
    if (clientMayEditType(IPollServerCommand::clientInfo(client).session, master->getTypeName()))
        return true;
    writeDebugLog(command + QStringLiteral(" refused for object %1").arg(master->getId()),
                  DebugLogs::error(), 0);
    return false;
}
} // namespace

// Defined below the key strings, so within this file the strings are constructed first.
static LinkObjectPollCommand linkObjectCommand;
static UnlinkObjectPollCommand unlinkObjectCommand;

LinkObjectPollCommand::LinkObjectPollCommand()
    : IPollServerCommand(QStringLiteral("LinkObject")) { }

LinkObjectPollCommand &LinkObjectPollCommand::instance()
{
    return linkObjectCommand;
}

void LinkObjectPollCommand::sendLink(int masterId, int slaveId, int weight)
{
    QVariantMap map;
    map.insert(masterKey, masterId);
    map.insert(slaveKey, slaveId);
    map.insert(weightKey, weight);
    instance().sendAnswer(map, nullptr);
}

void LinkObjectPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    IDBParamContainer *master = nullptr;
    IDBParamContainer *slave = nullptr;
    if (!linkPair(map, "Missed2 object with id %1 or %2", master, slave))
        return;
    if (!clientMayChangeLinks(master, client, wireName()))
        return;
    // The objects are resolved and the right is checked before this point, so a refused request
    // leaves the link untouched. An absent weight reads as 0.
    master->linkObject(slave, map.value(weightKey).toInt());
}

void LinkObjectPollCommand::parseAnswer(const QVariantMap &map)
{
    IDBParamContainer *master = nullptr;
    IDBParamContainer *slave = nullptr;
    if (!linkPair(map, "Missed3 object with id %1 or %2", master, slave))
        return;
    // addConnection, not linkObject: the change is already made on the serving side, and
    // linkObject would store and broadcast it again.
    master->addConnection(slave, map.value(weightKey).toInt());
}

UnlinkObjectPollCommand::UnlinkObjectPollCommand()
    : IPollServerCommand(QStringLiteral("UnlinkObject"))
{ }

UnlinkObjectPollCommand &UnlinkObjectPollCommand::instance()
{
    return unlinkObjectCommand;
}

void UnlinkObjectPollCommand::sendUnlink(int masterId, int slaveId)
{
    QVariantMap map;
    map.insert(masterKey, masterId);
    map.insert(slaveKey, slaveId);
    instance().sendAnswer(map, nullptr);
}

void UnlinkObjectPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    IDBParamContainer *master = nullptr;
    IDBParamContainer *slave = nullptr;
    if (!linkPair(map, "Missed4 object with id %1 or %2", master, slave))
        return;
    if (!clientMayChangeLinks(master, client, wireName()))
        return;
    master->unlinkObject(slave);
}

void UnlinkObjectPollCommand::parseAnswer(const QVariantMap &map)
{
    IDBParamContainer *master = nullptr;
    IDBParamContainer *slave = nullptr;
    if (!linkPair(map, "Missed5 object with id %1 or %2", master, slave))
        return;
    // Changes memory alone, for the same reason as in the link answer; unlinkObject is the serving
    // side's call.
    master->removeConnection(slave);
}

bool LinkObjectPollCommand::requestLink(int masterId, int slaveId, int weight)
{
    QVariantMap map;
    map.insert(QStringLiteral("masterID"), masterId);
    map.insert(QStringLiteral("slaveID"), slaveId);
    map.insert(QStringLiteral("weight"), weight);
    return instance().askServer(
        map, QStringLiteral("связь объектов %1 и %2").arg(masterId).arg(slaveId));
}

bool UnlinkObjectPollCommand::requestUnlink(int masterId, int slaveId)
{
    QVariantMap map;
    map.insert(QStringLiteral("masterID"), masterId);
    map.insert(QStringLiteral("slaveID"), slaveId);
    return instance().askServer(
        map, QStringLiteral("удаление связи объектов %1 и %2").arg(masterId).arg(slaveId));
}
