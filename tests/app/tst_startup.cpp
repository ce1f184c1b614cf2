#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "mainwindow/mainwindow.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"

#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// The text of a journal record's template as the catalogue holds it.
const char *const startTemplate = "Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%";
const char *const endTemplate = "Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%";

// One workstation installation: its own settings folder and working folder.
class Station
{
public:
    explicit Station(const TestDatabase &db) : db(db) { }

    bool isValid() const { return root.isValid(); }
    QString configDir() const { return root.filePath(QStringLiteral("config")); }
    QString iniPath() const { return configDir() + QStringLiteral("/KorvathWorks/Veltonimar.ini"); }

    // The database values as the run script writes them: the password in the clear once.
    void writeDatabaseSettings() const
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL"));
        ini.setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("DB/Values/port"), db.server().port);
        ini.setValue(QStringLiteral("DB/Values/name"), db.name());
        ini.setValue(QStringLiteral("DB/Values/user"), db.server().user);
        ini.setValue(QStringLiteral("DB/Values/pass"), db.server().password);
    }

    QProcess *start(const QStringList &arguments) const
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VELTONIMAR_DEPLOYMENT"));
        process->setProcessEnvironment(env);
        QDir().mkpath(root.filePath(QStringLiteral("work")));
        process->setWorkingDirectory(root.filePath(QStringLiteral("work")));
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(VELTONIMAR_PROGRAM), arguments);
        return process;
    }

private:
    const TestDatabase &db;
    QTemporaryDir root;
};

int finish(QProcess *process, int ms = 120000)
{
    if (!process->waitForFinished(ms)) {
        process->kill();
        process->waitForFinished();
        return -1000;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -999;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: the names the settings store of this process
    // takes its file name from.
    static void initMain();

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Separate processes of the program.
    void workstationRunsUntilStoppedAndRefusesASecondInstance();
    void resetOfTheAdministratorPasswordEndsWithZero();
    // In this process, through the dialog seam; the full start comes last. The guard of
    // a run holds its name until the process ends: each run here takes a name of its own.
    void cancelledDatabaseDialogEndsWithOne();
    void importOfAllDataEndsWithZero();
    void firstStartThroughTheDialogCreatesLoadsShowsAndJournals();

private:
    int journalRecords(const TestDatabase &db, const char *templ) const;
    bool waitForRecord(const TestDatabase &db, const char *templ, int ms) const;
    static QString logText(const QString &dbName, const QString &logName);
    static void writeSettings(const TestDatabase &db);
    static IVeltoApplication *app() { return static_cast<IVeltoApplication *>(qApp); }
};

void TestStartup::initTestCase()
{
    REQUIRE_TEST_SERVER();
    setDatabaseRetryPauseMs(100);
}

void TestStartup::cleanupTestCase()
{
    // The debug logs of the runs, beside the program and beside this test.
    for (const QString &folder : {QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath(),
                                  QCoreApplication::applicationDirPath()}) {
        const QStringList logs
            = QDir(folder).entryList({QStringLiteral("Logs_tst_startup_*")}, QDir::Dirs);
        for (const QString &name : logs) {
            // Only this run's: the database names end with the process id.
            if (name.endsWith(QLatin1Char('_')
                              + QString::number(QCoreApplication::applicationPid())))
                QDir(folder + QLatin1Char('/') + name).removeRecursively();
        }
    }
}

int TestStartup::journalRecords(const TestDatabase &db, const char *templ) const
{
    const QString dbName = db.name();
    const QList<QVariantMap> rows = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.events_log e JOIN `%1`.messages m "
                       "ON m.id = e.messageID WHERE m.messageText = ?")
            .arg(dbName),
        {QString::fromUtf8(templ)});
    return rows.isEmpty() ? -1 : rows.first().value(QStringLiteral("n")).toInt();
}

bool TestStartup::waitForRecord(const TestDatabase &db, const char *templ, int ms) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (journalRecords(db, templ) > 0)
            return true;
        QTest::qWait(200);
    }
    return false;
}

QString TestStartup::logText(const QString &dbName, const QString &logName)
{
    QString text;
    QDirIterator it(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                        + QStringLiteral("/Logs_") + dbName + QLatin1Char('/') + logName,
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

void TestStartup::cancelledDatabaseDialogEndsWithOne()
{
    // No host in the settings: the dialog comes before any attempt, and giving up ends.
    settingsStore()->remove(QStringLiteral("DB"));
    int dialogs = 0;
    setDatabaseDialogRunner([&dialogs] {
        ++dialogs;
        return false;
    });
    int result = -1;
    appMainStart(app(), result);
    QCOMPARE(result, 1);
    QCOMPARE(dialogs, 1);
    QVERIFY(!mainWindowExists());
}

void TestStartup::firstStartThroughTheDialogCreatesLoadsShowsAndJournals()
{
    TestDatabase db(QStringLiteral("startup_dialog"));
    QVERIFY(db.isValid());
    settingsStore()->remove(QStringLiteral("DB"));
    int dialogs = 0;
    setDatabaseDialogRunner([&] {
        ++dialogs;
        writeSettings(db);
        return true;
    });
    // Once the event loop runs with the window shown, close it like the operator.
    bool shownAtStart = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, [&] {
        if (shownAtStart || !applicationStarted || !mainWindowExists())
            return;
        shownAtStart = getMainWindow()->isVisible();
        if (shownAtStart)
            QTimer::singleShot(1500, [] { getMainWindow()->close(); });
    });
    watch.start();
    int result = -1;
    appMainStart(app(), result,
                 {QStringLiteral("veltonimar"), QStringLiteral("-ini=StartupFirst")});
    QCOMPARE(result, 0);
    QCOMPARE(dialogs, 1);
    QVERIFY(shownAtStart);
    // The database was created and brought to the current schema.
    QCOMPARE(db.adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM information_schema.tables "
                                          "WHERE table_schema = ? AND table_name = 'events_log'"),
                           {db.name()})
                 .value(0)
                 .value(QStringLiteral("n"))
                 .toInt(),
             1);
    QCOMPARE(journalRecords(db, startTemplate), 1);
    QCOMPARE(journalRecords(db, endTemplate), 1);
    // The guest's session of this run is closed in its row.
    const QList<QVariantMap> open = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.sessions WHERE disconnectDT IS NULL")
            .arg(db.name()));
    QCOMPARE(open.value(0).value(QStringLiteral("n")).toInt(), 0);
    setDatabaseDialogRunner(DatabaseDialogRunner());
}

void TestStartup::workstationRunsUntilStoppedAndRefusesASecondInstance()
{
    TestDatabase db(QStringLiteral("startup_run"));
    QVERIFY(db.isValid());
    Station station(db);
    QVERIFY(station.isValid());
    station.writeDatabaseSettings();

    std::unique_ptr<QProcess> first(station.start({}));
    QVERIFY(first->waitForStarted());
    QVERIFY2(waitForRecord(db, startTemplate, 90000), first->readAll().constData());

    std::unique_ptr<QProcess> second(station.start({}));
    QCOMPARE(finish(second.get()), 1);
    QCOMPARE(first->state(), QProcess::Running);

    // The system's stop takes the ordered way out: end record, exit code 0.
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    QCOMPARE(finish(first.get()), 0);
    QCOMPARE(journalRecords(db, startTemplate), 1);
    QCOMPARE(journalRecords(db, endTemplate), 1);

    // The plain password was moved into its scrambled key.
    QSettings ini(station.iniPath(), QSettings::IniFormat);
    QVERIFY(!ini.contains(QStringLiteral("DB/Values/pass")));
    QVERIFY(ini.contains(QStringLiteral("DB/Values/pass_save")));
}

void TestStartup::resetOfTheAdministratorPasswordEndsWithZero()
{
    TestDatabase db(QStringLiteral("startup_rsp"));
    QVERIFY(db.isValid());
    Station station(db);
    station.writeDatabaseSettings();
    std::unique_ptr<QProcess> run(station.start({QStringLiteral("-rsp")}));
    QCOMPARE(finish(run.get()), 0);
    // No window, no journal: the system log holds the trace.
    QCOMPARE(journalRecords(db, startTemplate), 0);
    QVERIFY(logText(db.name(), QStringLiteral("System")).contains(QStringLiteral("(-rsp)")));
    const QList<QVariantMap> admin = db.adminQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM `%1`.objects WHERE objectType = 'admin'")
            .arg(db.name()));
    QCOMPARE(admin.value(0).value(QStringLiteral("n")).toInt(), 1);
}

void TestStartup::importOfAllDataEndsWithZero()
{
    TestDatabase target(QStringLiteral("startup_import"));
    QVERIFY(target.isValid());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    {
        QFile messages(folder.filePath(QStringLiteral("messages.json")));
        QVERIFY(messages.open(QIODevice::WriteOnly));
        messages.write("{\"5\": \"Импортированный текст\"}");
        QFile index(folder.filePath(QStringLiteral("AllObjects.json")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("{}");
    }
    // The import always asks for the database it goes into.
    int dialogs = 0;
    setDatabaseDialogRunner([&] {
        ++dialogs;
        writeSettings(target);
        return true;
    });
    MessageBoxRecorder boxes;
    int result = -1;
    appMainStart(app(), result,
                 {QStringLiteral("veltonimar"), QStringLiteral("-ini=StartupImport"),
                  QStringLiteral("-import"), folder.path()});
    QCOMPARE(result, 0);
    QCOMPARE(dialogs, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Импорт настроек закончен, перезапустите программу"));
    QVERIFY(!mainWindowExists());
    const QList<QVariantMap> rows = target.adminQuery(
        QStringLiteral("SELECT messageText FROM `%1`.messages WHERE id = 5").arg(target.name()));
    QCOMPARE(rows.value(0).value(QStringLiteral("messageText")).toString(),
             QStringLiteral("Импортированный текст"));
    setDatabaseDialogRunner(DatabaseDialogRunner());
}

void TestStartup::writeSettings(const TestDatabase &db)
{
    QSettings *ini = settingsStore();
    ini->setValue(QStringLiteral("DB/Values/type"), QStringLiteral("MySQL"));
    ini->setValue(QStringLiteral("DB/Values/host"), QStringLiteral("127.0.0.1"));
    ini->setValue(QStringLiteral("DB/Values/port"), db.server().port);
    ini->setValue(QStringLiteral("DB/Values/name"), db.name());
    ini->setValue(QStringLiteral("DB/Values/user"), db.server().user);
    // As the dialog stores it.
    ini->setValue(QStringLiteral("DB/Values/pass_save"), scrambleText(db.server().password));
}

void TestStartup::initMain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("VeltonimarStartupTest"));
}

// The start-up under test installs the application object itself.
VELTONIMAR_TEST_MAIN_UNINSTALLED(TestStartup)

#include "tst_startup.moc"
