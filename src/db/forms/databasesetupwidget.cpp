#include "db/forms/databasesetupwidget.h"

#include "base/debuglog.h"
#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "db/forms/changepassworddialog.h"
#include "events/logprocessor.h"
#include "ui_databasesetupwidget.h"
#include "users/user.h"

#include <QJsonObject>
#include <QPushButton>
#include <QSettings>

namespace {

const char keyType[] = "DB/Values/type";
const char keyHost[] = "DB/Values/host";
const char keyPort[] = "DB/Values/port";
const char keyName[] = "DB/Values/name";
const char keyUser[] = "DB/Values/user";
const char keyPassword[] = "DB/Values/pass_save";
const char keyPlainPassword[] = "DB/Values/pass";
const char keySeveralUsers[] = "DB/Values/SeveralDbUsers";

// What the page shows for a port that is not stored.
const int pagePortDefault = 1234;

} // namespace

DatabaseSetupWidget::DatabaseSetupWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::DatabaseSetupWidget)
{
    ui->setupUi(this);
    // The embedded proxy form has a button named "saveButton" too, and connecting slots by
    // name binds the first button of that name it finds, the proxy's. The page's slot
    // belongs to the page's own button only.
    if (auto *proxySave = ui->proxy->findChild<QPushButton *>(QStringLiteral("saveButton")))
        disconnect(proxySave, nullptr, this, nullptr);
    disconnect(ui->saveButton, nullptr, this, nullptr);
    connect(ui->saveButton, &QPushButton::clicked, this,
            &DatabaseSetupWidget::on_saveButton_clicked);
    // Rights follow the logged-in user also while the page is shown: a user who takes
    // over a workstation with the page open must not inherit the previous user's rights.
    User::connectCurrentUserChanged(this, SLOT(onUserChanged()));
}

DatabaseSetupWidget::~DatabaseSetupWidget() = default;

void DatabaseSetupWidget::loadSettings()
{
    QSettings *s = settingsStore();

    const int typeIndex = ui->type->findText(s->value(keyType, QStringLiteral("MySQL")).toString());
    ui->type->setCurrentIndex(typeIndex < 0 ? 0 : typeIndex);

    ui->dbConnection->setText(s->value(keyHost, QStringLiteral("localhost")).toString());
    // A port that is not a number is shown like a missing one rather than as 0, which the
    // spin box would turn into 1.
    bool portOk = false;
    const int port = s->value(keyPort).toInt(&portOk);
    ui->dbPort->setValue(portOk ? port : pagePortDefault);
    ui->dbTable->setText(s->value(keyName, QStringLiteral("velto")).toString());
    ui->dbUser->setText(s->value(keyUser, QStringLiteral("root")).toString());

    ui->proxy->setSettingsGroup(QStringLiteral("DBProxy"), false);

    ui->chkSeveralUsersDb->setChecked(s->value(keySeveralUsers, false).toBool());
    onUserChanged();
}

void DatabaseSetupWidget::onUserChanged()
{
    const bool editable = User::currentUser()->canEditSystem();
    ui->type->setEnabled(editable);
    ui->dbChangePasswordButton->setEnabled(editable);
    ui->chkSeveralUsersDb->setEnabled(editable);
    ui->saveButton->setEnabled(editable);
    ui->dbConnection->setReadOnly(!editable);
    ui->dbPort->setReadOnly(!editable);
    ui->dbTable->setReadOnly(!editable);
    ui->dbUser->setReadOnly(!editable);
}

bool DatabaseSetupWidget::mayChangeSettings(const char *what) const
{
    if (User::currentUser()->canEditSystem())
        return true;
    qCDebug(logCategoryWarning()).noquote()
        << QStringLiteral("Database settings: %1 refused, the current user may not change "
                          "system settings")
               .arg(QLatin1String(what));
    return false;
}

void DatabaseSetupWidget::on_saveButton_clicked()
{
    // The button is disabled for a user without the right; the slot checks again, since a
    // change of user or a direct call must not get round it.
    if (!mayChangeSettings("saving"))
        return;

    QSettings *s = settingsStore();
    s->setValue(keyType, ui->type->currentText());
    s->setValue(keyHost, ui->dbConnection->text());
    s->setValue(keyPort, ui->dbPort->text());
    s->setValue(keyName, ui->dbTable->text());
    s->setValue(keyUser, ui->dbUser->text());
    s->setValue(keySeveralUsers, ui->chkSeveralUsersDb->isChecked());
    syncSettingsStore();

    QJsonObject args;
    args.insert(QStringLiteral("type"), ui->type->currentText());
    args.insert(QStringLiteral("host"), ui->dbConnection->text());
    args.insert(QStringLiteral("port"), ui->dbPort->value());
    args.insert(QStringLiteral("user"), ui->dbUser->text());
    args.insert(QStringLiteral("db"), ui->dbTable->text());
    args.insert(QStringLiteral("severaldbuser"), ui->chkSeveralUsersDb->isChecked());
    logProcessor.addLog(0,
                        QStringLiteral("Изменение параметров БД: type:\"%{type}%\", "
                                       "host:\"%{host}%\", port:\"%{port}%\", "
                                       "user:\"%{user}%\", db:\"%{db}%\", "
                                       "severaldbuser:\"%{severaldbuser}%\""),
                        args, nullptr, QString(), nullptr);

    ui->proxy->on_saveButton_clicked();
}

void DatabaseSetupWidget::on_dbChangePasswordButton_clicked()
{
    if (!mayChangeSettings("changing the password"))
        return;

    ChangePasswordDialog dialog(nullptr);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The user may have changed while the dialog was open.
    if (!mayChangeSettings("changing the password"))
        return;
    QSettings *s = settingsStore();
    s->setValue(keyPassword, dialog.getScrambledPassword());
    // The password lives in scrambled form only: no clear-text copy of an older one may
    // stay behind in the file.
    s->remove(keyPlainPassword);
    syncSettingsStore();
}
