/*
 * Edits the program thresholds, the alarm delay and the minimum and maximum events of the selected
 * channels and of their connected virtual channels. Event edits go from the editors' signals
 * through the slots to changeOwnEvents() or changeVirtualEvents(), which apply them and redraw,
 * while box values wait for check() and save(). Two guards protect unfinished input from
 * refresh(): the edit mode of a channel covers the event editors, and the touched mark covers a
 * single box. Both must be cleared once the input is saved, or later refreshes would keep showing
 * old values.
 */
#include "dialogs/prograngedialog.h"

#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/forms/eventdialog.h"
#include "events/veltoevent.h"
#include "model/gappsettings.h"
#include "polling/idevice.h"
#include "ui_prograngedialog.h"

#include <QSignalBlocker>

// These texts are also lookup keys: an editor receives one in setEvent(), and the slots find the
// event by comparing the name they get with the same constants. Keep each pair distinct.
const QString ProgRangeDialog::minEventName = QStringLiteral("Событие МИНимального порога");
const QString ProgRangeDialog::maxEventName = QStringLiteral("Событие МАКСимального порога");
const QString ProgRangeDialog::minEventVirtualName
    = QStringLiteral("Точка инея/росы Событие МИНимального порога");
const QString ProgRangeDialog::maxEventVirtualName
    = QStringLiteral("Точка инея/росы Событие МАКСимального порога");

namespace {
DBParamByType<VeltoEvent> *eventByName(IChannel *channel, const QString &name, const QString &min,
                                       const QString &max)
{
    if (name == min)
        return &channel->progMinEvent;
    if (name == max)
        return &channel->progMaxEvent;
    return nullptr;
}

// Whether every channel holds the same value of the field as the first.
template<typename Read> bool allEqual(const QList<IChannel *> &channels, Read read)
{
    // An empty list gives true without reaching first(), because the body never runs.
    for (IChannel *c : channels) {
        if (read(c) != read(channels.first()))
            return false;
    }
    return true;
}

int minWarning(IChannel *c)
{
    return c->getRangeSetup()->getMinWarning();
}

int maxWarning(IChannel *c)
{
    return c->getRangeSetup()->getMaxWarning();
}

// The editor that sent the edit: its type list tells what an index stands for.
const EventDialog *editorOf(QObject *sender, const EventDialog *fallback)
{
    // sender() is null when a slot is called directly and not through a signal; the fallback then
    // supplies the type list.
    auto *editor = qobject_cast<const EventDialog *>(sender);
    return editor ? editor : fallback;
}
} // namespace

ProgRangeDialog::ProgRangeDialog(QWidget *parent) : ChannelPage(parent), ui(new Ui::ProgRangeDialog)
{
    ui->setupUi(this);
    for (QDoubleSpinBox *box : {ui->staticWarningFrom, ui->staticWarningTo,
                                ui->staticWarningFromVirtual, ui->staticWarningToVirtual}) {
        box->setMinimumWidth(100);
        trackEdits(box);
    }
    trackEdits(ui->delayProgAlarmValue);
    ui->dewPointline->setMinimumHeight(8);
    watch({ui->staticWarningFrom, ui->staticWarningTo, ui->staticWarningFromVirtual,
           ui->staticWarningToVirtual, ui->delayProgAlarmValue});
    connectEditor(ui->progMinEvent, false);
    connectEditor(ui->progMaxEvent, false);
    connectEditor(ui->progMinEventVirtual, true);
    connectEditor(ui->progMaxEventVirtual, true);
    // The dew-point part stays hidden until channelChangedVirtual() has looked for virtual
    // channels.
    setDewSectionVisible(false, false);
}

ProgRangeDialog::~ProgRangeDialog()
{
    delete ui;
}

// Own and virtual editors emit the same signals, so the flag chooses which family of slots
// receives them. Wiring a virtual editor with false would send its names to the lookup for own
// events, which does not know them.
void ProgRangeDialog::connectEditor(const EventDialog *editor, bool isVirtual)
{
    connect(editor, &EventDialog::signalCmbTypeActivated, this,
            isVirtual ? &ProgRangeDialog::CmbTypeActivatedVirtual
                      : &ProgRangeDialog::CmbTypeActivated);
    connect(editor, &EventDialog::signalChkAutoAckActivated, this,
            isVirtual ? &ProgRangeDialog::ChkAutoAckActivatedVirtual
                      : &ProgRangeDialog::ChkAutoAckActivated);
    connect(editor, &EventDialog::signalChkDeactivatedEnable, this,
            isVirtual ? &ProgRangeDialog::ChkDeactivatedEnableVirtual
                      : &ProgRangeDialog::ChkDeactivatedEnable);
    connect(editor, &EventDialog::signalMessageEdit, this,
            isVirtual ? &ProgRangeDialog::MessageEditVirtual : &ProgRangeDialog::MessageEdit);
    connect(editor, &EventDialog::signalDeactivateMessageEdit, this,
            isVirtual ? &ProgRangeDialog::DeactivateMessageEditVirtual
                      : &ProgRangeDialog::DeactivateMessageEdit);
    // Both kinds share this slot, so typing in any editor puts the selected channels and their
    // virtual channels into edit mode together.
    connect(editor, &EventDialog::signalEventLogIsEditProgress, this,
            &ProgRangeDialog::ChannelsInEditMode);
}

bool ProgRangeDialog::dewPointOn()
{
    return GAppSettings::current()->getDewPointIsEnable() != 0;
}

QList<IChannel *> ProgRangeDialog::virtualChannels(const QList<IChannel *> &channels)
{
    QList<IChannel *> found;
    if (!dewPointOn())
        return found;
    // Channels without a connected virtual one are left out, so positions do not match the input:
    // three channels of which only the last has one give a list of one.
    for (IChannel *c : channels) {
        if (IChannel *v = IDevice::getConnectedVirtualChannel(c))
            found.append(v);
    }
    return found;
}

void ProgRangeDialog::setChannel(IChannel *channel)
{
    // Texts typed for the previous channel never reach this one.
    if (channel) {
        for (EventDialog *editor :
             {ui->progMinEvent, ui->progMaxEvent, ui->progMinEventVirtual, ui->progMaxEventVirtual})
            editor->endEditDialog();
    }
    // The edit flag of the dew-point channels belongs to the channel the page was bound to:
    // left set, it would keep their boxes on the values of the channel shown before.
    for (const QPointer<IChannel> &v : qAsConst(editedVirtuals)) {
        if (v)
            v->setEditMode(false);
    }
    editedVirtuals.clear();
    // The incoming channel's virtual channel may carry the flag without being in the list above.
    // Left set, channelChangedVirtual() would skip it when filling the section.
    if (channel) {
        if (IChannel *v = IDevice::getConnectedVirtualChannel(channel))
            v->setEditMode(false);
    }
    ChannelPage::setChannel(channel);
}

void ProgRangeDialog::setEditable(bool editable)
{
    for (QWidget *box : std::initializer_list<QWidget *> {
             ui->staticWarningFrom, ui->staticWarningTo, ui->staticWarningFromVirtual,
             ui->staticWarningToVirtual, ui->delayProgAlarmValue})
        box->setEnabled(editable);
    for (EventDialog *editor :
         {ui->progMinEvent, ui->progMaxEvent, ui->progMinEventVirtual, ui->progMaxEventVirtual})
        editor->setEditable(editable);
}

// Three combinations are used: both hidden with the dew point off, the line alone when it is on
// but no selected channel has a virtual one, and both shown otherwise.
void ProgRangeDialog::setDewSectionVisible(bool editors, bool line)
{
    ui->dewPointline->setVisible(line);
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->progMinEventVirtual, ui->progMaxEventVirtual, ui->staticWarningFromVirtual,
             ui->staticWarningToVirtual, ui->lblVirtFromVirtual, ui->lblVirtToVirtual})
        widget->setVisible(editors);
}

void ProgRangeDialog::refresh()
{
    IChannel *bound = channel();
    const QList<IChannel *> channels = selectedChannels();
    if (!bound || channels.isEmpty())
        return;
    // Setting a range or a value makes a spin box emit its change signals; blocked, filling the
    // boxes is not announced like typing.
    const QSignalBlocker fromBlocker(ui->staticWarningFrom);
    const QSignalBlocker toBlocker(ui->staticWarningTo);
    const QSignalBlocker delayBlocker(ui->delayProgAlarmValue);
    // The range goes in before the value, because a spin box clips a value to the range it has at
    // that moment.
    setProgramThresholdRange(ui->staticWarningFrom, bound);
    setProgramThresholdRange(ui->staticWarningTo, bound);
    // Edit mode holds back only the event editors. The boxes below are judged one by one, so an
    // untouched box still follows the channel while another is being edited.
    if (!bound->isEditMode()) {
        ui->progMinEvent->setEvent(bound->progMinEvent.value, minEventName);
        ui->progMaxEvent->setEvent(bound->progMaxEvent.value, maxEventName);
    }
    // A box the user changed keeps what was typed until the save or the next binding; a box
    // whose value differs among the channels is highlighted and shows the bound channel's.
    if (!isTouched(ui->staticWarningFrom))
        ui->staticWarningFrom->setValue(shownThreshold(minWarning(bound)));
    if (!isTouched(ui->staticWarningTo))
        ui->staticWarningTo->setValue(shownThreshold(maxWarning(bound)));
    if (!isTouched(ui->delayProgAlarmValue))
        ui->delayProgAlarmValue->setValue(bound->getSWoutAlarmDelay());
    setHighlighted(ui->staticWarningFrom, !allEqual(channels, minWarning));
    setHighlighted(ui->staticWarningTo, !allEqual(channels, maxWarning));
    setHighlighted(ui->delayProgAlarmValue,
                   !allEqual(channels, [](IChannel *c) { return c->getSWoutAlarmDelay(); }));
    QList<const VeltoEvent *> minEvents, maxEvents;
    for (IChannel *c : channels) {
        minEvents.append(&c->progMinEvent.value);
        maxEvents.append(&c->progMaxEvent.value);
    }
    highlightEventParts(ui->progMinEvent, minEvents);
    highlightEventParts(ui->progMaxEvent, maxEvents);
    // The dew-point section is filled last and has its own conditions; changeVirtualEvents() calls
    // it alone.
    channelChangedVirtual();
}

void ProgRangeDialog::channelChangedVirtual()
{
    if (!channel())
        return;
    if (!dewPointOn()) {
        setDewSectionVisible(false, false);
        return;
    }
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty())
        return;
    const QList<IChannel *> virtuals = virtualChannels(channels);
    if (virtuals.isEmpty()) {
        setDewSectionVisible(false, true);
        return;
    }
    const QSignalBlocker fromBlocker(ui->staticWarningFromVirtual);
    const QSignalBlocker toBlocker(ui->staticWarningToVirtual);
    // Fills the section from the first virtual channel that is not in edit mode, then stops. If
    // all of them are in edit mode, the editors and boxes keep what they show, while the
    // highlighting below is still worked out over the whole list.
    for (IChannel *v : virtuals) {
        if (v->isEditMode())
            continue;
        ui->progMinEventVirtual->setEvent(v->progMinEvent.value, minEventVirtualName);
        ui->progMaxEventVirtual->setEvent(v->progMaxEvent.value, maxEventVirtualName);
        setProgramThresholdRange(ui->staticWarningFromVirtual, v);
        setProgramThresholdRange(ui->staticWarningToVirtual, v);
        if (!isTouched(ui->staticWarningFromVirtual))
            ui->staticWarningFromVirtual->setValue(shownThreshold(minWarning(v)));
        if (!isTouched(ui->staticWarningToVirtual))
            ui->staticWarningToVirtual->setValue(shownThreshold(maxWarning(v)));
        break;
    }
    setDewSectionVisible(true, true);
    setHighlighted(ui->staticWarningFromVirtual, !allEqual(virtuals, minWarning));
    setHighlighted(ui->staticWarningToVirtual, !allEqual(virtuals, maxWarning));
    QList<const VeltoEvent *> minEvents, maxEvents;
    for (IChannel *v : virtuals) {
        minEvents.append(&v->progMinEvent.value);
        maxEvents.append(&v->progMaxEvent.value);
    }
    highlightEventParts(ui->progMinEventVirtual, minEvents);
    highlightEventParts(ui->progMaxEventVirtual, maxEvents);
}

bool ProgRangeDialog::check()
{
    const QList<IChannel *> channels = selectedChannels();
    // What each channel will hold: the edited threshold, or its own where the box was not
    // edited.
    const auto refused
        = [this](const QList<IChannel *> &targets, QDoubleSpinBox *from, QDoubleSpinBox *to) {
              for (IChannel *c : targets) {
                  // Each channel is judged on the mix it would end up with. With stored limits
                  // 10..50 and 10..30 and only the lower box edited to 40, the first channel
                  // passes (40 <= 50) and the second refuses (40 > 30). Equal limits are accepted.
                  const int min = isTouched(from) ? storedThreshold(from->value()) : minWarning(c);
                  const int max = isTouched(to) ? storedThreshold(to->value()) : maxWarning(c);
                  if (min > max)
                      return true;
              }
              return false;
          };
    // The own pair is tested first and a refusal returns at once, so one message appears even when
    // the dew-point pair is wrong too. An empty selection refuses nothing.
    if (refused(channels, ui->staticWarningFrom, ui->staticWarningTo)) {
        refuse(ui->staticWarningFrom,
               QStringLiteral("Минимальный программный порог больше максимального"));
        return false;
    }
    if (dewPointOn()
        && refused(virtualChannels(channels), ui->staticWarningFromVirtual,
                   ui->staticWarningToVirtual)) {
        refuse(ui->staticWarningFromVirtual,
               QStringLiteral("Точка инея/росы - Минимальный программный порог больше "
                              "максимального"));
        return false;
    }
    return true;
}

void ProgRangeDialog::save()
{
    // Done before the early return, so the editors leave their editing state even when nothing is
    // selected or the user may not edit.
    for (EventDialog *editor :
         {ui->progMinEvent, ui->progMaxEvent, ui->progMinEventVirtual, ui->progMaxEventVirtual})
        editor->endEditDialog();
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    // Writes one channel, own or virtual, from the pair of boxes given. The delay box is shared,
    // so an edited delay reaches the virtual channels as well. Thresholds are compared in stored
    // units and set only where they differ.
    const auto write = [this](IChannel *c, QDoubleSpinBox *from, QDoubleSpinBox *to) {
        bool moved = false;
        if (isTouched(from) && minWarning(c) != storedThreshold(from->value())) {
            c->getRangeSetup()->setMinWarning(storedThreshold(from->value()));
            moved = true;
        }
        if (isTouched(to) && maxWarning(c) != storedThreshold(to->value())) {
            c->getRangeSetup()->setMaxWarning(storedThreshold(to->value()));
            moved = true;
        }
        if (isTouched(ui->delayProgAlarmValue))
            c->setSWoutAlarmDelay(ui->delayProgAlarmValue->value());
        // Called once after both limits are in place. Moving 10..20 to 30..40 passes through
        // 30..20, a state that must not be checked.
        if (moved)
            c->checkValue();
        // Leaving edit mode lets refresh() fill the event editors from the channel again.
        c->setEditMode(false);
    };
    for (IChannel *c : channels)
        write(c, ui->staticWarningFrom, ui->staticWarningTo);
    for (IChannel *v : virtualChannels(channels))
        write(v, ui->staticWarningFromVirtual, ui->staticWarningToVirtual);
    // Must follow both loops: every write() asks isTouched(), so clearing the marks earlier would
    // leave the remaining channels unwritten.
    forgetTouched();
}

void ProgRangeDialog::editStarted()
{
    postponeSetupRead();
    // An edit in a box sets the same channel flags as an edit in an event editor.
    ChannelsInEditMode();
}

void ProgRangeDialog::ChannelsInEditMode()
{
    const QList<IChannel *> channels = selectedChannels();
    for (IChannel *c : channels)
        c->setEditMode(true);
    for (IChannel *v : virtualChannels(channels)) {
        v->setEditMode(true);
        // The slot can run many times during one edit, hence the test for duplicates. The list is
        // kept because the selection or the dew-point setting may have changed by the time
        // setChannel() clears the flags, and virtualChannels() would then no longer find the same
        // channels.
        if (!editedVirtuals.contains(v))
            editedVirtuals.append(v);
    }
}

// Applies one change to the event of that name in each selected channel. A hidden page skips the
// redraw.
void ProgRangeDialog::changeOwnEvents(const QString &name, const EventChange &change)
{
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    changeEvents(
        channels, [&name](IChannel *c) { return eventByName(c, name, minEventName, maxEventName); },
        change);
    if (isVisible())
        refresh();
}

// Counterpart for the connected virtual channels, found anew on each call. With the dew point off
// that list is empty. Only the dew-point section is redrawn, as the own events did not change.
void ProgRangeDialog::changeVirtualEvents(const QString &name, const EventChange &change)
{
    if (!canEditDevices())
        return;
    changeEvents(
        virtualChannels(selectedChannels()),
        [&name](IChannel *v) {
            return eventByName(v, name, minEventVirtualName, maxEventVirtualName);
        },
        change);
    channelChangedVirtual();
}

void ProgRangeDialog::CmbTypeActivated(const QString &name, int index)
{
    // The editor is looked up here, while the signal is being delivered, because sender() means
    // nothing afterwards.
    changeOwnEvents(name, typeChange(editorOf(sender(), ui->progMinEvent), index));
}

void ProgRangeDialog::CmbTypeActivatedVirtual(const QString &name, int index)
{
    // Same as for the own events, but the fallback is a virtual editor, so an index is read
    // against the list of its own section.
    changeVirtualEvents(name, typeChange(editorOf(sender(), ui->progMinEventVirtual), index));
}

void ProgRangeDialog::ChkAutoAckActivated(const QString &name, bool checked)
{
    // A flag carries its full meaning, so unlike a type index it needs no editor to interpret it.
    changeOwnEvents(name, autoAckChange(checked));
}

void ProgRangeDialog::ChkAutoAckActivatedVirtual(const QString &name, bool checked)
{
    changeVirtualEvents(name, autoAckChange(checked));
}

void ProgRangeDialog::MessageEdit(const QString &name, const QString &text)
{
    changeOwnEvents(name, messageChange(text));
}

void ProgRangeDialog::MessageEditVirtual(const QString &name, const QString &text)
{
    // Reaches the virtual channels only; the messages of the selected channels themselves stay as
    // they are.
    changeVirtualEvents(name, messageChange(text));
}

void ProgRangeDialog::ChkDeactivatedEnable(const QString &name, bool checked)
{
    changeOwnEvents(name, deactivateChange(checked));
}

void ProgRangeDialog::ChkDeactivatedEnableVirtual(const QString &name, bool checked)
{
    changeVirtualEvents(name, deactivateChange(checked));
}

void ProgRangeDialog::DeactivateMessageEdit(const QString &name, const QString &text)
{
    // The text is passed on without looking at the enabling check box, whose state arrives through
    // ChkDeactivatedEnable().
    changeOwnEvents(name, deactivateMessageChange(text));
}

void ProgRangeDialog::DeactivateMessageEditVirtual(const QString &name, const QString &text)
{
    changeVirtualEvents(name, deactivateMessageChange(text));
}
