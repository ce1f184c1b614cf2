// The 31 days of 10 channels that the graph benches report on: a private MariaDB with the
// model's tables, a logged-in administrator, the channels with a minute a point of history,
// and a graph of them. Shared by the benches that write or poll beside such a graph.
#pragma once

#include "app/iveltoapplication.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "graphs/forms/graphform.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesrecord.h"
#include "modelschema.h"
#include "testdb.h"
#include "users/user.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <memory>

namespace graphbench {

const int day = 86400;
// 31 days a minute a point: the longest span a report covers.
const int historyDays = 31;
const int pointsPerChannel = historyDays * 24 * 60;

// A minute a point over the 31 days before `end`: a slow daily wave with a gap now and then.
inline bool storeHistory(int channel, qint64 end, int base, qint64 phase, int *nextId)
{
    ManagedConnection mc(QStringLiteral("default"));
    QStringList marks;
    QVariantList bound;
    auto flush = [&]() {
        if (marks.isEmpty())
            return true;
        const bool ok = mc.run(QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, "
                                              "newValue) VALUES ")
                                   + marks.join(QLatin1Char(',')),
                               bound);
        marks.clear();
        bound.clear();
        return ok;
    };
    const qint64 start = end - qint64(historyDays) * day;
    for (int k = 0; k < pointsPerChannel; ++k) {
        const qint64 t = start + qint64(k) * 60;
        const int value = (k % 997 == 0) ? -32768
                                         : base
                + int(500 * std::sin(2 * M_PI * double((t + phase) % day) / day)) + (k * 13) % 40;
        marks << QStringLiteral("(?, ?, ?, ?)");
        bound << channel << (*nextId)++ << QDateTime::fromSecsSinceEpoch(t) << value;
        if (marks.size() >= 2000 && !flush())
            return false;
    }
    return flush();
}

inline bool allLoaded(GraphForm &form)
{
    for (SSeriesRecord *record : form.getSeriesRecords())
        if (!record->isLoaded())
            return false;
    return true;
}

inline bool waitLoaded(GraphForm &form)
{
    // Asleep between events: the answers come as queued events. Spinning here would take one
    // of two cores from the cache thread and the server that load the series.
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(50);
    while (!allLoaded(form)) {
        if (t.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline GraphModel *makeGraph(const QList<IChannel *> &channels)
{
    auto *graph
        = qobject_cast<GraphModel *>(getApplication()->createObject(QStringLiteral("graph")));
    for (IChannel *c : channels)
        graph->createSeriesQuietly(c->getId(), nullptr);
    return graph;
}

// The window of the reports, 1000 x 720, showing `graph` over `from`..`to` with every series
// loaded; false when they did not load.
inline bool showReportGraph(GraphForm &form, GraphModel *graph, const QDateTime &from,
                            const QDateTime &to)
{
    form.resize(1000, 720);
    form.show();
    form.setGraphModel(graph, false);
    form.setDateRange(from, to);
    return waitLoaded(form);
}

// The private server under `dir` with a database of the model, connected, its value cache
// running and the administrator logged in; error() says what failed.
class Database
{
public:
    Database(const QString &dir, const QString &name) : server(dir)
    {
        if (!server.start()) {
            failure = QStringLiteral("cannot start the private MariaDB under ") + dir;
            return;
        }
        db.reset(new TestDatabase(name, server.credentials()));
        if (!db->isValid() || !db->create() || !db->openConnector() || !createModelSchema(*db)) {
            failure = QStringLiteral("cannot prepare the database: ") + db->lastAdminError();
            return;
        }
        DBConnector::instance()->setConnected(true);
        CacheProcessor::start();
        AnonimousUser::registerGuest();
        AdminUser::ensureAdmin(QStringLiteral("00000"));
        AdminUser::instance()->login(QStringLiteral("00000"));
    }
    ~Database()
    {
        if (failure.isEmpty())
            CacheProcessor::stop();
    }
    QString error() const { return failure; }

private:
    PrivateServer server;
    std::unique_ptr<TestDatabase> db;
    QString failure;
};

// Ten channels, temperature and humidity in turn, each with its 31 days before `end`.
inline QString makeChannels(IVeltoApplication &app, const QDateTime &end,
                            QList<IChannel *> &channels)
{
    int nextId = 1;
    for (int i = 0; i < 10; ++i) {
        const QString type
            = i % 2 ? QStringLiteral("channel_humidity") : QStringLiteral("channel_temperature");
        auto *c = dynamic_cast<IChannel *>(app.createObject(type));
        if (!c)
            return QStringLiteral("cannot make a channel");
        c->setName(QStringLiteral("%1 %2").arg(i % 2 ? "Влажность" : "Температура").arg(i + 1));
        c->setValueRaw(i % 2 ? 5500 : 2150);
        if (!storeHistory(c->getId(), end.toSecsSinceEpoch(), i % 2 ? 5500 : 2150, i * 7200,
                          &nextId))
            return QStringLiteral("cannot store the history");
        channels.append(c);
    }
    return QString();
}

// The database and the ten channels with their history up to now; error() says what failed.
class History
{
public:
    History(const QString &dir, const QString &name, IVeltoApplication &app)
        : database(dir, name),
          end(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch())),
          failure(database.error().isEmpty() ? makeChannels(app, end, channels) : database.error())
    { }
    QString error() const { return failure; }

private:
    Database database;

public:
    const QDateTime end;
    QList<IChannel *> channels;

private:
    const QString failure;
};

} // namespace graphbench
