// Time from the start of the workstation's process to the start record in the journal
// (the window is shown just before it), with stored users as the objects to load, against
// the sum of the raw SELECTs that the start-up needs on the same server.
// The start-up's short random pause (0 to 0.9 s, so that workstations started together do
// not reach the server at once) is part of the measured time.
// Usage: bench_startup [objects] [rounds]   (default 2000 objects, 3 rounds)

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "db/managedconnection.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>

namespace {

QTextStream out(stdout);

int startRecords(const TestDatabase &db)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM events_log e JOIN messages m ON m.id = "
                       "e.messageID WHERE m.messageText LIKE ?"),
        {QStringLiteral("Программа Вельтонимар ЗРВ запущена%")});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

// The statements of the start-up's loading steps, on a connection made for them.
qint64 rawQueriesMs(const TestDatabase &db)
{
    const char *const statements[] = {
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
    QElapsedTimer timer;
    timer.start();
    QSqlDatabase c
        = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench_raw"));
    c.setHostName(QStringLiteral("127.0.0.1"));
    c.setPort(db.server().port);
    c.setUserName(db.server().user);
    c.setPassword(db.server().password);
    c.setDatabaseName(db.name());
    qint64 rows = 0;
    if (c.open()) {
        for (const char *sql : statements) {
            QSqlQuery q(c);
            q.setForwardOnly(true);
            if (q.exec(QString::fromLatin1(sql)))
                while (q.next())
                    ++rows;
        }
        c.close();
    }
    const qint64 ms = timer.elapsed();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench_raw"));
    out << "  raw SELECTs: " << rows << " rows in " << ms << " ms\n";
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does, so that the local-time conversions cost what they cost there.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int objects = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 30000) : 2000;
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchstartup"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)
        || !loadOptionsID()) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    // Users: a type the program loads through its own factory, with its real parameters.
    const QList<QVariantMap> keys = db.adminQuery(
        QStringLiteral("SELECT id FROM optionsname WHERE shortName LIKE 'user.%' AND "
                       "shortName NOT IN ('user.iOrder', 'user.name')"));
    const QList<QVariantMap> nameKey
        = db.adminQuery(QStringLiteral("SELECT id FROM optionsname WHERE shortName = 'user.name'"));
    if (keys.isEmpty() || nameKey.isEmpty()) {
        out << "the user parameter keys are not registered\n";
        return 1;
    }
    for (int first = 1; first <= objects; first += 1000) {
        QStringList rows;
        for (int id = first; id < first + 1000 && id <= objects; ++id)
            rows << QStringLiteral("(%1, 'User')").arg(id);
        db.adminExec(QStringLiteral("INSERT INTO objects(id, objectType) VALUES ")
                     + rows.join(QLatin1Char(',')));
    }
    for (int first = 1; first <= objects; first += 100) {
        QStringList rows;
        for (int id = first; id < first + 100 && id <= objects; ++id) {
            rows << QStringLiteral("(NOW(), %1, %2, 'bench%1')")
                        .arg(id)
                        .arg(nameKey.first().value("id").toInt());
            for (const QVariantMap &key : keys)
                rows << QStringLiteral("(NOW(), %1, %2, 'deny')")
                            .arg(id)
                            .arg(key.value("id").toInt());
        }
        if (!db.adminExec(QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) "
                                         "VALUES ")
                          + rows.join(QLatin1Char(',')))) {
            out << "values not stored: " << db.lastAdminError() << "\n";
            return 1;
        }
    }
    out << objects << " stored users with " << keys.size() + 1 << " parameters each\n";

    QTemporaryDir station;
    const QString config = station.filePath(QStringLiteral("config"));
    qint64 programTotal = 0;
    qint64 rawTotal = 0;
    for (int round = 1; round <= rounds; ++round) {
        QSettings ini(config + QStringLiteral("/KorvathWorks/Veltonimar.ini"),
                      QSettings::IniFormat);
        ini.setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL"));
        ini.setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("DB/Values/port"), db.server().port);
        ini.setValue(QStringLiteral("DB/Values/name"), db.name());
        ini.setValue(QStringLiteral("DB/Values/user"), db.server().user);
        ini.setValue(QStringLiteral("DB/Values/pass"), db.server().password);
        ini.sync();
        const int before = startRecords(db);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(station.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(VELTONIMAR_PROGRAM), QStringList());
        while (startRecords(db) <= before && timer.elapsed() < 300000
               && program.state() != QProcess::NotRunning)
            QThread::msleep(10);
        const qint64 ms = timer.elapsed();
        // A program that ended by itself has the pid 0; a signal to 0 would end this group.
        if (program.state() == QProcess::Running && program.processId() > 0)
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        program.waitForFinished(60000);
        out << "round " << round << ": started and journaled in " << ms << " ms (exit "
            << program.exitCode() << ")\n";
        programTotal += ms;
        rawTotal += rawQueriesMs(db);
    }
    out << "start-up / raw SELECTs: " << double(programTotal) / qMax<qint64>(1, rawTotal) << " ("
        << programTotal / rounds << " ms against " << rawTotal / rounds << " ms)\n";
    return 0;
}
