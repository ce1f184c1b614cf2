#pragma once

#include "informers/iinformerclient.h"
#include "informers/informerfilter.h"
#include "light/dayschedule.h"
#include "light/lightschedule.h"
#include "model/idbparamcontainer.h"
#include "users/user.h"

#include <QString>

// The name a person gives an object in its editor, for the kinds whose editors open on it:
// a user's name, the caption of a group, a recipient or a schedule. Other kinds keep theirs.
inline void giveCaption(IDBParamContainer *object, const QString &caption)
{
    if (auto *user = qobject_cast<User *>(object))
        user->setName(caption);
    else if (auto *group = qobject_cast<InformerFilter *>(object))
        group->setCaption(caption);
    else if (auto *client = qobject_cast<IInformerClient *>(object))
        client->setCaption(caption);
    else if (auto *schedule = qobject_cast<LightSchedule *>(object))
        schedule->setCaption(caption);
    else if (auto *day = qobject_cast<DaySchedule *>(object))
        day->setCaption(caption);
}
