// Requests per second of one Modbus-TCP connection against a simulated slave, and the CPU
// time the polling thread spends per request, beside a libmodbus master on the same slave
// in the same run. The master pauses before each request as long as our connection's
// calibrated send delay, so both sides wait the same; without that pause only our pause
// would be measured. Rounds of ours and of the master alternate, each after its own
// warm-up, so that a busy spell of the machine falls on both sides; the median of the
// rounds' ratios is the figure.
//
// bench_pollcycle [requests] [registers per request] [rounds]

#include "base/clock.h"
#include "modbussimulator.h"
#include "polling/iphysicalcomm.h"
#include "polling/ipollservice.h"
#include "polling/modbusdevice.h"
#include "polling/modbustcpphysicalcomm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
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

// Runs our connection until it is calibrated, then times `requests` finished reads.
Result runOurs(const QString &port, int requests, int registers, int &sendDelay)
{
    IPollService::enablePolling();
    MbIpPollService service;
    service.setId(1);
    service.setPhysicalComm(QSharedPointer<IPhysicalComm>(new ModbusTcpPhysicalComm));
    service.addressConnection.value = QStringLiteral("127.0.0.1");
    service.paramConnection.value = port;
    service.packTimeoutMs.value = 1000;
    BenchDevice device(registers);
    device.setId(2);
    service.addDevice(&device);

    QEventLoop loop;
    // Warm-up: the send delay settles in the first requests.
    device.target = 200;
    device.onTarget = [&loop] {
        loop.quit();
    };
    QTimer::singleShot(0, &service, &IPollService::onReconnect);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(120000);
    loop.exec();
    sendDelay = service.getCommonSendDelay();

    Result result;
    const int start = device.done;
    device.target = start + requests;
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    guard.start(600000);
    loop.exec();
    result.seconds = wall.nsecsElapsed() / 1e9;
    result.cpuSeconds = threadCpuSeconds() - cpu0;
    result.requests = device.done - start;
    service.detachAllDevices();
    return result;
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

} // namespace

int main(int argc, char **argv)
{
    // As the program does: the local zone is read once, not on every clock reading.
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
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

    std::printf("read of %d registers per request, %d requests per round, %d rounds\n",
                registers, requests, rounds);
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
#ifdef VELTONIMAR_HAVE_LIBMODBUS
    if (!cpuRatios.empty())
        std::printf("median of %d rounds: rate ours/master %.2f (target >= 0.95); CPU per request "
                    "ours/master %.2f (target <= 1.5)\n",
                    int(cpuRatios.size()), median(rateRatios), median(cpuRatios));
#else
    std::printf("libmodbus not found: only our side was measured\n");
#endif
    slave.quit();
    slave.wait();
    return 0;
}
