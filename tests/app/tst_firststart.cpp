// The real program's first start on a machine that ran an older installation: an empty
// settings folder (no settings file, no deployment file yet) and a "velto.ini" in the working
// folder, which holds the database settings. It takes the file over, reaches its database and
// shows its window; stopped by the system, it leaves every log of the run in its archive.

#include "testapplication.h"
#include "testdb.h"
#include "virtualdisplay.h"
#include "workstationprocess.h"

#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>

#include <memory>

namespace {

const char *const startTemplate = "Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%";

// The texts of every entry of every archive in the folder, and their entry names.
struct Archives
{
    QStringList entries;
    QByteArray text;
};

Archives readArchives(const QString &zipFolder)
{
    Archives out;
    const QStringList zips = QDir(zipFolder).entryList({QStringLiteral("*.zip")}, QDir::Files);
    for (const QString &name : zips) {
        QuaZip zip(zipFolder + QLatin1Char('/') + name);
        zip.setFileNameCodec("IBM866");
        if (!zip.open(QuaZip::mdUnzip))
            continue;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            out.entries.append(zip.getCurrentFileName());
            QuaZipFile entry(&zip);
            if (entry.open(QIODevice::ReadOnly))
                out.text += entry.readAll();
        }
    }
    return out;
}

// Every *.log file below the folder (archives are in "zip" folders and end in .zip).
QStringList logFilesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startBesideAnOlderSettingsFileReachesTheDatabaseAndEndsWithLogsArchived();

private:
    VirtualDisplay display;
};

void TestFirstStart::initTestCase()
{
    REQUIRE_TEST_SERVER();
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + QStringLiteral(" is missing")));
    QVERIFY(display.start(QStringLiteral("1280x800x24")));
}

void TestFirstStart::cleanupTestCase()
{
    display.stop();
}

void TestFirstStart::startBesideAnOlderSettingsFileReachesTheDatabaseAndEndsWithLogsArchived()
{
    TestDatabase db(QStringLiteral("firststart"));
    QVERIFY(db.isValid());
    Station station(db, QStringLiteral(VELTONIMAR_PROGRAM), QStringLiteral("FirstStart"));
    QVERIFY(station.isValid());
    QVERIFY(!QFileInfo::exists(station.configDir()));
    // The program in a folder of its own, beside the build: its logs are this run's only.
    QTemporaryDir programFolder(QFileInfo(QStringLiteral(VELTONIMAR_PROGRAM)).absolutePath()
                                + QStringLiteral("/firststart-XXXXXX"));
    QVERIFY(programFolder.isValid());
    const QString program
        = programInFolder(QStringLiteral(VELTONIMAR_PROGRAM), programFolder.path());
    QVERIFY(!program.isEmpty());

    // The older installation's file, as it kept the database settings: the password in the
    // clear.
    QVERIFY(QDir().mkpath(station.workDir()));
    const QString legacy = station.workDir() + QStringLiteral("/velto.ini");
    station.writeDatabaseSettingsTo(legacy);
    QVERIFY(QFileInfo::exists(legacy));

    std::unique_ptr<QProcess> run(new QProcess);
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), station.configDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No deployment file yet: the installation makes its own, in the settings folder.
    env.remove(QStringLiteral("VELTONIMAR_DEPLOYMENT"));
    run->setProcessEnvironment(env);
    run->setWorkingDirectory(station.workDir());
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(program, {QStringLiteral("-ini=") + station.configName()});
    QVERIFY(run->waitForStarted());
    StopsAtEnd stops(run.get());

    // It reaches its database (the schema made, the start journaled) and shows its window.
    const bool reached = waitForJournalRecord(db, QString::fromUtf8(startTemplate), 90000);
    QVERIFY2(reached, run->readAll().constData());
    const QString window
        = display.waitForWindow(run->processId(), QStringLiteral("Вельтонимар ЗРВ"), 90000);
    QVERIFY2(!window.isEmpty(), run->readAll().constData());
    const QString pictures = qEnvironmentVariable(
        "VELTONIMAR_SCREENSHOTS", qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath()));
    QDir().mkpath(pictures);
    const QString picture = pictures + QStringLiteral("/firststart-window.png");
    QVERIFY(display.screenshot(picture));
    qInfo().noquote() << "screenshot:" << picture;

    // The older file went into the settings file, and only there.
    QVERIFY(!QFileInfo::exists(legacy));
    {
        QSettings ini(station.iniPath(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("DB/Values/name")).toString(), db.name());
    }

    // The system's stop: the ordered end, exit code 0, and no log file left outside its
    // archive.
    QCOMPARE(stopProcess(run.get()), 0);
    const QString logRoot = programFolder.path() + QStringLiteral("/Logs_") + db.name();
    QVERIFY2(QFileInfo(logRoot).isDir(), qPrintable(logRoot));
    QCOMPARE(logFilesBelow(logRoot), QStringList());
    const QStringList logs = QDir(logRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(logs.contains(QStringLiteral("System")));
    for (const QString &log : logs) {
        const Archives archives
            = readArchives(logRoot + QLatin1Char('/') + log + QStringLiteral("/zip"));
        QVERIFY2(!archives.entries.isEmpty(), qPrintable(log));
        QVERIFY2(!archives.text.isEmpty(), qPrintable(log));
    }
    // The take-over is told in the log of the run.
    const Archives system = readArchives(logRoot + QStringLiteral("/System/zip"));
    QVERIFY(system.text.contains("Settings taken over from"));
    QVERIFY(system.text.contains("velto.ini"));
}

VELTONIMAR_TEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
