#include "users/forms/userssetups.h"
#include "ui_userssetups.h"

#include "base/messageboxes.h"
#include "users/forms/userenterform.h"
#include "users/user.h"

#include <QPointer>

namespace {
const QString newUserName = QStringLiteral("Новый пользователь");
}

UsersSetups::UsersSetups(QWidget *parent)
    : SetupListPage(&User::canEditUsers, parent), ui(new Ui::UsersSetups)
{
    ui->setupUi(this);
    attach(ui->usersList, &User::getUserList(), ui->addButton);
}

UsersSetups::~UsersSetups() = default;

void UsersSetups::on_addButton_clicked()
{
    if (!currentUserMayAdd())
        return;
    // Two users of one name could not be told apart at the login.
    if (User::getUserByName(newUserName)) {
        messageBoxes()->warning(
            nullptr, QStringLiteral("Создание нового пользователя"),
            QStringLiteral("Пользователь \"Новый пользователь\" уже существует"), QMessageBox::Ok);
        return;
    }
    addObject<User>(User::staticTypeName(), [](User *user) {
        user->setName(newUserName);
        user->resetPasswordToDefault();
    });
}

void UsersSetups::on_userChangeButton_clicked()
{
    // The page may go while the dialog runs (the settings are rebuilt on a change of user),
    // and the dialog with it.
    QPointer<UserEnterForm> dialog = new UserEnterForm(this);
    dialog->exec();
    delete dialog.data();
}
