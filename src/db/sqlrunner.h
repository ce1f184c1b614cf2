#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The narrow path through which a routine that only sends statements and reads rows
// (the schema routine of a server kind, for one) reaches the database, so that it can
// be driven and checked without a server.
class ISqlRunner
{
public:
    virtual ~ISqlRunner() = default;
    // Runs one statement with its bound values; a statement that fails gives no rows.
    virtual QList<QVariantMap> query(const QString &sql, const QVariantList &bound = {}) = 0;
    // Whether the latest query() of the calling thread failed.
    virtual bool lastQueryFailed() const = 0;
};

// Runs every statement on a connection of the pool "default" held for that statement
// alone; without a connection the statement counts as failed.
class ManagedSqlRunner : public ISqlRunner
{
public:
    QList<QVariantMap> query(const QString &sql, const QVariantList &bound = {}) override;
    bool lastQueryFailed() const override;
};

// The runner of the schema routines: the pool runner unless one was installed.
ISqlRunner *schemaSqlRunner();
// Installs a runner (not owned); null restores the pool runner.
void setSchemaSqlRunner(ISqlRunner *runner);
