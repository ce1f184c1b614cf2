#include "events/eventparam.h"

int setEventSetup(DBParamByType<VeltoEvent> *param, const VeltoEvent &setup)
{
    if (!param)
        return 0;
    if (param->value == setup)
        return 1;
    if (param->validator && !param->validator(setup))
        return 0;
    // The assignment copies the setup and the run-time state: the state given is the
    // parameter's own, so only the setup changes (and an event switched to type none lets
    // its raise go, as any assignment does).
    VeltoEvent merged;
    merged = param->value;
    merged.fromSetupString(setup.toSetupString());
    param->value = merged;
    param->onChanged();
    return 2;
}
