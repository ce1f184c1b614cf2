#include "polling/forms/basedevicedialog.h"

#include "base/debuglog.h"
#include "base/helpers.h"
#include "base/messageboxes.h"
#include "events/forms/eventdialog.h"
#include "model/dbparambytype.h"
#include "polling/idevice.h"
#include "polling/modbusdevice.h"
#include "ui_basedevicedialog.h"
#include "users/user.h"

#include <QCursor>
#include <QWhatsThis>

namespace {

const QString lightControlTypeKey = QStringLiteral("LightControlDevice");
const QString noData = QStringLiteral("Нет данных");
const QString switchedOnText = QStringLiteral("Включен");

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
    if (device)
        connect(device, &IDBParamContainer::changed, this, &BaseDeviceDialog::update,
                Qt::UniqueConnection);

    // Set here only: the header does not follow a later change of the current user (its
    // writes check the right again).
    const bool editable = userMayEditDevices();
    for (QWidget *editor : std::initializer_list<QWidget *> {
             ui->deleteButton, ui->nameEdit, ui->deviceOnOffButton, ui->lostTimeEdit,
             ui->btnRefreshDevice, ui->edtRfChannelNumberFrom, ui->edtRfChannelNumberTo,
             ui->edtRfSpeed, ui->chkShowBatteryLevel})
        editor->setEnabled(editable);
    ui->lostEvent->setEditable(editable);

    if (device) {
        const DBParamByType<VeltoEvent> *lost = lostEventParam(device);
        ui->lostEvent->setEvent(lost ? lost->value : VeltoEvent(),
                                QStringLiteral("Событие потери связи"));
    }
    update();
}

void BaseDeviceDialog::update()
{
    if (!m_device) {
        ui->nameEdit->clear();
        ui->deviceStateLabel->clear();
        ui->deviceOnOffButton->setText(QStringLiteral("Включить"));
        ui->deviceOnOffButton->setChecked(false);
        ui->lostTimeEdit->setValue(30);
        return;
    }
    ui->nameEdit->setText(m_device->getCaption());
    const QString stateText = m_device->getStateText();
    ui->deviceStateLabel->setText(stateText);
    ui->deviceStateLabel->setStyleSheet(stateText == switchedOnText
                                            ? QStringLiteral("background-color: rgb(207,252,211)")
                                            : QStringLiteral("background-color: yellow"));
    const bool on = m_device->getState() != 0;
    ui->deviceOnOffButton->setText(on ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
    ui->deviceOnOffButton->setChecked(on);
    // The spin box shows a stored time outside its range at the nearer bound.
    ui->lostTimeEdit->setValue(m_device->getLostTime());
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
    // What the gateway has reported, read from its parameters. The gateway's own editor binds
    // the rest: the pending radio values while the user edits (and the postponed re-read of
    // its settings), their "Изменение настроек" confirmation on save and its full update.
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
        boxes[i]->setValue(values[i] + 1);
    }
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
    // Every editor is read before the first write: a write may refresh the widgets.
    QString name = ui->nameEdit->text();
    const int lostTime = ui->lostTimeEdit->value();
    const VeltoEvent lostEvent = ui->lostEvent->getEvent();
    if (replaceSpecialChars(name))
        QWhatsThis::showText(
            QCursor::pos(),
            QStringLiteral("Обнаруженные спецсимволы в имени заменены на подчеркивание."));
    m_device->setName(name);
    m_device->setLostTime(lostTime);
    // The event setup is not journaled; its validator may refuse it.
    if (DBParamByType<VeltoEvent> *param = lostEventParam(m_device)) {
        if (param->value != lostEvent)
            param->setValue(lostEvent);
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
    if (m_device->getTypeName() == IDevice::sensorDeviceTypeKey()) {
        if (auto *modbus = qobject_cast<ModbusDevice *>(m_device.data()))
            modbus->resetPolling();
    }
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
