#pragma once

#include "net/ipollservercommand.h"

#include <QString>

class IDBParamContainer;

// "PropertyChange": a changed parameter of an object, broadcast by the serving
// workstation; a client applies it without a change commit. A client's request changes the
// parameter for the client's login session when its user may edit the object's kind (the
// check the application installs, see clientMayEditType); the users' order and a secret's
// mask "***" are never taken from a client.
class PropertyChangePollCommand : public IPollServerCommand
{
public:
    PropertyChangePollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Sends {"objID", "param", "value"} to every client.
    static void sendPropertyChange(IDBParamContainer *object, const QString &key,
                                   const QString &value);
    static PropertyChangePollCommand &instance();
};
