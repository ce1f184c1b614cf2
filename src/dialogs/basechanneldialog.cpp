/*
 * Shows and edits the settings of the bound channel, or of several selected channels at once.
 * refresh copies channel state into the widgets with their signals blocked and leaves alone the
 * editors the user has touched. The slots of the editors write a finished edit to the selected
 * channels, and save writes what is still touched, passes on unconfirmed node intervals and ends
 * the edit. A separate path serves the signal graph: a requested range is either read from the
 * history at once or asked of the server, and then the answer is matched against the remembered
 * request before it is drawn.
 */
#include "dialogs/basechanneldialog.h"

#include "base/clock.h"
#include "base/durationtext.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "base/switches.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "dialogs/rssigraphdialog.h"
#include "model/applicationhooks.h"
#include "model/gappsettings.h"
#include "polling/veltorfdevice.h"
#include "ui_basechanneldialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <climits>
#include <memory>
#include <vector>

namespace {
const QString noData = QStringLiteral("Нет данных");
const QString red = QStringLiteral("background-color: rgb(250,173,173);");
const QString yellow = QStringLiteral("background-color: rgb(252,252,194);");
const QString green = QStringLiteral("background-color: lightgreen;");
const QString orange = QStringLiteral("background-color: orange;");
const QString dateFormat = QStringLiteral("dd.MM.yyyy");

// A requested node value that the node has not confirmed yet.
bool pendingRequest(int requested, int reported)
{
    // INT_MIN stands for no request at all. A request of 60 against a reported 30 is pending; once
    // the node reports 60 it no longer is.
    return requested != INT_MIN && requested != reported;
}
} // namespace

BaseChannelDialog::BaseChannelDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::BaseChannelDialog)
{
    ui->setupUi(this);
    // Hidden until refreshWireless knows the kind of device behind the channel.
    for (QWidget *widget : wirelessWidgets())
        widget->hide();
    ui->lblLastData->hide();
    ui->edtRfPower->setEnabled(false);
    watch({ui->channelNameEdit, ui->chkInverseSerialNumber, ui->changeStateButton,
           ui->chkEndDateValidate, ui->edtDateEndValidate, ui->edtIntervalMeasure,
           ui->edtIntervalRf, ui->edtRfPower, ui->chkBatteryEvent, ui->edtMinBattValueEvent,
           ui->lblNodeSerial, ui->sensorIDLabel});
    trackEdits(ui->edtIntervalMeasure);
    trackEdits(ui->edtIntervalRf);
    trackEdits(ui->edtMinBattValueEvent);
    // textEdited comes from the user's typing only, not from setText, so filling in the name does
    // not mark it as touched.
    connect(ui->channelNameEdit, &QLineEdit::textEdited, this,
            [this] { markTouched(ui->channelNameEdit); });
    // dateChanged also fires on setDate. Only the signal blockers in refresh keep a date filled in
    // by the program from counting as an edit.
    connect(ui->edtDateEndValidate, &QDateEdit::dateChanged, this,
            [this] { markTouched(ui->edtDateEndValidate); });
    // Limits the wait for a server's answer to a graph request. Single shot: each request starts
    // it anew, and an answer in time stops it through forgetRssiRequest.
    rssiAnswerTimer.setSingleShot(true);
    rssiAnswerTimer.setInterval(rssiAnswerTimeoutMs);
    connect(&rssiAnswerTimer, &QTimer::timeout, this, &BaseChannelDialog::forgetRssiRequest);
}

BaseChannelDialog::~BaseChannelDialog()
{
    delete ui;
}

const QString &BaseChannelDialog::specialCharsNote()
{
    static const QString note
        = QStringLiteral("Обнаруженные спецсимволы заменены на подчеркивание.");
    return note;
}

// The one list of widgets that make sense for wireless nodes only. setWirelessVisible hides
// whatever is in this list and not asked for, so a new wireless widget must be added here to be
// hidden for other devices.
QList<QWidget *> BaseChannelDialog::wirelessWidgets() const
{
    return {ui->lbl_BattLevel,
            ui->lblBattaryLevel,
            ui->lblIntervalMeasure,
            ui->edtIntervalMeasure,
            ui->lblMeasureIntervalHHmm,
            ui->lblIntervalRf,
            ui->edtIntervalRf,
            ui->lblTransmitIntervalHHmm,
            ui->lblRfPower,
            ui->edtRfPower,
            ui->lblLastData,
            ui->lblLastDataReciveTime,
            ui->lblRfRssi_,
            ui->lblRfRssi,
            ui->label_NodeSerial,
            ui->lblNodeSerial,
            ui->btnRssiGraph,
            ui->chkBatteryEvent,
            ui->edtMinBattValueEvent};
}

void BaseChannelDialog::setWirelessVisible(const QList<QWidget *> &shown)
{
    for (QWidget *widget : wirelessWidgets())
        widget->setVisible(shown.contains(widget));
}

void BaseChannelDialog::setChannel(IChannel *channel)
{
    // Cleared before the base class takes the new channel, because a refresh during editing would
    // leave the former channel's name and values in the editors.
    editing = false;
    if (channel)
        setStyleSheet(QString());
    ChannelPage::setChannel(channel);
}

void BaseChannelDialog::setEditable(bool editable)
{
    // The name is one channel's: with several selected it stays disabled.
    ui->channelNameEdit->setEnabled(editable && selectedChannels().size() <= 1);
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->changeStateButton, ui->edtIntervalMeasure, ui->edtIntervalRf,
             ui->chkInverseSerialNumber, ui->chkBatteryEvent, ui->edtMinBattValueEvent,
             ui->chkEndDateValidate})
        editor->setEnabled(editable);
    // The date needs both the right to edit and its check box; the click handler of the check box
    // and refreshSelection keep the same rule.
    ui->edtDateEndValidate->setEnabled(editable && ui->chkEndDateValidate->isChecked());
    ui->edtRfPower->setEnabled(false);
}

// Maps a reading in hundredths to percent on a straight line from 270 (empty) to 350 (full): 310
// gives 40 * 100 / 80 = 50. At 270 or below it returns 1, not 0, and above 350 it stays at 100.
double BaseChannelDialog::batteryCharge(int value)
{
    const double charge = (value - 270) * 100.0 / 80.0;
    if (charge <= 0)
        return 1;
    return qMin(charge, 100.0);
}

// A reading above 500 is reported as invalid and carries a null style. Otherwise 300 gives "3
// (~37.5%)" in green, 299 is 36.25% and yellow, and 274 is exactly 5% and red.
BaseChannelDialog::Shown BaseChannelDialog::batteryText(int value)
{
    if (value > 500)
        return {QStringLiteral("Некорректные данные"), QString()};
    const double charge = batteryCharge(value);
    const QString text = QString::number(value / 100.0, 'g', 6) + QStringLiteral("  (~")
        + QString::number(charge, 'g', 6) + QStringLiteral("%)");
    return {text, charge <= 5 ? red : charge <= 37 ? yellow : green};
}

// Green from 80, yellow from 50 to 79, red below 50.
BaseChannelDialog::Shown BaseChannelDialog::signalText(int level)
{
    return {QString::number(level), level > 79 ? green : level >= 50 ? yellow : red};
}

BaseChannelDialog::Shown BaseChannelDialog::lastAnswerText(int seconds)
{
    // The integer division cuts to whole tenths of a minute before the scaling: 100 seconds become
    // 16 tenths, shown as 1.6. The colour goes by the uncut seconds, so 3600 is still green and
    // 3601 is yellow.
    const double minutes = int(seconds / 6) / 10.0;
    return {QString::number(minutes, 'g', 6), seconds <= 3600 ? green : yellow};
}

// False for a null channel, for one without a device and for one on another kind of device, so
// callers can pass what they have without testing it first.
bool BaseChannelDialog::onGateway(const IChannel *channel)
{
    return channel && channel->getDeviceId() != 0
        && qobject_cast<VeltoRfDevice *>(channel->getDevice());
}

bool BaseChannelDialog::onGateway() const
{
    return onGateway(channel());
}

void BaseChannelDialog::refresh()
{
    IChannel *bound = channel();
    if (!bound)
        return;
    // When the right to edit is gone, a running edit is dropped, so the editors below are filled
    // from the channel again.
    if (!canEditDevices()) {
        bound->setEditMode(false);
        editing = false;
        setStyleSheet(QString());
    }
    // Filling the editors is no edit: their change signals stay quiet.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // The blockers live until refresh returns. The valueChanged slots therefore do not run
    // meanwhile, which is why refreshWireless sets the two interval labels itself.
    for (QWidget *widget : findChildren<QWidget *>())
        blockers.emplace_back(new QSignalBlocker(widget));

    // The order matters: the wireless part, the name and the type are filled in for the bound
    // channel first, and refreshSelection then clears or highlights what does not hold for several
    // channels.
    refreshWireless(bound);
    if (!editing)
        ui->channelNameEdit->setText(bound->getCaption());
    ui->channelTypeLabel->setText(bound->getKindCaption());
    const QList<IChannel *> channels = selectedChannels();
    if (!channels.isEmpty())
        refreshSelection(bound, channels);
    ui->channelNameEdit->setEnabled(canEditDevices() && channels.size() <= 1);
}

// Fills the widgets of a wireless node from the bound channel. Without a device it changes
// nothing, and for a device of another kind it hides the whole group.
void BaseChannelDialog::refreshWireless(IChannel *bound)
{
    if (bound->getDeviceId() == 0 || !bound->getDevice())
        return;
    auto *gateway = qobject_cast<VeltoRfDevice *>(bound->getDevice());
    if (!gateway) {
        setWirelessVisible({});
        return;
    }
    const int kind = gateway->getDeviceKind();
    const QList<QWidget *> measureTrio
        = {ui->lblIntervalMeasure, ui->edtIntervalMeasure, ui->lblMeasureIntervalHHmm};
    // Kind 1 shows the whole group but the power pair, kind 2 only the measuring interval with its
    // labels. Any other kind leaves the visibility as it was.
    if (kind == 1) {
        QList<QWidget *> shown = wirelessWidgets();
        shown.removeAll(ui->lblRfPower);
        shown.removeAll(ui->edtRfPower);
        setWirelessVisible(shown);
    } else if (kind == 2) {
        setWirelessVisible(measureTrio);
    }

    const int battery = bound->getRfBatteryValue();
    if (battery < 1) {
        // Nothing heard from the node yet: shown only, the stored settings stay.
        ui->chkBatteryEvent->setChecked(false);
        ui->edtMinBattValueEvent->setValue(ui->edtMinBattValueEvent->minimum());
        if (kind == 1 || kind == 2) {
            ui->edtIntervalMeasure->setValue(0);
            ui->edtIntervalRf->setValue(0);
            ui->edtRfPower->setValue(0);
            for (QWidget *label : std::initializer_list<QWidget *> {
                     ui->lblBattaryLevel, ui->lblMeasureIntervalHHmm, ui->lblTransmitIntervalHHmm,
                     ui->lblRfRssi, ui->lblLastDataReciveTime})
                static_cast<QLabel *>(label)->setText(noData);
            ui->lblNodeSerial->setText(noData);
            for (QWidget *widget : std::initializer_list<QWidget *> {
                     ui->lbl_BattLevel, ui->lblBattaryLevel, ui->btnRssiGraph, ui->chkBatteryEvent,
                     ui->edtMinBattValueEvent})
                widget->setVisible(kind == 1);
        }
        return;
    }
    const Shown batteryShown = batteryText(battery);
    ui->lblBattaryLevel->setText(batteryShown.text);
    // A null style comes with the invalid reading only; the label then keeps the colour it had.
    if (!batteryShown.style.isNull())
        ui->lblBattaryLevel->setStyleSheet(batteryShown.style);

    const int measure = bound->getIntervalMeasure();
    // A value being typed survives a refresh: it is overwritten neither during an edit nor while
    // the editor is marked as touched, a mark that save clears.
    if (!editing && !isTouched(ui->edtIntervalMeasure))
        ui->edtIntervalMeasure->setValue(measure);
    // The highlight compares the interval requested of the node with the one it reports, so it
    // goes away at the first refresh after the node has taken the request over.
    setHighlighted(ui->edtIntervalMeasure,
                   pendingRequest(bound->getNodeIntervalMeasure(), measure));
    ui->lblMeasureIntervalHHmm->setText(uptimeText(measure));

    const int rf = bound->getIntervalRf();
    if (!editing && !isTouched(ui->edtIntervalRf))
        ui->edtIntervalRf->setValue(rf);
    setHighlighted(ui->edtIntervalRf, pendingRequest(bound->getNodeIntervalRf(), rf));
    ui->lblTransmitIntervalHHmm->setText(uptimeText(rf));

    const Shown answer = lastAnswerText(bound->getRfLastAnswerTime());
    ui->lblLastDataReciveTime->setText(answer.text);
    ui->lblLastDataReciveTime->setStyleSheet(answer.style);
    const Shown signal = signalText(bound->getRfRssi());
    ui->lblRfRssi->setText(signal.text);
    ui->lblRfRssi->setStyleSheet(signal.style);
    const QString serial = bound->getNodeSerialNumberText();
    if (ui->lblNodeSerial->text() != serial)
        ui->lblNodeSerial->setText(serial);
    if (!editing) {
        ui->chkBatteryEvent->setChecked(bound->getMinBatteryValueEventOn());
        if (!isTouched(ui->edtMinBattValueEvent))
            ui->edtMinBattValueEvent->setValue(bound->getMinBatteryValueEvent() / 100.0);
    }
}

// With one channel selected it shows that channel's details; with several it empties the texts and
// highlights the fields, since no single value holds for them. The state button is worked out from
// the whole selection in both cases.
void BaseChannelDialog::refreshSelection(IChannel *bound, const QList<IChannel *> &channels)
{
    const QList<QWidget *> styled
        = {ui->channelNameEdit,      ui->channelTypeLabel,       ui->sensorIDLabel,
           ui->curStateLabel,        ui->chkInverseSerialNumber, ui->chkBatteryEvent,
           ui->edtMinBattValueEvent, ui->chkEndDateValidate,     ui->edtDateEndValidate};
    if (channels.size() == 1) {
        for (QWidget *widget : styled)
            widget->setStyleSheet(QString());
        ui->lblLastValidateDay->setText(QStringLiteral("Осталось дней"));
        // The sensor id comes first and a space ends it; the double click in eventFilter relies on
        // this to copy the id without the rest.
        QString sensor = bound->getSensorIdStrForDisplay() + QStringLiteral(" (")
            + QString::number(bound->getId()) + QStringLiteral(")") + QStringLiteral(" п.н.[")
            + QString::number(bound->getChannelIndex()) + QStringLiteral("]");
        if (GAppSettings::current()->getDewPointIsEnable() != 0) {
            if (auto *virtualChannel
                = qobject_cast<IChannel *>(lookupObject(bound->getIdVirtualChannelConnected())))
                sensor += QStringLiteral(" virtId[%1]").arg(virtualChannel->getId());
        }
        if (!editing) {
            ui->sensorIDLabel->setText(sensor);
            // The check box shows the opposite of the stored flag, and its click handler negates
            // it again when storing.
            ui->chkInverseSerialNumber->setChecked(!bound->getInverseSensorID());
            if (onGateway(bound) && bound->getRfBatteryValue() >= 1) {
                ui->chkBatteryEvent->setChecked(bound->getMinBatteryValueEventOn());
                if (!isTouched(ui->edtMinBattValueEvent))
                    ui->edtMinBattValueEvent->setValue(bound->getMinBatteryValueEvent() / 100.0);
            }
            const int state = bound->getDisplayState();
            ui->curStateLabel->setText(IChannel::getStateNames().value(state));
            ui->curStateLabel->setStyleSheet(
                QStringLiteral("color : ")
                + IChannel::colorToRgbaString(bound->getCurrentFntColor())
                + QStringLiteral("; background-color :")
                + IChannel::colorToRgbaString(bound->getCurrentBkgColor()) + QStringLiteral(";"));
            ui->chkEndDateValidate->setChecked(bound->getDateEndValidateEnabled());
            ui->edtDateEndValidate->setEnabled(canEditDevices()
                                               && bound->getDateEndValidateEnabled());
            if (!isTouched(ui->edtDateEndValidate)) {
                const QDate end = QDate::fromString(bound->getDateEndValidate(), dateFormat);
                const QDate today = clockNow().date();
                if (!end.isValid()) {
                    // Only a proposal in the editor: with the signals blocked it is not marked as
                    // touched, so neither save nor the editor's slot stores it until the user
                    // changes the date.
                    ui->edtDateEndValidate->setDate(today.addDays(120));
                    ui->lblLastValidateDay->setText(QStringLiteral("---"));
                    ui->edtDateEndValidate->setStyleSheet(QString());
                } else {
                    ui->edtDateEndValidate->setDate(end);
                    const qint64 daysLeft = today.daysTo(end);
                    ui->lblLastValidateDay->setText(QStringLiteral("Осталось ")
                                                    + QString::number(daysLeft));
                    const int lead = GAppSettings::current()->getDayToWarningValidateSensor();
                    // Orange once the days left are no more than the configured lead: with a lead
                    // of 30, a date 31 days ahead is plain and one 30 days ahead is orange. A date
                    // in the past gives a negative number and is orange as well.
                    ui->edtDateEndValidate->setStyleSheet(daysLeft > lead ? QString() : orange);
                }
            }
        }
    } else {
        ui->channelNameEdit->clear();
        ui->channelNameEdit->setEnabled(false);
        for (QLabel *label : {ui->channelTypeLabel, ui->sensorIDLabel, ui->curStateLabel})
            label->clear();
        for (QWidget *widget : styled)
            widget->setStyleSheet(highlightStyle());
    }

    int on = 0;
    for (IChannel *c : channels)
        on += c->getDisplayState() != 0 ? 1 : 0;
    // The button offers one action for the whole selection. With three channels, none on offers
    // switching on and all three on offers switching off; one or two on goes to the branch below,
    // where a click switches all of them on. A single channel cannot be mixed.
    if (on == channels.size() || on == 0) {
        ui->changeStateButton->setStyleSheet(QString());
        switchesOn = on == 0;
        ui->changeStateButton->setText(switchesOn ? QStringLiteral("Включить")
                                                  : QStringLiteral("Выключить"));
    } else {
        switchesOn = true;
        ui->changeStateButton->setText(QStringLiteral("Включить"));
        ui->changeStateButton->setStyleSheet(highlightStyle());
        ui->curStateLabel->setText(QStringLiteral("Включено/Выключено"));
        ui->curStateLabel->setStyleSheet(highlightStyle());
    }
}

void BaseChannelDialog::on_changeStateButton_clicked()
{
    if (switchesOn)
        changeStateSwitchOnButtonClicked();
    else
        changeStateSwitchOffButtonClicked();
}

void BaseChannelDialog::changeStateSwitchOnButtonClicked()
{
    if (!canEditDevices())
        return;
    for (IChannel *c : selectedChannels())
        c->switchOnByUser();
    // switchesOn changes only in refreshSelection. Without this refresh the button would keep its
    // old text and action, and a second click would repeat the first until some later refresh.
    if (isVisible())
        refresh();
}

void BaseChannelDialog::changeStateSwitchOffButtonClicked()
{
    if (!canEditDevices())
        return;
    for (IChannel *c : selectedChannels())
        c->switchOffByUser();
    if (isVisible())
        refresh();
}

void BaseChannelDialog::on_edtIntervalMeasure_valueChanged(int value)
{
    if (onGateway())
        ui->lblMeasureIntervalHHmm->setText(uptimeText(value));
}

void BaseChannelDialog::on_edtIntervalRf_valueChanged(int value)
{
    if (onGateway())
        ui->lblTransmitIntervalHHmm->setText(uptimeText(value));
}

void BaseChannelDialog::on_edtIntervalMeasure_editingFinished()
{
    // editingFinished also comes when the field merely loses the focus, so without the touched
    // test just passing through it would send the shown value to the whole selection.
    if (!onGateway() || !isTouched(ui->edtIntervalMeasure) || !canEditDevices())
        return;
    const int value = ui->edtIntervalMeasure->value();
    for (IChannel *c : selectedChannels()) {
        // A node whose log is off (interval 0) takes no request.
        if (c->getDeviceId() != 0 && c->getIntervalMeasure() != 0 && value > 0)
            c->setIntervalMeasure(value, 1);
    }
}

void BaseChannelDialog::on_edtIntervalRf_editingFinished()
{
    if (!onGateway() || !isTouched(ui->edtIntervalRf) || !canEditDevices())
        return;
    const int value = ui->edtIntervalRf->value();
    for (IChannel *c : selectedChannels()) {
        if (c->getDeviceId() != 0)
            c->setIntervalRf(value, 1);
    }
}

// Applies to each selected channel that has a device; the others are skipped.
void BaseChannelDialog::on_chkInverseSerialNumber_clicked(bool checked)
{
    if (!canEditDevices())
        return;
    for (IChannel *c : selectedChannels()) {
        if (c->getDeviceId() == 0)
            continue;
        c->setInverseSensorID(!checked);
        // The serial that ends the name follows the new form.
        c->setName(c->getCaption());
        emit c->changed();
    }
}

void BaseChannelDialog::on_edtMinBattValueEvent_editingFinished()
{
    if (!isTouched(ui->edtMinBattValueEvent) || !canEditDevices())
        return;
    // Back to the hundredths in which the channel keeps the threshold. Rounding is needed because
    // 4.35 * 100 comes out just under 435 in floating point, and plain truncation would store 434.
    const int threshold = qRound(ui->edtMinBattValueEvent->value() * 100);
    for (IChannel *c : selectedChannels()) {
        if (!onGateway(c))
            continue;
        // Other views are told only when the setter returns true.
        if (c->setMinBatteryValueEvent(threshold))
            emit c->changed();
    }
}

void BaseChannelDialog::on_chkBatteryEvent_clicked(bool checked)
{
    if (!canEditDevices())
        return;
    for (IChannel *c : selectedChannels()) {
        // A channel that already has the wanted setting is skipped, so it emits no change.
        if (!onGateway(c) || c->getMinBatteryValueEventOn() == checked)
            continue;
        c->setMinBatteryValueEventOn(checked);
        emit c->changed();
    }
}

void BaseChannelDialog::on_chkEndDateValidate_clicked(bool checked)
{
    if (!canEditDevices())
        return;
    ui->edtDateEndValidate->setEnabled(checked);
    for (IChannel *c : selectedChannels()) {
        if (c->getDeviceId() == 0 || c->getDateEndValidateEnabled() == checked)
            continue;
        c->setDateEndValidateEnabled(checked);
        // The verification check runs again.
        c->resetJulDate();
    }
}

void BaseChannelDialog::on_edtDateEndValidate_editingFinished()
{
    if (!isTouched(ui->edtDateEndValidate) || !canEditDevices())
        return;
    const QString text = ui->edtDateEndValidate->date().toString(dateFormat);
    for (IChannel *c : selectedChannels()) {
        // Dates are compared as text in the dd.MM.yyyy form in which they are stored. An unchanged
        // date is skipped, which also keeps the verification check from running again for nothing.
        if (c->getDeviceId() == 0 || c->getDateEndValidate() == text)
            continue;
        c->setDateEndValidate(text);
        c->resetJulDate();
    }
}

// Writes the touched editors to the selected channels and ends the edit. Does nothing with an
// empty selection or without the right to edit, and the touched marks then stay.
void BaseChannelDialog::save()
{
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !canEditDevices())
        return;
    const bool measureTouched = isTouched(ui->edtIntervalMeasure);
    const bool rfTouched = isTouched(ui->edtIntervalRf);
    const int measure = ui->edtIntervalMeasure->value();
    const int rf = ui->edtIntervalRf->value();
    const QString date = ui->edtDateEndValidate->date().toString(dateFormat);
    for (IChannel *c : channels) {
        if (onGateway(c)) {
            // A new request is recorded first, so the pending test below already sees it in the
            // same pass. Zero is not sent, and neither is a measuring interval for a node that
            // reports 0.
            if (measureTouched && c->getIntervalMeasure() != 0 && measure > 0)
                c->setIntervalMeasure(measure, 1);
            if (rfTouched && rf > 0)
                c->setIntervalRf(rf, 1);
            // A requested interval the node does not report yet goes to the node at the
            // gateway's next cycle.
            if (pendingRequest(c->getNodeIntervalMeasure(), c->getIntervalMeasure())) {
                c->setIntervalMeasure(c->getNodeIntervalMeasure(), 0);
                c->setRfSettingsNodeIntervalMeasureChanged();
                setHighlighted(ui->edtIntervalMeasure, true);
            }
            // As for the measuring interval: with 60 requested and 30 reported, 60 is passed on
            // again with 0 as the second argument and the node's settings are marked as changed.
            if (pendingRequest(c->getNodeIntervalRf(), c->getIntervalRf())) {
                c->setIntervalRf(c->getNodeIntervalRf(), 0);
                c->setRfSettingsNodeIntervalChanged();
                setHighlighted(ui->edtIntervalRf, true);
            }
        }
        if (isTouched(ui->edtDateEndValidate) && c->getDeviceId() != 0
            && c->getDateEndValidate() != date) {
            c->setDateEndValidate(date);
            c->resetJulDate();
        }
        // Done for each selected channel, on a gateway or not; the bound channel gets the same
        // after the loop.
        c->setEditMode(false);
    }
    IChannel *bound = channel();
    // A name belongs to one channel, so it is stored only for a selection of one and only when the
    // user typed in it. Special characters are replaced before storing, and the user is told at
    // the cursor.
    if (channels.size() == 1 && bound && isTouched(ui->channelNameEdit)) {
        QString name = ui->channelNameEdit->text();
        if (replaceSpecialChars(name))
            messageBoxes()->showWhatsThis(QCursor::pos(), specialCharsNote());
        bound->setName(name);
    }
    if (bound)
        bound->setEditMode(false);
    editing = false;
    // Must come after the tests above, which read these marks. From here on refresh fills the
    // editors from the channel again.
    forgetTouched();
    setStyleSheet(QString());
}

// Starts an edit only with the right to edit and a channel that has a device. While editing is
// set, refresh leaves the name, the intervals and the selection details as they are.
void BaseChannelDialog::editStarted()
{
    IChannel *bound = channel();
    if (!canEditDevices() || !bound || bound->getDeviceId() == 0)
        return;
    bound->setEditMode(true);
    editing = true;
    postponeSetupRead();
}

bool BaseChannelDialog::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && (object == ui->lblNodeSerial || object == ui->sensorIDLabel)) {
        const QString text
            = object == ui->lblNodeSerial ? ui->lblNodeSerial->text() : ui->sensorIDLabel->text();
        // Copies what stands before the first space: "12AB (7)" puts 12AB on the clipboard. The
        // event is not consumed here but goes on to the base class.
        QApplication::clipboard()->setText(text.split(QLatin1Char(' ')).value(0));
    }
    return ChannelPage::eventFilter(object, event);
}

RssiGraphDialog *BaseChannelDialog::rssiGraphWindow() const
{
    // Null until openRssiGraph has made the window.
    return rssiGraph.data();
}

void BaseChannelDialog::on_btnRssiGraph_clicked()
{
    openRssiGraph();
}

void BaseChannelDialog::openRssiGraph()
{
    IChannel *bound = channel();
    // The window is made once and then reused; as a child of this dialog it is deleted with it.
    // Its range signal is connected here, before setChannel below can cause a request.
    if (!rssiGraph) {
        rssiGraph = new RssiGraphDialog(this);
        connect(rssiGraph.data(), &RssiGraphDialog::newRangeRssiDtNeed, this,
                &BaseChannelDialog::on_newRssiRangeLogNeed, Qt::UniqueConnection);
    }
    if (bound) {
        // A request for the channel shown before is no longer drawn here.
        if (rssiGraph->channel() != bound)
            forgetRssiRequest();
        // Also for the same channel: the title follows a name changed meanwhile.
        rssiGraph->setChannel(bound);
    }
    rssiGraph->show();
    rssiGraph->raise();
    rssiGraph->activateWindow();
}

// Gets the levels for the range chosen in the graph window. In client mode it only sends the
// request and returns, and on_newDataRssi draws the answer; otherwise the history is read and
// drawn before it returns.
void BaseChannelDialog::on_newRssiRangeLogNeed(QDate from, QDate to)
{
    if (!rssiGraph)
        return;
    IChannel *shown = rssiGraph->channel();
    if (!shown)
        return;
    const QDateTime first = RssiGraphDialog::rangeStart(from);
    const QDateTime last = RssiGraphDialog::rangeEnd(to);
    RssiHistory *record = shown->getRssiHistory();
    if (clientMode) {
        // The node log is the serving workstation's: ask it, and draw its answer when it comes.
        forgetRssiRequest();
        // The request keeps its own copy of channel and range, because the record belongs to the
        // channel and another window can write a different range into it before the answer comes.
        rssiRequest = {shown, shown->getId(), first, last};
        record->channelId = shown->getId();
        record->from = first;
        record->to = last;
        record->times.clear();
        record->levels.clear();
        // Connected, with the timer running, before the request is sent, so that an answer
        // delivered during the call is not missed.
        connect(shown, &IChannel::cacheRssiComplite, this, &BaseChannelDialog::on_newDataRssi,
                Qt::UniqueConnection);
        rssiAnswerTimer.start();
        shown->requestRssiFromServer(record);
        return;
    }
    record->channelId = shown->getId();
    record->from = first;
    record->to = last;
    // Without a connection, or with a statement that failed, the graph keeps what it shows;
    // the reader has logged why.
    if (!ChannelHistory::readRssiHistory(shown->getId(), first, last, record->times,
                                         record->levels))
        return;
    rssiGraph->setRssiData(record->times, record->levels);
}

// Draws the answer only if the channel still exists, the graph still shows it and the record
// carries the range asked for. Otherwise the request stays open until the right answer or the
// timeout.
void BaseChannelDialog::on_newDataRssi()
{
    IChannel *asked = rssiRequest.channel.data();
    if (!asked || !rssiGraph || rssiGraph->channel() != asked)
        return;
    RssiHistory *record = asked->getRssiHistory();
    // Another window's request of the same channel, or an older range of this one.
    if (record->channelId != rssiRequest.channelId || record->from != rssiRequest.from
        || record->to != rssiRequest.to)
        return;
    // Ends the wait before drawing, so that a later signal of this channel does not draw again.
    // The record is the channel's own and is not touched by this.
    forgetRssiRequest();
    rssiGraph->setRssiData(record->times, record->levels);
}

// Ends the wait for an answer, whether it came, timed out or was replaced by another request.
// After the disconnect a late answer is no longer drawn. With no request open, or with its channel
// already deleted, it only stops the timer and resets the request.
void BaseChannelDialog::forgetRssiRequest()
{
    rssiAnswerTimer.stop();
    if (IChannel *asked = rssiRequest.channel.data())
        disconnect(asked, &IChannel::cacheRssiComplite, this, &BaseChannelDialog::on_newDataRssi);
    rssiRequest = RssiRequest();
}
