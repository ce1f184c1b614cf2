/*
 * Edits the lost-connection time, the two saving periods and the lost event for all selected
 * channels. The three boxes wait for save(), which writes only those the user touched, after
 * check() has compared the periods. Event edits go from the editor's signals through the slots
 * into changeLostEvents() at once. Edit mode on the channels ties both paths together: while any
 * selected channel has it, refresh() leaves the event editor's content alone, and save() clears
 * it.
 */
#include "dialogs/channelvalueslogdialog.h"

#include "channels/ichannel.h"
#include "events/forms/eventdialog.h"
#include "events/veltoevent.h"
#include "ui_channelvalueslogdialog.h"

#include <QSignalBlocker>

namespace {
// Only a label for the editor. With a single event on this page the slots ignore the name they
// receive.
const QString lostEventName = QStringLiteral("Событие потери связи");
} // namespace

ChannelValuesLogDialog::ChannelValuesLogDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::ChannelValuesLogDialog)
{
    ui->setupUi(this);
    watch({ui->lostTimeEdit, ui->minSavePeriodEdit, ui->maxSavePeriodEdit});
    trackEdits(ui->lostTimeEdit);
    trackEdits(ui->minSavePeriodEdit);
    trackEdits(ui->maxSavePeriodEdit);
    EventDialog *editor = ui->lostEvent;
    connect(editor, &EventDialog::signalCmbTypeActivated, this,
            &ChannelValuesLogDialog::CmbTypeActivated);
    connect(editor, &EventDialog::signalChkAutoAckActivated, this,
            &ChannelValuesLogDialog::ChkAutoAckActivated);
    connect(editor, &EventDialog::signalChkDeactivatedEnable, this,
            &ChannelValuesLogDialog::ChkDeactivatedEnable);
    connect(editor, &EventDialog::signalMessageEdit, this, &ChannelValuesLogDialog::MessageEdit);
    connect(editor, &EventDialog::signalDeactivateMessageEdit, this,
            &ChannelValuesLogDialog::DeactivateMessageEdit);
    connect(editor, &EventDialog::signalEventLogIsEditProgress, this,
            &ChannelValuesLogDialog::editFrmEventIsProgress);
}

ChannelValuesLogDialog::~ChannelValuesLogDialog()
{
    delete ui;
}

// Editing is ended before the base class rebinds, while the old selection still applies. It is
// skipped for null, which ChannelWindow::channelDeleted() passes when the old channel is going
// away.
void ChannelValuesLogDialog::setChannel(IChannel *channel)
{
    // Texts typed for the previous channel never reach this one.
    if (channel)
        ui->lostEvent->endEditDialog();
    ChannelPage::setChannel(channel);
}

void ChannelValuesLogDialog::setEditable(bool editable)
{
    ui->lostTimeEdit->setEnabled(editable);
    ui->minSavePeriodEdit->setEnabled(editable);
    ui->maxSavePeriodEdit->setEnabled(editable);
    ui->lostEvent->setEditable(editable);
}

void ChannelValuesLogDialog::refresh()
{
    IChannel *bound = channel();
    if (!bound)
        return;
    const QList<IChannel *> channels = selectedChannels();
    // The blockers are named so that they last until the function returns; setting the boxes then
    // sends out no change signals.
    const QSignalBlocker lostBlocker(ui->lostTimeEdit);
    const QSignalBlocker minBlocker(ui->minSavePeriodEdit);
    const QSignalBlocker maxBlocker(ui->maxSavePeriodEdit);
    if (channels.isEmpty()) {
        // Values for display only: save() returns early on an empty selection, so they reach no
        // channel.
        ui->lostTimeEdit->setValue(60);
        ui->minSavePeriodEdit->setValue(60);
        ui->maxSavePeriodEdit->setValue(300);
        return;
    }
    IChannel *first = channels.first();
    // Each flag falls to false at the first channel that differs from the first one. A single
    // channel is compared with itself and is not highlighted.
    bool sameLost = true, sameMin = true, sameMax = true;
    bool anyEdited = false;
    QList<const VeltoEvent *> events;
    for (IChannel *c : channels) {
        sameLost = sameLost && c->getLostTime() == first->getLostTime();
        sameMin = sameMin && c->getMinSavePeriod() == first->getMinSavePeriod();
        sameMax = sameMax && c->getMaxSavePeriod() == first->getMaxSavePeriod();
        events.append(&c->lostEvent.value);
        anyEdited = anyEdited || c->isEditMode();
    }
    // A box the user changed keeps what was typed until the save or the next binding.
    if (!isTouched(ui->lostTimeEdit))
        ui->lostTimeEdit->setValue(first->getLostTime());
    // Filled from the first channel even when the others differ; the highlight tells the user so.
    // An untouched box is not written, so the first channel's period does not spread to the rest.
    if (!isTouched(ui->minSavePeriodEdit))
        ui->minSavePeriodEdit->setValue(first->getMinSavePeriod());
    if (!isTouched(ui->maxSavePeriodEdit))
        ui->maxSavePeriodEdit->setValue(first->getMaxSavePeriod());
    setHighlighted(ui->lostTimeEdit, !sameLost);
    setHighlighted(ui->minSavePeriodEdit, !sameMin);
    setHighlighted(ui->maxSavePeriodEdit, !sameMax);

    EventDialog *editor = ui->lostEvent;
    highlightEventParts(editor, events);
    // The editor shows the bound channel's event, while the boxes above show the first selected
    // channel's values. It is left alone during editing so that a text being typed is not
    // replaced.
    if (!anyEdited)
        editor->setEvent(bound->lostEvent.value, lostEventName);
}

bool ChannelValuesLogDialog::check()
{
    if (!isTouched(ui->minSavePeriodEdit) && !isTouched(ui->maxSavePeriodEdit))
        return true;
    // What each channel will hold: the edited period, or its own where the box was not edited.
    for (IChannel *c : selectedChannels()) {
        // Example: the longest period is edited to 120 for channels whose shortest are 60 and 300.
        // The first passes, the second gives 120 < 300 and refuses the save for all. Equal periods
        // pass.
        const int min = isTouched(ui->minSavePeriodEdit) ? ui->minSavePeriodEdit->value()
                                                         : c->getMinSavePeriod();
        const int max = isTouched(ui->maxSavePeriodEdit) ? ui->maxSavePeriodEdit->value()
                                                         : c->getMaxSavePeriod();
        if (max < min) {
            refuse(ui->maxSavePeriodEdit,
                   QStringLiteral("Максимальный период сохранения меньше минимального"));
            return false;
        }
    }
    return true;
}

void ChannelValuesLogDialog::save()
{
    // Ended first, so that an event text reported now is handled before edit mode is cleared
    // below.
    ui->lostEvent->endEditDialog();
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    for (IChannel *c : channels) {
        // The touched test is the same for every channel, so an edited value goes to the whole
        // selection and an unedited one leaves each channel its own.
        if (isTouched(ui->maxSavePeriodEdit))
            c->setMaxSavePeriod(ui->maxSavePeriodEdit->value());
        if (isTouched(ui->minSavePeriodEdit))
            c->setMinSavePeriod(ui->minSavePeriodEdit->value());
        if (isTouched(ui->lostTimeEdit))
            c->setLostTime(ui->lostTimeEdit->value());
        // Has to precede refresh(), which would otherwise not reload the event.
        c->setEditMode(false);
    }
    // Dropped after all channels are written, because the loop depends on the marks.
    forgetTouched();
    if (isVisible())
        refresh();
}

void ChannelValuesLogDialog::editStarted()
{
    if (!canEditDevices())
        return;
    postponeSetupRead();
    for (IChannel *c : selectedChannels())
        c->setEditMode(true);
}

void ChannelValuesLogDialog::editFrmEventIsProgress()
{
    // Protects a text still being typed: refresh() does not reload the event editor while a
    // selected channel is in edit mode.
    for (IChannel *c : selectedChannels())
        c->setEditMode(true);
}

void ChannelValuesLogDialog::changeLostEvents(const EventChange &change)
{
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    // Set before the change so that a refresh, including the one below, updates the highlights but
    // does not reload the editor. It lasts until save().
    for (IChannel *c : channels)
        c->setEditMode(true);
    changeEvents(
        channels, [](IChannel *c) -> DBParamByType<VeltoEvent> * { return &c->lostEvent; }, change);
    if (isVisible())
        refresh();
}

void ChannelValuesLogDialog::CmbTypeActivated(const QString &, int index)
{
    changeLostEvents(typeChange(ui->lostEvent, index));
}

void ChannelValuesLogDialog::ChkAutoAckActivated(const QString &, bool checked)
{
    changeLostEvents(autoAckChange(checked));
}

void ChannelValuesLogDialog::ChkDeactivatedEnable(const QString &, bool checked)
{
    changeLostEvents(deactivateChange(checked));
}

void ChannelValuesLogDialog::MessageEdit(const QString &, const QString &text)
{
    changeLostEvents(messageChange(text));
}

void ChannelValuesLogDialog::DeactivateMessageEdit(const QString &, const QString &text)
{
    changeLostEvents(deactivateMessageChange(text));
}
