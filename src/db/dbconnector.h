#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// The one database connector: knows the database kind (0 MySQL, 1 Microsoft SQL Server),
// which picks the SQL dialect of every statement, configures the pool "default" and
// proves that a connection can be opened. Its thread is never started.
class DBConnector : public QThread
{
public:
    static DBConnector *instance();
    ~DBConnector() override;

    void setType(const QString &typeName, QString &codecName);
    void setType(const QString &typeName);
    int getKind() const { return m_kind; }

    bool open(const QString &host, int port, const QString &name, const QString &user,
              const QString &password, bool serverOnly);

    QString getDbName() const { return m_name; }
    QString getHost() const { return m_host; }
    int getPort() const { return m_port; }
    QString getUser() const { return m_user; }

    bool isConnected() const { return m_connected.load(); }
    void setConnected(bool connected) { m_connected.store(connected); }
    // Asks the server now through a pooled connection of "default" (ZrwDbConnection::ping)
    // and keeps the answer as the connected flag, which otherwise changes only when a
    // connection is opened and so would not see a server that went away or came back.
    bool checkConnection();

    QString getDescription() const;
    void stop() { }

    // Name of the ODBC driver through which a Microsoft SQL Server is reached
    // ("SQL SERVER" on Windows; a FreeTDS entry on Linux).
    void setOdbcDriverName(const QString &name) { m_odbcDriver = name; }
    QString odbcDriverName() const { return m_odbcDriver; }

    // The ODBC connection string; with portInServer the port follows the host after a
    // comma (the "-msc" form). Host and database are brace-quoted, so no value can add
    // attributes of its own to the string.
    QString odbcConnectionString(const QString &host, int port, const QString &database,
                                 bool portInServer) const;

    // The pool configuration that open() hands to the pool.
    QVariantMap poolConfig(const QString &host, int port, const QString &name, const QString &user,
                           const QString &password, bool serverOnly) const;

private:
    DBConnector() = default;

    std::atomic<int> m_kind {0};
    QString m_name;
    QString m_host;
    int m_port = 0;
    QString m_user;
    QString m_odbcDriver = QStringLiteral("SQL SERVER");
    std::atomic<bool> m_connected {false};
};

// Identifier quoting of the two dialects, for database names given by the operator.
QString quoteMySqlIdentifier(const QString &name);
QString quoteMsSqlIdentifier(const QString &name);
// An ODBC attribute value in braces, closing braces doubled.
QString quoteOdbcValue(const QString &value);
