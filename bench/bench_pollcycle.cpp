// Requests per second of one Modbus-TCP connection against a simulated slave, and the CPU
// time the polling thread spends per request, beside a libmodbus master on the same slave
// in the same run. The master pauses before each request as long as our connection's
// calibrated send delay, so both sides wait the same; without that pause only our pause
// would be measured. Rounds of ours and of the master alternate, each after its own
// warm-up, so that a busy spell of the machine falls on both sides; the median of the
// rounds' ratios is the figure. Goals: requests per second at least rateGoal of the master's,
// CPU per request at most cpuGoal times the master's, and the round beside "Экспорт" (below).
//
// bench_pollcycle [requests] [registers per request] [rounds]

#include "benchgoals.h"
#include "graphbenchdata.h"

#include "base/clock.h"
#include "modbussimulator.h"
#include "polling/iphysicalcomm.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "polling/modbustcpphysicalcomm.h"
#include "recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#ifdef VELTONIMAR_HAVE_LIBMODBUS
#include <modbus.h>
#endif

namespace {

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Goals against the libmodbus master on the same slave (medians of the rounds).
constexpr double rateGoal = 0.95;
constexpr double cpuGoal = 1.2;

// The first register holds a device signature: a read that names it is asked in one frame
// each time, as the master asks it (without one, consecutive reads of one size alternate
// their frame sizes).
constexpr int signature = 0x4751;

// The slave runs in a thread of its own, so that a blocking master can talk to it.
class SlaveThread : public QThread
{
public:
    explicit SlaveThread(int registers) : registers(registers) { }
    QString port;
    bool ok = false;

protected:
    void run() override
    {
        ModbusSimulator simulator(ModbusSimulator::Link::ModbusTcp);
        RegisterMapDevice *map = simulator.addRegisterMap(1);
        for (int i = 0; i < registers; ++i)
            map->setRegister(i, quint16(i == 0 ? signature : i * 7));
        ok = simulator.start();
        port = simulator.parameter();
        ready.release();
        if (ok)
            exec();
    }

public:
    QSemaphore ready;

private:
    int registers;
};

// Reads the same registers over and over and counts the finished reads.
class BenchDevice : public ModbusDevice
{
public:
    explicit BenchDevice(int registers) : registers(registers)
    {
        address.value = 1;
        repeatePackCount.value = 5;
    }
    const QString &getTypeName() const override
    {
        static const QString name = QStringLiteral("benchDevice");
        return name;
    }
    QString getDeviceTypeName() const override { return QStringLiteral("Bench"); }
    SRequest buildNextRequest() override { return SRequest(0, registers, signature); }
    void parseAnswerData(SRequest &record) override
    {
        if (record.done)
            ++done;
        else
            ++failed;
        if (done == target && onTarget)
            onTarget();
    }
    void resetPolling() override { }

    int registers;
    int done = 0;
    int failed = 0;
    int target = -1;
    std::function<void()> onTarget;
};

struct Result
{
    double seconds = 0;
    double cpuSeconds = 0;
    int requests = 0;
};

// One connection to the slave with its device, polled by the event loop of this thread.
class PollLink
{
public:
    PollLink(const QString &port, int registers) : device(registers)
    {
        IPollService::enablePolling();
        service.setId(1);
        service.setPhysicalComm(QSharedPointer<IPhysicalComm>(new ModbusTcpPhysicalComm));
        service.addressConnection.value = QStringLiteral("127.0.0.1");
        service.paramConnection.value = port;
        service.packTimeoutMs.value = 1000;
        device.setId(2);
        service.addDevice(&device);
        device.onTarget = [this] {
            loop.quit();
        };
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    ~PollLink() { service.detachAllDevices(); }

    // Warm-up: the send delay settles in the first requests.
    void warmUp()
    {
        device.target = 200;
        QTimer::singleShot(0, &service, &IPollService::onReconnect);
        guard.start(120000);
        loop.exec();
    }

    // Times the reads finished until the loop is quit: after `requests` reads, or by whoever
    // else quits it when `requests` is negative. `begin` runs once the clocks are started.
    Result run(int requests, const std::function<void()> &begin = {})
    {
        Result result;
        const int start = device.done;
        device.target = requests < 0 ? -1 : start + requests;
        QElapsedTimer wall;
        const double cpu0 = threadCpuSeconds();
        wall.start();
        if (begin)
            QTimer::singleShot(0, begin);
        guard.start(600000);
        loop.exec();
        result.seconds = wall.nsecsElapsed() / 1e9;
        result.cpuSeconds = threadCpuSeconds() - cpu0;
        result.requests = device.done - start;
        return result;
    }

    MbIpPollService service;
    BenchDevice device;
    QEventLoop loop;
    QTimer guard;
};

// Runs our connection until it is calibrated, then times `requests` finished reads.
Result runOurs(const QString &port, int requests, int registers, int &sendDelay)
{
    PollLink link(port, registers);
    link.warmUp();
    sendDelay = link.service.getCommonSendDelay();
    return link.run(requests);
}

#ifdef VELTONIMAR_HAVE_LIBMODBUS
constexpr int masterWarmUp = 50;

Result runLibmodbus(const QString &port, int requests, int registers, int pauseMs)
{
    Result result;
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port.toInt());
    if (!ctx || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: cannot connect\n");
        if (ctx)
            modbus_free(ctx);
        return result;
    }
    modbus_set_slave(ctx, 1);
    std::vector<uint16_t> regs(static_cast<size_t>(registers));
    // Warm-up, as ours has: the connection and the caches settle before the timing.
    for (int i = 0; i < masterWarmUp; ++i) {
        if (pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
        modbus_read_registers(ctx, 0, registers, regs.data());
    }
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    for (int i = 0; i < requests; ++i) {
        if (pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
        if (modbus_read_registers(ctx, 0, registers, regs.data()) == registers)
            ++result.requests;
    }
    result.seconds = wall.nsecsElapsed() / 1e9;
    result.cpuSeconds = threadCpuSeconds() - cpu0;
    modbus_close(ctx);
    modbus_free(ctx);
    return result;
}
#endif

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const char *name, const Result &r)
{
    std::printf("  %-20s %6d requests in %7.3f s: %8.1f req/s, %7.1f us CPU per request\n", name,
                r.requests, r.seconds, r.requests / qMax(r.seconds, 1e-9),
                r.requests ? r.cpuSeconds * 1e6 / r.requests : 0.0);
}

// The link polled while the graph window writes "Экспорт" (xlsx, PDF and PNG) of 31 days of
// 10 channels, from the press to the answer that the files are written, against the same link
// alone for as many reads just before and just after; the goal holds when the rate during the
// export is at least 0.9 of the rate without it and no read timed out.
bool exportRound(const QString &port, int registers, IVeltoApplication &app)
{
    using namespace graphbench;
    History history(QStringLiteral(VELTONIMAR_BENCH_DIR), QStringLiteral("benchpollexport"), app);
    if (!history.error().isEmpty()) {
        std::printf("%s\n", history.error().toUtf8().constData());
        return false;
    }
    const QDateTime end = history.end;
    const QList<IChannel *> channels = history.channels;
    GraphModel *graph = makeGraph(channels);
    graph->setGraphName(QStringLiteral("Отчет"));
    GraphForm form;
    if (!showReportGraph(form, graph, end.addDays(-historyDays), end)) {
        std::printf("the series of the export did not load\n");
        return false;
    }
    form.onReplotGraph();
    QTemporaryDir dir;
    // The folder is opened and boxes are shown into the recorder, not onto the screen.
    MessageBoxRecorder boxes;
    form.findChild<QLineEdit *>(QStringLiteral("exportPathEdit"))->setText(dir.path());
    auto *button = form.findChild<QPushButton *>(QStringLiteral("exportButton"));

    PollLink link(port, registers);
    link.warmUp();
    // The window settles (its first paints) before anything is timed.
    link.run(200);
    bool written = false;
    const auto done = QObject::connect(&form, &GraphForm::reportWritten,
                                       [&written, &link](bool complete, const QStringList &) {
                                           written = complete;
                                           link.loop.quit();
                                       });
    const int timeouts0 = link.service.getTimeoutCount();
    const int failed0 = link.device.failed;
    const Result during = link.run(-1, [button] { button->click(); });
    const int timeouts = link.service.getTimeoutCount() - timeouts0;
    const int lost = link.device.failed - failed0;
    QObject::disconnect(done);
    const int quietRequests = qMax(1, during.requests / 2);
    Result quiet = link.run(quietRequests);
    const Result after = link.run(quietRequests);
    quiet.seconds += after.seconds;
    quiet.cpuSeconds += after.cpuSeconds;
    quiet.requests += after.requests;
    const int quietTimeouts = link.service.getTimeoutCount() - timeouts0 - timeouts;

    std::printf("polling beside \"Экспорт\" of %d days x %d series (xlsx, PDF, PNG):\n",
                historyDays, int(channels.size()));
    print("without the export", quiet);
    print("during the export", during);
    if (!written) {
        std::printf("  the export did not write its files\n");
        return false;
    }
    const double ratio = (during.requests / qMax(during.seconds, 1e-9))
        / qMax(quiet.requests / qMax(quiet.seconds, 1e-9), 1e-9);
    const bool met = ratio >= 0.9 && timeouts == 0 && lost == 0;
    std::printf("  rate during/without %.2f (goal >= 0.90); time-outs during the export %d, "
                "without it %d, failed reads %d (goal 0): %s\n",
                ratio, timeouts, quietTimeouts, lost, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does: the local zone is read once, not on every clock reading.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const int requests = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int registers = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;
    const int rounds = qMax(1, argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 3);

    SlaveThread slave(registers);
    slave.start();
    slave.ready.acquire();
    if (!slave.ok) {
        std::fprintf(stderr, "the simulated slave did not start\n");
        return 1;
    }

    std::printf("read of %d registers per request, %d requests per round, %d rounds\n", registers,
                requests, rounds);
    std::vector<double> rateRatios;
    std::vector<double> cpuRatios;
    for (int round = 1; round <= rounds; ++round) {
        int sendDelay = 0;
        const Result ours = runOurs(slave.port, requests, registers, sendDelay);
        std::printf("round %d: our calibrated send delay %d ms\n", round, sendDelay);
        print("ours", ours);
#ifdef VELTONIMAR_HAVE_LIBMODBUS
        const Result master = runLibmodbus(slave.port, requests, registers, sendDelay);
        print("libmodbus master", master);
        if (master.requests && ours.requests) {
            const double rateRatio
                = (ours.requests / ours.seconds) / (master.requests / master.seconds);
            const double cpuRatio = (ours.cpuSeconds / ours.requests)
                / qMax(master.cpuSeconds / master.requests, 1e-12);
            rateRatios.push_back(rateRatio);
            cpuRatios.push_back(cpuRatio);
            std::printf("  rate ours/master %.2f; CPU per request ours/master %.2f\n", rateRatio,
                        cpuRatio);
        }
#endif
    }
    QTextStream out(stdout);
    BenchGoals goals(out);
#ifdef VELTONIMAR_HAVE_LIBMODBUS
    if (!cpuRatios.empty()) {
        std::printf("median of %d rounds: rate ours/master %.2f; CPU per request ours/master "
                    "%.2f\n",
                    int(cpuRatios.size()), median(rateRatios), median(cpuRatios));
        goals.expect(median(rateRatios) >= rateGoal,
                     QStringLiteral("requests per second at least %1 of the libmodbus master's")
                         .arg(rateGoal, 0, 'f', 2));
        goals.expect(median(cpuRatios) <= cpuGoal,
                     QStringLiteral("CPU per request within x%1 of the libmodbus master's")
                         .arg(cpuGoal, 0, 'f', 2));
    } else {
        goals.expect(false, QStringLiteral("the libmodbus master answered its rounds"));
    }
#else
    std::printf("libmodbus not found: only our side was measured\n");
#endif
    goals.expect(exportRound(slave.port, registers, app),
                 QStringLiteral("polling beside \"Экспорт\" at least 0.90 of its rate alone, "
                                "no time-out, no failed read"));
    slave.quit();
    slave.wait();
    return goals.exitCode();
}
