#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ChangePasswordDialog;
}

// Asks for a new database password twice; accepted only when both entries agree.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChangePasswordDialog(QWidget *parent = nullptr);
    ~ChangePasswordDialog() override;

    // The new password as typed.
    QString getNewPassword() const;
    // The new password in the scrambled form kept in the settings file.
    QString getScrambledPassword() const;

private slots:
    void on_okButton_clicked();

private:
    std::unique_ptr<Ui::ChangePasswordDialog> ui;
};
