/*
 * Numbers new messages from one program-wide counter and answers for their type and owner by
 * asking the event at the time of the call, with fixed answers when there is no event.
 */
#include "informers/informermessage.h"

#include "events/veltoevent.h"

namespace {
// Messages are made in the GUI thread only.
int &idCounter()
{
    static int counter = 0;
    return counter;
}
} // namespace

InformerMessage::InformerMessage(VeltoEvent *event, const QString &text)
    : id(++idCounter()), event(event), text(text)
{ }

int InformerMessage::lastId()
{
    return idCounter();
}

int InformerMessage::getType() const
{
    return event ? event->getEffectiveType() : 0;
}

IDBParamContainer *InformerMessage::getOwner() const
{
    return event ? event->getOwner() : nullptr;
}

QString InformerMessage::getNotifyTypeName() const
{
    if (!event)
        return QStringLiteral("Тест");
    // The state is read now, so the caption can change while a copy waits.
    if (event->getState() == VeltoEvent::StateActive)
        return VeltoEvent::getTypeName(event->getEffectiveType());
    return VeltoEvent::getTypeName(VeltoEvent::TypeInfo);
}
