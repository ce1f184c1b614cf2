#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QVector>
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

    // Request builders. Each gives the frame without CRC; the address is cut to 8 bits,
    // register numbers, counts and values to 16 bits.
    // 0x03: address, 0x03, start, count.
    static QByteArray readRegisters(int address, int start, int count);
    // 0x10: address, 0x10, start, count, byte count (count x 2 cut to 8 bits), then every
    // value's low 16 bits, high byte first.
    static QByteArray writeRegisters(int address, int start, const QVector<int> &values);
    // 0x06: address, 0x06, register, value.
    static QByteArray writeRegister(int address, int reg, int value);
    // 0x05: address, 0x05, coil, value as the caller gives it (0xFF00 on, 0 off).
    static QByteArray writeCoil(int address, int coil, int value);
    // Device-specific 0x41: address, 0x41, number.
    static QByteArray request41(int address, int number);
    // Device-specific 0x42: address, 0x42, number, value32 most significant byte first,
    // value16 high byte first.
    static QByteArray request42(int address, int number, quint32 value32, int value16);

    // Answer accessors over an answer frame without CRC; bytes are read unsigned and a field
    // beyond the frame (or no frame) reads as 0, or -1 for answer42Address.
    static int answerAddress(const QSharedPointer<QByteArray> &answer); // byte 0
    static int answerFunction(const QSharedPointer<QByteArray> &answer); // byte 1
    // (size - 3) / 2 of a read answer whose size is its byte count (byte 2) + 3; else 0.
    static int answerRegisterCount(const QSharedPointer<QByteArray> &answer);
    // Register i of a read answer, bytes 3 + 2i (high) and 4 + 2i (low).
    static int answerRegister(const QSharedPointer<QByteArray> &answer, int i);
    // Bytes 2-3: the start register or coil a write answer echoes.
    static int answerEchoAddress(const QSharedPointer<QByteArray> &answer);
    // Bytes 4-5: the count or value a write answer echoes.
    static int answerEchoValue(const QSharedPointer<QByteArray> &answer);
    // Bytes 2-3 of a 0x41 answer, which is exactly 12 bytes; else 0.
    static int answer41Address(const QSharedPointer<QByteArray> &answer);
    // Bytes 2-3 of a 0x42 answer, longer than 20 bytes and of 2n + 21 or 4n + 21 bytes with
    // n = byte 20; else -1.
    static int answer42Address(const QSharedPointer<QByteArray> &answer);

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
    // and the result is true. When none starts there, the answer is looked for further on
    // where both the address and the function code (or its exception) stand, the longest
    // valid run from there winning, so a stray byte that passed for a start does not hide
    // the answer behind it. Otherwise false: wait for more bytes.
    static bool takeResyncFrame(QByteArray &buffer, quint8 address, quint8 function);
};
