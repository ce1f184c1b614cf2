/*
 * Shows and edits the device-side thresholds, relay settings, alarm delay and two threshold events
 * of all selected channels at once. refresh() loads an editable box or combo only while the
 * channels agree on it and it is not being edited, and highlights the ones that differ. User edits
 * mark fields as touched; check() and saveChannel() go by those marks, so the order is edit,
 * check(), save(). The event editors take another path: their signals pass through the slots at
 * the end into changeDeviceEvents(), which hands the change on for every selected channel without
 * waiting for save().
 */
#include "dialogs/channelrangedialog.h"

#include "channels/ichannel.h"
#include "channels/iveltorangesetup.h"
#include "events/forms/eventdialog.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "ui_channelrangedialog.h"
#include "users/session.h"

#include <QJsonObject>
#include <QSignalBlocker>

#include <memory>
#include <vector>

// changeDeviceEvents() recognises the event by this text and compares exactly its 27 characters,
// and 28 for the maximum below. A new wording needs new lengths there.
const QString ChannelRangeDialog::minEventName = QStringLiteral("Событие минимального порога");
const QString ChannelRangeDialog::maxEventName = QStringLiteral("Событие максимального порога");
const QString ChannelRangeDialog::lockedTitle
    = QStringLiteral("Заблокировано режимом: Активность реле");
const QString ChannelRangeDialog::lockedStyle
    = QStringLiteral("background-color: rgb(230,230,230);");

namespace {
// The device word holds -327.67..327.67; anything else is no threshold.
constexpr int deviceWordLimit = 32767;

// Whether every channel holds the same value of the field as the first.
template<typename Read> bool allEqual(const QList<IChannel *> &channels, Read read)
{
    // An empty list gives true without calling first(), which must not be called on an empty list.
    // A single channel is compared with itself and gives true.
    for (IChannel *c : channels) {
        if (read(c) != read(channels.first()))
            return false;
    }
    return true;
}

// These readers are plain functions so that they can be passed to allEqual() and also called on
// one channel. They return stored integers, not the values shown in the boxes.
int minRange(IChannel *c)
{
    return c->getRangeSetup()->getMinRange();
}
int maxRange(IChannel *c)
{
    return c->getRangeSetup()->getMaxRange();
}
int minRangeDevice(IChannel *c)
{
    return c->getRangeSetup()->getMinRangeDevice();
}
int maxRangeDevice(IChannel *c)
{
    return c->getRangeSetup()->getMaxRangeDevice();
}
bool fromDevice(IChannel *c)
{
    return c->getRangeSetup()->isFromDevice();
}
} // namespace

ChannelRangeDialog::ChannelRangeDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::ChannelRangeDialog)
{
    ui->setupUi(this);
    watch({ui->radioButtonAlarmWithPC, ui->radioButtonAlarmWithSensor, ui->staticRangeFrom,
           ui->staticRangeTo, ui->releActivityCombo, ui->releIndexComboBox,
           ui->chRangeOnHardwareAlarm, ui->delayAlarmValue});
    // Spin boxes are tracked by the base class, while the buttons, check box and combos below are
    // marked by hand from signals that only a user's action raises.
    trackEdits(ui->staticRangeFrom);
    trackEdits(ui->staticRangeTo);
    trackEdits(ui->delayAlarmValue);
    // The source is one field of two buttons: the sensor button stands for it.
    for (QRadioButton *button : {ui->radioButtonAlarmWithPC, ui->radioButtonAlarmWithSensor})
        connect(button, &QRadioButton::clicked, this,
                [this] { markTouched(ui->radioButtonAlarmWithSensor); });
    // QCheckBox::clicked is not emitted by setChecked(), so filling the page in refresh() does not
    // count as an edit.
    connect(ui->chRangeOnHardwareAlarm, &QCheckBox::clicked, this,
            [this] { markTouched(ui->chRangeOnHardwareAlarm); });
    // activated fires also when the user picks the entry already shown, so a touched combo need
    // not hold a new value. That is why saveChannel() compares it with the channel before counting
    // a change.
    connect(ui->releActivityCombo, QOverload<int>::of(&QComboBox::activated), this,
            [this] { markTouched(ui->releActivityCombo); });
    connect(ui->releIndexComboBox, QOverload<int>::of(&QComboBox::activated), this,
            [this] { markTouched(ui->releIndexComboBox); });
    // Both editors share the same slots. The event name carried by each signal tells the minimum
    // from the maximum.
    for (EventDialog *editor : {ui->deviceMinEvent, ui->deviceMaxEvent}) {
        connect(editor, &EventDialog::signalCmbTypeActivated, this,
                &ChannelRangeDialog::CmbTypeActivated);
        connect(editor, &EventDialog::signalChkAutoAckActivated, this,
                &ChannelRangeDialog::ChkAutoAckActivated);
        connect(editor, &EventDialog::signalChkDeactivatedEnable, this,
                &ChannelRangeDialog::ChkDeactivatedEnable);
        connect(editor, &EventDialog::signalMessageEdit, this, &ChannelRangeDialog::MessageEdit);
        connect(editor, &EventDialog::signalDeactivateMessageEdit, this,
                &ChannelRangeDialog::DeactivateMessageEdit);
        // Lets save() end the editing in both event editors with one signal, before it writes
        // anything.
        connect(this, &ChannelRangeDialog::editIsFinish, editor, &EventDialog::endEditDialog);
    }
}

ChannelRangeDialog::~ChannelRangeDialog()
{
    // Frees only the structure of pointers; the widgets are children of the page and go with it.
    delete ui;
}

void ChannelRangeDialog::setEditable(bool editable)
{
    // The list type is spelled out because the editors are of different classes and no common type
    // could be deduced.
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->radioButtonAlarmWithPC, ui->radioButtonAlarmWithSensor, ui->staticRangeFrom,
             ui->staticRangeTo, ui->releActivityCombo, ui->releIndexComboBox,
             ui->chRangeOnHardwareAlarm, ui->delayAlarmValue})
        editor->setEnabled(editable);
    ui->deviceMinEvent->setEditable(editable);
    ui->deviceMaxEvent->setEditable(editable);
    // The thresholds read from the device are for display only, so these two stay disabled
    // whatever the user's rights.
    ui->fromDevice->setEnabled(false);
    ui->toDevice->setEnabled(false);
}

void ChannelRangeDialog::showDeviceThreshold(QDoubleSpinBox *box, int stored)
{
    // Both limits are still valid: 32767 is shown as a threshold, while 32768 puts the box at its
    // minimum.
    if (stored < -deviceWordLimit || stored > deviceWordLimit)
        box->setValue(box->minimum());
    else
        box->setValue(shownThreshold(stored));
}

QString ChannelRangeDialog::relayModeFragment(int mode)
{
    static const QStringList fragments
        = {QStringLiteral("Режим реле - выкл., "), QStringLiteral("Режим реле - диапазон, "),
           QStringLiteral("Режим реле - нагрев, "), QStringLiteral("Режим реле - охл., ")};
    // The index is the relay mode: 2 gives the heating text and 3 the cooling text. An index
    // outside the list gives an empty string, so nothing is added to the journal text.
    return fragments.value(mode);
}

QString ChannelRangeDialog::relayNumberFragment(int number)
{
    static const QStringList fragments
        = {QStringLiteral("Реле откл., "), QStringLiteral("Реле N1, "), QStringLiteral("Реле N2, "),
           QStringLiteral("Реле N1+N2, ")};
    // Here too a number outside 0..3 yields an empty string instead of an out-of-range access.
    return fragments.value(number);
}

void ChannelRangeDialog::refresh()
{
    IChannel *bound = channel();
    if (!bound)
        return;
    const QList<IChannel *> channels = selectedChannels();
    // Everything after this block relies on channels.first(). With nothing selected only the lock
    // title and style are taken off the event editors; the other fields keep their content.
    if (channels.isEmpty()) {
        for (EventDialog *editor : {ui->deviceMinEvent, ui->deviceMaxEvent}) {
            editor->setTitle(editor->getEventName());
            editor->setStyleSheet(QString());
        }
        return;
    }
    // The blockers live until the function returns, so none of the values set below is reported as
    // a change by these widgets. The two event editors are not among them.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->radioButtonAlarmWithPC, ui->radioButtonAlarmWithSensor, ui->staticRangeFrom,
             ui->staticRangeTo, ui->fromDevice, ui->toDevice, ui->releActivityCombo,
             ui->releIndexComboBox, ui->chRangeOnHardwareAlarm, ui->delayAlarmValue})
        blockers.emplace_back(new QSignalBlocker(widget));

    IChannel *first = channels.first();
    bool editing = false, locked = false;
    QList<const VeltoEvent *> minEvents, maxEvents;
    for (IChannel *c : channels) {
        editing = editing || c->isEditMode();
        // One selected channel in mode 2 or 3 is enough to mark the events of the whole selection
        // as locked.
        locked = locked || c->getReleActivity() == 2 || c->getReleActivity() == 3;
        // The lists hold pointers into the channels themselves, not copies, so they are good only
        // while those channels live; they are used up within this call.
        minEvents.append(&c->deviceMinEvent.value);
        maxEvents.append(&c->deviceMaxEvent.value);
    }
    const bool sameSource = allEqual(channels, fromDevice);
    const bool sameMin = allEqual(channels, minRange);
    const bool sameMax = allEqual(channels, maxRange);
    const bool sameMinDevice = allEqual(channels, minRangeDevice);
    const bool sameMaxDevice = allEqual(channels, maxRangeDevice);
    const bool sameDelay = allEqual(channels, [](IChannel *c) { return c->getHWoutAlarmDelay(); });
    const bool sameSync = allEqual(channels, [](IChannel *c) { return c->getHWoutSyncToAlarm(); });
    const bool sameMode = allEqual(channels, [](IChannel *c) { return c->getReleActivity(); });
    const bool sameNumber = allEqual(channels, [](IChannel *c) { return c->getReleIndex(); });
    // With the program's thresholds in force, a device that holds others is pointed out.
    const bool minOffDevice = !fromDevice(first) && minRange(first) != minRangeDevice(first);
    // Example: with the program as the source, a program maximum of 2500 and a device maximum of
    // 2400 highlight the box even for a single channel. With the sensor as the source the
    // difference does not matter.
    const bool maxOffDevice = !fromDevice(first) && maxRange(first) != maxRangeDevice(first);

    // One channel in edit mode holds back every editable field, while a touched mark holds back
    // only its own. Highlights are outside this test and follow the channels even during editing.
    const auto fill = [this, editing](QWidget *field) {
        return !editing && !isTouched(field);
    };
    if (fill(ui->radioButtonAlarmWithSensor)) {
        if (sameSource) {
            ui->radioButtonAlarmWithSensor->setChecked(fromDevice(first));
            // Qt ignores unchecking the checked button of an exclusive pair, so when the source is
            // the program it is this call that clears the sensor button.
            ui->radioButtonAlarmWithPC->setChecked(!fromDevice(first));
        } else {
            // An exclusive pair keeps its checked button: both are shown unchecked.
            ui->radioButtonAlarmWithSensor->setAutoExclusive(false);
            // Exclusivity must be off for both buttons before either is unchecked, and back on
            // afterwards so that the user's next click again selects just one.
            ui->radioButtonAlarmWithPC->setAutoExclusive(false);
            ui->radioButtonAlarmWithSensor->setChecked(false);
            ui->radioButtonAlarmWithPC->setChecked(false);
            ui->radioButtonAlarmWithSensor->setAutoExclusive(true);
            ui->radioButtonAlarmWithPC->setAutoExclusive(true);
        }
    }
    setHighlighted(ui->radioButtonAlarmWithSensor, !sameSource);
    setHighlighted(ui->radioButtonAlarmWithPC, !sameSource);
    // When the channels differ, the box keeps its earlier value and is only highlighted. An
    // untouched box is not saved, so that value does not reach the channels.
    if (sameMin && fill(ui->staticRangeFrom))
        showDeviceThreshold(ui->staticRangeFrom, minRange(first));
    setHighlighted(ui->staticRangeFrom, !sameMin || minOffDevice);
    if (sameMax && fill(ui->staticRangeTo))
        showDeviceThreshold(ui->staticRangeTo, maxRange(first));
    setHighlighted(ui->staticRangeTo, !sameMax || maxOffDevice);
    // No fill() test here: the user cannot edit this box, so a fresh device value may replace the
    // old one at any time.
    if (sameMinDevice)
        showDeviceThreshold(ui->fromDevice, minRangeDevice(first));
    setHighlighted(ui->fromDevice, !sameMinDevice);
    if (sameMaxDevice)
        showDeviceThreshold(ui->toDevice, maxRangeDevice(first));
    setHighlighted(ui->toDevice, !sameMaxDevice);
    if (sameDelay && fill(ui->delayAlarmValue))
        ui->delayAlarmValue->setValue(first->getHWoutAlarmDelay());
    setHighlighted(ui->delayAlarmValue, !sameDelay);
    if (sameSync && fill(ui->chRangeOnHardwareAlarm))
        ui->chRangeOnHardwareAlarm->setChecked(first->getHWoutSyncToAlarm());
    setHighlighted(ui->chRangeOnHardwareAlarm, !sameSync);
    if (sameMode && fill(ui->releActivityCombo))
        ui->releActivityCombo->setCurrentIndex(first->getReleActivity());
    setHighlighted(ui->releActivityCombo, !sameMode);
    if (sameNumber && fill(ui->releIndexComboBox))
        ui->releIndexComboBox->setCurrentIndex(first->getReleIndex());
    setHighlighted(ui->releIndexComboBox, !sameNumber);

    // Replacing the events during editing could overwrite a text being typed. The editors show the
    // first channel's events, and the highlighting below marks the parts in which the others
    // differ.
    if (!editing) {
        ui->deviceMinEvent->setEvent(first->deviceMinEvent.value, minEventName);
        ui->deviceMaxEvent->setEvent(first->deviceMaxEvent.value, maxEventName);
    }
    highlightEventParts(ui->deviceMinEvent, minEvents);
    highlightEventParts(ui->deviceMaxEvent, maxEvents);
    // In the heating and cooling modes the channel does not raise these events.
    for (EventDialog *editor : {ui->deviceMinEvent, ui->deviceMaxEvent}) {
        // The lock changes title and background only; whether the editors accept input is still
        // decided by setEditable().
        editor->setTitle(locked ? lockedTitle : editor->getEventName());
        editor->setStyleSheet(locked ? lockedStyle : QString());
    }
}

bool ChannelRangeDialog::check()
{
    // With neither box touched the save leaves both thresholds alone, so a pair already stored
    // does not block saving other fields.
    if (!isTouched(ui->staticRangeFrom) && !isTouched(ui->staticRangeTo))
        return true;
    // What each channel will hold: the edited threshold, or its own where the box was not
    // edited.
    for (IChannel *c : selectedChannels()) {
        // Example: the minimum is edited to 2000 in stored units for channels whose maxima are
        // 3000 and 1500. The first passes, the second gives 2000 > 1500 and the whole save is
        // refused. Equal thresholds pass.
        const int min = isTouched(ui->staticRangeFrom)
            ? storedThreshold(ui->staticRangeFrom->value())
            : minRange(c);
        const int max = isTouched(ui->staticRangeTo) ? storedThreshold(ui->staticRangeTo->value())
                                                     : maxRange(c);
        if (min > max) {
            // The minimum box is the one refused, even if only the maximum was edited.
            refuse(ui->staticRangeFrom,
                   QStringLiteral("Минимальный аппаратный порог больше максимального"));
            return false;
        }
    }
    return true;
}

bool ChannelRangeDialog::saveChannel(IChannel *c)
{
    IVeltoRangeSetup *setup = c->getRangeSetup();
    QString text = QStringLiteral("Изменение настроек порогов ");
    bool changed = false;
    // Read even from an untouched box, where the value may not be this channel's. It may be used
    // only behind minEdited, and max only behind maxEdited.
    const int min = storedThreshold(ui->staticRangeFrom->value());
    const int max = storedThreshold(ui->staticRangeTo->value());
    // Touched alone is not enough: a box edited back to the channel's own value is neither written
    // nor journaled. The comparison is made per channel, so one save may change some channels and
    // leave others.
    const bool minEdited = isTouched(ui->staticRangeFrom) && min != setup->getMinRange();
    const bool maxEdited = isTouched(ui->staticRangeTo) && max != setup->getMaxRange();
    if (minEdited)
        text += QStringLiteral("min=%1, ")
                    .arg(QString::number(ui->staticRangeFrom->value(), 'g', 6));
    if (maxEdited)
        text += QStringLiteral("max=%1, ").arg(QString::number(ui->staticRangeTo->value(), 'g', 6));
    changed = minEdited || maxEdited;
    const bool sensor = ui->radioButtonAlarmWithSensor->isChecked();
    // With mixed sources both buttons may be unchecked, and sensor would then read false as if the
    // program had been chosen. Requiring one checked button keeps that state from being saved.
    const bool sourceEdited = isTouched(ui->radioButtonAlarmWithSensor)
        && (ui->radioButtonAlarmWithSensor->isChecked() || ui->radioButtonAlarmWithPC->isChecked())
        && sensor != setup->isFromDevice();
    if (sourceEdited) {
        text += sensor ? QStringLiteral("Пороги с датчика, ") : QStringLiteral("Пороги с ПК, ");
        changed = true;
    }
    const int mode = ui->releActivityCombo->currentIndex();
    const bool modeEdited = isTouched(ui->releActivityCombo) && mode != c->getReleActivity();
    if (modeEdited) {
        text += relayModeFragment(mode);
        changed = true;
    }
    const int number = ui->releIndexComboBox->currentIndex();
    const bool numberEdited = isTouched(ui->releIndexComboBox) && number != c->getReleIndex();
    if (numberEdited) {
        text += relayNumberFragment(number);
        changed = true;
    }
    // These two settings are written whenever touched, but add nothing to the text and do not set
    // changed, which stands for the journaled fields.
    if (isTouched(ui->delayAlarmValue))
        c->setHWoutAlarmDelay(ui->delayAlarmValue->value());
    if (isTouched(ui->chRangeOnHardwareAlarm))
        c->setHWoutSyncToAlarm(ui->chRangeOnHardwareAlarm->isChecked());
    if (changed) {
        // The edited flags were all worked out before the first setter runs, so writing one field
        // cannot alter the decision about another.
        if (minEdited)
            setup->setMinRange(min);
        if (maxEdited)
            setup->setMaxRange(max);
        if (sourceEdited)
            setup->setFlagFromDevice(sensor);
        if (modeEdited)
            c->setReleActivityByUser(mode);
        if (numberEdited)
            c->setReleIndexByUser(number);
        // The device writes them at its next request cycle: a gateway to the node, an
        // instrument into the sensor's setup.
        c->setRfSettingsNodeRelayModeChanged();
        // Raised together for any journaled change, whether it was a threshold, the source or the
        // relay.
        c->setRfSettingsNodeRangeChanged();
        setup->setRangeChanged();
        // Must follow the setters, so that the check works with the new thresholds and relay mode.
        c->checkValue();
        // Every fragment ends in a comma and a space. A minimum of 10 with mode 2 gives "Изменение
        // настроек порогов min=10, Режим реле - нагрев, ".
        logProcessor.addLog(c->getId(), text, QJsonObject(), Session::current(), QString());
    }
    // Cleared even when nothing changed; otherwise refresh() would go on treating the channel as
    // being edited and leave its fields unfilled.
    c->setEditMode(false);
    return changed;
}

void ChannelRangeDialog::save()
{
    // Comes first so that any text the event editors report on ending goes through the slots
    // before the fields are saved and the marks cleared.
    emit editIsFinish();
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    bool changed = false;
    // saveChannel() stands on the left of || on purpose: the other way round, the first changed
    // channel would make the rest be skipped.
    for (IChannel *c : channels)
        changed = saveChannel(c) || changed;
    // Only after the loop, since each saveChannel() call asks for the marks, and before refresh(),
    // which does not fill touched fields.
    forgetTouched();
    if (changed && isVisible())
        refresh();
}

void ChannelRangeDialog::editStarted()
{
    if (!canEditDevices())
        return;
    postponeSetupRead();
    // Edit mode makes refresh() stop filling the editable fields until saveChannel() clears it.
    for (IChannel *c : selectedChannels())
        c->setEditMode(true);
}

void ChannelRangeDialog::changeDeviceEvents(const QString &name, const EventChange &change)
{
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    // Only the leading 27 or 28 characters are compared, without regard to case, so a name with
    // something appended still matches. A name that matches neither changes no event.
    const bool isMin = name.left(27).compare(minEventName, Qt::CaseInsensitive) == 0;
    const bool isMax = !isMin && name.left(28).compare(maxEventName, Qt::CaseInsensitive) == 0;
    if (isMin || isMax) {
        // The lambda returns the address of the channel's own event parameter, so the change
        // applies to the channel and not to a copy.
        changeEvents(
            channels,
            [isMin](IChannel *c) -> DBParamByType<VeltoEvent> * {
                if (isMin)
                    return &c->deviceMinEvent;
                return &c->deviceMaxEvent;
            },
            change);
    }
    if (isVisible())
        refresh();
}

void ChannelRangeDialog::CmbTypeActivated(const QString &name, int index)
{
    // sender() is null when the slot is called directly and not through a signal; the minimum
    // editor then supplies the type.
    auto *editor = qobject_cast<const EventDialog *>(sender());
    changeDeviceEvents(name, typeChange(editor ? editor : ui->deviceMinEvent, index));
}

void ChannelRangeDialog::ChkAutoAckActivated(const QString &name, bool checked)
{
    changeDeviceEvents(name, autoAckChange(checked));
}

void ChannelRangeDialog::MessageEdit(const QString &name, const QString &text)
{
    changeDeviceEvents(name, messageChange(text));
}

void ChannelRangeDialog::ChkDeactivatedEnable(const QString &name, bool checked)
{
    changeDeviceEvents(name, deactivateChange(checked));
}

void ChannelRangeDialog::DeactivateMessageEdit(const QString &name, const QString &text)
{
    changeDeviceEvents(name, deactivateMessageChange(text));
}
