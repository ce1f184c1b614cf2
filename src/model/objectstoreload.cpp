/*
 * Brings stored objects into memory and keeps the tables this needs in order. loadOptionsID ties
 * parameter keys to their database ids and adds rows for keys not yet stored; loadObjects relies
 * on those ids, since it hands values to parameters by option id. It first creates and registers
 * the objects, then applies their current values, and last runs the chosen channel clean-ups. The
 * clean-ups judge channels by database rows, not by the loaded objects, and delete through the
 * application where the object is live.
 */
#include "model/objectstoreload.h"

#include "base/channelcleanupswitch.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/objectstore.h"
#include "db/schemamssql.h"
#include "db/schemamysql.h"
#include "db/zrwdbconnection.h"
#include "model/applicationhooks.h"
#include "model/idbparam.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>

namespace {
// Kind 1 is MS SQL; any other kind takes the MySQL branches in this file.
bool isMsSql()
{
    return DBConnector::instance()->getKind() == 1;
}

// The current values of the two keys that identify a channel, per stored live channel row.
struct ChannelRow
{
    int id = 0;
    QString type;
    QString name;
    qint64 deviceIdAndIndex = 0;
    bool hasBinding = false;
};

// Up to two rows per channel come back, one for each key, and are folded into one ChannelRow. A
// channel with neither key stored does not appear, so the duplicate and orphan clean-ups do not
// see it.
QList<ChannelRow> readChannelRows(bool *failed)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows = mc.query(QStringLiteral(
        "SELECT o.id, o.objectType, n.shortName, opt.newValue FROM objects AS o "
        "INNER JOIN actualoptions AS act ON act.objectID=o.id "
        "INNER JOIN options AS opt ON act.curID=opt.id "
        "INNER JOIN optionsname AS n ON n.id=act.optionID "
        "WHERE o.deleted=0 AND n.shortName IN ('channel.name', 'channel.deviceIDAndIndex') "
        "ORDER BY o.id ASC;"));
    if (failed)
        *failed = mc.lastQueryFailed();
    QList<ChannelRow> channels;
    for (const QVariantMap &row : rows) {
        const QString type = row.value(QStringLiteral("objectType")).toString();
        if (!type.startsWith(QLatin1String("channel_")))
            continue;
        bool ok = false;
        const int id = row.value(QStringLiteral("id")).toInt(&ok);
        if (!ok)
            continue;
        // Relies on ORDER BY o.id: the rows of one channel are neighbours, so a change of id
        // starts a new entry. Unsorted rows could split a channel into several.
        if (channels.isEmpty() || channels.last().id != id) {
            ChannelRow channel;
            channel.id = id;
            channel.type = type;
            channels.append(channel);
        }
        ChannelRow &channel = channels.last();
        const QString key = row.value(QStringLiteral("shortName")).toString().trimmed();
        const QString value = row.value(QStringLiteral("newValue")).toString();
        if (key == QLatin1String("channel.name")) {
            channel.name = value;
        } else {
            // A value that is no number gives 0 and leaves hasBinding false, the same as for a
            // channel without the key.
            channel.deviceIdAndIndex = value.toLongLong(&ok);
            channel.hasBinding = ok;
        }
    }
    return channels;
}

// Deletes through the application when the channel is a live object there, else flags the
// row; either way the row is flagged deleted and the channel is gone after a restart.
void deleteChannel(int id)
{
    IDBParamContainer *object = lookupObject(id);
    if (object)
        removeApplicationObject(object);
    else
        flagObjectDeletedInDB(id);
}

void showCleanupBox(const QString &title, int count)
{
    QString text = QStringLiteral("Всего найдено и удалено: %1.").arg(count);
    if (count > 0)
        text += QStringLiteral(" Изменения вступят в силу после перезагрузки программы.");
    messageBoxes()->warning(nullptr, title, text, QMessageBox::Ok);
}
} // namespace

bool removeDuplicateChannelsAtLoad()
{
    return channelCleanupChosen(1);
}

bool removeChannelsWithoutDeviceAtLoad()
{
    return channelCleanupChosen(2);
}

// Returns the id of the key's row, inserting the row when it is absent, or 0 when the key is
// refused or no id can be read. An insert that does not clearly report a new row falls through to
// the look-up by key at the end.
int registerOptionName(const QString &key, const QString &caption)
{
    // Checked before the insert because MySQL's INSERT IGNORE shortens an overlong value with a
    // mere warning; the stored key would then no longer match the full one.
    if (key.isEmpty() || key.size() > maxOptionNameLength
        || caption.size() > maxOptionCaptionLength) {
        const QString text = QStringLiteral("registerOptionName: key %1 refused, key or caption "
                                            "longer than its column (%2/%3, %4/%5)")
                                 .arg(key.left(maxOptionNameLength))
                                 .arg(key.size())
                                 .arg(maxOptionNameLength)
                                 .arg(caption.size())
                                 .arg(maxOptionCaptionLength);
        writeDebugLogAndQt(text, DebugLogs::db(), logCategoryWarning());
        return 0;
    }
    ManagedConnection mc(QStringLiteral("default"));
    const QVariantList bound {key, caption};
    if (isMsSql()) {
        // The new id comes back from the insert itself.
        const QList<QVariantMap> rows
            = mc.query(QStringLiteral("INSERT INTO optionsname(shortName, caption) OUTPUT "
                                      "INSERTED.id VALUES(?, ?);"),
                       bound);
        if (!rows.isEmpty()) {
            bool ok = false;
            const int id = rows.first().value(QStringLiteral("id")).toInt(&ok);
            if (ok && id > 0)
                return id;
        }
    } else if (mc.run(QStringLiteral("INSERT IGNORE INTO optionsname(shortName, caption) "
                                     "VALUES(?, ?);"),
                      bound)) {
        // Same connection. An ignored insert (the key is present, perhaps just stored by
        // another workstation) leaves LAST_INSERT_ID() at the connection's previous insert,
        // another key's id: it is trusted only when this insert added the row.
        const QVariantMap row
            = mc.queryRow(QStringLiteral("SELECT ROW_COUNT() AS n, LAST_INSERT_ID() AS id;"));
        bool ok = false;
        const int id = row.value(QStringLiteral("id")).toInt(&ok);
        // ROW_COUNT() is 1 when the row was added and 0 when it was ignored. It speaks of the
        // statement just before, so nothing may run between the insert and that query.
        if (ok && id > 0 && row.value(QStringLiteral("n")).toInt() == 1)
            return id;
    }
    // A present key: its own row.
    const QList<QVariantMap> rows = mc.query(
        QStringLiteral("SELECT id from optionsname WHERE shortName = ? ORDER BY id DESC;"), {key});
    if (rows.isEmpty())
        return 0;
    bool ok = false;
    const int id = rows.first().value(QStringLiteral("id")).toInt(&ok);
    return ok && id > 0 ? id : 0;
}

// Works in two steps: known ids are read from the table, then keys still pending are inserted one
// at a time. A failed query or insert is remembered in the result but does not stop the rest.
bool loadOptionsID()
{
    bool result = true;
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT id, shortName FROM optionsname order BY id ASC;"));
    writeDbLog(QStringLiteral("loadOptionsID. Query complete"));
    if (mc.lastQueryFailed())
        result = false;
    for (const QVariantMap &row : rows) {
        // char(100) pads on some servers.
        const QString key = row.value(QStringLiteral("shortName")).toString().trimmed();
        bool ok = false;
        const int id = row.value(QStringLiteral("id")).toInt(&ok);
        if (!ok) {
            writeDbLog(QStringLiteral("loadOptionsID. Wrong identificator format"));
            result = false;
            continue;
        }
        // Ascending order makes the highest id the last one set for a key stored twice, the same
        // row that the look-up in registerOptionName picks.
        IDBParam::setOptionId(key, id);
    }
    writeDbLog(QStringLiteral("Find new param id"));

    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\n|\r"));
    // Keys already attempted. A key that cannot be registered may stay in the pending list, and
    // without this set the loop would pick it again without end.
    QSet<QString> tried;
    for (;;) {
        QString text;
        // The list is fetched anew on each pass and left before setOptionId runs, so it is not
        // changed while being walked.
        for (const IDBParam::Registration &entry : IDBParam::pendingRegistrations()) {
            if (!tried.contains(entry.key)) {
                text = entry.key + QLatin1Char('\n') + entry.caption;
                break;
            }
        }
        if (text.isEmpty())
            break;
        const QStringList parts = text.split(lineBreaks, Qt::SkipEmptyParts);
        if (parts.size() < 2)
            break;
        const QString &key = parts.at(0);
        tried.insert(key);
        const int id = registerOptionName(key, parts.at(1));
        if (id > 0) {
            writeDbLog(QStringLiteral("New id %1").arg(id));
            IDBParam::setOptionId(key, id);
        } else {
            writeDbLog(QStringLiteral("Option %1 didn't create.").arg(key));
            result = false;
        }
    }
    writeDbLog(QStringLiteral("---------------------"));
    return result;
}

bool restoreOptionsTrigger()
{
    if (isMsSql()) {
        if (optionsTriggerExistsMsSql())
            return true;
        const bool created = createOptionsTriggerMsSql();
        writeDbLog(created ? QStringLiteral("MSSQL Trigger is restore OK")
                           : QStringLiteral("MSSQL Trigger error restore"));
        return created;
    }
    bool ok = false;
    if (optionsTriggerExistsMySql(&ok))
        return true;
    const bool created = createOptionsTriggerMySql();
    if (created)
        writeDbLog(QStringLiteral("MySql Trigger is restore OK"));
    else
        writeDbLog(QStringLiteral("MySql Trigger error restore"));
    return created;
}

// Loads all objects for an id of 0 or below, otherwise the one with that id. Errors turn the
// result false but the remaining steps still run, so false can mean a partly loaded set.
bool loadObjects(int id)
{
    bool result = true;
    ManagedConnection mc(QStringLiteral("default"));

    // Object rows.
    writeDbLog(QStringLiteral("loadObjects. Send query"));
    QList<QVariantMap> rows;
    if (id <= 0) {
        writeDbLog(QStringLiteral("Objects number=0. load all objects from DB"));
        rows = mc.query(
            QStringLiteral("SELECT id, objectType, deleted FROM objects ORDER BY id ASC;"));
    } else {
        rows = mc.query(isMsSql() ? QStringLiteral("SELECT TOP(1) id, objectType, deleted FROM "
                                                   "objects WHERE(id=%1) ORDER BY id ASC;")
                                        .arg(id)
                                  : QStringLiteral("SELECT id, objectType, deleted FROM objects "
                                                   "WHERE(id=%1) ORDER BY id ASC LIMIT 1;")
                                        .arg(id));
        writeDbLog(QStringLiteral("Objects number=%1 try load").arg(id));
    }
    if (mc.lastQueryFailed())
        result = false;

    int notValid = 0;
    int deletedCount = 0;
    int wrongObjects = 0;
    // Ids whose values are passed over: deleted rows and rows for which no object could be
    // created. Without it their values would be reported as belonging to a missing object.
    QSet<int> skip;
    for (const QVariantMap &row : qAsConst(rows)) {
        bool ok = false;
        const int rowId = row.value(QStringLiteral("id")).toInt(&ok);
        if (!ok)
            continue;
        const QString type = row.value(QStringLiteral("objectType")).toString().trimmed();
        const int deleted = row.value(QStringLiteral("deleted")).toInt(&ok);
        if (!ok) {
            writeDbLog(QStringLiteral("Wrong identificator format: ") + type);
            ++notValid;
            continue;
        }
        if (deleted != 0) {
            ++deletedCount;
            skip.insert(rowId);
            continue;
        }
        IDBParamContainer *object = objectFactoryRegistry()->createByType(type);
        if (object) {
            // The id has to be set before registration, because the value step below looks the
            // object up by it.
            object->setId(rowId);
            registerApplicationObject(object);
        } else {
            // The row still occupies its id though no object stands for it, so the id is made
            // known to the application. The result stays true.
            reserveApplicationObjectId(rowId);
            writeDbLog(QStringLiteral("Error at creating object with id=%1, type=%2")
                           .arg(rowId)
                           .arg(type));
            ++wrongObjects;
            skip.insert(rowId);
        }
    }
    writeDbLog(QStringLiteral("TOTAL Objects notvalid=%1 deleted=%2 wrongobjects=%3")
                   .arg(notValid)
                   .arg(deletedCount)
                   .arg(wrongObjects),
               2);
    writeDbLog(QStringLiteral("--------------------------"), 2);
    writeDbLog(QStringLiteral("loadPropertiesLoadObj. Send query"), 2);

    // Current values, a few set-based queries: one per batch of object ids, or the one id.
    QStringList statements;
    if (id > 0) {
        // The lower bound is excluded and the upper included: id 7 asks for the range 6 to 7 and
        // gets 7 alone. The batches below follow on from one another in the same way, without gap
        // or overlap.
        statements << currentValuesStatement(isMsSql(), id - 1, id);
    } else {
        const int bound = getNextObjectIdFromDB();
        if (bound == ObjectIdUnreadable)
            result = false;
        for (int lower = 0; lower < bound; lower += loadObjectsBatchSize)
            statements << currentValuesStatement(isMsSql(), lower, lower + loadObjectsBatchSize);
    }
    bool missingObject = false;
    // Rows of one object mostly come together: its look-up is kept from one row to the next.
    int lastObjectId = 0;
    IDBParamContainer *lastObject = nullptr;
    auto takeValue = [&](const QVariant &objectColumn, const QVariant &optionColumn,
                         const QVariant &valueColumn) {
        bool ok = false;
        const int objectId = objectColumn.toInt(&ok);
        if (!ok || skip.contains(objectId))
            return;
        const int optionId = optionColumn.toInt(&ok);
        if (!ok)
            return;
        // A missing object leaves lastObject null, so it is looked up and logged again for each of
        // its rows.
        if (objectId != lastObjectId || !lastObject) {
            lastObjectId = objectId;
            lastObject = lookupAnyObject(objectId);
        }
        if (lastObject) {
            lastObject->setParamValueById(optionId, valueColumn.toString(), false);
        } else {
            writeDbLog(QStringLiteral("Havn't object with id=%1").arg(objectId), 2);
            missingObject = true;
        }
    };
    for (const QString &statement : qAsConst(statements)) {
        // Tens of thousands of rows: read forward only, without a map per row. A statement
        // that fails so goes the connection's usual way (reconnect, retry, log lines).
        if (mc.connection) {
            QSqlQuery q(mc.connection->database());
            // Has to be set before the query is executed; Qt then need not keep the rows already
            // read.
            q.setForwardOnly(true);
            // Prepared: the binary protocol hands the numbers over as numbers, not as text.
            if (q.prepare(statement) && q.exec()) {
                while (q.next())
                    takeValue(q.value(0), q.value(1), q.value(2));
                // Skips the fallback, which would apply the same values a second time. When
                // prepare or exec fails, no row has been taken yet and the fallback starts from
                // nothing.
                continue;
            }
        }
        const QList<QVariantMap> values = mc.query(statement);
        // An empty batch is a range without values; only a failed query is an error.
        if (mc.lastQueryFailed()) {
            writeDbLog(QStringLiteral("LoadPropertiesObject error"));
            result = false;
            continue;
        }
        for (const QVariantMap &row : values)
            takeValue(row.value(QStringLiteral("objectID")), row.value(QStringLiteral("optionID")),
                      row.value(QStringLiteral("newValue")));
    }
    writeDbLog(QStringLiteral("End set Load object param"), 2);
    // In a full load, values without an object are logged and tolerated; when one object was asked
    // for, they mean it was not loaded.
    if (missingObject && id > 0)
        result = false;

    // Clean-ups chosen at start-up.
    if (removeDuplicateChannelsAtLoad()) {
        // Runs after the load, so that deleteChannel can find the live objects and remove them
        // through the application.
        const int count = ObjectStore::removeDuplicateChannels();
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("found and delete dublecurrent = %1").arg(count);
        showCleanupBox(QStringLiteral("Удаление дублирующихся каналов"), count);
    }
    if (removeChannelsWithoutDeviceAtLoad()) {
        const int count = ObjectStore::removeChannelsWithoutDevice();
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("Remove channels without parents = %1").arg(count);
        showCleanupBox(QStringLiteral("Удаление каналов не привязанных к приборам"), count);
    }
    writeDbLog(QStringLiteral("End Load object return"), 2);
    return result;
}

// Compares the channels in pairs and keeps the one with the lowest id. Of equal channels 5, 9 and
// 12, the pass for 5 notes 9 and 12, which are then skipped as starting points.
int ObjectStore::removeDuplicateChannels()
{
    const QList<ChannelRow> channels = readChannelRows(nullptr);
    QList<int> noted;
    QSet<int> notedSet;
    for (int i = 0; i + 1 < channels.size(); ++i) {
        const ChannelRow &a = channels.at(i);
        if (notedSet.contains(a.id))
            continue;
        for (int j = i + 1; j < channels.size(); ++j) {
            // Two channels without a binding both carry 0 and count as duplicates when type and
            // name agree.
            const ChannelRow &b = channels.at(j);
            // Equal binding means equal device (so equal device caption), equal index and
            // equal device id; with equal names the full names agree too.
            if (notedSet.contains(b.id) || a.type != b.type || a.name != b.name
                || a.hasBinding != b.hasBinding || a.deviceIdAndIndex != b.deviceIdAndIndex)
                continue;
            noted.append(b.id);
            notedSet.insert(b.id);
        }
    }
    for (int channelId : qAsConst(noted))
        deleteChannel(channelId);
    return noted.size();
}

// Collects the channels whose binding leads to no live object and then deletes them; the kind of
// the object found is not checked.
int ObjectStore::removeChannelsWithoutDevice()
{
    const QList<ChannelRow> channels = readChannelRows(nullptr);
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = mc.query(QStringLiteral("SELECT id FROM objects WHERE deleted=0;"));
    if (mc.lastQueryFailed())
        return 0; // without the live rows every channel would look orphaned
    QSet<int> live;
    for (const QVariantMap &row : rows)
        live.insert(row.value(QStringLiteral("id")).toInt());
    QList<int> collected;
    for (const ChannelRow &channel : channels) {
        // The bits above the low eight are the device id: 10755 is 42 * 256 + 3, so the device is
        // 42. An unbound channel gets 0 and is collected by the test below.
        const int deviceId = channel.hasBinding ? int(channel.deviceIdAndIndex >> 8) : 0;
        // A channel that names itself as its device would pass the live test, hence the last
        // condition.
        if (deviceId < 1 || !live.contains(deviceId) || deviceId == channel.id)
            collected.append(channel.id);
    }
    for (int channelId : qAsConst(collected))
        deleteChannel(channelId);
    return collected.size();
}
