/*
 * Fills a test's database with the schema and the rows that the program's model expects.
 * createModelSchema comes first: it selects the database on the admin connection, and the helpers
 * for option names, object rows and option ids rely on that, as they name their tables plainly.
 * storeObjects and storeValues put the database name into each statement instead, so they also
 * work on a database that was never selected.
 */
#include "modelschema.h"

#include "db/schemamysql.h"
#include "model/idbparam.h"

#include "testdb.h"

#include <QStringList>

bool createModelSchema(const TestDatabase &db)
{
    // The program's own schema routine, on the program's pool "default".
    if (!db.openConnector() || !updateDbVersionMySql())
        return false;
    return db.adminExec(QStringLiteral("USE `%1`").arg(db.name()));
}

// Reads the id back by the key after the insert.
int insertOptionName(const TestDatabase &db, const char *key, const char *caption)
{
    if (!db.adminExec(QStringLiteral("INSERT INTO optionsname(shortName, caption) VALUES(?, ?)"),
                      {QString::fromUtf8(key), QString::fromUtf8(caption)}))
        return -1;
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?"), {QString::fromUtf8(key)});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("id")).toInt();
}

bool insertObjectRow(const TestDatabase &db, int id, const char *type)
{
    return db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES(%1, ?)").arg(id),
                        {QString::fromUtf8(type)});
}

bool giveOptionIds(const TestDatabase &db, const QList<IDBParam *> &params, QString *failedKey)
{
    for (IDBParam *param : params) {
        const QList<QVariantMap> known = db.adminQuery(
            QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?"), {param->getName()});
        // A known key keeps its row, caption included; only a missing one is inserted.
        const int id = known.isEmpty() ? insertOptionName(db, param->getName().toUtf8().constData(),
                                                          param->getCaption().toUtf8().constData())
                                       : known.first().value(QStringLiteral("id")).toInt();
        if (id <= 0) {
            if (failedKey)
                *failedKey = param->getName();
            // Stops at the first failure; the parameters before it already have their option ids.
            return false;
        }
        IDBParam::setOptionId(param->getName(), id);
    }
    return true;
}

bool storeValues(const TestDatabase &db, int objectId, const QList<QPair<QString, QString>> &values)
{
    // The option id is looked up inside the insert, so every key needs its optionsname row
    // beforehand; without one the SELECT yields nothing to insert. Only the database name is
    // pasted into the text, since an identifier cannot be a bound value.
    const QString insertValue
        = QStringLiteral("INSERT INTO `%1`.options (dt, objectID, optionID, newValue) "
                         "SELECT NOW(), ?, id, ? FROM `%1`.optionsname WHERE shortName = ?")
              .arg(db.name());
    for (const auto &value : values) {
        if (!db.adminExec(insertValue, {objectId, value.second, value.first}))
            return false;
    }
    return true;
}

bool storeObjects(const TestDatabase &db, const QList<StoredObject> &objects)
{
    const QString insertObject
        = QStringLiteral("INSERT INTO `%1`.objects (id, objectType, deleted) VALUES (?, ?, 0)")
              .arg(db.name());
    // All objects rows go in before the first value, so each value finds its object present.
    for (const StoredObject &object : objects) {
        if (!db.adminExec(insertObject, {object.id, object.type}))
            return false;
    }
    for (const StoredObject &object : objects) {
        if (!storeValues(db, object.id, object.values))
            return false;
    }
    return true;
}
