/*
 * Shows the mode and daily time span of a bound working period and writes changes back on request.
 * setWorkingPeriod() fills the fields and remembers the times they then show; save() compares the
 * fields with both the period and those remembered times. Times travel as minutes after midnight.
 */
#include "dialogs/modeworkingdialog.h"

#include "model/iveltoworkingperiod.h"
#include "ui_modeworkingdialog.h"

ModeWorkingDialog::ModeWorkingDialog(QWidget *parent)
    : QGroupBox(parent), ui(new Ui::ModeWorkingDialog)
{
    ui->setupUi(this);
    // The stack always shows the page of the chosen mode; without a current item (a mode
    // the combo does not offer) it stays on the page it showed.
    connect(ui->modeWorkingCombo, QOverload<int>::of(&QComboBox::currentIndexChanged),
            ui->stackedWidget, &QStackedWidget::setCurrentIndex);
    ui->modeWorkingCombo->setCurrentIndex(0);
    ui->stackedWidget->setCurrentIndex(0);
}

ModeWorkingDialog::~ModeWorkingDialog()
{
    delete ui;
}

QTime ModeWorkingDialog::timeOfMinutes(int minutes)
{
    // 1439 gives 23:59, while 1440 gives an invalid time that callers test with isValid().
    if (minutes < 0 || minutes >= 24 * 60)
        return QTime();
    return QTime(minutes / 60, minutes % 60);
}

int ModeWorkingDialog::minutesOfTime(const QTime &time)
{
    return time.hour() * 60 + time.minute();
}

void ModeWorkingDialog::setWorkingPeriod(IVeltoWorkingPeriod *workingPeriod)
{
    period = workingPeriod;
    if (!workingPeriod)
        return;
    const int mode = workingPeriod->getType();
    ui->modeWorkingCombo->setCurrentIndex(mode >= 0 && mode < ui->modeWorkingCombo->count() ? mode
                                                                                            : -1);
    const QTime from = timeOfMinutes(workingPeriod->getFromMin());
    if (from.isValid())
        ui->modeWorkingRangeFromEdit->setTime(from);
    const QTime to = timeOfMinutes(workingPeriod->getToMin());
    if (to.isValid())
        ui->modeWorkingRangeToEdit->setTime(to);
    // Read back from the fields, not the period: a stored start of 1500 leaves a field at 8:00
    // untouched, and 480 is remembered.
    shownFrom = minutesOfTime(ui->modeWorkingRangeFromEdit->time());
    shownTo = minutesOfTime(ui->modeWorkingRangeToEdit->time());
}

void ModeWorkingDialog::save()
{
    IVeltoWorkingPeriod *bound = period.data();
    if (!bound)
        return;
    const int mode = ui->modeWorkingCombo->currentIndex();
    if (mode >= 0 && mode != bound->getType())
        bound->setType(mode);
    const int from = minutesOfTime(ui->modeWorkingRangeFromEdit->time());
    // With 1500 stored and 480 remembered, a field still at 8:00 writes nothing, while 9:00 writes
    // 540. A showable stored value is replaced whenever the field differs from it.
    if (from != bound->getFromMin()
        && (timeOfMinutes(bound->getFromMin()).isValid() || from != shownFrom))
        bound->setFromMin(from);
    const int to = minutesOfTime(ui->modeWorkingRangeToEdit->time());
    if (to != bound->getToMin() && (timeOfMinutes(bound->getToMin()).isValid() || to != shownTo))
        bound->setToMin(to);
    // The next save compares against the times just handled.
    shownFrom = from;
    shownTo = to;
}

void ModeWorkingDialog::setEditable(bool editable)
{
    ui->modeWorkingCombo->setEnabled(editable);
    ui->modeWorkingRangeFromEdit->setEnabled(editable);
    ui->modeWorkingRangeToEdit->setEnabled(editable);
}
