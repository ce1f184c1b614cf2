// The side list: the blocks of a list's objects in display order, the order numbers kept
// consistent (stored for objects never ordered, users by name), moves announced to the
// client workstations once, the filters of the three tabs, and the blocks given back to
// their objects when a side list goes. Real graphs, devices, channels and users on the test
// database; a client on loopback sees the announcement.

#include "app/appstartup.h"
#include "app/objectcommands.h"
#include "base/deploymentsecrets.h"
#include "channels/ichannel.h"
#include "graphs/graphmodel.h"
#include "mainwindow/baseguiitemblock.h"
#include "mainwindow/channellabel.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/server/pollserver.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "seenlook.h"
#include "serveduser.h"
#include "testapplication.h"
#include "users/user.h"
#include "wirepeer.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include <memory>

class TestItemsScrollArea : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void blocksStandInDisplayOrderAndNewOnesAtTheBottom();
    void objectNeverOrderedGetsItsIdStored();
    void usersAreOrderedByNameAndEqualNamesStayPut();
    void moveIsShownInOrderAndAnnouncedOnceToTheClients();
    void announcedOrderLaysTheWindowsListsOutAgain();
    void deviceFilterMatchesCaptionOrChannelIgnoringCase();
    void keystrokeMatchesTheChannelsAsTheyAreNamedNow();
    void graphFilterMatchesSeriesAndSchemeListKeepsNoFilterOfOthers();
    void suspendedListsWaitForTheNextChange();
    void deletedObjectsBlockGoesAtOnce();
    void sideListThatGoesGivesItsBlocksBack();
    void changeThatMovesNothingRunsNoPass();
    void blocksBelowTheSightTakeTheirLooksWhenSeen();
    void blocksGivenBackUnseenShowTheirLooksInTheNextList();
    void keystrokeSeesRowsTakenInAndObjectsRenamedSinceTheLastOne();
    void filteredBlocksBelowTheSightAreShownWhenScrolledTo();
    void objectPlacedAgainAfterItsDeletedIsFollowedAgain();

private:
    IVeltoApplication *app() const { return getApplication(); }
    GraphModel *graph(const QString &name);
    IDevice *device(const QString &name);
    IChannel *channel(IDevice *device, int index, const QString &name);
    static QStringList captions(const ItemsScrollArea &list);
    // Devices of one humidity channel each, and their channels.
    QList<IChannel *> devicesWithAChannel(int count);
    // The devices side list in the window, too short to hold twelve blocks in sight, bound
    // once the window is shown; null when the window was not shown.
    ItemsScrollArea *shortDeviceList(QWidget &window);
    static ChannelLabel *valueLabel(IChannel *channel);
    // The look a value label of the channel shows when it is in sight.
    static SeenLook plainLook(IChannel *channel);

    ModelFixture fixture;
};

void TestItemsScrollArea::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(QStringLiteral("itemsscrollarea"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Kd3Lm8Pq2Rs7Жt4Uv9Wx1Y");
    values.scramblerSeed = 0x5A21;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("314159");
    QVERIFY(DeploymentSecrets::setValues(values));
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
}

void TestItemsScrollArea::cleanup()
{
    fixture.deleteObjects(app());
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
}

void TestItemsScrollArea::cleanupTestCase()
{
    ItemsScrollArea::setOrderAnnouncer({});
    fixture.tearDown();
}

GraphModel *TestItemsScrollArea::graph(const QString &name)
{
    auto *made = qobject_cast<GraphModel *>(app()->createObject(GraphModel::staticTypeName()));
    if (made)
        made->setGraphName(name);
    return made;
}

IDevice *TestItemsScrollArea::device(const QString &name)
{
    auto *made = qobject_cast<IDevice *>(app()->createObject(VeltoDevice::staticTypeName()));
    if (made)
        made->setName(name);
    return made;
}

IChannel *TestItemsScrollArea::channel(IDevice *device, int index, const QString &name)
{
    auto *made = qobject_cast<IChannel *>(app()->createObject(QStringLiteral("channel_humidity")));
    if (!made)
        return nullptr;
    made->setName(name);
    device->setChannel(made, index);
    return made;
}

QStringList TestItemsScrollArea::captions(const ItemsScrollArea &list)
{
    QStringList texts;
    for (QWidget *block : list.placedBlocks()) {
        auto *shown = qobject_cast<BaseGuiItemBlock *>(block);
        if (shown && shown->isVisibleTo(list.widget()) && shown->object())
            texts << shown->object()->getCaption();
    }
    return texts;
}

ItemsScrollArea *TestItemsScrollArea::shortDeviceList(QWidget &window)
{
    window.resize(300, 220);
    auto *layout = new QHBoxLayout(&window);
    auto *list = new ItemsScrollArea(&window);
    list->setObjectName(QStringLiteral("deviceList"));
    layout->addWidget(list);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    list->setContainerList(app()->getDeviceList());
    return list;
}

QList<IChannel *> TestItemsScrollArea::devicesWithAChannel(int count)
{
    QList<IChannel *> made;
    for (int d = 0; d < count; ++d) {
        IDevice *shown = device(QStringLiteral("Прибор %1").arg(d));
        if (!shown)
            return {};
        made << channel(shown, 0, QStringLiteral("Датчик %1").arg(d));
        made.last()->setValueRaw(2000 + d);
    }
    return made;
}

ChannelLabel *TestItemsScrollArea::valueLabel(IChannel *channel)
{
    return channel ? qobject_cast<ChannelLabel *>(channel->getGuiItems().value(1).data()) : nullptr;
}

SeenLook TestItemsScrollArea::plainLook(IChannel *channel)
{
    return SeenLook::plain(QColor::fromRgba(channel->getCurrentFntColor()),
                           QColor::fromRgba(channel->getCurrentBkgColor()));
}

void TestItemsScrollArea::blocksStandInDisplayOrderAndNewOnesAtTheBottom()
{
    GraphModel *a = graph(QStringLiteral("A"));
    GraphModel *b = graph(QStringLiteral("B"));
    QVERIFY(a && b);
    b->setOrder(1);
    a->setOrder(2);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("graphList"));
    list.setContainerList(app()->getGraphList());
    QCOMPARE(captions(list), QStringList({"B", "A"}));
    // Attaching the same list again changes nothing.
    const int passes = list.passCount();
    list.setContainerList(app()->getGraphList());
    QCOMPARE(list.passCount(), passes);

    // A new graph takes its id as order number and goes to the bottom however it sorts, until
    // the list is laid out again.
    GraphModel *c = graph(QStringLiteral("C"));
    QVERIFY(c);
    c->setOrder(0);
    app()->getGraphList()->setOrder(c, 0);
    QTRY_COMPARE(captions(list), QStringList({"B", "A", "C"}));
    list.orderIsChange();
    QCOMPARE(captions(list), QStringList({"C", "B", "A"}));
}

void TestItemsScrollArea::objectNeverOrderedGetsItsIdStored()
{
    GraphModel *g = graph(QStringLiteral("Склад"));
    QVERIFY(g);
    QCOMPARE(g->getOrder(), -1);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("graphList"));
    list.setContainerList(app()->getGraphList());
    QCOMPARE(g->getOrder(), g->getId());
    QCOMPARE(app()->getGraphList()->orderOf(g), g->getId());
    // The number is stored with the graph.
    const QList<QVariantMap> rows = fixture.db->adminQuery(
        QStringLiteral("SELECT o.newValue FROM `%1`.options o JOIN `%1`.optionsname n ON n.id = "
                       "o.optionID WHERE o.objectID = ? AND n.shortName = 'graph.iOrder' "
                       "ORDER BY o.id DESC LIMIT 1")
            .arg(fixture.db->name()),
        {g->getId()});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(QStringLiteral("newValue")).toInt(), g->getId());
}

void TestItemsScrollArea::usersAreOrderedByNameAndEqualNamesStayPut()
{
    QList<User *> users;
    for (const QString &name :
         {QStringLiteral("Бета"), QStringLiteral("альфа"), QStringLiteral("Гамма"),
          QStringLiteral("Bob"), QStringLiteral("Bob")}) {
        auto *user = qobject_cast<User *>(app()->createObject(User::staticTypeName()));
        QVERIFY(user);
        user->setName(name);
        users << user;
    }
    // A list of these users alone, so that the positions are theirs.
    DBParamContainerList shown;
    for (User *user : qAsConst(users))
        shown.addContainer(user, -1);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("usersList"));
    list.setContainerList(&shown);
    // Capitals before small letters, by UTF-16 code units; equal names by id.
    QCOMPARE(users.at(3)->getOrder(), 0);
    QCOMPARE(users.at(4)->getOrder(), 1);
    QCOMPARE(users.at(0)->getOrder(), 2);
    QCOMPARE(users.at(2)->getOrder(), 3);
    QCOMPARE(users.at(1)->getOrder(), 4);
    list.orderIsChange();
    QCOMPARE(captions(list), QStringList({"Bob", "Bob", "Бета", "Гамма", "альфа"}));
    // The new numbers ask for one more pass, which changes nothing: no further pass follows.
    QCoreApplication::processEvents();
    const int passes = list.passCount();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(list.passCount(), passes);
    list.listChanged();
    QCOMPARE(users.at(3)->getOrder(), 0);
    QCOMPARE(users.at(4)->getOrder(), 1);
}

void TestItemsScrollArea::moveIsShownInOrderAndAnnouncedOnceToTheClients()
{
    ItemsScrollArea::setOrderAnnouncer(
        [](const QString &modify) { getApplication()->modifyObject(modify); });
    // The one server of the program, not registered: the test's objects go after each
    // test, the server stays.
    PollServer *server = PollServer::instance();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    QVERIFY(server->isListening());
    QVERIFY(addServedUser(QStringLiteral("Наблюдатель"), QStringLiteral("watch1"), [](User *) {}));
    WirePeer peer;
    QVERIFY(peer.connectTo(quint16(server->listeningPort())));
    QCOMPARE(peer.login(QStringLiteral("Наблюдатель"), QStringLiteral("watch1")).value("result"),
             QVariant("complete"));
    peer.answers.clear();

    IDevice *first = device(QStringLiteral("Первый"));
    IDevice *second = device(QStringLiteral("Второй"));
    QVERIFY(first && second);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    QCOMPARE(captions(list), QStringList({"Первый", "Второй"}));

    QVERIFY(app()->getDeviceList()->moveUp(second->getId()) != 0);
    QTRY_COMPARE(captions(list), QStringList({"Второй", "Первый"}));
    QVERIFY(!app()->getDeviceList()->isOrderChanged());
    // Stored: a new pass keeps the order.
    list.orderIsChange();
    QCOMPARE(captions(list), QStringList({"Второй", "Первый"}));

    const QVariantMap modify = peer.waitForAnswer(QStringLiteral("ObjectModify"));
    QCOMPARE(modify.value(QStringLiteral("modify")).toString(), QStringLiteral("order"));
    QTest::qWait(200);
    for (const QVariantMap &answer : qAsConst(peer.answers))
        QVERIFY2(answer.value(QStringLiteral("request")) != QLatin1String("ObjectModify"),
                 "announced twice");
    server->shutdown();
    ItemsScrollArea::setOrderAnnouncer({});
}

void TestItemsScrollArea::announcedOrderLaysTheWindowsListsOutAgain()
{
    // A client workstation takes "order" from its server and lays its tabs out again.
    installMainWindowHooks(app(), getMainWindow());
    ItemsScrollArea *list
        = getMainWindow()->findChild<ItemsScrollArea *>(QStringLiteral("deviceList"));
    QVERIFY(list);
    IDevice *first = device(QStringLiteral("Первый"));
    IDevice *second = device(QStringLiteral("Второй"));
    QVERIFY(first && second);
    QTRY_COMPARE(captions(*list), QStringList({"Первый", "Второй"}));
    // The server moved the second up; the client learns the order numbers first.
    app()->getDeviceList()->setOrder(second, 0);
    second->setOrder(0);
    QCOMPARE(captions(*list), QStringList({"Первый", "Второй"}));
    ModifyObjectPollCommand::instance().parseAnswer(
        {{QStringLiteral("modify"), QStringLiteral("order")}});
    QCOMPARE(captions(*list), QStringList({"Второй", "Первый"}));
    ItemsScrollArea::setOrderAnnouncer({});
}

void TestItemsScrollArea::deviceFilterMatchesCaptionOrChannelIgnoringCase()
{
    IDevice *abc = device(QStringLiteral("ABC-1"));
    IDevice *hall = device(QStringLiteral("Hall"));
    IDevice *cellar = device(QStringLiteral("Cellar"));
    QVERIFY(abc && hall && cellar);
    IChannel *probe = channel(hall, 0, QStringLiteral("Влажность"));
    QVERIFY(probe && channel(cellar, 0, QStringLiteral("Подвал")));
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    QCOMPARE(captions(list), QStringList({"ABC-1", "Hall", "Cellar"}));

    list.setFilterText(QStringLiteral("abc"));
    QCOMPARE(captions(list), QStringList({"ABC-1"}));
    // Hall matches by a channel, at the pass after the rename.
    probe->setName(QStringLiteral("датчик abc"));
    list.listChanged();
    QCOMPARE(captions(list), QStringList({"ABC-1", "Hall"}));

    list.setFilterText(QString());
    QCOMPARE(captions(list), QStringList({"ABC-1", "Hall", "Cellar"}));
    // Emptying an empty filter runs a pass, nothing else.
    const int passes = list.passCount();
    list.setFilterText(QString());
    QCOMPARE(list.passCount(), passes + 1);
    QCOMPARE(captions(list), QStringList({"ABC-1", "Hall", "Cellar"}));
}

void TestItemsScrollArea::keystrokeMatchesTheChannelsAsTheyAreNamedNow()
{
    IDevice *hall = device(QStringLiteral("Hall"));
    IDevice *cellar = device(QStringLiteral("Cellar"));
    QVERIFY(hall && cellar);
    IChannel *probe = channel(hall, 0, QStringLiteral("Влажность"));
    IChannel *other = channel(cellar, 0, QStringLiteral("датчик xyz"));
    QVERIFY(probe && other);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    list.setFilterText(QStringLiteral("xyz"));
    QCOMPARE(captions(list), QStringList({"Cellar"}));

    // Renamed, each channel signals its change: the next keystroke matches the new names.
    probe->setName(QStringLiteral("датчик xyz"));
    other->setName(QStringLiteral("Подвал"));
    emit probe->changed();
    emit other->changed();
    list.setFilterText(QStringLiteral("xy"));
    QCOMPARE(captions(list), QStringList({"Hall"}));
    // Back to the first name: matched again.
    other->setName(QStringLiteral("датчик xyz"));
    emit other->changed();
    list.setFilterText(QStringLiteral("xyz"));
    QCOMPARE(captions(list), QStringList({"Hall", "Cellar"}));
}

void TestItemsScrollArea::graphFilterMatchesSeriesAndSchemeListKeepsNoFilterOfOthers()
{
    GraphModel *store = graph(QStringLiteral("Склад"));
    GraphModel *office = graph(QStringLiteral("Офис"));
    IDevice *d = device(QStringLiteral("Прибор"));
    QVERIFY(store && office && d);
    IChannel *probe = channel(d, 0, QStringLiteral("Подвал"));
    QVERIFY(probe && office->createSeries(probe->getId()));
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("graphList"));
    list.setContainerList(app()->getGraphList());
    list.setFilterText(QStringLiteral("ПОДВАЛ"));
    QCOMPARE(captions(list), QStringList({"Офис"}));

    // A side list of another name keeps no filter and hides nothing.
    ItemsScrollArea other;
    other.setObjectName(QStringLiteral("connectionsList"));
    other.setContainerList(app()->getGraphList());
    other.setFilterText(QStringLiteral("Склад"));
    QCOMPARE(other.filterText(), QString());
    QCOMPARE(captions(other), QStringList({"Склад", "Офис"}));
}

void TestItemsScrollArea::suspendedListsWaitForTheNextChange()
{
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("graphList"));
    list.setContainerList(app()->getGraphList());
    ItemsScrollArea::suspendListUpdate();
    GraphModel *g = graph(QStringLiteral("Поздний"));
    QVERIFY(g);
    QCoreApplication::processEvents();
    QVERIFY(!list.holdsBlockOf(g));
    ItemsScrollArea::resumeListUpdate();
    QCoreApplication::processEvents();
    QVERIFY(!list.holdsBlockOf(g));
    app()->getGraphList()->notifyUpdated();
    QTRY_VERIFY(list.holdsBlockOf(g));
}

void TestItemsScrollArea::deletedObjectsBlockGoesAtOnce()
{
    GraphModel *g = graph(QStringLiteral("Уходящий"));
    QVERIFY(g);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("graphList"));
    list.setContainerList(app()->getGraphList());
    QVERIFY(list.holdsBlockOf(g));
    emit g->deleted();
    QVERIFY(!list.holdsBlockOf(g));
    QVERIFY(!g->getGuiItems().first()->isVisibleTo(list.widget()));
}

void TestItemsScrollArea::sideListThatGoesGivesItsBlocksBack()
{
    GraphModel *g = graph(QStringLiteral("Долгий"));
    QVERIFY(g);
    QPointer<QWidget> block = g->getGuiItems().first().data();
    auto first = std::make_unique<ItemsScrollArea>();
    first->setObjectName(QStringLiteral("graphList"));
    first->setContainerList(app()->getGraphList());
    QVERIFY(first->widget()->isAncestorOf(block));
    first.reset();
    QVERIFY(block);
    QVERIFY(!block->parentWidget());

    // The block another list placed is that list's: the first going leaves it there.
    auto one = std::make_unique<ItemsScrollArea>();
    one->setContainerList(app()->getGraphList());
    ItemsScrollArea two;
    two.setContainerList(app()->getGraphList());
    QVERIFY(two.widget()->isAncestorOf(block));
    one.reset();
    QVERIFY(block);
    QVERIFY(two.widget()->isAncestorOf(block));
}

void TestItemsScrollArea::changeThatMovesNothingRunsNoPass()
{
    IDevice *d = device(QStringLiteral("Прибор"));
    QVERIFY(d);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    const int passes = list.passCount();
    // A change of the device that leaves its place and its filter match: no pass.
    emit d->changed();
    emit d->changed();
    QCoreApplication::processEvents();
    QCOMPARE(list.passCount(), passes);
    // Many updates of the list in one turn of the event loop: one pass.
    for (int i = 0; i < 10; ++i)
        app()->getDeviceList()->notifyUpdated();
    QCOMPARE(list.passCount(), passes);
    QTRY_COMPARE(list.passCount(), passes + 1);
    QCoreApplication::processEvents();
    QCOMPARE(list.passCount(), passes + 1);
}

void TestItemsScrollArea::blocksBelowTheSightTakeTheirLooksWhenSeen()
{
    // A short side list: the first block is seen, the last one lies below the sight.
    const QList<IChannel *> probes = devicesWithAChannel(12);
    QCOMPARE(probes.size(), 12);
    QWidget window;
    ItemsScrollArea *list = shortDeviceList(window);
    QVERIFY(list);
    QTRY_VERIFY(!list->isFilling());
    QCOMPARE(list->placedBlocks().size(), 12);

    ChannelLabel *seen = valueLabel(probes.first());
    ChannelLabel *unseen = valueLabel(probes.last());
    QVERIFY(seen && unseen);
    VERIFY_SEEN_LOOK(seen, plainLook(probes.first()), 0);
    // The text is there (the block takes its height); the colours wait for the sight.
    QCOMPARE(unseen->text(), probes.last()->getValueText(2));
    QVERIFY(!SeenLook::of(unseen).matches(plainLook(probes.last())));

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    VERIFY_SEEN_LOOK(unseen, plainLook(probes.last()), 0);
    QCOMPARE(unseen->text(), probes.last()->getValueText(2));
}

void TestItemsScrollArea::blocksGivenBackUnseenShowTheirLooksInTheNextList()
{
    const QList<IChannel *> probes = devicesWithAChannel(12);
    QCOMPARE(probes.size(), 12);
    auto window = std::make_unique<QWidget>();
    window->resize(300, 220);
    auto *layout = new QHBoxLayout(window.get());
    auto *list = new ItemsScrollArea(window.get());
    list->setObjectName(QStringLiteral("deviceList"));
    layout->addWidget(list);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    list->setContainerList(app()->getDeviceList());
    QTRY_VERIFY(!list->isFilling());
    ChannelLabel *unseen = valueLabel(probes.last());
    QVERIFY(unseen && !SeenLook::of(unseen).matches(plainLook(probes.last())));
    QPointer<QWidget> block = list->placedBlocks().last();
    QVERIFY(block->isAncestorOf(unseen));
    window.reset();
    QVERIFY(block && !block->parentWidget() && block->isHidden());

    // A list tall enough to show every block: the block given back shows its look.
    QWidget tall;
    tall.resize(300, 4000);
    auto *tallLayout = new QHBoxLayout(&tall);
    auto *next = new ItemsScrollArea(&tall);
    next->setObjectName(QStringLiteral("deviceList"));
    tallLayout->addWidget(next);
    tall.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tall));
    next->setContainerList(app()->getDeviceList());
    QTRY_VERIFY(!next->isFilling());
    QVERIFY(block && block->updatesEnabled());
    VERIFY_SEEN_LOOK(unseen, plainLook(probes.last()), 0);
}

void TestItemsScrollArea::keystrokeSeesRowsTakenInAndObjectsRenamedSinceTheLastOne()
{
    IDevice *hall = device(QStringLiteral("Hall"));
    IDevice *cellar = device(QStringLiteral("Cellar"));
    QVERIFY(hall && cellar);
    QVERIFY(channel(hall, 0, QStringLiteral("Влажность")));
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    list.setFilterText(QStringLiteral("подвал"));
    QCOMPARE(captions(list), QStringList());

    // A channel taken into Cellar's rows: the next keystroke matches by it.
    QVERIFY(channel(cellar, 0, QStringLiteral("Подвал")));
    auto *cellarBlock = qobject_cast<BaseGuiItemBlock *>(list.getObjectWidget(cellar).data());
    QVERIFY(cellarBlock && cellarBlock->childList());
    cellarBlock->childList()->notifyUpdated();
    list.setFilterText(QStringLiteral("подва"));
    QCOMPARE(captions(list), QStringList({"Cellar"}));

    // Hall renamed to what the filter shown does not match, so that its change brings no
    // pass: the next keystroke matches the new name.
    hall->setName(QStringLiteral("Кухня"));
    emit hall->changed();
    const int passes = list.passCount();
    list.setFilterText(QStringLiteral("кухн"));
    QCOMPARE(list.passCount(), passes + 1);
    QCOMPARE(captions(list), QStringList({"Кухня"}));
    list.setFilterText(QString());
    QCOMPARE(captions(list), QStringList({"Кухня", "Cellar"}));
}

void TestItemsScrollArea::filteredBlocksBelowTheSightAreShownWhenScrolledTo()
{
    // Twelve devices in a short side list; a filter matches all of them by their channels,
    // then one, then all again.
    const QList<IChannel *> probes = devicesWithAChannel(12);
    QCOMPARE(probes.size(), 12);
    QWidget window;
    ItemsScrollArea *list = shortDeviceList(window);
    QVERIFY(list);
    QTRY_VERIFY(!list->isFilling());
    const QList<QWidget *> blocks = list->placedBlocks();
    QCOMPARE(blocks.size(), 12);

    list->setFilterText(QStringLiteral("датчик 11"));
    QCoreApplication::processEvents();
    // Only the last device matches; it stands at the top, in sight, with its look.
    QVERIFY(blocks.last()->isVisible());
    QVERIFY(!blocks.first()->isVisible());
    VERIFY_SEEN_LOOK(valueLabel(probes.last()), plainLook(probes.last()), 0);

    list->setFilterText(QStringLiteral("датчик"));
    QCoreApplication::processEvents();
    QScrollBar *bar = list->verticalScrollBar();
    const auto sight = [list] {
        return QRect(list->widget()->mapFrom(list->viewport(), QPoint(0, 0)),
                     list->viewport()->size());
    };
    // Every block takes its room; the first is in sight, the one before the last waits
    // below it.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    QVERIFY(blocks.first()->isVisible());
    QWidget *waiting = blocks.at(10);
    QVERIFY(!waiting->geometry().intersects(sight()));
    QVERIFY(!waiting->isVisible());

    // Scrolled to, every block in sight is shown, with its look.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QVERIFY(waiting->geometry().intersects(sight()));
    int seen = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        if (!blocks.at(i)->geometry().intersects(sight()))
            continue;
        ++seen;
        QVERIFY2(blocks.at(i)->isVisible(), qPrintable(QString::number(i)));
        VERIFY_SEEN_LOOK(valueLabel(probes.at(i)), plainLook(probes.at(i)), 0);
        QCOMPARE(valueLabel(probes.at(i))->text(), probes.at(i)->getValueText(2));
    }
    QVERIFY(seen >= 2);
    // The order stays the display order.
    QCOMPARE(list->placedBlocks(), blocks);
}

void TestItemsScrollArea::objectPlacedAgainAfterItsDeletedIsFollowedAgain()
{
    // An object that signalled deleted() but stays in the list is placed again by the next
    // pass; its later changes and its next deleted() reach the list as before.
    IDevice *hall = device(QStringLiteral("Hall"));
    IDevice *cellar = device(QStringLiteral("Cellar"));
    QVERIFY(hall && cellar);
    ItemsScrollArea list;
    list.setObjectName(QStringLiteral("deviceList"));
    list.setContainerList(app()->getDeviceList());
    list.setFilterText(QStringLiteral("hall"));
    QCOMPARE(captions(list), QStringList({"Hall"}));
    emit hall->deleted();
    QVERIFY(!list.holdsBlockOf(hall));
    list.listChanged();
    QVERIFY(list.holdsBlockOf(hall));
    QCOMPARE(captions(list), QStringList({"Hall"}));

    // Renamed out of the filter: its change brings a pass that hides it.
    hall->setName(QStringLiteral("Кухня"));
    emit hall->changed();
    QTRY_COMPARE(captions(list), QStringList());
    // Its next deleted() takes its block out again.
    emit hall->deleted();
    QVERIFY(!list.holdsBlockOf(hall));
    QVERIFY(list.holdsBlockOf(cellar));
}

VELTONIMAR_TEST_MAIN(TestItemsScrollArea)
#include "tst_itemsscrollarea.moc"
