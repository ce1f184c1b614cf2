// A reader of the OPC shared-memory blocks in a process of its own, as the OPC server is.
// It finds the blocks by their names only and answers one JSON line per command line:
//
//   dump <db>                       the lock, header and device blocks that exist
//   hold <block>                    attach and stay attached (keeps the block alive)
//   release <block>                 detach a held block
//   set <block> <offset> <value>    write one byte (the reader's flags)
//   quit

#include "app/sharedmemopc.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSharedMemory>
#include <QStringList>
#include <QTextStream>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

// Serves as a line-driven probe: main splits each input line into words, run picks the command,
// and its JSON object goes back as one line. Blocks are reached through attach, which prefers an
// attachment kept in this map and otherwise makes one that lasts only for the command. The map
// owns its pointers: hold adds them, release deletes them, and main deletes what is left.
QMap<QString, QSharedMemory *> held;

// The held block, else a new attachment that the caller owns through keep.
QSharedMemory *attach(const QString &block, std::unique_ptr<QSharedMemory> &keep)
{
    // Here keep stays as it was, which lets a caller tell a held block from a fresh attachment.
    if (QSharedMemory *memory = held.value(block))
        return memory;
    const QString key = GlobalSharedMemory::nativeKey(block);
    if (key.isEmpty())
        return nullptr;
    keep.reset(new QSharedMemory);
    // The native key is used as it stands, whereas setKey would derive another one from it.
    keep->setNativeKey(key);
    // Attaching never creates a block, so a missing one fails here. Write access is asked for
    // because set writes through the same attachment.
    if (!keep->attach(QSharedMemory::ReadWrite)) {
        keep.reset();
        return nullptr;
    }
    return keep.get();
}

QJsonArray bytesOf(const QSharedMemory *memory)
{
    QJsonArray bytes;
    // Read as unsigned, so that bytes from 128 up don't come out negative.
    const auto *data = static_cast<const uchar *>(memory->constData());
    for (int i = 0; i < memory->size(); ++i)
        bytes.append(int(data[i]));
    return bytes;
}

QJsonObject dump(const QString &db)
{
    QJsonObject answer;
    std::unique_ptr<QSharedMemory> keep;
    if (QSharedMemory *lock = attach(SharedMemOPC::lockBlockName(db), keep)) {
        answer.insert(QStringLiteral("lock"), bytesOf(lock));
    }
    // Detaches the lock block now; attach leaves keep alone when the next block is held or has no
    // key.
    keep.reset();
    if (QSharedMemory *header = attach(SharedMemOPC::headerBlockName(db), keep)) {
        const auto *data = static_cast<const uchar *>(header->constData());
        QJsonObject h;
        h.insert(QStringLiteral("size"), header->size());
        h.insert(QStringLiteral("bytes"), bytesOf(header));
        // The last field is eight bytes at offset 13, so it ends at 13 + 8 = 21. A shorter block
        // is reported by size and bytes alone.
        if (header->size() >= 21) {
            h.insert(QStringLiteral("version"),
                     QStringLiteral("%1.%2.%3").arg(data[0]).arg(data[1]).arg(data[2]));
            h.insert(QStringLiteral("written"), int(data[3]));
            h.insert(QStringLiteral("count"), int(data[4]));
            // Sent as text because many JSON readers keep numbers as doubles, which are exact only
            // up to 2^53.
            h.insert(QStringLiteral("updated"),
                     QString::number(qFromLittleEndian<qint64>(data + 5)));
            h.insert(QStringLiteral("countChanged"),
                     QString::number(qFromLittleEndian<qint64>(data + 13)));
        }
        answer.insert(QStringLiteral("header"), h);
    }
    keep.reset();
    QJsonArray devices;
    // Indexes run from 0 and the first block that can't be attached ends the list: with 0, 1 and 3
    // present, only 0 and 1 are reported.
    for (int i = 0; i < 1000; ++i) {
        std::unique_ptr<QSharedMemory> own;
        QSharedMemory *block = attach(SharedMemOPC::deviceBlockName(db, i), own);
        if (!block)
            break;
        const auto *data = static_cast<const uchar *>(block->constData());
        QJsonObject d;
        d.insert(QStringLiteral("size"), block->size());
        // -1 can't be a byte's value, so it marks an empty block.
        d.insert(QStringLiteral("state"), block->size() > 0 ? int(data[0]) : -1);
        const int n = block->size() > 1 ? data[1] : 0;
        d.insert(QStringLiteral("n"), n);
        QJsonArray records;
        // Records of 9 bytes follow 2 leading bytes, and only those that fit whole are read. With
        // n = 3 and a size of 20, the second ends at 2 + 18 = 20 and the third would need 29, so
        // two are listed while n still says 3.
        for (int k = 0; k < n && 2 + 9 * (k + 1) <= block->size(); ++k) {
            const uchar *r = data + 2 + 9 * k;
            float value = 0;
            // The bits are put into host order as an integer first, then copied into the float
            // without an aliasing cast.
            const quint32 bits = qFromLittleEndian<quint32>(r + 2);
            std::memcpy(&value, &bits, sizeof value);
            QJsonObject record;
            record.insert(QStringLiteral("k"), int(r[0]));
            record.insert(QStringLiteral("sub"), int(r[1]));
            // As text: the float exactly as it was stored.
            record.insert(QStringLiteral("value"), QString::number(double(value), 'g', 9));
            record.insert(QStringLiteral("alarm"), int(r[6]));
            record.insert(QStringLiteral("warning"), int(r[7]));
            record.insert(QStringLiteral("normal"), int(r[8]));
            records.append(record);
        }
        d.insert(QStringLiteral("records"), records);
        devices.append(d);
    }
    answer.insert(QStringLiteral("devices"), devices);
    return answer;
}

QJsonObject run(const QStringList &words)
{
    QJsonObject answer;
    // A blank line gives no words, so value(0) is empty and the line ends as an unknown command.
    const QString command = words.value(0);
    if (command == QLatin1String("dump") && words.size() == 2)
        return dump(words.at(1));
    if (command == QLatin1String("hold") && words.size() == 2) {
        std::unique_ptr<QSharedMemory> keep;
        QSharedMemory *memory = attach(words.at(1), keep);
        // Ownership moves to the map, otherwise keep would detach on return. Holding a block twice
        // leaves keep empty, so the answer is still ok and nothing is inserted again.
        if (memory && keep)
            held.insert(words.at(1), keep.release());
        answer.insert(QStringLiteral("ok"), memory != nullptr);
        answer.insert(QStringLiteral("size"), memory ? memory->size() : 0);
        return answer;
    }
    if (command == QLatin1String("release") && words.size() == 2) {
        // For a name that isn't held, take gives null and the delete does nothing.
        delete held.take(words.at(1));
        answer.insert(QStringLiteral("ok"), true);
        return answer;
    }
    if (command == QLatin1String("set") && words.size() == 4) {
        std::unique_ptr<QSharedMemory> keep;
        QSharedMemory *memory = attach(words.at(1), keep);
        const int offset = words.at(2).toInt();
        const int value = words.at(3).toInt();
        // For a block of 21 bytes, offsets 0 to 20 pass; anything else writes nothing and answers
        // false.
        const bool ok = memory && offset >= 0 && offset < memory->size();
        if (ok)
            static_cast<volatile uchar *>(memory->data())[offset] = uchar(value);
        answer.insert(QStringLiteral("ok"), ok);
        return answer;
    }
    answer.insert(QStringLiteral("error"), QStringLiteral("unknown command"));
    return answer;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("quit"))
            break;
        out << QJsonDocument(run(words)).toJson(QJsonDocument::Compact) << '\n';
        // The caller may wait for this answer before sending its next command, so it can't stay in
        // the buffer.
        out.flush();
    }
    // Deleting detaches each block but leaves the pointers in the map, hence the clear.
    qDeleteAll(held);
    held.clear();
    return 0;
}
