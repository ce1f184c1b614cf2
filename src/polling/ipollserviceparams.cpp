// A connection's own parameters: what the person sets in its editor and the state it shows.

#include "polling/ipollservice.h"

#include "base/switches.h"
#include "polling/iphysicalcomm.h"

namespace {

// The longest comment a connection keeps.
constexpr int commentLength = 127;

} // namespace

QString IPollService::getAddressConnection() const
{
    return addressConnection.value;
}

QString IPollService::getParamConnection() const
{
    return paramConnection.value;
}

int IPollService::getReconnectTimeSec() const
{
    return reconnectTimeConnectionSec.value;
}

int IPollService::getPackTimeoutMs() const
{
    return packTimeoutMs.value;
}

int IPollService::getRepeatePackCount() const
{
    return repeatePackCount.value;
}

bool IPollService::isTraceEnabled() const
{
    return traceEnabled.value;
}

QString IPollService::getCommentLink() const
{
    return commentLink.value;
}

int IPollService::getState() const
{
    return state.value;
}

int IPollService::setNameConnection(const QString &name)
{
    return nameConnection.setValueByUser(name);
}

int IPollService::setCommentLink(const QString &comment)
{
    return commentLink.setValueByUser(comment.left(commentLength));
}

int IPollService::setReconnectTimeSec(int seconds)
{
    return reconnectTimeConnectionSec.setValueByUser(seconds);
}

int IPollService::setPackTimeoutMs(int ms)
{
    return packTimeoutMs.setValueByUser(ms);
}

int IPollService::setRepeatePackCount(int count)
{
    return repeatePackCount.setValueByUser(count);
}

void IPollService::setTraceEnabled(bool on)
{
    traceEnabled.setValueByUser(on);
}

void IPollService::setActive(bool on)
{
    if (active.value == on)
        return;
    trace(QStringLiteral("setActive ") + (on ? QLatin1Char('1') : QLatin1Char('0')));
    active.setValue(on);
    // Switched off, the connection gives its link up at once: a modem that calls in the
    // meantime goes to the connection that polls it, not to this one.
    if (!on)
        releaseTransport();
    emit changed();
}

void IPollService::setConnectionParams(const QString &address, const QString &parameter)
{
    // An unchanged address and parameter leave a live link alone: an Apply of another field
    // must not drop a GSM or serial session.
    const bool addressChanged = addressConnection.setValueByUser(address) == 2;
    const bool parameterChanged = paramConnection.setValueByUser(parameter) == 2;
    if (!addressChanged && !parameterChanged)
        return;
    if (getState() != 1) {
        setState(1);
        if (physicalComm)
            physicalComm->close();
        onReconnect();
    }
    scheduleChanged();
}

void IPollService::setState(int newState)
{
    // A client workstation opens no link: the state it shows is the serving workstation's,
    // loaded with the objects and followed through its broadcasts.
    if (clientMode)
        return;
    if (state.value != newState)
        state.setValue(newState);
    emit changed();
    scheduleChanged();
}
