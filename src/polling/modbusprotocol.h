#pragma once

#include <QByteArray>
#include <QtGlobal>

// Modbus RTU framing. Inside the program a frame is always handled without its CRC: the
// device builds it without, the transport appends the CRC on writing and strips it on
// receiving. A frame is byte 0 the slave address, byte 1 the function code, then the data;
// 16-bit fields are big-endian, the CRC on the wire goes low byte first.
//
// Everything here is static; the class only groups the Modbus helpers.
class ModBusProtocol
{
public:
    virtual ~ModBusProtocol();

    // CRC-16 of Modbus RTU (CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no
    // final XOR) of length bytes. The length is a signed 16-bit count: 0 or less gives 0xFFFF.
    static quint16 crc16(const quint8 *data, qint16 length);
    static quint16 crc16(const char *data, qint16 length);

    // The same CRC continued from a start value (0xFFFF for a fresh one). A length of 0
    // gives the start value; a length with bit 15 set (negative) gives 0xFFFF.
    static quint16 crc16Update(quint16 start, const quint8 *data, qint16 length);
    static quint16 crc16Update(quint16 start, const char *data, qint16 length);

    // The frame followed by its CRC, low byte first, as a transport writes it. Frames are far
    // shorter than 32768 bytes; longer input gets the CRC of an empty count (0xFFFF).
    static QByteArray appendCrc(const QByteArray &frame);

    // Whole-buffer rule: the received bytes are one answer when the CRC over all of them is
    // 0. Then frame gets the bytes without their 2 CRC bytes. Nothing is skipped, so a stray
    // leading byte makes the answer unrecognisable. A buffer of 2 bytes or less is never an
    // answer (its frame would be empty: the bytes FF FF carry the CRC of nothing).
    static bool takeWholeBufferFrame(const QByteArray &buffer, QByteArray *frame);

    // Resynchronising rule, run after every arrival of bytes (already appended to buffer).
    // address and function are bytes 0 and 1 of the last request written (0 when it was
    // shorter). Leading bytes that cannot start the answer are dropped from buffer; when the
    // buffer then starts with a prefix of at least 5 bytes whose CRC is 0, the longest such
    // prefix wins: buffer is cut to that prefix without its CRC, which is the received frame,
    // and the result is true. Otherwise false: wait for more bytes.
    static bool takeResyncFrame(QByteArray &buffer, quint8 address, quint8 function);
};
