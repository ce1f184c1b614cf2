/*
 * Exercises GsmPhysicalComm as a polling connection uses it: waiting without a link until a modem
 * calls, then carrying RTU frames, reporting connects and disconnects, and keeping statistics.
 * Before each test init opens a new transport on the shared port; dialIn plays a modem through the
 * dialogue and returns once the transport has reported the link. Where a device is needed, a
 * Modbus simulator stands behind the modem, which relays bytes both ways. The last test works
 * through two poll services instead of the fixture's transport. cleanup destroys the transport,
 * which frees its serial number for the next test.
 */
#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programdir.h"
#include "events/logprocessor.h"
#include "gsmmodemsimulator.h"
#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "polling/gsmdispatch.h"
#include "polling/gsmphysicalcomm.h"
#include "polling/ipollservice.h"
#include "polling/modbusprotocol.h"
#include "recorders.h"
#include "testdevice.h"
#include "testfiles.h"
#include "transporttesting.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Fault = ModbusSimulator::Fault;
// Lets the enumeration travel through the QVariant behind addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Fault)

namespace {

const QByteArray modemKey = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
const QString serial = QStringLiteral("00000ABCDEF");

// Device 1, function 3, one register from 0, without a checksum: the transport appends the two CRC
// bytes, so 8 bytes go out.
const QByteArray readRequest = QByteArray::fromHex("010300000001");

} // namespace

class TstGsmPhysicalComm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openRegistersOnThePortAndNothingIsWrittenBeforeAModemCalls();
    void modemCarriesRtuFramesToTheDeviceBehindIt_data();
    void modemCarriesRtuFramesToTheDeviceBehindIt();
    void socketErrorIsLoggedAsTcpErrorThenItsText();
    void modemCallingAgainReplacesItsOldLink();
    void closeDropsTheModemWithoutReportingIt();
    void callGoesToTheActiveConnectionOfItsSerialNotToASwitchedOffOne();

private:
    // A modem that dialled in and was handed to m_comm.
    std::unique_ptr<GsmModemSimulator> dialIn();

    std::unique_ptr<QTemporaryDir> m_dir;
    // New for each test and data row, so byte counts and connection times start afresh.
    std::unique_ptr<GsmPhysicalComm> m_comm;
    quint16 m_port = 0;
};

void TstGsmPhysicalComm::initTestCase()
{
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    QDir().mkpath(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/gsmcomm-XXXXXX"));
    QVERIFY(m_dir->isValid());
    programDirPath() = m_dir->path();
    setDebugLogDbNameOverride(QStringLiteral("gsm"));
    QVERIFY(installModemKey(modemKey));
    m_port = freeTcpPort();
}

void TstGsmPhysicalComm::cleanupTestCase()
{
    closeDebugLogs();
}

void TstGsmPhysicalComm::init()
{
    m_comm = std::make_unique<GsmPhysicalComm>();
    QVERIFY(m_comm->open(serial, QString::number(m_port)));
}

void TstGsmPhysicalComm::cleanup()
{
    m_comm.reset();
    // The clock override is global, and the lambdas set by a test refer to its local variables, so
    // it must not outlast the test.
    setClockOverride({});
}

// Gives null when the modem is refused or no connectEvent comes within ten seconds. The caller
// owns the modem and must keep it: destroying it ends the link.
std::unique_ptr<GsmModemSimulator> TstGsmPhysicalComm::dialIn()
{
    auto modem = std::make_unique<GsmModemSimulator>(modemKey, serial.toLatin1());
    // Attached before the call, so an early connectEvent is still recorded.
    QSignalSpy connects(m_comm.get(), &IPhysicalComm::connectEvent);
    if (!modem->call(m_port))
        return nullptr;
    modem->send(modem->answer());
    if (!connects.wait(10000))
        return nullptr;
    return modem;
}

void TstGsmPhysicalComm::openRegistersOnThePortAndNothingIsWrittenBeforeAModemCalls()
{
    QVERIFY(GsmDispatch::instance()->isListening(m_port));
    QCOMPARE(GsmDispatch::instance()->registeredComm(serial, m_port), m_comm.get());
    // Being registered is not being connected: without a modem a write fails, and the zero sent
    // bytes below show that nothing was counted or kept for later.
    QVERIFY(!m_comm->write(readRequest));
    // Start at 1 so that the zero checked below must have been written by getStatistic.
    quint64 received = 1, sent = 1;
    QDateTime first, last;
    m_comm->getStatistic(received, sent, first, last);
    QCOMPARE(sent, 0);
    QCOMPARE(first, IPhysicalComm::neverConnected());

    const QString other = QStringLiteral("00000ABCDE0");
    // The port is read as a plain decimal number, so the hexadecimal form is refused along with
    // text and an empty string. A refused open leaves no registration behind and emits no
    // disconnect.
    for (const QString &parameter : {QStringLiteral("abc"), QString(), QStringLiteral("0x50")}) {
        GsmPhysicalComm comm;
        QSignalSpy disconnects(&comm, &IPhysicalComm::disconnectEvent);
        QVERIFY(!comm.open(other, parameter));
        QCOMPARE(disconnects.count(), 0);
        QCOMPARE(GsmDispatch::instance()->registeredComm(other, m_port), nullptr);
    }
}

void TstGsmPhysicalComm::modemCarriesRtuFramesToTheDeviceBehindIt_data()
{
    QTest::addColumn<Fault>("fault");
    // Depends on the fault: the number of segments for InPieces, the byte itself for
    // StrayByteBefore, unused for None.
    QTest::addColumn<int>("value");
    QTest::newRow("whole answer") << Fault::None << 0;
    QTest::newRow("answer in three segments") << Fault::InPieces << 3;
    QTest::newRow("stray byte before the answer") << Fault::StrayByteBefore << 0x7f;
}

// A request goes from m_comm to the modem's socket, through the relay to the device simulator, and
// the answer comes back the same way. However it is cut up, it must be reported once, as one clean
// frame.
void TstGsmPhysicalComm::modemCarriesRtuFramesToTheDeviceBehindIt()
{
    QFETCH(Fault, fault);
    QFETCH(int, value);
    ModbusSimulator device(ModbusSimulator::Link::RtuOverTcp);
    QVERIFY2(device.start(), qPrintable(device.error()));
    device.addRegisterMap(1)->setRegisters(0, {0x000A, 0x000B});
    device.setFault(fault, value);

    auto modem = dialIn();
    QVERIFY(modem);
    QTcpSocket toDevice;
    toDevice.connectToHost(QHostAddress::LocalHost, device.parameter().toUShort());
    // The device side must be connected before the relay starts, or there would be nowhere to pass
    // the request.
    QTRY_COMPARE(device.clientCount(), 1);
    modem->relayTo(&toDevice);

    QSignalSpy answers(m_comm.get(), &IPhysicalComm::readyToReadEvent);
    const QByteArray request = QByteArray::fromHex("010300000002");
    QVERIFY(m_comm->write(request));
    QTRY_COMPARE(device.requests().size(), 1);
    // The device sees the request with its CRC, although the caller passed it without one.
    QCOMPARE(device.requests().first(), ModbusSimulator::withCrc(request));
    // Clearing input never throws away what the modem passes on.
    QTRY_VERIFY(receivedBytes(*m_comm) > 0);
    m_comm->clearInput();
    QTRY_COMPARE(answers.count(), 1);
    QTRY_COMPARE(device.pendingWrites(), 0);
    QTRY_COMPARE(receivedBytes(*m_comm), device.bytesSent());
    // Checked again once every byte has arrived: late segments must not raise a second event.
    QCOMPARE(answers.count(), 1);
    // The stray byte and the CRC are gone: 01 03, a length of 04, then the registers 000a and
    // 000b.
    QCOMPARE(m_comm->takeReceived(),
             QByteArray::fromHex("01030400"
                                 "0a000b"));
    // Six bytes of request plus two of CRC: 8.
    QCOMPARE(sentBytes(*m_comm), request.size() + 2);
}

void TstGsmPhysicalComm::socketErrorIsLoggedAsTcpErrorThenItsText()
{
    auto modem = dialIn();
    QVERIFY(modem);
    QSignalSpy disconnects(m_comm.get(), &IPhysicalComm::disconnectEvent);
    // The modem's end disappears without any closing exchange in the protocol; the transport
    // notices it only through its socket.
    modem->socket->abort();
    QVERIFY(disconnects.wait(10000));

    const QString log = debugLogText(QStringLiteral("Poll"));
    const int at = log.indexOf(QStringLiteral(" - tcp error\r\n"));
    QVERIFY2(at >= 0, qPrintable(log));
    // The next line carries the socket's error text.
    const QString next = log.mid(at).section(QStringLiteral("\r\n"), 1, 1);
    QVERIFY2(next.contains(QStringLiteral(" - ")) && !next.endsWith(QStringLiteral(" - ")),
             qPrintable(next));
}

// A modem that lost its link may call again before the old socket is known to be dead. The new
// call must win, with the old link reported as disconnected first and the new one as connected
// after it.
void TstGsmPhysicalComm::modemCallingAgainReplacesItsOldLink()
{
    // The connection closes its transport on a disconnect, as its request cycle does.
    QStringList events;
    connect(m_comm.get(), &IPhysicalComm::disconnectEvent, this, [&] {
        events << QStringLiteral("disconnect");
        // Closes the transport from inside its own signal, so the replacement has to survive that
        // and still take the new socket.
        m_comm->close();
    });
    connect(m_comm.get(), &IPhysicalComm::connectEvent, this,
            [&] { events << QStringLiteral("connect"); });

    QtMessageRecorder messages;
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);
    const QDateTime firstCall = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    setClockOverride([&] { return firstCall; });
    auto firstModem = dialIn();
    QVERIFY(firstModem);
    // Read now, because a closed socket no longer knows its local port and the warning is compared
    // after the close.
    const quint16 firstModemPort = firstModem->socket->localPort();

    const QDateTime secondCall = firstCall.addSecs(3600);
    setClockOverride([&] { return secondCall; });
    auto secondModem = dialIn();
    QVERIFY(secondModem);

    QVERIFY(firstModem->waitClosed());
    QCOMPARE(events,
             QStringList({QStringLiteral("connect"), QStringLiteral("disconnect"),
                          QStringLiteral("connect")}));
    QCOMPARE(m_comm->socket()->peerPort(), secondModem->socket->localPort());
    QVERIFY(messages.contains(QStringLiteral("GSM modem Serial Number: %1 from IP 127.0.0.1:%2 "
                                             "replaces the link from IP 127.0.0.1:%3")
                                  .arg(serial)
                                  .arg(m_port)
                                  .arg(firstModemPort),
                              QStringLiteral("Warning")));
    // One journal entry, with both ends; the first call replaced nothing.
    QCOMPARE(journal.count(), 1);
    // Argument 2 of the signal carries the values of the record and argument 4 its severity.
    const QJsonObject args = journal.first().at(2).toJsonObject();
    QCOMPARE(args.value(QStringLiteral("SerialNumber")).toString(), serial);
    QCOMPARE(args.value(QStringLiteral("OldAddress")).toString(), QStringLiteral("127.0.0.1"));
    QVERIFY(args.value(QStringLiteral("NewAddress"))
                .toString()
                .startsWith(QStringLiteral("127.0.0.1")));
    QCOMPARE(journal.first().at(4).toString(), QStringLiteral("warning"));
    quint64 received = 0, sent = 0;
    QDateTime first, last;
    m_comm->getStatistic(received, sent, first, last);
    // With the clock held at 08:00 and then 3600 seconds later, the first time stays 08:00 and
    // only the last moves to 09:00.
    QCOMPARE(first, firstCall);
    QCOMPARE(last, secondCall);

    // Polling goes on over the new link.
    QVERIFY(m_comm->write(readRequest));
    // The 6-byte request plus its CRC; arriving here shows that writes use the new socket.
    QTRY_VERIFY(secondModem->socket->bytesAvailable() >= 8);
}

void TstGsmPhysicalComm::closeDropsTheModemWithoutReportingIt()
{
    auto modem = dialIn();
    QVERIFY(modem);
    QSignalSpy disconnects(m_comm.get(), &IPhysicalComm::disconnectEvent);
    // Becomes null when the socket object is deleted, which may happen only after control returns
    // to the event loop, hence the retry below.
    QPointer<QTcpSocket> socket = m_comm->socket();
    m_comm->close();
    QVERIFY(!m_comm->socket());
    QVERIFY(!m_comm->write(readRequest));
    QVERIFY(modem->waitClosed());
    QTRY_VERIFY(!socket);
    // Only a loss from the other side is reported; the connection knows about its own close.
    QCOMPARE(disconnects.count(), 0);
    // Still registered: the modem's next call gets through.
    QVERIFY(dialIn());
}

void TstGsmPhysicalComm::callGoesToTheActiveConnectionOfItsSerialNotToASwitchedOffOne()
{
    IPollService::enablePolling();
    // Not the fixture's number: m_comm already holds that one on this port and would keep the
    // modem.
    const QString modemSerial = QStringLiteral("00000ABCDE1");
    ModbusSimulator line(ModbusSimulator::Link::RtuOverTcp);
    QVERIFY2(line.start(), qPrintable(line.error()));
    line.addRegisterMap(1)->setRegisters(0, {0x000A, 0x000B});

    // A GSM connection of the modem, polling a device at address 1.
    const auto connection = [&](QueuedRequestDevice &device) {
        // Created by type name, as a stored object would be. The cast gives null if the factory
        // makes something else, and the callers check for it.
        std::unique_ptr<IPollService> service(qobject_cast<IPollService *>(
            objectFactoryRegistry()->createByType(QStringLiteral("poll_gsm"))));
        if (service) {
            service->addDevice(&device);
            service->setConnectionParams(modemSerial, QString::number(m_port));
        }
        return service;
    };
    // Declared before the services, which keep pointers to the devices; destruction in reverse
    // order removes the services first.
    QueuedRequestDevice oldDevice(4401, 1);
    QueuedRequestDevice newDevice(4402, 1);
    const auto old = connection(oldDevice);
    QVERIFY(old);
    QTRY_COMPARE(GsmDispatch::instance()->registeredComm(modemSerial, m_port),
                 old->getPhysicalComm().data());

    // The operator switches the old connection off and makes a new one for the same modem.
    old->setActive(false);
    const auto fresh = connection(newDevice);
    QVERIFY(fresh);
    newDevice.queue(ModbusDevice::SRequest(0, 2));
    // The modem may call only once the new service holds the number; until then its call could
    // find no holder or the old one.
    QTRY_COMPARE(GsmDispatch::instance()->registeredComm(modemSerial, m_port),
                 fresh->getPhysicalComm().data());

    GsmModemSimulator modem(modemKey, modemSerial.toLatin1());
    QVERIFY(modem.call(m_port));
    QTcpSocket toDevice;
    toDevice.connectToHost(QHostAddress::LocalHost, line.parameter().toUShort());
    QTRY_COMPARE(line.clientCount(), 1);
    // Set up before the answer is sent, because the service may write its first request as soon as
    // the modem is accepted.
    modem.relayTo(&toDevice);
    modem.send(modem.answer());

    // The new connection polls the device through the modem; the old one never takes it.
    QTRY_COMPARE(newDevice.finished.size(), 1);
    QVERIFY(newDevice.finished.first().done);
    // Registers 0 and 1 of the simulated device, so the values really came through the modem.
    QCOMPARE(newDevice.finished.first().values, QVector<int>({0x0A, 0x0B}));
    QVERIFY(fresh->isConnected());
    QVERIFY(!old->isConnected());
    // The old service neither took the modem nor broke the link that the new one uses.
    QCOMPARE(modem.socket->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(oldDevice.finished.size(), 0);
}

QTEST_GUILESS_MAIN(TstGsmPhysicalComm)
#include "tst_gsmphysicalcomm.moc"
