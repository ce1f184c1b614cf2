#pragma once

#include <QMainWindow>
#include <QPoint>

class QLabel;
class QTimer;
class VeltoEvent;

// The workstation's main window as far as the program's start and end need it: it shows
// the program's version and the current user, brings the alarm pop-up to the front, watches
// the database connection, falls back to the guest after the user's inactivity time, and
// closing it ends the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window (normal size), raises and activates it.
    void showMainWindow();
    // Brings the alarm pop-up to the front when it is shown.
    void raiseHintWindow();
    // The program and version line shown in the window.
    void setVersionText(const QString &text);
    // The application's events of a lost and of a restored database, which the database
    // check raises and clears; without them the check only keeps the connected flag.
    void setDatabaseEvents(VeltoEvent *lost, VeltoEvent *restored);

    // The number of 4 s checks that found no activity since the last one.
    int inactiveChecks() const { return idleChecks; }

public slots:
    // Every 4000 ms, before the inactivity check: asks the server whether it answers. Lost:
    // the lost event is raised (once, until the server is back), a tool tip tells the
    // operator and the restored event is cleared. Back: the lost event's raise is journaled
    // now when the journal could not take it while the server was away, then the lost event
    // is cleared and the restored event raised.
    void checkDatabase();
    // Every 4000 ms: counts the checks without pointer movement or key press; past 15 checks
    // per minute of the user's limit the guest logs in.
    void checkInactivity();
    void updateUserText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *versionLabel = nullptr;
    QLabel *userLabel = nullptr;
    QTimer *inactivityTimer = nullptr;
    VeltoEvent *dbLostEvent = nullptr;
    VeltoEvent *dbRestoreEvent = nullptr;
    QPoint lastPointer;
    bool activitySeen = false;
    int idleChecks = 0;
};

// The one main window, made at the first call (no parent).
MainWindow *getMainWindow();
// True once getMainWindow has made the window.
bool mainWindowExists();
