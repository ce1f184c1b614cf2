/*
 * Tests VeltoRfDevice on two levels: direct calls that build a request or decode a hand-made
 * answer, and whole exchanges with a simulated gateway over a serial line or RTU over TCP.
 * requestFor() gives the request of a state and parseAnswerFor() takes its answer; for block reads
 * the request comes first, since it fixes how many nodes the answer must cover. For the line tests
 * one subclass replaces the request cycle by a script and another records the real cycle up to a
 * limit. Those tests wait for done() and destroy the poll service before they look at the
 * collected results.
 */
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "heldclock.h"
#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "polling/forms/guimodbusdeviceitem.h"
#include "polling/ipollservice.h"
#include "polling/modbusprotocol.h"
#include "polling/veltorfdevice.h"
#include "rfgateway.h"
#include "testapplication.h"
#include "testdb.h"
#include "modelschema.h"
#include "users/user.h"

#include <QtTest>

#include <memory>

using Link = ModbusSimulator::Link;
// Qt Test stores data columns as QVariant, so both types must be known to the meta-type system
// before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// An upper bound only: the waiting macros return as soon as their condition holds, so a large
// value costs time on failure alone.
constexpr int waitMs = 20000;
// Also the first byte of the frames compared below, such as 07410002.
constexpr int gatewayAddress = 7;

// The request is taken by value, so the caller's record stays unanswered and can be answered again
// with other values. done separates an answer from a request that was given up.
ModbusDevice::SRequest answered(ModbusDevice::SRequest request, const QVector<int> &values)
{
    request.values = values;
    request.done = true;
    return request;
}

// The bytes from byte 2 of an answer frame, as ModbusDevice hands a 0x42 answer over.
QVector<int> payload(const QByteArray &frame)
{
    QVector<int> values;
    // Bytes 0 and 1 are the address and the function code. The rest is widened without sign, so
    // 0xff becomes 255.
    for (int i = 2; i < frame.size(); ++i)
        values.append(quint8(frame.at(i)));
    return values;
}

// A gateway that reads the node table of `nodes` nodes: the signature and count answer has
// been taken, so the tables hold that many default records.
void readCount(VeltoRfDevice &gateway, int nodes)
{
    // Register 0 carries the signature and register 1 the number of nodes. The other two of the
    // four are required but may be zero.
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetSignatureCounter,
                                   answered({}, {0x4752, nodes, 0, 0})));
}

// A gateway whose requests follow a script instead of its request cycle: each step names a
// state (or a log read of a node), and the decoder of that state takes the answer. A block
// read moves on by its block, as the cycle does.
class ScriptedGateway : public VeltoRfDevice
{
public:
    // The defaults let a step be written as the state alone. node is used by the two log states,
    // first and count by the log read.
    struct Step
    {
        int state;
        int node = 0;
        int first = 0;
        int count = 0;
    };
    QList<Step> script;
    // Index of the next entry to send. It runs one ahead of results while an answer is
    // outstanding.
    int step = 0;
    // One flag for each finished request, in script order, so the index of a false is the index of
    // the failed step.
    QList<bool> results;
    QList<SRequest> finished;

    bool done() const { return results.size() == script.size(); }

    SRequest buildNextRequest() override
    {
        // Nothing is sent when the script has run out or while an answer is missing. After the
        // first request step is 1 and results is empty, so further calls give no request until
        // parseAnswerData() has added a result.
        if (step >= script.size() || step > results.size())
            return SRequest();
        const Step &s = script.at(step++);
        setRequestState(s.state);
        // requestFor() takes only a state, so the node whose counter is wanted has to be set on
        // the gateway beforehand.
        if (s.state == ReqGetNodeCounterLog)
            setLogNode(s.node);
        // The log read needs a node and a range of records, which requestFor() cannot know; for
        // this state it returns no request, so the request is built directly.
        if (s.state == ReqGetNodeLog)
            return requestLogRead(s.node, s.first, s.count);
        return requestFor(s.state);
    }
    void parseAnswerData(SRequest &request) override
    {
        finished.append(request);
        // A request that was given up is not decoded at all; the order of the two operands sees to
        // that.
        const bool ok = request.done && parseAnswerFor(getRequestState(), request);
        results.append(ok);
        // The comparison relies on the block reads having neighbouring state numbers, 4 to 7. With
        // 9 nodes and blocks of 7 the cursor goes from 0 to 7, and after the second block, 7 + 2 =
        // 9, the else branch returns it to 0. A failed answer leaves the cursor where it was.
        if (ok && getRequestState() >= ReqGetSerialNumberLimitsSens
            && getRequestState() <= ReqGetNodeSerial
            && getNodeCursor() + getBlockNodeCount() < getNodeCount())
            setNodeCursor(getNodeCursor() + getBlockNodeCount());
        else if (ok)
            setNodeCursor(0);
    }
};

// A gateway whose radio settings can be refused, as a validator of the object may.
class GuardedGateway : public VeltoRfDevice
{
public:
    void refuseChannelFrom()
    {
        // Replaces the validator of one parameter, so a single setting is refused while the others
        // still pass.
        rfChannelFromId.validator = [](const int &) {
            return false;
        };
    }
};

// A gateway running its own request cycle that notes the state of every request it builds
// and stops after `limit` requests; `atStep` runs just before the request of that number.
class RecordingGateway : public VeltoRfDevice
{
public:
    QList<int> states;
    int limit = 0;
    // -1 matches no number of recorded states, so nothing is injected unless a test asks for it.
    int injectAt = -1;
    std::function<void()> inject;

    bool done() const { return states.size() >= limit; }

    SRequest buildNextRequest() override
    {
        if (done())
            return SRequest();
        // Runs before the device picks its next step, so changes made by inject are already in
        // place for this request.
        if (states.size() == injectAt && inject)
            inject();
        SRequest request = VeltoRfDevice::buildNextRequest();
        // Kind 0 means that the device had nothing to send. Leaving it out keeps the list in step
        // with the requests that go out.
        if (request.kind != 0)
            states.append(getRequestState());
        return request;
    }
};

// Answers the request of the gateway's current state as a well-behaved gateway of `nodes`
// nodes would, without a line: reads give zeros, writes their echo, the counter read an
// empty log of the node asked.
int answerNext(VeltoRfDevice &gateway, int nodes)
{
    ModbusDevice::SRequest request = gateway.buildNextRequest();
    // Read after building, because buildNextRequest() may itself move to another state, and it is
    // the state of the request just built that counts.
    const int state = gateway.getRequestState();
    QVector<int> values = request.values;
    // The count read needs a real signature and node number. The log counter answer, kind 65, has
    // ten bytes: the node in the first two, then four bytes of start id and four of record count,
    // all zero here. Any other request is answered with its own values.
    if (gateway.getRequestState() == VeltoRfDevice::ReqGetSignatureCounter)
        values = {0x4752, nodes, 0, 0};
    else if (request.kind == 65)
        values = {0, request.start, 0, 0, 0, 0, 0, 0, 0, 0};
    // parseAnswerData() takes a non-const reference, hence the named copy.
    ModbusDevice::SRequest finished = answered(request, values);
    gateway.parseAnswerData(finished);
    return state;
}

// A connection of the link's kind to the simulator, polling the device.
std::unique_ptr<IPollService> pollOver(ModbusSimulator &simulator, ModbusSimulator::Link link,
                                       ModbusDevice *device)
{
    // The connection is made from its type key by the object factory. The result is null if the
    // factory gives no poll service, which the callers check.
    std::unique_ptr<IPollService> service(
        qobject_cast<IPollService *>(objectFactoryRegistry()->createByType(
            link == ModbusSimulator::Link::Serial ? QStringLiteral("poll_com")
                                                  : QStringLiteral("poll_ip"))));
    if (!service)
        return service;
    // The device is added first and the parameters that lead to the simulator come last, so the
    // connection already has its device when it learns where to connect.
    service->addDevice(device);
    service->setConnectionParams(simulator.address(), simulator.parameter());
    return service;
}

} // namespace

class TestVeltoRfDevice : public QObject
{
    Q_OBJECT

    // The serial line and RTU over TCP, as the "link" column.
    void addLinks();

private slots:
    void initTestCase();

    void signatureGivesTheKindAndTheTypeText_data();
    void signatureGivesTheKindAndTheTypeText();
    void factoryMakesAGatewayWithItsDefaults();
    void sideListBlockIsTheDeviceBlockMadeOnce();
    void requestOfEachStateCoversItsBlockOfNodes_data();
    void requestOfEachStateCoversItsBlockOfNodes();
    void writesWithoutANodeAreNoRequest_data();
    void writesWithoutANodeAreNoRequest();
    void serialNumbersAreTheirRegistersInHex_data();
    void serialNumbersAreTheirRegistersInHex();
    void valuesStatusAndRadioStatusLandInTheReadTable();
    void badAnswersAreRefusedAndLeaveTheTablesAlone_data();
    void badAnswersAreRefusedAndLeaveTheTablesAlone();
    void givenUpRecordCountsAsAFailure();
    void radioSettingsAnswerTakesTheWorkingCopiesAndItsWriteIsConfirmed();
    void commitTakesEachWorkingCopyThatItsValidatorAccepts();
    void thresholdsOfANodeWithOnlyChannelTwoAreWrittenFromItsSecondPair();
    void alarmModeWriteIsConfirmedByTheWordOfTheChannels();
    void clearFixedIsFlaggedOnTheNodeOfTheChannel();
    void editHoldAndFullUpdateFlags();
    void logFunctionsBuildTheirFrames();
    void logAnswersAreDecodedByTheirLayout_data();
    void logAnswersAreDecodedByTheirLayout();

    void nodeTableAndALongLogPortionComeOverTheLine_data();
    void nodeTableAndALongLogPortionComeOverTheLine();
    void cycleAndOperatorWritesComeOverTheLine_data();
    void cycleAndOperatorWritesComeOverTheLine();
    void nodeCountMustAgreeTwice();
    void fullReadsAreTimedAndCanBeAskedFor();
    void failuresInARowStartOverAtTheSignature();
    void aWriteChosenBeforeTheFirstRequestIsRefusedOnce();
    void editHoldKeepsTheReadTableUntilTheAlarmModeRead();

private:
    // The channels the gateways make are stored objects.
    TestDatabase db {QStringLiteral("veltorfdevice")};
};

void TestVeltoRfDevice::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // The order matters: the database must exist before the connector opens it, and the schema is
    // created in it before any gateway makes channels.
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY(db.openConnector());
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));
    IPollService::enablePolling();
}

void TestVeltoRfDevice::signatureGivesTheKindAndTheTypeText_data()
{
    QTest::addColumn<int>("signature");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("radio gateway") << 0x4752 << 1 << "Veltonimar Rf";
    QTest::newRow("mini-M") << 0x4753 << 2 << "Veltonimar mini-M";
    // This signature falls under kind 0, and the signature read refuses it as well, as the refused
    // answers below show.
    QTest::newRow("wired instrument") << 0x4751 << 0 << "VTN Unknown Version";
    QTest::newRow("nothing") << 0 << 0 << "VTN Unknown Version";
}

void TestVeltoRfDevice::signatureGivesTheKindAndTheTypeText()
{
    QFETCH(int, signature);
    QFETCH(int, kind);
    QFETCH(QString, text);
    VeltoRfDevice gateway;
    gateway.setDevSignature(signature);
    QCOMPARE(gateway.getDeviceKind(), kind);
    QCOMPARE(gateway.getDeviceTypeName(), text);
}

void TestVeltoRfDevice::factoryMakesAGatewayWithItsDefaults()
{
    std::unique_ptr<IDBParamContainer> made(
        objectFactoryRegistry()->createByType(QStringLiteral("deviceRf")));
    // The factory returns a general container, so the cast also proves that the key leads to the
    // right class.
    auto *gateway = qobject_cast<VeltoRfDevice *>(made.get());
    QVERIFY(gateway);
    QCOMPARE(gateway->getTypeName(), QStringLiteral("deviceRf"));
    QVERIFY(!gateway->getSetupsChanged());
    QCOMPARE(gateway->getRequestState(), 0);
    QVERIFY(gateway->getNodes().isEmpty());
    QVERIFY(gateway->getReadNodes().isEmpty());
    // -1 marks a radio setting that was neither read nor chosen yet.
    QCOMPARE(gateway->getPendingRfChannelFromId(), -1);
    QCOMPARE(gateway->getPendingRfChannelToId(), -1);
    QCOMPARE(gateway->getPendingRfSpeed(), -1);
    QCOMPARE(gateway->getDeviceTypeName(), QStringLiteral("Veltonimar Rf"));
    QCOMPARE(gateway->getReadTime(), 1000);
    QCOMPARE(gateway->getFullRescanTime(), 600);
    QCOMPARE(gateway->getUpdateSetupDelay(), 600);
    QCOMPARE(gateway->getOrder(), -1);

    // Its own twelve parameters follow those of the Modbus device, in this order.
    QStringList keys;
    // The prefix separates the gateway's own parameters from those inherited from the Modbus
    // device, which are skipped here.
    for (const IDBParam *param : gateway->getParams()) {
        if (param->getName().startsWith(QLatin1String("deviceRf.")))
            keys.append(param->getName());
    }
    const QStringList expected {"deviceRf.readTime",         "deviceRf.updateSetupDelay",
                                "deviceRf.fullRescanTime",   "deviceRf.firmwareId",
                                "deviceRf.protocolId",       "deviceRf.rfChannelFromId",
                                "deviceRf.rfChannelToId",    "deviceRf.rfSpeed",
                                "deviceRf.DevSetupsChanged", "deviceRf.sensorIDConflictEvent",
                                "deviceRf.DevSignature",     "deviceRf.iOrder"};
    // Compared as an ordered list, so a reordered parameter fails as surely as a missing one.
    QCOMPARE(keys, expected);
}

void TestVeltoRfDevice::sideListBlockIsTheDeviceBlockMadeOnce()
{
    // The application object of the test installed the block maker, as the program's does.
    VeltoRfDevice gateway;
    const IDBParamContainer::GuiItems first = gateway.getGuiItems();
    QCOMPARE(first.size(), 1);
    auto *block = qobject_cast<GuiModbusDeviceItem *>(first.first().data());
    QVERIFY(block);
    // The cast brings the gateway to the base pointer type that device() returns, so that the two
    // can be compared.
    QCOMPARE(block->device(), static_cast<IDevice *>(&gateway));
    // The second call must return the same pointers, which shows that the block is made once and
    // then reused.
    QCOMPARE(gateway.getGuiItems(), first);
}

void TestVeltoRfDevice::requestOfEachStateCoversItsBlockOfNodes_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    // 0 in this column means that the state has no block of nodes, and the block size is not
    // compared.
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("signature");
    QTest::newRow("signature and count") << 9 << 1 << 0 << 1 << 0 << 4 << 0 << 0x4752;
    // Three registers for each node from register 4 on: 9 * 3 = 27, all in one request.
    QTest::newRow("values of all nodes") << 9 << 2 << 0 << 1 << 4 << 27 << 9 << 0;
    QTest::newRow("versions") << 9 << 3 << 0 << 1 << 0x3004 << 5 << 0 << 0;
    // Eight registers for each node and at most seven nodes in a block, so 9 nodes start with 56
    // registers.
    QTest::newRow("thresholds, first block") << 9 << 4 << 0 << 1 << 0x4000 << 56 << 7 << 0;
    // The block starts at node 7: 0x4000 + 7 * 8 = 0x4038. The two nodes left take 16 registers.
    QTest::newRow("thresholds, last block") << 9 << 4 << 7 << 1 << 0x4038 << 16 << 2 << 0;
    QTest::newRow("alarm modes") << 9 << 5 << 0 << 1 << 0xC000 << 9 << 9 << 0;
    // Cut like the thresholds, eight registers for each node in blocks of seven, but from base
    // 0x8000.
    QTest::newRow("radio status, last block") << 9 << 6 << 7 << 1 << 0x8038 << 16 << 2 << 0;
    QTest::newRow("node serials in one block") << 9 << 7 << 0 << 1 << 0xD000 << 54 << 9 << 0;
    // Six registers for each node in blocks of ten: the second block starts at 0xD000 + 10 * 6 =
    // 0xD03C and asks for 60.
    QTest::newRow("node serials, second block of 25")
        << 25 << 7 << 10 << 1 << 0xD03C << 60 << 10 << 0;
    QTest::newRow("radio settings write") << 9 << 9 << 0 << 3 << 0x3006 << 3 << 0 << 0;
    QTest::newRow("log counter") << 9 << 13 << 0 << 65 << 0 << 5 << 0 << 0;
    // The cursor names the node and becomes the coil number directly.
    QTest::newRow("clear fixed of node 4") << 9 << 15 << 4 << 4 << 4 << 1 << 0 << 0;
    // With an empty table there is nothing to ask, so the gateway returns no request and falls
    // back to reading the signature and count.
    QTest::newRow("values without nodes: none, back to the count")
        << 0 << 2 << 0 << 0 << 0 << 0 << 0 << 0;
}

void TestVeltoRfDevice::requestOfEachStateCoversItsBlockOfNodes()
{
    QFETCH(int, nodes);
    QFETCH(int, state);
    QFETCH(int, cursor);
    QFETCH(int, kind);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, block);
    QFETCH(int, signature);
    VeltoRfDevice gateway;
    readCount(gateway, nodes);
    gateway.setRequestState(state);
    // For block reads the cursor is the first node of the block, so it has to be set before the
    // request is built.
    gateway.setNodeCursor(cursor);
    const ModbusDevice::SRequest request = gateway.requestFor(state);
    QCOMPARE(request.kind, kind);
    QCOMPARE(request.start, start);
    QCOMPARE(request.values.size(), count);
    QCOMPARE(request.signature, signature);
    if (block != 0)
        QCOMPARE(gateway.getBlockNodeCount(), block);
    // 0xFF00 is the value by which Modbus function 5 switches a coil on.
    if (state == VeltoRfDevice::ReqResetDiscreteClrFixed)
        QCOMPARE(request.values, QVector<int>({0xFF00}));
    // requestFor() itself changes the state here; a caller that meets kind 0 finds the gateway
    // back at the signature.
    if (kind == 0)
        QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetSignatureCounter));
}

void TestVeltoRfDevice::writesWithoutANodeAreNoRequest_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("alarm mode") << int(VeltoRfDevice::ReqSetAlarmModeDrive);
    QTest::newRow("radio interval") << int(VeltoRfDevice::ReqSetNodeRfSetupsRfInterval);
    QTest::newRow("measuring interval") << int(VeltoRfDevice::ReqSetNodeRfSetupsIntervalMeasure);
    QTest::newRow("thresholds") << int(VeltoRfDevice::ReqSetNodeRanges);
    QTest::newRow("log read: chosen by the log catch-up") << int(VeltoRfDevice::ReqGetNodeLog);
}

void TestVeltoRfDevice::writesWithoutANodeAreNoRequest()
{
    QFETCH(int, state);
    VeltoRfDevice gateway;
    // The node table is still empty, so node 0 does not exist yet.
    gateway.setWriteNode(0);
    QCOMPARE(gateway.requestFor(state).kind, 0);
    // A node without channels has no interval to write either.
    gateway.nodeTable().resize(1);
    // Now the node exists but both of its channels are null. The intervals to write come from a
    // channel, so there is still no request.
    if (state == VeltoRfDevice::ReqSetNodeRfSetupsRfInterval
        || state == VeltoRfDevice::ReqSetNodeRfSetupsIntervalMeasure)
        QCOMPARE(gateway.requestFor(state).kind, 0);
}

void TestVeltoRfDevice::serialNumbersAreTheirRegistersInHex_data()
{
    QTest::addColumn<QVector<int>>("registers");
    QTest::addColumn<QString>("sensor");
    // Each register holds its lower byte first: 0x3412 gives 12 34 in the text. Subtracting
    // 0x10000 yields the negative number that a signed 16-bit register with its top bit set
    // arrives as.
    QTest::newRow("eight bytes") << QVector<int> {0x3412, 0x7856, 0xBC9A - 0x10000,
                                                  0xF0DE - 0x10000}
                                 << "123456789ABCDEF0";
    // The registers give the bytes 00 01 02 to 07. The text does not carry the leading zero byte:
    // it has 14 digits instead of 16 and starts with a single 0.
    QTest::newRow("first byte 0: one 0 in front")
        << QVector<int> {0x0100, 0x0302, 0x0504, 0x0706} << "01020304050607";
}

void TestVeltoRfDevice::serialNumbersAreTheirRegistersInHex()
{
    QFETCH(QVector<int>, registers);
    QFETCH(QString, sensor);
    VeltoRfDevice gateway;
    readCount(gateway, 1);
    // The request fixes the block that the answer is measured against, so it is built although it
    // is not sent.
    gateway.requestFor(VeltoRfDevice::ReqGetSerialNumberLimitsSens);
    // After the four serial registers come the upper and lower threshold of channel 1 and then
    // those of channel 2, upper first in both pairs.
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetSerialNumberLimitsSens,
                                   answered({}, registers + QVector<int> {500, -100, 900, 100})));
    const VeltoRfDevice::SSensor &node = gateway.getReadNodes().at(0);
    QCOMPARE(node.sensorSerial, sensor);
    QCOMPARE(node.maxRange1, qint16(500));
    QCOMPARE(node.minRange1, qint16(-100));
    QCOMPARE(node.maxRange2, qint16(900));
    QCOMPARE(node.minRange2, qint16(100));
    QVERIFY(node.rangesValid);

    gateway.requestFor(VeltoRfDevice::ReqGetNodeSerial);
    // Unlike the sensor serial these registers keep their byte order: each one becomes four hex
    // digits followed by a dot, and -1 is printed as FFFF.
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetNodeSerial,
                                   answered({}, {0x12AB, 1, 2, 3, 4, -1})));
    QCOMPARE(gateway.getReadNodes().at(0).nodeSerial,
             QStringLiteral("12AB.0001.0002.0003.0004.FFFF."));
    QCOMPARE(gateway.getReadNodes().at(0).nodeSerialWords,
             QVector<quint16>({0x12AB, 1, 2, 3, 4, 0xFFFF}));
}

void TestVeltoRfDevice::valuesStatusAndRadioStatusLandInTheReadTable()
{
    VeltoRfDevice gateway;
    readCount(gateway, 2);
    QCOMPARE(gateway.getNodeCount(), 2);
    gateway.requestFor(VeltoRfDevice::ReqGetValueTypeStatus);
    // Each node takes three registers, its two values and its status word, so the fourth number,
    // -550, is value 1 of node 1.
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetValueTypeStatus,
                                   answered({}, {2150, 4530, 0x0231, -550, 0, 0x0A0C})));
    QCOMPARE(gateway.getReadNodes().at(1).value1, qint16(-550));
    QCOMPARE(gateway.getReadNodes().at(0).statusWord, quint16(0x0231));

    gateway.requestFor(VeltoRfDevice::ReqGetRfStatusSens);
    // Each node takes eight registers, of which the first five are used: radio interval, measuring
    // interval, battery, signal strength and age of the last answer.
    QVERIFY(gateway.parseAnswerFor(
        VeltoRfDevice::ReqGetRfStatusSens,
        answered({}, {60, 30, 360, -70, 5, 0, 0, 0, 120, 60, 280, -90, -2, 0, 0, 0})));
    const VeltoRfDevice::SSensor &second = gateway.getReadNodes().at(1);
    QCOMPARE(second.intervalRf, qint16(120));
    QCOMPARE(second.intervalMeasure, qint16(60));
    QCOMPARE(second.battery, qint16(280));
    QCOMPARE(second.rssi, qint16(-90));
    // The age is unsigned: the register value -2 reads as 65536 - 2 = 65534.
    QCOMPARE(second.lastAnswerAge, quint16(65534));

    // The five registers are protocol, firmware, lower channel, upper channel and speed.
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqGetProtocolVersion,
                                   answered({}, {3, 17, 2, 9, 1})));
    QCOMPARE(gateway.getProtocolId(), 3);
    QCOMPARE(gateway.getFirmwareId(), 17);
    QCOMPARE(gateway.getRfChannelFromId(), 2);
    // The read also fills the working copies, so an editor starts from what the gateway reported.
    QCOMPARE(gateway.getPendingRfChannelToId(), 9);
    QCOMPARE(gateway.getPendingRfSpeed(), 1);
}

void TestVeltoRfDevice::badAnswersAreRefusedAndLeaveTheTablesAlone_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QVector<int>>("values");
    QTest::newRow("wired instrument's signature") << 1 << QVector<int> {0x4751, 2, 0, 0};
    // The node count is checked before the tables are resized: 101 is too many, and -1 in the next
    // row is refused as well.
    QTest::newRow("101 nodes") << 1 << QVector<int> {0x4752, 101, 0, 0};
    QTest::newRow("negative node count") << 1 << QVector<int> {0x4753, -1, 0, 0};
    QTest::newRow("short header") << 1 << QVector<int> {0x4752, 2, 0};
    // Two nodes need 2 * 3 = 6 values, and three cover one node only.
    QTest::newRow("values one node short") << 2 << QVector<int> {1, 2, 3};
    // Two nodes need 2 * 8 = 16 values. One too many is refused just like one too few.
    QTest::newRow("thresholds too long") << 4 << QVector<int>(17, 0);
    QTest::newRow("versions short") << 3 << QVector<int> {1, 2};
    QTest::newRow("alarm modes empty") << 5 << QVector<int>();
    QTest::newRow("node serials short") << 7 << QVector<int>(11, 0);
    // A write counts as confirmed only by its exact echo, and the last value differs from the one
    // requested.
    QTest::newRow("radio settings echo differs") << 9 << QVector<int> {-1, -1, 3};
    // The counter answer is complete with ten bytes, so nine are refused.
    QTest::newRow("log counter short") << 13 << QVector<int>(9, 0);
    // The length is right, but bytes 0 and 1 name node 1 while the gateway asked for node 0.
    QTest::newRow("log counter of another node")
        << 13 << QVector<int> {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestVeltoRfDevice::badAnswersAreRefusedAndLeaveTheTablesAlone()
{
    QFETCH(int, state);
    QFETCH(QVector<int>, values);
    VeltoRfDevice gateway;
    readCount(gateway, 2);
    gateway.requestFor(state);
    QVERIFY(!gateway.parseAnswerFor(state, answered({}, values)));
    // The count and the two default records come from readCount(). A refused answer must neither
    // resize the tables nor fill part of them.
    QCOMPARE(gateway.getNodeCount(), 2);
    QCOMPARE(gateway.getReadNodes().size(), 2);
    for (const VeltoRfDevice::SSensor &node : gateway.getReadNodes()) {
        QVERIFY(node.sensorSerial.isEmpty());
        QCOMPARE(node.statusWord, quint16(0));
    }
    QCOMPARE(gateway.getFirmwareId(), -1);
}

void TestVeltoRfDevice::givenUpRecordCountsAsAFailure()
{
    VeltoRfDevice gateway;
    gateway.setRequestState(VeltoRfDevice::ReqGetProtocolVersion);
    // A default record has done unset, which is how a request without a usable answer comes back.
    ModbusDevice::SRequest givenUp;
    gateway.parseAnswerData(givenUp);
    gateway.parseAnswerData(givenUp);
    QCOMPARE(gateway.getFailureCount(), 2);
    // One good answer brings the counter back to 0, so only failures in a row add up.
    ModbusDevice::SRequest good = answered(ModbusDevice::SRequest(0x3004, 5), {1, 2, 3, 4, 5});
    gateway.parseAnswerData(good);
    QCOMPARE(gateway.getFailureCount(), 0);
}

void TestVeltoRfDevice::radioSettingsAnswerTakesTheWorkingCopiesAndItsWriteIsConfirmed()
{
    VeltoRfDevice gateway;
    gateway.setSetupsChanged();
    gateway.setSetupEditHold(true);
    gateway.setPendingRfChannelFromId(4);
    gateway.setPendingRfChannelToId(12);
    gateway.setPendingRfSpeed(2);
    // The commit moves the working copies into the settings proper, and the write takes its values
    // from those.
    gateway.commitPendingRfSettings();
    const ModbusDevice::SRequest write = gateway.requestFor(VeltoRfDevice::ReqSetRfSetups);
    QCOMPARE(write.values, QVector<int>({4, 12, 2}));
    // Building the write does not clear the flag. It falls with the echo, so an unconfirmed write
    // is still pending and can be sent again.
    QVERIFY(gateway.getSetupsChanged());
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqSetRfSetups, answered(write, {4, 12, 2})));
    QVERIFY(!gateway.getSetupsChanged());
    // The confirmed write also ends the edit hold, since the gateway now has what the operator
    // chose.
    QVERIFY(!gateway.getSetupEditHold());
}

void TestVeltoRfDevice::commitTakesEachWorkingCopyThatItsValidatorAccepts()
{
    GuardedGateway gateway;
    gateway.refuseChannelFrom();
    gateway.setPendingRfChannelFromId(3);
    gateway.setPendingRfChannelToId(8);
    gateway.setPendingRfSpeed(1);
    gateway.commitPendingRfSettings();
    // The refused setting keeps its former value of -1, and the two that follow are taken all the
    // same: the copies are judged one by one.
    QCOMPARE(gateway.getRfChannelFromId(), -1);
    QCOMPARE(gateway.getRfChannelToId(), 8);
    QCOMPARE(gateway.getRfSpeed(), 1);
    // The refused working copy stays as the editor left it.
    QCOMPARE(gateway.getPendingRfChannelFromId(), 3);
}

void TestVeltoRfDevice::thresholdsOfANodeWithOnlyChannelTwoAreWrittenFromItsSecondPair()
{
    VeltoRfDevice gateway;
    HumidityChannel humidity;
    humidity.getRangeSetup()->setMinRange(150);
    gateway.nodeTable().resize(4);
    // Channel 1 stays null, so the write must take its values from channel 2 and start at the
    // second pair of the node.
    gateway.nodeTable()[3].channel2 = &humidity;
    humidity.getRangeSetup()->setRangeChanged();
    gateway.setWriteNode(3);
    const ModbusDevice::SRequest write = gateway.requestFor(VeltoRfDevice::ReqSetNodeRanges);
    QCOMPARE(write.kind, 3);
    // For writing, each node has four registers from 0x4000 on, with the pair of channel 2 two
    // registers in: 0x4002 + 4 * 3 = 0x400E for node 3.
    QCOMPARE(write.start, 0x4002 + 4 * 3);
    const QVector<int> pair {humidity.getRangeSetup()->getMinRange(),
                             humidity.getRangeSetup()->getMaxRange()};
    QCOMPARE(write.values, pair);
    QCOMPARE(pair.at(0), 150);

    // Two values were written, so an answer of four is no echo, even though it starts with the
    // right pair.
    QVERIFY(!gateway.parseAnswerFor(VeltoRfDevice::ReqSetNodeRanges,
                                    answered(write, pair + QVector<int> {0, 0})));
    // The change stays flagged after the refused answer and is cleared only by the exact echo
    // below.
    QVERIFY(humidity.getRangeSetup()->isRangeChanged());
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqSetNodeRanges, answered(write, pair)));
    QVERIFY(!humidity.getRangeSetup()->isRangeChanged());
}

void TestVeltoRfDevice::alarmModeWriteIsConfirmedByTheWordOfTheChannels()
{
    VeltoRfDevice gateway;
    TemperatureChannel temperature;
    HumidityChannel humidity;
    temperature.setReleActivity(2);
    temperature.setReleIndex(1);
    humidity.setReleActivity(3);
    humidity.setReleIndex(2);
    gateway.nodeTable().resize(2);
    gateway.nodeTable()[1].channel1 = &temperature;
    gateway.nodeTable()[1].channel2 = &humidity;
    gateway.setWriteNode(1);
    const ModbusDevice::SRequest write = gateway.requestFor(VeltoRfDevice::ReqSetAlarmModeDrive);
    QCOMPARE(write.start, 0xC001);
    // Bits 2 and 7 are set while getFlagFromDevice() is false for the channel, so they are worked
    // out from the channels here rather than assumed.
    const int flags = (temperature.getRangeSetup()->getFlagFromDevice() ? 0 : 1 << 2)
        | (humidity.getRangeSetup()->getFlagFromDevice() ? 0 : 1 << 7);
    // Channel 1 puts its activity at bit 0 and its index at bit 3; channel 2 uses the same layout
    // five bits higher. The values give 2 + 8 + 96 + 512 = 618, to which the two flags are added.
    QCOMPARE(write.values, QVector<int>({2 | 1 << 3 | 3 << 5 | 2 << 8 | flags}));
    // A single flipped bit is enough to make the answer a different word and leave the write
    // unconfirmed.
    QVERIFY(!gateway.parseAnswerFor(VeltoRfDevice::ReqSetAlarmModeDrive,
                                    answered(write, {write.values.at(0) ^ 1})));
    QVERIFY(
        gateway.parseAnswerFor(VeltoRfDevice::ReqSetAlarmModeDrive, answered(write, write.values)));
}

void TestVeltoRfDevice::clearFixedIsFlaggedOnTheNodeOfTheChannel()
{
    VeltoRfDevice gateway;
    TemperatureChannel first;
    HumidityChannel second;
    TemperatureChannel stranger;
    gateway.nodeTable().resize(5);
    gateway.nodeTable()[3].channel1 = &first;
    gateway.nodeTable()[3].channel2 = &second;
    // A channel that no node refers to must leave all the nodes alone.
    gateway.flagChannelSetupChanged(&stranger);
    for (const VeltoRfDevice::SSensor &node : gateway.getNodes())
        QVERIFY(!node.clearFixedPending);
    gateway.flagChannelSetupChanged(&second);
    // The channel passed was the second one of node 3: either channel leads to its node, and no
    // other node is flagged.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(gateway.getNodes().at(i).clearFixedPending, i == 3);

    gateway.setNodeCursor(3);
    const ModbusDevice::SRequest clear
        = gateway.requestFor(VeltoRfDevice::ReqResetDiscreteClrFixed);
    // The cursor chose the node, and its number is the coil address.
    QCOMPARE(clear.start, 3);
    QVERIFY(gateway.parseAnswerFor(VeltoRfDevice::ReqResetDiscreteClrFixed,
                                   answered(clear, clear.values)));
    QVERIFY(!gateway.getNodes().at(3).clearFixedPending);
}

void TestVeltoRfDevice::editHoldAndFullUpdateFlags()
{
    VeltoRfDevice gateway;
    // Starting from a state well inside the cycle makes it visible whether beginSetupEdit() moves
    // it.
    gateway.setRequestState(VeltoRfDevice::ReqGetNodeCounterLog);
    gateway.requestFullUpdate();
    QVERIFY(gateway.isFullRescanDue());
    QVERIFY(gateway.checkFullUpdateDue());
    // The guest only drops the pending full update.
    QVERIFY(AnonimousUser::instance()->login(QString()));
    gateway.beginSetupEdit();
    // Logging out ends the guest's turn, so the second beginSetupEdit() runs for a user who is not
    // the guest.
    User::logout();
    QVERIFY(!gateway.getFullUpdateFlag());
    QVERIFY(!gateway.getSetupEditHold());
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetNodeCounterLog));
    // Anyone else holds the read tables and has the node values read next.
    gateway.setNodeCursor(5);
    gateway.beginSetupEdit();
    QVERIFY(gateway.getSetupEditHold());
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetValueTypeStatus));
    // The values are read from node 0 again; the cursor of 5 belonged to the step that was
    // interrupted.
    QCOMPARE(gateway.getNodeCursor(), 0);
    // A full read just built is not due again for "deviceRf.fullRescanTime".
    gateway.requestFor(VeltoRfDevice::ReqGetSignatureCounter);
    QVERIFY(!gateway.checkFullUpdateDue());
    // Scheduling starts the waiting time anew, so the rescan is not due directly afterwards.
    gateway.scheduleFullRescan();
    QVERIFY(!gateway.isFullRescanDue());
}

void TestVeltoRfDevice::logFunctionsBuildTheirFrames()
{
    ScriptedGateway gateway;
    gateway.setAddress(gatewayAddress);
    gateway.script = {{VeltoRfDevice::ReqGetNodeCounterLog, 2}};
    // Address 07, function 41 and the node in two bytes. The frame at this level carries no
    // checksum.
    QCOMPARE(gateway.buildRequestFrame(), QByteArray::fromHex("07410002"));

    ScriptedGateway reader;
    reader.setAddress(gatewayAddress);
    reader.script = {{VeltoRfDevice::ReqGetNodeLog, 2, 1000, 252}};
    // After address and function come the node in two bytes, the first record in four, 0x3e8 =
    // 1000, and the number of records in two, 0xfc = 252.
    QCOMPARE(reader.buildRequestFrame(), QByteArray::fromHex("07420002000003e800fc"));
    // For 252 records the request reserves 2 * 252 + 8 = 512 values.
    QCOMPARE(reader.currentRequest().values.size(), 2 * 252 + 8);
}

void TestVeltoRfDevice::logAnswersAreDecodedByTheirLayout_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QVector<int>>("values1");
    QTest::addColumn<QVector<int>>("values2");
    // After address and function: node 3, start id 0x64 = 100, record count 0x32 = 50, age 0x78 =
    // 120 and first record 0x8a = 138. The byte that follows in the rows is the number of records
    // in this portion.
    const QByteArray header = QByteArray::fromHex("074200030000006400000032000000780000008a");
    // The frame does not state the number of channels; it follows from the length. Beyond the 21
    // bytes up to the record count there are 12 for 3 records, so four for each record and two
    // channels. 0xff38 reads as -200.
    QTest::newRow("two channels, 3 records: 33 bytes")
        << header
            + QByteArray::fromHex("03"
                                  "0001ffff"
                                  "00020010"
                                  "ff380000")
        << true << 2 << QVector<int> {1, 2, -200} << QVector<int> {-1, 16, 0};
    QTest::newRow("one channel, 3 records: 27 bytes") << header
            + QByteArray::fromHex("03"
                                  "0001"
                                  "7fff"
                                  "8000") << true << 1 << QVector<int> {1, 32767, -32768}
                                                      << QVector<int>();
    QTest::newRow("no records") << header + QByteArray::fromHex("00") << true << 0 << QVector<int>()
                                << QVector<int>();
    // Ten data bytes fit neither 3 * 2 for one channel nor 3 * 4 for two, so the frame is refused.
    QTest::newRow("two channels, 3 records, 31 bytes") << header
            + QByteArray::fromHex("03"
                                  "0001ffff"
                                  "00020010"
                                  "ff38") << false << 0 << QVector<int>()
                                                       << QVector<int>();
    // Without the byte that counts the records the frame is too short, unlike the row above it
    // that says 0 records.
    QTest::newRow("header only") << header << false << 0 << QVector<int>() << QVector<int>();
}

void TestVeltoRfDevice::logAnswersAreDecodedByTheirLayout()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, accepted);
    QFETCH(int, channels);
    QFETCH(QVector<int>, values1);
    QFETCH(QVector<int>, values2);
    // ModbusDevice checks the same lengths before it hands the answer over.
    QCOMPARE(ModBusProtocol::answer42Address(QSharedPointer<QByteArray>::create(frame)) == 3,
             accepted);
    VeltoRfDevice::SLogPortion portion;
    QCOMPARE(VeltoRfDevice::decodeLogPortion(payload(frame), &portion), accepted);
    // The contents of a portion are compared only when it was accepted; after a refusal they carry
    // no meaning.
    if (!accepted)
        return;
    QCOMPARE(portion.node, 3);
    QCOMPARE(portion.logStartId, 100);
    QCOMPARE(portion.logCount, 50);
    QCOMPARE(portion.firstAge, 120u);
    QCOMPARE(portion.firstRecord, 138);
    QCOMPARE(portion.channels, channels);
    // The portion holds 16-bit values, so they are copied to int vectors to compare with the data
    // columns.
    QVector<int> read1(portion.values1.cbegin(), portion.values1.cend());
    QVector<int> read2(portion.values2.cbegin(), portion.values2.cend());
    QCOMPARE(read1, values1);
    QCOMPARE(read2, values2);

    // The counter answer, with values as ModbusDevice widens them from signed bytes.
    QVector<int> counter;
    // The signed widening is the point here: 0xfa arrives as -6, and the decoder has to cut each
    // value back to a byte to get 0xfa = 250.
    for (char c : QByteArray::fromHex("0003"
                                      "00012345"
                                      "000000fa"))
        counter.append(int(qint8(c)));
    VeltoRfDevice::SLogCounter decoded;
    QVERIFY(VeltoRfDevice::decodeLogCounter(counter, &decoded));
    QCOMPARE(decoded.node, 3);
    QCOMPARE(decoded.logStartId, 0x12345);
    QCOMPARE(decoded.logCount, 250);
}

void TestVeltoRfDevice::addLinks()
{
    QTest::addColumn<Link>("link");
    // The same cases run over both links; the row name tells which one failed.
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("rtu over tcp") << Link::RtuOverTcp;
}

void TestVeltoRfDevice::nodeTableAndALongLogPortionComeOverTheLine_data()
{
    addLinks();
}

void TestVeltoRfDevice::nodeTableAndALongLogPortionComeOverTheLine()
{
    QFETCH(Link, link);
    ModbusSimulator simulator(link);
    auto gatewaySim = std::make_shared<RfGatewaySimulator>(9);
    // The data of each node depends on its number, so a block stored at the wrong offset shows up
    // at node 8.
    for (int i = 0; i < 9; ++i) {
        gatewaySim->setSensorSerial(i, {quint16(0x0100 + i), 0x0302, 0x0504, 0x0706});
        gatewaySim->setThresholds(i, qint16(500 + i), qint16(-100 - i), 900, 100);
        gatewaySim->setNodeSerial(i, {0x12AB, 0, 0, 0, 0, quint16(i)});
    }
    QVector<qint16> temperatures;
    QVector<qint16> humidities;
    for (int k = 0; k < 300; ++k) {
        // Temperatures climb by 10 from -1500 and humidities equal their index, so a value tells
        // which record it came from: record 10 holds -1400 and record 261 holds 1110.
        temperatures.append(qint16(-1500 + 10 * k));
        humidities.append(qint16(k));
    }
    gatewaySim->setLog(8, 1000, temperatures, humidities, 30, 60);
    simulator.addDevice(gatewayAddress, gatewaySim);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));

    ScriptedGateway gateway;
    gateway.setAddress(gatewayAddress);
    // The limits appear twice because 9 nodes need two blocks, 7 and 2, while the node serials fit
    // in one. The log read starts ten records into the log.
    gateway.script = {{VeltoRfDevice::ReqGetSignatureCounter},
                      {VeltoRfDevice::ReqGetSerialNumberLimitsSens},
                      {VeltoRfDevice::ReqGetSerialNumberLimitsSens},
                      {VeltoRfDevice::ReqGetNodeSerial},
                      {VeltoRfDevice::ReqSetRfSetups},
                      {VeltoRfDevice::ReqResetDiscreteClrFixed},
                      {VeltoRfDevice::ReqGetNodeCounterLog, 8},
                      {VeltoRfDevice::ReqGetNodeLog, 8, 1010, 252}};
    gateway.setPendingRfChannelFromId(4);
    gateway.setPendingRfChannelToId(12);
    gateway.setPendingRfSpeed(2);
    gateway.commitPendingRfSettings();
    // The flag is raised by hand so that its fall after the run proves that the write was
    // confirmed over the line.
    gateway.setSetupsChanged();
    std::unique_ptr<IPollService> service = pollOver(simulator, link, &gateway);
    QVERIFY(service);
    QTRY_VERIFY_WITH_TIMEOUT(gateway.done(), waitMs);
    // Destroying the service ends the polling, so the lists read below no longer change.
    service.reset();

    // The message is the index of the first failed step in the script.
    QVERIFY2(!gateway.results.contains(false),
             qPrintable(QString::number(gateway.results.indexOf(false))));
    // Each text is function, start register and count. 16440 is 0x4038, the start of the second
    // block of limits, and 53248 is 0xD000.
    const QStringList reads {"3@0+4", "3@16384+56", "3@16440+16", "3@53248+54"};
    QCOMPARE(simulator.requestTexts().mid(0, 4), reads);
    QCOMPARE(gateway.getReadNodes().size(), 9);
    QCOMPARE(gateway.getReadNodes().at(8).sensorSerial, QStringLiteral("0801020304050607"));
    // Node 8 was given -100 - 8 = -108.
    QCOMPARE(gateway.getReadNodes().at(8).minRange1, qint16(-108));
    QCOMPARE(gateway.getReadNodes().at(8).nodeSerial,
             QStringLiteral("12AB.0000.0000.0000.0000.0008."));

    // The radio settings went out one register at a time and were confirmed; coil 0 got
    // the clear.
    QCOMPARE(gatewaySim->registerValue(0x3006), quint16(4));
    QCOMPARE(gatewaySim->registerValue(0x3007), quint16(12));
    QCOMPARE(gatewaySim->registerValue(0x3008), quint16(2));
    QVERIFY(!gateway.getSetupsChanged());
    // The clear takes its node from the cursor, which went back to 0 after the last block read.
    QCOMPARE(gatewaySim->coilValue(0), 0xFF00);

    // The log portion: 252 two-channel records, 1031 bytes on an RTU line.
    QCOMPARE(simulator.answers().last().size(), 1031);
    const ModbusDevice::SRequest portionRecord = gateway.finished.last();
    VeltoRfDevice::SLogPortion portion;
    QVERIFY(VeltoRfDevice::decodeLogPortion(portionRecord.values, &portion));
    QCOMPARE(portion.node, 8);
    QCOMPARE(portion.logStartId, 1000);
    QCOMPARE(portion.logCount, 300);
    QCOMPARE(portion.firstRecord, 1010);
    // The newest record is 30 old and each earlier one 60 more. Record 10 of 300 has 289 records
    // after it, so its age is 30 + 289 * 60 = 17370.
    QCOMPARE(portion.firstAge, quint32(30 + (300 - 1 - 10) * 60));
    QCOMPARE(portion.values1.size(), 252);
    QCOMPARE(portion.values1.first(), temperatures.at(10));
    // The last of 252 records starting at index 10 is 10 + 252 - 1 = 261.
    QCOMPARE(portion.values1.last(), temperatures.at(261));
    QCOMPARE(portion.values2.last(), humidities.at(261));
}

void TestVeltoRfDevice::cycleAndOperatorWritesComeOverTheLine_data()
{
    addLinks();
}

void TestVeltoRfDevice::cycleAndOperatorWritesComeOverTheLine()
{
    QFETCH(Link, link);
    // The clock stands still, so the timed full rescan cannot come due in the middle of the run
    // and the expected order of requests stays exact.
    HeldClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0), Qt::UTC));
    ModbusSimulator simulator(link);
    auto gatewaySim = std::make_shared<RfGatewaySimulator>(9);
    simulator.addDevice(gatewayAddress, gatewaySim);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));

    // Every node has a sensor of its own; node 2 measures temperature and humidity, node 5
    // temperature only. The intervals the nodes report are the ones written back.
    for (int i = 0; i < 9; ++i)
        gatewaySim->setSensorSerial(i, {0, 0, 0, quint16(0x0100 + i)});
    gatewaySim->setValues(2, 2150, 4530, 0x0231);
    gatewaySim->setValues(5, 2000, 0, 0x0A0C);
    // The two nodes get different intervals, 45 and 60 against 60 and 30, so the writes of 45 and
    // 30 checked below show whose value was sent.
    gatewaySim->setRfStatus(5, 45, 60, 300, -70, 3);
    gatewaySim->setRfStatus(2, 60, 30, 300, -70, 3);
    RecordingGateway gateway;
    gateway.setAddress(gatewayAddress);
    IChannel *temperature2 = nullptr;
    IChannel *humidity2 = nullptr;
    IChannel *temperature5 = nullptr;

    using S = VeltoRfDevice;
    // The signature and count are read twice because two equal counts in succession are required
    // before the tables are read.
    const QList<int> firstRead {S::ReqGetSignatureCounter,
                                S::ReqGetSignatureCounter,
                                S::ReqGetSerialNumberLimitsSens,
                                S::ReqGetSerialNumberLimitsSens,
                                S::ReqGetNodeSerial,
                                S::ReqGetProtocolVersion,
                                S::ReqGetAlarmModeDrive,
                                S::ReqGetValueTypeStatus,
                                S::ReqGetRfStatusSens,
                                S::ReqGetRfStatusSens};
    // Up to the writes each state sends one frame, so these texts run parallel to firstRead, entry
    // by entry.
    const QStringList firstReadTexts {"3@0+4",      "3@0+4",     "3@16384+56", "3@16440+16",
                                      "3@53248+54", "3@12292+5", "3@49152+9",  "3@4+27",
                                      "3@32768+56", "3@32824+16"};
    // The ten states without the two signature reads: one pass over all the tables.
    const QList<int> pass(firstRead.mid(2));
    // The log counter of each node, one request each.
    const QList<int> counters = QVector<int>(9, S::ReqGetNodeCounterLog).toList();
    // The first full read goes through the tables twice before the log counters are read.
    QList<int> expected = firstRead + pass + counters;
    // The logs are empty: state 14 has nothing to read and the cycle goes on at once.
    expected += {S::ReqGetValueTypeStatus, S::ReqGetRfStatusSens, S::ReqGetRfStatusSens};
    // 10 + 8 + 9 + 3 = 30 requests come before the changes, so they are injected just before the
    // first request of the second counter pass.
    const int changesAt = expected.size();
    // The pass under way is finished first: all nine counters are read before a pending write goes
    // out.
    expected += counters;
    // The operator's changes, made while the counter read is under way, go out first, in
    // their order whatever order they were made in. The interval writes restart at the
    // signature read, and the full read it starts runs to the log counters before the next
    // write goes out.
    expected += {S::ReqSetRfSetups, S::ReqSetNodeRfSetupsRfInterval, S::ReqGetSignatureCounter};
    // After an interval write one signature read is enough, since the count agrees with the one
    // already known, and the tables are read once instead of twice.
    expected += pass + counters;
    expected += {S::ReqSetNodeRfSetupsIntervalMeasure, S::ReqGetSignatureCounter};
    expected += pass + counters;
    expected += {S::ReqSetNodeRanges, S::ReqSetAlarmModeDrive, S::ReqResetDiscreteClrFixed,
                 S::ReqGetValueTypeStatus};
    gateway.limit = expected.size();
    gateway.injectAt = changesAt;
    gateway.inject = [&] {
        // The channels the first full read bound to the nodes.
        temperature2 = gateway.getNodes().at(2).channel1;
        humidity2 = gateway.getNodes().at(2).channel2;
        temperature5 = gateway.getNodes().at(5).channel1;
        // QVERIFY here leaves only the lambda. If a channel is missing, none of the changes is
        // made and the later comparisons fail too.
        QVERIFY(temperature2 && humidity2 && temperature5);
        QVERIFY(!gateway.getNodes().at(5).channel2);
        // The changes are made in exactly the reverse of the order in which they are expected on
        // the line, so an order of arrival could not pass for the fixed order.
        gateway.flagChannelSetupChanged(temperature5);
        humidity2->setRfSettingsNodeRelayModeChanged();
        temperature5->setRfSettingsNodeRangeChanged();
        humidity2->setRfSettingsNodeIntervalMeasureChanged();
        temperature5->setRfSettingsNodeIntervalChanged();
        gateway.setPendingRfChannelFromId(4);
        gateway.setPendingRfChannelToId(12);
        gateway.setPendingRfSpeed(2);
        gateway.commitPendingRfSettings();
        gateway.setSetupsChanged();
    };

    std::unique_ptr<IPollService> service = pollOver(simulator, link, &gateway);
    QVERIFY(service);
    // done() becomes true when the last request is built, which can be before the simulator has
    // received it; hence the second wait, on the simulator's own count. The three extra frames are
    // two for the radio settings and one for the thresholds.
    QTRY_VERIFY_WITH_TIMEOUT(gateway.done(), waitMs);
    // The radio settings go out one register each (three frames for the one state), node 5's
    // thresholds as two.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.requestTexts().size(), expected.size() + 3, waitMs);
    service.reset();

    QCOMPARE(gateway.states, expected);
    const QStringList texts = simulator.requestTexts();
    // The first ten frames are the first full read, and the eight after them repeat its tables.
    QCOMPARE(texts.mid(0, 10), firstReadTexts);
    QCOMPARE(texts.mid(10, 8), firstReadTexts.mid(2));
    // The nine log counter requests, too short for the simulator's text of a read.
    QCOMPARE(texts.mid(18, 9), QVector<QString>(9, QStringLiteral("short")).toList());
    QCOMPARE(texts.mid(27, 3), QStringList({"3@4+27", "3@32768+56", "3@32824+16"}));
    // The writes: radio settings one register each, the radio interval of node 5, the
    // measuring interval of node 2, the thresholds of node 5, node 2's alarm mode and node
    // 5's clear.
    const QStringList writes = texts.mid(changesAt + 9);
    const QStringList fullRead
        = firstReadTexts.mid(2) + QVector<QString>(9, QStringLiteral("short")).toList();
    QCOMPARE(writes.mid(0, 3), QStringList({"6@12294+4", "6@12295+12", "6@12296+2"}));
    // Register 0x8000 + 8 * 5 = 32808 is the radio interval of node 5, written back with the 45 it
    // had reported.
    QCOMPARE(writes.at(3), QStringLiteral("6@32808+45"));
    QCOMPARE(writes.at(4), QStringLiteral("3@0+4"));
    QCOMPARE(writes.mid(5, fullRead.size()), fullRead);
    const QStringList afterFirst = writes.mid(5 + fullRead.size());
    // Register 0x8000 + 8 * 2 + 1 = 32785 is the measuring interval of node 2, with its 30.
    QCOMPARE(afterFirst.at(0), QStringLiteral("6@32785+30"));
    QCOMPARE(afterFirst.at(1), QStringLiteral("3@0+4"));
    QCOMPARE(afterFirst.mid(2, fullRead.size()), fullRead);
    const QStringList rest = afterFirst.mid(2 + fullRead.size());
    // Node 5 has channel 1 only: its lower and upper threshold of channel 1.
    QCOMPARE(rest.at(0), QStringLiteral("6@16404+0"));
    QVERIFY(rest.at(1).startsWith(QStringLiteral("6@16405+")));
    // 0xC000 + 2 = 49154 is the alarm mode word of node 2.
    QCOMPARE(rest.at(2), QStringLiteral("6@49154+0"));
    // Function 5 on coil 5 with 65280, which is 0xFF00: the clear of node 5.
    QCOMPARE(rest.at(3), QStringLiteral("5@5+65280"));
    // With no change left the cycle carries on with the values of all nodes.
    QCOMPARE(rest.at(4), QStringLiteral("3@4+27"));
    QVERIFY(!gateway.getSetupsChanged());
    QVERIFY(!temperature5->getRfSettingsNodeIntervalChanged());
    QVERIFY(!humidity2->getRfSettingsNodeIntervalMeasureChanged());
    QVERIFY(!temperature5->getRfSettingsNodeRangeChanged());
    QVERIFY(!humidity2->getRfSettingsNodeRelayModeChanged());
    QVERIFY(!gateway.getNodes().at(5).clearFixedPending);
}

void TestVeltoRfDevice::nodeCountMustAgreeTwice()
{
    VeltoRfDevice gateway;
    // 5 and 6 disagree, so the gateway stays at the signature read; the second 6 confirms the
    // first one and lets it go on.
    for (int nodes : {5, 6, 6})
        answerNext(gateway, nodes);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetSerialNumberLimitsSens));
    QCOMPARE(gateway.getNodeCount(), 6);

    // More than the gateway can hold never leaves the signature read.
    VeltoRfDevice crowded;
    for (int k = 0; k < 6; ++k)
        answerNext(crowded, 101);
    // Each of these answers is refused, so repeating the same count does not confirm it.
    QCOMPARE(crowded.getRequestState(), int(VeltoRfDevice::ReqGetSignatureCounter));
}

void TestVeltoRfDevice::fullReadsAreTimedAndCanBeAskedFor()
{
    HeldClock clock(QDateTime(QDate(2026, 5, 4), QTime(8, 0), Qt::UTC));
    VeltoRfDevice gateway;
    gateway.setFullRescanTime(600);
    // Answers requests until the wanted state comes up and gives up after 40, so a cycle that
    // misses the state fails instead of hanging. If the state is already reached, nothing is sent.
    const auto runTo = [&](int state) {
        for (int k = 0; k < 40 && gateway.getRequestState() != state; ++k)
            answerNext(gateway, 15);
        return gateway.getRequestState() == state;
    };
    // 15 nodes: three blocks of limits and radio status, two of node serials.
    QList<int> firstRead;
    for (int k = 0; k < 30 && gateway.getRequestState() != VeltoRfDevice::ReqGetNodeCounterLog;
         ++k) {
        firstRead.append(answerNext(gateway, 15));
    }
    // 4 is the limits in blocks of 7, 7 and 1, 7 the node serials in blocks of 10 and 5, then
    // versions, alarm modes and values, and 6 the radio status in three blocks again.
    const QList<int> pass {4, 4, 4, 7, 7, 3, 5, 2, 6, 6, 6};
    QCOMPARE(firstRead, QList<int>({1, 1}) + pass + pass);

    // The counter pass reads each node once.
    const auto counterPass = [&] {
        int reads = 0;
        // The bound of 100 ends the loop if the gateway stays in this state; the comparison with
        // 15 then fails.
        while (reads < 100 && gateway.getRequestState() == VeltoRfDevice::ReqGetNodeCounterLog) {
            answerNext(gateway, 15);
            ++reads;
        }
        return reads;
    };
    // Before the rescan time the counter pass leads to the regular cycle ...
    QCOMPARE(counterPass(), 15);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetNodeLog));
    QVERIFY(runTo(VeltoRfDevice::ReqGetNodeCounterLog));
    // ... after it to a full read, without a second pass.
    clock.advanceMs(601 * 1000);
    QCOMPARE(counterPass(), 15);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetSignatureCounter));
    QVERIFY(runTo(VeltoRfDevice::ReqGetSerialNumberLimitsSens));
    QVERIFY(runTo(VeltoRfDevice::ReqGetRfStatusSens));
    QVERIFY(runTo(VeltoRfDevice::ReqGetNodeCounterLog));
    counterPass();
    // The full read started the waiting time anew, so this counter pass leads to the logs again
    // although the clock was not moved back.
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetNodeLog));

    // The refresh button makes the next step after the counter pass a full read.
    QVERIFY(runTo(VeltoRfDevice::ReqGetNodeCounterLog));
    // Asked for while the counters are being read. The pass still runs to its end, and the request
    // takes effect at the step after it.
    gateway.requestFullUpdate();
    counterPass();
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetSignatureCounter));
}

void TestVeltoRfDevice::failuresInARowStartOverAtTheSignature()
{
    VeltoRfDevice gateway;
    gateway.setRepeatePackCount(3);
    // Two signature reads and three blocks of limits for 15 nodes leave the gateway at the node
    // serials.
    for (int k = 0; k < 5; ++k)
        answerNext(gateway, 15);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetNodeSerial));
    for (int k = 1; k <= 3; ++k) {
        ModbusDevice::SRequest givenUp = gateway.buildNextRequest();
        // A failed block is asked for again from the same register.
        QCOMPARE(givenUp.start, 0xD000);
        // done is still unset, so the emptied record counts as given up.
        givenUp.values.clear();
        gateway.parseAnswerData(givenUp);
        // The counter runs 1, 2 and then 0: the third failure reaches the limit of 3, sends the
        // gateway back to the signature and clears the count.
        QCOMPARE(gateway.getFailureCount(), k % 3);
        QCOMPARE(
            gateway.getRequestState(),
            int(k < 3 ? VeltoRfDevice::ReqGetNodeSerial : VeltoRfDevice::ReqGetSignatureCounter));
    }
    QCOMPARE(gateway.getNodeCursor(), 0);
    // The node count still agrees, so the full read starts at once.
    answerNext(gateway, 15);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqGetSerialNumberLimitsSens));
}

void TestVeltoRfDevice::aWriteChosenBeforeTheFirstRequestIsRefusedOnce()
{
    VeltoRfDevice gateway;
    gateway.setSetupsChanged();
    ModbusDevice::SRequest first = gateway.buildNextRequest();
    // The first request on the line is the signature read, although the pending change has already
    // moved the state to the radio settings write.
    QCOMPARE(first.start, 0);
    QCOMPARE(first.values.size(), 4);
    QCOMPARE(gateway.getRequestState(), int(VeltoRfDevice::ReqSetRfSetups));
    // A correct signature answer, but the state has it judged as the echo of the radio settings.
    // It is refused and counted as one failure.
    ModbusDevice::SRequest signature = answered(first, {0x4752, 3, 0, 0});
    gateway.parseAnswerData(signature);
    QCOMPARE(gateway.getFailureCount(), 1);
    // The flag is still set, so the next request is the real write, to the first of the three
    // radio registers.
    const ModbusDevice::SRequest write = gateway.buildNextRequest();
    QCOMPARE(write.kind, 3);
    QCOMPARE(write.start, 0x3006);
}

void TestVeltoRfDevice::editHoldKeepsTheReadTableUntilTheAlarmModeRead()
{
    VeltoRfDevice gateway;
    // Stops just before the values of the first pass are asked for, which is the step whose answer
    // would fill getNodes().
    for (int k = 0; k < 30 && gateway.getRequestState() != VeltoRfDevice::ReqGetValueTypeStatus;
         ++k)
        answerNext(gateway, 3);
    // The operator edits while the first pass reaches the values: its table is not taken.
    gateway.setSetupEditHold(true);
    answerNext(gateway, 3);
    // The read table is filled by now, but under the hold it is not handed on to getNodes().
    QVERIFY(gateway.getNodes().isEmpty());
    QVERIFY(gateway.getSetupEditHold());
    // The alarm-mode read of the second pass ends the hold, and that pass takes the table.
    for (int k = 0; k < 30 && gateway.getRequestState() != VeltoRfDevice::ReqGetNodeCounterLog; ++k)
        answerNext(gateway, 3);
    QVERIFY(!gateway.getSetupEditHold());
    // The second pass reads the values after the alarm modes, so the hold is gone in time for its
    // table to be taken.
    QCOMPARE(gateway.getNodes().size(), 3);
}

VELTONIMAR_TEST_MAIN(TestVeltoRfDevice)
#include "tst_veltorfdevice.moc"
