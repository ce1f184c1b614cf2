#pragma once

#include "app/iveltoapplication.h"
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
