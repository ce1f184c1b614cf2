#include "reports/reportsaverbase.h"

#include "base/clock.h"
#include "users/user.h"

QDateTime ReportSaverBase::createdTime() const
{
    return makingSet ? madeAt : clockNow();
}

QString ReportSaverBase::userCaption() const
{
    return makingSet ? madeBy : User::currentUser()->getCaption();
}
