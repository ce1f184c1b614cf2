#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class FastChangePasswordUser;
}

// Lets the current user set a new password for himself, under the same rule as the user
// editor.
class FastChangePasswordUser : public QDialog
{
    Q_OBJECT

public:
    explicit FastChangePasswordUser(QWidget *parent = nullptr);
    ~FastChangePasswordUser() override;

    // The password rule on the two fields; enables Save when it holds.
    bool checkNewPassword();

private slots:
    void on_newPassword_textChanged(const QString &text);
    void on_passwordConfirm_textChanged(const QString &text);
    void on_btnShowPass_pressed();
    void on_btnShowPass_released();
    void on_btnCancelSavePassword_clicked();
    void on_btnSavePassword_clicked();

private:
    std::unique_ptr<Ui::FastChangePasswordUser> ui;
};
