/*
 * Takes a new password twice and stores it by one of two routes. After setLoginUser the change
 * goes to that user through changeKnownPassword, which is given the password already known;
 * without it the current user's password is set directly. Each edit reruns checkNewPassword, which
 * updates the validity mark and the save button. An attempted change is journalled whether it
 * succeeds or fails, and the dialog closes after it.
 */
#include "users/forms/fastchangepassworduser.h"

#include "events/logprocessor.h"
#include "ui_fastchangepassworduser.h"
#include "users/forms/usersetupform.h"
#include "users/user.h"

#include <QCursor>
#include <QJsonObject>
#include <QToolTip>

FastChangePasswordUser::FastChangePasswordUser(QWidget *parent)
    : QDialog(parent), ui(new Ui::FastChangePasswordUser)
{
    ui->setupUi(this);
    // The form names no title of its own: the window is called as the menu entry that opens it.
    setWindowTitle(QStringLiteral("Сменить пароль"));
    // The box is an indicator set by checkNewPassword; disabled, it can't be ticked by the user.
    ui->checkBoxValidPasswd->setEnabled(false);
    ui->checkBoxValidPasswd->setChecked(false);
    ui->notConfirmedPasswordLabel->hide();
    ui->newPassword->clear();
    ui->passwordConfirm->clear();
    // Names the current user by default; setLoginUser puts another name here when the dialog
    // serves a login.
    ui->lblUserName->setText(User::currentUser()->getCaption());
    ui->btnSavePassword->setEnabled(false);
}

FastChangePasswordUser::~FastChangePasswordUser() = default;

bool FastChangePasswordUser::checkNewPassword()
{
    ui->checkBoxValidPasswd->setChecked(false);
    // On the login route the new password must also differ from the known one, so retyping the old
    // one twice leaves saving disabled. On the other route there is no known password to compare
    // with.
    const bool valid = passwordIsAcceptable(ui->newPassword->text(), ui->passwordConfirm->text())
        && (!loginUser || ui->newPassword->text() != knownPassword);
    if (valid) {
        ui->checkBoxValidPasswd->setStyleSheet(QStringLiteral("background-color: lightgreen;"));
        ui->checkBoxValidPasswd->setChecked(true);
    } else {
        ui->checkBoxValidPasswd->setStyleSheet(QStringLiteral("background-color: lightgrey;"));
    }
    ui->btnSavePassword->setEnabled(valid);
    return valid;
}

void FastChangePasswordUser::setLoginUser(User *user, const QString &known)
{
    loginUser = user;
    knownPassword = known;
    // Drops the result of an earlier run, so a cancelled dialog leaves chosen empty.
    chosen.clear();
    ui->lblUserName->setText(user ? user->getCaption() : QString());
    // The rules depend on the user and the known password, so text already typed has to be judged
    // again.
    checkNewPassword();
}

void FastChangePasswordUser::on_newPassword_textChanged(const QString &)
{
    ui->notConfirmedPasswordLabel->hide();
    checkNewPassword();
}

void FastChangePasswordUser::on_passwordConfirm_textChanged(const QString &)
{
    ui->notConfirmedPasswordLabel->hide();
    checkNewPassword();
}

void FastChangePasswordUser::on_btnShowPass_pressed()
{
    // Both fields are readable only while the button is held down; the release slot hides them
    // again.
    ui->newPassword->setEchoMode(QLineEdit::Normal);
    ui->passwordConfirm->setEchoMode(QLineEdit::Normal);
}

void FastChangePasswordUser::on_btnShowPass_released()
{
    ui->newPassword->setEchoMode(QLineEdit::Password);
    ui->passwordConfirm->setEchoMode(QLineEdit::Password);
}

void FastChangePasswordUser::on_btnCancelSavePassword_clicked()
{
    close();
}

void FastChangePasswordUser::on_btnSavePassword_clicked()
{
    // The check is repeated because the slot can be called without the button. If it fails for a
    // login user, the second check below fails as well, so nothing is changed or journalled and
    // the dialog just closes.
    if (checkNewPassword() && loginUser) {
        const QString name = loginUser->getCaption();
        const QString typed = ui->newPassword->text();
        if (loginUser->changeKnownPassword(knownPassword, typed)) {
            // Set only after the change went through; after a failure it stays empty, as
            // setLoginUser left it.
            chosen = typed;
            logProcessor.addLog(loginUser->getId(),
                                QStringLiteral("Смена пароля пользователя ") + name, QJsonObject(),
                                nullptr, QString(), nullptr);
        } else {
            logProcessor.addLog(loginUser->getId(),
                                QStringLiteral("Неудачная попытка смены пароля пользователя ")
                                    + name,
                                QJsonObject(), nullptr, QString(), nullptr);
        }
        // A known password serves one attempt, successful or not; another one needs setLoginUser
        // again.
        knownPassword.clear();
    } else if (checkNewPassword()) {
        User *user = User::currentUser();
        const QString name = user->getCaption();
        // Only a logged-in account has a password of its own: the guest's is never asked
        // for, and nobody logged in means the stand-in user without rights.
        const bool isAccount = user->getId() > 0 && user != AnonimousUser::instance();
        // setPassword is not called at all for a user who isn't an account; that case goes to the
        // failure branch and is journalled as a failed attempt.
        if (isAccount && user->setPassword(ui->newPassword->text())) {
            logProcessor.addLog(user->getId(), QStringLiteral("Смена пароля пользователя ") + name,
                                QJsonObject(), nullptr, QString(), nullptr);
            ui->notConfirmedPasswordLabel->setStyleSheet(QStringLiteral("background-color: "));
            ui->notConfirmedPasswordLabel->hide();
            QToolTip::showText(QCursor::pos(), QStringLiteral("Новый пароль установлен."));
        } else {
            logProcessor.addLog(user->getId(),
                                QStringLiteral("Неудачная попытка смены пароля пользователя ")
                                    + name,
                                QJsonObject(), nullptr, QString(), nullptr);
            ui->notConfirmedPasswordLabel->setStyleSheet(
                QStringLiteral("background-color: yellow;"));
            ui->notConfirmedPasswordLabel->show();
        }
    }
    close();
}
