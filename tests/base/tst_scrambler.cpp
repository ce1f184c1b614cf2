/*
 * Checks that scrambleText() turns a text into hexadecimal digits and that unscrambleText() brings
 * it back. The digits are a four-digit check value started from the seed, one pair for each UTF-8
 * byte, and up to 15 pairs of padding. The seed belongs to the process-wide DeploymentSecrets and
 * is set again before each test, since some tests replace it. Known results, an independent CRC
 * and a shared set of round-trip rows cover the form from different sides.
 */
#include "base/deploymentsecrets.h"
#include "base/scrambler.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

const quint16 testSeed = 0x1D2B;

// Only the seed matters to these tests; the other fields are filled because the values are
// installed as one set.
bool installSeed(quint16 seed)
{
    DeploymentSecrets::Values v;
    v.pepper = QStringLiteral("Tq7Zp0Lm3Ks9Жb2Xv5Nc8R");
    v.scramblerSeed = seed;
    v.defaultPassword = QStringLiteral("24680");
    v.specialAdminCode = QStringLiteral("135792");
    return DeploymentSecrets::setValues(v);
}

// Bit by bit, as the Modbus serial line standard describes the CRC, without the table.
quint16 referenceCrc(quint16 start, const QByteArray &bytes)
{
    // Modbus itself starts from 0xFFFF, while here the seed is the start value, so an empty text
    // leaves the seed unchanged.
    quint16 crc = start;
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up, as in Cyrillic text, from being sign-extended into
        // the upper half of the CRC.
        crc ^= quint8(c);
        // Each byte is shifted out lowest bit first. From seed 0, the letter A (0x41) ends as
        // 0x30C0, the first four digits of its row below.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QString longText()
{
    QString text;
    // 300 pieces come to 6790 bytes, since each Cyrillic letter takes two.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("Строка %1 line; ").arg(i);
    return text;
}

// Shared by four data slots. It also declares the column, so those slots must not add one of their
// own.
void addRoundTripRows()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one byte") << QStringLiteral("A");
    QTest::newRow("plain password") << QStringLiteral("s3cret!");
    QTest::newRow("cyrillic") << QStringLiteral("Пароль оператора");
    QTest::newRow("four-byte utf-8") << QStringLiteral("ключ \U0001F511 key");
    QTest::newRow("long") << longText();
}

} // namespace

class TstScrambler : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void knownTextsGiveTheseDigits_data();
    void knownTextsGiveTheseDigits();
    void scrambledTextUnscramblesToTheOriginal_data();
    void scrambledTextUnscramblesToTheOriginal();
    void formHasCheckValueOneLowerCasePairPerByteAndShortPadding_data();
    void formHasCheckValueOneLowerCasePairPerByteAndShortPadding();
    void upperCaseDigitsAreReadAsWell_data();
    void upperCaseDigitsAreReadAsWell();
    void removedPaddingOrExtraPairsReadTheSame_data();
    void removedPaddingOrExtraPairsReadTheSame();
    void sameTextGivesSameDigitsAndSeedChangesOnlyTheForm();
    void emptyTextIsTheFourDigitsOfTheSeed();
    void textBeyondTheCrcCountKeepsTheWholeCheckValue();
    void nonHexadecimalInputGivesSomeOtherTextWithoutFailing_data();
    void nonHexadecimalInputGivesSomeOtherTextWithoutFailing();
};

void TstScrambler::init()
{
    QVERIFY(installSeed(testSeed));
}

void TstScrambler::knownTextsGiveTheseDigits_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scrambled");
    QTest::newRow("empty") << int(testSeed) << QString() << "1d2b";
    // The scrambled byte is 0x6e = 110, and 110 % 16 = 14 gives the padding: 2 + 1 + 14 pairs, 34
    // digits in all.
    QTest::newRow("one byte, 14 padding pairs") << int(testSeed) << "A"
                                                << "2f9d6eccc521e002876fba6879edc4fe9b";
    QTest::newRow("four bytes") << int(testSeed) << "pass"
                                << "29b659bee63801d9fb671d";
    // 0x63 + 0x89 + 0x94 = 384 is a multiple of 16, so nothing follows the data.
    QTest::newRow("no padding") << int(testSeed) << "Zz9"
                                << "39ba638994";
    QTest::newRow("cyrillic") << int(testSeed) << "Пароль1"
                              << "ea4c3aa9527ecbe662409a2d33a24bc6569a923e9eb27af6260aa2ee";
    QTest::newRow("seed 0, step raised to 17") << 0 << "A"
                                               << "30c071f0";
    QTest::newRow("seed 0, cyrillic, no padding") << 0 << "Пароль1"
                                                  << "2d05fda19fd0a002431a657d0664c8";
    QTest::newRow("seed 0, seven padding pairs") << 0 << "Zz9"
                                                 << "61c33b5edeaa3c0b1760e6a9";
}

void TstScrambler::knownTextsGiveTheseDigits()
{
    QFETCH(int, seed);
    QFETCH(QString, text);
    QFETCH(QString, scrambled);
    // Replaces the seed from init(). The table holds it as an int, hence the cast back to 16 bits.
    QVERIFY(installSeed(quint16(seed)));
    QCOMPARE(scrambleText(text), scrambled);
    QCOMPARE(unscrambleText(scrambled), text);
}

void TstScrambler::scrambledTextUnscramblesToTheOriginal_data()
{
    addRoundTripRows();
}

void TstScrambler::scrambledTextUnscramblesToTheOriginal()
{
    QFETCH(QString, text);
    const QString scrambled = scrambleText(text);
    QCOMPARE(unscrambleText(scrambled), text);
    // Every string contains the empty one, so the empty row has to be exempt from this check.
    QVERIFY(!scrambled.contains(text) || text.isEmpty());
}

void TstScrambler::formHasCheckValueOneLowerCasePairPerByteAndShortPadding_data()
{
    addRoundTripRows();
}

void TstScrambler::formHasCheckValueOneLowerCasePairPerByteAndShortPadding()
{
    QFETCH(QString, text);
    const QByteArray bytes = text.toUtf8();
    const QString scrambled = scrambleText(text);

    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(scrambled).hasMatch());
    QCOMPARE(scrambled.size() % 2, 0);
    // Takes the check digits and two digits per byte off the length; half of the rest is the
    // number of padding pairs. For A that is (34 - 4 - 2) / 2 = 14.
    const int padding = (scrambled.size() - 4 - 2 * bytes.size()) / 2;
    QVERIFY2(padding >= 0 && padding <= 15, qPrintable(QString::number(padding)));
    if (bytes.isEmpty())
        QCOMPARE(padding, 0);

    const quint16 check = referenceCrc(testSeed, bytes);
    // Filled with zeros to four digits, since a small check value would otherwise come out shorter
    // and not match.
    QCOMPARE(scrambled.left(4), QStringLiteral("%1").arg(check, 4, 16, QLatin1Char('0')));

    // Padding is there exactly when the scrambled bytes do not sum to a multiple of 16.
    uint sum = 0;
    // Adds up the scrambled pairs and not the bytes of the text, starting behind the check value.
    for (int i = 0; i < bytes.size(); ++i)
        sum += scrambled.mid(4 + 2 * i, 2).toUInt(nullptr, 16);
    QCOMPARE(padding, int(sum % 16));
}

void TstScrambler::upperCaseDigitsAreReadAsWell_data()
{
    addRoundTripRows();
}

void TstScrambler::upperCaseDigitsAreReadAsWell()
{
    QFETCH(QString, text);
    QCOMPARE(unscrambleText(scrambleText(text).toUpper()), text);
}

void TstScrambler::removedPaddingOrExtraPairsReadTheSame_data()
{
    addRoundTripRows();
}

void TstScrambler::removedPaddingOrExtraPairsReadTheSame()
{
    QFETCH(QString, text);
    const QString scrambled = scrambleText(text);
    // Counted in UTF-8 bytes and not in characters, so that the cut falls exactly where the
    // padding begins.
    const int dataDigits = 4 + 2 * text.toUtf8().size();
    QCOMPARE(unscrambleText(scrambled.left(dataDigits)), text);
    // Texts whose sum needs no padding have nothing to cut or replace, so for them only the check
    // above applies.
    if (scrambled.size() > dataDigits) {
        // Anything after the first padding pair is never read.
        const QString firstPadding = scrambled.left(dataDigits + 2);
        QCOMPARE(unscrambleText(firstPadding + QStringLiteral("00ff7a")), text);
        QCOMPARE(unscrambleText(scrambled + QStringLiteral("zz12")), text);
    }
}

void TstScrambler::sameTextGivesSameDigitsAndSeedChangesOnlyTheForm()
{
    const QString text = QStringLiteral("Пароль 2024");
    const QString first = scrambleText(text);
    QCOMPARE(scrambleText(text), first);

    // Stays installed to the end of this test, so the first form, made with the other seed, is
    // read back below under this one.
    QVERIFY(installSeed(0xBEEF));
    const QString other = scrambleText(text);
    QVERIFY(other != first);
    QCOMPARE(
        other.left(4),
        QStringLiteral("%1").arg(referenceCrc(0xBEEF, text.toUtf8()), 4, 16, QLatin1Char('0')));
    // Reading needs no seed: either form reads back under any seed.
    QCOMPARE(unscrambleText(first), text);
    QCOMPARE(unscrambleText(other), text);
}

void TstScrambler::emptyTextIsTheFourDigitsOfTheSeed()
{
    QCOMPARE(scrambleText(QString()), QStringLiteral("1d2b"));
    // A null string and an empty one must give the same digits, and reading an empty input gives
    // an empty text.
    QCOMPARE(scrambleText(QStringLiteral("")), QStringLiteral("1d2b"));
    QVERIFY(unscrambleText(QStringLiteral("1d2b")).isEmpty());
    QVERIFY(unscrambleText(QString()).isEmpty());
}

void TstScrambler::textBeyondTheCrcCountKeepsTheWholeCheckValue()
{
    // 70000 bytes: the CRC routine's 16-bit count cannot carry this in one call.
    QString text;
    // Each number is filled up with x to ten characters, such as xxxxxxxxx5, so 7000 pieces of
    // plain ASCII make exactly 70000 bytes.
    for (int i = 0; i < 7000; ++i)
        text += QStringLiteral("%1").arg(i % 997, 10, 10, QLatin1Char('x'));
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(bytes.size(), 70000);
    const QString scrambled = scrambleText(text);
    // A count wrapped to 16 bits would cover only 70000 - 65536 = 4464 bytes and give another
    // value than the reference, which has no such limit.
    QCOMPARE(scrambled.left(4),
             QStringLiteral("%1").arg(referenceCrc(testSeed, bytes), 4, 16, QLatin1Char('0')));
    QCOMPARE(unscrambleText(scrambled), text);
}

void TstScrambler::nonHexadecimalInputGivesSomeOtherTextWithoutFailing_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("plain password") << "secret";
    QTest::newRow("cyrillic") << "пароль";
    // The three rows from here on try an odd number of digits, fewer than the four of the check
    // value, and pairs that are not hexadecimal.
    QTest::newRow("lone last digit") << "1d2b4";
    QTest::newRow("two digits") << "1d";
    QTest::newRow("mixed") << "1d2bzz0g41";
}

void TstScrambler::nonHexadecimalInputGivesSomeOtherTextWithoutFailing()
{
    QFETCH(QString, input);
    const QString copy = input;
    const QString result = unscrambleText(input);
    // No particular result is demanded: it only has to differ from the input, and the call has to
    // return.
    QVERIFY(result != input);
    // Copies of a QString share their data until one is written to, so a change made to the input
    // would show up as a difference from the copy.
    QCOMPARE(input, copy);
}

QTEST_GUILESS_MAIN(TstScrambler)
#include "tst_scrambler.moc"
