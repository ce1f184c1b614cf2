#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QCloseEvent;
class QTimer;

namespace Ui {
class TerminalSetupForm;
}

// The first window of a client workstation: the operator picks or enters the serving
// workstation and the login, connects, and waits while the poll client logs in and loads
// the server's objects. Once the load is complete the form hides itself and asks for the
// main window; when the connection drops it comes back, asks to hide the main window,
// clears what was shown of the server and tries again every 20 seconds. It also keeps the
// saved servers in the settings file: "Client/..." for the current one, "Client1/...",
// "Client2/..." without gaps for the others, passwords always scrambled.
//
// The form knows nothing of the application object: its creator (the client-mode start-up)
// shows it first, connects showMainWindow() and hideMainWindow() to showing and hiding the
// main window and to IVeltoApplication::setClientOffline, and connects the single-instance
// notification to onSingleRun().
class TerminalSetupForm : public QDialog
{
    Q_OBJECT

public:
    // One saved server, six texts as the settings file holds them; the password in plain
    // text (it is scrambled only on its way to the file).
    struct SavedServer
    {
        QString address;
        QString port;
        QString defaultUser;
        QString password;
        QString serverName;
        QString autorun;
    };

    enum class ConnectionState { Idle, Connecting, Connected, Loaded, ShowingError };

    explicit TerminalSetupForm(QWidget *parent = nullptr);
    ~TerminalSetupForm() override;

    // The step of the reconnect countdown and the delay of the automatic connection after
    // the form is made: 1000 and 2000 ms unless a test shortens them. A countdown still
    // counts 20 steps.
    static void setTimings(int countdownTickMs, int autorunDelayMs);
    // What closing the form calls to end the program; the default, also restored by an
    // empty function, is QCoreApplication::exit. For tests, whose event loop must go on.
    static void setExitHook(std::function<void(int)> hook);

    ConnectionState connectionState() const { return state; }
    int countdownSeconds() const { return countdown; }
    // Entry 0 holds the values shown when the form was made; entry i is item i of the
    // server list box.
    const QVector<SavedServer> &savedServers() const { return servers; }

signals:
    void showMainWindow();
    void hideMainWindow();

public slots:
    void on_connectButton_clicked();
    void on_stopButton_clicked();
    void on_btnAddServerSettings_clicked();
    void on_btnDeleteCurrentServerConnect_clicked();
    void on_btnSaveTerminalSettings_clicked();
    void on_cmbFastSelectServerClient_activated(int index);
    void on_addressEdit_editingFinished();
    void on_edtServerName_editingFinished();
    void on_portEdit_editingFinished();

    void onConnected();
    void onSetupsLoaded();
    void onDisconnected();
    void onError(const QString &message);
    void onDisconnectedAndWait();

    void sig_timer_connect();

    // The program was started a second time on this workstation.
    void onSingleRun();

    // Escape closes the form like its close button does, so it cannot leave the program
    // running without a window.
    void reject() override;

protected:
    // Closing the form ends the program.
    void closeEvent(QCloseEvent *event) override;

private:
    void loadSettings();
    void fillFieldsFromEntry(int index);
    void showState(const QString &text);
    // The proxy widget stays editable while the form is shown, whoever is current.
    void keepProxyEditable();
    static QString listText(const SavedServer &server);

    std::unique_ptr<Ui::TerminalSetupForm> ui;
    ConnectionState state = ConnectionState::Idle;
    int countdown = 20;
    QTimer *countdownTimer = nullptr;
    QVector<SavedServer> servers;
};
