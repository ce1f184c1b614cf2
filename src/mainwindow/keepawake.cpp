#include "mainwindow/keepawake.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace {

KeepAwake::Request &installedRequest()
{
    static KeepAwake::Request request;
    return request;
}

int askLoginManager()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return -1;
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid())
        return -1;
    // The call waits at most the bus's default time-out; it is made once per run.
    const QDBusReply<QDBusUnixFileDescriptor> reply = manager.call(
        QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"), QStringLiteral("Вельтонимар ЗРВ"),
        QStringLiteral("Станция оператора следит за приборами"), QStringLiteral("block"));
    if (!reply.isValid() || !reply.value().isValid())
        return -1;
    // The reply's descriptor closes with it: the block is held on a copy of our own.
    return ::dup(reply.value().fileDescriptor());
}

} // namespace

KeepAwake::KeepAwake() = default;

KeepAwake::~KeepAwake()
{
    if (descriptor >= 0 && !installedRequest())
        ::close(descriptor);
}

void KeepAwake::setRequest(Request request)
{
    installedRequest() = std::move(request);
}

bool KeepAwake::ensure()
{
    if (asked)
        return isHeld();
    asked = true;
    descriptor = installedRequest() ? installedRequest()() : askLoginManager();
    return isHeld();
}
