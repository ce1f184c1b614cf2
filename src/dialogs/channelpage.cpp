/*
 * Holds what the channel pages share: binding to one channel, the record of touched fields, the
 * watch for the start of an edit, and the helpers for thresholds and events. A derived page
 * registers its editors with trackEdits() and watch(), fills them in refresh() and writes in
 * save(). Event edits are passed as small functions, made by the change builders at the end and
 * applied to each channel by changeEvents().
 */
#include "dialogs/channelpage.h"

#include "base/messageboxes.h"
#include "channels/channelselection.h"
#include "channels/ichannel.h"
#include "events/forms/eventdialog.h"
#include "events/veltoevent.h"
#include "model/dbparambytype.h"
#include "polling/idevice.h"
#include "polling/veltodevice.h"
#include "polling/veltorfdevice.h"
#include "users/user.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QSpinBox>

ChannelPage::ChannelPage(QWidget *parent) : QWidget(parent) { }

ChannelPage::~ChannelPage() = default;

void ChannelPage::setChannel(IChannel *channel)
{
    bound = channel;
    // The order matters: refresh() reads the bound channel and may skip touched fields, so the
    // binding and the clearing both come before it.
    forgetTouched();
    if (!channel)
        return;
    channel->setEditMode(false);
    refresh();
}

void ChannelPage::channelChanged()
{
    // The pointer is a QPointer and turns null when the channel is destroyed. A hidden page skips
    // the work.
    if (bound && isVisible())
        refresh();
}

QList<IChannel *> ChannelPage::selectedChannels()
{
    QList<IChannel *> channels = channelSelection()->channels();
    // Pages call methods on these channels without testing for null.
    channels.removeAll(nullptr);
    return channels;
}

bool ChannelPage::canEditDevices()
{
    return User::currentUser()->canEditDevices();
}

void ChannelPage::refuse(QWidget *field, const QString &text)
{
    messageBoxes()->information(nullptr, QStringLiteral("Проблемы настроек"), text);
    if (field)
        field->setFocus();
}

const QString &ChannelPage::highlightStyle()
{
    static const QString style = QStringLiteral("background-color: Yellow;");
    return style;
}

void ChannelPage::setHighlighted(QWidget *field, bool highlighted)
{
    // This replaces the field's whole own style sheet, so removing the highlight leaves it with
    // none.
    field->setStyleSheet(highlighted ? highlightStyle() : QString());
}

void ChannelPage::trackEdits(QAbstractSpinBox *box)
{
    // refresh() fills the boxes under signal blockers, so a change signal is the user's.
    if (auto *spin = qobject_cast<QSpinBox *>(box))
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                [this, box] { markTouched(box); });
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(box))
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, box] { markTouched(box); });
}

void ChannelPage::postponeSetupRead() const
{
    // Device id 0 is treated as no device, and getDevice() is not asked then.
    if (!bound || bound->getDeviceId() == 0)
        return;
    IDevice *device = bound->getDevice();
    if (auto *gateway = qobject_cast<VeltoRfDevice *>(device))
        gateway->beginSetupEdit();
    else if (auto *instrument = qobject_cast<VeltoDevice *>(device))
        instrument->beginSetupEdit();
}

void ChannelPage::watch(const QList<QWidget *> &editors)
{
    for (QWidget *editor : editors) {
        editor->installEventFilter(this);
        watched.append(editor);
    }
}

bool ChannelPage::eventFilter(QObject *object, QEvent *event)
{
    // A press or key counts as the start even if no value changes afterwards. The event is only
    // observed: the base filter lets it go on to the editor.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && bound
        && watched.contains(qobject_cast<QWidget *>(object)))
        editStarted();
    return QWidget::eventFilter(object, event);
}

void ChannelPage::changeEvents(const QList<IChannel *> &channels, const EventOf &eventOf,
                               const EventChange &change)
{
    for (IChannel *channel : channels) {
        DBParamByType<VeltoEvent> *param = channel ? eventOf(channel) : nullptr;
        if (!param)
            continue;
        // The candidate carries the setup only, so that it can be compared and validated;
        // the stored event is then changed in place and keeps its state.
        VeltoEvent candidate(param->value);
        // The change is applied twice, here to the candidate and below to the stored event, so it
        // must set a value and not add to or toggle one.
        change(candidate);
        if (candidate == param->value)
            continue;
        // A parameter without a validator accepts the candidate. An unchanged event has been
        // skipped already, so neither this nor the next test can refuse it.
        if (param->validator && !param->validator(candidate))
            continue;
        if (param->refusedWithoutServer())
            continue;
        change(param->value);
        param->onChanged();
    }
}

int ChannelPage::storedThreshold(double shown)
{
    // Rounding matters because decimals are inexact: 0.29 * 100 gives 28.999999999999996, which
    // truncation would store as 28 instead of 29.
    return qRound(shown * 100);
}

void ChannelPage::setProgramThresholdRange(QDoubleSpinBox *box, const IChannel *channel)
{
    // A null channel gets the wide range. Its ends are stored as -32767 and 32767, which fit 16
    // bits.
    const bool temperature = channel && channel->getKindKey() == QLatin1String("temperature");
    box->setRange(temperature ? -200 : -327.67, temperature ? 125 : 327.67);
}

void ChannelPage::highlightEventParts(EventDialog *editor, const QList<const VeltoEvent *> &events)
{
    bool type = true, ack = true, message = true, deactivate = true, deactivateMessage = true;
    // Null for an empty list, but then the loop does not run and all five highlights are cleared.
    // The events themselves must not be null.
    const VeltoEvent *first = events.value(0);
    for (const VeltoEvent *event : events) {
        type = type && event->getType() == first->getType();
        ack = ack && event->isManualAck() == first->isManualAck();
        message = message && event->getMessage() == first->getMessage();
        deactivate = deactivate && event->isDeactivateEnabled() == first->isDeactivateEnabled();
        deactivateMessage
            = deactivateMessage && event->getReturnMessage() == first->getReturnMessage();
    }
    const auto style = [](bool same) {
        return same ? QString() : highlightStyle();
    };
    editor->setTypeStyleSheet(style(type));
    editor->setAutoAckStyleSheet(style(ack));
    editor->setMessageAlarmStyleSheet(style(message));
    editor->setDeactivateEnabledStyleSheet(style(deactivate));
    editor->setDeactivateMessageStyleSheet(style(deactivateMessage));
}

ChannelPage::EventChange ChannelPage::typeChange(const EventDialog *editor, int index)
{
    // The type is worked out now, so the returned function does not depend on the editor and may
    // outlive it. A null editor counts as one without the default entry.
    const int type = EventDialog::typeFromIndex(index, editor && editor->hasDefaultEntry());
    return [type](VeltoEvent &event) {
        event.setType(type);
    };
}

ChannelPage::EventChange ChannelPage::autoAckChange(bool checked)
{
    return [checked](VeltoEvent &event) {
        // The box says automatic and the event stores manual, hence the inversion: checked stores
        // false.
        event.setManualAck(!checked);
    };
}

ChannelPage::EventChange ChannelPage::deactivateChange(bool checked)
{
    return [checked](VeltoEvent &event) {
        event.setDeactivateEnabled(checked);
    };
}

ChannelPage::EventChange ChannelPage::messageChange(const QString &text)
{
    // The text is captured by value, so the function stays valid after the caller's string is
    // gone.
    return [text](VeltoEvent &event) {
        event.setMessage(text);
    };
}

ChannelPage::EventChange ChannelPage::deactivateMessageChange(const QString &text)
{
    return [text](VeltoEvent &event) {
        event.setReturnMessage(text);
    };
}
