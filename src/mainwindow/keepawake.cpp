#include "mainwindow/keepawake.h"

#include <QDBusConnection>
#include <QDBusMessage>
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
    // A plain method call: an interface object would first introspect the manager, a
    // second blocking round trip. The call is made once per run, on the GUI thread; a
    // manager that does not answer holds the tick for a few seconds at most.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Вельтонимар ЗРВ")
         << QStringLiteral("Станция оператора следит за приборами") << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 3000);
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
