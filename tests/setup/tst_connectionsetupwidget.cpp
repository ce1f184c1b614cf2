// The connection editor on the offscreen platform: each kind shows its page and caption,
// Apply writes only what was changed and refuses serial numbers, port names and addresses a
// connection cannot take, delete is refused while devices use the connection, the editors
// follow the right to edit connections, and a GSM connection shows its traffic figures and
// the modems of the modem server, on a client as the serving workstation sends them.

#include "mainwindow/ibasedialog.h"
#include "net/ipollservercommand.h"
#include "polling/connectionloadstatisticpollcommand.h"
#include "polling/gsmdispatch.h"
#include "polling/ipollservice.h"
#include "recorders.h"
#include "scriptedpolling.h"
#include "setup/connectionsetupwidget.h"
#include "setup/gsmstatistic.h"
#include "setup/serialports.h"
#include "testapplication.h"
#include "testdevice.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// The search covers all descendants and matches both name and type, so a widget of another class
// under the same name also gives null. The logged name tells which lookup failed.
template<typename T> T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// The guest becomes the current user with exactly these two rights.
void actWith(bool connections, bool devices)
{
    // The roles are in place before login makes the guest current. A page that is already open
    // follows that change, so tests call this in mid-course to switch rights.
    AnonimousUser::instance()->setEditConnectionRole(connections);
    AnonimousUser::instance()->setEditDeviceRole(devices);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// The caller owns the result. Any kind other than "com", "ip" and "mb_ip" gives a GSM connection,
// so a misspelt kind in a data row does not fail here.
std::unique_ptr<IPollService> makeService(const QString &kind)
{
    std::unique_ptr<IPollService> service;
    if (kind == QLatin1String("com"))
        service.reset(new ComPollService);
    else if (kind == QLatin1String("ip"))
        service.reset(new IpPollService);
    else if (kind == QLatin1String("mb_ip"))
        service.reset(new MbIpPollService);
    else
        service.reset(new GsmPollService);
    return service;
}

// These widgets are switched off as a whole when the user may not edit connections. The name field
// is left out because it turns read-only instead and is checked separately.
const char *const editorNames[]
    = {"active",      "comPortNomCombo",  "comPortSpeedCombo",  "delConnection",   "ipAddressEdit",
       "portEdit",    "comReconnectTime", "comPackTimeoutTime", "comRepeatePacks", "traceEnabled",
       "GsmPortEdit", "GsmCommentEdit",   "GsmSnEdit",          "btnGsmStatistic", "okButton"};

} // namespace

// Each test binds a connection to a fresh page, changes widgets as a user would, applies with
// save() or the button, and then reads the connection and the recorded boxes. Most connections are
// locals of the test; those found by id or serial number are also entered in the shared list and
// taken out again.
class TestConnectionSetupWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { User::logout(); }

    void everyConnectionOpensTheOneEditorPage();
    void kindShowsItsPageAndCaption_data();
    void kindShowsItsPageAndCaption();
    void editorsFollowTheRightToEditConnections();
    void applyWritesOnlyTheChangedFields();
    void serialNumberIsCheckedBeforeAnythingIsWritten_data();
    void serialNumberIsCheckedBeforeAnythingIsWritten();
    void portNamesAndAddressesAreChecked_data();
    void portNamesAndAddressesAreChecked();
    void deleteIsRefusedWhileDevicesUseTheConnection();
    void deleteAsksAndReleasesTheConnection();
    void raisedLostEventKeepsItsStateOverAnApply();
    void trafficFiguresShowWhatTheLinkCounted();
    void modemListShowsEachModemOnceAndOffersADoubleClickedOne();
    void clientAsksTheServingWorkstationForTheFiguresOnce();

private:
    std::unique_ptr<ConnectionSetupWidget> page;
    std::unique_ptr<MessageBoxRecorder> boxes;
    // The port lister reads this member on each call, so these two names stand in for the serial
    // ports of the machine running the test.
    QStringList ports {QStringLiteral("ttyUSB0"), QStringLiteral("ttyS1")};
};

void TestConnectionSetupWidget::initTestCase()
{
    // The function holds this test object, which lives for the whole run, and returns the current
    // list each time.
    setSerialPortLister([this] { return ports; });
}

void TestConnectionSetupWidget::init()
{
    // The user may edit connections but not devices, which shows that the first right alone is
    // enough for the editors.
    actWith(true, false);
    page.reset(new ConnectionSetupWidget);
    boxes.reset(new MessageBoxRecorder);
    // The list of modem numbers belongs to a singleton and outlives a test, so numbers from an
    // earlier one are removed here.
    GsmDispatch::instance()->getSerialNumberList().clear();
}

void TestConnectionSetupWidget::cleanup()
{
    page.reset();
    boxes.reset();
    // The delete tests install functions that refer to their own local variables. They are dropped
    // here, before a later test could call one.
    ConnectionSetupWidget::setReleaser({});
}

void TestConnectionSetupWidget::everyConnectionOpensTheOneEditorPage()
{
    ComPollService com;
    GsmPollService gsm;
    // This test uses the program's shared editor and not the page made in init, because getDialog
    // hands out the shared one.
    IBaseDialog *shared = com.getDialog();
    QVERIFY(qobject_cast<ConnectionSetupWidget *>(shared));
    QVERIFY(!shared->parent());
    // Connections of different kinds must return the same object, so one window serves them all
    // and is bound again for each connection.
    QCOMPARE(gsm.getDialog(), shared);

    // Binding through the base dialog interface must have the same effect as setPollService: the
    // editor holds the connection and is enabled.
    shared->setEditObjects(&gsm, nullptr);
    QCOMPARE(ConnectionSetupWidget::instance()->pollService(), &gsm);
    QVERIFY(shared->isEnabled());
    // A deleted connection is let go: the editor reads nothing of it again.
    gsm.emitDeleted();
    QVERIFY(!ConnectionSetupWidget::instance()->pollService());
    QVERIFY(!shared->isEnabled());
}

// Ethernet and Modbus-TCP share page_eth and differ in the caption. The row with an unlisted port
// also has a speed of its own, so that stored values foreign to the lists are covered.
void TestConnectionSetupWidget::kindShowsItsPageAndCaption_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<QString>("caption");
    QTest::newRow("com") << "com"
                         << "ttyS1"
                         << "9600"
                         << "page_com"
                         << "COM-порт";
    QTest::newRow("com, port not listed") << "com"
                                          << "/dev/ttyACM3"
                                          << "250000"
                                          << "page_com"
                                          << "COM-порт";
    QTest::newRow("ethernet") << "ip"
                              << "10.1.2.3"
                              << "4041"
                              << "page_eth"
                              << "Ethernet";
    QTest::newRow("modbus-tcp") << "mb_ip"
                                << "10.1.2.4"
                                << "502"
                                << "page_eth"
                                << "Modbus-TCP";
    QTest::newRow("gsm") << "gsm"
                         << "0A1B2C3D4E5"
                         << "4081"
                         << "page_gsm"
                         << "GSM";
}

void TestConnectionSetupWidget::kindShowsItsPageAndCaption()
{
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QFETCH(QString, parameter);
    std::unique_ptr<IPollService> service = makeService(kind);
    // The stored fields are filled directly and before binding, because the page takes its
    // contents from them when it is bound.
    service->addressConnection.value = address;
    service->paramConnection.value = parameter;
    page->setPollService(service.get());

    QTEST(child<QStackedWidget>(page.get(), "typeStack")->currentWidget()->objectName(),
          "pageName");
    QTEST(child<QLabel>(page.get(), "connectionTypeLabel")->text(), "caption");
    // The connection was not started, so the same state is expected for all kinds.
    QCOMPARE(child<QLabel>(page.get(), "stateLabel")->text(), QStringLiteral("Отключен"));
    if (kind == QLatin1String("com")) {
        auto *port = child<QComboBox>(page.get(), "comPortNomCombo");
        // The count must stay at 2 even for /dev/ttyACM3: a port that is not listed shows as the
        // text of the combo box without being added to its items.
        QCOMPARE(port->count(), ports.size());
        QCOMPARE(port->currentText(), address);
        QCOMPARE(child<QComboBox>(page.get(), "comPortSpeedCombo")->currentText(), parameter);
    } else if (kind == QLatin1String("gsm")) {
        QCOMPARE(child<QLineEdit>(page.get(), "GsmSnEdit")->text(), address);
        QCOMPARE(child<QSpinBox>(page.get(), "GsmPortEdit")->value(), parameter.toInt());
    } else {
        QCOMPARE(child<QLineEdit>(page.get(), "ipAddressEdit")->text(), address);
        QCOMPARE(child<QSpinBox>(page.get(), "portEdit")->value(), parameter.toInt());
    }

    // An Apply of an untouched page writes the link settings back as they are.
    page->save();
    // Unlisted values must come through an untouched Apply without a refusal. With /dev/ttyACM3
    // and 250000 stored, both texts are the same afterwards.
    QVERIFY(boxes->boxes.isEmpty());
    QCOMPARE(service->getAddressConnection(), address);
    QCOMPARE(service->getParamConnection(), parameter);
}

void TestConnectionSetupWidget::editorsFollowTheRightToEditConnections()
{
    ComPollService com;
    com.setNameConnection(QStringLiteral("Цех 1"));
    // The connection is bound while the user holds the right. The later changes of user reach the
    // page without binding it again.
    page->setPollService(&com);
    for (const char *name : editorNames)
        QVERIFY2(child<QWidget>(page.get(), name)->isEnabled(), name);
    QVERIFY(!child<QLineEdit>(page.get(), "connectionNameEdit")->isReadOnly());

    // The right to edit devices alone is not the right to edit connections; the page
    // follows the change of user at once.
    actWith(false, true);
    for (const char *name : editorNames)
        QVERIFY2(!child<QWidget>(page.get(), name)->isEnabled(), name);
    QVERIFY(child<QLineEdit>(page.get(), "connectionNameEdit")->isReadOnly());
    // The present count is noted so that the attempted change, one more than this, is sure to
    // differ from it.
    const int repeats = com.getRepeatePackCount();
    // setText works on a read-only field when called from code. The page now holds a changed name,
    // and save() itself has to turn it down.
    child<QLineEdit>(page.get(), "connectionNameEdit")->setText(QStringLiteral("Чужой"));
    child<QSpinBox>(page.get(), "comRepeatePacks")->setValue(repeats + 1);
    // save() is called directly because the Apply button is disabled and would swallow a click,
    // leaving the check inside save() untested.
    page->save();
    QCOMPARE(com.getCaption(), QStringLiteral("Цех 1"));
    QCOMPARE(com.getRepeatePackCount(), repeats);

    // Getting the right back enables the page again with the same connection still bound.
    actWith(true, false);
    QVERIFY(child<QWidget>(page.get(), "okButton")->isEnabled());
}

void TestConnectionSetupWidget::applyWritesOnlyTheChangedFields()
{
    IpPollService ip;
    ip.addressConnection.value = QStringLiteral("10.0.0.9");
    ip.paramConnection.value = QStringLiteral("4040");
    // Both values lie outside what the boxes can show: 2 is below the lower bound of 3, and 7000
    // is above the upper bound of 5000.
    ip.repeatePackCount.value = 2;
    ip.packTimeoutMs.value = 7000;
    page->setPollService(&ip);
    // Stored values outside the boxes' ranges show at the nearer bound.
    QCOMPARE(child<QSpinBox>(page.get(), "comRepeatePacks")->value(), 3);
    QCOMPARE(child<QSpinBox>(page.get(), "comPackTimeoutTime")->value(), 5000);

    // The name and the trace flag are the two fields changed before this Apply; everything else
    // must stay as stored.
    child<QLineEdit>(page.get(), "connectionNameEdit")->setText(QStringLiteral("Линия 4"));
    child<QCheckBox>(page.get(), "traceEnabled")->setChecked(true);
    QTest::mouseClick(child<QPushButton>(page.get(), "okButton"), Qt::LeftButton);
    QCOMPARE(ip.getCaption(), QStringLiteral("Линия 4"));
    QVERIFY(ip.isTraceEnabled());
    // The box shows 3 while 2 is stored. Whether it was changed must be judged against the 3 it
    // was given, not the stored 2, or opening and applying would alter the setting. In the same
    // way 7000 must not turn into 5000.
    QCOMPARE(ip.getRepeatePackCount(), 2);
    QCOMPARE(ip.getPackTimeoutMs(), 7000);
    QCOMPARE(ip.getAddressConnection(), QStringLiteral("10.0.0.9"));

    // A changed box is written.
    child<QSpinBox>(page.get(), "comRepeatePacks")->setValue(7);
    child<QLineEdit>(page.get(), "ipAddressEdit")->setText(QStringLiteral("10.0.0.10"));
    page->save();
    // The box went from 3 to 7, a real change, so 7 is stored. The timeout box was not touched and
    // its 7000 survives a second Apply.
    QCOMPARE(ip.getRepeatePackCount(), 7);
    QCOMPARE(ip.getPackTimeoutMs(), 7000);
    QCOMPARE(ip.getAddressConnection(), QStringLiteral("10.0.0.10"));
}

void TestConnectionSetupWidget::serialNumberIsCheckedBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("typed");
    // The stored number afterwards, and the refusal shown (empty: none).
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("refusal");
    // Lower-case digits are accepted and stored in upper case.
    QTest::newRow("lower case") << "0a1b2c3d4e5"
                                << "0A1B2C3D4E5"
                                << "";
    // The connection's own number is no duplicate, so the search for another owner has to leave
    // out the connection being edited.
    QTest::newRow("own number") << "11111111111"
                                << "11111111111"
                                << "";
    QTest::newRow("10 characters") << "0A1B2C3D4E"
                                   << "11111111111"
                                   << "Неверный серийный номер 0A1B2C3D4E";
    // The length of eleven is right here, but G is not a hexadecimal digit, so checking the length
    // alone would let it through.
    QTest::newRow("beyond F") << "0A1B2C3D4EG"
                              << "11111111111"
                              << "Неверный серийный номер 0A1B2C3D4EG";
    QTest::newRow("another connection's") << "22222222222"
                                          << "11111111111"
                                          << "Соединение с номером 22222222222 уже существует";
}

void TestConnectionSetupWidget::serialNumberIsCheckedBeforeAnythingIsWritten()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    GsmPollService gsm;
    gsm.setId(901);
    // Both connections are entered in the shared list, where the second one's number can be found
    // as already taken.
    gsm.addToTypeList();
    gsm.addressConnection.value = QStringLiteral("11111111111");
    gsm.setNameConnection(QStringLiteral("Модем 1"));
    GsmPollService other;
    other.setId(902);
    other.addToTypeList();
    other.addressConnection.value = QStringLiteral("22222222222");
    page->setPollService(&gsm);

    child<QLineEdit>(page.get(), "GsmSnEdit")->setText(typed);
    // The name and the comment are changed along with the number. They are acceptable by
    // themselves and show whether a refused number stops the whole Apply.
    child<QLineEdit>(page.get(), "connectionNameEdit")->setText(QStringLiteral("Модем 2"));
    child<QLineEdit>(page.get(), "GsmCommentEdit")->setText(QStringLiteral("крыша"));
    page->save();

    QTEST(gsm.getAddressConnection(), "stored");
    if (refusal.isEmpty()) {
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(gsm.getCaption(), QStringLiteral("Модем 2"));
        QCOMPARE(gsm.getCommentLink(), QStringLiteral("крыша"));
    } else {
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes.first().title, QStringLiteral("Создание соединения"));
        QCOMPARE(boxes->boxes.first().text, refusal);
        // The name and the comment keep their old values after a refusal, which holds if the
        // number is checked before the first field is written. Otherwise the connection would be
        // left half changed.
        QCOMPARE(gsm.getCaption(), QStringLiteral("Модем 1"));
        QCOMPARE(gsm.getCommentLink(), QString());
    }
    // Both connections are locals, so they leave the shared list before they are destroyed; it
    // would otherwise keep pointers to them.
    gsm.removeFromTypeList();
    other.removeFromTypeList();
}

void TestConnectionSetupWidget::portNamesAndAddressesAreChecked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("listed port") << "com"
                                 << "ttyUSB0" << true;
    // COM7 is not among the listed ports. Names are accepted by their form as well, so a port that
    // is unplugged at the moment can still be set.
    QTest::newRow("com name") << "com"
                              << "COM7" << true;
    QTest::newRow("tty name") << "com"
                              << "ttyAMA0" << true;
    // A device path may have several levels under /dev; it is not limited to a bare name there.
    QTest::newRow("device path") << "com"
                                 << "/dev/serial/by-id/usb-1" << true;
    QTest::newRow("file path") << "com"
                               << "/etc/passwd" << false;
    // This path begins with /dev/ but leaves it through "..", so comparing the beginning is not
    // enough.
    QTest::newRow("out of /dev") << "com"
                                 << "/dev/../etc/shadow" << false;
    QTest::newRow("relative path") << "com"
                                   << "../tty0" << false;
    QTest::newRow("address") << "ip"
                             << "192.168.10.1" << true;
    // The shape of four numbers is right, but 300 is more than one part of an IPv4 address can
    // hold. The next row has numbers in range but one too few.
    QTest::newRow("address above 255") << "ip"
                                       << "192.168.300.1" << false;
    QTest::newRow("three numbers") << "mb_ip"
                                   << "192.168.1" << false;
}

void TestConnectionSetupWidget::portNamesAndAddressesAreChecked()
{
    QFETCH(QString, kind);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    std::unique_ptr<IPollService> service = makeService(kind);
    // The starting address fits the kind, so that a refusal has a valid value to fall back on.
    const QString before
        = kind == QLatin1String("com") ? QStringLiteral("ttyS1") : QStringLiteral("10.0.0.1");
    service->addressConnection.value = before;
    const int repeats = service->getRepeatePackCount();
    page->setPollService(service.get());
    // The combo box is editable, and setEditText puts in a text that need not be one of its items.
    if (kind == QLatin1String("com"))
        child<QComboBox>(page.get(), "comPortNomCombo")->setEditText(typed);
    else
        child<QLineEdit>(page.get(), "ipAddressEdit")->setText(typed);
    // The repeat count is a valid change made beside the address. It becomes 8 when the address is
    // accepted and must keep its old value when the address is refused.
    child<QSpinBox>(page.get(), "comRepeatePacks")->setValue(8);
    page->save();

    if (accepted) {
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(service->getAddressConnection(), typed);
        QCOMPARE(service->getRepeatePackCount(), 8);
        return;
    }
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Создание соединения"));
    // The beginning of the message is compared, and the full text is printed if it differs.
    QVERIFY2(boxes->boxes.first().text.startsWith(QStringLiteral("Неверный адрес соединения ")),
             qPrintable(boxes->boxes.first().text));
    QCOMPARE(service->getAddressConnection(), before);
    QCOMPARE(service->getRepeatePackCount(), repeats);
}

void TestConnectionSetupWidget::deleteIsRefusedWhileDevicesUseTheConnection()
{
    ComPollService com;
    com.setNameConnection(QStringLiteral("Линия"));
    TestDevice first(911, IDevice::sensorDeviceTypeKey(), QString(), false);
    TestDevice second(912, IDevice::sensorDeviceTypeKey(), QString(), false);
    // The two devices get different addresses because they share one line.
    first.setAddress(3);
    second.setAddress(4);
    com.addDevice(&first);
    com.addDevice(&second);
    bool released = false;
    // The function that would release a connection is replaced by one that sets a flag, so the
    // test sees an attempt without anything being deleted.
    ConnectionSetupWidget::setReleaser([&released](IPollService *) { released = true; });
    page->setPollService(&com);

    QTest::mouseClick(child<QPushButton>(page.get(), "delConnection"), Qt::LeftButton);
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Удаление соединения"));
    // The message gives the number of devices, here 2, and asks for them to be detached first. No
    // question is put to the user.
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Соединение Линия используется 2 прибором(ми)\nСначала отключите "
                            "соединение от приборов."));
    QVERIFY(!released);
    QCOMPARE(page->pollService(), &com);
    // The devices are destroyed before the connection, in reverse order of declaration. Detaching
    // them first leaves it without pointers to objects that are gone.
    com.detachAllDevices();
}

void TestConnectionSetupWidget::deleteAsksAndReleasesTheConnection()
{
    ComPollService com;
    com.setNameConnection(QStringLiteral("Линия"));
    // The connection is active at the start, so the test can tell that a No leaves it running and
    // a Yes stops it.
    com.setActive(true);
    QList<IPollService *> released;
    ConnectionSetupWidget::setReleaser(
        [&released](IPollService *service) { released.append(service); });
    page->setPollService(&com);

    boxes->answer = QMessageBox::No;
    // The slot is called directly, as the button's own path is covered by the refusal test.
    page->deleteConnection();
    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Вы уверены, что хотите отключить и удалить соединение Линия"));
    // No is the default, so Enter pressed without reading the question keeps the connection.
    QCOMPARE(boxes->boxes.first().defaultButton, QMessageBox::No);
    QVERIFY(released.isEmpty());
    QVERIFY(com.isActive());

    boxes->answer = QMessageBox::Yes;
    page->deleteConnection();
    // Exactly one release is recorded although deletion was asked for twice: the first answer was
    // No.
    QCOMPARE(released, QList<IPollService *> {&com});
    QVERIFY(!com.isActive());
    // The editor let the connection go before it was released.
    QVERIFY(!page->pollService());
    QVERIFY(!page->isEnabled());
}

void TestConnectionSetupWidget::raisedLostEventKeepsItsStateOverAnApply()
{
    ComPollService com;
    // The event is raised before the page is bound, as it would be when someone opens the editor
    // during a loss of connection.
    com.lostEvent.value.setActive(true, QJsonObject());
    QCOMPARE(com.lostEvent.value.getState(), int(VeltoEvent::StateActive));
    page->setPollService(&com);
    // The message field is looked up inside the group box of this event, so a field of the same
    // name elsewhere on the page cannot be taken by mistake.
    QLineEdit *message = page->findChild<QGroupBox *>(QStringLiteral("lostEvent"))
                             ->findChild<QLineEdit *>(QStringLiteral("edtMessageAlarm"));
    QVERIFY(message);
    message->setText(QStringLiteral("Нет связи с линией"));
    page->save();
    QCOMPARE(com.lostEvent.value.getMessage(), QStringLiteral("Нет связи с линией"));
    // Apply writes the new message into the event but must not carry a state over with it.
    // Otherwise editing the text would silently end an event that is still raised.
    QCOMPARE(com.lostEvent.value.getState(), int(VeltoEvent::StateActive));
}

void TestConnectionSetupWidget::trafficFiguresShowWhatTheLinkCounted()
{
    GsmPollService gsm;
    // The link is attached before the page is bound; the counters are expected to start at 0/0 and
    // the times as dashes.
    gsm.setPhysicalComm(QSharedPointer<IPhysicalComm>(new ScriptedComm));
    page->setPollService(&gsm);
    auto *bytes = child<QLabel>(page.get(), "lblUploadDownload");
    auto *times = child<QLabel>(page.get(), "lblFirstLastTimeConnect");
    QCOMPARE(bytes->text(), QStringLiteral("0/0"));
    QCOMPARE(times->text(), QStringLiteral("---/---"));

    // Counters beyond 32 bits show exactly; a figures update reaches the page by itself.
    const QDateTime first = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
    const QDateTime last = QDateTime(QDate(2026, 3, 5), QTime(7, 8));
    // 5000000000 is beyond the 32-bit limit of 4294967295. Cut to 32 bits it would show as
    // 705032704, so the exact text proves that the full width is kept from the link to the label.
    gsm.setCommStatistic(5000000000ULL, 7, first, last);
    // The page is not bound again: the signal alone has to refresh both labels.
    emit gsm.statisticUpdate();
    QCOMPARE(bytes->text(), QStringLiteral("5000000000/7"));
    QCOMPARE(times->text(), QStringLiteral("04.03.26 05:06/05.03.26 07:08"));
}

void TestConnectionSetupWidget::modemListShowsEachModemOnceAndOffersADoubleClickedOne()
{
    GsmPollService gsm;
    gsm.addressConnection.value = QStringLiteral("11111111111");
    // getSerialNumberList gives a reference, so this assignment fills the dispatcher's own list,
    // which the window shows.
    GsmDispatch::instance()->getSerialNumberList()
        = QStringList {QStringLiteral("0A0A0A0A0A0"), QStringLiteral("0B0B0B0B0B0")};
    page->setPollService(&gsm);
    page->show();

    QTest::mouseClick(child<QPushButton>(page.get(), "btnGsmStatistic"), Qt::LeftButton);
    GsmStatistic *window = page->statisticWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("gsmTableWidget"));
    // An update and a second click on the button follow while the window is open. Either could add
    // the modems again or open a second window, so the same window and 2 rows are expected
    // afterwards.
    emit gsm.statisticUpdate();
    QTest::mouseClick(child<QPushButton>(page.get(), "btnGsmStatistic"), Qt::LeftButton);
    QCOMPARE(page->statisticWindow(), window);
    QCOMPARE(table->columnCount(), 1);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Серийный номер"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("0B0B0B0B0B0"));

    // A double click offers the modem; only a Yes puts it into the field, to be applied.
    QSignalSpy offered(window, &GsmStatistic::snSelected);
    // No comes first, while the field still holds its old number. After a Yes the field would
    // already show the offered one, and a No could not be told from it.
    const QList<QMessageBox::StandardButton> answers {QMessageBox::No, QMessageBox::Yes};
    for (QMessageBox::StandardButton answer : answers) {
        boxes->answer = answer;
        // The second double click comes after the first one's question, as a person's would.
        if (answer == QMessageBox::Yes) {
            emit table->cellDoubleClicked(1, 0);
        } else {
            // The cell's place is given in the coordinates of the viewport, so the mouse events
            // are sent there and not to the table itself.
            const QPoint cell = table->visualItemRect(table->item(1, 0)).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        }
        // Trace: after No the field keeps 11111111111, after Yes it holds the number from row 1,
        // 0B0B0B0B0B0.
        QCOMPARE(child<QLineEdit>(page.get(), "GsmSnEdit")->text(),
                 answer == QMessageBox::Yes ? QStringLiteral("0B0B0B0B0B0")
                                            : QStringLiteral("11111111111"));
    }
    // The window offers the modem on both double clicks; the question and the decision belong to
    // the page.
    QCOMPARE(offered.size(), 2);
    QCOMPARE(boxes->boxes.size(), 2);
    QCOMPARE(boxes->boxes.first().title, QStringLiteral("Смена серийного номера соединения"));
    QCOMPARE(boxes->boxes.first().text,
             QStringLiteral("Вы уверены, что хотите изменить серийный номер соединения "
                            "11111111111 на 0B0B0B0B0B0"));
    // A Yes changes the text field alone. The connection keeps its number because nothing was
    // applied.
    QCOMPARE(gsm.getAddressConnection(), QStringLiteral("11111111111"));

    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btnSelect")),
                      Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

void TestConnectionSetupWidget::clientAsksTheServingWorkstationForTheFiguresOnce()
{
    QList<QVariantMap> requests;
    // Requests are collected in a local list in place of being sent. The function refers to that
    // list, so it is taken out again before the test ends.
    IPollServerCommand::setRequestSink(
        [&requests](const QVariantMap &map) { requests.append(map); });
    GsmPollService gsm;
    gsm.setPhysicalComm(QSharedPointer<IPhysicalComm>(new ScriptedComm));
    // The request and its answer carry this id. The connection is entered in the shared list so
    // that the answer can be matched to it.
    gsm.setId(921);
    gsm.addToTypeList();
    ComPollService com;
    // A COM connection is bound first to show that the request depends on the kind: it has no
    // traffic figures to ask for.
    page->setPollService(&com);
    QVERIFY(requests.isEmpty());
    page->setPollService(&gsm);
    // Binding the GSM connection sends one request, naming the command and the id 921.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value("request").toString(),
             QStringLiteral("ConnectionLoadStatistic"));
    QCOMPARE(requests.first().value("objID").toInt(), 921);

    // The answer, with counters beyond 32 bits, shows on the bound page.
    QVariantMap answer {{"objID", 921}, {"dwnl", qulonglong(5000000000ULL)},
                        {"upld", 7},    {"dtstart", 0},
                        {"dtrecon", 0}, {"snlist", QStringList {QStringLiteral("0C0C0C0C0C0")}}};
    // The answer is fed in directly, as if it had come from the serving workstation, and true
    // means that it was taken.
    QVERIFY(ConnectionLoadStatisticPollCommand::instance().applyAnswer(answer));
    QCOMPARE(child<QLabel>(page.get(), "lblUploadDownload")->text(),
             QStringLiteral("5000000000/7"));
    // Showing the answer must not ask again. If a refresh sent a new request, each answer would
    // bring the next one without end.
    QCOMPARE(requests.size(), 1);
    IPollServerCommand::setRequestSink({});
    // The connection is a local and leaves the shared list before it is destroyed.
    gsm.removeFromTypeList();
}

VELTONIMAR_TEST_MAIN(TestConnectionSetupWidget)

#include "tst_connectionsetupwidget.moc"
