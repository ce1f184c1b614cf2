#pragma once

#include "base/durationtext.h"

#include <QList>
#include <QString>

#include <functional>

class User;

// What the status summary counts of the polling and graph side of the workstation.
struct DeviceStatusCounts
{
    int connections = 0;
    int graphs = 0;
    int series = 0;
    int devices = 0;
    int channels = 0;
    int remoteClients = 0;
};

// The counts of connections, graphs, series, devices, channels (the sizes of the typed
// lists) and of the client workstations connected to this workstation's poll server.
DeviceStatusCounts deviceStatusCounts();

// The six-line status summary of the running workstation, each line ended by "\n".
QString statusText();
// The same from given values; free memory in bytes (below 0 counts as 0).
QString composeStatusText(qint64 freeMemoryBytes, const QString &currentUserCaption, int userCount,
                          const DeviceStatusCounts &counts);

// The fifteen rights of every user of the user list, in id order, each block ended by an
// empty line. allowed turns a right into its word (by default "Разрешено"/"Запрещено").
using AllowedTextFunction = std::function<QString(bool)>;
QString userRightsText(const AllowedTextFunction &allowed = AllowedTextFunction());
QString userRightsTextFor(const QList<const User *> &users,
                          const AllowedTextFunction &allowed = AllowedTextFunction());
