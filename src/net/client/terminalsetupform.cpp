/*
 * Drives the dialog that links a client workstation to its server: it fills its fields and server
 * list from the settings, starts attempts through PollClient and answers the client's queued
 * signals. The state member records how far an attempt has come, and reactions that find it at
 * ShowingError give up early. A lost connection or an error brings the form back, asks for the
 * main window to be hidden and runs a countdown that ends in a new attempt; a logout waits for the
 * operator instead. The saved servers live in a list whose positions match those of the combo box,
 * and saving rewrites them as numbered settings groups.
 */
#include "net/client/terminalsetupform.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "channels/cacheprocessor.h"
#include "events/forms/hintwindow.h"
#include "net/client/pollclient.h"
#include "ui_terminalsetupform.h"
#include "users/user.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

namespace {

// Counted in timer ticks, so it means seconds only while a tick lasts 1000 ms.
const int reconnectSeconds = 20;
const int defaultPort = 47802;

// Both values are shared by all forms. The autorun delay is read once, in the constructor; the
// tick is read again at each start of the countdown.
int g_countdownTickMs = 1000;
int g_autorunDelayMs = 2000;

// A static inside the function is built at its first use, so the hook can be set at any moment of
// start-up. The reference lets the caller assign to it.
std::function<void(int)> &exitHook()
{
    static std::function<void(int)> hook;
    return hook;
}

QString clientLogName()
{
    return QStringLiteral("Client");
}

QString countdownText(int seconds)
{
    return QStringLiteral("Сервер не отвечает. Повторное подключение через %1 секунд...")
        .arg(seconds);
}

// The slash separates group and key in QSettings: 2 and "port" give "Client2/port".
QString numberedKey(int n, const char *key)
{
    return QStringLiteral("Client%1/").arg(n) + QLatin1String(key);
}

// The plain password of a stored scrambled one; nothing stored gives nothing.
QString storedPassword(const QString &scrambled)
{
    return scrambled.isEmpty() ? QString() : unscrambleText(scrambled);
}

// Combining the two flags yields an integer, so it is converted back to the type connect expects.
// The unique flag refuses a second identical connection, which would otherwise run a reaction
// twice.
const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);

} // namespace

// The settings are loaded before the autorun box is tested, because loadSettings is what sets that
// box. The client's signals are connected before any attempt can start.
TerminalSetupForm::TerminalSetupForm(QWidget *parent)
    : QDialog(parent), ui(new Ui::TerminalSetupForm)
{
    ui->setupUi(this);
    ui->stateLabel->hide();

    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(g_countdownTickMs);
    connect(countdownTimer, &QTimer::timeout, this, &TerminalSetupForm::sig_timer_connect);

    loadSettings();

    ui->proxy->setSettingsGroup(QStringLiteral("ClientProxy"), false);
    keepProxyEditable();

    // Queued: each reaction runs once the client has finished its own handling.
    PollClient *client = PollClient::instance();
    connect(client, &PollClient::loadSetupsComplete, this, &TerminalSetupForm::onSetupsLoaded,
            queuedUnique);
    connect(client, &PollClient::connected, this, &TerminalSetupForm::onConnected, queuedUnique);
    connect(client, &PollClient::disconnected, this, &TerminalSetupForm::onDisconnected,
            queuedUnique);
    connect(client, &PollClient::error, this, &TerminalSetupForm::onError, queuedUnique);
    connect(client, &PollClient::logout, this, &TerminalSetupForm::onDisconnectedAndWait,
            queuedUnique);

    // Stays off until editing of the address, server name or port ends. Filling the fields from
    // code emits no editingFinished, so loading does not switch it on.
    ui->btnAddServerSettings->setEnabled(false);

    // The form is the context object of the shot, so nothing fires if the form is destroyed within
    // the delay.
    if (ui->autoRun->isChecked())
        QTimer::singleShot(g_autorunDelayMs, this, &TerminalSetupForm::on_connectButton_clicked);
}

TerminalSetupForm::~TerminalSetupForm() = default;

// The tick is at least 1, since a timer with interval 0 would fire on every pass of the event
// loop. A delay of 0 is allowed and connects as soon as the event loop runs.
void TerminalSetupForm::setTimings(int countdownTickMs, int autorunDelayMs)
{
    g_countdownTickMs = qMax(1, countdownTickMs);
    g_autorunDelayMs = qMax(0, autorunDelayMs);
}

// An empty function brings back the default, leaving the application's event loop with code 0.
void TerminalSetupForm::setExitHook(std::function<void(int)> hook)
{
    exitHook() = std::move(hook);
}

void TerminalSetupForm::loadSettings()
{
    QSettings *s = settingsStore();
    ui->addressEdit->setText(
        s->value(QStringLiteral("Client/address"), QStringLiteral("localhost")).toString());
    ui->portEdit->setValue(s->value(QStringLiteral("Client/port"), defaultPort).toInt());
    ui->autoRun->setChecked(s->value(QStringLiteral("Client/autorun"), false).toBool());
    ui->user->setText(
        s->value(QStringLiteral("Client/defaultUser"), QStringLiteral("Гость")).toString());
    ui->pass->setText(storedPassword(s->value(QStringLiteral("Client/pass")).toString()));
    ui->edtServerName->setText(s->value(QStringLiteral("Client/nameServer")).toString());

    // Entry 0 is the server of the "Client" group, read back from the fields just filled. Each
    // append to the list is paired with an addItem, so one index serves both; filling, replacing
    // and deleting depend on that.
    servers.clear();
    SavedServer current;
    current.address = ui->addressEdit->text();
    current.port = QString::number(ui->portEdit->value());
    current.defaultUser = ui->user->text();
    current.password = ui->pass->text();
    current.serverName = ui->edtServerName->text();
    // Kept as text because the numbered groups are read as text; fillFieldsFromEntry ticks the box
    // only for exactly "true".
    current.autorun = ui->autoRun->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    servers.append(current);
    ui->cmbFastSelectServerClient->clear();
    ui->cmbFastSelectServerClient->addItem(listText(current));

    // The numbered servers run from 1 without gaps: the first empty address ends them.
    for (int n = 1;; ++n) {
        const QString address = s->value(numberedKey(n, "address")).toString();
        if (address.isEmpty())
            break;
        SavedServer server;
        server.address = address;
        server.port = s->value(numberedKey(n, "port")).toString();
        server.defaultUser = s->value(numberedKey(n, "defaultUser")).toString();
        server.password = storedPassword(s->value(numberedKey(n, "pass")).toString());
        server.serverName = s->value(numberedKey(n, "nameServer")).toString();
        server.autorun = s->value(numberedKey(n, "autorun"), QStringLiteral("false")).toString();
        servers.append(server);
        ui->cmbFastSelectServerClient->addItem(listText(server));
    }
}

QString TerminalSetupForm::listText(const SavedServer &server)
{
    return server.serverName + QLatin1Char('/') + server.address;
}

// An index outside the list, such as the -1 of a combo box without a selection, leaves the fields
// alone. A port text that is no number becomes 0, which the port widget then limits to its own
// range.
void TerminalSetupForm::fillFieldsFromEntry(int index)
{
    if (index < 0 || index >= servers.size())
        return;
    const SavedServer &server = servers.at(index);
    ui->addressEdit->setText(server.address);
    ui->portEdit->setValue(server.port.toInt());
    ui->user->setText(server.defaultUser);
    ui->pass->setText(server.password);
    ui->edtServerName->setText(server.serverName);
    ui->autoRun->setChecked(server.autorun == QLatin1String("true"));
}

void TerminalSetupForm::showState(const QString &text)
{
    ui->stateLabel->setText(text);
    ui->stateLabel->show();
}

void TerminalSetupForm::keepProxyEditable()
{
    ui->proxy->setEditable(true);
}

// Shared by the button, the autorun shot and the end of the countdown. The countdown stops first,
// so no tick can start a second attempt during this one; onDisconnected or onError starts it
// again.
void TerminalSetupForm::on_connectButton_clicked()
{
    countdownTimer->stop();
    ui->stopButton->setEnabled(true);
    ui->connectButton->setEnabled(false);
    showState(QStringLiteral("Подключение"));
    state = ConnectionState::Connecting;
    // The stored proxy: edits in the proxy widget count once they are saved.
    PollClient::instance()->connectToServer(ui->addressEdit->text(), ui->portEdit->value(),
                                            ui->user->text(), ui->pass->text(),
                                            ui->proxy->getProxy());
}

void TerminalSetupForm::on_stopButton_clicked()
{
    // An attempt under way is left to end by itself.
    countdownTimer->stop();
    ui->stopButton->setEnabled(false);
    ui->connectButton->setEnabled(true);
    ui->stateLabel->hide();
}

// The link alone is not enough to work with: the main window waits for onSetupsLoaded.
void TerminalSetupForm::onConnected()
{
    if (state == ConnectionState::ShowingError)
        return;
    state = ConnectionState::Connected;
    showState(QStringLiteral("Загрузка настроек"));
}

void TerminalSetupForm::onSetupsLoaded()
{
    writeDebugLog(QStringLiteral("Load onSetupsLoaded()"), clientLogName());
    if (state == ConnectionState::ShowingError)
        return;
    // Set before events are processed, so an onSingleRun arriving meanwhile already asks for the
    // main window and does not bring this form back.
    state = ConnectionState::Loaded;
    hide();
    QCoreApplication::processEvents();
    emit showMainWindow();
}

void TerminalSetupForm::onDisconnected()
{
    if (state == ConnectionState::ShowingError)
        return;
    state = ConnectionState::Idle;
    // Checked first so that instance() is not called once the hint window has been destroyed.
    if (!HintWindow::isDestroyed())
        HintWindow::instance()->removeAllMessages();

    countdown = reconnectSeconds;
    showState(countdownText(reconnectSeconds));

    // This form appears before the main window is asked to hide, so the operator is not left
    // without a window.
    show();
    emit hideMainWindow();
    QCoreApplication::processEvents();

    CacheProcessor::clearAllCache();
    AnonimousUser::instance()->login(QString());
    User::logout();
    keepProxyEditable();

    // The connect button is not touched here. An attempt has disabled it, and during the countdown
    // the stop button is what enables it again.
    countdownTimer->start(g_countdownTickMs);
    ui->stopButton->setEnabled(true);
}

void TerminalSetupForm::onDisconnectedAndWait()
{
    // Comes before the state check, so the password leaves the field even while an error is being
    // shown.
    ui->pass->clear();
    if (state == ConnectionState::ShowingError)
        return;
    state = ConnectionState::Idle;
    // The timer stays stopped here, but onError starts it without setting the count, so a later
    // error counts from 20.
    countdown = reconnectSeconds;
    showState(QStringLiteral("Вышли из системы ..."));

    show();
    emit hideMainWindow();
    QCoreApplication::processEvents();

    CacheProcessor::clearAllCache();
    User::logout();
    keepProxyEditable();

    // No new attempt until the operator connects.
    countdownTimer->stop();
    ui->stopButton->setEnabled(false);
    ui->connectButton->setEnabled(true);
}

void TerminalSetupForm::onError(const QString &message)
{
    // Client signals delivered while the events below are processed are ignored.
    state = ConnectionState::ShowingError;
    // Both values go into one arg call, so a "%2" inside the message is not mistaken for the place
    // of the time.
    writeDebugLog(QStringLiteral("Connect error %1 %2")
                      .arg(message, clockNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))),
                  clientLogName());
    // The message stays until the next tick replaces it with the countdown text: with the count at
    // 7, the text then names 6 seconds.
    showState(message);
    show();
    emit hideMainWindow();
    QCoreApplication::processEvents();

    state = ConnectionState::Idle;
    // The countdown goes on from where it stands.
    countdownTimer->start(g_countdownTickMs);
}

// Runs on each tick. From 20 the first tick shows 19, and the twentieth reaches 0 and connects.
void TerminalSetupForm::sig_timer_connect()
{
    --countdown;
    showState(countdownText(countdown));
    if (countdown < 1) {
        // Reset before the attempt, because an error during it resumes the count from this value.
        countdown = reconnectSeconds;
        on_connectButton_clicked();
        QCoreApplication::processEvents();
    }
}

void TerminalSetupForm::onSingleRun()
{
    if (state == ConnectionState::Loaded) {
        emit showMainWindow();
        QCoreApplication::processEvents();
    } else {
        show();
    }
}

// setupUi connects this slot and the others of the form on_object_signal by their names, so
// renaming a widget or a slot silently breaks the link.
void TerminalSetupForm::on_addressEdit_editingFinished()
{
    ui->btnAddServerSettings->setEnabled(true);
}

void TerminalSetupForm::on_edtServerName_editingFinished()
{
    ui->btnAddServerSettings->setEnabled(true);
}

void TerminalSetupForm::on_portEdit_editingFinished()
{
    ui->btnAddServerSettings->setEnabled(true);
}

// activated comes only from the operator's choice, so a setCurrentIndex in code does not overwrite
// the fields.
void TerminalSetupForm::on_cmbFastSelectServerClient_activated(int index)
{
    fillFieldsFromEntry(index);
}

void TerminalSetupForm::on_btnAddServerSettings_clicked()
{
    const QString address = ui->addressEdit->text();
    const QString port = QString::number(ui->portEdit->value());

    // Every saved server at this address and port is asked about; the last one answered
    // Yes is replaced, and any No leaves everything as it was.
    int taken = -1;
    // Ports are compared as text, the form in which the list holds them.
    for (int i = 0; i < servers.size(); ++i) {
        if (servers.at(i).address != address || servers.at(i).port != port)
            continue;
        const QMessageBox::StandardButton answer
            = messageBoxes()->warning(this, QStringLiteral("Добавление соединения"),
                                      QStringLiteral("Такой адрес уже есть в списке. Заменить?"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        taken = i;
    }
    const bool added = taken < 0;
    if (added) {
        servers.append(SavedServer());
        taken = servers.size() - 1;
    }

    // The reference is taken after the append, which may move the list's storage and would leave
    // an earlier reference dangling.
    SavedServer &server = servers[taken];
    server.address = address;
    server.port = port;
    server.defaultUser = ui->user->text();
    server.password = ui->pass->text();
    server.serverName = ui->edtServerName->text();

    if (added)
        ui->cmbFastSelectServerClient->addItem(listText(server));
    else
        ui->cmbFastSelectServerClient->setItemText(taken, listText(server));
    ui->cmbFastSelectServerClient->setCurrentIndex(taken);

    on_btnSaveTerminalSettings_clicked();
}

void TerminalSetupForm::on_btnDeleteCurrentServerConnect_clicked()
{
    const int index = ui->cmbFastSelectServerClient->currentIndex();
    // An empty list has nothing to delete.
    if (index < 0 || index >= servers.size())
        return;
    const QMessageBox::StandardButton answer
        = messageBoxes()->warning(this, QStringLiteral("Удаление соединения"),
                                  QStringLiteral("Вы действительно хотите удалить соединение ")
                                      + ui->cmbFastSelectServerClient->currentText(),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    ui->cmbFastSelectServerClient->removeItem(index);
    servers.remove(index);
    // Must precede the save, which writes the fields under "Client": a deleted server still
    // standing in them would be stored again.
    if (!servers.isEmpty())
        fillFieldsFromEntry(0);

    on_btnSaveTerminalSettings_clicked();
}

// Rewrites the whole client part of the settings: the fields become "Client" and the list becomes
// the numbered groups. Fields that match no entry are stored too and head the list at the next
// load. Adding and deleting also end here.
void TerminalSetupForm::on_btnSaveTerminalSettings_clicked()
{
    QSettings *s = settingsStore();

    // Only the client's own groups go: "Client" and "Client" + a number; "ClientProxy" and
    // every other group stay.
    static const QRegularExpression numberedGroup(QStringLiteral("^Client[0-9]+$"));
    const QStringList groups = s->childGroups();
    for (const QString &group : groups) {
        // Old groups go first, or a shortened list would leave remains: after going from three
        // numbered servers to two, "Client3" would still be read back.
        if (group == QLatin1String("Client") || numberedGroup.match(group).hasMatch())
            s->remove(group);
    }

    const QString address = ui->addressEdit->text();
    const QString port = QString::number(ui->portEdit->value());
    const QString serverName = ui->edtServerName->text();
    s->setValue(QStringLiteral("Client/address"), address);
    s->setValue(QStringLiteral("Client/nameServer"), serverName);
    s->setValue(QStringLiteral("Client/port"), ui->portEdit->value());
    s->setValue(QStringLiteral("Client/autorun"), ui->autoRun->isChecked());
    s->setValue(QStringLiteral("Client/defaultUser"), ui->user->text());
    s->setValue(QStringLiteral("Client/pass"), scrambleText(ui->pass->text()));

    // Advances only for entries really written, which keeps the numbers free of gaps as
    // loadSettings needs. If the first of four entries is in the fields and the third has no
    // address, the second becomes "Client1" and the fourth "Client2".
    int n = 1;
    for (const SavedServer &server : qAsConst(servers)) {
        // The server in the fields is stored under "Client" already.
        if (server.address == address && server.port == port && server.serverName == serverName)
            continue;
        // An empty address would end the numbered list when it is read back and so lose
        // every server after it; such an entry cannot be connected to anyway.
        if (server.address.isEmpty())
            continue;
        s->setValue(numberedKey(n, "address"), server.address);
        s->setValue(numberedKey(n, "nameServer"), server.serverName);
        s->setValue(numberedKey(n, "port"), server.port);
        s->setValue(numberedKey(n, "autorun"), server.autorun);
        s->setValue(numberedKey(n, "defaultUser"), server.defaultUser);
        s->setValue(numberedKey(n, "pass"), scrambleText(server.password));
        ++n;
    }
    syncSettingsStore();

    // Stores the proxy edits as well, so adding or deleting a server saves them too.
    ui->proxy->on_saveButton_clicked();
}

// Escape reaches a dialog as reject, which by default only hides it. Going through close makes it
// end the program like the window's close button.
void TerminalSetupForm::reject()
{
    close();
}

// Closing this form ends the program, while hide(), used after loading, sends no close event. An
// installed hook replaces the exit call entirely.
void TerminalSetupForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (exitHook())
        exitHook()(0);
    else
        QCoreApplication::exit(0);
}
