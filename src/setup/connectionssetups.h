#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class ConnectionsSetups;
}

// The settings page of the connections: every connection in a side list, whose blocks open
// their editor, and "Добавить" with the menu of connection kinds. Adding needs the right to
// edit connections.
class ConnectionsSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit ConnectionsSetups(QWidget *parent = nullptr);
    ~ConnectionsSetups() override;

public slots:
    void on_addButton_clicked();

private:
    std::unique_ptr<Ui::ConnectionsSetups> ui;
};
