#pragma once

#include "mainwindow/mainwindow.h"
#include "users/user.h"

// Ends an in-process run as the operator does it: the administrator logs in (only he and
// those with the right may close the program) and closes the main window.
inline void closeAsTheAdministrator()
{
    AdminUser::instance()->login(User::defaultPassword());
    getMainWindow()->close();
}
