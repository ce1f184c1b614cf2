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

// Stands for a stored password, which the dialog never puts back into its field.
const QString storedPasswordMark = QStringLiteral("********");

} // namespace

DBSetupDialog::DBSetupDialog(QWidget *parent) : QDialog(parent), ui(new Ui::DBSetupDialog)
{
    ui->setupUi(this);
    connect(ui->passwordEdit, &QLineEdit::textEdited, this, &DBSetupDialog::onPasswordEdited);
    // The stored password belongs to the server and login it was saved for: whoever sits at
    // the workstation before a login must not send it elsewhere.
    connect(ui->serverNameEdit, &QLineEdit::textEdited, this, &DBSetupDialog::dropKeptPassword);
    connect(ui->loginEdit, &QLineEdit::textEdited, this, &DBSetupDialog::dropKeptPassword);
    connect(ui->portNumEdit, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DBSetupDialog::dropKeptPassword);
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
    // The field never holds the stored text: it shows the mark, which a typed text replaces.
    passwordTyped = false;
    passwordKept = !s->value(keyPassword).toString().isEmpty()
        || !s->value(keyPlainPassword).toString().isEmpty();
    ui->passwordEdit->setText(passwordKept ? storedPasswordMark : QString());
    loaded = true;

    setModal(true);
    return exec();
}

bool DBSetupDialog::keepsStoredPassword() const
{
    return passwordKept && !passwordTyped;
}

void DBSetupDialog::onPasswordEdited(const QString &text)
{
    const bool markShown = keepsStoredPassword();
    passwordTyped = true;
    passwordKept = false;
    if (!markShown)
        return;
    // The first key replaces the mark: what was typed beside it, or nothing for a deletion.
    QString typed = text;
    if (text.startsWith(storedPasswordMark))
        typed = text.mid(storedPasswordMark.size());
    else if (text.endsWith(storedPasswordMark))
        typed.chop(storedPasswordMark.size());
    else if (storedPasswordMark.startsWith(text) && text.size() < storedPasswordMark.size())
        typed.clear();
    if (typed != text)
        ui->passwordEdit->setText(typed);
}

void DBSetupDialog::dropKeptPassword()
{
    if (!loaded || !keepsStoredPassword())
        return;
    passwordKept = false;
    ui->passwordEdit->clear();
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
    if (keepsStoredPassword()) {
        // Untouched, for the same server and login: the stored password stays as it is
        // (one still in the clear under the older key moves into the scrambled one).
        const QString plain = s->value(keyPlainPassword).toString();
        if (s->value(keyPassword).toString().isEmpty() && !plain.isEmpty())
            s->setValue(keyPassword, scrambleText(plain));
    } else {
        s->setValue(keyPassword,
                    scrambleText(passwordTyped ? ui->passwordEdit->text() : QString()));
    }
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
