// The window of discrete channels on the test database: its tabs and reset group, the
// binding and rights of its pages, the reset of a latched input reaching the instrument and
// the gateway simulators, the events page (edits in place, only what the user edited) and
// the icons page (pictures chosen through the file seam, refused files, stored once, taken by
// the channel at the save only).

#include "base/debuglog.h"
#include "base/soundplayer.h"
#include "channels/channelselection.h"
#include "channels/discretechannel.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/channelcommentdialog.h"
#include "dialogs/channeliconsdialog.h"
#include "dialogs/channellogdialog.h"
#include "dialogs/channelvalueslogdialog.h"
#include "dialogs/discretechanneldialog.h"
#include "dialogs/discretechanneleventdialog.h"
#include "events/forms/eventdialog.h"
#include "events/forms/hintwindow.h"
#include "events/veltoevent.h"
#include "journalspy.h"
#include "logfiles.h"
#include "modbussimulator.h"
#include "model/objectfactoryregistry.h"
#include "model/objectstoreload.h"
#include "model/veltofile.h"
#include "modelfixture.h"
#include "polling/ipollservice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "recorders.h"
#include "rfgateway.h"
#include "testapplication.h"
#include "testdb.h"
#include "testdevice.h"
#include "users/user.h"
#include "veltoinstrument.h"

#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper bound in milliseconds for the waits on polling. The waits end as soon as their condition
// holds, so the full 20 seconds pass only when a condition stays false.
constexpr int waitMs = 20000;

// Sets the two rights on the anonymous user and logs that user in again, which is what makes an
// already bound window re-read them. A failed QVERIFY here leaves this helper alone: the failure
// is recorded, but the calling test goes on to its next line.
void actWith(bool editDevices, bool clearFixed)
{
    AnonimousUser::instance()->setEditDeviceRole(editDevices);
    AnonimousUser::instance()->setClrFixedDiscreteRole(clearFixed);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Typing any text, Cyrillic included (the QTest key clicks take Latin-1 only).
void typeText(QWidget *widget, const QString &text)
{
    // The events go straight to the widget, so it needs no focus. The key code stays Key_unknown
    // and the character travels in the event's text, which is the part a line edit inserts.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// A small picture in PNG, padded after its end to the size asked (0: as it is); readers
// stop at the end chunk, so the padded file still decodes.
QByteArray png(QRgb colour, int size = 0)
{
    // At 6 by 4 pixels the picture is far from the 48 by 48 of the icons page, so a label of that
    // size shows that scaling took place.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A size at or below the encoded length leaves the picture as it is. A larger one gives
    // exactly that many bytes, which lets a test sit right on a size limit.
    if (size > bytes.size())
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// False when the file cannot be opened or not all bytes were written. The QFile closes at the
// return, so the content is on disk before the dialog reads it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Gives a null pixmap both for a missing label and for a label without a picture, so callers can
// test isNull() without checking the pointer first.
QPixmap shown(const QLabel *label)
{
    return label ? label->pixmap(Qt::ReturnByValue) : QPixmap();
}

// A channel whose icon side gives one icon more than it has state names.
class SixIconChannel : public DiscreteChannel
{
public:
    QList<VeltoFile *> getStateIcons() override
    {
        QList<VeltoFile *> icons = DiscreteChannel::getStateIcons();
        // The sixth icon repeats the first. value(0) yields a null pointer on an empty list where
        // at(0) would assert.
        icons.append(icons.value(0));
        return icons;
    }
};

} // namespace

// All tests share one window, one application and one database. Each test therefore makes channels
// under ids of its own, and init() and cleanup() bring the rights, the tab, the binding and the
// selection back to a known state between them.
class TestDiscreteChannelDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowIsOneSharedWindowWithItsSixTabsAndTheResetGroup();
    void pagesAreBoundToTheChannelAndFollowTheRight();
    void saveWithoutEditsWritesNothing();
    void refusedPageStopsTheSaveBeforeAnyPageWrites();
    void deletedChannelIsLetGo();

    void resetReachesSensorOneOfTheInstrument();
    void resetReachesNodeFiveOfTheGateway();
    void resetWithoutADeviceOrOfAnUnknownDeviceWritesNothing();

    void alarmTypeIsStoredOnceWithoutAJournalLine();
    void raisedFixedEventKeepsItsStateAcrossASetupEdit();
    void bindingAnotherChannelDropsUnsavedEventEdits();

    void fiveStatesNamedInOrderAndUnknownNamesForMore();
    void pressOnAPictureOrANameAsksForAFileOnlyWithTheRight_data();
    void pressOnAPictureOrANameAsksForAFileOnlyWithTheRight();
    void chosenFileIsCheckedBeforeItIsStored_data();
    void chosenFileIsCheckedBeforeItIsStored();
    void samePictureTwiceIsStoredOnce();
    void chosenPictureReachesTheChannelAtTheSaveOnly();
    void fileNotLoadedYetIsShownWhenItLoads();
    void iconSetWithAMissingFileIsRefusedAtTheSave();

private:
    // Makes a channel that the dialog can save; a subclass instance can be passed as the last
    // argument. The fixture owns the result, so tests must not delete it.
    DiscreteChannel *channel(int id, const QString &name, DiscreteChannel *made = nullptr);
    void showTab(const QString &page);
    int storedRows(int objectId, const QString &key = QString()) const;
    QString tmpPath(const QString &name) const { return fixture.dir.filePath(name); }
    // Finds a widget of the window by object name and type. A missing one is named in the log
    // before the null pointer is returned, because the tests use the result without checking it.
    template<class T> T *child(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning() << "no child" << name;
        return found;
    }
    ChannelIconsDialog *iconsPage() const { return child<ChannelIconsDialog>("iconsSetupPage"); }
    EventDialog *eventEditor(const char *name) const { return child<EventDialog>(name); }

    // Holds the database, the temporary folder and the objects put in its owned list, which
    // cleanup() has it delete after each test.
    ModelFixture fixture;
    // Registered as the sound player by address, so cleanupTestCase() takes it out again before
    // this member dies.
    QuietSound sound;
    // Ids of the channels of data-driven tests, one per row.
    int nextId = 9700;
    // The shared window, got once through a channel's getDialog(). The tests bind and unbind it
    // but do not delete it.
    DiscreteChannelDialog *dialog = nullptr;
};

void TestDiscreteChannelDialog::initTestCase()
{
    REQUIRE_TEST_SERVER();
    // setUp() reports by text: an empty string is success, anything else is shown as the reason of
    // the failure.
    const QString failed = fixture.setUp(QStringLiteral("discretechanneldialog"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(fixture.db->openConnector());
    QVERIFY(loadOptionsID());
    IPollService::enablePolling();
    setSoundPlayer(&sound);
    // getDialog() binds the window to the channel it is called on. The probe is a local, so its
    // destruction at the end of this method already makes the window let a bound channel go.
    DiscreteChannel probe;
    dialog = qobject_cast<DiscreteChannelDialog *>(probe.getDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog, IBaseDialog::sharedInstance<DiscreteChannelDialog>());
    // Binding never shows the window: its host does.
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->parent());
    // The window stays shown for the whole run. The tests need that: isVisible() of the reset
    // group is true only inside a shown window, and the key and mouse tests work on its pages.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

void TestDiscreteChannelDialog::init()
{
    // Both rights are granted before each test, whatever the previous one left behind. A test
    // about missing rights takes them away itself.
    actWith(true, true);
    showTab(QStringLiteral("baseSetupPage"));
}

void TestDiscreteChannelDialog::cleanup()
{
    // The window and the selection let go of the channels first, so neither still points at an
    // object when the fixture deletes it.
    dialog->setChannel(nullptr);
    channelSelection()->clear();
    fixture.deleteObjects(getApplication());
}

void TestDiscreteChannelDialog::cleanupTestCase()
{
    User::logout();
    HintWindow::instance()->removeAllMessages();
    // The global player pointer refers to a member of this object, so it is cleared while that
    // member still exists.
    setSoundPlayer(nullptr);
    fixture.tearDown();
}

// Gives the channel an id, a row in the database, option ids for its parameters and a name, then
// registers it with the application. Database failures are only logged here, so they show up as a
// failed comparison later in the test; look for the warning first.
DiscreteChannel *TestDiscreteChannelDialog::channel(int id, const QString &name,
                                                    DiscreteChannel *made)
{
    DiscreteChannel *c = made ? made : new DiscreteChannel;
    c->setId(id);
    // From here the fixture owns the channel, including one passed in by the caller.
    fixture.owned.append(c);
    if (!insertObjectRow(*fixture.db, id, "channel_discrete"))
        qWarning() << fixture.db->lastAdminError();
    QString failed;
    if (!giveOptionIds(*fixture.db, c->getParams(), &failed))
        qWarning() << "no option id for" << failed;
    c->name.setValue(name);
    getApplication()->addObject(c);
    // The selection is replaced, not extended: after two calls only the second channel is
    // selected, even if the first is the one then bound to the window.
    channelSelection()->clear();
    channelSelection()->append(c);
    return c;
}

void TestDiscreteChannelDialog::showTab(const QString &page)
{
    auto *tabs = child<QTabWidget>("setupTabWidget");
    tabs->setCurrentWidget(tabs->findChild<QWidget *>(page));
}

// Counts the stored option rows of an object, or with a key those of the one option with that
// short name. A newly stored value adds a row, so comparing the counts before and after a save
// shows whether it wrote: one changed event gives rows + 1.
int TestDiscreteChannelDialog::storedRows(int objectId, const QString &key) const
{
    const QList<QVariantMap> rows = key.isEmpty()
        ? fixture.db->adminQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM options WHERE objectID = ?"), {objectId})
        : fixture.db->adminQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM options o JOIN optionsname n ON "
                           "n.id = o.optionID WHERE o.objectID = ? AND n.shortName = ?"),
            {objectId, key});
    // value(0) on an empty result is an empty map, so a query without a result reads as 0.
    return rows.value(0).value("n").toInt();
}

void TestDiscreteChannelDialog::windowIsOneSharedWindowWithItsSixTabsAndTheResetGroup()
{
    auto *tabs = child<QTabWidget>("setupTabWidget");
    const QStringList pages = {"baseSetupPage",       "eventsSetupPage", "logSetupPage",
                               "channelLogSetupPage", "iconsSetupPage",  "channelCommentPage"};
    // The captions are compared by position with the object names above, so moving a tab means
    // changing both lists and the casts below together.
    const QStringList captions
        = {"Основные", "События", "Соединение", "Журнал", "Иконки", "Комментарий"};
    QCOMPARE(tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages.at(i));
        QCOMPARE(tabs->tabText(i), captions.at(i));
    }
    QVERIFY(qobject_cast<BaseChannelDialog *>(tabs->widget(0)));
    QVERIFY(qobject_cast<DiscreteChannelEventDialog *>(tabs->widget(1)));
    QVERIFY(qobject_cast<ChannelValuesLogDialog *>(tabs->widget(2)));
    QVERIFY(qobject_cast<ChannelLogDialog *>(tabs->widget(3)));
    QVERIFY(qobject_cast<ChannelIconsDialog *>(tabs->widget(4)));
    QVERIFY(qobject_cast<ChannelCommentDialog *>(tabs->widget(5)));

    auto *group = child<QGroupBox>("fixedDiscreteFrame");
    QCOMPARE(group->title(), QStringLiteral("Кнопка с фиксацией"));
    QCOMPARE(child<QPushButton>("clrFixedButton")->text(), QStringLiteral("Сбросить"));
    // Made under the second key, with and without a latching input: the same window, the
    // group always shown.
    for (int fixedButton : {0, 2}) {
        // Each channel lives for one pass of the loop and is destroyed while still bound to the
        // window.
        std::unique_ptr<DiscreteChannel> second(qobject_cast<DiscreteChannel *>(
            objectFactoryRegistry()->createByType(DiscreteChannel::secondTypeName())));
        QVERIFY(second);
        second->fixedButton.setValue(fixedButton);
        QCOMPARE(second->getDialog(), dialog);
        QCOMPARE(dialog->getChannel(), second.get());
        QVERIFY(group->isVisible());
    }
    // The second channel died at the end of the last pass, and the window dropped its pointer by
    // itself: no setChannel(nullptr) came before this.
    QCOMPARE(dialog->getChannel(), nullptr);
}

void TestDiscreteChannelDialog::pagesAreBoundToTheChannelAndFollowTheRight()
{
    DiscreteChannel *a = channel(9101, QStringLiteral("Дверь"));
    a->setComment(QStringLiteral("Главный вход"));
    a->lostTime.setValue(240);
    // The rights are set before the binding, so the first checks show that binding applies them.
    // The later logins happen with the channel already bound and show that the pages follow a
    // change.
    actWith(false, true);
    dialog->setChannel(a);
    auto *name = child<QLineEdit>("channelNameEdit");
    auto *lost = child<QSpinBox>("lostTimeEdit");
    auto *comment = child<QLineEdit>("edtChComment");
    auto *type = eventEditor("activeEvent")->findChild<QComboBox *>("cmbType");
    auto *reset = child<QPushButton>("clrFixedButton");
    // Each page shows the bound channel.
    QCOMPARE(name->text(), QStringLiteral("Дверь"));
    QCOMPARE(lost->value(), 240);
    QCOMPARE(comment->text(), QStringLiteral("Главный вход"));
    QCOMPARE(iconsPage()->entryCount(), 5);
    QVERIFY(eventEditor("activeEvent")
                ->title()
                .startsWith(QStringLiteral("Событие активности датчика")));
    // Without the device right every page is read-only; the reset has a right of its own.
    QVERIFY(!lost->isEnabled());
    QVERIFY(comment->isReadOnly());
    QVERIFY(!type->isEnabled());
    QVERIFY(!child<QPushButton>("changeStateButton")->isEnabled());
    QVERIFY(reset->isEnabled());

    // The window follows the user who logs in.
    actWith(true, false);
    QVERIFY(lost->isEnabled());
    QVERIFY(!comment->isReadOnly());
    QVERIFY(type->isEnabled());
    QVERIFY(!reset->isEnabled());
    actWith(false, false);
    QVERIFY(!lost->isEnabled());
    QVERIFY(!type->isEnabled());
    // A save reached without the right writes nothing and says why.
    MessageBoxRecorder boxes;
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Недостаточно прав"));
}

void TestDiscreteChannelDialog::saveWithoutEditsWritesNothing()
{
    DiscreteChannel *a = channel(9111, QStringLiteral("Кнопка"));
    a->setComment(QStringLiteral("Щит 2"));
    dialog->setChannel(a);
    // Showing a page loads its editors. Going through the tabs checks that loading alone does not
    // count as an edit.
    for (const char *tab : {"eventsSetupPage", "iconsSetupPage", "logSetupPage"})
        showTab(QString::fromLatin1(tab));
    // Counted after the channel was made and the pages were shown, so a difference can come from
    // the save alone.
    const int rows = storedRows(9111);
    const QString iconOn
        = fixture.db->storedOption(9111, QStringLiteral("discreteChannel.iconOnID"));
    JournalSpy journal;
    QVERIFY(dialog->saveChannel());
    QCOMPARE(storedRows(9111), rows);
    // The value is compared as well as the count, since a row rewritten in place would leave the
    // count unchanged.
    QCOMPARE(fixture.db->storedOption(9111, QStringLiteral("discreteChannel.iconOnID")), iconOn);
    QVERIFY2(journal.texts().isEmpty(), qPrintable(journal.texts().join('\n')));
}

void TestDiscreteChannelDialog::refusedPageStopsTheSaveBeforeAnyPageWrites()
{
    DiscreteChannel *a = channel(9131, QStringLiteral("Отказ"));
    dialog->setChannel(a);
    MessageBoxRecorder boxes;
    auto *comment = child<QLineEdit>("edtChComment");
    typeText(comment, QStringLiteral("заметка"));
    showTab(QStringLiteral("eventsSetupPage"));
    auto *type = eventEditor("activeEvent")->findChild<QComboBox *>("cmbType");
    // End moves to the last entry of the list, which is the alarm type, TypeError in the code.
    QTest::keyClick(type, Qt::Key_End);
    showTab(QStringLiteral("logSetupPage"));
    // A maximum period of 60 below a minimum of 120 is the contradiction the log page refuses.
    // With the maximum raised to 180 further down, the same minimum is accepted.
    const QList<QPair<const char *, QString>> typed = {
        {"maxSavePeriodEdit", QStringLiteral("60")}, {"minSavePeriodEdit", QStringLiteral("120")}};
    for (const auto &entry : typed) {
        auto *box = child<QSpinBox>(entry.first);
        box->setFocus();
        // Selecting all first makes the typed digits replace the old value instead of joining it,
        // and Enter commits the text to the spin box.
        box->selectAll();
        QTest::keyClicks(box, entry.second);
        QTest::keyClick(box, Qt::Key_Enter);
    }
    const int rows = storedRows(9131);
    QVERIFY(!dialog->saveChannel());
    // One refusal gives one message, not one for each page.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Проблемы настроек"));
    // Neither the events nor the comment, saved before and after the refusing page, moved.
    QCOMPARE(storedRows(9131), rows);
    QVERIFY(a->activeEvent.value.getType() != int(VeltoEvent::TypeError));
    QCOMPARE(a->getComment(), QString());

    auto *max = child<QSpinBox>("maxSavePeriodEdit");
    max->setFocus();
    max->selectAll();
    QTest::keyClicks(max, QStringLiteral("180"));
    QTest::keyClick(max, Qt::Key_Enter);
    // Only the maximum period was retyped. The event type and the comment are still the edits made
    // before the refused save, so a refusal must leave the editors as the user left them.
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->activeEvent.value.getType(), int(VeltoEvent::TypeError));
    QCOMPARE(a->getComment(), QStringLiteral("заметка"));
    QCOMPARE(a->getMinSavePeriod(), 120);
    QCOMPARE(a->getMaxSavePeriod(), 180);
}

void TestDiscreteChannelDialog::deletedChannelIsLetGo()
{
    DiscreteChannel *a = channel(9121, QStringLiteral("Уходит"));
    dialog->setChannel(a);
    QCOMPARE(iconsPage()->entryCount(), 5);
    // The signal is sent by hand while the channel is still alive. The window has to let go on the
    // signal alone, and the fixture can still delete the object afterwards.
    emit a->deleted();
    QCOMPARE(dialog->getChannel(), nullptr);
    QCOMPARE(iconsPage()->entryCount(), 0);
    // With no channel bound both calls have nothing to act on and must simply return.
    dialog->save();
    dialog->on_clrFixedButton_clicked();

    // This channel is not given to the fixture, because the test deletes it itself: here the real
    // destructor runs while the window is bound, not just the signal.
    auto *b = new DiscreteChannel;
    dialog->setChannel(b);
    delete b;
    QCOMPARE(dialog->getChannel(), nullptr);
    dialog->save();
}

void TestDiscreteChannelDialog::resetReachesSensorOneOfTheInstrument()
{
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    // Two sensors, numbered from 0. The test works with sensor 1, so a reset sent to the first
    // sensor by mistake would show.
    auto instrument = std::make_shared<VeltoInstrument>(2);
    instrument->setValues(0, 2150, 0, 0x0101);
    instrument->setSerial(0, {0, 0, 0, 0x0400});
    instrument->setValues(1, 1 | 4, 0, 0x0301);
    // The high byte of the last serial word is 05, the id the channel gets below as "05". Polling
    // pairs the sensor and the channel by it.
    instrument->setSerial(1, {0, 0, 0, 0x0500});
    simulator.addDevice(3, instrument);
    auto *device = new VeltoDevice;
    device->setId(9201);
    device->setAddress(3);
    device->setState(1);
    fixture.owned.append(device);
    getApplication()->addObject(device);
    DiscreteChannel *input = channel(9202, QStringLiteral("Концевик"));
    input->setSensorIdStr(QStringLiteral("05"));
    // The channel is tied to the device before polling begins, so the device has to take this
    // existing channel for sensor 1. The comparison after the wait checks that it did.
    input->setDevice(device, 2);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    std::unique_ptr<IPollService> service(qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
    service->addDevice(device);
    // The address and parameter are read after start(), once the simulator is listening.
    service->setConnectionParams(simulator.address(), simulator.parameter());
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Both conditions matter: the device must have reached its normal polling state and
            // must know both sensors, or at(1) below would be out of range.
            return device->getRequestState() == VeltoDevice::RequestNormal
                && device->getSensors().size() == 2;
        },
        waitMs));
    QCOMPARE(device->getSensors().at(1).channel1.data(), input);

    dialog->setChannel(input);
    auto *reset = child<QPushButton>("clrFixedButton");
    // The right is asked at the click, not at the binding.
    actWith(true, false);
    // The slot is called directly because the login has just disabled the button, and a disabled
    // button takes no click. This reaches the check inside the slot itself.
    dialog->on_clrFixedButton_clicked();
    QVERIFY(!device->getSensors().at(1).clearFixedPending);
    // The reset right alone is enough.
    actWith(false, true);
    QTest::mouseClick(reset, Qt::LeftButton);
    // The click only marks the sensor. The write is made by polling later, so the flag is checked
    // here before the waits let the event loop run.
    QVERIFY(device->getSensors().at(1).clearFixedPending);
    QTRY_COMPARE_WITH_TIMEOUT(instrument->coilValue(1), 1, waitMs);
    // The flag falls after the write is done. Waiting for it before reading the request list makes
    // sure that the exchange is over.
    QTRY_VERIFY_WITH_TIMEOUT(!device->getSensors().at(1).clearFixedPending, waitMs);
    QStringList writes;
    // A request text begins with the Modbus function code. Function 3 reads registers, so dropping
    // those texts leaves the writes.
    for (const QString &text : simulator.requestTexts()) {
        if (!text.startsWith(QLatin1String("3@")))
            writes.append(text);
    }
    // Function 5 writes a single coil: here coil 1 with the value 1. Comparing the whole list also
    // proves that it was sent once and that nothing else was written.
    QCOMPARE(writes, QStringList {"5@1+1"});
    // Polling ends here, before cleanup() deletes the device the service works on.
    service.reset();
}

void TestDiscreteChannelDialog::resetReachesNodeFiveOfTheGateway()
{
    constexpr int address = 7;
    ModbusSimulator simulator(ModbusSimulator::Link::RtuOverTcp);
    auto node = std::make_shared<RfGatewaySimulator>(6);
    simulator.addDevice(address, node);
    for (int i = 0; i < 6; ++i) {
        const quint16 serial = quint16(0xE900 + i);
        // Swaps the two bytes of the serial word: for node 5, 0xE905 becomes 0x05E9.
        node->setSensorSerial(i, {0, 0, 0, quint16((serial & 0xFF) << 8 | serial >> 8)});
        // Node 5 carries a discrete input, the others a temperature.
        node->setValues(i, i == 5 ? 1 : 2150, 0, i == 5 ? 0x0301 : 0x0101);
        node->setRfStatus(i, 60, 60, 300, -70, 3);
    }
    // Unlike in the instrument test, no channel is prepared: the gateway makes the channels of its
    // nodes from what it reads.
    auto *gateway = new VeltoRfDevice;
    gateway->setId(9301);
    gateway->setAddress(address);
    gateway->setState(1);
    fixture.owned.append(gateway);
    getApplication()->addObject(gateway);
    QVERIFY2(simulator.start(), qPrintable(simulator.error()));
    std::unique_ptr<IPollService> service(qobject_cast<IPollService *>(
        objectFactoryRegistry()->createByType(QStringLiteral("poll_ip"))));
    service->addDevice(gateway);
    service->setConnectionParams(simulator.address(), simulator.parameter());
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The size is checked first, so at(5) is in range. The state is compared with >=
            // because polling moves on by itself and may already be past the named step when the
            // condition is looked at.
            return gateway->getNodes().size() == 6 && gateway->getNodes().at(5).channel1
                && gateway->getRequestState() >= VeltoRfDevice::ReqGetNodeCounterLog;
        },
        waitMs));
    // The channel type follows from what the node reported, so the cast fails if the gateway made
    // something else for node 5.
    auto *input = qobject_cast<DiscreteChannel *>(gateway->getNodes().at(5).channel1.data());
    QVERIFY(input);

    actWith(false, true);
    // getDialog() also binds the window to this channel, so no setChannel() is needed before the
    // click.
    QCOMPARE(input->getDialog(), dialog);
    QTest::mouseClick(child<QPushButton>("clrFixedButton"), Qt::LeftButton);
    QVERIFY(gateway->getNodes().at(5).clearFixedPending);
    // Function 5 on coil 5 with 65280, which is 0xFF00, the Modbus value for switching a coil on.
    // The instrument in the test above gets a plain 1, so the two devices must keep separate ways
    // of writing.
    QTRY_VERIFY_WITH_TIMEOUT(simulator.requestTexts().contains(QStringLiteral("5@5+65280")),
                             waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!gateway->getNodes().at(5).clearFixedPending, waitMs);
    // Counted after the pending flag fell, so a write repeated while the reset was still pending
    // would be seen.
    QCOMPARE(simulator.requestTexts().count(QStringLiteral("5@5+65280")), 1);
    service.reset();
}

void TestDiscreteChannelDialog::resetWithoutADeviceOrOfAnUnknownDeviceWritesNothing()
{
    DiscreteChannel *alone = channel(9401, QStringLiteral("Без прибора"));
    dialog->setChannel(alone);
    // Without a device the slot has nobody to send the reset to and must return quietly.
    dialog->on_clrFixedButton_clicked();

    // A device that carries the instrument's type name without being one.
    TestDevice impostor(9402, IDevice::sensorDeviceTypeKey());
    DiscreteChannel *input = channel(9403, QStringLiteral("Чужой"));
    input->setDevice(&impostor, 0);
    dialog->setChannel(input);
    dialog->on_clrFixedButton_clicked();
    // The log line shows that the click got as far as telling the device types apart and ended in
    // the branch for an unknown one.
    QVERIFY(readLogFolder(debugLogRoot())
                .contains(QStringLiteral("Clear fixed discrete. Unknown device")));
    // The impostor is a local and dies at the end of this test, while the channel lives until
    // cleanup(), so the channel must drop its pointer now.
    input->setDevice(nullptr, 0);
}

void TestDiscreteChannelDialog::alarmTypeIsStoredOnceWithoutAJournalLine()
{
    DiscreteChannel *a = channel(9501, QStringLiteral("Датчик двери"));
    dialog->setChannel(a);
    showTab(QStringLiteral("eventsSetupPage"));
    auto *type = eventEditor("activeEvent")->findChild<QComboBox *>("cmbType");
    // Both counts are taken after the binding. The active event must grow by one row at the save,
    // and the passive event, which nobody edited, by none.
    const int rows = storedRows(9501, QStringLiteral("discreteChannel.activeEvent"));
    const int passiveRows = storedRows(9501, QStringLiteral("discreteChannel.passiveEvent"));
    // What a user does: a key in the type list, up to its last entry.
    type->setFocus();
    QTest::keyClick(type, Qt::Key_End);
    QCOMPARE(type->currentText(), QStringLiteral("Авария"));
    QVERIFY(child<DiscreteChannelEventDialog>("eventsSetupPage")->isEditing());
    // Stored only at the save.
    QVERIFY(a->activeEvent.value.getType() != int(VeltoEvent::TypeError));
    JournalSpy journal;
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->activeEvent.value.getType(), int(VeltoEvent::TypeError));
    QCOMPARE(storedRows(9501, QStringLiteral("discreteChannel.activeEvent")), rows + 1);
    // The stored text is parsed back through VeltoEvent, which checks the saved form itself and
    // not just the value held in memory.
    QCOMPARE(
        VeltoEvent(fixture.db->storedOption(9501, QStringLiteral("discreteChannel.activeEvent")))
            .getType(),
        int(VeltoEvent::TypeError));
    QCOMPARE(storedRows(9501, QStringLiteral("discreteChannel.passiveEvent")), passiveRows);
    QVERIFY2(journal.texts().isEmpty(), qPrintable(journal.texts().join('\n')));
    // The editors show the three names with the states.
    const QStringList names = DiscreteChannelEventDialog::eventNames();
    QCOMPARE(names,
             (QStringList {"Событие активности датчика", "Событие пасивности датчика",
                           "Событие фиксации датчика"}));
    QCOMPARE(eventEditor("activeEvent")->title(), names.at(0) + QStringLiteral(" - Не активно"));
    QCOMPARE(eventEditor("passiveEvent")->title(), names.at(1) + QStringLiteral(" - Не активно"));
    QCOMPARE(eventEditor("fixedEvent")->title(), names.at(2) + QStringLiteral(" - Не активно"));
    // A second save has nothing to write.
    QVERIFY(dialog->saveChannel());
    QCOMPARE(storedRows(9501, QStringLiteral("discreteChannel.activeEvent")), rows + 1);
}

void TestDiscreteChannelDialog::raisedFixedEventKeepsItsStateAcrossASetupEdit()
{
    DiscreteChannel *a = channel(9511, QStringLiteral("Кнопка аварии"));
    TestDevice device(9512);
    a->assignDevice(&device, 0);
    a->fixEvent.value.setType(VeltoEvent::TypeWarning);
    // The value 0 gives the event its starting point and the change to 2 raises it. The order
    // matters: the test needs an event that is already raised when the window opens.
    a->processValueEvents(0);
    a->processValueEvents(2);
    const int raised = a->fixEvent.value.getState();
    QVERIFY(VeltoEvent::isRaisedState(raised));
    dialog->setChannel(a);
    showTab(QStringLiteral("eventsSetupPage"));
    QCOMPARE(eventEditor("fixedEvent")->title(),
             QStringLiteral("Событие фиксации датчика - Активно"));
    auto *message = eventEditor("fixedEvent")->findChild<QLineEdit *>("edtMessageAlarm");
    message->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is added to the default
    // message instead of replacing it.
    message->end(false);
    typeText(message, QStringLiteral(" кнопкой"));
    // A refresh while the user types keeps the typed text.
    emit a->changed();
    // Lets a refresh that was queued by the signal run before the text is checked; without the
    // wait a late refresh would go unnoticed.
    QTest::qWait(20);
    QCOMPARE(message->text(), QStringLiteral("Фиксирован кнопкой"));
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->fixEvent.value.getMessage(), QStringLiteral("Фиксирован кнопкой"));
    // The editor saves the new message into a live event. If the whole event were replaced by the
    // edited copy, the raised state would be lost and the alarm would look finished.
    QCOMPARE(a->fixEvent.value.getState(), raised);
    QCOMPARE(a->fixEvent.value.getType(), int(VeltoEvent::TypeWarning));
    // The device is a local, so the channel lets go of it before it is destroyed.
    a->assignDevice(nullptr, 0);
}

void TestDiscreteChannelDialog::bindingAnotherChannelDropsUnsavedEventEdits()
{
    DiscreteChannel *a = channel(9521, QStringLiteral("Первый"));
    DiscreteChannel *b = channel(9522, QStringLiteral("Второй"));
    // The second channel gets a message of its own, so the text in the editor tells which channel
    // is shown.
    b->activeEvent.setValue(VeltoEvent(QStringLiteral("IM|Второй открыт|D|Второй закрыт")));
    dialog->setChannel(a);
    showTab(QStringLiteral("eventsSetupPage"));
    auto *message = eventEditor("activeEvent")->findChild<QLineEdit *>("edtMessageAlarm");
    message->setFocus();
    typeText(message, QStringLiteral(" не сохранён"));
    auto *page = child<DiscreteChannelEventDialog>("eventsSetupPage");
    QVERIFY(page->isEditing());

    dialog->setChannel(b);
    QVERIFY(!page->isEditing());
    QCOMPARE(message->text(), QStringLiteral("Второй открыт"));
    // Saving after the switch must carry the typed text to neither channel: the first keeps its
    // default message and the second the one set above.
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->activeEvent.value.getMessage(), QStringLiteral("Активен"));
    QCOMPARE(b->activeEvent.value.getMessage(), QStringLiteral("Второй открыт"));
}

void TestDiscreteChannelDialog::fiveStatesNamedInOrderAndUnknownNamesForMore()
{
    DiscreteChannel *a = channel(9601, QStringLiteral("Иконки"));
    dialog->setChannel(a);
    showTab(QStringLiteral("iconsSetupPage"));
    ChannelIconsDialog *page = iconsPage();
    const QStringList names
        = {"Потеря", "Не активен", "Активен", "Не активен + фиксация", "Активен + фиксация"};
    QCOMPARE(page->entryCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(page->nameLabel(i)->text(), names.at(i));
        // The default pictures, scaled to 48 by 48.
        QCOMPARE(shown(page->pictureLabel(i)).size(), QSize(48, 48));
    }

    // The subclass goes through the same helper, so the fixture owns and deletes it like any other
    // channel.
    DiscreteChannel *six = channel(9602, QStringLiteral("Шесть"), new SixIconChannel);
    dialog->setChannel(six);
    QCOMPARE(page->entryCount(), 6);
    // The page has five state names, so an icon at index 5 gets the substitute name instead of a
    // read past the end of the names.
    QCOMPARE(page->nameLabel(5)->text(), QStringLiteral("Неизвестное имя"));
}

void TestDiscreteChannelDialog::pressOnAPictureOrANameAsksForAFileOnlyWithTheRight_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("onName");
    QTest::addColumn<bool>("asked");
    // The expected answer follows the right alone. Pressing the name or the picture must make no
    // difference.
    QTest::newRow("picture") << true << false << true;
    QTest::newRow("name") << true << true << true;
    QTest::newRow("picture without the right") << false << false << false;
    QTest::newRow("name without the right") << false << true << false;
}

void TestDiscreteChannelDialog::pressOnAPictureOrANameAsksForAFileOnlyWithTheRight()
{
    QFETCH(bool, right);
    QFETCH(bool, onName);
    QFETCH(bool, asked);
    // Both data-driven tests draw from one counter: in a full run the four rows here take 9700 to
    // 9703 and the four of the file check 9704 to 9707. The fixed ids of the other tests lie below
    // 9700, so keep new ones out of that range.
    DiscreteChannel *a = channel(nextId++, QStringLiteral("Нажатие"));
    actWith(right, false);
    dialog->setChannel(a);
    showTab(QStringLiteral("iconsSetupPage"));
    MessageBoxRecorder boxes; // cancels the chooser
    ChannelIconsDialog *page = iconsPage();
    QTest::mouseClick(onName ? page->nameLabel(2) : page->pictureLabel(2), Qt::LeftButton);
    QCOMPARE(boxes.asked.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.asked.first().kind, QStringLiteral("open"));
        QCOMPARE(boxes.asked.first().caption, QStringLiteral("Open File"));
        QCOMPARE(boxes.asked.first().filter, QStringLiteral("JPEG (*.jpg *.jpeg);;PNG (*.png)"));
        QCOMPARE(boxes.asked.first().dir, QString());
    }
    // A press beside the pictures asks nothing.
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(2, page->height() - 2));
    // Still the earlier count: the press beside the pictures added no question.
    QCOMPARE(boxes.asked.size(), asked ? 1 : 0);
}

void TestDiscreteChannelDialog::chosenFileIsCheckedBeforeItIsStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    // An empty refusal means that the file is accepted. The limit itself is already too large, so
    // the greatest accepted size is maxFileBytes - 1. The colours differ between the pictures on
    // purpose: a picture with the same bytes as a stored one would be reused, and the file count
    // checked below would not grow.
    QTest::newRow("one byte below the limit")
        << png(qRgb(200, 10, 10), int(VeltoFile::maxFileBytes) - 1) << QString();
    QTest::newRow("at the limit") << png(qRgb(10, 200, 10), int(VeltoFile::maxFileBytes))
                                  << QStringLiteral("Размер файла ограничен 500кБ");
    QTest::newRow("not a picture")
        << QByteArray("plain text, no picture") << QStringLiteral("Файл не является изображением");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Файл не является изображением");
}

void TestDiscreteChannelDialog::chosenFileIsCheckedBeforeItIsStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    DiscreteChannel *a = channel(nextId++, QStringLiteral("Размер"));
    dialog->setChannel(a);
    ChannelIconsDialog *page = iconsPage();
    // The picture shown before the choice, kept so that a refusal can be checked to leave it in
    // place.
    VeltoFile *before = page->fileToSave(2);
    const int files = VeltoFile::getFileList().count();
    const QString path = tmpPath(QStringLiteral("chosen.png"));
    QVERIFY(writeFile(path, bytes));
    MessageBoxRecorder boxes;
    // The recorder answers the file chooser with this path, so no real dialog opens.
    boxes.openFiles = QStringList {path};
    QCOMPARE(page->choosePicture(2), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(boxes.boxes.isEmpty());
        VeltoFile *taken = page->fileToSave(2);
        QVERIFY(taken && taken != before);
        QCOMPARE(taken->getData(), bytes);
        QCOMPARE(VeltoFile::getFileList().count(), files + 1);
        QCOMPARE(shown(page->pictureLabel(2)).size(), QSize(48, 48));
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Ошибка загрузки файла"));
        QCOMPARE(boxes.boxes.first().text, refusal);
        // A refused file leaves no trace: the page keeps its former picture and the list of files
        // does not grow.
        QCOMPARE(page->fileToSave(2), before);
        QCOMPARE(VeltoFile::getFileList().count(), files);
    }
}

void TestDiscreteChannelDialog::samePictureTwiceIsStoredOnce()
{
    DiscreteChannel *a = channel(9631, QStringLiteral("Дважды"));
    dialog->setChannel(a);
    ChannelIconsDialog *page = iconsPage();
    // The same bytes go into two files with different names, so the match has to come from the
    // content and not from the path.
    const QByteArray picture = png(qRgb(30, 60, 220));
    QVERIFY(writeFile(tmpPath(QStringLiteral("twice_a.png")), picture));
    QVERIFY(writeFile(tmpPath(QStringLiteral("twice_b.png")), picture));
    MessageBoxRecorder boxes;
    boxes.openFiles = QStringList {tmpPath(QStringLiteral("twice_a.png")),
                                   tmpPath(QStringLiteral("twice_b.png"))};
    const int files = VeltoFile::getFileList().count();
    QVERIFY(page->choosePicture(1));
    QVERIFY(page->choosePicture(3));
    // The pointers are compared: both states share one file object, not two equal ones.
    QCOMPARE(page->fileToSave(1), page->fileToSave(3));
    QCOMPARE(VeltoFile::getFileList().count(), files + 1);
    const QList<QVariantMap> rows
        = fixture.db->adminQuery(QStringLiteral("SELECT COUNT(*) AS n FROM files WHERE id = ?"),
                                 {page->fileToSave(1)->getId()});
    QCOMPARE(rows.value(0).value("n").toInt(), 1);
}

void TestDiscreteChannelDialog::chosenPictureReachesTheChannelAtTheSaveOnly()
{
    DiscreteChannel *a = channel(9641, QStringLiteral("Сохранение"));
    dialog->setChannel(a);
    showTab(QStringLiteral("iconsSetupPage"));
    ChannelIconsDialog *page = iconsPage();
    const QString path = tmpPath(QStringLiteral("active.png"));
    QVERIFY(writeFile(path, png(qRgb(250, 200, 0))));
    MessageBoxRecorder boxes;
    boxes.openFiles = QStringList {path};
    QTest::mouseClick(page->pictureLabel(2), Qt::LeftButton);
    VeltoFile *chosen = page->fileToSave(2);
    QVERIFY(chosen);
    QCOMPARE(chosen->getData(), png(qRgb(250, 200, 0)));
    const int iconOn = a->iconOnID.value;
    // The chosen picture must differ from the current one, or the checks that the channel is still
    // unchanged would prove nothing.
    QVERIFY(iconOn != chosen->getId());

    // A change of the channel that leaves its icons keeps the choice on the page.
    emit a->changed();
    // Gives a queued refresh time to run, so that the choice is checked after the page has reacted
    // to the change.
    QTest::qWait(20);
    QCOMPARE(page->fileToSave(2), chosen);
    QCOMPARE(a->iconOnID.value, iconOn);

    // The save checks the right as it writes.
    actWith(false, false);
    // The right is withdrawn after the picture was chosen, so the save itself has to refuse. The
    // choice stays on the page, and the second save, made after the right returns, writes it
    // without choosing again.
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(a->iconOnID.value, iconOn);
    actWith(true, false);
    QVERIFY(dialog->saveChannel());
    QCOMPARE(a->iconOnID.value, chosen->getId());
    // The id must reach the database as well as the channel in memory.
    QCOMPARE(fixture.db->storedOption(9641, QStringLiteral("discreteChannel.iconOnID")),
             QString::number(chosen->getId()));
    // The other states keep the pictures they showed: the set has no hole.
    for (int id :
         {a->iconLostID.value, a->iconOffID.value, a->iconFixedOffID.value, a->iconFixedOnID.value})
        QVERIFY(id > 0);
    QCOMPARE(a->getStateIcons().value(2), chosen);
}

void TestDiscreteChannelDialog::fileNotLoadedYetIsShownWhenItLoads()
{
    DiscreteChannel *a = channel(9651, QStringLiteral("Загрузка"));
    // A stored file whose bytes have not arrived yet: its hash is known, no row, no copy.
    auto *late
        = qobject_cast<VeltoFile *>(getApplication()->createObject(VeltoFile::staticTypeName()));
    QVERIFY(late);
    const QByteArray picture = png(qRgb(0, 150, 80));
    late->extension.setValue(QStringLiteral("png"));
    // The hash is set from the bytes that arrive further down, so the file is known by its content
    // before it has any.
    late->hash.setValue(VeltoFile::getDataHash(picture));
    QList<VeltoFile *> set = a->getStateIcons();
    QVERIFY(!set.contains(nullptr));
    // Index 2 is the active state, whose label is looked at below.
    set[2] = late;
    QCOMPARE(a->setStateIcons(set), 2);
    dialog->setChannel(a);
    ChannelIconsDialog *page = iconsPage();
    QVERIFY(!late->isLoaded());
    // The page already counts the file as the choice for this state although there is nothing to
    // draw yet. A save in this moment would therefore keep it.
    QCOMPARE(page->fileToSave(2), late);
    QVERIFY(shown(page->pictureLabel(2)).isNull());
    // The bytes arrive while the page is showing the file. Nothing is bound again, so the picture
    // has to appear because the page follows the file's loading.
    QVERIFY(late->setData(picture));
    QTRY_VERIFY(!shown(page->pictureLabel(2)).isNull());
    QCOMPARE(shown(page->pictureLabel(2)).size(), QSize(48, 48));
}

void TestDiscreteChannelDialog::iconSetWithAMissingFileIsRefusedAtTheSave()
{
    DiscreteChannel *a = channel(9661, QStringLiteral("Дыра"));
    QList<VeltoFile *> set = a->getStateIcons();
    QVERIFY(!set.contains(nullptr));
    // A complete set is stored first, so the id broken next is the only hole.
    QCOMPARE(a->setStateIcons(set), 2);
    // The channel's own set names a file that is gone.
    a->iconFixedOnID.setValue(987654);
    dialog->setChannel(a);
    ChannelIconsDialog *page = iconsPage();
    // Index 4 is the active state with the latch. An id without a file gives a null pointer here,
    // not a default picture.
    QCOMPARE(page->fileToSave(4), nullptr);
    const QString path = tmpPath(QStringLiteral("hole.png"));
    QVERIFY(writeFile(path, png(qRgb(120, 0, 120))));
    MessageBoxRecorder boxes;
    boxes.openFiles = QStringList {path};
    // A good choice for another state gives the page something to save. The hole at index 4 must
    // still stop the whole set.
    QVERIFY(page->choosePicture(2));
    const int iconOn = a->iconOnID.value;
    QVERIFY(!dialog->saveChannel());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Проблемы настроек"));
    QVERIFY(boxes.boxes.first().text.startsWith(QStringLiteral("Нет изображения для состояния")));
    // Not even the good choice was written: the icons are saved together or not at all, and the
    // broken id stays as it was.
    QCOMPARE(a->iconOnID.value, iconOn);
    QCOMPARE(a->iconFixedOnID.value, 987654);
}

// The .moc include below is needed because the class with Q_OBJECT is declared in this .cpp and
// not in a header.
VELTONIMAR_TEST_MAIN(TestDiscreteChannelDialog)
#include "tst_discretechanneldialog.moc"
