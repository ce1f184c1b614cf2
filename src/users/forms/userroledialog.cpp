/*
 * Keeps one right's state in its selector, where entry 0 means forbidden and entry 1 allowed. The
 * user editor fills the row through setRole and reads it back through isAllowed on saving.
 */
#include "users/forms/userroledialog.h"

#include "ui_userroledialog.h"

UserRoleDialog::UserRoleDialog(QWidget *parent) : QWidget(parent), ui(new Ui::UserRoleDialog)
{
    ui->setupUi(this);
}

UserRoleDialog::~UserRoleDialog() = default;

void UserRoleDialog::setRole(const QString &caption, int value, bool editable)
{
    setEnabled(true);
    ui->roleName->setText(caption);
    // Only 1 selects the allowed entry; 0, 2 or -1 all fall back to forbidden.
    ui->roleCombo->setCurrentIndex(value == 1 ? 1 : 0);
    ui->roleCombo->setEnabled(editable);
}

void UserRoleDialog::disableRole()
{
    setEnabled(false);
}

bool UserRoleDialog::isAllowed() const
{
    return ui->roleCombo->currentIndex() != 0;
}

QString UserRoleDialog::caption() const
{
    return ui->roleName->text();
}

bool UserRoleDialog::isSelectorEnabled() const
{
    return isEnabled() && ui->roleCombo->isEnabled();
}

void UserRoleDialog::select(bool allowed)
{
    ui->roleCombo->setCurrentIndex(allowed ? 1 : 0);
}
