/*
 * Carries the request to add a channel to a graph from a client workstation to the serving one,
 * with both ends in one command object. On the client, requestSeries packs the two ids and
 * parseAnswer later keeps the id that comes back. On the server, parseRequest checks the user,
 * then the graph, and leaves the rules about channels to the graph itself. The two ends share only
 * the map keys, so a key changed on one side must change on the other.
 */
#include "graphs/graphcreateseriespollcommand.h"

#include "base/debuglog.h"
#include "events/logprocessor.h"
#include "graphs/graphmodel.h"
#include "users/session.h"
#include "users/user.h"

#include <QJsonObject>

namespace {
// Built while the program's static objects are built, so that the wire name is registered
// before the main function runs.
const GraphCreateSeriesPollCommand &createSeriesCommand = GraphCreateSeriesPollCommand::instance();

void logRefusal(const QString &why)
{
    writeDebugLog(QStringLiteral("CreateSeries refused: ") + why, QStringLiteral("Server"), 1);
}
} // namespace

int GraphCreateSeriesPollCommand::lastCreatedSeriesId = 0;

GraphCreateSeriesPollCommand::GraphCreateSeriesPollCommand()
    : IPollServerCommand(QStringLiteral("CreateSeries"))
{ }

GraphCreateSeriesPollCommand &GraphCreateSeriesPollCommand::instance()
{
    // Built on the first call, so the reference above can force its construction during static
    // initialisation, whatever the order of the source files.
    static GraphCreateSeriesPollCommand command;
    return command;
}

void GraphCreateSeriesPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    Session *session = clientInfo(client).session;
    // A client without a session has no user either and is refused like one that lacks the right.
    User *user = session ? session->getUser() : nullptr;
    if (!user || !user->canEditGraphs()) {
        logRefusal(QStringLiteral("the client's user may not edit graphs"));
        return;
    }
    const int graphId = map.value(QStringLiteral("graphID")).toInt();
    GraphModel *graph = GraphModel::getList()->getById(graphId);
    if (!graph) {
        logRefusal(QStringLiteral("no graph %1").arg(graphId));
        return;
    }
    const int channelId = map.value(QStringLiteral("chID")).toInt();
    QString refusal;
    SeriesModel *series = graph->createSeriesQuietly(channelId, &refusal);
    if (!series) {
        // An unknown channel id leaves the reason empty. Other reasons are a title, a line break
        // and an explanation; section 1 keeps the explanation for the log.
        logRefusal(refusal.isEmpty() ? QStringLiteral("no channel %1").arg(channelId)
                                     : refusal.section(QLatin1Char('\n'), 1));
        return;
    }
    logProcessor.addLog(graph->getId(),
                        QStringLiteral("Добавление графика канала (") + QString::number(channelId)
                            + QStringLiteral(")"),
                        QJsonObject(), session, QString());
    if (series->getId() != 0) {
        QVariantMap answer;
        answer.insert(QStringLiteral("result"), series->getId());
        sendAnswer(answer, client);
    }
}

void GraphCreateSeriesPollCommand::parseAnswer(const QVariantMap &map)
{
    // A missing or non-numeric result is read as 0 and replaces the previous id.
    lastCreatedSeriesId = map.value(QStringLiteral("result")).toInt();
}

bool GraphCreateSeriesPollCommand::requestSeries(int graphId, int channelId)
{
    if (graphId < 1 || channelId < 1)
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("graphID"), graphId);
    map.insert(QStringLiteral("chID"), channelId);
    return instance().askServer(map, QStringLiteral("добавление датчика на график"));
}
