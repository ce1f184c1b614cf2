#include "mainwindow/mainwindow.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/programstart.h"
#include "db/dbconnector.h"
#include "db/objectstore.h"
#include "events/forms/hintwindow.h"
#include "events/veltoevent.h"
#include "model/applicationhooks.h"
#include "users/user.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
bool windowMade = false;
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setProgramStartTime(clockNow());
    setWindowTitle(QStringLiteral("Вельтонимар ЗРВ"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    centralLayout = layout;
    versionLabel = new QLabel(central);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    userLabel = new QLabel(central);
    userLabel->setObjectName(QStringLiteral("userLabel"));
    layout->addWidget(versionLabel);
    layout->addWidget(userLabel);
    centralStack = new QStackedWidget(central);
    centralStack->setObjectName(QStringLiteral("centralStackedWidget"));
    layout->addWidget(centralStack, 1);
    layout->addStretch(1);
    setCentralWidget(central);
    resize(800, 600);

    User::connectCurrentUserChanged(this, SLOT(updateUserText()));
    updateUserText();

    // Key presses count as activity as much as the pointer does: an operator typing in a
    // form must not be logged out under his hands.
    qApp->installEventFilter(this);
    lastPointer = QCursor::pos();
    inactivityTimer = new QTimer(this);
    inactivityTimer->setInterval(4000);
    connect(inactivityTimer, &QTimer::timeout, this, &MainWindow::checkDatabase);
    connect(inactivityTimer, &QTimer::timeout, this, [this] {
        if (alarmCountWork)
            alarmCountWork();
    });
    connect(inactivityTimer, &QTimer::timeout, this, &MainWindow::checkInactivity);
    inactivityTimer->start();
}

MainWindow::~MainWindow()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void MainWindow::showMainWindow()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::setVersionText(const QString &text)
{
    versionLabel->setText(text);
}

void MainWindow::setDatabaseEvents(VeltoEvent *lost, VeltoEvent *restored)
{
    dbLostEvent = lost;
    dbRestoreEvent = restored;
}

void MainWindow::setAlarmCountWork(std::function<void()> work)
{
    alarmCountWork = std::move(work);
}

void MainWindow::addSetupPage(const QString &caption, SetupPageFactory make)
{
    if (!make)
        return;
    if (!setupMenu) {
        setupMenu = menuBar()->addMenu(QStringLiteral("Настройки"));
        setupMenu->setObjectName(QStringLiteral("setupMenu"));
    }
    if (!setupPages.contains(caption)) {
        QAction *action = setupMenu->addAction(caption);
        connect(action, &QAction::triggered, this, [this, caption] { showSetupPage(caption); });
    }
    setupPages.insert(caption, std::move(make));
}

bool MainWindow::showSetupPage(const QString &caption)
{
    const SetupPageFactory make = setupPages.value(caption);
    if (!make)
        return false;
    delete setupPage.data();
    QWidget *page = make();
    if (!page)
        return false;
    setupPage = page;
    // Above the closing stretch, so the page sits under the status lines.
    centralLayout->insertWidget(centralLayout->count() - 1, page);
    page->show();
    return true;
}

void MainWindow::checkDatabase()
{
    if (DBConnector::instance()->checkConnection()) {
        // Parameter values changed while the server was away go in now.
        flushPendingOptionValues();
        if (dbLostEvent) {
            // The journal could not take the raise while the server was away; the outage
            // belongs in the journal all the same, so its entry is written now.
            dbLostEvent->journalUnrecordedRaise();
            dbLostEvent->setActive(false, QJsonObject());
        }
        if (dbRestoreEvent)
            dbRestoreEvent->setActive(true, QJsonObject());
        return;
    }
    if (dbLostEvent)
        dbLostEvent->setActive(true, QJsonObject());
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("Сбой при подключении к Базе Данных\nОбратитесь к "
                                      "системному администратору!"));
    if (dbRestoreEvent)
        dbRestoreEvent->setActive(false, QJsonObject());
}

void MainWindow::raiseHintWindow()
{
    if (HintWindow::isDestroyed())
        return;
    HintWindow *hint = HintWindow::instance();
    if (hint && hint->isVisible())
        hint->raise();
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
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::checkInactivity()
{
    const QPoint pointer = QCursor::pos();
    const bool active = activitySeen || pointer != lastPointer;
    lastPointer = pointer;
    activitySeen = false;
    if (active) {
        idleChecks = 0;
        return;
    }
    User *user = User::currentUser();
    AnonimousUser *guest = AnonimousUser::instance();
    if (user == guest || user->getAutoExitMinutes() == 0) {
        idleChecks = 0;
        return;
    }
    ++idleChecks;
    if (idleChecks > 15 * user->getAutoExitMinutes()) {
        qCDebug(logCategoryInfo()) << "Inactivity: the guest takes over from" << user->getCaption();
        guest->login(QString());
        User::switchToAnonymous();
        // A client's user lives on the serving workstation too: it follows to the guest.
        if (const User::ClientLoginHandoff &handoff = User::clientLoginHandoff())
            handoff(QStringLiteral("Гость"), QString());
        idleChecks = 0;
        updateUserText();
    }
}

void MainWindow::updateUserText()
{
    userLabel->setText(QStringLiteral("Пользователь: ") + User::currentUser()->getCaption());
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
