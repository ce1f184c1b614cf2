#pragma once

#include <QtGlobal>

// CRC-16 of Modbus RTU (CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final
// XOR), continued from a start value. Shared by the Modbus framing and the text scrambler,
// whose stored form depends on exactly this checksum. A length of 0 (or no data) gives the
// start value; a negative length gives 0xFFFF.
quint16 crc16ModbusUpdate(quint16 start, const quint8 *data, qint16 length);
