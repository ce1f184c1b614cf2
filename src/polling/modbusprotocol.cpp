#include "polling/modbusprotocol.h"

#include "base/crc16.h"

#include <cstring>
#include <vector>

namespace {

constexpr int shortestAnswer = 5; // exception answer: address, function, code, CRC
// Starts of an answer tried beyond the first one in one arrival: a few stray bytes are
// common, a stream of noise shaped like answers is not worth more time.
constexpr int maxLaterStarts = 8;

void appendWord(QByteArray &frame, int value)
{
    frame.append(char((value >> 8) & 0xFF));
    frame.append(char(value & 0xFF));
}

QByteArray header(int address, quint8 function, int word)
{
    QByteArray frame;
    // Room for a short request (and the CRC an RTU link adds) in one allocation.
    frame.reserve(8);
    frame.append(char(address & 0xFF));
    frame.append(char(function));
    appendWord(frame, word);
    return frame;
}

// A request of address, function and two words, the most common shape (reads, single
// writes), filled in place in one allocation: appended byte by byte, every request cost a
// call and a capacity check per byte.
QByteArray twoWordFrame(int address, quint8 function, int first, int second)
{
    QByteArray frame(6, Qt::Uninitialized);
    char *out = frame.data();
    out[0] = char(address & 0xFF);
    out[1] = char(function);
    out[2] = char((first >> 8) & 0xFF);
    out[3] = char(first & 0xFF);
    out[4] = char((second >> 8) & 0xFF);
    out[5] = char(second & 0xFF);
    return frame;
}

int byteAt(const QByteArray &frame, int i)
{
    return quint8(frame.at(i));
}

// The big-endian word at bytes i and i + 1; 0 when the frame is shorter.
int wordAt(const QSharedPointer<QByteArray> &answer, int i)
{
    if (!answer || i < 0 || answer->size() < i + 2)
        return 0;
    return (byteAt(*answer, i) << 8) | byteAt(*answer, i + 1);
}

// The longest run of bytes from `from` on, at least shortestAnswer long, whose CRC is 0; 0
// when there is none. The CRC of every prefix comes out of one pass.
int longestValidPrefix(const QByteArray &buffer, int from)
{
    const int size = qMin(buffer.size() - from, 0x7FFF);
    std::vector<quint16> prefixCrc(std::size_t(qMax(0, size)) + 1);
    quint16 crc = 0xFFFF;
    prefixCrc[0] = crc;
    for (int i = 0; i < size; ++i) {
        crc = crc16ModbusStep(crc, quint8(buffer.at(from + i)));
        prefixCrc[std::size_t(i) + 1] = crc;
    }
    for (int length = size; length >= shortestAnswer; --length) {
        if (prefixCrc[std::size_t(length)] == 0)
            return length;
    }
    return 0;
}

} // namespace

ModBusProtocol::~ModBusProtocol() = default;

quint16 ModBusProtocol::crc16Update(quint16 start, const quint8 *data, qint16 length)
{
    return crc16ModbusUpdate(start, data, length);
}

quint16 ModBusProtocol::crc16Update(quint16 start, const char *data, qint16 length)
{
    return crc16Update(start, reinterpret_cast<const quint8 *>(data), length);
}

quint16 ModBusProtocol::crc16(const quint8 *data, qint16 length)
{
    if (length <= 0)
        return 0xFFFF;
    return crc16ModbusUpdate(0xFFFF, data, length);
}

quint16 ModBusProtocol::crc16(const char *data, qint16 length)
{
    return crc16(reinterpret_cast<const quint8 *>(data), length);
}

QByteArray ModBusProtocol::appendCrc(const QByteArray &frame)
{
    const quint16 crc = crc16(frame.constData(), qint16(frame.size()));
    // One allocation and one copy per request written.
    QByteArray out(frame.size() + 2, Qt::Uninitialized);
    char *bytes = out.data();
    std::memcpy(bytes, frame.constData(), std::size_t(frame.size()));
    bytes[frame.size()] = char(crc & 0xFF);
    bytes[frame.size() + 1] = char(crc >> 8);
    return out;
}

QByteArray ModBusProtocol::readRegisters(int address, int start, int count)
{
    return twoWordFrame(address, 0x03, start, count);
}

QByteArray ModBusProtocol::writeRegisters(int address, int start, const QVector<int> &values)
{
    QByteArray frame = header(address, 0x10, start);
    appendWord(frame, values.size());
    frame.append(char((values.size() * 2) & 0xFF));
    for (int value : values)
        appendWord(frame, value);
    return frame;
}

QByteArray ModBusProtocol::writeRegister(int address, int reg, int value)
{
    return twoWordFrame(address, 0x06, reg, value);
}

QByteArray ModBusProtocol::writeCoil(int address, int coil, int value)
{
    return twoWordFrame(address, 0x05, coil, value);
}

QByteArray ModBusProtocol::request41(int address, int number)
{
    return header(address, 0x41, number);
}

QByteArray ModBusProtocol::request42(int address, int number, quint32 value32, int value16)
{
    QByteArray frame = header(address, 0x42, number);
    appendWord(frame, int(value32 >> 16));
    appendWord(frame, int(value32 & 0xFFFF));
    appendWord(frame, value16);
    return frame;
}

int ModBusProtocol::answerAddress(const QSharedPointer<QByteArray> &answer)
{
    return answer && !answer->isEmpty() ? byteAt(*answer, 0) : 0;
}

int ModBusProtocol::answerFunction(const QSharedPointer<QByteArray> &answer)
{
    return answer && answer->size() >= 2 ? byteAt(*answer, 1) : 0;
}

int ModBusProtocol::answerRegisterCount(const QSharedPointer<QByteArray> &answer)
{
    if (!answer || answer->size() < 3 || answer->size() != byteAt(*answer, 2) + 3)
        return 0;
    return (answer->size() - 3) / 2;
}

int ModBusProtocol::answerRegister(const QSharedPointer<QByteArray> &answer, int i)
{
    if (i < 0 || i > (0x7FFF - 4) / 2)
        return 0;
    return wordAt(answer, 3 + 2 * i);
}

int ModBusProtocol::answerEchoAddress(const QSharedPointer<QByteArray> &answer)
{
    return wordAt(answer, 2);
}

int ModBusProtocol::answerEchoValue(const QSharedPointer<QByteArray> &answer)
{
    return wordAt(answer, 4);
}

int ModBusProtocol::answer41Address(const QSharedPointer<QByteArray> &answer)
{
    return answer && answer->size() == 12 ? wordAt(answer, 2) : 0;
}

int ModBusProtocol::answer42Address(const QSharedPointer<QByteArray> &answer)
{
    if (!answer || answer->size() <= 20)
        return -1;
    const int n = byteAt(*answer, 20);
    if (answer->size() != 2 * n + 21 && answer->size() != 4 * n + 21)
        return -1;
    return wordAt(answer, 2);
}

bool ModBusProtocol::takeWholeBufferFrame(const QByteArray &buffer, QByteArray *frame)
{
    if (buffer.size() <= 2 || buffer.size() > 0x7FFF)
        return false;
    if (crc16(buffer.constData(), qint16(buffer.size())) != 0)
        return false;
    if (frame)
        *frame = buffer.left(buffer.size() - 2);
    return true;
}

bool ModBusProtocol::takeResyncFrame(QByteArray &buffer, quint8 address, quint8 function)
{
    while (buffer.size() > 1) {
        const quint8 first = quint8(buffer.at(0));
        const quint8 second = quint8(buffer.at(1));
        if (first != address && second != function) {
            buffer.remove(0, 1);
            continue;
        }
        if (buffer.size() < shortestAnswer)
            return false;
        int length = longestValidPrefix(buffer, 0);
        if (length > 0) {
            buffer.truncate(length - 2);
            return true;
        }
        // The first byte passed for a start of the answer, but none begins there: a stray
        // byte equal to the address, or one ahead of an address equal to the function code
        // (device 3 answering a read). The answer may begin further on where both the
        // address and the function code (or its exception) stand; the start found so far
        // is kept, since its answer may still be coming.
        int tried = 0;
        for (int from = 1; from + shortestAnswer <= buffer.size() && tried < maxLaterStarts;
             ++from) {
            if (quint8(buffer.at(from)) != address
                || (quint8(buffer.at(from + 1)) & 0x7F) != (function & 0x7F))
                continue;
            ++tried;
            length = longestValidPrefix(buffer, from);
            if (length > 0) {
                buffer = buffer.mid(from, length - 2);
                return true;
            }
        }
        return false;
    }
    return false;
}
