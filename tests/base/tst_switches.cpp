/*
 * Checks command-line parsing by running readSwitches() over a table of argument lists. One call
 * can show its results in the returned StartupSwitches, in program-wide variables, in the
 * application name and in messages through Qt's handler. The table test compares all of them, with
 * changedValues() turning the variables into one string and recordMessage() collecting the
 * messages. init() installs that recorder before a case and cleanup() restores the old handler.
 * Cases share one process and its variables, so they stay independent only if readSwitches()
 * starts from the defaults, which a test of its own checks.
 */
#include "base/programdir.h"
#include "base/switches.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Records message type, category and text: the switches send Qt warnings in the default
// category and debug messages in the category "Warning", and the two must not be mixed up.
QMutex recordMutex;
// Points to m_messages while a case runs; null at other times, when messages are dropped.
QStringList *recorded = nullptr;

// Turns a message into a line such as warning|default|text, so one string comparison covers type,
// category and text.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Qt may call a message handler from any thread, so the handler touches the list only under
    // the mutex.
    QMutexLocker lock(&recordMutex);
    if (!recorded)
        return;
    // A type other than warning or debug becomes other, which no row expects. The three-argument
    // arg() below replaces all placeholders in one pass, so a %1 inside the text stays as it is.
    const char *kind = type == QtWarningMsg ? "warning" : type == QtDebugMsg ? "debug" : "other";
    *recorded << QStringLiteral("%1|%2|%3")
                     .arg(QLatin1String(kind),
                          QString::fromUtf8(context.category ? context.category : "default"), text);
}

// The program-wide values that differ from their defaults, in a fixed order.
QString changedValues()
{
    // An empty result means that all values checked here stand at their defaults, so a case also
    // fails when a switch changes one it should not. The order is that of the checks, not of the
    // arguments.
    QStringList out;
    if (importAllData)
        out << QStringLiteral("importAllData");
    if (debugLogLevel != 0)
        out << QStringLiteral("debugLogLevel=%1").arg(debugLogLevel);
    if (showAllUsers)
        out << QStringLiteral("showAllUsers");
    if (fixDbVersion)
        out << QStringLiteral("fixDbVersion");
    if (noPushMessages)
        out << QStringLiteral("noPushMessages");
    if (msSqlPortInServer)
        out << QStringLiteral("msSqlPortInServer");
    if (resetAdminPassword)
        out << QStringLiteral("resetAdminPassword");
    if (removeDuplicateChannels)
        out << QStringLiteral("removeDuplicateChannels");
    if (removeChannelsWithoutDevice)
        out << QStringLiteral("removeChannelsWithoutDevice");
    // The one flag that is on by default, so it is reported when off.
    if (!journalEnabled)
        out << QStringLiteral("journalDisabled");
    if (noPollServer)
        out << QStringLiteral("noPollServer");
    if (replaceOverlappingHistory)
        out << QStringLiteral("replaceOverlappingHistory");
    if (emulateChannels)
        out << QStringLiteral("emulateChannels");
    if (emulationPeriodSeconds != 3600)
        out << QStringLiteral("emulationPeriodSeconds=%1").arg(emulationPeriodSeconds);
    if (emulationWriteIntervalSeconds != 60)
        out << QStringLiteral("emulationWriteIntervalSeconds=%1")
                   .arg(emulationWriteIntervalSeconds);
    if (exportSessions)
        out << QStringLiteral("exportSessions");
    if (exportJournal)
        out << QStringLiteral("exportJournal");
    return out.join(QLatin1Char(','));
}

// A placeholder that expand() replaces, as the temporary path is not known when this constant is
// built.
const QString defaultImport = QStringLiteral("<program>/AllData");

} // namespace

class TstSwitches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void switchesGiveTheirValuesAndMessages_data();
    void switchesGiveTheirValuesAndMessages();
    void valuesFromAnEarlierReadAreResetToDefaults();
    void argumentsAreConvertedFromTheLocalEncodingInOrder();

private:
    QString expand(QString text) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;
    QString m_existing;
    QString m_missing;
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

void TstSwitches::initTestCase()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/switches-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_program = m_dir->path() + QStringLiteral("/program");
    m_existing = m_dir->path() + QStringLiteral("/export folder");
    // This path must not be created, as the rows with a cancelled import depend on its absence.
    m_missing = m_dir->path() + QStringLiteral("/no such folder");
    QVERIFY(QDir().mkpath(m_program));
    QVERIFY(QDir().mkpath(m_existing));
    // The default import folder is expected below this directory as AllData, which is not created
    // here: the rows want the default even when the folder is missing.
    programDirPath() = m_program;
}

void TstSwitches::init()
{
    // The -ini= switch changes the application name for the whole process, so it is put back
    // before the next case is judged.
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
    m_messages.clear();
    QMutexLocker lock(&recordMutex);
    recorded = &m_messages;
    m_previous = qInstallMessageHandler(recordMessage);
}

void TstSwitches::cleanup()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&recordMutex);
    recorded = nullptr;
    QCoreApplication::setApplicationName(QStringLiteral("Veltonimar"));
}

// Works on its own copy; text without a placeholder, including an empty one, comes back unchanged.
QString TstSwitches::expand(QString text) const
{
    text.replace(QStringLiteral("<program>"), m_program);
    text.replace(QStringLiteral("<existing>"), m_existing);
    text.replace(QStringLiteral("<missing>"), m_missing);
    return text;
}

// Expected results, one row per case. The session count defaults to 400 and the start delay to 0,
// so those numbers in rows for other switches mean untouched.
void TstSwitches::switchesGiveTheirValuesAndMessages_data()
{
    QTest::addColumn<QStringList>("args"); // after the program path
    QTest::addColumn<QString>("importFolder");
    QTest::addColumn<bool>("debugMode");
    QTest::addColumn<int>("sessionCount");
    QTest::addColumn<int>("startDelay");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QString vWarn = QStringLiteral("warning|default|Error argument -v Example -v=3 (0..3)");
    const QString sesWarn = QStringLiteral("warning|default|Error argument -ses. Example -ses=400");
    const QString clndWarn
        = QStringLiteral("warning|default|Error argument -clnd= Example -clnd=1 (1..2)");
    const QString delayWarn
        = QStringLiteral("warning|default|Error argument -delay: Delay=0..300. Example: -delay=10");
    const QString importError = QStringLiteral("debug|Warning|Error path import, import cancel");

    // Shortens the rows. messages comes before appName here so that appName can have a default,
    // but the values below must be streamed in column order, with the name first.
    auto row = [&](const char *name, const QStringList &args, const QString &folder, bool dbg,
                   int ses, int delay, const QString &changed, const QStringList &messages,
                   const QString &appName = QStringLiteral("Veltonimar")) {
        QTest::newRow(name) << args << folder << dbg << ses << delay << changed << appName
                            << messages;
    };

    row("nothing", {}, QString(), false, 400, 0, QString(), none);
    row("unknown argument ignored", {"-foo", "bar"}, QString(), false, 400, 0, QString(), none);

    // -ini=
    row("-ini= names the application", {"-ini=Zweite"}, QString(), false, 400, 0, QString(), none,
        QStringLiteral("Zweite"));

    // -import / -importall
    row("-import alone takes AllData of the program directory", {"-import"}, defaultImport, false,
        400, 0, QString(), none);
    row("-import with an existing folder", {"-import", "<existing>"}, "<existing>", false, 400, 0,
        QString(), none);
    row("-import with a missing folder cancels the import", {"-import", "<missing>"}, QString(),
        false, 400, 0, QString(), {importError});
    // The argument after -import is used up even when it is itself a switch: with -import -dbg,
    // debugMode stays false.
    row("-import followed by -dbg keeps the default and ignores -dbg", {"-import", "-dbg"},
        defaultImport, false, 400, 0, QString(), none);
    row("-import folder then -dbg reads -dbg", {"-import", "<existing>", "-dbg"}, "<existing>",
        true, 400, 0, QString(), none);
    row("-import ignores characters after it", {"-importxyz"}, defaultImport, false, 400, 0,
        QString(), none);
    // -importall also begins with -import, and characters after -import are ignored, so the longer
    // switch has to be told apart from the shorter one.
    row("-importall also imports all data", {"-importall"}, defaultImport, false, 400, 0,
        "importAllData", none);
    row("-importall with an existing folder", {"-importall", "<existing>"}, "<existing>", false,
        400, 0, "importAllData", none);
    // Only the folder is dropped here; importAllData stays set although the import is cancelled.
    row("-importall with a missing folder", {"-importall", "<missing>"}, QString(), false, 400, 0,
        "importAllData", {importError});
    row("-importall followed by -v= does not read -v=", {"-importall", "-v=2"}, defaultImport,
        false, 400, 0, "importAllData", none);

    // debug mode
    row("-dbg", {"-dbg"}, QString(), true, 400, 0, QString(), none);
    row("-gdb", {"-gdb"}, QString(), true, 400, 0, QString(), none);
    row("-dbg with characters appended", {"-dbgfoo"}, QString(), true, 400, 0, QString(), none);
    row("-DBG in capitals is ignored", {"-DBG"}, QString(), false, 400, 0, QString(), none);
    row("dbg without the dash is ignored", {"dbg"}, QString(), false, 400, 0, QString(), none);

    // -v=
    row("-v=2", {"-v=2"}, QString(), false, 400, 0, "debugLogLevel=2", none);
    row("-v=9 gives 3", {"-v=9"}, QString(), false, 400, 0, "debugLogLevel=3", none);
    row("-v=300 gives 3", {"-v=300"}, QString(), false, 400, 0, "debugLogLevel=3", none);
    // Far beyond int, yet clamped to 3 like 9 or 300 rather than treated as an error; -premul=
    // below differs on that point.
    row("-v= huge gives 3", {"-v=99999999999999999999999"}, QString(), false, 400, 0,
        "debugLogLevel=3", none);
    row("-v=-1 gives 0 and warns", {"-v=-1"}, QString(), false, 400, 0, QString(), {vWarn});
    row("-v=x gives 0 and warns", {"-v=x"}, QString(), false, 400, 0, QString(), {vWarn});
    row("-v= empty warns", {"-v="}, QString(), false, 400, 0, QString(), {vWarn});
    // A later invalid switch does not keep the earlier 2 but goes back to 0.
    row("-v= invalid after a valid one gives 0", {"-v=2", "-v=x"}, QString(), false, 400, 0,
        QString(), {vWarn});

    // flags
    row("-ausers", {"-ausers"}, QString(), false, 400, 0, "showAllUsers", none);
    row("-fixdbver", {"-fixdbver"}, QString(), false, 400, 0, "fixDbVersion", none);
    row("-nopush", {"-nopush"}, QString(), false, 400, 0, "noPushMessages", none);
    row("-msc", {"-msc"}, QString(), false, 400, 0, "msSqlPortInServer", none);
    row("-rsp", {"-rsp"}, QString(), false, 400, 0, "resetAdminPassword", none);
    row("-nolog", {"-nolog"}, QString(), false, 400, 0, "journalDisabled", none);
    row("-nosrv", {"-nosrv"}, QString(), false, 400, 0, "noPollServer", none);
    row("-risd", {"-risd"}, QString(), false, 400, 0, "replaceOverlappingHistory", none);
    row("-chemul", {"-chemul"}, QString(), false, 400, 0, "emulateChannels", none);
    row("-exses", {"-exses"}, QString(), false, 400, 0, "exportSessions", none);
    row("-exlog", {"-exlog"}, QString(), false, 400, 0, "exportJournal", none);

    // -ses=
    row("-ses=250", {"-ses=250"}, QString(), false, 250, 0, QString(), none);
    // Numbers are clamped to 10..10000 without a message, negative ones included; only text that
    // is no number warns.
    row("-ses=5 gives 10", {"-ses=5"}, QString(), false, 10, 0, QString(), none);
    row("-ses=-5 gives 10", {"-ses=-5"}, QString(), false, 10, 0, QString(), none);
    row("-ses=20000 gives 10000", {"-ses=20000"}, QString(), false, 10000, 0, QString(), none);
    row("-ses=abc gives 400 and warns", {"-ses=abc"}, QString(), false, 400, 0, QString(),
        {sesWarn});
    row("-ses=abc after -ses=50 gives 400", {"-ses=50", "-ses=abc"}, QString(), false, 400, 0,
        QString(), {sesWarn});

    // -clnd=
    row("-clnd=1", {"-clnd=1"}, QString(), false, 400, 0, "removeDuplicateChannels", none);
    row("-clnd=2", {"-clnd=2"}, QString(), false, 400, 0, "removeChannelsWithoutDevice", none);
    row("-clnd=1 and -clnd=2 both", {"-clnd=1", "-clnd=2"}, QString(), false, 400, 0,
        "removeDuplicateChannels,removeChannelsWithoutDevice", none);
    // 3 passes silently, though -1 warns just as text does.
    row("-clnd=3 does nothing silently", {"-clnd=3"}, QString(), false, 400, 0, QString(), none);
    row("-clnd=x warns", {"-clnd=x"}, QString(), false, 400, 0, QString(), {clndWarn});
    row("-clnd=-1 warns", {"-clnd=-1"}, QString(), false, 400, 0, QString(), {clndWarn});

    // -delay=
    row("-delay=10", {"-delay=10"}, QString(), false, 400, 10, QString(), none);
    // Clamped to 0..300 at both ends without a message.
    row("-delay=-5 gives 0", {"-delay=-5"}, QString(), false, 400, 0, QString(), none);
    row("-delay=1000 gives 300", {"-delay=1000"}, QString(), false, 400, 300, QString(), none);
    row("-delay=x gives 0 and warns", {"-delay=x"}, QString(), false, 400, 0, QString(),
        {delayWarn});

    // -premul= / -inemul=
    row("-premul=120", {"-premul=120"}, QString(), false, 400, 0, "emulationPeriodSeconds=120",
        {"debug|Warning|Period generate new Value channel = 120"});
    // No range is applied to this value, and a success is reported too, as a debug message in the
    // category Warning.
    row("-premul=-7 takes any sign", {"-premul=-7"}, QString(), false, 400, 0,
        "emulationPeriodSeconds=-7", {"debug|Warning|Period generate new Value channel = -7"});
    row("-premul=x keeps the value", {"-premul=x"}, QString(), false, 400, 0, QString(),
        {"debug|Warning|Period generate new Value channel -ERROR VALUE!!!"});
    // 99999999999 does not fit in a 32-bit int (at most 2147483647), so it counts as an error and
    // the default 3600 stays, which leaves the changed text empty.
    row("-premul= beyond int keeps the value", {"-premul=99999999999"}, QString(), false, 400, 0,
        QString(), {"debug|Warning|Period generate new Value channel -ERROR VALUE!!!"});
    row("-inemul=30", {"-inemul=30"}, QString(), false, 400, 0, "emulationWriteIntervalSeconds=30",
        {"debug|Warning|Interval write to DB new Value channel = 30"});
    row("-inemul=x keeps the value", {"-inemul=x"}, QString(), false, 400, 0, QString(),
        {"debug|Warning|ERROR!!! Interval write to DB new Value channel"});

    // Checks that switches do not disturb one another. The period is missing from the changed
    // text, as only -inemul= is given.
    row("several switches together",
        {"-ini=Dritte", "-gdb", "-v=1", "-ses=600", "-delay=5", "-nolog", "-chemul", "-inemul=15"},
        QString(), true, 600, 5,
        "debugLogLevel=1,journalDisabled,emulateChannels,"
        "emulationWriteIntervalSeconds=15",
        {"debug|Warning|Interval write to DB new Value channel = 15"}, QStringLiteral("Dritte"));
}

void TstSwitches::switchesGiveTheirValuesAndMessages()
{
    QFETCH(QStringList, args);
    QFETCH(QString, importFolder);
    QFETCH(bool, debugMode);
    QFETCH(int, sessionCount);
    QFETCH(int, startDelay);
    QFETCH(QString, changed);
    QFETCH(QString, applicationName);
    QFETCH(QStringList, messages);

    // The first entry stands for the program path, as in argv; the rows hold only what follows it.
    QStringList list {m_program + QStringLiteral("/veltonimar")};
    for (const QString &a : qAsConst(args))
        list << expand(a);

    const StartupSwitches s = readSwitches(list);

    QCOMPARE(s.importFolder, expand(importFolder));
    QCOMPARE(s.debugMode, debugMode);
    QCOMPARE(s.sessionCount, sessionCount);
    QCOMPARE(s.startDelay, startDelay);
    QCOMPARE(changedValues(), changed);
    QCOMPARE(QCoreApplication::applicationName(), applicationName);
    // Compares the whole list, so an extra, missing or reordered message fails the row.
    QCOMPARE(m_messages, messages);
}

void TstSwitches::valuesFromAnEarlierReadAreResetToDefaults()
{
    // Changes four program-wide values (journal, log level, period and a removal flag), so that
    // the second read has something to undo.
    readSwitches({QStringLiteral("prog"), QStringLiteral("-nolog"), QStringLiteral("-v=3"),
                  QStringLiteral("-premul=5"), QStringLiteral("-clnd=1")});
    // Without this check the test would also pass if the first read had changed nothing.
    QVERIFY(!changedValues().isEmpty());
    const StartupSwitches s = readSwitches({QStringLiteral("prog")});
    QCOMPARE(changedValues(), QString());
    QCOMPARE(s.sessionCount, 400);
}

void TstSwitches::argumentsAreConvertedFromTheLocalEncodingInOrder()
{
    // A non-ASCII path makes the conversion matter. The comparison below decodes the same bytes
    // again, so it does not require a local encoding that can represent Cyrillic.
    QByteArray prog = QByteArray("/opt/") + QString::fromUtf8("Вельтонимар").toLocal8Bit();
    QByteArray a1("-dbg");
    QByteArray a2("-ses=20");
    // The byte arrays must outlive argv, which points into them; the closing null mirrors a real
    // argv and is not part of the count 3.
    char *argv[] = {prog.data(), a1.data(), a2.data(), nullptr};
    const QStringList list = switchArguments(3, argv);
    QCOMPARE(list,
             QStringList({QString::fromLocal8Bit(prog), QStringLiteral("-dbg"),
                          QStringLiteral("-ses=20")}));
    const StartupSwitches s = readSwitches(list);
    QVERIFY(s.debugMode);
    QCOMPARE(s.sessionCount, 20);
}

// Provides main() with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstSwitches)
#include "tst_switches.moc"
