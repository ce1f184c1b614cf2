#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QPointer>

#include <functional>

class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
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

    // Work of the folders above the window on every 4000 ms tick, between the database and
    // the inactivity check: the alarm count for the monitoring port, which the window cannot
    // compute itself (it knows neither the devices nor the poll server).
    void setAlarmCountWork(std::function<void()> work);

    // A page of the settings: an entry of the window's "Настройки" menu whose choice makes a
    // new page with the factory and shows it in the window's settings area, in place of the
    // page shown before (which is deleted).
    using SetupPageFactory = std::function<QWidget *()>;
    void addSetupPage(const QString &caption, SetupPageFactory make);
    // TEMPORARY until the tool box lands: icon and shown are ignored.
    void addSetupPage(const QString &caption, const QIcon &icon, SetupPageFactory make,
                      std::function<bool()> shown = {})
    {
        Q_UNUSED(icon)
        Q_UNUSED(shown)
        addSetupPage(caption, std::move(make));
    }
    // Makes and shows the page of that menu entry; false when there is none.
    bool showSetupPage(const QString &caption);
    // The page shown in the settings area, or null.
    QWidget *currentSetupPage() const { return setupPage; }

    // The central page stack in which editors and settings widgets are shown.
    QStackedWidget *getCentralStackedWidget() const { return centralStack; }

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
    QVBoxLayout *centralLayout = nullptr;
    QStackedWidget *centralStack = nullptr;
    QMenu *setupMenu = nullptr;
    QPointer<QWidget> setupPage;
    QMap<QString, SetupPageFactory> setupPages;
    std::function<void()> alarmCountWork;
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
