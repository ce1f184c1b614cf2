/*
 * Keeps a list of connections and the editor beside it on the same connection. Clicks, activation
 * and bindRow meet in on_connectionsList_clicked, which turns the row's id into a service and
 * hands it to the editor; selectConnection goes the other way, from a service to its row. Adding
 * makes the object through the application hooks and then selects it, while deleting is left to
 * the editor.
 */
#include "setup/connectionsdialog.h"
#include "ui_connectionsdialog.h"

#include "base/debuglog.h"
#include "base/switches.h"
#include "model/applicationhooks.h"
#include "polling/ipollservice.h"
#include "setup/newconnectiondialog.h"
#include "users/user.h"

#include <QItemSelectionModel>

ConnectionsDialog::ConnectionsDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::ConnectionsDialog)
{
    ui->setupUi(this);
    ui->connectionsList->setContainerList(IPollService::pollServiceList());
}

ConnectionsDialog::~ConnectionsDialog() = default;

ConnectionSetupWidget *ConnectionsDialog::editor() const
{
    return ui->setups;
}

int ConnectionsDialog::showDialog()
{
    // Each showing starts again at the first row, whatever was selected before.
    refreshList();
    setWindowModality(Qt::WindowModal);
    setModal(true);
    return exec();
}

void ConnectionsDialog::refreshList()
{
    ui->connectionsList->setContainerList(IPollService::pollServiceList());
    bindRow(0);
}

void ConnectionsDialog::bindRow(int row)
{
    const QModelIndex index = ui->connectionsList->model()->index(row, 0);
    if (index.isValid())
        ui->connectionsList->selectionModel()->setCurrentIndex(index,
                                                               QItemSelectionModel::ClearAndSelect);
    else
        ui->connectionsList->selectionModel()->clear();
    // Setting the current index emits no clicked signal, so the handler is called directly; an
    // invalid index unbinds the editor.
    on_connectionsList_clicked(index);
}

void ConnectionsDialog::on_connectionsList_clicked(const QModelIndex &index)
{
    // Only ids above 0 are looked up, so a row without an id, which toInt reads as 0, unbinds the
    // editor just as no row does.
    lastClickedId = index.isValid() ? index.data(Qt::UserRole).toInt() : -1;
    ui->setups->setPollService(
        lastClickedId > 0 ? IPollService::pollServiceList()->getById(lastClickedId) : nullptr);
}

void ConnectionsDialog::on_connectionsList_activated(const QModelIndex &index)
{
    on_connectionsList_clicked(index);
}

void ConnectionsDialog::selectConnection(IPollService *service)
{
    ui->connectionsList->setCurrentObject(service);
    // The id read back tells whether the list took the service: for a service with id 7 the editor
    // is bound only if the list now reports 7.
    const int id = ui->connectionsList->getCurrentId();
    if (service && service->getId() > 0 && id == service->getId()) {
        lastClickedId = id;
        ui->setups->setPollService(service);
    } else {
        ui->connectionsList->selectionModel()->clear();
        ui->setups->setPollService(nullptr);
    }
}

void ConnectionsDialog::on_addConnectionButton_clicked()
{
    if (!User::currentUser()->canEditConnections())
        return;
    NewConnectionDialog question;
    if (!question.execModal())
        return;
    const QString kind = question.getConnectionKind();
    if (kind.isEmpty())
        return;
    // On a client the serving workstation makes it; it arrives with its broadcast.
    if (clientMode) {
        createObjectForUser(QStringLiteral("poll_") + kind);
        return;
    }
    auto *service
        = qobject_cast<IPollService *>(createApplicationObject(QStringLiteral("poll_") + kind));
    // The cast gives null both for no object and for one of another type, so one test covers both.
    if (!service) {
        writeDebugLogByType(
            QStringLiteral("ConnectionsDialog: no connection of kind %1 was made").arg(kind), 4);
        return;
    }
    selectConnection(service);
}

void ConnectionsDialog::on_delConnectionButton_clicked()
{
    // Acts on the connection bound in the editor, which also checks the right, the devices in use
    // and the user's answer.
    ui->setups->deleteConnection();
}
