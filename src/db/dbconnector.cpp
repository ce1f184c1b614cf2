/*
 * Keeps the connection settings and database kind in one shared object and turns them into a pool
 * configuration or an ODBC connection string. The kind must be set through setType before open,
 * because open builds the configuration from it and then borrows a connection to test the pool.
 * The quoting functions at the end make names and values fit for SQL or ODBC text.
 */
#include "db/dbconnector.h"

#include "base/debuglog.h"
#include "db/managedconnection.h"
#include "db/zrwdbconnection.h"
#include "db/zrwdbconnectionmanager.h"

#include <QTextCodec>
#include <QVariantMap>

DBConnector *DBConnector::instance()
{
    static DBConnector connector;
    return &connector;
}

DBConnector::~DBConnector()
{
    qCDebug(logCategoryWarning) << "Destroy ~DBConnector()";
}

void DBConnector::setType(const QString &typeName)
{
    // The empty string lets the kind's default codec apply; the name filled in is dropped.
    QString codec;
    setType(typeName, codec);
}

void DBConnector::setType(const QString &typeName, QString &codecName)
{
    // Case is ignored, so "MySQL" gives kind 0. An unknown type leaves the kind unchanged and
    // supplies no default codec.
    const QString type = typeName.toLower();
    QString defaultCodec;
    if (type == QLatin1String("mysql")) {
        m_kind = 0;
        defaultCodec = QStringLiteral("UTF-8");
    } else if (type == QLatin1String("mssql")) {
        m_kind = 1;
        defaultCodec = QStringLiteral("UTF-16");
    }
    // A codec named by the caller wins; an empty one is filled in and so reported back through the
    // reference.
    if (!defaultCodec.isEmpty() && codecName.isEmpty())
        codecName = defaultCodec;
#ifdef Q_OS_WIN
    QTextCodec::setCodecForLocale(QTextCodec::codecForName(codecName.toLatin1()));
#else
    // On Linux the locale codec also encodes file names and process arguments: UTF-16
    // there would break every path, so the locale codec stays UTF-8 for both kinds.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
}

// The size of 1 matches the single group of keys numbered "database/1/".
QVariantMap DBConnector::poolConfig(const QString &host, int port, const QString &name,
                                    const QString &user, const QString &password,
                                    bool serverOnly) const
{
    QVariantMap config;
    config.insert(QStringLiteral("database/size"), 1);
    config.insert(QStringLiteral("database/1/ident"), QStringLiteral("default"));
    config.insert(QStringLiteral("database/1/host"), host);
    // Without a name the connection reaches the server alone, which works even before the database
    // exists.
    config.insert(QStringLiteral("database/1/name"), serverOnly ? QString() : name);
    config.insert(QStringLiteral("database/1/user"), user);
    config.insert(QStringLiteral("database/1/password"), password);
    config.insert(QStringLiteral("database/1/port"), port);
    config.insert(QStringLiteral("database/1/max_count"), 16);
    config.insert(QStringLiteral("database/1/driver"),
                  m_kind == 1 ? QStringLiteral("QODBC3") : QStringLiteral("QMYSQL"));
    return config;
}

bool DBConnector::open(const QString &host, int port, const QString &name, const QString &user,
                       const QString &password, bool serverOnly)
{
    // The name is kept even for a server-only open, since ensureDatabaseExists reads it from here
    // to know what to look for. The password goes into the pool configuration but into no member.
    m_name = name;
    m_host = host;
    m_port = port;
    m_user = user;
    DB::ZrwDbConnectionManager::init(poolConfig(host, port, name, user, password, serverOnly));
    ManagedConnection test(QStringLiteral("default"));
    if (!test.connection) {
        setConnected(false);
        return false;
    }
    return test.connection->isOpen();
}

bool DBConnector::checkConnection()
{
    // Stays false when the pool gives no connection, so that case counts as no answer too.
    bool answers = false;
    {
        ManagedConnection mc(QStringLiteral("default"));
        answers = mc.connection && mc.connection->ping();
    }
    setConnected(answers);
    return answers;
}

QString DBConnector::getDescription() const
{
    QString text = m_kind == 0 ? QStringLiteral("Тип базы данных: MySQL\n")
                               : QStringLiteral("Тип базы данных: MSSQL\n");
    text += QStringLiteral("Адрес хоста: ") + m_host + QStringLiteral("; Порт: ")
        + QString::number(m_port) + QStringLiteral("; Пользователь: ") + m_user
        + QStringLiteral("\n");
    text += QStringLiteral("Имя базы данных: ") + m_name;
    return text;
}

// Host "srv" with port 1433 becomes Server={srv,1433} when portInServer is set, otherwise
// Server={srv};Port=1433.
QString DBConnector::odbcConnectionString(const QString &host, int port, const QString &database,
                                          bool portInServer) const
{
    const QString driver = quoteOdbcValue(m_odbcDriver);
    if (portInServer) {
        // One arg call with several strings fills the places in a single pass, so a "%2" inside a
        // value is not replaced in turn.
        return QStringLiteral("DRIVER=%1;Server=%2;DATABASE=%3;Trusted_Connection=no;"
                              "CharacterSet => UTF-8-general-CI;")
            .arg(driver, quoteOdbcValue(host + QLatin1Char(',') + QString::number(port)),
                 quoteOdbcValue(database));
    }
    return QStringLiteral("DRIVER=%1;Server=%2;Port=%3;DATABASE=%4;Trusted_Connection=no;"
                          "CharacterSet => UTF-8-general-CI;")
        .arg(driver, quoteOdbcValue(host), QString::number(port), quoteOdbcValue(database));
}

QString quoteMySqlIdentifier(const QString &name)
{
    QString inner = name;
    // Doubling keeps a backtick inside the name from ending the identifier: a`b becomes `a``b`.
    inner.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + inner + QLatin1Char('`');
}

QString quoteMsSqlIdentifier(const QString &name)
{
    QString inner = name;
    // Only the closing bracket ends the identifier, so an opening one stays single: a[b]c becomes
    // [a[b]]c].
    inner.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString quoteOdbcValue(const QString &value)
{
    QString inner = value;
    // Inside braces a semicolon is plain text, so only "}" needs doubling: a;b}c becomes {a;b}}c}.
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}
