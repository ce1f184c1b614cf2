#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class LightScheduleSetups;
}

// The settings page of the light schedules: every light schedule in a side list, whose blocks
// open their editor, and "Добавить", which adds one named "Новое расписание" and shows it.
// Adding needs the right to edit schedules.
class LightScheduleSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit LightScheduleSetups(QWidget *parent = nullptr);
    ~LightScheduleSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::LightScheduleSetups> ui;
};
