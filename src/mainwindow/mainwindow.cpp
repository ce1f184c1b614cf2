#include "mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/freememory.h"
#include "base/messageboxes.h"
#include "base/programdir.h"
#include "base/programstart.h"
#include "base/settingsfile.h"
#include "db/dbconnector.h"
#include "db/objectstore.h"
#include "events/forms/hintwindow.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/keepawake.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectfactoryregistry.h"
#include "users/user.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolBox>

#include <algorithm>

namespace {

bool windowMade = false;

const QString emptyFilter = QStringLiteral("e_m_p_t_y");
const QString placeholderText = QStringLiteral("Фильтр..");
const QString placeholderStyle
    = QStringLiteral("color: red; font: bold;background-color: lightgray;");
const QString typingStyle
    = QStringLiteral("color: black; font: bold italic; background-color: white;");

enum LeftTab { GraphTab = 0, SchemeTab = 1, DeviceTab = 2, JournalTab = 3, SetupTab = 4 };

} // namespace

namespace {

// The size policy a page of the central stack had before it was put out of sight.
const char *const ownPolicyProperty = "veltoOwnSizePolicy";

} // namespace

// A page out of sight ignores its size, so that only the current page sets the stack's least
// size; the current page has its own policy back.
void MainWindow::sizeStackByCurrentPage(QStackedWidget *stack)
{
    QWidget *current = stack->currentWidget();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget *page = stack->widget(i);
        const QVariant own = page->property(ownPolicyProperty);
        if (page == current) {
            if (own.isValid()) {
                page->setSizePolicy(own.value<QSizePolicy>());
                page->setProperty(ownPolicyProperty, QVariant());
            }
        } else if (!own.isValid()) {
            page->setProperty(ownPolicyProperty, QVariant::fromValue(page->sizePolicy()));
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        }
    }
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    statusUserCaption = QStringLiteral("Гость");
    QThreadPool::globalInstance()->setMaxThreadCount(100);
    setProgramStartTime(clockNow());
    qCDebug(logCategoryInfo()).noquote()
        << QStringLiteral("Set MaxThreadCount = %1; /%2")
               .arg(100)
               .arg(QThreadPool::globalInstance()->maxThreadCount());
    qCDebug(logCategoryInfo()).noquote() << QStringLiteral("Program started at ") + programDirPath()
            + clockNow().toString(QStringLiteral(" dd.MM.yyyy hh:mm:ss.zzz"));
    writeDebugLog(QStringLiteral("Create main window"), QStringLiteral("init"));

    ui->setupUi(this);
    // The journal's choices scroll on a short screen rather than make the window taller than
    // it; across they are never cut, the panel is as wide as they are. Its lists of users and
    // objects do not widen it with a long name: their drop-down lists show names whole.
    for (QComboBox *combo : {static_cast<QComboBox *>(ui->cmbLogUserInclude),
                             static_cast<QComboBox *>(ui->logObjectsList), ui->logRangeDT}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(16);
    }
    ui->logLeftScroll->setMinimumWidth(
        ui->logLeftContents->minimumSizeHint().width()
        + ui->logLeftScroll->verticalScrollBar()->sizeHint().width());
    // A page larger than the room beside the side lists scrolls; the stack asks only for the
    // room of the page in sight, so a large editor opened once does not keep the journal's
    // table or a small editor wide and tall.
    connect(ui->centralStackedWidget, &QStackedWidget::currentChanged, this,
            [this] { sizeStackByCurrentPage(ui->centralStackedWidget); });
    // The form's placeholder page goes with the first filling of the tool box.
    fillSetupPages();

    tabSwitchByCode = false;
    ui->leftTabWidget->setCurrentIndex(GraphTab);
    ui->logRangeDT->setCurrentIndex(-1);
    ui->centralStackedWidget->setCurrentWidget(ui->logCentralPage);
    setWindowTitle(QStringLiteral("Вельтонимар ЗРВ"));

    User::connectCurrentUserChanged(this, SLOT(setDeviceEditability()));
    User::connectCurrentUserChanged(this, SLOT(currentUserChanged()));
    User::connectCurrentUserChanged(this, SLOT(updateUserText()));
    User::connectCurrentUserChanged(this, SLOT(scheduleSetupPages()));

    connect(this, &MainWindow::ScrollListNeedUpdate, this, &MainWindow::schemeListUpdate,
            Qt::UniqueConnection);

    // A device kind chosen here is made only while the current user may edit devices.
    QMenu *deviceMenu = objectFactoryRegistry()->createGroupMenu(
        QStringLiteral("Devices"), [] { return User::currentUser()->canEditDevices(); });
    deviceMenu->setParent(this, deviceMenu->windowFlags());
    deviceMenu->setObjectName(QStringLiteral("addDeviceMenu"));
    ui->addDeviceButton->setMenu(deviceMenu);

    graphFilter = schemeFilter = deviceFilter = journalDeviceFilter = emptyFilter;
    ui->chkNeedDeletedObjects->setChecked(false);
    for (QLineEdit *edit :
         {ui->edtFiltreGraph, ui->edtFiltreSchem, ui->edtFiltreDevices, ui->edtFiltreDevLog}) {
        edit->setText(placeholderText);
        edit->setStyleSheet(placeholderStyle);
        edit->installEventFilter(this);
    }
    fillUserCombo();
    setUpJournalTab();

    currentUserChanged();
    updateUserText();

    // Key presses count as activity as much as the pointer does: an operator typing in a
    // form must not be logged out under his hands. The same filter sees the right press
    // that the tab bar passes on to the tab widget; a second filter on the tab widget itself
    // would see that press again and open the user menu twice.
    qApp->installEventFilter(this);
    startSeconds = clockNow().toSecsSinceEpoch();
    keepAwake.reset(new KeepAwake);
    createTrayMenu();
    createTrayIcon();
    connect(this, &MainWindow::sigTmrLastAccessUpdate, &logProcessor,
            &LogProcessor::sigTmrLastAccessUpdate, Qt::UniqueConnection);
    lastPointer = pointerPosition();
    inactivityTimer = new QTimer(this);
    inactivityTimer->setInterval(4000);
    connect(inactivityTimer, &QTimer::timeout, this, &MainWindow::on_userTimerUnactiveActivWork,
            Qt::UniqueConnection);
    inactivityTimer->start();
    setUpSidePanel();
    restoreWindowGeometry();
    constructed = true;
}

QPoint MainWindow::pointerPosition() const
{
    return cursorPosition ? cursorPosition() : QCursor::pos();
}

void MainWindow::trace(const char *step) const
{
    if (tickTrace)
        tickTrace(step);
}

void MainWindow::on_userTimerUnactiveActivWork()
{
    runTick();
}

void MainWindow::runTick()
{
    trace("database");
    checkDatabase();
    trace("alarms");
    if (alarmCountWork)
        alarmCountWork();
    trace("status");
    updateStatusLine();
    trace("awake");
    if (!keepAwake->wasAsked())
        writeDebugLogByType(keepAwake->ensure()
                                ? QStringLiteral("Keep awake: sleep and idle are blocked")
                                : QStringLiteral("Keep awake: no block from the login manager"),
                            1);
    trace("inactivity");
    checkInactivity();
    trace("work");
    if (tickWork)
        tickWork();
}

void MainWindow::setTickWork(std::function<void()> work)
{
    tickWork = std::move(work);
}

void MainWindow::setStatusCountsSource(std::function<StatusCounts()> source)
{
    statusCounts = std::move(source);
}

void MainWindow::setVersionNumber(const QString &number)
{
    versionNumber = number;
}

void MainWindow::setCursorPositionSource(std::function<QPoint()> source)
{
    cursorPosition = std::move(source);
    lastPointer = pointerPosition();
}

void MainWindow::setTickTrace(std::function<void(const char *)> trace)
{
    tickTrace = std::move(trace);
}

QString MainWindow::workingTimeText(qint64 seconds)
{
    const qint64 s = qMax<qint64>(0, seconds);
    const qint64 days = s / 86400;
    const qint64 hours = s / 3600 - days * 24;
    const qint64 minutes = s / 60 - (s / 3600) * 60;
    return QStringLiteral("%1дн. %2:%3:%4")
        .arg(days)
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void MainWindow::updateStatusLine()
{
    const QDateTime now = clockNow();
    const MemoryStatus memory = memoryStatus();
    const qint64 freeMegabytes = memory.availableBytes < 0 ? 0 : memory.availableBytes >> 20;
    const QString line = QStringLiteral(" Версия %1. Дата:%2. Свободно:%3 МБ. Отработано: %4")
                             .arg(versionNumber, now.toString(QStringLiteral("dd.MM.yyyy")))
                             .arg(freeMegabytes)
                             .arg(workingTimeText(now.toSecsSinceEpoch() - startSeconds));

    // A notice of the last fall-back to the guest stands below the line until the next change
    // of user.
    const QString label = idleNotice.isEmpty() ? line : line + QLatin1Char('\n') + idleNotice;
    if (ui->versionLabel->text() != label)
        ui->versionLabel->setText(label);

    // Once per distinct value while memory runs short, not at every tick.
    if (memory.loadPercent > 80 && freeMegabytes <= 999
        && freeMegabytes != lastWarnedFreeMegabytes) {
        lastWarnedFreeMegabytes = int(freeMegabytes);
        writeDebugLogByType(QStringLiteral("Warning!!! FreeMemory = %1MB - (Used %2%)")
                                .arg(freeMegabytes)
                                .arg(memory.loadPercent),
                            1);
    }
    updateTitle();
}

void MainWindow::updateTitle()
{
    statusUserCaption = User::currentUser()->getCaption();
    const StatusCounts counts = statusCounts ? statusCounts() : StatusCounts();
    const QString title = QStringLiteral("%1: Вельтонимар ЗРВ - %2. Клиентов подключено: %3. "
                                         "Соединений: %4. Графиков/линий/автоэкспорт: %5/%6/%7. "
                                         "Приборов: %8. Каналов: %9")
                              .arg(counts.databaseName, statusUserCaption)
                              .arg(counts.clients)
                              .arg(counts.connections)
                              .arg(counts.graphs)
                              .arg(counts.series)
                              .arg(counts.autoExportGraphs)
                              .arg(counts.activeDevices)
                              .arg(counts.activeChannels);
    if (windowTitle() != title)
        setWindowTitle(title);
}

MainWindow::~MainWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (tray)
        tray->hide();
    // The side lists give their blocks back to the objects that hold them before the form
    // goes; the editors in the central stack are shared pages that outlive the window.
    while (ui->centralStackedWidget->count() > 0) {
        QWidget *page = ui->centralStackedWidget->widget(0);
        ui->centralStackedWidget->removeWidget(page);
        if (page != ui->logCentralPage)
            page->setParent(nullptr);
    }
}

void MainWindow::createTrayMenu()
{
    delete trayMenuWidget;
    trayMenuWidget = new QMenu(this);
    trayMenuWidget->setObjectName(QStringLiteral("trayMenu"));
    connect(trayMenuWidget->addAction(QStringLiteral("Сообщения")), &QAction::triggered, this,
            &MainWindow::readFromTray_message);
    connect(trayMenuWidget->addAction(QStringLiteral("Сменить пользователя")), &QAction::triggered,
            this, &MainWindow::menuChangeUser);
    connect(trayMenuWidget->addAction(QStringLiteral("Свернуть")), &QAction::triggered, this,
            &MainWindow::hideMainWindow);
    connect(trayMenuWidget->addAction(QStringLiteral("Восстановить")), &QAction::triggered, this,
            &MainWindow::showNormal);
    // "Выход" asks the window to close, so the close rights and hiding decide as for the
    // window's own close button.
    connect(trayMenuWidget->addAction(QStringLiteral("Выход")), &QAction::triggered, this,
            &MainWindow::close);
}

void MainWindow::createTrayIcon()
{
    tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/img/Velto.gif")), this);
    tray->setObjectName(QStringLiteral("trayIcon"));
    tray->setContextMenu(trayMenuWidget);
    connect(tray, &QSystemTrayIcon::activated, this, &MainWindow::trayIconActivated,
            Qt::UniqueConnection);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray->show();
}

void MainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        showMainWindow();
}

void MainWindow::readFromTray_message()
{
    if (HintWindow::isDestroyed())
        return;
    if (HintWindow *hint = HintWindow::instance()) {
        hint->show();
        hint->raise();
    }
}

void MainWindow::menuChangeUser()
{
    showNormal();
    // One login form at a time: a second choice replaces the first.
    if (trayLogin) {
        trayLogin->close();
        delete trayLogin.data();
    }
    if (!loginDialogFactory)
        return;
    trayLogin = loginDialogFactory(this);
    if (!trayLogin)
        return;
    trayLogin->setAttribute(Qt::WA_DeleteOnClose);
    trayLogin->setModal(false);
    trayLogin->show();
}

QDialog *MainWindow::trayLoginForm() const
{
    return trayLogin.data();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings *settings = settingsStore();
    // A table out of sight kept its header when it was hidden; its header now holds only the
    // defaults, which must not replace what is stored.
    if (ui->logTable->isVisible())
        keepJournalHeader();
    keepWindowGeometry();
    if (closingForStop) {
        event->accept();
        emit closeAccepted();
        return;
    }
    if (settings->value(QStringLiteral("StartAndClose/HideWhenClosed"), false).toBool()) {
        event->ignore();
        hideMainWindow();
        return;
    }
    User *user = User::currentUser();
    if (user == AdminUser::instance() || user->canCloseProgram()) {
        qCWarning(logCategoryWarning()) << "Button close qApp->closeAllWindows()";
        event->accept();
        emit closeAccepted();
        return;
    }
    messageBoxes()->showWhatsThis(pointerPosition(),
                                  QStringLiteral("Только Администратор может закрыть программу."));
    QJsonObject args;
    args.insert(QStringLiteral("ProgramEndTime"),
                clockNow().toString(QStringLiteral("dd.MM.yy hh:mm:ss")));
    // Object 0 is the current user; on a client the attempt is its own entry.
    logProcessor.addLog(0, QStringLiteral("Попытка закрытия программы %{ProgramEndTime}%"), args,
                        nullptr, QString(), nullptr);
    event->ignore();
}

void MainWindow::closeForStop()
{
    closingForStop = true;
    // A hidden window gets its close event too: the journal header is kept either way.
    close();
}

void MainWindow::showMainWindow()
{
    // Out of the tray or the task bar, a window kept maximised comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::hideMainWindow()
{
    // Without a system tray a hidden window could not be found again: it is minimised.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void MainWindow::setAlarmCountWork(std::function<void()> work)
{
    alarmCountWork = std::move(work);
}

void MainWindow::setSideLists(DBParamContainerList *graphs, DBParamContainerList *schemes,
                              DBParamContainerList *devices)
{
    ui->deviceList->setContainerList(devices);
    ui->schemesList->setContainerList(schemes);
    ui->graphList->setContainerList(graphs);
}

void MainWindow::setNewObjectMaker(const QString &kind, NewObjectMaker make)
{
    newObjectMakers.insert(kind, std::move(make));
}

void MainWindow::setLoginDialogFactory(DialogFactory make)
{
    loginDialogFactory = std::move(make);
}

void MainWindow::setPasswordDialogFactory(DialogFactory make)
{
    passwordDialogFactory = std::move(make);
}

void MainWindow::addSetupPage(const QString &caption, const QIcon &icon, SetupPageFactory make,
                              SetupPageShown shown)
{
    if (!make)
        return;
    auto same = std::find_if(setupPages.begin(), setupPages.end(),
                             [&caption](const SetupPage &page) { return page.caption == caption; });
    if (same != setupPages.end()) {
        same->icon = icon;
        same->make = std::move(make);
        same->shown = std::move(shown);
    } else {
        setupPages.append(SetupPage {caption, icon, std::move(make), std::move(shown)});
    }
    // Pages added one after another are built together, once.
    scheduleSetupPages();
}

void MainWindow::scheduleSetupPages()
{
    setupPagesOutdated = true;
    if (setupPagesQueued)
        return;
    setupPagesQueued = true;
    QTimer::singleShot(0, this, [this] {
        setupPagesQueued = false;
        // A page in use is not pulled from under the operator, nor while a modal dialog runs
        // (a page may have opened it, and would go before its dialog): the settings tab makes
        // the pages anew when it is reached again.
        if (setupPagesOutdated && ui->leftTabWidget->currentWidget() != ui->setupsPage
            && !QApplication::activeModalWidget())
            fillSetupPages();
    });
}

void MainWindow::fillSetupPages()
{
    setupPagesOutdated = false;
    QToolBox *box = ui->setupsBox;
    while (box->count() > 0) {
        QWidget *page = box->widget(0);
        page->hide();
        box->removeItem(0);
        page->deleteLater();
    }
    bool lightPages = false;
    for (const SetupPage &page : qAsConst(setupPages)) {
        if (page.shown && !page.shown())
            continue;
        if (page.caption == QStringLiteral("График освещения"))
            lightPages = true;
        QWidget *widget = page.make();
        if (widget)
            box->addItem(widget, page.icon, page.caption);
    }
    if (!setupPages.isEmpty())
        qCDebug(logCategoryInfo()).noquote()
            << (lightPages ? QStringLiteral("Light Menu Enabled")
                           : QStringLiteral("Light Menu DISABLED"));
}

bool MainWindow::showSetupPage(const QString &caption)
{
    if (setupPagesOutdated)
        fillSetupPages();
    QToolBox *box = ui->setupsBox;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) != caption)
            continue;
        ui->leftTabWidget->setCurrentWidget(ui->setupsPage);
        box->setCurrentIndex(i);
        return true;
    }
    return false;
}

QWidget *MainWindow::currentSetupPage() const
{
    return ui->setupsBox->currentWidget();
}

QStackedWidget *MainWindow::getCentralStackedWidget() const
{
    return ui->centralStackedWidget;
}

void MainWindow::showCentralWidget(QWidget *widget)
{
    if (!widget)
        showObjectDialog(nullptr, nullptr, ui->centralStackedWidget);
    else
        showSetupWidget(widget, ui->centralStackedWidget);
}

void MainWindow::raiseHintWindow()
{
    if (HintWindow::isDestroyed())
        return;
    HintWindow *hint = HintWindow::instance();
    if (hint && hint->isVisible())
        hint->raise();
}

QString *MainWindow::filterTextOf(const QString &editName)
{
    if (editName == QLatin1String("edtFiltreGraph"))
        return &graphFilter;
    if (editName == QLatin1String("edtFiltreSchem"))
        return &schemeFilter;
    if (editName == QLatin1String("edtFiltreDevices"))
        return &deviceFilter;
    if (editName == QLatin1String("edtFiltreDevLog"))
        return &journalDeviceFilter;
    return nullptr;
}

void MainWindow::clearFilterPlaceholder(QLineEdit *edit)
{
    QString *filter = filterTextOf(edit->objectName());
    if (!filter || *filter != emptyFilter)
        return;
    filter->clear();
    edit->clear();
    edit->setStyleSheet(typingStyle);
}

QMenu *MainWindow::makeUserMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Смена пользователя"), parent);
    menu->setObjectName(QStringLiteral("userMenu"));
    QAction *change = menu->addAction(QStringLiteral("Смена пользователя"));
    connect(change, &QAction::triggered, this, &MainWindow::runLoginDialog, Qt::QueuedConnection);
    if (User::currentUser() != AnonimousUser::instance()) {
        menu->addSeparator();
        QAction *password = menu->addAction(QStringLiteral("Сменить пароль"));
        connect(password, &QAction::triggered, this, &MainWindow::runPasswordDialog,
                Qt::QueuedConnection);
    }
    return menu;
}

bool MainWindow::runDialog(const DialogFactory &make)
{
    // One dialog of the window at a time: a second right press while one runs is ignored.
    if (!make || dialogRunning)
        return false;
    dialogRunning = true;
    QPointer<QDialog> dialog = make(this);
    if (dialog) {
        dialog->setModal(true);
        dialog->exec();
        delete dialog.data();
    }
    dialogRunning = false;
    return true;
}

bool MainWindow::runLoginDialog()
{
    return runDialog(loginDialogFactory);
}

bool MainWindow::runPasswordDialog()
{
    return runDialog(passwordDialogFactory);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        activitySeen = true;
        break;
    default:
        break;
    }
    if (watched == ui->leftTabWidget && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton) {
            QMenu *menu = makeUserMenu(ui->leftTabWidget);
            // The menu's own event loop runs here; its choice is handled once it closed.
            menu->exec(press->globalPos());
            menu->deleteLater();
        }
    } else if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
               && watched->inherits("QLineEdit")) {
        auto *edit = static_cast<QLineEdit *>(watched);
        if (edit->window() == this)
            clearFilterPlaceholder(edit);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::updateUserText()
{
    statusUserCaption = User::currentUser()->getCaption();
    showWayIn();
}

void MainWindow::setDeviceEditability()
{
    ui->addDeviceButton->setEnabled(User::currentUser()->canEditDevices());
}

void MainWindow::currentUserChanged()
{
    User *user = User::currentUser();
    if (!user)
        return;
    ui->addGraphButton->setEnabled(user->canEditGraphs());
    ui->addSchemeButton->setEnabled(user->canEditSchemes()
                                    && newObjectMakers.contains(QStringLiteral("scheme")));
    ui->addDeviceButton->setEnabled(user->canEditDevices());
    ui->leftTabWidget->setTabEnabled(SetupTab,
                                     user->canViewSetupTab() || user == AdminUser::instance());
    statusUserCaption = user->getCaption();
    showWayIn();
    // Once the window is made, the title names the user at once, not at the next tick; a
    // notice of an earlier fall-back to the guest is over. The new window keeps its plain
    // title until then.
    if (!constructed)
        return;
    if (!idleNotice.isEmpty()) {
        idleNotice.clear();
        updateStatusLine();
    } else {
        updateTitle();
    }
}

void MainWindow::fillUserCombo()
{
    ui->cmbLogUserInclude->clear();
    ui->cmbLogUserInclude->addItem(QStringLiteral("--------"));
    QList<User *> users;
    User::getUserList().forEachType([&users](User *user) { users.append(user); });
    std::sort(users.begin(), users.end(), [](User *a, User *b) { return a->getId() < b->getId(); });
    for (User *user : qAsConst(users))
        ui->cmbLogUserInclude->addItem(user->getName());
}

void MainWindow::on_addGraphButton_clicked()
{
    // The button may have been pressed before a change of user reached it.
    if (!User::currentUser()->canEditGraphs())
        return;
    const NewObjectMaker make = newObjectMakers.value(QStringLiteral("graph"));
    bool asked = false;
    IDBParamContainer *graph = make ? make(&asked) : nullptr;
    if (graph)
        showObjectDialog(graph, nullptr, ui->centralStackedWidget);
}

void MainWindow::on_addSchemeButton_clicked()
{
    if (!User::currentUser()->canEditSchemes())
        return;
    const NewObjectMaker make = newObjectMakers.value(QStringLiteral("scheme"));
    bool asked = false;
    IDBParamContainer *scheme = make ? make(&asked) : nullptr;
    if (!scheme && asked) {
        // The serving workstation makes it; it arrives with its broadcast.
        writeDebugLog(QStringLiteral("New Schema asked of the server"),
                      QStringLiteral("Schematic"));
        return;
    }
    if (!scheme) {
        qCCritical(logCategoryCritical()) << "Error! New Schema not created";
        writeDebugLog(QStringLiteral("Error! New Schema not created"), QStringLiteral("Schematic"));
        return;
    }
    writeDebugLog(QStringLiteral("New Schema created"), QStringLiteral("Schematic"));
    qCDebug(logCategoryInfo()) << "New Schema created id=" << scheme->getId();
    showObjectDialog(scheme, nullptr, ui->centralStackedWidget);
}

void MainWindow::on_leftTabWidget_currentChanged(int)
{
    // However the settings tab is reached (a press, a key, the program), it shows pages made
    // for the current user and the forms known now.
    if (setupPagesOutdated && ui->leftTabWidget->currentWidget() == ui->setupsPage)
        fillSetupPages();
    if (tabSwitchByCode)
        return;
    tabSwitchByCode = true;
    if (ui->leftTabWidget->currentWidget() == ui->logLeftPage) {
        refillJournalFilters();
        showCentralWidget(ui->logCentralPage);
    }
    tabSwitchByCode = false;
    raiseHintWindow();
}

void MainWindow::on_leftTabWidget_tabBarClicked(int index)
{
    switch (index) {
    case GraphTab:
        if (DBParamContainerList *list = ui->graphList->containerList())
            list->notifyUpdated();
        break;
    case SchemeTab:
        if (DBParamContainerList *list = ui->schemesList->containerList())
            list->notifyUpdated();
        break;
    case DeviceTab:
        if (DBParamContainerList *list = ui->deviceList->containerList())
            list->notifyUpdated();
        break;
    case JournalTab:
        logProcessor.getCurrentLogModel();
        break;
    case SetupTab:
        fillSetupPages();
        break;
    default:
        break;
    }
}

void MainWindow::on_edtFiltreGraph_textEdited(const QString &text)
{
    graphFilter = text;
    emit ScrollListNeedUpdate(QStringLiteral("graph"), text);
}

void MainWindow::on_edtFiltreSchem_textEdited(const QString &text)
{
    schemeFilter = text;
    emit ScrollListNeedUpdate(QStringLiteral("scheme"), text);
}

void MainWindow::on_edtFiltreDevices_textEdited(const QString &text)
{
    deviceFilter = text;
    emit ScrollListNeedUpdate(QStringLiteral("device"), text);
}

void MainWindow::schemeListUpdate(const QString &kind, const QString &filter)
{
    if (kind == QLatin1String("graph"))
        ui->graphList->setFilterText(filter);
    else if (kind == QLatin1String("scheme"))
        ui->schemesList->setFilterText(filter);
    else if (kind == QLatin1String("device"))
        ui->deviceList->setFilterText(filter);
}

void MainWindow::updateScrollArea()
{
    ui->graphList->orderIsChange();
    ui->schemesList->orderIsChange();
    ui->deviceList->orderIsChange();
}

void MainWindow::addMenuListLightDevices()
{
    // The pages follow their switches now: a page newly shown is made and put in its place,
    // a page no longer shown goes; the others, and the page in use, stay as they are.
    if (setupPagesOutdated) {
        if (ui->leftTabWidget->currentWidget() != ui->setupsPage)
            fillSetupPages();
        return;
    }
    QToolBox *box = ui->setupsBox;
    int at = 0;
    for (const SetupPage &page : qAsConst(setupPages)) {
        const bool wanted = !page.shown || page.shown();
        const bool present = at < box->count() && box->itemText(at) == page.caption;
        if (wanted == present) {
            at += present ? 1 : 0;
            continue;
        }
        if (wanted) {
            if (QWidget *widget = page.make())
                box->insertItem(at++, widget, page.icon, page.caption);
            continue;
        }
        QWidget *widget = box->widget(at);
        widget->hide();
        box->removeItem(at);
        widget->deleteLater();
    }
}

MainWindow *getMainWindow()
{
    static MainWindow *window = [] {
        windowMade = true;
        return new MainWindow;
    }();
    return window;
}

bool mainWindowExists()
{
    return windowMade;
}
