#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class UserSetupForm;
}

class User;
class UserRoleDialog;

// Whether the text holds a letter of the requested case: one of the 26 Latin letters or
// the 33 letters of the Russian alphabet (Ё included). No other alphabet counts.
bool passwordHasLetter(const QString &text, bool lowerCase);
// Whether the text holds one of the ASCII digits 0 to 9.
bool passwordHasDigit(const QString &text);
// The rule for new passwords: more than 7 characters with a lower-case letter, an
// upper-case letter and a digit, and a confirmation that equals it exactly.
bool passwordIsAcceptable(const QString &password, const QString &confirmation);

// The editor page of one user: name, new password, the fifteen rights, the inactivity
// limit and the failed-login counter with lock and unlock. What may be changed follows the
// current user's rights and who is edited; the page re-evaluates whenever the current user
// changes. Users are never deleted.
class UserSetupForm : public IBaseDialog
{
    Q_OBJECT

public:
    explicit UserSetupForm(QWidget *parent = nullptr);
    ~UserSetupForm() override;

    // The one editor of the program, made on first request without a parent.
    static UserSetupForm *instance();

    void save() override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;
    // Binds the user (or none) and discards every unsaved edit.
    void setUser(User *user);
    User *boundUser() const { return m_user; }
    // The password rule on the two fields; enables Apply when it holds.
    bool checkNewPassword();

public slots:
    void updateEditEnabled();

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_delButton_clicked();
    void on_newPassword_textChanged(const QString &text);
    void on_passwordConfirm_textChanged(const QString &text);
    void on_btnUnlockUsers_clicked();
    void on_btnLockUsers_clicked();
    void on_btnShowPass_pressed();
    void on_btnShowPass_released();

private:
    // What the current user may change on the bound user's page.
    struct Access
    {
        bool name = false;
        bool password = false;
        bool apply = false;
        bool lock = false;
        bool rights = false;
        bool timeout = false;
        bool deleteVisible = false;
        bool deleteEnabled = false;
    };
    Access access() const;
    void showRemainingAttempts();

    std::unique_ptr<Ui::UserSetupForm> ui;
    QPointer<User> m_user;
};
