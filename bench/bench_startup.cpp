// Time from the start of the workstation's process to the start record in the journal (the
// window is shown just before it), with stored users as the objects to load, against a bare
// Qt program started the same way (bench_startup_bare) that connects to the same server,
// reads the rows of the start-up's loading steps forward only, shows a window and journals
// a start record of its own: the floor of any program that does that work.
//  - Both run as processes of their own with their own settings file: the workstation gets
//    its own settings name ("-ini="), so that a workstation running beside it on this machine
//    neither stops it nor is stopped, and a folder of its own for its logs. Each is stopped
//    by a signal to its own process id once its record is there.
//  - The wait runs the event loop, so that an end of the process (a refused start) ends the
//    round at once, and both sides are seen the same way: the journal is read every 10 ms.
//  - The start-up's random pause (0 to 0.9 s, so that workstations started together do not
//    reach the server at once) is a wait and not work: the workstation says how long it
//    paused, and that is taken off its time.
// Each side runs once untimed first; then the rounds alternate which side goes first, and the
// medians are compared. Goal: the workstation within startGoal times the bare program.
// Usage: bench_startup [objects] [rounds]   (default 2000 objects, 5 rounds)

#include "benchgoals.h"

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "testdb.h"
#include "workstationprocess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

QTextStream out(stdout);

// The goal: the whole start-up of the workstation (its libraries, the database check, the
// object load, the main window) against the bare program doing the reads; it stands at about
// x4.5 with 2 000 users, and a start-up that grows past x6 has taken on work it should not.
constexpr double startGoal = 6.0;

const QString programStarted = QStringLiteral("Программа Вельтонимар ЗРВ запущена%");
const QString bareStarted = QStringLiteral("Пустая программа запущена");

int records(const TestDatabase &db, const QString &pattern)
{
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM events_log e JOIN messages m ON m.id = "
                       "e.messageID WHERE m.messageText LIKE ?"),
        {pattern});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

struct Run
{
    qint64 ms = -1; // start to record; -1 when the record did not come
    qint64 pauseMs = 0; // the pause the process said it took
    QString output;
};

// Starts a process through `start` and runs the event loop until a new record of the pattern
// is in the journal, the process ends or 300 s pass; then stops the process by a signal to
// its own pid.
Run timeToRecord(const TestDatabase &db, const QString &pattern,
                 const std::function<QProcess *()> &start)
{
    Run run;
    const int before = records(db, pattern);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    bool seen = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (records(db, pattern) > before) {
            seen = true;
            loop.quit();
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<QProcess> process(start());
    QObject::connect(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     &loop, &QEventLoop::quit);
    poll.start();
    guard.start(300000);
    if (process->state() != QProcess::NotRunning)
        loop.exec();
    poll.stop();
    if (seen)
        run.ms = timer.elapsed();
    if (process->state() != QProcess::NotRunning)
        stopProcess(process.get(), 60000);
    run.output = QString::fromLocal8Bit(process->readAll());
    static const QRegularExpression pause(QStringLiteral("Start pause (\\d+) ms"));
    const QRegularExpressionMatch m = pause.match(run.output);
    if (m.hasMatch())
        run.pauseMs = m.captured(1).toLongLong();
    return run;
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
    const int rounds = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    BenchGoals goals(out);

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
    if (!db.adminExec(QStringLiteral("INSERT INTO messages(messageText) VALUES (?)"),
                      {bareStarted})) {
        out << "the bare program's message not stored: " << db.lastAdminError() << "\n";
        return 1;
    }
    const int bareMessage = db.adminQuery(QStringLiteral("SELECT id FROM messages WHERE "
                                                         "messageText = ?"),
                                          {bareStarted})
                                .value(0)
                                .value(QStringLiteral("id"))
                                .toInt();
    out << objects << " stored users with " << keys.size() + 1 << " parameters each\n";

    // The workstation from a folder of its own beside the build's program: its logs stay
    // there and go with the folder.
    const QString builtProgram = QStringLiteral(VELTONIMAR_PROGRAM);
    QTemporaryDir programFolder(QFileInfo(builtProgram).absolutePath()
                                + QStringLiteral("/bench-startup-XXXXXX"));
    const QString program = programInFolder(builtProgram, programFolder.path());
    Station station(db, program, QStringLiteral("BenchStartup"));
    QTemporaryDir bareFolder;
    const QString bareIni = bareFolder.filePath(QStringLiteral("bare.ini"));
    if (program.isEmpty() || !station.isValid() || !bareFolder.isValid()) {
        out << "no folder for the runs\n";
        return 1;
    }
    {
        QSettings ini(bareIni, QSettings::IniFormat);
        ini.setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("DB/Values/port"), db.server().port);
        ini.setValue(QStringLiteral("DB/Values/name"), db.name());
        ini.setValue(QStringLiteral("DB/Values/user"), db.server().user);
        ini.setValue(QStringLiteral("DB/Values/pass"), db.server().password);
    }

    auto ours = [&] {
        // The program replaces the password in the clear by its key at each start; the
        // settings are written as the run script writes them, every time.
        station.writeDatabaseSettings();
        return timeToRecord(db, programStarted, [&] { return station.start({}); });
    };
    auto bare = [&] {
        return timeToRecord(db, bareStarted, [&] {
            auto *process = new QProcess;
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->setWorkingDirectory(bareFolder.path());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process->setProcessEnvironment(env);
            process->start(QStringLiteral(VELTONIMAR_BARE_PROGRAM),
                           {bareIni, QString::number(bareMessage), QStringLiteral("1")});
            return process;
        });
    };
    auto failed = [](const char *who, const Run &run) {
        out << who << " did not journal its start; its output:\n" << run.output << "\n";
        return 1;
    };

    // Untimed first runs: the libraries come into the page cache, the first start of the
    // workstation on the database does its one-time work.
    const Run firstOurs = ours();
    if (firstOurs.ms < 0)
        return failed("the workstation", firstOurs);
    const Run firstBare = bare();
    if (firstBare.ms < 0)
        return failed("the bare program", firstBare);

    std::vector<qint64> oursMs;
    std::vector<qint64> bareMs;
    for (int round = 1; round <= rounds; ++round) {
        Run o;
        Run b;
        if (round % 2) {
            o = ours();
            b = bare();
        } else {
            b = bare();
            o = ours();
        }
        if (o.ms < 0)
            return failed("the workstation", o);
        if (b.ms < 0)
            return failed("the bare program", b);
        out << QString::asprintf("round %d: workstation %lld ms (of it the start pause %lld ms), "
                                 "bare program %lld ms\n",
                                 round, o.ms, o.pauseMs, b.ms);
        out.flush();
        oursMs.push_back(o.ms - o.pauseMs);
        bareMs.push_back(b.ms);
    }
    const double oursMedian = benchMedian(oursMs);
    const double bareMedian = benchMedian(bareMs);
    const double ratio = oursMedian / qMax(1.0, bareMedian);
    out << QString::asprintf("medians of %d rounds: workstation without its pause %.0f ms, bare "
                             "program %.0f ms: x%.2f\n",
                             rounds, oursMedian, bareMedian, ratio);
    goals.expect(ratio <= startGoal,
                 QStringLiteral("start to journaled start within x%1 of the bare program")
                     .arg(startGoal, 0, 'f', 1));
    return goals.exitCode();
}
