#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class DBSetupDialog;
}

// The connection dialog of the start-up: edits the "DB/Values" keys of the settings
// file, the scrambled password included. The start-up builds a new one for every
// round of its connection loop.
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

private:
    std::unique_ptr<Ui::DBSetupDialog> ui;
};
