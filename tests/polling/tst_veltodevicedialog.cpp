/*
 * Drives one shared VeltoDeviceDialog with simulated clicks and edits, and checks what reaches the
 * instrument object, the test database and the change journal. The editor is made once and stays
 * on screen for the whole run; a case that needs an instrument gets it from instrument(), attaches
 * it with bind() and finds it detached again by cleanup() before the objects are deleted. Logged
 * changes arrive through a LogProcessor signal in a list that bind() empties, so a case sees what
 * happened after binding. The guest user's edit right decides whether writes go through, so it is
 * restored before each case. One case builds the header form alone and feeds it devices of several
 * type keys.
 */
#include "base/debuglog.h"
#include "base/programdir.h"
#include "channels/channelkinds.h"
#include "channels/discretechannel.h"
#include "dialogs/channeldialog.h"
#include "dialogs/discretechanneldialog.h"
#include "events/logprocessor.h"
#include "modelfixture.h"
#include "modelschema.h"
#include "polling/forms/basedevicedialog.h"
#include "polling/forms/modbusdevicedialog.h"
#include "polling/forms/veltodevicedialog.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "recorders.h"
#include "setup/dbparamcontainerlistcombo.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"
#include "users/user.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWhatsThis>
#include <QtTest>

#include <memory>

namespace {

// The guest with or without the right to edit devices becomes the current user.
void actWithDeviceRight(bool allowed)
{
    // The role is set before the login, so whatever reacts to the change of user already finds the
    // new right.
    AnonimousUser::instance()->setEditDeviceRole(allowed);
    // QVERIFY in a helper returns from the helper alone: a failed login is recorded, but the
    // calling test function runs on.
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// A device of any type key with the parameters that the gateway and the light-control module
// report.
class ReportingDevice : public TestDevice
{
public:
    // addParam() takes addresses of members of this same object, so it is called in the body,
    // where the base and all six parameters are already constructed.
    ReportingDevice(int id, const QString &type) : TestDevice(id, type, QString(), false)
    {
        // The element type is spelled out so that the addresses of differently typed members
        // convert to the common IDBParam pointer; a bare braced list would have no single type to
        // deduce.
        for (IDBParam *param : std::initializer_list<IDBParam *> {
                 &firmware, &protocol, &channelFrom, &channelTo, &speed, &softVersion})
            addParam(param);
    }
    // The parameters are public so that a test row can assign .value directly, without going
    // through a setter.
    Params::deviceRf_firmwareId firmware;
    Params::deviceRf_protocolId protocol;
    Params::deviceRf_rfChannelFromId channelFrom;
    Params::deviceRf_rfChannelToId channelTo;
    Params::deviceRf_rfSpeed speed;
    Params::lightDevice_softVersion softVersion;
};

// Whether the "what's this" hint is on the screen.
bool hintShown()
{
    // QWhatsThat is the private popup class behind QWhatsThis and has no public header, so it is
    // recognised by its class name among the top-level windows.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The visibility test keeps a popup that is already hidden but not yet destroyed from
        // counting as shown.
        if (widget->isVisible() && widget->inherits("QWhatsThat"))
            return true;
    }
    return false;
}

// A click on the box itself: the check box spans the whole row, beyond its text.
void clickIndicator(QCheckBox *box)
{
    // Without a position QTest clicks the centre of the widget, which can lie right of the text,
    // where a QCheckBox does not react. Six pixels from the left edge and half the height hit the
    // indicator in a left-to-right layout.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// One logged parameter change, with both values as the text that was logged. A change of state is
// therefore held as "Включен" and "Выключен", although the database stores a number.
struct JournalLine
{
    int objectId;
    // The caption of the parameter, such as "Имя устройства", not its key "device.name"; lookups
    // in the journal must use the caption.
    QString param;
    QString oldValue;
    QString newValue;
};

} // namespace

// Qt Test runs init() and cleanup() around every data row, not just around every function, so each
// row starts with the right granted, an empty journal and an unbound dialog.
class TestVeltoDeviceDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void typeKeySelectsTheTypeLineAndTheRadioRows_data();
    void typeKeySelectsTheTypeLineAndTheRadioRows();
    void bindingShowsTheInstrumentAndSavesWhatIsShown_data();
    void bindingShowsTheInstrumentAndSavesWhatIsShown();
    void applyWritesTheEditsStoresAndJournalsThem();
    void periodOfTheBoxReplacesTheGsmPeriodOfTheConnectionSave_data();
    void periodOfTheBoxReplacesTheGsmPeriodOfTheConnectionSave();
    void userWithoutTheRightChangesNothing();
    void lowerAreaShowsTheEditorOfTheChosenChannel();
    void deleteQuestionKeepsOrRemovesTheDevice_data();
    void deleteQuestionKeepsOrRemovesTheDevice();

private:
    IVeltoApplication *app() const { return getApplication(); }
    // A stored, registered instrument whose parameters have their option ids.
    VeltoDevice *instrument(int id);
    // The stored current value of the key for the object.
    QList<JournalLine> journalOf(int objectId, const QString &param) const;
    // Searches the whole widget tree below the dialog by object name. The names are those of the
    // forms, so renaming a widget there breaks a test here; the warning then tells which name was
    // asked for.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }
    void bind(VeltoDevice *device, IDBParamContainer *context = nullptr);

    ModelFixture fixture;
    // This and the next member are references into fixture, which is why fixture is declared ahead
    // of them: members are initialised in declaration order.
    std::unique_ptr<TestDatabase> &db = fixture.db;
    QList<QPointer<QObject>> &owned = fixture.owned;
    QList<JournalLine> journal;
    // Taken from VeltoDevice::getDialog() and not deleted by the test. It stays in use after the
    // instrument it was asked from is gone.
    VeltoDeviceDialog *dialog = nullptr;
    // A connection with id 5001 that lives for the whole run and is deleted in cleanupTestCase().
    // Devices attached to it must be removed from it before they are deleted.
    GsmPollService *gsm = nullptr;
};

void TestVeltoDeviceDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() reports through its return text: empty means success, anything else is the reason
    // and becomes the failure message.
    const QString failed = fixture.setUp(QStringLiteral("veltodevicedialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    // The connection list is read when the editor is made.
    gsm = new GsmPollService;
    gsm->setId(5001);
    gsm->addToTypeList();
    // Passing this as the context object ends the connection together with the test object, so the
    // lambda cannot write into a destroyed journal.
    connect(&logProcessor, &LogProcessor::sigAddLog, this,
            [this](int objectId, QString, QJsonObject args, int, QString, void *) {
                // A name missing from args yields an empty string. Such an entry matches no
                // caption in journalOf(), yet it still counts where a case demands an empty
                // journal.
                journal.append({objectId, args.value("ParamName").toString(),
                                args.value("OldValue").toString(),
                                args.value("NewValue").toString()});
            });

    // The probe serves to reach the editor and is destroyed at the end of this function; the
    // dialog pointer is kept beyond it.
    VeltoDevice probe;
    dialog = qobject_cast<VeltoDeviceDialog *>(probe.getDialog());
    QVERIFY(dialog);
    // A second request must give the same editor, because the cases rely on one dialog that is
    // rebound from instrument to instrument.
    QCOMPARE(probe.getDialog(), dialog);
    QVERIFY(!dialog->parent());
    dialog->show();
    // Simulated clicks and visibility checks need a window that is really on the screen, so the
    // run waits for it to be exposed before the first case.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestVeltoDeviceDialog::init()
{
    // The case of the user without the right ends with the right withdrawn; granting it here keeps
    // the cases independent of their order.
    actWithDeviceRight(true);
    journal.clear();
}

void TestVeltoDeviceDialog::cleanup()
{
    // The dialog outlives each case, so it is detached first. With the two lines swapped it would
    // still be bound to an instrument while that instrument is being deleted.
    dialog->setEditObjects(nullptr, nullptr);
    fixture.deleteObjects(app());
}

void TestVeltoDeviceDialog::cleanupTestCase()
{
    User::logout();
    // Qt Test calls cleanupTestCase() even when initTestCase() failed, so gsm is still null if the
    // database could not be set up.
    if (gsm) {
        // The connection leaves the type list before it is deleted, so the list is not left with a
        // pointer to a destroyed object.
        gsm->removeFromTypeList();
        delete gsm;
    }
    fixture.tearDown();
}

// Trouble with the database is reported by a warning and the instrument is returned all the same:
// QVERIFY returns without a value and so cannot be used in a function that returns a pointer.
VeltoDevice *TestVeltoDeviceDialog::instrument(int id)
{
    auto *device = new VeltoDevice;
    device->setId(id);
    // The list holds QPointers, so an instrument that the program deletes itself, as in the delete
    // case, turns into null there and is not deleted a second time.
    owned.append(device);
    // An id is used again by each data row, such as 6101 by the four binding rows, so its row may
    // already exist. The insert is skipped then.
    const bool stored
        = !db->adminQuery(QStringLiteral("SELECT id FROM objects WHERE id = %1").arg(id)).isEmpty();
    if (!stored && !insertObjectRow(*db, id, "device"))
        qWarning() << db->lastAdminError();
    QString failed;
    // failed receives the name of the parameter that got no option id. The ids are given before
    // the instrument is registered, so it joins the application ready to store its values.
    if (!giveOptionIds(*db, device->getParams(), &failed))
        qWarning() << "no option id for" << failed;
    app()->addObject(device);
    return device;
}

// Arrival order is kept, so several writes of one parameter can be told apart by position, as the
// connection case does with "500>30000" followed by "30000>700".
QList<JournalLine> TestVeltoDeviceDialog::journalOf(int objectId, const QString &param) const
{
    QList<JournalLine> lines;
    for (const JournalLine &line : journal) {
        if (line.objectId == objectId && line.param == param)
            lines.append(line);
    }
    return lines;
}

void TestVeltoDeviceDialog::bind(VeltoDevice *device, IDBParamContainer *context)
{
    dialog->setEditObjects(device, context);
    // Emptied after the binding, so entries caused by preparing or binding the instrument do not
    // pass for edits.
    journal.clear();
}

void TestVeltoDeviceDialog::typeKeySelectsTheTypeLineAndTheRadioRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<unsigned>("softVersion");
    QTest::addColumn<QString>("typeLine");
    QTest::addColumn<QString>("firmwareText");
    QTest::addColumn<bool>("radioShown");
    QTest::addColumn<QString>("protocolText");
    // Lower channel, upper channel and speed as shown; empty when they carry no number.
    QTest::addColumn<QList<int>>("radioValues");
    // The model text is taken from the form itself, so the row stays right when the list of models
    // changes. 77 is the id the test gives the device.
    const QString gateway
        = QStringLiteral("Тип прибора: '%1' (77)").arg(BaseDeviceDialog::gatewayModels());
    const QString light = QStringLiteral("Тип прибора: 'Управление освещением' (77)");
    const QString none = QStringLiteral("Тип прибора: Информация о типе прибора отсутствует");
    // Firmware -1 means nothing reported. The device still carries protocol 3 and channels 4 and
    // 19, yet the firmware value alone makes all these fields read "Нет данных".
    QTest::newRow("gateway that reported nothing")
        << "deviceRf" << -1 << 0u << gateway << "Нет данных" << true << "Нет данных"
        << QList<int>();
    // Channels and speed are shown one higher than stored: 4, 19 and 2 become 5, 20 and 3. The
    // protocol is shown as it is.
    QTest::newRow("gateway that reported its settings")
        << "deviceRf" << 12 << 0u << gateway << "12" << true << "3" << QList<int> {5, 20, 3};
    // Firmware 12 must not appear here: for this type the version line is filled from softVersion,
    // where 0 means no data.
    QTest::newRow("light module without version")
        << "LightControlDevice" << 12 << 0u << light << "Нет данных" << false << "" << QList<int>();
    QTest::newRow("light module") << "LightControlDevice" << -1 << 7u << light << "7" << false << ""
                                  << QList<int>();
    // With an unlisted type key neither version is shown, although both 12 and 7 are present.
    QTest::newRow("other type") << "poll_com" << 12 << 7u << none << "Нет данных" << false << ""
                                << QList<int>();
}

void TestVeltoDeviceDialog::typeKeySelectsTheTypeLineAndTheRadioRows()
{
    QFETCH(QString, type);
    QFETCH(bool, radioShown);
    QFETCH(QList<int>, radioValues);
    ReportingDevice device(77, type);
    QFETCH(int, firmware);
    device.firmware.value = firmware;
    QFETCH(unsigned, softVersion);
    device.softVersion.value = softVersion;
    device.protocol.value = 3;
    device.channelFrom.value = 4;
    device.channelTo.value = 19;
    device.speed.value = 2;
    BaseDeviceDialog header;
    // The values are assigned before setDevice(), because the form is read right after this call
    // with no refresh in between.
    header.setDevice(&device);

    QTEST(header.findChild<QLabel *>("lblInstrumentsInfo")->text(), "typeLine");
    QTEST(header.findChild<QLabel *>("label_FirmwareVersion")->text(), "firmwareText");
    const char *radioRows[] = {"edtRfChannelNumberFrom", "edtRfChannelNumberTo",   "edtRfSpeed",
                               "label_rfChannelFrom",    "label_rfChannelTo",      "label_rfSpeed",
                               "label_rfProtocol",       "label_rfProtocolVersion"};
    // isHidden() is used since the header itself is not shown: isVisible() would be false for
    // every row, while isHidden() tells whether the form hid the row itself.
    for (const char *name : radioRows)
        QVERIFY2(header.findChild<QWidget *>(name)->isHidden() != radioShown, name);
    if (!radioShown)
        return;
    QTEST(header.findChild<QLabel *>("label_rfProtocolVersion")->text(), "protocolText");
    const QList<QSpinBox *> boxes = {header.findChild<QSpinBox *>("edtRfChannelNumberFrom"),
                                     header.findChild<QSpinBox *>("edtRfChannelNumberTo"),
                                     header.findChild<QSpinBox *>("edtRfSpeed")};
    for (int i = 0; i < boxes.size(); ++i) {
        if (radioValues.isEmpty()) {
            // A QSpinBox shows its special value text in place of its minimum, which is how a box
            // with no number to show can carry words.
            QCOMPARE(boxes[i]->specialValueText(), QStringLiteral("Нет данных"));
        } else {
            QCOMPARE(boxes[i]->specialValueText(), QString());
            QCOMPARE(boxes[i]->value(), radioValues[i]);
        }
    }
}

void TestVeltoDeviceDialog::bindingShowsTheInstrumentAndSavesWhatIsShown_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("lostTime");
    QTest::addColumn<bool>("battery");
    QTest::addColumn<QString>("stateText");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("shownLostTime");
    const QString green = QStringLiteral("background-color: rgb(207,252,211)");
    const QString yellow = QStringLiteral("background-color: yellow");
    QTest::newRow("on") << 1 << 120 << true << "Включен" << green << "Выключить" << 120;
    // The box covers 30 to 600: a stored 20 is shown as 30, and 900 in the next row as 600.
    QTest::newRow("off, lost time below the range")
        << 0 << 20 << false << "Выключен" << yellow << "Включить" << 30;
    QTest::newRow("lost, lost time above the range")
        << 2 << 900 << true << "Потеря связи" << yellow << "Выключить" << 600;
    // A state without a name still counts as switched on for the button: state 0 alone offers
    // "Включить".
    QTest::newRow("unknown state")
        << 7 << 600 << false << "Неизвестное состояние" << yellow << "Выключить" << 600;
}

void TestVeltoDeviceDialog::bindingShowsTheInstrumentAndSavesWhatIsShown()
{
    QFETCH(int, state);
    QFETCH(int, lostTime);
    QFETCH(bool, battery);
    QFETCH(int, shownLostTime);
    VeltoDevice *device = instrument(6101);
    device->setName(QStringLiteral("Склад 3"));
    device->setState(state);
    device->setLostTime(lostTime);
    device->setShowAkbLevel(battery);
    device->setReadTime(2500);
    device->setUpdateSetupDelay(45);
    device->setFullRescanTime(900);
    // Set on purpose, so that the check after the binding proves that binding releases the hold.
    device->setSetupEditHold(true);
    bind(device);

    QCOMPARE(dialog->device(), device);
    QVERIFY(!device->getSetupEditHold());
    QCOMPARE(child<QLineEdit>("nameEdit")->text(), QStringLiteral("Склад 3"));
    auto *stateLabel = child<QLabel>("deviceStateLabel");
    QTEST(stateLabel->text(), "stateText");
    QTEST(stateLabel->styleSheet(), "style");
    auto *onOff = child<QPushButton>("deviceOnOffButton");
    QTEST(onOff->text(), "buttonText");
    // The button is down for each state but 0, so a lost or unknown instrument can still be
    // switched off.
    QCOMPARE(onOff->isChecked(), state != 0);
    QCOMPARE(child<QSpinBox>("lostTimeEdit")->value(), shownLostTime);
    QCOMPARE(child<QCheckBox>("chkShowBatteryLevel")->isChecked(), battery);
    QCOMPARE(child<QLabel>("lblInstrumentsInfo")->text(),
             QStringLiteral("Тип прибора: 'Вельтонимар' (6101)"));
    for (const char *radio : {"edtRfChannelNumberFrom", "edtRfSpeed", "label_rfProtocolVersion"})
        QVERIFY(child<QWidget>(radio)->isHidden());
    QCOMPARE(child<QSpinBox>("readTime")->value(), 2500);
    QCOMPARE(child<QSpinBox>("updateSetupDelay")->value(), 45);
    QCOMPARE(child<QSpinBox>("fullScanTimeEdit")->value(), 900);

    // Saving unchanged boxes writes nothing: a stored lost time the box cannot show stays.
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
    QVERIFY(!hintShown());
    QCOMPARE(device->getLostTime(), lostTime);
    QCOMPARE(db->storedOption(6101, QStringLiteral("device.lostTime")), QString::number(lostTime));
    QVERIFY(journal.isEmpty());
    QCOMPARE(device->getCaption(), QStringLiteral("Склад 3"));
    QCOMPARE(device->getReadTime(), 2500);
    QCOMPARE(device->getFullRescanTime(), 900);
    // The box keeps the clamped number after the save. For the row with 900 the instrument and the
    // database hold 900 while the box stays at 600.
    QCOMPARE(child<QSpinBox>("lostTimeEdit")->value(), shownLostTime);
}

void TestVeltoDeviceDialog::applyWritesTheEditsStoresAndJournalsThem()
{
    VeltoDevice *device = instrument(6201);
    device->setName(QStringLiteral("Цех"));
    device->setState(1);
    bind(device);

    // The name holds three characters that the save replaces: № becomes N, and each angle bracket
    // becomes an underscore, giving "Цех N1 _А_".
    child<QLineEdit>("nameEdit")->setText(QStringLiteral("Цех №1 <А>"));
    child<QSpinBox>("lostTimeEdit")->setValue(120);
    child<QSpinBox>("readTime")->setValue(1500);
    child<QSpinBox>("updateSetupDelay")->setValue(90);
    child<QSpinBox>("fullScanTimeEdit")->setValue(1200);
    QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
    // The replaced characters are pointed out by a hint at the cursor.
    QVERIFY(hintShown());
    // The hint is closed at once, so it does not stay on the screen during the clicks that follow.
    QWhatsThis::hideText();

    // The two switches write at once.
    clickIndicator(child<QCheckBox>("chkShowBatteryLevel"));
    QVERIFY(!device->getShowAkbLevel());
    QTest::mouseClick(child<QPushButton>("deviceOnOffButton"), Qt::LeftButton);
    QCOMPARE(device->getState(), 0);
    QCOMPARE(child<QPushButton>("deviceOnOffButton")->text(), QStringLiteral("Включить"));

    struct Expected
    {
        const char *key;
        const char *caption;
        const char *oldValue;
        const char *newValue;
    };
    // Old values not prepared above are those a new instrument starts with: lost time 300, read
    // time 500, setup delay 60, full rescan 600 and the battery display on.
    const Expected expected[] = {
        {"device.name", "Имя устройства", "Цех", "Цех N1 _А_"},
        {"device.lostTime", "Время потери устройства, сек", "300", "120"},
        {"device.readTime", "Время между запросами, мсек", "500", "1500"},
        {"device.updateSetupDelay", "Задержка обновления настроек, сек", "60", "90"},
        {"device.fullRescanTime", "Время полного обновления, сек", "600", "1200"},
        {"device.showAkbLevel", "показ уровня заряда бат", "1", "0"},
        {"device.state", "Состояниие", "Включен", "Выключен"},
    };
    for (const Expected &e : expected) {
        const QString key = QString::fromLatin1(e.key);
        const QString newValue = QString::fromUtf8(e.newValue);
        // For the state the expected text is the journal's wording, while the stored value is "0",
        // so it is left out here and compared with the number below.
        if (key != QLatin1String("device.state"))
            QCOMPARE(device->findParamByName(key)->toString(), newValue);
        QCOMPARE(db->storedOption(6201, key),
                 key == QLatin1String("device.state") ? "0" : newValue);
        const QList<JournalLine> lines = journalOf(6201, QString::fromUtf8(e.caption));
        // Exactly one entry per parameter: neither the save nor the two switches may log a change
        // twice.
        QVERIFY2(lines.size() == 1, e.key);
        QCOMPARE(lines.first().oldValue, QString::fromUtf8(e.oldValue));
        QCOMPARE(lines.first().newValue, newValue);
    }
    // The corrected name need not be in the box right after the save, so the comparison is
    // repeated while events are processed.
    QTRY_COMPARE(child<QLineEdit>("nameEdit")->text(), QStringLiteral("Цех N1 _А_"));

    // The two refresh buttons restart the reading of the instrument and its sensors.
    device->setSetupEditHold(true);
    QTest::mouseClick(child<QPushButton>("btnRefresh"), Qt::LeftButton);
    QVERIFY(!device->getSetupEditHold());
    // Unlike the first button, this one is checked by its effect on the request cycle: the state
    // goes to RequestSize and the full rescan flag is raised.
    QTest::mouseClick(child<QPushButton>("btnRefreshDevice"), Qt::LeftButton);
    QCOMPARE(device->getRequestState(), int(VeltoDevice::RequestSize));
    QVERIFY(device->getFullRescanFlag());
}

void TestVeltoDeviceDialog::periodOfTheBoxReplacesTheGsmPeriodOfTheConnectionSave_data()
{
    // The period typed into the box; 0 leaves the box untouched.
    QTest::addColumn<int>("boxPeriod");
    QTest::addColumn<QStringList>("journaled");
    QTest::addColumn<int>("savedPeriod");
    // Saving first lets the connection set its own period, 500 to 30000, and then writes the box,
    // 30000 to 700. Both steps appear in the journal.
    QTest::newRow("box differs") << 700 << QStringList {"500>30000", "30000>700"} << 700;
    QTest::newRow("box holds the gsm period") << 30000 << QStringList {"500>30000"} << 30000;
    // The box still holds the old 500 at the save, and this stale number must not overwrite the
    // 30000 set by the connection.
    QTest::newRow("box untouched") << 0 << QStringList {"500>30000"} << 30000;
}

void TestVeltoDeviceDialog::periodOfTheBoxReplacesTheGsmPeriodOfTheConnectionSave()
{
    QFETCH(int, boxPeriod);
    VeltoDevice *device = instrument(6301);
    bind(device);
    dialog->findChild<DBParamContainerListCombo *>(QStringLiteral("connectionCombo"))
        ->setCurrentObject(gsm);
    if (boxPeriod)
        child<QSpinBox>("readTime")->setValue(boxPeriod);
    dialog->save();

    QFETCH(int, savedPeriod);
    QCOMPARE(device->getPollService(), gsm);
    QCOMPARE(device->getReadTime(), savedPeriod);
    QCOMPARE(child<QSpinBox>("readTime")->value(), savedPeriod);
    QCOMPARE(db->storedOption(6301, QStringLiteral("device.readTime")),
             QString::number(savedPeriod));
    QStringList journaled;
    for (const JournalLine &line : journalOf(6301, QStringLiteral("Время между запросами, мсек")))
        journaled.append(line.oldValue + '>' + line.newValue);
    QTEST(journaled, "journaled");
    // The connection outlives the case, so the instrument is taken off it before cleanup() deletes
    // the instrument.
    gsm->removeDevice(device);
}

void TestVeltoDeviceDialog::userWithoutTheRightChangesNothing()
{
    VeltoDevice *device = instrument(6401);
    device->setName(QStringLiteral("Цех"));
    device->setState(1);
    bind(device);
    auto *onOff = child<QPushButton>("deviceOnOffButton");
    auto *battery = child<QCheckBox>("chkShowBatteryLevel");
    QVERIFY(onOff->isEnabled());

    // A user without the right takes over while the editor is shown: the poll tab and the
    // apply button follow at once, and the header's writes are refused.
    device->setSetupEditHold(true);
    actWithDeviceRight(false);
    journal.clear();
    QVERIFY(!device->getSetupEditHold());
    for (const char *name :
         {"readTime", "updateSetupDelay", "fullScanTimeEdit", "okButton", "btnRefresh", "nameEdit",
          "deleteButton", "deviceOnOffButton", "lostTimeEdit", "btnRefreshDevice",
          "chkShowBatteryLevel", "edtRfSpeed"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    // The disabled buttons are pressed as a stale click would reach them.
    onOff->setEnabled(true);
    // A disabled widget ignores mouse events. Enabling both by force lets the clicks reach their
    // handlers, so the refusal is seen to come from the write itself and not just from the greyed
    // controls.
    battery->setEnabled(true);
    QTest::mouseClick(onOff, Qt::LeftButton);
    QCOMPARE(device->getState(), 1);
    // The click toggled the button, so it has to be set back to match the state that was kept.
    QVERIFY(onOff->isChecked());
    clickIndicator(battery);
    QVERIFY(device->getShowAkbLevel());
    QVERIFY(battery->isChecked());
    child<QLineEdit>("nameEdit")->setText(QStringLiteral("Чужой"));
    child<QSpinBox>("lostTimeEdit")->setValue(45);
    child<QSpinBox>("readTime")->setValue(9000);
    // The recorder must exist before save(), because the refusal box opens inside that call.
    MessageBoxRecorder boxes;
    dialog->save();
    // The refusal says why nothing was written.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));
    QCOMPARE(device->getCaption(), QStringLiteral("Цех"));
    QCOMPARE(device->getLostTime(), 300);
    QCOMPARE(device->getReadTime(), 500);
    QVERIFY(journal.isEmpty());

    // Bound anew, the header is read-only as well; every refresh clears the edit hold.
    bind(device);
    for (const char *name : {"nameEdit", "deleteButton", "deviceOnOffButton", "lostTimeEdit",
                             "btnRefreshDevice", "chkShowBatteryLevel", "edtRfSpeed"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    // The hold is set once more after binding, so that its release can be credited to update() and
    // not to bind().
    device->setSetupEditHold(true);
    dialog->update();
    QVERIFY(!device->getSetupEditHold());
}

void TestVeltoDeviceDialog::lowerAreaShowsTheEditorOfTheChosenChannel()
{
    VeltoDevice *device = instrument(6501);
    // The channels get an id and an owner but no database row: this case is about which editor is
    // shown and stores nothing.
    auto *measured = new TemperatureChannel;
    measured->setId(6502);
    owned.append(measured);
    auto *discrete = new DiscreteChannel;
    discrete->setId(6503);
    owned.append(discrete);
    auto *stack = child<QStackedWidget>("channelWidget");
    QWidget *empty = child<QWidget>("emptyPage");

    bind(device, measured);
    auto *channelEditor = qobject_cast<ChannelDialog *>(dialog->channelEditor());
    QVERIFY(channelEditor);
    QCOMPARE(channelEditor->getChannel(), measured);
    QCOMPARE(stack->currentWidget(), channelEditor);
    // Counted once the first editor is in the stack. The discrete editor then adds one page, and
    // going back to the temperature channel must add none, hence pages + 1 below.
    const int pages = stack->count();

    bind(device, discrete);
    auto *discreteEditor = qobject_cast<DiscreteChannelDialog *>(dialog->channelEditor());
    QVERIFY(discreteEditor);
    QCOMPARE(discreteEditor->getChannel(), discrete);
    QCOMPARE(stack->currentWidget(), discreteEditor);

    // An editor already in the area is shown again, not added twice.
    bind(device, measured);
    QCOMPARE(stack->currentWidget(), channelEditor);
    QCOMPARE(stack->count(), pages + 1);

    // Without a channel the area returns to its empty page, so no editor keeps showing a channel
    // that is no longer chosen.
    bind(device, nullptr);
    QCOMPARE(dialog->channelEditor(), nullptr);
    QCOMPARE(stack->currentWidget(), empty);
}

void TestVeltoDeviceDialog::deleteQuestionKeepsOrRemovesTheDevice_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestVeltoDeviceDialog::deleteQuestionKeepsOrRemovesTheDevice()
{
    QFETCH(bool, yes);
    VeltoDevice *device = instrument(6601);
    device->setName(QStringLiteral("Линия 2"));
    device->setState(1);
    bind(device);
    MessageBoxRecorder boxes;
    // The answer is chosen before the click, because the question is asked and answered within it.
    boxes.answer = yes ? QMessageBox::Yes : QMessageBox::No;

    QTest::mouseClick(child<QPushButton>("deleteButton"), Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Удаление"));
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Вы уверены, что хотите удалить \nЛиния 2"));
    // No is preselected, so pressing Enter by mistake keeps the device.
    QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    // The removal waits for the event loop in either case.
    QCOMPARE(app()->getDevice(6601), device);
    QCOMPARE(dialog->device(), device);
    // One pass of the event loop gives a pending removal its chance to run; after the answer No
    // the device must survive it.
    QTest::qWait(0);
    if (!yes) {
        QCOMPARE(app()->getDevice(6601), device);
        QCOMPARE(dialog->device(), device);
        return;
    }
    QTRY_COMPARE(app()->getDevice(6601), nullptr);
    QCOMPARE(dialog->device(), nullptr);
    QCOMPARE(dialog->header()->device(), nullptr);
    QCOMPARE(child<QLineEdit>("nameEdit")->text(), QString());
    QCOMPARE(child<QPushButton>("deviceOnOffButton")->text(), QStringLiteral("Включить"));
    // With no device bound the boxes fall back to 30, 60 and 100 rather than keep the numbers of
    // the removed one.
    QCOMPARE(child<QSpinBox>("fullScanTimeEdit")->value(), 30);
    QCOMPARE(child<QSpinBox>("updateSetupDelay")->value(), 60);
    QCOMPARE(child<QSpinBox>("readTime")->value(), 100);
}

VELTONIMAR_TEST_MAIN(TestVeltoDeviceDialog)

#include "tst_veltodevicedialog.moc"
