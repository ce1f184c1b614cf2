/*
 * Shows one point and turns clicks into calls on its schedule. setPoint() stores the point's
 * identity and values and ends in display state; saving or removing does not touch the fields,
 * which the editor fills again when the schedule reports the change. The schedule is held by a
 * QPointer, so a row that outlives it finds null and does nothing.
 */
#include "light/forms/lightscheduledayitemdialog.h"

#include "light/dayschedule.h"
#include "light/forms/lightscheduledaydialog.h"
#include "ui_lightscheduledayitemdialog.h"
#include "users/user.h"

LightScheduleDayItemDialog::LightScheduleDayItemDialog(QWidget *parent)
    : QWidget(parent), ui(new Ui::LightScheduleDayItemDialog)
{
    ui->setupUi(this);
    setEditing(false);
}

LightScheduleDayItemDialog::~LightScheduleDayItemDialog() = default;

void LightScheduleDayItemDialog::setPoint(DaySchedule *schedule, int pointId, const QTime &time,
                                          int power, bool editable)
{
    m_schedule = schedule;
    m_pointId = pointId;
    // The end of the day is shown as 24:00.
    if (time > QTime(23, 59)) {
        ui->hourEdit->setValue(24);
        ui->minEdit->setValue(0);
    } else {
        ui->hourEdit->setValue(time.hour());
        ui->minEdit->setValue(time.minute());
    }
    // Power is held in hundredths of a percent: 7550 is shown as 75.5.
    ui->powerEdit->setValue(power / 100.0);
    // Cancelling passes m_time itself as the time argument, so m_time must not be altered before
    // the fields above are filled.
    m_time = time;
    m_power = power;
    setEditing(false);
    ui->editEnabledButton->setVisible(editable);
}

void LightScheduleDayItemDialog::setEditing(bool editing)
{
    for (QAbstractSpinBox *edit :
         std::initializer_list<QAbstractSpinBox *> {ui->hourEdit, ui->minEdit, ui->powerEdit})
        edit->setReadOnly(!editing);
    ui->delButton->setVisible(editing);
    ui->saveButton->setVisible(editing);
    ui->cancelButton->setVisible(editing);
}

bool LightScheduleDayItemDialog::mayChange() const
{
    return m_schedule && User::currentUser()->canEditSchedules();
}

void LightScheduleDayItemDialog::on_editEnabledButton_clicked()
{
    if (mayChange())
        setEditing(true);
}

void LightScheduleDayItemDialog::on_cancelButton_clicked()
{
    // isHidden() reports the button's own setting; isVisible() would also be false while a parent
    // is not shown, and the button would then be lost.
    setPoint(m_schedule.data(), m_pointId, m_time, m_power, !ui->editEnabledButton->isHidden());
}

void LightScheduleDayItemDialog::on_saveButton_clicked()
{
    if (!mayChange())
        return;
    // Digits typed and not yet confirmed count as they read.
    ui->hourEdit->interpretText();
    ui->minEdit->interpretText();
    // Hour 24 is the end of the day, whatever the minutes say.
    const QTime time = ui->hourEdit->value() > 23
        ? QTime(23, 59, 59)
        : QTime(ui->hourEdit->value(), ui->minEdit->value());
    // A refused time leaves the row in editing state with the typed values, ready to be corrected.
    if (LightScheduleDayDialog::refuseTakenTime(this, m_schedule.data(), time, m_pointId))
        return;
    m_schedule->updatePoint(m_pointId, time, DaySchedule::powerFromPercent(ui->powerEdit->value()));
}

void LightScheduleDayItemDialog::on_delButton_clicked()
{
    if (!mayChange())
        return;
    m_schedule->removePoint(m_pointId);
}
