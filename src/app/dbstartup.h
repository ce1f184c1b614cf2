#pragma once

#include <QString>

// The database part of the start-up: read the connection settings, reach the server,
// create the database when it is missing, open it and bring its schema to the current
// version. Dialogs and retries belong to the caller.
enum class DbStartupResult {
    Ready, // connected, database exists and its schema is current
    ServerUnreachable, // the server-only open failed
    DatabaseUnopened, // the server answered but the database could not be opened
    UpgradeFailed, // the schema routine refused or failed; do not run on this schema
};

struct DbSettings
{
    QString type;
    QString host;
    int port = 3306;
    QString name;
    QString user;
    QString password;
    QString odbcDriver;

    // Reads "DB/Values/*" from the settings store.
    static DbSettings fromSettings();
};

// Moves a clear-text "DB/Values/pass" into its scrambled key "DB/Values/pass_save";
// true when there was one.
bool movePlainDatabasePassword();

DbStartupResult connectAndUpgradeDatabase(const DbSettings &settings);
