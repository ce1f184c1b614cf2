/*
 * Drives the one editor dialog shared by the gateways with real clicks and key presses, then
 * checks what arrived in the gateway object, in the stored options and back in the boxes. The
 * dialog, two poll services and an operator are made once, while a gateway is made for each test
 * row, given radio settings through report() where they matter, and bound with setEditObjects. The
 * gateway counts channels and speed from 0 and the boxes from 1, so expected numbers differ by one
 * between the two. The dialog outlives the gateways, so cleanup unbinds it before they are
 * deleted, and init makes the operator current again before the next row.
 */
#include "modelfixture.h"
#include "modelschema.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/veltorfdevicedialog.h"
#include "polling/ipollservice.h"
#include "polling/veltorfdevice.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

// Compared as a whole with the text of the recorded box, so wording and line breaks must match the
// dialog exactly.
const QString channelQuestion
    = QStringLiteral("Вы уверены, что хотите изменить параметры каналов радиоканала?\n"
                     "После изменения вам потребуется заново переподключать\n"
                     "все подсоединенные к прибору датчики!\n"
                     "Номера каналов могут быть скорректированы прибором.");
// Asked separately from the channel question and after it when both settings change, so one change
// can be declined and the other accepted.
const QString speedQuestion
    = QStringLiteral("Вы уверены, что хотите изменить скорость работы радиоканала?\n"
                     "После изменения вам потребуется заново переподключать\n"
                     "все подсоединенные к прибору датчики!");

// The gateway answers the read of its versions and radio settings (0-based).
void report(VeltoRfDevice *gateway, int firmware, int from, int to, int speed)
{
    VeltoRfDevice::SRequest answer;
    // Channels and speed go in as the gateway counts them: 0, 9, 0 appears in the boxes as 1, 10,
    // 1.
    answer.values = {3, firmware, from, to, speed};
    // QVERIFY leaves only this helper when it fails; the failure is recorded, but the calling test
    // runs on.
    QVERIFY(gateway->parseAnswerFor(VeltoRfDevice::ReqGetProtocolVersion, answer));
}

// What a user does in a spin box: replaces its text and presses Enter.
void typeInto(QSpinBox *box, int value)
{
    box->setFocus();
    // Without the selection the digits would be added to the old text instead of replacing it.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    // Enter makes the spin box take over its text and announce that editing has finished, as it
    // would for a user.
    QTest::keyClick(box, Qt::Key_Enter);
}

} // namespace

class TestVeltoRfDeviceDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by name: the first and last once around the whole case, init and
    // cleanup around each row. A slot ending in _data supplies the rows for the slot with the same
    // name.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void gsmPeriodSurvivesOnlyABoxAtTheDefault_data();
    void gsmPeriodSurvivesOnlyABoxAtTheDefault();
    void refreshAsksTheBoundGatewayForAFullRead();
    void userWithoutTheRightCanNeitherPollNorRefreshNorApply();
    void radioChangesReachTheGatewayOnlyWhenConfirmed_data();
    void radioChangesReachTheGatewayOnlyWhenConfirmed();
    void editHoldStartsByTheUserOnlyAndEndsWithBinding();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // A stored, registered gateway whose parameters have their option ids.
    VeltoRfDevice *gateway(int id);
    // Looks a widget up by type and object name, so renaming a widget in the form breaks the
    // tests. A miss returns null, and the warning gives the name before the caller uses the
    // pointer.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }
    // An operator with the right to edit devices (or the guest without it) becomes current.
    void actAsOperator();
    void actWithoutTheRight();

    ModelFixture fixture;
    // This reference and the next are bound to fields of the fixture, which is why the fixture is
    // declared above them.
    std::unique_ptr<TestDatabase> &db = fixture.db;
    // A QPointer turns null when its object is deleted elsewhere, so the list never holds a
    // dangling gateway.
    QList<QPointer<QObject>> &owned = fixture.owned;
    // Borrowed from the gateway's getDialog(); no test deletes it.
    VeltoRfDeviceDialog *dialog = nullptr;
    // The services and the operator stay null until initTestCase makes them, and cleanupTestCase
    // relies on that when the setup stops early.
    GsmPollService *gsm = nullptr;
    IpPollService *ethernet = nullptr;
    User *operatorUser = nullptr;
};

void TestVeltoRfDeviceDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() returns the reason for a failure, and an empty text means success.
    const QString failed = fixture.setUp(QStringLiteral("veltorfdevicedialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The connection list is read when the editor is made.
    gsm = new GsmPollService;
    gsm->setId(7001);
    gsm->addToTypeList();
    ethernet = new IpPollService;
    ethernet->setId(7002);
    ethernet->addToTypeList();

    // The guest never puts a gateway on edit hold: the hold needs an operator.
    operatorUser = new User;
    operatorUser->setId(7003);
    operatorUser->setName(QStringLiteral("Оператор"));
    // actAsOperator() checks this right after the login, so each test begins with a user who may
    // edit.
    operatorUser->setEditDeviceRole(true);
    // Gives the operator the password that actAsOperator() logs in with.
    operatorUser->resetPasswordToDefault();

    // The application installs the editor as the gateway's one editor.
    VeltoRfDevice probe;
    // The probe gateway dies at the end of this function while the dialog stays in use; asking
    // twice must give the same pointer.
    dialog = qobject_cast<VeltoRfDeviceDialog *>(probe.getDialog());
    QVERIFY(dialog);
    QCOMPARE(probe.getDialog(), dialog);
    QCOMPARE(VeltoRfDeviceDialog::instance(), dialog);
    // With no parent the dialog opens as a window of its own when shown.
    QVERIFY(!dialog->parent());
    dialog->show();
    // The tests send clicks and key presses to the widgets, and setFocus() in typeInto() needs a
    // visible window.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestVeltoRfDeviceDialog::init()
{
    // A test may end with the guest current, so the operator is logged in again before each row.
    actAsOperator();
}

void TestVeltoRfDeviceDialog::cleanup()
{
    // Must come first: the dialog would otherwise still be bound to a gateway that is deleted
    // below.
    dialog->setEditObjects(nullptr, nullptr);
    app()->forEachObject([](IDBParamContainer *object) {
        auto *device = qobject_cast<VeltoRfDevice *>(object);
        // The poll services live for the whole case, so a gateway is taken off its service before
        // it is deleted.
        if (device && device->getPollService())
            device->getPollService()->removeDevice(device);
    });
    fixture.deleteObjects(app());
}

void TestVeltoRfDeviceDialog::cleanupTestCase()
{
    // Logging out before the delete keeps the operator from being the current user once it is
    // gone.
    User::logout();
    delete operatorUser;
    // The element type is spelled out because the two pointers have different types and none could
    // be deduced from the list.
    for (IPollService *service : std::initializer_list<IPollService *> {gsm, ethernet}) {
        if (service) {
            // Taken off the type list before the delete, so the list keeps no pointer to a dead
            // service.
            service->removeFromTypeList();
            delete service;
        }
    }
    fixture.tearDown();
}

void TestVeltoRfDeviceDialog::actAsOperator()
{
    QVERIFY(operatorUser->login(User::defaultPassword()));
    QVERIFY(User::currentUser()->canEditDevices());
}

void TestVeltoRfDeviceDialog::actWithoutTheRight()
{
    // The right is removed before the login, so whatever reacts to the change of user already sees
    // a guest without it.
    AnonimousUser::instance()->setEditDeviceRole(false);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

VeltoRfDevice *TestVeltoRfDeviceDialog::gateway(int id)
{
    auto *device = new VeltoRfDevice;
    device->setId(id);
    // Hands the gateway to the fixture, which deletes it in cleanup().
    owned.append(device);
    // Rows of a data-driven test reuse one id, such as 7401, and the database lasts for the whole
    // case, so the object row is inserted only when it is not there yet.
    const bool stored
        = !db->adminQuery(QStringLiteral("SELECT id FROM objects WHERE id = %1").arg(id)).isEmpty();
    if (!stored && !insertObjectRow(*db, id, "deviceRf"))
        qWarning() << db->lastAdminError();
    QString failed;
    if (!giveOptionIds(*db, device->getParams(), &failed))
        qWarning() << "no option id for" << failed;
    // Registration also lets cleanup() find the gateway when it walks the application's objects.
    app()->addObject(device);
    return device;
}

void TestVeltoRfDeviceDialog::gsmPeriodSurvivesOnlyABoxAtTheDefault_data()
{
    QTest::addColumn<bool>("startsOnGsm");
    QTest::addColumn<int>("startPeriod");
    QTest::addColumn<int>("boxPeriod");
    QTest::addColumn<int>("savedPeriod");
    // The box still holds 1000 when the gateway moves from ethernet to gsm, so 30000 is saved in
    // its place.
    QTest::newRow("moved onto gsm, box at 1000") << false << 1000 << 1000 << 30000;
    // Any other number counts as a choice: 2000 is saved as it stands even though the connection
    // changes.
    QTest::newRow("moved onto gsm, box at 2000") << false << 1000 << 2000 << 2000;
    // The gateway was on gsm already, so 1000 is a deliberate entry and is kept.
    QTest::newRow("on gsm at 30000, 1000 typed") << true << 30000 << 1000 << 1000;
}

void TestVeltoRfDeviceDialog::gsmPeriodSurvivesOnlyABoxAtTheDefault()
{
    QFETCH(bool, startsOnGsm);
    QFETCH(int, startPeriod);
    QFETCH(int, boxPeriod);
    QFETCH(int, savedPeriod);
    VeltoRfDevice *device = gateway(7101);
    device->setPollServiceID(startsOnGsm ? gsm->getId() : ethernet->getId());
    device->setReadTime(startPeriod);
    dialog->setEditObjects(device, nullptr);
    // Shows that binding loaded the gateway's own period, before the connection is touched.
    QCOMPARE(child<QSpinBox>("readTime")->value(), startPeriod);

    dialog->findChild<DBParamContainerListCombo *>(QStringLiteral("connectionCombo"))
        ->setCurrentObject(gsm);
    // Set after the connection, so the row's number is what stands in the box at the click,
    // whatever the switch did to it.
    child<QSpinBox>("readTime")->setValue(boxPeriod);
    child<QSpinBox>("updateSetupDelay")->setValue(45);
    child<QSpinBox>("fullScanTimeEdit")->setValue(900);
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);

    QCOMPARE(device->getPollService(), gsm);
    QCOMPARE(device->getReadTime(), savedPeriod);
    // The box has to follow a replaced period: in the first row it goes from 1000 to 30000.
    QCOMPARE(child<QSpinBox>("readTime")->value(), savedPeriod);
    // Read back from the database, since a period changed only in memory would pass the checks
    // above.
    QCOMPARE(db->storedOption(7101, QStringLiteral("deviceRf.readTime")),
             QString::number(savedPeriod));
    QCOMPARE(device->getUpdateSetupDelay(), 45);
    QCOMPARE(device->getFullRescanTime(), 900);
}

void TestVeltoRfDeviceDialog::refreshAsksTheBoundGatewayForAFullRead()
{
    VeltoRfDevice *device = gateway(7201);
    dialog->setEditObjects(device, nullptr);
    for (const char *button : {"btnRefresh", "btnRefreshDevice"}) {
        // On the second pass this holds only because beginSetupEdit() dropped the request made by
        // the first button.
        QVERIFY(!device->getFullUpdateFlag());
        QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        QVERIFY2(device->getFullUpdateFlag(), button);
        QVERIFY(device->checkFullUpdateDue());
        // An edit puts the request off again.
        device->beginSetupEdit();
    }

    // Unbound, the editor shows its empty values and reaches no gateway.
    dialog->setEditObjects(nullptr, nullptr);
    QCOMPARE(dialog->device(), nullptr);
    QCOMPARE(child<QSpinBox>("fullScanTimeEdit")->value(), 30);
    QCOMPARE(child<QSpinBox>("updateSetupDelay")->value(), 60);
    QCOMPARE(child<QSpinBox>("readTime")->value(), 100);
    QTest::mouseClick(child<QPushButton>("btnRefresh"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("btnRefreshDevice"), Qt::LeftButton);
    dialog->save();
    // The gateway still exists, so a pointer kept by the dialog after unbinding would show up here
    // as a new request.
    QVERIFY(!device->getFullUpdateFlag());
}

void TestVeltoRfDeviceDialog::userWithoutTheRightCanNeitherPollNorRefreshNorApply()
{
    VeltoRfDevice *device = gateway(7301);
    report(device, 12, 0, 9, 0);
    dialog->setEditObjects(device, nullptr);
    // The starting point for the checks below: the button is enabled for the operator, so a
    // disabled one is due to the change of user.
    QVERIFY(child<QPushButton>("okButton")->isEnabled());

    // The poll tab and the buttons follow the user at once; the gateway's hold is left alone.
    device->setSetupEditHold(true);
    // The dialog is not bound again here, so the widgets must react to the login itself.
    actWithoutTheRight();
    for (const char *name :
         {"readTime", "updateSetupDelay", "fullScanTimeEdit", "okButton", "btnRefresh",
          "btnRefreshDevice", "edtRfChannelNumberFrom", "edtRfChannelNumberTo", "edtRfSpeed",
          "nameEdit", "deleteButton", "deviceOnOffButton", "lostTimeEdit"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    QVERIFY(device->getSetupEditHold());
    dialog->update();
    QVERIFY(device->getSetupEditHold());

    // A save reached from elsewhere writes nothing, not even a radio edit.
    child<QSpinBox>("readTime")->setValue(9000);
    // Put straight into the working copy, because the speed box is disabled for this user.
    device->setPendingRfSpeed(4);
    MessageBoxRecorder boxes;
    dialog->save();
    // The gateway keeps its 1000, although the box holds 9000 when save() runs.
    QCOMPARE(device->getReadTime(), 1000);
    QCOMPARE(device->getRfSpeed(), 0);
    QVERIFY(!device->getSetupsChanged());
    // Only the refusal, which says why.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));

    // Bound anew: the header is read-only too, and the hold ends.
    dialog->setEditObjects(device, nullptr);
    // Binding the same gateway again is enough to end the hold, which the change of user left in
    // place.
    QVERIFY(!device->getSetupEditHold());
    for (const char *name : {"btnRefreshDevice", "edtRfChannelNumberFrom", "edtRfChannelNumberTo",
                             "edtRfSpeed", "okButton", "btnRefresh"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
}

void TestVeltoRfDeviceDialog::radioChangesReachTheGatewayOnlyWhenConfirmed_data()
{
    // Settings as the gateway reports them (0-based; firmware -1: nothing reported), the
    // boxes the user types into (1-based, 0 for a box left alone), the answers, the questions
    // asked, then the gateway's settings and the boxes after the save (not compared while
    // nothing was reported: the boxes then keep the values of the last gateway shown).
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<QList<int>>("typed");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QList<int>>("current");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("setupsChanged");
    // Buttons travel through the table as plain integers and are turned back into StandardButton
    // before the click.
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // 20 and 5 are put in order as 5 to 20, which the gateway stores as 4 to 19; the speed box is
    // left alone, so speed stays 0 and shows 1.
    QTest::newRow("reversed range, accepted")
        << QList<int> {12, 0, 9, 0} << QList<int> {20, 5, 0} << QList<int> {yes}
        << QStringList {channelQuestion} << QList<int> {4, 19, 0} << QList<int> {5, 20, 1} << true;
    // Typing the numbers already shown is no change: 1, 10, 1 equals the reported 0, 9, 0, so
    // nothing is asked.
    QTest::newRow("unchanged") << QList<int> {12, 0, 9, 0} << QList<int> {1, 10, 1} << QList<int>()
                               << QStringList() << QList<int> {0, 9, 0} << QList<int> {1, 10, 1}
                               << false;
    // Answers are used in the order of the questions. No to the channels keeps 0 to 9 and puts the
    // boxes back to 1 and 10, while yes to the speed stores the typed 4 as 3.
    QTest::newRow("range declined, speed accepted")
        << QList<int> {12, 0, 9, 0} << QList<int> {3, 12, 4} << QList<int> {no, yes}
        << QStringList {channelQuestion, speedQuestion} << QList<int> {0, 9, 3}
        << QList<int> {1, 10, 4} << true;
    QTest::newRow("both declined")
        << QList<int> {12, 0, 9, 0} << QList<int> {3, 12, 4} << QList<int> {no, no}
        << QStringList {channelQuestion, speedQuestion} << QList<int> {0, 9, 0}
        << QList<int> {1, 10, 1} << false;
    // Settings that were never reported stay at -1, and saving must not turn the numbers left in
    // the boxes into real ones.
    QTest::newRow("never reported, not edited")
        << QList<int> {-1, -1, -1, -1} << QList<int> {0, 0, 0} << QList<int>() << QStringList()
        << QList<int> {-1, -1, -1} << QList<int>() << false;
    // The lone upper channel is never asked about: it must not ride along with the speed.
    QTest::newRow("never reported, upper channel and speed edited")
        << QList<int> {-1, -1, -1, -1} << QList<int> {0, 12, 3} << QList<int> {yes}
        << QStringList {speedQuestion} << QList<int> {-1, -1, 2} << QList<int>() << true;
}

void TestVeltoRfDeviceDialog::radioChangesReachTheGatewayOnlyWhenConfirmed()
{
    QFETCH(QList<int>, reported);
    QFETCH(QList<int>, typed);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, current);
    QFETCH(QList<int>, shown);
    QFETCH(bool, setupsChanged);
    VeltoRfDevice *device = gateway(7401);
    report(device, reported[0], reported[1], reported[2], reported[3]);
    dialog->setEditObjects(device, nullptr);
    // The order lower channel, upper channel, speed is the same in the typed, current and shown
    // columns, which are matched by index.
    const QList<QSpinBox *> boxes
        = {child<QSpinBox>("edtRfChannelNumberFrom"), child<QSpinBox>("edtRfChannelNumberTo"),
           child<QSpinBox>("edtRfSpeed")};
    for (int i = 0; i < boxes.size(); ++i) {
        if (typed[i] > 0)
            typeInto(boxes[i], typed[i]);
    }
    MessageBoxRecorder recorder;
    // Queued before the click, because the questions come up while the click is being handled.
    for (int answer : answers)
        recorder.answers.append(QMessageBox::StandardButton(answer));
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);

    QStringList asked;
    for (const MessageBoxRecorder::Box &box : recorder.boxes) {
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("Изменение настроек"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so a careless Enter declines the change.
        QCOMPARE(box.defaultButton, QMessageBox::No);
        asked.append(box.text);
    }
    // QTEST compares with the column of the current row, which is why the questions are not
    // fetched above.
    QTEST(asked, "questions");
    const QList<int> settings
        = {device->getRfChannelFromId(), device->getRfChannelToId(), device->getRfSpeed()};
    QCOMPARE(settings, current);
    // A declined change leaves nothing behind in the working copies either.
    const QList<int> pending = {device->getPendingRfChannelFromId(),
                                device->getPendingRfChannelToId(), device->getPendingRfSpeed()};
    QCOMPARE(pending, current);
    if (!shown.isEmpty()) {
        QList<int> shownValues;
        for (QSpinBox *box : boxes)
            shownValues.append(box->value());
        QCOMPARE(shownValues, shown);
    }
    QCOMPARE(device->getSetupsChanged(), setupsChanged);
    if (setupsChanged) {
        QCOMPARE(db->storedOption(7401, QStringLiteral("deviceRf.DevSetupsChanged")),
                 QStringLiteral("1"));
        // The stored speed is the gateway's own number, so 4 in the box is expected as 3 here.
        QCOMPARE(db->storedOption(7401, QStringLiteral("deviceRf.rfSpeed")),
                 QString::number(current[2]));
    }
}

void TestVeltoRfDeviceDialog::editHoldStartsByTheUserOnlyAndEndsWithBinding()
{
    VeltoRfDevice *device = gateway(7501);
    report(device, 12, 0, 9, 0);
    // A hold left over from before the binding, which setEditObjects() must end.
    device->setSetupEditHold(true);
    dialog->setEditObjects(device, nullptr);
    QVERIFY(!device->getSetupEditHold());

    // New settings from the gateway refresh the boxes without holding the gateway.
    report(device, 12, 2, 14, 3);
    // The dialog follows its gateway through this signal; the reported 2, 14, 3 then show as 3,
    // 15, 4.
    emit device->changed();
    QCOMPARE(child<QSpinBox>("edtRfChannelNumberFrom")->value(), 3);
    QCOMPARE(child<QSpinBox>("edtRfChannelNumberTo")->value(), 15);
    QCOMPARE(child<QSpinBox>("edtRfSpeed")->value(), 4);
    QVERIFY(!device->getSetupEditHold());
    // Nor does a save that puts a reversed range right in the boxes.
    device->setPendingRfChannelFromId(20);
    // With 20 pending below an upper channel of 14 the range is reversed, so the save reorders it
    // and asks once.
    MessageBoxRecorder boxes;
    boxes.answer = QMessageBox::No;
    dialog->save();
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(!device->getSetupEditHold());

    // A key pressed in any radio box by the operator does.
    for (const char *name : {"edtRfChannelNumberFrom", "edtRfChannelNumberTo", "edtRfSpeed"}) {
        // Shift alters no text, so the hold must come from the key press and not from a changed
        // value.
        QTest::keyClick(child<QSpinBox>(name), Qt::Key_Shift);
        QVERIFY2(device->getSetupEditHold(), name);
        // Released again, so the next box has to start the hold by itself.
        device->setSetupEditHold(false);
    }
}

VELTONIMAR_TEST_MAIN(TestVeltoRfDeviceDialog)

#include "tst_veltorfdevicedialog.moc"
