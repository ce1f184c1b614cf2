/*
 * Keeps waiting journal writes in a file of one JSON object per line, so that they outlast the run
 * that made them. The open call sets the path the other methods work on, so it comes first; it
 * replays the lines, hands back the writes still waiting and rewrites the file to just those and
 * the known id moves. After that the file only grows: an append adds a write under a fresh
 * sequence number, and finishing it adds a second line naming that number. A method that fails
 * leaves the reason in lastError.
 */
#include "events/journalpendingfile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QSaveFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The bytes on the disk, not only in the system's cache: a power cut right after the write
// keeps it too.
bool syncToDisk(QFileDevice &device)
{
    // The flush only empties Qt's buffer into the system; fdatasync then waits for the disk, so
    // the order matters.
    if (!device.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fdatasync(device.handle()) == 0;
#else
    return true;
#endif
}

// A new file's name in its folder survives a power cut only once the folder is synced.
void syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder)
#endif
}

// The writes a line can tell: a new record, an acknowledgement, a return, a comment.
const QStringList knownOps {QStringLiteral("new"), QStringLiteral("ack"), QStringLiteral("close"),
                            QStringLiteral("comment")};

// Gives 0 for a missing key, a non-number or a value below 1, so 0 means "not there" to the
// callers. The upper bound stays below 2^53, up to which a double holds whole numbers exactly.
qint64 positive(const QJsonValue &value)
{
    const double number = value.toDouble(-1);
    return number >= 1 && number < 9.0e15 ? qint64(number) : 0;
}

} // namespace

bool JournalPendingFile::open(const QString &path, Contents *contents)
{
    file.close();
    filePath = path;
    *contents = Contents();
    // Nothing waits: the folder and the file are made by the first write kept for later.
    if (!QFileInfo::exists(path))
        return true;
    QFile::setPermissions(QFileInfo(path).absolutePath(), ownerFolder);

    QFile earlier(path);
    if (!earlier.open(QIODevice::ReadOnly)) {
        lastError = QStringLiteral("%1 cannot be read: %2").arg(path, earlier.errorString());
        return false;
    }
    // Keyed by sequence number, so the writes come out in the order they were made. Lines with seq
    // 1, seq 2 and done 1 leave only 2 waiting, and the next number is 3.
    QMap<qint64, QJsonObject> waiting;
    qint64 highest = 0;
    {
        const QList<QByteArray> lines = earlier.readAll().split('\n');
        earlier.close();
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError parsed;
            // A broken line gives an empty object, so its numbers are all 0 and the error check
            // below counts it as unreadable.
            const QJsonObject item = QJsonDocument::fromJson(line, &parsed).object();
            const qint64 seq = positive(item.value(QStringLiteral("seq")));
            const qint64 done = positive(item.value(QStringLiteral("done")));
            const qint64 movedFrom = positive(item.value(QStringLiteral("moved")));
            if (parsed.error != QJsonParseError::NoError) {
                ++contents->unreadable;
            } else if (seq > 0 && knownOps.contains(item.value(QStringLiteral("op")).toString())) {
                waiting.insert(seq, item);
                highest = qMax(highest, seq);
            } else if (done > 0) {
                waiting.remove(done);
                // Finished numbers count too, so a new write never gets a number that a line read
                // here already used.
                highest = qMax(highest, done);
                const qint64 from = positive(item.value(QStringLiteral("from")));
                const qint64 stored = positive(item.value(QStringLiteral("id")));
                // Waiting changes may still name the id their record was first given, so the move
                // is remembered after the record's own write is done.
                if (from > 0 && stored > 0 && from != stored)
                    contents->moved.insert(int(from), int(stored));
            } else if (movedFrom > 0 && positive(item.value(QStringLiteral("to"))) > 0) {
                contents->moved.insert(int(movedFrom),
                                       int(positive(item.value(QStringLiteral("to")))));
            } else {
                ++contents->unreadable;
            }
        }
    }
    contents->items = waiting.values();
    nextSeq = highest + 1;

    // What could not be read is kept as it was, for a person to look at; nothing of it is
    // lost by the rewrite below.
    if (contents->unreadable > 0) {
        contents->keptAside = path + keptAsideSuffix() + QLatin1Char('-')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        if (!QFile::copy(path, contents->keptAside))
            contents->keptAside.clear();
        else
            QFile::setPermissions(contents->keptAside, ownerFile);
    }
    // With no write left, no id needs redirecting, so the file goes too; the next write makes it
    // again.
    if (contents->items.isEmpty()) {
        contents->moved.clear();
        if (QFile::exists(path) && !QFile::remove(path)) {
            lastError = QStringLiteral("%1 cannot be removed").arg(path);
            return false;
        }
        return true;
    }
    // The rewrite puts a new file in place of the old one, so the append handle is opened only
    // afterwards.
    if (!rewrite(*contents))
        return false;
    return ensureOpen();
}

bool JournalPendingFile::rewrite(const Contents &contents)
{
    // QSaveFile fills a temporary file and renames it on commit, so a failure before that leaves
    // the earlier file whole.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly)) {
        lastError = QStringLiteral("%1 cannot be written: %2").arg(filePath, out.errorString());
        return false;
    }
    out.setPermissions(ownerFile);
    QByteArray bytes;
    // The done lines that told of these moves are dropped here, so each move gets a line of its
    // own, such as {"moved":12,"to":15}.
    for (auto it = contents.moved.constBegin(); it != contents.moved.constEnd(); ++it)
        bytes += QJsonDocument(QJsonObject {{QStringLiteral("moved"), it.key()},
                                            {QStringLiteral("to"), it.value()}})
                     .toJson(QJsonDocument::Compact)
            + '\n';
    for (const QJsonObject &item : contents.items)
        bytes += QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n';
    if (out.write(bytes) != bytes.size() || !out.commit()) {
        lastError = QStringLiteral("%1 cannot be written: %2").arg(filePath, out.errorString());
        return false;
    }
    syncFolder(QFileInfo(filePath).absolutePath());
    return true;
}

bool JournalPendingFile::ensureOpen()
{
    if (file.isOpen())
        return true;
    const QString folder = QFileInfo(filePath).absolutePath();
    if (filePath.isEmpty() || !QDir().mkpath(folder)) {
        lastError = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    QFile::setPermissions(folder, ownerFolder);
    // Asked before opening, because opening creates the file.
    const bool created = !QFile::exists(filePath);
    file.setFileName(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        lastError = QStringLiteral("%1 cannot be written: %2").arg(filePath, file.errorString());
        return false;
    }
    file.setPermissions(ownerFile);
    if (created)
        syncFolder(folder);
    return true;
}

bool JournalPendingFile::writeLine(const QJsonObject &line)
{
    if (!ensureOpen())
        return false;
    // After a failed write the next line starts on a line of its own: a part written then
    // reads as one broken line, and the lines after it stay readable.
    const QByteArray bytes = QByteArray(brokenTail ? "\n" : "")
        + QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        lastError = QStringLiteral("%1 cannot be written: %2").arg(filePath, file.errorString());
        brokenTail = true;
        // Closing makes the next write open the file afresh. If the failed line did arrive whole,
        // the extra newline only leaves a blank line, which reading skips.
        file.close();
        return false;
    }
    brokenTail = false;
    return true;
}

qint64 JournalPendingFile::append(QJsonObject item)
{
    // The number is used up even when the write fails, as part of the line may be in the file. The
    // caller then gets 0, which markDone takes as nothing to mark.
    const qint64 seq = nextSeq++;
    item.insert(QStringLiteral("seq"), seq);
    return writeLine(item) ? seq : 0;
}

bool JournalPendingFile::markDone(qint64 seq, int from, int storedId)
{
    if (seq < 1)
        return true;
    QJsonObject line {{QStringLiteral("done"), seq}};
    if (from > 0 && storedId > 0) {
        line.insert(QStringLiteral("from"), from);
        line.insert(QStringLiteral("id"), storedId);
    }
    return writeLine(line);
}

void JournalPendingFile::clear()
{
    // The path and the next number stay, so a later append starts a new file and counts on.
    file.close();
    if (!filePath.isEmpty())
        QFile::remove(filePath);
}
