#pragma once

#include "app/iveltoapplication.h"
#include "net/server/pollserver.h"
#include "users/user.h"

#include <functional>

// A user of the serving workstation in tests of its commands: created through the factory
// (so stored), named, with that password and, unless `rights` takes it away, the view right;
// `rights` sets what else the user may. The administrator does the editing, with a code of
// the test's own, and is logged out again.
inline User *addServedUser(const QString &name, const QString &password,
                           const std::function<void(User *)> &rights = {})
{
    auto *user = static_cast<User *>(getApplication()->createObject(QStringLiteral("User")));
    if (!user)
        return nullptr;
    user->setName(name);
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));
    user->setPassword(password);
    user->setViewRole(true);
    if (rights)
        rights(user);
    User::logout();
    return user;
}

// This process as the serving workstation: the poll server entered into the application and
// listening on 127.0.0.1 at a port the system picks. Whether it listens.
inline bool serveHereOnLoopback()
{
    PollServer *server = PollServer::instance();
    getApplication()->addObject(server);
    server->loadParamValueByName(QStringLiteral("pollServer.hostAddress"),
                                 QStringLiteral("127.0.0.1"));
    server->loadParamValueByName(QStringLiteral("pollServer.port"), QStringLiteral("0"));
    server->startServer();
    return server->isListening();
}
