// The channel settings window on a selection of 500 channels, without a database:
//  - the hardware threshold page's refresh (the page in view) against a loop that reads the
//    same fields of the same channels (thresholds, device thresholds, source, relay, delay,
//    synchronisation and the five setup fields of the two device events);
//  - a save of the window with one field edited (the lost time) against 500 direct calls of
//    that field's setter; untouched fields cost no write.
// Usage: bench_channelwindow [rounds] [channels]   (defaults 20 and 500)

#include "channels/channelkinds.h"
#include "channels/channelselection.h"
#include "channels/iveltorangesetup.h"
#include "dialogs/channeldialog.h"
#include "dialogs/channelpage.h"
#include "events/veltoevent.h"
#include "users/user.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QTextStream out(stdout);

void report(const char *what, double ms, double baselineMs = 0)
{
    out << QString::asprintf("%-58s %9.3f ms", what, ms);
    if (baselineMs > 0)
        out << QString::asprintf("   x%.2f of the baseline", ms / baselineMs);
    out << "\n";
    out.flush();
}

double medianMs(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.empty() ? 0 : ns.at(ns.size() / 2) / 1e6;
}

template<typename Work> double timeMs(int rounds, Work work)
{
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        work(r);
        ns.push_back(timer.nsecsElapsed());
    }
    return medianMs(ns);
}

// What the refresh compares: every field of every channel against the first channel's.
int readFields(const QList<IChannel *> &channels)
{
    int differing = 0;
    IChannel *first = channels.first();
    const auto event = [](const VeltoEvent &e) {
        return qHash(e.getMessage()) ^ qHash(e.getReturnMessage()) ^ uint(e.getType())
            ^ uint(e.isManualAck()) << 8 ^ uint(e.isDeactivateEnabled()) << 9;
    };
    for (IChannel *c : channels) {
        IVeltoRangeSetup *s = c->getRangeSetup();
        IVeltoRangeSetup *f = first->getRangeSetup();
        differing += s->getMinRange() != f->getMinRange();
        differing += s->getMaxRange() != f->getMaxRange();
        differing += s->getMinRangeDevice() != f->getMinRangeDevice();
        differing += s->getMaxRangeDevice() != f->getMaxRangeDevice();
        differing += s->isFromDevice() != f->isFromDevice();
        differing += c->getReleActivity() != first->getReleActivity();
        differing += c->getReleIndex() != first->getReleIndex();
        differing += c->getHWoutAlarmDelay() != first->getHWoutAlarmDelay();
        differing += c->getHWoutSyncToAlarm() != first->getHWoutSyncToAlarm();
        differing += event(c->deviceMinEvent.value) != event(first->deviceMinEvent.value);
        differing += event(c->deviceMaxEvent.value) != event(first->deviceMaxEvent.value);
    }
    return differing;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QString(argv[1]).toInt() : 20;
    const int count = argc > 2 ? QString(argv[2]).toInt() : 500;

    AnonimousUser::instance()->setEditDeviceRole(true);
    AnonimousUser::instance()->login(QString());
    std::vector<std::unique_ptr<TemperatureChannel>> owned;
    for (int i = 0; i < count; ++i) {
        owned.emplace_back(new TemperatureChannel);
        owned.back()->setId(0);
        owned.back()->getRangeSetup()->setMaxRange(3000 + (i == count - 1 ? 1 : 0));
        channelSelection()->append(owned.back().get());
    }
    const QList<IChannel *> channels = channelSelection()->channels();

    ChannelDialog *dialog = IBaseDialog::sharedInstance<ChannelDialog>();
    dialog->resize(800, 700);
    dialog->show();
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("setupTabWidget"));
    auto *range = dialog->findChild<ChannelPage *>(QStringLiteral("rangeSetupPage"));
    tabs->setCurrentWidget(range);
    dialog->setChannel(channels.first());
    QCoreApplication::processEvents();

    int sink = 0;
    const double loop = timeMs(rounds, [&](int) { sink += readFields(channels); });
    const double refresh = timeMs(rounds, [&](int) { range->refresh(); });
    report("reading the page's fields of the selection", loop);
    report("hardware threshold page refresh", refresh, loop);

    auto *values = dialog->findChild<ChannelPage *>(QStringLiteral("logSetupPage"));
    tabs->setCurrentWidget(values);
    auto *lost = dialog->findChild<QSpinBox *>(QStringLiteral("lostTimeEdit"));
    const double setters = timeMs(rounds, [&](int r) {
        for (IChannel *c : channels)
            c->setLostTime(100 + r % 2);
    });
    const double save = timeMs(rounds, [&](int r) {
        lost->setValue(200 + r % 2);
        dialog->saveChannel();
    });
    report("500 direct lost-time setter calls", setters);
    report("window save with the lost time edited", save, setters);
    dialog->setChannel(nullptr);
    channelSelection()->clear();
    return sink < 0 ? 1 : 0;
}
