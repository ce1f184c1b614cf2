#include "mainwindow/mainwindow.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "events/logprocessor.h"
#include "users/user.h"

#include <QDateTime>

void MainWindow::checkInactivity()
{
    const QPoint pointer = pointerPosition();
    const bool active = activitySeen || pointer != lastPointer;
    lastPointer = pointer;
    activitySeen = false;
    if (active) {
        idleChecks = 0;
        journalIdleTicks = 0;
        return;
    }
    // Whoever is logged in, a journal view left alone shrinks back to its visible size.
    if (journalIdleTicks > 150) {
        journalIdleTicks = 0;
        emit logProcessor.sigResetSizeLogToVisible();
    }
    ++journalIdleTicks;
    User *user = User::currentUser();
    AnonimousUser *guest = AnonimousUser::instance();
    if (user == guest || user->getAutoExitMinutes() == 0) {
        idleChecks = 0;
        return;
    }
    ++idleChecks;
    if (idleChecks > 15 * user->getAutoExitMinutes())
        logOutToTheGuest();
}

void MainWindow::logOutToTheGuest()
{
    const QString leaving = User::currentUser()->getCaption();
    qCDebug(logCategoryInfo()) << "Inactivity: the guest takes over from" << leaving;
    // Journaled as a change of user; the window follows through the change signal, and
    // stays as it is: maximised, in the tray or where the operator put it.
    User *previous = User::fallBackToGuest();
    // A client's user lives on the serving workstation too: it follows to the guest.
    if (const User::ClientLoginHandoff &handoff = User::clientLoginHandoff())
        handoff(QStringLiteral("Гость"), QString());
    if (previous)
        emit previous->changed();
    idleChecks = 0;
    currentUserChanged();
    updateUserText();
    // The operator coming back learns why he is the guest now.
    idleNotice = QStringLiteral("%1: бездействие, %2 вышел, вход как Гость")
                     .arg(clockNow().toString(QStringLiteral("hh:mm")), leaving);
    updateStatusLine();
}
