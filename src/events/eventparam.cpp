#include "events/eventparam.h"

#include <QJsonObject>

int setEventSetup(DBParamByType<VeltoEvent> *param, const VeltoEvent &setup)
{
    if (!param)
        return 0;
    if (param->value == setup)
        return 1;
    // Typed by the operator: a setup longer than the history keeps is refused, and said.
    if (param->storeInDb && param->refusesStoredText(setup.toSetupString(), true))
        return 0;
    if (param->validator && !param->validator(setup))
        return 0;
    if (param->refusedWithoutServer())
        return 0;
    // The setup is written into the event itself: an assignment through a fresh event would
    // judge its type without the program-wide default behind type "D" (none there), switch
    // the copy off and carry that state over the raise. Only an event switched to type none
    // lets its raise go, as any assignment does.
    VeltoEvent &event = param->value;
    event.setType(setup.getType());
    event.setMessage(setup.getMessage());
    event.setManualAck(setup.isManualAck());
    event.setReturnMessage(setup.getReturnMessage());
    event.setDeactivateEnabled(setup.isDeactivateEnabled());
    if (event.getEffectiveType() == VeltoEvent::TypeNone)
        event.setActive(false, QJsonObject());
    param->onChanged();
    return 2;
}
