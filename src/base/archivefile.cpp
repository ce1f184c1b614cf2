#include "base/archivefile.h"

#include "base/clock.h"
#include "base/debuglog.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/file.h>

#include <cerrno>
#endif

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

constexpr int maxArchivesPerFolder = 100;
constexpr qint64 copyChunk = 64 * 1024;

// Copies the whole of source into an open entry; false on any read or write failure.
bool copyInto(QFile &source, QuaZipFile &entry)
{
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(copyChunk);
        if (chunk.isEmpty())
            return false; // read error: atEnd() would have stopped a clean end
        if (entry.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

void keepNewestArchives(const QString &zipFolder)
{
    QDir dir(zipFolder);
    QStringList names
        = dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden, QDir::Name);
    while (names.size() > maxArchivesPerFolder)
        dir.remove(names.takeFirst()); // a failed delete is ignored
}

} // namespace

bool ArchiveFile::holdWhileWriting()
{
#ifdef Q_OS_UNIX
    // A shared advisory lock: writers of one name (two programs started in the same second)
    // do not exclude each other, only an archiver does.
    return isOpen() && ::flock(handle(), LOCK_SH | LOCK_NB) == 0;
#else
    // Elsewhere an open file cannot be removed by another program anyway.
    return isOpen();
#endif
}

bool ArchiveFile::heldByAnotherWriter()
{
#ifdef Q_OS_UNIX
    // The exclusive lock is granted only when no other open handle holds a shared one; this
    // handle's own shared lock is converted. It is kept until the file is closed.
    return isOpen() && ::flock(handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
#else
    return false;
#endif
}

void ArchiveFile::moveToZip()
{
    if (heldByAnotherWriter())
        return; // its writer archives it when it is done, or a later sweep does
    const QFileInfo info(fileName());
    const QString folder = info.absolutePath();
    const QString zipFolder = folder + QStringLiteral("/zip");
    if (!QFileInfo(zipFolder).isDir() && !QDir(folder).mkdir(QStringLiteral("zip"))) {
        // Called under the log lock: a Qt message only, never a debug log line.
        qCDebug(logCategoryCritical).noquote()
            << QStringLiteral("ErrorMakePath ") + QFileInfo(zipFolder).absoluteFilePath();
    }

    const QString entryName = info.fileName();
    const QString zipPath = zipFolder + QLatin1Char('/') + entryName + QStringLiteral(".zip");
    bool written = false;
    bool created = false;
    {
        QuaZip zip(zipPath);
        zip.setFileNameCodec("IBM866");
        created = zip.open(QuaZip::mdCreate);
        if (created && seek(0)) {
            QuaZipFile entry(&zip);
            QuaZipNewInfo newInfo(entryName);
            newInfo.dateTime = clockNow(); // the time of archiving, not of the last line
            newInfo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            if (entry.open(QIODevice::WriteOnly, newInfo, nullptr, 0, Z_DEFLATED,
                           Z_DEFAULT_COMPRESSION)) {
                const bool copied = copyInto(*this, entry);
                entry.close();
                written = copied && entry.getZipError() == ZIP_OK;
            }
        }
        if (created) {
            zip.close();
            written = written && zip.getZipError() == ZIP_OK;
        }
    }

    if (written) {
        close();
        remove();
    } else if (created) {
        // Deleting the log now would lose its lines: it stays for the next sweep, and the
        // empty or partial archive must not pass for a good one.
        QFile::remove(zipPath);
    }

    keepNewestArchives(zipFolder);
}

void compressFile(const QString &source, const QString &target)
{
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    const QByteArray data = in.readAll();
    in.close();
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(qCompress(data, 9));
    out.close();
}
