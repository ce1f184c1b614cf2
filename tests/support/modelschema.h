#pragma once

#include <QList>
#include <QPair>
#include <QString>

class IDBParam;
class TestDatabase;

// Opens the program's pool on the test's database and gives it the whole schema through the
// program's own schema routine. Makes the test's database the current one of the
// admin connection, so later adminQuery/adminExec calls name tables plainly. Returns false (and
// leaves a failure message in the database's lastAdminError) when one of them fails.
bool createModelSchema(const TestDatabase &db);

// Inserts an optionsname row for the key and returns its id, or -1.
int insertOptionName(const TestDatabase &db, const char *key, const char *caption);
// Inserts an objects row of the id and type.
bool insertObjectRow(const TestDatabase &db, int id, const char *type);

// Gives every parameter's key its optionsname row and option id, as the start-up does; a key
// that has a row keeps it. False with the key in failedKey when a row could not be made.
bool giveOptionIds(const TestDatabase &db, const QList<IDBParam *> &params,
                   QString *failedKey = nullptr);

// An object as the program loads it: its objects row and parameter values by key.
struct StoredObject
{
    int id;
    QString type;
    QList<QPair<QString, QString>> values;
};
// Inserts the objects rows and their option values into the database named (a database the
// program made itself, whose keys have their optionsname rows). False, with the reason in
// the database's lastAdminError, when a row is refused.
bool storeObjects(const TestDatabase &db, const QList<StoredObject> &objects);
// Stores parameter values of an object whose objects row exists already (one the program
// made itself, such as its settings object); they become its current values.
bool storeValues(const TestDatabase &db, int objectId,
                 const QList<QPair<QString, QString>> &values);
