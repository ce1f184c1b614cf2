#include "app/appstartup.h"
#include "polling/ipollservice.h"

#include "app/alarmcount.h"
#include "app/autoreports.h"
#include "app/dbstartup.h"
#include "app/exportall.h"
#include "app/iveltoapplication.h"
#include "app/listorder.h"
#include "app/registrydump.h"
#include "app/setuppages.h"
#include "app/singlerun.h"
#include "base/debuglog.h"
#include "base/messageboxes.h"
#include "base/qtmessagelog.h"
#include "base/switches.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "db/forms/dbsetupdialog.h"
#include "db/lightschedulestore.h"
#include "events/eventlevelsetup.h"
#include "events/forms/hintwindow.h"
#include "events/journalrestart.h"
#include "events/logprocessor.h"
#include "events/messages.h"
#include "events/wrapeventlogger.h"
#include "graphs/graphmodel.h"
#include "informers/informerfilter.h"
#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "mainwindow/ibasedialog.h"
#include "mainwindow/itemsscrollarea.h"
#include "mainwindow/mainwindow.h"
#include "model/applicationhooks.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectstoreload.h"
#include "net/client/pollclient.h"
#include "net/client/terminalsetupform.h"
#include "net/server/pollserver.h"
#include "polling/idevice.h"
#include "scheme/schememodel.h"

#include "reports/journalreporttexts.h"
#include "reports/reportmessagelogevent.h"
#include "users/forms/clientchangeuserdialog.h"
#include "users/forms/fastchangepassworduser.h"
#include "users/forms/userenterform.h"
#include "users/session.h"
#include "users/user.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The alarm step and the status step of one tick of the main window count the same two
// lists: with the monitoring port on, the status step takes the live counts of the alarm
// step's walk of that tick instead of walking thousands of objects again. The walk is
// fresh only from the alarm step to the end of its tick.
struct TickWalk
{
    bool fresh = false;
    AlarmCount::Tally tally;
};

TickWalk &tickWalk()
{
    static TickWalk walk;
    return walk;
}

} // namespace

void installAlarmCount(IVeltoApplication *application, MainWindow *window)
{
    auto *alarmCount = new AlarmCount(application, application);
    QPointer<AlarmCount> counter(alarmCount);
    window->setAlarmCountWork([counter] {
        TickWalk &walk = tickWalk();
        walk.fresh = counter && counter->updateWithTally(&walk.tally);
    });
}

namespace {

const char *const programVersion = "2.8.2";

DatabaseDialogRunner &dialogRunner()
{
    static DatabaseDialogRunner runner;
    return runner;
}

int retryPauseMs = 5000;

void pumpEvents(int rounds, int sleepMs)
{
    for (int i = 0; i < rounds; ++i) {
        QThread::msleep(static_cast<unsigned long>(sleepMs));
        QCoreApplication::processEvents();
    }
}

// A stop asked by the system (SIGTERM, SIGINT) takes the same ordered way as closing the
// main window, so that the end is journaled and the value history gets its breaks.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

void installStopSignals(IVeltoApplication *app)
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app, notifier] {
        char byte = 0;
        ssize_t got = ::read(signalPipe[0], &byte, 1);
        (void)got;
        notifier->setEnabled(false);
        writeDebugLogByType(QStringLiteral("Stop asked by the system"), 1);
        // The stop ends the program past the close rights and hiding.
        if (mainWindowExists())
            getMainWindow()->closeForStop();
        // An alarm pop-up or a message box is a window of its own: while one is shown,
        // closing the main window is not the last window closed and nothing would end the
        // program. The end runs once, whichever way asked first.
        app->beforeClose();
        app->quit();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The start delay: the switch, else "StartAndClose/StartDelay", within 0..300 s. Sleeps
// without processing events.
void startDelay(int delay, QSettings *settings)
{
    if (delay == 0 && settings->contains(QStringLiteral("StartAndClose/StartDelay")))
        delay = settings->value(QStringLiteral("StartAndClose/StartDelay")).toInt();
    delay = qBound(0, delay, 300);
    while (delay > 0) {
        qCDebug(logCategoryInfo()) << QStringLiteral("Delay %1..").arg(delay);
        --delay;
        QThread::msleep(1000);
    }
}

// Workstations started together (after a power cut) do not all reach the server at once.
void randomPause()
{
    const QTime now = QTime::currentTime();
    const quint32 sinceMidnight = static_cast<quint32>(now.msecsSinceStartOfDay());
    QRandomGenerator generator(sinceMidnight);
    for (int i = 0; i < 3; ++i)
        generator.seed(generator.generate() % 100000);
    const int rounds = static_cast<int>((generator.generate() % 1000) / 100);
    // Said, so that the time a start took can be read without the pause it chose.
    qCDebug(logCategoryInfo()).noquote() << QStringLiteral("Start pause %1 ms").arg(rounds * 100);
    pumpEvents(rounds, 100);
}

void warnConnectionFailed()
{
    messageBoxes()->warning(nullptr, QStringLiteral("Ошибка соединения с сервером SQL "),
                            QStringLiteral("Не получилось подключиться к базе данных или открыть "
                                           "ее.\r\n Проверьте настройки сервера SQL \n"));
}

bool offerDatabaseDialog()
{
    writeDebugLogByType(QStringLiteral("Show connection dialog..."), 2);
    if (!runDatabaseDialog()) {
        writeDebugLogByType(QStringLiteral("Exit from programm..."), 2);
        return false;
    }
    writeDebugLogByType(QStringLiteral("Try again..."), 2);
    return true;
}

// The connection loop: true with the database open and at the current schema, false when
// the operator gave up.
bool connectDatabase(QSettings *settings, const QString &importFolder)
{
    for (;;) {
        if (!settings->contains(QStringLiteral("DB/Values/host")) || !importFolder.isEmpty()) {
            writeDbLog(QStringLiteral("Import ALLDATA PATH ") + importFolder);
            if (!runDatabaseDialog())
                return false;
        }
        const DbSettings values = DbSettings::fromSettings();
        switch (connectAndUpgradeDatabase(values)) {
        case DbStartupResult::Ready:
            return true;
        case DbStartupResult::ServerUnreachable:
            warnConnectionFailed();
            if (!offerDatabaseDialog())
                return false;
            break;
        case DbStartupResult::DatabaseUnopened:
            // The server answered but the database would not open: retrying at once would
            // spin without end, so wait a little and let the operator look at the values.
            qCDebug(logCategoryWarning()) << "Error connect to DB" << values.name;
            pumpEvents(qMax(1, retryPauseMs / 100), 100);
            warnConnectionFailed();
            if (!offerDatabaseDialog())
                return false;
            break;
        case DbStartupResult::UpgradeFailed:
            // Running on a schema that was not brought up to date would damage data.
            messageBoxes()->warning(nullptr, QStringLiteral("Ошибка обновления версии БД"),
                                    QStringLiteral("Не получилось обновить базу данных.\n"));
            if (!offerDatabaseDialog())
                return false;
            break;
        }
    }
}

QString argumentsText(const QStringList &arguments)
{
    QString text;
    for (const QString &argument : arguments)
        text += argument + QLatin1Char(' ');
    return text;
}

// The client workstation: the connection form comes first and drives the poll client; the
// main window is shown once the serving workstation's objects are loaded and hidden while
// the connection is gone.
void startClientMode(IVeltoApplication *application, MainWindow *window, SingleRun *guard)
{
    writeDebugLogByType(QStringLiteral("Start in client mode"), 2);
    PollClient *client = PollClient::instance();
    client->installClientSinks();
    User::setClientLoginHandoff([](const QString &name, const QString &password) {
        PollClient::instance()->setUser(name, password);
    });
    // A refused login offers the server's users: the operator picks one and tries again.
    // The prompt lives as long as the program.
    auto *choice = new ClientChangeUserDialog(nullptr);
    QObject::connect(choice, &QDialog::accepted, client, [choice] {
        PollClient::instance()->setUser(choice->getUserName(), choice->getPassword());
    });
    QObject::connect(client, &PollClient::changeUserRequest, choice,
                     [choice](const QString &message) {
                         choice->setUsers(message, PollClient::instance()->offeredUserNames());
                         choice->open();
                     });
    if (!registryDumpPath().isEmpty()) {
        // Once, after the first load has been handled to its end.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(
            client, &PollClient::loadSetupsComplete, application,
            [application, once] {
                QObject::disconnect(*once);
                writeRegistryDumpIfAsked(application);
            },
            Qt::QueuedConnection);
    }
    // The form lives as long as the program: closing it ends the program, in order.
    TerminalSetupForm::setExitHook([application](int code) {
        application->beforeClose();
        application->exit(code);
    });
    auto *form = new TerminalSetupForm(nullptr);
    QObject::connect(form, &TerminalSetupForm::showMainWindow, window, [application, window] {
        window->showMainWindow();
        application->setClientOffline(0);
    });
    QObject::connect(form, &TerminalSetupForm::hideMainWindow, window, [application, window] {
        window->hide();
        application->setClientOffline(1);
    });
    QObject::connect(guard, &SingleRun::anotherExecuted, form, &TerminalSetupForm::onSingleRun,
                     Qt::UniqueConnection);
    form->show();
}

} // namespace

// What the main window is handed by the application: its lists, the makers of new graphs,
// the login dialogs and the announcer of reordered side lists.
void installMainWindowHooks(IVeltoApplication *application, MainWindow *window)
{
    window->setSideLists(application->getGraphList(), application->getSchemeList(),
                         application->getDeviceList());
    // On a client the serving workstation makes them, named; they arrive with its broadcast.
    window->setNewObjectMaker(QStringLiteral("scheme"), [](bool *asked) -> IDBParamContainer * {
        return createObjectForUser(
            SchemeModel::staticTypeName(),
            [](IDBParamContainer *made) {
                if (auto *scheme = qobject_cast<SchemeModel *>(made))
                    scheme->setSchemeName(QStringLiteral("Новая схема"));
            },
            asked);
    });
    window->setNewObjectMaker(QStringLiteral("graph"), [](bool *asked) -> IDBParamContainer * {
        auto *graph = qobject_cast<GraphModel *>(createObjectForUser(
            GraphModel::staticTypeName(),
            [](IDBParamContainer *made) {
                if (auto *named = qobject_cast<GraphModel *>(made))
                    named->setGraphName(QStringLiteral("Новый график"));
            },
            asked));
        if (!graph)
            return nullptr;
        logProcessor.addLog(User::currentUser()->getId(),
                            QStringLiteral("Создание графика: ") + graph->getCaption(),
                            QJsonObject(), nullptr, QString(), nullptr);
        return graph;
    });
    window->setLoginDialogFactory(
        [](QWidget *parent) -> QDialog * { return new UserEnterForm(parent); });
    window->setPasswordDialogFactory(
        [](QWidget *parent) -> QDialog * { return new FastChangePasswordUser(parent); });
    // The factory menus and the domain's own requests open editors in the central stack.
    setShowObjectEditor([](IDBParamContainer *object) { showObjectDialog(object); });
    ItemsScrollArea::setOrderAnnouncer(
        [application](const QString &modify) { application->modifyObject(modify); });
    QObject::connect(application, &IVeltoApplication::extScrollListNeedUpdate, window,
                     &MainWindow::updateScrollArea, Qt::UniqueConnection);
    window->setVersionNumber(programVersionText());
    window->setStatusCountsSource([application] {
        MainWindow::StatusCounts counts;
        counts.databaseName = DBConnector::instance()->getDbName();
        counts.clients = PollServer::instance()->getClientCount();
        counts.connections = application->getPollServiceList()->count();
        counts.graphs = application->getGraphList()->count();
        counts.series = application->getSeriesList()->count();
        application->getGraphList()->forEachType([&counts](GraphModel *graph) {
            if (graph->getAutoExportEnabled())
                ++counts.autoExportGraphs;
        });
        TickWalk &walk = tickWalk();
        if (walk.fresh) {
            counts.activeDevices = walk.tally.liveDevices;
            counts.activeChannels = walk.tally.liveChannels;
            walk.fresh = false;
        } else {
            counts.activeDevices = application->getActualDeviceCount();
            counts.activeChannels = application->getActualChannelCount();
        }
        return counts;
    });
    // Only an accepted close of the main window, "Выход" with the right, or the system's stop
    // end the program: no other window's close does, also while the window is in the tray.
    application->setQuitOnLastWindowClosed(false);
    QObject::connect(
        window, &MainWindow::closeAccepted, application,
        [application] {
            application->beforeClose();
            application->quit();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    window->setDeviceChannelModelMaker([application](bool includeDeleted) {
        return application->getDeviceChannelTreeModel(includeDeleted, {});
    });
}

QString programVersionText()
{
    return QLatin1String(programVersion);
}

bool channelGetsHistoryBreaks(IChannel *channel)
{
    IDevice *device = channel ? channel->getDevice() : nullptr;
    return device && device->getTypeName() != QLatin1String("deviceRf");
}

void addHistoryPoint(int channelId, double time, double value)
{
    QSharedPointer<SreqCach> request(new SreqCach);
    request->objectID = channelId;
    request->times = {time};
    request->values = {value};
    CacheProcessor::addLastValue(request);
}

void markChannelDataAsNotValid(IChannel *channel, quint32 startTime)
{
    if (channelGetsHistoryBreaks(channel))
        addHistoryPoint(channel->getId(), double(startTime), -32768.0);
}

int linkChannelsToDevices(IVeltoApplication *application)
{
    int linked = 0;
    for (IChannel *channel : inIdOrder<IChannel>(application->getChannelList())) {
        const int deviceId = channel->getDeviceId();
        if (!application->getDevice(deviceId)) {
            // Linking to no device would store the index alone and lose the device id for
            // good; a device that did not load this time (an unknown type, a failed row)
            // finds its channels again at the next start.
            if (deviceId != 0)
                writeDebugLogByType(QStringLiteral("Channel %1: device %2 is not loaded, the "
                                                   "channel stays unlinked")
                                        .arg(channel->getId())
                                        .arg(deviceId),
                                    2);
            continue;
        }
        channel->linkToDevice();
        ++linked;
    }
    return linked;
}

void setDatabaseDialogRunner(DatabaseDialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

bool runDatabaseDialog()
{
    if (dialogRunner())
        return dialogRunner()();
    DBSetupDialog dialog;
    return dialog.loadSettingsAndExec() == 1;
}

void setDatabaseRetryPauseMs(int ms)
{
    retryPauseMs = ms;
}

void appMainStart(IVeltoApplication *application, int &result, const QStringList &arguments)
{
    setApplication(application);
    HintWindow::instance();

    const StartupSwitches switches = readSwitches(arguments);
    WrapEventLogger::startupLoading = true;

    application->setDebugMode(switches.debugMode);
    if (application->isDebugMode())
        openQtMessageLog();

    logProcessor.start();
    CacheProcessor::start();

    SingleRun guard;
    if (guard.isAlreadyRunning()) {
        qCDebug(logCategoryInfo()) << "One instance of the program is already running";
        qCDebug(logCategoryInfo()) << "Close programm";
        result = 1;
        return;
    }

    QSettings *settings = application->getSettings();
    startDelay(switches.startDelay, settings);
    movePlainDatabasePassword();
    randomPause();

    if (!connectDatabase(settings, switches.importFolder)) {
        result = 1;
        return;
    }

    writeDebugLogByType(QStringLiteral("Start application ") + QLatin1String(programVersion), 2);
    writeDebugLogByType(QStringLiteral("Start key: ") + argumentsText(arguments), 2);
    application->setVersionText(QStringLiteral("Вельтонимар ЗРВ версия: ")
                                + QLatin1String(programVersion) + QLatin1Char('\n')
                                + QStringLiteral("Путь запуска: ") + argumentsText(arguments));

    writeDebugLogByType(QStringLiteral("Load options ids..."), 2);
    loadOptionsID();

    if (!switches.importFolder.isEmpty()) {
        writeDbLog(QStringLiteral("Start Import ALLDATA .."));
        const ExportAllResult imported = importAll(switches.importFolder);
        writeDbLog(QStringLiteral("End Import ALLDATA"));
        if (imported.ok()) {
            messageBoxes()->information(
                nullptr, QStringLiteral("Импорт настроек"),
                QStringLiteral("Импорт настроек закончен, перезапустите программу"));
        } else {
            // The operator must not restart on a half-imported database believing it whole.
            messageBoxes()->warning(
                nullptr, QStringLiteral("Импорт настроек"),
                QStringLiteral("Импорт настроек закончен с ошибками (%1), подробности в "
                               "журнале DB:\n")
                        .arg(imported.problems.size())
                    + imported.problems.mid(0, 10).join(QLatin1Char('\n')));
        }
        application->getDbConnector()->stop();
        application->setDebugMode(false);
        pumpEvents(500, 10);
        // What the value cache holds is written before the process ends.
        CacheProcessor::stop();
        result = imported.ok() ? 0 : 1;
        return;
    }

    // Raises and returns of this workstation's events reach the notification groups.
    InformerFilter::installNotifySink();

    writeDebugLogByType(QStringLiteral("Load all objects..."), 2);
    restoreOptionsTrigger();
    loadObjects(0);
    writeDbLog(QStringLiteral("load all objects - ok"));
    writeDbLog(QStringLiteral("Try check DB Events.."));
    writeDbLog(QStringLiteral("Check DB Events OK"));
    writeDbLog(QStringLiteral("Try load all links"));
    IDBParamContainer::loadAllLinks();
    writeDebugLogByType(QStringLiteral("Load links OK"), 2);
    linkChannelsToDevices(application);

    writeDebugLogByType(QStringLiteral("Load sessions..."), 2);
    loadSessions(switches.sessionCount);
    writeDebugLogByType(QStringLiteral("Load messages..."), 2);
    Messages::loadMessages();
    // What an earlier run kept for the database that was away (and could not write before
    // it was killed or ended) is written first, in its order, and whole: the pass over the
    // open records below finds them acknowledged and closed as they were. From now on every
    // write kept for later is on the disk as well.
    logProcessor.openPendingFile(WrapEventLogger::pendingFilePath());
    logProcessor.writePending(false);
    writeDebugLogByType(QStringLiteral("Load log..."), 2);
    logProcessor.loadMoreLog(2147483647, 0);
    writeDebugLogByType(QStringLiteral("Load light schedule..."), 2);
    // Day schedules get their points first, so that the records find them filled; rows of
    // an object that was not loaded are passed over.
    loadLightSchedules(
        [](const DaySchedulePointRow &row) {
            if (DaySchedule *day = DaySchedule::getList().getById(row.dayId))
                day->setPoint(row.id, row.offsetMin, row.power);
        },
        [](const LightScheduleDayRow &row) {
            if (LightSchedule *schedule = LightSchedule::getList().getById(row.scheduleId))
                schedule->setRecord(row.id, row.dayIndex, row.dayScheduleId);
        });

    EventLevelSetup::testEventLevels();
    writeDebugLogByType(QStringLiteral("TryConvert To New DB"), 2);

    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(User::defaultPassword());

    if (resetAdminPassword) {
        AdminUser::instance()->resetPasswordToDefault();
        // The journal still drops entries here; the system log keeps the trace.
        writeDebugLogByType(QStringLiteral("Administrator password reset to the default "
                                           "(-rsp)"),
                            1);
        pumpEvents(300, 10);
        result = 0;
        return;
    }

    if (User *admin = User::getUserByName(QStringLiteral("Администратор"))) {
        if (admin->getUserLock() > 4)
            admin->unlockUser();
    }

    // A client serves nothing: its objects, the poll server among them, are replaced by the
    // serving workstation's as soon as it connects.
    PollServer *pollServer = nullptr;
    if (!clientMode) {
        writeDebugLogByType(QStringLiteral("TryCreateServer"), 2);
        // No stored server object yet: the one poll server is registered and so stored.
        pollServer = PollServer::instance();
        if (pollServer->getId() == 0)
            application->addObject(pollServer);
    }

    MainWindow *window = getMainWindow();
    installMainWindowHooks(application, window);
    window->updateStatusLine();
    window->setDatabaseEvents(application->getDbLostEvent(), application->getDbRestoreEvent());
    if (clientMode) {
        startClientMode(application, window, &guard);
    } else {
        writeDebugLogByType(QStringLiteral("Showing main window..."), 2);
        // Started in the tray the window stays hidden (minimised where there is no tray).
        if (settings->value(QStringLiteral("StartAndClose/StartInTray"), false).toBool())
            window->hideMainWindow();
        else
            window->showMainWindow();
        QObject::connect(&guard, &SingleRun::anotherExecuted, window, &MainWindow::showNormal,
                         Qt::UniqueConnection);

        writeDebugLogByType(QStringLiteral("Add break values..."), 2);
        writeDebugLogByType(QStringLiteral("markChannelDataAsNotValid from start program"), 2);
        const quint32 startTime = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
        IChannel::getChannelList()->forEachType(
            [startTime](IChannel *channel) { markChannelDataAsNotValid(channel, startTime); });
    }

    WrapEventLogger::startupLoading = false;

    // Alarms still raised when the last run ended keep their records (and acknowledgements);
    // what no event can close any more is closed with this start. A client's events follow
    // its server.
    if (!clientMode && journalEnabled)
        JournalRestart::takeOverOpenRecords(
            QDateTime::currentDateTime(),
            QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"),
            QStringLiteral("Программа Вельтонимар ЗРВ остановлена %{ProgramEndTime}%"));

    // Every object and link is in place and the break values are written: only now may the
    // connections open their links and let devices feed channels. A client polls nothing:
    // its values come from the serving workstation.
    if (!clientMode)
        IPollService::enablePolling();

    AnonimousUser::instance()->login(QString());
    QJsonObject startArgs;
    startArgs.insert(QStringLiteral("ProgramStartTime"),
                     QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss")));
    logProcessor.addLog(0,
                        QStringLiteral("Программа Вельтонимар ЗРВ запущена %{ProgramStartTime}%"),
                        startArgs, nullptr, QString(), nullptr);

    if (pollServer) {
        // The server's ticks listen only once the event loop runs.
        pollServer->setEventLoopCheck([] { return applicationStarted; });
        pollServer->startServerTimer();
        pollServer->updatePortMonitoring();
        installAlarmCount(application, window);
    }
    installSetupPages(window);
    // The journals' automatic export runs on the window's tick; its files name objects as the
    // journal does, deleted ones included.
    setJournalObjectNameSource(
        [application](int id) { return application->getNameLostObject(id).name; });
    window->setTickWork([] {
        tickWalk().fresh = false;
        ReportMessageLogEvent::instance()->checkAutoExport();
    });

    application->initOpcExport();
    qCDebug(logCategoryInfo()) << (application->isBindToNodeSerial()
                                       ? "Bind SerialNumber to RF NODE"
                                       : "Bind SerialNumber to Real Sensor Number");
    installStopSignals(application);
    startRegistryDumpTimerIfAsked(application);

    // Due graphs are exported and mailed while the program runs, by the serving workstation
    // only: a client's graphs are the server's.
    installAutoReports(application, clientMode);

    result = application->exec();
}
