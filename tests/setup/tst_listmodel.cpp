// The object list model under Qt's own model checker while objects are added, removed and
// moved, the rows' ids in display order, and the background of channel rows by their kind.

#include "channels/channelkinds.h"
#include "channels/discretechannel.h"
#include "model/dbparamcontainerlist.h"
#include "model/dbparamcontainerlistmodel.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdevice.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QtTest>

#include <functional>
#include <memory>

using ChannelMaker = std::function<IChannel *()>;
// Lets a ChannelMaker travel in a QVariant, which the test table needs for addColumn() and QFETCH.
// It has to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(ChannelMaker)

namespace {

// Gives the table a factory instead of an object, so a channel is created only when its row runs.
// Each call allocates a new one, which the caller owns.
template<class Channel> ChannelMaker channelOf()
{
    return [] {
        return new Channel;
    };
}

// Reads the ids through the public model interface, from the top row down, so the result shows
// both which objects are present and their display order.
QList<int> rowIds(const QAbstractItemModel &model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row, 0).data(Qt::UserRole).toInt());
    return ids;
}

} // namespace

// Each test builds its own list and declares the model after it, so the model is destroyed while
// the list still exists.
class TestListModel : public QObject
{
    Q_OBJECT

private slots:
    void modelKeepsTheItemModelContractOverAddsRemovesAndMoves();
    void noListEmptiesTheModel();
    void channelRowsAreColouredByTheirKind_data();
    void channelRowsAreColouredByTheirKind();
};

void TestListModel::modelKeepsTheItemModelContractOverAddsRemovesAndMoves()
{
    DBParamContainerList list;
    TestContainer objects[4];
    // The ids are 3, 30, 57 and 84, far from the row numbers, so an id and a row cannot be
    // mistaken for each other, except that 3 is also the last row.
    for (int i = 0; i < 4; ++i)
        objects[i].setId(3 + 27 * i);
    DBParamContainerListModel model(&list);
    // Attached while the list is still empty, so that it watches every later change. In QtTest
    // mode a broken model rule is reported as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // Orders run down from 10 to 7 while ids run up, so the display order is the reverse of the
    // order of adding: 84 has order 7 and comes first.
    for (int i = 0; i < 4; ++i)
        list.addContainer(&objects[i], 10 - i);
    QCOMPARE(rowIds(model), (QList<int> {84, 57, 30, 3}));
    QCOMPARE(model.rowOfId(30), 2);
    QCOMPARE(model.rowOfId(3), 3);
    QCOMPARE(model.rowOfId(31), -1);

    // A move in display order, announced by the list.
    QVERIFY(list.setOrder(&objects[3], 20));
    // The test raises the signal itself after setOrder(); for adding and removing it relies on the
    // list alone to reach the model.
    emit list.updated();
    QCOMPARE(rowIds(model), (QList<int> {57, 30, 3, 84}));
    // Order 0 is below 8, 9 and 20, so id 3 moves from row 2 to row 0.
    QVERIFY(list.setOrder(&objects[0], 0));
    emit list.updated();
    QCOMPARE(rowIds(model), (QList<int> {3, 57, 30, 84}));
    QCOMPARE(model.rowOfId(3), 0);

    QVERIFY(list.removeById(57));
    QCOMPARE(rowIds(model), (QList<int> {3, 30, 84}));
    QCOMPARE(model.rowOfId(57), -1);
    QVERIFY(!resets.isEmpty());
    // Three rows are left, 0 to 2, so row 3 is one past the end and must yield an invalid value.
    QVERIFY(!model.data(model.index(3, 0)).isValid());
}

void TestListModel::noListEmptiesTheModel()
{
    DBParamContainerList list;
    TestContainer one;
    one.setId(5);
    list.addContainer(&one, 1);
    DBParamContainerListModel model(&list);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 1);
    // Objects of other kinds have no background of their own.
    QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());
    // The list still holds the object with id 5; the model must drop its row and no longer find
    // the id. The tester checks this switch as well.
    model.setContainerList(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.rowOfId(5), -1);
}

// Each kind has its own colour, but two conditions come before it: a humidity channel without a
// device is light grey, and a temperature channel flagged virtual gets (190, 190, 245) instead of
// (220, 252, 211).
void TestListModel::channelRowsAreColouredByTheirKind_data()
{
    QTest::addColumn<ChannelMaker>("make");
    QTest::addColumn<bool>("virtualFlag");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("no device") << channelOf<HumidityChannel>() << false << false
                               << QColor(Qt::lightGray);
    QTest::newRow("virtual temperature")
        << channelOf<TemperatureChannel>() << true << true << QColor(190, 190, 245);
    QTest::newRow("dew point") << channelOf<VirtualChannel>() << true << true
                               << QColor(190, 190, 245);
    QTest::newRow("temperature") << channelOf<TemperatureChannel>() << false << true
                                 << QColor(220, 252, 211);
    QTest::newRow("discrete") << channelOf<DiscreteChannel>() << false << true
                              << QColor(180, 252, 211);
    QTest::newRow("humidity") << channelOf<HumidityChannel>() << false << true
                              << QColor(207, 252, 255);
    QTest::newRow("light power") << channelOf<LightPowerChannel>() << false << true
                                 << QColor(207, 207, 211);
    QTest::newRow("pressure") << channelOf<PressureChannel>() << false << true
                              << QColor(207, 252, 232);
    QTest::newRow("concentration")
        << channelOf<ConcentrationChannel>() << false << true << QColor(207, 207, 232);
}

void TestListModel::channelRowsAreColouredByTheirKind()
{
    QFETCH(ChannelMaker, make);
    QFETCH(bool, virtualFlag);
    QFETCH(bool, withDevice);
    QFETCH(QColor, colour);
    std::unique_ptr<IChannel> channel(make());
    channel->setId(41);
    TestDevice device(40, IDevice::sensorDeviceTypeKey(), QString(), false);
    // Bound as a computed channel is, without the device filing it among its own sensors.
    channel->setIsVirtual(true);
    if (withDevice)
        channel->setDevice(&device, 1);
    // The row's own flag is set only after binding. For "temperature" the flag is thus true while
    // the device is attached and false when the colour is read.
    channel->setIsVirtual(virtualFlag);
    // Confirms that the binding survived the change of flag, since a lost device would turn up
    // below as a wrong colour.
    QCOMPARE(channel->getDevice() != nullptr, withDevice);
    DBParamContainerList list;
    list.addContainer(channel.get(), 1);
    DBParamContainerListModel model(&list);

    const QVariant background = model.index(0, 0).data(Qt::BackgroundRole);
    QVERIFY(background.canConvert<QBrush>());
    const QBrush brush = background.value<QBrush>();
    // A default brush has no pattern and paints nothing, so the style is checked as well as the
    // colour.
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), colour);
    QCOMPARE(brush.color().alpha(), 255);
    // The device is declared after the channel and so is destroyed before it; the binding is
    // undone while both still exist.
    channel->releaseDevice();
}

VELTONIMAR_TEST_MAIN(TestListModel)

#include "tst_listmodel.moc"
