// The baseline of bench_startup: a bare Qt widget program that does the work of a start-up
// without the workstation's code. It reads the database values of a settings file, connects
// to that server, reads the rows of the start-up's loading steps forward only, shows a window
// and journals one start record (events_log, the message id given), then waits in its event
// loop until it is stopped, as the workstation does.
// Usage: bench_startup_bare <settings file> <message id> <object id>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

// The statements of the start-up's loading steps; bench_startup reads the same ones.
const char *const startupStatements[] = {
    "SELECT id, shortName FROM optionsname",
    "SELECT id, objectType, deleted FROM objects WHERE deleted = 0",
    "SELECT a.objectID, a.optionID, o.newValue FROM actualoptions a JOIN options o ON "
    "o.id = a.curID",
    "SELECT parentID, childID, idx FROM objects_connector",
    "SELECT id, userID, connectDT, disconnectDT, fromIP FROM sessions ORDER BY id DESC "
    "LIMIT 400",
    "SELECT id, messageText FROM messages",
    "SELECT id, objectID, openDT, closeDT, ackDT, messageID, mesType, args, ackSession FROM "
    "events_log ORDER BY id DESC LIMIT 500",
    "SELECT * FROM light_schedule_days",
    "SELECT * FROM light_schedule",
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc < 4) {
        err << "usage: bench_startup_bare <settings file> <message id> <object id>\n";
        return 2;
    }
    QSettings ini(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    db.setHostName(ini.value(QStringLiteral("DB/Values/host")).toString());
    db.setPort(ini.value(QStringLiteral("DB/Values/port")).toInt());
    db.setDatabaseName(ini.value(QStringLiteral("DB/Values/name")).toString());
    db.setUserName(ini.value(QStringLiteral("DB/Values/user")).toString());
    db.setPassword(ini.value(QStringLiteral("DB/Values/pass")).toString());
    if (!db.open()) {
        err << "cannot connect: " << db.lastError().text() << "\n";
        return 1;
    }
    qint64 rows = 0;
    for (const char *sql : startupStatements) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QString::fromLatin1(sql))) {
            err << "statement failed: " << q.lastError().text() << "\n";
            return 1;
        }
        while (q.next())
            rows += q.value(0).isValid() ? 1 : 0;
    }
    QLabel window(QStringLiteral("%1 rows").arg(rows));
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    QSqlQuery record(db);
    record.prepare(QStringLiteral("INSERT INTO events_log(objectID, openDT, messageID, mesType, "
                                  "args) VALUES (?, ?, ?, 'info', '{}')"));
    record.addBindValue(QString::fromLocal8Bit(argv[3]).toInt());
    record.addBindValue(QDateTime::currentDateTime());
    record.addBindValue(QString::fromLocal8Bit(argv[2]).toInt());
    if (!record.exec()) {
        err << "start record not written: " << record.lastError().text() << "\n";
        return 1;
    }
    return app.exec();
}
