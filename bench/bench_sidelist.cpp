// The devices side list against plain widgets doing the same work, on a private MariaDB:
//  - the first fill of the side list "deviceList" with 1 000 instrument blocks and 8 000
//    channels, from attaching the list (with the event loop running: the list fills in
//    slices) until every block is placed and the window painted, with the longest stall of
//    the GUI thread meanwhile (a 10 ms timer); the baseline is the same frames of plain
//    labels (caption, connection line, a caption and a value label a channel, the value
//    labels coloured through their palettes) built in one go and painted in a window alike.
//    Goals: the fill within 1 s, no stall over 100 ms;
//  - each round every channel takes a new value (the channel stores it and signals
//    valueUpdated(), as the value path does after a device's answer), until painted, against
//    a QListView over a QStandardItemModel of the same 9 000 rows in which each round sets
//    the 8 000 channel rows' texts, until painted;
//  - one filter keystroke: the side list's filter text set anew (another tenth of the
//    devices matches) until painted, against QSortFilterProxyModel::setFilterFixedString
//    over the same 9 000 rows until painted. Goal: within 1.5 x;
//  - closing: the side list of all devices and one of half of them destroyed (their blocks
//    given back to the devices). Goal: the whole list within 3 x the half (time that grows
//    with the size; with its square it would take 4 x).
// A goal missed is named and makes the bench exit 1.
// Usage: bench_sidelist [rounds] [devices] [channels a device]

#include "app/iveltoapplication.h"
#include "base/clock.h"
#include "base/heaptuning.h"
#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "mainwindow/itemsscrollarea.h"
#include "model/dbparamcontainerlist.h"
#include "modelschema.h"
#include "polling/idevice.h"
#include "stallwatch.h"
#include "testdb.h"
#include "users/user.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <functional>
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

int goalsMissed = 0;

void expect(bool met, const char *what)
{
    if (met)
        return;
    ++goalsMissed;
    out << "GOAL MISSED: " << QString::fromUtf8(what) << "\n";
    out.flush();
}

// Runs the event loop until `done`, the window painting as it goes.
bool runUntil(const std::function<bool()> &done, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || t.elapsed() > ms)
            loop.quit();
    });
    poll.start(0);
    loop.exec();
    return done();
}

// The baseline of the first fill: frames of plain labels with the texts and colours of the
// blocks, in a scroll area of the side list's size, built in one go.
void plainBlocks(QWidget *contents, const QList<IChannel *> &channels, int deviceCount,
                 int perDevice)
{
    auto *column = new QVBoxLayout(contents);
    QFont captionFont;
    captionFont.setPixelSize(24);
    captionFont.setBold(true);
    for (int d = 0; d < deviceCount; ++d) {
        auto *frame = new QFrame(contents);
        frame->setFrameShape(QFrame::Box);
        frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        auto *rows = new QVBoxLayout(frame);
        auto *caption = new QLabel(deviceName(d), frame);
        caption->setFont(captionFont);
        rows->addWidget(caption);
        rows->addWidget(new QLabel(QStringLiteral("Нет соединения"), frame));
        auto *area = new QWidget(frame);
        auto *grid = new QGridLayout(area);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int c = 0; c < perDevice; ++c) {
            IChannel *channel = channels.at(d * perDevice + c);
            grid->addWidget(new QLabel(channel->getCaption(), area), c, 0);
            auto *value = new QLabel(channel->getValueText(2), area);
            QPalette palette = value->palette();
            palette.setColor(QPalette::Window, QColor::fromRgba(channel->getCurrentBkgColor()));
            palette.setColor(QPalette::WindowText, QColor::fromRgba(channel->getCurrentFntColor()));
            value->setPalette(palette);
            value->setAutoFillBackground(true);
            grid->addWidget(value, c, 1);
        }
        rows->addWidget(area);
        column->addWidget(frame);
    }
    column->addStretch();
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program does: the heap keeps what it freed (a thousand blocks' looks set anew
    // would otherwise give memory back and fault it in again at every keystroke), and the
    // zone is read once, not at every clock reading.
    keepLargeBlocksInTheHeap();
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

    // The baseline of the first fill: plain labels painted alike.
    qint64 plainFillNs = 0;
    {
        QWidget plainWindow;
        plainWindow.resize(300, 900);
        auto *plainLayout = new QHBoxLayout(&plainWindow);
        auto *area = new QScrollArea(&plainWindow);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        plainLayout->addWidget(area);
        plainWindow.show();
        settleAndPaint(&plainWindow);
        QElapsedTimer plain;
        plain.start();
        auto *contents = new QWidget;
        plainBlocks(contents, channels, deviceCount, perDevice);
        area->setWidget(contents);
        settleAndPaint(&plainWindow);
        plainFillNs = plain.nsecsElapsed();
    }

    // The side list in a window of the main window's proportions, filled with the event loop
    // running as in the program.
    QWidget window;
    window.resize(300, 900);
    auto *layout = new QHBoxLayout(&window);
    auto *sideList = new ItemsScrollArea(&window);
    sideList->setObjectName(QStringLiteral("deviceList"));
    layout->addWidget(sideList);
    window.show();
    settleAndPaint(&window);
    QElapsedTimer filled;
    const double fillCpu = threadCpuMs();
    StallWatch fillWatch;
    fillWatch.start();

    filled.start();
    QTimer::singleShot(0, sideList,
                       [sideList] { sideList->setContainerList(IDevice::getDeviceList()); });
    const bool whole
        = runUntil([sideList] { return sideList->containerList() && !sideList->isFilling(); });
    settleAndPaint(&window);
    const qint64 fillNs = filled.nsecsElapsed();
    const qint64 fillStall = fillWatch.stop();
    if (!whole || sideList->placedBlocks().size() != deviceCount) {
        out << "the side list did not fill: " << sideList->placedBlocks().size() << " blocks\n";
        return 1;
    }
    report("plain labels in frames: built until painted", plainFillNs / 1e6);
    report("side list: first fill until painted", fillNs / 1e6, plainFillNs / 1e6);
    report("  of it the GUI thread's CPU time", threadCpuMs() - fillCpu);
    report("  longest GUI stall while it fills (10 ms timer)", fillStall);
    out << "  passes of the fill: " << sideList->passCount() << "\n";
    expect(fillNs <= 1000 * 1000000LL, "the first fill within 1 s");
    expect(fillStall <= 100, "no GUI stall over 100 ms while the list fills");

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
    const double sideFilter = medianMs(sideFilters);
    report("QSortFilterProxyModel: one filter keystroke until painted", plainFilter);
    report("side list: one filter keystroke until painted", sideFilter, plainFilter);
    out << "side list passes run: " << sideList->passCount() << "\n";
    expect(sideFilter <= 1.5 * plainFilter, "one filter keystroke within 1.5 x the proxy's");

    // Closing: the side list of every device, then one of half of them, destroyed with
    // their blocks given back.
    sideList->setFilterText(QString());
    settleAndPaint(&window);
    QElapsedTimer closing;
    closing.start();
    delete sideList;
    const qint64 wholeClose = closing.nsecsElapsed();
    DBParamContainerList half;
    int taken = 0;
    IDevice::getDeviceList()->forEach([&half, &taken, deviceCount](IDBParamContainer *device) {
        if (taken++ < deviceCount / 2)
            half.addContainer(device, device->getOrder());
    });
    auto *halfList = new ItemsScrollArea(&window);
    halfList->setObjectName(QStringLiteral("deviceList"));
    layout->addWidget(halfList);
    halfList->setContainerList(&half);
    if (!runUntil([halfList] { return !halfList->isFilling(); })) {
        out << "the half side list did not fill\n";
        return 1;
    }
    settleAndPaint(&window);
    closing.restart();
    delete halfList;
    const qint64 halfClose = closing.nsecsElapsed();
    report("closing the side list of half the devices", halfClose / 1e6);
    report("closing the side list of all devices", wholeClose / 1e6, halfClose / 1e6);
    expect(wholeClose <= 3.0 * halfClose, "closing grows with the size of the list (3 x)");
    return goalsMissed == 0 ? 0 : 1;
}
