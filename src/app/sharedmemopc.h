#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class DBParamContainerList;
class IDevice;
class QSharedMemory;

// Named shared memory in the global kernel namespace, as the OPC server on the other
// platform opens it: the block known as "Global\" + name. Here a block is a System V
// segment whose key comes from a key file of ours in the temporary folder, named after the
// block; the writer and every reader find a block through the same nativeKey().
namespace GlobalSharedMemory {
// "Global\" + blockName.
QString globalName(const QString &blockName);
// Whether the block name may become a file name: not empty, no path separators, no "..",
// no control characters, not longer than 200 characters.
bool isSafeBlockName(const QString &blockName);
// The key file path of the block; empty for a name that is not safe.
QString nativeKey(const QString &blockName);
// Makes sure the key file exists as a regular, owner-only file of this user (ftok needs an
// existing file). False with the reason in error otherwise.
bool prepareKeyFile(const QString &nativeKey, QString *error = nullptr);
} // namespace GlobalSharedMemory

// The export of the devices and channels to an outside OPC server through named shared
// memory: a 3-byte lock block (writer flag, reader flag, read notice), a 21-byte header and
// one block per position in the device list with a 9-byte record per channel. Runs in the
// GUI thread only; the lock block is the only coordination with the reader.
class SharedMemOPC : public QObject
{
    Q_OBJECT
public:
    static constexpr int lockBlockSize = 3;
    static constexpr int headerBlockSize = 21;
    static constexpr int recordSize = 9;
    static constexpr uchar closedMark = 0xFE;

    // Creates or attaches the lock and header blocks and takes the writer flag; the first
    // update() gives it back. A block that cannot be made is missing and finished() emitted.
    explicit SharedMemOPC(const QString &dbName, bool attachToExisting = true,
                          QObject *parent = nullptr);
    // Detaches every block and leaves the closed mark in the writer flag.
    ~SharedMemOPC() override;

    // Block names of the database.
    static QString lockBlockName(const QString &dbName); // "LCVTNZRWOPC_<db>"
    static QString headerBlockName(const QString &dbName); // "VTNZRWOPC_<db>"
    static QString deviceBlockName(const QString &dbName, int position); // "VTNZRWDEV_<i>_<db>"
    // The three version numbers of a text such as "2.8.2"; missing or unreadable parts are 0.
    static QVector<uchar> versionNumbers(const QString &versionText);
    // The size of a device block that holds records for the device's largest channel count.
    static int deviceBlockSizeFor(IDevice *device);

    // One export cycle over the device list (display order); true when it ran to the end.
    bool update(DBParamContainerList *devices);
    // Now minus the last time the read notice was found, both as 32-bit seconds.
    int secondsSinceLastRead() const;
    qint64 lastReadTime() const { return m_lastReadTime; }

    bool lockWriter();
    bool unlockWriter();
    void setClosedFlag();
    // True when the writer flag holds the closed mark, which it then clears.
    bool checkPreviousFinish();

    // Attaches to the block of that name or creates it zero-filled; releases the previous
    // object first. Null when the block cannot be had (or exists and attaching is off).
    QSharedMemory *createOrAttachBlock(QSharedMemory *previous, const QString &blockName, int size,
                                       bool attachToExisting);

    // Writers of one block. The device block gets as many records as fit in size; the
    // records that did not fit are counted in skipped.
    bool fillHeader(uchar *header, DBParamContainerList *devices);
    bool fillDeviceBlock(uchar *block, int size, IDevice *device, int *skipped = nullptr);
    bool fillDeviceBlockChecked(uchar *block, int size, IDevice *device, int *skipped = nullptr);
    bool stampHeaderTime(uchar *header);

    bool hasLockBlock() const { return m_lock != nullptr; }
    bool hasHeaderBlock() const { return m_header != nullptr; }
    int deviceBlockCount() const { return m_devices.size(); }

signals:
    void finished();

private:
    QSharedMemory *m_header = nullptr;
    QSharedMemory *m_lock = nullptr;
    QVector<QSharedMemory *> m_devices;
    QString m_dbName;
    bool m_attach = true;
    qint64 m_lastReadTime = 0;
    // What was last logged, so that a lasting condition is logged once, not every cycle.
    QVector<int> m_loggedSkips;
    int m_loggedDeviceCount = -1;
};
