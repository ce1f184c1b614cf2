#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace DB {
class ZrwDbConnection;
class ZrwDbConnectionManager;
} // namespace DB

// Scoped holder of a pooled connection for the calling thread. Holders nest: further
// holders of the same thread share the connection. At its end the last holder of the
// thread rolls back a transaction left open and gives the connection back.
//
// The statement helpers below run on the held connection; a holder without a
// connection runs nothing, returns empty results and reports the statement as failed.
class ManagedConnection
{
public:
    explicit ManagedConnection(const QString &ident = QStringLiteral("default"));
    ~ManagedConnection();
    ManagedConnection(const ManagedConnection &) = delete;
    ManagedConnection &operator=(const ManagedConnection &) = delete;

    DB::ZrwDbConnection *connection = nullptr;

    bool isValid() const { return connection != nullptr; }

    QList<QVariantMap> query(const QString &sql, const QVariantList &bound = {});
    QVariantMap queryRow(const QString &sql, const QVariantList &bound = {});
    // Runs a statement and tells whether it succeeded.
    bool run(const QString &sql, const QVariantList &bound = {});
    // The same through the statement the connection keeps prepared for this text (see
    // ZrwDbConnection::runKept): for a statement run again and again.
    bool runKept(const QString &sql, const QVariantList &bound);
    bool lastQueryFailed() const;
    // Whether the last failure says the server is out of reach (also without a connection),
    // as opposed to a statement the server refused: worth trying again later.
    bool lastFailureLostServer() const;

    // Runs the work inside one transaction of the held connection; every holder the work
    // makes on this thread shares it. Committed when the work returns true and none of its
    // statements failed, else rolled back. True when committed; without a connection the
    // work does not run.
    bool inTransaction(const std::function<bool()> &work);

private:
    QString m_ident;
    DB::ZrwDbConnectionManager *m_pool = nullptr;
};
