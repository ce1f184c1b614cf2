/*
 * Publishes the device list and channel values in named shared-memory blocks for another process:
 * a lock block, a header block and one block per list position. The constructor opens the lock
 * block, looks for the mark of a closed run and resets the header. Each update then takes the
 * writer flag, rewrites the header and the device blocks and drops the flag. The handshake uses
 * plain bytes of the lock block: byte 0 belongs to the writer, byte 1 to the reader, and byte 2
 * tells that a read took place. The destructor puts the closed mark in byte 0 before it lets the
 * lock block go.
 */
#include "app/sharedmemopc.h"

#include "app/appstartup.h"
#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "model/dbparamcontainerlist.h"
#include "polling/idevice.h"

#include <QDir>
#include <QFile>
#include <QSharedMemory>
#include <QStringList>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GlobalSharedMemory {

QString globalName(const QString &blockName)
{
    return QStringLiteral("Global\\") + blockName;
}

// The name becomes part of a file path, so whatever could lead out of the temporary folder is
// refused: separators, ".." and control characters. "plant%1" passes, "a/b" does not. The limit of
// 200 characters leaves room for the prefix in a file name.
bool isSafeBlockName(const QString &blockName)
{
    if (blockName.isEmpty() || blockName.size() > 200)
        return false;
    if (blockName.contains(QLatin1Char('/')) || blockName.contains(QLatin1Char('\\'))
        || blockName.contains(QLatin1String("..")))
        return false;
    for (const QChar c : blockName) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// A refused name gives an empty key, which createOrAttachBlock takes as a failure. With /tmp as
// the temporary folder, "VTNZRWOPC_plant" becomes "/tmp/Global_VTNZRWOPC_plant".
QString nativeKey(const QString &blockName)
{
    if (!isSafeBlockName(blockName))
        return QString();
    // The global namespace becomes a prefix of the file name; the block name stays whole.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Global_") + blockName);
}

// Where Qt uses System V memory it derives the key from an existing file, so the file must be
// there before attach or create. Its content plays no part, and it is left in place for later
// runs.
bool prepareKeyFile(const QString &nativeKey, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (nativeKey.isEmpty())
        return fail(QStringLiteral("no key file"));
    const QByteArray path = QFile::encodeName(nativeKey);
    // O_EXCL makes the creation fail if anything, even a dangling link, has that name, so a new
    // file is known to be ours without a further look.
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2")
                        .arg(nativeKey, QString::fromLocal8Bit(std::strerror(errno))));
    // A file that is already there must be ours: in a shared temporary folder another user
    // could otherwise steer the key through a link or a file of his own.
    struct stat info = {};
    // lstat looks at the entry itself; stat would follow a link and report on its target.
    if (::lstat(path.constData(), &info) != 0)
        return fail(QStringLiteral("cannot inspect %1").arg(nativeKey));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return fail(QStringLiteral("%1 is not a regular file of this user").arg(nativeKey));
    return true;
}

} // namespace GlobalSharedMemory

namespace {

// The flags of the lock block are read and written by another process as well.
inline uchar loadByte(const void *base, int offset)
{
    // The fence before a load and the one after a store work as a pair: the writer's own flag must
    // be out before the reader's flag is looked at. Otherwise both sides could read 0 and enter
    // together. The volatile access keeps the compiler from reusing an earlier value in the
    // waiting loop.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return static_cast<const volatile uchar *>(base)[offset];
}

inline void storeByte(void *base, int offset, uchar value)
{
    static_cast<volatile uchar *>(base)[offset] = value;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

qint64 nowSeconds()
{
    return clockNow().toSecsSinceEpoch();
}

// A reader that keeps taking its flag back must not hold the GUI thread for ever.
constexpr int maxLockRestarts = 10;
// Each of the 101 sleeps lasts at least 1 ms, which gives a reader just over 100 ms per round.
// Rounds 0 to 10 make eleven, so one lockWriter call can take about 1.1 seconds in the worst case.
constexpr int maxReaderWaits = 101;

} // namespace

SharedMemOPC::SharedMemOPC(const QString &dbName, bool attachToExisting, QObject *parent)
    : QObject(parent), m_dbName(dbName), m_attach(attachToExisting)
{
    m_lock = createOrAttachBlock(nullptr, lockBlockName(m_dbName), lockBlockSize, m_attach);
    if (!m_lock) {
        qCDebug(logCategoryCritical()) << "Error 1 No CreateMemory";
        emit finished();
        return;
    }
    // This has to come before lockWriter, which stores 1 in the same byte and would wipe out the
    // mark of the previous run.
    if (checkPreviousFinish())
        qCDebug(logCategoryInfo()) << "Prev programm finish detected.";
    if (!lockWriter())
        qCDebug(logCategoryCritical()) << "Error lock shared memory";

    m_header = createOrAttachBlock(nullptr, headerBlockName(m_dbName), headerBlockSize, m_attach);
    if (!m_header) {
        qCDebug(logCategoryWarning()) << "Error 2 No CreateMemory";
        emit finished();
        return;
    }
    for (QSharedMemory *block : qAsConst(m_devices)) {
        if (block) {
            block->detach();
            block->deleteLater();
        }
    }
    m_devices.clear();
    // A null list resets the header: everything is zero except byte 3, so no device is announced
    // until the first update.
    if (uchar *header = static_cast<uchar *>(m_header->data()))
        fillHeader(header, nullptr);
}

// The order counts: the device and header blocks go first, and the closed mark is written while
// the lock block is still attached. The blocks are deleted here by hand, which also takes them off
// this object's list of children.
SharedMemOPC::~SharedMemOPC()
{
    for (QSharedMemory *block : qAsConst(m_devices)) {
        if (block)
            block->detach();
        delete block;
    }
    m_devices.clear();
    if (m_header) {
        m_header->detach();
        delete m_header;
        m_header = nullptr;
    }
    // The mark stays only while a reader still holds the lock block; the next run that
    // attaches to it finds it.
    setClosedFlag();
    if (m_lock) {
        m_lock->detach();
        delete m_lock;
        m_lock = nullptr;
    }
    emit finished();
}

QString SharedMemOPC::lockBlockName(const QString &dbName)
{
    return QStringLiteral("LCVTNZRWOPC_%1").arg(dbName);
}

QString SharedMemOPC::headerBlockName(const QString &dbName)
{
    return QStringLiteral("VTNZRWOPC_%1").arg(dbName);
}

// The position in the device list names the block, not the device's id: position 2 of database
// "plant" gives "VTNZRWDEV_2_plant". When a device leaves the list, those behind it move to other
// blocks.
QString SharedMemOPC::deviceBlockName(const QString &dbName, int position)
{
    // Joined, not formatted: a "%" in the database name stays as it is.
    return QStringLiteral("VTNZRWDEV_") + QString::number(position) + QLatin1Char('_') + dbName;
}

// Gives three numbers whatever the text holds: missing or non-numeric parts become 0 and larger
// ones keep their low 8 bits. "4.12.300" gives 4, 12, 44 and "2.x" gives 2, 0, 0.
QVector<uchar> SharedMemOPC::versionNumbers(const QString &versionText)
{
    const QStringList parts = versionText.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    QVector<uchar> numbers(3, 0);
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int number = parts.at(i).toInt(&ok, 10);
        numbers[i] = ok ? uchar(number & 0xFF) : 0;
    }
    return numbers;
}

// Room is made for the device's maximum, so channels added later fit without a new block: a
// maximum of 8 with 3 channels present gives 8 records. If more channels exist than the maximum
// says, their number counts. A null device needs just the two leading bytes.
int SharedMemOPC::deviceBlockSizeFor(IDevice *device)
{
    int capacity = 0;
    if (device) {
        int filled = 0;
        const QList<IChannel *> channels = device->getChannels();
        for (IChannel *channel : channels) {
            if (channel)
                ++filled;
        }
        capacity = qMax(device->getMaxChannelCount(), filled);
    }
    return 2 + recordSize * capacity;
}

bool SharedMemOPC::update(DBParamContainerList *devices)
{
    if (!lockWriter()) {
        // A reader that holds its flag for more than 100 ms is taken as gone: the export
        // goes on rather than stand still until that reader comes back.
        qCDebug(logCategoryCritical()) << "Error lock shared memory";
    }

    if (!m_header) {
        qCDebug(logCategoryCritical()) << "Error memHeader == nullptr";
    } else if (!m_header->data()) {
        qCDebug(logCategoryCritical()) << "Error (structProgHeader *)memHeader-> = nullptr";
    } else {
        fillHeader(static_cast<uchar *>(m_header->data()), devices);
    }

    // A null list resets the header and touches no device block. When the list gets shorter, the
    // blocks beyond its end stay attached and are no longer written.
    const int count = devices ? devices->count() : 0;
    if (m_loggedSkips.size() < count)
        m_loggedSkips.resize(count);
    for (int i = 0; i < count; ++i) {
        IDevice *device = dynamic_cast<IDevice *>(devices->at(i));
        const int needed = deviceBlockSizeFor(device);
        const QString name = deviceBlockName(m_dbName, i);
        QSharedMemory *block = i < m_devices.size() ? m_devices.at(i) : nullptr;
        if (block && device && block->size() < needed) {
            // Too small for the device now at this place: made anew when no reader holds
            // it, else the old block comes back and what does not fit is skipped.
            block = createOrAttachBlock(block, name, needed, m_attach);
            // A null result is stored as well, because the old object is already detached and due
            // for deletion. The next cycle then finds no block here and tries again.
            m_devices[i] = block;
        } else if (!block) {
            block = createOrAttachBlock(nullptr, name, needed, m_attach);
            if (block) {
                // The loop leaves at the first block it cannot get, so i is at most the size of
                // m_devices and append puts the block at index i.
                if (i < m_devices.size())
                    m_devices[i] = block;
                else
                    m_devices.append(block);
            }
        }
        if (!block) {
            qCDebug(logCategoryCritical()) << "Error 3 newDevHeader";
            emit finished();
            // The early exit has to drop the writer flag too, or the reader would find it raised
            // until the next cycle. Devices behind this one are not written in this cycle.
            unlockWriter();
            return false;
        }
        if (!block->data()) {
            qCDebug(logCategoryCritical()) << "ErrorCritical sharedMemHeader!";
            continue;
        }
        // An entry that is no device still gets its block, so that positions and block numbers
        // stay in step; the block's content is left as it is.
        if (!device)
            continue;
        int skipped = 0;
        fillDeviceBlock(static_cast<uchar *>(block->data()), block->size(), device, &skipped);
        // Logged when the number changes and not in each cycle, which would flood the log while a
        // block stays too small.
        if (skipped != m_loggedSkips.at(i)) {
            m_loggedSkips[i] = skipped;
            if (skipped > 0)
                qCDebug(logCategoryWarning()).noquote()
                    << QStringLiteral("OPC block %1 too small: %2 channel records skipped")
                           .arg(name)
                           .arg(skipped);
        }
    }
    unlockWriter();
    return true;
}

// The time is taken in lockWriter when it finds the read mark, so this counts from the cycle that
// noticed the read and not from the read itself.
int SharedMemOPC::secondsSinceLastRead() const
{
    return qint32(nowSeconds()) - qint32(m_lastReadTime);
}

// Waits for the reader's flag to fall, raises its own, pauses and looks again; if the reader came
// in between, it steps back and starts over. Both failing ways out of the loop leave the writer
// flag down. Read marks are taken in after success alone, so after a failure the mark stays for
// the next call.
bool SharedMemOPC::lockWriter()
{
    if (!m_lock || !m_lock->data()) {
        qCDebug(logCategoryCritical()) << "Lock LockFile error";
        return false;
    }
    void *flags = m_lock->data();
    for (int restart = 0;; ++restart) {
        int sleeps = 0;
        while (loadByte(flags, 1) != 0) {
            if (sleeps >= maxReaderWaits)
                return false;
            QThread::msleep(1);
            ++sleeps;
        }
        storeByte(flags, 0, 1);
        // Gives a reader that raised its flag at the same moment time to show it before the second
        // look.
        QThread::usleep(10);
        if (loadByte(flags, 1) == 0)
            break;
        // The reader came in meanwhile: it goes first.
        storeByte(flags, 0, 0);
        if (restart >= maxLockRestarts)
            return false;
    }
    if (loadByte(flags, 2) != 0) {
        m_lastReadTime = nowSeconds();
        storeByte(flags, 2, 0);
    }
    return true;
}

bool SharedMemOPC::unlockWriter()
{
    if (!m_lock || !m_lock->data())
        return false;
    storeByte(m_lock->data(), 0, 0);
    return true;
}

// The mark shares byte 0 with the writer flag, so a later lock or unlock would overwrite it; it
// has to be the last write to this block.
void SharedMemOPC::setClosedFlag()
{
    if (m_lock && m_lock->data())
        storeByte(m_lock->data(), 0, closedMark);
}

bool SharedMemOPC::checkPreviousFinish()
{
    if (!m_lock || !m_lock->data()) {
        qCDebug(logCategoryCritical()) << "Lock LockFile error, no memlock";
        return false;
    }
    if (loadByte(m_lock->data(), 0) != closedMark)
        return false;
    storeByte(m_lock->data(), 0, 0);
    return true;
}

// Returns an attached block or null. The previous block is detached first: if no one else holds
// it, the system can drop it and a larger one can be created under the same name. A block found by
// attaching keeps its own size and content, whatever size was asked for, so callers must go by
// size().
QSharedMemory *SharedMemOPC::createOrAttachBlock(QSharedMemory *previous, const QString &blockName,
                                                 int size, bool attachToExisting)
{
    if (previous) {
        previous->detach();
        previous->deleteLater();
    }
    const QString key = GlobalSharedMemory::nativeKey(blockName);
    QString problem;
    if (key.isEmpty()) {
        problem = QStringLiteral("the name is not usable as a key");
    } else if (!GlobalSharedMemory::prepareKeyFile(key, &problem)) {
        // problem says why
    } else {
        auto *memory = new QSharedMemory(this);
        memory->setNativeKey(key);
        // A creator that comes in between attach and create is attached to on the second turn.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (memory->attach(QSharedMemory::ReadWrite)) {
                qCDebug(logCategoryDebug()).noquote()
                    << blockName + QStringLiteral(" - Attach to exist memory");
                // With attaching switched off, a block that already exists counts as a failure.
                if (!attachToExisting) {
                    memory->detach();
                    delete memory;
                    return nullptr;
                }
                return memory;
            }
            if (memory->create(size, QSharedMemory::ReadWrite)) {
                std::memset(memory->data(), 0, size_t(memory->size()));
                return memory;
            }
            // AlreadyExists means that another process created the block since the attach, so a
            // second turn can succeed; other errors would just repeat.
            if (memory->error() != QSharedMemory::AlreadyExists)
                break;
        }
        problem = memory->errorString();
        delete memory;
    }
    qCDebug(logCategoryCritical()).noquote()
        << QStringLiteral("ERROR create shared memory ") + blockName << "-" << problem;
    emit finished();
    return nullptr;
}

// Layout: bytes 0 to 2 hold the version, 3 is set to 1, 4 is the device count, 5 to 12 the time of
// this write and 13 to 20 the time at which the count last changed. The old count must be compared
// before byte 4 is overwritten.
bool SharedMemOPC::fillHeader(uchar *header, DBParamContainerList *devices)
{
    if (!devices) {
        std::memset(header, 0, headerBlockSize);
        header[3] = 1;
        return true;
    }
    const int count = devices->count();
    const qint64 now = nowSeconds();
    // The byte keeps the low 8 bits, so the change is judged on what the byte can hold:
    // otherwise a list above 255 devices would count as changed in every cycle.
    if (header[4] != uchar(count & 0xFF))
        qToLittleEndian<qint64>(now, header + 13);
    // With 300 devices the byte holds 44. The warning comes once per changed count, not in every
    // cycle.
    if (count > 255 && count != m_loggedDeviceCount)
        qCDebug(logCategoryWarning()).noquote()
            << QStringLiteral("OPC export: %1 devices, the header keeps only the low 8 bits")
                   .arg(count);
    m_loggedDeviceCount = count;
    header[4] = uchar(count & 0xFF);
    stampHeaderTime(header);
    const QVector<uchar> version = versionNumbers(programVersionText());
    header[0] = version.at(0);
    header[1] = version.at(1);
    header[2] = version.at(2);
    header[3] = 1;
    return true;
}

// Byte 0 is 1 when the device state is 1, byte 1 is the record count, and the records follow
// without gaps. The caller must pass a valid block and device.
bool SharedMemOPC::fillDeviceBlock(uchar *block, int size, IDevice *device, int *skipped)
{
    if (skipped)
        *skipped = 0;
    if (size < 2)
        return true;
    block[0] = device->getState() == 1 ? 1 : 0;
    const QList<IChannel *> channels = device->getChannels();
    int written = 0;
    for (IChannel *channel : channels) {
        if (!channel)
            continue;
        // The offset follows the records written, not the place in the channel list, so null
        // channels leave no hole. Once one record does not fit, none of the later ones does; the
        // loop goes on just to count them.
        const int offset = 2 + recordSize * written;
        if (offset + recordSize > size) {
            if (skipped)
                ++*skipped;
            continue;
        }
        uchar *record = block + offset;
        record[0] = uchar(written & 0xFF);
        record[1] = uchar(channel->getSubChannel() & 1);
        // The raw value is in hundredths: 2350 is exported as 23.5.
        const float value = float(double(float(channel->getValue())) / 100.0);
        quint32 bits = 0;
        // Copying the bits into an integer lets the float be stored in little-endian order on any
        // host, and at an offset that need not be aligned.
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian<quint32>(bits, record + 2);
        // At most one of these three bytes is 1; a display state other than 1, 2 or 3 leaves them
        // all 0.
        record[6] = channel->getDisplayState() == 3 ? 1 : 0;
        record[7] = channel->getDisplayState() == 2 ? 1 : 0;
        record[8] = channel->getDisplayState() == 1 ? 1 : 0;
        ++written;
    }
    // The count names the records that are there, so that a reader never reads past them.
    block[1] = uchar(written & 0xFF);
    return true;
}

// Turns away null pointers, which fillDeviceBlock would dereference, and otherwise gives the same
// result.
bool SharedMemOPC::fillDeviceBlockChecked(uchar *block, int size, IDevice *device, int *skipped)
{
    if (!block || !device)
        return false;
    return fillDeviceBlock(block, size, device, skipped);
}

bool SharedMemOPC::stampHeaderTime(uchar *header)
{
    qToLittleEndian<qint64>(nowSeconds(), header + 5);
    return true;
}
