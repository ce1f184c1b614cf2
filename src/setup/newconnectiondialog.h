#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class NewConnectionDialog;
}

// The question of the connection manager: which kind of connection to add.
class NewConnectionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewConnectionDialog(QWidget *parent = nullptr);
    ~NewConnectionDialog() override;

    // Runs the dialog modally; true when it was accepted.
    bool execModal();
    // "com", "ip", "gsm" or "mb_ip" for the chosen item; empty for none.
    QString getConnectionKind() const;

private:
    std::unique_ptr<Ui::NewConnectionDialog> ui;
};
