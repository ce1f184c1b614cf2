/*
 * Looks up the configured database name in the server's catalogue, issues CREATE DATABASE if it
 * isn't found, then looks again. Both lookups and the creation share one connection of the pool
 * "default", so DBConnector must have its kind, name and pool set beforehand. The second lookup
 * decides the result whenever it can be read.
 */
#include "db/databasecreate.h"

#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"

namespace {

// Whether the server lists a database of the name. An exact comparison with a bound
// value: a LIKE pattern would take '_' and '%' in the name for wildcards.
bool databaseListed(ManagedConnection &mc, bool msSql, const QString &name, bool *ok)
{
    const QList<QVariantMap> rows = mc.query(
        msSql ? QStringLiteral("SELECT name FROM sys.databases WHERE name = ?")
              : QStringLiteral(
                  "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
        {name});
    *ok = !mc.lastQueryFailed();
    // A failed query also ends here as false, so callers need ok to tell "not listed" from "could
    // not read".
    return !rows.isEmpty();
}

} // namespace

bool ensureDatabaseExists()
{
    DBConnector *connector = DBConnector::instance();
    const QString name = connector->getDbName();
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return false;
    const bool msSql = connector->getKind() == 1;
    bool ok = false;
    if (databaseListed(mc, msSql, name, &ok)) {
        writeDebugLogByTypeAndQt(QStringLiteral("Database %1 is exist - OK").arg(name), 2,
                                 logCategoryInfo());
        return true;
    }
    // An unreadable list does not stop the step; creation is still tried.
    if (!ok)
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("The list of databases could not be read");
    writeDebugLogByTypeAndQt(QStringLiteral("Try create Database %1").arg(name), 2,
                             logCategoryInfo());
    if (name.isEmpty())
        return false;
    const QString quoted = msSql ? quoteMsSqlIdentifier(name) : quoteMySqlIdentifier(name);
    const QList<QVariantMap> rows = mc.query(QStringLiteral("CREATE DATABASE ") + quoted);
    // Read before the next lookup, whose own query replaces this status.
    const bool created = !mc.lastQueryFailed();
    writeDebugLogByTypeAndQt(QStringLiteral("Try create return ") + QString::number(rows.size()), 2,
                             logCategoryInfo());
    const bool exists = databaseListed(mc, msSql, name, &ok);
    // If CREATE fails because another program made the database meanwhile, the lookup still yields
    // true.
    return ok ? exists : created;
}
