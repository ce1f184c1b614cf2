#pragma once

#include "net/ipollservercommand.h"

#include <QVariantMap>

// "CreateSeries": a client workstation asks the serving one to add a channel ("chID") to one
// of its graphs ("graphID"). Served only for a client whose session user may edit graphs;
// the addition is journaled under the client's session and answered with {"result": the new
// series' id}. A refusal is answered with nothing and shows no box on the serving
// workstation's screen: it goes to the log.
class GraphCreateSeriesPollCommand : public IPollServerCommand
{
public:
    GraphCreateSeriesPollCommand();
    static GraphCreateSeriesPollCommand &instance();

    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Client: asks the serving workstation to add the channel to its graph; false when it
    // could not go out (the person is told).
    static bool requestSeries(int graphId, int channelId);

    // The id the server reported last, on a client.
    static int lastCreatedSeriesId;
};
