#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Credentials of a private MariaDB server started by scripts/mariadb.sh.
struct ServerCredentials
{
    QString dir;
    QString user;
    QString password;
    QString socket;
    int port = 0;
    bool valid = false;

    static ServerCredentials read(const QString &dir);
    // The server that CTest starts for the whole run (VELTONIMAR_TEST_DB_DIR).
    static ServerCredentials shared();
};

// A database of its own on the shared test server, named after the test and the
// process id so that tests run in parallel; dropped again at the end.
class TestDatabase
{
public:
    explicit TestDatabase(const QString &testName,
                          const ServerCredentials &server = ServerCredentials::shared());
    ~TestDatabase();

    bool isValid() const { return m_server.valid && m_admin.isOpen(); }
    QString name() const { return m_name; }
    const ServerCredentials &server() const { return m_server; }

    // Gives the connector the MySQL kind and opens the pool "default" on this database
    // (or on the server alone), as the start-up does.
    bool openConnector(bool serverOnly = false) const;

    // Statements on a connection of the test's own, outside the program's pool.
    QList<QVariantMap> adminQuery(const QString &sql, const QVariantList &bound = {}) const;
    bool adminExec(const QString &sql, const QVariantList &bound = {}) const;
    QString lastAdminError() const { return m_lastError; }
    // The current value an object stores under a parameter's short name, as text; "<none>"
    // when it stores none.
    QString storedOption(int objectId, const QString &shortName) const;
    // Opens the test's own connection again, after its server was restarted.
    bool reopenAdmin();

    // Creates the database (it is not created by the constructor: the program may
    // have to do it itself).
    bool create() const;
    void drop() const;

private:
    ServerCredentials m_server;
    QString m_name;
    QString m_connectionName;
    QSqlDatabase m_admin;
    mutable QString m_lastError;
};

// A MariaDB server of a test's own, for tests that stop and start it.
class PrivateServer
{
public:
    explicit PrivateServer(const QString &dir);
    ~PrivateServer();
    bool start();
    bool stop();
    ServerCredentials credentials() const { return ServerCredentials::read(m_dir); }

private:
    bool run(const QString &command);
    QString m_dir;
};

// QSKIP-free guard: fails the test when the shared server is not there.
#define REQUIRE_TEST_SERVER()                                                                      \
    QVERIFY2(ServerCredentials::shared().valid,                                                    \
             "the test database server is not running (VELTONIMAR_TEST_DB_DIR)")
