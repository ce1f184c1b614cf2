#pragma once

#include <QDialog>
#include <QPushButton>

#include <memory>

namespace Ui {
class UserEnterForm;
}

class DBParamContainerList;
class DBParamContainerListModel;
class User;

// The login dialog: lists the users that may log in (sorted by name, locked ones left out
// unless all users were asked for), takes a password, counts wrong passwords towards the
// lock-out, journals every attempt and makes the chosen user current on success. On a
// client workstation (User::clientLoginHandoff installed) the serving workstation decides:
// the dialog hands it the name and the typed password and closes.
class UserEnterForm : public QDialog
{
    Q_OBJECT

public:
    explicit UserEnterForm(QWidget *parent = nullptr);
    ~UserEnterForm() override;

    // The user behind a row of the user combo, or null (also for an invalid row).
    User *userAtIndex(int row) const;

private slots:
    void on_userCombo_currentIndexChanged(int index);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    void showAttemptsLeft(User *user);

    std::unique_ptr<Ui::UserEnterForm> ui;
    // The users offered, in name order; the list refers to the application's users and
    // owns none of them. The model over it goes first.
    std::unique_ptr<DBParamContainerList> users;
    std::unique_ptr<DBParamContainerListModel> model;
};

// A push button that becomes usable the moment it is shown.
class SlotEnabledPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit SlotEnabledPushButton(QWidget *parent = nullptr);

public slots:
    // Shows the button, then enables it.
    void show();
};
