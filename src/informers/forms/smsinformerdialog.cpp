/*
 * Binds one SMS informer to a form and copies values both ways. setObject moves the signal
 * connections to the new informer; its changed signal brings onChanged, which refills the form,
 * while save carries the form back through the setters. onUserChanged locks or unlocks the widgets
 * and runs after a new binding and after a change of user.
 */
#include "informers/forms/smsinformerdialog.h"

#include "informers/smsinformer.h"
#include "model/applicationhooks.h"
#include "ui_smsinformerdialog.h"
#include "users/user.h"

SmsInformerDialog::SmsInformerDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::SmsInformerDialog)
{
    ui->setupUi(this);
    // SLOT names the method by text, so a renamed onUserChanged would still compile and lose the
    // connection at run time.
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
    onChanged();
    onUserChanged();
}

SmsInformerDialog::~SmsInformerDialog() = default;

SmsInformerDialog *SmsInformerDialog::instance()
{
    return sharedInstance<SmsInformerDialog>();
}

void SmsInformerDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setObject(qobject_cast<SmsInformer *>(object));
}

void SmsInformerDialog::setObject(SmsInformer *informer)
{
    // Binding the same informer again must not refill the form, or text typed and not yet saved
    // would be lost.
    if (m_informer.data() == informer)
        return;
    // Drops every connection from the former informer to this editor, the deleted lambda too,
    // which Qt::UniqueConnection cannot guard; without this an informer bound a second time would
    // call it twice.
    if (m_informer)
        disconnect(m_informer, nullptr, this, nullptr);
    m_informer = informer;
    if (informer) {
        connect(informer, &IDBParamContainer::changed, this, &SmsInformerDialog::onChanged,
                Qt::UniqueConnection);
        // A deleted informer stays in memory out of use; edits saved into it would write
        // history for an object that no longer exists, so the editor lets it go.
        connect(informer, &IDBParamContainer::deleted, this, [this] { setObject(nullptr); });
    }
    onChanged();
    onUserChanged();
}

void SmsInformerDialog::onChanged()
{
    if (!m_informer) {
        ui->active->setChecked(false);
        ui->caption->clear();
        ui->apiID->clear();
        ui->requestTemplate->clear();
        return;
    }
    ui->active->setChecked(m_informer->isInformerActive());
    ui->caption->setText(m_informer->getCaption());
    ui->apiID->setText(m_informer->getApiID());
    ui->requestTemplate->setText(m_informer->getRequestTemplate());
}

void SmsInformerDialog::onUserChanged()
{
    // An unbound form is locked for everybody; with no informer the user is not even asked for.
    const bool editable = m_informer && User::currentUser()->canEditInformers();
    ui->active->setEnabled(editable);
    ui->delButton->setEnabled(editable);
    ui->okButton->setEnabled(editable);
    ui->caption->setReadOnly(!editable);
    ui->apiID->setReadOnly(!editable);
    ui->requestTemplate->setReadOnly(!editable);
}

bool SmsInformerDialog::currentUserMayEdit() const
{
    return User::currentUser()->canEditInformers();
}

void SmsInformerDialog::save()
{
    // The buttons follow the rights, yet save is also reached from the settings area.
    if (!m_informer || !mayWriteNow())
        return;
    // The setters' changes may refresh the form; read it whole first.
    const bool active = ui->active->isChecked();
    const QString caption = ui->caption->text();
    const QString apiId = ui->apiID->text();
    const QString requestTemplate = ui->requestTemplate->text();
    SmsInformer *informer = m_informer.data();
    // If setActive makes the informer report a change, onChanged puts the old caption back into
    // the form; the typed one survives in the local copy.
    informer->setActive(active);
    informer->setCaption(caption);
    informer->setApiID(apiId);
    informer->setRequestTemplate(requestTemplate);
}

void SmsInformerDialog::on_okButton_clicked()
{
    save();
}

void SmsInformerDialog::on_delButton_clicked()
{
    if (!m_informer || !User::currentUser()->canEditInformers())
        return;
    confirmDeleteApplicationObject(m_informer.data());
}
