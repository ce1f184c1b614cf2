#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class InformerFiltersSetups;
}

// The settings page of the notification groups: every group in a side list, whose blocks open
// their editor, and "Добавить", which adds a group named "Новый фильтр" and shows it. Adding
// needs the right to edit informers.
class InformerFiltersSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit InformerFiltersSetups(QWidget *parent = nullptr);
    ~InformerFiltersSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::InformerFiltersSetups> ui;
};
