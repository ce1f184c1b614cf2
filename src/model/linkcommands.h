#pragma once

#include "net/ipollservercommand.h"

// "LinkObject": a child linked to a parent object, {"masterID", "slaveID", "weight"}. The
// serving workstation carries out a client's request with linkObject (stored and broadcast)
// when the client's user may edit the master's kind (see clientMayEditType); a client
// carries out a broadcast in memory only.
class LinkObjectPollCommand : public IPollServerCommand
{
public:
    LinkObjectPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static void sendLink(int masterId, int slaveId, int weight);
    // Client: asks the serving workstation to link them; false when it could not go out
    // (the person is told).
    static bool requestLink(int masterId, int slaveId, int weight);
    static LinkObjectPollCommand &instance();
};

// "UnlinkObject": a link removed, {"masterID", "slaveID"}; handled like "LinkObject".
class UnlinkObjectPollCommand : public IPollServerCommand
{
public:
    UnlinkObjectPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    static void sendUnlink(int masterId, int slaveId);
    // Client: asks the serving workstation to remove the link; false when it could not go
    // out (the person is told).
    static bool requestUnlink(int masterId, int slaveId);
    static UnlinkObjectPollCommand &instance();
};
