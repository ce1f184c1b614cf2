// The devices side list against a plain item view, on a private MariaDB:
//  - 1 000 instrument blocks with 8 000 channels in the side list "deviceList"; each round
//    every channel takes a new value (the channel stores it and signals valueUpdated(), as
//    the value path does after a device's answer), and the round ends when the window is
//    painted. The
//    baseline is a QListView over a QStandardItemModel of the same 9 000 rows and texts in
//    which each round sets the 8 000 channel rows' texts, until painted;
//  - one filter keystroke: the side list's filter text set anew (another tenth of the
//    devices matches) until painted, against QSortFilterProxyModel::setFilterFixedString
//    over the same 9 000 rows until painted.
// Usage: bench_sidelist [rounds] [devices] [channels a device]

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "mainwindow/itemsscrollarea.h"
#include "modelschema.h"
#include "polling/idevice.h"
#include "testdb.h"
#include "users/user.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

QTextStream out(stdout);

void report(const char *what, double ms, double baselineMs = 0)
{
    out << QString::asprintf("%-58s %9.2f ms", what, ms);
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f of the baseline", ms / baselineMs);
    out << "\n";
    out.flush();
}

// Lets the posted layout requests and updates run, then paints the window at once.
void settleAndPaint(QWidget *window)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window->repaint();
}

// The CPU time of the calling thread so far.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.empty() ? 0 : ns.at(ns.size() / 2) / 1e6;
}

QString deviceName(int d)
{
    return QStringLiteral("Прибор %1").arg(d, 4, 10, QLatin1Char('0'));
}

QString channelName(int d, int c)
{
    return QStringLiteral("Датчик %1-%2").arg(d, 4, 10, QLatin1Char('0')).arg(c + 1);
}

// The value of channel c in round r, in hundredths: a new one every round.
int valueOf(int c, int r)
{
    return 2000 + (c * 37 + r * 101) % 3000;
}

// A new value kept by the channel, as the value path keeps it before it signals
// valueUpdated(): the store alone, without the changed() of a parameter.
void storeValue(IChannel *channel, int value)
{
    const bool blocked = channel->blockSignals(true);
    channel->setValueRaw(value);
    channel->blockSignals(blocked);
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does: the zone is read once, not at every clock reading.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int rounds = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const int deviceCount = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1000;
    const int perDevice = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 8;

    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchsidelist"), server.credentials());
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
    QList<IChannel *> channels;
    QStringList rowTexts;
    for (int d = 0; d < deviceCount; ++d) {
        auto *device = qobject_cast<IDevice *>(app.createObject(QStringLiteral("device")));
        if (!device) {
            out << "cannot make a device\n";
            return 1;
        }
        device->setName(deviceName(d));
        rowTexts << deviceName(d);
        for (int c = 0; c < perDevice; ++c) {
            const QString type = c % 2 ? QStringLiteral("channel_humidity")
                                       : QStringLiteral("channel_temperature");
            auto *channel = dynamic_cast<IChannel *>(app.createObject(type));
            if (!channel) {
                out << "cannot make a channel\n";
                return 1;
            }
            channel->setName(channelName(d, c));
            channel->setValueRaw(valueOf(c, -1));
            device->setChannel(channel, c);
            channels.append(channel);
            rowTexts << channelName(d, c) + QLatin1Char(' ') + channel->getValueText(2);
        }
    }
    QCoreApplication::processEvents();
    out << QString::asprintf("%d devices, %d channels made in %.1f s; median of %d rounds\n",
                             deviceCount, int(channels.size()), made.elapsed() / 1000.0, rounds);

    // The side list in a window of the main window's proportions.
    QWidget window;
    window.resize(300, 900);
    auto *layout = new QHBoxLayout(&window);
    auto *sideList = new ItemsScrollArea(&window);
    sideList->setObjectName(QStringLiteral("deviceList"));
    layout->addWidget(sideList);
    QElapsedTimer filled;
    const double fillCpu = threadCpuMs();
    filled.start();
    sideList->setContainerList(IDevice::getDeviceList());
    const double passMs = filled.nsecsElapsed() / 1e6;
    window.show();
    settleAndPaint(&window);
    report("side list: first fill until painted", filled.nsecsElapsed() / 1e6);
    report("  of it the GUI thread's CPU time", threadCpuMs() - fillCpu);
    report("  of it the blocks made and placed (before the show)", passMs);

    std::vector<qint64> sideRounds;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < channels.size(); ++i) {
            IChannel *channel = channels.at(i);
            storeValue(channel, valueOf(i % perDevice, r));
            emit channel->valueUpdated();
        }
        settleAndPaint(&window);
        sideRounds.push_back(t.nsecsElapsed());
    }

    // The baseline: the same rows as a flat list.
    QWidget plainWindow;
    plainWindow.resize(300, 900);
    auto *plainLayout = new QHBoxLayout(&plainWindow);
    QStandardItemModel model;
    for (const QString &text : qAsConst(rowTexts))
        model.appendRow(new QStandardItem(text));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto *view = new QListView(&plainWindow);
    view->setModel(&proxy);
    view->setUniformItemSizes(true);
    plainLayout->addWidget(view);
    plainWindow.show();
    settleAndPaint(&plainWindow);

    std::vector<qint64> plainRounds;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        int row = 0;
        for (int d = 0; d < deviceCount; ++d) {
            ++row; // the device's own row
            for (int c = 0; c < perDevice; ++c, ++row) {
                IChannel *channel = channels.at(d * perDevice + c);
                storeValue(channel, valueOf(c, r + rounds));
                model.item(row)->setText(channelName(d, c) + QLatin1Char(' ')
                                         + channel->getValueText(2));
            }
        }
        settleAndPaint(&plainWindow);
        plainRounds.push_back(t.nsecsElapsed());
    }
    const double plainRound = medianMs(plainRounds);
    report("QListView: a value for every channel until painted", plainRound);
    report("side list: a value for every channel until painted", medianMs(sideRounds), plainRound);

    // One filter keystroke: another tenth of the devices matches each round.
    const auto filterOf = [](int r) {
        return QStringLiteral("Прибор 0") + QString::number(r % 9 + 1);
    };
    std::vector<qint64> sideFilters;
    std::vector<qint64> plainFilters;
    for (int r = 0; r < rounds; ++r) {
        const QString text = filterOf(r);
        QElapsedTimer t;
        t.start();
        sideList->setFilterText(text);
        settleAndPaint(&window);
        sideFilters.push_back(t.nsecsElapsed());
        t.restart();
        proxy.setFilterFixedString(text);
        settleAndPaint(&plainWindow);
        plainFilters.push_back(t.nsecsElapsed());
    }
    const double plainFilter = medianMs(plainFilters);
    report("QSortFilterProxyModel: one filter keystroke until painted", plainFilter);
    report("side list: one filter keystroke until painted", medianMs(sideFilters), plainFilter);
    out << "side list passes run: " << sideList->passCount() << "\n";
    return 0;
}
