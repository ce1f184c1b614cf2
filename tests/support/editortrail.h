#pragma once

#include "testdb.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

// What an object editor left in the database, read back from the tables: the parameter
// history rows (table options) and the user-journal rows (table events_log) of one object,
// each after a mark taken before the step under test.
struct EditorTrail
{
    struct JournalRow
    {
        QString text; // the message text with its %{...}% placeholders
        QJsonObject args;
        int objectId = 0;
    };

    explicit EditorTrail(const TestDatabase &database) : db(database) { }

    // The largest ids so far; the readers give only rows after them.
    void mark()
    {
        historyMark = maxId(QStringLiteral("options"));
        journalMark = maxId(QStringLiteral("events_log"));
    }

    // The short names of the parameters written for the object since the mark, in order.
    QStringList historyKeys(int objectId) const
    {
        QStringList keys;
        for (const QVariantMap &row : history(objectId))
            keys.append(row.value(QStringLiteral("shortName")).toString());
        return keys;
    }
    // The value written last for the key since the mark; "none" when there is none.
    QString historyValue(int objectId, const QString &key) const
    {
        QString found = QStringLiteral("none");
        for (const QVariantMap &row : history(objectId)) {
            if (row.value(QStringLiteral("shortName")).toString() == key)
                found = row.value(QStringLiteral("newValue")).toString();
        }
        return found;
    }
    QList<QVariantMap> history(int objectId) const
    {
        return db.adminQuery(
            QStringLiteral("SELECT n.shortName, o.newValue FROM options o JOIN optionsname n ON "
                           "n.id = o.optionID WHERE o.objectID = ? AND o.id > ? ORDER BY o.id"),
            {objectId, historyMark});
    }

    // The object's journal rows since the mark, oldest first.
    QList<JournalRow> journal(int objectId) const
    {
        return journalSince(db, journalMark, objectId);
    }
    // The journal rows stored after the record id `mark`, of one object or (0) of every
    // object, oldest first, once the entries the event queue holds have reached the store.
    static QList<JournalRow> journalSince(const TestDatabase &db, int mark, int objectId = 0)
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QList<JournalRow> rows;
        const QList<QVariantMap> found = db.adminQuery(
            QStringLiteral(
                "SELECT e.objectID, m.messageText, e.args FROM events_log e JOIN "
                "messages m ON m.id = e.messageID WHERE e.id > ? AND (? = 0 OR e.objectID = ?) "
                "ORDER BY e.id"),
            {mark, objectId, objectId});
        for (const QVariantMap &row : found) {
            rows.append(
                {row.value(QStringLiteral("messageText")).toString(),
                 QJsonDocument::fromJson(row.value(QStringLiteral("args")).toByteArray()).object(),
                 row.value(QStringLiteral("objectID")).toInt()});
        }
        return rows;
    }
    // Each journal row as "text|ParamName|OldValue|NewValue" (the arguments a parameter
    // change carries), for comparing a whole trail at once.
    QStringList journalLines(int objectId) const
    {
        QStringList lines;
        for (const JournalRow &row : journal(objectId)) {
            QString line = row.text;
            for (const char *key : {"ParamName", "OldValue", "NewValue"}) {
                const QString name = QString::fromLatin1(key);
                if (row.args.contains(name))
                    line += QLatin1Char('|') + row.args.value(name).toString();
            }
            lines.append(line);
        }
        return lines;
    }

    int maxId(const QString &table) const { return maxId(db, table); }
    static int maxId(const TestDatabase &db, const QString &table)
    {
        QCoreApplication::processEvents();
        const QList<QVariantMap> rows
            = db.adminQuery(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS m FROM %1").arg(table));
        return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("m")).toInt();
    }

    const TestDatabase &db;
    int historyMark = 0;
    int journalMark = 0;
};
