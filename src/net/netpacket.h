#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QVector>

// One message map as one frame of the client/server connection:
//   "Kln", the body size as 32-bit little-endian, then the body: qCompress at level 9 of the
//   map written by a QDataStream at version 18 (the Qt 5.12 format), big-endian.
// Both ends set the stream version themselves, since later Qt 5 libraries default to 19.
QByteArray encodeNetPacket(const QVariantMap &map);

// The same frame in consecutive portions of at most portionBytes each (at least
// minNetPacketPortionBytes): joined, they are the bytes encodeNetPacket gives, so a peer
// cannot tell them apart. For large answers made on a worker thread: the uncompressed body
// is written into a buffer the thread keeps between its frames (up to a bound), and the
// compressed stream goes straight into portions small enough for the heap to hand out
// without mapping pages, so that no block of the frame's size is mapped, faulted in and
// unmapped again for every answer, in the worker or in the thread that writes it out.
constexpr int netPacketPortionBytes = 64 * 1024;
constexpr int minNetPacketPortionBytes = 64;
QVector<QByteArray> encodeNetPacketPortions(const QVariantMap &map,
                                            int portionBytes = netPacketPortionBytes);

// A long list of whole numbers of an answer, held as a plain array: the frame carries it as
// the data stream writes a QVariantList of variants of the one type, so that a year of
// readings does not make (and free) a variant of each on the way out.
struct NetPacketNumbers
{
    enum Kind { UInt, Int }; // the variants' type: QMetaType::UInt or QMetaType::Int
    Kind kind = UInt;
    QVector<double> values;
};
using NetPacketNumberLists = QMap<QString, NetPacketNumbers>;

// The frame of the map with the lists added under their keys (a key in both: the list's),
// in portions as above: the same bytes as encodeNetPacket of that map with each list as a
// QVariantList of uint or int variants.
QVector<QByteArray> encodeNetPacketPortions(const QVariantMap &map,
                                            const NetPacketNumberLists &lists,
                                            int portionBytes = netPacketPortionBytes);

// Takes the first complete frame off the receive buffer and returns its map. The map is empty
// when no message could be taken: the buffer is then unchanged (incomplete frame), the frame
// is consumed (a body that does not read as a map), or the buffer is cleared (a wrong magic
// or a size over the bound; the stream cannot be followed any further).
QVariantMap decodeNetPacket(QByteArray &buffer);

// The reader behind decodeNetPacket, for connections that must tell an incomplete frame from a
// bad one. A pass decodes while take() answers Message or BadBody; NeedMore waits for the next
// bytes; Fatal means the connection is to be closed.
class NetPacketReader
{
public:
    enum Status {
        Message, // a frame was consumed and *map holds its map
        NeedMore, // the buffer holds no complete frame; it is unchanged
        BadBody, // a frame was consumed whose body is not a readable map
        Fatal, // wrong magic or a size over the bound; the buffer was cleared
    };

    static constexpr int headerSize = 7;
    static constexpr qint64 defaultMaxSize = 64 * 1024 * 1024;

    // error, when given, receives the reason of BadBody and Fatal (for the connection's log).
    static Status take(QByteArray &buffer, QVariantMap *map, QString *error = nullptr);

    // The same on the frame that begins at offset, which moves past a consumed frame. The
    // buffer is left as it is, Fatal included; the caller drops the consumed bytes once per
    // pass, so a burst of many frames is not copied once per frame. maxValues above 0 makes
    // a map of more values than that (nested ones counted) a BadBody, found before any value
    // is built: the building, not the bytes, is what a small frame of many values costs.
    static Status takeAt(const QByteArray &buffer, int &offset, QVariantMap *map,
                         QString *error = nullptr, qint64 maxValues = 0);

    // The largest body a frame may carry and the largest map its body may inflate to, in bytes;
    // a size field with its top bit set is always over the bound. Kept within [1, 2^31 - 8].
    static qint64 maxSize();
    static void setMaxSize(qint64 bytes);

    // Whether data (an uncompressed body) holds a map of the types this protocol carries that
    // a QDataStream at version 18 reads without reserving more than the bytes can hold: maps,
    // lists, string lists, strings, byte arrays, bools, 32- and 64-bit integers, doubles,
    // date-times, JSON objects and arrays (journal arguments) and invalid values, nested no
    // deeper than maxNesting.
    static constexpr int maxNesting = 100;
    static bool checkMap(const QByteArray &data, QString *error = nullptr);
};
