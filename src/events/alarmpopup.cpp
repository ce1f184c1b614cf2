/*
 * Keeps the pop-up provider and the signal object in function-local statics; alarmPopup returns
 * null until a provider is set.
 */
#include "events/alarmpopup.h"

namespace {
AlarmPopupProvider &provider()
{
    static AlarmPopupProvider p;
    return p;
}
} // namespace

void setAlarmPopupProvider(AlarmPopupProvider p)
{
    provider() = std::move(p);
}

IAlarmPopup *alarmPopup()
{
    return provider() ? provider()() : nullptr;
}

AlarmPopupSignals *AlarmPopupSignals::instance()
{
    static AlarmPopupSignals object;
    return &object;
}
