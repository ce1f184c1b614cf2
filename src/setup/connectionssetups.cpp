/*
 * Sets up the general list page for connections, giving it the right to check, the list, the add
 * button and the menu name; setupUi must run first to create the widgets.
 */
#include "setup/connectionssetups.h"
#include "ui_connectionssetups.h"

#include "polling/ipollservice.h"
#include "users/user.h"

ConnectionsSetups::ConnectionsSetups(QWidget *parent)
    : SetupListPage(&User::canEditConnections, parent), ui(new Ui::ConnectionsSetups)
{
    ui->setupUi(this);
    attach(ui->connectionsList, IPollService::pollServiceList(), ui->addButton);
    setTypeMenu(QStringLiteral("Connections"));
}

ConnectionsSetups::~ConnectionsSetups() = default;

void ConnectionsSetups::on_addButton_clicked()
{
    // The button's menu adds: a press opens it.
}
