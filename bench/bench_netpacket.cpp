// Message frames per second, against the raw serialisation and compression they wrap:
//  - encode: encodeNetPacket against a QDataStream (version 18) write plus qCompress level 9;
//  - decode: NetPacketReader::take on a buffer holding the frame (header checks, bounded
//    inflate, the body walk and the QDataStream read) against qUncompress plus the read;
//  - a pass over a burst of frames in one buffer: take() per frame (the buffer's front is
//    removed each time) against takeAt() with one compaction at the end.
// Two maps: a channel's last value (a few scalar keys) and an object map of about 40
// parameters with nested lists.
// Usage: bench_netpacket [frames per round] [frames per burst]   (default 20000, 5000)

#include "net/netpacket.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>

#include <functional>

namespace {

QTextStream out(stdout);
constexpr int rounds = 5;
volatile int sink = 0;

QVariantMap lastValueMap()
{
    return {{"answer", QStringLiteral("ChLastValue")},
            {"id", 1042},
            {"value", 23.75},
            {"state", 2},
            {"dt", QDateTime(QDate(2026, 12, 16), QTime(2, 30, 15), Qt::UTC)}};
}

QVariantMap objectMap()
{
    QVariantMap params;
    for (int i = 0; i < 36; ++i)
        params.insert(QStringLiteral("channel.param%1").arg(i, 2, 10, QLatin1Char('0')),
                      i % 3 == 0 ? QVariant(QStringLiteral("Значение параметра %1").arg(i))
                          : i % 3 == 1 ? QVariant(i * 17)
                                       : QVariant(i * 0.25));
    QVariantList links;
    for (int i = 0; i < 8; ++i)
        links << QVariantMap {{"id", 500 + i}, {"type", QStringLiteral("veltoChannel")}};
    params.insert("links", links);
    params.insert("ranges", QVariantList {QVariantList {0, 10.5, 20}, QVariantList {1, 2}});
    params.insert("captions",
                  QStringList {QStringLiteral("Температура"), QStringLiteral("Влажность")});
    params.insert("answer", QStringLiteral("GetObjects"));
    return params;
}

QByteArray rawEncode(const QVariantMap &map)
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_12);
    s << map;
    return qCompress(data, 9);
}

QVariantMap rawDecode(const QByteArray &body)
{
    QDataStream s(qUncompress(body));
    s.setVersion(QDataStream::Qt_5_12);
    QVariantMap map;
    s >> map;
    return map;
}

// The best of a few rounds, in operations per second.
double rate(int count, const std::function<void()> &round)
{
    qint64 best = -1;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        round();
        const qint64 ns = timer.nsecsElapsed();
        if (best < 0 || ns < best)
            best = ns;
    }
    return best > 0 ? count * 1e9 / double(best) : 0;
}

void report(const char *what, double ours, double raw)
{
    out << QStringLiteral("  %1 %2 /s   raw %3 /s   ratio %4\n")
               .arg(QLatin1String(what), -34)
               .arg(ours, 10, 'f', 0)
               .arg(raw, 10, 'f', 0)
               .arg(raw > 0 ? ours / raw : 0, 0, 'f', 2);
    out.flush();
}

void benchMap(const char *name, const QVariantMap &map, int count, int burst)
{
    const QByteArray frame = encodeNetPacket(map);
    const QByteArray body = frame.mid(NetPacketReader::headerSize);
    out << name << ": frame of " << frame.size() << " bytes\n";

    const double encode = rate(count, [&] {
        for (int i = 0; i < count; ++i)
            sink += encodeNetPacket(map).size();
    });
    const double encodeRaw = rate(count, [&] {
        for (int i = 0; i < count; ++i)
            sink += rawEncode(map).size();
    });
    report("encode", encode, encodeRaw);

    const double decode = rate(count, [&] {
        for (int i = 0; i < count; ++i) {
            QByteArray buffer = frame;
            QVariantMap m;
            NetPacketReader::take(buffer, &m);
            sink += m.size();
        }
    });
    const double decodeRaw = rate(count, [&] {
        for (int i = 0; i < count; ++i)
            sink += rawDecode(body).size();
    });
    report("decode", decode, decodeRaw);

    QByteArray many;
    for (int i = 0; i < burst; ++i)
        many += frame;
    const double perFrame = rate(burst, [&] {
        QByteArray buffer = many;
        QVariantMap m;
        while (NetPacketReader::take(buffer, &m) == NetPacketReader::Message)
            sink += m.size();
    });
    const double withOffset = rate(burst, [&] {
        QByteArray buffer = many;
        QVariantMap m;
        int offset = 0;
        while (NetPacketReader::takeAt(buffer, offset, &m) == NetPacketReader::Message)
            sink += m.size();
        buffer.remove(0, offset);
    });
    out << "  burst of " << burst << " frames: take " << qRound64(perFrame) << " /s, takeAt "
        << qRound64(withOffset) << " /s (take/takeAt "
        << QString::number(perFrame / withOffset, 'f', 2) << ")\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 20000;
    const int burst = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 5000;
    out << "frames per second, best of " << rounds << " rounds of " << count << " frames\n";
    benchMap("ChLastValue map", lastValueMap(), count, burst);
    benchMap("object map", objectMap(), count / 4, burst);
    return sink == 0 ? 1 : 0;
}
