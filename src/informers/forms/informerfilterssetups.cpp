#include "informers/forms/informerfilterssetups.h"
#include "ui_informerfilterssetups.h"

#include "informers/informerfilter.h"
#include "mainwindow/ibasedialog.h"
#include "model/applicationhooks.h"
#include "users/user.h"

InformerFiltersSetups::InformerFiltersSetups(QWidget *parent)
    : QWidget(parent), ui(new Ui::InformerFiltersSetups)
{
    ui->setupUi(this);
    ui->filtersList->setContainerList(InformerFilter::getList());
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    onUserChanged();
}

InformerFiltersSetups::~InformerFiltersSetups() = default;

void InformerFiltersSetups::onUserChanged()
{
    ui->addButton->setEnabled(User::currentUser() && User::currentUser()->canEditInformers());
}

void InformerFiltersSetups::on_addButton_clicked()
{
    // The button may have been pressed before a change of user reached it.
    if (!User::currentUser() || !User::currentUser()->canEditInformers())
        return;
    auto *group
        = qobject_cast<InformerFilter *>(createApplicationObject(InformerFilter::staticTypeName()));
    if (!group)
        return;
    group->setCaption(QStringLiteral("Новый фильтр"));
    ui->filtersList->setCurrentId(group->getId());
    showObjectDialog(group);
}

void InformerFiltersSetups::on_filtersList_clicked(const QModelIndex &)
{
    if (InformerFilter *group = InformerFilter::getList()->getById(ui->filtersList->getCurrentId()))
        showObjectDialog(group);
}
