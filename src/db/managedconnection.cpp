/*
 * Borrows a connection from the pool registered for an identifier, forwards statements to it and
 * hands it back on destruction. The constructor leaves connection null when there is no pool or
 * the pool gives none, and the methods that use it test for that first. Success is read from the
 * connection after a statement, so the failure queries have to be asked before another statement
 * runs on it.
 */
#include "db/managedconnection.h"

#include "base/debuglog.h"
#include "db/zrwdbconnection.h"
#include "db/zrwdbconnectionmanager.h"

ManagedConnection::ManagedConnection(const QString &ident) : m_ident(ident)
{
    m_pool = DB::ZrwDbConnectionManager::instance(ident);
    if (m_pool)
        connection = m_pool->getConnection();
    if (!connection) {
        const QString text = QStringLiteral("Cann't get connection for db: %1").arg(ident);
        qCDebug(logCategoryCritical).noquote() << "Error SQL " << text;
        writeDbLog(QStringLiteral("Error SQL ") + text);
    }
}

ManagedConnection::~ManagedConnection()
{
    if (!connection)
        return;
    // A count of 1 means no other holder is left, so an inner holder ending inside an outer
    // transaction leaves it open. The rollback must precede the release, or the open transaction
    // would go back with the connection.
    if (connection->useCount() == 1 && !connection->isRetired() && connection->countBegins() > 0) {
        qCDebug(logCategoryCritical).noquote()
            << "Error SQL "
            << QStringLiteral("~ManagedConnection(): После осовобождения всех ссылок, подключение "
                              "в состоянии транзакции [countBegins: %1]. Делаю Rollback.")
                   .arg(connection->countBegins());
        connection->rollback();
    }
    // The pool that handed the connection out takes it back, even when a later
    // configuration has replaced it in the registry meanwhile.
    m_pool->releaseConnection(connection);
}

QList<QVariantMap> ManagedConnection::query(const QString &sql, const QVariantList &bound)
{
    if (!connection)
        return {};
    return connection->query(sql, bound);
}

QVariantMap ManagedConnection::queryRow(const QString &sql, const QVariantList &bound)
{
    if (!connection)
        return {};
    return connection->queryRow(sql, bound);
}

bool ManagedConnection::run(const QString &sql, const QVariantList &bound)
{
    // The rows are dropped; a statement that yields none still counts as success.
    query(sql, bound);
    return !lastQueryFailed();
}

bool ManagedConnection::runKept(const QString &sql, const QVariantList &bound)
{
    return connection && connection->runKept(sql, bound);
}

bool ManagedConnection::lastQueryFailed() const
{
    return connection ? connection->lastQueryFailed() : true;
}

bool ManagedConnection::lastFailureLostServer() const
{
    return !connection || !connection->isOpen()
        || DB::ZrwDbConnection::isLostServerError(connection->lastError());
}

bool ManagedConnection::inTransaction(const std::function<bool()> &work)
{
    if (!connection)
        return false;
    connection->transaction();
    const bool done = work();
    if (!done || connection->transactionFailed()) {
        connection->rollback();
        return false;
    }
    // A commit the server refuses gives false as well.
    return connection->commit();
}
