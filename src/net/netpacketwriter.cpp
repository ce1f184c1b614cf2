#include "net/netpacket.h"

#include <QDataStream>

#include <zlib.h>

namespace {

constexpr char magic[3] = {'K', 'l', 'n'};
constexpr int compressionLevel = 9;
// The body buffer a thread keeps between its frames: room for the largest answers served day
// by day (a year of readings every ten minutes is about a megabyte), and no more, so that a
// one-off huge answer does not hold its memory for as long as the thread runs.
constexpr int keptBodyBytes = 4 * 1024 * 1024;
// Room the kept body buffer starts with: the small frames never grow it.
constexpr int firstBodyBytes = 64 * 1024;

// One zlib stream per thread, reset for every frame. qCompress sets a stream up and tears it
// down on every call, which allocates and frees some 300 KiB for deflate at level 9; a small
// message would spend most of its time in the heap. deflateReset leaves the same state as a
// fresh deflateInit, so the bytes are the ones qCompress writes.
struct Deflater
{
    z_stream zs {};
    bool ready = false;
    Deflater() { ready = deflateInit(&zs, compressionLevel) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&zs);
    }
};

// The thread's stream, reset for a new frame; null when zlib could not set one up.
z_stream *resetDeflater()
{
    thread_local Deflater deflater;
    if (!deflater.ready || deflateReset(&deflater.zs) != Z_OK)
        return nullptr;
    return &deflater.zs;
}

void putBigEndian32(char *p, quint32 v)
{
    auto *u = reinterpret_cast<uchar *>(p);
    u[0] = uchar(v >> 24);
    u[1] = uchar(v >> 16);
    u[2] = uchar(v >> 8);
    u[3] = uchar(v);
}

void putLittleEndian32(char *p, quint32 v)
{
    auto *u = reinterpret_cast<uchar *>(p);
    u[0] = uchar(v);
    u[1] = uchar(v >> 8);
    u[2] = uchar(v >> 16);
    u[3] = uchar(v >> 24);
}

// Appends the qCompress form of data: its size as 32-bit big-endian, then the zlib stream.
void appendCompressed(QByteArray &frame, const QByteArray &data)
{
    if (z_stream *zs = resetDeflater()) {
        const int start = frame.size();
        const uLong bound = deflateBound(zs, uLong(data.size()));
        frame.resize(start + 4 + int(bound));
        putBigEndian32(frame.data() + start, quint32(data.size()));
        zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zs->avail_in = uInt(data.size());
        zs->next_out = reinterpret_cast<Bytef *>(frame.data() + start + 4);
        zs->avail_out = uInt(bound);
        if (deflate(zs, Z_FINISH) == Z_STREAM_END) {
            frame.resize(start + 4 + int(bound - zs->avail_out));
            return;
        }
        frame.resize(start);
    }
    frame.append(qCompress(data, compressionLevel));
}

// The map as the data stream writes it, into the thread's kept buffer: its capacity stays
// from one frame to the next, so that the body of a large answer is not allocated (and, past
// the heap's threshold, mapped, faulted in and unmapped again) for every one.
QByteArray &keptBody()
{
    thread_local QByteArray body;
    return body;
}

// A list of numbers as the data stream writes a QVariantList of uint or int variants: the
// count, then per value its variant's type id, the variant's null flag (clear) and the value.
void writeNumbers(QDataStream &out, const NetPacketNumbers &list)
{
    out << quint32(QMetaType::QVariantList) << qint8(0) << quint32(list.values.size());
    if (list.kind == NetPacketNumbers::UInt) {
        for (const double value : list.values)
            out << quint32(QMetaType::UInt) << qint8(0) << quint32(value);
    } else {
        for (const double value : list.values)
            out << quint32(QMetaType::Int) << qint8(0) << qint32(value);
    }
}

// A map as the data stream writes one (the count, then the pairs from the greatest key to the
// smallest), with the lists among its values.
void writeMap(QDataStream &out, const QVariantMap &map, const NetPacketNumberLists &lists)
{
    QVariantMap keys = map;
    for (auto it = lists.cbegin(); it != lists.cend(); ++it)
        keys.insert(it.key(), QVariant());
    out << quint32(keys.size());
    for (auto it = keys.cend(); it != keys.cbegin();) {
        --it;
        out << it.key();
        const auto list = lists.constFind(it.key());
        if (list != lists.cend())
            writeNumbers(out, *list);
        else
            out << it.value();
    }
}

const QByteArray &streamIntoKeptBody(const QVariantMap &map, const NetPacketNumberLists &lists)
{
    QByteArray &body = keptBody();
    if (body.capacity() == 0)
        body.reserve(firstBodyBytes); // reserved: resize(0) then keeps the room
    body.resize(0);
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_12);
        if (lists.isEmpty())
            out << map;
        else
            writeMap(out, map, lists);
    }
    return body;
}

// Past the bound the room goes back to the heap.
void boundKeptBody()
{
    if (keptBody().capacity() > keptBodyBytes)
        keptBody() = QByteArray();
}

void splitFrame(const QByteArray &frame, int portionBytes, QVector<QByteArray> &portions)
{
    for (int at = 0; at < frame.size(); at += portionBytes)
        portions.append(frame.mid(at, portionBytes));
}

// The frame of a body in one buffer.
QByteArray plainFrame(const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(NetPacketReader::headerSize + 4 + data.size() + data.size() / 100 + 64);
    frame.append(magic, 3);
    frame.append(4, '\0');
    appendCompressed(frame, data);
    putLittleEndian32(frame.data() + 3, quint32(frame.size() - NetPacketReader::headerSize));
    return frame;
}

} // namespace

QByteArray encodeNetPacket(const QVariantMap &map)
{
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_12);
        out << map;
    }
    return plainFrame(data);
}

QVector<QByteArray> encodeNetPacketPortions(const QVariantMap &map, int portionBytes)
{
    return encodeNetPacketPortions(map, NetPacketNumberLists(), portionBytes);
}

QVector<QByteArray> encodeNetPacketPortions(const QVariantMap &map,
                                            const NetPacketNumberLists &lists, int portionBytes)
{
    portionBytes = qMax(portionBytes, minNetPacketPortionBytes);
    QVector<QByteArray> portions;
    const QByteArray &body = streamIntoKeptBody(map, lists);
    z_stream *zs = resetDeflater();
    if (!zs) {
        splitFrame(plainFrame(body), portionBytes, portions);
        boundKeptBody();
        return portions;
    }
    // The frame head, then the size prefix of qCompress, then the zlib stream deflated
    // straight into the portions: the same stream as one call into one buffer gives.
    QByteArray portion(portionBytes, Qt::Uninitialized);
    char *head = portion.data();
    head[0] = magic[0];
    head[1] = magic[1];
    head[2] = magic[2];
    putBigEndian32(head + NetPacketReader::headerSize, quint32(body.size()));
    int used = NetPacketReader::headerSize + 4;
    qint64 total = 0;
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    zs->avail_in = uInt(body.size());
    for (;;) {
        zs->next_out = reinterpret_cast<Bytef *>(portion.data() + used);
        zs->avail_out = uInt(portionBytes - used);
        const int status = deflate(zs, Z_FINISH);
        used = portionBytes - int(zs->avail_out);
        if (status == Z_STREAM_END) {
            portion.resize(used);
            total += used;
            portions.append(portion);
            break;
        }
        if ((status != Z_OK && status != Z_BUF_ERROR) || (zs->avail_out != 0)) {
            // No way on in this stream: the frame whole, the plain way.
            portions.clear();
            splitFrame(plainFrame(body), portionBytes, portions);
            boundKeptBody();
            return portions;
        }
        total += used;
        portions.append(portion);
        portion = QByteArray(portionBytes, Qt::Uninitialized);
        used = 0;
    }
    boundKeptBody();
    putLittleEndian32(portions.first().data() + 3, quint32(total - NetPacketReader::headerSize));
    return portions;
}
