// What a press does on the blocks of the side lists, with real objects on the test server:
// the program's channel selection (Shift joins channels of one type), the editor that
// opens with the pressed channel, the right button's move menu by block kind and right, and
// the Ctrl drag of a channel or of the whole selection.

#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "graphs/forms/guigraphitem.h"
#include "graphs/graphmodel.h"
#include "graphs/seriesmodel.h"
#include "light/lightcontroldevice.h"
#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/channellabel.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlist.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "polling/forms/veltodevicedialog.h"
#include "polling/idevice.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "seenlook.h"
#include "testapplication.h"
#include "users/user.h"

#include <QAction>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A step of a press sequence: the row pressed (a channel's name or "series") and whether
// Shift was held.
struct Press
{
    // A name followed by " value" means the channel's value label instead of its caption;
    // rowWidget resolves it.
    QString target;
    bool shift = false;
};

// What a menu offered: its entries' texts and whether each could be chosen.
struct OfferedMenu
{
    QString title;
    QStringList texts;
    // Runs parallel to texts: enabled[i] belongs to texts[i]. Separators are in neither list.
    QList<bool> enabled;
};

// What a drag carried.
struct Dragged
{
    QString text;
    // The content under the application/x-channel format: the channel's id for a single channel,
    // the number of channels for a whole selection.
    QByteArray data;
    // The action the block asked for when it started the drag, not the outcome of a drop.
    Qt::DropAction action = Qt::IgnoreAction;
};

} // namespace

// Press itself is not a declared metatype, so its list has to be declared by hand before it can be
// a data column.
Q_DECLARE_METATYPE(QList<Press>)

class TestBlockSelection : public QObject
{
    Q_OBJECT
private slots:
    // The objects, lists and window are made once and shared by the tests. init() runs before each
    // test and each data row, but it resets only the login, the selection and the recorders. The
    // order of the side lists and the open editor carry over.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pressesSelectChannelsOfOneType_data();
    void pressesSelectChannelsOfOneType();
    void channelPressOpensTheDeviceEditorOnThatChannel();
    void rightPressDoesNothingOnAConnectionAndActsAsAPressOnAUser();
    void moveEntriesFollowTheRightOfTheBlockKind_data();
    void moveEntriesFollowTheRightOfTheBlockKind();
    void captionEntryMovesNothingButTheListIsUpdated();
    void pressDuringTheMenuIsIgnored();
    void ctrlPressDragsTheChannelOrTheSelection_data();
    void ctrlPressDragsTheChannelOrTheSelection();
    void lightControlLabelsUnselectedByAPressLeaveTheSelection();
    void labelsOutOfSightCatchUpWhenTheyComeIntoSight();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Creates an object by its registered type name. The result is null when nothing was created
    // or the object is not a T, so callers check it. Tests do not delete what they make;
    // cleanupTestCase leaves that to the fixture.
    template<class T> T *make(const char *type)
    {
        return dynamic_cast<T *>(app()->createObject(QLatin1String(type)));
    }
    // Null for a name that is not a key of the map.
    IChannel *channelNamed(const QString &name) const { return channels.value(name); }
    // Kind 0 is the channel's caption label, kind 1 its value label.
    static ChannelLabel *labelOf(IChannel *channel, int kind = 0);
    static BaseGuiItemBlock *blockOf(IDBParamContainer *object);
    QWidget *rowWidget(const QString &target) const;
    void press(QWidget *widget, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Nothing selected, no row or label marked, no channel flagged.
    void unselectAll();
    QStringList selectedNames() const;
    User *userWithRights(const QString &name, bool graphs, bool devices);
    QList<IDBParamContainer *> displayOrder(DBParamContainerList *list) const;

    ModelFixture fixture;
    MessageBoxRecorder boxes;
    // Owns the lists and pages below as its child widgets, so those are plain pointers.
    std::unique_ptr<QWidget> window;
    ItemsScrollArea *deviceList = nullptr;
    ItemsScrollArea *graphList = nullptr;
    QWidget *connectionPage = nullptr;
    QWidget *userPage = nullptr;
    // Held here and also a child of userPage once it is in the layout. It must lose that parent
    // before the window goes, or it would be deleted twice.
    QSharedPointer<BaseGuiItemBlock> userBlock;
    IDevice *instrument = nullptr;
    IDevice *secondInstrument = nullptr;
    LightControlDevice *lightA = nullptr;
    LightControlDevice *lightB = nullptr;
    IPollService *connection = nullptr;
    User *operatorUser = nullptr;
    GraphModel *graph = nullptr;
    GraphModel *secondGraph = nullptr;
    // Turns null by itself if the series is deleted, which is what the QVERIFY(series) checks look
    // for.
    QPointer<SeriesModel> series;
    // Keyed by the names used in the tests. LA and LB are keys only: the channels behind them come
    // with the light modules and are not renamed.
    QMap<QString, IChannel *> channels;
    // The menus offered and the entry a test chooses (by its text; none when empty).
    QList<OfferedMenu> menus;
    QString chooseEntry;
    // Called by the menu runner after it has recorded the menu and before it returns the choice,
    // so it runs while the right press is still being handled.
    std::function<void()> whileMenuIsOpen;
    QList<Dragged> drags;
};

// Builds the shared world in order: database and users, channels and devices, graphs, then the
// window with the lists, and last the runners that stand in for real menus and drags. A failed
// check ends this method early, so later members may still be null.
void TestBlockSelection::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("blockselection"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));

    // The first humidity channel gets id 17: the registry hands out the next id after the
    // highest one it has seen.
    app()->resizeSecondList(16);
    const QStringList humidity {QStringLiteral("В1"), QStringLiteral("В2"), QStringLiteral("В3"),
                                QStringLiteral("В4"), QStringLiteral("В5")};
    for (const QString &name : humidity) {
        auto *channel = make<IChannel>("channel_humidity");
        QVERIFY(channel);
        channel->setName(name);
        channels.insert(name, channel);
    }
    // The drag rows expect the text "17", so the id is pinned here before anything is built on it.
    QCOMPARE(channelNamed("В1")->getId(), 17);
    instrument = make<IDevice>("device");
    secondInstrument = make<IDevice>("device");
    QVERIFY(instrument && secondInstrument);
    instrument->setName(QStringLiteral("Склад"));
    secondInstrument->setName(QStringLiteral("Цех"));
    // Runs on across both types: the humidity channels take places 0 to 4 on the device and Т1
    // takes place 5.
    int index = 0;
    for (const QString &name : humidity)
        channelNamed(name)->setDevice(instrument, index++);
    auto *temperature = make<IChannel>("channel_temperature");
    QVERIFY(temperature);
    temperature->setName(QStringLiteral("Т1"));
    temperature->setDevice(instrument, index++);
    channels.insert(QStringLiteral("Т1"), temperature);
    // Same type as Т1 but on the other device, for a selection that spans two devices.
    auto *other = make<IChannel>("channel_temperature");
    QVERIFY(other);
    other->setName(QStringLiteral("Т2"));
    other->setDevice(secondInstrument, 0);
    channels.insert(QStringLiteral("Т2"), other);

    lightA = make<LightControlDevice>("LightControlDevice");
    lightB = make<LightControlDevice>("LightControlDevice");
    QVERIFY(lightA && lightB);
    lightA->setName(QStringLiteral("Свет А"));
    lightB->setName(QStringLiteral("Свет Б"));
    // A light module brings its own channel, so it is taken from the device instead of being
    // created.
    QVERIFY(lightA->getLightChannel() && lightB->getLightChannel());
    channels.insert(QStringLiteral("LA"), lightA->getLightChannel());
    channels.insert(QStringLiteral("LB"), lightB->getLightChannel());

    connection = make<IPollService>("poll_com");
    QVERIFY(connection);
    connection->setNameConnection(QStringLiteral("Линия 1"));
    operatorUser = userWithRights(QStringLiteral("Оператор"), false, false);
    QVERIFY(operatorUser);

    graph = make<GraphModel>("graph");
    secondGraph = make<GraphModel>("graph");
    QVERIFY(graph && secondGraph);
    graph->setGraphName(QStringLiteral("Температура склада"));
    secondGraph->setGraphName(QStringLiteral("Температура цеха"));
    // The series shows channel Т1. A press on its row therefore flags Т1.
    series = graph->createSeries(temperature->getId());
    QVERIFY(series);
    QVERIFY(secondGraph->createSeries(other->getId()));

    // The side lists as the main window holds them, and two settings pages.
    window.reset(new QWidget);
    window->resize(1200, 1000);
    auto *layout = new QHBoxLayout(window.get());
    deviceList = new ItemsScrollArea(window.get());
    deviceList->setObjectName(QStringLiteral("deviceList"));
    graphList = new ItemsScrollArea(window.get());
    graphList->setObjectName(QStringLiteral("graphList"));
    connectionPage = new QWidget(window.get());
    userPage = new QWidget(window.get());
    // The casts give the braced list one element type, without which the loop would not compile.
    for (QWidget *column : {static_cast<QWidget *>(deviceList), static_cast<QWidget *>(graphList),
                            connectionPage, userPage})
        layout->addWidget(column);
    // The lists get the application's own containers, so moving an object there shows up in the
    // side list.
    deviceList->setContainerList(IDevice::getDeviceList());
    graphList->setContainerList(GraphModel::getList());
    auto *connections = new QVBoxLayout(connectionPage);
    // Adding the block to the layout makes it a child of the page; cleanupTestCase undoes this.
    connections->addWidget(blockOf(connection));
    // A user's block is a plain block bound to the user.
    userBlock.reset(new BaseGuiItemBlock);
    userBlock->setObject(operatorUser);
    auto *users = new QVBoxLayout(userPage);
    users->addWidget(userBlock.data());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(blockOf(instrument) && blockOf(graph) && blockOf(lightA));
    // Devices and light modules stand side by side in one list, so a light block can also be the
    // last one in sight or out of it.
    QCOMPARE(blockOf(instrument)->parentWidget(), blockOf(lightA)->parentWidget());

    // Replaces showing the menu, which would block the test until somebody chose an entry. It
    // records what was offered and returns the entry named by chooseEntry, or null, as QMenu does
    // when it is dismissed.
    BaseGuiItemBlock::setMenuRunner([this](QMenu *menu, const QPoint &) -> QAction * {
        OfferedMenu offered;
        offered.title = menu->title();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            offered.texts << action->text();
            offered.enabled << action->isEnabled();
            // A disabled entry is returned too. The rows without the right use this to see that
            // nothing moves even if such an entry comes back as chosen.
            if (!chooseEntry.isEmpty() && action->text() == chooseEntry)
                chosen = action;
        }
        menus.append(offered);
        if (whileMenuIsOpen)
            whileMenuIsOpen();
        return chosen;
    });
    // Replaces the real drag, which would run its own event loop. The text and data are copied
    // out, since the mime data belongs to the drag. The answer is that of a drag dropped nowhere.
    BaseGuiItemBlock::setDragRunner([this](QDrag *drag, Qt::DropAction action) {
        drags.append({drag->mimeData()->text(),
                      drag->mimeData()->data(QStringLiteral("application/x-channel")), action});
        return Qt::IgnoreAction;
    });
}

void TestBlockSelection::init()
{
    // The move test leaves a user with fewer rights logged in, so each test starts by returning to
    // the administrator.
    QVERIFY(AdminUser::instance()->login(QStringLiteral("00000")));
    unselectAll();
    // The recorders are emptied after the login and the unselecting, so nothing these cause is
    // counted in the test.
    menus.clear();
    chooseEntry.clear();
    whileMenuIsOpen = nullptr;
    drags.clear();
    boxes.boxes.clear();
    boxes.bubbles.clear();
}

void TestBlockSelection::cleanupTestCase()
{
    // The runners capture this object, so they are taken away before it goes.
    BaseGuiItemBlock::setMenuRunner({});
    BaseGuiItemBlock::setDragRunner({});
    unselectAll();
    // The pages give the blocks back to their objects before they go, as side lists do.
    for (QWidget *block : {static_cast<QWidget *>(userBlock.data()),
                           connection ? static_cast<QWidget *>(blockOf(connection)) : nullptr})
        if (block)
            block->setParent(nullptr);
    // The window goes after the blocks have left it and before the objects shown in it. The user's
    // block follows, ahead of the user it is bound to. The fixture is torn down last, once the
    // objects are deleted.
    window.reset();
    userBlock.reset();
    fixture.deleteObjects(app());
    User::logout();
    fixture.tearDown();
}

// Null when the channel is null, has no item of that kind, or the item is not a ChannelLabel.
ChannelLabel *TestBlockSelection::labelOf(IChannel *channel, int kind)
{
    return channel ? qobject_cast<ChannelLabel *>(channel->getGuiItems().value(kind).data())
                   : nullptr;
}

// The block is item 0 of the object. The object must not be null; a null result means it has no
// block there.
BaseGuiItemBlock *TestBlockSelection::blockOf(IDBParamContainer *object)
{
    return qobject_cast<BaseGuiItemBlock *>(object->getGuiItems().value(0).data());
}

QWidget *TestBlockSelection::rowWidget(const QString &target) const
{
    if (target == QLatin1String("series"))
        return series ? series->getGuiItems().value(0).data() : nullptr;
    // "В2 value" is cut at the first space, giving channel В2 and label kind 1. A key used in this
    // way must therefore contain no space.
    if (target.endsWith(QLatin1String(" value")))
        return labelOf(channelNamed(target.section(QLatin1Char(' '), 0, 0)), 1);
    return labelOf(channelNamed(target));
}

// Clicks the middle of the widget; the bubble test relies on that point. A failed check here
// returns only from this helper, while the calling test goes on and is reported as failed.
void TestBlockSelection::press(QWidget *widget, Qt::MouseButton button,
                               Qt::KeyboardModifiers modifiers)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, button, modifiers, widget->rect().center());
}

void TestBlockSelection::unselectAll()
{
    channelSelection()->clear();
    // The type name is reset on its own and not left to clear(), so no type from an earlier test
    // can decide about a Shift press.
    channelSelection()->setSelectedTypeName(QString());
    for (IChannel *channel : qAsConst(channels)) {
        // The flag is lowered for channels outside the selection too: a pressed series row flags
        // its channel without selecting it.
        channel->setSeriesSelected(false);
        for (int kind : {0, 1}) {
            if (ChannelLabel *label = labelOf(channel, kind)) {
                label->channelUnSelected();
                label->channelUpdated();
            }
        }
    }
    // If the series is gone the row is null, the cast gives null and the step is skipped.
    if (auto *row = qobject_cast<BaseGuiItemCaptionElement *>(rowWidget("series"))) {
        row->setUnselected();
        row->updateObject();
    }
}

// The names come in the order the selection holds them, which the tests compare as well. A channel
// that is not in the map shows as "?" and fails the comparison instead of vanishing.
QStringList TestBlockSelection::selectedNames() const
{
    QStringList names;
    for (IChannel *channel : channelSelection()->channels())
        names << channels.key(channel, QStringLiteral("?"));
    return names;
}

// The user may always view; the two edit rights come from the arguments. All users made here share
// one password, which the move test uses to log in. Returns null when the user cannot be created
// or the password is refused.
User *TestBlockSelection::userWithRights(const QString &name, bool graphs, bool devices)
{
    auto *user = make<User>("User");
    if (!user)
        return nullptr;
    user->setName(name);
    user->setViewRole(true);
    user->setEditGraphRole(graphs);
    user->setEditDeviceRole(devices);
    if (!user->setPassword(QStringLiteral("пароль")))
        return nullptr;
    return user;
}

// A snapshot in the order forEach visits the objects. It keeps the old order after the list
// changes, so before and after can be compared.
QList<IDBParamContainer *> TestBlockSelection::displayOrder(DBParamContainerList *list) const
{
    QList<IDBParamContainer *> order;
    list->forEach([&order](IDBParamContainer *object) { order.append(object); });
    return order;
}

void TestBlockSelection::pressesSelectChannelsOfOneType_data()
{
    QTest::addColumn<QList<Press>>("presses");
    QTest::addColumn<QStringList>("selected");
    // The channels whose flag is set: the selected ones, and that of a selected series row.
    QTest::addColumn<QStringList>("flagged");
    QTest::addColumn<int>("bubbles");

    QTest::newRow("humidity") << QList<Press> {{"В1"}} << QStringList {"В1"} << QStringList {"В1"}
                              << 0;
    QTest::newRow("value label selects its channel")
        << QList<Press> {{"В2 value"}} << QStringList {"В2"} << QStringList {"В2"} << 0;
    // The selection keeps the order of the presses, В2, В1, В3, and not the order on the device.
    QTest::newRow("Shift + two humidity: three in order")
        << QList<Press> {{"В2"}, {"В1", true}, {"В3", true}} << QStringList {"В2", "В1", "В3"}
        << QStringList {"В2", "В1", "В3"} << 0;
    QTest::newRow("Shift + temperature: the bubble, no change")
        << QList<Press> {{"В1"}, {"В2", true}, {"Т1", true}} << QStringList {"В1", "В2"}
        << QStringList {"В1", "В2"} << 1;
    // The first press selected В1 and the last takes it out again; В2 and В3 keep their order.
    QTest::newRow("Shift on a selected one removes it")
        << QList<Press> {{"В1"}, {"В2", true}, {"В3", true}, {"В1", true}}
        << QStringList {"В2", "В3"} << QStringList {"В2", "В3"} << 0;
    QTest::newRow("a press without Shift starts again")
        << QList<Press> {{"В1"}, {"В2", true}, {"Т1"}} << QStringList {"Т1"} << QStringList {"Т1"}
        << 0;
    // The row selects no channel, so the selection stays empty, but the flag of Т1 is up and the
    // refused press does not lower it.
    QTest::newRow("a series row, then Shift + channel: the bubble")
        << QList<Press> {{"series"}, {"В1", true}} << QStringList {} << QStringList {"Т1"} << 1;
    // Here the press is taken, and with it the flag moves from Т1 to В1.
    QTest::newRow("a series row, then a channel without Shift")
        << QList<Press> {{"series"}, {"В1"}} << QStringList {"В1"} << QStringList {"В1"} << 0;
    // The type decides, not the device: both are temperature channels.
    QTest::newRow("channels of two devices")
        << QList<Press> {{"Т1"}, {"Т2", true}} << QStringList {"Т1", "Т2"}
        << QStringList {"Т1", "Т2"} << 0;
}

void TestBlockSelection::pressesSelectChannelsOfOneType()
{
    QFETCH(QList<Press>, presses);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, flagged);
    QFETCH(int, bubbles);

    // The presses build on each other; the checks below see only the state after the last one.
    for (const Press &step : presses)
        press(rowWidget(step.target), Qt::LeftButton,
              step.shift ? Qt::ShiftModifier : Qt::NoModifier);

    QCOMPARE(selectedNames(), selected);
    QCOMPARE(boxes.bubbles.size(), bubbles);
    QVERIFY(boxes.boxes.isEmpty());
    // The count was checked above, so this loop runs just for rows that expect a bubble. In those
    // rows the refused press is the last one.
    for (const auto &bubble : qAsConst(boxes.bubbles)) {
        QCOMPARE(bubble.second,
                 QStringLiteral("Совместное выделение возможено только для однотипных датчиков"));
        // At the press, on the pressed label.
        QCOMPARE(bubble.first,
                 rowWidget(presses.last().target)
                     ->mapToGlobal(rowWidget(presses.last().target)->rect().center()));
    }
    // Every label and flag says the same as the selection.
    for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
        const bool in = selected.contains(it.key());
        // Compared with flagged and not with selected, because after a series row Т1 is flagged
        // while none of its labels is selected.
        QCOMPARE(it.value()->isSeriesSelected(), flagged.contains(it.key()));
        QCOMPARE(labelOf(it.value(), 0)->channelIsSelected(), in);
        QCOMPARE(labelOf(it.value(), 1)->channelIsSelected(), in);
        // A selected caption stands on light grey in a blue frame, the others black on the
        // block's ground.
        const SeenLook caption = SeenLook::of(labelOf(it.value(), 0));
        QCOMPARE(caption.frame, in ? 1 : 0);
        QCOMPARE(caption.left == QColor(211, 211, 211), in);
        QCOMPARE(caption.text, QColor(Qt::black));
    }
    if (!selected.isEmpty())
        QCOMPARE(channelSelection()->selectedTypeName(),
                 channelNamed(selected.first())->getTypeName());
    // The last device pressed is the current block of its list.
    const QString last = presses.last().target;
    // A series row belongs to a graph, so there is no device block to check for it.
    if (last != QLatin1String("series")) {
        IDevice *pressed = channelNamed(last.section(QLatin1Char(' '), 0, 0))->getDevice();
        QVERIFY(blockOf(pressed)->hasCurrentLook());
        // The other device must have lost the current look only after a press without Shift; after
        // a Shift press this is left open.
        for (IDevice *device : {instrument, secondInstrument})
            if (device != pressed && !presses.last().shift)
                QVERIFY(!blockOf(device)->hasCurrentLook());
    }
}

// Opening an editor sets two things: the object being edited, here the device, and the context,
// here the pressed channel. The central widget of the main window must then be the editor of that
// device.
void TestBlockSelection::channelPressOpensTheDeviceEditorOnThatChannel()
{
    IChannel *pressed = channelNamed("В3");
    press(labelOf(pressed));
    QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(instrument));
    QCOMPARE(IBaseDialog::editContext(), static_cast<IDBParamContainer *>(pressed));
    VeltoDeviceDialog *editor = VeltoDeviceDialog::instance();
    QCOMPARE(getMainWindow()->getCentralStackedWidget()->currentWidget(),
             static_cast<QWidget *>(editor));
    QCOMPARE(static_cast<IDevice *>(editor->device()), instrument);
    QVERIFY(editor->channelEditor());

    // A press on the device's caption opens the device without a channel.
    press(blockOf(secondInstrument)->captionLabel());
    QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(secondInstrument));
    QCOMPARE(IBaseDialog::editContext(), nullptr);
    QVERIFY(channelSelection()->channels().isEmpty());
}

void TestBlockSelection::rightPressDoesNothingOnAConnectionAndActsAsAPressOnAUser()
{
    // Sets up a selection and an open editor, so that a press which does nothing can be told from
    // one that clears them.
    press(labelOf(channelNamed("В1")));
    BaseGuiItemBlock *connectionBlock = blockOf(connection);
    QVERIFY(connectionBlock);
    press(connectionBlock->captionLabel(), Qt::RightButton);
    QVERIFY(menus.isEmpty());
    QVERIFY(!connectionBlock->hasCurrentLook());
    QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(instrument));
    QCOMPARE(selectedNames(), QStringList {"В1"});

    press(userBlock->captionLabel(), Qt::RightButton);
    QVERIFY(menus.isEmpty());
    QVERIFY(userBlock->hasCurrentLook());
    // The editor is compared only if the user has a dialog to open.
    if (operatorUser->getDialog())
        QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(operatorUser));
    // A settings page holds no device blocks: the channel selection stays.
    QCOMPARE(selectedNames(), QStringList {"В1"});

    // The left button makes the connection's block current and opens its editor.
    press(connectionBlock->captionLabel());
    QVERIFY(connectionBlock->hasCurrentLook());
    if (connection->getDialog())
        QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(connection));
}

void TestBlockSelection::moveEntriesFollowTheRightOfTheBlockKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("graphRight");
    QTest::addColumn<bool>("deviceRight");
    // The column up gives the direction asked for, and moves says whether the order may change.
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("moves");

    QTest::newRow("device up, may edit devices") << "device" << false << true << true << true;
    QTest::newRow("device down, may edit devices") << "device" << false << true << false << true;
    // The right to edit the other kind does not help: the entry is disabled and the order must
    // stay.
    QTest::newRow("device up, may edit graphs only") << "device" << true << false << true << false;
    QTest::newRow("graph up, may edit graphs") << "graph" << true << false << true << true;
    QTest::newRow("graph down, may edit graphs") << "graph" << true << false << false << true;
    QTest::newRow("graph down, may edit devices only")
        << "graph" << false << true << false << false;
    // Light modules follow the device right and stand in the device list.
    QTest::newRow("light module up, may edit devices") << "light" << false << true << true << true;
}

void TestBlockSelection::moveEntriesFollowTheRightOfTheBlockKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, graphRight);
    QFETCH(bool, deviceRight);
    QFETCH(bool, up);
    QFETCH(bool, moves);

    // Users of earlier rows exist until the clean-up, so the counter gives each row a new name.
    static int users = 0;
    User *mover
        = userWithRights(QStringLiteral("Перемещающий %1").arg(++users), graphRight, deviceRight);
    QVERIFY(mover);
    // The menu must follow the rights of the current user, so the new user logs in before the
    // press.
    QVERIFY(mover->login(QStringLiteral("пароль")));
    QCOMPARE(User::currentUser(), mover);

    const bool graphs = kind == QLatin1String("graph");
    DBParamContainerList *list = graphs ? static_cast<DBParamContainerList *>(GraphModel::getList())
                                        : IDevice::getDeviceList();
    ItemsScrollArea *side = graphs ? graphList : deviceList;
    const QList<IDBParamContainer *> before = displayOrder(list);
    // One of the two blocks of the kind that can go that way.
    QList<IDBParamContainer *> candidates;
    if (graphs)
        candidates = {graph, secondGraph};
    else if (kind == QLatin1String("light"))
        candidates = {lightA, lightB};
    else
        candidates = {instrument, secondInstrument};
    IDBParamContainer *moved = nullptr;
    // Earlier rows have changed the order, so the block is chosen by its present place. Up needs a
    // place above 0, down a place before the last, and a missing object (-1) fits neither. With
    // graph at 0 and secondGraph at 1, up takes secondGraph and down takes graph.
    for (IDBParamContainer *candidate : qAsConst(candidates)) {
        const int at = before.indexOf(candidate);
        if (up ? at > 0 : at >= 0 && at < before.size() - 1)
            moved = candidate;
    }
    QVERIFY(moved);
    const int at = before.indexOf(moved);
    QList<IDBParamContainer *> expected = before;
    // A move swaps the block with its direct neighbour: from place 1 up to 0, with the other block
    // going to 1.
    if (moves)
        expected.swapItemsAt(at, up ? at - 1 : at + 1);

    // The runner finds the entry by its text, so these have to match the menu letter for letter.
    const QString upText = graphs ? QStringLiteral("Переместить график выше в списке")
                                  : QStringLiteral("Переместить устройство выше в списке");
    const QString downText = graphs ? QStringLiteral("Переместить график ниже в списке")
                                    : QStringLiteral("Переместить устройство ниже в списке");
    chooseEntry = up ? upText : downText;
    // The spy must be connected before the press, as the move happens while the press is being
    // handled.
    QSignalSpy updates(list, &DBParamContainerList::updated);
    press(blockOf(moved)->captionLabel(), Qt::RightButton);

    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first().title, moved->getCaption());
    // The caption comes first and is always enabled; only the two moves depend on the right.
    QCOMPARE(menus.first().texts, (QStringList {moved->getCaption(), upText, downText}));
    const bool right = graphs ? graphRight : deviceRight;
    QCOMPARE(menus.first().enabled, (QList<bool> {true, right, right}));
    QCOMPARE(displayOrder(list), expected);
    // The notice is expected even in the rows where the choice moved nothing.
    QVERIFY(!updates.isEmpty());
    // The side list follows, and after the menu the press goes on as a left press.
    QList<QWidget *> expectedBlocks;
    for (IDBParamContainer *object : qAsConst(expected))
        expectedBlocks << blockOf(object);
    // The list may place its blocks later, from the event loop, so this waits for the new order.
    QTRY_COMPARE(side->placedBlocks(), expectedBlocks);
    QVERIFY(blockOf(moved)->hasCurrentLook());
    QCOMPARE(IBaseDialog::editObject(), moved);
}

void TestBlockSelection::captionEntryMovesNothingButTheListIsUpdated()
{
    DBParamContainerList *list = IDevice::getDeviceList();
    const QList<IDBParamContainer *> before = displayOrder(list);
    chooseEntry = secondInstrument->getCaption();
    QSignalSpy updates(list, &DBParamContainerList::updated);
    press(blockOf(secondInstrument)->captionLabel(), Qt::RightButton);
    QCOMPARE(menus.size(), 1);
    // One notice exactly, although the order stays the same.
    QCOMPARE(updates.size(), 1);
    QCOMPARE(displayOrder(list), before);

    // No entry chosen: nothing moves and nothing is announced.
    chooseEntry.clear();
    updates.clear();
    press(blockOf(secondInstrument)->captionLabel(), Qt::RightButton);
    // The recorder was not emptied in between, so this is the second menu of the test.
    QCOMPARE(menus.size(), 2);
    QVERIFY(updates.isEmpty());
    QCOMPARE(IBaseDialog::editObject(), static_cast<IDBParamContainer *>(secondInstrument));
}

void TestBlockSelection::pressDuringTheMenuIsIgnored()
{
    // While the menu of a right press is open another press comes in: it is dropped. After
    // the menu the right press selects what it was made on.
    whileMenuIsOpen = [this] {
        // Arrives from inside the menu runner, while the right press on В4 is still being handled.
        press(labelOf(channelNamed("В2")));
    };
    press(labelOf(channelNamed("В4")), Qt::RightButton);
    QCOMPARE(menus.size(), 1);
    QCOMPARE(selectedNames(), QStringList {"В4"});
    QCOMPARE(IBaseDialog::editContext(), static_cast<IDBParamContainer *>(channelNamed("В4")));
}

void TestBlockSelection::ctrlPressDragsTheChannelOrTheSelection_data()
{
    QTest::addColumn<QStringList>("selectFirst");
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("action");

    // A single channel travels as its name and its id, offered as a copy.
    QTest::newRow("nothing selected: the channel with id 17")
        << QStringList {} << "В1"
        << "В1" << QByteArray("17") << int(Qt::CopyAction);
    // One selected channel does not count as a group: В1 is dragged and the selected В2 plays no
    // part.
    QTest::newRow("one selected: still the dragged channel")
        << QStringList {"В2"} << "В1"
        << "В1" << QByteArray("17") << int(Qt::CopyAction);
    // Т1 is neither selected nor of the same type, yet the drag carries the selection. The text is
    // then a fixed word, the data the number of selected channels, and the action a move.
    QTest::newRow("five selected: the selection")
        << QStringList {"В1", "В2", "В3", "В4", "В5"} << "Т1"
        << "MultiplySensorsDrag" << QByteArray("5") << int(Qt::MoveAction);
}

void TestBlockSelection::ctrlPressDragsTheChannelOrTheSelection()
{
    QFETCH(QStringList, selectFirst);
    QFETCH(QString, dragged);
    QFETCH(QString, text);
    QFETCH(QByteArray, data);
    QFETCH(int, action);

    QCOMPARE(channelNamed("В1")->getId(), 17);
    // The first press goes without Shift and starts the selection; the others join it. With an
    // empty list nothing is pressed.
    for (int i = 0; i < selectFirst.size(); ++i)
        press(labelOf(channelNamed(selectFirst.at(i))), Qt::LeftButton,
              i > 0 ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(selectedNames(), selectFirst);
    // The editor may still be open from an earlier test, so the context is compared with its value
    // just before the drag.
    IDBParamContainer *openedBefore = IBaseDialog::editContext();

    press(labelOf(channelNamed(dragged)), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(drags.size(), 1);
    QCOMPARE(drags.first().text, text);
    QCOMPARE(drags.first().data, data);
    QCOMPARE(int(drags.first().action), action);
    // A drag selects nothing and opens nothing.
    QCOMPARE(selectedNames(), selectFirst);
    QCOMPARE(IBaseDialog::editContext(), openedBefore);

    // Over the caption there is no child to drag.
    press(blockOf(instrument)->captionLabel(), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(drags.size(), 1);
    // Ctrl with Shift is no drag but a press without Shift.
    press(labelOf(channelNamed("В5")), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(drags.size(), 1);
    QCOMPARE(selectedNames(), QStringList {"В5"});
}

void TestBlockSelection::lightControlLabelsUnselectedByAPressLeaveTheSelection()
{
    IChannel *a = channelNamed("LA");
    IChannel *b = channelNamed("LB");
    QVERIFY(series);
    press(labelOf(a));
    // The presses on light channels must leave the series of the other graph alive.
    QVERIFY(series);
    QCOMPARE(selectedNames(), QStringList {"LA"});
    QVERIFY(a->isSeriesSelected());

    // Light-control blocks hold one selected channel: a Shift press on the other module's
    // channel unselects the first, which leaves the selection with its flag.
    press(labelOf(b), Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(series);
    QCOMPARE(selectedNames(), QStringList {"LB"});
    QVERIFY(!labelOf(a)->channelIsSelected());
    QVERIFY(!a->isSeriesSelected());
    QVERIFY(b->isSeriesSelected());
    QVERIFY(labelOf(b)->channelIsSelected());
    // Shift cannot unselect it: the press unselects first, then selects.
    press(labelOf(b), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(selectedNames(), QStringList {"LB"});
    // The current look moves along with the selection, from one module to the other.
    QVERIFY(!blockOf(lightA)->hasCurrentLook());
    QVERIFY(blockOf(lightB)->hasCurrentLook());
}

void TestBlockSelection::labelsOutOfSightCatchUpWhenTheyComeIntoSight()
{
    // A short side list: the last device block is out of sight.
    const QSize before = window->size();
    window->resize(before.width(), 160);
    QList<QWidget *> placed = deviceList->placedBlocks();
    // Four blocks are the two devices and the two light modules, enough to overflow a window 160
    // pixels high.
    QVERIFY(placed.size() >= 4);
    QWidget *last = placed.last();
    // Disabled updates are the mark of a block out of sight. The resize reaches the list through
    // the layout, so the test waits for it.
    QTRY_VERIFY(!last->updatesEnabled());
    QVERIFY(placed.first()->updatesEnabled());
    IDevice *device = nullptr;
    // Earlier move tests may have changed the order, so the last block has to be traced back to
    // its device.
    for (IDevice *candidate : {instrument, secondInstrument, static_cast<IDevice *>(lightA),
                               static_cast<IDevice *>(lightB)})
        if (blockOf(candidate) == last)
            device = candidate;
    QVERIFY(device);
    // Any channel of that device will do; the loop keeps the last one it finds.
    IChannel *channel = nullptr;
    for (IChannel *candidate : qAsConst(channels))
        if (candidate->getDevice() == device)
            channel = candidate;
    QVERIFY(channel);
    ChannelLabel *value = labelOf(channel, 1);
    QVERIFY(value);
    const QString shown = value->text();

    // Out of sight the label waits; the selection's look waits with it.
    channel->setValueRaw(4321);
    emit channel->valueUpdated();
    QCOMPARE(value->text(), shown);
    value->channelSelected();
    value->channelUpdated();
    // The selected state changes at once, even out of sight; only the drawing is put off.
    QVERIFY(value->channelIsSelected());

    // Scrolled into sight it shows the newest value and look before the list paints.
    deviceList->verticalScrollBar()->setValue(deviceList->verticalScrollBar()->maximum());
    // Checked without waiting: the block has to catch up during the scroll itself, not in a later
    // turn of the event loop.
    QVERIFY(last->updatesEnabled());
    QCOMPARE(value->text(), channel->getValueText(2));
    QCOMPARE(SeenLook::of(value).frame, 1);
    QCOMPARE(SeenLook::of(value).frameColour, QColor(Qt::blue));

    // Back at full height every block is in sight again.
    value->channelUnSelected();
    value->channelUpdated();
    window->resize(before);
    QTRY_VERIFY(placed.first()->updatesEnabled() && last->updatesEnabled());
    QCOMPARE(SeenLook::of(value).frame, 0);
    deviceList->verticalScrollBar()->setValue(0);
}

VELTONIMAR_TEST_MAIN(TestBlockSelection)

#include "tst_blockselection.moc"
