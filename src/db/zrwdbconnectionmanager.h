#pragma once

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>

namespace DB {

class ZrwDbConnection;

// A named pool of connections in a process-wide registry. A thread takes a connection
// and keeps it bound to itself until its last holder gives it back; further requests of
// the same thread meanwhile get the same connection.
class ZrwDbConnectionManager
{
public:
    virtual ~ZrwDbConnectionManager();

    static void init(const QVariantMap &config);
    static ZrwDbConnectionManager *instance(const char *ident);
    static ZrwDbConnectionManager *instance(const QString &ident);

    ZrwDbConnection *getConnection();
    void releaseConnection(ZrwDbConnection *connection);
    void removeConnection(ZrwDbConnection *connection);

    QString ident() const { return m_ident; }
    int connectionCount() const;
    bool isReplaced() const { return m_replaced; }

    // Attempts and pause of getConnection (16 and 2000 ms); tests shorten them.
    static void setAttempts(int attempts, int pauseMs);

private:
    ZrwDbConnectionManager(const QString &ident, const QString &driver, const QString &host,
                           const QString &databaseName, const QString &user,
                           const QString &password, int port, int maxCount);
    void retire();
    QString uniqueConnectionName();

    QList<ZrwDbConnection *> m_connections;
    QString m_ident;
    QString m_driver;
    QString m_host;
    QString m_databaseName;
    QString m_user;
    QString m_password;
    int m_port;
    int m_maxCount;
    int m_count = 0;
    bool m_replaced = false;
    mutable QRecursiveMutex m_mutex;
};

} // namespace DB
