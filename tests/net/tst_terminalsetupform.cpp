/*
 * Drives the connection form with a real settings file, a loopback TCP server and client signals
 * emitted by hand, then compares its widgets, the stored keys and the state label with expected
 * texts. Settings are written before a form is built, because the form takes its fields from them;
 * init empties the file, so a test that stores nothing meets the defaults. Servers are compared as
 * one-line texts built from the widgets or from the file, with Client as the current server and
 * Client1, Client2 and so on after it. The client singleton, the timings and the exit hook are
 * shared by the whole process, so init and cleanup bring things back to rest between tests.
 */
#include "base/deploymentsecrets.h"
#include "base/programdir.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "events/forms/hintwindow.h"
#include "net/client/pollclient.h"
#include "net/client/terminalsetupform.h"
#include "recorders.h"
#include "setup/proxysetupform.h"
#include "testapplication.h"
#include "testfiles.h"
#include "users/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using Settings = QList<QPair<QString, QVariant>>;

// Finds a widget by type and object name at any depth below the parent. A missing widget ends the
// whole run through qFatal, so callers use the pointer without a null test. QVERIFY would not fit
// here: it leaves the function with a bare return, and this one has to return a value.
template<typename T> T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The number goes in without plural forms, so 1 gives "через 1 секунд...", and the label has to
// match that letter for letter.
QString countdownText(int seconds)
{
    return QStringLiteral("Сервер не отвечает. Повторное подключение через %1 секунд...")
        .arg(seconds);
}

// Replaces the whole settings file by these keys.
void storeSettings(const Settings &keys)
{
    QSettings *s = settingsStore();
    // Groups left by an earlier test or data row would otherwise turn up as extra servers in the
    // next form.
    s->clear();
    for (const auto &key : keys)
        s->setValue(key.first, key.second);
    // Written out at once, because some tests read the bytes of the file right afterwards and
    // later compare them with the bytes after a click.
    syncSettingsStore();
}

// One saved server as the settings file holds it under the group.
Settings serverKeys(const QString &group, const QString &name, const QString &address, int port,
                    const QString &user, const QString &password, bool autorun = false)
{
    // Each server takes exactly six keys. addingAServerAsksBeforeReplacing divides the key count
    // by 6 to get the number of servers, so a key added here has to change that number too. The
    // password goes in scrambled, since it is unscrambled again on reading.
    return {{group + "/nameServer", name},
            {group + "/address", address},
            {group + "/port", port},
            {group + "/defaultUser", user},
            {group + "/pass", scrambleText(password)},
            {group + "/autorun", autorun}};
}

// What the file on disk holds: "Client" and then "Client1", "Client2", ... as the form reads
// them (the first empty address ends the list), each as name/address:port user password.
QStringList storedServers()
{
    QSettings file(settingsStore()->fileName(), QSettings::IniFormat);
    QStringList servers;
    auto describe = [&file](const QString &group) {
        return file.value(group + "/nameServer").toString() + '/'
            + file.value(group + "/address").toString() + ':'
            + file.value(group + "/port").toString() + ' '
            + file.value(group + "/defaultUser").toString() + ' '
            + unscrambleText(file.value(group + "/pass").toString());
    };
    // If there is no Client group the list begins with Client1, so index 0 is the current server
    // only while that group exists.
    if (file.childGroups().contains("Client"))
        servers << describe("Client");
    // A missing number ends the list just like an empty address: with Client1 and Client3 stored,
    // only Client1 is listed. numberedGroups() is the helper that also sees what lies behind such
    // a gap.
    for (int n = 1; !file.value(QString("Client%1/address").arg(n)).toString().isEmpty(); ++n)
        servers << describe(QString("Client%1").arg(n));
    return servers;
}

// Lists the numbered groups that exist in the file, whether or not they have an address, so
// leftovers that storedServers() stops short of still show up.
QStringList numberedGroups()
{
    QSettings file(settingsStore()->fileName(), QSettings::IniFormat);
    QStringList groups;
    for (const QString &group : file.childGroups()) {
        // The pattern covers the whole name: Client2 matches, while Client, ClientProxy and
        // Client7x do not.
        if (QRegularExpression("^Client[0-9]+$").match(group).hasMatch())
            groups << group;
    }
    // This is text order, in which Client10 comes before Client2; expected lists with ten or more
    // groups would have to follow it.
    groups.sort();
    return groups;
}

QStringList comboItems(TerminalSetupForm *form)
{
    auto *combo = child<QComboBox>(form, "cmbFastSelectServerClient");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The fields as name/address:port user password autorun.
QString fields(TerminalSetupForm *form)
{
    // Empty parts keep their separators: a form with no name and no password reads
    // "/localhost:47802 Гость ", with the slash in front and the space at the end. The autorun
    // word is added only when the box is ticked.
    return child<QLineEdit>(form, "edtServerName")->text() + '/'
        + child<QLineEdit>(form, "addressEdit")->text() + ':'
        + QString::number(child<QSpinBox>(form, "portEdit")->value()) + ' '
        + child<QLineEdit>(form, "user")->text() + ' ' + child<QLineEdit>(form, "pass")->text()
        + (child<QCheckBox>(form, "autoRun")->isChecked() ? " autorun" : "");
}

void setFields(TerminalSetupForm *form, const QString &name, const QString &address, int port,
               const QString &user, const QString &password)
{
    // Text set from code is not an edit by the user, and QLineEdit emits textEdited only for the
    // latter. The add button therefore stays disabled after this call, and tests that need it
    // enable it themselves.
    child<QLineEdit>(form, "edtServerName")->setText(name);
    child<QLineEdit>(form, "addressEdit")->setText(address);
    child<QSpinBox>(form, "portEdit")->setValue(port);
    child<QLineEdit>(form, "user")->setText(user);
    child<QLineEdit>(form, "pass")->setText(password);
}

QString stateText(TerminalSetupForm *form)
{
    return child<QLabel>(form, "stateLabel")->text();
}

bool stateShown(TerminalSetupForm *form)
{
    // isHidden() goes by the label's own flag. isVisible() would also be false while the form
    // around it is not shown, and some tests read the label on such a form.
    return !child<QLabel>(form, "stateLabel")->isHidden();
}

// Three saved servers besides the current one, in the file as the form keeps them.
Settings fourServers()
{
    // Only Client1 has autorun and only Client2 has a port other than 47802, so entries that get
    // mixed up differ in more than their names.
    return serverKeys("Client", "Цех", "10.0.0.1", 47802, "Гость", "")
        + serverKeys("Client1", "Склад", "10.0.0.2", 47802, "Оператор", "склад-1", true)
        + serverKeys("Client2", "Котельная", "10.0.0.3", 5000, "Мастер", "котёл")
        + serverKeys("Client3", "Теплица", "10.0.0.4", 47802, "Агроном", "рассада");
}

} // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after every data row; a
// slot ending in _data fills the table for the slot of the same name, so the two must be renamed
// together. As the class with Q_OBJECT stands in a .cpp file, the .moc include at the end has to
// stay.
class TestTerminalSetupForm : public QObject
{
    Q_OBJECT

public:
    // Static, because by Qt Test's convention it runs before the application and the test object
    // exist. That way the settings name is chosen before anything opens the settings.
    static void initMain();

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void formStartsFromTheSettings_data();
    void formStartsFromTheSettings();
    void autorunConnectsAfterTheDelay_data();
    void autorunConnectsAfterTheDelay();
    void lostConnectionCountsDownToANewAttempt();
    void countdownRunsByItselfUntilStopped_data();
    void countdownRunsByItselfUntilStopped();
    void errorIsShownAndClientSignalsMeanwhileAreIgnored();
    void formFollowsLoadLogoutAndSecondStart();
    void addingAServerAsksBeforeReplacing_data();
    void addingAServerAsksBeforeReplacing();
    void deletingRenumbersTheSavedServers_data();
    void deletingRenumbersTheSavedServers();
    void savingStoresTheFieldsUnderClientAndTheOthersNumbered_data();
    void savingStoresTheFieldsUnderClientAndTheOthersNumbered();
    void passwordsAreStoredScrambledInAnOwnerOnlyFile();
    void closingTheFormEndsTheProgram_data();
    void closingTheFormEndsTheProgram();

private:
    // Points the current server of the settings at the test's own loopback server.
    Settings loopbackServer(bool autorun = false) const;

    // Holds the program directory for the whole run; the directory is removed when the test object
    // is destroyed.
    std::unique_ptr<QTemporaryDir> dir;
    // Made anew in init for each test, on a port the system picks, so loopbackServer() has to be
    // asked after init.
    std::unique_ptr<QTcpServer> server;
    // Connections accepted so far; its size is the number of attempts that reached the server. The
    // sockets are children of the server and are deleted with it, so after cleanup these pointers
    // must not be followed.
    QList<QTcpSocket *> peers;
    std::unique_ptr<MessageBoxRecorder> boxes;
    // Exit codes passed to the hook since the last init.
    QList<int> exits;
};

void TestTerminalSetupForm::initMain()
{
    useTestSettingsName(QStringLiteral("tst_terminalsetupform"));
}

void TestTerminalSetupForm::initTestCase()
{
    // The scrambler's seed comes from the installation; fresh values keep the test away
    // from any installation file.
    QVERIFY(DeploymentSecrets::setValues(DeploymentSecrets::generateValues()));
    // The environment variable replaces the system's temporary directory when it is set.
    const QString base = qEnvironmentVariable("VELTONIMAR_TEST_TMP", QDir::tempPath());
    // QTemporaryDir creates just the last directory of its path, so the base has to exist first.
    QDir().mkpath(base);
    dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/termform-XXXXXX"));
    QVERIFY(dir->isValid());
    // Set before the first form is built, so that what depends on the program directory finds the
    // temporary one.
    programDirPath() = dir->path();
    setDebugLogDbNameOverride(QStringLiteral("termform"));
    // The hook captures this, so it must be taken out before the test object goes, which
    // cleanupTestCase does. It records the code where the form would otherwise end the test
    // program itself.
    TerminalSetupForm::setExitHook([this](int code) { exits.append(code); });
}

void TestTerminalSetupForm::init()
{
    storeSettings({});
    // Nothing fires by itself unless a test asks for it.
    TerminalSetupForm::setTimings(3600 * 1000, 3600 * 1000);
    exits.clear();
    boxes = std::make_unique<MessageBoxRecorder>();
    // Nobody current: the proxy widget would be read-only by the rights alone.
    User::logout();

    // Emptied before the new server starts, so that the count begins at zero and the pointers to
    // the previous server's deleted sockets are gone.
    peers.clear();
    server = std::make_unique<QTcpServer>();
    QVERIFY(server->listen(QHostAddress::LocalHost));
    // A server that takes connections and never answers.
    connect(server.get(), &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied until it
        // returns null.
        while (QTcpSocket *peer = server->nextPendingConnection())
            peers.append(peer);
    });
}

void TestTerminalSetupForm::cleanup()
{
    // The client outlives every form: the end of its connection leaves it idle for the
    // next test.
    server.reset();
    QTRY_COMPARE(PollClient::instance()->socket()->state(), QAbstractSocket::UnconnectedState);
    // Lets events that the disconnection queued run now, before the next test builds a form that
    // could receive them.
    QCoreApplication::processEvents();
    boxes.reset();
}

void TestTerminalSetupForm::cleanupTestCase()
{
    TerminalSetupForm::setExitHook(nullptr);
    // Closed here, while the temporary directory still exists.
    closeDebugLogs();
}

Settings TestTerminalSetupForm::loopbackServer(bool autorun) const
{
    return serverKeys("Client", "Тест", "127.0.0.1", server->serverPort(), "Гость", "", autorun);
}

void TestTerminalSetupForm::formStartsFromTheSettings_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("items");
    // The fields after choosing the last item of the list.
    QTest::addColumn<QString>("lastChosen");

    // With an empty file the form still has one entry, the default server with port 47802, so the
    // list is not empty and its last item is also its first.
    QTest::newRow("nothing stored: the defaults")
        << Settings() << "/localhost:47802 Гость " << QStringList {"/localhost"}
        << "/localhost:47802 Гость ";
    QTest::newRow("current server and three saved ones")
        << fourServers() << "Цех/10.0.0.1:47802 Гость "
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Котельная/10.0.0.3", "Теплица/10.0.0.4"}
        << "Теплица/10.0.0.4:47802 Агроном рассада";
    QTest::newRow("autorun and a saved server with autorun")
        << serverKeys("Client", "", "srv", 1, "Кто", "п", true)
            + serverKeys("Client1", "Склад", "10.0.0.2", 2, "Оператор", "склад-1", true)
        << "/srv:1 Кто п autorun" << QStringList {"/srv", "Склад/10.0.0.2"}
        << "Склад/10.0.0.2:2 Оператор склад-1 autorun";
    // Client2 has a full address but is not listed, because reading stops at Client1. The last
    // item is therefore the current server again.
    QTest::newRow("an empty first address ends the list")
        << serverKeys("Client", "Цех", "10.0.0.1", 47802, "Гость", "")
            + serverKeys("Client1", "Пусто", "", 1, "", "")
            + serverKeys("Client2", "Склад", "10.0.0.2", 47802, "Оператор", "склад-1")
        << "Цех/10.0.0.1:47802 Гость " << QStringList {"Цех/10.0.0.1"}
        << "Цех/10.0.0.1:47802 Гость ";
}

void TestTerminalSetupForm::formStartsFromTheSettings()
{
    QFETCH(Settings, settings);
    QFETCH(QString, shown);
    QFETCH(QStringList, items);
    QFETCH(QString, lastChosen);
    // An autorun stored here must not start an attempt while the test looks.
    storeSettings(settings);

    TerminalSetupForm form;
    // The form is not shown here: the checks up to the keyboard part concern what the constructor
    // has set up.
    QCOMPARE(form.windowTitle(), QStringLiteral("Подключение к серверу"));
    QCOMPARE(fields(&form), shown);
    QCOMPARE(comboItems(&form), items);
    // The current server counts as an entry of its own, so four stored groups give four saved
    // servers.
    QCOMPARE(form.savedServers().size(), items.size());
    QVERIFY(!stateShown(&form));
    QVERIFY(!child<QPushButton>(&form, "btnAddServerSettings")->isEnabled());
    QVERIFY(!child<QPushButton>(&form, "stopButton")->isEnabled());
    QVERIFY(child<QPushButton>(&form, "connectButton")->isEnabled());
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Idle);
    QCOMPARE(form.countdownSeconds(), 20);

    auto *proxy = child<ProxySetupForm>(&form, "proxy");
    QCOMPARE(proxy->settingsGroup(), QStringLiteral("ClientProxy"));
    QVERIFY(proxy->isEditable());
    // The form's own save button stores the proxy group as well, as
    // savingStoresTheFieldsUnderClientAndTheOthersNumbered checks.
    QVERIFY(child<QPushButton>(proxy, "saveButton")->isHidden());

    auto *combo = child<QComboBox>(&form, "cmbFastSelectServerClient");
    // A key press counts as the user's choice and makes the combo box emit activated, which
    // setCurrentIndex would not do. With a single item the index does not change, so such rows
    // expect the same fields as at the start.
    QTest::keyClick(combo, Qt::Key_End);
    QCOMPARE(combo->currentIndex(), items.size() - 1);
    QCOMPARE(fields(&form), lastChosen);
    if (items.size() > 1) {
        QTest::keyClick(combo, Qt::Key_Home);
        QCOMPARE(fields(&form), shown);
    }

    // Editing a server field offers to add it.
    QTest::keyClick(child<QLineEdit>(&form, "addressEdit"), Qt::Key_Enter);
    QVERIFY(child<QPushButton>(&form, "btnAddServerSettings")->isEnabled());
}

void TestTerminalSetupForm::autorunConnectsAfterTheDelay_data()
{
    QTest::addColumn<bool>("autorun");
    QTest::newRow("autorun ticked") << true;
    QTest::newRow("autorun not ticked") << false;
}

void TestTerminalSetupForm::autorunConnectsAfterTheDelay()
{
    QFETCH(bool, autorun);
    // Only the autorun delay is shortened, to 100 ms; the countdown step stays at an hour, so a
    // connection can come from autorun alone.
    TerminalSetupForm::setTimings(3600 * 1000, 100);
    storeSettings(loopbackServer(autorun));

    TerminalSetupForm form;
    form.show();
    QVERIFY(!stateShown(&form));
    QCOMPARE(peers.size(), 0);
    if (autorun) {
        QTRY_COMPARE(peers.size(), 1);
        // The server accepts but sends nothing, so the form stays at this text instead of moving
        // on to the loaded state.
        QTRY_COMPARE(stateText(&form), QStringLiteral("Загрузка настроек"));
        QVERIFY(child<QPushButton>(&form, "stopButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&form, "connectButton")->isEnabled());
    } else {
        // Five times the autorun delay, so an attempt that should not happen has had time to show
        // up.
        QTest::qWait(500);
        QCOMPARE(peers.size(), 0);
        QVERIFY(!stateShown(&form));
    }
}

void TestTerminalSetupForm::lostConnectionCountsDownToANewAttempt()
{
    storeSettings(loopbackServer());
    // The label as it stands when the client starts an attempt.
    QStringList attemptLabels;
    TerminalSetupForm form;
    QSignalSpy hides(&form, &TerminalSetupForm::hideMainWindow);
    VeltoEvent alarm(VeltoEvent::TypeError, "канал 3: авария", true, QString(), false);
    HintWindow::instance()->addMessage("канал 3: авария", Qt::red, QPixmap(), 1, &alarm);
    QTRY_COMPARE(HintWindow::instance()->activeRows().size(), 1);

    connect(PollClient::instance()->socket(), &QAbstractSocket::stateChanged, &form,
            [&](QAbstractSocket::SocketState state) {
                // A socket may pass through one or both of these states on its way to a
                // connection, so the list can hold more than one label for one attempt; the test
                // looks at the first.
                if (state == QAbstractSocket::HostLookupState
                    || state == QAbstractSocket::ConnectingState)
                    attemptLabels << stateText(&form);
            });

    QVERIFY(!form.isVisible());
    // No connection was ever made; the signal alone has to bring up the form, hide the main
    // window, clear the hint rows and start the countdown.
    emit PollClient::instance()->disconnected();
    QTRY_COMPARE(stateText(&form), countdownText(20));
    QVERIFY(form.isVisible());
    QVERIFY(stateShown(&form));
    QCOMPARE(hides.size(), 1);
    QTRY_VERIFY(HintWindow::instance()->activeRows().isEmpty());
    QVERIFY(child<QPushButton>(&form, "stopButton")->isEnabled());
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Idle);

    // The step timer is set to an hour, so these direct calls are the only steps. Nineteen of them
    // take the label from 20 down to 1, and no attempt may start on the way.
    for (int left = 19; left >= 1; --left) {
        form.sig_timer_connect();
        QCOMPARE(stateText(&form), countdownText(left));
    }
    QVERIFY(attemptLabels.isEmpty());
    QCOMPARE(peers.size(), 0);

    // The twentieth step starts the attempt instead of showing 0, and the counter returns to 20
    // for the next loss.
    form.sig_timer_connect();
    // Compared without waiting, so the attempt has to start inside the step itself and the label
    // has to be set before the socket moves. value(0) gives an empty text rather than an assertion
    // if nothing was recorded.
    QCOMPARE(attemptLabels.value(0), QStringLiteral("Подключение"));
    QCOMPARE(form.countdownSeconds(), 20);
    QTRY_COMPARE(peers.size(), 1);
    QTRY_COMPARE(stateText(&form), QStringLiteral("Загрузка настроек"));
}

void TestTerminalSetupForm::countdownRunsByItselfUntilStopped_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("left running") << false;
    QTest::newRow("stopped") << true;
}

void TestTerminalSetupForm::countdownRunsByItselfUntilStopped()
{
    QFETCH(bool, stop);
    // Twenty steps of 50 ms make about one second, well within the default waiting time of
    // QTRY_COMPARE.
    TerminalSetupForm::setTimings(50, 3600 * 1000);
    storeSettings(loopbackServer());
    TerminalSetupForm form;

    emit PollClient::instance()->disconnected();
    // The stop button becomes enabled when the countdown starts, so the click below cannot come
    // too early.
    QTRY_VERIFY(child<QPushButton>(&form, "stopButton")->isEnabled());
    if (!stop) {
        QTRY_COMPARE(peers.size(), 1);
        QTRY_COMPARE(stateText(&form), QStringLiteral("Загрузка настроек"));
        return;
    }
    QTest::mouseClick(child<QPushButton>(&form, "stopButton"), Qt::LeftButton);
    QVERIFY(!stateShown(&form));
    QVERIFY(!child<QPushButton>(&form, "stopButton")->isEnabled());
    QVERIFY(child<QPushButton>(&form, "connectButton")->isEnabled());
    // Longer than the whole countdown would take.
    QTest::qWait(2000);
    QCOMPARE(peers.size(), 0);
    QVERIFY(!stateShown(&form));
}

void TestTerminalSetupForm::errorIsShownAndClientSignalsMeanwhileAreIgnored()
{
    const QString message
        = QStringLiteral("Не совпадают версии протокола. Обновите клиент или сервер");
    TerminalSetupForm form;
    QSignalSpy hides(&form, &TerminalSetupForm::hideMainWindow);

    // Delivered while the form processes events inside its reaction to the error.
    emit PollClient::instance()->error(message);
    emit PollClient::instance()->disconnected();
    emit PollClient::instance()->connected();
    QTRY_COMPARE(hides.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(hides.size(), 1);
    QCOMPARE(stateText(&form), message);
    QVERIFY(form.isVisible());
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Idle);
    // Still the full 20: the error has started a countdown, but none of its steps has run.
    QCOMPARE(form.countdownSeconds(), 20);
    QVERIFY(debugLogText("Client").contains(" - Connect error " + message + ' '));

    // The countdown goes on and its next step replaces the message.
    form.sig_timer_connect();
    QCOMPARE(stateText(&form), countdownText(19));

    // Once the error is shown the form follows the client again.
    emit PollClient::instance()->connected();
    QTRY_COMPARE(stateText(&form), QStringLiteral("Загрузка настроек"));
}

void TestTerminalSetupForm::formFollowsLoadLogoutAndSecondStart()
{
    storeSettings(serverKeys("Client", "Цех", "10.0.0.1", 47802, "Оператор", "секрет"));
    TerminalSetupForm form;
    form.show();
    QSignalSpy shows(&form, &TerminalSetupForm::showMainWindow);
    QSignalSpy hides(&form, &TerminalSetupForm::hideMainWindow);

    // Connected and Loaded are separate states: the first only shows the loading text, and the
    // main window comes up with the second.
    emit PollClient::instance()->connected();
    QTRY_COMPARE(stateText(&form), QStringLiteral("Загрузка настроек"));
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Connected);

    emit PollClient::instance()->loadSetupsComplete();
    QTRY_COMPARE(shows.size(), 1);
    QVERIFY(!form.isVisible());
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Loaded);
    QVERIFY(debugLogText("Client").contains(" - Load onSetupsLoaded()\r\n"));

    // A second start while loaded brings the main window up, not the form.
    form.onSingleRun();
    // Compared without waiting, because the slot is called directly and emits before it returns.
    QCOMPARE(shows.size(), 2);
    QVERIFY(!form.isVisible());

    // The client's logout: back to the form without the password, and no new attempt.
    emit PollClient::instance()->logout();
    QTRY_COMPARE(hides.size(), 1);
    QVERIFY(form.isVisible());
    QCOMPARE(stateText(&form), QStringLiteral("Вышли из системы ..."));
    // The settings held a password, so the empty field shows that the logout cleared it. The
    // disabled stop button shows that no countdown is running, unlike after a lost connection.
    QCOMPARE(child<QLineEdit>(&form, "pass")->text(), QString());
    QVERIFY(!child<QPushButton>(&form, "stopButton")->isEnabled());
    QVERIFY(child<QPushButton>(&form, "connectButton")->isEnabled());
    QCOMPARE(form.connectionState(), TerminalSetupForm::ConnectionState::Idle);

    // A second start while not loaded shows the form.
    form.hide();
    form.onSingleRun();
    QVERIFY(form.isVisible());
    QCOMPARE(shows.size(), 2);
}

void TestTerminalSetupForm::addingAServerAsksBeforeReplacing_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");
    // Empty: the file is left as it was.
    QTest::addColumn<QStringList>("stored");

    const Settings two = serverKeys("Client", "Цех", "10.0.0.1", 47802, "Гость", "")
        + serverKeys("Client1", "Склад", "10.0.0.2", 47802, "Оператор", "склад-1");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;

    // The list and the file differ in order. In the list the new server goes to the end, at index
    // 2; in the file it becomes Client, and the former entries 0 and 1 follow as Client1 and
    // Client2.
    QTest::newRow("a new address is appended without a question")
        << two << "10.0.0.9" << 47802 << QList<int>() << 0
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Новый/10.0.0.9"} << 2
        << QStringList {"Новый/10.0.0.9:47802 Мастер пароль-9", "Цех/10.0.0.1:47802 Гость ",
                        "Склад/10.0.0.2:47802 Оператор склад-1"};
    QTest::newRow("the same address on another port is a new server")
        << two << "10.0.0.2" << 47803 << QList<int>() << 0
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Новый/10.0.0.2"} << 2
        << QStringList {"Новый/10.0.0.2:47803 Мастер пароль-9", "Цех/10.0.0.1:47802 Гость ",
                        "Склад/10.0.0.2:47802 Оператор склад-1"};
    QTest::newRow("a known address answered No changes nothing")
        << two << "10.0.0.2" << 47802 << QList<int> {no} << 1
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2"} << 0 << QStringList();
    // The replaced entry keeps its place in the list, index 1, but moves to Client in the file,
    // with Цех behind it as Client1.
    QTest::newRow("a known address answered Yes is replaced")
        << two << "10.0.0.2" << 47802 << QList<int> {yes} << 1
        << QStringList {"Цех/10.0.0.1", "Новый/10.0.0.2"} << 1
        << QStringList {"Новый/10.0.0.2:47802 Мастер пароль-9", "Цех/10.0.0.1:47802 Гость "};
    const Settings twice = two + serverKeys("Client2", "Склад-2", "10.0.0.2", 47802, "", "");
    // Each match brings its own question. After two times Yes only the second match, Склад-2,
    // gives way, and Склад stays with the same address.
    QTest::newRow("two matches answered Yes, Yes: the last is replaced")
        << twice << "10.0.0.2" << 47802 << QList<int> {yes, yes} << 2
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Новый/10.0.0.2"} << 2
        << QStringList {"Новый/10.0.0.2:47802 Мастер пароль-9", "Цех/10.0.0.1:47802 Гость ",
                        "Склад/10.0.0.2:47802 Оператор склад-1"};
    // One No is enough to leave both the list and the file alone, even after a Yes.
    QTest::newRow("two matches answered Yes, No: nothing changes")
        << twice << "10.0.0.2" << 47802 << QList<int> {yes, no} << 2
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Склад-2/10.0.0.2"} << 0 << QStringList();
}

void TestTerminalSetupForm::addingAServerAsksBeforeReplacing()
{
    QFETCH(Settings, settings);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    QFETCH(QStringList, stored);
    storeSettings(settings);
    // The raw bytes, so that even a rewrite with the same servers in another form would be
    // noticed.
    const QByteArray before = readFile(settingsStore()->fileName());

    TerminalSetupForm form;
    // One answer for each expected question, in the order the questions come.
    for (int answer : answers)
        boxes->answers << QMessageBox::StandardButton(answer);
    setFields(&form, "Новый", address, port, "Мастер", "пароль-9");
    QTest::mouseClick(child<QPushButton>(&form, "btnAddServerSettings"), Qt::LeftButton);
    // Disabled until a server field is edited: a click does nothing.
    QVERIFY(boxes->boxes.isEmpty());
    // Six keys make one server: 12 keys are two entries, 18 are three.
    QCOMPARE(comboItems(&form).size(), settings.size() / 6);
    child<QPushButton>(&form, "btnAddServerSettings")->setEnabled(true);
    QTest::mouseClick(child<QPushButton>(&form, "btnAddServerSettings"), Qt::LeftButton);

    QCOMPARE(boxes->boxes.size(), questions);
    for (const MessageBoxRecorder::Box &box : qAsConst(boxes->boxes)) {
        QCOMPARE(box.kind, QStringLiteral("warning"));
        QCOMPARE(box.title, QStringLiteral("Добавление соединения"));
        QCOMPARE(box.text, QStringLiteral("Такой адрес уже есть в списке. Заменить?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.defaultButton, QMessageBox::No);
    }
    QCOMPARE(comboItems(&form), items);
    QCOMPARE(child<QComboBox>(&form, "cmbFastSelectServerClient")->currentIndex(), current);
    // An empty list can stand for "unchanged" because the rows that do store something expect at
    // least one server.
    if (stored.isEmpty())
        QCOMPARE(readFile(settingsStore()->fileName()), before);
    else
        QCOMPARE(storedServers(), stored);
}

void TestTerminalSetupForm::deletingRenumbersTheSavedServers_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("shown");
    // Empty: the file is left as it was.
    QTest::addColumn<QStringList>("stored");

    // Теплица moves up from Client3 to Client2 and closes the gap left by Котельная.
    QTest::newRow("a middle server answered Yes")
        << 2 << int(QMessageBox::Yes)
        << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2", "Теплица/10.0.0.4"}
        << "Цех/10.0.0.1:47802 Гость "
        << QStringList {"Цех/10.0.0.1:47802 Гость ", "Склад/10.0.0.2:47802 Оператор склад-1",
                        "Теплица/10.0.0.4:47802 Агроном рассада"};
    // Склад moves from Client1 to Client and the other two move up by one. Its autorun shows in
    // the fields but not in the stored text, which leaves that flag out.
    QTest::newRow("the current server answered Yes: the next one takes the fields")
        << 0 << int(QMessageBox::Yes)
        << QStringList {"Склад/10.0.0.2", "Котельная/10.0.0.3", "Теплица/10.0.0.4"}
        << "Склад/10.0.0.2:47802 Оператор склад-1 autorun"
        << QStringList {"Склад/10.0.0.2:47802 Оператор склад-1",
                        "Котельная/10.0.0.3:5000 Мастер котёл",
                        "Теплица/10.0.0.4:47802 Агроном рассада"};
    QTest::newRow("answered No") << 2 << int(QMessageBox::No)
                                 << QStringList {"Цех/10.0.0.1", "Склад/10.0.0.2",
                                                 "Котельная/10.0.0.3", "Теплица/10.0.0.4"}
                                 << "Цех/10.0.0.1:47802 Гость " << QStringList();
}

void TestTerminalSetupForm::deletingRenumbersTheSavedServers()
{
    QFETCH(int, index);
    QFETCH(int, answer);
    QFETCH(QStringList, items);
    QFETCH(QString, shown);
    QFETCH(QStringList, stored);
    storeSettings(fourServers());
    const QByteArray before = readFile(settingsStore()->fileName());

    TerminalSetupForm form;
    auto *combo = child<QComboBox>(&form, "cmbFastSelectServerClient");
    // Moves the list without emitting activated, so the fields go on showing entry 0. That is why
    // answering No still expects Цех in the fields.
    combo->setCurrentIndex(index);
    const QString deleted = combo->currentText();
    boxes->answer = QMessageBox::StandardButton(answer);
    QTest::mouseClick(child<QPushButton>(&form, "btnDeleteCurrentServerConnect"), Qt::LeftButton);

    QCOMPARE(boxes->boxes.size(), 1);
    QCOMPARE(boxes->boxes[0].kind, QStringLiteral("warning"));
    QCOMPARE(boxes->boxes[0].title, QStringLiteral("Удаление соединения"));
    QCOMPARE(boxes->boxes[0].text,
             QStringLiteral("Вы действительно хотите удалить соединение ") + deleted);
    QCOMPARE(boxes->boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes->boxes[0].defaultButton, QMessageBox::No);
    QCOMPARE(comboItems(&form), items);
    QCOMPARE(fields(&form), shown);
    if (stored.isEmpty()) {
        QCOMPARE(readFile(settingsStore()->fileName()), before);
        return;
    }
    QCOMPARE(storedServers(), stored);
    // Renumbered without gaps, and nothing of the deleted server is left.
    QCOMPARE(numberedGroups(), (QStringList {"Client1", "Client2"}));
    const QString address = deleted.section('/', 1);
    QVERIFY(!QString::fromUtf8(readFile(settingsStore()->fileName())).contains(address));
}

void TestTerminalSetupForm::savingStoresTheFieldsUnderClientAndTheOthersNumbered_data()
{
    QTest::addColumn<Settings>("settings");
    // -1: the fields as loaded.
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QStringList>("stored");

    const Settings two = serverKeys("Client", "Цех", "10.0.0.1", 47802, "Гость", "")
        + serverKeys("Client1", "Склад", "10.0.0.2", 47802, "Оператор", "склад-1");
    QTest::newRow("entry 0 unchanged is stored only under Client")
        << two << -1
        << QStringList {"Цех/10.0.0.1:47802 Гость ", "Склад/10.0.0.2:47802 Оператор склад-1"};
    // Склад moves to Client and must not stay among the numbered ones as well, so Client1 now
    // holds Цех and there is no Client2.
    QTest::newRow("another server chosen: it under Client, the former current numbered")
        << two << 1
        << QStringList {"Склад/10.0.0.2:47802 Оператор склад-1", "Цех/10.0.0.1:47802 Гость "};
    // Stored numbered, the empty address would end the list and lose the servers behind it.
    QTest::newRow("a current server without address is not stored numbered")
        << serverKeys("Client", "Без адреса", "", 47802, "Гость", "")
            + serverKeys("Client1", "Склад", "10.0.0.2", 47802, "Оператор", "склад-1")
            + serverKeys("Client2", "Котельная", "10.0.0.3", 5000, "Мастер", "котёл")
        << 1
        << QStringList {"Склад/10.0.0.2:47802 Оператор склад-1",
                        "Котельная/10.0.0.3:5000 Мастер котёл"};
}

void TestTerminalSetupForm::savingStoresTheFieldsUnderClientAndTheOthersNumbered()
{
    QFETCH(Settings, settings);
    QFETCH(int, chosen);
    QFETCH(QStringList, stored);
    // Keys outside the server groups: saving has to remove and rewrite the numbered groups without
    // touching names that merely begin alike, such as Client7x.
    storeSettings(settings
                  + Settings {{"ClientProxy/host", "proxy.local"},
                              {"ClientProxy/type", "Socks5"},
                              {"Client7x/keep", "да"},
                              {"Other/key", 5}});

    TerminalSetupForm form;
    auto *combo = child<QComboBox>(&form, "cmbFastSelectServerClient");
    if (chosen >= 0) {
        // setCurrentIndex does not emit activated, the signal of a choice made by the user, so it
        // is sent separately to make the form load the chosen server into its fields.
        combo->setCurrentIndex(chosen);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, chosen));
    }
    QTest::mouseClick(child<QPushButton>(&form, "btnSaveTerminalSettings"), Qt::LeftButton);

    QCOMPARE(storedServers(), stored);
    // One of the stored servers is under Client; a higher count would mean that an old numbered
    // group was left behind.
    QCOMPARE(numberedGroups().size(), stored.size() - 1);
    QSettings file(settingsStore()->fileName(), QSettings::IniFormat);
    // The proxy widget saved its own group; groups that only look like the client's stay.
    QCOMPARE(file.value("ClientProxy/host").toString(), QStringLiteral("proxy.local"));
    QCOMPARE(file.value("ClientProxy/type").toString(), QStringLiteral("Socks5"));
    QCOMPARE(file.value("Client7x/keep").toString(), QStringLiteral("да"));
    QCOMPARE(file.value("Other/key").toInt(), 5);

    // What was stored is what a new form shows.
    TerminalSetupForm again;
    QCOMPARE(comboItems(&again).size(), stored.size());
}

void TestTerminalSetupForm::passwordsAreStoredScrambledInAnOwnerOnlyFile()
{
    storeSettings(serverKeys("Client", "Цех", "10.0.0.1", 47802, "Гость", ""));
    TerminalSetupForm form;
    setFields(&form, "Склад", "10.0.0.2", 47802, "Оператор", "Тайное слово 1");
    child<QPushButton>(&form, "btnAddServerSettings")->setEnabled(true);
    QTest::mouseClick(child<QPushButton>(&form, "btnAddServerSettings"), Qt::LeftButton);
    setFields(&form, "Котельная", "10.0.0.3", 47802, "Мастер", "Тайное слово 2");
    // The button is still enabled from the first addition. Each addition puts the new server under
    // Client, so the file now holds Котельная, then Цех as Client1 and Склад as Client2.
    QTest::mouseClick(child<QPushButton>(&form, "btnAddServerSettings"), Qt::LeftButton);

    const QString text = QString::fromUtf8(readFile(settingsStore()->fileName()));
    QSettings file(settingsStore()->fileName(), QSettings::IniFormat);
    // Comparing with a fresh scrambleText() works because the same text gives the same result
    // while the values set in initTestCase stay in place.
    QCOMPARE(file.value("Client/pass").toString(), scrambleText("Тайное слово 2"));
    QCOMPARE(file.value("Client2/pass").toString(), scrambleText("Тайное слово 1"));
    QVERIFY(!text.contains("Тайное", Qt::CaseInsensitive));
    // The word is looked for as UTF-8 text and also percent-encoded.
    QVERIFY(!text.contains(QUrl::toPercentEncoding("Тайное")));
    QVERIFY(!debugLogText("Client").contains("Тайное"));
    const QFile::Permissions others
        = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The mask leaves out the owner's bits and the execute bits; reading and writing by group and
    // others must both be off.
    QCOMPARE(QFile(settingsStore()->fileName()).permissions() & others, QFile::Permissions());

    // Read back in plain text.
    TerminalSetupForm again;
    QCOMPARE(fields(&again), QStringLiteral("Котельная/10.0.0.3:47802 Мастер Тайное слово 2"));
    // Saved servers start with the current one, so index 2 is the Client2 group, the server added
    // first.
    QCOMPARE(again.savedServers().value(2).password, QStringLiteral("Тайное слово 1"));
}

void TestTerminalSetupForm::closingTheFormEndsTheProgram_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("closed") << false;
    QTest::newRow("escape pressed") << true;
}

void TestTerminalSetupForm::closingTheFormEndsTheProgram()
{
    QFETCH(bool, escape);
    TerminalSetupForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Escape and closing the window must end in the same way: exit code 0, reported exactly once.
    // init empties the list between the two rows, so the code of the first cannot satisfy the
    // second.
    if (escape)
        QTest::keyClick(&form, Qt::Key_Escape);
    else
        form.close();
    QCOMPARE(exits, QList<int> {0});
    QVERIFY(!form.isVisible());
}

VELTONIMAR_TEST_MAIN(TestTerminalSetupForm)

#include "tst_terminalsetupform.moc"
