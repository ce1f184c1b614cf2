// How a person finds the way in while the guest is logged in: the guest may watch, but the
// settings tab is greyed and the login is on a right press of the tab strip, which nothing on
// the screen shows.

#include "mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include "users/user.h"

#include <QBoxLayout>
#include <QLabel>

namespace {

const int setupTab = 4;

const QString wayIn = QStringLiteral(
    "Вход: правый щелчок по вкладкам слева, «Смена пользователя» (пользователь «Администратор»)");

} // namespace

void MainWindow::showWayIn()
{
    User *user = User::currentUser();
    const bool guest = !user || user == AnonimousUser::instance();
    if (!loginHint) {
        loginHint = new QLabel(this);
        loginHint->setObjectName(QStringLiteral("loginHint"));
        loginHint->setText(QStringLiteral("<a href=\"login\">Войти…</a>"));
        loginHint->setToolTip(wayIn);
        loginHint->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                           | Qt::LinksAccessibleByKeyboard);
        connect(
            loginHint, &QLabel::linkActivated, this, [this] { runLoginDialog(); },
            Qt::QueuedConnection);
        // Under the status line, in the column of the side lists.
        QWidget *column = ui->versionLabel->parentWidget();
        auto *layout = column ? qobject_cast<QBoxLayout *>(column->layout()) : nullptr;
        if (layout)
            layout->insertWidget(layout->indexOf(ui->versionLabel) + 1, loginHint);
        else
            loginHint->hide();
    }
    if (loginHint->parentWidget() != this)
        loginHint->setVisible(guest);
    const bool setupShut = !ui->leftTabWidget->isTabEnabled(setupTab);
    ui->leftTabWidget->setTabToolTip(
        setupTab,
        setupShut ? QStringLiteral("Настройки доступны после входа. ") + wayIn : QString());
    const QString caption = user ? user->getCaption() : QStringLiteral("Гость");
    ui->versionLabel->setToolTip(QStringLiteral("Пользователь: ") + caption
                                 + (guest ? QStringLiteral("\n") + wayIn : QString()));
}
