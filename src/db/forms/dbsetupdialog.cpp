#include "db/forms/dbsetupdialog.h"

#include "base/scrambler.h"
#include "base/settingsfile.h"
#include "ui_dbsetupdialog.h"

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

const int mySqlPort = 3306;
const int msSqlPort = 1433;

} // namespace

DBSetupDialog::DBSetupDialog(QWidget *parent) : QDialog(parent), ui(new Ui::DBSetupDialog)
{
    ui->setupUi(this);
}

DBSetupDialog::~DBSetupDialog() = default;

int DBSetupDialog::loadSettingsAndExec()
{
    QSettings *s = settingsStore();

    // A stored type that matches no item leaves the first one chosen.
    const int typeIndex = ui->type->findText(s->value(keyType, QStringLiteral("MySQL")).toString());
    ui->type->setCurrentIndex(typeIndex < 0 ? 0 : typeIndex);

    ui->serverNameEdit->setText(s->value(keyHost, QStringLiteral("localhost")).toString());

    // A port that is not a number is shown like a missing one rather than as 0,
    // which the spin box would turn into 1.
    bool portOk = false;
    const int port = s->value(keyPort).toInt(&portOk);
    ui->portNumEdit->setValue(portOk ? port : mySqlPort);

    const QString name = s->value(keyName).toString();
    ui->dbNameEdit->setText(name.isEmpty() ? QStringLiteral("Velto") : name);

    ui->loginEdit->setText(s->value(keyUser).toString());
    ui->chkSeveralUserDb->setChecked(s->value(keySeveralUsers, false).toBool());
    ui->passwordEdit->setText(unscrambleText(s->value(keyPassword).toString()));

    setModal(true);
    return exec();
}

void DBSetupDialog::on_type_activated(const QString &)
{
    ui->portNumEdit->setValue(ui->type->currentText() == QLatin1String("MySQL") ? mySqlPort
                                                                                : msSqlPort);
}

void DBSetupDialog::on_applyDbParamButton_clicked()
{
    QSettings *s = settingsStore();
    s->setValue(keyType, ui->type->currentText());
    s->setValue(keyHost, ui->serverNameEdit->text());
    s->setValue(keyPort, ui->portNumEdit->text());
    s->setValue(keyName, ui->dbNameEdit->text());
    s->setValue(keyUser, ui->loginEdit->text());
    s->setValue(keyPassword, scrambleText(ui->passwordEdit->text()));
    // The password now lives in scrambled form only: no clear-text copy of an older
    // one may stay behind in the file.
    s->remove(keyPlainPassword);
    s->setValue(keySeveralUsers, ui->chkSeveralUserDb->isChecked());
    syncSettingsStore();
    accept();
}

void DBSetupDialog::on_cancelDBPrefButton_clicked()
{
    reject();
}
