#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVector>

#include <functional>
#include <memory>

class DBParamContainerList;
class IDBParamContainer;
class ModelTableLog;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class KeepAwake;
class QCloseEvent;
class QModelIndex;
class QStackedWidget;
class QStandardItemModel;
class QSystemTrayIcon;
class QTimer;
class VeltoEvent;

namespace Ui {
class MainWindow;
}

// The operator's window. At the left a vertical tab bar with the side lists of graphs, schemes
// and devices (each with its filter and its add button), the journal filters and the settings
// tool box; under the tabs the status line. The rest is the central page stack, in which every
// editor and window of the program is shown; its first page is the journal table.
//
// The window knows no folder above it: the application hands it the lists to show, the makers
// of new graphs and schemes, the settings pages and the login dialogs.
//
// Every 4000 ms the window checks the database, lets the application count alarms, and falls
// back to the guest after the user's inactivity time. Key presses count as activity as much
// as the pointer does.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window (normal size), raises and activates it.
    virtual void showMainWindow();
    virtual void hideMainWindow();
    // Brings the alarm pop-up to the front when it is shown.
    void raiseHintWindow();
    // The application's events of a lost and of a restored database, which the database
    // check raises and clears; without them the check only keeps the connected flag.
    void setDatabaseEvents(VeltoEvent *lost, VeltoEvent *restored);

    // Work of the folders above the window on every 4000 ms tick, between the database and
    // the inactivity check: the alarm count for the monitoring port, which the window cannot
    // compute itself (it knows neither the devices nor the poll server).
    void setAlarmCountWork(std::function<void()> work);
    // The last work of the tick, after the window's own status and inactivity work (the
    // journals' automatic export).
    void setTickWork(std::function<void()> work);

    // What the title shows of the application, asked at every refresh of the status line.
    struct StatusCounts
    {
        QString databaseName;
        int clients = 0;
        int connections = 0;
        int graphs = 0;
        int series = 0;
        int autoExportGraphs = 0;
        int activeDevices = 0;
        int activeChannels = 0;
    };
    void setStatusCountsSource(std::function<StatusCounts()> source);
    // The program's version number of the status line ("2.8.2").
    void setVersionNumber(const QString &number);
    // Refills the status label and the window title.
    void updateStatusLine();
    // "%1дн. %2:%3:%4": whole days, then hours, minutes and seconds of two digits.
    static QString workingTimeText(qint64 seconds);
    // The position of the mouse pointer the inactivity check compares (tests give their own).
    void setCursorPositionSource(std::function<QPoint()> source);
    // Names every step of a tick as it runs ("database", "alarms", "status", "awake",
    // "inactivity", "work"), for the tests of the order.
    void setTickTrace(std::function<void(const char *step)> trace);
    // One tick of the 4000 ms timer.
    void runTick();

    // The tray icon and its menu ("Сообщения", "Сменить пользователя", "Свернуть",
    // "Восстановить", "Выход"); null without a system tray.
    QSystemTrayIcon *trayIcon() const { return tray; }
    QMenu *trayMenu() const { return trayMenuWidget; }
    // The login form opened from the tray, or null.
    QDialog *trayLoginForm() const;
    // The way of the system's stop: the window closes past the close rights, hiding and the
    // refusal, and the program ends.
    void closeForStop();

    // The lists of the three left tabs; a null list leaves its tab empty.
    void setSideLists(DBParamContainerList *graphs, DBParamContainerList *schemes,
                      DBParamContainerList *devices);
    // Makes a new graph ("graph") or scheme ("scheme"): created, named and journaled by the
    // application; the window shows its editor. Without a maker the add button does nothing.
    // The new object, or null; *askedOfServer (never null) tells that a client workstation
    // asked its serving workstation for it instead, whose object then arrives by itself.
    using NewObjectMaker = std::function<IDBParamContainer *(bool *askedOfServer)>;
    void setNewObjectMaker(const QString &kind, NewObjectMaker make);

    // The login dialog and the password dialog of the tab-bar menu, made by the application
    // with the given parent and run modally; the window deletes them afterwards.
    using DialogFactory = std::function<QDialog *(QWidget *parent)>;
    void setLoginDialogFactory(DialogFactory make);
    void setPasswordDialogFactory(DialogFactory make);

    // A page of the settings tool box "setupsBox", in call order. The page is made anew by
    // the factory each time the tool box is filled (once per turn of the event loop after
    // pages were added, at every press on the settings tab and after a change of user), and
    // only while `shown` says so (always without it).
    using SetupPageFactory = std::function<QWidget *()>;
    using SetupPageShown = std::function<bool()>;
    void addSetupPage(const QString &caption, const QIcon &icon, SetupPageFactory make,
                      SetupPageShown shown = {});
    // Empties the tool box (the old pages are deleted) and fills it anew.
    void fillSetupPages();
    // Opens the settings tab on the tool-box page of that caption; false when there is none.
    bool showSetupPage(const QString &caption);
    // The tool-box page shown, or null.
    QWidget *currentSetupPage() const;

    // The central page stack in which editors and settings widgets are shown.
    QStackedWidget *getCentralStackedWidget() const;
    // Shows the widget as the current page of the central stack (added once); null shows no
    // page.
    void showCentralWidget(QWidget *widget);

    // The menu of a right press on the left tab bar: "Смена пользователя", and "Сменить
    // пароль" for everyone but the guest. The caller owns it.
    QMenu *makeUserMenu(QWidget *parent);
    // Runs the login dialog (modal); false without a factory.
    bool runLoginDialog();
    bool runPasswordDialog();

    // The number of 4 s checks that found no activity since the last one.
    int inactiveChecks() const { return idleChecks; }
    // The current user's caption, as the status line shows it.
    QString userCaption() const { return statusUserCaption; }

signals:
    // A new filter for the side list of that kind ("graph", "scheme", "device").
    void ScrollListNeedUpdate(const QString &kind, const QString &filter);
    // The close was accepted: the program ends (the application runs its ordered end).
    void closeAccepted();

public slots:
    // Marks the tool-box pages out of date and fills the tool box once the event loop is
    // reached; while the settings tab is shown its pages stay until the tab is reached anew.
    void scheduleSetupPages();
    // Every 4000 ms, before the inactivity check: asks the server whether it answers. Lost:
    // the lost event is raised (once, until the server is back; its pop-up row and sound at
    // once), a tool tip and the status line tell the operator since when, and the restored
    // event is cleared. Back: what the journal kept meanwhile is written (the outage's record
    // first, with the time it was found), then the lost event is cleared and the restored
    // event raised.
    void checkDatabase();
    // Since when the database has not answered; invalid while it answers.
    QDateTime databaseLostSince() const { return dbLostSince; }
    // Every 4000 ms: counts the checks without pointer movement or key press; past 15 checks
    // per minute of the user's limit the guest logs in.
    void checkInactivity();
    void updateUserText();
    // The add buttons and the settings tab follow the rights of the new current user.
    void currentUserChanged();
    void setDeviceEditability();
    // Applies a filter to the side list of that kind; other kinds are ignored.
    void schemeListUpdate(const QString &kind, const QString &filter);
    // The three side lists lay their blocks out again in the stored order.
    void updateScrollArea();
    // Fills the tool box anew, so that the light pages follow the light menu switch.
    void addMenuListLightDevices();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void readFromTray_message();
    void menuChangeUser();
    void on_userTimerUnactiveActivWork();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_addGraphButton_clicked();
    void on_addSchemeButton_clicked();
    void on_leftTabWidget_currentChanged(int index);
    void on_leftTabWidget_tabBarClicked(int index);
    void on_edtFiltreGraph_textEdited(const QString &text);
    void on_edtFiltreSchem_textEdited(const QString &text);
    void on_edtFiltreDevices_textEdited(const QString &text);

private:
    struct SetupPage
    {
        QString caption;
        QIcon icon;
        SetupPageFactory make;
        SetupPageShown shown;
    };
    // The first press or key in a filter edit that still shows "Фильтр.." clears it.
    void clearFilterPlaceholder(QLineEdit *edit);
    QString *filterTextOf(const QString &editName);
    void fillUserCombo();
    bool runDialog(const DialogFactory &make);
    void createTrayMenu();
    void createTrayIcon();
    void trace(const char *step) const;
    QPoint pointerPosition() const;
    // The fall-back to the guest after the inactivity time (mainwindowidle.cpp).
    void logOutToTheGuest();
    // While the guest is the current user, the window says how to log in: the link under the
    // status line, and the tool tips of the greyed settings tab and of the status line.
    void showWayIn();
    // The window title with the current user and the application's counts.
    void updateTitle();

    std::unique_ptr<Ui::MainWindow> ui;
    QVector<SetupPage> setupPages;
    QMap<QString, NewObjectMaker> newObjectMakers;
    DialogFactory loginDialogFactory;
    DialogFactory passwordDialogFactory;
    std::function<void()> alarmCountWork;
    std::function<void()> tickWork;
    std::function<StatusCounts()> statusCounts;
    std::function<QPoint()> cursorPosition;
    std::function<void(const char *)> tickTrace;
    QString versionNumber;
    qint64 startSeconds = 0;
    int lastWarnedFreeMegabytes = -1;
    int journalIdleTicks = 0;
    bool closingForStop = false;
    QSystemTrayIcon *tray = nullptr;
    QMenu *trayMenuWidget = nullptr;
    QPointer<QDialog> trayLogin;
    std::unique_ptr<KeepAwake> keepAwake;
    QString graphFilter;
    QString schemeFilter;
    QString deviceFilter;
    QString journalDeviceFilter;
    QString statusUserCaption;
    bool tabSwitchByCode = false;
    bool setupPagesOutdated = false;
    bool setupPagesQueued = false;
    bool dialogRunning = false;
    QTimer *inactivityTimer = nullptr;
    QLabel *loginHint = nullptr;
    VeltoEvent *dbLostEvent = nullptr;
    VeltoEvent *dbRestoreEvent = nullptr;
    QDateTime dbLostSince;
    QLabel *dbStateLabel = nullptr;
    void showDatabaseState();
    QPoint lastPointer;
    bool activitySeen = false;
    int idleChecks = 0;
    // Below the status line after a fall-back to the guest, until the next change of user.
    QString idleNotice;
    // Set at the end of the constructor: from then on a change of user refreshes the title.
    bool constructed = false;

    // The journal tab ---------------------------------------------------------------------
    // The choice of journal records by type, user, object and period, older pages, comments,
    // and the exports of the shown rows (HTML and CSV files, printing) with the column choice.
    // Its code lives in mainwindowjournal.cpp.
public:
    // The rows of the journal's object choice: devices and channels, each with its object id
    // under Qt::UserRole, deleted ones too when asked. The window copies the rows at once, so
    // the maker may delete its model at its next call. Without a maker the choice is empty.
    using DeviceChannelModelMaker = std::function<QStandardItemModel *(bool includeDeleted)>;
    void setDeviceChannelModelMaker(DeviceChannelModelMaker make);
    // The table model of the journal view, filled by the journal store.
    ModelTableLog *journalModel() const;
    // The object choice and the user choice filled anew.
    void refillJournalFilters();
    // "Все" follows the four type boxes: none, all or some of them ticked.
    void updateAllTypesCheck();
    // The period combo shows "Другой период", the dates stay.
    void selectOtherPeriod();

signals:
    // The operator used the journal (select, load more, save, print).
    void sigTmrLastAccessUpdate();

public slots:
    // The shown rows as HTML (from ":/Templates/template.html") and as CSV, with the columns
    // the operator chooses; empty when he cancels the choice.
    QString logGenerateHtml();
    QString logGenerateCsv();
    void tmrLoadMoreTimeout();
    void onModelLogStartUpdate();
    void onModelLogEndUpdate();
    void newModelLogIsBuilding(QStandardItemModel *model);
    void logLablStatusUpdate(const QDateTime &first, const QDateTime &last, int count);

private slots:
    void on_logAllTypesCheck_stateChanged(int state);
    void on_logErrorTypesCheck_stateChanged(int state);
    void on_logWarningTypesCheck_stateChanged(int state);
    void on_logInfoTypesCheck_stateChanged(int state);
    void on_logUserTypesCheck_stateChanged(int state);
    void on_logRangeDT_currentIndexChanged(int index);
    void on_logFromDT_editingFinished();
    void on_logToDT_editingFinished();
    void on_chkNeedDeletedObjects_stateChanged(int state);
    void on_logObjectsList_activated(int row);
    void on_edtFiltreDevLog_textEdited(const QString &text);
    void on_logAllDevicesCheck_stateChanged(int state);
    void on_logSelectButton_clicked();
    void on_currentMessagesButton_clicked();
    void on_btnLoadMore_clicked();
    void on_logSaveButton_clicked();
    void on_logPrintButton_clicked();
    void on_logTable_doubleClicked(const QModelIndex &index);

private:
    static void sizeStackByCurrentPage(QStackedWidget *stack);
    struct JournalState;
    struct JournalStateDeleter
    {
        void operator()(JournalState *tab) const;
    };
    // The journal table, its model and the journal's signals, made by the constructor.
    void setUpJournalTab();
    // The chosen columns in increasing order; false when the operator cancelled the choice.
    bool chooseJournalColumns(QList<int> &columns);
    QString journalHtml(const QList<int> &columns) const;
    QString journalCsv(const QList<int> &columns) const;
    QList<int> journalObjectIds() const;
    int journalTypeMask() const;
    void restoreJournalHeader();
    void keepJournalHeader();
    std::unique_ptr<JournalState, JournalStateDeleter> journal;

public:
    // The window's size, place, maximised state and the positions of its splitters, kept in
    // the settings file across restarts (written when the window closes, read by the
    // constructor).
    void keepWindowGeometry();
    void restoreWindowGeometry();

private:
    // The side panel beside the central pages: at its own width, the pages taking the rest,
    // whatever the order in which the window is shown, resized and filled, until the person
    // drags the splitter's handle; the dragged position is kept (mainwindowgeometry.cpp).
    void setUpSidePanel();
    void fitSidePanel();
    int sidePanelOwnWidth() const;
    bool fittingSidePanel = false;
};

// The one main window, made at the first call (no parent).
MainWindow *getMainWindow();
// True once getMainWindow has made the window.
bool mainWindowExists();
