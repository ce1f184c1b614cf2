/*
 * Drives the server settings page through its widgets and checks the result from outside: in the
 * database, in the journal and over real loopback sockets. One stored server object is loaded once
 * into the single poll server. Each test then gets a fresh page and an administrator login, while
 * the server and the database are shared by the whole run. Values changed by one test are
 * therefore still there for the next, so the test that expects the initially stored values has to
 * run first. Results due within the click are compared at once; those that arrive by a timer tick
 * or a change signal are polled with the QTRY macros.
 */
#include "app/iveltoapplication.h"
#include "base/deploymentsecrets.h"
#include "journalspy.h"
#include "model/objectstoreload.h"
#include "modelschema.h"
#include "monitoringtool.h"
#include "net/server/pollserver.h"
#include "net/server/serversetupform.h"
#include "testapplication.h"
#include "testdb.h"
#include "users/user.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Id of the stored server object. storedValue() filters on it, so it has to equal the id the
// loaded poll server reports, which initTestCase() checks.
const int serverId = 41;

// Searches the whole widget tree below the parent by object name and type. A missing widget ends
// the run through qFatal(), so callers use the result without a null check. A renamed widget in
// the page therefore stops every test that looks it up.
template<typename T> T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The widgets a user edits, in the order of the page.
QList<QWidget *> edits(ServerSetupForm *form)
{
    // access() compares its count with 6, the length of this list. Adding or removing an edit here
    // means changing that number too.
    return {child<QWidget>(form, "serverActive"),       child<QWidget>(form, "serverCaptionEdit"),
            child<QWidget>(form, "serverHostEdit"),     child<QWidget>(form, "serverPort"),
            child<QWidget>(form, "spnPortMonitorPort"), child<QWidget>(form, "chkPortMonitoring")};
}

// Looks the label up again on each call, so the QTRY macros, which evaluate their expression
// repeatedly, see the current text.
QString statusText(ServerSetupForm *form)
{
    return child<QLabel>(form, "lblStatusPortMonitor")->text();
}

// Sends press and release events to the button, so the page's own signal connection is tested too.
// A disabled button ignores such events.
void click(ServerSetupForm *form, const char *button)
{
    QTest::mouseClick(child<QPushButton>(form, button), Qt::LeftButton);
}

// Editable: every edit enabled and both buttons shown; read-only: none of them.
QString access(ServerSetupForm *form)
{
    int enabled = 0;
    // isEnabled() is also false when a parent is disabled, so it does not matter whether the page
    // disables single edits or a box around them.
    for (QWidget *edit : edits(form))
        enabled += edit->isEnabled() ? 1 : 0;
    // isHidden() tells whether the button itself was hidden, whatever the state of its parents, so
    // the answer does not depend on the window being on screen.
    const bool ok = !child<QPushButton>(form, "okButton")->isHidden();
    const bool cancel = !child<QPushButton>(form, "cancelButton")->isHidden();
    if (enabled == 6 && ok && cancel)
        return QStringLiteral("editable");
    if (enabled == 0 && !ok && !cancel)
        return QStringLiteral("read-only");
    // A half-switched page gets a text that matches neither expected word and shows what is wrong
    // in the failure message: 5 enabled edits with both buttons shown give "mixed: 5 edits, ok 1,
    // cancel 1".
    return QStringLiteral("mixed: %1 edits, ok %2, cancel %3").arg(enabled).arg(ok).arg(cancel);
}

} // namespace

// QtTest runs the private slots in the order they are declared. init() and cleanup() surround
// every test and also every data row, while initTestCase() and cleanupTestCase() run once for the
// class.
class TestServerSetupForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Has to stay the first test: it compares the page with the values stored by initTestCase(),
    // and the next test overwrites caption and ports.
    void loadShowsTheStoredValues();
    void applyStoresChangesInOrderAndSwitchesTheServer();
    // QtTest pairs this with the test of the same name without "_data" and runs that test once per
    // row.
    void portMonitorStatusAfterApply_data();
    void portMonitorStatusAfterApply();
    void cancelDropsEditsAndStateFollowsTheServer();
    void editableOnlyWithTheSystemRightOfTheCurrentUser();
    void unbindableAddressShowsInTheStateAndEmptyListensEverywhere();
    void newAddressAndPortApplyAtOnceAndThePageShowsWhereItListens();

private:
    QString storedValue(const char *key) const;
    // QVERIFY returns only from this helper. A failed login is recorded as a test failure, but the
    // calling function goes on with its next statement.
    void loginAdmin() { QVERIFY(AdminUser::instance()->login(QStringLiteral("00000"))); }

    std::unique_ptr<TestDatabase> db;
    // Created once in initTestCase() and used by the access test; this class does not delete it.
    User *operatorUser = nullptr;
    // Exists only between init() and cleanup(), so no widget state passes from one test to
    // another.
    std::unique_ptr<ServerSetupForm> form;
    // Stored before the load: the values the page must show.
    int storedPort = 0;
    int storedMonitorPort = 0;
};

void TestServerSetupForm::initTestCase()
{
    REQUIRE_TEST_SERVER();
    DeploymentSecrets::Values values;
    values.pepper = QStringLiteral("Vq8Rt2Yp5Ws7Фz1Xc4Nb6M");
    values.scramblerSeed = 0x3C1D;
    values.defaultPassword = QStringLiteral("27182");
    values.specialAdminCode = QStringLiteral("173205");
    QVERIFY(DeploymentSecrets::setValues(values));
    db.reset(new TestDatabase(QStringLiteral("serversetupform")));
    QVERIFY2(db->create(), qPrintable(db->lastAdminError()));
    QVERIFY2(createModelSchema(*db), qPrintable(db->lastAdminError()));
    QVERIFY(loadOptionsID());

    // The server object as an earlier run left it; the load fills the one poll server.
    storedPort = freeLoopbackPort();
    storedMonitorPort = freeLoopbackPort();
    // Both activity values are stored as "0", so the first test finds the server and the
    // monitoring port stopped. The ports are picked at run time to avoid a clash with other
    // programs on the machine.
    QVERIFY2(storeObjects(*db,
                          {{serverId,
                            QStringLiteral("server"),
                            {{"pollServer.caption", "Склад №3"},
                             {"pollServer.port", QString::number(storedPort)},
                             {"pollServer.hostAddress", "127.0.0.1"},
                             {"pollServer.portMonitor", QString::number(storedMonitorPort)},
                             {"pollServer.active", "0"},
                             {"pollServer.activePortMonitor", "0"},
                             {"pollServer.serverID", "4F501734000000"}}}}),
             qPrintable(db->lastAdminError()));
    QVERIFY(loadObjects(0));
    // Proves that the load filled the existing poll server with the stored object. With another
    // id, storedValue() would look up a different object than the one the page edits.
    QCOMPARE(PollServer::instance()->getId(), serverId);

    AnonimousUser::registerGuest();
    // Has to come before loginAdmin(), which logs in with this same password.
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    loginAdmin();
    // createObject() picks the type by name, so the cast relies on "User" naming the User class.
    // The null check must precede the setters.
    operatorUser = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    QVERIFY(operatorUser);
    operatorUser->setName(QStringLiteral("Оператор"));
    operatorUser->setPassword(QStringLiteral("op1"));
    // Viewing without the system right is the combination the access test needs: the page shows
    // its values but must not let this user edit them.
    operatorUser->setViewRole(true);
    operatorUser->setEditSystemRole(false);
}

void TestServerSetupForm::init()
{
    // Repeated for every test because the access test ends with the operator logged in, and the
    // others need an editable page.
    loginAdmin();
    // The page is built but not loaded, so a test can still see its initial state. Each test calls
    // loadFromServer() itself, after preparing the server if it needs to.
    form.reset(new ServerSetupForm);
    form->show();
}

void TestServerSetupForm::cleanup()
{
    // The page goes first, so the stop and the port change below have no open page left to
    // refresh.
    form.reset();
    PollServer *server = PollServer::instance();
    server->stopServer();
    // The flag has to be cleared before updatePortMonitoring(), which brings the port in line with
    // it. Caption, address and port numbers are not put back here.
    server->setPortMonitorActive(false);
    server->updatePortMonitoring();
}

void TestServerSetupForm::cleanupTestCase()
{
    PollServer::instance()->shutdown();
    User::logout();
}

QString TestServerSetupForm::storedValue(const char *key) const
{
    // Asks the database directly, so a value that changed only in memory is not taken for a stored
    // one. actualoptions points to the current options row of a parameter, and optionsname
    // translates the short name into the option id.
    const QList<QVariantMap> rows = db->adminQuery(
        QStringLiteral("SELECT o.newValue FROM actualoptions AS a INNER JOIN options AS o ON "
                       "a.curID=o.id INNER JOIN optionsname AS n ON o.optionID=n.id WHERE "
                       "o.objectID=? AND n.shortName=?"),
        {serverId, QString::fromUtf8(key)});
    // "none" stands for a missing row and keeps it apart from a value stored as empty text, which
    // the address test expects after clearing the field.
    return rows.isEmpty() ? QStringLiteral("none")
                          : rows.first().value(QStringLiteral("newValue")).toString();
}

void TestServerSetupForm::loadShowsTheStoredValues()
{
    QCOMPARE(form->objectName(), QStringLiteral("ServerSetupForm"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(child<QGroupBox>(form.get(), "gbPortMonitor")->title(),
             QStringLiteral("Диагностический порт"));
    // Before the first load.
    QCOMPARE(child<QSpinBox>(form.get(), "spnPortMonitorPort")->value(), 48035);
    QCOMPARE(statusText(form.get()), QStringLiteral("Статус:"));

    // The default port number and the bare status label checked above are the page's own; from
    // here on the values come from the server.
    form->loadFromServer();
    QCOMPARE(child<QLabel>(form.get(), "serverIDLabel")->text(), QStringLiteral("4F501734000000"));
    QCOMPARE(child<QLabel>(form.get(), "serverState")->text(), QStringLiteral("Остановлен"));
    QCOMPARE(child<QCheckBox>(form.get(), "serverActive")->isChecked(), false);
    QCOMPARE(child<QLineEdit>(form.get(), "serverCaptionEdit")->text(), QStringLiteral("Склад №3"));
    QCOMPARE(child<QLineEdit>(form.get(), "serverHostEdit")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QSpinBox>(form.get(), "serverPort")->value(), storedPort);
    QCOMPARE(child<QSpinBox>(form.get(), "spnPortMonitorPort")->value(), storedMonitorPort);
    QCOMPARE(child<QCheckBox>(form.get(), "chkPortMonitoring")->isChecked(), false);
    QCOMPARE(statusText(form.get()), QStringLiteral("Статус: остановлен"));
    QVERIFY(child<QLabel>(form.get(), "lblSettingsServerFrom")->isHidden());
    QCOMPARE(access(form.get()), QStringLiteral("editable"));
}

void TestServerSetupForm::applyStoresChangesInOrderAndSwitchesTheServer()
{
    PollServer *server = PollServer::instance();
    form->loadFromServer();
    const int port = freeLoopbackPort();
    const int monitorPort = freeLoopbackPort();
    child<QLineEdit>(form.get(), "serverCaptionEdit")->setText(QStringLiteral("Цех 5"));
    child<QSpinBox>(form.get(), "serverPort")->setValue(port);
    child<QCheckBox>(form.get(), "serverActive")->setChecked(true);
    child<QCheckBox>(form.get(), "chkPortMonitoring")->setChecked(true);
    child<QSpinBox>(form.get(), "spnPortMonitorPort")->setValue(monitorPort);
    {
        // The spy lives only in this block, so the second click below is counted by a new one.
        JournalSpy journal;
        click(form.get(), "okButton");
        // Compared without waiting: the monitoring port is opened within the click itself.
        QCOMPARE(statusText(form.get()), QStringLiteral("Статус: запущен"));
        QStringList changed;
        for (const QJsonObject &args : journal.argsOf(QStringLiteral("Изменение параметра")))
            changed << args.value(QStringLiteral("ParamName")).toString() + '='
                    + args.value(QStringLiteral("NewValue")).toString();
        // Comparing the whole list fixes the order as well as the content. The address was not
        // edited, so five of the six edits appear and no entry for the host may be there.
        QCOMPARE(changed,
                 QStringList({"Имя сервера=Цех 5", "Порт=" + QString::number(port), "Активность=1",
                              "Активность ПортМониторинг=1",
                              "ПортМониторинг=" + QString::number(monitorPort)}));
    }
    QCOMPARE(storedValue("pollServer.caption"), QStringLiteral("Цех 5"));
    QCOMPARE(storedValue("pollServer.port"), QString::number(port));
    QCOMPARE(storedValue("pollServer.active"), QStringLiteral("1"));
    QCOMPARE(storedValue("pollServer.activePortMonitor"), QStringLiteral("1"));
    QCOMPARE(storedValue("pollServer.portMonitor"), QString::number(monitorPort));

    // The monitoring port serves at once; the server starts at the next tick and the page
    // shows it through the server's changed().
    server->setMonitoringValue(12);
    // The reply is the value as decimal text followed by the bytes 0A 0D, line feed first. For 12
    // that is four bytes.
    QCOMPARE(readMonitoringTool(monitorPort), QByteArray("12\x0a\x0d"));
    // The start waits for a server tick, hence the long limit of 20 seconds; the loop ends as soon
    // as the text matches.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form.get(), "serverState")->text(),
                              QStringLiteral("Запущен"), 20000);
    QCOMPARE(server->listeningPort(), port);
    // listeningPort() is the server's own word; a real connection proves that the port accepts
    // clients.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(peer.waitForConnected(3000));
    peer.abort();

    // The same values again change nothing and journal nothing.
    {
        JournalSpy journal;
        click(form.get(), "okButton");
        QCOMPARE(journal.argsOf(QStringLiteral("Изменение параметра")).size(), 0);
    }

    // Both switched off: the port closes at once, the server at the next tick.
    child<QCheckBox>(form.get(), "serverActive")->setChecked(false);
    child<QCheckBox>(form.get(), "chkPortMonitoring")->setChecked(false);
    click(form.get(), "okButton");
    // The result of a click is written with a capital letter here, while the text after a load or
    // refresh is "остановлен" in lower case. The comparison is case-sensitive, so the two are not
    // interchangeable.
    QCOMPARE(statusText(form.get()), QStringLiteral("Статус: Остановлен"));
    QCOMPARE(readMonitoringTool(monitorPort), QByteArray("refused"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form.get(), "serverState")->text(),
                              QStringLiteral("Остановлен"), 20000);
    QVERIFY(!server->isListening());
    QCOMPARE(storedValue("pollServer.active"), QStringLiteral("0"));
    QCOMPARE(storedValue("pollServer.activePortMonitor"), QStringLiteral("0"));
    // Switching off keeps the last monitoring port for the next start.
    QCOMPARE(storedValue("pollServer.portMonitor"), QString::number(monitorPort));
}

void TestServerSetupForm::portMonitorStatusAfterApply_data()
{
    QTest::addColumn<bool>("wasOn");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<bool>("portTaken");
    // "status" is the text straight after the click, "refreshed" the one after the page has
    // followed the server's changed(). They differ where the click reports an outcome: a failed
    // start first reads "Не удалось запустить" and then "остановлен".
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("refreshed");
    QTest::newRow("switched on, free port") << false << true << false << "Статус: запущен"
                                            << "Статус: запущен";
    QTest::newRow("switched on, port held by another program")
        << false << true << true << "Статус: Не удалось запустить"
        << "Статус: остановлен";
    QTest::newRow("switched off") << true << false << false << "Статус: Остановлен"
                                  << "Статус: остановлен";
}

void TestServerSetupForm::portMonitorStatusAfterApply()
{
    QFETCH(bool, wasOn);
    QFETCH(bool, switchedOn);
    QFETCH(bool, portTaken);
    QFETCH(QString, status);
    QFETCH(QString, refreshed);
    PollServer *server = PollServer::instance();
    QTcpServer holder;
    int port = freeLoopbackPort();
    if (portTaken) {
        // Port 0 lets the system choose a free port. The holder keeps it for the rest of the test,
        // so the monitoring port cannot be opened on the same number.
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        port = holder.serverPort();
    }
    if (wasOn) {
        // Switched on directly at the server before the page loads, so the page has to pick up a
        // port that is already running.
        server->setPortMonitorActive(true);
        QVERIFY(server->applyPortMonitor(port));
    }
    form->loadFromServer();
    QCOMPARE(statusText(form.get()),
             wasOn ? QStringLiteral("Статус: запущен") : QStringLiteral("Статус: остановлен"));
    child<QCheckBox>(form.get(), "chkPortMonitoring")->setChecked(switchedOn);
    child<QSpinBox>(form.get(), "spnPortMonitorPort")->setValue(port);
    click(form.get(), "okButton");
    QCOMPARE(statusText(form.get()), status);
    // The flag records what the user asked for, not whether the port opened: in the row with the
    // held port it is true although the start failed.
    QCOMPARE(server->isPortMonitorActive(), switchedOn);
    server->setMonitoringValue(5);
    // Both sides are conditions, so one line serves all rows. Only the first row expects the reply
    // "5" with its line end; with the port held or switched off the answer has to be something
    // else.
    QCOMPARE(readMonitoringTool(port) == QByteArray("5\x0a\x0d"),
             status == QStringLiteral("Статус: запущен"));
    // The refresh on the server's changed() shows the port's own state again.
    QTRY_COMPARE(statusText(form.get()), refreshed);
    QCOMPARE(child<QCheckBox>(form.get(), "chkPortMonitoring")->isChecked(), switchedOn);
}

void TestServerSetupForm::cancelDropsEditsAndStateFollowsTheServer()
{
    PollServer *server = PollServer::instance();
    form->loadFromServer();
    // Taken from the server rather than written as a constant, because earlier tests may have
    // changed the caption and the port.
    const QString caption = server->getCaption();
    const int port = server->getPort();
    child<QLineEdit>(form.get(), "serverCaptionEdit")->setText(QStringLiteral("не сохранять"));
    // Ensures a real edit: a current port of 1 becomes 2, and any other port becomes 1. Without a
    // difference the check after the cancel would prove nothing.
    child<QSpinBox>(form.get(), "serverPort")->setValue(port == 1 ? 2 : 1);
    click(form.get(), "cancelButton");
    QCOMPARE(child<QLineEdit>(form.get(), "serverCaptionEdit")->text(), caption);
    QCOMPARE(child<QSpinBox>(form.get(), "serverPort")->value(), port);
    QCOMPARE(server->getCaption(), caption);

    // A change made elsewhere reaches the open page through changed().
    const int monitorPort = freeLoopbackPort();
    server->setPortMonitorActive(true);
    QVERIFY(server->applyPortMonitor(monitorPort));
    // The page is not loaded again here, so the box can only change through the server's signal.
    // That takes a turn of the event loop, hence the polling.
    QTRY_COMPARE(child<QCheckBox>(form.get(), "chkPortMonitoring")->isChecked(), true);
    QTRY_COMPARE(child<QSpinBox>(form.get(), "spnPortMonitorPort")->value(), monitorPort);
    QCOMPARE(statusText(form.get()), QStringLiteral("Статус: запущен"));
}

void TestServerSetupForm::editableOnlyWithTheSystemRightOfTheCurrentUser()
{
    QVERIFY(operatorUser->login(QStringLiteral("op1")));
    form->loadFromServer();
    QCOMPARE(access(form.get()), QStringLiteral("read-only"));
    // The values are shown all the same.
    QCOMPARE(child<QLineEdit>(form.get(), "serverCaptionEdit")->text(),
             PollServer::instance()->getCaption());
    QCOMPARE(child<QLabel>(form.get(), "serverIDLabel")->text(), QStringLiteral("4F501734000000"));

    // A click that reaches the page anyway applies nothing.
    const QString caption = storedValue("pollServer.caption");
    // Disabling a widget blocks user input only; setText() still works and leaves an edit that
    // could be applied.
    child<QLineEdit>(form.get(), "serverCaptionEdit")->setText(QStringLiteral("чужое"));
    // Called directly because the button is hidden for this user. The slot has to check the right
    // itself rather than rely on the hidden button.
    form->on_okButton_clicked();
    QCOMPARE(storedValue("pollServer.caption"), caption);
    QCOMPARE(PollServer::instance()->getCaption(), caption);

    // The page follows the current user without a reload.
    loginAdmin();
    // Compared without waiting: the page has to switch during the login call itself.
    QCOMPARE(access(form.get()), QStringLiteral("editable"));
    QVERIFY(operatorUser->login(QStringLiteral("op1")));
    QCOMPARE(access(form.get()), QStringLiteral("read-only"));
}

void TestServerSetupForm::unbindableAddressShowsInTheStateAndEmptyListensEverywhere()
{
    PollServer *server = PollServer::instance();
    form->loadFromServer();
    const int port = freeLoopbackPort();
    auto *host = child<QLineEdit>(form.get(), "serverHostEdit");
    QVERIFY(!host->placeholderText().isEmpty());
    // TEST-NET-1: no interface of this machine has it.
    host->setText(QStringLiteral("192.0.2.1"));
    child<QSpinBox>(form.get(), "serverPort")->setValue(port);
    child<QCheckBox>(form.get(), "serverActive")->setChecked(true);
    // Created before the click and kept to the end, so the count below covers the apply and both
    // ticks.
    JournalSpy journal;
    click(form.get(), "okButton");
    // The address is stored although this machine cannot listen on it; applying does not depend on
    // a successful bind.
    QCOMPARE(storedValue("pollServer.hostAddress"), QStringLiteral("192.0.2.1"));
    // The next ticks try to listen there and fail; the page says why.
    server->onTimer();
    server->onTimer();
    QVERIFY(!server->isListening());
    QTRY_VERIFY(
        child<QLabel>(form.get(), "serverState")->text().contains(QStringLiteral("192.0.2.1")));
    QVERIFY(
        child<QLabel>(form.get(), "serverState")->text().startsWith(QStringLiteral("Остановлен")));
    // One entry for all attempts: the same failure is not journalled again at every tick.
    QCOMPARE(journal.argsOf(QStringLiteral("Сервер не может слушать адрес")).size(), 1);

    // An empty field: every address.
    host->clear();
    click(form.get(), "okButton");
    QCOMPARE(storedValue("pollServer.hostAddress"), QString());
    // Stopping first makes the next tick open the listener anew with the changed address. The
    // active value is still set, so that tick starts the server again.
    server->stopServer();
    server->onTimer();
    QVERIFY(server->isListening());
    QTRY_COMPARE(child<QLabel>(form.get(), "serverState")->text(), QStringLiteral("Запущен"));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port));
    QVERIFY(peer.waitForConnected(3000));
    peer.abort();
    // Puts the server's address back to the one initTestCase() stored.
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
}

namespace {
// Waits up to three seconds; a refused connection returns false sooner. The socket is aborted at
// once, so a probe leaves no lasting client behind.
bool accepts(const QString &host, int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(host), quint16(port));
    const bool connected = socket.waitForConnected(3000);
    socket.abort();
    return connected;
}
} // namespace

void TestServerSetupForm::newAddressAndPortApplyAtOnceAndThePageShowsWhereItListens()
{
    PollServer *server = PollServer::instance();
    const int first = freeLoopbackPort();
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"), QString());
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QString::number(first));
    server->loadParamValueByName(QStringLiteral("pollServer.active"), QStringLiteral("1"));
    // Started directly, so the test has a listening server before the page loads and need not wait
    // for a tick.
    server->startServer();
    QVERIFY(server->isListening());
    form->loadFromServer();
    QCOMPARE(child<QLabel>(form.get(), "serverListenAddress")->text(),
             QStringLiteral("все адреса, порт %1").arg(first));
    // A client connected before the change stays connected.
    QTcpSocket connected;
    connected.connectToHost(QHostAddress::LocalHost, quint16(first));
    QVERIFY(connected.waitForConnected(3000));
    // The client side can be connected before the server has taken the connection from its queue,
    // so the count is polled.
    QTRY_COMPARE(server->getClientCount(), 1);

    const int second = freeLoopbackPort();
    child<QLineEdit>(form.get(), "serverHostEdit")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(form.get(), "serverPort")->setValue(second);
    click(form.get(), "okButton");
    // At once, without a restart: the new address and port only, and the page says so.
    QVERIFY(server->isListening());
    QCOMPARE(server->listeningPort(), second);
    QCOMPARE(child<QLabel>(form.get(), "serverState")->text(), QStringLiteral("Запущен"));
    QCOMPARE(child<QLabel>(form.get(), "serverListenAddress")->text(),
             QStringLiteral("127.0.0.1:%1").arg(second));
    QVERIFY(accepts(QStringLiteral("127.0.0.1"), second));
    QVERIFY(!accepts(QStringLiteral("127.0.0.1"), first));
    QVERIFY(!accepts(QStringLiteral("127.0.0.2"), second));
    // Moving the listener must not touch sockets already accepted: the client from the first port
    // stays connected and is still counted.
    QCOMPARE(connected.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(server->getClientCount(), 1);

    // A change stored by another way (a client, this workstation's own store) applies alike.
    const int third = freeLoopbackPort();
    // Bypasses the page altogether. The listener and the label are polled, unlike after the click,
    // since the change may take effect only later.
    QVERIFY(server->setParamValueByName(QStringLiteral("pollServer.port"), QString::number(third),
                                        nullptr));
    QTRY_COMPARE(server->listeningPort(), third);
    QTRY_COMPARE(child<QLabel>(form.get(), "serverListenAddress")->text(),
                 QStringLiteral("127.0.0.1:%1").arg(third));
    connected.abort();
    // cleanup() stops the server but leaves this value alone, and an active server is started
    // again by its next tick.
    server->loadParamValueByName(QStringLiteral("pollServer.active"), QStringLiteral("0"));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VELTONIMAR_TEST_MAIN(TestServerSetupForm)
#include "tst_serversetupform.moc"
