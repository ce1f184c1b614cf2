#pragma once

#include "base/scrambler.h"
#include "testdb.h"

#include <QSettings>

// The database values of a workstation's settings as its database dialog stores them (the
// password scrambled), pointing at the test database.
inline void writeDatabaseSettings(QSettings *ini, const TestDatabase &db)
{
    ini->setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL"));
    ini->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
    ini->setValue(QStringLiteral("DB/Values/port"), db.server().port);
    ini->setValue(QStringLiteral("DB/Values/name"), db.name());
    ini->setValue(QStringLiteral("DB/Values/user"), db.server().user);
    ini->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(db.server().password));
}
