/*
 * Fills the recipients' settings page: the shared list page is handed the right it depends on, the
 * list and the add button, and a new recipient gets its starting name in a callback.
 */
#include "informers/forms/informerclientssetups.h"
#include "ui_informerclientssetups.h"

#include "informers/iinformerclient.h"
#include "users/user.h"

InformerClientsSetups::InformerClientsSetups(QWidget *parent)
    : SetupListPage(&User::canEditInformers, parent), ui(new Ui::InformerClientsSetups)
{
    ui->setupUi(this);
    attach(ui->clientsList, IInformerClient::getList(), ui->addButton);
}

InformerClientsSetups::~InformerClientsSetups() = default;

void InformerClientsSetups::on_addButton_clicked()
{
    addObject<IInformerClient>(IInformerClient::staticTypeName(), [](auto *object) {
        object->setCaption(QStringLiteral("Новый клиент"));
    });
}
