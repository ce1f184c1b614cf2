#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class LightDayScheduleSetups;
}

// The settings page of the day schedules: every day schedule in a side list, whose blocks open
// their editor, and "Добавить", which adds one named "Новый день" and shows it. Adding needs
// the right to edit schedules.
class LightDayScheduleSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit LightDayScheduleSetups(QWidget *parent = nullptr);
    ~LightDayScheduleSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::LightDayScheduleSetups> ui;
};
