/*
 * Shows the notification services as a settings page; adding runs through the type menu set on the
 * base class, so the button's own click slot stays empty.
 */
#include "informers/forms/informerssetups.h"
#include "ui_informerssetups.h"

#include "informers/iinformer.h"
#include "users/user.h"

InformersSetups::InformersSetups(QWidget *parent)
    : SetupListPage(&User::canEditInformers, parent), ui(new Ui::InformersSetups)
{
    ui->setupUi(this);
    attach(ui->informersList, IInformer::getList(), ui->addButton);
    setTypeMenu(QStringLiteral("Informers"));
}

InformersSetups::~InformersSetups() = default;

void InformersSetups::on_addButton_clicked()
{
    // The button's menu adds: a press opens it.
}
