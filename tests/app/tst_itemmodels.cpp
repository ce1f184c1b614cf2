/*
 * Checks the item models the application builds over its filed devices, channels, connections and
 * graph ranges, and a connection's bookkeeping of its devices. A test files objects with known
 * ids, asks the application for a model, then compares row texts, ids, fonts and marks. The type
 * lists are shared by the whole process, so objects are held in scoped owners and leave with the
 * test that made them. The two device models share one slot in the application, and building
 * either ends the last one, while connection and graph range models belong to the caller.
 */
#include "app/iveltoapplication.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "graphs/simplegraphrange.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testdevice.h"

#include <QFont>
#include <QPointer>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// One below Qt::UserRole (256), so the mark does not collide with the id stored there. A marked
// row holds the value 0, so tests must ask whether the variant is valid: toInt() gives 0 for
// unmarked rows too.
constexpr int markedRole = 255;

// A graph range filed in the application's list while it lives.
struct FiledRange
{
    FiledRange(int id, const QString &caption)
    {
        // Caption and id are set before filing, so the list does not receive a half-filled range.
        range.setCaption(caption);
        range.setId(id);
        range.addToTypeList();
    }
    // Runs before the member is destroyed, so the list lets go of a range that still exists. A
    // failed check returns from the test early, and this still happens then.
    ~FiledRange() { range.removeFromTypeList(); }
    SimpleGraphRange range;
};

// Kind must offer name, setId() and addToTypeList(). The returned pointer is the owner, so a test
// keeps it in a local for as long as the channel is to be listed.
template<class Kind> std::unique_ptr<Kind> makeChannel(int id, const QString &name)
{
    auto channel = std::make_unique<Kind>();
    channel->name.value = name;
    channel->setId(id);
    channel->addToTypeList();
    return channel;
}

std::unique_ptr<IPollService> makeConnection(int id, const QString &name)
{
    auto connection = std::make_unique<IPollService>();
    connection->nameConnection.value = name;
    connection->setId(id);
    connection->addToTypeList();
    return connection;
}

// Reads the top-level rows of column 0 only, and needs an item in each of them, because item()
// returns null for an empty cell. The strings are copies and outlive the model.
QStringList texts(const QStandardItemModel *model)
{
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->item(row)->text();
    return result;
}

// Gives -1 when no row has the text. Callers first compare the full list of texts, since item(-1)
// would be null and fontOf() would dereference it.
int rowOf(const QStandardItemModel *model, const QString &text)
{
    return texts(model).indexOf(text);
}

// A row without a font yields a default QFont here, which looks the same as one stored with plain
// settings. Tests that expect no font at all check the variant's isValid() instead.
QFont fontOf(const QStandardItemModel *model, int row)
{
    return model->item(row)->data(Qt::FontRole).value<QFont>();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so the check for an empty
// connection list comes before the tests that file connections.
class TestItemModels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void deviceChannelModelListsDevicesThenChannelsInDisplayOrder();
    void deletedDeviceAndUnboundChannelAreListedStruckOutOnlyWithIncludeDeleted_data();
    void deletedDeviceAndUnboundChannelAreListedStruckOutOnlyWithIncludeDeleted();
    void virtualChannelIsInNeitherDeviceModel();
    void deviceTreeModelListsEveryDeviceInIdOrderWithItsChannels();
    void deviceTreeModelMarksDevicesByFlagAndChannelsByIds();
    void buildingADeviceModelAgainDeletesThePreviousOne();
    void emptyConnectionListGivesAnEmptyModel();
    void connectionModelListsCaptionsAndIdsInIdOrderAndBelongsToTheCaller();
    void graphRangeModelListsCaptionsAndIdsInIdOrder();
    void connectionCountsItsLiveDevicesAndDetachesThemAll();

private:
    // Kept out of the slots section, otherwise Qt Test would run it as a test.
    IVeltoApplication *app() const { return getApplication(); }
};

// If a check fails here, Qt Test runs none of the tests. Devices or channels already filed would
// add rows and upset the exact comparisons below.
void TestItemModels::initTestCase()
{
    QVERIFY(app());
    QCOMPARE(IDevice::getDeviceList()->count(), 0);
    QCOMPARE(IChannel::getChannelList()->count(), 0);
}

void TestItemModels::deviceChannelModelListsDevicesThenChannelsInDisplayOrder()
{
    TestDevice first(11, IDevice::sensorDeviceTypeKey(), QStringLiteral("Прибор А"));
    TestDevice second(12, IDevice::sensorDeviceTypeKey(), QStringLiteral("Прибор Б"));
    auto onFirst = makeChannel<TemperatureChannel>(21, QStringLiteral("Температура"));
    auto onSecond = makeChannel<HumidityChannel>(22, QStringLiteral("Влажность"));
    onFirst->assignDevice(&first, 0);
    onSecond->assignDevice(&second, 0);
    // The display order puts the second device and the second channel first.
    QVERIFY(IDevice::getDeviceList()->setOrder(&second, 1));
    QVERIFY(IChannel::getChannelList()->setOrder(onSecond.get(), 1));

    // The first argument admits deleted and unbound entries, the second names the channel ids to
    // mark. Rows 0 and 1 are devices 12 and 11, rows 2 and 3 are channels 22 and 21, so the marked
    // channel is row 3.
    QStandardItemModel *model = app()->getDeviceChannelTreeModel(false, {21});
    QCOMPARE(texts(model),
             QStringList({"Прибор Б (12)", "Прибор А (11)", "Влажность (22)", "Температура (21)"}));
    QCOMPARE(model->columnCount(), 1);
    const QVariant id = model->item(0)->data(Qt::UserRole);
    // toUInt() would also convert a signed value, so the stored type is checked separately.
    QCOMPARE(id.userType(), int(QMetaType::UInt));
    QCOMPARE(id.toUInt(), 12u);
    QCOMPARE(model->item(3)->data(Qt::UserRole).toUInt(), 21u);
    for (int row = 0; row < 4; ++row)
        QVERIFY(!model->item(row)->hasChildren());

    for (int row : {0, 1}) {
        QCOMPARE(fontOf(model, row).weight(), 75);
        QVERIFY(!fontOf(model, row).strikeOut());
    }
    // Channels in use carry no font of their own; only the named one is marked.
    QVERIFY(!model->item(2)->data(Qt::FontRole).isValid());
    QVERIFY(!model->item(2)->data(markedRole).isValid());
    QCOMPARE(model->item(3)->data(markedRole), QVariant(0));
    QVERIFY(!model->item(0)->data(markedRole).isValid());
}

// Feeds the test of the same name without the suffix, which runs once per row and builds its
// objects anew each time. The column name and type must match the QFETCH there.
void TestItemModels::deletedDeviceAndUnboundChannelAreListedStruckOutOnlyWithIncludeDeleted_data()
{
    QTest::addColumn<bool>("includeDeleted");
    QTest::newRow("without deleted") << false;
    QTest::newRow("with deleted") << true;
}

void TestItemModels::deletedDeviceAndUnboundChannelAreListedStruckOutOnlyWithIncludeDeleted()
{
    QFETCH(bool, includeDeleted);
    TestDevice live(31, IDevice::sensorDeviceTypeKey(), QStringLiteral("Рабочий"));
    TestDevice removed(32, IDevice::sensorDeviceTypeKey(), QStringLiteral("Удалённый"));
    // Three different reasons to be hidden are set up: a deleted device, a channel that has no
    // device, and a deleted channel that still has one.
    removed.setDeleted(true);
    auto bound = makeChannel<TemperatureChannel>(41, QStringLiteral("В работе"));
    auto unbound = makeChannel<TemperatureChannel>(42, QStringLiteral("Без прибора"));
    auto deleted = makeChannel<PressureChannel>(43, QStringLiteral("Удалён"));
    bound->assignDevice(&live, 0);
    deleted->assignDevice(&live, 1);
    deleted->setDeleted(true);

    QStandardItemModel *model = app()->getDeviceChannelTreeModel(includeDeleted, {42});
    const QStringList listed = texts(model);
    QVERIFY(listed.contains("Рабочий (31)"));
    QVERIFY(listed.contains("В работе (41)"));
    // The flag itself is the expected value, so one line covers both data rows: absent when false,
    // present when true.
    QCOMPARE(listed.contains("Удалённый (32)"), includeDeleted);
    QCOMPARE(listed.contains("Без прибора (42)"), includeDeleted);
    QCOMPARE(listed.contains("Удалён (43)"), includeDeleted);
    // Without deleted entries only 31 and 41 remain, and there are no struck-out rows whose fonts
    // could be checked.
    if (!includeDeleted) {
        QCOMPARE(model->rowCount(), 2);
        return;
    }
    QCOMPARE(listed,
             QStringList({"Рабочий (31)", "Удалённый (32)", "В работе (41)", "Без прибора (42)",
                          "Удалён (43)"}));
    const QFont deviceFont = fontOf(model, rowOf(model, "Удалённый (32)"));
    QCOMPARE(deviceFont.weight(), 75);
    QVERIFY(deviceFont.strikeOut());
    for (const QString &text :
         {QStringLiteral("Без прибора (42)"), QStringLiteral("Удалён (43)")}) {
        const QFont font = fontOf(model, rowOf(model, text));
        QVERIFY2(font.strikeOut(), qPrintable(text));
        // A struck-out channel keeps normal weight, unlike a struck-out device, which also keeps
        // its heavier 75. The cast is needed because QCOMPARE wants both sides of one type and
        // weight() returns int.
        QCOMPARE(font.weight(), int(QFont::Normal));
    }
    QCOMPARE(model->item(rowOf(model, "Без прибора (42)"))->data(markedRole), QVariant(0));
}

void TestItemModels::virtualChannelIsInNeitherDeviceModel()
{
    TestDevice device(51, IDevice::sensorDeviceTypeKey(), QStringLiteral("Прибор"));
    auto real = makeChannel<TemperatureChannel>(61, QStringLiteral("Датчик"));
    auto computed = makeChannel<TemperatureChannel>(62, QStringLiteral("Точка росы"));
    real->assignDevice(&device, 0);
    computed->assignDevice(&device, 1);
    // Made computed after it took its place, so that the device's own list holds it too.
    computed->iIsVirtual.value = true;
    // Proves the setup: the channel's absence below then comes from its virtual flag, not from a
    // missing place in the device's list.
    QVERIFY(device.getChannels().contains(computed.get()));

    // Each pass replaces the model of the pass before, which is harmless because texts() has
    // already copied the strings. Naming 62 among the ids to mark must not bring it in either.
    for (bool includeDeleted : {false, true}) {
        const QStringList listed
            = texts(app()->getDeviceChannelTreeModel(includeDeleted, {61, 62}));
        QVERIFY(listed.contains("Датчик (61)"));
        QVERIFY(!listed.contains("Точка росы (62)"));
    }
    const QStringList tree = texts(app()->getDeviceTreeModel(true, {61, 62}));
    QCOMPARE(tree, QStringList({"Прибор (51)", "Датчик (61)"}));
}

void TestItemModels::deviceTreeModelListsEveryDeviceInIdOrderWithItsChannels()
{
    // Created before device 71, so a model that followed creation order would fail as well.
    TestDevice later(72, IDevice::sensorDeviceTypeKey(), QStringLiteral("Второй"));
    TestDevice earlier(71, IDevice::sensorDeviceTypeKey(), QStringLiteral("Первый"));
    TestDevice removed(73, IDevice::sensorDeviceTypeKey(), QStringLiteral("Удалённый"));
    removed.setDeleted(true);
    // A display order that differs from the id order: this model follows the ids.
    QVERIFY(IDevice::getDeviceList()->setOrder(&later, 1));
    auto a = makeChannel<TemperatureChannel>(81, QStringLiteral("Т1"));
    auto b = makeChannel<HumidityChannel>(82, QStringLiteral("В1"));
    auto c = makeChannel<TemperatureChannel>(83, QStringLiteral("Т2"));
    auto unbound = makeChannel<TemperatureChannel>(84, QStringLiteral("Ничей"));
    // The device's channel order, not the channels' ids: b comes before a.
    b->assignDevice(&earlier, 0);
    // Place 3 after place 0 leaves a gap in the numbering, and the model must still list a
    // directly after b.
    a->assignDevice(&earlier, 3);
    c->assignDevice(&later, 0);
    {
        // A channel that went away leaves an empty place in the device's list.
        auto gone = makeChannel<TemperatureChannel>(85, QStringLiteral("Ушёл"));
        gone->assignDevice(&later, 1);
    }
    // Confirms that the empty place exists, so the build below really has to step over a null
    // entry.
    QVERIFY(later.getChannels().contains(nullptr));

    // Each device is followed by its own channels in one flat list: 71 with 82 and 81, 72 with 83,
    // then 73 alone. Channel 84 has no device and is left out, while the deleted device 73 is
    // listed and, as checked below, not struck out.
    QStandardItemModel *model = app()->getDeviceTreeModel(false, {});
    QCOMPARE(texts(model),
             QStringList({"Первый (71)", "В1 (82)", "Т1 (81)", "Второй (72)", "Т2 (83)",
                          "Удалённый (73)"}));
    for (const QString &text : {QStringLiteral("Первый (71)"), QStringLiteral("Второй (72)"),
                                QStringLiteral("Удалённый (73)")}) {
        const QFont font = fontOf(model, rowOf(model, text));
        QCOMPARE(font.weight(), 75);
        QVERIFY(!font.strikeOut());
    }
    QVERIFY(!model->item(rowOf(model, "В1 (82)"))->data(Qt::FontRole).isValid());
    QCOMPARE(model->item(rowOf(model, "Т2 (83)"))->data(Qt::UserRole).toUInt(), 83u);
}

void TestItemModels::deviceTreeModelMarksDevicesByFlagAndChannelsByIds()
{
    TestDevice device(91, IDevice::sensorDeviceTypeKey(), QStringLiteral("Прибор"));
    auto a = makeChannel<TemperatureChannel>(92, QStringLiteral("А"));
    auto b = makeChannel<TemperatureChannel>(93, QStringLiteral("Б"));
    a->assignDevice(&device, 0);
    b->assignDevice(&device, 1);

    // Row 0 is the device, rows 1 and 2 are channels 92 and 93. The flag affects device rows only
    // and the ids channel rows only, so here just row 2 is marked.
    QStandardItemModel *unflagged = app()->getDeviceTreeModel(false, {93});
    QVERIFY(!unflagged->item(0)->data(markedRole).isValid());
    QVERIFY(!unflagged->item(1)->data(markedRole).isValid());
    QCOMPARE(unflagged->item(2)->data(markedRole), QVariant(0));

    // This build deletes the model behind unflagged, so the checks on that one have to come first.
    QStandardItemModel *flagged = app()->getDeviceTreeModel(true, {});
    QCOMPARE(flagged->item(0)->data(markedRole), QVariant(0));
    QVERIFY(!flagged->item(1)->data(markedRole).isValid());
    QVERIFY(!flagged->item(2)->data(markedRole).isValid());
}

void TestItemModels::buildingADeviceModelAgainDeletesThePreviousOne()
{
    TestDevice device(101, IDevice::sensorDeviceTypeKey(), QStringLiteral("Прибор"));
    // QPointer turns null when its object is destroyed, which lets the test see a deletion without
    // touching freed memory. The two builders alternate to show that they replace each other's
    // model.
    QPointer<QStandardItemModel> first = app()->getDeviceChannelTreeModel(false, {});
    QVERIFY(first);
    QPointer<QStandardItemModel> second = app()->getDeviceTreeModel(false, {});
    QVERIFY(first.isNull());
    QVERIFY(second);
    QPointer<QStandardItemModel> third = app()->getDeviceChannelTreeModel(true, {});
    QVERIFY(second.isNull());
    QVERIFY(third);
    QCOMPARE(texts(third), QStringList({"Прибор (101)"}));

    // A caller that deleted the kept model anyway does not make the next build fail.
    delete third.data();
    // If the application still held the address of the deleted model, this build would delete it a
    // second time.
    QPointer<QStandardItemModel> fourth = app()->getDeviceTreeModel(false, {});
    QVERIFY(fourth);
    QCOMPARE(fourth->rowCount(), 1);
}

void TestItemModels::emptyConnectionListGivesAnEmptyModel()
{
    QCOMPARE(IPollService::pollServiceList()->count(), 0);
    // With nothing filed the result is a model with no rows, not a null pointer.
    std::unique_ptr<QStandardItemModel> model(app()->getPollServiceModel());
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 0);
}

void TestItemModels::connectionModelListsCaptionsAndIdsInIdOrderAndBelongsToTheCaller()
{
    auto later = makeConnection(112, QStringLiteral("GSM соединение"));
    auto earlier = makeConnection(111, QStringLiteral("COM соединение"));
    // Sets a display order opposite to the ids, and 112 was also filed first. The expected 111,
    // 112 can therefore come only from sorting by id.
    QVERIFY(IPollService::pollServiceList()->setOrder(later.get(), 1));

    std::unique_ptr<QStandardItemModel> first(app()->getPollServiceModel());
    QCOMPARE(texts(first.get()), QStringList({"COM соединение", "GSM соединение"}));
    QCOMPARE(first->item(0)->data(Qt::UserRole).toUInt(), 111u);
    QCOMPARE(first->item(1)->data(Qt::UserRole).toUInt(), 112u);
    // A parent could delete the model while the unique_ptr still owns it.
    QVERIFY(!first->parent());

    // Every call makes a new model; the earlier one stays the caller's.
    QPointer<QStandardItemModel> kept = first.get();
    std::unique_ptr<QStandardItemModel> second(app()->getPollServiceModel());
    // Would be null if the second call had deleted the first model, as happens with the device
    // models.
    QVERIFY(kept);
    QVERIFY(second.get() != first.get());
    QCOMPARE(first->rowCount(), 2);
}

void TestItemModels::graphRangeModelListsCaptionsAndIdsInIdOrder()
{
    FiledRange summer(122, QStringLiteral("Лето"));
    FiledRange winter(121, QStringLiteral("Зима"));
    // Both ways of reaching the ranges must lead to the same list object, as FiledRange fills it
    // through the range itself and the model is asked of the application.
    QVERIFY(app()->getGraphRangeList() == IVeltoGraphRange::getGraphRangeList());
    std::unique_ptr<QStandardItemModel> model(app()->getGraphRangeModel());
    QCOMPARE(texts(model.get()), QStringList({"Зима", "Лето"}));
    QCOMPARE(model->item(0)->data(Qt::UserRole).toUInt(), 121u);
    QVERIFY(!model->parent());
}

void TestItemModels::connectionCountsItsLiveDevicesAndDetachesThemAll()
{
    auto connection = makeConnection(131, QStringLiteral("Ethernet соединение"));
    QVERIFY(app()->getPollServiceList()->getById(131) == connection.get());
    TestDevice a(132, IDevice::sensorDeviceTypeKey(), QStringLiteral("А"));
    TestDevice b(133, IDevice::sensorDeviceTypeKey(), QStringLiteral("Б"));
    // A spy records only signals sent after it is created, so it is connected before any device is
    // added.
    QSignalSpy changed(connection.get(), &IDBParamContainer::changed);
    connection->addDevice(&a);
    connection->addDevice(&b);
    // A null device is ignored: the count stays at 2.
    connection->addDevice(nullptr);
    QCOMPARE(connection->getDeviceCount(), 2);
    {
        TestDevice gone(134, IDevice::sensorDeviceTypeKey(), QStringLiteral("В"));
        connection->addDevice(&gone);
        QCOMPARE(connection->getDeviceCount(), 3);
    }
    // A destroyed device is no longer counted.
    QCOMPARE(connection->getDeviceCount(), 2);
    QVERIFY(connection->removeDevice(&a));
    // The result tells whether the device was attached, so a repeated removal gives false and
    // changes nothing.
    QVERIFY(!connection->removeDevice(&a));
    QVERIFY(!connection->containsDevice(&a));
    QVERIFY(connection->containsDevice(&b));
    // Drops the signals recorded so far, so that the last check sees only those sent by
    // detachAllDevices(). Device b is still attached at this point and takes the count from 1 to
    // 0.
    changed.clear();
    connection->detachAllDevices();
    QCOMPARE(connection->getDeviceCount(), 0);
    QVERIFY(!changed.isEmpty());
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
VELTONIMAR_TEST_MAIN(TestItemModels)

#include "tst_itemmodels.moc"
