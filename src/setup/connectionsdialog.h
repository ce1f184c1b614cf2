#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ConnectionsDialog;
}

class ConnectionSetupWidget;
class IPollService;
class QModelIndex;

// The connection manager: every connection of the program in a list, the editor of the one
// chosen beside it, and buttons to add a connection of any kind (Modbus-TCP included) and
// to delete the chosen one. The list follows the connections as they come and go.
class ConnectionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectionsDialog(QWidget *parent = nullptr);
    ~ConnectionsDialog() override;

    // Refreshes the list, binds the editor to its first row and runs the dialog modally.
    int showDialog();
    // Row 0 becomes current and its connection is bound.
    void refreshList();
    // The connection's row becomes current and the editor shows it; a connection without a
    // row leaves no row current and the editor unbound.
    void selectConnection(IPollService *service);
    ConnectionSetupWidget *editor() const;

public slots:
    void on_connectionsList_clicked(const QModelIndex &index);
    void on_connectionsList_activated(const QModelIndex &index);
    void on_addConnectionButton_clicked();
    void on_delConnectionButton_clicked();

private:
    void bindRow(int row);

    std::unique_ptr<Ui::ConnectionsDialog> ui;
    int lastClickedId = -1;
};
