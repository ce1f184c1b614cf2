// The emulated-data generator: fills the value history of every channel with a sine wave
// per channel kind over a recent span, for demonstrations of graphs and reports.

#include "app/emulateddata.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/switches.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"

#include <QProgressBar>
#include <QStringList>

#include <climits>
#include <cmath>
#include <memory>

namespace {

// Rows per statement: 500 rows of seven values stay far below the placeholder limit.
constexpr int rowsPerStatement = 500;

EmulationProgressHook &progressHook()
{
    static EmulationProgressHook hook;
    return hook;
}

void notifyProgress(QProgressBar *channels, QProgressBar *time)
{
    if (progressHook())
        progressHook()(channels, time);
}

struct Wave
{
    int period;
    int mean;
    int amplitude;
};

Wave waveOfKind(const QString &kindKey)
{
    int period = 720;
    int maximum = 100;
    int minimum = 0;
    if (kindKey == QLatin1String("temperature")) {
        period = 600;
        maximum = 125;
        minimum = -70;
    } else if (kindKey == QLatin1String("pressure")) {
        period = 1080;
    }
    // Halved with an arithmetic shift: 55 gives 27, 195 gives 97.
    return {period, (maximum + minimum) >> 1, (maximum - minimum) >> 1};
}

int waveValue(const Wave &wave, qint64 seconds)
{
    const double phase = 2.0 * M_PI * double(seconds % wave.period) / double(wave.period);
    return int((wave.mean + std::sin(phase) * wave.amplitude) * 100.0);
}

struct GeneratedRow
{
    qint64 id;
    qint64 logRowId;
    int logId;
    QDateTime dt;
    QDateTime dtWrite;
    int value;
};

// The number of rows of the table at or after the time, or -1 when it cannot be read.
int countRecentRows(ManagedConnection &mc, const QString &table, const QDateTime &from)
{
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE dt >= ?").arg(table), {from});
    if (mc.lastQueryFailed() || rows.isEmpty())
        return -1;
    return rows.first().value(QStringLiteral("n")).toInt();
}

// Removes the rows of both value tables at or after the time, in one transaction, and logs
// how many went. Earlier rows stay.
void removeRecentRows(ManagedConnection &mc, const QDateTime &from)
{
    mc.connection->transaction();
    const int values = countRecentRows(mc, QStringLiteral("channelvalues"), from);
    const bool valuesGone
        = mc.run(QStringLiteral("DELETE FROM channelvalues WHERE dt >= ?"), {from});
    const int logRows = countRecentRows(mc, QStringLiteral("logchannelvalues"), from);
    const bool logGone
        = mc.run(QStringLiteral("DELETE FROM logchannelvalues WHERE dt >= ?"), {from});
    if (!valuesGone || !logGone) {
        mc.connection->rollback();
        writeDebugLogAndQt(
            QStringLiteral("Emulated data: the rows from %1 on could not be removed; nothing "
                           "was removed")
                .arg(from.toString(QStringLiteral("yy-MM-dd hh:mm:ss"))),
            DebugLogs::db(), logCategoryWarning());
        return;
    }
    mc.connection->commit();
    writeDebugLogAndQt(
        QStringLiteral("Emulated data: removed %1 rows of channelvalues and %2 rows of "
                       "logchannelvalues from %3 on")
            .arg(values)
            .arg(logRows)
            .arg(from.toString(QStringLiteral("yy-MM-dd hh:mm:ss"))),
        DebugLogs::db(), logCategoryWarning());
}

// The largest id of the channel's rows in channelvalues (0 when there are none), or -1
// when it cannot be read.
qint64 largestValueId(ManagedConnection &mc, int channelId)
{
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT MAX(id) AS maxId FROM channelvalues WHERE objectID = ?"),
                   {channelId});
    if (mc.lastQueryFailed() || rows.isEmpty())
        return -1;
    const QVariant raw = rows.first().value(QStringLiteral("maxId"));
    if (raw.isNull())
        return 0;
    bool ok = false;
    const qint64 id = raw.toLongLong(&ok);
    return ok ? id : -1;
}

// One table pass of a channel: multi-row insert-or-replace statements inside one
// transaction. On a failed statement the pass is rolled back. True when all was stored.
bool writePass(ManagedConnection &mc, const QString &head, const QString &marks, int perRow,
               const QVector<GeneratedRow> &rows,
               const std::function<void(QVariantList &, const GeneratedRow &)> &bind)
{
    mc.connection->transaction();
    for (int start = 0; start < rows.size(); start += rowsPerStatement) {
        const int end = qMin(rows.size(), start + rowsPerStatement);
        QStringList tuples;
        QVariantList bound;
        bound.reserve((end - start) * perRow);
        for (int i = start; i < end; ++i) {
            tuples << marks;
            bind(bound, rows.at(i));
        }
        const QString sql = head + tuples.join(QLatin1Char(','))
            + QStringLiteral(" ON DUPLICATE KEY UPDATE newValue = VALUES(newValue)");
        if (!mc.run(sql, bound)) {
            mc.connection->rollback();
            return false;
        }
    }
    mc.connection->commit();
    return true;
}

} // namespace

void setEmulationProgressHook(EmulationProgressHook hook)
{
    progressHook() = std::move(hook);
}

void IVeltoApplication::generateEmulatedDataChannel()
{
    if (!emulateChannels)
        return;
    const int interval = emulationWriteIntervalSeconds;
    // The sample time would never reach the present: refused before anything is touched.
    if (interval < 1) {
        writeDebugLogAndQt(
            QStringLiteral("Emulated data refused: the write interval is %1 s, it must be at "
                           "least 1 s; nothing removed, nothing written")
                .arg(interval),
            DebugLogs::db(), logCategoryWarning());
        return;
    }
    // The insert-or-replace statements are MySQL's.
    if (DBConnector::instance()->getKind() != 0) {
        writeDebugLogAndQt(
            QStringLiteral("Emulated data refused: only a MySQL database can take them; "
                           "nothing removed, nothing written"),
            DebugLogs::db(), logCategoryWarning());
        return;
    }
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid()) {
        writeDebugLogAndQt(QStringLiteral("Emulated data refused: no database connection"),
                           DebugLogs::db(), logCategoryWarning());
        return;
    }

    std::unique_ptr<QProgressBar> channelBar(new QProgressBar());
    std::unique_ptr<QProgressBar> timeBar(new QProgressBar());
    channelBar->setVisible(true);
    timeBar->setVisible(true);
    timeBar->move(channelBar->x(), channelBar->y() + 4 * channelBar->height());

    const QDateTime now = QDateTime::fromSecsSinceEpoch(clockNow().toSecsSinceEpoch());
    const QDateTime start = now.addSecs(-qint64(emulationPeriodSeconds));
    removeRecentRows(mc, start);

    const QMap<int, IDBParamContainer *> channels = IChannel::getChannelList()->idMap();
    channelBar->setRange(0, channels.size());
    int counter = 0;
    for (IDBParamContainer *object : channels) {
        IChannel *channel = dynamic_cast<IChannel *>(object);
        ++counter;
        channelBar->setValue(counter);
        notifyProgress(channelBar.get(), timeBar.get());
        if (!channel)
            continue;
        const int channelId = channel->getId();
        if (channelId == 0) {
            qCDebug(logCategoryWarning()).noquote()
                << "Erro1 channel obj number = 0! Fill not execute! ";
            continue;
        }
        if (!channel->getDevice())
            continue;

        const qint64 largest = largestValueId(mc, channelId);
        ChannelLogIds logIds;
        const int lastLogId = ChannelHistory::getEnd_Id_InLogDb(channelId, logIds);
        if (largest < 0 || lastLogId < 1) {
            // Without the largest ids the new rows would overwrite stored ones.
            writeDebugLogAndQt(
                QStringLiteral("Emulated data: the largest row ids of channel %1 cannot be "
                               "read; the channel is skipped")
                    .arg(channelId),
                DebugLogs::db(), logCategoryWarning());
            continue;
        }
        const Wave wave = waveOfKind(channel->getKindKey());

        // The time bar counts seconds from the start, which fits its int range in any year.
        const qint64 startSecs = start.toSecsSinceEpoch();
        timeBar->setRange(0, int(qBound<qint64>(0, now.toSecsSinceEpoch() - startSecs, INT_MAX)));

        QVector<GeneratedRow> rows;
        QDateTime t = start;
        for (int n = 1; t < clockNow(); ++n) {
            t = t.addSecs(interval);
            timeBar->setValue(int(qBound<qint64>(0, t.toSecsSinceEpoch() - startSecs, INT_MAX)));
            const QDateTime written = QDateTime::fromSecsSinceEpoch(clockNow().toSecsSinceEpoch());
            rows.append(
                {0, qint64(lastLogId) + n, n, t, written, waveValue(wave, t.toSecsSinceEpoch())});
        }
        if (rows.isEmpty())
            continue;
        // The value ids come from the one place that hands out ids of channelvalues, so
        // that no other writer of this process takes the same ones: in a quiet process the
        // largest stored id + n.
        const qint64 firstId = reserveChannelValueIds({channelId}, int(largest), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            rows[i].id = firstId + i;

        const bool valuesStored = writePass(
            mc, QStringLiteral("INSERT INTO channelvalues (objectID, id, dt, newValue) VALUES "),
            QStringLiteral("(?, ?, ?, ?)"), 4, rows,
            [channelId](QVariantList &bound, const GeneratedRow &r) {
                bound << channelId << r.id << r.dt << r.value;
            });
        const bool logStored = writePass(
            mc,
            QStringLiteral("INSERT INTO logchannelvalues (objectID, id, logId, dt, dtWrite, "
                           "newValue, rssi) VALUES "),
            QStringLiteral("(?, ?, ?, ?, ?, ?, ?)"), 7, rows,
            [channelId](QVariantList &bound, const GeneratedRow &r) {
                bound << channelId << r.logRowId << r.logId << r.dt << r.dtWrite << r.value << 100;
            });
        if (!valuesStored || !logStored) {
            writeDebugLogAndQt(
                QStringLiteral("Emulated data: the %1 values of channel %2 were not stored in "
                               "%3")
                    .arg(rows.size())
                    .arg(channelId)
                    .arg(!valuesStored && !logStored ? QStringLiteral("both value tables")
                             : !valuesStored         ? QStringLiteral("channelvalues")
                                                     : QStringLiteral("logchannelvalues")),
                DebugLogs::db(), logCategoryWarning());
        }
    }
    notifyProgress(channelBar.get(), timeBar.get());
}
