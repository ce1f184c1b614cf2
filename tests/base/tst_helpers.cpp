/*
 * Exercises the small base helpers: the object tracker, releMode keys and captions, colour
 * packing, disk and memory queries, and the replacing of special characters in names. The tracker
 * map, the debug level, the clock and the program folder are process-wide, so the fixture sets
 * them before a test and resets them afterwards. Log output goes to a temporary folder, from where
 * systemLogText() reads it back for comparison with the expected lines. Table-driven tests take
 * their rows from the slot of the same name ending in _data, which Qt Test runs first.
 */
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/freememory.h"
#include "base/helpers.h"
#include "base/programdir.h"
#include "base/switches.h"
#include "recorders.h"

#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void trackerBelowLevelThreeRecordsAndWritesNothing();
    void trackerRecordsOnceAndKeepsFirstDescription();
    void trackerRemovesRecordedAndReportsUnknownKey();
    void trackerDumpListsKeysInAscendingOrder();

    void releModeKeys_data();
    void releModeKeys();
    void releModeFromKeyIsExactAndCaseSensitive_data();
    void releModeFromKeyIsExactAndCaseSensitive();
    void releModeCaptionsAreTheFourInModeOrder();

    void colorPacksRedGreenBlueAndDropsAlpha_data();
    void colorPacksRedGreenBlueAndDropsAlpha();
    void setColorFromIntIgnoresHighByteAndIsOpaque();

    void diskSpaceOfExistingFolderIsPositiveAndFreeNotAboveTotal();
    void diskSpaceOfMissingPathFailsAndLeavesOutputs();

    void memAvailableIsReadInKilobytes_data();
    void memAvailableIsReadInKilobytes();
    void freeMemoryIsReported();

    void replaceSpecialCharsKeepsTheNameAlphabet_data();
    void replaceSpecialCharsKeepsTheNameAlphabet();

private:
    QString systemLogText() const;
    // Owns the temporary folder; resetting the pointer deletes the folder with its contents, so
    // that comes last.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHelpers::initTestCase()
{
    // The environment variable can move the scratch folder elsewhere; without it the system's
    // temporary folder is used. The folder is made first because QTemporaryDir does not create
    // missing parents.
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/helpers-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // The accessor returns a reference, so this assignment redirects the program folder, and with
    // it the log root, before the first tracker call writes.
    programDirPath() = m_dir->path();
    setDebugLogDbNameOverride(QStringLiteral("helpers"));
}

void TestHelpers::init()
{
    trackerObjects().clear();
    // With the time frozen, the stamp 05:06:07:089 can be compared literally, and a run that
    // crosses a full hour cannot spread its lines over two hourly logs.
    setClockOverride([]() { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89)); });
}

void TestHelpers::cleanup()
{
    // Runs after each test and each data row, also after a failed check, so a raised level or a
    // left-over key cannot reach the next one.
    setClockOverride({});
    debugLogLevel = 0;
    trackerObjects().clear();
}

void TestHelpers::cleanupTestCase()
{
    // Logs are closed before the folder goes, since Windows refuses to delete a file that is still
    // open.
    closeDebugLogs();
    setDebugLogDbNameOverride(QString(), false);
    m_dir.reset();
}

// Joins all .log files directly in the System folder. A missing folder lists no files and gives an
// empty text, so the result can also be taken before anything was logged.
QString TestHelpers::systemLogText() const
{
    // The open log of this hour, read before anything packs it.
    QString text;
    const QDir folder(debugLogRoot() + QStringLiteral("/System"));
    const QStringList files = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

void TestHelpers::trackerBelowLevelThreeRecordsAndWritesNothing()
{
    // Level 2 is the highest one at which the tracker must stay idle; the other tracker tests
    // record at 3.
    debugLogLevel = 2;
    // The folder is shared by all tests of the run and may already hold lines, so the log is
    // compared with its earlier state and not with an empty text.
    const QString logBefore = systemLogText();
    QtMessageRecorder messages;
    QCOMPARE(_addnewnew_(7, QStringLiteral("obj")), -1);
    QCOMPARE(trackerRemoveObject(7, QStringLiteral("obj")), -1);
    QVERIFY(trackerObjects().isEmpty());
    QVERIFY(messages.entries().isEmpty());
    QCOMPARE(systemLogText(), logBefore);
}

void TestHelpers::trackerRecordsOnceAndKeepsFirstDescription()
{
    debugLogLevel = 3;
    QtMessageRecorder messages;
    // The return value tells the cases apart: 1 for a new key, -1 for one already present, whose
    // stored text must survive the second call.
    QCOMPARE(_addnewnew_(42, QStringLiteral("first")), 1);
    QCOMPARE(_addnewnew_(42, QStringLiteral("second")), -1);
    QCOMPARE(trackerObjects().value(42), QStringLiteral("first"));
    QCOMPARE(trackerObjects().size(), 1);
    // Message and log line differ on purpose in this check: the message has a colon after the key,
    // the log a semicolon and a CRLF ending. The spacing after the stamp counts too.
    QVERIFY(messages.contains(QStringLiteral("05:06:07:089  AddNewObject = 42: first")));
    QVERIFY(messages.contains(QStringLiteral("05:06:07:089  object exist = first; 42: second")));
    const QString log = systemLogText();
    QVERIFY2(log.contains(QStringLiteral("05:06:07:089  AddNewObject = 42; first\r\n")),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("05:06:07:089  Object exist = first; 42; second\r\n")));
}

void TestHelpers::trackerRemovesRecordedAndReportsUnknownKey()
{
    debugLogLevel = 3;
    QCOMPARE(_addnewnew_(5, QStringLiteral("five")), 1);
    // Created after the object was added, so it captures only what the two removals report.
    QtMessageRecorder messages;
    QCOMPARE(trackerRemoveObject(5, QStringLiteral("five")), 1);
    QVERIFY(trackerObjects().isEmpty());
    // Key 9 was not added: the call returns -1 as it does below level three, but here it also
    // leaves a message and a log line.
    QCOMPARE(trackerRemoveObject(9, QStringLiteral("nine")), -1);
    QVERIFY(messages.contains(QStringLiteral("05:06:07:089Object removed: 5: five")));
    QVERIFY(messages.contains(QStringLiteral("05:06:07:089 NoDetect removed object: 9: nine")));
    const QString log = systemLogText();
    QVERIFY(log.contains(QStringLiteral("05:06:07:089Object removed: 5; five\r\n")));
    QVERIFY(log.contains(QStringLiteral("05:06:07:089 NoDetect removed object: 9; nine\r\n")));
}

void TestHelpers::trackerDumpListsKeysInAscendingOrder()
{
    // The larger key goes in first, so the order 10, 30 in the dump cannot come from the order of
    // insertion. Level 0 shows that the dump does not depend on the debug level.
    trackerObjects().insert(30, QStringLiteral("c"));
    trackerObjects().insert(10, QStringLiteral("a"));
    debugLogLevel = 0;
    QtMessageRecorder messages;
    trackerDumpObjects();
    QCOMPARE(messages.texts(),
             QStringList({QStringLiteral("End program. Total map not free:"),
                          QStringLiteral("10:a"), QStringLiteral("30:c")}));
}

void TestHelpers::releModeKeys_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::newRow("0") << 0 << "releOff"
                       << "Выключен";
    QTest::newRow("1") << 1 << "releGate"
                       << "Диапазон";
    QTest::newRow("2") << 2 << "releHeat"
                       << "Нагрев";
    QTest::newRow("3") << 3 << "releCool"
                       << "Охлаждение";
    // Values on either side of the range 0 to 3 fall back to the key and caption of mode 0.
    QTest::newRow("4") << 4 << "releOff"
                       << "Выключен";
    QTest::newRow("-1") << -1 << "releOff"
                        << "Выключен";
}

void TestHelpers::releModeKeys()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QCOMPARE(releModeToKey(mode), key);
    QCOMPARE(releModeCaption(mode), caption);
}

void TestHelpers::releModeFromKeyIsExactAndCaseSensitive_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mode");
    QTest::newRow("off") << "releOff" << 0;
    QTest::newRow("gate") << "releGate" << 1;
    QTest::newRow("heat") << "releHeat" << 2;
    QTest::newRow("cool") << "releCool" << 3;
    // Neither case nor blanks are forgiven: this key, the one with a trailing blank and the empty
    // one give 0, the same result as a genuine releOff.
    QTest::newRow("other case") << "ReleHeat" << 0;
    QTest::newRow("blank") << "releHeat " << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestHelpers::releModeFromKeyIsExactAndCaseSensitive()
{
    QFETCH(QString, key);
    QFETCH(int, mode);
    QCOMPARE(releModeFromKey(key), mode);
}

void TestHelpers::releModeCaptionsAreTheFourInModeOrder()
{
    QCOMPARE(releModeCaptions(),
             QStringList({QStringLiteral("Выключен"), QStringLiteral("Диапазон"),
                          QStringLiteral("Нагрев"), QStringLiteral("Охлаждение")}));
    // Equal addresses prove that the calls return a reference to one lasting list and do not build
    // a new one each time.
    QCOMPARE(&releModeCaptions(), &releModeCaptions());
}

void TestHelpers::colorPacksRedGreenBlueAndDropsAlpha_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("packed");
    // Red sits in the lowest byte, green is multiplied by 256 and blue by 65536: 255, 255 * 256 =
    // 65280 and 255 * 65536 = 16711680.
    QTest::newRow("red") << QColor(255, 0, 0) << 255;
    QTest::newRow("green") << QColor(0, 255, 0) << 65280;
    QTest::newRow("blue") << QColor(0, 0, 255) << 16711680;
    QTest::newRow("mixed, translucent") << QColor(0x12, 0x34, 0x56, 10) << 0x563412;
}

void TestHelpers::colorPacksRedGreenBlueAndDropsAlpha()
{
    QFETCH(QColor, color);
    QFETCH(int, packed);
    QCOMPARE(colorToInt(color), packed);
    QColor back;
    setColorFromInt(back, packed);
    // QColor::rgb() reports full opacity whatever the alpha is, so the translucent row compares
    // equal too; the alpha lost in packing is checked separately as 255.
    QCOMPARE(back.rgb(), color.rgb());
    QCOMPARE(back.alpha(), 255);
}

void TestHelpers::setColorFromIntIgnoresHighByteAndIsOpaque()
{
    QColor color(1, 2, 3, 4);
    // The top byte 0xAB makes the int negative and must be ignored, leaving 0x0000FF, which is
    // pure red. The call returns its own first argument, and the earlier alpha of 4 becomes 255.
    QCOMPARE(&setColorFromInt(color, int(0xAB0000FFu)), &color);
    QCOMPARE(color, QColor(255, 0, 0, 255));
}

void TestHelpers::diskSpaceOfExistingFolderIsPositiveAndFreeNotAboveTotal()
{
    const QString before = QDir::currentPath();
    // Negative start values make the checks fail if the call returns true without filling both
    // outputs.
    double total = -1;
    double free = -1;
    QVERIFY(getDiskSpaceKb(m_dir->path(), total, free));
    QVERIFY(total > 0);
    QVERIFY(free >= 0);
    QVERIFY(free <= total);
    QCOMPARE(QDir::currentPath(), before);
}

void TestHelpers::diskSpaceOfMissingPathFailsAndLeavesOutputs()
{
    // Two different values show that a failed call leaves each output alone and does not swap them
    // either.
    double total = -5;
    double free = -6;
    QVERIFY(!getDiskSpaceKb(m_dir->path() + QStringLiteral("/missing/deeper"), total, free));
    QCOMPARE(total, -5.0);
    QCOMPARE(free, -6.0);
    QVERIFY(!getDiskSpaceKb(QString(), total, free));
}

void TestHelpers::memAvailableIsReadInKilobytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("bytes");
    // The other rows of the table must not be picked up: only 2048 kB counts, giving 2048 * 1024 =
    // 2097152 bytes.
    QTest::newRow("present") << QByteArray("MemTotal:  100 kB\nMemFree:   20 kB\n"
                                           "MemAvailable:    2048 kB\nBuffers: 1 kB\n")
                             << qint64(2048) * 1024;
    // -1 stands for an unknown amount; MemFree is not taken as a substitute when MemAvailable is
    // absent.
    QTest::newRow("absent") << QByteArray("MemTotal: 100 kB\nMemFree: 20 kB\n") << qint64(-1);
    QTest::newRow("malformed") << QByteArray("MemAvailable: lots kB\n") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TestHelpers::memAvailableIsReadInKilobytes()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, bytes);
    QCOMPARE(memAvailableFromMeminfo(text), bytes);
}

void TestHelpers::freeMemoryIsReported()
{
    QVERIFY(freePhysicalMemoryBytes() > 0);
}

void TestHelpers::replaceSpecialCharsKeepsTheNameAlphabet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<bool>("replaced");

    const QString russian = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                           "абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    // 33 capitals and 33 small letters. Ё and ё lie outside the unbroken Unicode run from А to я,
    // so a plain range test would miss them.
    QCOMPARE(russian.size(), 66);
    QTest::newRow("russian letters") << russian << russian << false;
    QTest::newRow("latin letters and digits")
        << QStringLiteral("ABCXYZabcxyz0129") << QStringLiteral("ABCXYZabcxyz0129") << false;
    QTest::newRow("allowed marks and backslash")
        << QStringLiteral("a-b.c_d (e)!f/g\\h") << QStringLiteral("a-b.c_d (e)!f/g\\h") << false;
    // The number sign is the one symbol in these rows that turns into a letter; other rejected
    // characters become an underscore.
    QTest::newRow("number sign") << QStringLiteral("Цех №5") << QStringLiteral("Цех N5") << true;
    QTest::newRow("stray symbols")
        << QStringLiteral("Склад: \"А\"; 5%") << QStringLiteral("Склад_ _А__ 5_") << true;
    // Only Russian and basic Latin letters pass: accented Latin, Greek and the Cyrillic letter Ї
    // are each replaced.
    QTest::newRow("letters of other alphabets")
        << QStringLiteral("Ünïcode ΩЇ") << QStringLiteral("_n_code __") << true;
    QTest::newRow("tab and new line") << QStringLiteral("a\tb\n") << QStringLiteral("a_b_") << true;
    // A character outside the basic plane is two UTF-16 units: the length stays.
    QTest::newRow("emoji") << QString::fromUtf8("ok\xF0\x9F\x98\x80") << QStringLiteral("ok__")
                           << true;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestHelpers::replaceSpecialCharsKeepsTheNameAlphabet()
{
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QFETCH(bool, replaced);
    // The text is cleaned in place and the result says whether anything was replaced, so both have
    // to be checked after a single call.
    QCOMPARE(replaceSpecialChars(text), replaced);
    QCOMPARE(text, cleaned);
}

QTEST_GUILESS_MAIN(TestHelpers)

#include "tst_helpers.moc"
