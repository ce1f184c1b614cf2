/*
 * Connects the settings page to the shared list of day schedules and its add button through the
 * base page's attach(), and creates a new day schedule with a preset caption on a click.
 */
#include "light/forms/lightdayschedulesetups.h"
#include "ui_lightdayschedulesetups.h"

#include "light/dayschedule.h"
#include "users/user.h"

LightDayScheduleSetups::LightDayScheduleSetups(QWidget *parent)
    : SetupListPage(&User::canEditSchedules, parent), ui(new Ui::LightDayScheduleSetups)
{
    ui->setupUi(this);
    attach(ui->schedulesList, &DaySchedule::getList(), ui->addButton);
}

LightDayScheduleSetups::~LightDayScheduleSetups() = default;

void LightDayScheduleSetups::on_addButton_clicked()
{
    addObject<DaySchedule>(DaySchedule::staticTypeName(),
                           [](auto *object) { object->setCaption(QStringLiteral("Новый день")); });
}
