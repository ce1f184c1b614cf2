#include "net/server/portmonitoring.h"

#include "base/debuglog.h"

PortMonitoring::PortMonitoring(QObject *parent) : QObject(parent) { }

bool PortMonitoring::listenOn(int port, const QString &)
{
    if (port != 0)
        writeDebugLogByType(QStringLiteral("Порт мониторинга не поддерживается: %1").arg(port), 3);
    return false;
}
