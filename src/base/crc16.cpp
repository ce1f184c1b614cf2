/*
 * Builds the checksum's lookup table at compile time and folds a byte buffer into a running CRC,
 * one table step per byte.
 */
#include "base/crc16.h"

namespace {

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

} // namespace

const std::array<quint16, 256> crc16ModbusTable = makeCrcTable();

quint16 crc16ModbusUpdate(quint16 start, const quint8 *data, qint16 length)
{
    if (length < 0)
        return 0xFFFF;
    if (length == 0 || !data)
        return start;
    // Feeding a result back in as start continues the sum, so a buffer may be handled in pieces.
    quint16 crc = start;
    for (const quint8 *end = data + length; data != end; ++data)
        crc = crc16ModbusStep(crc, *data);
    return crc;
}
