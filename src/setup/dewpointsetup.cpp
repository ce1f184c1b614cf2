/*
 * Edits a setting of three values with a check box and two radio buttons: the check box tells 0
 * from the rest, the radio buttons tell 1 from 2. loadSetting maps the number to the editors and
 * Apply maps them back, storing only a value that differs. The user's right is applied on loading
 * and on a change of user.
 */
#include "setup/dewpointsetup.h"
#include "ui_dewpointsetup.h"

#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "model/gappsettings.h"
#include "users/user.h"

DewPointSetup::DewPointSetup(QWidget *parent) : QWidget(parent), ui(new Ui::DewPointSetup)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(applyUserRights()));
}

DewPointSetup::~DewPointSetup() = default;

void DewPointSetup::applyUserRights()
{
    const bool editable = User::currentUser()->canEditSystem();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->chkDewPointEnabled, ui->rbDewPointIce, ui->rbDewPointWater, ui->btnDewPointApply})
        editor->setEnabled(editable);
}

void DewPointSetup::loadSetting()
{
    applyUserRights();
    const int value = GAppSettings::current()->getDewPointIsEnable();
    // A value other than 1 and 2 shows as off with water preselected, so ticking the box alone and
    // applying stores 2.
    ui->chkDewPointEnabled->setChecked(value == 1 || value == 2);
    if (value == 1)
        ui->rbDewPointIce->setChecked(true);
    else
        ui->rbDewPointWater->setChecked(true);
}

void DewPointSetup::on_btnDewPointApply_clicked()
{
    if (!User::currentUser()->canEditSystem()) {
        writeDebugLogByType(
            QStringLiteral("DewPointSetup: no right to edit system settings, nothing stored"), 4);
        return;
    }
    int chosen = 0;
    if (ui->chkDewPointEnabled->isChecked()) {
        if (ui->rbDewPointIce->isChecked()) {
            chosen = 1;
        } else {
            chosen = 2;
            ui->rbDewPointWater->setChecked(true);
        }
    }
    GAppSettings *settings = GAppSettings::current();
    if (chosen == settings->getDewPointIsEnable())
        return;
    // The answer is not looked at: the message informs, and the value is stored after it.
    messageBoxes()->information(
        this, QStringLiteral("Включение/выключение виртуального канала"),
        QStringLiteral("Для применения данного параметра потребуется ручная перезагрузка "
                       "программы!"),
        QMessageBox::Ok);
    settings->setDewPointIsEnable(chosen);
}
