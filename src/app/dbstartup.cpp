/*
 * Reads the connection settings and takes the program from an unconnected state to an open
 * database with its schema routine run. A clear-text password has to be moved before the settings
 * are read, because reading looks only at the scrambled key. The connection goes through the one
 * DBConnector instance, opened first for the server alone and then for the database; a failed open
 * or upgrade ends the run with its own result.
 */
#include "app/dbstartup.h"

#include "base/debuglog.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "db/databasecreate.h"
#include "db/dbconnector.h"
#include "db/schemamssql.h"
#include "db/schemamysql.h"

#include <QSettings>

bool movePlainDatabasePassword()
{
    QSettings *s = settingsStore();
    const QString plainKey = QStringLiteral("DB/Values/pass");
    if (!s->contains(plainKey))
        return false;
    const QString plain = s->value(plainKey).toString();
    s->remove(plainKey);
    // Replaces a scrambled password stored earlier: the clear-text one wins, even when it is
    // empty.
    s->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(plain));
    syncSettingsStore();
    writeDebugLogByType(QStringLiteral("Database password moved into its scrambled key"), 1);
    return true;
}

DbSettings DbSettings::fromSettings()
{
    QSettings *s = settingsStore();
    DbSettings d;
    d.type = s->value(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL")).toString();
    d.host = s->value(QStringLiteral("DB/Values/host")).toString();
    // 3306 stands in only for a missing key; a stored text that is not a number gives 0.
    d.port = s->value(QStringLiteral("DB/Values/port"), 3306).toInt();
    d.name = s->value(QStringLiteral("DB/Values/name")).toString();
    d.user = s->value(QStringLiteral("DB/Values/user")).toString();
    d.password = unscrambleText(s->value(QStringLiteral("DB/Values/pass_save")).toString());
    d.odbcDriver
        = s->value(QStringLiteral("DB/Values/odbcDriver"), QStringLiteral("SQL SERVER")).toString();
    return d;
}

DbStartupResult connectAndUpgradeDatabase(const DbSettings &settings)
{
    DBConnector *connector = DBConnector::instance();
    writeDebugLogByType(QStringLiteral("Try to connect to db..."), 2);
    connector->setType(settings.type);
    connector->setOdbcDriverName(settings.odbcDriver);
    // The last argument asks for the server only, since the named database may not exist yet.
    if (!connector->open(settings.host, settings.port, settings.name, settings.user,
                         settings.password, true)) {
        // The password stays out of these lines.
        writeDebugLogByType(settings.type, 1);
        writeDebugLogByType(settings.host, 1);
        writeDebugLogByType(QString::number(settings.port), 1);
        writeDebugLogByType(settings.name, 1);
        writeDebugLogByType(settings.user, 1);
        writeDebugLogByType(QStringLiteral("DB driver connection error"), 1);
        return DbStartupResult::ServerUnreachable;
    }
    qCDebug(logCategoryInfo) << "Connect to SQL server - OK";
    writeDebugLogByType(QStringLiteral("Connect to SQL server - OK"), 2);

    // Whether this worked shows in the next open, which needs the database itself.
    ensureDatabaseExists();

    writeDebugLogByType(QStringLiteral("Start to update DB version"), 2);
    if (!connector->open(settings.host, settings.port, settings.name, settings.user,
                         settings.password, false)) {
        qCDebug(logCategoryInfo).noquote() << "Error connect to DB" << settings.name;
        return DbStartupResult::DatabaseUnopened;
    }
    // Kind 0 runs the MySQL routine and kind 1 the MS SQL one; with another kind neither runs and
    // the result is Ready.
    bool upgraded = true;
    if (connector->getKind() == 0)
        upgraded = updateDbVersionMySql();
    else if (connector->getKind() == 1)
        upgraded = updateDbVersionMsSql();
    return upgraded ? DbStartupResult::Ready : DbStartupResult::UpgradeFailed;
}
