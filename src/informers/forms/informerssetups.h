#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class InformersSetups;
}

// The settings page of the notification services: every service in a side list, whose blocks
// open their editor, and "Добавить" with the menu of service kinds. Adding needs the right to
// edit informers.
class InformersSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit InformersSetups(QWidget *parent = nullptr);
    ~InformersSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::InformersSetups> ui;
};
