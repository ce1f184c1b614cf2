#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class FastChangePasswordUser;
}
class User;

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
    // For a login on the default password: the dialog sets the password of that user, who
    // is not current yet, proved by the password he typed; the new one must differ from it.
    void setLoginUser(User *user, const QString &knownPassword);
    // The password stored by Save for the login user; empty while none was stored.
    QString chosenPassword() const { return chosen; }

private slots:
    void on_newPassword_textChanged(const QString &text);
    void on_passwordConfirm_textChanged(const QString &text);
    void on_btnShowPass_pressed();
    void on_btnShowPass_released();
    void on_btnCancelSavePassword_clicked();
    void on_btnSavePassword_clicked();

private:
    std::unique_ptr<Ui::FastChangePasswordUser> ui;
    QPointer<User> loginUser;
    QString knownPassword;
    QString chosen;
};
