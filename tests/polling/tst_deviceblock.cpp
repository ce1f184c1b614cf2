/*
 * Checks the block of widgets that shows a device: a caption coloured by the device state, a line
 * for its connection, a grid of channel rows and a warning about an unexpected device family. Most
 * tests make devices, connections and channels through the helpers, which register them with the
 * application and list them for cleanup, then bind a block to the device and change the objects
 * behind it. Connections are made before a device is attached to them by id. The blocks live
 * inside the test functions, so they are gone before cleanup() runs.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "model/objectfactoryregistry.h"
#include "modelfixture.h"
#include "modelschema.h"
#include "polling/forms/guimodbusdeviceitem.h"
#include "polling/forms/modbusconnectionitem.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"

#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The tests compare the whole style sheet text, so a change of spacing in the widgets' strings
// fails them as a change of colour does.
const QString red = QStringLiteral("QLabel { background-color : rgb(250,173,173); }");
const QString green = QStringLiteral("QLabel { background-color : lightgreen; }");
const QString gray = QStringLiteral("QLabel { background-color : lightgray; }");

// Where a widget sits in the block, measured from the block's top.
int topInBlock(QWidget *widget, QWidget *block)
{
    // mapTo() needs the block to be an ancestor of the widget, so this works just for widgets
    // already placed in the block.
    return widget->mapTo(block, QPoint(0, 0)).y();
}

} // namespace

class TstDeviceBlock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void deviceHandsOutOneBlockOfItsOwnClassBoundToItself();
    void captionColourTellsTheDeviceState_data();
    void captionColourTellsTheDeviceState();
    void aChangeThatKeepsTheColoursRestylesNothing();
    void connectionLineTellsTheConnectionState_data();
    void connectionLineTellsTheConnectionState();
    void connectionLineFollowsOneConnectionAtATime();
    void blockShowsCaptionThenConnectionThenChannelRows_data();
    void blockShowsCaptionThenConnectionThenChannelRows();
    void channelRowsFollowTheChannelListAndOutliveTheBlock();
    void otherFamilyWarningShowsUntilTheExpectedFamilyAnswers();

private:
    IVeltoApplication *app() const { return getApplication(); }
    TestDevice *device(int id, const QString &caption);
    IPollService *connection(int id, const QString &caption);
    IChannel *channel(int id, int index);

    ModelFixture fixture;
    // These references bind to members of fixture, so fixture has to be declared before them.
    std::unique_ptr<TestDatabase> &db = fixture.db;
    QList<QPointer<QObject>> &owned = fixture.owned;
};

void TstDeviceBlock::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() returns the reason for a failure; an empty text means success.
    const QString failed = fixture.setUp(QStringLiteral("deviceblock"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstDeviceBlock::cleanup()
{
    // Qt Test calls this after every data row as well as after every test function, which lets the
    // rows of a test use the same ids again.
    fixture.deleteObjects(app());
}

void TstDeviceBlock::cleanupTestCase()
{
    fixture.tearDown();
}

TestDevice *TstDeviceBlock::device(int id, const QString &caption)
{
    auto *made = new TestDevice(id, IDevice::sensorDeviceTypeKey(), caption, false);
    app()->addObject(made);
    owned.append(made);
    return made;
}

// Returns null when the factory gives no such connection. QVERIFY returns without a value and so
// cannot stand in this function; the callers check the result instead.
IPollService *TstDeviceBlock::connection(int id, const QString &caption)
{
    auto *made = qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_com")));
    if (!made)
        return nullptr;
    made->setId(id);
    made->setNameConnection(caption);
    app()->addObject(made);
    owned.append(made);
    return made;
}

IChannel *TstDeviceBlock::channel(int id, int index)
{
    // The sensor id is derived from the object id, so channel 952 gets "S952" and two channels
    // with different ids never share one.
    auto *made = new TemperatureChannel;
    made->setId(id);
    made->setSensorIdStr(QStringLiteral("S%1").arg(id));
    made->deviceIDAndIndex.value = index;
    app()->addObject(made);
    owned.append(made);
    return made;
}

void TstDeviceBlock::deviceHandsOutOneBlockOfItsOwnClassBoundToItself()
{
    VeltoDevice instrument;
    const IDBParamContainer::GuiItems items = instrument.getGuiItems();
    QCOMPARE(items.size(), 1);
    auto *block = qobject_cast<GuiModbusDeviceItem *>(items.first().data());
    QVERIFY(block);
    // The returned items hold the block by shared pointer; a Qt parent would be a second owner and
    // delete it too.
    QVERIFY(!block->parent());
    // qobject_cast also accepts subclasses, so the class name is compared to pin the exact class.
    QCOMPARE(QString::fromLatin1(block->metaObject()->className()),
             QStringLiteral("GuiModbusDeviceItem"));
    QCOMPARE(block->device(), &instrument);
    QCOMPARE(block->childList(), instrument.getChannelList());
    // The second call has to return the same widget, not build another one.
    QCOMPARE(instrument.getGuiItems(), items);

    // Without its own Q_OBJECT the class would report the name of its base here.
    GuiLightControlDeviceItem light;
    QCOMPARE(QString::fromLatin1(light.metaObject()->className()),
             QStringLiteral("GuiLightControlDeviceItem"));
}

void TstDeviceBlock::captionColourTellsTheDeviceState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("styleSheet");
    // States 0 and 2 have colours of their own; 1 and the unlisted 3 both give green.
    QTest::newRow("off") << 0 << gray;
    QTest::newRow("on") << 1 << green;
    QTest::newRow("lost connection") << 2 << red;
    QTest::newRow("any other") << 3 << green;
}

void TstDeviceBlock::captionColourTellsTheDeviceState()
{
    QFETCH(int, state);
    QFETCH(QString, styleSheet);
    TestDevice *shown = device(901, QStringLiteral("Прибор 1"));
    // Start from another colour, so that each row sees the change reach the block.
    shown->setState(state == 0 ? 1 : 0);
    GuiModbusDeviceItem block;
    block.setDevice(shown);
    // Guards the test itself: if the block already had the expected colour, the comparison below
    // would pass without any update.
    QVERIFY(block.captionLabel()->styleSheet() != styleSheet);

    shown->setState(state);
    // Keeps the event loop running until the colour arrives, so the update may be direct or
    // queued.
    QTRY_COMPARE(block.captionLabel()->styleSheet(), styleSheet);
    QCOMPARE(block.captionLabel()->text(), QStringLiteral("Прибор 1"));
}

namespace {
// Counts the style changes a widget is told of.
class StyleChanges : public QObject
{
public:
    // The watcher does not own the widget. Qt drops the filter when the watcher is destroyed,
    // which happens before the block goes, as the watchers are declared after it.
    explicit StyleChanges(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        // False passes the event on, so the label handles its style change as usual while it is
        // counted.
        return false;
    }
};
} // namespace

// A device signals changed() for much that leaves its colours as they are (its order stored,
// a channel renamed); each restyle made Qt polish the label again.
void TstDeviceBlock::aChangeThatKeepsTheColoursRestylesNothing()
{
    TestDevice *shown = device(905, QStringLiteral("Прибор 5"));
    IPollService *line = connection(906, QStringLiteral("Линия 5"));
    QVERIFY(line);
    QVERIFY(shown->setPollServiceID(906) != 0);
    shown->setState(1);
    line->setActive(true);
    line->setState(2);
    GuiModbusDeviceItem block;
    block.setDevice(shown);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    // Brings the block up to date with the states set above before the counters are installed, so
    // the styling done while it is built and shown is not counted.
    block.updateObject();
    StyleChanges caption(block.captionLabel());
    StyleChanges connectionLine(block.connectionLabel());
    for (int i = 0; i < 3; ++i) {
        block.updateObject();
        block.connectionLabel()->connectionUpdated();
    }
    QCOMPARE(caption.count, 0);
    QCOMPARE(connectionLine.count, 0);
    // A change of state still restyles what shows it.
    shown->setState(2);
    QTRY_COMPARE(block.captionLabel()->styleSheet(), red);
    // Also proves that the counter works: the zeros above would mean nothing if the filter never
    // saw an event.
    QVERIFY(caption.count > 0);
    line->setState(1);
    // Compared without waiting, so the connection's change has to reach the label within
    // setState().
    QCOMPARE(block.connectionLabel()->styleSheet(), red);
    QVERIFY(connectionLine.count > 0);
}

void TstDeviceBlock::connectionLineTellsTheConnectionState_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("styleSheet");
    // The rows fix an order of precedence: no connection gives dashes whatever the other columns
    // say, a connection switched off is gray whatever its state, and for one switched on state 2
    // is green while 0 and 1 are red.
    const QString off = QStringLiteral("Линия 2 (отключено)");
    QTest::newRow("no connection") << false << true << 2 << "---" << gray;
    QTest::newRow("off, connected") << true << false << 2 << off << gray;
    QTest::newRow("off, not connected") << true << false << 1 << off << gray;
    QTest::newRow("on, connected") << true << true << 2 << "Линия 2" << green;
    QTest::newRow("on, never connected") << true << true << 0 << "Линия 2" << red;
    QTest::newRow("on, disconnected") << true << true << 1 << "Линия 2" << red;
}

void TstDeviceBlock::connectionLineTellsTheConnectionState()
{
    QFETCH(bool, attached);
    QFETCH(bool, active);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, styleSheet);
    TestDevice *shown = device(911, QStringLiteral("Прибор 2"));
    IPollService *line = connection(912, QStringLiteral("Линия 2"));
    QVERIFY(line);
    // In the unattached row the connection still exists and becomes active with state 2, yet the
    // line must go on showing dashes.
    if (attached)
        QVERIFY(shown->setPollServiceID(912) != 0);
    GuiModbusDeviceItem block;
    block.setDevice(shown);

    // The connection's own changed() repaints the line.
    line->setActive(active);
    line->setState(state);
    QCOMPARE(block.connectionLabel()->text(), text);
    QCOMPARE(block.connectionLabel()->styleSheet(), styleSheet);
}

void TstDeviceBlock::connectionLineFollowsOneConnectionAtATime()
{
    TestDevice *shown = device(921, QStringLiteral("Прибор 3"));
    IPollService *first = connection(922, QStringLiteral("Первая"));
    IPollService *second = connection(923, QStringLiteral("Вторая"));
    QVERIFY(first && second);
    QVERIFY(shown->setPollServiceID(922) != 0);
    GuiModbusDeviceItem block;
    block.setDevice(shown);
    ModbusConnectionItem *label = block.connectionLabel();

    // Every changed() of the device binds the line again to the same connection: still one
    // signal connection, so one disconnect finds it and a second finds none.
    emit shown->changed();
    label->setConnection(first);
    QCOMPARE(label->text(), QStringLiteral("Первая"));
    QVERIFY(QObject::disconnect(first, &IDBParamContainer::changed, label,
                                &ModbusConnectionItem::connectionUpdated));
    QVERIFY(!QObject::disconnect(first, &IDBParamContainer::changed, label,
                                 &ModbusConnectionItem::connectionUpdated));
    // The disconnects above cut the label off from first behind its back, so it is unbound and
    // bound anew before the move.
    label->setConnection(nullptr);
    label->setConnection(first);

    // Moved to another connection, the line keeps the old one until the device's changed().
    QVERIFY(shown->setPollServiceID(923) != 0);
    QCOMPARE(label->connection(), first);
    emit shown->changed();
    QCOMPARE(label->connection(), second);
    QCOMPARE(label->text(), QStringLiteral("Вторая"));
    // The connection left behind must not alter the line any more, while a change in the new one
    // must show at once.
    first->setActive(false);
    QCOMPARE(label->text(), QStringLiteral("Вторая"));
    second->setActive(false);
    QCOMPARE(label->text(), QStringLiteral("Вторая (отключено)"));
}

void TstDeviceBlock::blockShowsCaptionThenConnectionThenChannelRows_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("no channel") << 0;
    QTest::newRow("one channel") << 1;
    QTest::newRow("three channels") << 3;
}

void TstDeviceBlock::blockShowsCaptionThenConnectionThenChannelRows()
{
    QFETCH(int, channels);
    TestDevice *shown = device(931, QStringLiteral("Прибор 4"));
    QList<IChannel *> reported;
    // Ids depend on the row: three channels get 970, 971 and 972 with the indexes 0, 1 and 2.
    for (int index = 0; index < channels; ++index)
        reported.append(channel(940 + 10 * channels + index, index));
    shown->setChannels(reported);

    GuiModbusDeviceItem block;
    block.setDevice(shown);
    block.resize(300, 400);
    block.show();
    // Positions are read after the window is exposed, when the layout has placed the widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&block));

    const int captionTop = topInBlock(block.captionLabel(), &block);
    // Holds the top of the row checked last; each channel row has to start strictly below it.
    int above = topInBlock(block.connectionLabel(), &block);
    QVERIFY(block.connectionLabel()->isVisible());
    QVERIFY(captionTop < above);
    for (IChannel *shownChannel : qAsConst(reported)) {
        const IDBParamContainer::GuiItems labels = shownChannel->getGuiItems();
        QVERIFY(labels.size() >= 2);
        // The channel's own label is measured inside the block, so the block must have taken in
        // that widget and not made a copy.
        const int rowTop = topInBlock(labels.first().data(), &block);
        QVERIFY(labels.first()->isVisible());
        QVERIFY2(above < rowTop, qPrintable(shownChannel->getCaption()));
        above = rowTop;
    }
}

void TstDeviceBlock::channelRowsFollowTheChannelListAndOutliveTheBlock()
{
    TestDevice *shown = device(951, QStringLiteral("Прибор 5"));
    IChannel *first = channel(952, 0);
    IChannel *second = channel(953, 1);
    shown->setChannels({first});
    const IDBParamContainer::GuiItems firstLabels = first->getGuiItems();
    const IDBParamContainer::GuiItems secondLabels = second->getGuiItems();
    QCOMPARE(firstLabels.size(), 2);
    QCOMPARE(secondLabels.size(), 2);
    // Turns null if the label is deleted. The shared pointers in secondLabels would not notice a
    // deletion by a Qt parent.
    QPointer<QWidget> kept = secondLabels.at(1).data();

    // Held by pointer so that the test can destroy the block while the channels and their labels
    // live on.
    auto block = std::make_unique<GuiModbusDeviceItem>();
    block->setDevice(shown);
    auto *grid = qobject_cast<QGridLayout *>(block->childArea()->layout());
    QVERIFY(grid);
    // Row and column of a widget in the channel grid, (-1, -1) when it is not there.
    auto cell = [grid](const QSharedPointer<QWidget> &widget) {
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        const int index = grid->indexOf(widget.data());
        if (index >= 0)
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // The point is (column, row), so QPoint(0, 1) means the first column of the second row.
        return QPoint(column, row);
    };
    QCOMPARE(cell(firstLabels.at(0)), QPoint(0, 0));
    QCOMPARE(cell(firstLabels.at(1)), QPoint(1, 0));
    QCOMPARE(cell(secondLabels.at(0)), QPoint(-1, -1));

    // A channel added takes the next row with the labels it already had.
    shown->setChannels({first, second});
    QCOMPARE(cell(secondLabels.at(0)), QPoint(0, 1));
    QCOMPARE(cell(secondLabels.at(1)), QPoint(1, 1));
    QCOMPARE(second->getGuiItems(), secondLabels);

    // A channel removed leaves the block; its labels stay the channel's.
    shown->removeChannel(first);
    QCOMPARE(cell(firstLabels.at(0)), QPoint(-1, -1));
    QCOMPARE(cell(secondLabels.at(0)), QPoint(0, 0));
    QVERIFY(firstLabels.at(0)->isHidden());
    // The removed label has to be hidden as well as parentless, since a visible widget without a
    // parent is a window of its own.
    QCOMPARE(firstLabels.at(0)->parentWidget(), nullptr);
    QCOMPARE(first->getGuiItems(), firstLabels);

    // The block goes first: the labels it showed are not deleted with it.
    block.reset();
    QVERIFY(kept);
    QCOMPARE(kept->parentWidget(), nullptr);
    QCOMPARE(second->getGuiItems(), secondLabels);
}

void TstDeviceBlock::otherFamilyWarningShowsUntilTheExpectedFamilyAnswers()
{
    // This device lives on the stack and is neither registered nor listed for cleanup; the block
    // is declared after it and is therefore destroyed first.
    QueuedRequestDevice shown(951, 5, IDevice::sensorDeviceTypeKey(), false);
    shown.caption = QStringLiteral("Прибор 5");
    GuiModbusDeviceItem block;
    block.setDevice(&shown);
    block.resize(300, 400);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    // isVisible() is also false while the block itself is hidden, so the check means something
    // just after the block is shown.
    QVERIFY(!block.warningLabel()->isVisible());

    // The header of a gateway asked for; the answer carries the signature found.
    const auto answerWith = [&](int found) {
        shown.queue(ModbusDevice::SRequest(0, 2, 0x4752));
        shown.buildRequestFrame();
        QByteArray answer = QByteArray::fromHex("050304");
        answer.append(char(found >> 8));
        answer.append(char(found & 0xFF));
        answer.append(QByteArray::fromHex("0009"));
        shown.parseAnswer(QSharedPointer<QByteArray>::create(answer));
        shown.abortRequest();
    };
    // The request expects 0x4752, so 0x4751 brings up the warning, which names the address, the
    // expected family and the one found.
    answerWith(0x4751);
    QTRY_VERIFY(block.warningLabel()->isVisible());
    QCOMPARE(block.warningLabel()->text(),
             QStringLiteral("Прибор с адресом 5 не является 'Вельтонимар RF или Вельтонимар-М'\n "
                            "Данный прибор является прибором 'Вельтонимар'"));
    QVERIFY(topInBlock(block.connectionLabel(), &block) < topInBlock(block.warningLabel(), &block));

    // A matching answer has to take the warning away again without the block being bound anew.
    answerWith(0x4752);
    QTRY_VERIFY(!block.warningLabel()->isVisible());
}

VELTONIMAR_TEST_MAIN(TstDeviceBlock)

#include "tst_deviceblock.moc"
