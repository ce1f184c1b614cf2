/*
 * Checks AES-256 in CBC mode against published vectors in both directions, and checks that wrong
 * keys, IVs and lengths are refused. An Aes256 object carries its chaining value from one call to
 * the next. In the vector tests a new message or a change of direction therefore gets a new
 * object, while the parts of one message share one.
 */
#include "polling/aes256.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TstAes256 : public QObject
{
    Q_OBJECT

private slots:
    void blockOfTheStandardExampleDecryptsAndEncrypts();
    void cbcChainsBlocksAndCarriesTheIvAcrossCalls();
    void wrongKeyIvOrLengthIsRefused_data();
    void wrongKeyIvOrLengthIsRefused();
};

// The AES-256 example of FIPS-197, appendix C.3.
void TstAes256::blockOfTheStandardExampleDecryptsAndEncrypts()
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = hex("8ea2b7ca516745bfeafc49904b496089");

    // Without an IV the single block is XORed with zeros, so CBC gives the same result here as the
    // bare block cipher of the example.
    Aes256 decrypting(key);
    QVERIFY(decrypting.isValid());
    QCOMPARE(decrypting.cbcDecrypt(cipher), plain);

    Aes256 encrypting(key);
    QCOMPARE(encrypting.cbcEncrypt(plain), cipher);

    // In place, as the raw form allows.
    Aes256 inPlace(key);
    QByteArray buffer = cipher;
    // The non-const data() detaches buffer from cipher, so the in-place call leaves the expected
    // vector intact.
    auto *bytes = reinterpret_cast<quint8 *>(buffer.data());
    QVERIFY(inPlace.cbcDecrypt(bytes, bytes, buffer.size()));
    QCOMPARE(buffer, plain);
}

// CBC-AES256 of NIST SP 800-38A, F.2.5 and F.2.6.
void TstAes256::cbcChainsBlocksAndCarriesTheIvAcrossCalls()
{
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain
        = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const QByteArray cipher
        = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");

    Aes256 whole(key, iv);
    QCOMPARE(whole.cbcDecrypt(cipher), plain);

    // The second call has to start from the last ciphertext block of the first, cipher.left(16),
    // and not from the IV again.
    Aes256 inParts(key, iv);
    QCOMPARE(inParts.cbcDecrypt(cipher.left(16)), plain.left(16));
    QCOMPARE(inParts.cbcDecrypt(cipher.mid(16)), plain.mid(16));

    Aes256 encrypting(key, iv);
    QCOMPARE(encrypting.cbcEncrypt(plain.left(16)), cipher.left(16));
    QCOMPARE(encrypting.cbcEncrypt(plain.mid(16)), cipher.mid(16));

    // Without an IV the first block is taken with an all-zero one; the later blocks chain
    // on the ciphertext before them whatever the IV was.
    Aes256 zeroIv(key);
    QVERIFY(zeroIv.cbcDecrypt(cipher).mid(16) == plain.mid(16));
    // The first block comes out as plaintext XOR IV: its second byte is c1 ^ 01 = c0 instead of
    // c1.
    QVERIFY(Aes256(key).cbcDecrypt(cipher.left(16)) != plain.left(16));
}

void TstAes256::wrongKeyIvOrLengthIsRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<int>("length");
    // Tells what isValid() returns, which depends on key and IV alone. With a good key a length of
    // 0, 15 or 17 fails in the call, and the object stays valid.
    QTest::addColumn<bool>("valid");
    const QByteArray key(32, 'k');
    QTest::newRow("31-byte key") << QByteArray(31, 'k') << QByteArray() << 16 << false;
    QTest::newRow("33-byte key") << QByteArray(33, 'k') << QByteArray() << 16 << false;
    QTest::newRow("15-byte iv") << key << QByteArray(15, 'i') << 16 << false;
    QTest::newRow("no bytes") << key << QByteArray() << 0 << true;
    QTest::newRow("15 bytes") << key << QByteArray() << 15 << true;
    QTest::newRow("17 bytes") << key << QByteArray() << 17 << true;
}

void TstAes256::wrongKeyIvOrLengthIsRefused()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(int, length);
    QFETCH(bool, valid);
    Aes256 aes(key, iv);
    QCOMPARE(aes.isValid(), valid);
    const QByteArray input(length, 'x');
    QVERIFY(aes.cbcDecrypt(input).isEmpty());
    QVERIFY(aes.cbcEncrypt(input).isEmpty());
    quint8 out[32] = {};
    // The raw form reports refusal by its result, even for a length of 0.
    QVERIFY(!aes.cbcDecrypt(reinterpret_cast<const quint8 *>(input.constData()), out, length));
}

QTEST_GUILESS_MAIN(TstAes256)
#include "tst_aes256.moc"
