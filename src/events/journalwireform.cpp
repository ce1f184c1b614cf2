// The journal as client workstations see it: the records sent to them and taken from them,
// and the names of the objects the journal shows.

#include "events/wrapeventlogger.h"

#include "base/switches.h"
#include "events/logprocessor.h"
#include "events/modeltablelog.h"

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
    // Each record changes only its own row: a changed one is refreshed, new ones above all
    // held go on top and older ones below all held at the bottom, each batch announced once.
    // Only a record that falls between held ones makes the table be built again.
    QList<SLog> changed;
    // By id: a record sent twice in one answer is shown once, as it was last sent.
    QMap<int, SLog> newer;
    QMap<int, SLog> older;
    bool rebuild = false;
    {
        QWriteLocker locker(&lock);
        const int maxHeld = fullLog.isEmpty() ? 0 : fullLog.lastKey();
        const int minHeld = fullLog.isEmpty() ? 0 : fullLog.firstKey();
        for (const SLog &record : qAsConst(records)) {
            if (!record.openDT.isValid() || record.openDT.isNull())
                continue;
            const bool held = fullLog.contains(record.id);
            holdRecord(record);
            if (record.id > maxHeld)
                newer.insert(record.id, record);
            else if (record.id < minHeld)
                older.insert(record.id, record);
            else if (held)
                changed.append(record);
            else
                rebuild = true;
        }
        if (trimToBound())
            rebuild = true;
    }
    if (!model || !journalEnabled)
        return;
    if (rebuild) {
        if (!rebuildTimer.isActive())
            rebuildTimer.start(500);
        return;
    }
    for (const SLog &record : qAsConst(changed))
        refreshRow(record);
    // Newest first, as the table shows them.
    const auto shownRows = [this](const QMap<int, SLog> &byId) {
        QList<QStringList> texts;
        for (auto it = byId.constEnd(); it != byId.constBegin();) {
            --it;
            if (shows(*it))
                texts.append(rowTexts(*it));
        }
        return texts;
    };
    model->prependRows(shownRows(newer));
    model->appendRows(shownRows(older));
}

void WrapEventLogger::setObjectName(int objectId, const QString &name, bool deleted)
{
    ObjectName entry;
    entry.name = name;
    entry.deleted = deleted;
    objectNames.insert(objectId, entry);
}
