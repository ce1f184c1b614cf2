#include "base/scrambler.h"

#include "base/crc16.h"
#include "base/deploymentsecrets.h"

#include <QByteArray>

namespace {

constexpr int stepLow = 17;
constexpr int stepHigh = 240;
constexpr int chunk = 0x7FFF; // the largest count the CRC routine takes

// The CRC over the whole text, however long: fed in chunks the 16-bit count can carry,
// which gives the same value as one pass over all bytes.
quint16 checkValue(const QByteArray &bytes)
{
    quint16 crc = DeploymentSecrets::scramblerSeed();
    for (int at = 0; at < bytes.size(); at += chunk) {
        const int count = qMin(chunk, bytes.size() - at);
        crc = crc16ModbusUpdate(crc, reinterpret_cast<const quint8 *>(bytes.constData()) + at,
                                qint16(count));
    }
    return crc;
}

quint8 clampStep(int value)
{
    return quint8(qBound(stepLow, value, stepHigh));
}

void appendHex(QString &out, quint8 byte)
{
    static const char digits[] = "0123456789abcdef";
    out.append(QLatin1Char(digits[byte >> 4]));
    out.append(QLatin1Char(digits[byte & 0x0F]));
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The byte of the pair at pos: a pair that is not hexadecimal counts as 0, a lone last digit
// is read by itself, a missing pair is 0.
quint8 readPair(const QString &text, int pos)
{
    if (pos >= text.size())
        return 0;
    if (pos + 1 >= text.size()) {
        const int d = hexDigit(text.at(pos));
        return d < 0 ? 0 : quint8(d);
    }
    const int high = hexDigit(text.at(pos));
    const int low = hexDigit(text.at(pos + 1));
    if (high < 0 || low < 0)
        return 0;
    return quint8((high << 4) | low);
}

} // namespace

QString scrambleText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const quint16 check = checkValue(bytes);
    const quint8 high = quint8(check >> 8);
    const quint8 low = quint8(check & 0xFF);

    QString out;
    out.reserve(4 + 2 * bytes.size() + 30);
    appendHex(out, high);
    appendHex(out, low);

    const quint8 step = clampStep(low);
    quint8 key = high;
    uint sum = 0;
    for (char c : bytes) {
        const quint8 s = quint8(quint8(c) ^ key);
        appendHex(out, s);
        sum += s;
        key = quint8(key + step);
    }
    if (bytes.isEmpty())
        return out;

    const int padding = int(sum % 16);
    if (padding != 0) {
        quint8 d = quint8(step * (padding - 1));
        for (int i = 0; i < padding; ++i) {
            appendHex(out, key);
            key = quint8(key + d);
            d = quint8(d - step);
        }
    }
    return out;
}

QString unscrambleText(QString text)
{
    quint8 key = readPair(text, 0);
    const quint8 step = clampStep(readPair(text, 2));
    QByteArray bytes;
    for (int pos = 4; pos < text.size(); pos += 2) {
        const quint8 v = readPair(text, pos);
        bytes.append(char(v ^ key));
        if (v == key)
            break;
        key = quint8(key + step);
    }
    if (bytes.isEmpty())
        return QString();
    // Up to the first zero byte.
    return QString::fromUtf8(bytes.constData(),
                             int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
