/*
 * Pins down how password digests and salts are made: a digest is the lower-case hexadecimal MD5 of
 * password, pepper and salt, and a salt is 10 to 49 Latin letters and digits. The pepper comes
 * from the process-wide DeploymentSecrets, which init() fills before each test. Digests are
 * checked both against an independent calculation and against fixed values, salts by drawing many
 * and by trying the limits of the recogniser.
 */
#include "base/deploymentsecrets.h"
#include "base/passwordhash.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// One of the 22 characters is Cyrillic and takes two bytes in UTF-8, so a digest built with
// another encoding would not match.
const QString testPepper = QStringLiteral("Tq7Zp0Lm3Ks9Жb2Xv5Nc8R");

// The values are installed as one set, so the fields these tests do not use are filled as well.
// The result goes back to the caller, which has to check it.
bool installPepper(const QString &pepper)
{
    DeploymentSecrets::Values v;
    v.pepper = pepper;
    v.scramblerSeed = 0x1D2B;
    v.defaultPassword = QStringLiteral("24680");
    v.specialAdminCode = QStringLiteral("135792");
    return DeploymentSecrets::setValues(v);
}

// The digest by its definition: one MD5 over password, pepper and salt, back to back.
QString referenceDigest(const QString &password, const QString &pepper, const QString &salt)
{
    // No separator and no length stands between the parts, and each is encoded as UTF-8; another
    // encoding or order gives another digest.
    const QByteArray all = password.toUtf8() + pepper.toUtf8() + salt.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
}

} // namespace

class TstPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void digestIsMd5OfPasswordPepperAndSalt_data();
    void digestIsMd5OfPasswordPepperAndSalt();
    void digestOfKnownInputsIsThisValue_data();
    void digestOfKnownInputsIsThisValue();
    void swappingPasswordAndSaltChangesTheDigest();
    void digestDependsOnThePepper();
    void digestIsLowerCaseSoUpperCaseNeverMatches();
    void saltHasTheAlphabetAndALengthOfTenToFortyNine();
    void saltsMadeAtOnceDiffer();
    void saltFormIsRecognised_data();
    void saltFormIsRecognised();
};

void TstPasswordHash::init()
{
    // Needed before every test and row, because digestDependsOnThePepper() leaves a different
    // pepper installed.
    QVERIFY(installPepper(testPepper));
    QCOMPARE(testPepper.toUtf8().size(), 23);
}

void TstPasswordHash::digestIsMd5OfPasswordPepperAndSalt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::newRow("digits") << "12345"
                            << "aB3dE6gH9k";
    QTest::newRow("empty password still feeds pepper and salt") << ""
                                                                << "Xy12345678";
    QTest::newRow("empty password and salt") << ""
                                             << "";
    QTest::newRow("cyrillic password") << "Пароль"
                                       << "k2J9sQ0pLm";
    QTest::newRow("cyrillic salt") << "pass"
                                   << "соль0123456";
    // 500 + 23 + 49 = 572 bytes, well past the 64-byte block of MD5, so the hash runs over several
    // blocks.
    QTest::newRow("long") << QString(500, QLatin1Char('w')) << QString(49, QLatin1Char('Z'));
}

void TstPasswordHash::digestIsMd5OfPasswordPepperAndSalt()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    const QString digest = hashPasswordDigest(password, salt);
    QCOMPARE(digest, referenceDigest(password, testPepper, salt));
    // MD5 gives 16 bytes, hence 32 digits; capitals are refused here.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(digest).hasMatch());
}

void TstPasswordHash::digestOfKnownInputsIsThisValue_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("digest");
    // These literals hold only for testPepper and must be worked out again if it changes. Unlike
    // the reference calculation, they also reveal a change made alike in both places.
    QTest::newRow("digits") << "12345"
                            << "aB3dE6gH9k"
                            << "81e95616fea60f44ac883d022dacc125";
    QTest::newRow("empty password") << ""
                                    << "Xy12345678"
                                    << "ba09be3402939ca0fde77efb689e33d3";
    QTest::newRow("cyrillic, two bytes per letter") << "Пароль"
                                                    << "соль0123456"
                                                    << "388f6923ead55843b07557af0f5e5e20";
}

void TstPasswordHash::digestOfKnownInputsIsThisValue()
{
    QFETCH(QString, password);
    QFETCH(QString, salt);
    QFETCH(QString, digest);
    QCOMPARE(hashPasswordDigest(password, salt), digest);
}

void TstPasswordHash::swappingPasswordAndSaltChangesTheDigest()
{
    // Both texts have ten characters, so only their places around the pepper differ. The second
    // check shows that equal input gives an equal digest, with nothing random mixed in.
    const QString a = QStringLiteral("alpha12345");
    const QString b = QStringLiteral("Beta67890x");
    QVERIFY(hashPasswordDigest(a, b) != hashPasswordDigest(b, a));
    QCOMPARE(hashPasswordDigest(a, b), hashPasswordDigest(a, b));
}

void TstPasswordHash::digestDependsOnThePepper()
{
    const QString before
        = hashPasswordDigest(QStringLiteral("12345"), QStringLiteral("saltsalt12"));
    // The same password and salt must now give another digest, so digests stored under one pepper
    // do not match after it is replaced. It also shows that the pepper is not kept from the first
    // call.
    QVERIFY(installPepper(QStringLiteral("Q0w9E8r7T6y5U4i3O2p1ЯA")));
    const QString after = hashPasswordDigest(QStringLiteral("12345"), QStringLiteral("saltsalt12"));
    QVERIFY(before != after);
    QCOMPARE(after,
             referenceDigest(QStringLiteral("12345"), QStringLiteral("Q0w9E8r7T6y5U4i3O2p1ЯA"),
                             QStringLiteral("saltsalt12")));
}

void TstPasswordHash::digestIsLowerCaseSoUpperCaseNeverMatches()
{
    const QString digest
        = hashPasswordDigest(QStringLiteral("Пароль"), QStringLiteral("abcDEF1234"));
    QCOMPARE(digest, digest.toLower());
    // Guards the check above: a digest made of decimal digits alone would equal both its forms and
    // prove nothing about case.
    QVERIFY(digest.toUpper() != digest);
}

void TstPasswordHash::saltHasTheAlphabetAndALengthOfTenToFortyNine()
{
    const QRegularExpression form(QStringLiteral("^[0-9a-zA-Z]{10,49}$"));
    // Both start outside the range 10 to 49, so the first salt replaces them.
    int shortest = 100;
    int longest = 0;
    for (int i = 0; i < 2000; ++i) {
        const QString salt = generateSaltText();
        QVERIFY2(form.match(salt).hasMatch(), qPrintable(salt));
        QVERIFY(isSaltText(salt));
        shortest = qMin(shortest, salt.size());
        longest = qMax(longest, salt.size());
    }
    // 2000 draws over 40 lengths reach both ends of the range.
    QCOMPARE(shortest, 10);
    // With evenly drawn lengths, the chance of missing one given end is (39/40)^2000, roughly
    // 1e-22, so a failure points to the range and not to bad luck.
    QCOMPARE(longest, 49);
}

void TstPasswordHash::saltsMadeAtOnceDiffer()
{
    QSet<QString> salts;
    for (int i = 0; i < 1000; ++i)
        salts.insert(generateSaltText());
    // A set drops duplicates, so any repeated salt makes it smaller than 1000. A generator seeded
    // anew from the clock on each call would be caught here.
    QCOMPARE(salts.size(), 1000);
}

void TstPasswordHash::saltFormIsRecognised_data()
{
    QTest::addColumn<QString>("salt");
    QTest::addColumn<bool>("isSalt");
    // The first four rows test both sides of the limits, 10 and 49 against 9 and 50. The two with
    // a foreign character are ten long, so only that character can be the reason for refusal.
    QTest::newRow("ten characters") << "aZ09bY18cX" << true;
    QTest::newRow("forty-nine") << QString(49, QLatin1Char('q')) << true;
    QTest::newRow("nine") << "aZ09bY18c" << false;
    QTest::newRow("fifty") << QString(50, QLatin1Char('q')) << false;
    QTest::newRow("cyrillic letter") << "aZ09bY18cЖ" << false;
    QTest::newRow("punctuation") << "aZ09bY18c-" << false;
    QTest::newRow("empty") << "" << false;
}

void TstPasswordHash::saltFormIsRecognised()
{
    QFETCH(QString, salt);
    QFETCH(bool, isSalt);
    QCOMPARE(isSaltText(salt), isSalt);
}

QTEST_GUILESS_MAIN(TstPasswordHash)
#include "tst_passwordhash.moc"
