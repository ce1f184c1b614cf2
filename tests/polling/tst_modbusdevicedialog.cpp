/*
 * Checks the editor of a device's connection settings: what it shows after setDevice, what save
 * writes back, and when it is enabled. Three connections are listed once for the whole run, while
 * init logs in a user with the device right and makes a new dialog before each row. The tests then
 * bind a device, change the child widgets found by name, save, and read the device again. Logging
 * in comes before binding, because the right decides whether the editors can be used.
 */
#include "model/dbparamcontainerlisttype.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/ipollservice.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"
#include "testcontainer.h"
#include "testdevice.h"
#include "users/user.h"

#include <QKeyEvent>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// A test device that keeps every read interval the editor gives it.
class ReadTimeDevice : public TestDevice
{
public:
    using TestDevice::TestDevice;
    // Records the interval instead of applying it, so a test sees both the value and how many
    // times it was set.
    void setReadTime(int ms) override { readTimes.append(ms); }
    QList<int> readTimes;
};

// The guest with or without the right to edit devices becomes the current user.
void actWithDeviceRight(bool allowed)
{
    // The right is set before the login, so the guest already has it when becoming the current
    // user.
    AnonimousUser::instance()->setEditDeviceRole(allowed);
    // A failed QVERIFY returns from this helper alone; the calling test is marked as failed but
    // runs on.
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Reads the stored parameter rather than the getter, so it shows what would be kept with the
// device. "0" stands for no connection. The parameter must exist, as the result of the search is
// used unchecked.
QString storedServiceId(const IDBParamContainer &device)
{
    return device.findParamByName(QStringLiteral("device.pollServiceID"))->toString();
}

} // namespace

class TestModbusDeviceDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and every data row, so edits and bindings do
    // not carry over.
    void init();
    void cleanupTestCase() { User::logout(); }

    void storedValuesAreShownClampedAndSavedAsShown_data();
    void storedValuesAreShownClampedAndSavedAsShown();
    void unboundEditorShowsDefaultsAndSavesNothing();
    void refreshFollowsTheDeviceUntilItIsDeleted();
    void savingWithoutConnectionDetachesTheDevice();
    void connectionIsWrittenBeforeTheAddress();
    void gsmMoveSetsReadTimeOfInstrumentsOnly_data();
    void gsmMoveSetsReadTimeOfInstrumentsOnly();
    void withoutRightEditorsAreDisabledAndSaveWritesNothing();
    void pressesOfAnEditingUserMarkTheEditorModified();

private:
    IPollService *connectionOfKind(const QString &kind) const;

    std::unique_ptr<ModbusDeviceDialog> dialog;
    std::unique_ptr<ComPollService> com;
    std::unique_ptr<GsmPollService> gsm;
    std::unique_ptr<GsmPollService> otherGsm;
    // The dialog owns these widgets. They are looked up again in init, since the pointers go stale
    // when the dialog is replaced.
    DBParamContainerListCombo *combo = nullptr;
    QSpinBox *address = nullptr;
    QSpinBox *lostPeriod = nullptr;
    QSpinBox *repeats = nullptr;
};

void TestModbusDeviceDialog::initTestCase()
{
    com.reset(new ComPollService);
    com->setId(101);
    gsm.reset(new GsmPollService);
    gsm->setId(102);
    otherGsm.reset(new GsmPollService);
    otherGsm->setId(103);
    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // connections have to be listed before a dialog is made, as its combo is filled from that
    // list.
    for (IPollService *service :
         {static_cast<IPollService *>(com.get()), static_cast<IPollService *>(gsm.get()),
          static_cast<IPollService *>(otherGsm.get())})
        service->addToTypeList();
}

void TestModbusDeviceDialog::init()
{
    actWithDeviceRight(true);
    dialog.reset(new ModbusDeviceDialog);
    combo = dialog->findChild<DBParamContainerListCombo *>(QStringLiteral("connectionCombo"));
    address = dialog->findChild<QSpinBox *>(QStringLiteral("addressEdit"));
    lostPeriod = dialog->findChild<QSpinBox *>(QStringLiteral("lostRequestPeriod"));
    repeats = dialog->findChild<QSpinBox *>(QStringLiteral("repeatePackCount"));
    QVERIFY(combo && address && lostPeriod && repeats);
    // There is no extra row for "none": a device without a connection is shown by index -1.
    QCOMPARE(combo->count(), IPollService::pollServiceList()->count());
}

// An empty or unknown name gives null, which the tables use for a device without a connection. The
// fixture keeps ownership.
IPollService *TestModbusDeviceDialog::connectionOfKind(const QString &kind) const
{
    if (kind == QLatin1String("com"))
        return com.get();
    if (kind == QLatin1String("gsm"))
        return gsm.get();
    if (kind == QLatin1String("otherGsm"))
        return otherGsm.get();
    return nullptr;
}

void TestModbusDeviceDialog::storedValuesAreShownClampedAndSavedAsShown_data()
{
    QTest::addColumn<int>("storedAddress");
    QTest::addColumn<int>("storedPeriod");
    QTest::addColumn<int>("storedRepeats");
    QTest::addColumn<int>("shownAddress");
    QTest::addColumn<int>("shownPeriod");
    QTest::addColumn<int>("shownRepeats");
    // The address editor covers 2 to 254, so 0 and 1 are shown as 2 and 255 as 254. Period and
    // repeats end at 99, and a period of 0 is kept as it is.
    QTest::newRow("address 1") << 1 << 10 << 5 << 2 << 10 << 5;
    QTest::newRow("address 0") << 0 << 10 << 5 << 2 << 10 << 5;
    QTest::newRow("address 255") << 255 << 10 << 5 << 254 << 10 << 5;
    QTest::newRow("in range") << 17 << 0 << 99 << 17 << 0 << 99;
    QTest::newRow("period and repeats above 99") << 254 << 150 << 100 << 254 << 99 << 99;
}

void TestModbusDeviceDialog::storedValuesAreShownClampedAndSavedAsShown()
{
    QFETCH(int, storedAddress);
    QFETCH(int, storedPeriod);
    QFETCH(int, storedRepeats);
    ReadTimeDevice device(201, QStringLiteral("device"));
    device.setAddress(storedAddress);
    device.setLostRequestPeriod(storedPeriod);
    device.setRepeatePackCount(storedRepeats);
    dialog->setDevice(&device);

    // QTEST compares with the column of that name in the current row.
    QTEST(address->value(), "shownAddress");
    QTEST(lostPeriod->value(), "shownPeriod");
    QTEST(repeats->value(), "shownRepeats");
    QCOMPARE(combo->getCurrentId(), 0);

    // A save of untouched editors leaves the stored values, also those they cannot show.
    dialog->save();
    QCOMPARE(device.getAddress(), storedAddress);
    QCOMPARE(device.getLostRequestPeriod(), storedPeriod);
    QCOMPARE(device.getRepeatePackCount(), storedRepeats);
    QCOMPARE(storedServiceId(device), QStringLiteral("0"));

    // A changed editor is written, and the others still keep their stored values.
    repeats->setValue(repeats->value() == 7 ? 8 : 7);
    const int typedRepeats = repeats->value();
    dialog->save();
    QCOMPARE(device.getRepeatePackCount(), typedRepeats);
    // In the row with address 255 the editor shows 254, and saving the repeats must not write that
    // 254 to the device.
    QCOMPARE(device.getAddress(), storedAddress);
    QCOMPARE(device.getLostRequestPeriod(), storedPeriod);
}

void TestModbusDeviceDialog::unboundEditorShowsDefaultsAndSavesNothing()
{
    ReadTimeDevice device(202, QStringLiteral("device"));
    device.setAddress(40);
    // A real device is bound first, so the defaults below must replace 40 and cannot merely be
    // left from the start.
    dialog->setDevice(&device);
    QCOMPARE(address->value(), 40);

    TestContainer notADevice;
    // A null pointer and an object that is not a device must act alike. The second pass starts
    // from the values typed in the first, so the defaults have to be set anew.
    for (QObject *none : {static_cast<QObject *>(nullptr), static_cast<QObject *>(&notADevice)}) {
        dialog->setDevice(none);
        QVERIFY(!dialog->device());
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(address->value(), 2);
        QCOMPARE(lostPeriod->value(), 30);
        QCOMPARE(repeats->value(), 3);
        combo->setCurrentId(gsm->getId());
        address->setValue(9);
        // Nothing is bound, so these edits have nowhere to go. The device bound earlier must not
        // get them, nor a read interval for the GSM connection chosen.
        dialog->save();
    }
    QCOMPARE(device.getAddress(), 40);
    QCOMPARE(storedServiceId(device), QStringLiteral("0"));
    QVERIFY(device.readTimes.isEmpty());
}

void TestModbusDeviceDialog::refreshFollowsTheDeviceUntilItIsDeleted()
{
    ReadTimeDevice device(203, QStringLiteral("device"));
    device.setAddress(12);
    dialog->setDevice(&device);
    QCOMPARE(address->value(), 12);

    device.setAddress(13);
    // The setter alone is not relied on; the signal is what makes the editor read the device
    // again.
    emit device.changed();
    QCOMPARE(address->value(), 13);

    // The object still exists after this signal, so the editor has to let go of it at the signal
    // and not wait for the destructor.
    device.emitDeleted();
    QVERIFY(!dialog->device());
    QCOMPARE(address->value(), 2);
    QCOMPARE(lostPeriod->value(), 30);
    QCOMPARE(repeats->value(), 3);
    // The deleted device no longer reaches the editor.
    device.setAddress(14);
    emit device.changed();
    QCOMPARE(address->value(), 2);

    // A device destroyed while bound unbinds as well.
    auto *shortLived = new ReadTimeDevice(210, QStringLiteral("device"));
    shortLived->setAddress(15);
    dialog->setDevice(shortLived);
    QCOMPARE(address->value(), 15);
    // No deleted signal is sent by the test here; the destruction itself must clear the binding,
    // or device() would return a dangling pointer.
    delete shortLived;
    QVERIFY(!dialog->device());
    QCOMPARE(address->value(), 2);
}

void TestModbusDeviceDialog::savingWithoutConnectionDetachesTheDevice()
{
    ReadTimeDevice device(204, QStringLiteral("device"));
    device.setAddress(21);
    device.setPollServiceID(com->getId());
    dialog->setDevice(&device);

    // Index -1 is the empty choice. Saving it stores id 0 and takes the device off its connection,
    // and the address stays.
    combo->setCurrentIndex(-1);
    dialog->save();
    QCOMPARE(storedServiceId(device), QStringLiteral("0"));
    QVERIFY(!device.getPollService());
    QVERIFY(!com->containsDevice(&device));
    QCOMPARE(device.getAddress(), 21);
}

void TestModbusDeviceDialog::connectionIsWrittenBeforeTheAddress()
{
    // The move is checked with the device's old address, which is free on the GSM link;
    // then the new address is checked against the GSM link, where the other device has it.
    ReadTimeDevice moved(208, QStringLiteral("LightControlDevice"));
    // Address 5 on COM, with 7 taken on GSM. Written in the other order, 7 would be accepted on
    // COM and the move to GSM would then fail on the clash.
    moved.setAddress(5);
    moved.setPollServiceID(com->getId());
    ReadTimeDevice holder(209, QStringLiteral("LightControlDevice"));
    holder.setAddress(7);
    holder.setPollServiceID(gsm->getId());
    QCOMPARE(holder.getPollService(), gsm.get());
    dialog->setDevice(&moved);

    combo->setCurrentObject(gsm.get());
    address->setValue(7);
    lostPeriod->setValue(20);
    repeats->setValue(4);
    dialog->save();
    QCOMPARE(moved.getPollService(), gsm.get());
    QVERIFY(gsm->containsDevice(&moved));
    QVERIFY(!com->containsDevice(&moved));
    // The refused address does not stop the save: the move, the period of 20 and the 4 repeats are
    // all written.
    QCOMPARE(moved.getAddress(), 5);
    QCOMPARE(moved.getLostRequestPeriod(), 20);
    QCOMPARE(moved.getRepeatePackCount(), 4);
    // The refused address stays shown until the device's next refresh.
    QCOMPARE(address->value(), 7);
    dialog->deviceChanged();
    QCOMPARE(address->value(), 5);
}

void TestModbusDeviceDialog::gsmMoveSetsReadTimeOfInstrumentsOnly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("readTimes");
    // The interval is in milliseconds, so 30000 is half a minute. An empty list in a row means
    // that setReadTime must not be called at all.
    const QList<int> gsmTime {30000};
    QTest::newRow("instrument from none to gsm") << "device"
                                                 << ""
                                                 << "gsm" << gsmTime;
    QTest::newRow("instrument from com to gsm") << "device"
                                                << "com"
                                                << "gsm" << gsmTime;
    // Type deviceRf is treated like device: coming to GSM from no connection or from COM sets the
    // interval once.
    QTest::newRow("gateway from none to gsm") << "deviceRf"
                                              << ""
                                              << "gsm" << gsmTime;
    QTest::newRow("gateway from com to gsm") << "deviceRf"
                                             << "com"
                                             << "gsm" << gsmTime;
    // The type decides as well as the move: a light module goes from COM to GSM and keeps its
    // interval.
    QTest::newRow("light module to gsm") << "LightControlDevice"
                                         << "com"
                                         << "gsm" << QList<int>();
    // What counts is the change of kind. From one GSM connection to another the interval stays, so
    // a value set by hand is not overwritten.
    QTest::newRow("instrument gsm to gsm") << "device"
                                           << "gsm"
                                           << "otherGsm" << QList<int>();
    QTest::newRow("gateway stays on gsm") << "deviceRf"
                                          << "gsm"
                                          << "gsm" << QList<int>();
    QTest::newRow("instrument to com") << "device"
                                       << ""
                                       << "com" << QList<int>();
}

void TestModbusDeviceDialog::gsmMoveSetsReadTimeOfInstrumentsOnly()
{
    QFETCH(QString, type);
    QFETCH(QString, from);
    QFETCH(QString, to);
    ReadTimeDevice device(205, type);
    device.setAddress(30);
    // An empty name gives null, and the device then starts without a connection.
    if (IPollService *start = connectionOfKind(from)) {
        device.setPollServiceID(start->getId());
        QCOMPARE(device.getPollService(), start);
    }
    dialog->setDevice(&device);

    combo->setCurrentObject(connectionOfKind(to));
    dialog->save();
    // The whole list is compared, so a second call with the same value would fail too.
    QTEST(device.readTimes, "readTimes");
    IPollService *target = connectionOfKind(to);
    QCOMPARE(storedServiceId(device), QString::number(target ? target->getId() : 0));
    QCOMPARE(device.getPollService(), target);
}

void TestModbusDeviceDialog::withoutRightEditorsAreDisabledAndSaveWritesNothing()
{
    ReadTimeDevice device(206, QStringLiteral("device"));
    device.setAddress(50);
    User::logout();
    dialog->setDevice(&device);
    // The device was bound after the logout, so the editors must come up disabled at once.
    for (QWidget *editor : {static_cast<QWidget *>(combo), static_cast<QWidget *>(address),
                            static_cast<QWidget *>(lostPeriod), static_cast<QWidget *>(repeats)})
        QVERIFY(!editor->isEnabled());

    // Setting values from code works on disabled widgets as well. The save therefore has changes
    // in front of it and must refuse them for want of the right.
    combo->setCurrentId(gsm->getId());
    address->setValue(51);
    repeats->setValue(7);
    dialog->save();
    QCOMPARE(device.getAddress(), 50);
    // Five is the count a new device has; the 7 from the editor did not reach it.
    QCOMPARE(device.getRepeatePackCount(), 5);
    QCOMPARE(storedServiceId(device), QStringLiteral("0"));
    QVERIFY(device.readTimes.isEmpty());

    // A user who may edit devices gets the editors at the next binding.
    actWithDeviceRight(true);
    dialog->setDevice(&device);
    QVERIFY(address->isEnabled());
    QVERIFY(combo->isEnabled());
}

void TestModbusDeviceDialog::pressesOfAnEditingUserMarkTheEditorModified()
{
    ReadTimeDevice device(207, QStringLiteral("device"));
    device.setAddress(60);
    dialog->setDevice(&device);
    QVERIFY(!dialog->isModified());
    // A real key press is needed: the tests that use setValue act as code does, while the mark
    // follows the user. Key up steps 60 to 61.
    QTest::keyClick(address, Qt::Key_Up);
    QVERIFY(dialog->isModified());
    QCOMPARE(address->value(), 61);
    // A refresh of the device while the user edits leaves the typed value and shows the
    // device's others.
    device.setLostRequestPeriod(12);
    // The period was not touched by the user, so it follows the device to 12, while the typed 61
    // outlasts the refresh.
    emit device.changed();
    QCOMPARE(address->value(), 61);
    QCOMPARE(lostPeriod->value(), 12);
    dialog->save();
    QVERIFY(!dialog->isModified());
    QCOMPARE(device.getAddress(), 61);

    // A user without the right takes over while the editor is shown: the editors go
    // disabled and a key that still reaches one marks nothing.
    actWithDeviceRight(false);
    // No new binding happens here; the change of user alone has to reach the open editor.
    QVERIFY(!address->isEnabled());
    QVERIFY(!combo->isEnabled());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // The event is sent straight to the widget. A disabled widget ignores key presses itself, but
    // event filters on it still see them, so a press alone must not be enough to set the mark.
    QCoreApplication::sendEvent(address, &press);
    QVERIFY(!dialog->isModified());
}

VELTONIMAR_TEST_MAIN(TestModbusDeviceDialog)

#include "tst_modbusdevicedialog.moc"
