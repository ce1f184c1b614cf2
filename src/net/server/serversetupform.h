#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ServerSetupForm;
}

// The settings page of the poll server: whether it serves, its name, address and port, and the
// monitoring port with its own switch and port. It reads and writes the one poll server
// and follows its changed() signal, so the running state shown is the server's own.
// Only a user with the system right may edit and apply; the page follows a change of the
// current user.
class ServerSetupForm : public QWidget
{
    Q_OBJECT
public:
    explicit ServerSetupForm(QWidget *parent = nullptr);
    ~ServerSetupForm() override;

    // Fills the page from the poll server, dropping any edits; the rights come from the
    // current user.
    void loadFromServer();

public slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    // The server's running state and monitoring port as they are now.
    void onUpdateState();
    void on_chkPortMonitoring_stateChanged(int state);
    // The current user changed: the page becomes editable or read-only, the values stay.
    void onUserChanged();

private:
    void applyRights();
    void showPortMonitorState();
    // The server's state and where it listens.
    void showServerState();

    std::unique_ptr<Ui::ServerSetupForm> ui;
};
