#pragma once

#include "net/ipollservercommand.h"

#include <QVariantMap>

class IPollService;

// "ConnectionLoadStatistic": a client workstation asks the serving one for the traffic
// figures of one connection ({"objID"}); the answer carries the received and sent bytes
// ("dwnl", "upld", unsigned 64-bit numbers), the first and last connection times in seconds
// since the epoch ("dtstart", "dtrecon") and the serial numbers the modem server has seen
// ("snlist"). The client shows them on its copy of the connection. The one object registers
// itself while the program's static objects are built.
class ConnectionLoadStatisticPollCommand : public IPollServerCommand
{
public:
    ConnectionLoadStatisticPollCommand();
    static ConnectionLoadStatisticPollCommand &instance();

    // Client: asks for the figures of the connection.
    void requestStatistic(IPollService *service);

    // The answer map of the connection, as the serving workstation sends it.
    static QVariantMap buildAnswer(IPollService *service);
    // Client: applies an answer to the connection; false when it names none of ours.
    bool applyAnswer(const QVariantMap &map);

    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

private:
    // The connection asked last, for an answer that does not name its connection.
    int lastRequestedId = 0;
};
