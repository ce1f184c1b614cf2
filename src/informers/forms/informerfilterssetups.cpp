/*
 * Shows the notification groups as a settings page: the constructor hands the list widget, the
 * groups and the add button to the base class, and a press creates a group whose caption the
 * lambda sets.
 */
#include "informers/forms/informerfilterssetups.h"
#include "ui_informerfilterssetups.h"

#include "informers/informerfilter.h"
#include "users/user.h"

InformerFiltersSetups::InformerFiltersSetups(QWidget *parent)
    : SetupListPage(&User::canEditInformers, parent), ui(new Ui::InformerFiltersSetups)
{
    ui->setupUi(this);
    attach(ui->filtersList, InformerFilter::getList(), ui->addButton);
}

InformerFiltersSetups::~InformerFiltersSetups() = default;

void InformerFiltersSetups::on_addButton_clicked()
{
    addObject<InformerFilter>(InformerFilter::staticTypeName(), [](auto *object) {
        object->setCaption(QStringLiteral("Новый фильтр"));
    });
}
