/*
 * Drives a Modbus device without a line: records are queued, buildRequestFrame gives the next
 * request, and parseAnswer gets bytes the test made up, an empty array standing for a time-out. A
 * record lands in the device's finished list once its last frame is answered or its repeats run
 * out, and the tests then look at that list. Other tests attach devices to connections by id and
 * check address clashes, the info text and the trace log. The connections live in the fixture
 * until cleanup, after the test's local devices are gone.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "heldclock.h"
#include "journalspy.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "polling/modbusprotocol.h"
#include "testdevice.h"
#include "testfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using SRequest = ModbusDevice::SRequest;

QSharedPointer<QByteArray> frame(const QByteArray &bytes)
{
    // The shared pointer owns an array of its own, so the caller may pass a temporary such as the
    // result of fromHex.
    return QSharedPointer<QByteArray>::create(bytes);
}

QSharedPointer<QByteArray> timeout()
{
    // The pointer is valid and the array in it is empty. That emptiness is what the device takes
    // as no answer, the same as frame(QByteArray()) in the repeat test.
    return QSharedPointer<QByteArray>::create();
}

int word(const QByteArray &bytes, int at)
{
    // The high byte comes first. Without quint8 a byte of 0x80 or more would be negative where
    // char is signed and spoil the result; 0x01 0xF4 gives 500. The caller must see to it that at
    // + 1 is inside the array.
    return (quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1));
}

// Keeps the low 16 bits, high byte first: 9 becomes 00 09 and 0x4751 becomes 47 51. Anything above
// 0xFFFF loses its upper part.
void appendWord(QByteArray &bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

// What the slave holds: register 100 carries the signature 0x4476, every other register its
// own number.
int registerValue(int reg)
{
    // The signed read of the chunk test starts at register 100, so the first word of its answer is
    // this signature and the device accepts it.
    return reg == 100 ? 0x4476 : reg;
}

// The good answer of a slave to a read (0x03) or write (0x10, 0x06, 0x05) request.
QByteArray goodAnswer(const QByteArray &request)
{
    // Address and function code are echoed; an answer with another address would be ignored by the
    // device.
    QByteArray answer = request.left(2);
    const int start = word(request, 2);
    switch (quint8(request.at(1))) {
    case 0x03: {
        // The count byte holds bytes, not registers: 62 registers give 124. One byte is enough up
        // to 127 registers, more than any chunk expected here.
        const int count = word(request, 4);
        answer.append(char(count * 2));
        for (int i = 0; i < count; ++i)
            appendWord(answer, registerValue(start + i));
        return answer;
    }
    // A write is confirmed by the first six bytes of its request: address, function, register, and
    // count or value. The byte count and data that follow in a 0x10 frame are left out.
    default:
        return request.left(6);
    }
}

// "03@300x62": function, first register and register count (or value) of a request frame.
QString describe(const QByteArray &request)
{
    // The function is printed as two hex digits but register and count as decimals, so a 0x10
    // write of 62 registers at 1000 reads "10@1000x62". The frame needs at least six bytes.
    return QStringLiteral("%1@%2x%3")
        .arg(quint8(request.at(1)), 2, 16, QLatin1Char('0'))
        .arg(word(request, 2))
        .arg(word(request, 4));
}

// The values 1 to count give the record its length; the chunk test checks how many of them come
// back, not what they are.
SRequest writeRecord(int kind, int start, int count)
{
    QVector<int> values;
    for (int i = 0; i < count; ++i)
        values.append(i + 1);
    return QueuedRequestDevice::record(kind, start, values);
}

} // namespace

// The test tables have columns of QList<SRequest>, and Qt can register such a list once its
// element type is declared. The macro specialises a Qt template, so it has to stay outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ModbusDevice::SRequest)

class TstModbusDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // no connection is left over for the next row.
    void cleanup();

    // Qt Test pairs the functions by name: the one ending in _data fills the table, then its
    // partner runs once per row.
    void recordsAreCutIntoChunksThatDifferFromTheLastCount_data();
    void recordsAreCutIntoChunksThatDifferFromTheLastCount();
    void framesFollowTheModbusLayout();
    void failedFrameIsRepeatedUntilTheRepeatsAreUsedUp_data();
    void failedFrameIsRepeatedUntilTheRepeatsAreUsedUp();
    void answerOfAnotherAddressIsIgnoredWithoutARepeat();
    void singleWritesSendOneFramePerValueCheckedOnTheEchoedAddress();
    void blockReadNeedsTwelveBytes_data();
    void blockReadNeedsTwelveBytes();
    void exchangeAnswerSizeFollowsItsCountByte_data();
    void exchangeAnswerSizeFollowsItsCountByte();
    void signatureIsCheckedAndAnotherFamilyIsNamed_data();
    void signatureIsCheckedAndAnotherFamilyIsNamed();
    void otherFamilyIsSaidOncePerChangeOfThatState();
    void lostDeviceIsAskedOncePerPeriodInSeconds();
    void timeOutAfterTheConnectionGaveUpGivesNothingUpAgain();
    void recordWithoutValuesCompletesWithoutAFrame_data();
    void recordWithoutValuesCompletesWithoutAFrame();
    void addressIsUniqueOnItsConnection();
    void connectionIdAttachesOnlyWithoutAnAddressClash();
    void unknownConnectionIdDetaches();
    void infoNamesTheDeviceAndItsConnection();
    void traceLinesGoToThePollLogWhileTheConnectionTraces();

private:
    // Answers every frame the device builds with the slave's good answer; the frames sent.
    QStringList runGood(QueuedRequestDevice &device);
    // Makes a connection that devices can find by its id. The fixture keeps ownership, so the
    // returned pointer is good until cleanup.
    IPollService *connection(int id, const QString &caption = QString());

    // Holds the connections of the running test; without it they would be destroyed as soon as
    // connection() returned.
    QList<std::shared_ptr<IPollService>> services;
    QTemporaryDir dir;
};

void TstModbusDevice::initTestCase()
{
    QVERIFY(dir.isValid());
    // The assignment goes through a returned reference and redirects later users of the program
    // directory to the temporary one. It has to come before the first log is opened.
    programDirPath() = dir.path();
    setDebugLogDbNameOverride(QStringLiteral("modbusdevice"));
}

void TstModbusDevice::cleanupTestCase()
{
    // The logs are closed while the temporary directory still exists. It is removed with the
    // fixture, and on Windows a file still open would keep it from being deleted.
    closeDebugLogs();
    setDebugLogDbNameOverride(QString(), false);
}

void TstModbusDevice::cleanup()
{
    // Each connection leaves the type list before the fixture lets go of it, so a later lookup by
    // id does not come upon one from an earlier test.
    for (const auto &service : qAsConst(services))
        service->removeFromTypeList();
    services.clear();
}

IPollService *TstModbusDevice::connection(int id, const QString &caption)
{
    auto service = std::make_shared<IPollService>();
    service->setId(id);
    if (!caption.isEmpty())
        service->setNameConnection(caption);
    // Id and caption are set before the connection is listed, so whoever finds it in the list sees
    // it complete.
    service->addToTypeList();
    services.append(service);
    return service.get();
}

QStringList TstModbusDevice::runGood(QueuedRequestDevice &device)
{
    QStringList sent;
    // An empty frame means that the device has nothing more to send, which ends the loop. Building
    // and parsing must alternate, as the device works out its next frame from the last answer.
    for (QByteArray request = device.buildRequestFrame(); !request.isEmpty();
         request = device.buildRequestFrame()) {
        sent.append(describe(request));
        // A refused answer leaves an extra entry in the list, so the comparison with the expected
        // frames fails and shows where it happened.
        if (!device.parseAnswer(frame(goodAnswer(request))))
            sent.append(QStringLiteral("refused"));
        // Stops a device that keeps repeating itself; the longest list expected here has four
        // entries.
        if (sent.size() > 50)
            break;
    }
    return sent;
}

void TstModbusDevice::recordsAreCutIntoChunksThatDifferFromTheLastCount_data()
{
    QTest::addColumn<QList<SRequest>>("records");
    QTest::addColumn<QStringList>("frames");

    // A chunk takes up to 62 registers, so 100 splits into 62 and 38. The next record also wants
    // 38, the count just asked, and is cut to 37, which leaves a frame for 1.
    QTest::newRow("100 then 38") << QList<SRequest> {SRequest(300, 100), SRequest(500, 38)}
                                 << QStringList {"03@300x62", "03@362x38", "03@500x37", "03@537x1"};
    // After a chunk of 62 the next may not be 62 again, so it takes 61, and 27 remain: 62 + 61 +
    // 27 = 150. The starts follow as 0, 62 and 123.
    QTest::newRow("150") << QList<SRequest> {SRequest(0, 150)}
                         << QStringList {"03@0x62", "03@62x61", "03@123x27"};
    // The second record carries an expected signature and is not shortened, although its count of
    // 12 equals the one before.
    QTest::newRow("signed read keeps its first chunk")
        << QList<SRequest> {SRequest(100, 12), SRequest(100, 12, 0x4476)}
        << QStringList {"03@100x12", "03@100x12"};
    // A count of 1 cannot be made smaller, so two equal counts in a row are allowed here.
    QTest::newRow("two single reads")
        << QList<SRequest> {SRequest(7, 1), SRequest(9, 1)} << QStringList {"03@7x1", "03@9x1"};
    // Writes are not varied: two chunks of 62 follow each other, and 6 registers remain.
    QTest::newRow("write 130") << QList<SRequest> {writeRecord(2, 1000, 130)}
                               << QStringList {"10@1000x62", "10@1062x62", "10@1124x6"};
}

void TstModbusDevice::recordsAreCutIntoChunksThatDifferFromTheLastCount()
{
    QFETCH(QList<SRequest>, records);
    QFETCH(QStringList, frames);
    QueuedRequestDevice device(0, 5);
    for (const SRequest &record : qAsConst(records))
        device.queue(record);

    QCOMPARE(runGood(device), frames);

    // Chunks are joined again: the four frames of the first row must end as two finished records,
    // in the order they were queued.
    QCOMPARE(device.finished.size(), records.size());
    for (int r = 0; r < records.size(); ++r) {
        const SRequest &done = device.finished.at(r);
        QVERIFY(done.done);
        QCOMPARE(done.kind, records.at(r).kind);
        QCOMPARE(done.values.size(), records.at(r).values.size());
        // Reads have kind 1. Values written were made up by writeRecord and do not match the
        // slave's registers, so for writes the size is the whole check.
        if (done.kind != 1)
            continue;
        // This also covers the chunk borders: in the row of 150, value 62 is the first one of the
        // second frame and must still be that of register 62.
        for (int i = 0; i < done.values.size(); ++i)
            QCOMPARE(done.values.at(i), registerValue(done.start + i));
    }
    // An idle device shows kind 0 and no repeats, which tells it apart from one that still waits
    // for an answer.
    QCOMPARE(device.currentRequest().kind, 0);
    QCOMPARE(device.repeatsLeft(), 0);
}

void TstModbusDevice::framesFollowTheModbusLayout()
{
    // One byte is sent for the address, so 0x105 goes out as 05.
    QueuedRequestDevice device(0, 0x105);
    // Written values are cut to 16 bits: 0x12345 goes out as 2345 and -1 as ffff. Before them
    // stand the register 1234, the count 0002 and the byte count 04.
    device.queue(QueuedRequestDevice::record(2, 0x1234, {0x12345, -1}));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("051012340002042345ffff"));
    QVERIFY(device.parseAnswer(frame(QByteArray::fromHex("051012340002"))));

    // Kind 4 becomes function 05, with the value in the place where a 0x10 frame has its count.
    device.queue(QueuedRequestDevice::record(4, 3, {0xFF00}));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("05050003ff00"));
    QVERIFY(device.parseAnswer(frame(QByteArray::fromHex("05050003ff00"))));

    // Kind 65 is sent as its own number, 0x41, followed by the start word alone.
    device.queue(QueuedRequestDevice::record(65, 0x0102));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("05410102"));
    // This request got no answer and would otherwise still be under way, so the next record could
    // not have its frame built.
    device.abortRequest();

    // Kind 66, sent as 0x42, writes its two values in different widths: four bytes for the first,
    // and the low two bytes of the second, so 0x10203 leaves 0203.
    device.queue(QueuedRequestDevice::record(66, 7, {int(0x89ABCDEF), 0x10203}));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("0542000789abcdef0203"));
}

void TstModbusDevice::failedFrameIsRepeatedUntilTheRepeatsAreUsedUp_data()
{
    QTest::addColumn<int>("repeatCount");
    QTest::addColumn<QByteArray>("badAnswer");
    QTest::addColumn<int>("framesSent");
    QTest::addColumn<bool>("answerResult");

    // In an exception answer the function code has its top bit set, so a read, 0x03, comes back as
    // 0x83 with one code byte after it.
    const QByteArray exception = QByteArray::fromHex("058302");
    // Well formed in itself, but its count byte says 2 where four registers were asked for, which
    // takes 8.
    const QByteArray wrongCount = QByteArray::fromHex("050302000a");
    // The repeat count is the total of frames sent, the first one included, and 0 still sends one.
    // A time-out gives true from parseAnswer and a bad answer false, yet both use up a frame.
    QTest::newRow("time-outs, 5") << 5 << QByteArray() << 5 << true;
    QTest::newRow("time-outs, 0") << 0 << QByteArray() << 1 << true;
    QTest::newRow("exception 0x83, 5") << 5 << exception << 5 << false;
    QTest::newRow("exception 0x83, 0") << 0 << exception << 1 << false;
    QTest::newRow("wrong register count, 3") << 3 << wrongCount << 3 << false;
}

void TstModbusDevice::failedFrameIsRepeatedUntilTheRepeatsAreUsedUp()
{
    QFETCH(int, repeatCount);
    QFETCH(QByteArray, badAnswer);
    QFETCH(int, framesSent);
    QFETCH(bool, answerResult);
    QueuedRequestDevice device(0, 5);
    QVERIFY(device.setRepeatePackCount(repeatCount) != 0);
    device.queue(SRequest(10, 4));

    QList<QByteArray> sent;
    // The limit of 20 keeps the test from hanging if the device does not give up; the size check
    // after the loop then fails.
    for (QByteArray request = device.buildRequestFrame(); !request.isEmpty() && sent.size() < 20;
         request = device.buildRequestFrame()) {
        sent.append(request);
        QCOMPARE(device.parseAnswer(frame(badAnswer)), answerResult);
    }

    QCOMPARE(sent.size(), framesSent);
    for (const QByteArray &request : qAsConst(sent))
        QCOMPARE(request, QByteArray::fromHex("0503000a0004"));
    // Giving up still reports the record, once, so its sender learns of the failure. It arrives as
    // a blank record: not done, kind 0 and without values.
    QCOMPARE(device.finished.size(), 1);
    QVERIFY(!device.finished.first().done);
    QCOMPARE(device.finished.first().kind, 0);
    QVERIFY(device.finished.first().values.isEmpty());
}

void TstModbusDevice::answerOfAnotherAddressIsIgnoredWithoutARepeat()
{
    QueuedRequestDevice device(0, 5);
    device.queue(SRequest(0, 2));
    const QByteArray request = device.buildRequestFrame();
    // The device starts with five repeats, and building the frame takes none of them; a failed
    // answer does.
    QCOMPARE(device.repeatsLeft(), 5);

    QSignalSpy ended(&device, &ModbusDevice::sigEndParseAnswerPack);
    // The answer comes from address 7 while 5 was asked. It goes in through the slot, because the
    // result is then visible in the signal that ends the parsing.
    device.sltParseAnswerPack(frame(QByteArray::fromHex("07030400010002")));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(device.repeatsLeft(), 5);
    // The request is still open, so building again gives the same bytes rather than the next
    // record.
    QCOMPARE(device.buildRequestFrame(), request);
    QVERIFY(device.finished.isEmpty());

    // The stray answer did no harm: the right one still completes the request. Register values are
    // read as signed 16-bit numbers, so fffe becomes -2.
    QVERIFY(device.parseAnswer(frame(QByteArray::fromHex("0503040001fffe"))));
    QCOMPARE(device.finished.size(), 1);
    QCOMPARE(device.finished.first().values, QVector<int>({1, -2}));
}

void TstModbusDevice::singleWritesSendOneFramePerValueCheckedOnTheEchoedAddress()
{
    QueuedRequestDevice device(0, 5);
    // Kind 3 sends function 06 with one value per frame, and the register moves on by one each
    // time: 40, 41, 42.
    device.queue(QueuedRequestDevice::record(3, 40, {11, 12, 13}));

    QStringList sent;
    for (int i = 0; i < 3; ++i) {
        const QByteArray request = device.buildRequestFrame();
        sent.append(describe(request));
        // A wrong echoed address costs a repeat; the echoed value is not looked at.
        QVERIFY(!device.parseAnswer(frame(QByteArray::fromHex("05060063000b"))));
        QCOMPARE(device.buildRequestFrame(), request);
        // The echo keeps address, function and register but carries 0 as its value, and the device
        // must accept it all the same.
        QByteArray echo = request.left(4);
        appendWord(echo, 0);
        QVERIFY(device.parseAnswer(frame(echo)));
    }

    QCOMPARE(sent, QStringList({"06@40x11", "06@41x12", "06@42x13"}));
    QCOMPARE(device.finished.size(), 1);
    QVERIFY(device.finished.first().done);
    QVERIFY(device.buildRequestFrame().isEmpty());
}

void TstModbusDevice::blockReadNeedsTwelveBytes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("complete");

    // The answer is the four request bytes and eight of data. The ten values begin at the third
    // byte, so the block number 0102 comes first, as 1 and 2.
    QTest::newRow("12 bytes") << QByteArray::fromHex("05410102ff7f80000102030a") << true;
    QTest::newRow("11 bytes") << QByteArray::fromHex("05410102ff7f8000010203") << false;
    QTest::newRow("13 bytes") << QByteArray::fromHex("05410102ff7f80000102030a0b") << false;
    // The length is right, but the echoed block is 0103 and not the 0102 asked for, so the answer
    // is refused.
    QTest::newRow("other block") << QByteArray::fromHex("05410103ff7f80000102030a") << false;
}

void TstModbusDevice::blockReadNeedsTwelveBytes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, complete);
    QueuedRequestDevice device(0, 5);
    device.queue(QueuedRequestDevice::record(65, 0x0102));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("05410102"));

    QCOMPARE(device.parseAnswer(frame(answer)), complete);

    QCOMPARE(device.finished.size(), complete ? 1 : 0);
    if (complete) {
        // Each byte becomes one signed value: ff gives -1, 7f gives 127 and 80 gives -128.
        QVERIFY(device.finished.first().done);
        QCOMPARE(device.finished.first().values,
                 QVector<int>({1, 2, -1, 127, -128, 0, 1, 2, 3, 10}));
    } else {
        // A refused answer costs one of the five repeats, unlike an answer from another address.
        QCOMPARE(device.repeatsLeft(), 4);
    }
}

void TstModbusDevice::exchangeAnswerSizeFollowsItsCountByte_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("countByte");
    QTest::addColumn<bool>("complete");

    // With n = 3 the sizes allowed are 2 * 3 + 21 = 27 and 4 * 3 + 21 = 33. With n = 0 both give
    // 21, and 29 fits neither.
    QTest::newRow("2n + 21") << 27 << 3 << true;
    QTest::newRow("4n + 21") << 33 << 3 << true;
    QTest::newRow("no entries") << 21 << 0 << true;
    QTest::newRow("neither") << 29 << 3 << false;
    // The count byte is the 21st, so an answer of 20 bytes ends before it and has to be refused
    // without reading it.
    QTest::newRow("20 bytes") << 20 << 0 << false;
}

void TstModbusDevice::exchangeAnswerSizeFollowsItsCountByte()
{
    QFETCH(int, size);
    QFETCH(int, countByte);
    QFETCH(bool, complete);
    QueuedRequestDevice device(0, 5);
    device.queue(QueuedRequestDevice::record(66, 7, {1, 2}));
    QVERIFY(!device.buildRequestFrame().isEmpty());
    QByteArray answer = QByteArray::fromHex("05420007");
    // The filler bytes are 0xF0 and above, so a device that read them as signed would give
    // negative values and fail the comparison below.
    for (int i = answer.size(); i < size; ++i)
        answer.append(char(i == 20 ? countByte : 0xF0 + (i % 16)));

    QCOMPARE(device.parseAnswer(frame(answer)), complete);

    QCOMPARE(device.finished.size(), complete ? 1 : 0);
    if (!complete)
        return;
    const QVector<int> values = device.finished.first().values;
    // Address and function are dropped and every other byte is a value, so 27 bytes give 25. They
    // are unsigned here, unlike those of the block read.
    QCOMPARE(values.size(), size - 2);
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(values.at(i), int(quint8(answer.at(i + 2))));
}

void TstModbusDevice::signatureIsCheckedAndAnotherFamilyIsNamed_data()
{
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("warning");

    const QString notWired = QStringLiteral(
        "Прибор с адресом 5 не является 'Вельтонимар'\n Данный прибор является прибором "
        "'Вельтонимар-RF или Вельтонимар-М'\n");
    const QString notRadio = QStringLiteral(
        "Прибор с адресом 5 не является 'Вельтонимар RF или Вельтонимар-М'\n Данный прибор "
        "является прибором 'Вельтонимар'\n");
    QTest::newRow("its own") << 0x4751 << 0x4751 << true << QString();
    // The check is wider than equality: a record that expects 0x4476 also accepts 0x4753. The
    // reverse does not follow, as 0x4753 refuses 0x4751 further down.
    QTest::newRow("any family") << 0x4476 << 0x4753 << true << QString();
    QTest::newRow("radio for wired") << 0x4751 << 0x4752 << false << notWired;
    QTest::newRow("wired for radio") << 0x4752 << 0x4751 << false << notRadio;
    QTest::newRow("wired for any") << 0x4753 << 0x4751 << false << notRadio;
    // Refused without a text: the family warning is not given for each signature that fails to
    // match.
    QTest::newRow("wired for light") << 0x4476 << 0x4751 << false << QString();
    // The expected value is compared by its low 16 bits, so -2 and the word FFFE are equal.
    QTest::newRow("negative") << -2 << 0xFFFE << true << QString();
}

void TstModbusDevice::signatureIsCheckedAndAnotherFamilyIsNamed()
{
    QFETCH(int, expected);
    QFETCH(int, found);
    QFETCH(bool, accepted);
    QFETCH(QString, warning);
    QueuedRequestDevice device(0, 5);
    device.queue(SRequest(0, 2, expected));
    QCOMPARE(device.buildRequestFrame(), QByteArray::fromHex("050300000002"));
    QByteArray answer = QByteArray::fromHex("050304");
    // The signature is the first register of the read. The 9 after it fills up the second
    // register, so the count byte 04 holds true.
    appendWord(answer, found);
    appendWord(answer, 9);
    JournalSpy journal;

    QCOMPARE(device.parseAnswer(frame(answer)), accepted);

    QCOMPARE(device.finished.size(), accepted ? 1 : 0);
    QCOMPARE(device.familyWarning(), warning);
    // The journal line names the address as an argument; its text is the warning's.
    const QList<QJsonObject> lines = journal.argsOf(QStringLiteral("Прибор с адресом"));
    QCOMPARE(lines.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(lines.first().value(QStringLiteral("Address")).toInt(), 5);
        // The journal keeps the address apart from its text, so the placeholder is filled in
        // before comparing. The warning ends in a newline that the journal text lacks, hence the
        // trimming.
        QCOMPARE(
            journal.texts().first().replace(QStringLiteral("%{Address}%"), QStringLiteral("5")),
            warning.trimmed());
        QCOMPARE(journal.spy.first().at(4).toString(), QStringLiteral("warning"));
    }
}

void TstModbusDevice::otherFamilyIsSaidOncePerChangeOfThatState()
{
    QueuedRequestDevice device(0, 5);
    JournalSpy journal;
    QSignalSpy changes(&device, &IDBParamContainer::changed);
    // An instrument at a gateway's address: every read of the gateway's header finds the
    // instrument's signature, request after request.
    const auto signedRead = [&](int found) {
        device.queue(SRequest(0, 2, 0x4752));
        device.buildRequestFrame();
        QByteArray answer = QByteArray::fromHex("050304");
        appendWord(answer, found);
        appendWord(answer, 9);
        const bool accepted = device.parseAnswer(frame(answer));
        // A refused read would still be waiting with repeats left. Dropping it makes the next call
        // start with a new record instead of a repeat.
        device.abortRequest();
        return accepted;
    };
    for (int i = 0; i < 20; ++i)
        QVERIFY(!signedRead(0x4751));
    QCOMPARE(journal.argsOf(QStringLiteral("Прибор с адресом")).size(), 1);
    QVERIFY(device.familyWarning().startsWith(QStringLiteral("Прибор с адресом 5 не является")));
    // The comparison is retried while events are processed, so the signal may also arrive after
    // parseAnswer has returned. Twenty refusals must still give one change.
    QTRY_COMPARE(changes.count(), 1);

    // The right device answers: the warning goes, without a journal line of its own.
    QVERIFY(signedRead(0x4752));
    QCOMPARE(device.familyWarning(), QString());
    QCOMPARE(journal.argsOf(QStringLiteral("Прибор с адресом")).size(), 1);
    QTRY_COMPARE(changes.count(), 2);

    // The wrong one again: said again, once.
    QVERIFY(!signedRead(0x4751));
    QVERIFY(!signedRead(0x4751));
    QCOMPARE(journal.argsOf(QStringLiteral("Прибор с адресом")).size(), 2);

    // Another address is another instrument: nothing is said of it yet.
    QVERIFY(device.setAddress(6));
    // The warning belongs to the address it was found at, so moving from 5 to 6 clears it.
    QCOMPARE(device.familyWarning(), QString());
}

void TstModbusDevice::lostDeviceIsAskedOncePerPeriodInSeconds()
{
    // The test moves this clock by hand, so minutes pass without waiting and the limit can be
    // checked to the millisecond.
    HeldClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    QueuedRequestDevice device(0, 5);
    // With no repeats one time-out ends a request, so each frame below belongs to a new record.
    device.setRepeatePackCount(0);
    QCOMPARE(device.getLostRequestPeriod(), 10);
    for (int i = 0; i < 3; ++i)
        device.queue(SRequest(0, 1));

    // Within the lost time every request goes out at once.
    QVERIFY(!device.buildRequestFrame().isEmpty());
    QVERIFY(device.parseAnswer(timeout()));
    QVERIFY(!device.isLostTimeout());

    // After 301 seconds without an answer the device counts as lost. The next request still goes
    // out, and from then on they are spaced.
    clock.advanceMs(301 * 1000);
    QVERIFY(device.isLostTimeout());
    QVERIFY(!device.buildRequestFrame().isEmpty());
    QVERIFY(device.parseAnswer(timeout()));
    // The period of 10 is in seconds: at 9999 ms the frame is held back, and one millisecond later
    // it is sent.
    clock.advanceMs(9999);
    QVERIFY(device.buildRequestFrame().isEmpty());
    // The held record stays in the queue; taking it out before the wait is over would lose it.
    QCOMPARE(device.pending.size(), 1);
    clock.advanceMs(1);
    QVERIFY(!device.buildRequestFrame().isEmpty());
    QCOMPARE(device.pending.size(), 0);
}

void TstModbusDevice::timeOutAfterTheConnectionGaveUpGivesNothingUpAgain()
{
    QueuedRequestDevice device(0, 5);
    // Nothing under way: a time-out and a give-up find nothing to report.
    QVERIFY(device.parseAnswer(timeout()));
    device.abortRequest();
    QVERIFY(device.finished.isEmpty());

    device.queue(SRequest(0, 1));
    QVERIFY(!device.buildRequestFrame().isEmpty());
    device.abortRequest();
    // The request was given up a moment earlier, so this late time-out must not report it a second
    // time; the list keeps its one entry.
    QVERIFY(device.parseAnswer(timeout()));

    QCOMPARE(device.finished.size(), 1);
    QVERIFY(!device.finished.first().done);
    QCOMPARE(device.repeatsLeft(), 0);
}

void TstModbusDevice::recordWithoutValuesCompletesWithoutAFrame_data()
{
    QTest::addColumn<QList<SRequest>>("records");
    QTest::addColumn<QByteArray>("request");

    // A read of zero registers and a write without values: neither has anything to send.
    const QList<SRequest> empty {SRequest(10, 0), QueuedRequestDevice::record(2, 20)};
    QTest::newRow("alone") << empty << QByteArray();
    QTest::newRow("before a read")
        << (QList<SRequest>(empty) << SRequest(30, 2)) << QByteArray::fromHex("0503001e0002");
}

void TstModbusDevice::recordWithoutValuesCompletesWithoutAFrame()
{
    QFETCH(QList<SRequest>, records);
    QFETCH(QByteArray, request);
    QueuedRequestDevice device(0, 5);
    for (const SRequest &record : qAsConst(records))
        device.queue(record);

    // Building passes over the empty records, completing them on the way, and returns the first
    // real frame or nothing. With a read behind them one call does all of this.
    QCOMPARE(device.buildRequestFrame(), request);

    // Two in both rows, since the read of the second row has been sent but not answered.
    QCOMPARE(device.finished.size(), 2);
    for (const SRequest &done : qAsConst(device.finished)) {
        QVERIFY(done.done);
        QVERIFY(done.values.isEmpty());
    }
    QCOMPARE(device.finished.at(0).kind, 1);
    QCOMPARE(device.finished.at(1).kind, 2);
}

void TstModbusDevice::addressIsUniqueOnItsConnection()
{
    IPollService *service = connection(801);
    QueuedRequestDevice first(811, 3);
    QueuedRequestDevice second(812, 4);
    QueuedRequestDevice elsewhere(813, 9);
    QVERIFY(first.setPollServiceID(801) != 0);
    QVERIFY(second.setPollServiceID(801) != 0);
    QCOMPARE(service->getDeviceCount(), 2);
    QCOMPARE(second.getPollService(), service);

    // The first device holds address 3 on this connection. The refusal must leave the old address
    // 4 in force.
    QVERIFY(!second.setAddress(3));
    QCOMPARE(second.getAddress(), 4);
    const int resets = second.resets;
    QVERIFY(second.setAddress(5));
    QCOMPARE(second.getAddress(), 5);
    // A change of address resets the device once, as what it knew came from another instrument.
    QCOMPARE(second.resets, resets + 1);
    // Without a connection any address goes.
    QVERIFY(elsewhere.setAddress(3));
}

void TstModbusDevice::connectionIdAttachesOnlyWithoutAnAddressClash()
{
    IPollService *busy = connection(821);
    IPollService *free = connection(822);
    QueuedRequestDevice holder(831, 7);
    QVERIFY(holder.setPollServiceID(821) != 0);

    QueuedRequestDevice clash(832, 7);
    QVERIFY(clash.setPollServiceID(822) != 0);
    // Both devices have address 7. The result 0 reports the refusal, and the device stays on
    // connection 822 instead of ending up on none.
    QCOMPARE(clash.setPollServiceID(821), 0);
    QCOMPARE(clash.getPollService(), free);
    QCOMPARE(clash.getPollServiceId(), 822);
    QVERIFY(free->containsDevice(&clash));
    QVERIFY(!busy->containsDevice(&clash));

    // Address 0 never clashes.
    QueuedRequestDevice unaddressed(833, 0);
    // Zero stands for no address, so it may join a connection whatever the others there use.
    QCOMPARE(unaddressed.setPollServiceID(821), 2);
    QCOMPARE(unaddressed.getPollService(), busy);
    QCOMPARE(busy->getDeviceCount(), 2);

    // Moving leaves the old connection.
    QCOMPARE(unaddressed.setPollServiceID(822), 2);
    QVERIFY(!busy->containsDevice(&unaddressed));
    QVERIFY(free->containsDevice(&unaddressed));
}

void TstModbusDevice::unknownConnectionIdDetaches()
{
    IPollService *service = connection(841);
    std::unique_ptr<QueuedRequestDevice> device(new QueuedRequestDevice(851, 2));
    QVERIFY(device->setPollServiceID(841) != 0);
    QVERIFY(service->containsDevice(device.get()));

    // No connection has the id 849. The call still returns nonzero: it took effect by detaching,
    // and the stored id becomes 0 rather than the unknown one.
    QCOMPARE(device->setPollServiceID(849), 2);
    QCOMPARE(device->getPollService(), nullptr);
    QCOMPARE(device->getPollServiceId(), 0);
    QVERIFY(!service->containsDevice(device.get()));

    // A device that goes away leaves its connection.
    QVERIFY(device->setPollServiceID(841) != 0);
    // Destroying the device must take it off the connection, which lives on and would otherwise
    // hold a dangling pointer.
    device.reset();
    QCOMPARE(service->getDeviceCount(), 0);
}

void TstModbusDevice::infoNamesTheDeviceAndItsConnection()
{
    IPollService *service = connection(861, QStringLiteral("Линия 1"));
    service->setConnectionParams(QStringLiteral("10.0.0.7"), QStringLiteral("4040"));
    QueuedRequestDevice device(871, 12);
    device.caption = QStringLiteral("Склад");
    QVERIFY(device.setPollServiceID(861) != 0);

    // The text is compared as a whole, so line breaks, indents and the order of lines count. The
    // sensor heading is there although nothing follows it.
    QCOMPARE(device.getInfo(),
             QStringLiteral("**************************\n"
                            "    Прибор: Склад (871)\n"
                            "    Тип прибора: Test\n"
                            "    Модбас адрес: 12\n"
                            "    Используется в соединении: Линия 1; IP=10.0.0.7; port: 4040\n"
                            "\n"
                            "... Датчики ...\n"));
}

void TstModbusDevice::traceLinesGoToThePollLogWhileTheConnectionTraces()
{
    IPollService *service = connection(881);
    QueuedRequestDevice device(891, 6);
    device.caption = QStringLiteral("Камера");
    // Three calls with different texts: without a connection, on one that does not trace, and on
    // one that does. The last alone may reach the log.
    device.trace(QStringLiteral("without a connection"));
    QVERIFY(device.setPollServiceID(881) != 0);
    device.trace(QStringLiteral("not traced"));
    QVERIFY(!device.isTraceEnabled());
    service->setTraceEnabled(true);
    QVERIFY(device.isTraceEnabled());
    device.trace(QStringLiteral("traced"));

    const QString log = debugLogText(QStringLiteral("Poll"));
    // A line ends in caption, address and text, closed by a carriage return and newline.
    QVERIFY2(log.contains(QStringLiteral(" - Камера. 6. traced\r\n")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("not traced")));
    QVERIFY(!log.contains(QStringLiteral("without a connection")));
}

// Runs under a QCoreApplication, so no display is needed, while the retried comparisons still have
// an event loop to work with.
QTEST_GUILESS_MAIN(TstModbusDevice)
#include "tst_modbusdevice.moc"
