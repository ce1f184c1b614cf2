#include "base/freememory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/sysinfo.h>

qint64 memAvailableFromMeminfo(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        if (parts.isEmpty())
            return -1;
        bool ok = false;
        const qint64 kb = parts.first().toLongLong(&ok);
        if (!ok || kb < 0)
            return -1;
        // The kernel always states this value in kB.
        return kb * 1024;
    }
    return -1;
}

qint64 freePhysicalMemoryBytes()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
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
