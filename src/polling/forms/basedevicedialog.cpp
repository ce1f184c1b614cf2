#include "polling/forms/basedevicedialog.h"

#include "base/debuglog.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "events/eventparam.h"
#include "events/forms/eventdialog.h"
#include "model/dbparambytype.h"
#include "polling/idevice.h"
#include "polling/modbusdevice.h"
#include "polling/veltorfdevice.h"
#include "ui_basedevicedialog.h"
#include "users/user.h"

#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QWhatsThis>

#include <utility>

namespace {

const QString lightControlTypeKey = QStringLiteral("LightControlDevice");
const QString noData = QStringLiteral("Нет данных");
const QString switchedOnText = QStringLiteral("Включен");
const QString radioChangeTitle = QStringLiteral("Изменение настроек");

DBParamByType<VeltoEvent> *lostEventParam(const IDevice *device)
{
    return dynamic_cast<DBParamByType<VeltoEvent> *>(
        device->findParamByName(QStringLiteral("device.lostEvent")));
}

// An integer parameter read by its key; `missing` when the device has no such parameter.
int intParam(const IDevice *device, const char *key, int missing = -1)
{
    const IDBParam *param = device->findParamByName(QString::fromLatin1(key));
    if (!param)
        return missing;
    bool ok = false;
    const int value = param->toString().toInt(&ok);
    return ok ? value : missing;
}

bool userMayEditDevices()
{
    return User::currentUser()->canEditDevices();
}

} // namespace

BaseDeviceDialog::BaseDeviceDialog(QWidget *parent) : QWidget(parent), ui(new Ui::BaseDeviceDialog)
{
    ui->setupUi(this);
    // The radio rows belong to a gateway: hidden until a gateway is bound.
    for (QWidget *widget : radioGroup())
        widget->hide();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->nameEdit, ui->deviceOnOffButton, ui->lostTimeEdit, ui->edtRfChannelNumberFrom,
             ui->edtRfChannelNumberTo, ui->edtRfSpeed, ui->chkShowBatteryLevel})
        editor->installEventFilter(this);
    User::connectCurrentUserChanged(this, SLOT(updateEditEnabled()));
}

BaseDeviceDialog::~BaseDeviceDialog() = default;

QString BaseDeviceDialog::gatewayModels()
{
    return QStringLiteral("Вельтонимар-Р1/Вельтонимар-Р2/Вельтонимар-Р3");
}

QList<QWidget *> BaseDeviceDialog::radioGroup() const
{
    return {ui->edtRfChannelNumberFrom, ui->edtRfChannelNumberTo,   ui->edtRfSpeed,
            ui->label_rfChannelFrom,    ui->label_rfChannelTo,      ui->label_rfSpeed,
            ui->label_rfProtocol,       ui->label_rfProtocolVersion};
}

void BaseDeviceDialog::setDevice(IDevice *device)
{
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
    m_device = device;
    if (device) {
        connect(device, &IDBParamContainer::changed, this, &BaseDeviceDialog::update,
                Qt::UniqueConnection);
        connect(device, &IDBParamContainer::deleted, this, &BaseDeviceDialog::unbind,
                Qt::UniqueConnection);
    }
    updateEditEnabled();

    if (device) {
        const DBParamByType<VeltoEvent> *lost = lostEventParam(device);
        ui->lostEvent->setEvent(lost ? lost->value : VeltoEvent(),
                                QStringLiteral("Событие потери связи"));
    }
    filledEvent = ui->lostEvent->getEvent();
    fillAll = true;
    update();
}

void BaseDeviceDialog::unbind()
{
    setDevice(nullptr);
}

void BaseDeviceDialog::updateEditEnabled()
{
    // Follows the current user: a user without the right finds the header read-only at once,
    // and every write checks the right again besides.
    const bool editable = userMayEditDevices();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->deleteButton, ui->nameEdit, ui->deviceOnOffButton, ui->lostTimeEdit,
             ui->btnRefreshDevice, ui->edtRfChannelNumberFrom, ui->edtRfChannelNumberTo,
             ui->edtRfSpeed, ui->chkShowBatteryLevel})
        editor->setEnabled(editable);
    ui->lostEvent->setEditable(editable);
}

void BaseDeviceDialog::update()
{
    const bool all = std::exchange(fillAll, false);
    if (!m_device) {
        ui->nameEdit->clear();
        ui->deviceStateLabel->clear();
        ui->deviceOnOffButton->setText(QStringLiteral("Включить"));
        ui->deviceOnOffButton->setChecked(false);
        ui->lostTimeEdit->setValue(30);
        filledName = ui->nameEdit->text();
        filledLostTime = ui->lostTimeEdit->value();
        return;
    }
    // A field the user has changed keeps the change over the device's own refreshes; the
    // others show the device. What a field was filled with tells the two apart at save.
    if (all || ui->nameEdit->text() == filledName) {
        ui->nameEdit->setText(m_device->getCaption());
        filledName = ui->nameEdit->text();
    }
    const QString stateText = m_device->getStateText();
    ui->deviceStateLabel->setText(stateText);
    ui->deviceStateLabel->setStyleSheet(stateText == switchedOnText
                                            ? QStringLiteral("background-color: rgb(207,252,211)")
                                            : QStringLiteral("background-color: yellow"));
    const bool on = m_device->getState() != 0;
    ui->deviceOnOffButton->setText(on ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
    ui->deviceOnOffButton->setChecked(on);
    // The spin box shows a stored time outside its range at the nearer bound; the stored
    // time stays until the user changes the box.
    if (all || ui->lostTimeEdit->value() == filledLostTime) {
        ui->lostTimeEdit->setValue(m_device->getLostTime());
        filledLostTime = ui->lostTimeEdit->value();
    }
    ui->chkShowBatteryLevel->setChecked(m_device->getShowAkbLevel());
    showTypeLine();
}

void BaseDeviceDialog::showTypeLine()
{
    const QString &type = m_device->getTypeName();
    const QString id = QString::number(m_device->getId());
    if (type == IDevice::sensorDeviceTypeKey()) {
        for (QWidget *widget : radioGroup())
            widget->hide();
        ui->lblInstrumentsInfo->setText(QStringLiteral("Тип прибора: 'Вельтонимар' (%1)").arg(id));
    } else if (type == lightControlTypeKey) {
        for (QWidget *widget : radioGroup())
            widget->hide();
        ui->lblInstrumentsInfo->setText(
            QStringLiteral("Тип прибора: 'Управление освещением' (%1)").arg(id));
        const int softVersion = intParam(m_device, "lightDevice.softVersion", 0);
        ui->label_FirmwareVersion->setText(softVersion < 1 ? noData : QString::number(softVersion));
    } else if (type == IDevice::rfDeviceTypeKey()) {
        for (QWidget *widget : radioGroup())
            widget->show();
        ui->lblInstrumentsInfo->setText(
            QStringLiteral("Тип прибора: '%1' (%2)").arg(gatewayModels(), id));
        showGatewaySettings();
    } else {
        ui->label_FirmwareVersion->setText(noData);
        ui->lblInstrumentsInfo->setText(
            QStringLiteral("Тип прибора: Информация о типе прибора отсутствует"));
    }
}

void BaseDeviceDialog::showGatewaySettings()
{
    // What the gateway has reported, read from its parameters: the boxes show the current
    // radio settings, the user's edits go to the gateway's working copies.
    const int firmware = intParam(m_device, "deviceRf.firmwareId");
    QSpinBox *const boxes[]
        = {ui->edtRfChannelNumberFrom, ui->edtRfSpeed, ui->edtRfChannelNumberTo};
    if (firmware < 0) {
        ui->label_FirmwareVersion->setText(noData);
        ui->label_rfProtocolVersion->setText(noData);
        for (QSpinBox *box : boxes)
            box->setSpecialValueText(noData);
        return;
    }
    ui->label_FirmwareVersion->setText(QString::number(firmware));
    ui->label_rfProtocolVersion->setText(
        QString::number(intParam(m_device, "deviceRf.protocolId")));
    const int values[]
        = {intParam(m_device, "deviceRf.rfChannelFromId"), intParam(m_device, "deviceRf.rfSpeed"),
           intParam(m_device, "deviceRf.rfChannelToId")};
    for (int i = 0; i < 3; ++i) {
        boxes[i]->setSpecialValueText(QString());
        showRadioValue(boxes[i], values[i]);
    }
}

VeltoRfDevice *BaseDeviceDialog::gateway() const
{
    if (!m_device || m_device->getTypeName() != IDevice::rfDeviceTypeKey())
        return nullptr;
    return qobject_cast<VeltoRfDevice *>(m_device.data());
}

void BaseDeviceDialog::showRadioValue(QSpinBox *box, int value)
{
    // Only a user's change of a box may put the gateway on edit hold: were the refresh
    // reported as well, every change notification of the gateway would hold it again and
    // the node tables it reads would never be applied.
    const QSignalBlocker blocker(box);
    box->setValue(value + 1);
}

bool BaseDeviceDialog::mayWrite(const char *action) const
{
    if (!m_device)
        return false;
    if (userMayEditDevices())
        return true;
    writeDebugLogByType(QStringLiteral("BaseDeviceDialog: no right to edit devices, %1 of "
                                       "device %2 refused")
                            .arg(QLatin1String(action))
                            .arg(m_device->getId()),
                        4);
    return false;
}

void BaseDeviceDialog::save()
{
    if (!mayWrite("saving"))
        return;
    // Every editor is read before the first write: a write may refresh the widgets. Only
    // what the user changed is written, so a stored value the box cannot show stays.
    QString name = ui->nameEdit->text();
    const bool nameEdited = name != filledName;
    const int lostTime = ui->lostTimeEdit->value();
    const bool lostTimeEdited = lostTime != filledLostTime;
    const VeltoEvent lostEvent = ui->lostEvent->getEvent();
    const bool eventEdited = lostEvent != filledEvent;
    filledName = name;
    filledLostTime = lostTime;
    filledEvent = lostEvent;
    if (nameEdited) {
        if (replaceSpecialChars(name))
            QWhatsThis::showText(
                QCursor::pos(),
                QStringLiteral("Обнаруженные спецсимволы в имени заменены на подчеркивание."));
        // The cleaned name is what the device keeps, and what the field shows.
        ui->nameEdit->setText(name);
        filledName = name;
        m_device->setName(name);
    }
    if (lostTimeEdited && m_device)
        m_device->setLostTime(lostTime);
    // The event setup is not journaled; its validator may refuse it. A raised lost event
    // keeps its state.
    if (eventEdited && m_device)
        setEventSetup(lostEventParam(m_device), lostEvent);
    if (m_device)
        saveRadioSettings();
    update();
}

bool BaseDeviceDialog::confirmRadioChange(const QString &text)
{
    return messageBoxes()->warning(this, radioChangeTitle, text, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::No)
        == QMessageBox::Yes;
}

void BaseDeviceDialog::saveRadioSettings()
{
    // Guarded: the gateway may go while a question is open.
    const QPointer<VeltoRfDevice> rf = gateway();
    if (!rf)
        return;
    bool accepted = false;

    int from = rf->getPendingRfChannelFromId();
    int to = rf->getPendingRfChannelToId();
    if (from >= 0 && to >= 0) {
        if (from > to) {
            std::swap(from, to);
            rf->setPendingRfChannelFromId(from);
            rf->setPendingRfChannelToId(to);
            showRadioValue(ui->edtRfChannelNumberFrom, from);
            showRadioValue(ui->edtRfChannelNumberTo, to);
        }
        if (from != rf->getRfChannelFromId() || to != rf->getRfChannelToId()) {
            const bool yes = confirmRadioChange(
                QStringLiteral("Вы уверены, что хотите изменить параметры каналов радиоканала?\n"
                               "После изменения вам потребуется заново переподключать\n"
                               "все подсоединенные к прибору датчики!\n"
                               "Номера каналов могут быть скорректированы прибором."));
            if (!rf)
                return;
            if (yes) {
                accepted = true;
            } else {
                rf->setPendingRfChannelFromId(rf->getRfChannelFromId());
                rf->setPendingRfChannelToId(rf->getRfChannelToId());
                showRadioValue(ui->edtRfChannelNumberFrom, rf->getRfChannelFromId());
                showRadioValue(ui->edtRfChannelNumberTo, rf->getRfChannelToId());
            }
        }
    } else {
        // A range with an end never reported nor edited is not asked about; the other end,
        // edited alone, must not reach the gateway unconfirmed with an accepted speed.
        rf->setPendingRfChannelFromId(rf->getRfChannelFromId());
        rf->setPendingRfChannelToId(rf->getRfChannelToId());
    }

    if (rf->getPendingRfSpeed() < 0)
        rf->setPendingRfSpeed(rf->getRfSpeed());
    if (rf->getPendingRfSpeed() != rf->getRfSpeed()) {
        const bool yes = confirmRadioChange(
            QStringLiteral("Вы уверены, что хотите изменить скорость работы радиоканала?\n"
                           "После изменения вам потребуется заново переподключать\n"
                           "все подсоединенные к прибору датчики!"));
        if (!rf)
            return;
        if (yes) {
            accepted = true;
        } else {
            rf->setPendingRfSpeed(rf->getRfSpeed());
            showRadioValue(ui->edtRfSpeed, rf->getRfSpeed());
        }
    }

    // A declined setting was set back to the current one above: only confirmed ones change.
    if (accepted) {
        rf->commitPendingRfSettings();
        rf->setSetupsChanged();
    }
}

void BaseDeviceDialog::on_deviceOnOffButton_clicked()
{
    if (!m_device)
        return;
    if (mayWrite("switching")) {
        if (ui->deviceOnOffButton->isChecked())
            m_device->switchOn();
        else
            m_device->switchOff();
    }
    update();
}

void BaseDeviceDialog::on_deleteButton_clicked()
{
    if (!mayWrite("removal"))
        return;
    const QMessageBox::StandardButton answer = messageBoxes()->question(
        nullptr, QStringLiteral("Удаление"),
        QStringLiteral("Вы уверены, что хотите удалить \n") + m_device->getCaption(),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The device removes itself through a queued connection, after this click returns.
    if (answer == QMessageBox::Yes && m_device)
        emit m_device->sigRemoveDevice();
}

void BaseDeviceDialog::on_btnRefreshDevice_clicked()
{
    if (!mayWrite("refresh"))
        return;
    if (VeltoRfDevice *rf = gateway()) {
        rf->requestFullUpdate();
    } else if (m_device->getTypeName() == IDevice::sensorDeviceTypeKey()) {
        if (auto *modbus = qobject_cast<ModbusDevice *>(m_device.data()))
            modbus->resetPolling();
    }
}

// The radio boxes keep their edits as the gateway's working copies until save().
void BaseDeviceDialog::on_edtRfChannelNumberFrom_editingFinished()
{
    if (VeltoRfDevice *rf = gateway())
        rf->setPendingRfChannelFromId(ui->edtRfChannelNumberFrom->value() - 1);
}

void BaseDeviceDialog::on_edtRfChannelNumberTo_editingFinished()
{
    if (VeltoRfDevice *rf = gateway())
        rf->setPendingRfChannelToId(ui->edtRfChannelNumberTo->value() - 1);
}

void BaseDeviceDialog::on_edtRfSpeed_editingFinished()
{
    if (VeltoRfDevice *rf = gateway())
        rf->setPendingRfSpeed(ui->edtRfSpeed->value() - 1);
}

// The boxes are filled with their signals blocked: these see a user's changes only.
void BaseDeviceDialog::on_edtRfChannelNumberFrom_valueChanged(int)
{
    if (VeltoRfDevice *rf = gateway())
        rf->beginSetupEdit();
}

void BaseDeviceDialog::on_edtRfChannelNumberTo_valueChanged(int)
{
    if (VeltoRfDevice *rf = gateway())
        rf->beginSetupEdit();
}

void BaseDeviceDialog::on_edtRfSpeed_valueChanged(int)
{
    if (VeltoRfDevice *rf = gateway())
        rf->beginSetupEdit();
}

bool BaseDeviceDialog::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        VeltoRfDevice *rf = gateway();
        if (rf && userMayEditDevices())
            rf->beginSetupEdit();
    }
    return QWidget::eventFilter(watched, event);
}

void BaseDeviceDialog::on_chkShowBatteryLevel_clicked(bool checked)
{
    if (!m_device)
        return;
    if (mayWrite("battery display change"))
        m_device->setShowAkbLevel(checked);
    else
        ui->chkShowBatteryLevel->setChecked(m_device->getShowAkbLevel());
}
