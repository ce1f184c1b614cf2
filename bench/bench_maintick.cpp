// One 4000 ms tick of the main window with a large plant loaded, on a private MariaDB:
//  - 1 000 devices with 8 000 channels in the application's lists, the main window with the
//    program's hooks (side lists, status counts) and the alarm count of a serving workstation
//    with its monitoring port switched on; each round is MainWindow::runTick(): the database
//    check, the alarm count, the status line and title, the inactivity check;
//  - the baseline: a bare walk of both lists reading every device's state and every
//    channel's display state, plus one "SELECT 1" on a connection of its own.
// Goal: a tick within 1.2 x the baseline; a miss makes the bench exit 1.
// Usage: bench_maintick [rounds] [devices] [channels a device]

#include "app/alarmcount.h"
#include "app/appstartup.h"
#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "mainwindow/mainwindow.h"
#include "model/dbparamcontainerlist.h"
#include "modelschema.h"
#include "net/server/pollserver.h"
#include "polling/idevice.h"
#include "testdb.h"
#include "users/user.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.empty() ? 0 : ns.at(ns.size() / 2) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    const int deviceCount = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1000;
    const int perDevice = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 8;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchmaintick"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));

    QElapsedTimer made;
    made.start();
    for (int d = 0; d < deviceCount; ++d) {
        auto *device = qobject_cast<IDevice *>(app.createObject(QStringLiteral("device")));
        if (!device) {
            out << "cannot make a device\n";
            return 1;
        }
        device->setName(QStringLiteral("Прибор %1").arg(d));
        for (int c = 0; c < perDevice; ++c) {
            const QString type = c % 2 ? QStringLiteral("channel_humidity")
                                       : QStringLiteral("channel_temperature");
            auto *channel = dynamic_cast<IChannel *>(app.createObject(type));
            if (!channel) {
                out << "cannot make a channel\n";
                return 1;
            }
            channel->setName(QStringLiteral("Датчик %1-%2").arg(d).arg(c + 1));
            channel->setValueRaw(2000 + c);
            device->setChannel(channel, c);
        }
    }
    QCoreApplication::processEvents();
    const int devices = app.getDeviceList()->count();
    const int channels = app.getChannelList()->count();
    out << QString::asprintf("%d devices, %d channels made in %.1f s; median of %d rounds\n",
                             devices, channels, made.elapsed() / 1000.0, rounds);

    MainWindow window;
    installMainWindowHooks(&app, &window);
    installAlarmCount(&app, &window);
    PollServer::instance()->setPortMonitorActive(true);
    QCoreApplication::processEvents();
    // The first tick asks the login manager for the keep-awake block once; it is not a tick
    // of the months that follow.
    window.runTick();
    QCoreApplication::processEvents();

    // The time of every step of a tick, by the names the window gives them.
    QElapsedTimer stepClock;
    QString step;
    QMap<QString, std::vector<qint64>> stepNs;
    const auto endStep = [&] {
        if (!step.isEmpty())
            stepNs[step].push_back(stepClock.nsecsElapsed());
    };
    window.setTickTrace([&](const char *next) {
        endStep();
        step = QLatin1String(next);
        stepClock.start();
    });

    std::vector<qint64> tickNs;
    std::vector<qint64> bareNs;
    int counted = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        window.runTick();
        tickNs.push_back(t.nsecsElapsed());
        endStep();
        step.clear();

        t.restart();
        int total = 0;
        app.getDeviceList()->forEachType(
            [&total](IDevice *device) { total += device->getState() == 2; });
        app.getChannelList()->forEachType([&total](IChannel *channel) {
            const int state = channel->getDisplayState();
            total += state == 3 || state == 4;
        });
        if (!db.adminExec(QStringLiteral("SELECT 1"))) {
            out << "SELECT 1 failed: " << db.lastAdminError() << "\n";
            return 1;
        }
        bareNs.push_back(t.nsecsElapsed());
        counted = total;
    }
    if (AlarmCount::count(&app) != counted) {
        out << "the alarm count " << AlarmCount::count(&app) << " is not the walk's " << counted
            << "\n";
        return 1;
    }
    const double bare = medianMs(bareNs);
    const double tick = medianMs(tickNs);
    out << QString::asprintf("%-58s %9.3f ms\n", "bare walk of both lists and SELECT 1", bare);
    out << QString::asprintf("%-58s %9.3f ms   x%.2f of the baseline\n",
                             "one tick of the main window", tick, tick / bare);
    for (auto it = stepNs.cbegin(); it != stepNs.cend(); ++it)
        out << QString::asprintf("  of it \"%s\"%*s %9.3f ms\n", qPrintable(it.key()),
                                 int(40 - it.key().size()), "", medianMs(it.value()));
    out << "alarms counted: " << counted << "\n";
    const bool met = tick <= 1.2 * bare;
    if (!met)
        out << "GOAL MISSED: one tick within 1.2 x the bare walk\n";
    out.flush();
    return met ? 0 : 1;
}
