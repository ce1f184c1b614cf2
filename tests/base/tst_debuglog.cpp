/*
 * Drives the logger against real files in a temporary folder with a clock the tests set by hand,
 * then compares plain logs and zip archives with exact expected bytes. Before a test, init sets
 * the program folder, database name, level and clock; afterwards cleanup closes the logs and takes
 * those settings back. They are shared by the whole process, so a test that changes one affects
 * whatever is written next. Expected file names and line stamps are built from the same times that
 * are fed to the clock. The executable is also its own child process: with one environment
 * variable set, main writes a single line and returns.
 */
#include "base/archivefile.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/settingsfile.h"
#include "base/switches.h"
#include "recorders.h"
#include "testfiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>

#include <thread>
#include <vector>

namespace {

// The time each test starts at. It has no milliseconds, as file names carry whole seconds only.
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 5, 0));
// Set only in the environment of the child that programExitArchivesOpenLogs starts; its value is
// the folder the child uses as its program folder.
const char exitEnv[] = "VELTONIMAR_DEBUGLOG_EXIT_DIR";

// Freezes the clock: the lambda keeps its own copy of the time, so lines get the same stamp until
// the next call.
void setNow(const QDateTime &now)
{
    setClockOverride([now] { return now; });
}

// For t0 this gives 2024_05_01_10_05_00.log. With the fields running from year to second at fixed
// width, sorting by name is also sorting by time.
QString fileNameAt(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) + QStringLiteral(".log");
}

// The prefix of a log line, with a 24-hour clock and three-digit milliseconds; t0 gives
// "2024-05-01 10:05:00:000 - ".
QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz - "));
}

// With opened false the other fields keep their defaults, which tells an archive that is absent or
// broken from one that merely holds no entry.
struct ZipEntries
{
    bool opened = false;
    QStringList names;
    QByteArray data; // of the first entry
    QDateTime time; // of the first entry
};

// Lists all entry names but reads content and time of the first entry only. Tests that compare
// names with a one-element list thereby also prove that there is nothing else inside.
ZipEntries readZip(const QString &path)
{
    ZipEntries out;
    QuaZip zip(path);
    // Entry names are decoded with this codec when they are read, so it is set before the list is
    // fetched.
    zip.setFileNameCodec("IBM866");
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    out.opened = true;
    out.names = zip.getFileNameList();
    if (zip.goToFirstFile()) {
        QuaZipFileInfo info;
        zip.getCurrentFileInfo(&info);
        out.time = info.dateTime;
        QuaZipFile entry(&zip);
        if (entry.open(QIODevice::ReadOnly))
            out.data = entry.readAll();
    }
    return out;
}

// Names only, sorted, without subfolders. Hidden files count, so a stray one matching the pattern
// is noticed. A folder that does not exist gives an empty list, so an isEmpty check also holds
// where the folder was never made.
QStringList entries(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TstDebugLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineIsWrittenOnlyUpToGlobalLevel_data();
    void lineIsWrittenOnlyUpToGlobalLevel();
    void typedLogsMapToTheirNames_data();
    void typedLogsMapToTheirNames();
    void prefixRecordTagsLinesAndUsesOwnTypeForZero();
    void lineCarriesClockTimeAndMessageUnchanged_data();
    void lineCarriesClockTimeAndMessageUnchanged();
    void logsOpenedWithinOneHourShareOneFileName();
    void writeAfterAnHourArchivesOpenLogsFirst();
    void leftoverLogOfEarlierRunIsArchivedByFirstWrite();
    void sweepLeavesDotFoldersRootFilesAndDeeperFolders();
    void retentionKeepsTheHundredLargestNames();
    void logStaysWhenItsArchiveCannotBeMade();
    void logHeldByAnotherWriterIsNeitherSweptNorArchived();
    void folderThatCannotBeMadeIsReportedAsCritical();
    void dbNameFromSettingsStaysOneFolderInsideRoot_data();
    void dbNameFromSettingsStaysOneFolderInsideRoot();
    void changedDbNameAppliesToFilesOpenedAfterwards();
    void closeArchivesEveryOpenLogAndLaterLinesDoNotReplaceIt();
    void namesOfOneFolderAppendToOneFile();
    void programExitArchivesOpenLogs();
    void concurrentWritersGiveWholeLinesAcrossRotation();
    void compressFileWritesQtCompressedData();

private:
    // Owns the folder on disk: resetting the pointer deletes it with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString log(const QString &name) const { return m_root + QLatin1Char('/') + name; }
};

// Gives the test a fresh folder, so no log or archive of an earlier test can be swept up by this
// one. The folder is made under VELTONIMAR_TEST_TMP if that is set, else under the system's
// temporary folder.
void TstDebugLog::init()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/debuglog-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // One level below the temporary folder, so that anything written outside the program folder by
    // way of ".." would show up beside it.
    programDirPath() = m_dir->path() + QStringLiteral("/prog");
    setDebugLogDbNameOverride(QStringLiteral("plant"));
    m_root = m_dir->path() + QStringLiteral("/prog/Logs_plant");
    QCOMPARE(debugLogRoot(), m_root);
    debugLogLevel = 0;
    setNow(t0);
}

// Closing comes first because it still moves open logs into archives inside the temporary folder;
// the folder goes last.
void TstDebugLog::cleanup()
{
    closeDebugLogs();
    setClockOverride({});
    // The false switches the override off, after which the name comes from the settings again.
    setDebugLogDbNameOverride(QString(), false);
    debugLogLevel = 0;
    m_dir.reset();
}

// A line is written if its level is not above the global one. At global 2, levels 0 and 2 pass and
// 3 does not; at global 0 only level 0 is left.
void TstDebugLog::lineIsWrittenOnlyUpToGlobalLevel_data()
{
    QTest::addColumn<int>("global");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("written");
    QTest::newRow("level 0 at global 0") << 0 << 0 << true;
    QTest::newRow("level 1 at global 0") << 0 << 1 << false;
    QTest::newRow("level 0 at -v=2") << 2 << 0 << true;
    QTest::newRow("level 2 at -v=2") << 2 << 2 << true;
    QTest::newRow("level 3 at -v=2") << 2 << 3 << false;
    QTest::newRow("level 3 at -v=3") << 3 << 3 << true;
    QTest::newRow("level 255 at -v=3") << 3 << 255 << false;
}

void TstDebugLog::lineIsWrittenOnlyUpToGlobalLevel()
{
    QFETCH(int, global);
    QFETCH(int, line);
    QFETCH(bool, written);
    debugLogLevel = quint8(global);
    writeDebugLog(QStringLiteral("probe"), QStringLiteral("Lv"), quint8(line));
    const QByteArray content = readFile(log("Lv/") + fileNameAt(t0));
    QCOMPARE(content.contains("probe"), written);
}

// Types 0 to 5 have a result of their own in this table; 7 and -1 stand for numbers outside the
// known range, which share the name of type 0 rather than fail.
void TstDebugLog::typedLogsMapToTheirNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "TypeDefault";
    QTest::newRow("1") << 1 << "System";
    QTest::newRow("2") << 2 << "Init";
    QTest::newRow("3") << 3 << "Poll";
    QTest::newRow("4") << 4 << "Devices";
    QTest::newRow("5") << 5 << "Server";
    QTest::newRow("7") << 7 << "TypeDefault";
    QTest::newRow("-1") << -1 << "TypeDefault";
}

void TstDebugLog::typedLogsMapToTheirNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(debugLogNameByType(type), name);
    writeDebugLogByType(QStringLiteral("typed"), type);
    // Checks the folder as well as the name: the line must land in the log that debugLogNameByType
    // announced.
    QVERIFY(readFile(log(name) + QLatin1Char('/') + fileNameAt(t0)).endsWith("typed\r\n"));
}

// A write without a type goes to the log of the prefix's own type, here 2, which is Init; the
// explicit 3 sends one line to Poll without changing that default. The prefix is joined to the
// text with nothing between, so "Next." and "done" give "Next.done", and setPrefix affects later
// lines only.
void TstDebugLog::prefixRecordTagsLinesAndUsesOwnTypeForZero()
{
    DebugLogPrefix prefix(QStringLiteral("DB. Change db version."), 2);
    prefix.write(QStringLiteral(" step 1"));
    prefix.write(QStringLiteral(" step 2"), 3);
    prefix.setPrefix(QStringLiteral("Next."));
    prefix.write(QStringLiteral("done"));
    const QString name = QLatin1Char('/') + fileNameAt(t0);
    QCOMPARE(
        readFile(log("Init") + name),
        (stamp(t0) + "DB. Change db version. step 1\r\n" + stamp(t0) + "Next.done\r\n").toUtf8());
    QCOMPARE(readFile(log("Poll") + name),
             (stamp(t0) + "DB. Change db version. step 2\r\n").toUtf8());
}

// The expected stamps are spelled out instead of built with stamp(), so the format itself is
// tested, including the padding of 15 milliseconds to 015. A line feed within the message stays a
// bare line feed; only the end of the line is CR LF.
void TstDebugLog::lineCarriesClockTimeAndMessageUnchanged_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("plain") << "Load messages complete"
                           << QByteArray("2024-05-01 10:41:07:015 - Load messages complete\r\n");
    QTest::newRow("embedded line break")
        << "first\nsecond" << QByteArray("2024-05-01 10:41:07:015 - first\nsecond\r\n");
    QTest::newRow("empty") << "" << QByteArray("2024-05-01 10:41:07:015 - \r\n");
}

void TstDebugLog::lineCarriesClockTimeAndMessageUnchanged()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, content);
    const QDateTime at(QDate(2024, 5, 1), QTime(10, 41, 7, 15));
    setNow(at);
    writeDebugLog(message, QStringLiteral("Fmt"));
    // Flushed at once: readable while the log is still open.
    QCOMPARE(readFile(log("Fmt/") + fileNameAt(at)), content);
}

// B is first opened at 10:45 yet gets the name of 10:05, because the hour runs from the first log
// opened and not separately for each one. The last line falls at 11:05:00.000, exactly 3600000 ms
// later, and still goes to the old file.
void TstDebugLog::logsOpenedWithinOneHourShareOneFileName()
{
    writeDebugLog(QStringLiteral("a"), QStringLiteral("A"));
    setNow(t0.addSecs(40 * 60));
    writeDebugLog(QStringLiteral("b"), QStringLiteral("B"));
    setNow(t0.addMSecs(3600000)); // exactly one hour is not yet more than one
    writeDebugLog(QStringLiteral("c"), QStringLiteral("B"));
    QCOMPARE(entries(log("A"), "*.log"), QStringList {fileNameAt(t0)});
    QCOMPARE(entries(log("B"), "*.log"), QStringList {fileNameAt(t0)});
    QVERIFY(readFile(log("B/") + fileNameAt(t0)).endsWith("c\r\n"));
}

// The write at 11:05:02 is 3602 seconds after the first one, so it rotates. Rotation covers all
// open logs: B is archived too, although nobody writes to it at that moment.
void TstDebugLog::writeAfterAnHourArchivesOpenLogsFirst()
{
    writeDebugLog(QStringLiteral("a1"), QStringLiteral("A"));
    writeDebugLog(QStringLiteral("b1"), QStringLiteral("B"));
    const QDateTime later = t0.addSecs(40 * 60);
    setNow(later);
    writeDebugLog(QStringLiteral("a2"), QStringLiteral("A"));
    const QDateTime rotation = t0.addSecs(3602); // even seconds survive the zip time
    setNow(rotation);
    writeDebugLog(QStringLiteral("a3"), QStringLiteral("A"));

    const QString old = fileNameAt(t0);
    const ZipEntries a = readZip(log("A/zip/") + old + ".zip");
    QVERIFY(a.opened);
    QCOMPARE(a.names, QStringList {old});
    QCOMPARE(a.data, (stamp(t0) + "a1\r\n" + stamp(later) + "a2\r\n").toUtf8());
    QCOMPARE(a.time, rotation); // archiving time, not the time of the last line
    const ZipEntries b = readZip(log("B/zip/") + old + ".zip");
    QCOMPARE(b.names, QStringList {old});
    QCOMPARE(b.data, (stamp(t0) + "b1\r\n").toUtf8());

    // Only the log being written gets a new file, named after the rotation time; B has none until
    // its next line.
    QCOMPARE(entries(log("A"), "*.log"), QStringList {fileNameAt(rotation)});
    QCOMPARE(readFile(log("A/") + fileNameAt(rotation)), (stamp(rotation) + "a3\r\n").toUtf8());
    QVERIFY(entries(log("B"), "*.log").isEmpty());
}

// The leftover lies in Poll while the first line goes to Init, so the sweep must visit the other
// log folders under the root as well as the one being written.
void TstDebugLog::leftoverLogOfEarlierRunIsArchivedByFirstWrite()
{
    const QString leftover = QStringLiteral("2024_04_30_23_00_00.log");
    QVERIFY(writeFile(log("Poll/") + leftover, "old line\r\n"));
    // An archive of that name from an interrupted earlier attempt is replaced.
    QVERIFY(writeFile(log("Poll/zip/") + leftover + ".zip", "not a zip"));

    writeDebugLog(QStringLiteral("first"), QStringLiteral("Init"));

    QVERIFY(!QFileInfo::exists(log("Poll/") + leftover));
    const ZipEntries z = readZip(log("Poll/zip/") + leftover + ".zip");
    QCOMPARE(z.names, QStringList {leftover});
    QCOMPARE(z.data, QByteArray("old line\r\n"));
}

// The three files mark the limits of the sweep: it takes logs lying directly in a folder of the
// root, but not files of the root itself, folders whose name starts with a dot, or anything one
// level deeper.
void TstDebugLog::sweepLeavesDotFoldersRootFilesAndDeeperFolders()
{
    const QStringList untouched {m_root + "/qtmessages.log", log(".hidden/x.log"),
                                 log("Poll/deeper/y.log")};
    for (const QString &path : untouched)
        QVERIFY(writeFile(path, "keep\r\n"));

    writeDebugLog(QStringLiteral("first"), QStringLiteral("Init"));

    for (const QString &path : untouched)
        QCOMPARE(readFile(path), QByteArray("keep\r\n"));
    // An empty zip folder would be a trace of the sweep too, so its absence is checked as well.
    QVERIFY(!QFileInfo::exists(m_root + "/zip"));
    QVERIFY(!QFileInfo::exists(log(".hidden/zip")));
    QVERIFY(!QFileInfo::exists(log("Poll/deeper/zip")));
}

// Starts with a full set of 100 archives, so the one made from the leftover log is number 101 and
// the smallest name, ending in 00, has to go. What remains is 01 to 99 plus the new one. Names
// decide, not file times: all these files are written within moments of each other.
void TstDebugLog::retentionKeepsTheHundredLargestNames()
{
    const QString zipFolder = log("Old/zip");
    // Counts up to 99 in the seconds place, which is no real time but sorts correctly thanks to
    // the two-digit padding.
    for (int i = 0; i < 100; ++i)
        QVERIFY(writeFile(
            zipFolder
                + QStringLiteral("/2024_04_01_00_00_%1.log.zip").arg(i, 2, 10, QLatin1Char('0')),
            "x"));
    QVERIFY(writeFile(zipFolder + "/notes.txt", "not counted"));
    QVERIFY(writeFile(log("Old/2024_04_30_00_00_00.log"), "line\r\n"));

    writeDebugLog(QStringLiteral("first"), QStringLiteral("Init"));

    const QStringList zips = entries(zipFolder, "*.zip");
    QCOMPARE(zips.size(), 100);
    QVERIFY(!zips.contains("2024_04_01_00_00_00.log.zip"));
    QCOMPARE(zips.first(), QStringLiteral("2024_04_01_00_00_01.log.zip"));
    QCOMPARE(zips.last(), QStringLiteral("2024_04_30_00_00_00.log.zip"));
    QVERIFY(QFileInfo::exists(zipFolder + "/notes.txt"));
}

// A log may be deleted only once its archive exists. Here a plain file occupies the place of the
// zip folder, so the log must keep its content and the failure must be reported.
void TstDebugLog::logStaysWhenItsArchiveCannotBeMade()
{
    const QString leftover = log("Dev/2024_04_30_00_00_00.log");
    QVERIFY(writeFile(leftover, "precious\r\n"));
    QVERIFY(writeFile(log("Dev/zip"), "a file where the zip folder belongs"));
    {
        QtMessageRecorder recorder;
        writeDebugLog(QStringLiteral("first"), QStringLiteral("Init"));
        QVERIFY(recorder.contains("ErrorMakePath " + log("Dev/zip"), "Critical"));
    }
    QCOMPARE(readFile(leftover), QByteArray("precious\r\n"));

    // Once the way is clear, the next rotation's sweep archives it.
    QVERIFY(QFile::remove(log("Dev/zip")));
    // Two hours are past the one-hour limit, so the next write rotates and sweeps again.
    setNow(t0.addSecs(2 * 3600));
    writeDebugLog(QStringLiteral("second"), QStringLiteral("Init"));
    QVERIFY(!QFileInfo::exists(leftover));
    QCOMPARE(readZip(log("Dev/zip/2024_04_30_00_00_00.log.zip")).data, QByteArray("precious\r\n"));
}

// Two programs that share a log folder: the sweep of the one started later, and the archiving
// of a file both opened in the same second, leave alone a log the other still writes; its
// later lines would otherwise go to a deleted file.
void TstDebugLog::logHeldByAnotherWriterIsNeitherSweptNorArchived()
{
    const QString theirs = log("Poll/2024_04_30_23_00_00.log");
    QVERIFY(writeFile(theirs, "their line\r\n"));
    // Plays the other program from within this process: the hold taken here has to be respected by
    // the logger's sweep just the same.
    ArchiveFile other(theirs);
    QVERIFY(other.open(QIODevice::ReadWrite | QIODevice::Append));
    QVERIFY(other.holdWhileWriting());

    writeDebugLog(QStringLiteral("first"), QStringLiteral("Init"));
    QCOMPARE(readFile(theirs), QByteArray("their line\r\n"));
    QVERIFY(!QFileInfo::exists(log("Poll/zip/2024_04_30_23_00_00.log.zip")));

    // The logger still has this file open from the write above, and a second hold on it must be
    // granted nevertheless: writers share a log and do not shut each other out.
    const QString shared = log("Init/") + fileNameAt(t0);
    ArchiveFile same(shared);
    QVERIFY(same.open(QIODevice::ReadWrite | QIODevice::Append));
    QVERIFY(same.holdWhileWriting());
    // Closing finds the file held by someone else, so it must leave the log in place with its line
    // and make no archive.
    closeDebugLogs();
    QCOMPARE(readFile(shared), (stamp(t0) + "first\r\n").toUtf8());
    QVERIFY(entries(log("Init/zip"), "*.zip").isEmpty());

    // Once the other writer is done, the next sweep archives both.
    other.close();
    same.close();
    setNow(t0.addSecs(2 * 3600));
    writeDebugLog(QStringLiteral("second"), QStringLiteral("Init"));
    QVERIFY(!QFileInfo::exists(theirs));
    QVERIFY(!QFileInfo::exists(shared));
    QCOMPARE(readZip(log("Poll/zip/2024_04_30_23_00_00.log.zip")).data,
             QByteArray("their line\r\n"));
    // Closed long before, this file is no longer an open log of this process, so the sweep handles
    // it like a leftover of an earlier run.
    QCOMPARE(readZip(log("Init/zip/") + fileNameAt(t0) + ".zip").data,
             (stamp(t0) + "first\r\n").toUtf8());
}

// A failed open is not remembered: two lines to the blocked log give two messages, one for each
// attempt, and the failure does not stop a log with another name.
void TstDebugLog::folderThatCannotBeMadeIsReportedAsCritical()
{
    QVERIFY(writeFile(log("Blocked"), "a file where the log folder belongs"));
    QtMessageRecorder recorder;
    writeDebugLog(QStringLiteral("lost"), QStringLiteral("Blocked"));
    QVERIFY(recorder.contains("ErrorMakePath " + log("Blocked"), "Critical"));
    // The line is dropped; the next one tries again and other logs go on.
    writeDebugLog(QStringLiteral("lost again"), QStringLiteral("Blocked"));
    QCOMPARE(recorder.count("ErrorMakePath " + log("Blocked")), 2);
    writeDebugLog(QStringLiteral("fine"), QStringLiteral("Other"));
    QVERIFY(readFile(log("Other/") + fileNameAt(t0)).endsWith("fine\r\n"));
}

// Each separator or reserved character becomes one underscore, while dots stay: "../evil" turns
// into "Logs_.._evil", a single folder name that leads nowhere. A missing setting leaves the bare
// "Logs_".
void TstDebugLog::dbNameFromSettingsStaysOneFolderInsideRoot_data()
{
    QTest::addColumn<QString>("dbName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "plant"
                           << "Logs_plant";
    QTest::newRow("absent") << QString() << "Logs_";
    QTest::newRow("parent path") << "../evil"
                                 << "Logs_.._evil";
    QTest::newRow("slash") << "a/b"
                           << "Logs_a_b";
    QTest::newRow("backslash") << "a\\..\\b"
                               << "Logs_a_.._b";
    QTest::newRow("reserved") << "c:d*e?"
                              << "Logs_c_d_e_";
}

void TstDebugLog::dbNameFromSettingsStaysOneFolderInsideRoot()
{
    QFETCH(QString, dbName);
    QFETCH(QString, folder);
    // The name set in init would hide the settings, so the override is switched off first.
    setDebugLogDbNameOverride(QString(), false);
    QSettings *settings = settingsStore();
    // A null string stands for a key that is absent, which is not the same as a key with an empty
    // value.
    if (dbName.isNull())
        settings->remove(QStringLiteral("DB/Values/name"));
    else
        settings->setValue(QStringLiteral("DB/Values/name"), dbName);
    const QString prog = m_dir->path() + QStringLiteral("/prog");
    QCOMPARE(debugLogRoot(), prog + QLatin1Char('/') + folder);

    writeDebugLog(QStringLiteral("here"), QStringLiteral("Init"));
    // Removed before the remaining checks, because a failing check returns from the function at
    // once and the key would stay behind for later tests.
    settings->remove(QStringLiteral("DB/Values/name"));

    QVERIFY(readFile(prog + QLatin1Char('/') + folder + "/Init/" + fileNameAt(t0))
                .endsWith("here\r\n"));
    // Exactly one folder below the program folder, and nothing but the program folder in the
    // temporary one: no part of the name escaped.
    QCOMPARE(QDir(prog).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {folder});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList {"prog"});
}

// The root is looked up when a file is opened, not for each line. A was opened under "one" and
// goes on there even after the name has changed, while B, opened later, goes to "two".
void TstDebugLog::changedDbNameAppliesToFilesOpenedAfterwards()
{
    const QString prog = m_dir->path() + QStringLiteral("/prog");
    setDebugLogDbNameOverride(QStringLiteral("one"));
    writeDebugLog(QStringLiteral("a"), QStringLiteral("A"));
    setDebugLogDbNameOverride(QStringLiteral("two"));
    writeDebugLog(QStringLiteral("b"), QStringLiteral("B"));
    writeDebugLog(QStringLiteral("a again"), QStringLiteral("A"));
    QVERIFY(readFile(prog + "/Logs_two/B/" + fileNameAt(t0)).endsWith("b\r\n"));
    QVERIFY(readFile(prog + "/Logs_one/A/" + fileNameAt(t0)).endsWith("a again\r\n"));

    setNow(t0.addSecs(2 * 3600));
    writeDebugLog(QStringLiteral("c"), QStringLiteral("C"));
    // At rotation a log is archived beside itself, under the root it was opened in, not under the
    // current one.
    QCOMPARE(readZip(prog + "/Logs_one/A/zip/" + fileNameAt(t0) + ".zip").names,
             QStringList {fileNameAt(t0)});
    QVERIFY(QFileInfo::exists(prog + "/Logs_two/B/zip/" + fileNameAt(t0) + ".zip"));
}

// After a close, the next line starts a new file with its own time, 10:05:10, although the hour
// since 10:05:00 is not over. Reusing the old name would let the second archive replace the first,
// which is why the first one is read once more at the end.
void TstDebugLog::closeArchivesEveryOpenLogAndLaterLinesDoNotReplaceIt()
{
    writeDebugLog(QStringLiteral("a"), QStringLiteral("A"));
    writeDebugLog(QStringLiteral("b"), QStringLiteral("B"));
    closeDebugLogs();
    const QString name = fileNameAt(t0);
    QVERIFY(entries(log("A"), "*.log").isEmpty());
    QVERIFY(entries(log("B"), "*.log").isEmpty());
    QCOMPARE(readZip(log("A/zip/") + name + ".zip").data, (stamp(t0) + "a\r\n").toUtf8());
    QCOMPARE(readZip(log("B/zip/") + name + ".zip").data, (stamp(t0) + "b\r\n").toUtf8());

    const QDateTime later = t0.addSecs(10);
    setNow(later);
    writeDebugLog(QStringLiteral("after close"), QStringLiteral("A"));
    closeDebugLogs();
    QCOMPARE(readZip(log("A/zip/") + name + ".zip").data, (stamp(t0) + "a\r\n").toUtf8());
    QCOMPARE(readZip(log("A/zip/") + fileNameAt(later) + ".zip").data,
             (stamp(later) + "after close\r\n").toUtf8());
}

void TstDebugLog::namesOfOneFolderAppendToOneFile()
{
    // A separator in a log name cannot leave the root; the names then share a folder, and
    // the second handle on the file appends instead of writing over the first one's lines.
    writeDebugLog(QStringLiteral("one"), QStringLiteral("Net/Client"));
    writeDebugLog(QStringLiteral("two"), QStringLiteral("Net_Client"));
    // Back to the first name: were its file not opened for appending, this line would be written
    // where "one" ended, over "two".
    writeDebugLog(QStringLiteral("three"), QStringLiteral("Net/Client"));
    QCOMPARE(readFile(log("Net_Client/") + fileNameAt(t0)),
             (stamp(t0) + "one\r\n" + stamp(t0) + "two\r\n" + stamp(t0) + "three\r\n").toUtf8());
    QVERIFY(!QFileInfo::exists(log("Net")));
}

// Runs this executable once more with exitEnv set, so that main takes its short branch. Only a
// real process end can show that open logs are archived without a call to closeDebugLogs.
void TstDebugLog::programExitArchivesOpenLogs()
{
    const QString dir = m_dir->path() + QStringLiteral("/exit");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(exitEnv, dir);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QString folder = dir + QStringLiteral("/Logs_exit/Exit");
    QVERIFY(entries(folder, "*.log").isEmpty());
    // The child runs on the real clock, so the archive's name cannot be known beforehand; the
    // number of archives and the end of the line are checked instead.
    const QStringList zips = entries(folder + "/zip", "*.zip");
    QCOMPARE(zips.size(), 1);
    QVERIFY(readZip(folder + "/zip/" + zips.first()).data.endsWith(" - bye\r\n"));
}

// Eight threads write 400 lines each to one log, 3200 in all, and stop half-way until the clock
// has been moved. Every line must then be found once, whole, in one of the two archives.
void TstDebugLog::concurrentWritersGiveWholeLinesAcrossRotation()
{
    constexpr int threads = 8;
    constexpr int lines = 400;
    std::atomic<int> halfDone {0};
    std::atomic<bool> moved {false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &halfDone, &moved] {
            for (int i = 0; i < lines; ++i) {
                if (i == lines / 2) {
                    // Announces that this thread has its first 200 lines out, then waits. No
                    // thread is writing while the clock is being replaced.
                    ++halfDone;
                    while (!moved)
                        std::this_thread::yield();
                }
                writeDebugLog(QStringLiteral("thread %1 line %2 %3")
                                  .arg(t)
                                  .arg(i)
                                  .arg(QString(40, QLatin1Char('x'))),
                              QStringLiteral("Mt"));
            }
        });
    }
    // Half-way the clock moves on, so that one of the writers rotates under the others.
    while (halfDone < threads)
        std::this_thread::yield();
    // The clock must change before moved is set; otherwise a released thread could still write
    // with the old time.
    setNow(t0.addSecs(2 * 3600));
    moved = true;
    for (std::thread &w : workers)
        w.join();
    closeDebugLogs();

    // One archive from the rotation at 12:05 and one from closing the logs.
    QCOMPARE(entries(log("Mt/zip"), "*.zip").size(), 2);
    QByteArray all;
    for (const QString &zip : entries(log("Mt/zip"), "*.zip"))
        all += readZip(log("Mt/zip/") + zip).data;
    QVERIFY(all.endsWith("\r\n"));
    // The last line end is cut off first, as the split would otherwise give an extra empty entry.
    const QStringList got = QString::fromUtf8(all.left(all.size() - 2)).split("\r\n");
    QCOMPARE(got.size(), threads * lines);
    // The hour may be 10 or 12, before or after the move. A line into which another thread's text
    // had slipped would not match from start to end.
    const QRegularExpression whole(
        QStringLiteral("^2024-05-01 1[02]:05:00:000 - thread (\\d) line (\\d+) x{40}$"));
    QSet<QString> seen;
    for (const QString &line : got) {
        const QRegularExpressionMatch m = whole.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        seen.insert(m.captured(1) + QLatin1Char(':') + m.captured(2));
    }
    // Together with the count of 3200 lines above, 3200 different thread and line pairs mean that
    // nothing was lost and nothing written twice.
    QCOMPARE(seen.size(), threads * lines);
}

void TstDebugLog::compressFileWritesQtCompressedData()
{
    const QString source = m_dir->path() + QStringLiteral("/source.txt");
    const QString target = m_dir->path() + QStringLiteral("/target.bin");
    const QByteArray data = QByteArray("Журнал опроса\r\n").repeated(50);
    QVERIFY(writeFile(source, data));
    QVERIFY(writeFile(target, QByteArray(10000, 'z'))); // truncated, not overwritten in part
    compressFile(source, target);
    const QByteArray packed = readFile(target);
    QCOMPARE(qUncompress(packed), data);
    // qCompress puts the unpacked size in front as four bytes, highest first. The text has 27
    // bytes in UTF-8, times 50 makes 1350, which is 546 in hexadecimal, so the header is 00000546.
    QCOMPARE(packed.left(4),
             QByteArray::fromHex(QByteArray::number(data.size(), 16).rightJustified(8, '0')));
}

// Besides the tests, the executable plays a short program run for the exit test: one
// line, then an ordinary return from main, after which the logs must be archived.
// Hand-written: a child run the tests start must branch off before any application exists.
int main(int argc, char **argv)
{
    const QString exitDir = qEnvironmentVariable(exitEnv);
    if (!exitDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        programDirPath() = exitDir;
        setDebugLogDbNameOverride(QStringLiteral("exit"));
        writeDebugLog(QStringLiteral("bye"), QStringLiteral("Exit"));
        // Returns without closing the logs, so archiving them is left to what runs when the
        // process ends.
        return 0;
    }
    QCoreApplication app(argc, argv);
    TstDebugLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debuglog.moc"
