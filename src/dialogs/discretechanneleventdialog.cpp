/*
 * Edits the setup of three events of one discrete channel in three embedded editors. A row number
 * from 0 to 2 ties an editor, its title and its stored event together, so editors(), eventNames()
 * and eventOf() must keep the same order. The first edit raises a flag that stops refresh() from
 * overwriting typed input, and the sending editor is remembered so that save() can pick it out.
 * Saving or binding another channel clears both through endEditing().
 */
#include "dialogs/discretechanneleventdialog.h"

#include "channels/discretechannel.h"
#include "events/forms/eventdialog.h"
#include "events/veltoevent.h"
#include "ui_discretechanneleventdialog.h"

DiscreteChannelEventDialog::DiscreteChannelEventDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::DiscreteChannelEventDialog)
{
    ui->setupUi(this);
    for (EventDialog *editor : editors())
        connect(editor, &EventDialog::signalEventLogIsEditProgress, this,
                &DiscreteChannelEventDialog::channelIsEdit, Qt::UniqueConnection);
}

DiscreteChannelEventDialog::~DiscreteChannelEventDialog()
{
    delete ui;
}

const QStringList &DiscreteChannelEventDialog::eventNames()
{
    static const QStringList names = {QStringLiteral("Событие активности датчика"),
                                      QStringLiteral("Событие пасивности датчика"),
                                      QStringLiteral("Событие фиксации датчика")};
    return names;
}

QList<EventDialog *> DiscreteChannelEventDialog::editors() const
{
    return {ui->activeEvent, ui->passiveEvent, ui->fixedEvent};
}

DiscreteChannel *DiscreteChannelEventDialog::discrete() const
{
    return qobject_cast<DiscreteChannel *>(channel());
}

DBParamByType<VeltoEvent> *DiscreteChannelEventDialog::eventOf(DiscreteChannel *channel, int row)
{
    // Null arrives here when a cast to DiscreteChannel fails, as it would in the lambda of save(),
    // so the answer is null too.
    if (!channel)
        return nullptr;
    switch (row) {
    case 0:
        return &channel->activeEvent;
    case 1:
        return &channel->passiveEvent;
    case 2:
        return &channel->fixEvent;
    default:
        return nullptr;
    }
}

void DiscreteChannelEventDialog::setChannel(IChannel *channel)
{
    // Only a discrete channel has these events; another kind binds nothing.
    ChannelPage::setChannel(qobject_cast<DiscreteChannel *>(channel));
}

void DiscreteChannelEventDialog::setEditable(bool editable)
{
    for (EventDialog *editor : editors())
        editor->setEditable(editable);
}

void DiscreteChannelEventDialog::endEditing()
{
    editing = false;
    edited.clear();
    for (EventDialog *editor : editors())
        editor->endEditDialog();
}

void DiscreteChannelEventDialog::refresh()
{
    DiscreteChannel *bound = discrete();
    if (!bound)
        return;
    // The pointer empties itself when its channel is destroyed, so a new channel at the same
    // address still counts as another one. The id catches an object that stays but is given a new
    // identity.
    if (bound != lastChannel.data() || bound->getId() != lastChannelId) {
        // What was typed for another channel never reaches this one.
        endEditing();
        lastChannel = bound;
        lastChannelId = bound->getId();
    }
    if (editing)
        return;
    const QList<EventDialog *> rows = editors();
    // The result of eventOf() is dereferenced unchecked: the channel is not null here and the
    // three editors give rows 0 to 2 only. A fourth editor needs its own case there.
    for (int row = 0; row < rows.size(); ++row)
        rows.at(row)->setEvent(eventOf(bound, row)->value, eventNames().at(row));
}

void DiscreteChannelEventDialog::channelIsEdit()
{
    if (!discrete())
        return;
    editing = true;
    if (auto *editor = qobject_cast<EventDialog *>(sender()))
        edited.insert(editor);
}

void DiscreteChannelEventDialog::save()
{
    DiscreteChannel *bound = discrete();
    if (bound && canEditDevices()) {
        const QList<EventDialog *> rows = editors();
        for (int row = 0; row < rows.size(); ++row) {
            if (!edited.contains(rows.at(row)))
                continue;
            const VeltoEvent shown = rows.at(row)->getEvent();
            changeEvents(
                {bound},
                [row](IChannel *c) { return eventOf(qobject_cast<DiscreteChannel *>(c), row); },
                [&shown](VeltoEvent &event) {
                    // Fields are copied one by one, so a setup field added to the event later is
                    // saved only once it is listed here.
                    event.setType(shown.getType());
                    event.setManualAck(shown.isManualAck());
                    event.setMessage(shown.getMessage());
                    event.setDeactivateEnabled(shown.isDeactivateEnabled());
                    event.setReturnMessage(shown.getReturnMessage());
                });
        }
    }
    // Runs without the right to edit as well, which drops the typed input. It must come before
    // refresh(), which returns early while the editing flag is set.
    endEditing();
    if (bound && isVisible())
        refresh();
}
