/*
 * Routes schema statements to an installed runner or else to a pooled connection, keeping that
 * connection's outcome per thread after it is released.
 */
#include "db/sqlrunner.h"

#include "db/managedconnection.h"

#include <atomic>

namespace {
// Per thread, like the connection whose outcome it keeps.
thread_local bool managedLastFailed = false;
std::atomic<ISqlRunner *> installedRunner {nullptr};
} // namespace

QList<QVariantMap> ManagedSqlRunner::query(const QString &sql, const QVariantList &bound)
{
    ManagedConnection mc(QStringLiteral("default"));
    QList<QVariantMap> rows = mc.query(sql, bound);
    // Saved while mc still exists; lastQueryFailed() has no connection to ask.
    managedLastFailed = mc.lastQueryFailed();
    return rows;
}

bool ManagedSqlRunner::lastQueryFailed() const
{
    return managedLastFailed;
}

ISqlRunner *schemaSqlRunner()
{
    static ManagedSqlRunner managed;
    // One load, so the tested and returned pointers agree during a concurrent install.
    ISqlRunner *runner = installedRunner.load();
    return runner ? runner : &managed;
}

void setSchemaSqlRunner(ISqlRunner *runner)
{
    // Callers may still hold the previous runner, so it must outlive their use.
    installedRunner.store(runner);
}
