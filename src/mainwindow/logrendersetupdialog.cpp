/*
 * Lets the user pick journal columns by preset or box by box, and turns the ticked boxes into a
 * bit mask. Presets and boxes drive each other: a preset sets the boxes, and a box changed by hand
 * moves the combo box to entry 2, which leaves the boxes alone. A flag keeps the first direction
 * from setting off the second.
 */
#include "mainwindow/logrendersetupdialog.h"
#include "ui_logrendersetupdialog.h"

#include "base/messageboxes.h"

#include <QCheckBox>

LogRenderSetupDialog::LogRenderSetupDialog(int *columnMask, QWidget *parent)
    : QDialog(parent), ui(new Ui::LogRenderSetupDialog), mask(columnMask)
{
    ui->setupUi(this);
    ui->predefinedTypesComboBox->setCurrentIndex(0);
    // Called directly because setCurrentIndex signals nothing when the index is already 0.
    on_predefinedTypesComboBox_currentIndexChanged(0);
    for (QCheckBox *box : columnBoxes())
        connect(box, &QCheckBox::stateChanged, this,
                &LogRenderSetupDialog::on_checkBox_stateChanged);
}

// Defined here, where the form's full type is known, as the unique_ptr needs it to delete the
// form.
LogRenderSetupDialog::~LogRenderSetupDialog() = default;

QList<QCheckBox *> LogRenderSetupDialog::columnBoxes() const
{
    // A box's place here is its bit in the mask, so a new order would change what the caller
    // reads.
    return {ui->sourceCheckBox,      ui->userCheckBox, ui->timeCheckBox,
            ui->descriptionCheckBox, ui->typeCheckBox, ui->commentCheckBox};
}

void LogRenderSetupDialog::on_predefinedTypesComboBox_currentIndexChanged(int index)
{
    if (index != 0 && index != 1)
        return;
    // The operator's journal leaves out the description and the type.
    const bool all = index == 0;
    // Without the flag, a box changed below would switch the combo box to entry 2 and lose the
    // preset just chosen.
    presetting = true;
    ui->sourceCheckBox->setChecked(true);
    ui->userCheckBox->setChecked(true);
    ui->timeCheckBox->setChecked(true);
    ui->descriptionCheckBox->setChecked(all);
    ui->typeCheckBox->setChecked(all);
    ui->commentCheckBox->setChecked(true);
    presetting = false;
}

void LogRenderSetupDialog::on_checkBox_stateChanged(int)
{
    if (presetting)
        return;
    ui->predefinedTypesComboBox->setCurrentIndex(2);
}

void LogRenderSetupDialog::on_acceptButton_clicked()
{
    // Object, time and comment ticked give 1 + 4 + 32 = 37.
    int chosen = 0;
    const QList<QCheckBox *> boxes = columnBoxes();
    for (int bit = 0; bit < boxes.size(); ++bit)
        if (boxes.at(bit)->checkState() == Qt::Checked)
            chosen |= 1 << bit;
    if (mask)
        *mask = chosen;
    if (chosen == 0) {
        messageBoxes()->warning(this, QString(),
                                QStringLiteral("Хотя бы одна колонка должна быть выбрана"),
                                QMessageBox::Ok);
        return;
    }
    accept();
}
