/*
 * Runs CBC over whole blocks with a chaining value kept between calls. The byte-array forms
 * allocate an output of the input's size and call the pointer forms, which both end in run. run
 * builds a fresh cipher context from m_key and m_iv each time and moves m_iv on only after full
 * success. Both directions share m_iv, so the order of calls matters and one object fits one
 * stream in one direction.
 */
#include "polling/aes256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

} // namespace

Aes256::Aes256(const QByteArray &key, const QByteArray &iv)
{
    // Returning here leaves m_valid false, which run checks before it touches any data.
    if (key.size() != keyLength || (!iv.isEmpty() && iv.size() != blockLength))
        return;
    std::memcpy(m_key, key.constData(), keyLength);
    if (!iv.isEmpty())
        std::memcpy(m_iv, iv.constData(), blockLength);
    m_valid = true;
}

Aes256::~Aes256()
{
    // A plain memset just before the object's end could be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_key, sizeof m_key);
    OPENSSL_cleanse(m_iv, sizeof m_iv);
}

bool Aes256::cbcDecrypt(const quint8 *input, quint8 *output, int length)
{
    return run(false, input, output, length);
}

bool Aes256::cbcEncrypt(const quint8 *input, quint8 *output, int length)
{
    return run(true, input, output, length);
}

QByteArray Aes256::cbcDecrypt(const QByteArray &input)
{
    // An empty input is refused by run as length 0, so it gives the same empty result as a
    // failure.
    QByteArray output(input.size(), Qt::Uninitialized);
    if (!cbcDecrypt(reinterpret_cast<const quint8 *>(input.constData()),
                    reinterpret_cast<quint8 *>(output.data()), input.size()))
        return QByteArray();
    return output;
}

QByteArray Aes256::cbcEncrypt(const QByteArray &input)
{
    QByteArray output(input.size(), Qt::Uninitialized);
    if (!cbcEncrypt(reinterpret_cast<const quint8 *>(input.constData()),
                    reinterpret_cast<quint8 *>(output.data()), input.size()))
        return QByteArray();
    return output;
}

bool Aes256::run(bool encrypt, const quint8 *input, quint8 *output, int length)
{
    if (!m_valid || length <= 0 || length % blockLength != 0)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    // Padding must be off: with it, encrypting 16 bytes would yield 32 and overrun an output sized
    // like the input.
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, m_key, m_iv,
                             encrypt ? 1 : 0)
            != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return false;

    // The next IV is the last ciphertext block; on decryption it is input, which the
    // output may overwrite, so it is taken first.
    quint8 nextIv[blockLength];
    // For 48 bytes this keeps bytes 32 to 47.
    if (!encrypt)
        std::memcpy(nextIv, input + length - blockLength, blockLength);

    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(context.get(), output, &written, input, length) != 1
        || EVP_CipherFinal_ex(context.get(), output + written, &tail) != 1
        || written + tail != length)
        return false;

    if (encrypt)
        std::memcpy(nextIv, output + length - blockLength, blockLength);
    std::memcpy(m_iv, nextIv, blockLength);
    OPENSSL_cleanse(nextIv, sizeof nextIv);
    return true;
}
