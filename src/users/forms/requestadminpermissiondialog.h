#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class RequestAdminPermissionDialog;
}

// Asks for the administrator's confirmation password before an operation that needs an
// administrator. The password is not a user's password: it is checked against the digest
// kept in the settings under "Permissions/Values/password".
class RequestAdminPermissionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RequestAdminPermissionDialog(QWidget *parent = nullptr);
    ~RequestAdminPermissionDialog() override;

    // Runs the dialog modally; QDialog::Accepted only after the right password.
    int execModal();

    // Whether the typed text is the password whose digest the settings hold. The
    // comparison takes the same time wherever the texts differ.
    static bool passwordMatchesStored(const QString &typed);

private slots:
    void on_tryEnteredPasswordButton_clicked();
    void on_cancelButton_clicked();

private:
    std::unique_ptr<Ui::RequestAdminPermissionDialog> ui;
};
