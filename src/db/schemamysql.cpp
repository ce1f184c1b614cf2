/*
 * Creates and upgrades the program's MySQL schema, keeping the schema version as "v" plus a number
 * in the comment of table objects. A run makes the configured database current, reads that
 * version, passes a working copy of it through an ordered list of steps, and stores the result
 * once after the last step. MySQL commits each CREATE or ALTER at once, so a stopped run can't be
 * undone as a whole; instead the steps tolerate work that is already there and are repeated at the
 * next start. The lookups report through an ok flag whether they ran, so callers can tell a
 * missing object from a failed query.
 */
#include "db/schemamysql.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "db/dbconnector.h"
#include "db/managedconnection.h"
#include "db/schemalog.h"
#include "db/zrwdbconnection.h"

#include <QMap>

namespace {

// Serves as the bound schema name in the information_schema lookups, which cover every database of
// the server: without it a table or index of the same name in another database would count as
// ours.
QString configuredDbName()
{
    return DBConnector::instance()->getDbName();
}

// Runs a lookup on the held connection; *ok tells whether it ran.
QList<QVariantMap> lookup(ManagedConnection &mc, const QString &sql, const QVariantList &bound,
                          bool *ok)
{
    // Without a usable connection the result is an empty list with *ok false. An empty list alone
    // therefore never proves that something is missing; a caller that acts on absence has to check
    // the flag first.
    if (!mc.isValid()) {
        if (ok)
            *ok = false;
        return {};
    }
    QList<QVariantMap> rows = mc.query(sql, bound);
    if (ok)
        *ok = !mc.lastQueryFailed();
    return rows;
}

// Creates dt_index with the given statement unless the table has it already.
bool ensureDtIndex(const QString &table, const QString &statement)
{
    // MySQL's CREATE INDEX fails when the name is taken, so the lookup comes first. A failed
    // lookup also returns false but leaves ok false, and then nothing is created. The name
    // dt_index can serve several tables because index names are local to a table.
    bool ok = false;
    if (dtIndexExistsMySql(table, &ok))
        return true;
    return ok && runSchemaStatement(statement);
}

// The %1 takes the schema version, so a new table carries its version from the moment it exists.
// An objects table that is already there keeps its old comment, because IF NOT EXISTS skips the
// whole statement.
const char *const objectsTableSql
    = "CREATE TABLE IF NOT EXISTS objects (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
      "objectType char(20) NOT NULL,objectSubType char(30) DEFAULT NULL,deleted tinyint(1) NOT "
      "NULL DEFAULT 0,PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8 COMMENT='v%1'";

const char *const optionsNameTableSql
    = "CREATE TABLE IF NOT EXISTS optionsname (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
      "shortName char(100) NOT NULL,caption varchar(200) NOT NULL,unit char(10) DEFAULT NULL,"
      "PRIMARY KEY (id),UNIQUE KEY shortName (shortName)) ENGINE=InnoDB DEFAULT CHARSET=utf8";

// The unique key on objectID, optionID and id can't reject a repeated option, since id alone is
// unique already. One object can thus have many rows for one option, and the key serves to find
// them. Both foreign keys need objects and optionsname to exist first.
const char *const optionsTableSql
    = "CREATE TABLE IF NOT EXISTS options (id int(10) unsigned NOT NULL AUTO_INCREMENT,dt "
      "datetime NOT NULL,objectID smallint(5) unsigned NOT NULL,optionID smallint(5) unsigned "
      "NOT NULL,newValue varchar(1000) NOT NULL,PRIMARY KEY (id),UNIQUE KEY BP_bID_pID_ID "
      "(objectID,optionID,id) USING BTREE,KEY FK_BP_optionsname (optionID),CONSTRAINT "
      "FK_BP_Objects FOREIGN KEY (objectID) REFERENCES objects (id),CONSTRAINT "
      "FK_BP_optionsname FOREIGN KEY (optionID) REFERENCES optionsname (id)) ENGINE=InnoDB "
      "DEFAULT CHARSET=utf8";

// The unique key on objectID and optionID allows one row per pair, and the insert trigger on
// options depends on it to replace curID instead of adding a second row. As curID references
// options, a row of options that is pointed to here can't be deleted.
const char *const actualOptionsTableSql
    = "CREATE TABLE IF NOT EXISTS actualoptions (objectID smallint(5) unsigned NOT NULL,"
      "optionID smallint(5) unsigned NOT NULL,curID int(10) unsigned NOT NULL,UNIQUE KEY "
      "ABP_bID_pID (objectID,optionID),KEY FK_ABP_optionsName (optionID),KEY "
      "FK_ABP_BoardOptions (curID),CONSTRAINT FK_ABP_BoardOptions FOREIGN KEY (curID) "
      "REFERENCES options (id),CONSTRAINT FK_ABP_Objects FOREIGN KEY (objectID) REFERENCES "
      "objects (id),CONSTRAINT FK_ABP_optionsname FOREIGN KEY (optionID) REFERENCES "
      "optionsname (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8";

// For example, an options row with id 57 for object 3 and option 8 adds (3, 8, 57) to
// actualoptions; a later row with id 60 for the same pair hits the unique key and only changes
// curID to 60. Code that inserts into options must not write actualoptions as well.
const char *const optionsTriggerSql
    = "CREATE TRIGGER InsertOptionsTrigger AFTER INSERT ON options FOR EACH ROW INSERT INTO "
      "actualoptions(objectID, optionID, curID) VALUES(NEW.objectID, NEW.optionID, NEW.id) ON "
      "DUPLICATE KEY UPDATE curID=NEW.id;";

const char *const channelValuesTableSql
    = "CREATE TABLE IF NOT EXISTS channelvalues (objectID smallint(5) unsigned NOT NULL,id "
      "int(10) unsigned NOT NULL,dt datetime NOT NULL,newValue smallint(6) NOT NULL,PRIMARY KEY "
      "(objectID,id),CONSTRAINT FK_CV_Channels FOREIGN KEY (objectID) REFERENCES objects (id)) "
      "ENGINE=InnoDB DEFAULT CHARSET=latin1";
const char *const channelValuesIndexSql = "CREATE INDEX dt_index ON channelvalues(dt);";

const char *const messagesTableSql
    = "CREATE TABLE IF NOT EXISTS messages (id smallint(5) unsigned NOT NULL AUTO_INCREMENT,"
      "messageText TEXT NOT NULL,PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8";

const char *const lightScheduleDaysTableSql
    = "CREATE TABLE IF NOT EXISTS light_schedule_days (id int(10) unsigned NOT NULL "
      "AUTO_INCREMENT,dayID int(10) unsigned NOT NULL,offsetMin int(10) unsigned NOT NULL,power "
      "int(10) unsigned NOT NULL,PRIMARY KEY (id),INDEX dayID(dayID)) ENGINE=InnoDB DEFAULT "
      "CHARSET=utf8";

const char *const lightScheduleTableSql
    = "CREATE TABLE IF NOT EXISTS light_schedule (id int(10) unsigned NOT NULL AUTO_INCREMENT,"
      "scheduleID int(10) unsigned NOT NULL,dayIndex int(10) unsigned NOT NULL,dayScheduleID "
      "int(10) unsigned NOT NULL,PRIMARY KEY (id),INDEX dayID(scheduleID)) ENGINE=InnoDB "
      "DEFAULT CHARSET=utf8";

const char *const objectsConnectorTableSql
    = "CREATE TABLE IF NOT EXISTS `objects_connector` (`parentID` INT(11) NOT NULL,`childID` "
      "INT(11) NOT NULL,`idx` INT(11) NOT NULL,PRIMARY KEY (`parentID`, `childID`))ENGINE=InnoDB "
      "DEFAULT CHARSET=utf8";

// The ascii_bin column takes ASCII text only, so binary content has to be encoded as text before
// it is stored. MEDIUMTEXT limits one row to just under 16 MiB.
const char *const filesTableSql
    = "CREATE TABLE IF NOT EXISTS `files` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
      "`bytes` MEDIUMTEXT NOT NULL COLLATE 'ascii_bin',PRIMARY KEY (`id`))ENGINE=InnoDB DEFAULT "
      "COLLATE='ascii_bin';";

const char *const sessionsTableSql
    = "CREATE TABLE IF NOT EXISTS `sessions` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
      "`userID` SMALLINT(5) UNSIGNED NOT NULL DEFAULT '0',`connectDT` DATETIME NOT NULL,"
      "`disconnectDT` DATETIME NULL DEFAULT NULL,`fromIP` TEXT NOT NULL,PRIMARY KEY (`id`),"
      "INDEX `sessions_objects` (`userID`),CONSTRAINT `sessions_objects` FOREIGN KEY (`userID`) "
      "REFERENCES `objects` (`id`) ) DEFAULT CHARSET=utf8 ENGINE=InnoDB;";

// The foreign key on ackSession accepts NULL, but any other value must be the id of an existing
// sessions row, so sessions has to be created before this table. A mesType outside the ENUM list
// needs a change of the column first.
const char *const eventsLogTableSql
    = "CREATE TABLE IF NOT EXISTS `events_log` (`id` INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,"
      "`objectID` SMALLINT(5) UNSIGNED NOT NULL,`openDT` DATETIME NOT NULL,`closeDT` DATETIME "
      "NULL DEFAULT NULL,`ackDT` DATETIME NULL DEFAULT NULL,`messageID` INT(10) UNSIGNED NOT "
      "NULL,`mesType` ENUM('log','info','warning','error','user_log') NOT NULL,`args` TEXT NOT "
      "NULL,`ackSession` INT(10) UNSIGNED NULL DEFAULT NULL,PRIMARY KEY (`id`),INDEX "
      "`events_log_objects` (`objectID`),INDEX `events_log_session` (`ackSession`),CONSTRAINT "
      "`events_log_objects` FOREIGN KEY (`objectID`) REFERENCES `objects` (`id`),CONSTRAINT "
      "`events_log_session` FOREIGN KEY (`ackSession`) REFERENCES `sessions` (`id`)) DEFAULT "
      "CHARSET=utf8 ENGINE=InnoDB;";

// The open records of events, read at every start, are found through this index without a
// walk over the whole journal: closeDT is NULL for them, and the user actions, which stay
// open for good, are told apart by mesType (the end of the program by its messageID).
const char *const eventsLogOpenIndexSql
    = "CREATE INDEX `events_log_open` ON `events_log` (`closeDT`, `mesType`, `messageID`);";

// This is the table of a new database, with rssi from the start. An upgraded database gets its
// table from logChannelValuesV20Sql and the column rssi from step 21, so a new column has to be
// added both here and in an upgrade step.
const char *const logChannelValuesTableSql
    = "CREATE TABLE IF NOT EXISTS `logchannelvalues` (objectID SMALLINT(5) UNSIGNED NOT NULL,"
      "id INT(10) UNSIGNED NOT NULL,logId INT NOT NULL, dt DATETIME NOT NULL,dtWrite DATETIME "
      "NOT NULL,newValue SMALLINT(6) NOT NULL,rssi SMALLINT(5) NOT NULL,PRIMARY KEY "
      "(`objectID`,`id`),CONSTRAINT `FK_CV_ChannelsLog` FOREIGN KEY (`objectID`) REFERENCES "
      "objects (`id`)) ENGINE=InnoDB DEFAULT CHARSET=utf8;";
const char *const logChannelValuesIndexSql = "CREATE INDEX dt_index ON logchannelvalues(dt);";

const char *const logMessagesTableSql
    = "CREATE TABLE IF NOT EXISTS logmessages (id int(10) unsigned NOT NULL AUTO_INCREMENT, "
      "informer char(3) NOT NULL, mestype char(30) NOT NULL, client char(250) NOT NULL, message "
      "char(250) NOT NULL, dtMessage DATETIME NOT NULL, validate SMALLINT(5), errMess "
      "char(250), PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8;";
const char *const logMessagesIndexSql = "CREATE INDEX dt_index ON logmessages(dtMessage);";

// The short table of an upgrade through version 20. The reference to objects that used
// to stand inside the column definition of objectID is left out: MySQL ignored it, while
// MariaDB turns it into a real foreign key that fails on the type mismatch with
// objects.id. Both servers now give the same table, without a foreign key.
const char *const logChannelValuesV20Sql
    = "CREATE TABLE IF NOT EXISTS logchannelvalues (objectID INT NOT NULL, id INT NOT NULL, "
      "logId INT NOT NULL, dt DATETIME NOT NULL, dtWrite DATETIME NOT NULL ,newValue SMALLINT "
      "NOT NULL, CONSTRAINT PK_ChannelValues_oID_id PRIMARY KEY (objectID, id) )";

const char *const sensorIdStrKey = "channel.sensorIDStr";
const char *const sensorIdKey = "channel.sensorID";
// The caption is not ASCII, so it has to be converted with fromUtf8; fromLatin1, which suits the
// keys and the plain SQL texts, would garble it.
const char *const sensorIdStrCaption = "Текст серийный номер датчика";

// Returns 0 when there is no row. That can't be mistaken for a real key, because AUTO_INCREMENT
// numbers start at 1.
int lastRowId(const QList<QVariantMap> &rows)
{
    return rows.isEmpty() ? 0 : rows.last().value(QStringLiteral("id")).toInt();
}

} // namespace

// Runs one statement without bound values, so whatever varies has to be put into the text
// beforehand. The statements name their tables without a database and thus rely on the USE done by
// createDatabaseMySql().
bool runSchemaStatement(const QString &sql)
{
    ManagedConnection mc(QStringLiteral("default"));
    if (!mc.isValid())
        return false;
    return mc.run(sql);
}

// Makes the configured database current, creating it when it is missing. It has to run before any
// other step, and it returns true only when the USE succeeded and the connector still reports a
// connection.
bool createDatabaseMySql(DBConnector *connector)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QString name = connector->getDbName();
    schemaLogLine(QStringLiteral("Select from Table_Schema"));
    bool ok = false;
    // The result has one row for each table, so the count in the log is the number of tables. An
    // empty list means either a database without tables or no database at all, which the query on
    // SCHEMATA then tells apart.
    const QList<QVariantMap> tables = lookup(
        mc,
        QStringLiteral("SELECT Table_Schema FROM information_schema.Tables WHERE Table_Schema = ?"),
        {name}, &ok);
    if (!connector->isConnected() || !ok)
        return false;
    schemaLogLine(
        QStringLiteral("Select from Table_Schema complete. Count = %1").arg(tables.size()));
    // A database name can't be a bound value in CREATE DATABASE or USE, so it goes into the text
    // as a quoted identifier. The lookups bind the plain name instead, because there it is
    // compared as a string.
    const QString quoted = quoteMySqlIdentifier(name);
    if (tables.isEmpty()) {
        // An empty database exists already more often than not: only a missing one is
        // created. Whether it worked shows in the USE below.
        const QList<QVariantMap> schemata
            = lookup(mc,
                     QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE "
                                    "SCHEMA_NAME = ?"),
                     {name}, &ok);
        if (!ok)
            return false;
        if (schemata.isEmpty())
            mc.run(QStringLiteral("CREATE DATABASE ") + quoted);
    } else {
        connector->setConnected(true);
    }
    if (!mc.run(QStringLiteral("USE ") + quoted))
        return false;
    return connector->isConnected();
}

// Returns 0 for a missing objects table and for a comment that holds no version, and both lead to
// the creation of all tables. For example, "v23" gives 23, while "23", "vabc" and "v-1" give 0. A
// failed query also returns 0, so *ok must be checked before the result is used.
int getDbVersionMySql(DBConnector *connector, bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE "
                                "TABLE_SCHEMA = ? AND TABLE_NAME = 'objects'"),
                 {connector->getDbName()}, ok);
    if (rows.isEmpty())
        return 0;
    const QString comment = rows.first().value(QStringLiteral("TABLE_COMMENT")).toString();
    if (!comment.startsWith(QLatin1Char('v')))
        return 0;
    bool parsed = false;
    const int version = comment.mid(1).toInt(&parsed, 10);
    // A version is never negative: such a comment is no version either.
    return parsed && version >= 0 ? version : 0;
}

// Changes only the table comment and no data or columns. Since objects has to exist, this can't be
// used before createAllTablesMySql() has made the table.
bool setDbVersionMySql(int version)
{
    return runSchemaStatement(QStringLiteral("ALTER TABLE objects COMMENT='v%1'").arg(version));
}

// Looks for any trigger on options and not for one particular name, so a trigger of another name
// also counts as present and keeps InsertOptionsTrigger from being created.
bool optionsTriggerExistsMySql(bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT TRIGGER_NAME FROM INFORMATION_SCHEMA.TRIGGERS WHERE "
                                "EVENT_OBJECT_TABLE = 'options' AND TRIGGER_SCHEMA = ?"),
                 {configuredDbName()}, ok);
    return !rows.isEmpty();
}

bool createOptionsTriggerMySql()
{
    return runSchemaStatement(QString::fromLatin1(optionsTriggerSql));
}

bool dtIndexExistsMySql(const QString &table, bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE "
                                "TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = 'dt_index'"),
                 {configuredDbName(), table}, ok);
    return !rows.isEmpty();
}

// Can be repeated at every start: when the index is there, it costs one lookup and writes no log
// line. False means that the lookup or the creation failed.
bool ensureOpenRecordsIndexMySql()
{
    ManagedConnection mc(QStringLiteral("default"));
    bool ok = false;
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE "
                                "TABLE_SCHEMA = ? AND TABLE_NAME = 'events_log' AND INDEX_NAME = "
                                "'events_log_open'"),
                 {configuredDbName()}, &ok);
    if (!ok)
        return false;
    if (!rows.isEmpty())
        return true;
    writeDbLog(QStringLiteral("Create index events_log_open..."));
    const bool made = runSchemaStatement(QString::fromLatin1(eventsLogOpenIndexSql));
    writeDbLog(made ? QStringLiteral("Create index events_log_open - OK")
                    : QStringLiteral("Create index events_log_open failed"));
    return made;
}

bool columnExistsMySql(const QString &table, const QString &column, bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                "TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                 {configuredDbName(), table, column}, ok);
    return !rows.isEmpty();
}

// Both parts can be repeated: an existing table is left as it is, and the index is added only when
// it is missing. A run that stopped between the two is thus completed by the next call.
bool createLogMessagesTableMySql()
{
    return runSchemaStatement(QString::fromLatin1(logMessagesTableSql))
        && ensureDtIndex(QStringLiteral("logmessages"), QString::fromLatin1(logMessagesIndexSql));
}

// The return value tells whether the table exists, while *ok tells whether all statements ran.
// True together with *ok false is possible: the table is there, but its column informer could not
// be looked up or added. A caller has to check both.
bool checkLogMessagesTableMySql(bool *ok)
{
    ManagedConnection mc(QStringLiteral("default"));
    bool ran = false;
    const QList<QVariantMap> rows
        = lookup(mc,
                 QStringLiteral("SELECT * FROM information_schema.tables WHERE table_schema = ? "
                                "AND table_name = 'logmessages' LIMIT 1"),
                 {configuredDbName()}, &ran);
    if (ok)
        *ok = ran;
    if (!ran || rows.isEmpty())
        return false;
    const bool result = !rows.first().value(QStringLiteral("TABLE_NAME")).toString().isEmpty();
    if (result) {
        const QList<QVariantMap> columns = lookup(
            mc,
            QStringLiteral("SELECT * FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
                           "TABLE_NAME = 'logmessages' AND COLUMN_NAME = 'informer'"),
            {configuredDbName()}, &ran);
        // The column is added only when the lookup ran and found nothing. Being NOT NULL without a
        // default, it holds an empty string in the rows that exist already.
        if (ran && columns.isEmpty())
            ran = runSchemaStatement(
                QStringLiteral("ALTER TABLE logmessages ADD COLUMN informer char(3) NOT NULL "
                               "AFTER id;"));
        if (ok)
            *ok = ran;
    }
    return result;
}

// Works only on version 0 and leaves every other database alone. As version 0 also covers a
// creation that stopped halfway, each table uses IF NOT EXISTS, and the trigger and the indexes
// are looked up before they are created.
bool createAllTablesMySql(int &version)
{
    if (version != 0)
        return true;
    schemaLogLine(QStringLiteral("Update to version 1"));
    const auto run = [](const char *sql) {
        return runSchemaStatement(QString::fromUtf8(sql));
    };
    // The order follows the foreign keys: options needs objects and optionsname, and actualoptions
    // needs all three. The chain of || stops at the first failure, so no later table is tried.
    if (!runSchemaStatement(QString::fromLatin1(objectsTableSql).arg(mySqlSchemaVersion))
        || !run(optionsNameTableSql) || !run(optionsTableSql) || !run(actualOptionsTableSql))
        return false;
    bool ok = false;
    // A trigger that was found skips the creation. Otherwise a failed lookup ends the step, and
    // only a lookup that ran and found nothing leads to the creation.
    if (!optionsTriggerExistsMySql(&ok) && (!ok || !createOptionsTriggerMySql()))
        return false;
    if (!run(channelValuesTableSql)
        || !ensureDtIndex(QStringLiteral("channelvalues"),
                          QString::fromLatin1(channelValuesIndexSql))
        || !run(messagesTableSql) || !run(lightScheduleDaysTableSql) || !run(lightScheduleTableSql)
        || !run(objectsConnectorTableSql) || !run(filesTableSql) || !run(sessionsTableSql)
        || !run(eventsLogTableSql) || !run(logChannelValuesTableSql)
        || !ensureDtIndex(QStringLiteral("logchannelvalues"),
                          QString::fromLatin1(logChannelValuesIndexSql))
        || !createLogMessagesTableMySql())
        return false;
    // The value is 21 and not the current version, so that the steps up to 21 are passed over
    // while 21-1, 22_1 and 23 still run. A new database gets the key channel.sensorIDStr only
    // through step 21-1.
    version = 21;
    return true;
}

// Sets the column newValue to the same type and place that a new options table has, so running it
// again on a changed table alters nothing.
bool updateDbToVersion18MySql(int &version)
{
    if (version >= 18)
        return true;
    schemaLogLine(QStringLiteral("Update to version 18"));
    if (!runSchemaStatement(QStringLiteral("ALTER TABLE `options` CHANGE COLUMN `newValue` "
                                           "`newValue` VARCHAR(1000) NOT NULL AFTER `optionID`;")))
        return false;
    version = 18;
    return true;
}

bool updateDbToVersion19MySql(int &version)
{
    if (version >= 19)
        return true;
    schemaLogLine(QStringLiteral("Update to version 19"));
    if (!ensureDtIndex(QStringLiteral("channelvalues"), QString::fromLatin1(channelValuesIndexSql)))
        return false;
    version = 19;
    return true;
}

bool updateDbToVersion20MySql(int &version)
{
    if (version >= 20)
        return true;
    schemaLogLine(QStringLiteral("Update to version 20"));
    if (!runSchemaStatement(QString::fromLatin1(logChannelValuesV20Sql)))
        return false;
    version = 20;
    return true;
}

// The column is looked up first because a second ADD COLUMN would fail. That matters when an
// earlier run added it but stopped before a version was stored. Rows that exist already get rssi 0
// from the default.
bool updateDbToVersion21MySql(int &version)
{
    if (version > 20)
        return true;
    schemaLogLine(QStringLiteral("Update to version 21"));
    bool ok = false;
    if (!columnExistsMySql(QStringLiteral("logchannelvalues"), QStringLiteral("rssi"), &ok)
        && (!ok
            || !runSchemaStatement(
                QStringLiteral("ALTER TABLE logchannelvalues ADD COLUMN rssi "
                               "SMALLINT(5) NOT NULL DEFAULT 0 AFTER newValue"))))
        return false;
    schemaLogStep(QStringLiteral("Alter version complete"));
    version = 21;
    return true;
}

// Adds the option channel.sensorIDStr and fills it, for each object, with the hexadecimal form of
// its channel.sensorID value. The guard lets version 21 in, so the key itself and not the number
// decides whether there is work to do.
bool updateDbToVersion21_1MySql(int &version)
{
    if (version > 21)
        return true;
    ManagedConnection mc(QStringLiteral("default"));
    const QString findKey = QStringLiteral("SELECT id FROM optionsname WHERE shortName = ?;");
    bool ok = false;
    // Returning without touching version is enough here: step 21 has run before and left it at 21
    // or above.
    if (!lookup(mc, findKey, {QString::fromLatin1(sensorIdStrKey)}, &ok).isEmpty())
        return true;
    if (!ok)
        return false;
    schemaLogLine(QStringLiteral("Update to version 21-1"));

    // Without the old key, as in a new database, oldId is 0. No options row refers to that id, so
    // the values stay empty and the step adds only the new key.
    const int oldId = lastRowId(lookup(mc, findKey, {QString::fromLatin1(sensorIdKey)}, &ok));
    if (!ok)
        return false;
    const QList<QVariantMap> rows = lookup(
        mc,
        QStringLiteral("SELECT newValue, objectID FROM options WHERE optionID = %1;").arg(oldId),
        {}, &ok);
    if (!ok)
        return false;
    // A later row of the same object replaces the earlier one.
    QMap<int, QString> values;
    for (const QVariantMap &row : rows)
        values.insert(row.value(QStringLiteral("objectID")).toInt(),
                      row.value(QStringLiteral("newValue")).toString());

    // The new key is the mark that the conversion is done: key and values are written in
    // one transaction, so a conversion that fails halfway leaves neither behind and the
    // next start converts again.
    if (mc.connection->countBegins() != 0)
        return false; // someone else's transaction would not be ours to roll back
    mc.connection->transaction();
    // Only INSERT and SELECT may stand between here and the commit. A CREATE or ALTER would make
    // MySQL commit implicitly, and the rollback could no longer remove the key.
    bool good
        = mc.run(QStringLiteral("INSERT IGNORE INTO optionsname(shortName, caption, unit) "
                                "VALUES(?, ?, NULL)"),
                 {QString::fromLatin1(sensorIdStrKey), QString::fromUtf8(sensorIdStrCaption)});
    const int newId
        = good ? lastRowId(lookup(mc, findKey, {QString::fromLatin1(sensorIdStrKey)}, &good)) : 0;
    // INSERT IGNORE turns many errors into warnings and reports success, so the id read back is
    // the real proof that the key was written.
    good = good && newId > 0;
    const QString now = clockNow().toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
    for (auto it = values.cbegin(); good && it != values.cend(); ++it) {
        // A value that gives an empty hex text is skipped without failing the step, and that
        // object simply gets no row for the new option.
        const QString hex = sensorNumberToHex(it.value());
        if (hex.isEmpty())
            continue;
        good = mc.run(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                     "VALUES(?, %1, %2, ?)")
                          .arg(it.key())
                          .arg(newId),
                      {now, hex});
    }
    if (!good) {
        mc.connection->rollback();
        return false;
    }
    mc.connection->commit();
    // The commit reports no failure of its own: the key must be there now.
    if (lookup(mc, findKey, {QString::fromLatin1(sensorIdStrKey)}, &ok).isEmpty())
        return false;
    schemaLogStep(QStringLiteral("Alter version 21_1 complete"));
    version = 21;
    return true;
}

// The guard lets version 22 in as well, so a database stored as 22 has its logmessages table
// checked again. An existing table gets at most its missing column; a missing one is created with
// its index.
bool updateDbToVersion22_1MySql(int &version)
{
    if (version > 22)
        return true;
    bool ok = false;
    if (!checkLogMessagesTableMySql(&ok) && (!ok || !createLogMessagesTableMySql()))
        return false;
    // Reached with ok false when the table exists but its column informer could not be checked or
    // added. Without this test the version would rise over an incomplete table.
    if (!ok)
        return false;
    schemaLogStep(QStringLiteral("Alter version 22_1 complete"));
    version = 22;
    return true;
}

// A logmessages table made by createLogMessagesTableMySql() already has mestype as CHAR(30), so
// the statement changes only older tables. Step 22_1 must come first, because it makes sure that
// the table exists.
bool updateDbToVersion23MySql(int &version)
{
    if (version > 22)
        return true;
    if (!runSchemaStatement(QStringLiteral(
            "ALTER TABLE logmessages CHANGE COLUMN `mestype` `mestype` CHAR(30) NOT NULL;")))
        return false;
    schemaLogStep(QStringLiteral("Alter version 23 complete"));
    version = 23;
    return true;
}

// Returns true only when the schema is at the current version. A failed connection and a version
// that is too new show a message to the user, while a failed step is only logged.
bool updateDbVersionMySql()
{
    DBConnector *connector = DBConnector::instance();
    // One connection for the whole run: the USE of the database holds for every step.
    ManagedConnection mc(QStringLiteral("default"));
    schemaLogStep(QStringLiteral("Create DB"));
    if (!createDatabaseMySql(connector)) {
        schemaLogStep(QStringLiteral("Create db error"));
        messageBoxes()->warning(
            nullptr, QStringLiteral("Ошибка базы данных"),
            QStringLiteral("Программа не может подключиться/создать базу данных:\n%1")
                .arg(connector->getDbName()));
        return false;
    }
    schemaLogStep(QStringLiteral("Get db version"));
    bool ok = false;
    int read = getDbVersionMySql(connector, &ok);
    if (!ok) {
        schemaLogStep(QStringLiteral("Get db version error"));
        return false;
    }
    // With fixDbVersion set, a stored version 25 is simply overwritten with 23. No table is
    // changed, and as read becomes 23 too, all steps below find nothing to do.
    if (read > mySqlSchemaVersion) {
        if (!fixDbVersion) {
            messageBoxes()->warning(
                nullptr, QStringLiteral("Ошибка версии базы данных"),
                QStringLiteral("Программа работает с базой данных не старше версии %1, а ваша "
                               "база данных имеет версию %2.\nПопробуйте обновить программу или "
                               "создайте новую базу данных.")
                    .arg(mySqlSchemaVersion)
                    .arg(read));
            return false;
        }
        if (!setDbVersionMySql(mySqlSchemaVersion)) {
            schemaLogStep(QStringLiteral("Set db version error"));
            return false;
        }
        read = mySqlSchemaVersion;
    }

    struct Step
    {
        const char *name;
        bool (*run)(int &);
    };
    // The order matters: each step relies on the tables and the version left by those before it. A
    // database at 19 passes the first three entries unchanged and starts its work at step 20. A
    // new step goes at the end, together with a higher mySqlSchemaVersion.
    static const Step steps[] = {
        {"1", createAllTablesMySql},          {"18", updateDbToVersion18MySql},
        {"19", updateDbToVersion19MySql},     {"20", updateDbToVersion20MySql},
        {"21", updateDbToVersion21MySql},     {"21-1", updateDbToVersion21_1MySql},
        {"22_1", updateDbToVersion22_1MySql}, {"23", updateDbToVersion23MySql},
    };
    int version = read;
    for (const Step &step : steps) {
        if (step.run(version))
            continue;
        // The progress of the steps that did succeed is not stored. If a database at 19 fails in
        // step 21, its comment still says v19, and the next start repeats step 20, which finds its
        // table and goes on.
        schemaLogStep(
            QStringLiteral("Update stopped: step %1 failed").arg(QLatin1String(step.name)));
        // The creation of objects gives a new database the comment of the current version
        // at once; a run that did not finish must not leave it there, or the next start
        // would take the incomplete schema for a current one.
        if (read == 0) {
            bool reread = false;
            // The comment is reset only when objects exists and carries a version. Without the
            // table the version reads as 0, and the ALTER would have nothing to work on.
            if (getDbVersionMySql(connector, &reread) != 0 && reread)
                setDbVersionMySql(0);
        }
        return false;
    }
    // A database that was current already skips the ALTER. A new one had read 0, so its version is
    // written here again after all steps are done.
    if (version != read && !setDbVersionMySql(version)) {
        schemaLogStep(QStringLiteral("Set db version error"));
        return false;
    }
    // Also for a database made by an earlier program at the current version. Without the
    // index the program works all the same, its start reads the journal more slowly.
    ensureOpenRecordsIndexMySql();
    return true;
}
