/*
 * Exercises the export of device and channel values through shared memory and checks the result
 * from a second process. A test builds devices and channels in memory, lets SharedMemOPC run
 * update cycles under a clock it sets itself, and has Reader return the blocks as JSON. The data
 * lies in a lock block of three bytes, a header of 21 bytes and one block for each device
 * position. Block names contain the database name, so uniqueDb() keeps the tests apart; the
 * application test must use the real database name. Reader can also set single bytes or hold a
 * block, which shows how the writer behaves beside an active reader.
 */
#include "app/iveltoapplication.h"
#include "app/sharedmemopc.h"
#include "base/clock.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "events/veltoevent.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "net/ipollservercommand.h"
#include "polling/idevice.h"
#include "recorders.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A device whose kind holds at most maxChannels channels (-1: what the base says).
class OpcTestDevice : public TestDevice
{
public:
    // In the export a deviceState of 1 means answering, while 0 (switched off) and 2 (lost) both
    // appear as not answering.
    explicit OpcTestDevice(int id, int deviceState = 1, int maxChannels = -1)
        : TestDevice(id, IDevice::sensorDeviceTypeKey(), QString(), false), maxChannels(maxChannels)
    {
        state.value = deviceState;
    }
    int getMaxChannelCount() const override
    {
        // Only a negative limit passes the question to the base class; 0 would be a real limit of
        // no channels.
        return maxChannels >= 0 ? maxChannels : IDevice::getMaxChannelCount();
    }

    int maxChannels;
};

// A channel in one of the five display states: 0 off, 1 normal, 2 warning, 3 alarm, 4 lost.
std::unique_ptr<IChannel> makeChannel(int value, int subChannel, int displayState)
{
    std::unique_ptr<IChannel> channel(new IChannel);
    channel->deviceIDAndIndex.value = subChannel;
    // A lost channel is set through setValue() with false. Its number does not reach the reader:
    // 77 goes in, and the export shows IChannel::noValue / 100.
    if (displayState == 4) {
        channel->setValue(value, false, 0);
    } else {
        channel->setValueRaw(value);
    }
    // Switching off happens after the value is set and leaves it in place, so an off channel still
    // exports its number, only with no state flag.
    if (displayState == 0)
        channel->state.value = 0;
    if (displayState == 2 || displayState == 3) {
        // Warning and alarm use the same event of the channel and differ only in its level: 4
        // gives a warning, 5 an alarm.
        VeltoEvent *event = channel->getEvent(QStringLiteral("channel.deviceMaxEvent"));
        *event = VeltoEvent(displayState == 3 ? 5 : 4, QStringLiteral("x"), true, QString(), false);
        // Activation has to follow the assignment above, which replaces the event's contents.
        event->applyRemoteState(VeltoEvent::StateActive);
    }
    return channel;
}

// The reader process: attaches by the block names only, as the OPC server does.
class Reader
{
public:
    bool start()
    {
        // Only the error output is forwarded to the test's log; the standard output carries the
        // answers that ask() parses.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(OPC_READER_PROGRAM), QStringList());
        return process.waitForStarted(30000);
    }
    ~Reader()
    {
        // Asks the process to end by itself first and kills it only if it is still there after ten
        // seconds. The tests declare the reader before the local SharedMemOPC, so it is destroyed
        // after the writer.
        if (process.state() == QProcess::Running) {
            process.write("quit\n");
            if (!process.waitForFinished(10000))
                process.kill();
        }
    }
    // Sends one command line and waits for one answer line. A timeout, the end of the process or
    // an answer that is not a JSON object all give an empty object, so the caller sees missing
    // keys and not an error.
    QJsonObject ask(const QString &line)
    {
        process.write(line.toUtf8() + '\n');
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(30000))
                return QJsonObject();
        }
        return QJsonDocument::fromJson(process.readLine()).object();
    }
    QJsonObject dump(const QString &db) { return ask(QStringLiteral("dump ") + db); }
    // Writes one byte into a block. In the lock block offset 1 is the reader's flag and offset 2
    // its read notice. A missing answer counts as false.
    bool set(const QString &block, int offset, int value)
    {
        return ask(QStringLiteral("set %1 %2 %3").arg(block).arg(offset).arg(value))
            .value(QStringLiteral("ok"))
            .toBool();
    }
    // Keeps the reader attached to the block, so that the memory outlives the writer's own
    // attachment and cannot be made anew until release() is called.
    bool hold(const QString &block)
    {
        return ask(QStringLiteral("hold ") + block).value(QStringLiteral("ok")).toBool();
    }
    void release(const QString &block) { ask(QStringLiteral("release ") + block); }

private:
    QProcess process;
};

// A key missing from the dump gives an empty list, which then fails the comparison with the
// expected bytes.
QList<int> intList(const QJsonValue &value)
{
    QList<int> result;
    for (const QJsonValue &v : value.toArray())
        result.append(v.toInt());
    return result;
}

// Reads a header field as a 64-bit number, which the times in seconds need; the way through
// QVariant accepts a number and a numeric text alike. A missing header or field reads as 0.
qint64 field(const QJsonObject &dump, const char *name)
{
    return dump.value(QStringLiteral("header"))
        .toObject()
        .value(QLatin1String(name))
        .toVariant()
        .toLongLong();
}

// The index in this array is the device's position in the exported list, not its id.
QJsonArray deviceBlocks(const QJsonObject &dump)
{
    return dump.value(QStringLiteral("devices")).toArray();
}

const qint64 baseTime = 1717200000; // 2024-06-01 00:00:00 UTC

} // namespace

class TestOpcExport : public QObject
{
    Q_OBJECT
public:
    // Before the application object exists: the folder of the shared-memory key files and
    // this test's own settings store.
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void blockNamesMapToKeyFilesInsideTheTempFolder_data();
    void blockNamesMapToKeyFilesInsideTheTempFolder();
    void keyFileIsOwnerOnlyAndALinkInItsPlaceIsRefused();
    void unsafeDatabaseNameCreatesNoBlockAndIsLogged();
    void versionNumbersComeFromTheVersionText_data();
    void versionNumbersComeFromTheVersionText();

    void constructionMakesClearedBlocksAndHoldsTheWriterFlag();
    void emptyDeviceListGivesCountZeroAndNoDeviceBlock();
    void channelRecordsCarryIndexSubChannelValueAndState();
    void blocksBelongToPositionsAndTheCountChangeIsTimed();
    void readNoticeIsNotedAndClearedByTheNextUpdate();
    void readerHoldingItsFlagMakesTheWriterGiveUpAndLog();
    void closedMarkIsLeftForAReaderAndTheNextRunReportsIt();
    void tooSmallBlockGrowsWhenFreeAndSkipsRecordsWhileHeld();
    void deviceCountAboveOneByteIsLoggedAndWraps();

    void applicationExportsOnlyWhileTheSettingIsOn();

private:
    QString uniqueDb();
    std::unique_ptr<TestDatabase> db;
    int dbCounter = 0;
    // The time that the clock override returns. A test assigns it before the cycle whose time
    // stamps it checks.
    qint64 now = baseTime;
};

void TestOpcExport::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(getApplication());
    db.reset(new TestDatabase(QStringLiteral("opcexport")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY(db->openConnector());
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    // Must come after the connection and the schema, since the parameter ids are read from the
    // tables just made.
    QVERIFY(loadOptionsID());
    // The empty sink swallows commands meant for poll servers, so the devices and channels of
    // these tests send nothing.
    IPollServerCommand::setSendSink([](const QVariantMap &, SPollServerClient *) {});
}

void TestOpcExport::init()
{
    now = baseTime;
    // The lambda reads the member at each call, so assigning now is enough to move the clock and
    // the override need not be set again.
    setClockOverride([this] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); });
}

void TestOpcExport::cleanup()
{
    // The override captures this test object, so it is taken away when the test ends and does not
    // stay set while no test runs.
    setClockOverride({});
}

// Joins the process id and a counter, for example opc4711_1 and then opc4711_2. Shared memory is
// visible to the whole system, so a fixed name could attach to blocks of a parallel run or to
// leftovers of an earlier one.
QString TestOpcExport::uniqueDb()
{
    return QStringLiteral("opc%1_%2").arg(QCoreApplication::applicationPid()).arg(++dbCounter);
}

void TestOpcExport::blockNamesMapToKeyFilesInsideTheTempFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("header of plant") << "VTNZRWOPC_plant" << true;
    QTest::newRow("device block") << "VTNZRWDEV_0_plant" << true;
    // Letters outside the Latin alphabet are allowed: the rule is about separators, parent folders
    // and control characters, not about the script.
    QTest::newRow("cyrillic database") << "LCVTNZRWOPC_завод" << true;
    QTest::newRow("slash") << "VTNZRWOPC_a/b" << false;
    // Two dots are refused even without a slash beside them.
    QTest::newRow("parent folder") << "VTNZRWOPC_.." << false;
    QTest::newRow("backslash") << "VTNZRWOPC_a\\b" << false;
    QTest::newRow("line break") << "VTNZRWOPC_a\nb" << false;
    QTest::newRow("empty") << "" << false;
}

void TestOpcExport::blockNamesMapToKeyFilesInsideTheTempFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    // globalName() only puts the prefix in front and does so for unsafe names too. The refusal
    // happens in nativeKey(), which returns an empty key for them.
    QCOMPARE(GlobalSharedMemory::globalName(name), QStringLiteral("Global\\") + name);
    QCOMPARE(GlobalSharedMemory::isSafeBlockName(name), safe);
    const QString key = GlobalSharedMemory::nativeKey(name);
    if (!safe) {
        QVERIFY(key.isEmpty());
        return;
    }
    const QFileInfo info(key);
    // The key must lie directly in the temp folder, without a subfolder. The backslash of the
    // global name turns into an underscore in the file name.
    QCOMPARE(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QCOMPARE(info.fileName(), QStringLiteral("Global_") + name);
}

void TestOpcExport::keyFileIsOwnerOnlyAndALinkInItsPlaceIsRefused()
{
    const QString key = GlobalSharedMemory::nativeKey(QStringLiteral("KEYTEST_") + uniqueDb());
    QFile::remove(key);
    QVERIFY(GlobalSharedMemory::prepareKeyFile(key));
    QFileInfo info(key);
    QVERIFY(info.isFile());
    // The mask keeps the group and other bits, and none of them may be set; the owner's own bits
    // are not compared.
    QCOMPARE(info.permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    // Asked again, the file of this user is accepted as it is.
    QVERIFY(GlobalSharedMemory::prepareKeyFile(key));
    // QFile::link() does not replace an existing file, so the key file has to go before the link
    // can take its place.
    QVERIFY(QFile::remove(key));

    QTemporaryFile target(QDir::tempPath() + QStringLiteral("/target_XXXXXX"));
    QVERIFY(target.open());
    // The target is an ordinary file of the same user, so the refusal below is due to the link
    // itself and not to what it points to.
    QVERIFY(QFile::link(target.fileName(), key));
    QString error;
    QVERIFY(!GlobalSharedMemory::prepareKeyFile(key, &error));
    QVERIFY(!error.isEmpty());
    // Removes the link only; the target is deleted by QTemporaryFile.
    QVERIFY(QFile::remove(key));
}

void TestOpcExport::unsafeDatabaseNameCreatesNoBlockAndIsLogged()
{
    // The place the key file would reach if the database name were used as a path unchecked.
    const QString outside = QDir::tempPath() + QStringLiteral("/../escaped");
    QtMessageRecorder log;
    // The constructor does not throw on a bad name. It logs and leaves the object without blocks,
    // which a caller can see from the two queries below.
    SharedMemOPC opc(QStringLiteral("../escaped"));
    QVERIFY(!opc.hasLockBlock());
    QVERIFY(!opc.hasHeaderBlock());
    QVERIFY(log.contains(QStringLiteral("ERROR create shared memory LCVTNZRWOPC_../escaped"),
                         QStringLiteral("Critical")));
    QVERIFY(log.contains(QStringLiteral("Error 1 No CreateMemory"), QStringLiteral("Critical")));
    QVERIFY(!QFileInfo::exists(outside));
    // Taken as a path, the name would need a folder ending in ".." inside the temp folder; it must
    // not be created either.
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/Global_LCVTNZRWOPC_..")));
    // Without blocks a cycle reports failure instead of writing anywhere.
    QVERIFY(!opc.lockWriter());
    QVERIFY(!opc.unlockWriter());
    QVERIFY(!opc.checkPreviousFinish());
    QVERIFY(log.contains(QStringLiteral("Lock LockFile error, no memlock")));
}

void TestOpcExport::versionNumbersComeFromTheVersionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("program version") << "2.8.2" << QList<int> {2, 8, 2};
    QTest::newRow("empty part kept") << "2..3" << QList<int> {2, 0, 3};
    QTest::newRow("part not a number") << "2.x.1" << QList<int> {2, 0, 1};
    QTest::newRow("missing parts") << "7" << QList<int> {7, 0, 0};
    // 300 is 256 + 44, so one byte keeps 44.
    QTest::newRow("more than a byte keeps the low bits") << "300.1.2" << QList<int> {44, 1, 2};
    QTest::newRow("four parts") << "1.2.3.4" << QList<int> {1, 2, 3};
}

void TestOpcExport::versionNumbersComeFromTheVersionText()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, numbers);
    const QVector<uchar> got = SharedMemOPC::versionNumbers(text);
    // The size is checked first, because the next line reads three elements by index.
    QCOMPARE(got.size(), 3);
    // The outer parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE((QList<int> {got.at(0), got.at(1), got.at(2)}), numbers);
}

void TestOpcExport::constructionMakesClearedBlocksAndHoldsTheWriterFlag()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    QVERIFY(opc.hasLockBlock());
    QVERIFY(opc.hasHeaderBlock());
    const QJsonObject seen = reader.dump(name);
    // The three bytes are the writer's flag, the reader's flag and the read notice. The new object
    // holds the first one until its first update() ends, so a reader can tell that the header is
    // not filled yet.
    QCOMPARE(intList(seen.value(QStringLiteral("lock"))), (QList<int> {1, 0, 0}));
    QCOMPARE(field(seen, "size"), 21);
    QList<int> cleared;
    // After construction only the byte at offset 3 is 1; all others are cleared.
    for (int i = 0; i < 21; ++i)
        cleared.append(i == 3 ? 1 : 0);
    QCOMPARE(
        intList(seen.value(QStringLiteral("header")).toObject().value(QStringLiteral("bytes"))),
        cleared);
    QVERIFY(deviceBlocks(seen).isEmpty());
}

void TestOpcExport::emptyDeviceListGivesCountZeroAndNoDeviceBlock()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    DBParamContainerListType<IDevice> devices;
    // Moved after the construction, so a matching update time can come only from the cycle itself.
    now = baseTime + 42;
    QVERIFY(opc.update(&devices));
    const QJsonObject seen = reader.dump(name);
    QCOMPARE(seen.value(QStringLiteral("header")).toObject().value(QStringLiteral("version")),
             QJsonValue(QStringLiteral("2.8.2")));
    QCOMPARE(field(seen, "written"), 1);
    QCOMPARE(field(seen, "count"), 0);
    QCOMPARE(field(seen, "updated"), baseTime + 42);
    // Zero devices is no change from the cleared header.
    QCOMPARE(field(seen, "countChanged"), 0);
    QVERIFY(deviceBlocks(seen).isEmpty());
    // The writer flag is free again after the cycle.
    QCOMPARE(intList(seen.value(QStringLiteral("lock"))), (QList<int> {0, 0, 0}));
}

void TestOpcExport::channelRecordsCarryIndexSubChannelValueAndState()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);

    OpcTestDevice answering(9001, 1);
    std::unique_ptr<IChannel> normal = makeChannel(2345, 0, 1);
    // Values are stored in hundredths and exported as floats: -1250 becomes -12.5.
    std::unique_ptr<IChannel> warning = makeChannel(-1250, 1, 2);
    std::unique_ptr<IChannel> alarm = makeChannel(10000, 0, 3);
    std::unique_ptr<IChannel> off = makeChannel(5, 1, 0);
    std::unique_ptr<IChannel> lost = makeChannel(77, 0, 4);
    // Slot 1 stays empty: the record indices close up over it.
    answering.setChannel(normal.get(), 0);
    // The channels sit in slots 0, 2, 3, 4 and 5 and must come out as records 0 to 4 in the same
    // order.
    answering.setChannel(warning.get(), 2);
    answering.setChannel(alarm.get(), 3);
    answering.setChannel(off.get(), 4);
    answering.setChannel(lost.get(), 5);
    OpcTestDevice lostDevice(9002, 2);
    OpcTestDevice switchedOff(9003, 0);

    DBParamContainerListType<IDevice> devices;
    devices.addContainer(&answering, 1);
    devices.addContainer(&lostDevice, 2);
    devices.addContainer(&switchedOff, 3);
    QVERIFY(opc.update(&devices));

    const QJsonObject seen = reader.dump(name);
    QCOMPARE(field(seen, "count"), 3);
    const QJsonArray blocks = deviceBlocks(seen);
    QCOMPARE(blocks.size(), 3);
    const QJsonObject first = blocks.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("state")).toInt(), 1);
    QCOMPARE(first.value(QStringLiteral("n")).toInt(), 5);
    // Sized for the device's main channel list: six places.
    QCOMPARE(first.value(QStringLiteral("size")).toInt(), 2 + 9 * 6);
    struct Expected
    {
        int sub;
        float value;
        int alarm, warning, normal;
    };
    // One entry for each channel in slot order. The fourth is the switched-off channel, which
    // keeps its value 0.05 without any flag; the fifth is the lost one, whose 77 is replaced by
    // the "no value" number.
    const QList<Expected> expected = {{0, 23.45f, 0, 0, 1},
                                      {1, -12.5f, 0, 1, 0},
                                      {0, 100.0f, 1, 0, 0},
                                      {1, 0.05f, 0, 0, 0},
                                      {0, float(IChannel::noValue / 100.0), 0, 0, 0}};
    const QJsonArray records = first.value(QStringLiteral("records")).toArray();
    // Compared before the loop, which takes the expected entries by index.
    QCOMPARE(records.size(), expected.size());
    for (int k = 0; k < records.size(); ++k) {
        const QJsonObject r = records.at(k).toObject();
        QCOMPARE(r.value(QStringLiteral("k")).toInt(), k);
        QCOMPARE(r.value(QStringLiteral("sub")).toInt(), expected.at(k).sub);
        // The reader gives the value as text. As floats the two sides are compared by QCOMPARE
        // with a small tolerance, not bit by bit.
        QCOMPARE(r.value(QStringLiteral("value")).toString().toFloat(), expected.at(k).value);
        QCOMPARE(r.value(QStringLiteral("alarm")).toInt(), expected.at(k).alarm);
        QCOMPARE(r.value(QStringLiteral("warning")).toInt(), expected.at(k).warning);
        QCOMPARE(r.value(QStringLiteral("normal")).toInt(), expected.at(k).normal);
    }
    // Lost and switched-off devices are both "not answering".
    QCOMPARE(blocks.at(1).toObject().value(QStringLiteral("state")).toInt(), 0);
    QCOMPARE(blocks.at(1).toObject().value(QStringLiteral("n")).toInt(), 0);
    QCOMPARE(blocks.at(2).toObject().value(QStringLiteral("state")).toInt(), 0);
}

void TestOpcExport::blocksBelongToPositionsAndTheCountChangeIsTimed()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    // Only c gets a channel, so a record count of 1 shows which block holds its export.
    OpcTestDevice a(9101), b(9102), c(9103);
    std::unique_ptr<IChannel> onC = makeChannel(555, 1, 1);
    c.setChannel(onC.get(), 0);
    DBParamContainerListType<IDevice> devices;
    devices.addContainer(&a, 1);
    devices.addContainer(&b, 2);
    devices.addContainer(&c, 3);

    now = baseTime + 10;
    QVERIFY(opc.update(&devices));
    QJsonObject seen = reader.dump(name);
    QCOMPARE(field(seen, "count"), 3);
    QCOMPARE(field(seen, "countChanged"), baseTime + 10);
    QCOMPARE(deviceBlocks(seen).size(), 3);
    QCOMPARE(deviceBlocks(seen).at(2).toObject().value(QStringLiteral("n")).toInt(), 1);

    // The same count later: the change time stays.
    now = baseTime + 20;
    QVERIFY(opc.update(&devices));
    seen = reader.dump(name);
    QCOMPARE(field(seen, "updated"), baseTime + 20);
    QCOMPARE(field(seen, "countChanged"), baseTime + 10);

    // One device less: count 2, a new change time, and the third block stays as it was.
    QVERIFY(devices.removeContainer(&b));
    now = baseTime + 30;
    QVERIFY(opc.update(&devices));
    seen = reader.dump(name);
    // Removing b moves c from position 2 to position 1. The writer fills two blocks now and
    // neither clears nor frees the third, so a reader has to go by the count in the header and not
    // by which blocks exist.
    QCOMPARE(field(seen, "count"), 2);
    QCOMPARE(field(seen, "countChanged"), baseTime + 30);
    const QJsonArray blocks = deviceBlocks(seen);
    QCOMPARE(blocks.size(), 3);
    QCOMPARE(opc.deviceBlockCount(), 3);
    // Position 1 now shows c; position 2 keeps c's last export.
    QCOMPARE(blocks.at(1).toObject().value(QStringLiteral("n")).toInt(), 1);
    QCOMPARE(blocks.at(2).toObject().value(QStringLiteral("n")).toInt(), 1);
}

void TestOpcExport::readNoticeIsNotedAndClearedByTheNextUpdate()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    DBParamContainerListType<IDevice> devices;
    QVERIFY(opc.update(&devices));
    // Never read yet: the seconds since the epoch.
    QCOMPARE(opc.lastReadTime(), 0);
    QCOMPARE(opc.secondsSinceLastRead(), int(baseTime));

    // Byte 2 of the lock block is the reader's message that it has read the data.
    QVERIFY(reader.set(SharedMemOPC::lockBlockName(name), 2, 1));
    now = baseTime + 100;
    QVERIFY(opc.update(&devices));
    // The cycle clears the notice as it takes the lock, so each notice is counted once.
    QCOMPARE(intList(reader.dump(name).value(QStringLiteral("lock"))), (QList<int> {0, 0, 0}));
    // The time noted is that of the writer's cycle which found the notice, not the moment of
    // reading.
    QCOMPARE(opc.lastReadTime(), baseTime + 100);
    QCOMPARE(opc.secondsSinceLastRead(), 0);

    // No new notice: the time of the last one stays.
    now = baseTime + 107;
    QVERIFY(opc.update(&devices));
    QCOMPARE(opc.lastReadTime(), baseTime + 100);
    QCOMPARE(opc.secondsSinceLastRead(), 7);
}

void TestOpcExport::readerHoldingItsFlagMakesTheWriterGiveUpAndLog()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    DBParamContainerListType<IDevice> devices;
    QVERIFY(opc.update(&devices));

    // The reader's flag stays set until the test clears it, so the writer can never get the lock
    // in between. The notice is set as well, to show that a failed attempt leaves it alone.
    QVERIFY(reader.set(SharedMemOPC::lockBlockName(name), 1, 1));
    QVERIFY(reader.set(SharedMemOPC::lockBlockName(name), 2, 1));
    QVERIFY(!opc.lockWriter());
    // Given up: the writer flag is not taken and the notice is not consumed.
    QCOMPARE(intList(reader.dump(name).value(QStringLiteral("lock"))), (QList<int> {0, 1, 1}));

    // Recording begins after the direct lockWriter() call, so the error must come from update().
    QtMessageRecorder log;
    now = baseTime + 5;
    // The result is true even though the lock was not obtained.
    QVERIFY(opc.update(&devices));
    QVERIFY(log.contains(QStringLiteral("Error lock shared memory"), QStringLiteral("Critical")));
    // The cycle still exports: a reader that never lets go must not freeze the values.
    QCOMPARE(field(reader.dump(name), "updated"), baseTime + 5);
    // The export went out without the lock, but the notice is still waiting in byte 2, so no read
    // time has been noted.
    QCOMPARE(opc.lastReadTime(), 0);

    QVERIFY(reader.set(SharedMemOPC::lockBlockName(name), 1, 0));
    // Taking the lock is what consumes the waiting notice: the read time becomes the current
    // baseTime + 5 here, without any update().
    QVERIFY(opc.lockWriter());
    QCOMPARE(opc.lastReadTime(), baseTime + 5);
    // Whoever takes the lock by hand has to give it back; otherwise the writer flag stays set for
    // the reader.
    QVERIFY(opc.unlockWriter());
}

void TestOpcExport::closedMarkIsLeftForAReaderAndTheNextRunReportsIt()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    // Made on the heap so that the test can end the writer at a chosen moment while the reader is
    // still attached.
    auto *opc = new SharedMemOPC(name);
    DBParamContainerListType<IDevice> devices;
    QVERIFY(opc->update(&devices));
    // Has to happen before the writer goes. Memory to which nobody is attached disappears, and the
    // closed mark would be lost with it, just as the header is below.
    QVERIFY(reader.hold(SharedMemOPC::lockBlockName(name)));
    // The signal is sent during destruction, so the spy must be connected before the delete.
    QSignalSpy finished(opc, &SharedMemOPC::finished);
    delete opc;
    QCOMPARE(finished.count(), 1);
    QJsonObject seen = reader.dump(name);
    // 0xFE in the writer's byte is the mark of a finished writer; it stands in place of the usual
    // 0 or 1.
    QCOMPARE(intList(seen.value(QStringLiteral("lock"))), (QList<int> {0xFE, 0, 0}));
    // Nobody holds the header: it is gone with the writer.
    QVERIFY(!seen.contains(QStringLiteral("header")));

    QtMessageRecorder log;
    // The constructor finds the block that the reader kept, attaches to it, reports the mark and
    // then takes the writer flag in the same byte.
    SharedMemOPC next(name);
    QVERIFY(log.contains(QStringLiteral("Prev programm finish detected."), QStringLiteral("Info")));
    QVERIFY(log.contains(QStringLiteral("LCVTNZRWOPC_") + name
                             + QStringLiteral(" - Attach to exist memory"),
                         QStringLiteral("Debug")));
    // The mark is cleared and the new writer holds the flag.
    QCOMPARE(intList(reader.dump(name).value(QStringLiteral("lock"))), (QList<int> {1, 0, 0}));
    reader.release(SharedMemOPC::lockBlockName(name));
}

void TestOpcExport::tooSmallBlockGrowsWhenFreeAndSkipsRecordsWhileHeld()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    // A limit of one channel gives a first block of 2 + 9 * 1 = 11 bytes, which the channels added
    // later do not fit into.
    OpcTestDevice device(9201, 1, 1);
    std::unique_ptr<IChannel> c1 = makeChannel(100, 0, 1);
    std::unique_ptr<IChannel> c2 = makeChannel(200, 1, 1);
    std::unique_ptr<IChannel> c3 = makeChannel(300, 0, 1);
    device.setChannel(c1.get(), 0);
    DBParamContainerListType<IDevice> devices;
    devices.addContainer(&device, 1);
    QVERIFY(opc.update(&devices));
    const QString block = SharedMemOPC::deviceBlockName(name, 0);
    QCOMPARE(deviceBlocks(reader.dump(name)).at(0).toObject().value("size").toInt(), 2 + 9);

    // The reader holds the small block: what does not fit is skipped and logged once.
    QVERIFY(reader.hold(block));
    // Slots 1 and 2 lie above the limit the device reports, so the block's size must follow the
    // channels really present once it can be made anew.
    device.setChannel(c2.get(), 1);
    device.setChannel(c3.get(), 2);
    QtMessageRecorder log;
    QVERIFY(opc.update(&devices));
    QVERIFY(opc.update(&devices));
    // Three channels with room for one leave two to skip. The second cycle meets the same shortage
    // and does not log it again.
    QCOMPARE(log.count(QStringLiteral("2 channel records skipped")), 1);
    QJsonObject seen = deviceBlocks(reader.dump(name)).at(0).toObject();
    QCOMPARE(seen.value("size").toInt(), 2 + 9);
    // The record count tells only what was written, so a reader never looks for the skipped
    // records beyond the block's end.
    QCOMPARE(seen.value("n").toInt(), 1);
    QCOMPARE(seen.value("records").toArray().at(0).toObject().value("value").toString().toFloat(),
             1.0f);

    // Let go, the block is made anew with room for all three.
    reader.release(block);
    QVERIFY(opc.update(&devices));
    seen = deviceBlocks(reader.dump(name)).at(0).toObject();
    // 2 + 9 * 3 = 29 bytes: the new size comes from the three channels, not from the limit of one.
    QCOMPARE(seen.value("size").toInt(), 2 + 9 * 3);
    QCOMPARE(seen.value("n").toInt(), 3);
    QCOMPARE(seen.value("records").toArray().at(2).toObject().value("value").toString().toFloat(),
             3.0f);
}

void TestOpcExport::deviceCountAboveOneByteIsLoggedAndWraps()
{
    const QString name = uniqueDb();
    Reader reader;
    QVERIFY(reader.start());
    SharedMemOPC opc(name);
    // Declared before the list, so the devices outlive the container that is given their plain
    // pointers. The pointers also stay valid while the vector grows.
    std::vector<std::unique_ptr<OpcTestDevice>> many;
    DBParamContainerListType<IDevice> devices;
    for (int i = 0; i < 257; ++i) {
        many.emplace_back(new OpcTestDevice(9300 + i));
        devices.addContainer(many.back().get(), i + 1);
    }
    QtMessageRecorder log;
    now = baseTime + 1;
    QVERIFY(opc.update(&devices));
    QVERIFY(log.contains(QStringLiteral("257 devices"), QStringLiteral("Warning")));
    QJsonObject seen = reader.dump(name);
    // 257 & 0xFF is 1: the header's count wraps, while the blocks themselves are made for all 257
    // positions.
    QCOMPARE(field(seen, "count"), 1);
    QCOMPARE(field(seen, "countChanged"), baseTime + 1);
    QCOMPARE(deviceBlocks(seen).size(), 257);

    // The same count is no change, though the byte cannot hold it.
    now = baseTime + 2;
    // The change of count is judged by the full number. The change time stays at baseTime + 1, and
    // the warning is not logged a second time.
    QVERIFY(opc.update(&devices));
    seen = reader.dump(name);
    QCOMPARE(field(seen, "countChanged"), baseTime + 1);
    QCOMPARE(log.count(QStringLiteral("257 devices")), 1);
}

void TestOpcExport::applicationExportsOnlyWhileTheSettingIsOn()
{
    IVeltoApplication *app = getApplication();
    // The application names its blocks after the connected database, so this test cannot use
    // uniqueDb().
    const QString name = DBConnector::instance()->getDbName();
    QCOMPARE(name, db->name());
    Reader reader;
    QVERIFY(reader.start());
    OpcTestDevice device(9401);
    // Puts the device into the application's own list, which is what updateOpcExport() exports.
    device.addToTypeList();
    std::unique_ptr<IChannel> channel = makeChannel(2345, 0, 1);
    device.setChannel(channel.get(), 0);

    // Off at the start: logged, nothing made, nothing exported.
    app->setOpcServerEnabled(false);
    QtMessageRecorder log;
    QVERIFY(!app->initOpcExport());
    QVERIFY(log.contains(QStringLiteral("OPC DISABLED"), QStringLiteral("Info")));
    // With no export object made, a cycle must simply do nothing.
    app->updateOpcExport();
    QVERIFY(!app->getOpcExport());
    QCOMPARE(app->getOpcLastReadSec(), 0);
    QVERIFY(!reader.dump(name).contains(QStringLiteral("lock")));

    // Switched on: the start-up switch makes the object, which holds the writer flag.
    app->setOpcServerEnabled(true);
    log.clear();
    QVERIFY(app->initOpcExport());
    QVERIFY(log.contains(QStringLiteral("OPC Enabled "), QStringLiteral("Info")));
    QVERIFY(log.contains(QStringLiteral("OPCserver now create"), QStringLiteral("Info")));
    SharedMemOPC *opc = app->getOpcExport();
    QVERIFY(opc);
    QJsonObject seen = reader.dump(name);
    QCOMPARE(intList(seen.value(QStringLiteral("lock"))), (QList<int> {1, 0, 0}));
    // The object exists, but the header still shows the cleared count until the first cycle.
    QCOMPARE(field(seen, "count"), 0);

    // The first cycle exports and starts; the seconds are 0 just after the start.
    now = baseTime + 15;
    app->updateOpcExport();
    QCOMPARE(app->getOpcExport(), opc);
    seen = reader.dump(name);
    // The application's list need not hold this device alone, so the count is taken from the list
    // and cut to one byte like the exported one, and the device's block is looked up by position.
    const int count = app->getDeviceList()->count();
    QCOMPARE(field(seen, "count"), count & 0xFF);
    QCOMPARE(field(seen, "updated"), baseTime + 15);
    QCOMPARE(intList(seen.value(QStringLiteral("lock"))), (QList<int> {0, 0, 0}));
    const int position = app->getDeviceList()->indexOf(device.getId());
    QVERIFY(position >= 0);
    const QJsonObject block = deviceBlocks(seen).at(position).toObject();
    QCOMPARE(block.value("records").toArray().at(0).toObject().value("value").toString().toFloat(),
             23.45f);
    // Although nobody has read anything yet, the application answers 0 here and not the seconds
    // since the epoch that the export object itself would give.
    QCOMPARE(app->getOpcLastReadSec(), 0);

    // Running: a read notice is noted, then the seconds count from it.
    QVERIFY(reader.set(SharedMemOPC::lockBlockName(name), 2, 1));
    now = baseTime + 30;
    app->updateOpcExport();
    QCOMPARE(app->getOpcLastReadSec(), 0);
    now = baseTime + 45;
    app->updateOpcExport();
    // The notice was found in the cycle at baseTime + 30, and the clock now stands at baseTime +
    // 45, which makes 15.
    QCOMPARE(app->getOpcLastReadSec(), 15);

    // Off again: the object stays, unwritten, and the seconds are 0.
    app->setOpcServerEnabled(false);
    now = baseTime + 60;
    app->updateOpcExport();
    QCOMPARE(app->getOpcLastReadSec(), 0);
    QCOMPARE(app->getOpcExport(), opc);
    // The header keeps the time of the last cycle that ran with the setting on, so a reader can
    // notice that the data has stopped moving.
    QCOMPARE(field(reader.dump(name), "updated"), baseTime + 45);

    // On again: the same object exports at the next cycle.
    app->setOpcServerEnabled(true);
    now = baseTime + 75;
    app->updateOpcExport();
    QCOMPARE(app->getOpcExport(), opc);
    QCOMPARE(field(reader.dump(name), "updated"), baseTime + 75);

    // The program's end: the export goes and leaves the mark for the reader that holds it.
    QVERIFY(reader.hold(SharedMemOPC::lockBlockName(name)));
    // Held beforehand for the same reason as in the closed-mark test: closeOpcExport() destroys
    // the object, and the block survives only through the reader.
    app->closeOpcExport();
    QVERIFY(!app->getOpcExport());
    QCOMPARE(intList(reader.dump(name).value(QStringLiteral("lock"))), (QList<int> {0xFE, 0, 0}));
    reader.release(SharedMemOPC::lockBlockName(name));
    // The device is a local object, so it must leave the application's list before it goes out of
    // scope.
    device.removeFromTypeList();
}

void TestOpcExport::initMain()
{
    // The key files of the blocks go to this test's own folder, which the reader inherits.
    const QByteArray tmp = qgetenv("VELTONIMAR_TEST_TMP");
    // Without this variable the blocks' key files go to the usual temp folder.
    if (!tmp.isEmpty()) {
        const QString folder = QString::fromLocal8Bit(tmp) + QStringLiteral("/shm");
        // The folder must exist before the first key file is made in it.
        QDir().mkpath(folder);
        // QDir::tempPath() follows TMPDIR on Unix, and a child process inherits the environment,
        // so writer and reader arrive at the same key files. Set later, the two could look in
        // different folders.
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    useTestSettingsName(QStringLiteral("tst_opcexport"));
}

VELTONIMAR_TEST_MAIN(TestOpcExport)

#include "tst_opcexport.moc"
