/*
 * Shows one record of a light schedule and passes saving and removal to that schedule by record
 * id. setRecord() fills the fields, whose signals may switch the save button on, and then switches
 * it off; after that, the same signals mark the user's own edits.
 */
#include "light/forms/lightscheduleitemdialog.h"

#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "ui_lightscheduleitemdialog.h"
#include "users/user.h"

LightScheduleItemDialog::LightScheduleItemDialog(QWidget *parent)
    : QWidget(parent), ui(new Ui::LightScheduleItemDialog)
{
    ui->setupUi(this);
    ui->dayCombo->setContainerList(&DaySchedule::getList());
    ui->errorLabel->hide();
}

LightScheduleItemDialog::~LightScheduleItemDialog() = default;

void LightScheduleItemDialog::setRecord(LightSchedule *schedule, int recordId, int dayIndex,
                                        int dayScheduleId, const QString &message, bool editable)
{
    m_schedule = schedule;
    m_recordId = recordId;
    m_dayIndex = dayIndex;
    m_dayScheduleId = dayScheduleId;
    m_message = message;
    m_editable = editable;

    ui->dayIndexEdit->setValue(dayIndex);
    ui->dayCombo->setCurrentId(dayScheduleId);
    // Filling the row changes the selection; only the operator's own changes enable saving.
    ui->saveButton->setEnabled(false);
    ui->saveButton->setVisible(editable);
    ui->delButton->setVisible(editable);
    ui->dayCombo->setEnabled(editable);
    ui->dayIndexEdit->setReadOnly(!editable);
    ui->errorLabel->setText(message);
    ui->errorLabel->setVisible(!message.isEmpty());
}

// m_editable dates from the last fill, while the user's right is read at the moment of the click;
// both must hold, and the schedule must still exist.
bool LightScheduleItemDialog::mayChange() const
{
    return m_schedule && m_editable && User::currentUser()->canEditSchedules();
}

void LightScheduleItemDialog::on_saveButton_clicked()
{
    if (!mayChange())
        return;
    // Both fields are sent together, so an edit of one also writes the other as it is shown.
    m_schedule->updateRecord(m_recordId, ui->dayIndexEdit->value(), ui->dayCombo->getCurrentId());
}

void LightScheduleItemDialog::on_dayIndexEdit_editingFinished()
{
    // The signal comes with Enter or the loss of focus, so the button can become enabled even when
    // the number is the same as before.
    ui->saveButton->setEnabled(true);
}

void LightScheduleItemDialog::on_dayCombo_currentIndexChanged(int)
{
    ui->saveButton->setEnabled(true);
}

void LightScheduleItemDialog::on_delButton_clicked()
{
    if (!mayChange())
        return;
    m_schedule->removeRecord(m_recordId);
}
