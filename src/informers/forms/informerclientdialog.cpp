/*
 * Shows one notification recipient in a form and writes the form back on request. setObject()
 * swaps the bound recipient and its signal connections, then refills the form through onChanged()
 * and sets what may be edited through onUserChanged(). Saving calls the recipient's setters, whose
 * change notices run back into onChanged(). The bound pointer turns null by itself when the
 * recipient is destroyed, so the methods using it test it first.
 */
#include "informers/forms/informerclientdialog.h"
#include "ui_informerclientdialog.h"

#include "informers/iinformer.h"
#include "informers/iinformerclient.h"
#include "model/applicationhooks.h"
#include "users/user.h"

InformerClientDialog::InformerClientDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::InformerClientDialog)
{
    ui->setupUi(this);
    // Set before onChanged() below fills in a value, since a spin box cuts a value to the range in
    // force at that moment.
    ui->sendDelay->setRange(0, IInformerClient::maxSendDelay);
    ui->informer->setContainerList(IInformer::getList());
    // SLOT() names the slot as text that is looked up at run time: renaming onUserChanged()
    // without changing this line still compiles but leaves the form deaf to user changes.
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    onChanged();
    onUserChanged();
}

InformerClientDialog::~InformerClientDialog() = default;

InformerClientDialog *InformerClientDialog::instance()
{
    return IBaseDialog::sharedInstance<InformerClientDialog>();
}

void InformerClientDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setObject(qobject_cast<IInformerClient *>(object));
}

void InformerClientDialog::setObject(IInformerClient *newClient)
{
    // Only a repeated binding of the same recipient stops here, which keeps the connection to
    // deleted below from being made twice. Null goes on, so the form is emptied even when the old
    // recipient is already gone.
    if (newClient && newClient == client)
        return;
    if (client)
        disconnect(client, nullptr, this, nullptr);
    client = newClient;
    if (newClient) {
        connect(newClient, &IDBParamContainer::changed, this, &InformerClientDialog::onChanged,
                Qt::UniqueConnection);
        // A recipient deleted elsewhere stays in memory out of use: the editor lets it go,
        // so that nothing is saved into it.
        connect(newClient, &IDBParamContainer::deleted, this, [this] { setObject(nullptr); });
    }
    onChanged();
    onUserChanged();
}

void InformerClientDialog::onChanged()
{
    IInformerClient *current = client.data();
    ui->active->setChecked(current && current->isClientActive());
    ui->captionEdit->setText(current ? current->getCaption() : QString());
    ui->contactInfo->setText(current ? current->getContactInfo() : QString());
    ui->informer->setCurrentId(current ? current->getInformerID() : 0);
    ui->eachMessageInSeveralLetter->setChecked(current && current->getEachMessageInSeveralLetter());
    ui->sendDelay->setValue(current ? current->getSendDelay() : 0);
}

void InformerClientDialog::onUserChanged()
{
    const bool editable = client && User::currentUser() && User::currentUser()->canEditInformers();
    // The casts give the braced list one element type; with differing widget pointer types it
    // could not be deduced.
    for (QWidget *widget :
         {static_cast<QWidget *>(ui->active), static_cast<QWidget *>(ui->delButton),
          static_cast<QWidget *>(ui->informer),
          static_cast<QWidget *>(ui->eachMessageInSeveralLetter),
          static_cast<QWidget *>(ui->saveButton)})
        widget->setEnabled(editable);
    // Read-only rather than disabled, so a user without the right can still select and copy the
    // text.
    ui->captionEdit->setReadOnly(!editable);
    ui->contactInfo->setReadOnly(!editable);
    ui->sendDelay->setReadOnly(!editable);
}

bool InformerClientDialog::currentUserMayEdit() const
{
    return User::currentUser() && User::currentUser()->canEditInformers();
}

void InformerClientDialog::save()
{
    IInformerClient *current = client.data();
    if (!current || !mayWriteNow())
        return;
    // The values are read before the first setter runs: a setter's change notice refills
    // the form from the recipient.
    const bool active = ui->active->isChecked();
    const QString caption = ui->captionEdit->text();
    const QString contact = ui->contactInfo->text();
    const int informerId = ui->informer->getCurrentId();
    const bool eachInOwnLetter = ui->eachMessageInSeveralLetter->isChecked();
    const int delay = ui->sendDelay->value();
    current->setActive(active);
    current->setCaption(caption);
    current->setContactInfo(contact);
    current->setInformerID(informerId);
    current->setEachMessageInSeveralLetter(eachInOwnLetter);
    current->setSendDelay(delay);
}

void InformerClientDialog::on_saveButton_clicked()
{
    save();
}

void InformerClientDialog::on_delButton_clicked()
{
    IInformerClient *current = client.data();
    if (!current)
        return;
    confirmDeleteApplicationObject(current);
    setObject(nullptr);
}
