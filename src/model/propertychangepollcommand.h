#pragma once

#include "net/ipollservercommand.h"

#include <QString>

class IDBParamContainer;

// "PropertyChange": a changed parameter of an object, broadcast by the serving
// workstation; a client applies it without a change commit. A client's request changes the
// parameter for the client's login session when its user may edit the object's kind (the
// check the application installs, see clientMayEditType); the users' order and a secret's
// mask "***" are never taken from a client. A request that is refused, or whose value the
// parameter does not take, is answered to the asking client alone with the value in force
// and "refused" 1, so that its copy does not keep a value the server has not.
class PropertyChangePollCommand : public IPollServerCommand
{
public:
    PropertyChangePollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;

    // Sends {"objID", "param", "value"} to every client.
    static void sendPropertyChange(IDBParamContainer *object, const QString &key,
                                   const QString &value);
    // Client: asks the serving workstation to set the parameter of its object. A secret
    // value travels scrambled ("scrambled" 1). False when it could not go out (the person is
    // told).
    static bool requestPropertyChange(IDBParamContainer *object, const QString &key,
                                      const QString &value, bool secret);
    // What a person reads of a change of the parameter of that caption that was not done.
    static QString changeText(const QString &caption);
    // Keys whose values each workstation derives from others (the display state, the limits
    // in force, the connection's link state): never asked of the serving workstation.
    static bool isDerivedKey(const QString &key);
    // The text a client shows when the serving workstation did not take its change.
    static QString refusalText(const QString &caption);
    static PropertyChangePollCommand &instance();
};
