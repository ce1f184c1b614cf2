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
        const int id = known.isEmpty()
            ? insertOptionName(db, param->getName().toUtf8().constData(),
                               param->getCaption().toUtf8().constData())
            : known.first().value(QStringLiteral("id")).toInt();
        if (id <= 0) {
            if (failedKey)
                *failedKey = param->getName();
            return false;
        }
        IDBParam::setOptionId(param->getName(), id);
    }
    return true;
}
