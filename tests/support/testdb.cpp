/*
 * Reads a test server's credentials from its folder and gives a test a database of its own on that
 * server. TestDatabase works through a named admin connection, apart from the pool that
 * openConnector opens through DBConnector. Its constructor clears a leftover database of the same
 * name, create makes a new one, and the destructor drops it. A failed admin statement leaves its
 * text as the last error, which a later success does not clear. PrivateServer controls a server by
 * running a script on its folder.
 */
#include "testdb.h"

#include "db/dbconnector.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <atomic>

ServerCredentials ServerCredentials::read(const QString &dir)
{
    ServerCredentials c;
    c.dir = dir;
    QFile f(dir + QStringLiteral("/credentials"));
    if (!f.open(QIODevice::ReadOnly))
        return c;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Only the first '=' separates, so a value may hold more of them: "password=a=b" gives the
        // password "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("user"))
            c.user = value;
        else if (key == QLatin1String("password"))
            c.password = value;
        else if (key == QLatin1String("port"))
            c.port = value.toInt();
        else if (key == QLatin1String("socket"))
            c.socket = value;
    }
    // An empty password is accepted. A port that is not a number becomes 0 in toInt and so leaves
    // the credentials invalid.
    c.valid = !c.user.isEmpty() && c.port > 0;
    return c;
}

ServerCredentials ServerCredentials::shared()
{
    return read(qEnvironmentVariable("VELTONIMAR_TEST_DB_DIR"));
}

namespace {
// Keeps connection names distinct within the process, since Qt replaces an existing connection
// when another is added under its name.
std::atomic<int> adminSerial {0};
}

TestDatabase::TestDatabase(const QString &testName, const ServerCredentials &server)
    : m_server(server)
{
    m_name = QStringLiteral("tst_%1_%2").arg(testName).arg(QCoreApplication::applicationPid());
    m_connectionName = QStringLiteral("testadmin_%1").arg(adminSerial++);
    if (!m_server.valid)
        return;
    m_admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
    m_admin.setHostName(QStringLiteral("127.0.0.1"));
    m_admin.setPort(m_server.port);
    m_admin.setUserName(m_server.user);
    m_admin.setPassword(m_server.password);
    if (!m_admin.open())
        m_lastError = m_admin.lastError().text();
    // Process ids are reused, so a run that died may have left a database of this very name.
    drop();
}

TestDatabase::~TestDatabase()
{
    if (m_admin.isOpen())
        drop();
    m_admin.close();
    // Qt wants no copy of a connection left when its name is removed, so the member lets go of it
    // first; otherwise Qt warns that the connection is still in use.
    m_admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool TestDatabase::reopenAdmin()
{
    m_admin.close();
    if (m_admin.open())
        return true;
    m_lastError = m_admin.lastError().text();
    return false;
}

bool TestDatabase::create() const
{
    return adminExec(QStringLiteral("CREATE DATABASE `%1`").arg(m_name));
}

void TestDatabase::drop() const
{
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
}

QList<QVariantMap> TestDatabase::adminQuery(const QString &sql, const QVariantList &bound) const
{
    QList<QVariantMap> rows;
    QSqlQuery q(m_admin);
    q.prepare(sql);
    for (int i = 0; i < bound.size(); ++i)
        q.bindValue(i, bound.at(i));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        // Values are keyed by column name, so of two columns with the same name only the later one
        // survives; an alias in the SQL keeps both.
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        rows << row;
    }
    return rows;
}

QString TestDatabase::storedOption(int objectId, const QString &shortName) const
{
    const QList<QVariantMap> rows
        = adminQuery(QStringLiteral("SELECT o.newValue FROM `%1`.actualoptions a "
                                    "JOIN `%1`.options o ON o.id = a.curID "
                                    "JOIN `%1`.optionsname n ON n.id = a.optionID "
                                    "WHERE a.objectID = ? AND n.shortName = ?")
                         .arg(m_name),
                     {objectId, shortName});
    return rows.size() == 1 ? rows.first().value("newValue").toString() : QStringLiteral("<none>");
}

bool TestDatabase::adminExec(const QString &sql, const QVariantList &bound) const
{
    QSqlQuery q(m_admin);
    // Plain (not prepared) execution: fixtures use statements such as USE and
    // CREATE TRIGGER that the server may refuse to prepare.
    bool ok;
    if (bound.isEmpty()) {
        ok = q.exec(sql);
    } else {
        q.prepare(sql);
        for (int i = 0; i < bound.size(); ++i)
            q.bindValue(i, bound.at(i));
        ok = q.exec();
    }
    if (!ok)
        m_lastError = q.lastError().text();
    return ok;
}

bool TestDatabase::openConnector(bool serverOnly) const
{
    DBConnector::instance()->setType(QStringLiteral("MySQL"));
    return DBConnector::instance()->open(QStringLiteral("127.0.0.1"), m_server.port, m_name,
                                         m_server.user, m_server.password, serverOnly);
}

PrivateServer::PrivateServer(const QString &dir) : m_dir(dir) { }

PrivateServer::~PrivateServer()
{
    // This runs even if the test has stopped the server itself, so the script can get "stop" twice
    // in a row.
    stop();
}

bool PrivateServer::run(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(VELTONIMAR_SOURCE_DIR "/scripts/mariadb.sh"), {command, m_dir});
    // A script that cannot start, runs over two minutes, crashes or returns non-zero counts as
    // failed. After a timeout, the QProcess destructor kills it.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PrivateServer::start()
{
    return run(QStringLiteral("start"));
}

bool PrivateServer::stop()
{
    return run(QStringLiteral("stop"));
}
