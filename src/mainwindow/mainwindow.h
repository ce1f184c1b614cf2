#pragma once

#include <QMainWindow>
#include <QPoint>

class QLabel;
class QTimer;

// The workstation's main window as far as the program's start and end need it: it shows
// the program's version and the current user, brings the alarm pop-up to the front, falls
// back to the guest after the user's inactivity time, and closing it ends the program.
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

    // The number of 4 s checks that found no activity since the last one.
    int inactiveChecks() const { return idleChecks; }

public slots:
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
    QPoint lastPointer;
    bool activitySeen = false;
    int idleChecks = 0;
};

// The one main window, made at the first call (no parent).
MainWindow *getMainWindow();
// True once getMainWindow has made the window.
bool mainWindowExists();
