#pragma once

#include "db/schemalog.h"

#include <QByteArray>
#include <QString>

#include <functional>

class DBConnector;

// Schema creation and upgrades on Microsoft SQL Server (connector kind 1).
//
// Every statement goes through schemaSqlRunner() (db/sqlrunner.h). The schema version
// lives in the extended property "TableDescription" of dbo.objects as "v" + number.
//
// Each operation that returns bool reports whether its statements ran without a failure
// that matters; a failure stops the routine, so no version is stored past a step that
// did not happen.

// The schema version this program works with.
constexpr int msSqlSchemaVersion = 23;

// Brings the configured database to version 23: creates the database when it is missing,
// makes it current, then creates all tables of a database without table objects or runs
// the upgrade steps an older one lacks, and stores 23. False (with a log line) when the
// database could not be created or made current, when a step failed, and when the schema
// is refused: table objects exists without a readable version, or its version is newer.
bool updateDbVersionMsSql();

// Whether the server lists a database of exactly the configured name (a bound value).
bool databaseExistsMsSql(DBConnector *connector);
// CREATE DATABASE under the configured name as a delimited identifier.
bool createDatabaseMsSql(DBConnector *connector);
// USE of the configured database on this thread's connection.
bool useDatabaseMsSql(DBConnector *connector);

// The stored version: the number, or -1 without a property row, -2 when its text does
// not begin with "v", -3 when the rest is no decimal number.
int readDbVersionMsSql();
// The version of a property value as the server returns it (NVARCHAR arrives as two
// bytes a letter): zero bytes are dropped, then "v" + decimal digits gives the number,
// a text without the leading "v" gives -2, any other rest -3.
int parseDbVersionPropertyMsSql(const QByteArray &value);
// Replaces the stored version (the property exists from the creation of objects on).
bool writeDbVersionMsSql(int version);

// The trigger after_add_option that keeps actualoptions current.
bool optionsTriggerExistsMsSql();
bool createOptionsTriggerMsSql();

// The create steps of a new database, in the order they run.
bool createObjectsTableMsSql();
bool createOptionsNameTableMsSql();
bool createOptionsTableMsSql();
bool createActualOptionsTableMsSql();
// createOptionsTriggerMsSql() is the fifth.
bool createChannelValuesTableMsSql();
bool createMessagesTableMsSql();
bool createObjectsConnectorTableMsSql();
bool createFilesTableMsSql();
bool createSessionsTableMsSql();
// Widens sessions.fromIP of an older database to the longest text address with its port.
bool widenSessionsAddressMsSql();
bool createEventsLogTableMsSql();
bool createLightScheduleDaysTableMsSql();
bool createLightScheduleTableMsSql();
bool createLogChannelValuesTableMsSql();
// dbo.logmessages with its index dt_index on dtMessage.
bool createLogMessagesTableMsSql();

// Whether dbo.logmessages exists; when it does, adds its column informer if missing.
// *failed (when given) tells whether a statement failed on the way.
bool ensureLogMessagesInformerMsSql(bool *failed = nullptr);
// Creates dt_index on channelvalues unless an index of that name is there already.
bool ensureChannelValuesDtIndexMsSql();
// Gives events_log the index events_log_open of its open records when it lacks it.
bool ensureOpenRecordsIndexMsSql();

// Upgrade steps on the working version; each runs only when the version lacks it, may
// raise the version, and returns false when a statement that matters failed.
bool updateDbToVersion2MsSql(int &version);
bool updateDbToVersion3MsSql(int &version);
bool updateDbToVersion4MsSql(int &version);
bool updateDbToVersion21MsSql(int &version);
bool updateDbToVersion21_1MsSql(int &version);
bool updateDbToVersion22_1MsSql(int &version);
bool updateDbToVersion23MsSql(int &version);
