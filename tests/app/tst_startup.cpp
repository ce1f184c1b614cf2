#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/settingsfile.h"
#include "closewindow.h"
#include "logfiles.h"
#include "mainwindow/mainwindow.h"
#include "recorders.h"
#include "startupsettings.h"
#include "testapplication.h"
#include "testdb.h"
#include "workstationprocess.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// The text of a journal record's template as the catalogue holds it.
const char *const startTemplate = "Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%";
const char *const endTemplate = "Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%";
const char *const attemptTemplate = "Попытка закрытия программы %{ProgramEndTime}%";

int finish(QProcess *process, int ms = 120000)
{
    return finishProcess(process, ms);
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
    void channelCleanupSwitchesRemoveOnlyWhatTheyName();
    void installedProgramFindsItsFilesAndWritesIntoTheUsersDataFolder();
    // In this process, through the dialog seam; the full start comes last. The guard of
    // a run holds its name until the process ends: each run here takes a name of its own.
    void cancelledDatabaseDialogEndsWithOne();
    void importOfAllDataEndsWithZero();
    void firstStartThroughTheDialogCreatesLoadsShowsAndJournals();

private:
    int journalRecords(const TestDatabase &db, const char *templ) const;
    bool waitForRecord(const TestDatabase &db, const char *templ, int ms) const;
    static QString logText(const QString &dbName, const QString &logName);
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
    return journalRecordCount(db, QString::fromUtf8(templ));
}

bool TestStartup::waitForRecord(const TestDatabase &db, const char *templ, int ms) const
{
    return waitForJournalRecord(db, QString::fromUtf8(templ), ms);
}

QString TestStartup::logText(const QString &dbName, const QString &logName)
{
    return readLogFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                         + QStringLiteral("/Logs_") + dbName + QLatin1Char('/') + logName);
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
        writeDatabaseSettings(settingsStore(), db);
        return true;
    });
    // Once the event loop runs with the window shown, it goes to the tray; another window
    // is opened and closed there, which ends nothing. Then the administrator closes it.
    bool shownAtStart = false;
    bool closedByTheAdministrator = false;
    QTimer watch;
    watch.setInterval(100);
    connect(&watch, &QTimer::timeout, [&] {
        if (shownAtStart || !applicationStarted || !mainWindowExists())
            return;
        shownAtStart = getMainWindow()->isVisible();
        if (!shownAtStart)
            return;
        getMainWindow()->hide();
        auto *other = new QWidget;
        other->setAttribute(Qt::WA_DeleteOnClose);
        other->show();
        QTimer::singleShot(300, other, &QWidget::close);
        QTimer::singleShot(1500, &watch, [&closedByTheAdministrator] {
            closedByTheAdministrator = true;
            closeAsTheAdministrator();
        });
    });
    watch.start();
    int result = -1;
    appMainStart(app(), result,
                 {QStringLiteral("veltonimar"), QStringLiteral("-ini=StartupFirst")});
    QCOMPARE(result, 0);
    QCOMPARE(dialogs, 1);
    QVERIFY(shownAtStart);
    QVERIFY(closedByTheAdministrator);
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
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM));
    QVERIFY(station.isValid());
    station.writeDatabaseSettings();
    {
        // A close only hides the window here; the system's stop ends the run all the same,
        // with the guest logged in.
        QSettings ini(station.iniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("StartAndClose/HideWhenClosed"), true);
    }

    std::unique_ptr<QProcess> first(station.start({}));
    QVERIFY(first->waitForStarted());
    QVERIFY2(waitForRecord(db, startTemplate, 90000), first->readAll().constData());

    std::unique_ptr<QProcess> second(station.start({}));
    QCOMPARE(finish(second.get()), 1);
    QCOMPARE(first->state(), QProcess::Running);
    // Stopping a run that already ended signals nothing (its pid is 0: a signal would end
    // this whole process group) and reports the run's output.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("ended before it was stopped")));
    QCOMPARE(stopProcess(second.get()), -1001);

    // The system's stop takes the ordered way out: end record, exit code 0.
    QVERIFY(signalStop(first.get()));
    QCOMPARE(finish(first.get()), 0);
    QCOMPARE(journalRecords(db, startTemplate), 1);
    QCOMPARE(journalRecords(db, endTemplate), 1);
    QCOMPARE(journalRecords(db, attemptTemplate), 0);

    // The plain password was moved into its scrambled key.
    QSettings ini(station.iniPath(), QSettings::IniFormat);
    QVERIFY(!ini.contains(QStringLiteral("DB/Values/pass")));
    QVERIFY(ini.contains(QStringLiteral("DB/Values/pass_save")));
}

void TestStartup::installedProgramFindsItsFilesAndWritesIntoTheUsersDataFolder()
{
    // Installed as a package installs it, into a prefix of its own.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(VELTONIMAR_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(VELTONIMAR_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    const QDir root(prefix.path());
    for (const char *file :
         {"bin/veltonimar", "share/veltonimar/Sounds/errorSound.wav",
          "share/veltonimar/Sounds/warningSound.wav", "share/veltonimar/Templates/template.html",
          "share/applications/veltonimar.desktop",
          "share/icons/hicolor/128x128/apps/veltonimar.png"})
        QVERIFY2(QFileInfo(root.filePath(QLatin1String(file))).isFile(), file);
    QSettings entry(root.filePath(QStringLiteral("share/applications/veltonimar.desktop")),
                    QSettings::IniFormat);
    entry.setIniCodec("UTF-8");
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(),
             QStringLiteral("veltonimar"));
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(),
             QStringLiteral("veltonimar"));
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Name")).toString(),
             QStringLiteral("Вельтонимар ЗРВ"));

    // The installed program starts against the test server and journals its start.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    TestDatabase db(QStringLiteral("startup_installed"));
    QVERIFY(db.isValid());
    Station station(db, root.filePath(QStringLiteral("bin/veltonimar")),
                    QStringLiteral("Installed"));
    QVERIFY(station.isValid());
    const bool started = makeStationDatabase(db, station);
    if (dataBefore.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataBefore);
    QVERIFY(started);
    QCOMPARE(journalRecords(db, startTemplate), 1);

    // Nothing is written beside the installed program: its logs went into the user's data
    // folder, and the folder of its sounds is there with the installed sounds.
    QCOMPARE(root.entryList({QStringLiteral("Logs_*")}, QDir::Dirs).size(), 0);
    QCOMPARE(QDir(root.filePath(QStringLiteral("bin")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("veltonimar")});
    const QString own = data.path() + QStringLiteral("/KorvathWorks/") + station.configName();
    QVERIFY2(QFileInfo(own + QStringLiteral("/Logs_") + db.name()).isDir(), qPrintable(own));
}

void TestStartup::resetOfTheAdministratorPasswordEndsWithZero()
{
    TestDatabase db(QStringLiteral("startup_rsp"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM));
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

void TestStartup::channelCleanupSwitchesRemoveOnlyWhatTheyName()
{
    TestDatabase db(QStringLiteral("startup_clnd"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM));
    QVERIFY(station.isValid());
    station.writeDatabaseSettings();
    // A first run makes the database and registers the channel keys.
    auto runUntilStarted = [&](const QStringList &arguments, int startRecords) {
        std::unique_ptr<QProcess> run(station.start(arguments));
        if (!run->waitForStarted())
            return false;
        QElapsedTimer timer;
        timer.start();
        while (journalRecords(db, startTemplate) < startRecords && timer.elapsed() < 90000)
            QTest::qWait(200);
        if (!signalStop(run.get()))
            return false;
        return finish(run.get()) == 0 && journalRecords(db, startTemplate) == startRecords;
    };
    QVERIFY(runUntilStarted({}, 1));

    auto optionId = [&](const char *key) {
        return db
            .adminQuery(QStringLiteral("SELECT id FROM `%1`.optionsname WHERE shortName = ?")
                            .arg(db.name()),
                        {QString::fromLatin1(key)})
            .value(0)
            .value(QStringLiteral("id"))
            .toInt();
    };
    const int nameId = optionId("channel.name");
    const int bindingId = optionId("channel.deviceIDAndIndex");
    QVERIFY(nameId > 0 && bindingId > 0);
    // Device 900; channels 901 and 902 are one channel twice; 903 names device 999, which
    // does not exist.
    const QString insertObject
        = QStringLiteral("INSERT INTO `%1`.objects (id, objectType, deleted) "
                         "VALUES (?, ?, 0)")
              .arg(db.name());
    const QString insertValue
        = QStringLiteral("INSERT INTO `%1`.options (dt, objectID, optionID, newValue) "
                         "VALUES (NOW(), ?, ?, ?)")
              .arg(db.name());
    QVERIFY2(db.adminExec(insertObject, {900, QStringLiteral("storeSensor")}),
             qPrintable(db.lastAdminError()));
    for (int id : {901, 902, 903}) {
        QVERIFY2(db.adminExec(insertObject, {id, QStringLiteral("channel_temperature")}),
                 qPrintable(db.lastAdminError()));
        QVERIFY2(db.adminExec(insertValue, {id, nameId, QStringLiteral("Т1")}),
                 qPrintable(db.lastAdminError()));
        QVERIFY(db.adminExec(insertValue,
                             {id, bindingId, QString::number(((id == 903 ? 999 : 900) << 8) | 1)}));
    }
    auto deleted = [&] {
        QList<int> ids;
        const QList<QVariantMap> rows = db.adminQuery(
            QStringLiteral(
                "SELECT id FROM `%1`.objects WHERE deleted <> 0 AND id > 900 ORDER BY id")
                .arg(db.name()));
        for (const QVariantMap &row : rows)
            ids.append(row.value(QStringLiteral("id")).toInt());
        return ids;
    };

    // Without the switch nothing is removed.
    QVERIFY(runUntilStarted({}, 2));
    QCOMPARE(deleted(), QList<int>());

    // Each clean-up tells its count in a box that waits for the operator; the removal is
    // done before it, and the start-up goes no further until it is answered.
    struct Case
    {
        const char *argument;
        QList<int> deletedAfter;
        const char *line;
    };
    const Case cases[] = {{"-clnd=1", {902}, "found and delete dublecurrent = 1"},
                          {"-clnd=2", {902, 903}, "Remove channels without parents = 1"}};
    for (const Case &c : cases) {
        std::unique_ptr<QProcess> run(station.start({QString::fromLatin1(c.argument)}));
        QVERIFY(run->waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(deleted(), c.deletedAfter, 90000);
        QTRY_VERIFY_WITH_TIMEOUT(run->peek(1 << 20).contains(c.line), 20000);
        signalStop(run.get());
        if (finish(run.get(), 20000) == -1000)
            qWarning("the run with %s did not end on SIGTERM under its box", c.argument);
    }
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
        writeDatabaseSettings(settingsStore(), target);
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

void TestStartup::initMain()
{
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("VeltonimarStartupTest"));
}

// The start-up under test installs the application object itself.
VELTONIMAR_TEST_MAIN_UNINSTALLED(TestStartup)

#include "tst_startup.moc"
