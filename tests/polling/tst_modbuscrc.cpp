/*
 * Checks the Modbus framing functions: the CRC, the request builders, the accessors for answers
 * and two ways of finding an answer in received bytes. Most cases are rows of one table, each
 * pairing a small function with the value it must return, and a single test slot runs them all.
 * The remaining slots compare the CRC with a separate bit-by-bit calculation and try its edge
 * counts. No device, database or window is involved, and the cases share no changing state.
 */
#include "polling/modbusprotocol.h"

#include <QRandomGenerator>
#include <QtTest>

#include <functional>

namespace {

// Takes int so that values such as 0xFF can be written in braces; with a signed char they would be
// a narrowing error.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Bit by bit, without the table.
quint16 referenceCrc(quint16 start, const QByteArray &data)
{
    quint16 crc = start;
    for (char c : data) {
        // The cast matters where char is signed: 0xFF would otherwise widen to 0xFFFF and flip the
        // high half of the CRC as well.
        crc ^= quint8(c);
        // The lowest bit leaves first, and 0xA001 is mixed in when that bit was 1. For start
        // 0xFFFF and byte 0x01 the value is 0xFFFE, then 0x7FFF after the first bit, then 0x3FFF ^
        // 0xA001 = 0x9FFE after the second.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint16 crcOf(const QByteArray &data)
{
    // The count is a signed 16-bit number, so the data must not be longer than 32767 bytes; the
    // longest used here has 300.
    return ModBusProtocol::crc16(data.constData(), qint16(data.size()));
}

QSharedPointer<QByteArray> answer(const QByteArray &frame)
{
    return QSharedPointer<QByteArray>::create(frame);
}

// What the whole-buffer rule makes of the buffer: the frame, or "none".
QVariant wholeBuffer(const QByteArray &buffer)
{
    QByteArray frame;
    if (!ModBusProtocol::takeWholeBufferFrame(buffer, &frame))
        return QStringLiteral("none");
    // The frame comes back without its two CRC bytes: a buffer of seven bytes gives a frame of
    // five.
    return frame;
}

// What the resynchronising rule makes of the bytes arriving in pieces of the given size after
// a request 01 03: the frame and the piece on whose arrival it was found, or "none" and what
// was left waiting.
QVariant resync(const QByteArray &wire, int piece = 0, quint8 address = 0x01)
{
    // A piece size of 0 means that all bytes arrive at once. With no bytes at all the loop does
    // not run, so a step of 0 cannot hang it.
    if (piece <= 0)
        piece = wire.size();
    // The buffer lives across the pieces because the call below changes it: leading noise is cut
    // off while waiting, and on success just the frame without its CRC is left in it.
    QByteArray buffer;
    for (int at = 0; at < wire.size(); at += piece) {
        buffer.append(wire.mid(at, piece));
        if (ModBusProtocol::takeResyncFrame(buffer, address, 0x03))
            return QVariantList {buffer, qMin(at + piece, wire.size())};
    }
    return QVariantList {QStringLiteral("none"), buffer};
}

} // namespace

using Example = std::function<QVariant()>;
// Lets a QVariant hold the function, which the data column and QFETCH need. The macro has to stand
// at global scope, so the alias is outside the unnamed namespace.
Q_DECLARE_METATYPE(Example)

class TstModbusCrc : public QObject
{
    Q_OBJECT

private slots:
    void frameExampleGivesThisResult_data();
    void frameExampleGivesThisResult();
    void tableGivesTheBitwiseCrcForEveryByteAndRandomData();
    void crcOfNoBytesOrNegativeCountIsFfff();
    void updateContinuesFromItsStartValue();
    void updateOfZeroBytesIsTheStartAndOfNegativeCountFfff();
};

// The examples of the framing rules: CRC values, request builders, answer accessors and
// both ways of finding an answer in the received bytes.
void TstModbusCrc::frameExampleGivesThisResult_data()
{
    QTest::addColumn<Example>("example");
    QTest::addColumn<QVariant>("expected");
    // The example is stored here and not run; the test slot calls it later. The lambdas must
    // therefore capture by value, since the byte arrays of this function are gone by then.
    auto row = [](const char *name, Example example, const QVariant &expected) {
        QTest::newRow(name) << example << expected;
    };
    const QByteArray read1 = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    const QByteArray answer42 = bytes({0x01, 0x03, 0x02, 0x00, 0x2A});

    // The CRC is cast to int so that both sides of the comparison hold the same type as the
    // literal.
    row(
        "crc of the check string", [] { return int(crcOf("123456789")); }, 0x4B37);
    row(
        "crc of read one register", [=] { return int(crcOf(read1)); }, 0x0A84);
    // A CRC taken over a frame and its own CRC, low byte first, comes out as 0, so a receiver can
    // check a frame without splitting it.
    row(
        "crc of a frame with its crc",
        [=] {
            return int(crcOf(read1 + bytes({0x84, 0x0A})));
        },
        0);
    row(
        "crc update of the check string",
        [] { return int(ModBusProtocol::crc16Update(0xFFFF, "123456789", 9)); }, 0x4B37);
    // 0x0A84 goes out as 84 0A, although the register numbers inside a frame have the high byte
    // first.
    row(
        "crc appended low byte first", [=] { return ModBusProtocol::appendCrc(read1); },
        read1 + bytes({0x84, 0x0A}));

    row(
        "readRegisters 247 0x4751 62",
        [] { return ModBusProtocol::readRegisters(247, 0x4751, 62); },
        bytes({0xF7, 0x03, 0x47, 0x51, 0x00, 0x3E}));
    // Values that are too large are cut, not refused: 0x101 becomes address 01, 0x12345 becomes 23
    // 45 and the count 0x10002 becomes 00 02.
    row(
        "readRegisters cuts address and numbers",
        [] { return ModBusProtocol::readRegisters(0x101, 0x12345, 0x10002); },
        bytes({0x01, 0x03, 0x23, 0x45, 0x00, 0x02}));
    // After the start 100 (00 64) come the register count 3, taken from the list, and the byte
    // count 6, which is twice that.
    row(
        "writeRegisters sends low 16 bits of each value",
        [] {
            return ModBusProtocol::writeRegisters(1, 100, {1, 2, 0x12345});
        },
        bytes({0x01, 0x10, 0x00, 0x64, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x23, 0x45}));
    // -2 is sent as its two's complement in 16 bits, FF FE.
    row(
        "writeRegisters of a negative value",
        [] { return ModBusProtocol::writeRegisters(2, 300, {-2}); },
        bytes({0x02, 0x10, 0x01, 0x2C, 0x00, 0x01, 0x02, 0xFF, 0xFE}));
    row(
        "writeRegister", [] { return ModBusProtocol::writeRegister(5, 500, 0x1234); },
        bytes({0x05, 0x06, 0x01, 0xF4, 0x12, 0x34}));
    // The value 1 goes out as 00 01, without being turned into another code for on.
    row(
        "writeCoil keeps the given value", [] { return ModBusProtocol::writeCoil(5, 0xFF00, 1); },
        bytes({0x05, 0x05, 0xFF, 0x00, 0x00, 0x01}));
    row(
        "request41", [] { return ModBusProtocol::request41(9, 0xD006); },
        bytes({0x09, 0x41, 0xD0, 0x06}));
    // The 32-bit number is sent whole with its high byte first, while the last argument is cut to
    // 16 bits: 0x10007 becomes 00 07.
    row(
        "request42", [] { return ModBusProtocol::request42(9, 3, 0x89ABCDEFu, 0x10007); },
        bytes({0x09, 0x42, 0x00, 0x03, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x07}));

    const QByteArray read2 = bytes({0x01, 0x03, 0x04, 0x00, 0x01, 0xFF, 0x02});
    row(
        "answerRegisterCount of a whole read answer",
        [=] { return ModBusProtocol::answerRegisterCount(answer(read2)); }, 2);
    // Byte 2 announces 4 data bytes, so the frame should have 3 + 4 = 7; with 6 the count is 0,
    // not the one register that did arrive.
    row(
        "answerRegisterCount when size and byte count differ",
        [=] { return ModBusProtocol::answerRegisterCount(answer(read2.left(6))); }, 0);
    // Register 1 starts at byte 3 + 2 * 1 = 5. FF 02 reads as 65282 and not as -254.
    row(
        "answerRegister reads unsigned big-endian",
        [=] { return ModBusProtocol::answerRegister(answer(read2), 1); }, 0xFF02);
    // Register 2 would need bytes 7 and 8, but the frame ends at byte 6. The 0 returned looks like
    // a register that holds 0, so a caller has to know the count first.
    row(
        "answerRegister beyond the frame",
        [=] { return ModBusProtocol::answerRegister(answer(read2), 2); }, 0);
    row(
        "answerRegister of a negative index",
        [=] { return ModBusProtocol::answerRegister(answer(read2), -1); }, 0);
    // Both bytes are unsigned, and the function keeps its high bit: an exception answer to
    // function 03 reads as 0x83.
    row(
        "answerAddress and function",
        [=] {
            return QVariantList {ModBusProtocol::answerAddress(answer(bytes({0xF7, 0x83}))),
                                 ModBusProtocol::answerFunction(answer(bytes({0xF7, 0x83})))};
        },
        QVariantList {0xF7, 0x83});
    // A frame that is too short and a null pointer both read as 0.
    row(
        "answerAddress and function of short frames",
        [] {
            return QVariantList {ModBusProtocol::answerAddress(answer(QByteArray())),
                                 ModBusProtocol::answerFunction(answer(bytes({0x01}))),
                                 ModBusProtocol::answerAddress({})};
        },
        QVariantList {0, 0, 0});
    const QByteArray echo = bytes({0x01, 0x10, 0x01, 0x2C, 0x00, 0x03});
    // The address needs bytes 2 and 3 and the value bytes 4 and 5. Cut to five bytes the value is
    // 0, cut to three the address is 0.
    row(
        "answerEcho address and value",
        [=] {
            return QVariantList {ModBusProtocol::answerEchoAddress(answer(echo)),
                                 ModBusProtocol::answerEchoValue(answer(echo)),
                                 ModBusProtocol::answerEchoValue(answer(echo.left(5))),
                                 ModBusProtocol::answerEchoAddress(answer(echo.left(3)))};
        },
        QVariantList {300, 3, 0, 0});
    const QByteArray a41 = bytes({0x01, 0x41, 0xD0, 0x06, 1, 2, 3, 4, 5, 6, 7, 8});
    // The length must match exactly: 2 + 2 + 8 = 12 bytes are accepted, and one more byte gives 0.
    row(
        "answer41Address of exactly 12 bytes",
        [=] {
            return QVariantList {ModBusProtocol::answer41Address(answer(a41)),
                                 ModBusProtocol::answer41Address(answer(a41 + '\0'))};
        },
        QVariantList {0xD006, 0});
    // Builds 4 + 16 + 1 = 21 fixed bytes with n in the last of them, then n items of the given
    // number of bytes: n = 3 with 2 bytes each gives 27.
    auto frame42 = [](int n, int words) {
        QByteArray f = bytes({0x01, 0x42, 0x00, 0x07});
        f.append(QByteArray(16, '\0'));
        f.append(char(n));
        f.append(QByteArray(words * n, '\x11'));
        return f;
    };
    // For n = 3 the lengths 27 and 33 are accepted and 30 is not. 255 with 4 bytes each gives
    // 1041, which works only if the count byte is read as unsigned. The cut frame has lost its
    // count byte. A refusal is -1 here, so an address 0 stays distinguishable.
    row(
        "answer42Address of 2n + 21 and 4n + 21 bytes",
        [=] {
            return QVariantList {ModBusProtocol::answer42Address(answer(frame42(3, 2))),
                                 ModBusProtocol::answer42Address(answer(frame42(255, 4))),
                                 ModBusProtocol::answer42Address(answer(frame42(3, 3))),
                                 ModBusProtocol::answer42Address(answer(frame42(0, 2).left(20))),
                                 ModBusProtocol::answer42Address({})};
        },
        QVariantList {7, 7, -1, -1, -1});

    const QByteArray wire = ModBusProtocol::appendCrc(answer42);
    row(
        "whole buffer: an answer with its crc", [=] { return wholeBuffer(wire); }, answer42);
    // This rule takes the buffer from its first byte on and does not search, unlike the resync
    // rule below.
    row(
        "whole buffer: a stray byte ahead is no answer",
        [=] { return wholeBuffer(bytes({0xFF}) + wire); }, QStringLiteral("none"));
    row(
        "whole buffer: crc not yet complete", [=] { return wholeBuffer(wire.left(6)); },
        QStringLiteral("none"));
    row(
        "whole buffer: empty", [] { return wholeBuffer(QByteArray()); }, QStringLiteral("none"));
    // The CRC of no bytes is 0xFFFF, so FF FF would pass as an empty frame with a correct CRC; it
    // has to be refused separately.
    row(
        "whole buffer: the crc of nothing is no answer",
        [] {
            return wholeBuffer(bytes({0xFF, 0xFF}));
        },
        QStringLiteral("none"));

    // The request was 01 03, so neither FF nor 00 starts its answer. The number in the result
    // tells how many bytes had arrived: 7 + 2 = 9.
    row(
        "resync drops leading bytes that cannot start the answer",
        [=] {
            return resync(bytes({0xFF, 0x00}) + wire);
        },
        QVariantList {answer42, wire.size() + 2});
    // Three bytes and the CRC make 5, the shortest answer in these examples; the function byte is
    // 03 with the high bit set.
    row(
        "resync recognises a five-byte exception answer",
        [] {
            return resync(ModBusProtocol::appendCrc(bytes({0x01, 0x83, 0x02})));
        },
        QVariantList {bytes({0x01, 0x83, 0x02}), 5});
    // Two stray bytes, seven of the frame and two of the CRC make 11. The answer must be found on
    // the last of them, neither earlier nor later.
    row(
        "resync recognises an answer one byte at a time on its last crc byte",
        [=] {
            return resync(bytes({0xFF, 0x00}) + ModBusProtocol::appendCrc(read2), 1);
        },
        QVariantList {read2, read2.size() + 4});
    row(
        "resync drops trailing bytes after the answer",
        [=] { return resync(wire + bytes({0x55})); }, QVariantList {answer42, wire.size() + 1});
    // The first 01 fits the address but is not the start, so it must not make the search give up
    // on the real answer one byte later.
    row(
        "resync finds the answer behind a stray byte equal to the address",
        [=] { return resync(bytes({0x01}) + wire); }, QVariantList {answer42, wire.size() + 1});
    // Address and function are both 03, so the stray 00 followed by 03 also has a fitting function
    // byte. The search must wait there and still find the frame at the eighth byte.
    row(
        "resync finds the answer of device 3 behind a stray byte, byte by byte",
        [] {
            return resync(bytes({0x00})
                              + ModBusProtocol::appendCrc(bytes({0x03, 0x03, 0x02, 0x00, 0x2A})),
                          1, 0x03);
        },
        QVariantList {bytes({0x03, 0x03, 0x02, 0x00, 0x2A}), 8});
    row(
        "resync finds an exception answer behind a stray byte equal to the address",
        [] {
            return resync(bytes({0x01}) + ModBusProtocol::appendCrc(bytes({0x01, 0x83, 0x02})));
        },
        QVariantList {bytes({0x01, 0x83, 0x02}), 6});
    row(
        "resync waits while a possible start is shorter than 5 bytes",
        [] {
            return resync(bytes({0x01, 0x03, 0x02, 0x00}));
        },
        QVariantList {QStringLiteral("none"), bytes({0x01, 0x03, 0x02, 0x00})});
    // The address 07 is not the 01 that was asked, yet nothing is dropped: a fitting function byte
    // is enough to keep the bytes waiting.
    row(
        "resync waits when the function code fits but no crc does",
        [] {
            return resync(bytes({0x07, 0x03, 0x02, 0x00, 0x2A, 0x11, 0x22}));
        },
        QVariantList {QStringLiteral("none"), bytes({0x07, 0x03, 0x02, 0x00, 0x2A, 0x11, 0x22})});
    // No byte followed by 20, 30 or 40 can be a start. The last byte is kept because its successor
    // is still unknown and it might be an address.
    row(
        "resync keeps only the last byte of noise",
        [] {
            return resync(bytes({0x10, 0x20, 0x30, 0x40}));
        },
        QVariantList {QStringLiteral("none"), bytes({0x40})});
}

void TstModbusCrc::frameExampleGivesThisResult()
{
    QFETCH(Example, example);
    QFETCH(QVariant, expected);
    // The stored function runs here, so a failure is reported under the name of its row.
    QCOMPARE(example(), expected);
}

void TstModbusCrc::tableGivesTheBitwiseCrcForEveryByteAndRandomData()
{
    // With a fixed start the low byte of the CRC mixed with b takes all 256 values as b runs, so
    // single bytes reach every table entry. The second start shows that this does not depend on
    // 0xFFFF.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        QCOMPARE(crcOf(one), referenceCrc(0xFFFF, one));
        QCOMPARE(ModBusProtocol::crc16Update(0x1234, one.constData(), 1),
                 referenceCrc(0x1234, one));
    }
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 50; ++round) {
        QByteArray data;
        // bounded(300) gives 0 to 299, so the sizes are 1 to 300; the empty case has its own test.
        const int size = 1 + random.bounded(300);
        for (int i = 0; i < size; ++i)
            data.append(char(random.bounded(256)));
        QCOMPARE(crcOf(data), referenceCrc(0xFFFF, data));
    }
}

void TstModbusCrc::crcOfNoBytesOrNegativeCountIsFfff()
{
    const QByteArray data("123456789");
    QCOMPARE(int(ModBusProtocol::crc16(data.constData(), 0)), 0xFFFF);
    QCOMPARE(int(ModBusProtocol::crc16(data.constData(), -1)), 0xFFFF);
    // As a signed 16-bit number 0x8000 is -32768, so no bytes are read; taken as 32768 it would
    // run far past the nine bytes of data.
    QCOMPARE(int(ModBusProtocol::crc16(data.constData(), qint16(0x8000))), 0xFFFF);
}

void TstModbusCrc::updateContinuesFromItsStartValue()
{
    const QByteArray data("123456789");
    // The CRC of the first four bytes is the start for the other five, and the result equals that
    // of all nine in one call. Data can thus be fed in parts.
    const quint16 head = ModBusProtocol::crc16Update(0xFFFF, data.constData(), 4);
    QCOMPARE(int(ModBusProtocol::crc16Update(head, data.constData() + 4, 5)), 0x4B37);
    QCOMPARE(ModBusProtocol::crc16Update(0x1D2B, data.constData(), 9), referenceCrc(0x1D2B, data));
}

void TstModbusCrc::updateOfZeroBytesIsTheStartAndOfNegativeCountFfff()
{
    const QByteArray data("123456789");
    // Zero bytes hand the start value back unchanged, while a negative count gives 0xFFFF whatever
    // the start was.
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), 0)), 0x1D2B);
    QCOMPARE(int(ModBusProtocol::crc16Update(0x0000, data.constData(), 0)), 0x0000);
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), -5)), 0xFFFF);
    // A count of 40000 read as 16 bits has bit 15 set.
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), qint16(40000))), 0xFFFF);
}

QTEST_GUILESS_MAIN(TstModbusCrc)
#include "tst_modbuscrc.moc"
