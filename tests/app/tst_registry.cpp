/*
 * Checks the application's object registry against a real test database: lookup by id and serial,
 * walking order, counters, deletion, and reloading after a restart. One database serves the whole
 * run, while init() empties its object tables before each test and cleanup() empties the registry
 * and frees the objects after it. Objects get in through registered(), through createObject(), or
 * from rows that loadObjects() reads. Tests that check the database write the rows first, act
 * through the application, then query the tables directly, so memory and storage are compared
 * separately.
 */
#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "channels/channelkinds.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "modalanswer.h"
#include "model/ibaseobjectfactory.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "polling/ipollservice.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdb.h"
#include "testdevice.h"
#include "users/user.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A device kind the object loader can create, so that a stored device comes back at a load.
class LoadableDevice : public TestDevice
{
public:
    // Takes no arguments because registered() builds its objects with a plain new T and gives them
    // their id afterwards.
    LoadableDevice() : TestDevice(0, staticTypeName(), QString(), false) { }
    static const QString &staticTypeName()
    {
        // The start-up test writes this same text as the type of a stored row, so a change here
        // must be made there too, or device 7 no longer loads.
        static const QString name = QStringLiteral("regTestDevice");
        return name;
    }
};

// No test names this object, yet the stored regTestDevice row can be loaded only while it exists.
// At namespace scope it is constructed before the first load.
NewObjectFactory<LoadableDevice> loadableDeviceFactory;

// Packs a device id and an index into the one number a channel stores: the index takes the low 8
// bits, the id the bits above. binding(7, 2) is 7 * 256 + 2 = 1794. An index above 255 would spill
// into the device id.
int binding(int deviceId, int index)
{
    return (deviceId << 8) | index;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void channelAndDeviceAreFoundByIdOnlyInTheirOwnList();
    void channelIsFoundBySerialFirstInIdOrder();
    void walkersVisitTheirListInIdOrder();
    void countersLeaveOutDeletedObjects();
    void userNamesAreAppendedInIdOrder();
    void typeObjectListFindsByTypeNameAndIndex();
    void confirmDeleteDeletesOnlyOnYes_data();
    void confirmDeleteDeletesOnlyOnYes();
    void deletingADeviceDetachesItBeforeTheJournalLine();
    void releasedConnectionLeavesTheRegistryWhenFreed();
    void startUpLinksLoadedChannelsToTheirDevices();
    void newObjectAfterARestartNeverTakesADeletedObjectsId();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // Registers a new object under the id and keeps it for the end of the test.
    template<class T> T *registered(int id)
    {
        // The id is set before addObject(), so the object enters the registry under the id the
        // test will look it up by.
        auto *object = new T;
        object->setId(id);
        app()->addObject(object);
        owned.append(object);
        return object;
    }
    bool storeValue(int objectId, const char *key, const QString &value) const;
    // The program ends and starts again on the same database: the registries are empty and
    // the stored objects are loaded anew.
    void restart();
    QString storedValue(int objectId, const char *key) const;

    std::unique_ptr<TestDatabase> db;
    // The same object can be listed twice, and a test may free one itself. QPointer turns null
    // when its object dies, which makes both cases harmless in cleanup().
    QList<QPointer<QObject>> owned;
};

void TestRegistry::initTestCase()
{
    REQUIRE_TEST_SERVER();
    QVERIFY(app());
    // The steps depend on each other: the database comes first, then the tables, and last the
    // option ids and the trigger that belong to those tables.
    db.reset(new TestDatabase(QStringLiteral("registry")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());
    QVERIFY(restoreOptionsTrigger());
}

void TestRegistry::init()
{
    // Rows that refer to others go before the rows they refer to, with objects last. optionsname
    // stays, because storeValue() and storedValue() look keys up in it and it is set up just once,
    // in initTestCase(). Table names cannot be bound as SQL parameters, hence the arg().
    for (const char *table : {"objects_connector", "actualoptions", "options", "objects"})
        QVERIFY(db->adminExec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
}

void TestRegistry::cleanup()
{
    // Gathers what registered() did not see, such as objects made by createObject() or
    // loadObjects(). The pointers must be collected before clearObjects() empties the registry,
    // and the registry is emptied before the deletes so that it holds no object being destroyed.
    app()->forEachObject([this](IDBParamContainer *object) { owned.append(object); });
    app()->clearObjects();
    // An object made by registered() is usually here twice, once from there and once from the walk
    // above. The first delete nulls both pointers, and the second then deletes null, which does
    // nothing.
    for (const QPointer<QObject> &object : qAsConst(owned))
        delete object.data();
    owned.clear();
}

void TestRegistry::cleanupTestCase()
{
    db.reset();
}

bool TestRegistry::storeValue(int objectId, const char *key, const QString &value) const
{
    // The key is turned into its option id inside the statement. A key missing from optionsname
    // selects nothing, so no row is inserted and SQL reports no error; a misspelt key shows up
    // only in later checks. Just the options table is written here, while storedValue() reads
    // through actualoptions.
    return db->adminExec(
        QStringLiteral("INSERT INTO options(dt, objectID, optionID, newValue) SELECT NOW(), ?, id, "
                       "? FROM optionsname WHERE shortName = ?"),
        {objectId, value, QString::fromUtf8(key)});
}

QString TestRegistry::storedValue(int objectId, const char *key) const
{
    // Follows actualoptions.curID to the current row of options, so older values of the same
    // option are passed over. An empty result means either that no value is stored or that the
    // stored one is empty.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT o.newValue FROM actualoptions AS a INNER JOIN options AS o ON "
                       "a.curID=o.id INNER JOIN optionsname AS n ON o.optionID=n.id WHERE "
                       "o.objectID=? AND n.shortName=?"),
        {objectId, QString::fromUtf8(key)});
    return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("newValue")).toString();
}

void TestRegistry::channelAndDeviceAreFoundByIdOnlyInTheirOwnList()
{
    auto *channel = registered<TemperatureChannel>(3);
    auto *device = registered<LoadableDevice>(4);
    registered<TestContainer>(5);

    QCOMPARE(app()->getChannel(3), channel);
    QCOMPARE(app()->getDevice(4), device);
    QCOMPARE(app()->getChannel(4), nullptr);
    QCOMPARE(app()->getDevice(3), nullptr);
    // Id 5 is registered but is neither a channel nor a device; the other three belong to no
    // object. Both lookups must give null for all four.
    for (int id : {0, -1, 5, 99}) {
        QCOMPARE(app()->getChannel(id), nullptr);
        QCOMPARE(app()->getDevice(id), nullptr);
    }
    QCOMPARE(app()->getChannelList()->getById(3), channel);
}

void TestRegistry::channelIsFoundBySerialFirstInIdOrder()
{
    // Id 8 is registered before id 6 and is also moved to the front of the display order below. A
    // lookup by either of those orders would return the wrong one of the two channels sharing a
    // serial.
    auto *later = registered<HumidityChannel>(8);
    auto *earlier = registered<TemperatureChannel>(6);
    auto *other = registered<TemperatureChannel>(7);
    later->sensorIDStr.value = QStringLiteral("A1B2");
    earlier->sensorIDStr.value = QStringLiteral("A1B2");
    other->sensorIDStr.value = QStringLiteral("C3D4");
    // The display order puts the later one first; the lookup goes by id.
    QVERIFY(app()->getChannelList()->setOrder(later, 1));

    QCOMPARE(app()->getChannelBySerial(QStringLiteral("A1B2")), earlier);
    QCOMPARE(app()->getChannelBySerial(QStringLiteral("C3D4")), other);
    // The serial is matched with regard to case.
    QCOMPARE(app()->getChannelBySerial(QStringLiteral("a1b2")), nullptr);
    QCOMPARE(app()->getChannelBySerial(QStringLiteral("FFFF")), nullptr);
}

void TestRegistry::walkersVisitTheirListInIdOrder()
{
    // Within each kind the higher id is registered first and then also put first in the display
    // order, so only a walk by id gives the expected result. Channel 30 must turn up in neither
    // walk.
    auto *d2 = registered<LoadableDevice>(12);
    auto *d1 = registered<LoadableDevice>(11);
    auto *p2 = registered<IPollService>(22);
    auto *p1 = registered<IPollService>(21);
    registered<TemperatureChannel>(30);
    QVERIFY(app()->getDeviceList()->setOrder(d2, 1));
    QVERIFY(app()->getPollServiceList()->setOrder(p2, 1));

    QList<IDevice *> devices;
    app()->forEachDevice([&](IDevice *device) {
        devices.append(device);
        // Taking an object out during the walk does not disturb it.
        app()->removeFromListObject(device->getId());
    });
    QCOMPARE(devices, (QList<IDevice *> {d1, d2}));
    QCOMPARE(app()->getDeviceList()->count(), 0);

    QList<IPollService *> services;
    app()->forEachPollService([&](IPollService *service) { services.append(service); });
    QCOMPARE(services, (QList<IPollService *> {p1, p2}));

    // An empty callback must be tolerated. The device list is already empty at this point, but two
    // connections are still registered, so the second call is the one that would actually reach
    // the callback.
    app()->forEachDevice({});
    app()->forEachPollService({});
}

void TestRegistry::countersLeaveOutDeletedObjects()
{
    QCOMPARE(app()->getActualChannelCount(), 0);
    QCOMPARE(app()->getActualDeviceCount(), 0);
    auto *flagged = registered<TemperatureChannel>(1);
    registered<TemperatureChannel>(2);
    auto *removed = registered<HumidityChannel>(3);
    registered<LoadableDevice>(4);
    auto *flaggedDevice = registered<LoadableDevice>(5);
    QCOMPARE(app()->getActualChannelCount(), 3);
    QCOMPARE(app()->getActualDeviceCount(), 2);

    // Still listed but flagged, and taken out of the registry: neither counts.
    flagged->setDeleted(true);
    flaggedDevice->setDeleted(true);
    app()->delObjectNoSession(removed);
    // Of channels 1, 2 and 3, the first is flagged and the third removed, which leaves channel 2.
    // Of devices 4 and 5, only 4 is left.
    QCOMPARE(app()->getActualChannelCount(), 1);
    QCOMPARE(app()->getActualDeviceCount(), 1);
    // The flagged channel 1 still takes a place in the list beside channel 2, so the list's own
    // count is not the number of actual channels.
    QCOMPARE(app()->getChannelList()->count(), 2);
}

void TestRegistry::userNamesAreAppendedInIdOrder()
{
    auto *second = registered<User>(42);
    auto *first = registered<User>(41);
    QCOMPARE(first->setName(QStringLiteral("Оператор")), 2);
    QCOMPARE(second->setName(QStringLiteral("Дежурный")), 2);

    // The entry already present shows that names are added to the caller's list and do not replace
    // its contents.
    QStringList names {QStringLiteral("уже было")};
    app()->getUserNames(&names);
    QCOMPARE(names,
             (QStringList {QStringLiteral("уже было"), QStringLiteral("Оператор"),
                           QStringLiteral("Дежурный")}));
    app()->getUserNames(nullptr);
}

void TestRegistry::typeObjectListFindsByTypeNameAndIndex()
{
    QCOMPARE(app()->findTypeObject(QStringLiteral("alpha")), nullptr);
    // Holds only while no earlier test has appended a type object, since cleanup() does not touch
    // this list.
    QCOMPARE(app()->getTypeObject(0), nullptr);

    TestContainer alpha(QStringLiteral("alpha"));
    TestContainer secondAlpha(QStringLiteral("alpha"));
    // On the heap, unlike the other two, so that it can be destroyed halfway through the test
    // while its entry stays in the list.
    auto *beta = new TestContainer(QStringLiteral("beta"));
    app()->appendTypeObject(&alpha);
    app()->appendTypeObject(&secondAlpha);
    app()->appendTypeObject(beta);

    // Two entries share this name, and the first one appended wins. The second can be reached by
    // its index, 1.
    QCOMPARE(app()->findTypeObject(QStringLiteral("alpha")), &alpha);
    QCOMPARE(app()->findTypeObject(QStringLiteral("beta")), beta);
    QCOMPARE(app()->findTypeObject(QStringLiteral("Beta")), nullptr);
    QCOMPARE(app()->getTypeObject(1), &secondAlpha);
    QCOMPARE(app()->getTypeObject(-1), nullptr);
    QCOMPARE(app()->getTypeObject(3), nullptr);

    // An object destroyed behind the list's back reads as null, never as a dangling entry.
    delete beta;
    QCOMPARE(app()->getTypeObject(2), nullptr);
    QCOMPARE(app()->findTypeObject(QStringLiteral("beta")), nullptr);
}

void TestRegistry::confirmDeleteDeletesOnlyOnYes_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestRegistry::confirmDeleteDeletesOnlyOnYes()
{
    QFETCH(int, button);
    QFETCH(bool, deleted);
    auto *channel = registered<TemperatureChannel>(9);
    channel->name.value = QStringLiteral("Склад 2");
    // The row has to exist beforehand: the test reads its deleted flag at the end, in the "no"
    // case as well.
    QVERIFY(insertObjectRow(*db, 9, "channel_temperature"));
    QSignalSpy journal(&logProcessor, &LogProcessor::sigAddLog);

    QString title, text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    // confirmDelete() blocks in its message box, so the box is examined and answered from the
    // second callback. Its properties are copied out and compared afterwards, because a failing
    // QCOMPARE inside the lambda would leave only the lambda and the button would not be clicked.
    const ModalAnswer state
        = answerNextModal([&] { app()->confirmDelete(channel); },
                          [&](QDialog *dialog) {
                              auto *box = qobject_cast<QMessageBox *>(dialog);
                              if (!box)
                                  return;
                              title = box->windowTitle();
                              text = box->text();
                              buttons = box->standardButtons();
                              defaultButton = box->standardButton(box->defaultButton());
                              box->button(QMessageBox::StandardButton(button))->click();
                          });

    QVERIFY(state.found);
    QVERIFY(!state.leftOpen);
    QCOMPARE(title, QStringLiteral("Удаление"));
    QCOMPARE(text, QStringLiteral("Вы уверены, что хотите удалить \n") + channel->getCaption());
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    // With No as the default, pressing Enter without reading does not delete.
    QCOMPARE(defaultButton, QMessageBox::No);
    // After Yes the ordinary lookup no longer finds the channel, but getAnyObject() does, so a
    // deleted object stays reachable in memory. After No both find it.
    QCOMPARE(app()->getObject(9) == nullptr, deleted);
    QCOMPARE(app()->getAnyObject(9), channel);
    QCOMPARE(journal.count(), deleted ? 1 : 0);
    const auto rows = db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id=9"));
    QCOMPARE(rows.first().value(QStringLiteral("deleted")).toInt(), deleted ? 1 : 0);

    // Nothing is asked for no object.
    const ModalAnswer none = answerNextModal([&] { app()->confirmDelete(nullptr); },
                                             [](QDialog *dialog) { dialog->reject(); });
    QVERIFY(!none.found);
}

void TestRegistry::deletingADeviceDetachesItBeforeTheJournalLine()
{
    auto *device = registered<LoadableDevice>(15);
    device->type = IDevice::sensorDeviceTypeKey();
    auto *service = registered<IPollService>(16);
    auto *channel = registered<TemperatureChannel>(17);
    service->setId(16);
    QCOMPARE(device->setPollServiceID(16), 2);
    QVERIFY(service->containsDevice(device));
    device->setFlag(true);
    channel->assignDevice(device, 3);
    QVERIFY(insertObjectRow(*db, 15, "device"));
    QCOMPARE(channel->getDevice(), device);

    bool detachedAtJournal = false;
    // The state has to be read during the signal: once delObjectNoSession() has returned, the
    // device would look detached whichever step came first. The flag stays false if no journal
    // line is written, and with several lines the last one decides.
    QMetaObject::Connection seen = connect(&logProcessor, &LogProcessor::sigAddLog, this, [&] {
        detachedAtJournal = !service->containsDevice(device) && !channel->getDevice();
    });
    app()->delObjectNoSession(device);
    // The lambda refers to local variables of this test, and later tests write journal lines too,
    // so the connection must not outlive the function.
    disconnect(seen);

    QVERIFY(detachedAtJournal);
    QVERIFY(!device->getFlag());
    // Device 15 at index 3 packs to 15 * 256 + 3 = 3843. Deleting the device clears the id part
    // and keeps the index, which leaves 3.
    QCOMPARE(channel->deviceIDAndIndex.value, 3);
    QCOMPARE(app()->getAnyObject(15), device);
    QCOMPARE(app()->getDevice(15), nullptr);
}

void TestRegistry::releasedConnectionLeavesTheRegistryWhenFreed()
{
    auto *device = registered<LoadableDevice>(25);
    // Kept in a QPointer and not made by registered(), because the release itself frees the
    // connection and the test needs to see when that happens. If a check fails before the release,
    // cleanup() still finds the object in the registry.
    QPointer<IPollService> service = new IPollService;
    service->setId(26);
    app()->addObject(service);
    QCOMPARE(device->setPollServiceID(26), 2);
    QVERIFY(insertObjectRow(*db, 26, "poll"));

    app()->releasePollService(service);
    QCOMPARE(service->getDeviceCount(), 0);
    // The device no longer names the connection that goes.
    QCOMPARE(device->getPollService(), nullptr);
    // The link is held as a pointer, as an id and as the text of a parameter; all three must be
    // reset, or the device would still name a connection that is gone.
    QCOMPARE(device->getPollServiceId(), 0);
    QCOMPARE(device->findParamByName(QStringLiteral("device.pollServiceID"))->toString(),
             QStringLiteral("0"));
    QCOMPARE(app()->getObject(26), nullptr);
    // Alive until the event loop frees it, and reachable so long.
    QCOMPARE(app()->getAnyObject(26), service.data());

    // No event loop runs inside a test function, so the deferred deletion is delivered by hand.
    // Until this call the service pointer may still be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(service.isNull());
    QCOMPARE(app()->getAnyObject(26), nullptr);
    const auto rows = db->adminQuery(QStringLiteral("SELECT deleted FROM objects WHERE id=26"));
    QCOMPARE(rows.first().value(QStringLiteral("deleted")).toInt(), 1);
    app()->releasePollService(nullptr);
}

void TestRegistry::startUpLinksLoadedChannelsToTheirDevices()
{
    // Channel 3 on device 7 (stored); channel 4 on device 9, whose row is missing; channel 5
    // on no device.
    QVERIFY(insertObjectRow(*db, 3, "channel_temperature"));
    QVERIFY(insertObjectRow(*db, 4, "channel_humidity"));
    QVERIFY(insertObjectRow(*db, 5, "channel_temperature"));
    QVERIFY(insertObjectRow(*db, 7, "regTestDevice"));
    QVERIFY(storeValue(3, "channel.deviceIDAndIndex", QString::number(binding(7, 2))));
    QVERIFY(storeValue(4, "channel.deviceIDAndIndex", QString::number(binding(9, 1))));
    // Objects are created first, then their links are loaded, and only then can channels be tied
    // to devices, as both ends have to exist. The stored bindings must be written before this
    // point.
    QVERIFY(loadObjects(0));
    QVERIFY(IDBParamContainer::loadAllLinks());

    // Only channel 3 counts. Channel 4 asks for device 9, which is absent, and channel 5 has no
    // binding.
    QCOMPARE(linkChannelsToDevices(app()), 1);

    IChannel *onDevice = app()->getChannel(3);
    IChannel *orphan = app()->getChannel(4);
    IChannel *unbound = app()->getChannel(5);
    IDevice *device = app()->getDevice(7);
    QVERIFY(onDevice && orphan && unbound && device);
    QCOMPARE(onDevice->getDevice(), device);
    QCOMPARE(device->getChannels().count(onDevice), 1);
    QCOMPARE(orphan->getDevice(), nullptr);
    QCOMPARE(unbound->getDevice(), nullptr);
    // The channel of the device that did not load keeps its binding, also in the database.
    QCOMPARE(orphan->deviceIDAndIndex.value, binding(9, 1));
    QCOMPARE(storedValue(4, "channel.deviceIDAndIndex"), QString::number(binding(9, 1)));

    // A device that comes later (an import, a client's object list) is found at the next link.
    auto *late = registered<LoadableDevice>(9);
    // The result counts every channel linked after the call, not just new ones: channel 3 again,
    // plus channel 4. The count of 1 below shows that linking twice does not enter a channel twice
    // in its device.
    QCOMPARE(linkChannelsToDevices(app()), 2);
    QCOMPARE(orphan->getDevice(), late);
    QCOMPARE(onDevice->getDevice(), device);
    QCOMPARE(device->getChannels().count(onDevice), 1);
}

// Frees every object of the current run, so pointers taken before the call are dead after it; keep
// ids instead. The rows stay, as init() is not called. A failed QVERIFY here returns to the
// calling test, which carries on.
void TestRegistry::restart()
{
    cleanup();
    QVERIFY(loadObjects(0));
}

void TestRegistry::newObjectAfterARestartNeverTakesADeletedObjectsId()
{
    // Two channels are made so that the deleted one has the highest id. If they were 10 and 11,
    // the highest live id after the restart would be 10, and counting on from it would hand out 11
    // again.
    IDBParamContainer *first = app()->createObject(QStringLiteral("channel_temperature"));
    auto *newest
        = qobject_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    QVERIFY(first && newest);
    const int oldId = newest->getId();
    QVERIFY(oldId > first->getId());
    newest->setName(QStringLiteral("Датчик снят"));
    // The name must really be in the database, otherwise the later checks that the new channel did
    // not inherit it would prove nothing.
    QCOMPARE(storedValue(oldId, "channel.name"), QStringLiteral("Датчик снят"));
    app()->delObject(newest, nullptr);
    // Deletion takes the channel out of the ordinary list, so it is handed to cleanup() explicitly
    // to be freed.
    owned.append(newest);
    restart();
    // Not even getAnyObject() finds it now: a row marked deleted is not loaded at the next start.
    QCOMPARE(app()->getAnyObject(oldId), nullptr);

    auto *made
        = qobject_cast<IChannel *>(app()->createObject(QStringLiteral("channel_temperature")));
    QVERIFY(made);
    owned.append(made);
    // Above every stored id: the deleted row stays deleted, with its values for itself.
    QCOMPARE(made->getId(), oldId + 1);
    QVERIFY(!made->isDeleted());
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT id, deleted FROM objects WHERE id >= ? ORDER BY id"), {oldId});
    // Exactly two rows from oldId upwards: the deleted channel and the new one. Reusing the old id
    // would have left a single row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value(QStringLiteral("deleted")).toInt(), 1);
    QCOMPARE(rows.at(1).value(QStringLiteral("deleted")).toInt(), 0);

    // The next start brings the new channel back with nothing of the old one (the restart
    // frees the objects of this run, the one just made too).
    const int madeId = made->getId();
    restart();
    IChannel *again = app()->getChannel(madeId);
    QVERIFY(again);
    // Both the name in memory and the stored value are checked, since an inherited option row
    // could show up in either.
    QVERIFY(again->getCaption() != QStringLiteral("Датчик снят"));
    QVERIFY(storedValue(madeId, "channel.name") != QStringLiteral("Датчик снят"));
    QCOMPARE(app()->getAnyObject(oldId), nullptr);
}

VELTONIMAR_TEST_MAIN(TestRegistry)

#include "tst_registry.moc"
