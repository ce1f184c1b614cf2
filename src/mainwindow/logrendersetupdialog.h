#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class LogRenderSetupDialog;
}

class QCheckBox;

// Asks which columns of the journal go into an export: three presets ("Весь журнал",
// "Журнал оператора", "Пользовательский журнал") and one box per column (object, user, time,
// description, type, comment). Only "Применить" writes the choice into the caller's mask (bit
// n = column n) and accepts; closing the dialog otherwise rejects and writes nothing.
class LogRenderSetupDialog : public QDialog
{
    Q_OBJECT
public:
    LogRenderSetupDialog(int *columnMask, QWidget *parent = nullptr);
    ~LogRenderSetupDialog() override;

    // The boxes in bit order.
    QList<QCheckBox *> columnBoxes() const;

private slots:
    void on_predefinedTypesComboBox_currentIndexChanged(int index);
    void on_checkBox_stateChanged(int state);
    void on_acceptButton_clicked();

private:
    std::unique_ptr<Ui::LogRenderSetupDialog> ui;
    int *mask = nullptr;
    bool presetting = false;
};
