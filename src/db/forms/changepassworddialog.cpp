/*
 * Takes a new password in two fields and closes as accepted once both texts are equal. The getters
 * read the field itself, so they work after the dialog has closed but not after it is destroyed.
 */
#include "db/forms/changepassworddialog.h"

#include "base/scrambler.h"
#include "ui_changepassworddialog.h"

ChangePasswordDialog::ChangePasswordDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::ChangePasswordDialog)
{
    ui->setupUi(this);
    // The form's title is a placeholder: the window is called as the button that opens it.
    setWindowTitle(QStringLiteral("Сменить пароль"));
    ui->messageLabel->hide();
}

ChangePasswordDialog::~ChangePasswordDialog() = default;

QString ChangePasswordDialog::getNewPassword() const
{
    return ui->newPasswordEdit->text();
}

QString ChangePasswordDialog::getScrambledPassword() const
{
    return scrambleText(getNewPassword());
}

void ChangePasswordDialog::on_okButton_clicked()
{
    // Two empty fields agree too, so an empty password is accepted.
    if (ui->newPasswordEdit->text() == ui->confirmPasswordEdit->text()) {
        accept();
        return;
    }
    ui->messageLabel->setText(QStringLiteral("Новый пароль не подтвержден"));
    ui->messageLabel->show();
}
