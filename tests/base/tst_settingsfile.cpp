/*
 * Tests the settings store and its one-time take-over of velto.ini by starting this same binary
 * again as a child process. main() sends such a start to runChild(), which carries out the step
 * arguments and prints results. A test prepares files in a temporary directory, calls run() with
 * steps, then checks printed lines, stderr or the files left behind. The steps and their output
 * format are a contract between runChild() and the tests, so both sides must change together.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <memory>

namespace {

// The test binary started with this argument is one run of the program: the take-over
// happens once per run, so every case needs a fresh process. Its working directory and
// XDG_CONFIG_HOME come from the test; the arguments after the program directory are
// steps, done in order after the first settingsStore() call:
//   get:KEY             prints KEY=value
//   set:KEY=VALUE       sets and writes with syncSettingsStore()
//   plainsync:KEY=VALUE sets and writes with QSettings::sync()
//   latelegacy:KEY=VAL  writes a new velto.ini, asks for the store again and prints
//                       legacyExists=0/1
//   file                prints FILE=<settings file>
//   systemlog           prints the lines of the "System" debug log
// A first step "logfirst:TEXT" is done before the first settingsStore() call: a line of the
// "System" debug log, as a program whose first deed is a log line.
const char childArg[] = "--settings-child";

// Also prepares the store's own file, whose missing parent folder QSettings creates. sync() puts
// the values on disk before a child process reads them.
void writeLegacy(const QString &path, const QVariantMap &values)
{
    QSettings legacy(path, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        legacy.setValue(it.key(), it.value());
    legacy.sync();
}

// The child side of run(). main() has checked that argv[2] is there. An unknown step is skipped
// without a message and shows up only as missing output.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KorvathWorks"));
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
    programDirPath() = QString::fromLocal8Bit(argv[2]);
    QTextStream out(stdout);

    int first = 3;
    if (argc > 3 && QString::fromLocal8Bit(argv[3]).startsWith(QLatin1String("logfirst:"))) {
        // The prefix is nine characters long, so logfirst:first line logs the text first line.
        writeDebugLogByType(QString::fromLocal8Bit(argv[3]).mid(9), 1);
        first = 4;
    }
    QSettings *store = settingsStore();
    for (int i = first; i < argc; ++i) {
        const QString step = QString::fromLocal8Bit(argv[i]);
        // set:DB/Values/host=h gives op set, key DB/Values/host and value h. Only the first colon
        // and the first equals sign split, so a value may contain more of them.
        const QString op = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        const QString value = arg.section(QLatin1Char('='), 1);
        if (op == QLatin1String("get")) {
            // An unset key prints nothing after the equals sign; the late-file test relies on
            // that.
            out << key << '=' << store->value(key).toString() << '\n';
        } else if (op == QLatin1String("set")) {
            store->setValue(key, value);
            syncSettingsStore();
        } else if (op == QLatin1String("plainsync")) {
            store->setValue(key, value);
            // Goes round syncSettingsStore(), so the permission tests also cover a write by
            // QSettings alone.
            store->sync();
        } else if (op == QLatin1String("latelegacy")) {
            // The relative name means the working directory, which run() sets to m_work, so this
            // is the file legacyFile() names.
            writeLegacy(QStringLiteral("velto.ini"), {{key, value}});
            // Called only for its side effect: a second take-over would delete velto.ini and make
            // the next line print 0.
            settingsStore();
            out << "legacyExists=" << int(QFileInfo::exists(QStringLiteral("velto.ini"))) << '\n';
        } else if (op == QLatin1String("file")) {
            out << "FILE=" << store->fileName() << '\n';
        } else if (op == QLatin1String("systemlog")) {
            const QDir dir(debugLogRoot() + QStringLiteral("/System"));
            for (const QString &name : dir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
                QFile f(dir.filePath(name));
                // LOG goes once before a file's whole content, so filtering lines for it keeps
                // only the first line of a log file.
                if (f.open(QIODevice::ReadOnly))
                    out << "LOG " << QString::fromUtf8(f.readAll());
            }
        }
    }
    out.flush();
    return 0;
}

// On Unix, QFile::permissions() reports the owner's bits and separately those of the current user,
// so comparing exactly with mode 0600 needs both sets.
constexpr QFile::Permissions ownerOnlyFile
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner
    | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

} // namespace

// Qt Test calls initTestCase() once and init() before each test function and data row, so no case
// sees files of an earlier one.
class TstSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void legacyFileIsTakenOverWrittenAndDeleted();
    void keyInBothFilesTakesTheLegacyValue();
    void legacyFileIsLookedForOnlyAtTheFirstCallOfARun();
    void legacyFileQtCannotReadIsDeletedAllTheSame();
    void takeOverIsLogged_data();
    void takeOverIsLogged();
    void firstLogLineBeforeTheStoreTakesOverAndTellsIt();
    void settingsFileAndFolderAreOwnerOnly_data();
    void settingsFileAndFolderAreOwnerOnly();

private:
    // Runs one program run; returns its standard output lines (stderr in m_stderr).
    QStringList run(const QStringList &steps);
    QString storeFile() const;
    QString legacyFile() const;

    QString m_base;
    std::unique_ptr<QTemporaryDir> m_case;
    QString m_work;
    QString m_config;
    QString m_program;
    QString m_stderr;
};

void TstSettingsFile::initTestCase()
{
    m_base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QVERIFY(QDir().mkpath(m_base));
}

void TstSettingsFile::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes the files of the case
    // before. The Xs become random characters, so test runs side by side do not collide.
    m_case = std::make_unique<QTemporaryDir>(m_base + QStringLiteral("/settingsfile-XXXXXX"));
    QVERIFY(m_case->isValid());
    m_work = m_case->path() + QStringLiteral("/work");
    m_config = m_case->path() + QStringLiteral("/config");
    m_program = m_case->path() + QStringLiteral("/program");
    QVERIFY(QDir().mkpath(m_work));
    QVERIFY(QDir().mkpath(m_config));
    QVERIFY(QDir().mkpath(m_program));
}

// The place of a user-scope INI QSettings on Unix: XDG_CONFIG_HOME, then organization, then
// application name.
QString TstSettingsFile::storeFile() const
{
    return m_config + QStringLiteral("/KorvathWorks/Veltonimar.ini");
}

QString TstSettingsFile::legacyFile() const
{
    return m_work + QStringLiteral("/velto.ini");
}

// Gives the single line CHILD FAILED when the child breaks down. Tests that look for expected
// lines then fail by themselves; settingsFileAndFolderAreOwnerOnly(), which expects no lines,
// checks for the marker.
QStringList TstSettingsFile::run(const QStringList &steps)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the child out of the real settings of the user who runs the tests.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    // Puts the category before the message on stderr, giving lines such as Info|Settings taken
    // over, which takeOverIsLogged() searches for.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}|%{message}"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(m_work);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList {QString::fromLatin1(childArg), m_program} + steps);
    // waitForFinished() is also false when the child could not start or still runs after 60
    // seconds, so a deadlock in the child ends as a failed run rather than a hang.
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        qWarning() << "child failed" << child.readAllStandardError();
        return {QStringLiteral("CHILD FAILED")};
    }
    m_stderr = QString::fromUtf8(child.readAllStandardError());
    // Splitting removes the newlines, so contains() on the list compares whole lines:
    // DB/Values/host= matches an empty value and not DB/Values/host=latehost.
    return QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
}

// Follows one take-over from end to end: the values answer in the same run, velto.ini is gone, and
// the store file holds them afterwards.
void TstSettingsFile::legacyFileIsTakenOverWrittenAndDeleted()
{
    writeLegacy(legacyFile(),
                {{QStringLiteral("DB/Values/name"), QStringLiteral("legacydb")},
                 {QStringLiteral("DB/Values/pass"), QStringLiteral("clear text")},
                 {QStringLiteral("StartAndClose/StartDelay"), 5}});

    const QStringList out
        = run({QStringLiteral("get:DB/Values/name"), QStringLiteral("get:DB/Values/pass"),
               QStringLiteral("get:StartAndClose/StartDelay"), QStringLiteral("file")});

    QVERIFY(out.contains(QStringLiteral("DB/Values/name=legacydb")));
    QVERIFY(out.contains(QStringLiteral("DB/Values/pass=clear text")));
    QVERIFY(out.contains(QStringLiteral("StartAndClose/StartDelay=5")));
    QVERIFY(out.contains(QStringLiteral("FILE=") + storeFile()));
    QVERIFY(!QFileInfo::exists(legacyFile()));
    // On disk, not only in the run's memory: the legacy file is gone.
    QSettings written(storeFile(), QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("DB/Values/name")).toString(),
             QStringLiteral("legacydb"));
    QCOMPARE(written.value(QStringLiteral("StartAndClose/StartDelay")).toInt(), 5);
}

// A merge, not a replacement: name exists in both files and changes from userdb to legacydb, while
// ExportPath, known only to the store, keeps /keep.
void TstSettingsFile::keyInBothFilesTakesTheLegacyValue()
{
    writeLegacy(storeFile(),
                {{QStringLiteral("DB/Values/name"), QStringLiteral("userdb")},
                 {QStringLiteral("General/ExportPath"), QStringLiteral("/keep")}});
    writeLegacy(legacyFile(), {{QStringLiteral("DB/Values/name"), QStringLiteral("legacydb")}});

    const QStringList out
        = run({QStringLiteral("get:DB/Values/name"), QStringLiteral("get:General/ExportPath")});

    QVERIFY(out.contains(QStringLiteral("DB/Values/name=legacydb")));
    QVERIFY(out.contains(QStringLiteral("General/ExportPath=/keep")));
    QVERIFY(!QFileInfo::exists(legacyFile()));
}

// The first settingsStore() call of the child takes over the file with legacydb; the latelegacy
// step then writes a second one, which must stay on disk and unread until the next process.
void TstSettingsFile::legacyFileIsLookedForOnlyAtTheFirstCallOfARun()
{
    writeLegacy(legacyFile(), {{QStringLiteral("DB/Values/name"), QStringLiteral("legacydb")}});

    QStringList out
        = run({QStringLiteral("latelegacy:DB/Values/host=latehost"),
               QStringLiteral("get:DB/Values/host"), QStringLiteral("get:DB/Values/name")});
    QVERIFY(out.contains(QStringLiteral("legacyExists=1")));
    QVERIFY(out.contains(QStringLiteral("DB/Values/host=")));
    QVERIFY(out.contains(QStringLiteral("DB/Values/name=legacydb")));
    QVERIFY(QFileInfo::exists(legacyFile()));

    // The next run takes the late file over.
    out = run({QStringLiteral("get:DB/Values/host"), QStringLiteral("get:DB/Values/name")});
    QVERIFY(out.contains(QStringLiteral("DB/Values/host=latehost")));
    QVERIFY(out.contains(QStringLiteral("DB/Values/name=legacydb")));
    QVERIFY(!QFileInfo::exists(legacyFile()));
}

void TstSettingsFile::legacyFileQtCannotReadIsDeletedAllTheSame()
{
    QFile legacy(legacyFile());
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    legacy.write(QByteArray("\x00\xff[[[\n=\n\x01\x02", 12));
    legacy.close();

    // The set after the take-over shows that the store still works after meeting an unreadable
    // velto.ini.
    const QStringList out = run(
        {QStringLiteral("set:General/ExportPath=/x"), QStringLiteral("get:General/ExportPath")});

    QVERIFY(out.contains(QStringLiteral("General/ExportPath=/x")));
    QVERIFY(!QFileInfo::exists(legacyFile()));
}

void TstSettingsFile::takeOverIsLogged_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("with velto.ini") << true;
    QTest::newRow("without velto.ini") << false;
}

void TstSettingsFile::takeOverIsLogged()
{
    QFETCH(bool, legacy);
    if (legacy)
        writeLegacy(legacyFile(),
                    {{QStringLiteral("DB/Values/name"), QStringLiteral("legacydb")},
                     {QStringLiteral("DB/Values/pass"), QStringLiteral("secret123")}});

    const QStringList out
        = run({QStringLiteral("get:DB/Values/name"), QStringLiteral("systemlog")});
    const QString text = QStringLiteral("Settings taken over from %1 into %2: 2 keys")
                             .arg(QFileInfo(legacyFile()).absoluteFilePath(), storeFile());

    const QString log = out.filter(QStringLiteral("LOG ")).join(QLatin1Char('\n'));
    // Comparing with legacy serves both rows: the message must be there with velto.ini and absent
    // without it.
    QCOMPARE(log.contains(text), legacy);
    QCOMPARE(m_stderr.contains(QStringLiteral("Info|") + text), legacy);
    // The log names keys at most, never their values.
    QVERIFY(!log.contains(QStringLiteral("secret123")));
    QVERIFY(!m_stderr.contains(QStringLiteral("secret123")));
    if (legacy) // the database name of velto.ini already names the log root
        QVERIFY(QFileInfo(m_program + QStringLiteral("/Logs_legacydb/System")).isDir());
}

void TstSettingsFile::firstLogLineBeforeTheStoreTakesOverAndTellsIt()
{
    // The log reads the database name from the store; the store, made then, takes velto.ini
    // over and tells it in a log line of its own, while the first line is being written.
    writeLegacy(legacyFile(),
                {{QStringLiteral("DB/Values/name"), QStringLiteral("legacydb")},
                 {QStringLiteral("DB/Values/user"), QStringLiteral("operator")}});
    const QStringList out
        = run({QStringLiteral("logfirst:first line"), QStringLiteral("get:DB/Values/name"),
               QStringLiteral("systemlog")});
    // A deadlock between log and store would end in the timeout of run() and so in this marker.
    QVERIFY2(!out.contains(QStringLiteral("CHILD FAILED")), "the first log line hung");
    QVERIFY(out.contains(QStringLiteral("DB/Values/name=legacydb")));
    QVERIFY(!QFileInfo::exists(legacyFile()));
    // Joins all lines instead of filtering for LOG, as the two messages may share one log file and
    // only its first line carries the prefix.
    const QString log = out.join(QLatin1Char('\n'));
    QVERIFY(log.contains(QStringLiteral(" - first line")));
    QVERIFY(log.contains(QStringLiteral("Settings taken over from %1 into %2: 2 keys")
                             .arg(QFileInfo(legacyFile()).absoluteFilePath(), storeFile())));
    QVERIFY(QFileInfo(m_program + QStringLiteral("/Logs_legacydb/System")).isDir());
}

void TstSettingsFile::settingsFileAndFolderAreOwnerOnly_data()
{
    QTest::addColumn<bool>("preexisting"); // a file and folder readable by all
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("new file, helper sync")
        << false << false << QStringList {QStringLiteral("set:DB/Values/host=h")};
    QTest::newRow("new file, plain sync")
        << false << false << QStringList {QStringLiteral("plainsync:DB/Values/host=h")};
    // runChild() calls settingsStore() even without steps, so the file must exist, with tight
    // permissions, before anything is set.
    QTest::newRow("new file, nothing written") << false << false << QStringList();
    QTest::newRow("taken over from velto.ini") << false << true << QStringList();
    QTest::newRow("existing open file, read only")
        << true << false << QStringList {QStringLiteral("get:DB/Values/host")};
    QTest::newRow("existing open file, plain sync")
        << true << false << QStringList {QStringLiteral("plainsync:DB/Values/host=h")};
}

void TstSettingsFile::settingsFileAndFolderAreOwnerOnly()
{
    QFETCH(bool, preexisting);
    QFETCH(bool, legacy);
    QFETCH(QStringList, steps);

    const QString folder = QFileInfo(storeFile()).absolutePath();
    if (preexisting) {
        writeLegacy(storeFile(), {{QStringLiteral("DB/Values/name"), QStringLiteral("db")}});
        // Opens the folder to 0755 and the file to 0644 explicitly, so the starting point does not
        // depend on the umask.
        QVERIFY(QFile::setPermissions(folder,
                                      ownerOnlyFolder | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(storeFile(),
                                      ownerOnlyFile | QFile::ReadGroup | QFile::ReadOther));
    }
    if (legacy)
        writeLegacy(legacyFile(), {{QStringLiteral("DB/Values/pass"), QStringLiteral("pw")}});

    const QStringList out = run(steps);
    QVERIFY(!out.contains(QStringLiteral("CHILD FAILED")));

    QVERIFY(QFileInfo::exists(storeFile()));
    QCOMPARE(QFile::permissions(storeFile()), ownerOnlyFile);
    QCOMPARE(QFile::permissions(folder), ownerOnlyFolder);
    // value(0) is empty for a run without steps, and the get step has no =h, so only the writing
    // rows are read back: tightening permissions must not lose the value.
    if (steps.value(0).contains(QLatin1String("=h"))) {
        QSettings written(storeFile(), QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("DB/Values/host")).toString(), QStringLiteral("h"));
    }
}

// Hand-written: a child run the tests start must branch off before any application exists.
int main(int argc, char **argv)
{
    // argc is tested first, so argv[1] and argv[2] exist when used. Each branch makes its own
    // QCoreApplication, as a process may have only one at a time.
    if (argc >= 3 && qstrcmp(argv[1], childArg) == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstSettingsFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfile.moc"
