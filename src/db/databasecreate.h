#pragma once

// The start-up step between the server-only open and the open of the database: looks
// for a database of exactly the configured name (a bound value against the server's
// catalogue) and creates it under a quoted identifier when it is missing. Logs its
// findings to the Qt category "Info" and the log "Init". True when the database exists
// afterwards.
bool ensureDatabaseExists();
