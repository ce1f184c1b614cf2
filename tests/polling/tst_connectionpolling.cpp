#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "testdevice.h"

#include <QtTest>

#include <memory>

using Link = ModbusSimulator::Link;
Q_DECLARE_METATYPE(Link)

namespace {

constexpr int waitMs = 20000;
constexpr int deviceAddress = 1;

// The connection kind that carries the link.
QString connectionKind(Link link)
{
    switch (link) {
    case Link::Serial:
        return QStringLiteral("poll_com");
    case Link::RtuOverTcp:
        return QStringLiteral("poll_ip");
    case Link::ModbusTcp:
        return QStringLiteral("poll_mb_ip");
    }
    return QString();
}

// A request as it came on the wire, without the transaction id of Modbus-TCP: a try that is
// repeated carries a new one.
QByteArray requestOf(Link link, const QByteArray &wire)
{
    return link == Link::ModbusTcp ? wire.mid(2) : wire;
}

// A slave that answers as the register map behind it, but under another address while told
// so: the answer of another device on the same line.
class OtherAddressDevice : public SimulatedDevice
{
public:
    explicit OtherAddressDevice(std::shared_ptr<RegisterMapDevice> map) : map(std::move(map)) { }
    QByteArray answer(const QByteArray &request) override
    {
        QByteArray reply = map->answer(request);
        if (otherAddress && !reply.isEmpty())
            reply[0] = char(deviceAddress + 1);
        return reply;
    }
    std::shared_ptr<RegisterMapDevice> map;
    bool otherAddress = true;
};

// A connection of the link's kind, made by its factory, polling one test device over the
// simulator's line.
struct Line
{
    explicit Line(Link link) : link(link), simulator(link), device(4301, deviceAddress) { }

    bool start()
    {
        if (!simulator.start()) {
            qWarning() << simulator.error();
            return false;
        }
        service.reset(qobject_cast<IPollService *>(
            objectFactoryRegistry()->createByType(connectionKind(link))));
        if (!service)
            return false;
        service->addDevice(&device);
        // Changing the link of a connection that never connected opens it at once.
        service->setConnectionParams(simulator.address(), simulator.parameter());
        return true;
    }
    QStringList requestTexts() const { return simulator.requestTexts(); }

    Link link;
    ModbusSimulator simulator;
    QueuedRequestDevice device;
    std::unique_ptr<IPollService> service;
};

} // namespace

class TestConnectionPolling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IPollService::enablePolling(); }

    void readsAndWritesGoOutInChunksWithTheSlaveValues_data() { addLinks(true); }
    void readsAndWritesGoOutInChunksWithTheSlaveValues();
    void silentSlaveGetsTheRequestFiveTimesThenItIsGivenUp_data() { addLinks(true); }
    void silentSlaveGetsTheRequestFiveTimesThenItIsGivenUp();
    void answerFromAnotherAddressKeepsTheRepeats_data() { addLinks(false); }
    void answerFromAnotherAddressKeepsTheRepeats();
    void silentLinkIsReopenedAfterEveryRunOfTimeouts_data();
    void silentLinkIsReopenedAfterEveryRunOfTimeouts();

private:
    void addLinks(bool withRtuOverTcp);
};

void TestConnectionPolling::addLinks(bool withRtuOverTcp)
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    if (withRtuOverTcp)
        QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
    QTest::newRow("modbus-tcp") << Link::ModbusTcp;
}

void TestConnectionPolling::readsAndWritesGoOutInChunksWithTheSlaveValues()
{
    QFETCH(Link, link);
    Line line(link);
    RegisterMapDevice *slave = line.simulator.addRegisterMap(deviceAddress);
    for (int i = 0; i < 150; ++i)
        slave->setRegister(300 + i, quint16(1000 + 7 * i));
    for (int i = 0; i < 130; ++i)
        slave->setRegister(500 + i, 0);
    QVector<int> written;
    for (int i = 0; i < 130; ++i)
        written.append(20000 + i);
    line.device.queue(ModbusDevice::SRequest(300, 100));
    line.device.queue(ModbusDevice::SRequest(300, 38));
    line.device.queue(ModbusDevice::SRequest(300, 150));
    line.device.queue(QueuedRequestDevice::record(2, 500, written));
    QVERIFY(line.start());

    QTRY_COMPARE_WITH_TIMEOUT(line.device.finished.size(), 4, waitMs);
    // Consecutive reads differ in their register count.
    QCOMPARE(line.requestTexts(),
             (QStringList {"3@300+62", "3@362+38", "3@300+37", "3@337+1", "3@300+62", "3@362+61",
                           "3@423+27", "16@500+62", "16@562+62", "16@624+6"}));
    const QList<int> readCounts {100, 38, 150};
    for (int r = 0; r < 3; ++r) {
        const ModbusDevice::SRequest &read = line.device.finished.at(r);
        QVERIFY(read.done);
        QCOMPARE(read.values.size(), readCounts.at(r));
        for (int i = 0; i < read.values.size(); ++i)
            QCOMPARE(read.values.at(i), 1000 + 7 * i);
    }
    QVERIFY(line.device.finished.at(3).done);
    for (int i = 0; i < 130; ++i)
        QCOMPARE(int(slave->registerValue(500 + i)), 20000 + i);
    QCOMPARE(line.service->getState(), 2);
}

void TestConnectionPolling::silentSlaveGetsTheRequestFiveTimesThenItIsGivenUp()
{
    QFETCH(Link, link);
    Line line(link);
    line.simulator.addRegisterMap(deviceAddress)->setRegisters(300, {1, 2});
    line.simulator.setFault(ModbusSimulator::Fault::Silence);
    line.device.queue(ModbusDevice::SRequest(300, 2));
    QCOMPARE(line.device.getRepeatePackCount(), 5);
    QVERIFY(line.start());
    // The answer timer never fires by itself: the test stands in for it and for the pause.
    line.service->setPackTimeoutMs(600000);

    for (int sent = 1; sent <= 5; ++sent) {
        QTRY_COMPARE_WITH_TIMEOUT(line.simulator.requests().size(), sent, waitMs);
        QCOMPARE(requestOf(link, line.simulator.requests().last()),
                 requestOf(link, line.simulator.requests().first()));
        QVERIFY(line.device.finished.isEmpty());
        line.service->onTimeout();
        line.service->sendNewPack();
    }
    QCOMPARE(line.device.finished.size(), 1);
    QVERIFY(!line.device.finished.first().done);
    // Nothing else to ask: the connection pauses instead of sending a sixth time.
    QVERIFY(!line.service->sendTimer()->isActive());
    QVERIFY(line.service->idleTimer()->isActive());
    QCOMPARE(line.simulator.requests().size(), 5);
}

void TestConnectionPolling::answerFromAnotherAddressKeepsTheRepeats()
{
    QFETCH(Link, link);
    // The RTU-over-TCP transport drops bytes that cannot start the awaited answer while it
    // resynchronises, so an answer of another address reaches the device on the other links.
    Line line(link);
    auto map = std::make_shared<RegisterMapDevice>();
    map->setRegisters(300, {11, 12, 13});
    auto slave = std::make_shared<OtherAddressDevice>(map);
    line.simulator.addDevice(deviceAddress, slave);
    line.device.queue(ModbusDevice::SRequest(300, 3));
    QVERIFY(line.start());
    line.service->setPackTimeoutMs(600000);

    for (int sent = 1; sent <= 6; ++sent) {
        QTRY_COMPARE_WITH_TIMEOUT(line.simulator.requests().size(), sent, waitMs);
        // The rejected answer makes the connection pause; the test ends the pause.
        QTRY_VERIFY_WITH_TIMEOUT(line.service->idleTimer()->isActive(), waitMs);
        QCOMPARE(line.device.repeatsLeft(), 5);
        QVERIFY(line.device.finished.isEmpty());
        line.service->sendNewPack();
    }
    slave->otherAddress = false;
    QTRY_COMPARE_WITH_TIMEOUT(line.device.finished.size(), 1, waitMs);
    QVERIFY(line.device.finished.first().done);
    QCOMPARE(line.device.finished.first().values, (QVector<int> {11, 12, 13}));
    QCOMPARE(line.simulator.requests().size(), 7);
    for (const QByteArray &wire : line.simulator.requests())
        QCOMPARE(requestOf(link, wire), requestOf(link, line.simulator.requests().first()));
}

void TestConnectionPolling::silentLinkIsReopenedAfterEveryRunOfTimeouts_data()
{
    // The links whose reopening the simulator sees as a new connection.
    QTest::addColumn<Link>("link");
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
    QTest::newRow("modbus-tcp") << Link::ModbusTcp;
}

void TestConnectionPolling::silentLinkIsReopenedAfterEveryRunOfTimeouts()
{
    QFETCH(Link, link);
    Line line(link);
    line.simulator.addRegisterMap(deviceAddress)->setRegisters(300, {1, 2});
    for (int i = 0; i < 40; ++i)
        line.device.queue(ModbusDevice::SRequest(300, 2));
    const auto answered = [&line] {
        int n = 0;
        for (const ModbusDevice::SRequest &request : line.device.finished)
            n += request.done ? 1 : 0;
        return n;
    };
    QSignalSpy connects(&line.simulator, &ModbusSimulator::clientConnected);
    QVERIFY(line.start());
    // The answer timer never fires by itself: the test stands in for it and for the pause.
    line.service->setPackTimeoutMs(600000);
    const int run = line.service->getRepeatePackCount() + 5;

    // Two silent episodes, each after an answer that was taken.
    for (int episode = 1; episode <= 2; ++episode) {
        line.simulator.setFault(ModbusSimulator::Fault::None);
        const int answeredBefore = answered();
        // The request sent on the new link went to the silent line: it goes again.
        if (episode > 1)
            line.service->sendNewPack();
        QTRY_VERIFY_WITH_TIMEOUT(answered() > answeredBefore, waitMs);
        line.simulator.setFault(ModbusSimulator::Fault::Silence);
        const int connectsBefore = connects.count();
        int seen = line.simulator.requests().size();
        for (int timeout = 1; timeout <= run; ++timeout) {
            const QString row = QStringLiteral("episode %1, time-out %2").arg(episode).arg(timeout);
            // A request reached the silent line and waits for its answer.
            QTRY_VERIFY2_WITH_TIMEOUT(line.simulator.requests().size() > seen
                                          && line.service->answerTimer()->isActive(),
                                      qPrintable(row), waitMs);
            seen = line.simulator.requests().size();
            line.service->onTimeout();
            if (timeout < run) {
                QVERIFY2(connects.count() == connectsBefore, qPrintable(row));
                line.service->sendNewPack();
            }
        }
        // The last time-out of the run reopens the link, which connects anew.
        QTRY_COMPARE_WITH_TIMEOUT(connects.count(), connectsBefore + 1, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(line.service->getState(), 2, waitMs);
    }
}

QTEST_MAIN(TestConnectionPolling)
#include "tst_connectionpolling.moc"
