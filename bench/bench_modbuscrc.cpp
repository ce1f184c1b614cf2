// CRC-16 of Modbus RTU: our table CRC against references.
//  - bare CRC: ModBusProtocol::crc16 against a two-table CRC written from the algorithm of
//    the Modbus serial-line guide (one table for each byte of the CRC register, filled here
//    from the bitwise definition), over frames of 8, 256 and 1041 bytes;
//  - send path: ModBusProtocol::appendCrc + write() of each request on one end of a Unix
//    socketpair, against libmodbus's modbus_send_raw_request on an RTU context bound to the
//    same end (libmodbus keeps its CRC internal; this is its public way of framing a request).
//    The other end is drained after every request in both runs. Built without libmodbus,
//    the send-path comparison is left out.
// Usage: bench_modbuscrc [megabytes of CRC input] [requests]   (default 32, 100000)

#include "polling/modbusprotocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#ifdef VELTONIMAR_HAVE_LIBMODBUS
#include <modbus.h>
#endif

namespace {

QTextStream out(stdout);
constexpr int rounds = 6;

// The two tables of the guide's method: the CRC register is kept as two bytes, and each
// input byte indexes one table for each of them.
struct TwoTableCrc
{
    std::array<quint8, 256> low {};
    std::array<quint8, 256> high {};

    TwoTableCrc()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 value = quint16(i);
            for (int bit = 0; bit < 8; ++bit)
                value = (value & 1) ? quint16((value >> 1) ^ 0xA001) : quint16(value >> 1);
            low[std::size_t(i)] = quint8(value & 0xFF);
            high[std::size_t(i)] = quint8(value >> 8);
        }
    }

    quint16 operator()(const quint8 *data, int length) const
    {
        quint8 crcLow = 0xFF;
        quint8 crcHigh = 0xFF;
        while (length-- > 0) {
            const quint8 index = crcLow ^ *data++;
            crcLow = quint8(crcHigh ^ low[index]);
            crcHigh = high[index];
        }
        return quint16((crcHigh << 8) | crcLow);
    }
};

volatile quint32 sink = 0;

double megabytesPerSecond(qint64 bytes, qint64 ns)
{
    return ns > 0 ? bytes * 1e3 / double(ns) : 0;
}

struct Rate
{
    qint64 count = 0;
    qint64 ns = 0;
};

template<typename Crc>
Rate timeCrc(const std::vector<quint8> &data, int frameSize, qint64 totalBytes, Crc crc)
{
    const int frames = int(data.size()) / frameSize;
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    quint32 acc = 0;
    while (done < totalBytes) {
        for (int f = 0; f < frames; ++f)
            acc += crc(data.data() + f * frameSize, frameSize);
        done += qint64(frames) * frameSize;
    }
    sink = sink + acc;
    return {done, timer.nsecsElapsed()};
}

bool drain(int fd, int length)
{
    std::array<char, 512> buffer {};
    while (length > 0) {
        const ssize_t n = ::read(fd, buffer.data(), std::size_t(qMin(length, int(buffer.size()))));
        if (n <= 0)
            return false;
        length -= int(n);
    }
    return true;
}

QByteArray readOnce(int fd, int length)
{
    QByteArray bytes(length, '\0');
    int got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(length - got));
        if (n <= 0)
            break;
        got += int(n);
    }
    return bytes.left(got);
}

Rate timeOurSend(int writeEnd, int readEnd, const QByteArray &frame, int requests)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < requests; ++i) {
        const QByteArray wire = ModBusProtocol::appendCrc(frame);
        if (::write(writeEnd, wire.constData(), std::size_t(wire.size())) != wire.size()
            || !drain(readEnd, wire.size()))
            return {};
    }
    return {requests, timer.nsecsElapsed()};
}

void reportRatio(const QString &what, const Rate &ours, const Rate &theirs, const char *unit)
{
    const double oursRate = ours.ns > 0 ? ours.count * 1e9 / double(ours.ns) : 0;
    const double theirRate = theirs.ns > 0 ? theirs.count * 1e9 / double(theirs.ns) : 0;
    out << QString::asprintf("%-44s ours %12.0f %s  reference %12.0f %s  ratio %5.2fx\n",
                             qPrintable(what), oursRate, unit, theirRate, unit,
                             theirRate > 0 ? oursRate / theirRate : 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? qMax(1, QString::fromLatin1(argv[1]).toInt()) : 32;
    const int requests = argc > 2 ? qMax(1, QString::fromLatin1(argv[2]).toInt()) : 100000;
    const qint64 totalBytes = megabytes * 1024 * 1024;

    // One buffer of pseudo-random bytes, cut into frames of the size under test.
    std::vector<quint8> data(64 * 1024);
    quint32 seed = 12345;
    for (quint8 &b : data) {
        seed = seed * 1103515245u + 12345u;
        b = quint8(seed >> 16);
    }
    const TwoTableCrc twoTable;
    for (int size : {1, 8, 255, 1041}) {
        if (ModBusProtocol::crc16(data.data(), qint16(size)) != twoTable(data.data(), size)) {
            out << "the two CRCs disagree\n";
            return 1;
        }
    }

    out << "bare CRC-16 (MB/s = 10^6 bytes per second)\n";
    for (int frameSize : {8, 256, 1041}) {
        // Each side runs several times, in turns, and keeps its best run: the warm-up and the
        // load of a shared machine fall on the runs that are thrown away.
        Rate ours, reference;
        for (int round = 0; round < rounds; ++round) {
            const Rate o = timeCrc(data, frameSize, totalBytes, [](const quint8 *p, int n) {
                return ModBusProtocol::crc16(p, qint16(n));
            });
            const Rate r = timeCrc(data, frameSize, totalBytes, twoTable);
            if (round == 0 || o.ns * ours.count < ours.ns * o.count)
                ours = o;
            if (round == 0 || r.ns * reference.count < reference.ns * r.count)
                reference = r;
        }
        out << QString::asprintf("  frames of %4d bytes: ours %8.1f MB/s  two-table %8.1f MB/s"
                                 "  ratio %5.2fx\n",
                                 frameSize, megabytesPerSecond(ours.count, ours.ns),
                                 megabytesPerSecond(reference.count, reference.ns),
                                 megabytesPerSecond(ours.count, ours.ns)
                                     / megabytesPerSecond(reference.count, reference.ns));
    }

#ifdef VELTONIMAR_HAVE_LIBMODBUS
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        out << "no socketpair\n";
        return 1;
    }
    modbus_t *ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    if (!ctx || modbus_set_socket(ctx, pair[0]) != 0) {
        out << "no libmodbus RTU context\n";
        return 1;
    }
    out << "send path over a socketpair (requests per second)\n";
    const QList<QByteArray> frames {
        ModBusProtocol::readRegisters(1, 0x4751, 62),
        ModBusProtocol::writeRegisters(1, 300, QVector<int>(62, 0x1234)),
    };
    for (const QByteArray &frame : frames) {
        // The same bytes must leave both ways before their speed is compared.
        const QByteArray expected = ModBusProtocol::appendCrc(frame);
        modbus_set_slave(ctx, quint8(frame.at(0)));
        const auto *raw = reinterpret_cast<const uint8_t *>(frame.constData());
        if (modbus_send_raw_request(ctx, raw, frame.size()) != expected.size()
            || readOnce(pair[1], expected.size()) != expected) {
            out << "libmodbus sends other bytes than ours\n";
            return 1;
        }
        auto timeTheirSend = [&]() -> Rate {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < requests; ++i) {
                if (modbus_send_raw_request(ctx, raw, frame.size()) != expected.size()
                    || !drain(pair[1], expected.size()))
                    return {};
            }
            return {requests, timer.nsecsElapsed()};
        };
        // Best of several runs, taking turns at going first.
        Rate ours, theirs;
        for (int round = 0; round < rounds; ++round) {
            Rate o, t;
            if (round % 2 == 0) {
                o = timeOurSend(pair[0], pair[1], frame, requests);
                t = timeTheirSend();
            } else {
                t = timeTheirSend();
                o = timeOurSend(pair[0], pair[1], frame, requests);
            }
            if (o.count == 0 || t.count == 0) {
                out << "a send failed\n";
                return 1;
            }
            if (round == 0 || o.ns < ours.ns)
                ours = o;
            if (round == 0 || t.ns < theirs.ns)
                theirs = t;
        }
        reportRatio(QStringLiteral("  frame of %1 bytes + CRC").arg(frame.size()), ours, theirs,
                    "/s");
    }
    modbus_free(ctx); // closes pair[0]
    ::close(pair[1]);
#else
    out << "send path against libmodbus: skipped (built without libmodbus)\n";
#endif
    return 0;
}
