#pragma once

#include <QByteArray>
#include <QtGlobal>

// AES-256 (FIPS-197) in CBC mode without padding, carried out by the system's OpenSSL
// libcrypto. The modem server decrypts the one-block answer of a dialling modem with it;
// encryption is there for peers that play the modem's side.
//
// The key is 32 bytes, the IV 16 bytes (all zero when none is given). Each call works on
// whole 16-byte blocks and keeps the last ciphertext block as the IV of the next call, so a
// message may be handed over in several parts. The key schedule is wiped on destruction.
class Aes256
{
public:
    static constexpr int keyLength = 32;
    static constexpr int blockLength = 16;

    explicit Aes256(const QByteArray &key, const QByteArray &iv = QByteArray());
    ~Aes256();
    Aes256(const Aes256 &) = delete;
    Aes256 &operator=(const Aes256 &) = delete;

    // False when the key is not 32 bytes or the IV neither empty nor 16 bytes; every
    // operation then fails.
    bool isValid() const { return m_valid; }

    // Decrypts length bytes from input into output (which may be the same buffer). False
    // when the object is not valid, length is not a positive multiple of 16 or the library
    // fails; the IV then stays as it was.
    bool cbcDecrypt(const quint8 *input, quint8 *output, int length);
    bool cbcEncrypt(const quint8 *input, quint8 *output, int length);

    // The same on byte arrays; an empty result on failure.
    QByteArray cbcDecrypt(const QByteArray &input);
    QByteArray cbcEncrypt(const QByteArray &input);

private:
    bool run(bool encrypt, const quint8 *input, quint8 *output, int length);

    bool m_valid = false;
    quint8 m_key[keyLength] = {};
    quint8 m_iv[blockLength] = {};
};
