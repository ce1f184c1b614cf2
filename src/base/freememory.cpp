/*
 * Reads memory figures from text in the meminfo format and turns to sysinfo when the file cannot
 * be opened or gives no usable MemAvailable. Both system queries open the file anew at each call,
 * at the one path that setMeminfoPath changes. The parsing works on text alone and touches no
 * file.
 */
#include "base/freememory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/sysinfo.h>

namespace {

QString &meminfoPath()
{
    static QString path = QStringLiteral("/proc/meminfo");
    return path;
}

// A "<Key>: <n> kB" line in bytes; -1 when absent or malformed.
qint64 meminfoBytes(const QByteArray &text, const QByteArray &key)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(key))
            continue;
        // The key includes its colon, so what is left is padding, number and unit: "MemAvailable:
        // 2048 kB" gives "2048" and "kB", hence 2097152 bytes. With nothing after the key the
        // first part is empty, fails to convert and gives -1.
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        if (parts.isEmpty())
            return -1;
        bool ok = false;
        const qint64 kb = parts.first().toLongLong(&ok);
        if (!ok || kb < 0)
            return -1;
        // The kernel always states these values in kB.
        return kb * 1024;
    }
    return -1;
}

} // namespace

void setMeminfoPath(const QString &path)
{
    meminfoPath() = path.isEmpty() ? QStringLiteral("/proc/meminfo") : path;
}

MemoryStatus memoryStatusFromMeminfo(const QByteArray &text)
{
    MemoryStatus status;
    status.availableBytes = meminfoBytes(text, "MemAvailable:");
    const qint64 total = meminfoBytes(text, "MemTotal:");
    // These bounds prevent a division by zero and keep the share within 0..100; outside them it
    // stays -1. With 8000 kB in total and 2000 kB available it is 75.
    if (total > 0 && status.availableBytes >= 0 && status.availableBytes <= total)
        status.loadPercent = int((total - status.availableBytes) * 100 / total);
    return status;
}

MemoryStatus memoryStatus()
{
    QFile meminfo(meminfoPath());
    if (meminfo.open(QIODevice::ReadOnly)) {
        const MemoryStatus status = memoryStatusFromMeminfo(meminfo.readAll());
        // Only a missing MemAvailable leads to sysinfo; without a usable MemTotal the status is
        // returned with its share unknown.
        if (status.availableBytes >= 0)
            return status;
    }
    MemoryStatus status;
    struct sysinfo info;
    if (sysinfo(&info) == 0 && info.totalram > 0) {
        // sysinfo counts in units of mem_unit bytes; the share below needs no such factor, as it
        // cancels out.
        status.availableBytes = qint64(info.freeram) * qint64(info.mem_unit);
        status.loadPercent = int((info.totalram - info.freeram) * 100 / info.totalram);
    }
    return status;
}

qint64 memAvailableFromMeminfo(const QByteArray &text)
{
    return meminfoBytes(text, "MemAvailable:");
}

qint64 freePhysicalMemoryBytes()
{
    QFile meminfo(meminfoPath());
    if (meminfo.open(QIODevice::ReadOnly)) {
        const qint64 bytes = memAvailableFromMeminfo(meminfo.readAll());
        if (bytes >= 0)
            return bytes;
    }
    struct sysinfo info;
    if (sysinfo(&info) == 0)
        return qint64(info.freeram) * qint64(info.mem_unit);
    return -1;
}
