#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class UserRoleDialog;
}

// One row of the user editor: the caption of a right and an allowed/forbidden selector.
class UserRoleDialog : public QWidget
{
    Q_OBJECT

public:
    explicit UserRoleDialog(QWidget *parent = nullptr);
    ~UserRoleDialog() override;

    // Enables the row, shows the caption, selects "Разрешено" when value is 1 and
    // "Запрещено" otherwise, and lets the selector be changed only when editable.
    void setRole(const QString &caption, int value, bool editable);
    // Disables the whole row.
    void disableRole();
    // Whether "Разрешено" is selected.
    bool isAllowed() const;

    QString caption() const;
    bool isSelectorEnabled() const;
    // Selects "Разрешено" or "Запрещено", as the operator would.
    void select(bool allowed);

private:
    std::unique_ptr<Ui::UserRoleDialog> ui;
};
