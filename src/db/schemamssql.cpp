/*
 * Brings a SQL Server database to the current schema, either by creating the tables or by running
 * upgrade steps. updateDbVersionMsSql leads the run: it makes the database exist, switches to it,
 * reads the version kept as an extended property of the table objects, and picks one of the two
 * paths. Statements go through the shared runner, whose failure flag speaks of the latest one and
 * so is read right after it. A step that returns false ends the run before the current version is
 * stored.
 */
#include "db/schemamssql.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "db/dbconnector.h"
#include "db/schemalog.h"
#include "db/sqlrunner.h"

#include <QMap>
#include <QVariant>

namespace {

const QString logPrefix = QStringLiteral("DB. Change db version.");
const QString sensorIdStrKey = QStringLiteral("channel.sensorIDStr");
const QString sensorIdStrCaption = QStringLiteral("Текст серийный номер датчика");
// Step 21-1 asks this twice: first to see whether the key exists, then to learn the id the
// identity column gave it.
const QString selectSensorIdStr
    = QStringLiteral("SELECT id FROM optionsname WHERE shortName = 'channel.sensorIDStr';");

// Why the routine stops: into the log of the job and as a warning message.
void logStop(const QString &text)
{
    schemaLogStep(text);
    qCDebug(logCategoryWarning).noquote() << "updateDbVersionMsSql:" << text;
}

ISqlRunner *sql()
{
    return schemaSqlRunner();
}

// A statement whose failure matters: true when it ran.
bool run(const QString &statement, const QVariantList &bound = {})
{
    sql()->query(statement, bound);
    return !sql()->lastQueryFailed();
}

// An empty list can mean no rows or a failed statement, and only ok tells them apart. It is
// overwritten on each call, so callers reuse one variable but must test it before the next select.
QList<QVariantMap> select(const QString &statement, bool *ok, const QVariantList &bound = {})
{
    QList<QVariantMap> rows = sql()->query(statement, bound);
    *ok = !sql()->lastQueryFailed();
    return rows;
}

// Whether the catalogue has an object of that schema-qualified name and type
// (OBJECT_ID is NULL for a missing one); *ok false when the question failed.
bool objectExists(const QString &name, const QString &type, bool *ok)
{
    // Name and type go into the text unbound and unescaped, so pass only literals from this code.
    const QList<QVariantMap> rows
        = select(QStringLiteral("SELECT OBJECT_ID('%1', '%2');").arg(name, type), ok);
    if (!*ok || rows.isEmpty() || rows.first().isEmpty())
        return false;
    // The result column has no name, hence the access by position. A NULL converts to 0 and so
    // reads as missing.
    return rows.first().constBegin().value().toInt() > 0;
}

// The comparison is case-sensitive: an index named DT_INDEX would not count as dt_index.
bool hasRowNamed(const QList<QVariantMap> &rows, const QString &name)
{
    for (const QVariantMap &row : rows) {
        if (row.value(QStringLiteral("name")).toString() == name)
            return true;
    }
    return false;
}

// Builds the schema of a new database. The create statements skip tables that are already there,
// and the name in each step serves only the log line.
bool createPath()
{
    struct Step
    {
        const char *name;
        bool (*run)();
    };
    // The order follows the foreign keys: objects and optionsname come before options, options
    // before actualoptions, and sessions before events_log. The trigger needs both options and
    // actualoptions. A new table has to stand after the tables it references.
    static const Step steps[] = {
        {"objects", createObjectsTableMsSql},
        {"optionsname", createOptionsNameTableMsSql},
        {"options", createOptionsTableMsSql},
        {"actualoptions", createActualOptionsTableMsSql},
        {"after_add_option", createOptionsTriggerMsSql},
        {"channelvalues", createChannelValuesTableMsSql},
        {"messages", createMessagesTableMsSql},
        {"objects_connector", createObjectsConnectorTableMsSql},
        {"files", createFilesTableMsSql},
        {"sessions", createSessionsTableMsSql},
        {"events_log", createEventsLogTableMsSql},
        {"light_schedule_days", createLightScheduleDaysTableMsSql},
        {"light_schedule", createLightScheduleTableMsSql},
        {"logchannelvalues", createLogChannelValuesTableMsSql},
        {"logmessages", createLogMessagesTableMsSql},
    };
    for (const Step &step : steps) {
        if (!step.run()) {
            logStop(QStringLiteral("Create of %1 failed; version %2 not stored")
                        .arg(QLatin1String(step.name))
                        .arg(msSqlSchemaVersion));
            return false;
        }
    }
    // Until here the database carries the v1 that createObjectsTableMsSql stamped on it; the
    // current number goes in only once the steps above have succeeded.
    if (!writeDbVersionMsSql(msSqlSchemaVersion)) {
        logStop(QStringLiteral("Store of version %1 failed").arg(msSqlSchemaVersion));
        return false;
    }
    // The program works without it, its start reads the journal more slowly.
    ensureOpenRecordsIndexMsSql();
    return true;
}

// Runs the upgrade steps in turn, with version as the running state. A step whose target is
// already reached returns true at once. A database at 3 passes steps 2 and 3 untouched, gets rssi
// and a stored 4 from step 4, is counted as 21 in memory, and then goes through 21-1, 22_1 and 23.
bool upgradePath(int version)
{
    struct Step
    {
        const char *name;
        bool (*run)(int &);
    };
    // Keep these in ascending order: a step that raises version closes the gates of the lower
    // ones, so a step placed too late would be skipped.
    static const Step steps[] = {
        {"2", updateDbToVersion2MsSql},       {"3", updateDbToVersion3MsSql},
        {"4", updateDbToVersion4MsSql},       {"21", updateDbToVersion21MsSql},
        {"21-1", updateDbToVersion21_1MsSql}, {"22_1", updateDbToVersion22_1MsSql},
        {"23", updateDbToVersion23MsSql},
    };
    for (const Step &step : steps) {
        // The step receives version by reference, and what it sets decides which later steps still
        // run.
        if (!step.run(version)) {
            logStop(QStringLiteral("Update step %1 failed; version %2 not stored")
                        .arg(QLatin1String(step.name))
                        .arg(msSqlSchemaVersion));
            return false;
        }
    }
    // Also for a database already at the current version that was made with the short column.
    if (!widenSessionsAddressMsSql()) {
        logStop(QStringLiteral("Widening of sessions.fromIP failed; version %1 not stored")
                    .arg(msSqlSchemaVersion));
        return false;
    }
    // The steps from 21 on raise the number only in memory, so this is where their work is
    // recorded. If one of them fails, the stored number stays behind and the next run enters them
    // again.
    if (!writeDbVersionMsSql(msSqlSchemaVersion)) {
        logStop(QStringLiteral("Store of version %1 failed").arg(msSqlSchemaVersion));
        return false;
    }
    // The program works without it, its start reads the journal more slowly.
    ensureOpenRecordsIndexMsSql();
    return true;
}

} // namespace

bool updateDbVersionMsSql()
{
    DBConnector *connector = DBConnector::instance();
    schemaLogStep(QStringLiteral("Create DB"));
    if (connector->getDbName().isEmpty()) {
        // Without a name the connection works in the login's default database (master,
        // as a rule), which must never receive the program's tables.
        logStop(QStringLiteral("No database name configured"));
        return false;
    }
    if (!databaseExistsMsSql(connector) && !createDatabaseMsSql(connector)) {
        logStop(QStringLiteral("Create database failed"));
        return false;
    }
    // The version query and the dbo names further down are resolved in the current database, so
    // nothing may be read or created before this switch has succeeded.
    if (!useDatabaseMsSql(connector)) {
        logStop(QStringLiteral("Use database failed"));
        return false;
    }

    schemaLogStep(QStringLiteral("Get db version"));
    const int version = readDbVersionMsSql();
    // A read without rows gives -1, the same as a missing version, so the runner's flag has to be
    // checked before another statement replaces it. Otherwise a failed read could lead on to the
    // creation of tables.
    if (sql()->lastQueryFailed()) {
        logStop(QStringLiteral("Read of db version failed; database left unchanged"));
        return false;
    }
    // Going on would make upgradePath store the lower number over the higher one.
    if (version > msSqlSchemaVersion) {
        logStop(QStringLiteral("Db version %1 is newer than %2; database left unchanged")
                    .arg(version)
                    .arg(msSqlSchemaVersion));
        return false;
    }
    // A stored v0 is not accepted here; it goes on to the check below together with the negative
    // codes.
    if (version >= 1)
        return upgradePath(version);

    // No readable version: only a database without the table objects is new. Creating
    // tables into an existing schema of unknown version and stamping it current would
    // hide the missing upgrades for good.
    bool ok = false;
    // Type U stands for a user table, so a view of that name does not count.
    const bool hasObjects = objectExists(QStringLiteral("dbo.objects"), QStringLiteral("U"), &ok);
    if (!ok) {
        logStop(QStringLiteral("Check of table objects failed; database left unchanged"));
        return false;
    }
    if (hasObjects) {
        // A result of -1 means that no property was found. The other values that get here are -2
        // and -3 from the parser, and 0.
        logStop(version == -1
                    ? QStringLiteral("Table objects has no db version; database left unchanged")
                    : QStringLiteral("Table objects has an unreadable db version (%1); database "
                                     "left unchanged")
                          .arg(version));
        return false;
    }
    return createPath();
}

bool databaseExistsMsSql(DBConnector *connector)
{
    schemaLogLine(QStringLiteral("Select from Table_Schema"));
    // The view sys.databases covers the whole server, so this works before the switch to the
    // database.
    const QList<QVariantMap> rows = sql()->query(
        QStringLiteral("SELECT name FROM sys.databases WHERE name = ?;"), {connector->getDbName()});
    schemaLogLine(QStringLiteral("Select from Table_Schema complete"));
    return !rows.isEmpty();
}

bool createDatabaseMsSql(DBConnector *connector)
{
    // SQL Server takes no parameter in place of a database name here, so the name is quoted as an
    // identifier instead of being bound.
    return run(
        QStringLiteral("CREATE DATABASE %1;").arg(quoteMsSqlIdentifier(connector->getDbName())));
}

bool useDatabaseMsSql(DBConnector *connector)
{
    // USE holds for the session it runs in, so the statements that follow depend on the runner
    // staying on the same connection.
    return run(QStringLiteral("USE %1;").arg(quoteMsSqlIdentifier(connector->getDbName())));
}

// Turns the property text into a version number. The result is -2 when the text does not begin
// with a small v, which includes an empty value, and -3 when what follows is missing, is not made
// of digits or is too large for an int. So v23 gives 23, 23 gives -2 and v2a gives -3.
int parseDbVersionPropertyMsSql(const QByteArray &value)
{
    QByteArray bytes = value;
    // The value may arrive as two-byte characters: v23 is then 76 00 32 00 33 00, and dropping the
    // zero bytes leaves the same text as the one-byte form.
    bytes.replace('\0', QByteArray());
    const QString text = QString::fromUtf8(bytes);
    if (!text.startsWith(QLatin1Char('v')))
        return -2;
    const QString digits = text.mid(1);
    if (digits.isEmpty())
        return -3;
    // Checked digit by digit because toInt alone would also accept a sign or surrounding blanks,
    // as in v-5.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -3;
    }
    bool ok = false;
    const int number = digits.toInt(&ok, 10);
    return ok ? number : -3;
}

int readDbVersionMsSql()
{
    // The condition on the property name drops tables without it, so the result is empty both when
    // objects is missing and when it has no TableDescription.
    const QList<QVariantMap> rows = sql()->query(QStringLiteral(
        "SELECT tableDesc.value from sys.tables left join sys.extended_properties tableDesc on "
        "tables.object_id = tableDesc.major_id and tableDesc.name = 'TableDescription' where "
        "tableDesc.name in('TableDescription') and sys.tables.name='objects'"));
    if (rows.isEmpty())
        return -1;
    return parseDbVersionPropertyMsSql(rows.first().value(QStringLiteral("value")).toByteArray());
}

bool writeDbVersionMsSql(int version)
{
    // This procedure changes an existing property and fails when there is none. It therefore works
    // only after createObjectsTableMsSql, which adds the property along with the table.
    return run(QStringLiteral("EXEC sys.sp_updateextendedproperty @name=N'TableDescription',"
                              "@value=N'v%1',@level0type=N'SCHEMA',@level0name=N'dbo',"
                              "@level1type=N'TABLE',@level1name=N'objects'")
                   .arg(version));
}

bool optionsTriggerExistsMsSql()
{
    // Looks for the name in any schema of the current database, whereas the create routine below
    // checks dbo only.
    return !sql()
                ->query(
                    QStringLiteral("SELECT * FROM sys.triggers WHERE name = 'after_add_option';"))
                .isEmpty();
}

bool createOptionsTriggerMsSql()
{
    // Keeps one actualoptions row per object and option, pointing at the newest history row: if
    // option 7 of object 5 gets history rows 40 and then 41, the first inserts curID 40 and the
    // second changes it to 41. One INSERT may carry several rows but each pair only once, as MERGE
    // refuses to touch a target row twice. EXECUTE is needed because CREATE TRIGGER must be the
    // first statement of its batch.
    return run(QStringLiteral(
        "IF NOT EXISTS (select * from sys.objects where schema_id=SCHEMA_ID('dbo') AND type='TR' "
        "and name='after_add_option')\nBEGIN\nEXECUTE ('CREATE TRIGGER after_add_option ON "
        "dbo.options AFTER INSERT AS MERGE INTO dbo.actualoptions AS ao USING (SELECT objectID, "
        "optionID, id FROM inserted) AS no ON ao.objectID=no.objectID AND "
        "ao.optionID=no.optionID WHEN NOT MATCHED BY TARGET THEN INSERT(objectID, optionID, "
        "curID) VALUES(no.objectID, no.optionID, no.id) WHEN MATCHED THEN UPDATE SET "
        "ao.curID=no.id;')\nEND\n"));
}

bool createObjectsTableMsSql()
{
    // The property is added in the same block as the table, so a table made here has a version to
    // read and to update.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.objects', 'U') IS NULL BEGIN CREATE TABLE dbo.objects (id INT NOT NULL "
        "PRIMARY KEY CLUSTERED,objectType NVARCHAR(250) NOT NULL,deleted TINYINT NOT NULL DEFAULT "
        "'0');\nEXEC sys.sp_addextendedproperty "
        "@name=N'TableDescription',@value=N'v1',@level0type=N'SCHEMA',@level0name=N'dbo',"
        "@level1type=N'TABLE',@level1name=N'objects';\n END"));
}

bool createOptionsNameTableMsSql()
{
    // The unique shortName makes a second insert of the same key fail, which is why step 21-1
    // looks for its key first.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.optionsname', 'U') IS NULL BEGIN\nCREATE TABLE dbo.optionsname (id INT "
        "NOT NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED, shortName NVARCHAR(100) UNIQUE, caption "
        "NVARCHAR(500), unit NVARCHAR(50) DEFAULT '');\nEND"));
}

bool createOptionsTableMsSql()
{
    // Each change of a value is a new row. An empty value has to be stored as empty text because
    // newValue refuses NULL, and the references refuse unknown objects and options.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.options', 'U') IS NULL BEGIN\nCREATE TABLE dbo.options (id INT NOT NULL "
        "IDENTITY(1,1) PRIMARY KEY CLUSTERED, dt DATETIME NOT NULL, objectID INT NOT NULL "
        "REFERENCES objects(id), optionID INT NOT NULL REFERENCES optionsName(id), newValue "
        "NVARCHAR(1000) NOT NULL);\nEND"));
}

bool createActualOptionsTableMsSql()
{
    // The primary key allows one current row per object and option. The reference on curID also
    // keeps a history row from being deleted while it is the current one.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.actualoptions', 'U') IS NULL BEGIN\nCREATE TABLE dbo.actualoptions "
        "(curID INT NOT NULL REFERENCES options(id), objectID INT NOT NULL REFERENCES "
        "objects(id), optionID INT NOT NULL REFERENCES optionsName(id), CONSTRAINT "
        "PK_ActualOption_objID_optID PRIMARY KEY (objectID, optionID) );\nEND"));
}

bool createChannelValuesTableMsSql()
{
    // The key is named explicitly because updateDbToVersion2MsSql finds, drops and adds it by this
    // name.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.channelvalues', 'U') IS NULL BEGIN CREATE TABLE dbo.channelvalues "
        "(objectID INT NOT NULL REFERENCES objects(id), id INT NOT NULL, dt DATETIME NOT NULL, "
        "newValue SMALLINT NOT NULL,CONSTRAINT PK_ChannelValues_oID_id PRIMARY KEY (objectID, id) "
        ");\nEND"));
}

bool createMessagesTableMsSql()
{
    // The id is no identity column, so the writer has to supply it; the same holds for files,
    // sessions and events_log.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.messages', 'U') IS NULL BEGIN CREATE TABLE dbo.messages (id INT NOT "
        "NULL PRIMARY KEY CLUSTERED,messageText TEXT NOT NULL);\nEND"));
}

bool createObjectsConnectorTableMsSql()
{
    // A child can stand only once under a given parent. The key does not cover idx, so the table
    // itself accepts equal positions.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.objects_connector', 'U') IS NULL BEGIN CREATE TABLE "
        "dbo.objects_connector (parentID INT NOT NULL REFERENCES objects(id),childID INT NOT NULL "
        "REFERENCES objects(id),idx INT NOT NULL,CONSTRAINT PK_ObjectsConnector_parID_chldID "
        "PRIMARY KEY (parentID, childID) );\nEND"));
}

bool createFilesTableMsSql()
{
    // The column bytes is a text type, so the content has to be written as text.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.files', 'U') IS NULL BEGIN CREATE TABLE dbo.files (id INT NOT NULL "
        "PRIMARY KEY CLUSTERED,bytes VARCHAR(max) NOT NULL);\nEND"));
}

bool createSessionsTableMsSql()
{
    // A row needs an existing object as its user. disconnectDT may stay NULL, so a session can be
    // stored before its end is known.
    return run(QStringLiteral(
        "IF OBJECT_ID('sessions', 'U') IS NULL BEGIN CREATE TABLE sessions (id INT NOT NULL "
        "PRIMARY KEY CLUSTERED,userID INT NOT NULL REFERENCES objects(id),connectDT DATETIME NOT "
        "NULL,disconnectDT DATETIME NULL DEFAULT NULL,fromIP NVARCHAR(100) NOT NULL);\nEND"));
}

// The address of a session is a peer's text address and its port: an IPv6 one with an IPv4
// tail and a scope is far longer than the 30 characters older databases have.
bool widenSessionsAddressMsSql()
{
    // COL_LENGTH counts bytes and NVARCHAR takes two per character, so 200 stands for 100
    // characters; the old 30 give 60 and are widened. For a missing table or column it is NULL,
    // the comparison does not hold and nothing is altered.
    return run(QStringLiteral("IF COL_LENGTH('dbo.sessions', 'fromIP') < 200 ALTER TABLE "
                              "dbo.sessions ALTER COLUMN fromIP NVARCHAR(100) NOT NULL;"));
}

bool createEventsLogTableMsSql()
{
    // The CHECK admits these five texts only. A new message type needs a change to the constraint
    // in existing databases too, since this statement leaves an existing table as it is.
    return run(QStringLiteral(
        "IF OBJECT_ID('events_log', 'U') IS NULL BEGIN CREATE TABLE events_log (id INT NOT NULL "
        "PRIMARY KEY CLUSTERED,objectID INT NOT NULL REFERENCES objects(id),openDT DATETIME NOT "
        "NULL,closeDT DATETIME NULL DEFAULT NULL,ackDT DATETIME NULL DEFAULT NULL,messageID INT "
        "NOT NULL,mesType VARCHAR(10) NOT NULL CHECK (mesType "
        "IN('log','info','warning','error','user_log')),args TEXT NOT NULL,ackSession INT NULL "
        "DEFAULT NULL REFERENCES sessions(id));\nEND"));
}

bool createLightScheduleDaysTableMsSql()
{
    // No constraint limits dayID, so one day object can have many rows, each with its own offset
    // and power.
    return run(QStringLiteral(
        "IF OBJECT_ID('light_schedule_days', 'U') IS NULL BEGIN CREATE TABLE light_schedule_days "
        "(id INT NOT NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED,dayID INT NOT NULL REFERENCES "
        "objects(id),offsetMin INT NOT NULL,power INT NOT NULL);\nEND"));
}

bool createLightScheduleTableMsSql()
{
    // Both scheduleID and dayScheduleID point into objects, so both objects must be stored before
    // the row.
    return run(QStringLiteral(
        "IF OBJECT_ID('light_schedule', 'U') IS NULL BEGIN CREATE TABLE light_schedule (id INT "
        "NOT NULL IDENTITY(1,1) PRIMARY KEY CLUSTERED,scheduleID INT NOT NULL REFERENCES "
        "objects(id),dayIndex INT NOT NULL,dayScheduleID INT NOT NULL REFERENCES "
        "objects(id));\nEND"));
}

bool createLogChannelValuesTableMsSql()
{
    // With dt in the key, an object and id pair can have many rows, but only one for the same
    // time. DATETIME rounds to about 3 milliseconds, so closer times can fall together.
    return run(QStringLiteral(
        "IF OBJECT_ID('dbo.logchannelvalues', 'U') IS NULL BEGIN CREATE TABLE "
        "dbo.logchannelvalues (objectID INT NOT NULL, id INT NOT NULL, logId INT NOT NULL, dt "
        "DATETIME NOT NULL, dtWrite DATETIME NOT NULL, newValue SMALLINT NOT NULL, rssi SMALLINT "
        "NOT NULL,CONSTRAINT PK_logchannelvalues PRIMARY KEY (objectID, id, dt));\nEND"));
}

bool createLogMessagesTableMsSql()
{
    if (!run(QStringLiteral(
            "IF OBJECT_ID('dbo.logmessages', 'U') IS NULL BEGIN CREATE TABLE dbo.logmessages (id "
            "INT IDENTITY(1, 1), informer NVARCHAR(3) NOT NULL, mestype NVARCHAR(30) NOT NULL, "
            "client NVARCHAR(250) NOT NULL, message NVARCHAR(250) NOT NULL, dtMessage DATETIME "
            "NOT NULL, validate TINYINT, errMess NVARCHAR(250), CONSTRAINT PK_logmessages "
            "PRIMARY KEY (id));\nEND")))
        return false;
    // The index is checked apart from the table, so a run that made the table but stopped before
    // the index is completed by the next call.
    bool ok = false;
    const QList<QVariantMap> indexes
        = select(QStringLiteral("SELECT i.name FROM sys.indexes i JOIN sys.tables t ON t.object_id "
                                "= i.object_id WHERE t.name = 'logmessages'"),
                 &ok);
    if (!ok)
        return false;
    if (hasRowNamed(indexes, QStringLiteral("dt_index")))
        return true;
    return run(QStringLiteral("CREATE INDEX dt_index ON logmessages(dtMessage ASC);"));
}

// Adds the column informer to an existing logmessages. The return value tells only whether the
// table was found, and failed tells whether something went wrong. False without failed means that
// the table is missing and may be created; true with failed means that it exists but its column
// could not be checked or added.
bool ensureLogMessagesInformerMsSql(bool *failed)
{
    bool dummy = false;
    // The reference falls back to a local when the caller passes null, so the code below can set
    // it without testing.
    bool &stopped = failed ? *failed : dummy;
    stopped = false;
    bool ok = false;
    const bool exists = objectExists(QStringLiteral("dbo.logmessages"), QStringLiteral("U"), &ok);
    if (!ok) {
        stopped = true;
        return false;
    }
    if (!exists)
        return false;
    const QList<QVariantMap> columns
        = select(QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = "
                                "'logmessages' AND column_name = 'informer';"),
                 &ok);
    if (!ok) {
        stopped = true;
        // True despite the failure, because the table does exist; the caller must not try to
        // create it.
        return true;
    }
    // A NOT NULL column can join a table that holds rows only with a default; the
    // empty text is what the rows of a MySQL database get for the same column.
    if (columns.isEmpty()
        && !run(QStringLiteral(
            "ALTER TABLE dbo.logmessages ADD informer NVARCHAR(3) NOT NULL DEFAULT '';")))
        stopped = true;
    return true;
}

namespace {

// Makes the index with the statement when the table (a name of the schema, never outside
// text) has no index of that name.
bool ensureIndexMsSql(const QString &table, const QString &index, const QString &create)
{
    bool ok = false;
    // Only the name is compared: an index of that name over other columns counts as present, so
    // changed columns need a new name. A missing table gives no rows either, and the create
    // statement then fails.
    const QList<QVariantMap> indexes
        = select(QStringLiteral("SELECT i.name FROM sys.indexes i JOIN sys.tables t ON t.object_id "
                                "= i.object_id WHERE t.name = '%1'")
                     .arg(table),
                 &ok);
    if (!ok)
        return false;
    return hasRowNamed(indexes, index) || run(create);
}

} // namespace

bool ensureChannelValuesDtIndexMsSql()
{
    // The primary key begins with objectID and cannot serve a search by time alone; this index
    // begins with dt. The name may repeat the one on logmessages because SQL Server requires index
    // names to be unique only within a table.
    return ensureIndexMsSql(
        QStringLiteral("channelvalues"), QStringLiteral("dt_index"),
        QStringLiteral("CREATE INDEX dt_index ON channelvalues(dt ASC, objectID ASC);"));
}

bool ensureOpenRecordsIndexMsSql()
{
    // SQL Server indexes NULL values too, so the rows whose closeDT is still NULL lie together and
    // are found without reading the closed ones.
    return ensureIndexMsSql(
        QStringLiteral("events_log"), QStringLiteral("events_log_open"),
        QStringLiteral(
            "CREATE INDEX events_log_open ON events_log (closeDT, mesType, messageID);"));
}

// Rebuilds the primary key of channelvalues as the pair objectID and id, whatever columns the key
// of that name had before.
bool updateDbToVersion2MsSql(int &version)
{
    if (version >= 2)
        return true;
    // A run that stopped after the drop finds no key to drop again.
    bool ok = false;
    const bool hasKey
        = objectExists(QStringLiteral("dbo.PK_ChannelValues_oID_id"), QStringLiteral("PK"), &ok);
    if (!ok)
        return false;
    if (hasKey
        && !run(QStringLiteral(
            "ALTER TABLE dbo.channelvalues \n DROP CONSTRAINT PK_ChannelValues_oID_id;")))
        return false;
    // This fails if two rows share objectID and id. The step then returns false with version 2 not
    // stored, and a later run tries again.
    if (!run(QStringLiteral("ALTER TABLE dbo.channelvalues ADD CONSTRAINT PK_ChannelValues_oID_id "
                            "PRIMARY KEY (objectID, id);")))
        return false;
    // The number is stored before the variable is raised, so after a failed store the variable
    // does not claim a step that the database has not recorded. Steps 3 and 4 do the same.
    if (!writeDbVersionMsSql(2))
        return false;
    version = 2;
    return true;
}

bool updateDbToVersion3MsSql(int &version)
{
    if (version >= 3)
        return true;
    bool ok = false;
    const bool exists
        = objectExists(QStringLiteral("dbo.logchannelvalues"), QStringLiteral("U"), &ok);
    if (!ok)
        return false;
    // The table is made without rssi here; step 4 follows in the same run and adds it.
    if (!exists
        && !run(QStringLiteral(
            "CREATE TABLE dbo.logchannelvalues (objectID INT NOT NULL REFERENCES objects(id), id "
            "INT NOT NULL, logId INT NOT NULL, dt DATETIME NOT NULL, dtWrite DATETIME NOT "
            "NULL,newValue SMALLINT NOT NULL,CONSTRAINT PK_logchannelvalues PRIMARY KEY "
            "(objectID, id, dt))")))
        return false;
    if (!writeDbVersionMsSql(3))
        return false;
    version = 3;
    return true;
}

bool updateDbToVersion4MsSql(int &version)
{
    if (version >= 4)
        return true;
    bool ok = false;
    const QList<QVariantMap> columns
        = select(QStringLiteral("SELECT * FROM INFORMATION_SCHEMA.COLUMNS WHERE table_name = "
                                "'logchannelvalues' AND column_name = 'rssi';"),
                 &ok);
    if (!ok)
        return false;
    // The default gives existing rows the value 0, which a NOT NULL column needs. If the column is
    // already there, only the version is stored.
    if (columns.isEmpty()
        && !run(QStringLiteral("ALTER TABLE dbo.logchannelvalues ADD rssi SMALLINT NOT NULL "
                               "DEFAULT 0")))
        return false;
    if (!writeDbVersionMsSql(4))
        return false;
    version = 4;
    return true;
}

// Changes no table: it lifts any version up to 20 to 21 in memory, and the number reaches the
// database when upgradePath ends.
bool updateDbToVersion21MsSql(int &version)
{
    if (version > 20)
        return true;
    // logchannelvalues has rssi already, from step 4 or from its creation.
    schemaLogLine(QStringLiteral("Update to version 21"));
    schemaLogLine(QStringLiteral("Update to version 21 : Alter version complete"));
    version = 21;
    return true;
}

// Introduces the option channel.sensorIDStr and fills it from channel.sensorID, turning decimal
// text into hexadecimal: 1234567 becomes 12D687. The old option and its history stay.
bool updateDbToVersion21_1MsSql(int &version)
{
    if (version > 21)
        return true;
    bool ok = false;
    const QList<QVariantMap> present = select(selectSensorIdStr, &ok);
    if (!ok)
        return false;
    // The version is 21 both before and after this step, so the presence of the key decides
    // whether there is work.
    if (!present.isEmpty())
        return true;

    schemaLogLine(QStringLiteral("Update to version 21-1"));
    const QList<QVariantMap> oldKey = select(
        QStringLiteral("SELECT id FROM optionsname WHERE shortName = 'channel.sensorID';"), &ok);
    if (!ok)
        return false;
    // Identity ids start at 1, so 0 matches no history row. Without the old key the step just adds
    // the new name.
    const int oldId = oldKey.isEmpty() ? 0 : oldKey.first().value(QStringLiteral("id")).toInt();

    const QList<QVariantMap> rows = select(
        QStringLiteral("SELECT newValue, objectID FROM options WHERE optionID = %1;").arg(oldId),
        &ok);
    if (!ok)
        return false;
    // History rows of the same object collapse into one entry, so each object gets at most one
    // converted value.
    QMap<int, QString> valueByObject;
    for (const QVariantMap &row : rows) {
        valueByObject.insert(row.value(QStringLiteral("objectID")).toInt(),
                             row.value(QStringLiteral("newValue")).toString());
    }

    // Bound, so that the caption keeps its letters whatever the database's code page.
    if (!run(QStringLiteral("INSERT INTO optionsname(shortName, caption, unit) VALUES(?, ?, NULL)"),
             {sensorIdStrKey, sensorIdStrCaption}))
        return false;
    // The insert does not report the id it was given, so it is read back by the short name.
    const QList<QVariantMap> newKey = select(selectSensorIdStr, &ok);
    if (!ok)
        return false;
    const int newId = newKey.isEmpty() ? 0 : newKey.first().value(QStringLiteral("id")).toInt();
    if (newId <= 0)
        return false;

    // Taken once, so the converted rows share one time. SQL Server reads this form with the T the
    // same way under any language or date order setting.
    const QString now = clockNow().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    for (auto it = valueByObject.constBegin(); it != valueByObject.constEnd(); ++it) {
        const QString hex = sensorNumberToHex(it.value());
        // Text that is no non-negative decimal number has no hexadecimal form; such an object gets
        // no value for the new option, and the step goes on.
        if (hex.isEmpty())
            continue;
        // Only the history is written here; carrying the value into actualoptions is the job of
        // the trigger after_add_option.
        if (!run(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                "VALUES('%1', %2, %3, ?)")
                     .arg(now)
                     .arg(it.key())
                     .arg(newId),
                 {hex}))
            return false;
    }
    schemaLogStep(QStringLiteral("Alter version 21_1 complete"));
    version = 21;
    return true;
}

// Makes sure that logmessages exists with its column informer and that channelvalues has its time
// index. It leaves version unchanged, so step 23, which has the same gate, still runs afterwards.
bool updateDbToVersion22_1MsSql(int &version)
{
    if (version > 22)
        return true;
    bool failed = false;
    if (!ensureLogMessagesInformerMsSql(&failed)) {
        // A failed lookup must not lead to a create; only a table known to be missing is made, and
        // it comes with informer.
        if (failed || !createLogMessagesTableMsSql())
            return false;
    }
    // Reached with failed set when the table exists but its column could not be checked or added.
    if (failed)
        return false;
    schemaLogStep(QStringLiteral("Alter version 22_1 complete"));
    return ensureChannelValuesDtIndexMsSql();
}

bool updateDbToVersion23MsSql(int &version)
{
    if (version > 22)
        return true;
    // Restates the full type with NOT NULL, since ALTER COLUMN without it would make the column
    // nullable. A table just made by step 22_1 already has this width.
    if (!run(QStringLiteral("ALTER TABLE dbo.logmessages ALTER COLUMN mestype NVARCHAR(30) NOT "
                            "NULL;")))
        return false;
    schemaLogStep(QStringLiteral("Alter version 23 complete"));
    if (!ensureChannelValuesDtIndexMsSql())
        return false;
    // Set only after the index check, and only in memory; upgradePath stores the final number.
    version = 23;
    return true;
}
