#pragma once

#include "mainwindow/setuplistpage.h"

#include <memory>

namespace Ui {
class UsersSetups;
}

// The settings page of the users: "Сменить пользователя", which runs the login dialog,
// every user in a side list ordered by name, whose blocks open the user editor, and
// "Добавить", which adds a user named "Новый пользователь" with the installation's default
// password. Adding needs the right to edit users; while a user of that name exists the
// operator is told so and nothing is added.
class UsersSetups : public SetupListPage
{
    Q_OBJECT
public:
    explicit UsersSetups(QWidget *parent = nullptr);
    ~UsersSetups() override;

public slots:
    void on_addButton_clicked();
    void on_userChangeButton_clicked();

private:
    std::unique_ptr<Ui::UsersSetups> ui;
};
