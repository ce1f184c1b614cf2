#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class DBSetupDialog;
}

// The connection dialog of the start-up: edits the "DB/Values" keys of the settings
// file, the scrambled password included. A stored password is shown as "********" and never
// put into the field; a changed server, port or login drops it until one is typed. The start-up
// builds a new one for every round of its connection loop.
class DBSetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DBSetupDialog(QWidget *parent = nullptr);
    ~DBSetupDialog() override;

    // Fills the fields from the settings and runs the dialog modally: 1 when the
    // values were applied (and stored), 0 otherwise.
    int loadSettingsAndExec();

private slots:
    void on_type_activated(const QString &text);
    void on_applyDbParamButton_clicked();
    void on_cancelDBPrefButton_clicked();
    void onPasswordEdited(const QString &text);
    // A changed server, port or login: the stored password is not offered to it.
    void dropKeptPassword();

private:
    // Whether apply leaves the stored password as it is: one is stored, nobody typed a new
    // one and the server, port and login are the ones it was stored for.
    bool keepsStoredPassword() const;

    std::unique_ptr<Ui::DBSetupDialog> ui;
    bool loaded = false;
    bool passwordKept = false;
    bool passwordTyped = false;
};
