#pragma once

#include "events/veltoevent.h"
#include "model/dbparambytype.h"

// Writes the setup of an edited event (type, message, acknowledgement, return message) into
// an event parameter in place. An editor hands back a freshly made event; assigning it would
// copy that event's idle state over one that is raised at the moment and lose the alarm.
// Returns as DBParamByType::setValue: 1 unchanged, 0 refused (by the validator, or a setup
// longer than the history keeps, which is shown), 2 changed.
int setEventSetup(DBParamByType<VeltoEvent> *param, const VeltoEvent &setup);
