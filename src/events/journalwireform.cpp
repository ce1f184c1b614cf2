// The journal as client workstations see it: the records sent to them and taken from them,
// and the names of the objects the journal shows.

#include "events/wrapeventlogger.h"

#include "events/logprocessor.h"

#include <QReadLocker>
#include <QWriteLocker>

WrapEventLogger::SLog WrapEventLogger::recordFromClientMap(const QVariantMap &map)
{
    SLog record;
    record.id = map.value(QStringLiteral("id")).toInt();
    record.objectID = map.value(QStringLiteral("objID")).toInt();
    record.messageID = map.value(QStringLiteral("mesID")).toInt();
    record.mesType = map.value(QStringLiteral("mesType")).toInt();
    record.ackSession = map.value(QStringLiteral("ackSession")).toInt();
    record.args = map.value(QStringLiteral("args")).toString();
    const auto time = [&map](const char *key) {
        const QString text = map.value(QLatin1String(key)).toString();
        return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
    };
    record.openDT = time("openDT");
    record.closeDT = time("closeDT");
    record.ackDT = time("ackDT");
    return record;
}

void WrapEventLogger::getFormattedLogToSendReverse(int to, int count, QVariantList &out)
{
    QReadLocker locker(&lock);
    if (fullLog.isEmpty())
        return;
    const int max = fullLog.lastKey();
    const int min = fullLog.firstKey();
    int startId;
    if (count != 0) {
        startId = ((to >= min && to <= max) ? to : max) - count;
        startId = qMax(startId, min);
    } else {
        startId = (to > min && to < max) ? to : min;
    }
    auto it = fullLog.constFind(startId);
    if (it == fullLog.constEnd())
        it = fullLog.constBegin();
    if (count < 1)
        count = max - startId;
    for (int n = 0; n < count && it != fullLog.constEnd(); ++n, ++it)
        logProcessor.appendRecordForClient(out, *it);
}

void WrapEventLogger::getFormattedTableName(QVariantList &out)
{
    out.clear();
    for (auto it = objectNames.constBegin(); it != objectNames.constEnd(); ++it) {
        QVariantMap map;
        map.insert(QStringLiteral("id"), it.key());
        map.insert(QStringLiteral("name"), it->name);
        map.insert(QStringLiteral("ds"), it->deleted);
        out.append(map);
    }
}

void WrapEventLogger::insertClientRecords(const QVariantList &list)
{
    QList<SLog> records;
    for (const QVariant &item : list)
        records.append(recordFromClientMap(item.toMap()));
    QWriteLocker locker(&lock);
    for (const SLog &record : qAsConst(records))
        if (record.openDT.isValid() && !record.openDT.isNull())
            holdRecord(record);
    if (trimToBound() && model)
        rebuildTimer.start(500);
}

void WrapEventLogger::setObjectName(int objectId, const QString &name, bool deleted)
{
    ObjectName entry;
    entry.name = name;
    entry.deleted = deleted;
    objectNames.insert(objectId, entry);
}
