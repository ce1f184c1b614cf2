/*
 * Runs the serial, RTU over TCP and Modbus-TCP transports, through the common IPhysicalComm
 * interface, against a ModbusSimulator as the device. A typical test fetches a link from its data
 * rows, lets connectPair bring up simulator and transport, sets a fault, writes a frame without
 * checksum or header, and then compares the wire bytes, the events, the traffic counters and what
 * takeReceived hands up. Outcomes that must not happen are judged after the transport's received
 * count has caught up with what the device sent. The program directory, the debug log name and the
 * clock are process-wide state, set and reset by the fixture slots.
 */
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "modbussimulator.h"
#include "polling/comportphysicalcomm.h"
#include "polling/ethernetphysicalcomm.h"
#include "polling/modbusprotocol.h"
#include "polling/modbustcpphysicalcomm.h"
#include "testfiles.h"
#include "transporttesting.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Link = ModbusSimulator::Link;
using Fault = ModbusSimulator::Fault;
// QFETCH and addColumn carry values through QVariant, which needs both enums known to the
// meta-type system. The macro specialises a Qt template, so it has to stay outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Fault)

namespace {

// An upper limit in milliseconds, not a delay: the waits end as soon as their condition holds, so
// a large value costs time only when a test fails.
constexpr int waitMs = 20000;

// Takes int so that values above 0x7F, such as 0x84, can be listed without a narrowing error; each
// is cut to one byte by the cast to char.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Callers use the result without a null check, so a new Link value needs its own case here;
// nullptr is returned only when no case matches.
std::unique_ptr<IPhysicalComm> makeTransport(Link link)
{
    switch (link) {
    case Link::Serial:
        return std::make_unique<ComPortPhysicalComm>();
    case Link::RtuOverTcp:
        return std::make_unique<EthernetPhysicalComm>();
    case Link::ModbusTcp:
        return std::make_unique<ModbusTcpPhysicalComm>();
    }
    return nullptr;
}

// The register map of the simple instrument of these tests: address 1, registers 0 and 1.
const QByteArray readTwo = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});
// Four data bytes follow the count 0x04: register 0 holds 0x000A and register 1 holds 0x000B, the
// values connectPair stores. Neither frame has a CRC or header, since the transport adds and
// strips those.
const QByteArray answerTwo = bytes({0x01, 0x03, 0x04, 0x00, 0x0A, 0x00, 0x0B});

} // namespace

// Qt Test calls each private slot as a test and takes its rows from the slot of the same name with
// _data appended, so the two names must be changed together. The slots initTestCase, cleanup and
// cleanupTestCase are called by the framework at fixed moments instead.
class TstTransports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void requestLeavesByteExactWithItsFraming_data();
    void requestLeavesByteExactWithItsFraming();
    void trafficCountersRunPastThirtyTwoBits_data();
    void trafficCountersRunPastThirtyTwoBits();
    void answerUnderFaultIsHandedUpOnceOrNotAtAll_data();
    void answerUnderFaultIsHandedUpOnceOrNotAtAll();
    void modbusTcpAnswerIsCutFromTheStreamByItsHeaderLength_data();
    void modbusTcpAnswerIsCutFromTheStreamByItsHeaderLength();
    void modbusTcpRequestsAreNumberedAndALateAnswerIsNotTakenForTheNext();
    void refusedConnectRaisesDisconnectEventAndLogsTheError_data();
    void refusedConnectRaisesDisconnectEventAndLogsTheError();
    void closingPeerRaisesDisconnectEventOnce_data();
    void closingPeerRaisesDisconnectEventOnce();
    void closeByTheConnectionRaisesNoDisconnectEvent_data();
    void closeByTheConnectionRaisesNoDisconnectEvent();
    void writeBeforeOpenFailsAndCountsNothing_data();
    void writeBeforeOpenFailsAndCountsNothing();
    void serialOpenOfAMissingPortFailsWithDisconnectEvent();
    void serialOpenSetsTheBaudRateOfTheParameter_data();
    void serialOpenSetsTheBaudRateOfTheParameter();
    void serialReopenKeepsItsPortAndTheFirstConnectionTime();

private:
    // Starts a simulator on the link with the instrument of readTwo, opens a transport on it
    // and waits until the link is up.
    bool connectPair(Link link, std::unique_ptr<ModbusSimulator> &simulator,
                     std::unique_ptr<IPhysicalComm> &comm);

    // Holds the logs and provides a path where no serial port exists. The directory is deleted
    // with this object, which is after cleanupTestCase has run.
    QTemporaryDir m_dir;
};

void TstTransports::initTestCase()
{
    // Checked first because the log location set next depends on the directory having been
    // created.
    QVERIFY(m_dir.isValid());
    programDirPath() = m_dir.path();
    setDebugLogDbNameOverride(QStringLiteral("transports"));
}

void TstTransports::cleanup()
{
    // Runs after every test function and data row, also after a failed one. A check that fails
    // returns from its test at once, so the fixed time set by a test could otherwise leak into the
    // next.
    setClockOverride({});
}

void TstTransports::cleanupTestCase()
{
    // The logs are closed here while their directory still exists; m_dir removes it later.
    closeDebugLogs();
    setDebugLogDbNameOverride(QString(), false);
}

// Reports failure through its result, because QVERIFY can only return from a void function;
// callers wrap the call in QVERIFY. Both out parameters are replaced, and they may be left partly
// set up when it returns false.
bool TstTransports::connectPair(Link link, std::unique_ptr<ModbusSimulator> &simulator,
                                std::unique_ptr<IPhysicalComm> &comm)
{
    simulator = std::make_unique<ModbusSimulator>(link);
    if (!simulator->start()) {
        qWarning("%s", qPrintable(simulator->error()));
        return false;
    }
    // The registers are in place before the transport opens, so no request can arrive ahead of
    // them.
    simulator->addRegisterMap(1)->setRegisters(0, {0x000A, 0x000B});
    comm = makeTransport(link);
    // The spy must exist before open, since the serial transport raises connectEvent inside that
    // call.
    QSignalSpy connected(comm.get(), &IPhysicalComm::connectEvent);
    if (!comm->open(simulator->address(), simulator->parameter()))
        return false;
    // An event already recorded must be checked first: wait only sees new emissions and would run
    // into its timeout on a serial link.
    if (connected.isEmpty() && !connected.wait(waitMs))
        return false;
    // A TCP server sees its peer a moment after the client is connected.
    if (link != Link::Serial) {
        // Without this wait a test could call closeClients or sendRaw while the simulator has no
        // client yet. qWait keeps the event loop running between the checks.
        QDeadlineTimer deadline(waitMs);
        while (simulator->clientCount() == 0 && !deadline.hasExpired())
            QTest::qWait(10);
    }
    return true;
}

void TstTransports::requestLeavesByteExactWithItsFraming_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("wire");
    const QByteArray readOne = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    // The RTU checksum goes out low byte first, so 0x84 precedes 0x0A behind the six bytes of the
    // frame.
    QTest::newRow("serial: crc low byte first")
        << Link::Serial << readOne << readOne + bytes({0x84, 0x0A});
    QTest::newRow("rtu over tcp: crc low byte first")
        << Link::RtuOverTcp << readOne << readOne + bytes({0x84, 0x0A});
    // The last header field is the length of what follows: 6 for the six bytes of readTwo. No CRC
    // is appended on this link.
    QTest::newRow("modbus-tcp: header with transaction id 1 and protocol id 0")
        << Link::ModbusTcp << readTwo << bytes({0, 1, 0, 0, 0, 6}) + readTwo;
}

void TstTransports::requestLeavesByteExactWithItsFraming()
{
    QFETCH(Link, link);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, wire);
    // Declared before the transport and therefore destroyed after it, so the peer outlives the
    // link that uses it. The other tests keep the same order.
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(link, simulator, comm));
    // With no answer coming back, only the request travels on the link.
    simulator->setFault(Fault::Silence);

    QVERIFY(comm->write(frame));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 1, waitMs);
    QCOMPARE(simulator->requests().first(), wire);
    // The counter includes the framing: the six-byte frame counts as 8 on the RTU links and as 12
    // on Modbus-TCP.
    QCOMPARE(sentBytes(*comm), wire.size());
}

void TstTransports::trafficCountersRunPastThirtyTwoBits_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<qint64>("start");
    // The last start, 2 to the power of 40, has 32 zero low bits, so a counter cut to 32 bits
    // would restart near zero and miss the expected sum by far.
    for (const qint64 start : {qint64(0x7FFFFFF0), qint64(0xFFFFFFF0), qint64(1) << 40}) {
        // The start in hexadecimal makes the row names distinct, for example "serial from
        // 7ffffff0".
        const QByteArray at = QByteArray::number(start, 16);
        QTest::addRow("serial from %s", at.constData()) << Link::Serial << start;
        QTest::addRow("rtu over tcp from %s", at.constData()) << Link::RtuOverTcp << start;
        QTest::addRow("modbus-tcp from %s", at.constData()) << Link::ModbusTcp << start;
    }
}

void TstTransports::trafficCountersRunPastThirtyTwoBits()
{
    QFETCH(Link, link);
    QFETCH(qint64, start);
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(link, simulator, comm));
    // A link that has run for months: the figures go on counting, they never wrap.
    comm->setStatistic(start, start, IPhysicalComm::neverConnected(),
                       IPhysicalComm::neverConnected());
    // On the RTU links this adds 8 bytes sent and 9 received: six plus two for the request, seven
    // plus two for the answer. On Modbus-TCP it adds 12 and 13, with a six-byte header each way.
    QVERIFY(comm->write(readTwo));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 1, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(simulator->pendingWrites() == 0, waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(*comm), start + simulator->bytesSent(), waitMs);
    // The simulator records the request as it came off the wire, framing included, so its size is
    // what the sent counter must have grown by.
    QCOMPARE(sentBytes(*comm), start + simulator->requests().first().size());
}

void TstTransports::answerUnderFaultIsHandedUpOnceOrNotAtAll_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<Fault>("fault");
    // An argument whose sense depends on the fault: a number of pieces, the value of the stray
    // byte or the length of the delay. Faults without an argument get 0.
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("handedUp");

    // One line describes a fault for all three links and is expanded below into one test row for
    // each, so the 11 faults give 33 rows.
    struct Row
    {
        const char *name;
        Fault fault;
        int value;
        bool serial, rtuOverTcp, modbusTcp; // handed up on each link
    };
    // The links differ in two places. A stray byte in front shifts every field of the Modbus-TCP
    // header, while the RTU links still find the frame behind it. A bad CRC cannot spoil a
    // Modbus-TCP answer, which has none. The 100 pieces exceed the 9 or 13 bytes of an answer,
    // which leaves one byte for each write.
    const Row rows[] = {
        {"clean answer", Fault::None, 0, true, true, true},
        {"answer in three pieces", Fault::InPieces, 3, true, true, true},
        {"answer byte by byte", Fault::InPieces, 100, true, true, true},
        {"stray byte before", Fault::StrayByteBefore, 0x00, true, true, false},
        {"stray byte equal to the address before", Fault::StrayByteBefore, 0x01, true, true, false},
        {"junk after", Fault::JunkAfter, 0, true, true, true},
        {"late answer", Fault::Delay, 300, true, true, true},
        {"silence", Fault::Silence, 0, false, false, false},
        {"bad crc", Fault::BadCrc, 0, false, false, true},
        {"two answers in one write", Fault::TwoAnswers, 0, true, true, true},
        {"the answer again in a later write", Fault::RepeatedLater, 0, true, true, true},
    };
    for (const Row &row : rows) {
        QTest::addRow("serial: %s", row.name)
            << Link::Serial << row.fault << row.value << row.serial;
        QTest::addRow("rtu over tcp: %s", row.name)
            << Link::RtuOverTcp << row.fault << row.value << row.rtuOverTcp;
        QTest::addRow("modbus-tcp: %s", row.name)
            << Link::ModbusTcp << row.fault << row.value << row.modbusTcp;
    }
}

void TstTransports::answerUnderFaultIsHandedUpOnceOrNotAtAll()
{
    QFETCH(Link, link);
    QFETCH(Fault, fault);
    QFETCH(int, value);
    QFETCH(bool, handedUp);
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(link, simulator, comm));
    // Created after the link is up and before the request, so it counts the events of this
    // exchange only.
    QSignalSpy ready(comm.get(), &IPhysicalComm::readyToReadEvent);
    simulator->setFault(fault, value);

    // Drops whatever is buffered before asking, so that an old answer cannot be taken for the new
    // one.
    comm->clearInput();
    QVERIFY(comm->write(readTwo));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 1, waitMs);
    // Everything the device sent has arrived before the outcome is judged.
    QTRY_VERIFY_WITH_TIMEOUT(simulator->pendingWrites() == 0, waitMs);
    // Bytes the transport rejects are counted too, so equality means that it has read all of them,
    // junk and repeated answers included. Only then does a count of 0 or 1 prove anything.
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(*comm), simulator->bytesSent(), waitMs);
    QCOMPARE(ready.count(), handedUp ? 1 : 0);
    QCOMPARE(comm->takeReceived(), handedUp ? answerTwo : QByteArray());
    // Taking the answer empties the buffer, so a second call finds nothing, even when the device
    // sent the answer twice.
    QCOMPARE(comm->takeReceived(), QByteArray());

    // The next request on the same link is answered as usual.
    simulator->setFault(Fault::None);
    comm->clearInput();
    QVERIFY(comm->write(readTwo));
    // The spy still holds the event of the first exchange, if there was one, so the total is 2
    // after an accepted answer and 1 after a rejected one.
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), handedUp ? 2 : 1, waitMs);
    QCOMPARE(comm->takeReceived(), answerTwo);
}

void TstTransports::modbusTcpAnswerIsCutFromTheStreamByItsHeaderLength_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("logLine");

    // The answers to the first request of the link, which carries transaction id 1.
    const QByteArray answer = ModbusSimulator::withMbap(answerTwo, 1);
    QTest::newRow("whole answer in one read")
        << QList<QByteArray> {answer} << answerTwo << QString();
    // The 13 bytes are cut into 6, 3 and 4: the header alone, then the frame in two parts, so
    // neither a header nor part of a frame may be handed up early.
    QTest::newRow("header apart from its frame")
        << QList<QByteArray> {answer.left(6), answer.mid(6, 3), answer.mid(9)} << answerTwo
        << QString();
    // The second answer is an exception reply with the same transaction id. Its different content
    // shows which of the two was taken.
    QTest::newRow("the first of two answers in one read")
        << QList<QByteArray> {answer + ModbusSimulator::withMbap(bytes({0x01, 0x83, 0x02}), 1)}
        << answerTwo << QString();
    // A length of 0 announces no frame. The transport has to go on to the next header, although
    // the empty one already carries the awaited id.
    QTest::newRow("a header without frame is skipped")
        << QList<QByteArray> {bytes({0, 1, 0, 0, 0, 0}) + answer} << answerTwo << QString();
    QTest::newRow("a header alone hands nothing up")
        << QList<QByteArray> {bytes({0, 1, 0, 0, 0, 0})} << QByteArray() << QString();
    // The foreign answer has to be removed by its own length, 3 bytes behind the header, for the
    // right one to be found after it.
    QTest::newRow("an answer of another transaction is passed over")
        << QList<QByteArray> {ModbusSimulator::withMbap(bytes({0x01, 0x83, 0x02}), 0) + answer}
        << answerTwo << QStringLiteral("mb_tcp transaction id = 0, awaited 1");
    QTest::newRow("an answer of another transaction alone hands nothing up")
        << QList<QByteArray> {ModbusSimulator::withMbap(answerTwo, 2)} << QByteArray()
        << QStringLiteral("mb_tcp transaction id = 2, awaited 1");
    QByteArray foreign = answer;
    // Bytes 2 and 3 are the protocol id, high byte first, so this makes it 1 and leaves the
    // transaction id and length correct.
    foreign[3] = 1;
    QTest::newRow("protocol id not 0")
        << QList<QByteArray> {foreign} << QByteArray() << QStringLiteral("mb_tcp protocol id = 1");

    // A gateway's log portion: 255 entries of 4 bytes behind 21 bytes, over 1 KiB.
    QByteArray portion = bytes({0x01, 0x42, 0x00, 0x07});
    // With these 16 bytes and the count byte the fixed part is 4 + 16 + 1 = 21 bytes. The entries
    // add 1020, so the length field holds 1041, or 0x0411, and needs both of its bytes.
    portion.append(QByteArray(16, '\x01'));
    portion.append(char(255));
    for (int i = 0; i < 4 * 255; ++i)
        portion.append(char(i & 0xFF));
    const QByteArray longAnswer = ModbusSimulator::withMbap(portion, 1);
    // With the header there are 1047 bytes, cut into 500, 400 and 147.
    QTest::newRow("answer over 1 KiB in pieces")
        << QList<QByteArray> {longAnswer.left(500), longAnswer.mid(500, 400), longAnswer.mid(900)}
        << portion << QString();
    QTest::newRow("answer over 1 KiB at once")
        << QList<QByteArray> {longAnswer} << portion << QString();
    // Everything behind the answer is counted and dropped, also more than one read takes.
    QTest::newRow("the answer and 2 KiB behind it at once")
        << QList<QByteArray> {answer + QByteArray(2048, '\x5A')} << answerTwo << QString();
    // More than one turn of the event loop reads.
    QTest::newRow("the answer and 100 KiB behind it at once")
        << QList<QByteArray> {answer + QByteArray(100 * 1024, '\x5A')} << answerTwo << QString();
}

void TstTransports::modbusTcpAnswerIsCutFromTheStreamByItsHeaderLength()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, frame);
    QFETCH(QString, logLine);
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(Link::ModbusTcp, simulator, comm));
    // The simulator must not answer by itself, since the test supplies the answer bytes through
    // sendRaw.
    simulator->setFault(Fault::Silence);
    QSignalSpy ready(comm.get(), &IPhysicalComm::readyToReadEvent);

    // The request has to go out first, because it sets the transaction id 1 that the transport
    // then awaits.
    QVERIFY(comm->write(readTwo));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 1, waitMs);
    int sent = 0;
    for (const QByteArray &piece : qAsConst(pieces)) {
        simulator->sendRaw(piece);
        sent += piece.size();
        // Waiting for each piece to be counted before sending the next keeps TCP from joining them
        // into one read.
        QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(*comm), sent, waitMs);
    }
    // An empty expected frame stands for an answer that must not be handed up, hence no event at
    // all.
    QCOMPARE(ready.count(), frame.isEmpty() ? 0 : 1);
    QCOMPARE(comm->takeReceived(), frame);
    if (!logLine.isEmpty())
        QVERIFY2(debugLogText(QStringLiteral("Poll")).contains(logLine + QStringLiteral("\r\n")),
                 qPrintable(logLine));
}

void TstTransports::modbusTcpRequestsAreNumberedAndALateAnswerIsNotTakenForTheNext()
{
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(Link::ModbusTcp, simulator, comm));
    QSignalSpy ready(comm.get(), &IPhysicalComm::readyToReadEvent);
    const QByteArray readOne = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});

    // The device answers the first request late, after the connection has given up on it
    // and asked again; the second request is never answered.
    simulator->setFault(Fault::Delay, 300);
    // This request gets id 1 and is asked for two registers, the next for one, so a mix-up would
    // also show in the data.
    QVERIFY(comm->write(readTwo));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 1, waitMs);
    // Changed only after the first request has arrived, whose delayed answer is still pending; the
    // silence is meant for the second request.
    simulator->setFault(Fault::Silence);
    QVERIFY(comm->write(readOne));
    QTRY_COMPARE_WITH_TIMEOUT(simulator->requests().size(), 2, waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(simulator->pendingWrites() == 0, waitMs);
    // The late answer has been read and counted by now, yet it carries id 1 while the transport
    // awaits 2, so no event may follow.
    QTRY_COMPARE_WITH_TIMEOUT(receivedBytes(*comm), simulator->bytesSent(), waitMs);
    QCOMPARE(ready.count(), 0);
    QCOMPARE(comm->takeReceived(), QByteArray());

    // Each request carries the next id; the answer with the id awaited is taken.
    simulator->setFault(Fault::None);
    // The third request gets id 3, although the second was never answered.
    QVERIFY(comm->write(readOne));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, waitMs);
    QCOMPARE(comm->takeReceived(), bytes({0x01, 0x03, 0x02, 0x00, 0x0A}));
    QList<int> transactions;
    // The id is the first two bytes, high byte first: 0x00 0x03 gives 3. The casts to quint8 keep
    // a byte above 0x7F from turning negative where char is signed.
    for (const QByteArray &request : simulator->requests())
        transactions.append(quint8(request.at(0)) << 8 | quint8(request.at(1)));
    QCOMPARE(transactions, QList<int>({1, 2, 3}));
}

void TstTransports::refusedConnectRaisesDisconnectEventAndLogsTheError_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<QStringList>("logLines");
    const QString refused = QStringLiteral("Connection refused");
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp << QStringList {refused};
    // The number in the error line is the value of Qt's enum, where ConnectionRefusedError is 0,
    // so the expected text is "mb_tcp error = 0".
    QTest::newRow("modbus-tcp") << Link::ModbusTcp
                                << QStringList {
                                       QStringLiteral("mb_tcp state"),
                                       QStringLiteral("mb_tcp error = %1")
                                           .arg(int(QAbstractSocket::ConnectionRefusedError)),
                                       refused};
}

void TstTransports::refusedConnectRaisesDisconnectEventAndLogsTheError()
{
    QFETCH(Link, link);
    QFETCH(QStringList, logLines);
    // Nothing listens there.
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    const auto comm = makeTransport(link);
    QSignalSpy disconnected(comm.get(), &IPhysicalComm::disconnectEvent);
    QSignalSpy connected(comm.get(), &IPhysicalComm::connectEvent);
    // The result is not checked, as a refusal may be reported after the call has returned;
    // disconnectEvent is what counts.
    comm->open(QStringLiteral("127.0.0.1"), QString::number(port));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, waitMs);
    QCOMPARE(connected.count(), 0);
    QDateTime first, last;
    quint64 received = 0, sent = 0;
    comm->getStatistic(received, sent, first, last);
    // A failed attempt must not be recorded as a first connection. The other three values are
    // fetched only because getStatistic fills them all.
    QCOMPARE(first, IPhysicalComm::neverConnected());

    const QString log = debugLogText(QStringLiteral("Poll"));
    // The separator in front and the line end behind make the whole message match, not just a part
    // of a longer one.
    for (const QString &line : qAsConst(logLines))
        QVERIFY2(log.contains(QStringLiteral(" - ") + line + QStringLiteral("\r\n")),
                 qPrintable(line + QStringLiteral(" not in:\n") + log));
}

void TstTransports::closingPeerRaisesDisconnectEventOnce_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp
                                  << QStringLiteral("The remote host closed the connection");
    QTest::newRow("modbus-tcp")
        << Link::ModbusTcp
        << QStringLiteral("mb_tcp error = %1").arg(int(QAbstractSocket::RemoteHostClosedError));
}

void TstTransports::closingPeerRaisesDisconnectEventOnce()
{
    QFETCH(Link, link);
    QFETCH(QString, logLine);
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(link, simulator, comm));
    // The cast is unchecked and holds only because the rows contain just the two TCP links. The
    // pointer is used only before close, since reopening brings a new socket.
    auto *socket = static_cast<TcpPhysicalComm *>(comm.get())->socket();
    QVERIFY(socket);
    QSignalSpy disconnected(comm.get(), &IPhysicalComm::disconnectEvent);

    simulator->closeClients();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, waitMs);
    // The socket has gone through all its reports of the closing by now.
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, waitMs);
    // Qt reports a close by the peer both as an error and as a disconnect. Checking again after
    // the socket has settled catches a second event raised by the later report.
    QCOMPARE(disconnected.count(), 1);
    QVERIFY2(debugLogText(QStringLiteral("Poll"))
                 .contains(QStringLiteral(" - ") + logLine + QStringLiteral("\r\n")),
             qPrintable(logLine));

    // The connection closes the transport and opens it again on a fresh socket.
    comm->close();
    QSignalSpy connected(comm.get(), &IPhysicalComm::connectEvent);
    // The simulator still listens after dropping its clients, so the same address can be used
    // again.
    QVERIFY(comm->open(simulator->address(), simulator->parameter()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, waitMs);
}

void TstTransports::closeByTheConnectionRaisesNoDisconnectEvent_data()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
    QTest::newRow("modbus-tcp") << Link::ModbusTcp;
}

void TstTransports::closeByTheConnectionRaisesNoDisconnectEvent()
{
    QFETCH(Link, link);
    std::unique_ptr<ModbusSimulator> simulator;
    std::unique_ptr<IPhysicalComm> comm;
    QVERIFY(connectPair(link, simulator, comm));
    QSignalSpy disconnected(comm.get(), &IPhysicalComm::disconnectEvent);
    comm->close();
    // Closing a transport that is already closed must be harmless and just as quiet.
    comm->close();
    // The wait also runs the event loop, which gives a late disconnectEvent the chance to show up
    // before the count is checked.
    if (link != Link::Serial)
        QTRY_COMPARE_WITH_TIMEOUT(simulator->clientCount(), 0, waitMs);
    QCOMPARE(disconnected.count(), 0);
    // A closed transport refuses the frame and leaves the sent counter at 0.
    QVERIFY(!comm->write(readTwo));
    QCOMPARE(sentBytes(*comm), 0);
}

void TstTransports::writeBeforeOpenFailsAndCountsNothing_data()
{
    // Borrows the rows of the other test, one for each link; a row added there also runs here.
    closeByTheConnectionRaisesNoDisconnectEvent_data();
}

void TstTransports::writeBeforeOpenFailsAndCountsNothing()
{
    QFETCH(Link, link);
    const auto comm = makeTransport(link);
    QVERIFY(!comm->write(readTwo));
    QCOMPARE(sentBytes(*comm), 0);
    QCOMPARE(comm->takeReceived(), QByteArray());
    // These calls check nothing; they have to get through on a transport that was never opened.
    comm->clearInput();
    comm->close();
}

void TstTransports::serialOpenOfAMissingPortFailsWithDisconnectEvent()
{
    ComPortPhysicalComm comm;
    QSignalSpy disconnected(&comm, &IPhysicalComm::disconnectEvent);
    QSignalSpy connected(&comm, &IPhysicalComm::connectEvent);
    QVERIFY(!comm.open(m_dir.filePath(QStringLiteral("no-such-line")), QStringLiteral("9600")));
    // Compared without waiting: the serial transport raises the event before open returns.
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(connected.count(), 0);
    QVERIFY(!comm.serialPort()->isOpen());
}

void TstTransports::serialOpenSetsTheBaudRateOfTheParameter_data()
{
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << QStringLiteral("9600") << 9600;
    // An unusual rate has to reach the port unchanged, not rounded to a standard one.
    QTest::newRow("non-standard 12345") << QStringLiteral("12345") << 12345;
    // A parameter that is no number falls back to 19200 baud and does not make open fail; an empty
    // one is treated alike.
    QTest::newRow("not a number") << QStringLiteral("abc") << 19200;
    QTest::newRow("empty") << QString() << 19200;
}

void TstTransports::serialOpenSetsTheBaudRateOfTheParameter()
{
    QFETCH(QString, parameter);
    QFETCH(int, baud);
    PtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.error()));
    ComPortPhysicalComm comm;
    QVERIFY(comm.open(pty.lineEnd(), parameter));
    // The two directions are read separately because QSerialPort can hold a different rate for
    // each.
    QCOMPARE(comm.serialPort()->baudRate(QSerialPort::Input), baud);
    QCOMPARE(comm.serialPort()->baudRate(QSerialPort::Output), baud);
    QCOMPARE(comm.serialPort()->dataBits(), QSerialPort::Data8);
    QCOMPARE(comm.serialPort()->parity(), QSerialPort::NoParity);
    QCOMPARE(comm.serialPort()->stopBits(), QSerialPort::OneStop);
}

void TstTransports::serialReopenKeepsItsPortAndTheFirstConnectionTime()
{
    std::unique_ptr<ModbusSimulator> simulator(new ModbusSimulator(Link::Serial));
    QVERIFY2(simulator->start(), qPrintable(simulator->error()));
    simulator->addRegisterMap(1)->setRegisters(0, {0x000A, 0x000B});
    const QDateTime t1(QDate(2025, 1, 2), QTime(3, 4, 5));
    const QDateTime t2 = t1.addSecs(60);

    ComPortPhysicalComm comm;
    QSignalSpy connected(&comm, &IPhysicalComm::connectEvent);
    QSignalSpy ready(&comm, &IPhysicalComm::readyToReadEvent);
    // The transport takes its connection times from this clock, so fixed values allow exact
    // comparison; cleanup removes the override.
    setClockOverride([t1] { return t1; });
    QVERIFY(comm.open(simulator->address(), simulator->parameter()));
    QCOMPARE(connected.count(), 1); // inside open
    QSerialPort *port = comm.serialPort();
    setClockOverride([t2] { return t2; });
    // Opened again without a close in between. The same QSerialPort object must be reused, and
    // connectEvent is raised a second time.
    QVERIFY(comm.open(simulator->address(), simulator->parameter()));
    QCOMPARE(comm.serialPort(), port);
    QCOMPARE(connected.count(), 2);
    // The first time stays at t1 while the last one moves on to t2, 60 seconds later.
    QCOMPARE(comm.firstConnectionTime(), t1);
    QCOMPARE(comm.lastConnectionTime(), t2);

    // An exchange after the second open shows that the reused port still carries data and raises a
    // single event for one answer.
    QVERIFY(comm.write(readTwo));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, waitMs);
    QCOMPARE(comm.takeReceived(), answerTwo);
    // Seven bytes of answer and two of CRC make 9; the checksum is counted although takeReceived
    // does not return it.
    QCOMPARE(receivedBytes(comm), answerTwo.size() + 2);
}

// Supplies main with a QCoreApplication, whose event loop the sockets and spies need, but without
// a GUI.
QTEST_GUILESS_MAIN(TstTransports)
#include "tst_transports.moc"
