/*
 * Exercises the file log behind Qt's message handler: openQtMessageLog() installs the handler and
 * returns the path, messages then go through the usual Qt macros, and the tests read the file
 * back. Each test starts with a fixed clock, an emptied log folder and a freshly opened log, and
 * ends with the log closed. Handlers are stacked, so a test that also installs a recorder has to
 * take them down in the reverse order.
 */
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "base/qtmessagelog.h"
#include "recorders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QDateTime t0(QDate(2024, 5, 1), QTime(10, 41, 7, 15));
// The stamp that the fixed time must produce; the 15 milliseconds are padded to three digits.
const QString stamp0 = QStringLiteral("2024-05-01 10:41:07.015 ");

void setNow(const QDateTime &now)
{
    // The time is captured by value because the override is called long after this function has
    // returned.
    setClockOverride([now] { return now; });
}

// Text mode turns CRLF into a plain line feed, so the comparisons hold on Windows too. A file that
// cannot be opened reads as empty, the same as a file without content.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                         : QString();
}

QStringList readLines(const QString &path)
{
    QStringList lines = readText(path).split(QLatin1Char('\n'));
    // The newline that ends the last line leaves an empty piece after splitting; dropping it makes
    // the count equal to the number of lines. An empty or missing file gives an empty list, while
    // blank lines in the middle stay and fail the comparison.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TstQtMessageLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fileIsNamedAfterStartTimeInTheLogRootAndCreatedByTheFirstMessage();
    void linesCarryTheTagOfTheirTypeAndTheirCategory_data();
    void linesCarryTheTagOfTheirTypeAndTheirCategory();
    void warningOfQtItselfIsWrittenWithItsCategory();
    void messagesUpToTheLimitAreWholeLongerOnesAreCutWithAMarker_data();
    void messagesUpToTheLimitAreWholeLongerOnesAreCutWithAMarker();
    void deletedFileIsCreatedAgainByTheNextMessage();
    void messagesOfManyThreadsGiveWholeLines();
    void openingAgainReleasesTheOldFileAndWritesToTheNewOne();
    void closedLogWritesNothingAndPutsThePreviousHandlerBack();
    void folderThatCannotBeMadeIsReportedAndTheFileLiesInTheProgramDir();

private:
    QString expectedPath(const QDateTime &t) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The program folder lies one level inside the temporary one; the log root is expected
    // directly under it.
    QString m_program;
    // The path returned by init() for the log of the current test.
    QString m_path;
};

void TstQtMessageLog::initTestCase()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/qtmessagelog-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_program = m_dir->path() + QStringLiteral("/program");
    QVERIFY(QDir().mkpath(m_program));
    programDirPath() = m_program;
}

void TstQtMessageLog::init()
{
    // Name and time are set before opening, since the path is formed at that moment. Every test
    // starts at the same time and thus gets the same path, so the old folder has to go first or
    // earlier lines would be read again.
    setDebugLogDbNameOverride(QStringLiteral("msglog"));
    setNow(t0);
    QDir(m_program + QStringLiteral("/Logs_msglog")).removeRecursively();
    m_path = openQtMessageLog();
}

void TstQtMessageLog::cleanup()
{
    // Some tests have closed the log themselves by now, so a second close must do no harm.
    closeQtMessageLog();
}

void TstQtMessageLog::cleanupTestCase()
{
    setClockOverride({});
    setDebugLogDbNameOverride(QString(), false);
    closeDebugLogs();
}

// Lets Qt format the time for the name, milliseconds included, so that the expected name is not
// spelled out by hand.
QString TstQtMessageLog::expectedPath(const QDateTime &t) const
{
    return m_program + QStringLiteral("/Logs_msglog")
        + t.toString(QStringLiteral("/yyyy_MM_dd_hh_mm_ss_zz.log"));
}

void TstQtMessageLog::fileIsNamedAfterStartTimeInTheLogRootAndCreatedByTheFirstMessage()
{
    QCOMPARE(m_path, expectedPath(t0));
    QCOMPARE(qtMessageLogFilePath(), m_path);
    QCOMPARE(QFileInfo(m_path).absolutePath(), QDir(debugLogRoot()).absolutePath());
    QVERIFY(QFileInfo(m_program + QStringLiteral("/Logs_msglog")).isDir());
    // Opening makes only the folder. The file appears with the first message, so a run without
    // messages leaves no empty log.
    QVERIFY(!QFileInfo::exists(m_path));

    qCDebug(logCategoryInfo()).noquote() << "Connect to SQL server - OK";

    QCOMPARE(readText(m_path), stamp0 + QStringLiteral("DBG Info: Connect to SQL server - OK\n"));
}

void TstQtMessageLog::linesCarryTheTagOfTheirTypeAndTheirCategory_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("expected");

    // In this and the next four rows the type stays debug while the category changes: the tag must
    // follow the type, so even category Critical is marked DBG.
    QTest::newRow("debug Info") << int(QtDebugMsg) << "Info"
                                << "DBG Info: text";
    QTest::newRow("debug Debug") << int(QtDebugMsg) << "Debug"
                                 << "DBG Debug: text";
    QTest::newRow("debug Warning") << int(QtDebugMsg) << "Warning"
                                   << "DBG Warning: text";
    QTest::newRow("debug Critical") << int(QtDebugMsg) << "Critical"
                                    << "DBG Critical: text";
    QTest::newRow("debug default") << int(QtDebugMsg) << "default"
                                   << "DBG default: text";
    QTest::newRow("warning") << int(QtWarningMsg) << "default"
                             << "WRN default: text";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Critical"
                              << "CRT Critical: text";
    QTest::newRow("info") << int(QtInfoMsg) << "Info"
                          << "INF Info: text";
    // A fatal message ends the process, so its tag is checked on the handler alone.
    QTest::newRow("fatal") << int(QtFatalMsg) << "Critical"
                           << "FTL Critical: text";
    QTest::newRow("unknown type") << 17 << "default"
                                  << "DEF default: text";
}

void TstQtMessageLog::linesCarryTheTagOfTheirTypeAndTheirCategory()
{
    QFETCH(int, type);
    QFETCH(QString, category);
    QFETCH(QString, expected);

    // The message context keeps only the raw pointer to the category name, so this byte array has
    // to live until the handler has been called.
    const QByteArray cat = category.toUtf8();
    // Null stands for the default category. The critical and info branches below dereference it
    // unchecked, so their rows must name one of the four categories.
    const QLoggingCategory *lc = category == QLatin1String("Info") ? &logCategoryInfo()
        : category == QLatin1String("Debug")                       ? &logCategoryDebug()
        : category == QLatin1String("Warning")                     ? &logCategoryWarning()
        : category == QLatin1String("Critical")                    ? &logCategoryCritical()
                                                                   : nullptr;
    const QString text = QStringLiteral("text");
    switch (type) {
    case QtDebugMsg:
        // The type is fixed by the macro, which is why each one needs its own branch. Without
        // noquote() the string would be logged in quotation marks.
        if (lc)
            qCDebug((*lc)).noquote() << text;
        else
            qDebug().noquote() << text;
        break;
    case QtWarningMsg:
        qWarning().noquote() << text;
        break;
    case QtCriticalMsg:
        qCCritical((*lc)).noquote() << text;
        break;
    case QtInfoMsg:
        qCInfo((*lc)).noquote() << text;
        break;
    default: {
        // The fatal and unknown types are handed straight to the handler, past Qt's own logging,
        // which would abort the process after a fatal message.
        QMessageLogContext context(nullptr, 0, nullptr, cat.constData());
        appMessageHandler(QtMsgType(type), context, text);
    }
    }

    QCOMPARE(readLines(m_path), QStringList(stamp0 + expected));
}

void TstQtMessageLog::warningOfQtItselfIsWrittenWithItsCategory()
{
    QFile unnamed;
    QVERIFY(!unnamed.open(QIODevice::ReadOnly)); // Qt warns: no file name

    const QStringList lines = readLines(m_path);
    QCOMPARE(lines.size(), 1);
    // Only the beginning is compared, because the wording after it belongs to Qt and may change
    // with its version.
    QVERIFY2(lines.first().startsWith(stamp0 + QStringLiteral("WRN default: ")),
             qPrintable(lines.first()));
}

void TstQtMessageLog::messagesUpToTheLimitAreWholeLongerOnesAreCutWithAMarker_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    const QString marker = QStringLiteral(" [...]");
    // Ties the literal to the constant of the log: its six characters are what the rows rely on,
    // as 247 + 6 gives the limit of 253.
    QCOMPARE(marker, QString::fromLatin1(qtMessageLogCutMarker));
    const QString a252(252, QLatin1Char('a'));
    const QString a253(253, QLatin1Char('a'));
    QTest::newRow("252") << a252 << a252;
    QTest::newRow("253, the limit") << a253 << a253;
    // One character over the limit costs seven of the text: 247 are kept and the marker fills the
    // line up to 253 again.
    QTest::newRow("254") << a253 + QStringLiteral("b") << QString(247, QLatin1Char('a')) + marker;
    QTest::newRow("1000") << QString(1000, QLatin1Char('c'))
                          << QString(247, QLatin1Char('c')) + marker;
    // 300 letters take 600 bytes in UTF-8, so a limit counted in bytes would cut much earlier than
    // at 247 characters.
    QTest::newRow("Cyrillic counts characters")
        << QString(300, QChar(0x0416)) << QString(247, QChar(0x0416)) + marker;
    // The cut falls inside a surrogate pair: the whole pair goes.
    QTest::newRow("surrogate pair at the cut") << QString(246, QLatin1Char('a'))
            + QString::fromUtf8("\xF0\x9F\x98\x80")
            + QString(20, QLatin1Char('b')) << QString(246, QLatin1Char('a')) + marker;
}

void TstQtMessageLog::messagesUpToTheLimitAreWholeLongerOnesAreCutWithAMarker()
{
    QFETCH(QString, message);
    QFETCH(QString, written);

    qCDebug(logCategoryDebug()).noquote() << message;

    QCOMPARE(readLines(m_path), QStringList(stamp0 + QStringLiteral("DBG Debug: ") + written));
    // The limit covers the message without stamp, tag and category. It need not be reached: the
    // row with the surrogate pair keeps 246 characters and ends at 246 + 6 = 252.
    QVERIFY(written.size() <= qtMessageLogLineLimit);
}

void TstQtMessageLog::deletedFileIsCreatedAgainByTheNextMessage()
{
    qCDebug(logCategoryInfo()).noquote() << "first";
    QVERIFY(QFile::exists(m_path));
    // Removing the file must succeed while the log is active. A handle kept open would block this
    // on Windows, and elsewhere the next message would vanish into the deleted file.
    QVERIFY(QFile::remove(m_path));

    qCDebug(logCategoryInfo()).noquote() << "second";

    QCOMPARE(readLines(m_path), QStringList(stamp0 + QStringLiteral("DBG Info: second")));
}

void TstQtMessageLog::messagesOfManyThreadsGiveWholeLines()
{
    constexpr int threads = 4;
    constexpr int perThread = 100;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // workers run.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                qCDebug(logCategoryInfo()).noquote() << QStringLiteral("thread %1 message %2 %3")
                                                            .arg(t)
                                                            .arg(i)
                                                            .arg(QString(40, QLatin1Char('x')));
        });
    }
    // All workers are finished before the file is read; otherwise lines could still be missing,
    // and destroying a thread that was not joined ends the program.
    for (std::thread &w : workers)
        w.join();

    const QStringList lines = readLines(m_path);
    QCOMPARE(lines.size(), threads * perThread);
    QSet<QString> seen;
    const QString head = stamp0 + QStringLiteral("DBG Info: thread ");
    const QString tail = QLatin1Char(' ') + QString(40, QLatin1Char('x'));
    for (const QString &line : lines) {
        // Start and end of each line are compared, so text from two threads mixed into one line is
        // noticed.
        QVERIFY2(line.startsWith(head) && line.endsWith(tail), qPrintable(line));
        seen.insert(line);
    }
    // 4 * 100 different lines mean that no message was lost with another written twice in its
    // place.
    QCOMPARE(seen.size(), threads * perThread);
}

void TstQtMessageLog::openingAgainReleasesTheOldFileAndWritesToTheNewOne()
{
    qCDebug(logCategoryInfo()).noquote() << "old";
    // 65 seconds later is 10:42:12, which gives another file name. The clock is moved before
    // opening because the name is taken then.
    const QDateTime t1 = t0.addSecs(65);
    setNow(t1);
    // Opened again without closing first: from here on messages must reach the new file alone.
    const QString second = openQtMessageLog();
    QCOMPARE(second, expectedPath(t1));
    QVERIFY(second != m_path);

    qCDebug(logCategoryInfo()).noquote() << "new";

    QCOMPARE(readLines(m_path), QStringList(stamp0 + QStringLiteral("DBG Info: old")));
    QCOMPARE(readLines(second),
             QStringList(t1.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                         + QStringLiteral("DBG Info: new")));
}

void TstQtMessageLog::closedLogWritesNothingAndPutsThePreviousHandlerBack()
{
    closeQtMessageLog();
    QtMessageRecorder recorder; // installed over the handler put back
    qCDebug(logCategoryInfo()).noquote() << "after close";
    QMessageLogContext context(nullptr, 0, nullptr, "Info");
    // Calls the handler directly, as could still happen after closing; with no log open it must
    // not create the file again.
    appMessageHandler(QtDebugMsg, context, QStringLiteral("direct"));

    QVERIFY(!QFileInfo::exists(m_path));
    QVERIFY(qtMessageLogFilePath().isEmpty());
    QVERIFY(recorder.contains(QStringLiteral("after close"), QStringLiteral("Info")));
}

void TstQtMessageLog::folderThatCannotBeMadeIsReportedAndTheFileLiesInTheProgramDir()
{
    // The log from init() has to be closed first so that the one opened below starts from the new
    // name.
    closeQtMessageLog();
    setDebugLogDbNameOverride(QStringLiteral("blocked"));
    const QString root = m_program + QStringLiteral("/Logs_blocked");
    {
        // The inner block closes the blocker again. The plain file stays in place and takes the
        // folder's name, so making the folder fails.
        QFile blocker(root); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QString path;
    {
        // Installed before the log is opened, so it sees the errors reported on opening. The log
        // is closed while the recorder still exists, which removes the handlers in the reverse
        // order of their installation.
        QtMessageRecorder recorder;
        path = openQtMessageLog();
        qCDebug(logCategoryInfo()).noquote() << "still logged";
        closeQtMessageLog(); // the recorder's handler comes back
        QVERIFY(recorder.contains(QStringLiteral("ErrorMakePath:"), QStringLiteral("Critical")));
        QVERIFY(recorder.contains(QStringLiteral("        ") + root, QStringLiteral("Critical")));
    }
    // Without its folder the log goes directly into the program folder under the usual name, and
    // logging continues.
    QCOMPARE(path, m_program + t0.toString(QStringLiteral("/yyyy_MM_dd_hh_mm_ss_zz.log")));
    QCOMPARE(readLines(path), QStringList(stamp0 + QStringLiteral("DBG Info: still logged")));
    // init() clears only the Logs_msglog folder, so the file and the blocker left outside it are
    // removed here.
    QFile::remove(path);
    QFile::remove(root);
}

QTEST_GUILESS_MAIN(TstQtMessageLog)
#include "tst_qtmessagelog.moc"
