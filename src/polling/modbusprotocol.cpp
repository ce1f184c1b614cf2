#include "polling/modbusprotocol.h"

#include "base/crc16.h"

#include <vector>

namespace {

constexpr int shortestAnswer = 5; // exception answer: address, function, code, CRC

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
    return crc16Update(0xFFFF, data, length);
}

quint16 ModBusProtocol::crc16(const char *data, qint16 length)
{
    return crc16(reinterpret_cast<const quint8 *>(data), length);
}

QByteArray ModBusProtocol::appendCrc(const QByteArray &frame)
{
    const quint16 crc = crc16(frame.constData(), qint16(frame.size()));
    QByteArray out = frame;
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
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
        // CRC of every prefix in one pass, then the longest prefix with CRC 0 wins.
        const int size = qMin(buffer.size(), 0x7FFF);
        std::vector<quint16> prefixCrc(std::size_t(size) + 1);
        quint16 crc = 0xFFFF;
        prefixCrc[0] = crc;
        for (int i = 0; i < size; ++i) {
            crc = crc16ModbusStep(crc, quint8(buffer.at(i)));
            prefixCrc[std::size_t(i) + 1] = crc;
        }
        for (int length = size; length >= shortestAnswer; --length) {
            if (prefixCrc[std::size_t(length)] == 0) {
                buffer.truncate(length - 2);
                return true;
            }
        }
        return false;
    }
    return false;
}
