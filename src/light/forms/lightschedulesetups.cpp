/*
 * Connects the settings page to the shared list of light schedules and its add button through the
 * base page's attach(), and creates a light schedule with a preset caption on a click.
 */
#include "light/forms/lightschedulesetups.h"
#include "ui_lightschedulesetups.h"

#include "light/lightschedule.h"
#include "users/user.h"

LightScheduleSetups::LightScheduleSetups(QWidget *parent)
    : SetupListPage(&User::canEditSchedules, parent), ui(new Ui::LightScheduleSetups)
{
    ui->setupUi(this);
    attach(ui->schedulesList, &LightSchedule::getList(), ui->addButton);
}

LightScheduleSetups::~LightScheduleSetups() = default;

void LightScheduleSetups::on_addButton_clicked()
{
    addObject<LightSchedule>(LightSchedule::staticTypeName(), [](auto *object) {
        object->setCaption(QStringLiteral("Новое расписание"));
    });
}
