#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class DatabaseSetupWidget;
}

// The database page of the settings area: shows and changes the "DB/Values" keys of the
// settings file except the password, changes the password through ChangePasswordDialog
// and embeds the proxy form of the group "DBProxy". Changes take effect at the next start.
// Only a user with the system-settings right may change anything.
class DatabaseSetupWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DatabaseSetupWidget(QWidget *parent = nullptr);
    ~DatabaseSetupWidget() override;

    // Fills the page from the settings and applies the current user's rights; the settings
    // area calls it every time it shows the page.
    void loadSettings();

public slots:
    void onUserChanged();

private slots:
    void on_saveButton_clicked();
    void on_dbChangePasswordButton_clicked();

private:
    // Whether the current user may change system settings; says so in the log when not.
    bool mayChangeSettings(const char *what) const;

    std::unique_ptr<Ui::DatabaseSetupWidget> ui;
};
