// The channel settings window and its basic, value-saving and comment pages on the test
// database: what the pages show for one channel or a selection, what a save writes and
// journals (only what the user changed), the refusals that stop a save, the rights, and the
// node intervals that reach a polled gateway simulator.

#include "base/switches.h"
#include "channels/channelkinds.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/channelcolordialog.h"
#include "dialogs/channelcommentdialog.h"
#include "dialogs/channeldialog.h"
#include "dialogs/channellogdialog.h"
#include "dialogs/channelrangedialog.h"
#include "dialogs/channelvalueslogdialog.h"
#include "dialogs/prograngedialog.h"
#include "events/forms/eventdialog.h"
#include "journalspy.h"
#include "modbussimulator.h"
#include "model/gappsettings.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "modelfixture.h"
#include "net/ipollservercommand.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "recorders.h"
#include "rfgateway.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"
#include "veltoinstrument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for the polling waits. qWaitFor returns as soon as its condition
// holds, so the full 20 seconds is spent only when a test is about to fail.
constexpr int waitMs = 20000;
// Style an editor gets when the selected channels hold different values. The tests compare style
// sheets as literal text, so a change of case, spacing or the semicolon in the dialogs must be
// repeated here.
const QString yellow = QStringLiteral("background-color: Yellow;");

// Sets the device-editing role on the shared anonymous user and then logs in, which makes the
// change take effect for the acting user. It may be called while a channel is bound:
// editorsFollowTheRightAlsoOnAChangeOfUser relies on the open pages reacting to it. A failed
// QVERIFY leaves only this helper, so the calling test goes on, already marked as failed.
void actWithDeviceRight(bool allowed)
{
    AnonimousUser::instance()->setEditDeviceRole(allowed);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Typing any text, Cyrillic included (the QTest key clicks take Latin-1 only).
void typeText(QWidget *widget, const QString &text)
{
    // Sends one press and one release per character directly to the widget. sendEvent is
    // synchronous, so the text has arrived when the function returns. Nothing is selected or
    // committed here: a line edit inserts at its cursor, which stands at the end after a setText,
    // so typing " стало" into "Было" gives "Было стало".
    for (const QChar c : text) {
        // The character travels in the text argument of the event. The key code stays unknown, so
        // the press cannot be taken for a shortcut or a navigation key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// What a user does in a spin box: replaces its text and presses Enter.
void typeInto(QAbstractSpinBox *box, const QString &text)
{
    // The order matters: the box takes the focus, its old number is selected so that the first key
    // replaces it, and Enter at the end makes the box interpret the text and report the edit as
    // finished. Without Enter the typed text could still be pending when the test calls a save.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
}

// The gateway simulator behind an RTU-over-TCP line and a gateway of the program polling it.
struct GatewayRig
{
    // Bus address used for both the simulated device and the polling gateway object. The two must
    // agree, or the gateway's requests would go to an address where nothing is registered.
    static constexpr int address = 7;
    // Builds both ends of the line with the same number of nodes, but starts nothing: start() does
    // that. The gateway is registered under the fixed id 7400, so two rigs must not be alive at
    // the same time.
    explicit GatewayRig(int nodes)
        : simulator(ModbusSimulator::Link::RtuOverTcp),
          node(std::make_shared<RfGatewaySimulator>(nodes)),
          gateway(new VeltoRfDevice)
    {
        simulator.addDevice(address, node);
        gateway->setId(7400);
        gateway->addToTypeList();
        gateway->setState(1);
        gateway->setAddress(address);
        for (int i = 0; i < nodes; ++i) {
            // Gives each node a serial number of its own, so that the gateway can tell the nodes
            // apart. The last word holds it with its two bytes swapped: node 5 has 0xE805, whose
            // low byte 05 moves up and whose high byte E8 moves down, giving 0x05E8.
            const quint16 serial = quint16(0xE800 + i);
            node->setSensorSerial(i, {0, 0, 0, quint16((serial & 0xFF) << 8 | serial >> 8)});
            node->setValues(i, 2150, 0, 0x0A0D);
            node->setRfStatus(i, 60, 60, 300, -70, 3);
        }
    }
    // The service works with a plain pointer to the gateway and talks to the simulator, so it has
    // to end before either of them. Tests may already have reset it themselves; resetting an empty
    // unique_ptr does nothing.
    ~GatewayRig() { service.reset(); }
    // Brings the rig up in dependency order. The simulator must be listening before its address
    // and parameter can be handed on, and the gateway is added to the service before the
    // connection is configured. Returns false if the simulator does not start or the factory gives
    // no poll service; a true result does not mean that any node has been polled yet, so callers
    // wait for that separately.
    bool start()
    {
        if (!simulator.start())
            return false;
        // The factory returns a general object, so the cast decides whether it is a poll service
        // at all. A null result is caught by the check that follows.
        service.reset(qobject_cast<IPollService *>(
            objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
        if (!service)
            return false;
        service->addDevice(gateway.get());
        service->setConnectionParams(simulator.address(), simulator.parameter());
        return true;
    }
    // Returns the first channel of node i, or null while the gateway lists fewer than i + 1 nodes.
    // The node list fills through polling, so callers wait for its full size first. The index must
    // not be negative: only the upper end is checked.
    IChannel *channel(int i) const
    {
        return i < gateway->getNodes().size() ? gateway->getNodes().at(i).channel1.data() : nullptr;
    }
    // Members are destroyed from the last to the first, so the service goes before the gateway and
    // the gateway before the simulator. Keep this order when adding members that refer to one
    // another.
    ModbusSimulator simulator;
    std::shared_ptr<RfGatewaySimulator> node;
    std::unique_ptr<VeltoRfDevice> gateway;
    std::unique_ptr<IPollService> service;
};

} // namespace

// One dialog serves the whole run, so whatever a test leaves in it would be seen by the next one.
// Qt Test calls init() and cleanup() around each test function and each row of its data, and a
// slot ending in _data supplies the rows for its namesake. The tests use object ids of their own,
// from 8001 upwards, which makes a row left in the database easy to trace to its test.
class TestChannelDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowIsOneSharedWindowWithItsSevenTabs();
    void onlyTheLastBoundChannelRefreshesTheTabInView();
    void lastAnswerRefreshesOnlyTheBasicPage();
    void editorsFollowTheRightAlsoOnAChangeOfUser();
    void refusedPageStopsTheSaveBeforeAnyPageWrites();
    void deletedChannelIsLetGo();

    void batteryText_data();
    void batteryText();
    void signalAndLastAnswer_data();
    void signalAndLastAnswer();
    void verificationDate_data();
    void verificationDate();
    void wirelessWidgetsByDeviceAndGatewayKind_data();
    void wirelessWidgetsByDeviceAndGatewayKind();
    void refreshOfANodeWithoutDataWritesNothing();
    void mixedOnOffSwitchesAllOnAndJournalsEach();
    void typedNameIsCleanedAndNoted();
    void savedNodeIntervalsReachTheGateway();

    void valueSavingShowsTheFirstAndSavesOnlyWhatWasEdited();
    void valueSavingRefusesAMaximumBelowAMinimum();
    void valueSavingOfAnEmptySelection();
    void lostEventTypeIndex_data();
    void lostEventTypeIndex();
    void lostEventEditKeepsARaisedAlarm();

    void programThresholdsShowAndStoreRounded_data();
    void programThresholdsShowAndStoreRounded();
    void programThresholdOfOneChannelDiffering();
    void programThresholdsRefusedBeforeTheName();
    void dewPointSectionAndItsVirtualChannels_data();
    void dewPointSectionAndItsVirtualChannels();
    void dewPointSectionShowsTheBoundChannelsVirtualAfterAnUnsavedEdit();
    void eventEditsReachEverySelectedChannelAtOnce_data();
    void eventEditsReachEverySelectedChannelAtOnce();

    void hardwareThresholdsReachTheInstrument();
    void hardwareThresholdsReachTheGatewayNode();
    void hardwareMinimumAboveMaximumIsRefused();
    void hardwareMinimumEditedKeepsEachMaximum();
    void clientAsksTheServingWorkstationToWriteTheRange();
    void relayModeLocksTheDeviceEvents();
    void hardwareBoxesShowEveryDeviceValue_data();
    void hardwareBoxesShowEveryDeviceValue();

    void sensorLogShowsRepairedCountsAndStoresNothing_data();
    void sensorLogShowsRepairedCountsAndStoresNothing();
    void sensorLogOfASensorDeviceIsOnlyANotice();
    void sensorLogRequestSizeIsSavedToWirelessChannels();
    void colourButtonsShowTheSharedColours();
    void chosenColourIsWrittenAtOnceAndACancelWritesNothing();

    void commentIsCutThenCleaned_data();
    void commentIsCutThenCleaned();

private:
    IChannel *channel(int id, const QString &name = QString());
    // A registered gateway of the kind that has node logs.
    VeltoRfDevice *gateway(int id);
    // What an operator typically enters: thresholds from the computer, 12.5 to 30,
    // heating on the first relay.
    void enterHeatingExample();
    // Replaces the shared selection and binds its first channel to the dialog.
    void select(const QList<IChannel *> &channels);
    void showTab(const QString &page);
    // Looks the widget up by object name anywhere below the dialog. The warning names the missing
    // child, because callers use the pointer straight away. Names such as autoAck or cmbType occur
    // inside several event editors, so those are searched for within their own editor and not
    // through this helper.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }

    // Holds the test database and the list of objects that cleanup() deletes. An object appended
    // to its owned list must not be deleted by the test as well.
    ModelFixture fixture;
    // The shared window, fetched once in initTestCase(). The tests do not own it.
    ChannelDialog *dialog = nullptr;
};

// Prepares the database, the option ids and polling before the first dialog is asked for, then
// keeps the shared window for all tests. A failure here makes Qt Test skip the test functions, so
// none of them has to check the dialog pointer again.
void TestChannelDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp reports failure as text: an empty string means success, and anything else becomes the
    // message of the failed check.
    const QString failed = fixture.setUp(QStringLiteral("channeldialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    IPollService::enablePolling();
    // Any channel can hand out the shared window, so a temporary one is enough. It is destroyed at
    // the end of this function while still bound, which the dialog has to cope with;
    // deletedChannelIsLetGo checks that case on its own.
    TemperatureChannel probe;
    dialog = qobject_cast<ChannelDialog *>(probe.getDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog, IBaseDialog::sharedInstance<ChannelDialog>());
    // Binding never shows the window: its host does.
    QVERIFY(!dialog->isVisible());
    // Later tests ask child widgets whether they are visible and which of them has the focus. A
    // child counts as visible only if its window and parents are shown, so the window has to be on
    // screen before any test runs.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

// Puts back what a former test may have changed in the shared window: the right to edit devices,
// which the rights test leaves switched off, and the tab in view. The tests of the basic page rely
// on this and do not choose the tab themselves.
void TestChannelDialog::init()
{
    actWithDeviceRight(true);
    showTab(QStringLiteral("baseSetupPage"));
}

// The order protects against stale pointers. The dialog and the selection let go of the channels
// first, and the objects are deleted last. The dew-point option is application-wide, so it is
// switched off here for the tests that expect the section hidden.
void TestChannelDialog::cleanup()
{
    dialog->setChannel(nullptr);
    channelSelection()->clear();
    GAppSettings::instance()->setDewPointIsEnable(0);
    fixture.deleteObjects(getApplication());
}

void TestChannelDialog::cleanupTestCase()
{
    User::logout();
    fixture.tearDown();
}

// Creates a temperature channel that can really be saved: it gets a row in the database and option
// ids for its parameters before it joins the application. The fixture owns it, and cleanup()
// deletes it. Problems with the database are only printed, so when a stored option is missing
// later, look for these warnings first. Without a name the channel keeps its default one.
IChannel *TestChannelDialog::channel(int id, const QString &name)
{
    auto *c = new TemperatureChannel;
    c->setId(id);
    fixture.owned.append(c);
    if (!insertObjectRow(*fixture.db, id, "channel_temperature"))
        qWarning() << fixture.db->lastAdminError();
    QString failed;
    // On failure the last argument receives the parameter that got no id, which is what the
    // warning prints.
    if (!giveOptionIds(*fixture.db, c->getParams(), &failed))
        qWarning() << "no option id for" << failed;
    if (!name.isEmpty())
        c->name.setValue(name);
    getApplication()->addObject(c);
    return c;
}

// The selection is filled before the binding, because the pages read it when a channel is bound:
// valueSavingOfAnEmptySelection shows that without one the value page falls back to defaults. The
// first channel of the list becomes the bound one, and an empty list binds null. Selecting the
// same channels again also discards edits that were typed but not saved.
void TestChannelDialog::select(const QList<IChannel *> &channels)
{
    channelSelection()->clear();
    for (IChannel *c : channels)
        channelSelection()->append(c);
    dialog->setChannel(channels.value(0));
}

// Chooses the tab by the object name of its page, not by index or caption. Which tab is in view
// matters to the tests: a change notice refreshes only that page, and widgets on the others do not
// count as visible.
void TestChannelDialog::showTab(const QString &page)
{
    auto *tabs = child<QTabWidget>("setupTabWidget");
    tabs->setCurrentWidget(tabs->findChild<QWidget *>(page));
}

// Names and captions are compared position by position, so moving a tab fails here just as
// renaming one does.
void TestChannelDialog::windowIsOneSharedWindowWithItsSevenTabs()
{
    auto *tabs = child<QTabWidget>("setupTabWidget");
    const QStringList pages
        = {"baseSetupPage",       "rangeSetupPage", "progRangePage",     "logSetupPage",
           "channelLogSetupPage", "colorSetupPage", "channelCommentPage"};
    const QStringList captions
        = {"Основные", "Аппаратный порог", "Программный порог", "Соединение", "Журнал",
           "Цвета",    "Комментарий"};
    QCOMPARE(tabs->count(), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
        QCOMPARE(tabs->tabText(i), captions.at(i));
    }
    // A channel of another class must get the same window, already bound to it. This one lives on
    // the stack and goes away while bound, so the window has to release it before cleanup() runs.
    HumidityChannel other;
    QCOMPARE(other.getDialog(), dialog);
    QCOMPARE(dialog->getChannel(), &other);
}

// Checks three rules of refreshing: a channel bound earlier no longer reaches the window, a notice
// is handled later from the event loop, and only the page in view reads the new values.
void TestChannelDialog::onlyTheLastBoundChannelRefreshesTheTabInView()
{
    IChannel *a = channel(8001, QStringLiteral("Первый"));
    IChannel *b = channel(8002, QStringLiteral("Второй"));
    select({a});
    select({b});
    auto *name = child<QLineEdit>("channelNameEdit");
    auto *lost = child<QSpinBox>("lostTimeEdit");
    QCOMPARE(name->text(), QStringLiteral("Второй"));

    a->name.setValue(QStringLiteral("Первый снова"));
    emit a->changed();
    // Gives a wrongly kept connection the time to deliver its queued refresh. Comparing at once
    // would pass even if the first channel still reached the window.
    QTest::qWait(20);
    QCOMPARE(name->text(), QStringLiteral("Второй"));

    // The notice is taken from the event loop, not inside the emitting code.
    b->name.setValue(QStringLiteral("Второй снова"));
    // Two notices in a row must still leave the editor unchanged until the event loop runs. The
    // plain comparison after them proves the delay, and the retrying one proves that the refresh
    // does arrive.
    emit b->changed();
    emit b->changed();
    QCOMPARE(name->text(), QStringLiteral("Второй"));
    QTRY_COMPARE(name->text(), QStringLiteral("Второй снова"));

    // Only the tab in view refreshes.
    showTab(QStringLiteral("logSetupPage"));
    b->lostTime.setValue(200);
    b->name.setValue(QStringLiteral("Третье имя"));
    emit b->changed();
    QTRY_COMPARE(lost->value(), 200);
    // The name page was out of view when the notice came, so it still shows the former name
    // although the channel already has the third one.
    QCOMPARE(name->text(), QStringLiteral("Второй снова"));
}

// A new answer time is a narrower notice than a general change: it refreshes the basic page and
// leaves the value-saving page alone, so that frequent answers do not disturb editors in use
// there.
void TestChannelDialog::lastAnswerRefreshesOnlyTheBasicPage()
{
    IChannel *a = channel(8011, QStringLiteral("Узел"));
    select({a});
    auto *name = child<QLineEdit>("channelNameEdit");
    auto *lost = child<QSpinBox>("lostTimeEdit");
    a->name.setValue(QStringLiteral("Узел 2"));
    a->lostTime.setValue(150);
    emit a->lastTimeChanged();
    QTRY_COMPARE(name->text(), QStringLiteral("Узел 2"));
    showTab(QStringLiteral("logSetupPage"));
    // The channel already holds 150, but the box keeps the 300 it showed at binding. Neither the
    // answer notice nor the switch of tabs loads the page again.
    QCOMPARE(lost->value(), 300);
    // The reverse case: the notice arrives while the basic page is out of view. The name stays
    // "Узел 2" after switching back, so a missed refresh is not made up for by showing the tab.
    a->name.setValue(QStringLiteral("Узел 3"));
    emit a->lastTimeChanged();
    QTest::qWait(20);
    showTab(QStringLiteral("baseSetupPage"));
    QCOMPARE(name->text(), QStringLiteral("Узел 2"));
}

// Starts without the right, then grants and withdraws it while the same channel stays bound. The
// editors have to follow the change of user without a new binding. The comment field becomes
// read-only where the others are disabled.
void TestChannelDialog::editorsFollowTheRightAlsoOnAChangeOfUser()
{
    actWithDeviceRight(false);
    IChannel *a = channel(8021, QStringLiteral("Канал"));
    a->state.setValue(0);
    select({a});
    auto *lost = child<QSpinBox>("lostTimeEdit");
    auto *button = child<QPushButton>("changeStateButton");
    auto *comment = child<QLineEdit>("edtChComment");
    QVERIFY(!lost->isEnabled());
    QVERIFY(!button->isEnabled());
    QVERIFY(comment->isReadOnly());
    // A click that reaches a disabled editor anyway writes nothing.
    QMetaObject::invokeMethod(child<BaseChannelDialog>("baseSetupPage"),
                              "changeStateSwitchOnButtonClicked");
    QCOMPARE(a->state.value, 0);

    actWithDeviceRight(true);
    QVERIFY(lost->isEnabled());
    QVERIFY(button->isEnabled());
    QVERIFY(!comment->isReadOnly());
    actWithDeviceRight(false);
    QVERIFY(!lost->isEnabled());
}

// A save first asks the pages for their objections and writes only when there are none. Edits are
// therefore made on three pages, with the conflict on the last one used, to show that a late
// refusal keeps the name and the comment from being written too.
void TestChannelDialog::refusedPageStopsTheSaveBeforeAnyPageWrites()
{
    IChannel *a = channel(8031, QStringLiteral("Было"));
    select({a});
    // Has to exist before the save: it collects the message boxes in place of a user, so the test
    // can read their text afterwards.
    MessageBoxRecorder boxes;
    typeText(child<QLineEdit>("channelNameEdit"), QStringLiteral(" стало"));
    child<QLineEdit>("edtChComment")->setFocus();
    typeText(child<QLineEdit>("edtChComment"), QStringLiteral("заметка"));
    showTab(QStringLiteral("logSetupPage"));
    // Leaves a maximum of 60 below a minimum of 120. Both are values that the boxes accept on
    // their own, so only the comparison at save time can object.
    typeInto(child<QSpinBox>("maxSavePeriodEdit"), QStringLiteral("60"));
    typeInto(child<QSpinBox>("minSavePeriodEdit"), QStringLiteral("120"));

    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Проблемы настроек"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Максимальный период сохранения меньше минимального"));
    // The refusal leads the user to the box that has to be corrected.
    QCOMPARE(dialog->focusWidget(), child<QSpinBox>("maxSavePeriodEdit"));
    QCOMPARE(a->getCaption(), QStringLiteral("Было"));
    QCOMPARE(a->getComment(), QString());
    QCOMPARE(a->getMinSavePeriod(), 60);

    // 120 against 120 is no conflict, so this save passes. The name and the comment were not typed
    // again: they were kept in their editors through the refusal and are written now.
    typeInto(child<QSpinBox>("maxSavePeriodEdit"), QStringLiteral("120"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getCaption(), QStringLiteral("Было стало"));
    QCOMPARE(a->getComment(), QStringLiteral("заметка"));
    QCOMPARE(a->getMinSavePeriod(), 120);
    QCOMPARE(fixture.db->storedOption(8031, QStringLiteral("channel.maxSavePeriod")),
             QStringLiteral("120"));
}

void TestChannelDialog::deletedChannelIsLetGo()
{
    // Built by hand and not through channel(), because the test deletes it itself and the fixture
    // must not do so a second time.
    auto *a = new TemperatureChannel;
    a->setId(8041);
    select({a});
    // The selection is emptied before the channel is deleted, so that it holds no pointer to a
    // deleted object. The dialog stays bound on purpose.
    channelSelection()->clear();
    delete a;
    QCOMPARE(dialog->getChannel(), nullptr);
    // Saving without a bound channel must do nothing and must not touch the deleted one.
    dialog->save();
}

// The value is in hundredths, so 274 is shown as 2.74. The percentages fit (value - 270) / 80: 290
// gives 20 / 80, or 25%, and 310 gives 40 / 80, or 50%. The result is held between 1 and 100, as
// the rows for 270 and 500 show. 500 is the last value accepted; from 501 on the text says the
// data are wrong and no colour is set.
void TestChannelDialog::batteryText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    const QString red = QStringLiteral("background-color: rgb(250,173,173);");
    const QString yellowish = QStringLiteral("background-color: rgb(252,252,194);");
    const QString green = QStringLiteral("background-color: lightgreen;");
    QTest::newRow("270") << 270 << "2.7  (~1%)" << red;
    QTest::newRow("274") << 274 << "2.74  (~5%)" << red;
    QTest::newRow("290") << 290 << "2.9  (~25%)" << yellowish;
    QTest::newRow("310") << 310 << "3.1  (~50%)" << green;
    QTest::newRow("350") << 350 << "3.5  (~100%)" << green;
    QTest::newRow("500") << 500 << "5  (~100%)" << green;
    QTest::newRow("501") << 501 << "Некорректные данные" << QString();
}

void TestChannelDialog::batteryText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(QString, style);
    // The text and the colour come from a static function, so these rows need no channel and no
    // bound dialog.
    const BaseChannelDialog::Shown shown = BaseChannelDialog::batteryText(value);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.style, style);
}

// The rows sit on both sides of the limits. Signal is green from 80, yellow from 50 and red below
// that. The answer age comes in seconds and is shown in minutes, cut and not rounded to one
// decimal: 65 s is 1.08 and shows "1", 66 s shows "1.1". Its colour follows the seconds, so 3600
// and 3601 both read "60" but differ in colour.
void TestChannelDialog::signalAndLastAnswer_data()
{
    QTest::addColumn<bool>("signal");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    const QString red = QStringLiteral("background-color: rgb(250,173,173);");
    const QString yellowish = QStringLiteral("background-color: rgb(252,252,194);");
    const QString green = QStringLiteral("background-color: lightgreen;");
    QTest::newRow("signal 80") << true << 80 << "80" << green;
    QTest::newRow("signal 79") << true << 79 << "79" << yellowish;
    QTest::newRow("signal 50") << true << 50 << "50" << yellowish;
    QTest::newRow("signal 49") << true << 49 << "49" << red;
    QTest::newRow("answer 65 s") << false << 65 << "1" << green;
    QTest::newRow("answer 66 s") << false << 66 << "1.1" << green;
    QTest::newRow("answer 3600 s") << false << 3600 << "60" << green;
    QTest::newRow("answer 3601 s") << false << 3601 << "60" << yellowish;
}

void TestChannelDialog::signalAndLastAnswer()
{
    QFETCH(bool, signal);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(QString, style);
    const BaseChannelDialog::Shown shown
        = signal ? BaseChannelDialog::signalText(value) : BaseChannelDialog::lastAnswerText(value);
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.style, style);
}

// The warning colour starts at 60 days left, and 61 is still plain. A stored date that cannot be
// read gives "---" in the label, while the date box, which must show some date, is set to 120 days
// ahead.
void TestChannelDialog::verificationDate_data()
{
    QTest::addColumn<int>("daysAhead"); // INT_MIN: an invalid date
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("shownAhead");
    const QString orange = QStringLiteral("background-color: orange;");
    QTest::newRow("60 days") << 60 << "Осталось 60" << orange << 60;
    QTest::newRow("61 days") << 61 << "Осталось 61" << QString() << 61;
    QTest::newRow("invalid") << INT_MIN << "---" << QString() << 120;
}

void TestChannelDialog::verificationDate()
{
    QFETCH(int, daysAhead);
    QFETCH(QString, label);
    QFETCH(QString, style);
    QFETCH(int, shownAhead);
    IChannel *a = channel(8051, QStringLiteral("Поверка"));
    const QDate today = QDate::currentDate();
    // 31 February has the right format but is no date, so it takes the path for unreadable dates.
    a->dateEndValidate.setValue(daysAhead == INT_MIN
                                    ? QStringLiteral("31.02.2020")
                                    : today.addDays(daysAhead).toString("dd.MM.yyyy"));
    select({a});
    QCOMPARE(child<QLabel>("lblLastValidateDay")->text(), label);
    QCOMPARE(child<QDateEdit>("edtDateEndValidate")->styleSheet(), style);
    QCOMPARE(child<QDateEdit>("edtDateEndValidate")->date(), today.addDays(shownAhead));
    // Showing is no edit: the stored date and the check day stay.
    dialog->save();
    // For the unreadable date this matters most: the box shows a date 120 days ahead that nobody
    // entered, and a save must leave the stored text as it was instead of writing that
    // placeholder.
    QCOMPARE(a->getDateEndValidate(),
             daysAhead == INT_MIN ? QStringLiteral("31.02.2020")
                                  : today.addDays(daysAhead).toString("dd.MM.yyyy"));
}

// Lists the widgets expected to be visible for each device; those of the full list in the test
// that are not named in a row must be hidden. The signature selects the gateway kind, and -1 is a
// mark of this table for an instrument, which has no signature here.
void TestChannelDialog::wirelessWidgetsByDeviceAndGatewayKind_data()
{
    QTest::addColumn<int>("signature"); // -1: an instrument
    QTest::addColumn<QStringList>("shown");
    const QStringList trio = {"lblIntervalMeasure", "edtIntervalMeasure", "lblMeasureIntervalHHmm"};
    const QStringList kindOne = {"lbl_BattLevel",
                                 "lblBattaryLevel",
                                 "lblIntervalMeasure",
                                 "edtIntervalMeasure",
                                 "lblMeasureIntervalHHmm",
                                 "lblIntervalRf",
                                 "edtIntervalRf",
                                 "lblTransmitIntervalHHmm",
                                 "lblLastDataReciveTime",
                                 "lblRfRssi_",
                                 "lblRfRssi",
                                 "label_NodeSerial",
                                 "lblNodeSerial",
                                 "btnRssiGraph",
                                 "chkBatteryEvent",
                                 "edtMinBattValueEvent",
                                 "lblLastData"};
    QTest::newRow("instrument") << -1 << QStringList();
    QTest::newRow("gateway kind 1") << 0x4752 << kindOne;
    QTest::newRow("gateway kind 2") << 0x4753 << trio;
    // A signature not read yet leaves the widgets as they were: as the instrument's channel
    // bound before left them.
    QTest::newRow("gateway kind 0") << 0 << QStringList();
}

void TestChannelDialog::wirelessWidgetsByDeviceAndGatewayKind()
{
    QFETCH(int, signature);
    QFETCH(QStringList, shown);
    auto *before = new VeltoDevice;
    // An instrument's channel is bound first, so that the wireless widgets start out hidden
    // whatever the former row left in the shared window. The row with signature 0 depends on this,
    // because that signature changes nothing.
    before->setId(8063);
    fixture.owned.append(before);
    getApplication()->addObject(before);
    IChannel *shownBefore = channel(8064, QStringLiteral("Датчик прибора"));
    shownBefore->setDevice(before, 1);
    select({shownBefore});
    IDevice *device = nullptr;
    if (signature < 0) {
        auto *instrument = new VeltoDevice;
        instrument->setId(8061);
        device = instrument;
    } else {
        auto *gateway = new VeltoRfDevice;
        gateway->setId(8061);
        gateway->setDevSignature(signature);
        device = gateway;
    }
    fixture.owned.append(device);
    getApplication()->addObject(device);
    IChannel *a = channel(8062, QStringLiteral("Узел"));
    a->setDevice(device, 2);
    a->setRfBatteryValue(310);
    select({a});
    // The full list checked in both directions: a widget must be visible exactly when its row
    // names it. A new wireless widget has to be added here, or a wrong visibility would go
    // unnoticed. lblRfPower and edtRfPower appear in no row, so they are expected to be hidden for
    // all the devices tested.
    const QStringList all = {"lbl_BattLevel",
                             "lblBattaryLevel",
                             "lblIntervalMeasure",
                             "edtIntervalMeasure",
                             "lblMeasureIntervalHHmm",
                             "lblIntervalRf",
                             "edtIntervalRf",
                             "lblTransmitIntervalHHmm",
                             "lblRfPower",
                             "edtRfPower",
                             "lblLastData",
                             "lblLastDataReciveTime",
                             "lblRfRssi_",
                             "lblRfRssi",
                             "label_NodeSerial",
                             "lblNodeSerial",
                             "btnRssiGraph",
                             "chkBatteryEvent",
                             "edtMinBattValueEvent"};
    for (const QString &name : all) {
        QWidget *widget = dialog->findChild<QWidget *>(name);
        QVERIFY2(widget->isVisible() == shown.contains(name), qPrintable(name));
    }
}

// The page cannot show real values for a node that has sent nothing, so what it displays differs
// from what the channel holds. Neither a refresh nor a save may carry the displayed state back
// into the channel.
void TestChannelDialog::refreshOfANodeWithoutDataWritesNothing()
{
    auto *gateway = new VeltoRfDevice;
    gateway->setId(8071);
    gateway->setDevSignature(0x4752);
    fixture.owned.append(gateway);
    getApplication()->addObject(gateway);
    IChannel *a = channel(8072, QStringLiteral("Новый узел"));
    a->setDevice(gateway, 2);
    // A recognisable value: if showing the page or saving recalculated the check day, the
    // comparison at the end would notice.
    a->julDateCheckValidate.setValue(2460000);
    JournalSpy journal;
    select({a});
    // The box is unchecked although the channel's event is switched on, as the check after the
    // save confirms. This is the difference that must not be written back.
    QVERIFY(!child<QCheckBox>("chkBatteryEvent")->isChecked());
    QCOMPARE(child<QLabel>("lblBattaryLevel")->text(), QStringLiteral("Нет данных"));
    emit a->changed();
    QTest::qWait(20);
    dialog->save();
    QVERIFY(a->getMinBatteryValueEventOn());
    QCOMPARE(a->getMinBatteryValueEvent(), 300);
    QCOMPARE(a->getJulDateCheckValidate(), 2460000);
    // These two flags mark intervals that still have to be sent to the gateway. Raising them here
    // would send settings nobody entered.
    QVERIFY(!a->getRfSettingsNodeIntervalChanged());
    QVERIFY(!a->getRfSettingsNodeIntervalMeasureChanged());
    QCOMPARE(journal.spy.count(), 0);
}

// With a mixed selection the button switches everything on first, and only when all the selected
// channels are on does it switch them off. One channel's name makes no sense for two, so the name
// editor is disabled meanwhile.
void TestChannelDialog::mixedOnOffSwitchesAllOnAndJournalsEach()
{
    IChannel *on = channel(8081, QStringLiteral("Включённый"));
    IChannel *off = channel(8082, QStringLiteral("Выключенный"));
    on->state.setValue(1);
    off->state.setValue(0);
    select({on, off});
    auto *button = child<QPushButton>("changeStateButton");
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    QCOMPARE(button->styleSheet(), yellow);
    QCOMPARE(child<QLabel>("curStateLabel")->text(), QStringLiteral("Включено/Выключено"));
    QVERIFY(!child<QLineEdit>("channelNameEdit")->isEnabled());

    JournalSpy journal;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(on->state.value, 1);
    QCOMPARE(off->state.value, 1);
    // Only the second channel changed, so there is one entry, and its first argument is that
    // channel's id.
    QCOMPARE(journal.spy.count(), 1);
    QCOMPARE(journal.spy.first().at(0).toInt(), 8082);
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    QCOMPARE(button->styleSheet(), QString());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(on->state.value, 0);
    QCOMPARE(off->state.value, 0);
    // The second click changes both channels, which adds two entries to the one before.
    QCOMPARE(journal.spy.count(), 3);
    // The button needs no save: the new state is already in the database after the click.
    QCOMPARE(fixture.db->storedOption(8081, QStringLiteral("channel.state")), QStringLiteral("0"));
}

void TestChannelDialog::typedNameIsCleanedAndNoted()
{
    IChannel *a = channel(8091, QStringLiteral("Старое"));
    select({a});
    MessageBoxRecorder boxes;
    auto *name = child<QLineEdit>("channelNameEdit");
    name->setFocus();
    name->selectAll();
    // "№" becomes "N", and the angle brackets each become an underscore, so the stored name is
    // "АN_б_". The user learns of the change from a single notice and is not stopped by a
    // question.
    typeText(name, QStringLiteral("А№<б>"));
    dialog->save();
    QCOMPARE(a->getCaption(), QStringLiteral("АN_б_"));
    QCOMPARE(boxes.bubbles.size(), 1);
    QCOMPARE(boxes.bubbles.first().second, BaseChannelDialog::specialCharsNote());
    // With two channels selected the name is never written.
    IChannel *b = channel(8092, QStringLiteral("Другое"));
    select({a, b});
    dialog->save();
    QCOMPARE(a->getCaption(), QStringLiteral("АN_б_"));
    QCOMPARE(b->getCaption(), QStringLiteral("Другое"));
}

// Follows an interval from the spin box to the line: the save raises a flag on the channel, the
// polling service writes the value to the gateway, and the flag falls. Two nodes each get a
// different one of the two intervals, which shows that they are tracked separately.
void TestChannelDialog::savedNodeIntervalsReachTheGateway()
{
    GatewayRig rig(6);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    // The node channels exist only after the gateway has been polled, so the test waits for all
    // six nodes and for a request state past the first steps of reading.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.gateway->getNodes().size() == 6
                && rig.gateway->getRequestState() >= VeltoRfDevice::ReqGetNodeCounterLog;
        },
        waitMs));
    IChannel *five = rig.channel(5);
    IChannel *two = rig.channel(2);
    QVERIFY(five && two);
    // The fixture takes over the two node channels. They then live until cleanup(), which unbinds
    // the dialog before it deletes them.
    fixture.owned.append(five);
    fixture.owned.append(two);

    select({five});
    // Retried because the wireless editors appear according to the gateway's signature, which
    // arrives by polling.
    QTRY_VERIFY(child<QSpinBox>("edtIntervalRf")->isVisible());
    typeInto(child<QSpinBox>("edtIntervalRf"), QStringLiteral("45"));
    dialog->save();
    QVERIFY(five->getRfSettingsNodeIntervalChanged());
    QVERIFY(!five->getRfSettingsNodeIntervalMeasureChanged());
    select({two});
    typeInto(child<QSpinBox>("edtIntervalMeasure"), QStringLiteral("30"));
    dialog->save();
    QVERIFY(two->getRfSettingsNodeIntervalMeasureChanged());

    // The flags fall once the service has dealt with the values, so this is the moment to look at
    // what went over the line.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !five->getRfSettingsNodeIntervalChanged()
                && !two->getRfSettingsNodeIntervalMeasureChanged();
        },
        waitMs));
    const QStringList requests = rig.simulator.requestTexts();
    // The number after the plus sign is the value written, here the 45 and the 30 typed above.
    QVERIFY2(requests.contains(QStringLiteral("6@32808+45")), qPrintable(requests.join(' ')));
    QVERIFY2(requests.contains(QStringLiteral("6@32785+30")), qPrintable(requests.join(' ')));
    // Nothing else of the two nodes was written.
    for (const QString &text : requests) {
        QVERIFY2(!text.startsWith("6@") || text == QStringLiteral("6@32808+45")
                     || text == QStringLiteral("6@32785+30"),
                 qPrintable(text));
    }
    // Stops the polling while the simulator and the gateway still exist.
    rig.service.reset();
}

// With several channels selected the editors show the first one's values and mark differences in
// yellow. The shown value is no edit for the other channels: the second keeps its 300 through a
// save although the box reads 120.
void TestChannelDialog::valueSavingShowsTheFirstAndSavesOnlyWhatWasEdited()
{
    IChannel *a = channel(8101, QStringLiteral("А"));
    IChannel *b = channel(8102, QStringLiteral("Б"));
    a->lostTime.setValue(120);
    b->lostTime.setValue(300);
    a->maxSavePeriod.setValue(600);
    b->maxSavePeriod.setValue(900);
    showTab(QStringLiteral("logSetupPage"));
    select({a, b});
    auto *lost = child<QSpinBox>("lostTimeEdit");
    QCOMPARE(lost->value(), 120);
    QCOMPARE(lost->styleSheet(), yellow);
    QCOMPARE(child<QSpinBox>("minSavePeriodEdit")->styleSheet(), QString());

    // An untouched page writes and journals nothing, also on the tab in view.
    JournalSpy journal;
    QVERIFY(dialog->saveChannel());
    QCOMPARE(journal.spy.count(), 0);
    QCOMPARE(b->getLostTime(), 300);

    typeInto(lost, QStringLiteral("200"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getLostTime(), 200);
    QCOMPARE(b->getLostTime(), 200);
    // One entry for each of the two channels, since 200 is new to both.
    QCOMPARE(journal.spy.count(), 2);
    // The maxima nobody edited stay each channel's own.
    QCOMPARE(a->getMaxSavePeriod(), 600);
    QCOMPARE(b->getMaxSavePeriod(), 900);
    QCOMPARE(fixture.db->storedOption(8102, QStringLiteral("channel.lostTime")),
             QStringLiteral("200"));
    // Both channels now hold the same value, so the mark of a difference goes away.
    QCOMPARE(lost->styleSheet(), QString());
}

// The box for the minimum shows 60, so the typed 300 looks right on the page itself. The refusal
// comes from the second channel's own minimum of 600, which the page does not show. Checks must
// therefore be made channel by channel and not only between the two boxes.
void TestChannelDialog::valueSavingRefusesAMaximumBelowAMinimum()
{
    IChannel *a = channel(8111, QStringLiteral("А"));
    IChannel *b = channel(8112, QStringLiteral("Б"));
    a->minSavePeriod.setValue(60);
    b->minSavePeriod.setValue(600);
    showTab(QStringLiteral("logSetupPage"));
    select({a, b});
    MessageBoxRecorder boxes;
    // 300 suits the first channel, but not the second's own minimum.
    typeInto(child<QSpinBox>("maxSavePeriodEdit"), QStringLiteral("300"));
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(dialog->focusWidget(), child<QSpinBox>("maxSavePeriodEdit"));
    // Unlike a refusal by the page, this one comes after the value has been set: both channels
    // already hold 300 and the first is still in edit mode. The corrected save that follows ends
    // that state.
    QCOMPARE(a->getMaxSavePeriod(), 300);
    QCOMPARE(b->getMaxSavePeriod(), 300);
    QVERIFY(a->isEditMode());
    // Equal periods are taken.
    typeInto(child<QSpinBox>("maxSavePeriodEdit"), QStringLiteral("600"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(b->getMaxSavePeriod(), 600);
    QVERIFY(!a->isEditMode());
}

void TestChannelDialog::valueSavingOfAnEmptySelection()
{
    IChannel *a = channel(8121, QStringLiteral("А"));
    a->lostTime.setValue(100);
    showTab(QStringLiteral("logSetupPage"));
    channelSelection()->clear();
    // Binds directly and not through select(), which would put the channel into the selection. The
    // page then shows its defaults of 60, 60 and 300 instead of the channel's 100, and the save
    // must not write them to the bound channel.
    dialog->setChannel(a);
    QCOMPARE(child<QSpinBox>("lostTimeEdit")->value(), 60);
    QCOMPARE(child<QSpinBox>("minSavePeriodEdit")->value(), 60);
    QCOMPARE(child<QSpinBox>("maxSavePeriodEdit")->value(), 300);
    dialog->save();
    QCOMPARE(a->getLostTime(), 100);
}

// With a default entry, type 1 takes index 0 and type 0 moves to index 1. Without it type 1 has no
// place in the list, so index 0 is type 0 and index 1 is already type 2. Index and type are
// therefore not interchangeable.
void TestChannelDialog::lostEventTypeIndex_data()
{
    QTest::addColumn<bool>("defaultEntry");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::newRow("default entry, 0") << true << 0 << 1;
    QTest::newRow("default entry, 1") << true << 1 << 0;
    QTest::newRow("no default entry, 0") << false << 0 << 0;
    QTest::newRow("no default entry, 1") << false << 1 << 2;
}

void TestChannelDialog::lostEventTypeIndex()
{
    QFETCH(bool, defaultEntry);
    QFETCH(int, index);
    QFETCH(int, type);
    IChannel *a = channel(8131, QStringLiteral("А"));
    IChannel *b = channel(8132, QStringLiteral("Б"));
    VeltoEvent fixedLevel(QStringLiteral("EM|Авария"));
    VeltoEvent setup(3, QStringLiteral("Потеря"), true, QString(), false);
    // The default entry is offered unless the event follows a level of a fixed type.
    QList<VeltoEvent *> levels;
    for (IChannel *c : {a, b}) {
        c->lostEvent.value = setup;
        // Keeps the original level of each event, so that the end of the test can put it back.
        levels.append(c->lostEvent.value.getDefaultEvent());
        // Null makes the editor offer the default entry; a level of a fixed type removes it. That
        // level is a local variable, so the events must not keep pointing to it once the test is
        // over.
        c->lostEvent.value.setDefaultEvent(defaultEntry ? nullptr : &fixedLevel);
    }
    showTab(QStringLiteral("logSetupPage"));
    select({a, b});
    auto *editor = child<EventDialog>("lostEvent");
    QCOMPARE(editor->hasDefaultEntry(), defaultEntry);
    JournalSpy journal;
    auto *combo = editor->findChild<QComboBox *>("cmbType");
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit the activated signal that a user's choice would, so the
    // handler is called by hand with the text of the entry.
    editor->on_cmbType_activated(combo->itemText(index));
    QCOMPARE(a->lostEvent.value.getType(), type);
    QCOMPARE(b->lostEvent.value.getType(), type);
    // The type is already changed in both channels, yet no journal entry is made: edits in an
    // event editor take effect without one.
    QCOMPARE(journal.spy.count(), 0);
    // Puts the original levels back before the local one goes out of scope.
    a->lostEvent.value.setDefaultEvent(levels.at(0));
    b->lostEvent.value.setDefaultEvent(levels.at(1));
}

// The raised state is part of the same event object as the text being edited. The edit has to
// change the message alone; writing a fresh event over it would silently drop an active alarm.
void TestChannelDialog::lostEventEditKeepsARaisedAlarm()
{
    IChannel *a = channel(8141, QStringLiteral("А"));
    a->lostEvent.value.setState(VeltoEvent::StateActive);
    showTab(QStringLiteral("logSetupPage"));
    select({a});
    auto *message = child<EventDialog>("lostEvent")->findChild<QLineEdit *>("edtMessageAlarm");
    message->setFocus();
    message->selectAll();
    typeText(message, QStringLiteral("Датчик молчит"));
    QTest::keyClick(message, Qt::Key_Enter);
    QCOMPARE(a->lostEvent.value.getMessage(), QStringLiteral("Датчик молчит"));
    QCOMPARE(a->lostEvent.value.getState(), int(VeltoEvent::StateActive));
    // The database keeps the whole event as one text, so the test looks for the message inside it.
    QVERIFY(fixture.db->storedOption(8141, QStringLiteral("channel.lostEvent"))
                .contains("Датчик молчит"));
}

// The first row replaces a comma by an underscore and "№" by "N", and leaves the space after the
// comma. The second shows the limit: of 300 characters, 256 are kept.
void TestChannelDialog::commentIsCutThenCleaned_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("comma and number sign") << "Шкаф 3, полка №2"
                                           << "Шкаф 3_ полка N2";
    QTest::newRow("300 characters") << QString(300, QLatin1Char('x')) << QString(256, 'x');
}

void TestChannelDialog::commentIsCutThenCleaned()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    IChannel *a = channel(8151, QStringLiteral("А"));
    select({a});
    auto *comment = child<QLineEdit>("edtChComment");
    comment->setFocus();
    typeText(comment, typed);
    dialog->save();
    QCOMPARE(a->getComment(), stored);
    // The next binding shows what was stored; an unchanged comment journals nothing.
    select({a});
    QCOMPARE(comment->text(), stored);
    JournalSpy journal;
    dialog->save();
    QCOMPARE(journal.spy.count(), 0);
}

// Thresholds are stored in hundredths. Multiplying a typed decimal by 100 can fall just short of
// the whole number: in double arithmetic 2.3 * 100 is slightly below 230 and 0.29 * 100 slightly
// below 29. Cutting off the fraction would store 229 and 28, so the conversion has to round. The
// first row covers a negative value.
void TestChannelDialog::programThresholdsShowAndStoreRounded_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<double>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("saved");
    QTest::newRow("25.50") << 2550 << 25.5 << "-12.5" << -1250;
    QTest::newRow("2.30 is 230, not 229") << 0 << 0.0 << "2.3" << 230;
    QTest::newRow("0.29 is 29, not 28") << 0 << 0.0 << "0.29" << 29;
}

void TestChannelDialog::programThresholdsShowAndStoreRounded()
{
    QFETCH(int, stored);
    QFETCH(double, shown);
    QFETCH(QString, typed);
    QFETCH(int, saved);
    IChannel *a = channel(8201, QStringLiteral("А"));
    a->getRangeSetup()->setMinWarning(stored);
    // High enough that none of the typed minima is refused. It is not edited, so it must also come
    // through the save unchanged.
    a->getRangeSetup()->setMaxWarning(5000);
    showTab(QStringLiteral("progRangePage"));
    select({a});
    QCOMPARE(child<QDoubleSpinBox>("staticWarningFrom")->value(), shown);
    typeInto(child<QDoubleSpinBox>("staticWarningFrom"), typed);
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getRangeSetup()->getMinWarning(), saved);
    QCOMPARE(a->getRangeSetup()->getMaxWarning(), 5000);
}

// Covers a selection in which a single channel differs in a single value. Only that editor is
// marked, and saving another value must not level the difference.
void TestChannelDialog::programThresholdOfOneChannelDiffering()
{
    QList<IChannel *> three;
    for (int i = 0; i < 3; ++i) {
        IChannel *c = channel(8211 + i, QStringLiteral("К%1").arg(i));
        c->getRangeSetup()->setMinWarning(-500);
        c->getRangeSetup()->setMaxWarning(i == 2 ? 4000 : 3000);
        three.append(c);
    }
    // A pressure channel keeps a threshold above 125.00 unless it is edited.
    IChannel *pressure = new PressureChannel;
    pressure->setId(8214);
    fixture.owned.append(pressure);
    pressure->getRangeSetup()->setMaxWarning(20000);
    showTab(QStringLiteral("progRangePage"));
    select(three);
    QCOMPARE(child<QDoubleSpinBox>("staticWarningTo")->styleSheet(), yellow);
    QCOMPARE(child<QDoubleSpinBox>("staticWarningTo")->value(), 30.0);
    QCOMPARE(child<QDoubleSpinBox>("staticWarningFrom")->styleSheet(), QString());
    // Mixed values in one threshold must not mark the delay or the event editors, whose values are
    // the same in all three channels.
    QCOMPARE(child<QSpinBox>("delayProgAlarmValue")->styleSheet(), QString());
    for (const char *editor : {"progMinEvent", "progMaxEvent"}) {
        for (QWidget *part : child<EventDialog>(editor)->findChildren<QWidget *>())
            QVERIFY2(part->styleSheet().isEmpty(), qPrintable(part->objectName()));
    }
    // Only the minimum is edited: every channel keeps its own maximum.
    typeInto(child<QDoubleSpinBox>("staticWarningFrom"), QStringLiteral("-7"));
    JournalSpy journal;
    QVERIFY(dialog->saveChannel());
    for (IChannel *c : three)
        QCOMPARE(c->getRangeSetup()->getMinWarning(), -700);
    QCOMPARE(three.at(2)->getRangeSetup()->getMaxWarning(), 4000);
    QCOMPARE(three.at(0)->getRangeSetup()->getMaxWarning(), 3000);
    // The first save changes the minimum of three channels, so there are three entries.
    QCOMPARE(journal.spy.count(), 3);

    select({pressure});
    // 20000 hundredths are 200.00, and the box must show them unclipped: a clipped value could
    // find its way back into the channel at the save.
    QCOMPARE(child<QDoubleSpinBox>("staticWarningTo")->value(), 200.0);
    QVERIFY(dialog->saveChannel());
    QCOMPARE(pressure->getRangeSetup()->getMaxWarning(), 20000);
}

// The same rule as for the value-saving page: the name typed on another page must not be written
// when this page refuses. The typed 31 is compared with the maximum of 3000 hundredths, which is
// 30.00, and the equal value 30 passes afterwards.
void TestChannelDialog::programThresholdsRefusedBeforeTheName()
{
    IChannel *a = channel(8221, QStringLiteral("Было"));
    a->getRangeSetup()->setMinWarning(1000);
    a->getRangeSetup()->setMaxWarning(3000);
    select({a});
    typeText(child<QLineEdit>("channelNameEdit"), QStringLiteral(" стало"));
    showTab(QStringLiteral("progRangePage"));
    MessageBoxRecorder boxes;
    typeInto(child<QDoubleSpinBox>("staticWarningFrom"), QStringLiteral("31"));
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Минимальный программный порог больше максимального"));
    QCOMPARE(dialog->focusWidget(), child<QDoubleSpinBox>("staticWarningFrom"));
    QCOMPARE(a->getCaption(), QStringLiteral("Было"));
    QCOMPARE(a->getRangeSetup()->getMinWarning(), 1000);
    // Equal thresholds are taken.
    typeInto(child<QDoubleSpinBox>("staticWarningFrom"), QStringLiteral("30"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getRangeSetup()->getMinWarning(), 3000);
    QCOMPARE(a->getCaption(), QStringLiteral("Было стало"));
}

// The separating line depends on the option alone, while the editors also need a virtual channel
// connected to the selected ones. The middle row has the option on without a connection, so the
// line appears and the editors do not.
void TestChannelDialog::dewPointSectionAndItsVirtualChannels_data()
{
    QTest::addColumn<int>("dewPoint");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("line");
    QTest::addColumn<bool>("editors");
    QTest::newRow("off") << 0 << true << false << false;
    QTest::newRow("on, no virtual channel") << 2 << false << true << false;
    QTest::newRow("on, virtual channels") << 2 << true << true << true;
}

// A temperature channel refers to its virtual channel by id. The dew-point editors write to the
// virtual channels, and the alarm delay applies to both kinds. The checks at the end keep the two
// apart: real channels must not receive the virtual thresholds or events.
void TestChannelDialog::dewPointSectionAndItsVirtualChannels()
{
    QFETCH(int, dewPoint);
    QFETCH(bool, connected);
    QFETCH(bool, line);
    QFETCH(bool, editors);
    GAppSettings::instance()->setDewPointIsEnable(dewPoint);
    QList<IChannel *> channels, virtuals;
    for (int i = 0; i < 2; ++i) {
        IChannel *c = channel(8231 + i, QStringLiteral("Т%1").arg(i));
        auto *v = new VirtualChannel;
        v->setId(8241 + i);
        fixture.owned.append(v);
        // Registers the virtual channel, so that it can be found again by the id given to the real
        // channel below.
        v->addToTypeList();
        v->getRangeSetup()->setMaxWarning(2000);
        if (connected)
            c->setIdVirtualChannelConnected(v->getId());
        channels.append(c);
        virtuals.append(v);
    }
    showTab(QStringLiteral("progRangePage"));
    select(channels);
    QCOMPARE(child<QFrame>("dewPointline")->isVisible(), line);
    QCOMPARE(child<EventDialog>("progMinEventVirtual")->isVisible(), editors);
    QCOMPARE(child<QDoubleSpinBox>("staticWarningFromVirtual")->isVisible(), editors);
    // In the rows without editors there is nothing left to type into.
    if (!editors)
        return;
    QCOMPARE(child<QDoubleSpinBox>("staticWarningToVirtual")->value(), 20.0);
    typeInto(child<QDoubleSpinBox>("staticWarningFromVirtual"), QStringLiteral("-3.5"));
    typeInto(child<QSpinBox>("delayProgAlarmValue"), QStringLiteral("40"));
    auto *ack = child<EventDialog>("progMaxEventVirtual")->findChild<QCheckBox *>("autoAck");
    const bool manualBefore = virtuals.first()->progMaxEvent.value.isManualAck();
    // Clicks near the left edge at half height, where the check box has its indicator. A check box
    // can be wider than its text, and a click in its centre could then hit nothing.
    QTest::mouseClick(ack, Qt::LeftButton, Qt::NoModifier, QPoint(6, ack->height() / 2));
    QVERIFY(dialog->saveChannel());
    for (IChannel *v : virtuals) {
        // The typed -3.5 reaches both virtual channels as -350 hundredths, while their maximum,
        // which nobody edited, stays.
        QCOMPARE(v->getRangeSetup()->getMinWarning(), -350);
        QCOMPARE(v->getRangeSetup()->getMaxWarning(), 2000);
        QCOMPARE(v->getSWoutAlarmDelay(), 40);
        QCOMPARE(v->progMaxEvent.value.isManualAck(), !manualBefore);
    }
    for (IChannel *c : channels) {
        // The delay is the one value that both kinds share. The minimum stays at 0 and the
        // acknowledgement as it was, because those edits were made in the dew-point section.
        QCOMPARE(c->getSWoutAlarmDelay(), 40);
        QCOMPARE(c->getRangeSetup()->getMinWarning(), 0);
        QCOMPARE(c->progMaxEvent.value.isManualAck(), manualBefore);
    }
}

void TestChannelDialog::dewPointSectionShowsTheBoundChannelsVirtualAfterAnUnsavedEdit()
{
    GAppSettings::instance()->setDewPointIsEnable(2);
    QList<IChannel *> channels;
    for (int i = 0; i < 2; ++i) {
        IChannel *c = channel(8261 + i, QStringLiteral("Р%1").arg(i));
        auto *v = new VirtualChannel;
        v->setId(8271 + i);
        fixture.owned.append(v);
        v->addToTypeList();
        // The two virtual maxima differ on purpose, 20.00 and 30.00, so the box tells whose value
        // it shows.
        v->getRangeSetup()->setMaxWarning(2000 + 1000 * i);
        c->setIdVirtualChannelConnected(v->getId());
        channels.append(c);
    }
    showTab(QStringLiteral("progRangePage"));
    auto *to = child<QDoubleSpinBox>("staticWarningToVirtual");
    select({channels.at(0)});
    QCOMPARE(to->value(), 20.0);
    // A press in the dew-point section, then another channel without saving, then back.
    QTest::mouseClick(to, Qt::LeftButton);
    select({channels.at(1)});
    QCOMPARE(to->value(), 30.0);
    select({channels.at(0)});
    QCOMPARE(to->value(), 20.0);
    // Repeats the press and the change of channel after coming back, to catch a mark of editing
    // that the first round left behind.
    QTest::mouseClick(to, Qt::LeftButton);
    select({channels.at(1)});
    QCOMPARE(to->value(), 30.0);
}

// Each row names a page, an event editor on it and the kind of edit. The test maps these texts to
// the channel's events and to widgets. An editor name it does not know is taken as the lost event,
// and an edit it does not know as the deactivation message, so a new kind of row also needs a
// branch there.
void TestChannelDialog::eventEditsReachEverySelectedChannelAtOnce_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("edit");
    QTest::newRow("program minimum, auto-acknowledge") << "progRangePage"
                                                       << "progMinEvent"
                                                       << "autoAck";
    QTest::newRow("program maximum, message") << "progRangePage"
                                              << "progMaxEvent"
                                              << "message";
    QTest::newRow("program maximum, deactivation") << "progRangePage"
                                                   << "progMaxEvent"
                                                   << "deactivate";
    QTest::newRow("program minimum, type") << "progRangePage"
                                           << "progMinEvent"
                                           << "type";
    QTest::newRow("lost, deactivation message") << "logSetupPage"
                                                << "lostEvent"
                                                << "returnMessage";
    QTest::newRow("lost, type") << "logSetupPage"
                                << "lostEvent"
                                << "type";
    QTest::newRow("device maximum, type") << "rangeSetupPage"
                                          << "deviceMaxEvent"
                                          << "type";
    QTest::newRow("device minimum, message") << "rangeSetupPage"
                                             << "deviceMinEvent"
                                             << "message";
}

void TestChannelDialog::eventEditsReachEverySelectedChannelAtOnce()
{
    QFETCH(QString, page);
    QFETCH(QString, editor);
    QFETCH(QString, edit);
    IChannel *a = channel(8251, QStringLiteral("А"));
    IChannel *b = channel(8252, QStringLiteral("Б"));
    // Returns a reference into the channel, so the checks after an edit read the live event and
    // not a copy. The lost event is the fallback for names not matched above.
    const auto eventOf = [&editor](IChannel *c) -> VeltoEvent & {
        if (editor == "progMinEvent")
            return c->progMinEvent.value;
        if (editor == "progMaxEvent")
            return c->progMaxEvent.value;
        if (editor == "deviceMinEvent")
            return c->deviceMinEvent.value;
        if (editor == "deviceMaxEvent")
            return c->deviceMaxEvent.value;
        return c->lostEvent.value;
    };
    // Gives the partner of the edited event, the maximum for a minimum and the reverse. For the
    // lost event it returns a program event, which the test does not compare.
    const auto otherOf = [&editor](IChannel *c) -> VeltoEvent & {
        if (editor == "deviceMinEvent")
            return c->deviceMaxEvent.value;
        if (editor == "deviceMaxEvent")
            return c->deviceMinEvent.value;
        return editor == "progMinEvent" ? c->progMaxEvent.value : c->progMinEvent.value;
    };
    // A copy taken before the edit, so it does not follow later changes in the channel.
    const VeltoEvent otherBefore(otherOf(a));
    // Only the first channel has a raised alarm. Its state must survive an edit that is applied to
    // both.
    eventOf(a).setState(VeltoEvent::StateActive);
    showTab(page);
    select({a, b});
    auto *events = dialog->findChild<EventDialog *>(editor);
    JournalSpy journal;
    // Four kinds of edit follow, each made the way a user would make it and each checked in both
    // channels.
    if (edit == "autoAck" || edit == "deactivate") {
        auto *box
            = events->findChild<QCheckBox *>(edit == "autoAck" ? "autoAck" : "deactivateEnabled");
        const bool before = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
        for (IChannel *c : {a, b}) {
            // The box offers automatic acknowledgement but the event stores the manual one, so the
            // two are opposites. After the click the manual flag equals the box's former state,
            // while the deactivation flag follows the box directly.
            if (edit == "autoAck")
                QCOMPARE(eventOf(c).isManualAck(), before);
            else
                QCOMPARE(eventOf(c).isDeactivateEnabled(), !before);
        }
    } else if (edit == "type") {
        auto *combo = events->findChild<QComboBox *>("cmbType");
        // Picks a type other than the current one, as choosing the same type again would prove
        // nothing.
        const int type = eventOf(a).getType() == VeltoEvent::TypeError ? int(VeltoEvent::TypeLog)
                                                                       : int(VeltoEvent::TypeError);
        // The place of a type in the list depends on whether the default entry is offered, so the
        // index is asked for and not written as a number.
        const int index = EventDialog::indexFromType(type, events->hasDefaultEntry());
        combo->setCurrentIndex(index);
        events->on_cmbType_activated(combo->itemText(index));
        for (IChannel *c : {a, b})
            QCOMPARE(eventOf(c).getType(), type);
    } else {
        auto *field = events->findChild<QLineEdit *>(edit == "message" ? "edtMessageAlarm"
                                                                       : "deactivateMessage");
        field->setFocus();
        field->selectAll();
        typeText(field, QStringLiteral("Новый текст"));
        QTest::keyClick(field, Qt::Key_Enter);
        for (IChannel *c : {a, b}) {
            QCOMPARE(edit == "message" ? eventOf(c).getMessage() : eventOf(c).getReturnMessage(),
                     QStringLiteral("Новый текст"));
        }
    }
    // At once, before any save; the state of a raised alarm stays; the other event and the
    // journal are untouched.
    QCOMPARE(eventOf(a).getState(), int(VeltoEvent::StateActive));
    if (page != "logSetupPage")
        QVERIFY(otherOf(a) == otherBefore);
    QCOMPARE(journal.spy.count(), 0);
    // Checked on the second channel, which is selected but not bound: its event must already be in
    // the database although nothing was saved.
    QCOMPARE(fixture.db->storedOption(8252, "channel." + editor),
             IDBParam::eventToText(eventOf(b)));
}

// Enters the example only; the test decides when to save. It expects a channel set up by
// prepareExampleChannel(), so that the minimum, the relay mode and the relay number are the
// changes.
void TestChannelDialog::enterHeatingExample()
{
    showTab(QStringLiteral("rangeSetupPage"));
    QTest::mouseClick(child<QRadioButton>("radioButtonAlarmWithPC"), Qt::LeftButton);
    typeInto(child<QDoubleSpinBox>("staticRangeFrom"), QStringLiteral("12.5"));
    // The maximum is already 30.00, so typing it again changes nothing. That is why exampleLine
    // has no part for the maximum.
    typeInto(child<QDoubleSpinBox>("staticRangeTo"), QStringLiteral("30"));
    // Positions in the two lists: the tests confirm that position 2 of the first is heating and
    // position 1 of the second is relay 1.
    const QList<QPair<const char *, int>> choices
        = {{"releActivityCombo", 2}, {"releIndexComboBox", 1}};
    for (const auto &choice : choices) {
        auto *combo = child<QComboBox>(choice.first);
        combo->setCurrentIndex(choice.second);
        // Setting the index from code does not count as a user's choice, so the signal the page
        // waits for is sent by hand.
        emit combo->activated(choice.second);
    }
}

namespace {
// The thresholds the example starts from: 10.00 to 30.00 from the computer, relay off.
void prepareExampleChannel(IChannel *c)
{
    // The starting values are chosen so that enterHeatingExample() changes the minimum but not the
    // maximum. Changing either of them here also changes the journal text that the tests expect.
    IVeltoRangeSetup *setup = c->getRangeSetup();
    setup->setType(1);
    setup->setFlagFromDevice(false);
    setup->setMinRange(1000);
    setup->setMaxRange(3000);
    c->setReleActivity(0);
    c->setReleIndex(0);
}
// Compared as a whole journal entry, including the comma and space at its end. It lists only what
// changed, and the value is written as typed, 12.5, not as the stored 1250.
const QString exampleLine
    = QStringLiteral("Изменение настроек порогов min=12.5, Режим реле - нагрев, Реле N1, ");
} // namespace

// Runs the heating example against a simulated instrument, from the page through the channel, the
// database and the journal to the requests on the line.
void TestChannelDialog::hardwareThresholdsReachTheInstrument()
{
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    auto instrument = std::make_shared<VeltoInstrument>(1);
    instrument->setValues(0, 2150, 0, 0x0A0D);
    // The last word is 0x0007 with its bytes swapped, which matches the sensor id "07" given to
    // the channel below.
    instrument->setSerial(0, {0, 0, 0, 0x0700});
    // The instrument starts with the same 10.00 to 30.00 as the channel, so the later writes come
    // from the edit and not from an initial difference.
    instrument->setDeviceRanges(0, 1000, 3000, 0, 0);
    // Address 3 is repeated for the polling device below, and the two must match.
    simulator.addDevice(3, instrument);
    auto *device = new VeltoDevice;
    device->setId(8301);
    device->setAddress(3);
    device->setState(1);
    fixture.owned.append(device);
    getApplication()->addObject(device);
    IChannel *t = channel(8302, QStringLiteral("Печь"));
    t->setSensorIdStr(QStringLiteral("07"));
    t->setDevice(device, 0);
    prepareExampleChannel(t);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    std::unique_ptr<IPollService> service(qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
    service->addDevice(device);
    service->setConnectionParams(simulator.address(), simulator.parameter());
    // Waits until the first readings are over and the device is in its normal cycle. The edit then
    // meets a device that is already being polled, as it would in use.
    QVERIFY(QTest::qWaitFor([&] { return device->getRequestState() == VeltoDevice::RequestNormal; },
                            waitMs));

    select({t});
    JournalSpy journal;
    enterHeatingExample();
    QVERIFY(dialog->saveChannel());
    QCOMPARE(t->getRangeSetup()->getMinRange(), 1250);
    QCOMPARE(t->getRangeSetup()->getMaxRange(), 3000);
    QCOMPARE(t->releActivity.value, QStringLiteral("releHeat"));
    QCOMPARE(t->getReleIndex(), 1);
    QCOMPARE(fixture.db->storedOption(8302, QStringLiteral("range.minRange")),
             QStringLiteral("1250"));
    QVERIFY2(journal.texts().contains(exampleLine), qPrintable(journal.texts().join('\n')));

    // The save marks the range as changed, and the mark falls once the device has been written.
    // Only then is the list of requests complete enough to check.
    QVERIFY(QTest::qWaitFor([&] { return !t->getRangeSetup()->isRangeChanged(); }, waitMs));
    const QStringList requests = simulator.requestTexts();
    // Here it matters only that such a write took place, so the value after the plus sign is left
    // open.
    QVERIFY(std::any_of(requests.begin(), requests.end(),
                        [](const QString &text) { return text.startsWith("6@500+"); }));
    // Both limits are written although only the minimum changed.
    QVERIFY2(requests.contains("6@300+1250"), qPrintable(requests.join(' ')));
    QVERIFY2(requests.contains("6@301+3000"), qPrintable(requests.join(' ')));
    service.reset();
}

// The same example for a node behind a gateway. The range and the relay mode each have a flag of
// their own, and both must be raised by the save and cleared by the polling.
void TestChannelDialog::hardwareThresholdsReachTheGatewayNode()
{
    GatewayRig rig(6);
    QVERIFY2(rig.start(), qPrintable(rig.simulator.error()));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return rig.gateway->getNodes().size() == 6
                && rig.gateway->getRequestState() >= VeltoRfDevice::ReqGetNodeCounterLog;
        },
        waitMs));
    IChannel *five = rig.channel(5);
    QVERIFY(five);
    fixture.owned.append(five);
    // Done after the node has been read, so that polling does not replace the starting values
    // before the edit.
    prepareExampleChannel(five);
    select({five});
    JournalSpy journal;
    enterHeatingExample();
    QVERIFY(dialog->saveChannel());
    QVERIFY(journal.texts().contains(exampleLine));
    QVERIFY(five->getRfSettingsNodeRangeChanged());
    QVERIFY(five->getRfSettingsNodeRelayModeChanged());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !five->getRfSettingsNodeRangeChanged()
                && !five->getRfSettingsNodeRelayModeChanged();
        },
        waitMs));
    const QStringList requests = rig.simulator.requestTexts();
    QVERIFY2(requests.contains("6@16404+1250"), qPrintable(requests.join(' ')));
    QVERIFY2(requests.contains("6@16405+3000"), qPrintable(requests.join(' ')));
    // 0xC000 + 5 is 49157, so a request starting with "6@49157+" is looked for. The value itself
    // is not checked.
    QVERIFY(std::any_of(requests.begin(), requests.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("6@%1+").arg(0xC000 + 5));
    }));
    rig.service.reset();
}

// 31 stands against a maximum of 30.00. Besides the unchanged values, the test makes sure that no
// flag is raised and no journal entry is made, since a refused range must not reach a device.
void TestChannelDialog::hardwareMinimumAboveMaximumIsRefused()
{
    IChannel *a = channel(8311, QStringLiteral("Было"));
    prepareExampleChannel(a);
    select({a});
    typeText(child<QLineEdit>("channelNameEdit"), QStringLiteral(" стало"));
    showTab(QStringLiteral("rangeSetupPage"));
    MessageBoxRecorder boxes;
    JournalSpy journal;
    typeInto(child<QDoubleSpinBox>("staticRangeFrom"), QStringLiteral("31"));
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Проблемы настроек"));
    QCOMPARE(boxes.boxes.first().text,
             QStringLiteral("Минимальный аппаратный порог больше максимального"));
    QCOMPARE(dialog->focusWidget(), child<QDoubleSpinBox>("staticRangeFrom"));
    QCOMPARE(a->getRangeSetup()->getMinRange(), 1000);
    QCOMPARE(a->getCaption(), QStringLiteral("Было"));
    QVERIFY(!a->getRangeSetup()->isRangeChanged());
    QCOMPARE(journal.spy.count(), 0);
    // An untouched page on the tab in view writes, journals and requests nothing.
    select({a});
    QVERIFY(dialog->saveChannel());
    QVERIFY(!a->getRangeSetup()->isRangeChanged());
    QVERIFY(!a->getRfSettingsNodeRangeChanged());
    QCOMPARE(journal.spy.count(), 0);
}

// The maxima differ, 30.00 and 45.00, and only the minimum is typed. Both channels get 500
// hundredths and keep their own maximum. The flags are raised even though neither channel has a
// device here.
void TestChannelDialog::hardwareMinimumEditedKeepsEachMaximum()
{
    IChannel *a = channel(8321, QStringLiteral("А"));
    IChannel *b = channel(8322, QStringLiteral("Б"));
    prepareExampleChannel(a);
    prepareExampleChannel(b);
    b->getRangeSetup()->setMaxRange(4500);
    showTab(QStringLiteral("rangeSetupPage"));
    select({a, b});
    QCOMPARE(child<QDoubleSpinBox>("staticRangeTo")->styleSheet(), yellow);
    typeInto(child<QDoubleSpinBox>("staticRangeFrom"), QStringLiteral("5"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getRangeSetup()->getMinRange(), 500);
    QCOMPARE(b->getRangeSetup()->getMinRange(), 500);
    QCOMPARE(a->getRangeSetup()->getMaxRange(), 3000);
    QCOMPARE(b->getRangeSetup()->getMaxRange(), 4500);
    QVERIFY(a->getRangeSetup()->isRangeChanged());
    QVERIFY(b->getRfSettingsNodeRangeChanged());
}

// In client mode the program does not write the device itself but sends requests. The test
// collects them and checks their order: property changes first, and the request to write the range
// last, so the receiver already knows the new limits when it acts.
void TestChannelDialog::clientAsksTheServingWorkstationToWriteTheRange()
{
    IChannel *a = channel(8351, QStringLiteral("А"));
    prepareExampleChannel(a);
    QList<QVariantMap> sent;
    IPollServerCommand::setRequestSink([&sent](const QVariantMap &map) { sent.append(map); });
    clientMode = true;
    showTab(QStringLiteral("rangeSetupPage"));
    select({a});
    typeInto(child<QDoubleSpinBox>("staticRangeTo"), QStringLiteral("40"));
    QVERIFY(dialog->saveChannel());
    // The mode and the sink are global, and the sink refers to the local list, so both are put
    // back as soon as the save is over.
    clientMode = false;
    IPollServerCommand::setRequestSink(nullptr);
    QCOMPARE(a->getRangeSetup()->getMaxRange(), 4000);
    // The new range goes to the server first, so that the device is written with it.
    QStringList asked;
    // Turns each request into "request param=value", for example "PropertyChange
    // range.maxRange=4000", so that one text comparison covers three fields and a failure prints
    // readable lines.
    for (const QVariantMap &map : sent)
        asked << map.value("request").toString() + QLatin1Char(' ') + map.value("param").toString()
                + QLatin1Char('=') + map.value("value").toString();
    QVERIFY2(sent.size() >= 2, qPrintable(asked.join(", ")));
    QCOMPARE(sent.last().value("request").toString(), QStringLiteral("RangeIsChanged"));
    QCOMPARE(sent.last().value("objID").toInt(), 8351);
    QVERIFY2(asked.contains(QStringLiteral("PropertyChange range.maxRange=4000")),
             qPrintable(asked.join(", ")));
    // Stops before the last request, which was checked above as the one that asks for the write.
    for (int i = 0; i + 1 < sent.size(); ++i) {
        QCOMPARE(sent.at(i).value("request").toString(), QStringLiteral("PropertyChange"));
        QCOMPARE(sent.at(i).value("objID").toInt(), 8351);
    }
}

// The first channel has no relay mode and the second has one, so a single channel of the selection
// is enough to lock both editors. Locking shows in the title and the style; the editors stay
// enabled.
void TestChannelDialog::relayModeLocksTheDeviceEvents()
{
    IChannel *a = channel(8331, QStringLiteral("А"));
    IChannel *b = channel(8332, QStringLiteral("Б"));
    b->setReleActivity(3);
    showTab(QStringLiteral("rangeSetupPage"));
    select({a, b});
    for (const char *name : {"deviceMinEvent", "deviceMaxEvent"}) {
        auto *editor = child<EventDialog>(name);
        QCOMPARE(editor->title(), ChannelRangeDialog::lockedTitle);
        QCOMPARE(editor->styleSheet(), ChannelRangeDialog::lockedStyle);
        QVERIFY(editor->isEnabled());
    }
    b->setReleActivity(0);
    // The lock is worked out at binding, so the channels are selected again after the relay mode
    // is switched off.
    select({a, b});
    QCOMPARE(child<EventDialog>("deviceMinEvent")->title(), ChannelRangeDialog::minEventName);
    QCOMPARE(child<EventDialog>("deviceMaxEvent")->styleSheet(), QString());
}

// The boxes cover -327.67 to 327.67 in hundredths. 40000 lies outside that span and is shown as
// dashes instead of a clipped number.
void TestChannelDialog::hardwareBoxesShowEveryDeviceValue_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("40000 is no device value") << 40000 << "---";
    QTest::newRow("-32767") << -32767 << "-327.67";
    QTest::newRow("-310.00") << -31000 << "-310.00";
    QTest::newRow("327.67") << 32767 << "327.67";
}

void TestChannelDialog::hardwareBoxesShowEveryDeviceValue()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    IChannel *a = channel(8341, QStringLiteral("А"));
    a->getRangeSetup()->setMinRange(stored);
    // Both limits get the same value, so the save below cannot be refused for a minimum above the
    // maximum.
    a->getRangeSetup()->setMaxRange(stored);
    showTab(QStringLiteral("rangeSetupPage"));
    select({a});
    // Compares the text and not the number, because dashes stand for no number at all.
    for (const char *name : {"staticRangeFrom", "staticRangeTo"})
        QCOMPARE(child<QDoubleSpinBox>(name)->text(), shown);
    // Shown is no edit: a value outside the boxes stays.
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getRangeSetup()->getMinRange(), stored);
}

// Nothing polls this gateway, so its signature is set by hand. Without one the pages would treat
// the gateway as not read yet.
VeltoRfDevice *TestChannelDialog::gateway(int id)
{
    auto *device = new VeltoRfDevice;
    device->setId(id);
    device->setDevSignature(0x4752);
    fixture.owned.append(device);
    getApplication()->addObject(device);
    return device;
}

// The loaded label shows the stored number plus one, and negative results become 0: 499 gives
// "500", and -2 gives -1, shown as "0". A share above 100 sets the bar to 0, while 50 and 20 pass
// through unchanged.
void TestChannelDialog::sensorLogShowsRepairedCountsAndStoresNothing_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("bar");
    QTest::newRow("half loaded") << 0 << 1000 << 499 << 50 << QStringList {"0", "1000", "500"}
                                 << 50;
    QTest::newRow("share above 100") << 5 << 10 << 9 << 150 << QStringList {"5", "10", "10"} << 0;
    QTest::newRow("negative counts") << -3 << -1 << -2 << 20 << QStringList {"0", "0", "0"} << 20;
}

// Counts that make no sense are repaired for display only. The save at the end must leave the
// channel's own numbers as they were, for example a share of 150 or a count of -1.
void TestChannelDialog::sensorLogShowsRepairedCountsAndStoresNothing()
{
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, loaded);
    QFETCH(int, percent);
    QFETCH(QStringList, labels);
    QFETCH(int, bar);
    IChannel *a = channel(8401, QStringLiteral("Узел"));
    a->setDevice(gateway(8402), 2);
    a->logNodeStartID.setValue(start);
    a->logNodeLastRecordNumInNode.setValue(count);
    a->logNodeLastRecordNumInDb.setValue(loaded);
    a->logPercentLoaded.setValue(percent);
    showTab(QStringLiteral("channelLogSetupPage"));
    select({a});
    QCOMPARE(child<QLabel>("lbl_NodeLogStartRecord")->text(), labels.at(0));
    QCOMPARE(child<QLabel>("lbl_NodeLogCountRecord")->text(), labels.at(1));
    QCOMPARE(child<QLabel>("lbl_NodeLogRecordLoadedInDb")->text(), labels.at(2));
    QCOMPARE(child<QProgressBar>("progressLoadLog")->value(), bar);
    // A progress report of the gateway refreshes the page in view.
    a->logNodeLastRecordNumInDb.setValue(loaded + 1);
    emit a->logUpdated();
    // The stored number rose by one and the label adds another, hence loaded + 2: the first row
    // shows 501, and the negative one shows 0. There is no wait here, so the refresh has to happen
    // within the signal itself.
    QCOMPARE(child<QLabel>("lbl_NodeLogRecordLoadedInDb")->text(),
             QString::number(qMax(loaded + 2, 0)));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getLogPercentLoaded(), percent);
    QCOMPARE(a->getLogNodeLastRecordNumInNode(), count);
}

// For a device without node logs the page hides its contents except for one label, which carries
// the notice. The list holds the names of the visible widgets below the page, so an extra widget
// left visible fails the test by name. The tab must be in view first, or nothing would count as
// visible.
void TestChannelDialog::sensorLogOfASensorDeviceIsOnlyANotice()
{
    auto *device = new VeltoDevice;
    device->setId(8411);
    fixture.owned.append(device);
    getApplication()->addObject(device);
    IChannel *a = channel(8412, QStringLiteral("Датчик"));
    a->setDevice(device, 0);
    showTab(QStringLiteral("channelLogSetupPage"));
    select({a});
    auto *page = child<QWidget>("channelLogSetupPage");
    QStringList visible;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (widget->isVisible())
            visible.append(widget->objectName());
    }
    QCOMPARE(visible, QStringList {"label_startlognode"});
    QCOMPARE(child<QLabel>("label_startlognode")->text(), ChannelLogDialog::wirelessOnlyNotice);
}

// The selection mixes two wireless channels with one that has no gateway. The box shows the first
// channel's 252 and is yellow because the second has 100. The edit goes to the wireless channels
// only, so there are two journal entries and the third channel keeps 252.
void TestChannelDialog::sensorLogRequestSizeIsSavedToWirelessChannels()
{
    VeltoRfDevice *rf = gateway(8421);
    IChannel *a = channel(8422, QStringLiteral("А"));
    IChannel *b = channel(8423, QStringLiteral("Б"));
    a->setDevice(rf, 2);
    b->setDevice(rf, 4);
    b->rfLogCountRecordToTransmit.setValue(100);
    IChannel *wired = channel(8424, QStringLiteral("Провод"));
    showTab(QStringLiteral("channelLogSetupPage"));
    select({a, b, wired});
    auto *box = child<QSpinBox>("edt_MaxCountRecLogToReadFromNode");
    QCOMPARE(box->value(), 252);
    QCOMPARE(box->styleSheet(), yellow);
    JournalSpy journal;
    typeInto(box, QStringLiteral("300"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->getRfLogCountRecordToTransmit(), 300);
    QCOMPARE(b->getRfLogCountRecordToTransmit(), 300);
    QCOMPARE(wired->getRfLogCountRecordToTransmit(), 252);
    QCOMPARE(journal.spy.count(), 2);
    QCOMPARE(fixture.db->storedOption(8423, QStringLiteral("channel.rfLogCountRecordToTransmit")),
             QStringLiteral("300"));
}

// A colour is kept as alpha, red, green, blue: 0xFFABDDAB reads as alpha 255, red 171, green 221,
// blue 171, while the style puts alpha last. When the selected channels differ, the button turns
// grey.
void TestChannelDialog::colourButtonsShowTheSharedColours()
{
    QCOMPARE(ChannelColorDialog::buttonStyle(0xFFABDDAB, true),
             QStringLiteral("background-color : rgba(171,221,171,255);"));
    IChannel *a = channel(8431, QStringLiteral("А"));
    IChannel *b = channel(8432, QStringLiteral("Б"));
    a->setBkgColor(0xFFABDDAB, 1);
    // Differs from the first channel by one step of blue, so even a difference that the eye cannot
    // see must count as one.
    b->setBkgColor(0xFFABDDAA, 1);
    // The same half-transparent colour in both channels: 0x80102030 is alpha 128 with 16, 32 and
    // 48, so the button shows it instead of grey.
    a->setFntColor(0x80102030, 3);
    b->setFntColor(0x80102030, 3);
    showTab(QStringLiteral("colorSetupPage"));
    select({a, b});
    QCOMPARE(child<QPushButton>("btnChannelColorBkgNormal")->styleSheet(),
             QStringLiteral("background-color : grey ;"));
    QCOMPARE(child<QPushButton>("btnChannelColorFntAlarm")->styleSheet(),
             QStringLiteral("background-color : rgba(16,32,48,128);"));
    select({a});
    QCOMPARE(child<QPushButton>("btnChannelColorBkgNormal")->styleSheet(),
             QStringLiteral("background-color : rgba(171,221,171,255);"));
}

// A chosen colour goes to the selected channels, the database and the journal without a save,
// while closing the choice without a colour changes nothing.
void TestChannelDialog::chosenColourIsWrittenAtOnceAndACancelWritesNothing()
{
    IChannel *a = channel(8441, QStringLiteral("А"));
    IChannel *b = channel(8442, QStringLiteral("Б"));
    a->setBkgColor(0xFF00FF00, 0);
    b->setBkgColor(0xFF0000FF, 0);
    showTab(QStringLiteral("colorSetupPage"));
    select({a, b});
    MessageBoxRecorder boxes;
    JournalSpy journal;
    auto *off = child<QPushButton>("btnChannelColorBkgOff");
    // No colour has been queued in the recorder, so this question is answered as a cancel. That it
    // was asked at all is checked by the count.
    QTest::mouseClick(off, Qt::LeftButton);
    QCOMPARE(boxes.asked.size(), 1);
    QCOMPARE(a->getBkgColor(0), 0xFF00FF00u);
    QCOMPARE(b->getBkgColor(0), 0xFF0000FFu);
    QCOMPARE(journal.spy.count(), 0);

    // Queues the answer for the next question. Red 10, green 20, blue 30 and alpha 128 are 0A, 14,
    // 1E and 80, which makes 0x800A141E.
    boxes.colours.append(QColor(10, 20, 30, 128));
    QTest::mouseClick(off, Qt::LeftButton);
    QCOMPARE(a->getBkgColor(0), 0x800A141Eu);
    QCOMPARE(b->getBkgColor(0), 0x800A141Eu);
    QCOMPARE(journal.spy.count(), 2);
    QCOMPARE(off->styleSheet(), QStringLiteral("background-color : rgba(10,20,30,128);"));
    // The database holds the colour as an unsigned decimal number. Read as signed, a value with
    // the top bit set would become negative and not match.
    QCOMPARE(fixture.db->storedOption(8442, QStringLiteral("channel.colorOffBkg")),
             QString::number(0x800A141Eu));
}

VELTONIMAR_TEST_MAIN(TestChannelDialog)
#include "tst_channeldialog.moc"
