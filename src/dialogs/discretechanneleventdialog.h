#pragma once

#include "dialogs/channelpage.h"

#include <QPointer>
#include <QSet>

class DiscreteChannel;

namespace Ui {
class DiscreteChannelEventDialog;
}

// The three events of the bound discrete channel: input active, input passive, input fixed.
// Unlike the other channel pages it edits the bound channel only, not the selection. The
// editors keep what the user typed until the save or until another channel is bound; the
// save changes the setup of the stored events in place (a raised or waiting event keeps its
// state and owner) and writes only the events whose editor the user worked in.
class DiscreteChannelEventDialog : public ChannelPage
{
    Q_OBJECT
public:
    explicit DiscreteChannelEventDialog(QWidget *parent = nullptr);
    ~DiscreteChannelEventDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    // Fills the three editors, unless the user is editing them; a channel other than the one
    // last seen ends the editing first.
    void refresh() override;
    void save() override;

    // Whether the user works in one of the editors.
    bool isEditing() const { return editing; }

    // The names the editors show their events under, in row order.
    static const QStringList &eventNames();

public slots:
    // An editor reports the start of an edit.
    void channelIsEdit();

private:
    DiscreteChannel *discrete() const;
    QList<EventDialog *> editors() const;
    static DBParamByType<VeltoEvent> *eventOf(DiscreteChannel *channel, int row);
    void endEditing();

    Ui::DiscreteChannelEventDialog *ui;
    bool editing = false;
    // The editors the user worked in since the last save or binding of another channel.
    QSet<const EventDialog *> edited;
    // The channel last filled in: a change of channel (or of its id) ends the editing.
    QPointer<IChannel> lastChannel;
    int lastChannelId = -1;
};
