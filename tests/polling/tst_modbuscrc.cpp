#include "polling/modbusprotocol.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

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
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint16 crcOf(const QByteArray &data)
{
    return ModBusProtocol::crc16(data.constData(), qint16(data.size()));
}

} // namespace

class TstModbusCrc : public QObject
{
    Q_OBJECT

private slots:
    void crcOfKnownDataIsThisValue_data();
    void crcOfKnownDataIsThisValue();
    void tableGivesTheBitwiseCrcForEveryByteAndRandomData();
    void crcOfNoBytesOrNegativeCountIsFfff();
    void updateContinuesFromItsStartValue();
    void updateOfZeroBytesIsTheStartAndOfNegativeCountFfff();
    void appendedCrcGoesLowByteFirstAndGivesCrcZero();
    void wholeBufferIsAnAnswerOnlyWhenItsCrcIsZero_data();
    void wholeBufferIsAnAnswerOnlyWhenItsCrcIsZero();
    void resyncDropsLeadingBytesThatCannotStartTheAnswer();
    void resyncRecognisesAFiveByteExceptionAnswer();
    void resyncRecognisesAnAnswerOnlyOnItsLastCrcByte();
    void resyncDropsTrailingBytesAfterTheAnswer();
    void resyncWaitsWhileTheBufferIsShortOrHasNoValidPrefix();
};

void TstModbusCrc::crcOfKnownDataIsThisValue_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("read one register") << bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}) << 0x0A84;
    QTest::newRow("frame with its crc")
        << bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}) << 0;
}

void TstModbusCrc::crcOfKnownDataIsThisValue()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(crcOf(data)), crc);
    QCOMPARE(int(ModBusProtocol::crc16Update(0xFFFF, data.constData(), qint16(data.size()))), crc);
    QCOMPARE(int(ModBusProtocol::crc16(reinterpret_cast<const quint8 *>(data.constData()),
                                       qint16(data.size()))),
             crc);
}

void TstModbusCrc::tableGivesTheBitwiseCrcForEveryByteAndRandomData()
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        QCOMPARE(crcOf(one), referenceCrc(0xFFFF, one));
        QCOMPARE(ModBusProtocol::crc16Update(0x1234, one.constData(), 1),
                 referenceCrc(0x1234, one));
    }
    QRandomGenerator random(20240501);
    for (int round = 0; round < 50; ++round) {
        QByteArray data;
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
    QCOMPARE(int(ModBusProtocol::crc16(data.constData(), qint16(0x8000))), 0xFFFF);
}

void TstModbusCrc::updateContinuesFromItsStartValue()
{
    const QByteArray data("123456789");
    const quint16 head = ModBusProtocol::crc16Update(0xFFFF, data.constData(), 4);
    QCOMPARE(int(ModBusProtocol::crc16Update(head, data.constData() + 4, 5)), 0x4B37);
    QCOMPARE(ModBusProtocol::crc16Update(0x1D2B, data.constData(), 9), referenceCrc(0x1D2B, data));
}

void TstModbusCrc::updateOfZeroBytesIsTheStartAndOfNegativeCountFfff()
{
    const QByteArray data("123456789");
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), 0)), 0x1D2B);
    QCOMPARE(int(ModBusProtocol::crc16Update(0x0000, data.constData(), 0)), 0x0000);
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), -5)), 0xFFFF);
    // A count of 40000 read as 16 bits has bit 15 set.
    QCOMPARE(int(ModBusProtocol::crc16Update(0x1D2B, data.constData(), qint16(40000))), 0xFFFF);
}

void TstModbusCrc::appendedCrcGoesLowByteFirstAndGivesCrcZero()
{
    const QByteArray frame = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    const QByteArray wire = ModBusProtocol::appendCrc(frame);
    QCOMPARE(wire, bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    QCOMPARE(int(crcOf(wire)), 0);

    const QByteArray other = bytes({0xF7, 0x03, 0x47, 0x51, 0x00, 0x3E});
    QCOMPARE(int(crcOf(ModBusProtocol::appendCrc(other))), 0);
}

void TstModbusCrc::wholeBufferIsAnAnswerOnlyWhenItsCrcIsZero_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("isAnswer");
    QTest::addColumn<QByteArray>("frame");
    const QByteArray answer = bytes({0x01, 0x03, 0x02, 0x00, 0x2A});
    QTest::newRow("answer with its crc") << ModBusProtocol::appendCrc(answer) << true << answer;
    QTest::newRow("stray byte ahead")
        << QByteArray(1, char(0xFF)) + ModBusProtocol::appendCrc(answer) << false << QByteArray();
    QTest::newRow("crc not yet complete")
        << ModBusProtocol::appendCrc(answer).left(6) << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    QTest::newRow("crc of nothing is no answer") << bytes({0xFF, 0xFF}) << false << QByteArray();
}

void TstModbusCrc::wholeBufferIsAnAnswerOnlyWhenItsCrcIsZero()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, isAnswer);
    QFETCH(QByteArray, frame);
    QByteArray got;
    QCOMPARE(ModBusProtocol::takeWholeBufferFrame(buffer, &got), isAnswer);
    QCOMPARE(got, frame);
}

void TstModbusCrc::resyncDropsLeadingBytesThatCannotStartTheAnswer()
{
    const QByteArray answer = bytes({0x01, 0x03, 0x02, 0x00, 0x2A});
    QByteArray buffer = bytes({0xFF, 0x00}) + ModBusProtocol::appendCrc(answer);
    QVERIFY(ModBusProtocol::takeResyncFrame(buffer, 0x01, 0x03));
    QCOMPARE(buffer, answer);
}

void TstModbusCrc::resyncRecognisesAFiveByteExceptionAnswer()
{
    const QByteArray answer = bytes({0x01, 0x83, 0x02});
    QByteArray buffer = ModBusProtocol::appendCrc(answer);
    QCOMPARE(buffer.size(), 5);
    QVERIFY(ModBusProtocol::takeResyncFrame(buffer, 0x01, 0x03));
    QCOMPARE(buffer, answer);
}

void TstModbusCrc::resyncRecognisesAnAnswerOnlyOnItsLastCrcByte()
{
    const QByteArray answer = bytes({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
    const QByteArray wire = bytes({0xFF, 0x00}) + ModBusProtocol::appendCrc(answer);
    QByteArray buffer;
    for (int i = 0; i < wire.size(); ++i) {
        buffer.append(wire.at(i));
        const bool found = ModBusProtocol::takeResyncFrame(buffer, 0x01, 0x03);
        QVERIFY2(found == (i == wire.size() - 1), qPrintable(QString::number(i)));
    }
    QCOMPARE(buffer, answer);
}

void TstModbusCrc::resyncDropsTrailingBytesAfterTheAnswer()
{
    const QByteArray answer = bytes({0x01, 0x03, 0x02, 0x00, 0x2A});
    QByteArray buffer = ModBusProtocol::appendCrc(answer) + bytes({0x55});
    QVERIFY(ModBusProtocol::takeResyncFrame(buffer, 0x01, 0x03));
    QCOMPARE(buffer, answer);
}

void TstModbusCrc::resyncWaitsWhileTheBufferIsShortOrHasNoValidPrefix()
{
    // Fewer than 5 bytes after a possible start: nothing is dropped, wait.
    QByteArray shortBuffer = bytes({0x01, 0x03, 0x02, 0x00});
    QVERIFY(!ModBusProtocol::takeResyncFrame(shortBuffer, 0x01, 0x03));
    QCOMPARE(shortBuffer, bytes({0x01, 0x03, 0x02, 0x00}));

    // Function code alone may start the answer (another slave answered), but no CRC fits.
    QByteArray noCrc = bytes({0x07, 0x03, 0x02, 0x00, 0x2A, 0x11, 0x22});
    QVERIFY(!ModBusProtocol::takeResyncFrame(noCrc, 0x01, 0x03));
    QCOMPARE(noCrc.size(), 7);

    // Nothing can start the answer: the buffer shrinks to its last byte.
    QByteArray noise = bytes({0x10, 0x20, 0x30, 0x40});
    QVERIFY(!ModBusProtocol::takeResyncFrame(noise, 0x01, 0x03));
    QCOMPARE(noise, bytes({0x40}));
}

QTEST_GUILESS_MAIN(TstModbusCrc)
#include "tst_modbuscrc.moc"
