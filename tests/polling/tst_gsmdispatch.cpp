/*
 * Drives the shared GsmDispatch over loopback sockets. A transport opens for a serial number on a
 * port, a simulated modem calls that port, receives a greeting with a challenge and answers with
 * its encrypted serial number. A good answer hands the socket to the transport holding that number
 * on that port, which emits connectEvent; otherwise the modem is closed and a line is logged. The
 * tests share one dispatcher, one log directory and mostly one port, so initTestCase sets these up
 * before any transport opens, and init restores the key and timing that the refusal test changes.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "gsmmodemsimulator.h"
#include "polling/gsmdispatch.h"
#include "polling/gsmphysicalcomm.h"
#include "recorders.h"
#include "testfiles.h"
#include "transporttesting.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The hex text of this key begins 000102030405, and the refusal test searches the logs for exactly
// that text, so the two must change together.
const QByteArray modemKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Eleven characters. With CR LF and three NUL they fill one 16-byte block: 11 + 2 + 3.
const QString serial = QStringLiteral("0123456789A");

// The transport of a GSM connection, opened for a serial number on a port, with what it
// reported.
struct Transport
{
    // Opening happens in the body, after the spy is attached, so a connectEvent cannot slip past
    // it.
    Transport(const QString &serialNumber, quint16 port)
    {
        opened = comm->open(serialNumber, QString::number(port));
    }
    // Must stay above connects, which is built from this pointer; destruction then runs the other
    // way and the spy goes before the transport.
    std::unique_ptr<GsmPhysicalComm> comm = std::make_unique<GsmPhysicalComm>();
    // Its count tells which of several transports was given the modem.
    QSignalSpy connects {comm.get(), &IPhysicalComm::connectEvent};
    bool opened = false;
};

} // namespace

class TstGsmDispatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void knownAnswerDecryptsToItsSerialNumber();
    void helloIsWhoIsItAndAFreshPrintableChallenge();
    void modemWithTheKeyIsHandedToTheTransportOfItsSerialNumber_data();
    void modemWithTheKeyIsHandedToTheTransportOfItsSerialNumber();
    void refusedModemIsClosedAndReachesNoTransport_data();
    void refusedModemIsClosedAndReachesNoTransport();
    void waitingModemsOfOnePeerAreCapped();
    void registrationFollowsItsTransport();
    void firstLiveTransportOfASerialNumberKeepsIt();
    void transportStandingByTakesTheModemWhenTheHolderLetsGo();
    void portThatCannotListenIsTriedAgainAtEveryRegistration();

private:
    // Removed from disk together with the fixture, after cleanupTestCase has closed the logs.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reused by nearly every test. That works because a registration ends when its Transport is
    // destroyed at the end of the test.
    quint16 m_port = 0;
};

void TstGsmDispatch::initTestCase()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    // QTemporaryDir does not create missing parent directories, so the base must exist first.
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/gsm-XXXXXX"));
    QVERIFY(m_dir->isValid());
    programDirPath() = m_dir->path();
    setDebugLogDbNameOverride(QStringLiteral("gsm"));
    m_port = freeTcpPort();
}

void TstGsmDispatch::cleanupTestCase()
{
    closeDebugLogs();
}

// Runs before each test and each data row, so whatever the refusal test did to the shared
// dispatcher is undone here.
void TstGsmDispatch::init()
{
    // The "no modem key" row installs an empty key; without this line later modems would get no
    // hello.
    QVERIFY(installModemKey(modemKey));
    // The refusal test lowers the second value to 1, which drops silent modems within two seconds.
    GsmDispatch::instance()->setHelloWaitTiming(200, 10);
    // Modems of the test before hung up; let the server see it.
    QTest::qWait(50);
}

// Challenge 16 × "!", modem key 00 01 … 0f, plaintext "0123456789A" CR LF and three NUL.
void TstGsmDispatch::knownAnswerDecryptsToItsSerialNumber()
{
    const QByteArray answer = QByteArray::fromHex("826111114cfb29401e53d10e7d68383b");
    // The result is the bare serial number: the line end and the NUL padding are stripped after
    // decryption.
    QCOMPARE(GsmDispatch::decryptAnswer(QByteArray(16, '!'), modemKey, answer), serial);
    // The same answer read against another challenge gives other text, so an answer is good only
    // for the challenge it was made for.
    QVERIFY(GsmDispatch::decryptAnswer(QByteArray(16, '"'), modemKey, answer) != serial);
}

void TstGsmDispatch::helloIsWhoIsItAndAFreshPrintableChallenge()
{
    // Opening a transport is what makes the dispatcher listen on the port, so it comes before the
    // calls.
    Transport transport(serial, m_port);
    QVERIFY(transport.opened);
    GsmModemSimulator first(modemKey, serial.toLatin1());
    GsmModemSimulator second(modemKey, serial.toLatin1());
    QVERIFY(first.call(m_port));
    QVERIFY(second.call(m_port));
    for (const GsmModemSimulator *modem : {&first, &second}) {
        QVERIFY(modem->hello.startsWith("who is it"));
        QCOMPARE(modem->challenge.size(), 16);
        // Printable without the blank (32) and without "~" (126), which leaves 93 possible
        // characters.
        for (char c : modem->challenge)
            QVERIFY2(c >= 33 && c <= 125, qPrintable(QString::number(int(c))));
    }
    // With 16 places of 93 characters each, two random challenges practically never coincide.
    QVERIFY(first.challenge != second.challenge);
    // Nothing more comes before the answer.
    QTest::qWait(100);
    // The hello was already read by call, so zero here means that the dispatcher now waits for the
    // modem.
    QCOMPARE(first.socket->bytesAvailable(), 0);
}

void TstGsmDispatch::modemWithTheKeyIsHandedToTheTransportOfItsSerialNumber_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    // Sizes of the leading writes; what is left of the 16-byte answer goes in a last one. An empty
    // list sends it whole.
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("with CR LF") << QByteArray("0123456789A\r\n") << QList<int>();
    // The transport is registered in upper case, so the decrypted number has to be matched after
    // conversion to upper case.
    QTest::newRow("lower case") << QByteArray("0123456789a") << QList<int>();
    QTest::newRow("padded with blanks") << QByteArray("  0123456789A  ") << QList<int>();
    // 5 + 5 leaves 6 bytes for the third write.
    QTest::newRow("three writes") << QByteArray("0123456789A\r\n") << QList<int> {5, 5};
    // Fifteen single bytes leave one for the sixteenth write, so the dispatcher must collect input
    // until the block is complete.
    QTest::newRow("byte by byte") << QByteArray("0123456789A\r\n")
                                  << QList<int> {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
}

void TstGsmDispatch::modemWithTheKeyIsHandedToTheTransportOfItsSerialNumber()
{
    QFETCH(QByteArray, plaintext);
    QFETCH(QList<int>, pieces);
    // Differs only in its last character and is registered first, so handing the modem to just any
    // transport on the port would show.
    Transport other(QStringLiteral("0123456789B"), m_port);
    Transport transport(serial, m_port);
    QVERIFY(transport.opened);

    GsmModemSimulator modem(modemKey, plaintext);
    QVERIFY(modem.call(m_port));
    modem.send(modem.answer(), pieces);

    QTRY_COMPARE(transport.connects.count(), 1);
    QVERIFY(transport.comm->socket());
    // The modem's own local port identifies the connection: the transport holds this very socket
    // and not another one.
    QCOMPARE(transport.comm->socket()->peerPort(), modem.socket->localPort());
    QCOMPARE(other.connects.count(), 0);
    // The list holds the normalised number, also for the lower case and padded rows.
    QVERIFY(GsmDispatch::instance()->getSerialNumberList().contains(serial));
    QVERIFY(
        debugLogText(GsmDispatch::logName())
            .contains(QStringLiteral("GSM modem Serial Number: %1 from IP 127.0.0.1:%2 IS Valid.")
                          .arg(serial)
                          .arg(m_port)));
    quint64 received = 0, sent = 0;
    QDateTime first, last;
    transport.comm->getStatistic(received, sent, first, last);
    QVERIFY(first.toSecsSinceEpoch() > 0);
    // After a single call the first and last connection times are the same moment.
    QCOMPARE(last, first);
}

// The answer column is a code: empty sends the correct answer, "15" and "17" cut or lengthen it,
// "wrong key" encrypts with another key. In the control bytes row the literal is split before AB
// because a hex escape takes in every hex digit that follows it.
void TstGsmDispatch::refusedModemIsClosedAndReachesNoTransport_data()
{
    QTest::addColumn<QByteArray>("answer"); // "-" for none
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<bool>("withModemKey");
    QTest::addColumn<QString>("logged"); // %1 the GSM port
    // Whether the serial number is in the dispatcher's list afterwards; a refused modem can still
    // be listed.
    QTest::addColumn<bool>("listed");

    // Filled in two steps. The two-argument arg replaces both markers in one pass, so passing "%1"
    // for the first puts that marker back for the port, which is known only in the test. Two
    // chained arg calls would put the serial number there instead.
    const QString bad = QStringLiteral("Bad GSM modem Serial Number: %2 from IP 127.0.0.1:%1 "
                                       "already registered.");
    // Decrypting with the wrong key gives unpredictable text, so only the end of the line can be
    // compared.
    QTest::newRow("wrong key") << QByteArray("wrong key") << QByteArray("0123456789A\r\n") << true
                               << QStringLiteral(" from IP 127.0.0.1:%1 already registered.")
                               << false;
    // One byte short of a block: the dispatcher keeps waiting for it and ends with the same
    // timeout as for silence.
    QTest::newRow("15 bytes") << QByteArray("15") << QByteArray("0123456789A\r\n") << true
                              << QStringLiteral("LONG TIME NOT CONNECT") << false;
    // One byte too many is an error at once, without waiting for the timeout.
    QTest::newRow("17 bytes") << QByteArray("17") << QByteArray("0123456789A\r\n") << true
                              << QStringLiteral("Auth Error from 127.0.0.1:%1") << false;
    // One character more than an accepted serial number, though it still fits the block with its
    // line end: 12 + 2 = 14.
    QTest::newRow("12 digits") << QByteArray() << QByteArray("0123456789AB\r\n") << true
                               << bad.arg(QStringLiteral("%1"), QStringLiteral("0123456789AB"))
                               << false;
    // Fills the block completely, leaving no terminator or padding to mark the end of the text.
    QTest::newRow("16 digits, no end")
        << QByteArray() << QByteArray("0123456789ABCDEF") << true
        << bad.arg(QStringLiteral("%1"), QStringLiteral("0123456789ABCDEF")) << false;
    // Text from the modem is written escaped: no control byte reaches the log.
    QTest::newRow("control bytes")
        << QByteArray()
        << QByteArray("01234\x1b[2J\x85"
                      "AB")
        << true << bad.arg(QStringLiteral("%1"), QStringLiteral("01234\\x1b[2J\\x85AB")) << false;
    // Well formed, so it is listed, but no transport holds it on this port and the modem is still
    // closed.
    QTest::newRow("not registered on this port")
        << QByteArray() << QByteArray("0123456789F") << true
        << bad.arg(QStringLiteral("%1"), QStringLiteral("0123456789F")) << true;
    QTest::newRow("silence") << QByteArray("-") << QByteArray() << true
                             << QStringLiteral("LONG TIME NOT CONNECT") << false;
    // The call itself is refused, so the answer column is not used.
    QTest::newRow("no modem key") << QByteArray("-") << QByteArray() << false
                                  << QStringLiteral("GSM modem from IP 127.0.0.1:%1 refused: no "
                                                    "modem key configured")
                                  << false;
}

void TstGsmDispatch::refusedModemIsClosedAndReachesNoTransport()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, plaintext);
    QFETCH(bool, withModemKey);
    QFETCH(QString, logged);
    QFETCH(bool, listed);
    // A silent modem is dropped one to two seconds after it called.
    GsmDispatch::instance()->setHelloWaitTiming(200, 1);
    if (!withModemKey)
        QVERIFY(installModemKey(QByteArray()));
    Transport transport(serial, m_port);
    QVERIFY(transport.opened);
    // The list outlives single tests. The hand-over test has already put 0123456789A in it, and
    // the 15 and 17 byte rows expect that number to be absent.
    GsmDispatch::instance()->getSerialNumberList().clear();

    // Installed before the call, so that messages written during the dialogue are caught too.
    QtMessageRecorder messages;
    GsmModemSimulator modem(modemKey, plaintext);
    if (withModemKey) {
        QVERIFY(modem.call(m_port));
        // Same padded block and challenge, but a key of sixteen "x".
        if (answer == "wrong key")
            modem.send(modem.encrypt(modem.block(plaintext), QByteArray(16, 'x')));
        else if (answer == "15")
            modem.send(modem.answer().left(15));
        else if (answer == "17")
            modem.send(modem.answer() + QByteArray(1, '\0'));
        else if (answer.isEmpty())
            modem.send(modem.answer());
    } else {
        // Refused at once: no hello.
        QVERIFY(!modem.call(m_port));
    }

    QVERIFY(modem.waitClosed());
    const QString line = logged.arg(m_port);
    // The line may be in the GSM log or among the Qt messages, and may appear a little after the
    // close, hence the retry.
    QTRY_VERIFY2(debugLogText(GsmDispatch::logName()).contains(line) || messages.contains(line),
                 qPrintable(line));
    QCOMPARE(debugLogText(GsmDispatch::logName()).contains(QChar(0x1b)), false);
    QCOMPARE(transport.connects.count(), 0);
    QVERIFY(!transport.comm->socket());
    // Trimmed because the list holds numbers without the line end.
    QCOMPARE(GsmDispatch::instance()->getSerialNumberList().contains(
                 QString::fromLatin1(plaintext).trimmed()),
             listed);
    // The modem key never reaches a log.
    for (const QString &text :
         messages.texts() + QStringList {debugLogText(GsmDispatch::logName())})
        QVERIFY(!text.contains(QStringLiteral("000102030405")));
}

void TstGsmDispatch::waitingModemsOfOnePeerAreCapped()
{
    Transport transport(serial, m_port);
    QVERIFY(transport.opened);
    // Keeps the simulators alive: a destroyed one would hang up and give its place back.
    std::vector<std::unique_ptr<GsmModemSimulator>> waiting;
    for (int i = 0; i < GsmDispatch::maxWaitingPerPeer; ++i) {
        waiting.push_back(std::make_unique<GsmModemSimulator>(modemKey, serial.toLatin1()));
        QVERIFY(waiting.back()->call(m_port));
    }
    GsmModemSimulator oneTooMany(modemKey, serial.toLatin1());
    QVERIFY(!oneTooMany.call(m_port));
    QVERIFY(oneTooMany.waitClosed());
    QTRY_VERIFY(debugLogText(GsmDispatch::logName())
                    .contains(QStringLiteral(
                                  "GSM modem from IP 127.0.0.1:%1 refused: too many modems waiting")
                                  .arg(m_port)));

    // One of those waiting still gets through, and its place is free again.
    waiting.front()->send(waiting.front()->answer());
    QTRY_COMPARE(transport.connects.count(), 1);
    GsmModemSimulator next(modemKey, serial.toLatin1());
    // The hand-over left one place free, and this call takes it.
    QVERIFY(next.call(m_port));
}

void TstGsmDispatch::registrationFollowsItsTransport()
{
    const QString moved = QStringLiteral("0123456789C");
    // On the heap so that it can be destroyed in the middle of the dialogue below.
    auto transport = std::make_unique<Transport>(serial, m_port);
    QVERIFY(transport->opened);
    // Opened again with another serial number: the old one is no longer its.
    QVERIFY(transport->comm->open(moved, QString::number(m_port)));
    // A second open moves the registration; keeping both would let a call for the old number reach
    // this transport.
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), nullptr);
    QCOMPARE(GsmDispatch::instance()->registeredComm(moved, m_port), transport->comm.get());

    GsmModemSimulator oldSerial(modemKey, serial.toLatin1());
    QVERIFY(oldSerial.call(m_port));
    oldSerial.send(oldSerial.answer());
    QVERIFY(oldSerial.waitClosed());

    GsmModemSimulator newSerial(modemKey, moved.toLatin1());
    QVERIFY(newSerial.call(m_port));
    // Destroyed between hello and answer, so the transport has to be looked up when the answer
    // arrives. A pointer remembered from the time of the call would be dangling by now.
    transport.reset();
    // The transport went while its modem was in the dialogue: the modem is refused.
    newSerial.send(newSerial.answer());
    QVERIFY(newSerial.waitClosed());
    QCOMPARE(GsmDispatch::instance()->registeredComm(moved, m_port), nullptr);

    // A new transport takes the serial number over.
    Transport successor(moved, m_port);
    GsmModemSimulator again(modemKey, moved.toLatin1());
    QVERIFY(again.call(m_port));
    again.send(again.answer());
    QTRY_COMPARE(successor.connects.count(), 1);
}

// Two transports may open for the same serial number and port, and both succeed, but only the
// first is given the modem.
void TstGsmDispatch::firstLiveTransportOfASerialNumberKeepsIt()
{
    Transport first(serial, m_port);
    Transport second(serial, m_port);
    QVERIFY(first.opened);
    QVERIFY(second.opened);
    GsmModemSimulator modem(modemKey, serial.toLatin1());
    QVERIFY(modem.call(m_port));
    modem.send(modem.answer());
    QTRY_COMPARE(first.connects.count(), 1);
    QCOMPARE(second.connects.count(), 0);

    // On another port the same serial number is a modem of its own.
    const quint16 otherPort = freeTcpPort();
    // Registrations are kept by serial number and port together, so this one does not queue behind
    // first.
    Transport elsewhere(serial, otherPort);
    QVERIFY(elsewhere.opened);
    GsmModemSimulator there(modemKey, serial.toLatin1());
    QVERIFY(there.call(otherPort));
    there.send(there.answer());
    QTRY_COMPARE(elsewhere.connects.count(), 1);
    QCOMPARE(first.connects.count(), 1);
}

// Follows the line for one serial number: first, second, third. Releasing first moves the number
// to second, destroying second moves it to third. Opened again, first queues behind third and gets
// the number when third is released; after the last release nobody holds it.
void TstGsmDispatch::transportStandingByTakesTheModemWhenTheHolderLetsGo()
{
    auto first = std::make_unique<Transport>(serial, m_port);
    auto second = std::make_unique<Transport>(serial, m_port);
    Transport third(serial, m_port);
    QVERIFY(first->opened && second->opened && third.opened);
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), first->comm.get());

    // Released (its connection switched off), the first one holds no modem any more.
    first->comm->release();
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), second->comm.get());
    // The one next in line takes over when the holder goes; the released one is out of line.
    second.reset();
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), third.comm.get());

    GsmModemSimulator modem(modemKey, serial.toLatin1());
    QVERIFY(modem.call(m_port));
    modem.send(modem.answer());
    QTRY_COMPARE(third.connects.count(), 1);
    QCOMPARE(first->connects.count(), 0);

    // Opened again, the first one stands by behind the holder.
    QVERIFY(first->comm->open(serial, QString::number(m_port)));
    // Reopening does not win the old place back, so a transport that holds the number is not
    // displaced.
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), third.comm.get());
    third.comm->release();
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), first->comm.get());
    first->comm->release();
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), nullptr);
}

void TstGsmDispatch::portThatCannotListenIsTriedAgainAtEveryRegistration()
{
    // Occupies a port chosen by the system, so that the dispatcher's own listen on it fails.
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::Any, 0));
    const quint16 port = squatter->serverPort();

    Transport refused(serial, port);
    QVERIFY(!refused.opened);
    QVERIFY(debugLogText(GsmDispatch::logName())
                .contains(QStringLiteral("GSM server is not started port=%1").arg(port)));
    // Tried while the port is still taken: a repeated open must not report success just because an
    // earlier one was made.
    QVERIFY(!refused.comm->open(serial, QString::number(port)));

    squatter.reset();
    // The same transport object recovers; a failed open does not spoil it for later ones.
    QVERIFY(refused.comm->open(serial, QString::number(port)));
    QVERIFY(GsmDispatch::instance()->isListening(port));
    QVERIFY(debugLogText(GsmDispatch::logName())
                .contains(QStringLiteral("GSM server is started port=%1").arg(port)));

    GsmModemSimulator modem(modemKey, serial.toLatin1());
    QVERIFY(modem.call(port));
    modem.send(modem.answer());
    QTRY_COMPARE(refused.connects.count(), 1);

    // Valid ports run from 1 to 65535; these lie just outside at both ends, and below zero.
    for (const char *parameter : {"0", "65536", "-1"}) {
        GsmPhysicalComm outOfRange;
        QVERIFY2(!outOfRange.open(serial, QString::fromLatin1(parameter)), parameter);
    }
}

// A QCoreApplication is enough for sockets and timers. The moc file has to be included because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstGsmDispatch)
#include "tst_gsmdispatch.moc"
