#include "base/crc16.h"

#include <array>

namespace {

// The standard Modbus table: entry i is i run through eight reflected steps of 0xA001.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table {};
    for (int i = 0; i < 256; ++i) {
        quint16 value = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? quint16((value >> 1) ^ 0xA001) : quint16(value >> 1);
        table[std::size_t(i)] = value;
    }
    return table;
}

constexpr std::array<quint16, 256> crcTable = makeCrcTable();

} // namespace

quint16 crc16ModbusUpdate(quint16 start, const quint8 *data, qint16 length)
{
    if (length < 0)
        return 0xFFFF;
    if (length == 0 || !data)
        return start;
    quint16 crc = start;
    for (qint16 i = 0; i < length; ++i)
        crc = quint16(crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}
