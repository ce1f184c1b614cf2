#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class InformerClientsSetups;
}

// The settings page of the notification recipients: every recipient in a side list, whose
// blocks open their editor, and "Добавить", which adds a recipient named "Новый клиент" and
// shows it. Adding needs the right to edit informers.
class InformerClientsSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit InformerClientsSetups(QWidget *parent = nullptr);
    ~InformerClientsSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::InformerClientsSetups> ui;
};
