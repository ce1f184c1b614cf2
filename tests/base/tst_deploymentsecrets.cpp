/*
 * Checks how the secrets of one installation are created, read, refused and reported, using a real
 * ini file in a temporary folder. An environment variable, set before each test, leads
 * DeploymentSecrets to that file. A test then brings the secrets into a state, from the file with
 * reload or directly with setValues, and looks at the state, the values, the recorded Qt messages
 * and the log text. The secrets live as long as the process and are not reset between tests, so a
 * test has to call one of the two before it relies on a value.
 */
#include "base/debuglog.h"
#include "base/deploymentsecrets.h"
#include "base/programdir.h"
#include "recorders.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Folders need the execute bit as well, without which the owner could not reach the files inside.
const QFileDevice::Permissions ownerAll = ownerReadWrite | QFileDevice::ExeOwner;

// Qt also reports the "User" permission bits; only the owner/group/other bits matter here.
QFileDevice::Permissions unixBits(QFileDevice::Permissions p)
{
    // What remains can be compared as a whole, so a bit too many for the group or others fails
    // just like a missing one for the owner.
    return p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// The smallest file that is accepted: a pepper of 22 characters with one Cyrillic capital, a seed
// within 16 bits, a password of five digits and a code of six. Other tests spoil it by replacing
// pieces of this text, so a value changed here must be changed there too.
QByteArray validIni()
{
    return QStringLiteral("[Deployment]\n"
                          "pepper=Tq7Zp0Lm3Ks9Жb2Xv5Nc8R\n"
                          "scramblerSeed=7467\n"
                          "defaultPassword=24680\n"
                          "specialAdminCode=135792\n")
        .toUtf8();
}

} // namespace

class TstDeploymentSecrets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathIsTheEnvironmentVariableElseTheUserConfigFolder();
    void missingFileIsCreatedOwnerOnlyWithFreshValues();
    void valuesStayTheSameWhenTheFileIsReadAgain();
    void twoInstallationsGetDifferentValues();
    void existingFileIsReadRegardlessOfKeyCase();
    void invalidFileIsReportedAndKept_data();
    void invalidFileIsReportedAndKept();
    void unreadableFileIsReportedAndKept();
    void fileThatCannotBeWrittenLeavesTheSecretsInvalid();
    void fileReadableByOthersIsUsedWithAWarning();
    void creationLogLineNamesTheFileButNoSecret();
    void installedValuesAreUsedWithoutAnyFile();
    void valuesOfTheWrongFormAreRejected_data();
    void valuesOfTheWrongFormAreRejected();
    void modemKeyIsOptionalAndAMalformedOneIsIgnoredWithAWarning_data();
    void modemKeyIsOptionalAndAMalformedOneIsIgnoredWithAWarning();
    void installedModemKeyMustHaveSixteenBytes();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // The path the environment variable holds; a test that moves the file has to set both.
    QString m_file;
    QString logText() const;
};

void TstDeploymentSecrets::init()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/secrets-XXXXXX"));
    QVERIFY(m_dir->isValid());
    programDirPath() = m_dir->path() + QStringLiteral("/prog");
    setDebugLogDbNameOverride(QStringLiteral("plant"));
    // None of the folders in this path exist yet. A test that lets the file be created therefore
    // also covers making its folders.
    m_file = m_dir->path() + QStringLiteral("/install/KorvathWorks/deployment.ini");
    qputenv("VELTONIMAR_DEPLOYMENT", m_file.toUtf8());
}

// The logs are closed while their folder still exists, and the variable is removed so that it does
// not outlive the test.
void TstDeploymentSecrets::cleanup()
{
    closeDebugLogs();
    setDebugLogDbNameOverride(QString(), false);
    qunsetenv("VELTONIMAR_DEPLOYMENT");
    QFile::setPermissions(m_dir->path() + QStringLiteral("/locked"), ownerAll);
    m_dir.reset();
}

// Joins the plain logs found at any depth below the program folder. Archives end in .zip and are
// not matched, so this must be called while the log is still open, before cleanup closes it.
QString TstDeploymentSecrets::logText() const
{
    QString all;
    QDirIterator it(programDirPath(), {QStringLiteral("*.log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all += QString::fromUtf8(readFile(it.next()));
    return all;
}

// Without the variable the path leads to the real configuration of the user running the test. Only
// the path is asked for here; a reload at this point would read or create a file there.
void TstDeploymentSecrets::pathIsTheEnvironmentVariableElseTheUserConfigFolder()
{
    QCOMPARE(DeploymentSecrets::filePath(), m_file);
    qunsetenv("VELTONIMAR_DEPLOYMENT");
    QCOMPARE(DeploymentSecrets::filePath(),
             QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                 + QStringLiteral("/KorvathWorks/deployment.ini"));
}

// The first start of an installation: no file, so values are made up, saved, and handed out from
// then on.
void TstDeploymentSecrets::missingFileIsCreatedOwnerOnlyWithFreshValues()
{
    QVERIFY(!QFile::exists(m_file));
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Generated);
    QVERIFY(DeploymentSecrets::problem().isEmpty());

    QVERIFY(QFile::exists(m_file));
    // Exact sets of permissions: read and write for the owner on the file, the owner alone on its
    // folder, nothing for the group or others.
    QCOMPARE(unixBits(QFile::permissions(m_file)), ownerReadWrite);
    QCOMPARE(unixBits(QFile::permissions(QFileInfo(m_file).absolutePath())), ownerAll);
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath())
                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("deployment.ini")});

    const DeploymentSecrets::Values v = DeploymentSecrets::values();
    QVERIFY(DeploymentSecrets::valuesAreValid(v));
    QCOMPARE(v.pepper.size(), 22);
    // One byte more than characters: the Cyrillic letter takes two bytes in UTF-8 and the other 21
    // characters take one each.
    QCOMPARE(v.pepper.toUtf8().size(), 23);
    // Password and code are compared as text of a fixed length, since a leading zero is part of
    // them.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{5}$")).match(v.defaultPassword).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(v.specialAdminCode).hasMatch());
    QCOMPARE(DeploymentSecrets::pepper(), v.pepper);
    QCOMPARE(DeploymentSecrets::defaultPassword(), v.defaultPassword);
    QCOMPARE(DeploymentSecrets::specialAdminCode(), v.specialAdminCode);
    QCOMPARE(DeploymentSecrets::scramblerSeed(), v.scramblerSeed);

    // The file holds the values it handed out.
    const QString content = QString::fromUtf8(readFile(m_file));
    QVERIFY(content.contains(QStringLiteral("pepper=") + v.pepper));
    QVERIFY(content.contains(QStringLiteral("scramblerSeed=%1").arg(v.scramblerSeed)));
    QVERIFY(content.contains(QStringLiteral("defaultPassword=") + v.defaultPassword));
    QVERIFY(content.contains(QStringLiteral("specialAdminCode=") + v.specialAdminCode));
    // The modem key must equal the modems' own: it is never made up.
    QVERIFY(v.modemKey.isEmpty());
    QVERIFY(DeploymentSecrets::modemKey().isEmpty());
    // With the multiline option, ^ matches at the start of each line, so only a real entry counts;
    // a comment in the file may still mention the key.
    QVERIFY(!content.contains(
        QRegularExpression(QStringLiteral("^modemKey="), QRegularExpression::MultilineOption)));
}

// The first reload creates the file and the following three only read it. The state tells the two
// apart, and the unchanged bytes show that reading does not rewrite anything.
void TstDeploymentSecrets::valuesStayTheSameWhenTheFileIsReadAgain()
{
    QVERIFY(DeploymentSecrets::reload());
    const DeploymentSecrets::Values first = DeploymentSecrets::values();
    const QByteArray written = readFile(m_file);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(DeploymentSecrets::reload());
        QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Loaded);
        const DeploymentSecrets::Values again = DeploymentSecrets::values();
        QCOMPARE(again.pepper, first.pepper);
        QCOMPARE(again.scramblerSeed, first.scramblerSeed);
        QCOMPARE(again.defaultPassword, first.defaultPassword);
        QCOMPARE(again.specialAdminCode, first.specialAdminCode);
    }
    QCOMPARE(readFile(m_file), written);
}

void TstDeploymentSecrets::twoInstallationsGetDifferentValues()
{
    QVERIFY(DeploymentSecrets::reload());
    const DeploymentSecrets::Values first = DeploymentSecrets::values();
    const QString other = m_dir->path() + QStringLiteral("/other/deployment.ini");
    qputenv("VELTONIMAR_DEPLOYMENT", other.toUtf8());
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Generated);
    // Only the pepper is compared. The short values could be equal by pure chance: five digits
    // leave just 100000 possibilities.
    QVERIFY(DeploymentSecrets::pepper() != first.pepper);
}

// What a hand-edited file may look like: a comment line, CR LF line ends, other letter case in
// group and keys, spaces around the equals sign, quotes around a value. The pepper under [Other]
// belongs to another group, so it neither replaces the right one nor counts as a second entry.
void TstDeploymentSecrets::existingFileIsReadRegardlessOfKeyCase()
{
    QVERIFY(writeFile(m_file,
                      QStringLiteral("; kept by hand\r\n[deployment]\r\n"
                                     "PEPPER = Tq7Zp0Lm3Ks9Жb2Xv5Nc8R\r\n"
                                     "ScramblerSeed=65535\r\ndefaultpassword=\"00017\"\r\n"
                                     "specialAdminCode=000001\r\n[Other]\r\npepper=x\r\n")
                          .toUtf8()));
    QFile::setPermissions(m_file, ownerReadWrite);
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Loaded);
    QCOMPARE(DeploymentSecrets::pepper(), QStringLiteral("Tq7Zp0Lm3Ks9Жb2Xv5Nc8R"));
    // 65535 is the largest seed 16 bits can hold and must still be accepted.
    QCOMPARE(int(DeploymentSecrets::scramblerSeed()), 65535);
    QCOMPARE(DeploymentSecrets::defaultPassword(), QStringLiteral("00017"));
    QCOMPARE(DeploymentSecrets::specialAdminCode(), QStringLiteral("000001"));
}

// Each row breaks one rule and names the key that the report must mention. An empty file and a
// wrong group name leave all keys missing, and for these the pepper is expected to be named.
void TstDeploymentSecrets::invalidFileIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("badKey");
    const QByteArray good = validIni();
    // Works on a copy of the good text. If the piece to replace is not found, the copy stays valid
    // and the row tests nothing it claims to, so the pieces must match validIni exactly.
    auto replaced = [&good](const char *from, const char *to) {
        return QByteArray(good).replace(from, to);
    };
    QTest::newRow("empty file") << QByteArray() << "pepper";
    QTest::newRow("pepper too short")
        << replaced("pepper=Tq7Zp0Lm3Ks9Жb2Xv5Nc8R", "pepper=Tq7Zp0Lm3Ks9Жb2Xv5Nc8") << "pepper";
    QTest::newRow("pepper without cyrillic")
        << replaced("pepper=Tq7Zp0Lm3Ks9Жb2Xv5Nc8R", "pepper=Tq7Zp0Lm3Ks9Qb2Xv5Nc8R") << "pepper";
    // One above the largest 16-bit number; cut down to 16 bits it would silently become 0.
    QTest::newRow("seed beyond 16 bits")
        << replaced("scramblerSeed=7467", "scramblerSeed=65536") << "scramblerSeed";
    QTest::newRow("seed missing") << replaced("scramblerSeed=7467\n", "") << "scramblerSeed";
    QTest::newRow("password of four digits")
        << replaced("defaultPassword=24680", "defaultPassword=2468") << "defaultPassword";
    QTest::newRow("code with a letter")
        << replaced("specialAdminCode=135792", "specialAdminCode=13579x") << "specialAdminCode";
    // The second entry has the same value as the first and is refused all the same: the repetition
    // itself is the error.
    QTest::newRow("key given twice") << good + "pepper=Tq7Zp0Lm3Ks9Жb2Xv5Nc8R\n"
                                     << "pepper";
    QTest::newRow("values outside the group")
        << replaced("[Deployment]", "[Elsewhere]") << "pepper";
    // The byte C6 opens a two-byte sequence in UTF-8, but the plain letter "b" that follows cannot
    // complete it.
    QTest::newRow("not utf-8") << replaced("Ж", "\xC6") << "pepper";
}

// A bad file is never repaired or replaced by fresh values, since that would destroy whatever its
// owner meant to keep. The secrets stay empty and the problem names both the file and the key.
void TstDeploymentSecrets::invalidFileIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, badKey);
    QVERIFY(writeFile(m_file, content));
    QFile::setPermissions(m_file, ownerReadWrite);

    QtMessageRecorder messages;
    QVERIFY(!DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Invalid);
    QVERIFY(DeploymentSecrets::pepper().isEmpty());
    QVERIFY(DeploymentSecrets::defaultPassword().isEmpty());
    QVERIFY(DeploymentSecrets::specialAdminCode().isEmpty());
    QVERIFY(DeploymentSecrets::problem().contains(m_file));
    // The key is looked for with its quotes, so a word that merely occurs in the path or the
    // sentence does not satisfy the check.
    QVERIFY2(DeploymentSecrets::problem().contains(QLatin1Char('"') + badKey + QLatin1Char('"')),
             qPrintable(DeploymentSecrets::problem()));

    // Kept byte for byte, also on later reads.
    QCOMPARE(readFile(m_file), content);
    QVERIFY(!DeploymentSecrets::reload());
    QCOMPARE(readFile(m_file), content);

    QVERIFY(messages.contains(m_file, QStringLiteral("Critical")));
    QVERIFY(logText().contains(m_file));
    // Looks for pieces rather than whole values, so a message quoting a shortened or spoiled value
    // is caught too. The piece of the code is the part that the valid and the altered one have in
    // common.
    for (const QString &text : messages.texts()) {
        QVERIFY(!text.contains(QStringLiteral("Tq7Zp0Lm3Ks9")));
        QVERIFY(!text.contains(QStringLiteral("24680")));
        QVERIFY(!text.contains(QStringLiteral("13579")));
    }
}

void TstDeploymentSecrets::unreadableFileIsReportedAndKept()
{
    // A folder where the file should be cannot be read as a file, even by root.
    QVERIFY(QDir().mkpath(m_file));
    // A path ending in "/." exists only if what stands before it is a folder, which confirms the
    // setup.
    QVERIFY(QFile::exists(m_file + QStringLiteral("/.")));

    QtMessageRecorder messages;
    QVERIFY(!DeploymentSecrets::reload());
    // Differs from Invalid in that the content was never reached. The folder must still be there
    // afterwards: it is not swapped for a newly made file.
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Unreadable);
    QVERIFY(DeploymentSecrets::pepper().isEmpty());
    QVERIFY(QFileInfo(m_file).isDir());
    QVERIFY(messages.contains(m_file, QStringLiteral("Critical")));
    QVERIFY(logText().contains(m_file));
}

void TstDeploymentSecrets::fileThatCannotBeWrittenLeavesTheSecretsInvalid()
{
    // The folder of the file is a plain file, so the folder cannot be made.
    QVERIFY(writeFile(m_dir->path() + QStringLiteral("/locked"), "x"));
    // The new path runs through a plain file. The variable set in init still holds the old path,
    // so it is set again.
    m_file = m_dir->path() + QStringLiteral("/locked/deployment.ini");
    qputenv("VELTONIMAR_DEPLOYMENT", m_file.toUtf8());

    QtMessageRecorder messages;
    QVERIFY(!DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::NotWritten);
    // Freshly made values are withheld when they cannot be saved. Handed out anyway, they would be
    // gone at the next start and replaced by different ones.
    QVERIFY(DeploymentSecrets::pepper().isEmpty());
    QVERIFY(DeploymentSecrets::defaultPassword().isEmpty());
    QVERIFY(messages.contains(m_file, QStringLiteral("Critical")));
}

void TstDeploymentSecrets::fileReadableByOthersIsUsedWithAWarning()
{
    QVERIFY(writeFile(m_file, validIni()));
    // Readable by everybody, writable by the owner only. This costs a warning but not the secrets,
    // and the file's content is left as it was.
    QFile::setPermissions(m_file, ownerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QtMessageRecorder messages;
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Loaded);
    QCOMPARE(DeploymentSecrets::defaultPassword(), QStringLiteral("24680"));
    QVERIFY(messages.contains(m_file, QStringLiteral("Warning")));
    QCOMPARE(readFile(m_file), validIni());
}

// Creating the file must be announced once, with its path and a hint at the default password, but
// without giving any of the values away.
void TstDeploymentSecrets::creationLogLineNamesTheFileButNoSecret()
{
    QtMessageRecorder messages;
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Generated);
    const DeploymentSecrets::Values v = DeploymentSecrets::values();

    const QStringList texts = messages.texts();
    const QStringList lines = texts.filter(m_file);
    QCOMPARE(lines.size(), 1);
    QVERIFY(messages.contains(m_file, QStringLiteral("Info")));
    QVERIFY(lines.first().contains(QStringLiteral("default administrator password")));
    const QString log = logText();
    QVERIFY(log.contains(m_file));

    // Without the path, what the lines say carries no digit at all, so no seed, password or
    // code; the pepper does not appear anywhere.
    for (QString text : texts + QStringList {log}) {
        QVERIFY(!text.contains(v.pepper));
        // The path can contain digits of its own, in the name of the temporary folder for
        // instance, and the log adds a time stamp to its lines. Both must go before the search for
        // digits, or they would set it off.
        text.remove(m_file);
        text.remove(QRegularExpression(QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:"
                                                      "\\d{2}:\\d{3} - ")));
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("\\d"))), qPrintable(text));
    }
}

// Values set by the program itself take the place of the file altogether: they are reported as
// Installed, and the file is not created even though the variable points to a place for it.
void TstDeploymentSecrets::installedValuesAreUsedWithoutAnyFile()
{
    DeploymentSecrets::Values v;
    v.pepper = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAЯ");
    v.scramblerSeed = 4242;
    v.defaultPassword = QStringLiteral("11111");
    v.specialAdminCode = QStringLiteral("222222");
    QVERIFY(DeploymentSecrets::setValues(v));
    QVERIFY(DeploymentSecrets::isValid());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Installed);
    QCOMPARE(DeploymentSecrets::pepper(), v.pepper);
    QCOMPARE(int(DeploymentSecrets::scramblerSeed()), 4242);
    QVERIFY(!QFile::exists(m_file));
}

// One value is wrong in each row and the other two are right, so the refusal can only come from
// that one. The pepper rows show that it takes exactly one Cyrillic letter, a capital, and no
// punctuation.
void TstDeploymentSecrets::valuesOfTheWrongFormAreRejected_data()
{
    QTest::addColumn<QString>("pepper");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::newRow("two cyrillic letters") << "AAAAAAAAAAAAAAAAAAAAЖЯ"
                                          << "11111"
                                          << "222222";
    QTest::newRow("lower-case cyrillic") << "AAAAAAAAAAAAAAAAAAAAAя"
                                         << "11111"
                                         << "222222";
    QTest::newRow("punctuation in pepper") << "AAAAAAAAAAAAAAAAAAAA-Я"
                                           << "11111"
                                           << "222222";
    QTest::newRow("empty pepper") << ""
                                  << "11111"
                                  << "222222";
    QTest::newRow("six-digit password") << "AAAAAAAAAAAAAAAAAAAAAЯ"
                                        << "111111"
                                        << "222222";
    QTest::newRow("five-digit code") << "AAAAAAAAAAAAAAAAAAAAAЯ"
                                     << "11111"
                                     << "22222";
}

void TstDeploymentSecrets::valuesOfTheWrongFormAreRejected()
{
    QFETCH(QString, pepper);
    QFETCH(QString, password);
    QFETCH(QString, code);
    DeploymentSecrets::Values good;
    good.pepper = QStringLiteral("BBBBBBBBBBBBBBBBBBBBBЖ");
    good.defaultPassword = QStringLiteral("33333");
    good.specialAdminCode = QStringLiteral("444444");
    // Installs valid values first, so that there is something a refused attempt could damage.
    QVERIFY(DeploymentSecrets::setValues(good));

    DeploymentSecrets::Values bad = good;
    bad.pepper = pepper;
    bad.defaultPassword = password;
    bad.specialAdminCode = code;
    QVERIFY(!DeploymentSecrets::valuesAreValid(bad));
    QVERIFY(!DeploymentSecrets::setValues(bad));
    // The pepper of the bad set differs from the good one even in the rows where only the password
    // or code is wrong. Finding the old one here shows that a refused set is not taken over in
    // part.
    QCOMPARE(DeploymentSecrets::pepper(), good.pepper);
}

// Either 32 hexadecimal digits in any letter case, which make 16 bytes, or no key. Absent and
// empty are normal and silent; one digit too few or too many is ignored with a warning.
void TstDeploymentSecrets::modemKeyIsOptionalAndAMalformedOneIsIgnoredWithAWarning_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("warned");
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QTest::newRow("absent") << QByteArray() << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("modemKey=\n") << QByteArray() << false;
    QTest::newRow("lower case") << QByteArray("modemKey=00112233445566778899aabbccddeeff\n") << key
                                << false;
    QTest::newRow("upper case") << QByteArray("MODEMKEY = 00112233445566778899AABBCCDDEEFF\n")
                                << key << false;
    QTest::newRow("31 digits") << QByteArray("modemKey=00112233445566778899aabbccddeef\n")
                               << QByteArray() << true;
    QTest::newRow("33 digits") << QByteArray("modemKey=00112233445566778899aabbccddeeff0\n")
                               << QByteArray() << true;
    // The right length of 32, but with a "g" at the end. QByteArray::fromHex skips characters that
    // are no digits, so decoding alone would not reveal this.
    QTest::newRow("not hexadecimal")
        << QByteArray("modemKey=0011223344556677889900aabbccddeg\n") << QByteArray() << true;
}

void TstDeploymentSecrets::modemKeyIsOptionalAndAMalformedOneIsIgnoredWithAWarning()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, key);
    QFETCH(bool, warned);
    // The line is added at the end, where it still belongs to [Deployment], the only group in the
    // file.
    QVERIFY(writeFile(m_file, validIni() + line));
    QFile::setPermissions(m_file, ownerReadWrite);

    QtMessageRecorder messages;
    // The other secrets stand whatever the modem key is like.
    QVERIFY(DeploymentSecrets::reload());
    QCOMPARE(DeploymentSecrets::state(), DeploymentSecrets::State::Loaded);
    QCOMPARE(DeploymentSecrets::defaultPassword(), QStringLiteral("24680"));
    QCOMPARE(DeploymentSecrets::modemKey(), key);

    QCOMPARE(messages.contains(QStringLiteral("\"modemKey\""), QStringLiteral("Warning")), warned);
    // Searches for the start of the key, which the malformed variants share, so not even a
    // rejected key may be quoted in a message or in the log.
    for (const QString &text : messages.texts() + QStringList {logText()})
        QVERIFY2(!text.contains(QStringLiteral("00112233")), qPrintable(text));
    QCOMPARE(readFile(m_file), validIni() + line);
}

void TstDeploymentSecrets::installedModemKeyMustHaveSixteenBytes()
{
    DeploymentSecrets::Values v;
    v.pepper = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAЯ");
    v.defaultPassword = QStringLiteral("11111");
    v.specialAdminCode = QStringLiteral("222222");
    // One byte short of 16. Unlike a malformed key in the file, which is skipped with a warning, a
    // wrong length here makes setValues refuse the whole set.
    v.modemKey = QByteArray(15, 'k');
    QVERIFY(!DeploymentSecrets::setValues(v));
    v.modemKey = QByteArray(16, 'k');
    QVERIFY(DeploymentSecrets::setValues(v));
    QCOMPARE(DeploymentSecrets::modemKey(), v.modemKey);
    // An empty key is accepted and replaces the one installed just before; it means that there is
    // none.
    v.modemKey.clear();
    QVERIFY(DeploymentSecrets::setValues(v));
    QVERIFY(DeploymentSecrets::modemKey().isEmpty());
}

QTEST_GUILESS_MAIN(TstDeploymentSecrets)
#include "tst_deploymentsecrets.moc"
