#include "users/forms/userenterform.h"

#include "base/deploymentsecrets.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "events/logprocessor.h"
#include "model/dbparamcontainerlist.h"
#include "model/dbparamcontainerlistmodel.h"
#include "ui_userenterform.h"
#include "users/forms/fastchangepassworduser.h"
#include "users/user.h"

#include <QJsonObject>

#include <algorithm>

namespace {

// The caption of the remaining-attempts label is exactly this long; the count is written
// after it, so repeated attempts never lengthen the label.
const int attemptsCaptionLength = 30;

void journal(int objectId, const QString &text)
{
    logProcessor.addLog(objectId, text, QJsonObject(), nullptr, QString(), nullptr);
}

} // namespace

UserEnterForm::UserEnterForm(QWidget *parent)
    : QDialog(parent), ui(new Ui::UserEnterForm), users(new DBParamContainerList)
{
    ui->setupUi(this);

    QList<User *> offered;
    User::getUserList().forEachType([&offered](User *user) {
        if (showAllUsers || user->getUserLock() <= 4)
            offered.append(user);
    });
    // Plain code-unit order of the names; among equal names the user met later comes
    // first, so the walk is reversed before a stable sort.
    std::reverse(offered.begin(), offered.end());
    std::stable_sort(offered.begin(), offered.end(),
                     [](User *a, User *b) { return a->getCaption() < b->getCaption(); });
    int order = 1;
    for (User *user : qAsConst(offered))
        users->addContainer(user, order++);

    model.reset(new DBParamContainerListModel(users.get()));
    // A non-empty model makes its first row current, which sets up the password field.
    ui->userCombo->setModel(model.get());

    ui->errorLabel->hide();
    ui->lblbc->hide();
}

// The model goes before the list it shows; the combo notices the model going.
UserEnterForm::~UserEnterForm() = default;

User *UserEnterForm::userAtIndex(int row) const
{
    QAbstractItemModel *m = ui->userCombo->model();
    if (!m || row < 0 || row >= m->rowCount())
        return nullptr;
    const QVariant id = m->index(row, 0).data(Qt::UserRole);
    if (!id.isValid())
        return nullptr;
    return dynamic_cast<User *>(User::getUserList().getContainerById(id.toInt()));
}

void UserEnterForm::on_userCombo_currentIndexChanged(int index)
{
    User *user = userAtIndex(index);
    ui->passwordEdit->setEnabled(!user || user != AnonimousUser::instance());
    ui->passwordEdit->clear();
}

void UserEnterForm::showAttemptsLeft(User *user)
{
    const int left = qMax(0, User::lockLimit - user->getUserLock());
    ui->lblbc->setText(ui->lblbc->text().left(attemptsCaptionLength) + QStringLiteral(": ")
                       + QString::number(left) + QLatin1Char('.'));
    ui->lblbc->show();
}

void UserEnterForm::on_pushButton_clicked()
{
    User *previous = User::currentUser();
    const int previousId = previous ? previous->getId() : 0;
    User *user = userAtIndex(ui->userCombo->currentIndex());
    if (!user)
        return;

    const QString name = user->getCaption();
    // A client's users mirror the server's, digests masked and counters the server's own:
    // nothing here could check them. The server's answer makes the user current, and the
    // server journals the attempt.
    if (const User::ClientLoginHandoff &handoff = User::clientLoginHandoff()) {
        handoff(name, ui->passwordEdit->text());
        accept();
        close();
        return;
    }
    if (user->getUserLock() > 4) {
        journal(user->getId(),
                QStringLiteral("Попытка входа заблокированного пользователя ") + name);
        showAttemptsLeft(user);
        return;
    }

    QString password = ui->passwordEdit->text();
    const QString defaultPassword = DeploymentSecrets::defaultPassword();
    const bool onDefault = user != AnonimousUser::instance() && !defaultPassword.isEmpty()
        && password == defaultPassword;
    // A user given the installation's default password (every new user is) sets a password
    // of his own before he is let in; the administrator, whose account the installation
    // seeds with it, is told to change it.
    const bool isAdministrator = user == AdminUser::existingInstance();
    if (onDefault && !isAdministrator && user->checkPassword(password)) {
        FastChangePasswordUser change(this);
        change.setLoginUser(user, password);
        change.exec();
        password = change.chosenPassword();
        if (password.isEmpty()) {
            journal(user->getId(),
                    QStringLiteral("Вход пользователя ") + name
                        + QStringLiteral(" не выполнен: пароль по умолчанию не сменен"));
            messageBoxes()->warning(this, QStringLiteral("ВНИМАНИЕ!!!"),
                                    QStringLiteral("Вход возможен только после смены пароля по "
                                                   "умолчанию."),
                                    QMessageBox::Ok);
            return;
        }
    }
    if (user->login(password)) {
        journal(previousId, QStringLiteral("Смена пользователя ") + name);
        if (user->getUserLock() != 0)
            user->unlockUser();
        // The guest's password is never checked, so the guest is not warned.
        if (onDefault && isAdministrator) {
            messageBoxes()->warning(this, QStringLiteral("ВНИМАНИЕ!!!"),
                                    QStringLiteral("Следует сменить пароль администратора!!!"),
                                    QMessageBox::Ok);
        }
        accept();
        close();
        return;
    }

    user->incrementUserLock();
    showAttemptsLeft(user);
    ui->errorLabel->show();
    journal(user->getId(),
            QStringLiteral("Пароль для пользователя ") + name + QStringLiteral(" введен неверно"));
}

void UserEnterForm::on_pushButton_2_clicked()
{
    close();
}

SlotEnabledPushButton::SlotEnabledPushButton(QWidget *parent) : QPushButton(parent) { }

void SlotEnabledPushButton::show()
{
    QWidget::show();
    setEnabled(true);
}
