#pragma once

#include "db/schemalog.h"

#include <QString>

#include <functional>

class DBConnector;

// Schema creation and upgrades on MySQL / MariaDB (connector kind 0).
//
// Every statement runs on a connection of the pool "default" for the calling thread.
// The schema version is stored as the comment of table objects: "v" + the number.
//
// Every step checks for its change before making it (trigger, indexes and columns are
// looked up in information_schema first), so running a step again is harmless and a
// statement that fails is a real failure: the upgrade stops there and stores no version.

// The schema version this program works with.
constexpr int mySqlSchemaVersion = 23;

// Brings the configured database to version 23. False when the database cannot be
// reached or made current, when its stored version is newer than 23 (unless the switch
// fixDbVersion is set), and when a step failed; the stored version then stays as it was
// before the run.
bool updateDbVersionMySql();

// Counts the tables of the configured database, creates the database when it is missing
// and makes it current. False when the connector is not connected, a lookup failed or
// the database could not be made current.
bool createDatabaseMySql(DBConnector *connector);

// The stored version, or 0 when table objects is missing or its comment is no "v" +
// decimal number. *ok (when given) is false when the lookup itself failed.
int getDbVersionMySql(DBConnector *connector, bool *ok = nullptr);
// Replaces the comment of table objects with "v" + version; true when it was stored.
bool setDbVersionMySql(int version);

// All tables, the trigger and the indexes of a new database (only when version is 0);
// the version then becomes 21. False when a statement failed.
bool createAllTablesMySql(int &version);

// Upgrade steps on the working version; each runs only when the version lacks it, may
// raise the version, and returns false when one of its statements failed.
bool updateDbToVersion18MySql(int &version);
bool updateDbToVersion19MySql(int &version);
bool updateDbToVersion20MySql(int &version);
bool updateDbToVersion21MySql(int &version);
bool updateDbToVersion21_1MySql(int &version);
bool updateDbToVersion22_1MySql(int &version);
bool updateDbToVersion23MySql(int &version);

// Whether the configured database has a trigger (of any name) on table options.
// *ok (when given) is false when the lookup failed.
bool optionsTriggerExistsMySql(bool *ok = nullptr);
// Creates the trigger InsertOptionsTrigger; true when the statement succeeded.
bool createOptionsTriggerMySql();

// Creates table logmessages and its index dt_index; true when nothing failed.
bool createLogMessagesTableMySql();
// Whether the configured database has table logmessages; when it has, adds the column
// informer if missing. *ok (when given) is false when a statement failed.
bool checkLogMessagesTableMySql(bool *ok = nullptr);

// Whether the index dt_index exists on the table. *ok as above.
bool dtIndexExistsMySql(const QString &table, bool *ok = nullptr);
// Gives events_log the index events_log_open of its open records when it lacks it; true
// when the index is there.
bool ensureOpenRecordsIndexMySql();
// Whether the table has the column. *ok as above.
bool columnExistsMySql(const QString &table, const QString &column, bool *ok = nullptr);

// Runs one statement on the pool "default" and drops its rows; true when it succeeded
// (false without a connection, in which case nothing ran).
bool runSchemaStatement(const QString &sql);
