/*
 * Tests a framed message format from both ends: a QVariantMap is written as a data stream,
 * compressed, and put behind "Kln" and a little-endian body length. Small helpers assemble frames
 * and streams by hand, so the encoder is compared with bytes it did not make and the reader can be
 * fed damaged ones. The reader's outcomes run through the tests: NeedMore leaves the bytes alone,
 * BadBody uses up one frame and reading goes on behind it, Fatal ends the pass. Results are
 * compared by helpers stricter than QVariant's own equality. The reader's size bound is shared by
 * all tests, so a test that changes it must put it back.
 */
#include "net/netpacket.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

// The expected statuses are a QList<int> column of a data table, and a table cell needs a declared
// meta-type.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// The data stream's own byte order, highest byte first: be32(5) gives 00 00 00 05. qCompress
// writes its size prefix in the same order.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

QByteArray be64(quint64 v)
{
    return be32(quint32(v >> 32)) + be32(quint32(v));
}

// Lowest byte first, used only for the length field in the frame's header: le32(1024) gives 00 04
// 00 00. The fields inside the body are big-endian, so the two helpers must not be swapped.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v);
    b[1] = char(v >> 8);
    b[2] = char(v >> 16);
    b[3] = char(v >> 24);
    return b;
}

// A QString as the data stream writes it: byte length, then UTF-16 big-endian.
QByteArray str(const QString &s)
{
    // The length counts bytes and not characters: the 10 characters of "GetObjects" give 20. A
    // null text gets length 0 here like an empty one; rows that need a null text write the length
    // 0xFFFFFFFF themselves.
    QByteArray b = be32(quint32(s.size() * 2));
    for (const QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// The head of a QVariant: type id and null flag.
QByteArray var(quint32 type)
{
    // The flag byte 0 says that the value is not null. The value's own bytes follow, added by the
    // caller.
    return be32(type) + QByteArray(1, '\0');
}

// The header is 7 bytes, 3 of magic and 4 of length, and the length counts the body alone. Any
// bytes may be the body, which is how broken ones are made.
QByteArray frameOfBody(const QByteArray &body)
{
    return QByteArray("Kln") + le32(quint32(body.size())) + body;
}

QByteArray frameOfStream(const QByteArray &stream)
{
    // qCompress puts the uncompressed size in front of the zlib data. The level has to be 9 like
    // the encoder's, since another level would give other bytes and the frames would no longer
    // compare equal.
    return frameOfBody(qCompress(stream, 9));
}

QByteArray streamOf(const QVariantMap &map)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The version is pinned because the layout of some types, date-times among them, depends on
    // it. The reference reader further down uses the same one.
    out.setVersion(QDataStream::Qt_5_12);
    out << map;
    return data;
}

// Equal values of the same type all the way down: QVariant's own == compares numbers across
// types, which would hide a value that changed its type on the wire.
bool sameVariant(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType() || a.isNull() != b.isNull())
        return false;
    // Containers are walked by hand, because comparing them with == would fall back on QVariant's
    // loose comparison for the values inside.
    if (a.userType() == QMetaType::QVariantMap) {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys())
            return false;
        // Values are looked up by key, which finds only one value of a key given twice. Maps with
        // repeated keys need identical(), which walks the pairs.
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            if (!sameVariant(it.value(), mb.value(it.key())))
                return false;
        }
        return true;
    }
    if (a.userType() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (!sameVariant(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    // Two date-times are equal when they name the same instant: 12:00 at +3 hours equals 09:00
    // UTC. The time spec and the offset are compared as well, so such a change of form is noticed.
    if (a.userType() == QMetaType::QDateTime) {
        const QDateTime da = a.toDateTime(), db = b.toDateTime();
        return da == db && da.timeSpec() == db.timeSpec()
            && da.offsetFromUtc() == db.offsetFromUtc();
    }
    return a == b;
}

// The same in every detail a reader could tell apart: type, the variant's own null flag,
// null against empty texts and byte arrays, the bits of a double, and every pair of a map in
// its order, a key given twice included.
bool identical(const QVariant &a, const QVariant &b)
{
    QVariant ca = a, cb = b;
    // This is the flag stored in the variant itself. isNull() would ask a contained text or byte
    // array instead and so miss a flag set over a value that is not empty.
    if (a.userType() != b.userType() || ca.data_ptr().is_null != cb.data_ptr().is_null)
        return false;
    switch (a.userType()) {
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        // Both iterators move in step, so the order of the pairs counts and repeated keys are
        // compared one by one. The sizes were found equal above, so ib cannot run past its end.
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || ia.key().isNull() != ib.key().isNull()
                || !identical(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (!identical(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QStringList: {
        const QStringList la = a.toStringList(), lb = b.toStringList();
        // Comparing the lists treats a null text and an empty one as equal, so the loop below asks
        // each element for its null state.
        if (la != lb)
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (la.at(i).isNull() != lb.at(i).isNull())
                return false;
        }
        return true;
    }
    case QMetaType::QString:
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    case QMetaType::QByteArray:
        return a.toByteArray() == b.toByteArray()
            && a.toByteArray().isNull() == b.toByteArray().isNull();
    case QMetaType::Double: {
        const double da = a.toDouble(), db = b.toDouble();
        // Bits and not values: NaN is unequal to itself under ==, while -0.0 equals 0.0. Comparing
        // memory accepts the first and tells the second apart.
        return std::memcmp(&da, &db, sizeof da) == 0;
    }
    default:
        return sameVariant(a, b);
    }
}

// Sets the variant's own null flag and leaves the value under it, which makes a pair no plain
// constructor gives: 5 flagged null still holds 5.
QVariant flaggedNull(QVariant value)
{
    value.data_ptr().is_null = true;
    return value;
}

// One sample for each kind of value a message is expected to carry, nested containers included.
// Several tests share it, so a type added here is covered by the round trip, the comparison with
// the data stream and the fuzz alike.
QVariantMap everyType()
{
    QVariantMap inner;
    inner.insert("id", 17);
    inner.insert("caption", QStringLiteral("Датчик влажности"));
    inner.insert("values", QVariantList {1.5, -2.25, QVariant()});
    QVariantMap map;
    map.insert("request", QStringLiteral("ChLastValue"));
    map.insert("int", -123456);
    // The large numbers fit only their own type: this one is over the greatest int, and the uint64
    // below is over the greatest signed 64-bit value. A reader that mixed up signs would change
    // them.
    map.insert("uint", 4000000000u);
    map.insert("int64", Q_INT64_C(-9000000000000));
    map.insert("uint64", Q_UINT64_C(18000000000000000000));
    map.insert("double", 36.6);
    map.insert("true", true);
    map.insert("false", false);
    map.insert("empty text", QString(""));
    map.insert("null text", QString());
    // The length is given because the first byte is zero and would end a C string at once. The
    // frame's magic is among the bytes too, and inside a value it must mean nothing.
    map.insert("bytes", QByteArray("\x00\x01\xFFKln", 6));
    map.insert("null bytes", QByteArray());
    map.insert("strings", QStringList {"a", QStringLiteral("б"), ""});
    map.insert("local", QDateTime(QDate(2026, 12, 16), QTime(2, 30, 15, 250), Qt::LocalTime));
    map.insert("utc", QDateTime(QDate(1999, 1, 2), QTime(23, 59, 59), Qt::UTC));
    // The offset is in seconds: 10800 is 3 hours east. This form, a named zone and a zone made
    // from an offset are three different cases of QDateTime.
    map.insert("offset", QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 10800));
    map.insert(
        "zone",
        QDateTime(QDate(2026, 3, 8), QTime(8, 0), QTimeZone(QByteArrayLiteral("Europe/Moscow"))));
    map.insert("offset zone", QDateTime(QDate(2026, 3, 8), QTime(8, 0), QTimeZone(-3600)));
    map.insert("null date-time", QDateTime());
    map.insert("times of day", QVariantList {QTime(8, 0), QTime(23, 59, 59, 999), QTime()});
    map.insert("invalid", QVariant());
    map.insert("nested", inner);
    map.insert("table", QVariantList {inner, QVariantMap {{"x", QVariantList {}}}, QVariantMap {}});
    return map;
}

// The three small maps differ from one another and none is empty, because decodeNetPacket()
// returns an empty map when it has nothing to give.
QVariantMap smallA()
{
    return {{"request", QStringLiteral("GetObjects")}, {"n", 1}};
}
QVariantMap smallB()
{
    return {{"answer", QStringLiteral("ChLastValue")}, {"id", 2}, {"value", 21.5}};
}
QVariantMap smallC()
{
    return {{"answer", QStringLiteral("EvState")}, {"list", QVariantList {1, 2, 3}}};
}

QByteArray nestedLists(int depth)
{
    QByteArray s = be32(1) + str("deep");
    // Every list but the innermost holds one element, the next list, and the innermost is empty.
    // For depth 3 that makes two counts of 1 and one of 0. The map around them is not counted in
    // the depth.
    for (int i = 0; i < depth - 1; ++i)
        s += var(QMetaType::QVariantList) + be32(1);
    s += var(QMetaType::QVariantList) + be32(0);
    return s;
}

// Runs take() on the buffer until it needs more bytes or gives up, as a connection's pass does.
struct Pass
{
    // Holds the outcome of each call, the one that ended the pass included, while maps gets an
    // entry only for a Message.
    QList<int> statuses;
    QVariantList maps;
};

Pass runPass(QByteArray &buffer)
{
    Pass pass;
    // An upper limit on calls, so a reader that never asks for more bytes ends the pass instead of
    // hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        const int before = buffer.size();
        QVariantMap map;
        QString error;
        const auto status = NetPacketReader::take(buffer, &map, &error);
        pass.statuses << status;
        if (status == NetPacketReader::Message)
            pass.maps << map;
        if (status == NetPacketReader::NeedMore || status == NetPacketReader::Fatal)
            break;
        // Message and BadBody both have to shorten the buffer, or the next call would meet the
        // same bytes and the pass would never end. The bad status is then the last one in the
        // list, which the fuzz test notices.
        if (buffer.size() >= before) {
            qWarning("a frame was taken without consuming bytes");
            break;
        }
    }
    return pass;
}

// An answer shaped as a radio-signal history of `count` readings: its map, and its lists
// apart as plain numbers.
struct HistoryAnswer
{
    QVariantMap map; // with the lists
    QVariantMap head; // without them
    NetPacketNumberLists lists;
};

// A negative count: a body of -count bytes of noise and no lists.
HistoryAnswer historyAnswer(int count)
{
    HistoryAnswer answer;
    answer.head = {{QStringLiteral("answer"), QStringLiteral("ChGetRssi")},
                   {QStringLiteral("chID"), 7},
                   {QStringLiteral("fromDT"), 1704060000u},
                   {QStringLiteral("toDT"), 1735682399u}};
    QVariantList times;
    QVariantList levels;
    // The element type is stated once for the whole list. Times are UInt and levels Int, matching
    // the variants put into the map's lists, or the two forms would not give the same frame.
    NetPacketNumbers timeNumbers {NetPacketNumbers::UInt, {}};
    NetPacketNumbers levelNumbers {NetPacketNumbers::Int, {}};
    // Every seventh time jumps ahead: at i = 1112 it is 1704060000 + 444800000 = 2148860000, past
    // 2147483648. In long histories the sum may wrap, which is defined for unsigned numbers and
    // gives the same value in both forms.
    for (int i = 0; i < count; ++i) {
        // Times past 2^31 too: they stay unsigned.
        const uint time = 1704060000u + uint(i) * (i % 7 == 6 ? 400000u : 600u);
        times.append(time);
        // Levels run from -60 down to -89 and start over: i = 31 gives -61. The plain list below
        // repeats the formula and must change together with this one.
        levels.append(-60 - i % 30);
        timeNumbers.values.append(time);
        levelNumbers.values.append(-60 - i % 30);
    }
    answer.map = answer.head;
    if (count < 0) {
        // Bytes of noise instead (deflated quickly): a body over what a thread keeps.
        QByteArray noise(-count, Qt::Uninitialized);
        // A fixed start value makes the same noise on every run. The top byte of the state is used
        // because the low bits of such a generator repeat after a short cycle.
        quint32 state = 12345;
        for (char &byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        // The noise goes into head before head is copied to map, and lists stays empty, so both
        // ways of encoding still describe the same message.
        answer.head.insert(QStringLiteral("blob"), noise);
        answer.map = answer.head;
        return answer;
    }
    answer.map.insert(QStringLiteral("dataDT"), times);
    answer.map.insert(QStringLiteral("valRss"), levels);
    // Keys between the other ones' and after them.
    answer.lists.insert(QStringLiteral("dataDT"), timeNumbers);
    // By key order dataDT falls between chID and fromDT, and valRss comes after toDT. The encoder
    // has to merge the lists into the head's pairs at the right places and cannot just add them at
    // one end.
    answer.lists.insert(QStringLiteral("valRss"), levelNumbers);
    return answer;
}

// Sets the reader's size bound for one scope. QCOMPARE and QVERIFY leave a test by returning, and
// the destructor puts the bound back on that path too. It restores the default and not the earlier
// value, so two guards should not be nested.
class BoundGuard
{
public:
    explicit BoundGuard(qint64 bytes) { NetPacketReader::setMaxSize(bytes); }
    ~BoundGuard() { NetPacketReader::setMaxSize(NetPacketReader::defaultMaxSize); }
};

} // namespace

// QtTest runs each slot ending in _data first and then the test once for every row it made. The
// tests keep no members and build their buffers anew, so they can be run one at a time or in
// another order.
class TestNetPacket : public QObject
{
    Q_OBJECT

private slots:
    void framesAreByteExact_data();
    void framesAreByteExact();
    void portionsJoinToTheFrameOfTheMap_data();
    void portionsJoinToTheFrameOfTheMap();

    void partReaderPass_data();
    void partReaderPass();
    void readerGoesOnPastBadBodies_data();
    void readerGoesOnPastBadBodies();
    void frameDeliveredByteByByteYieldsOneMapAtItsLastByte();
    void takeAtLeavesTheBufferForOneCompaction();
    void nestedMapOfEveryTypeComesBackUnchanged();
    void mapsReadAsTheDataStreamReadsThem_data();
    void mapsReadAsTheDataStreamReadsThem();
    void jsonValuesComeBackUnchanged_data();
    void jsonValuesComeBackUnchanged();

    void sizeFieldOverTheBoundIsFatalWithoutTheBody_data();
    void sizeFieldOverTheBoundIsFatalWithoutTheBody();
    void uncompressedSizeIsBounded_data();
    void uncompressedSizeIsBounded();
    void hostileStreamsAreBadBodies_data();
    void hostileStreamsAreBadBodies();
    void nestingIsReadUpToTheLimit();
    void valueBoundRefusesAMapOfMoreValuesBeforeBuildingIt_data();
    void valueBoundRefusesAMapOfMoreValuesBeforeBuildingIt();
    void garbageNeverCrashesOrThrows();
};

void TestNetPacket::framesAreByteExact_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QByteArray>("stream");

    // The pairs follow from the greatest key to the smallest.
    QTest::newRow("text and int") << QVariantMap {{"request", QStringLiteral("GetObjects")},
                                                  {"n", 5}}
                                  << be32(2) + str("request") + var(10) + str("GetObjects")
            + str("n") + var(2) + be32(5);
    // In the stream this becomes the Julian day in 64 bits, the milliseconds since midnight, and a
    // byte for the time spec, which is 1 for UTC. Here 02:30 is 2 * 3600000 + 30 * 60000 =
    // 9000000.
    const QDateTime dt(QDate(2026, 12, 16), QTime(2, 30), Qt::UTC);
    QTest::newRow("cyrillic and utc date-time")
        << QVariantMap {{"user", QStringLiteral("Гость")}, {"dt", dt}}
        << be32(2) + str("user") + var(10) + str(QStringLiteral("Гость")) + str("dt") + var(16)
            + be64(quint64(QDate(2026, 12, 16).toJulianDay())) + be32(9000000)
            + QByteArray(1, '\1');
    // Each element has its own type head: 1 for bool, 3 for uint, 4 for 64-bit, 6 for double and
    // 11 for a string list, whose texts follow without heads. The double is written as its 8
    // bytes, and 0.5 is 3FE0000000000000.
    QTest::newRow("list of bool, uint, 64-bit and double")
        << QVariantMap {{"l", QVariantList {true, 7u, Q_INT64_C(-2), 0.5, QStringList {"x"}}}}
        << be32(1) + str("l") + var(9) + be32(5) + var(1) + QByteArray(1, '\1') + var(3) + be32(7)
            + var(4) + be64(quint64(-2)) + var(6) + be64(0x3FE0000000000000ull) + var(11) + be32(1)
            + str("x");
}

void TestNetPacket::framesAreByteExact()
{
    QFETCH(QVariantMap, map);
    QFETCH(QByteArray, stream);

    const QByteArray frame = encodeNetPacket(map);
    QCOMPARE(frame.left(3), QByteArray("Kln"));
    // The 7 bytes of the header are not part of the length it states.
    QCOMPARE(frame.mid(3, 4), le32(quint32(frame.size() - 7)));
    const QByteArray body = frame.mid(7);
    // The first 4 bytes of the body give the size of the stream before compression, in big-endian
    // order unlike the frame's own length.
    QCOMPARE(body.left(4), be32(quint32(stream.size())));
    // zlib header 78 DA: deflate at the best compression level
    QCOMPARE(body.mid(4, 2), QByteArray("\x78\xDA"));
    QCOMPARE(qUncompress(body), stream);

    // The way back starts from a frame assembled by hand. It must equal the encoder's byte for
    // byte and give the same map, and decoding must use it up.
    QByteArray buffer = frameOfStream(stream);
    QCOMPARE(buffer, frame);
    QCOMPARE(decodeNetPacket(buffer), map);
    QVERIFY(buffer.isEmpty());
}

void TestNetPacket::portionsJoinToTheFrameOfTheMap_data()
{
    QTest::addColumn<QVector<int>>("counts"); // answers encoded one after the other
    QTest::addColumn<int>("portionBytes");
    QTest::addColumn<bool>("listsApart"); // the lists given as plain numbers

    // Every size is run for both overloads of the encoder, with the lists as variants inside the
    // map and with the lists as plain numbers beside it.
    for (const bool apart : {false, true}) {
        const char *form = apart ? "lists apart" : "lists of variants";
        QTest::addRow("small answer, one portion, %s", form)
            << QVector<int> {0, 3} << 64 * 1024 << apart;
        // 52704 readings are 366 days with one every ten minutes, 366 * 24 * 6, which goes with
        // the step of 600 seconds in historyAnswer().
        QTest::addRow("a year of readings, %s", form) << QVector<int> {52704} << 64 * 1024 << apart;
        QTest::addRow("smallest portions, %s", form) << QVector<int> {1, 5000} << 64 << apart;
        // Over the body the thread keeps: released after it, and the next answers still exact.
        QTest::addRow("huge, then small, then large, %s", form)
            << QVector<int> {-6 * 1024 * 1024, 2, 20000} << 64 * 1024 << apart;
    }
}

void TestNetPacket::portionsJoinToTheFrameOfTheMap()
{
    QFETCH(QVector<int>, counts);
    QFETCH(int, portionBytes);
    QFETCH(bool, listsApart);

    // The answers of a row are encoded one after the other on the same thread, so anything the
    // encoder keeps from one call would show in the frame of the next.
    for (const int count : qAsConst(counts)) {
        const HistoryAnswer answer = historyAnswer(count);
        const QVariantMap &map = answer.map;
        // The reference is made with Qt's own stream and qCompress and not with the encoder under
        // test.
        const QByteArray frame = frameOfStream(streamOf(map));
        const QVector<QByteArray> portions = listsApart
            ? encodeNetPacketPortions(answer.head, answer.lists, portionBytes)
            : encodeNetPacketPortions(map, portionBytes);
        QByteArray joined;
        for (const QByteArray &portion : portions) {
            QVERIFY(!portion.isEmpty());
            QVERIFY2(portion.size() <= portionBytes, qPrintable(QString::number(portion.size())));
            joined += portion;
        }
        // The division rounds up: a frame of 100 bytes in portions of 64 makes (100 + 63) / 64 =
        // 2. With no portion over the limit, this count rules out a frame cut into needlessly many
        // pieces.
        QCOMPARE(portions.size(), (frame.size() + portionBytes - 1) / portionBytes);
        QCOMPARE(joined, frame);
        QVariantMap read;
        QCOMPARE(NetPacketReader::take(joined, &read), NetPacketReader::Message);
        QVERIFY(identical(read, map));
    }
}

// One table serves two readers. partPass and partRest are what decodeNetPacket() gives up to its
// first empty map; statuses, maps and rest are what take() gives when called until it stops.
void TestNetPacket::partReaderPass_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QVariantList>("partPass");
    QTest::addColumn<QByteArray>("partRest");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QVariantList>("maps");
    QTest::addColumn<QByteArray>("rest");

    using R = NetPacketReader;
    const QByteArray a = encodeNetPacket(smallA()), b = encodeNetPacket(smallB()),
                     c = encodeNetPacket(smallC());
    const QByteArray badBody = frameOfBody("not a compressed map");
    // The compression is in order, so the failure comes only in the stream: a count of one pair,
    // then 2 bytes where the key's 4-byte length should be.
    const QByteArray notAMap = frameOfBody(qCompress(QByteArray("\0\0\0\1\0\0", 6), 9));

    QTest::newRow("one complete frame")
        << a << QVariantList {smallA()} << QByteArray() << QList<int> {R::Message, R::NeedMore}
        << QVariantList {smallA()} << QByteArray();
    QTest::newRow("two frames and 5 bytes of a third")
        << a + b + c.left(5) << QVariantList {smallA(), smallB()} << c.left(5)
        << QList<int> {R::Message, R::Message, R::NeedMore} << QVariantList {smallA(), smallB()}
        << c.left(5);
    QTest::newRow("2 bytes") << QByteArray("Kl") << QVariantList() << QByteArray("Kl")
                             << QList<int> {R::NeedMore} << QVariantList() << QByteArray("Kl");
    // These are prefixes of 3 to 6 bytes, all shorter than the 7-byte header. The magic is already
    // right, so the reader has to wait and leave the bytes in the buffer.
    for (int extra = 0; extra < 4; ++extra) {
        const QByteArray part = a.left(3 + extra);
        QTest::addRow("Kln and %d size bytes", extra)
            << part << QVariantList() << part << QList<int> {R::NeedMore} << QVariantList() << part;
    }
    // The buffer now begins with "ln". The reader does not search for the next magic: it gives up
    // and drops everything, the two good frames behind included.
    QTest::newRow("frame that lost its first byte, frames behind")
        << a.mid(1) + b + c << QVariantList() << QByteArray() << QList<int> {R::Fatal}
        << QVariantList() << QByteArray();
    // Three wrong bytes are enough to give up; the reader does not wait for the size field.
    QTest::newRow("other magic of 3 bytes")
        << QByteArray("KLN") << QVariantList() << QByteArray() << QList<int> {R::Fatal}
        << QVariantList() << QByteArray();
    // A size of 0 makes a complete frame with an empty body. It is a bad body that takes up its 7
    // bytes, and the next call finds an empty buffer and asks for more.
    QTest::newRow("size 0 and nothing else")
        << QByteArray("Kln\0\0\0\0", 7) << QVariantList() << QByteArray()
        << QList<int> {R::BadBody, R::NeedMore} << QVariantList() << QByteArray();
    // Here the two interfaces differ. decodeNetPacket() returns an empty map for the bad frame, so
    // its pass ends with b still waiting, while take() reports BadBody and the next call reads b.
    QTest::newRow("body not compressed, then a good frame")
        << badBody + b << QVariantList() << b << QList<int> {R::BadBody, R::Message, R::NeedMore}
        << QVariantList {smallB()} << QByteArray();
    QTest::newRow("body inflates to no map, then a good frame and a part")
        << notAMap + b + c.left(9) << QVariantList() << b + c.left(9)
        << QList<int> {R::BadBody, R::Message, R::NeedMore} << QVariantList {smallB()} << c.left(9);
}

// The interface the two ends were written against: one pass ends at the first empty map.
void TestNetPacket::partReaderPass()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QVariantList, partPass);
    QFETCH(QByteArray, partRest);

    QVariantList pass;
    for (int guard = 0; guard < 100; ++guard) {
        const QVariantMap map = decodeNetPacket(buffer);
        // An empty map stands for a missing rest, a bad body and a broken stream alike. What is
        // left in the buffer is all that tells them apart, so partRest is compared too.
        if (map.isEmpty())
            break;
        pass << map;
    }
    QCOMPARE(pass, partPass);
    QCOMPARE(buffer, partRest);
}

void TestNetPacket::readerGoesOnPastBadBodies_data()
{
    // The rows are shared with the other pass. QFETCH takes only the columns it names, so each
    // test uses its own part of them.
    partReaderPass_data();
}

void TestNetPacket::readerGoesOnPastBadBodies()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QList<int>, statuses);
    QFETCH(QVariantList, maps);
    QFETCH(QByteArray, rest);

    const Pass pass = runPass(buffer);
    QCOMPARE(pass.statuses, statuses);
    QCOMPARE(pass.maps, maps);
    QCOMPARE(buffer, rest);
}

void TestNetPacket::frameDeliveredByteByByteYieldsOneMapAtItsLastByte()
{
    const QByteArray frame = encodeNetPacket(everyType());
    QByteArray buffer;
    int maps = 0;
    // Every prefix of the frame is tried in turn. A reader that dropped or changed the waiting
    // bytes on an early call would never reach the map at the end.
    for (int i = 0; i < frame.size(); ++i) {
        buffer.append(frame.at(i));
        const QVariantMap map = decodeNetPacket(buffer);
        if (!map.isEmpty()) {
            ++maps;
            // A map may come only once the last byte is in, at index size - 1.
            QCOMPARE(i, frame.size() - 1);
            QVERIFY(sameVariant(map, everyType()));
        }
    }
    QCOMPARE(maps, 1);
    QVERIFY(buffer.isEmpty());
}

// takeAt() moves an offset through a buffer it does not change, so a caller can read many frames
// and cut the used bytes off once at the end.
void TestNetPacket::takeAtLeavesTheBufferForOneCompaction()
{
    const QByteArray a = encodeNetPacket(smallA()), b = encodeNetPacket(smallB());
    const QByteArray buffer = a + frameOfBody("junk") + b + a.left(4);
    int offset = 0;
    QVariantMap map;
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &map), NetPacketReader::Message);
    QCOMPARE(map, smallA());
    QCOMPARE(offset, a.size());
    // The offset has to move past the junk frame even though it gave no map. Only then can the
    // next call find b.
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &map), NetPacketReader::BadBody);
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &map), NetPacketReader::Message);
    QCOMPARE(map, smallB());
    const int end = offset;
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &map), NetPacketReader::NeedMore);
    // A call that needs more bytes leaves the offset at the start of the unfinished frame, so the
    // caller can keep everything from there and try again later.
    QCOMPARE(offset, end);
    QCOMPARE(buffer.mid(offset), a.left(4));

    // An offset past the end of the buffer is answered with Fatal, and nothing is read there.
    int outside = buffer.size() + 1;
    QCOMPARE(NetPacketReader::takeAt(buffer, outside, &map), NetPacketReader::Fatal);
}

void TestNetPacket::nestedMapOfEveryTypeComesBackUnchanged()
{
    const QVariantMap map = everyType();
    // checkMap() judges the uncompressed stream without building a map. It must accept whatever
    // the encoder writes, or good messages would be refused.
    QVERIFY(NetPacketReader::checkMap(streamOf(map)));
    QByteArray buffer = encodeNetPacket(map);
    QVariantMap back;
    QString error;
    QCOMPARE(NetPacketReader::take(buffer, &back, &error), NetPacketReader::Message);
    // Compared strictly, since == would accept a uint that came back as another number type.
    QVERIFY2(sameVariant(back, map), qPrintable(error));
}

void TestNetPacket::mapsReadAsTheDataStreamReadsThem_data()
{
    QTest::addColumn<QByteArray>("stream");

    // An object's answer as a serving workstation sends it to a client.
    QVariantList params;
    // Every third value is a null text, the others are products written as text: i = 1 gives "7",
    // i = 3 gives null. The caption of the object further down is empty but not null, and the
    // reader must keep the two apart.
    for (int i = 1; i <= 40; ++i)
        params << QVariantMap {{"id", i},
                               {"value", i % 3 ? QString::number(i * 7) : QString()},
                               {"name", QStringLiteral("channel.p%1").arg(i)},
                               {"caption", QStringLiteral("Параметр %1").arg(i)}};
    const QVariantMap object {{"id", 12},         {"cName", QStringLiteral("channel_temperature")},
                              {"caption", ""},    {"deleted", false},
                              {"params", params}, {"connections", QVariantList {3, 4}}};
    QTest::newRow("object answer")
        << streamOf({{"answer", QStringLiteral("GetObjectsPref")}, {"result", object}});

    // Starts from the full sample and takes out the keys that hold dates and times, so this row
    // covers the other types alone and the next one covers them together.
    QVariantMap plain = everyType();
    for (const char *key :
         {"local", "utc", "offset", "zone", "offset zone", "null date-time", "times of day"})
        plain.remove(QLatin1String(key));
    plain.insert("nan", std::nan(""));
    // Equal to 0.0 by value, so only the comparison of bits in identical() can show that the sign
    // was lost.
    plain.insert("minus zero", -0.0);
    plain.insert("extremes",
                 QVariantList {INT_MIN, INT_MAX, 0u, UINT_MAX,
                               std::numeric_limits<qlonglong>::min(),
                               std::numeric_limits<qulonglong>::max()});
    plain.insert("strings with a null", QStringList {QString(), "", "x"});
    plain.insert("", QStringLiteral("empty key"));
    QTest::newRow("every plain type") << streamOf(plain);
    QTest::newRow("every type, dates included") << streamOf(everyType());

    // A null flag and a value are separate in the stream. The typed nulls and the two flagged
    // values check that the reader takes over the flag and still keeps the value that follows it.
    QTest::newRow("values flagged null")
        << streamOf({{"int", QVariant(QVariant::Int)},
                     {"text", QVariant(QVariant::String)},
                     {"list", QVariant(QVariant::List)},
                     {"map", QVariant(QVariant::Map)},
                     {"bytes", QVariant(QVariant::ByteArray)},
                     {"flagged text", flaggedNull(QStringLiteral("not empty"))},
                     {"flagged number", flaggedNull(5)}});

    QVariantMap twice;
    // insertMulti() keeps the earlier values of a key, where insert() would replace them. The map
    // ends up with three pairs for "k" and one for "a", and their order has to survive.
    twice.insertMulti("k", 1);
    twice.insertMulti("k", 2);
    twice.insertMulti("a", QStringLiteral("first"));
    twice.insertMulti("k", 3);
    QTest::newRow("a key given twice") << streamOf({{"twice", twice}});

    // Keys out of order and repeated, as only a hand-made stream has them; a null key, and an
    // invalid value that says it is not null.
    QTest::newRow("keys out of order")
        << (be32(6) + str("b") + var(QMetaType::Int) + be32(1) + str("a") + var(QMetaType::Int)
            + be32(2) + str("b") + var(QMetaType::Int) + be32(3) + str("c")
            + var(QMetaType::QString) + be32(0xFFFFFFFFu) + be32(0xFFFFFFFFu) + var(QMetaType::Bool)
            + QByteArray(1, '\x07') + str("a") + var(QMetaType::UnknownType));
}

// QDataStream reading the same bytes is the reference, so the expected map is not written down
// anywhere. This also settles cases with no obvious answer, such as repeated keys in a stream or a
// bool byte of 7.
void TestNetPacket::mapsReadAsTheDataStreamReadsThem()
{
    QFETCH(QByteArray, stream);
    QVERIFY(NetPacketReader::checkMap(stream));
    QVariantMap expected;
    QDataStream in(stream);
    in.setVersion(QDataStream::Qt_5_12);
    in >> expected;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Makes sure that the reference did read something, since two empty maps would compare equal
    // and prove nothing.
    QVERIFY(!expected.isEmpty());

    const QByteArray buffer = frameOfStream(stream);
    int offset = 0;
    QVariantMap read;
    QString error;
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &read, &error), NetPacketReader::Message);
    QCOMPARE(offset, buffer.size());
    QVERIFY2(identical(read, expected), qPrintable(error));
    // The list of keys is compared as well. It names a repeated key once for each of its pairs, in
    // the map's order.
    QCOMPARE(read.keys(), expected.keys());
}

void TestNetPacket::jsonValuesComeBackUnchanged_data()
{
    QTest::addColumn<QVariant>("value");
    QJsonObject args;
    args.insert(QStringLiteral("comment"), QStringLiteral("принято"));
    args.insert(QStringLiteral("k"), 7);
    args.insert(QStringLiteral("list"), QJsonArray {1, QStringLiteral("два"), QJsonObject()});
    QTest::newRow("journal arguments") << QVariant(args);
    QTest::newRow("empty object") << QVariant(QJsonObject());
    QTest::newRow("array") << QVariant(QJsonArray {1.5, true, QJsonValue()});
    QTest::newRow("empty array") << QVariant(QJsonArray());
    // The JSON object sits under the key "args" in a map inside a list, which is the path the
    // test's loop follows down.
    QTest::newRow("object inside a list of maps")
        << QVariant(QVariantList {QVariantMap {{"args", args}}});
}

void TestNetPacket::jsonValuesComeBackUnchanged()
{
    QFETCH(QVariant, value);
    const QVariantMap map {{"request", QStringLiteral("LogerLoad")}, {"args", value}};
    QVERIFY(NetPacketReader::checkMap(streamOf(map)));
    QByteArray buffer = encodeNetPacket(map);
    QVariantMap back;
    QString error;
    QCOMPARE(NetPacketReader::take(buffer, &back, &error), NetPacketReader::Message);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVariant got = back.value("args");
    // Both values go down together, and each step checks that a list came back as a list before
    // going into its first map. Rows with a bare JSON value skip the loop.
    QVariant sent = value;
    // Down through the lists and maps to the JSON value, which keeps its type.
    while (sent.userType() == QMetaType::QVariantList) {
        QCOMPARE(got.userType(), int(QMetaType::QVariantList));
        sent = sent.toList().first().toMap().value("args");
        got = got.toList().first().toMap().value("args");
    }
    // Checked before the contents, because an object and an array are converted by different calls
    // and a wrong type would turn into an empty value.
    QCOMPARE(got.userType(), sent.userType());
    if (sent.userType() == QMetaType::QJsonObject)
        QCOMPARE(got.toJsonObject(), sent.toJsonObject());
    else
        QCOMPARE(got.toJsonArray(), sent.toJsonArray());
}

void TestNetPacket::sizeFieldOverTheBoundIsFatalWithoutTheBody_data()
{
    QTest::addColumn<quint32>("size");
    QTest::addColumn<int>("status");
    // The sizes are chosen around the bound of 1024 that the test sets. A body of exactly 1024
    // bytes is allowed.
    QTest::newRow("at the bound waits for the body") << 1024u << int(NetPacketReader::NeedMore);
    QTest::newRow("one over the bound") << 1025u << int(NetPacketReader::Fatal);
    // As a signed 32-bit number this would be negative and pass a plain "greater than" check, so
    // the size must be compared unsigned or in a wider type.
    QTest::newRow("top bit set") << 0x80000000u << int(NetPacketReader::Fatal);
    QTest::newRow("all ones") << 0xFFFFFFFFu << int(NetPacketReader::Fatal);
}

void TestNetPacket::sizeFieldOverTheBoundIsFatalWithoutTheBody()
{
    QFETCH(quint32, size);
    QFETCH(int, status);
    BoundGuard bound(1024);
    // Only 10 bytes of the body are there. A size over the bound must be refused now, without
    // collecting the announced bytes first.
    QByteArray buffer = QByteArray("Kln") + le32(size) + QByteArray(10, 'x');
    const QByteArray before = buffer;
    QString error;
    QCOMPARE(int(NetPacketReader::take(buffer, nullptr, &error)), status);
    if (status == NetPacketReader::Fatal) {
        // Fatal empties the buffer and gives a reason, while waiting for more leaves it exactly as
        // it was.
        QVERIFY(buffer.isEmpty());
        QVERIFY(!error.isEmpty());
    } else {
        QCOMPARE(buffer, before);
    }
}

void TestNetPacket::uncompressedSizeIsBounded_data()
{
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    // 1500 equal bytes compress to very few, so the frame is far below either bound. The stream
    // itself has 1525 bytes: 4 of count, 12 of key, 5 of type head and 1504 of value. That lies
    // between the bounds 1024 and 4096.
    const QVariantMap big {{"blob", QByteArray(1500, 'z')}};
    const QByteArray honest = qCompress(streamOf(big), 9);
    // Replaces the size qCompress wrote in the first 4 bytes and keeps the zlib data, so only the
    // claim is false.
    auto withPrefix = [&](quint32 prefix) {
        return be32(prefix) + honest.mid(4);
    };

    QTest::newRow("honest prefix within the bound")
        << qint64(4096) << honest << int(NetPacketReader::Message);
    QTest::newRow("honest prefix over the bound")
        << qint64(1024) << honest << int(NetPacketReader::BadBody);
    QTest::newRow("prefix over the bound, stream small enough")
        << qint64(4096) << withPrefix(4097) << int(NetPacketReader::BadBody);
    QTest::newRow("prefix with its top bit set")
        << qint64(4096) << withPrefix(0x80000000u) << int(NetPacketReader::BadBody);
    // The prefix says 16 while 1525 bytes come out. The output has to be limited by the claim, not
    // enlarged until everything fits.
    QTest::newRow("stream inflates beyond its prefix")
        << qint64(4096) << withPrefix(16) << int(NetPacketReader::BadBody);
    QTest::newRow("body of only a prefix")
        << qint64(4096) << be32(0) << int(NetPacketReader::BadBody);
}

void TestNetPacket::uncompressedSizeIsBounded()
{
    QFETCH(qint64, bound);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    BoundGuard guard(bound);
    QByteArray buffer = frameOfBody(body);
    QVariantMap map;
    QCOMPARE(int(NetPacketReader::take(buffer, &map)), status);
    // The frame is used up whether its body was good or not, so a refused size does not block the
    // frames behind it.
    QVERIFY(buffer.isEmpty());
    QCOMPARE(map.isEmpty(), status != NetPacketReader::Message);
}

void TestNetPacket::hostileStreamsAreBadBodies_data()
{
    QTest::addColumn<QByteArray>("stream");

    // A map of one pair whose key is "a". The rows add a value that is wrong in one place, so the
    // reader gets through the start before it meets the fault.
    const QByteArray key = be32(1) + str("a");
    // Fills the stream up to 48 bytes with zeros, so a claimed count has some bytes behind it but
    // far too few. qMax keeps the length from going negative for a longer stream.
    auto padded = [](QByteArray s) {
        s.append(QByteArray(qMax(0, 48 - s.size()), '\0'));
        return s;
    };
    QTest::newRow("list claiming 2^31 elements in 48 bytes")
        << padded(key + var(QMetaType::QVariantList) + be32(0x80000000u));
    QTest::newRow("string list claiming 2^31 elements")
        << padded(key + var(QMetaType::QStringList) + be32(0x80000000u));
    QTest::newRow("nested map claiming 2^31 pairs")
        << padded(key + var(QMetaType::QVariantMap) + be32(0x80000000u));
    QTest::newRow("top map claiming 2^31 pairs") << padded(be32(0x80000000u));
    // Two elements of 5 bytes each, type and flag, are there and three are claimed. A count is
    // already impossible when it needs more than 5 bytes per element of what remains.
    QTest::newRow("list claiming one element more than fit")
        << key + var(QMetaType::QVariantList) + be32(3) + var(0) + var(0);
    QTest::newRow("string claiming more bytes than remain")
        << key + var(QMetaType::QString) + be32(1000) + QByteArray(20, 'a');
    // The claimed length is even, so it cannot be refused for being odd and must be checked
    // against the bytes left.
    QTest::newRow("key claiming more bytes than remain")
        << be32(1) + be32(0x7FFFFFFEu) + QByteArray(40, 'a');
    QTest::newRow("byte array claiming more bytes than remain")
        << key + var(QMetaType::QByteArray) + be32(0x7FFFFFFFu) + QByteArray(20, 'a');
    // A text is made of 2-byte units, and 3 bytes cannot be whole ones. All 3 are present, so the
    // odd length alone is at fault.
    QTest::newRow("string of odd byte length") << key + var(QMetaType::QString) + be32(3) + "abc";
    QTest::newRow("unknown type id: QChar") << key + var(QMetaType::QChar) + QByteArray(2, 'a');
    QTest::newRow("unknown type id: user type")
        << key + var(QMetaType::User) + be32(4) + "Foo" + QByteArray(1, '\0');
    QTest::newRow("unknown type id: all ones") << key + var(0xFFFFFFFFu) + QByteArray(8, '\0');
    // The day and the time are valid, which leaves the last byte as the only reason to refuse.
    QTest::newRow("date-time with time spec 9")
        << key + var(QMetaType::QDateTime) + be64(2461000) + be32(0) + QByteArray(1, '\x09');
    QTest::newRow("date-time naming a path as its zone") << key + var(QMetaType::QDateTime)
            + be64(2461000) + be32(0) + QByteArray(1, '\x03') + str("../../../../etc/passwd");
    QTest::newRow("ends inside a 64-bit value") << key + var(QMetaType::LongLong) + "abc";
    QTest::newRow("ends inside a type id") << key + QByteArray(2, '\0');
    // A reader that calls itself for each level without a limit would run out of stack here.
    QTest::newRow("lists nested 100000 deep") << nestedLists(100000);
    // Writes the JSON text with its true length, so in the rows that use it the reader gets as far
    // as the text and must judge what it says.
    const auto json = [&key](QMetaType::Type type, const QByteArray &text) {
        return key + var(type) + be32(quint32(text.size())) + text;
    };
    QTest::newRow("JSON object that is no JSON") << json(QMetaType::QJsonObject, "{\"a\":");
    QTest::newRow("JSON object holding an array") << json(QMetaType::QJsonObject, "[1,2]");
    QTest::newRow("JSON array holding an object") << json(QMetaType::QJsonArray, "{}");
    QTest::newRow("JSON object claiming more bytes than remain")
        << key + var(QMetaType::QJsonObject) + be32(1000) + "{}";
    // The brackets are balanced, so the text is valid JSON and only its depth, one over the limit,
    // can be the reason.
    QTest::newRow("JSON arrays nested past the limit")
        << json(QMetaType::QJsonArray,
                QByteArray(NetPacketReader::maxNesting + 1, '[')
                    + QByteArray(NetPacketReader::maxNesting + 1, ']'));
    QTest::newRow("JSON value of a kind no message carries")
        << key + var(QMetaType::QJsonValue) + QByteArray(1, '\x02') + be64(0);
}

void TestNetPacket::hostileStreamsAreBadBodies()
{
    QFETCH(QByteArray, stream);
    QString error;
    // The uncompressed stream must be refused by the check alone and with a reason, before the
    // whole frame is tried below.
    QVERIFY(!NetPacketReader::checkMap(stream, &error));
    QVERIFY(!error.isEmpty());

    const QByteArray good = encodeNetPacket(smallB());
    // A good frame follows the bad one. Reading it shows that a refused body harms neither the
    // position nor the frames behind it.
    QByteArray buffer = frameOfStream(stream) + good;
    // A huge count taken at its word would make an allocation throw. That is caught here and
    // reported as a failure of this row.
    try {
        const Pass pass = runPass(buffer);
        QCOMPARE(pass.statuses,
                 (QList<int> {NetPacketReader::BadBody, NetPacketReader::Message,
                              NetPacketReader::NeedMore}));
        QCOMPARE(pass.maps, QVariantList {smallB()});
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestNetPacket::nestingIsReadUpToTheLimit()
{
    QByteArray atLimit = frameOfStream(nestedLists(NetPacketReader::maxNesting));
    QVariantMap map;
    QCOMPARE(NetPacketReader::take(atLimit, &map), NetPacketReader::Message);
    QVariant v = map.value("deep");
    int depth = 0;
    // Goes down through the first elements and counts the lists. value(0) of the innermost, empty
    // list gives an invalid variant, which ends the loop.
    while (v.userType() == QMetaType::QVariantList) {
        ++depth;
        const QVariantList l = v.toList();
        v = l.value(0);
    }
    QCOMPARE(depth, NetPacketReader::maxNesting);

    // One list deeper is refused as a bad body, which puts the limit exactly at maxNesting.
    QByteArray overLimit = frameOfStream(nestedLists(NetPacketReader::maxNesting + 1));
    QCOMPARE(NetPacketReader::take(overLimit, &map), NetPacketReader::BadBody);
}

void TestNetPacket::garbageNeverCrashesOrThrows()
{
    // The seed is fixed, so each run makes the same buffers and the round number in a failure
    // message is enough to find its input again.
    QRandomGenerator random(20261216);
    const QByteArray stream = streamOf(everyType());
    const QByteArray frame = encodeNetPacket(everyType());
    int messages = 0, badBodies = 0, fatal = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray buffer;
        // The four kinds of damage take turns, 1000 rounds each, and go from the frame's header
        // inward to the map stream.
        switch (round % 4) {
        case 0: { // random bytes, sometimes behind a magic
            // The upper end is not included, so this gives 1 to 199 bytes.
            buffer = QByteArray(int(random.bounded(1, 200)), '\0');
            for (char &c : buffer)
                c = char(random.bounded(256));
            if (random.bounded(2))
                buffer.prepend("Kln");
            break;
        }
        case 1: { // a plausible header over a random body
            QByteArray body(int(random.bounded(0, 300)), '\0');
            for (char &c : body)
                c = char(random.bounded(256));
            // The magic and the length are right here, so the random bytes get past the header and
            // are judged as a body.
            buffer = frameOfBody(body);
            break;
        }
        case 2: { // a valid frame with some bytes changed
            buffer = frame;
            // Overwrites 1 to 5 bytes anywhere in the frame, which may hit the magic, the length
            // or the compressed data. A place may be hit twice or get the value it already had.
            for (int i = int(random.bounded(1, 6)); i > 0; --i)
                buffer[int(random.bounded(buffer.size()))] = char(random.bounded(256));
            break;
        }
        default: { // a valid map stream with some bytes changed or cut, compressed honestly
            // The damage is done before compressing. In the case above a change usually stops at
            // decompression; here the body inflates cleanly and the changed bytes reach the code
            // that reads the map.
            QByteArray s = stream;
            for (int i = int(random.bounded(1, 6)); i > 0; --i)
                s[int(random.bounded(s.size()))] = char(random.bounded(256));
            // One round in four of this kind also loses its end, possibly everything, since the
            // new length may be 0.
            if (random.bounded(4) == 0)
                s.truncate(int(random.bounded(s.size())));
            buffer = frameOfStream(s);
            break;
        }
        }
        try {
            const Pass pass = runPass(buffer);
            const int last = pass.statuses.last();
            // A pass has to end by itself in one of these two ways. Any other last status means
            // that a call used up no bytes or that the limit of calls was reached.
            QVERIFY(last == NetPacketReader::NeedMore || last == NetPacketReader::Fatal);
            messages += pass.maps.size();
            badBodies += pass.statuses.count(NetPacketReader::BadBody);
            fatal += pass.statuses.count(NetPacketReader::Fatal);
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("round %1 threw %2").arg(round).arg(e.what())));
        }
    }
    // Every kind of outcome was met, so the fuzz reached the walker and not only the header.
    QVERIFY(messages > 0);
    // If the mix of inputs changes and one of these counts stays at 0, the rounds no longer cover
    // that outcome.
    QVERIFY(badBodies > 0);
    QVERIFY(fatal > 0);
}

void TestNetPacket::valueBoundRefusesAMapOfMoreValuesBeforeBuildingIt_data()
{
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("taken");
    // The map's own value (the list) and the request's name count with the elements.
    QTest::newRow("within the bound") << 50 << true;
    // 98 elements, the list itself and the request's name make 100, which is the bound given to
    // takeAt(). With 99 elements the sum is 101 and the map is refused.
    QTest::newRow("at the bound") << 98 << true;
    QTest::newRow("one over") << 99 << false;
    QTest::newRow("a million") << 1000000 << false;
}

void TestNetPacket::valueBoundRefusesAMapOfMoreValuesBeforeBuildingIt()
{
    QFETCH(int, listed);
    QFETCH(bool, taken);
    QVariantList ids;
    for (int i = 0; i < listed; ++i)
        ids.append(i);
    QVariantMap map;
    map.insert(QStringLiteral("request"), QStringLiteral("GetObjectsPref"));
    map.insert(QStringLiteral("list"), ids);
    const QByteArray frame = encodeNetPacket(map);
    // A second, tiny frame stands behind the first, to show that reading goes on after a refusal.
    const QByteArray next = encodeNetPacket({{QStringLiteral("request"), QStringLiteral("x")}});
    const QByteArray buffer = frame + next;
    int offset = 0;
    QVariantMap read;
    QString error;
    // The last argument limits the number of values for this call only. The calls without it, here
    // and in other tests, set no such number.
    const NetPacketReader::Status status
        = NetPacketReader::takeAt(buffer, offset, &read, &error, 100);
    QCOMPARE(status, taken ? NetPacketReader::Message : NetPacketReader::BadBody);
    // The offset moves past the first frame in both outcomes, so a refused map costs its frame and
    // nothing else.
    QCOMPARE(offset, frame.size());
    if (taken)
        QCOMPARE(read.value(QStringLiteral("list")).toList().size(), listed);
    else
        QVERIFY2(error.contains(QStringLiteral("100")), qPrintable(error));
    // The frame behind it is read as ever; without a bound a list over it is read too.
    QCOMPARE(NetPacketReader::takeAt(buffer, offset, &read, &error, 100), NetPacketReader::Message);
    QCOMPARE(read.value(QStringLiteral("request")).toString(), QStringLiteral("x"));
    // Starts again at the first frame and without the bound. For 99 elements this is the very
    // frame refused above, so the refusal came from the argument 100 and not from the bytes.
    if (listed < 1000) {
        offset = 0;
        QCOMPARE(NetPacketReader::takeAt(buffer, offset, &read), NetPacketReader::Message);
    }
}

QTEST_GUILESS_MAIN(TestNetPacket)
#include "tst_netpacket.moc"
