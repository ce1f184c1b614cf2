#include "net/netpacket.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaType>
#include <QtEndian>

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <exception>

namespace {

constexpr char magic[3] = {'K', 'l', 'n'};
constexpr qint64 largestBound = 0x7FFFFFFF - NetPacketReader::headerSize;

std::atomic<qint64> sizeBound {NetPacketReader::defaultMaxSize};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

quint32 littleEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint32 bigEndian32(const uchar *u)
{
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Walks the QDataStream version 18 encoding of a map without building anything, so that no
// count or size read from the peer is trusted before the bytes behind it are known to hold it.
// Qt's own readers reserve lists from the count they read, and recurse once per nesting level.
class MapWalker
{
public:
    // maxValues above 0 bounds the values the map may hold, nested ones included.
    explicit MapWalker(const QByteArray &data, qint64 maxValues = 0)
        : p(reinterpret_cast<const uchar *>(data.constData())),
          left(data.size()),
          valueBound(maxValues)
    { }

    bool walkTopMap() { return map(0); }
    const QString &error() const { return failure; }

private:
    // The least number of bytes one element of each container takes.
    static constexpr qint64 variantMinimum = 5; // type id and null flag
    static constexpr qint64 stringMinimum = 4; // byte length

    bool fail(const QString &text)
    {
        if (failure.isEmpty())
            failure = text;
        return false;
    }

    bool take(qint64 bytes, const uchar **at = nullptr)
    {
        if (left < bytes)
            return fail(QStringLiteral("the map ends inside a value"));
        if (at)
            *at = p;
        p += bytes;
        left -= bytes;
        return true;
    }

    bool u32(quint32 *value)
    {
        const uchar *at = nullptr;
        if (!take(4, &at))
            return false;
        *value = bigEndian32(at);
        return true;
    }

    bool count(quint32 *n, qint64 elementMinimum, const char *what)
    {
        if (!u32(n))
            return false;
        if (qint64(*n) * elementMinimum > left)
            return fail(QStringLiteral("a %1 claims %2 elements in %3 bytes")
                            .arg(QLatin1String(what))
                            .arg(*n)
                            .arg(left));
        return true;
    }

    bool nested(int depth)
    {
        if (depth > NetPacketReader::maxNesting)
            return fail(QStringLiteral("the map is nested deeper than %1 levels")
                            .arg(NetPacketReader::maxNesting));
        return true;
    }

    // A QString or QByteArray: a byte length (all ones for null), then the bytes.
    bool sized(bool utf16, const uchar **at = nullptr, quint32 *length = nullptr)
    {
        quint32 bytes = 0;
        if (!u32(&bytes))
            return false;
        if (bytes == 0xFFFFFFFFu)
            bytes = 0;
        if (qint64(bytes) > left)
            return fail(
                QStringLiteral("a text claims %1 bytes where %2 remain").arg(bytes).arg(left));
        if (utf16 && (bytes & 1))
            return fail(QStringLiteral("a text has an odd byte length"));
        if (length)
            *length = bytes;
        return take(bytes, at);
    }

    bool string() { return sized(true); }

    bool map(int depth)
    {
        if (!nested(depth))
            return false;
        quint32 n = 0;
        if (!count(&n, stringMinimum + variantMinimum, "map"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!string() || !variant(depth + 1))
                return false;
        }
        return true;
    }

    bool list(int depth)
    {
        if (!nested(depth))
            return false;
        quint32 n = 0;
        if (!count(&n, variantMinimum, "list"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!variant(depth + 1))
                return false;
        }
        return true;
    }

    bool stringList()
    {
        quint32 n = 0;
        if (!count(&n, stringMinimum, "string list"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!string())
                return false;
        }
        return true;
    }

    // A zone is named by the id QTimeZone looks up among the system's zone files; only the
    // characters of such ids are let through, so a peer cannot name a path outside them.
    static bool plausibleZoneId(const QString &id)
    {
        if (id.isEmpty() || id.startsWith(QLatin1Char('/')) || id.contains(QLatin1String("..")))
            return false;
        for (const QChar c : id) {
            const ushort u = c.unicode();
            const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')
                || (u >= '0' && u <= '9') || u == '/' || u == '_' || u == '-' || u == '+'
                || u == '.';
            if (!ok)
                return false;
        }
        return true;
    }

    bool timeZone()
    {
        const uchar *at = nullptr;
        quint32 bytes = 0;
        if (!sized(true, &at, &bytes))
            return false;
        const QString id = utf16Text(at, bytes);
        if (id == QLatin1String("OffsetFromUtc")) {
            // id, offset, name, abbreviation, country, comment
            return string() && take(4) && string() && string() && take(4) && string();
        }
        if (!plausibleZoneId(id))
            return fail(QStringLiteral("a date-time names the time zone \"%1\"").arg(id.left(40)));
        return true;
    }

    static QString utf16Text(const uchar *at, quint32 bytes)
    {
        QString text(int(bytes / 2), Qt::Uninitialized);
        for (int i = 0; i < text.size(); ++i)
            text[i] = QChar(ushort((at[2 * i] << 8) | at[2 * i + 1]));
        return text;
    }

    // A JSON object or array travels as its compact text in a byte array. The text must be
    // one of the kind named, and its nesting counts with the map's own.
    bool json(int depth, bool object)
    {
        const uchar *at = nullptr;
        quint32 bytes = 0;
        if (!sized(false, &at, &bytes))
            return false;
        const char *text = reinterpret_cast<const char *>(at);
        int level = 0;
        int deepest = 0;
        bool inString = false;
        for (quint32 i = 0; i < bytes; ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                deepest = qMax(deepest, ++level);
            } else if (c == '}' || c == ']') {
                --level;
            }
        }
        if (!nested(depth + deepest - 1))
            return false;
        QJsonParseError parsed {};
        const QJsonDocument document
            = QJsonDocument::fromJson(QByteArray::fromRawData(text, int(bytes)), &parsed);
        if (parsed.error != QJsonParseError::NoError)
            return fail(
                QStringLiteral("a JSON value does not parse: %1").arg(parsed.errorString()));
        if (object ? !document.isObject() : !document.isArray())
            return fail(object ? QStringLiteral("a JSON object holds no object")
                               : QStringLiteral("a JSON array holds no array"));
        return true;
    }

    bool dateTime()
    {
        // Julian day (qint64), milliseconds of the day (quint32), time spec (qint8)
        const uchar *at = nullptr;
        if (!take(8 + 4 + 1, &at))
            return false;
        switch (at[12]) {
        case Qt::LocalTime:
        case Qt::UTC:
            return true;
        case Qt::OffsetFromUTC:
            return take(4);
        case Qt::TimeZone:
            return timeZone();
        default:
            return fail(QStringLiteral("a date-time has the time spec %1").arg(at[12]));
        }
    }

    bool variant(int depth)
    {
        // Building a value costs far more than walking it: a small frame of many small values
        // is refused here, before anything is built.
        if (valueBound > 0 && ++values > valueBound)
            return fail(
                QStringLiteral("the map holds more values than the bound of %1").arg(valueBound));
        quint32 type = 0;
        if (!u32(&type) || !take(1))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return true;
        case QMetaType::Bool:
            return take(1);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::QTime: // milliseconds since midnight; all ones for a null time
            return take(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return take(8);
        case QMetaType::QVariantMap:
            return map(depth);
        case QMetaType::QVariantList:
            return list(depth);
        case QMetaType::QString:
            return string();
        case QMetaType::QStringList:
            return stringList();
        case QMetaType::QByteArray:
            return sized(false);
        case QMetaType::QDateTime:
            return dateTime();
        case QMetaType::QJsonObject:
            return json(depth, true);
        case QMetaType::QJsonArray:
            return json(depth, false);
        default:
            return fail(
                QStringLiteral("a value has the type id %1, which no message carries").arg(type));
        }
    }

    const uchar *p;
    qint64 left;
    qint64 valueBound = 0;
    qint64 values = 0;
    QString failure;
};

// Builds the map of a body the walker has accepted straight from its bytes, for the types that
// make up nearly every message; it gives what QDataStream at version 18 reads, value for value
// and flag for flag (a variant's null flag, null against empty texts, a key given twice kept
// twice), without a device read per field. A value of another type (times, date-times, JSON)
// makes it give up, and the stream reads the body instead.
class MapBuilder
{
public:
    explicit MapBuilder(const QByteArray &data)
        : p(reinterpret_cast<const uchar *>(data.constData()))
    { }

    bool buildTopMap(QVariantMap *out) { return map(out); }

private:
    quint32 u32()
    {
        const quint32 value = bigEndian32(p);
        p += 4;
        return value;
    }

    quint64 u64()
    {
        const quint64 high = u32();
        return (high << 32) | u32();
    }

    QString string()
    {
        const quint32 bytes = u32();
        if (bytes == 0xFFFFFFFFu)
            return QString();
        if (bytes == 0)
            return QString(QLatin1String(""));
        QString text(int(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<ushort>(p, text.size(), text.data());
        p += bytes;
        return text;
    }

    // A map's key: the same few keys come in every map of every frame, so each thread keeps
    // the last key of each slot of a small table and hands it out again, shared, instead of
    // allocating its text once per map.
    QString mapKey()
    {
        static constexpr int slotCount = 256;
        static constexpr quint32 longestBytes = 64;
        struct Keys
        {
            QString table[slotCount];
        };
        thread_local Keys keys;

        const quint32 bytes = bigEndian32(p);
        if (bytes == 0 || bytes > longestBytes)
            return string();
        const uchar *text = p + 4;
        const int chars = int(bytes / 2);
        quint32 hash = bytes;
        for (quint32 i = 0; i < bytes; ++i)
            hash = hash * 31 + text[i];
        QString &slot = keys.table[hash % slotCount];
        bool same = slot.size() == chars;
        for (int i = 0; same && i < chars; ++i)
            same = slot.at(i).unicode() == ((text[2 * i] << 8) | text[2 * i + 1]);
        if (same) {
            p += 4 + bytes;
            return slot;
        }
        slot = string();
        return slot;
    }

    QByteArray byteArray()
    {
        const quint32 bytes = u32();
        if (bytes == 0xFFFFFFFFu)
            return QByteArray();
        QByteArray array(reinterpret_cast<const char *>(p), int(bytes));
        p += bytes;
        return array;
    }

    bool map(QVariantMap *out)
    {
        const quint32 n = u32();
        QString last;
        for (quint32 i = 0; i < n; ++i) {
            QString key = mapKey();
            QVariant value;
            if (!variant(&value))
                return false;
            // The stream adds each pair with insertMulti. A key beyond all before it (the
            // order a map is written in) goes last either way, which the hint makes cheap.
            if (i == 0 || last < key) {
                out->insert(out->cend(), key, value);
                last = std::move(key);
            } else {
                out->insertMulti(key, value);
            }
        }
        return true;
    }

    bool list(QVariantList *out)
    {
        const quint32 n = u32();
        out->reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            out->append(QVariant());
            if (!variant(&out->last()))
                return false;
        }
        return true;
    }

    bool variant(QVariant *out)
    {
        const quint32 type = u32();
        const bool isNull = *p++ != 0;
        switch (type) {
        case QMetaType::UnknownType:
            // An invalid variant reads as null whatever its flag says.
            return true;
        case QMetaType::Bool:
            *out = QVariant(*p++ != 0);
            break;
        case QMetaType::Int:
            *out = QVariant(int(u32()));
            break;
        case QMetaType::UInt:
            *out = QVariant(uint(u32()));
            break;
        case QMetaType::LongLong:
            *out = QVariant(qlonglong(u64()));
            break;
        case QMetaType::ULongLong:
            *out = QVariant(qulonglong(u64()));
            break;
        case QMetaType::Double: {
            const quint64 bits = u64();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            *out = QVariant(value);
            break;
        }
        case QMetaType::QString:
            *out = QVariant(string());
            break;
        case QMetaType::QByteArray:
            *out = QVariant(byteArray());
            break;
        case QMetaType::QStringList: {
            const quint32 n = u32();
            QStringList strings;
            strings.reserve(int(n));
            for (quint32 i = 0; i < n; ++i)
                strings.append(string());
            *out = QVariant(strings);
            break;
        }
        case QMetaType::QVariantMap: {
            *out = QVariant(QVariantMap());
            if (!map(static_cast<QVariantMap *>(out->data())))
                return false;
            break;
        }
        case QMetaType::QVariantList: {
            *out = QVariant(QVariantList());
            if (!list(static_cast<QVariantList *>(out->data())))
                return false;
            break;
        }
        default:
            return false;
        }
        out->data_ptr().is_null = isNull;
        return true;
    }

    const uchar *p;
};

// One inflate stream per thread, reset for every frame. qUncompress sets a stream up and tears
// it down on every call; a small message would spend most of its time in the heap.
struct Inflater
{
    z_stream zs {};
    bool ready = false;
    Inflater() { ready = inflateInit(&zs) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&zs);
    }
};

// The inflated body of the frames a thread reads, kept between its frames up to a bound: a
// client that takes a year of history would otherwise map, fault in and unmap a megabyte for
// each answer, and unmapping stalls every thread of the program for a moment.
constexpr int keptInflatedBytes = 4 * 1024 * 1024;

QByteArray &keptInflated()
{
    thread_local QByteArray data;
    if (data.capacity() == 0)
        data.reserve(64 * 1024); // reserved: a smaller resize then keeps the room
    return data;
}

void boundKeptInflated()
{
    if (keptInflated().capacity() > keptInflatedBytes)
        keptInflated() = QByteArray();
}

// qUncompress trusts the size prefix for its first allocation and doubles the buffer for as
// long as the stream inflates further, so a small body could claim or produce gigabytes. Here
// the prefix must lie within the bound and the stream must end within the prefix.
bool inflateBody(const char *body, int size, QByteArray *out, QString *error)
{
    if (size < 4) {
        setError(error, QStringLiteral("the body is shorter than its size prefix"));
        return false;
    }
    const quint32 declared = bigEndian32(reinterpret_cast<const uchar *>(body));
    if (qint64(declared) > NetPacketReader::maxSize()) {
        setError(error,
                 QStringLiteral("the body claims %1 bytes uncompressed, over the bound of %2")
                     .arg(declared)
                     .arg(NetPacketReader::maxSize()));
        return false;
    }
    thread_local Inflater inflater;
    z_stream &zs = inflater.zs;
    if (!inflater.ready || inflateReset(&zs) != Z_OK) {
        setError(error, QStringLiteral("no zlib stream could be set up"));
        return false;
    }
    out->resize(int(qMax<quint32>(declared, 1)));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body + 4));
    zs.avail_in = uInt(size - 4);
    zs.next_out = reinterpret_cast<Bytef *>(out->data());
    zs.avail_out = uInt(declared);
    const int rc = inflate(&zs, Z_FINISH);
    if (rc != Z_STREAM_END) {
        out->clear();
        setError(error,
                 zs.avail_out == 0 && declared > 0
                     ? QStringLiteral("the body does not inflate within its size prefix")
                     : QStringLiteral("the body is not a complete zlib stream"));
        return false;
    }
    out->resize(int(declared - zs.avail_out));
    return true;
}

bool readMap(const QByteArray &data, QVariantMap *map, QString *error, qint64 maxValues)
{
    MapWalker walker(data, maxValues);
    if (!walker.walkTopMap()) {
        setError(error, walker.error());
        return false;
    }
    QVariantMap result;
    if (MapBuilder(data).buildTopMap(&result)) {
        *map = std::move(result);
        return true;
    }
    result.clear();
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_12);
    in >> result;
    if (in.status() != QDataStream::Ok) {
        setError(error, QStringLiteral("the map does not read as a data stream"));
        return false;
    }
    *map = std::move(result);
    return true;
}

} // namespace

QVariantMap decodeNetPacket(QByteArray &buffer)
{
    QVariantMap map;
    if (NetPacketReader::take(buffer, &map) == NetPacketReader::Message)
        return map;
    return {};
}

NetPacketReader::Status NetPacketReader::take(QByteArray &buffer, QVariantMap *map, QString *error)
{
    int offset = 0;
    const Status status = takeAt(buffer, offset, map, error);
    if (status == Fatal)
        buffer.clear();
    else if (offset > 0)
        buffer.remove(0, offset);
    return status;
}

NetPacketReader::Status NetPacketReader::takeAt(const QByteArray &buffer, int &offset,
                                                QVariantMap *map, QString *error, qint64 maxValues)
{
    if (offset < 0 || offset > buffer.size()) {
        setError(error, QStringLiteral("the read position lies outside the buffer"));
        return Fatal;
    }
    const char *frame = buffer.constData() + offset;
    const qint64 available = buffer.size() - offset;
    if (available < 3)
        return NeedMore;
    if (std::memcmp(frame, magic, 3) != 0) {
        setError(error, QStringLiteral("the frame does not begin with \"Kln\""));
        return Fatal;
    }
    if (available < headerSize)
        return NeedMore;
    const quint32 size = littleEndian32(frame + 3);
    if ((size & 0x80000000u) || qint64(size) > maxSize()) {
        setError(error,
                 QStringLiteral("the frame claims %1 bytes, over the bound of %2")
                     .arg(size)
                     .arg(maxSize()));
        return Fatal;
    }
    if (available < headerSize + qint64(size))
        return NeedMore;
    offset += headerSize + int(size);

    // The bound and the walk leave nothing to allocate beyond what the frame can hold; the
    // guard stays for anything they and Qt's reader might still disagree on.
    QVariantMap result;
    try {
        QByteArray &data = keptInflated();
        const bool read = inflateBody(frame + headerSize, int(size), &data, error)
            && readMap(data, &result, error, maxValues);
        boundKeptInflated();
        if (!read)
            return BadBody;
    } catch (const std::exception &e) {
        setError(
            error,
            QStringLiteral("the body could not be read: %1").arg(QString::fromLocal8Bit(e.what())));
        return BadBody;
    }
    if (map)
        *map = std::move(result);
    return Message;
}

qint64 NetPacketReader::maxSize()
{
    return sizeBound.load(std::memory_order_relaxed);
}

void NetPacketReader::setMaxSize(qint64 bytes)
{
    sizeBound.store(qBound<qint64>(1, bytes, largestBound), std::memory_order_relaxed);
}

bool NetPacketReader::checkMap(const QByteArray &data, QString *error)
{
    MapWalker walker(data);
    if (walker.walkTopMap())
        return true;
    setError(error, walker.error());
    return false;
}
