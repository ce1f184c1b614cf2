#pragma once

#include <QtGlobal>

// The physical memory the system can hand out without swapping, in bytes: "MemAvailable"
// of /proc/meminfo, else the free RAM that sysinfo reports; -1 when neither answers.
qint64 freePhysicalMemoryBytes();

// Reads "MemAvailable" (in kB) from text in the /proc/meminfo format; -1 when it is absent
// or malformed.
qint64 memAvailableFromMeminfo(const QByteArray &text);

// The memory status the status line shows: the share of physical memory in use (percent,
// 0..100; -1 unknown) and the memory available without swapping (bytes; -1 unknown).
struct MemoryStatus
{
    int loadPercent = -1;
    qint64 availableBytes = -1;
};
// From text in the /proc/meminfo format: MemTotal and MemAvailable.
MemoryStatus memoryStatusFromMeminfo(const QByteArray &text);
// The system's status now (/proc/meminfo, else sysinfo).
MemoryStatus memoryStatus();
// Reads the status from another file in the /proc/meminfo format (tests); empty restores
// /proc/meminfo.
void setMeminfoPath(const QString &path);
