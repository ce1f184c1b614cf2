#pragma once

#include <QtGlobal>

#include <array>

// CRC-16 of Modbus RTU (CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final
// XOR), continued from a start value. Shared by the Modbus framing and the text scrambler,
// whose stored form depends on exactly this checksum. A length of 0 (or no data) gives the
// start value; a negative length gives 0xFFFF.
quint16 crc16ModbusUpdate(quint16 start, const quint8 *data, qint16 length);

// The table of that CRC: entry i is i run through eight reflected steps of 0xA001.
extern const std::array<quint16, 256> crc16ModbusTable;

// One byte of that CRC, for loops that keep the CRC of every prefix.
inline quint16 crc16ModbusStep(quint16 crc, quint8 byte)
{
    return quint16(crc16ModbusTable[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}
