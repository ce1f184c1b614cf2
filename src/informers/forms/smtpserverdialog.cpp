/*
 * Binds one e-mail informer to a form of SMTP settings. setObject moves the connections to the new
 * informer, update copies it into the widgets, and save checks the form and writes it back.
 * Editing rights run on a separate path, from userChanged to setEditEnabled, and do not depend on
 * a bound informer; save and the delete slot test for one themselves. The password's echo mode
 * lives in its widget, and binding another informer or losing the rights resets it to masked.
 */
#include "informers/forms/smtpserverdialog.h"

#include "base/messageboxes.h"
#include "informers/mailsmtpserversetup.h"
#include "informers/mimemessage.h"
#include "model/applicationhooks.h"
#include "ui_smtpserverdialog.h"
#include "users/user.h"

namespace {
// Shown in the port field while nothing is bound; it is not stored, since save returns without an
// informer.
constexpr int unboundPort = 465;
} // namespace

SmtpServerDialog::SmtpServerDialog(QWidget *parent)
    : IBaseDialog(parent), ui(new Ui::SmtpServerDialog)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(userChanged()));
    update();
    userChanged();
}

SmtpServerDialog::~SmtpServerDialog() = default;

SmtpServerDialog *SmtpServerDialog::instance()
{
    return sharedInstance<SmtpServerDialog>();
}

void SmtpServerDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *)
{
    setObject(qobject_cast<MailSmtpServerSetup *>(object));
}

void SmtpServerDialog::setObject(MailSmtpServerSetup *informer)
{
    if (m_informer.data() == informer)
        return;
    // Ends both connections made below for the former informer, so its later changes cannot
    // overwrite the form of the new one.
    if (m_informer)
        disconnect(m_informer, nullptr, this, nullptr);
    m_informer = informer;
    if (informer) {
        connect(informer, &IDBParamContainer::changed, this, &SmtpServerDialog::update,
                Qt::UniqueConnection);
        connect(informer, &IDBParamContainer::deleted, this, &SmtpServerDialog::objectDeleted,
                Qt::UniqueConnection);
    }
    // Another account's password is not shown because the previous one was.
    ui->pass->setEchoMode(QLineEdit::Password);
    // userChanged is not called here, because the rights do not depend on which informer is bound.
    update();
}

void SmtpServerDialog::objectDeleted()
{
    setObject(nullptr);
}

// Hides QWidget::update: within this class the name refills the form and asks for no repaint.
void SmtpServerDialog::update()
{
    if (!m_informer) {
        for (QLineEdit *edit :
             {ui->nameEdit, ui->address, ui->user, ui->pass, ui->from, ui->subject})
            edit->clear();
        ui->active->setChecked(false);
        ui->chkEMailAddBodyToHeader->setChecked(false);
        ui->port->setValue(unboundPort);
        ui->useSSL->setChecked(true);
        return;
    }
    const MailSmtpServerSetup *informer = m_informer.data();
    ui->nameEdit->setText(informer->getCaption());
    ui->active->setChecked(informer->isInformerActive());
    ui->address->setText(informer->getAddress());
    ui->port->setValue(informer->getPort());
    ui->useSSL->setChecked(informer->getUseSsl());
    // User and sender are shown as stored: a control character in them is refused on save,
    // never rewritten into other characters.
    ui->user->setText(informer->getUser());
    ui->pass->setText(informer->getPass());
    ui->from->setText(informer->getFrom());
    ui->subject->setText(informer->getSubject());
    ui->chkEMailAddBodyToHeader->setChecked(informer->getUseBodyToHeader());
}

bool SmtpServerDialog::currentUserMayEdit() const
{
    return User::currentUser()->canEditInformers();
}

void SmtpServerDialog::save()
{
    // The buttons follow the rights, yet save is also reached from the settings area.
    if (!m_informer || !mayWriteNow())
        return;
    const QString user = ui->user->text();
    const QString from = ui->from->text();
    // Tested before the first setter: one tab in the sender keeps a valid new address or port from
    // being stored too, so a refusal leaves the account as it was.
    if (MimeMessage::hasControlCharacters(user) || MimeMessage::hasControlCharacters(from)) {
        messageBoxes()->warning(
            this, QStringLiteral("Сохранение"),
            QStringLiteral("Пользователь и отправитель (\"От\") не могут содержать управляющие "
                           "символы: табуляцию, перевод строки. Настройки не сохранены."));
        return;
    }
    // The setters' changes may refresh the form; read it whole first.
    const QString caption = ui->nameEdit->text();
    const bool active = ui->active->isChecked();
    const QString address = ui->address->text();
    const int port = ui->port->value();
    const bool useSsl = ui->useSSL->isChecked();
    const QString pass = ui->pass->text();
    const QString subject = ui->subject->text();
    const bool bodyToHeader = ui->chkEMailAddBodyToHeader->isChecked();

    MailSmtpServerSetup *informer = m_informer.data();
    // With port 465 stored and 587 typed, a change reported by setCaption makes update show 465
    // again; setPort still gets 587 from the local copy.
    informer->setCaption(caption);
    informer->setActive(active);
    informer->setAddress(address);
    informer->setPort(port);
    informer->setUseSsl(useSsl);
    informer->setUser(user);
    informer->setPass(pass);
    informer->setFrom(from);
    informer->setSubject(subject);
    informer->setUseBodyToHeader(bodyToHeader);
}

void SmtpServerDialog::userChanged()
{
    setEditEnabled(User::currentUser()->canEditInformers());
}

void SmtpServerDialog::setEditEnabled(bool allowed)
{
    for (QLineEdit *edit : {ui->nameEdit, ui->address, ui->user, ui->pass, ui->from, ui->subject})
        edit->setReadOnly(!allowed);
    ui->port->setReadOnly(!allowed);
    // The element type is spelled out because the pointers belong to different widget classes,
    // from which a braced list cannot deduce one type.
    for (QWidget *widget :
         std::initializer_list<QWidget *> {ui->active, ui->useSSL, ui->chkEMailAddBodyToHeader,
                                           ui->delButton, ui->okButton, ui->showPassEmail})
        widget->setEnabled(allowed);
    // The reveal button has just been disabled, so a password left readable could no longer be
    // masked by hand.
    if (!allowed)
        ui->pass->setEchoMode(QLineEdit::Password);
}

void SmtpServerDialog::on_delButton_clicked()
{
    if (!m_informer || !User::currentUser()->canEditInformers())
        return;
    confirmDeleteApplicationObject(m_informer.data());
}

void SmtpServerDialog::on_okButton_clicked()
{
    save();
}

void SmtpServerDialog::on_showPassEmail_clicked()
{
    // Changes the display alone: text() returns the real password in either mode, so save is not
    // affected.
    ui->pass->setEchoMode(ui->pass->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                      : QLineEdit::Password);
}
