#pragma once

#include <QString>

// Single-row writes and lookups of table objects and the insert of one value into the
// value history (table options), in the dialect of the connector's kind. Each call takes
// one pooled connection of "default" for its duration and opens no transaction. Type
// names are program identifiers but travel as bound values all the same; ids are
// written into the statement as decimal numbers.

// Status codes of checkObjectRecordInDB.
enum ObjectRecordStatus {
    ObjectRecordPresent = -1, // one row, same type name, not flagged deleted
    ObjectRecordMissing = -2, // no row with that id
    ObjectRecordDeleted = -3, // one row, same type name, flagged deleted
    ObjectRecordOtherType = -4, // one row whose type name differs
    ObjectRecordAmbiguous = -5, // more than one row, or the lookup failed
};

// Result of getNextObjectIdFromDB when the highest id cannot be read.
constexpr int ObjectIdUnreadable = -6;

// Inserts the row (id, type name) or, when the id has a row, changes only its type name
// (the deleted flag stays). True when the statement succeeded.
bool saveObjectTypeToDB(int id, const QString &typeName);
// Clears the deleted flag of the row; the id 0 runs nothing (and gives true).
bool undeleteObjectInDB(int id);
// Sets the deleted flag of the row.
bool flagObjectDeletedInDB(int id);

// One above the highest object id: 1 for an empty table, ObjectIdUnreadable when the
// statement failed or its value is no integer (a guess could hand out a used id).
int getNextObjectIdFromDB();
// The same function under the name other parts use.
int getMaxObjectIdFromDB();

// The statement that reads the current values (object id, option id, value text) of the
// objects whose ids lie in (lowerExclusive, upperInclusive], in the order of object and option
// ids, in the dialect of SQL Server or of MySQL. The range is one of the current-value table's
// own key (objectID, optionID), and the join is held in that order on both servers: each range
// is read through that key and each of its rows fetches its one history row by primary key, so
// a range costs its own rows, never a pass over the whole history.
QString currentValuesStatement(bool msSql, int lowerExclusive, int upperInclusive);

// How the row of the id compares with the type name (ignoring letter case); see
// ObjectRecordStatus. A failed lookup gives ObjectRecordAmbiguous, so that the caller
// does not take an id it could not check for free.
int checkObjectRecordInDB(int id, const QString &typeName);

// Longest value text the history stores (characters).
constexpr int maxOptionValueLength = 1000;
// The characters of a value text as the history's column counts them.
int optionValueLength(const QString &value);
// Whether the history can keep the value text whole. A longer one is named in the log "DB"
// and counted with the values not stored (optionWriteFailureCount).
bool optionValueFits(int objectId, int optionId, const QString &value);

// Appends one row to the value history of (object, option) with the current time; the
// trigger on options makes it the current value. Nothing is written for an object id
// below 1, an option id below 1 or a value longer than maxOptionValueLength (a line in
// the log "DB"). A secret value is bound masked, so it never reaches a log in clear.
// True when the row was stored.
bool saveOptionValueToDB(int objectId, int optionId, const QString &value, bool secret = false);
// A value that finds the server away is kept (outside a transaction) and written, in order,
// before the next value or by flushPendingOptionValues once the server answers again.
// The kept values not yet written.
int pendingOptionValueCount();
// Writes the kept values; true when none is left.
bool flushPendingOptionValues();
// Parameter values that saveOptionValueToDB could not store since the program started; the
// import compares it before and after, so that no lost value passes as imported.
int optionWriteFailureCount();
