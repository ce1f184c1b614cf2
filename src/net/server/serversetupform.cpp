/*
 * Moves settings between the page's fields and the one poll server. loadFromServer fills the whole
 * page, onUpdateState refreshes just the running state and the monitoring port when the server
 * reports a change, and on_okButton_clicked takes the fields back to the server. applyRights locks
 * the fields by the current user's right and runs at load and at a change of user. The page keeps
 * no copy of the settings: the server is asked each time.
 */
#include "net/server/serversetupform.h"

#include "net/server/pollserver.h"
#include "ui_serversetupform.h"
#include "users/user.h"

ServerSetupForm::ServerSetupForm(QWidget *parent) : QWidget(parent), ui(new Ui::ServerSetupForm)
{
    // setupUi also connects the slots named after a widget and its signal, such as
    // on_okButton_clicked; renaming the widget or the slot alone cuts the link without a compile
    // error.
    ui->setupUi(this);
    connect(PollServer::instance(), &IDBParamContainer::changed, this,
            &ServerSetupForm::onUpdateState, Qt::UniqueConnection);
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
}

// Defined here, where Ui::ServerSetupForm is complete: unique_ptr cannot delete a type that the
// header only declares.
ServerSetupForm::~ServerSetupForm() = default;

void ServerSetupForm::loadFromServer()
{
    PollServer *server = PollServer::instance();
    onUpdateState();
    applyRights();
    ui->spnPortMonitorPort->setValue(server->getPortMonitor());
    showPortMonitorState();
    ui->serverIDLabel->setText(server->getServerId());
    ui->serverActive->setChecked(server->isActive());
    ui->serverCaptionEdit->setText(server->getCaption());
    ui->serverHostEdit->setText(server->getHostAddress());
    ui->serverPort->setValue(server->getPort());
}

void ServerSetupForm::applyRights()
{
    const bool right = User::currentUser()->canEditSystem();
    // The casts give the list one element type; the widgets' own pointer types differ and could
    // not form one.
    for (QWidget *edit :
         {static_cast<QWidget *>(ui->serverCaptionEdit), static_cast<QWidget *>(ui->serverActive),
          static_cast<QWidget *>(ui->serverHostEdit), static_cast<QWidget *>(ui->serverPort),
          static_cast<QWidget *>(ui->chkPortMonitoring),
          static_cast<QWidget *>(ui->spnPortMonitorPort)})
        edit->setEnabled(right);
    ui->okButton->setVisible(right);
    ui->cancelButton->setVisible(right);
    ui->lblSettingsServerFrom->hide();
}

void ServerSetupForm::showPortMonitorState()
{
    ui->lblStatusPortMonitor->setText(PollServer::instance()->isPortMonitorListening()
                                          ? QStringLiteral("Статус: запущен")
                                          : QStringLiteral("Статус: остановлен"));
}

void ServerSetupForm::showServerState()
{
    PollServer *server = PollServer::instance();
    // A server that is to listen and cannot says why: the operator sees the address at fault.
    if (server->isListening())
        ui->serverState->setText(QStringLiteral("Запущен"));
    else if (server->isActive() && !server->listenError().isEmpty())
        ui->serverState->setText(QStringLiteral("Остановлен: ") + server->listenError());
    else
        ui->serverState->setText(QStringLiteral("Остановлен"));
    // Where the server really listens, which the fields say only once they are applied.
    ui->serverListenAddress->setText(server->isListening() ? server->listeningAddressText()
                                                           : QStringLiteral("—"));
}

// Leaves the caption, host and server port fields alone, so edits to them outlive a change of the
// server; the monitoring switch and port are overwritten.
void ServerSetupForm::onUpdateState()
{
    PollServer *server = PollServer::instance();
    showServerState();
    {
        // The tick set here mirrors the server and is no action of the user, so stateChanged stays
        // silent; the blocker ends with the braces.
        const QSignalBlocker blocker(ui->chkPortMonitoring);
        ui->chkPortMonitoring->setChecked(server->isPortMonitorActive());
    }
    ui->spnPortMonitorPort->setValue(server->getPortMonitor());
    showPortMonitorState();
}

void ServerSetupForm::onUserChanged()
{
    applyRights();
}

// Ticking the box does nothing by itself: the switch is read when OK is pressed.
void ServerSetupForm::on_chkPortMonitoring_stateChanged(int) { }

void ServerSetupForm::on_okButton_clicked()
{
    // The buttons are hidden without the right; a click that reaches here all the same
    // (a user changed under an open page before it followed) changes nothing.
    if (!User::currentUser()->canEditSystem())
        return;
    PollServer *server = PollServer::instance();
    server->setCaption(ui->serverCaptionEdit->text());
    server->setHostAddress(ui->serverHostEdit->text());
    server->setPort(ui->serverPort->value());
    // A running server listens on the new address and port at once; its clients stay.
    server->applyListenAddress();
    showServerState();
    server->setActive(ui->serverActive->isChecked());
    const bool monitor = ui->chkPortMonitoring->isChecked();
    server->setPortMonitorActive(monitor);
    if (monitor) {
        // The answer of applyPortMonitor picks the text, so a port that cannot be opened shows as
        // a failed start.
        ui->lblStatusPortMonitor->setText(server->applyPortMonitor(ui->spnPortMonitorPort->value())
                                              ? QStringLiteral("Статус: запущен")
                                              : QStringLiteral("Статус: Не удалось запустить"));
    } else {
        // Port 0 asks for a stop, so the answer is read the other way round: true shows as a
        // failed stop.
        ui->lblStatusPortMonitor->setText(server->applyPortMonitor(0)
                                              ? QStringLiteral("Статус: Не удалось остановить")
                                              : QStringLiteral("Статус: Остановлен"));
    }
}

void ServerSetupForm::on_cancelButton_clicked()
{
    loadFromServer();
}
