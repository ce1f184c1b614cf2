#pragma once

#include <QtGlobal>

// The physical memory the system can hand out without swapping, in bytes: "MemAvailable"
// of /proc/meminfo, else the free RAM that sysinfo reports; -1 when neither answers.
qint64 freePhysicalMemoryBytes();

// Reads "MemAvailable" (in kB) from text in the /proc/meminfo format; -1 when it is absent
// or malformed.
qint64 memAvailableFromMeminfo(const QByteArray &text);
